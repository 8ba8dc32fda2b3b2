/*
 * Turns rows of a key table into sequences and delivers the numbers of those that fire to script
 * objects. Init fills the matcher and hooks a listener to the table, through which a later row
 * change reaches OnKeyDefineChanged and alters a loaded sequence in place. DisposeKeyList does the
 * work of a frame: it hands the key masks to the matcher, copies out what fired, and then calls
 * either the exclusive user or the ordinary users of its type. Until Init has loaded a table there
 * is nothing to match.
 */
#include "disposelist.h"

#include "ixprobe.h"
#include "wintime.h"

namespace
{
const char kKeyTable[] = "keydef";

// The users' method that receives a sequence number.
void CallGameKey(Item* user, int number)
{
    static const int id = script::CHashString::hascord("CallGameKey");
    // Holds a reference for the length of the call, since the script may drop the others.
    script::VREFT<Item> keep(user);
    user->script_callfunc(id, script::ARGS(long(number)), nullptr);
}
} // namespace

void KeyDefineDbEvent::OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int)
{
    if (m_list)
        m_list->OnKeyDefineChanged(row);
}

DisposeList::~DisposeList()
{
    // The listener is taken off the table before it is deleted; a table that outlives this list
    // would otherwise call a freed object.
    if (m_table && m_event && m_table->IsValid())
        m_table->DelEvent(m_event);
    delete m_event;
    m_table = nullptr;
}

void DisposeList::Init(int chordWindow, const char* dbName, int type)
{
    if (type < 0 || type > 2)
    {
        ixprobe::getInstance()->traceLevel(
            132, "初始化disposelist类型错误， iIntervaTime %d ，dbname %s , iType %d\n", chordWindow,
            dbName ? dbName : "", type);
        type = 0;
    }
    // Set before the name is checked, so a list without a database still has its type, only no
    // sequences.
    m_type = uint32_t(type);
    if (!dbName || !*dbName)
        return;
    m_table = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(dbName, kKeyTable, true));
    if (!m_event)
        m_event = new KeyDefineDbEvent(this);
    if (m_table->IsValid())
        m_table->AddEvent(m_event);
    std::vector<KeySequence>& seqs = m_matcher.sequences();
    const int rows = m_table->GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = m_table->GetRow(i);
        // The first missing or unready row ends the load; the sequences read before it stay.
        if (!row || !row->IsReady())
            break;
        const char* keyText = row->GetString(0);
        const char* timeText = row->GetString(1);
        keyText = keyText ? keyText : "";
        timeText = timeText ? timeText : "";
        KeySequence seq;
        seq.steps = ParseKeyText(keyText);
        // Time windows lie between steps, so three steps need two windows, and a single step needs
        // none and its time text is not parsed.
        if (seq.steps.size() > 1)
        {
            std::vector<std::string> traces;
            seq.windows = ParseTimeText(keyText, timeText, seq.steps.size() - 1, &traces);
            for (const std::string& t : traces)
                ixprobe::getInstance()->traceLevel(134, "%s", t.c_str());
        }
        seq.priority = row->GetInt(2);
        seq.blockTime = row->GetInt(3);
        seq.number = row->GetInt(4);
        const int32_t longTime = row->GetInt(7);
        ixprobe::getInstance()->traceLevel(
            133, "%d 类型 序列 strKey %s , strLastTime %s ListNum %d , LongTime %d\n", type, keyText,
            timeText, seq.number, int(longTime));
        seq.longTime = longTime == 0 ? 300u : uint32_t(longTime);
        seq.chordWindow = uint32_t(chordWindow);
        seqs.push_back(std::move(seq));
    }
}

void DisposeList::OnKeyDefineChanged(TBDATA::CDBRow* row)
{
    if (!row || !row->IsValid())
        return;
    const int32_t number = row->GetInt(4);
    // The sequence number is the key that ties a row to its sequence. Steps, windows, priority and
    // block time keep the values Init read.
    for (KeySequence& s : m_matcher.sequences())
    {
        if (s.number != number)
            continue;
        const int32_t longTime = row->GetInt(7);
        ixprobe::getInstance()->traceLevel(135, "prelongtime %d , cur %d\n", int(s.longTime), int(longTime));
        s.longTime = uint32_t(longTime);
        return;
    }
}

bool DisposeList::Allowed(const KeySequence& seq, uint32_t forbiddenKeys)
{
    if (forbiddenKeys == 0)
        return true;
    if (seq.steps.empty())
        return false;
    // One shared key is enough to refuse: a sequence on keys 0 and 4 has mask 0x11, and forbidding
    // key 4 (0x10) blocks it. DisposeKeyList makes the same test on its copied masks, so the two
    // must change together.
    return (seq.unionMask() & forbiddenKeys) == 0;
}

void DisposeList::DisposeKeyList(const InputUpdate& u)
{
    KeyFrame f;
    f.released = u.released;
    f.pressed = u.pressed;
    f.held = u.held;
    f.direction = u.direction;
    f.directionChange = u.directionChange;
    f.pressTimes = u.pressTimes;
    // What fired is copied out first: a user's script may reach this list
    // again, or its owner may replace it, while the users are called.
    struct Fired
    {
        int number;
        uint32_t keys;
        bool hasSteps;
    };
    std::vector<Fired> fired;
    for (int index : m_matcher.Match(f, u.haveNow ? u.now : timeGetTime()))
    {
        const KeySequence& seq = m_matcher.sequence(size_t(index));
        fired.push_back({seq.number, seq.unionMask(), !seq.steps.empty()});
    }
    m_matcher.ClearFired();
    // Copied for the same reason as the fired list: no member is read once scripts are running.
    const int type = int(m_type);
    for (const Fired& fs : fired)
    {
        // An exclusive user shuts out the ordinary ones completely, even when it is of another
        // type or already destroyed; the sequence then reaches nobody.
        if (!u.exclusive.user)
        {
            if (!u.users)
                continue;
            // A called script may add or remove users, which would upset a loop over the original.
            // Copying again for each sequence lets the next one see those changes.
            const std::vector<InputUser> users = *u.users;
            for (const InputUser& iu : users)
            {
                // Asked just before each call, because a user called earlier in this loop may have
                // destroyed this one.
                Item* user = iu.live();
                const bool allowed =
                    iu.forbiddenKeys == 0 || (fs.hasSteps && (fs.keys & iu.forbiddenKeys) == 0);
                if (!user || !iu.enabled || iu.type != type || !allowed)
                    continue;
                ixprobe::getInstance()->traceLevel(130, "将通过序列传给普通用户 序列%d 用户 %d 类型 %d\n",
                                                   fs.number, int(uintptr_t(user)), type);
                CallGameKey(user, fs.number);
            }
        }
        else
        {
            // The exclusive record carries no forbidden keys.
            Item* user = u.exclusive.live();
            if (!user || u.exclusive.type != type)
                continue;
            CallGameKey(user, fs.number);
            ixprobe::getInstance()->traceLevel(130, "将通过序列传给独占用户 序列%d 用户 %d 类型 %d\n",
                                               fs.number, int(uintptr_t(user)), type);
        }
    }
}
