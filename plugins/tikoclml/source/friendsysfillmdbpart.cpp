/*
 * Turns one comma-separated server record into writes on local table rows. FriendSysFillMdbPart
 * cuts the text once and offers the pieces to its fillers in turn, while WriteRowFields picks the
 * conversion by each column's kind. A script run through notifyOwner may delete the filler or the
 * part below it on the stack, so both hold a shared flag that outlives them. The two family list
 * resets bypass the fillers and work on the table itself.
 */
#include "friendsysfillmdbpart.h"

#include <cstdlib>

#include "friendtables.h"
#include "item.h"
#include "qfxformat.h"
#include "subfmparts.h"
#include "tikotext.h"
#include "toolset.h"
#include "winmsgbox.h"

namespace
{
int atoiRule(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Field numbers of this size and above are pseudo-fields.
constexpr int kPseudoField = 1000;

// The column a field number stands for; -1 to skip the pair.
int columnOf(int field, const PseudoField* map, int pairCount)
{
    if (field < 0)
        return -1;
    if (field < kPseudoField)
        return field;
    if (!map)
        return -1;
    for (int i = 0; i < pairCount; ++i)
        if (map[i].field == field)
        {
            field = map[i].column;
            break;
        }
    // A pseudo-field with no entry in the map still holds its own number here and fails the upper
    // bound: with the single entry 1001 to 7, field 1001 gives 7 and 1002 gives -1.
    return field >= 0 && field < kPseudoField ? field : -1;
}
} // namespace

void WriteRowFields(const std::vector<std::string>& pieces, const xref<TBDATA::CDBRow>& row,
                    const PseudoField* map, int pairCount)
{
    if (!row)
        return;
    // Starts after the table's name and needs a value for each number, so a lone number at the end
    // is dropped: "t,0,10,2" writes 10 to column 0 and stops at i = 3.
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
    {
        const int field = columnOf(atoiRule(pieces[i]), map, pairCount);
        if (field < 0)
            continue;
        const std::string& value = pieces[i + 1];
        const int kind = row->GetFieldKind(field);
        switch (kind)
        {
        case 1:
            row->SetInt(field, atoiRule(value));
            break;
        case 5:
            // Not parsed with atoiRule, whose int result cannot hold the larger values of such a
            // column.
            row->SetInt64(field, std::strtoll(value.c_str(), nullptr, 10));
            break;
        case 3:
        {
            std::string text;
            Toolset::unEncode_ex(value.c_str(), text);
            row->SetString(field, text.c_str());
            break;
        }
        default:
        {
            const char* db = row->GetDbName();
            const char* table = row->GetTableName();
            const std::string message =
                _qfxFormatStringA("datatype not support db %s,tb %s,filed %d, type %d", db ? db : "",
                                  table ? table : "", field, kind);
            MessageBoxA(nullptr, message.c_str(), "err", MB_OK);
            break;
        }
        }
    }
    row->Update();
}

void WriteRow(const char* text, const xref<TBDATA::CDBRow>& row)
{
    if (!text || !row || !row->IsValid())
        return;
    WriteRowFields(SplitText(text, ",", 0), row, nullptr, 0);
}

void SubFillMdbInterface::SetJidAndNkName(const char* jid, const char* nickname)
{
    // Parsing stops at the first character that is not a digit, so "1234@host" gives 1234; a jid
    // without a leading number gives 0, not the initial -1.
    if (jid)
        m_userId = static_cast<int32_t>(std::strtol(jid, nullptr, 10));
    if (nickname)
        m_nickname = nickname;
}

bool SubFillMdbInterface::notifyOwner(const char* function, long argument, bool withArgument)
{
    if (!m_owner)
        return true;
    // The local copy keeps the flag readable after the script has deleted this filler and its
    // members.
    const std::shared_ptr<bool> alive = m_alive;
    if (withArgument)
        m_owner->scriptprc(function, script::ARGS(argument));
    else
        m_owner->scriptprc(function);
    return *alive;
}

FriendSysFillMdbPart::FriendSysFillMdbPart() : m_alive(std::make_shared<bool>(true))
{
    m_fillers.push_back(new SubFMWarTeamPart);
    m_fillers.push_back(new SubFMFriendPart);
    m_fillers.push_back(new SubFMFamilyPart);
}

// The flag drops before the fillers go, so a FillMdb still on the stack finds it false and leaves
// without reading m_fillers.
FriendSysFillMdbPart::~FriendSysFillMdbPart()
{
    *m_alive = false;
    for (SubFillMdbInterface* filler : m_fillers)
        delete filler;
    m_fillers.clear();
}

void FriendSysFillMdbPart::SetFriendPart(FriendSysFriendPart* part)
{
    m_friendPart = part;
    for (SubFillMdbInterface* filler : m_fillers)
        filler->SetFriendPart(part);
}

void FriendSysFillMdbPart::SetFriendSys(Item* owner)
{
    m_owner = owner;
    for (SubFillMdbInterface* filler : m_fillers)
        filler->SetFriendSys(owner);
}

void FriendSysFillMdbPart::SetJidAndNkName(const char* jid, const char* nickname)
{
    for (SubFillMdbInterface* filler : m_fillers)
        filler->SetJidAndNkName(jid, nickname);
}

void FriendSysFillMdbPart::FillMdb(const char* text)
{
    if (!text)
        return;
    // Cut into a local, which stays valid for the running filler even when a script deletes this
    // part. A record of just a name reaches no filler.
    const std::vector<std::string> pieces = SplitText(text, ",", 0);
    if (pieces.size() < 2)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    for (size_t i = 0; i < m_fillers.size(); ++i)
    {
        m_fillers[i]->FillMdb(pieces);
        if (!*alive)
            return; // a script deleted this part
    }
}

void FriendSysFillMdbPart::clearAll(const std::string& table)
{
    const std::shared_ptr<bool> alive = m_alive;
    for (size_t i = 0; i < m_fillers.size() && *alive; ++i)
        m_fillers[i]->ClearData(table);
}

void FriendSysFillMdbPart::ClearData()
{
    clearAll("");
}

void FriendSysFillMdbPart::ClearWarteam()
{
    for (size_t i = 0; i < m_fillers.size(); ++i)
    {
        m_fillers[i]->ClearData("jiveWarTeam");
        m_fillers[i]->ClearData("jiveWarTeamINI");
    }
}

void FriendSysFillMdbPart::ClearTGInviteList()
{
    clearAll("jiveTpInviteList");
}

void FriendSysFillMdbPart::ClearFamilyOrderList()
{
    // Covers the table's valid rows whoever wrote them, while the fillers' ClearData is limited to
    // the rows they remember.
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable(friendtables::kServerDb, "jiveConsortiaINI", true));
    for (int i = 0; i < table->GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        if (row && row->IsValid())
        {
            row->SetInt(30, 0);
            row->Update();
        }
    }
}

void FriendSysFillMdbPart::ClearFamilyPageList()
{
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable());
    table->Select(friendtables::kServerDb, "SELECT * FROM jiveConsortiaINI", nullptr, true);
    for (int i = 0; i < table->GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        if (!row)
            continue;
        row->SetInt(31, 0);
        row->Update();
    }
}

const char* FriendSysFillMdbPart::SampleRecord()
{
    // Seventeen pieces: the table's name and eight pairs, from 10 for column 0 to 200 for column
    // 14.
    return "jiveWarTeamINI,0,10,2,测试战队,6,100,10,2,11,20,12,30,13,60,14,200";
}
