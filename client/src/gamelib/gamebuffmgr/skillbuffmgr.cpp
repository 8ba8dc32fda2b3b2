// CSkillBuffMgr: the skill binary's layout, the binding to the role's rows,
// the skill and point questions, the extra levels, the interface refresh and
// the script members. Use and cooldowns are in skilluse.cpp, the server's
// messages in skillsync.cpp.
//
// Queries read the binary in place from the row on every call (the row is
// the one copy the server's messages change) and never past its length.
#include "skillbuffmgr.h"

#include <algorithm>
#include <cstring>

#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "sharedt.h"
#include "system.h"
#include "window.h"

namespace skillbinary
{
namespace
{
// Puts the value together byte by byte, so it needs no alignment and gives the same result on any
// host byte order. Bytes 34 12 read as 0x1234.
uint16_t u16At(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
// The inverse of u16At: low byte first, high byte dropped into p[1]. Both must change together,
// since stored records are hashed and compared byte for byte.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
} // namespace

// Fills exactly kRecordSize bytes, and the caller supplies the room. The offsets are fixed: three
// 16-bit fields at 0, 2 and 4, id at 6, order at 7, levels from 8 to 57. IndexOfId, IndexOfOrder
// and LevelOf use the same offsets on raw bytes, so a change of layout has to reach them too.
void SpecializeRecord::Write(uint8_t* out) const
{
    put16(out, reserved);
    put16(out + 2, remain);
    put16(out + 4, extra);
    out[6] = id;
    out[7] = order;
    std::memcpy(out + 8, levels, kLevels);
}

// Reads 58 bytes without a length check. Callers pass a pointer from RecordAt with an index
// already found below RecordCount, which keeps the read inside the binary.
SpecializeRecord SpecializeRecord::Read(const uint8_t* in)
{
    SpecializeRecord r;
    r.reserved = u16At(in);
    r.remain = u16At(in + 2);
    r.extra = u16At(in + 4);
    r.id = in[6];
    r.order = in[7];
    std::memcpy(r.levels, in + 8, kLevels);
    return r;
}

std::string SpecializeRecord::Bytes() const
{
    // Sized in full before Write, which stores through the raw pointer and never grows the string.
    std::string out(kRecordSize, '\0');
    Write(reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// The id is compared as an int with one stored byte, so a negative id or one above 255 matches
// nothing. With duplicate ids the lowest position wins.
int IndexOfId(const uint8_t* binary, size_t length, int id)
{
    const size_t n = binary ? RecordCount(length) : 0;
    // Id 0 is a wildcard for the first record, whatever id that record carries. Callers that mean
    // "no specialisation" by 0 have to test for it before they search, as RefreshSkillTree does.
    if (id == 0)
        return n ? 0 : -1;
    for (size_t i = 0; i < n; ++i)
        if (RecordAt(binary, i)[6] == id)
            return int(i);
    return -1;
}

// Order 0 has no special meaning here, unlike id 0 in IndexOfId: it matches only a record whose
// order byte is 0.
int IndexOfOrder(const uint8_t* binary, size_t length, int order)
{
    const size_t n = binary ? RecordCount(length) : 0;
    for (size_t i = 0; i < n; ++i)
        if (RecordAt(binary, i)[7] == order)
            return int(i);
    return -1;
}

// Needs only the first two bytes, so a binary that has a header but no records still answers its
// base points. Null or shorter input gives 0.
uint16_t BasePoints(const uint8_t* binary, size_t length)
{
    return binary && length >= 2 ? u16At(binary) : 0;
}

uint32_t Hash(const void* bytes, size_t length)
{
    // Not interned: a binary names nothing, and the table of names would
    // grow with every binary the server sends.
    if (length > size_t(INT32_MAX))
        return 0;
    // The length is passed explicitly because a binary may contain zero bytes. It is an int there,
    // hence the limit above.
    return uint32_t(System::hascord2(static_cast<const char*>(bytes), int(length)));
}
} // namespace skillbinary

namespace
{
using skillbinary::SpecializeRecord;

// The key of m_extraLevels: a skill code with its level digits at zero. Class 3, index 12 gives
// 301200, the same key for every level of that skill.
int32_t baseCode(int32_t cls, int32_t index)
{
    return int32_t(skillbinary::Pack(cls, index, 0));
}
} // namespace

// ---- binding ----

void CSkillBuffMgr::SetBodyId(int32_t roleId, ShareDt* rows)
{
    Item* owner = getOwner();
    // Leaves an earlier binding as it was, because nothing has been assigned yet.
    if (!owner || owner->getObjectType() != 1)
        return;
    m_roleId = roleId;
    // Kept as a plain pointer and not owned: the rows must outlive the binding. It is set before
    // binary() is called below, since binary() reads through it.
    m_rows = rows;
    // Cleared before the rows are tested, so binding without rows does not keep the class of an
    // earlier role.
    m_class = 0;
    ixprobe::getInstance()->traceLevel(360, "CSkillBuffMgr::SETBODYID [%d]%s\n", roleId,
                                       rows ? "" : " without rows");
    if (!rows)
        return;
    m_class = rows->rolescp.GetInt(kClassColumn);
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfId(bytes, length, m_class);
    if (at < 0)
    {
        // The class goes out as four bytes, low byte first: class 3 is 03 00 00 00.
        std::string payload(4, '\0');
        for (int i = 0; i < 4; ++i)
            payload[size_t(i)] = char(uint32_t(m_class) >> (8 * i));
        send("GetSpById", payload);
        return;
    }
    const uint8_t* record = skillbinary::RecordAt(bytes, size_t(at));
    // Covers the 58 bytes of this one record only; the header with the base points is not part of
    // the proof.
    const uint32_t hash = skillbinary::Hash(record, skillbinary::kRecordSize);
    // Five bytes: the id, then the hash with its low byte first. The id comes from the record and
    // not from m_class, because a class of 0 selects the first record, whose own id may differ.
    std::string payload(1, char(record[6]));
    for (int i = 0; i < 4; ++i)
        payload += char(hash >> (8 * i));
    send("CheckSpecialize", payload);
}

// Gives a pointer into the row, not a copy. Use it before anything writes the column, and fetch it
// again afterwards. Null always comes with length 0, so RecordCount then gives 0 and the searches
// answer -1.
const uint8_t* CSkillBuffMgr::binary(size_t& length) const
{
    length = 0;
    if (!m_rows)
        return nullptr;
    // Straight to the row: the row checks itself, and every question reads
    // the binary afresh.
    CDBRowInterface* row = m_rows->rolesvp.GetRowInterface();
    uint16_t n = 0;
    const char* bytes = row ? row->GetBinary(kBinaryColumn, &n) : nullptr;
    length = bytes ? n : 0;
    return reinterpret_cast<const uint8_t*>(bytes);
}

// Copies the bytes, so the result stays valid after the row changes, unlike the pointer from
// binary().
std::string CSkillBuffMgr::Binary() const
{
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

// Builds the name from the class and the flag in the role's own row, so it needs the binding;
// without rows the name is empty.
std::string CSkillBuffMgr::classDb(int32_t cls) const
{
    std::string name;
    if (m_rows)
        CGameStatic::MakeAttrFieldName(cls, m_rows->rolesvp.GetInt(kDbFlagColumn), name, "user.mdb");
    return name;
}

// ---- queries ----

bool CSkillBuffMgr::FindSpecialize(int32_t id, SpecializeRecord& out) const
{
    // On a miss, out keeps what the caller had in it; only a found record is copied over it.
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfId(bytes, length, id);
    if (at < 0)
        return false;
    out = SpecializeRecord::Read(skillbinary::RecordAt(bytes, size_t(at)));
    return true;
}

// 0 stands both for a missing record and for a record whose order is 0.
int CSkillBuffMgr::GetSpecializeOrder(int32_t id) const
{
    SpecializeRecord r;
    return FindSpecialize(id, r) ? r.order : 0;
}

bool CSkillBuffMgr::FindSpecializeByOrder(int32_t order, SpecializeRecord& out)
{
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfOrder(bytes, length, order);
    if (at < 0)
        return false;
    out = SpecializeRecord::Read(skillbinary::RecordAt(bytes, size_t(at)));
    // A found record becomes the current specialisation; a miss leaves the former one.
    // GetSpecializeByOrder does the same search without this side effect, for callers that only
    // ask.
    m_curSpecialize = out.id;
    return true;
}

int CSkillBuffMgr::GetSpecializeByOrder(int32_t order) const
{
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfOrder(bytes, length, order);
    return at < 0 ? 0 : skillbinary::RecordAt(bytes, size_t(at))[6];
}

// Code 301205 splits into class 3, index 12, level 5, and the answer is 1 when byte 19 of class
// 3's record is at least 5. A code with level 0 answers 1 as soon as the class has a record, even
// if the skill is unlearned. A code below 100000 has class 0 and so looks in the first record.
int CSkillBuffMgr::GetSkill(int32_t code) const
{
    const skillbinary::SkillParts c = skillbinary::Split(code);
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfId(bytes, length, c.cls);
    if (at < 0)
        return 0;
    return skillbinary::LevelOf(skillbinary::RecordAt(bytes, size_t(at)), c.index) >= c.level ? 1 : 0;
}

int CSkillBuffMgr::GetCurLev(int32_t code) const
{
    // Also guards the lookup below: GetSkill answers 1 only when the class has a record, so
    // IndexOfId cannot give -1 there, which the cast to size_t would turn into a huge index.
    if (!GetSkill(code))
        return 0;
    const skillbinary::SkillParts c = skillbinary::Split(code);
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    // The learned level, not the level in the code: with level 7 learned, 301205 answers 7, while
    // 301208 has already answered 0 above.
    return skillbinary::LevelOf(
        skillbinary::RecordAt(bytes, size_t(skillbinary::IndexOfId(bytes, length, c.cls))), c.index);
}

// Expects a base code. A code that still carries a level, such as 301205, finds no entry and gives
// 0.
int CSkillBuffMgr::ExtraLevels(int32_t base) const
{
    auto it = m_extraLevels.find(base);
    return it == m_extraLevels.end() ? 0 : it->second;
}

int CSkillBuffMgr::GetTotalLev(int32_t code) const
{
    const skillbinary::SkillParts c = skillbinary::Split(code);
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfId(bytes, length, c.cls);
    // Extra levels do not count without a record: a grant for a class the role has not taken shows
    // only once its record arrives.
    if (at < 0)
        return 0;
    const int learned = skillbinary::LevelOf(skillbinary::RecordAt(bytes, size_t(at)), c.index);
    if (m_extraLevels.empty())
        return learned;
    // The level in the code plays no part: 301205 and 301200 both look up 301200. An unlearned
    // skill with 2 extra levels therefore totals 2.
    return int(int64_t(learned) + ExtraLevels(baseCode(c.cls, c.index)));
}

int64_t CSkillBuffMgr::GetSkillOriMaxLev(int32_t code) const
{
    const skillbinary::SkillParts c = skillbinary::Split(code);
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfId(bytes, length, c.cls);
    if (at < 0)
        return 0;
    // Replaces the level in the code with the learned one: 301205 with level 7 learned gives
    // 301207, and an unlearned skill gives 301200.
    return skillbinary::Pack(c.cls, c.index,
                             skillbinary::LevelOf(skillbinary::RecordAt(bytes, size_t(at)), c.index));
}

int64_t CSkillBuffMgr::GetSkillMaxLev(int32_t code) const
{
    const skillbinary::SkillParts c = skillbinary::Split(code);
    // Without a record the total is 0 and the result is the bare base code, 301200 for 301205,
    // where GetSkillOriMaxLev gives 0.
    return skillbinary::Pack(c.cls, c.index, GetTotalLev(code));
}

int CSkillBuffMgr::GetRemainSp(int32_t id) const
{
    SpecializeRecord r;
    return FindSpecialize(id, r) ? r.remain : 0;
}

int CSkillBuffMgr::GetSpecializeNum() const
{
    size_t length = 0;
    // Called for the length alone, which is 0 without rows. A cut-off record at the end is not
    // counted: 130 bytes hold the 4-byte header, two records and 10 bytes left over, so the answer
    // is 2.
    binary(length);
    return int(skillbinary::RecordCount(length));
}

std::string CSkillBuffMgr::GetCurSkillStr(int32_t id) const
{
    SpecializeRecord r;
    if (!m_rows || !FindSpecialize(id, r))
        return std::string();
    const std::string db = classDb(id);
    // The table is opened anew on each call, so this is much dearer than the questions that only
    // read the binary.
    TBDATA::CDBTable table(db.c_str(), "SkillDef", true);
    if (!table.IsReady())
        return std::string();
    std::string text;
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        // Column 0 holds the skill index. A row that cannot be read falls back to its row number,
        // so each row still yields one code.
        const int index = row && row->IsValid() ? row->GetInt(0) : i;
        // Unlearned skills are listed too, with level 0: "301207,301300" is index 12 at level 7
        // and index 13 not learned. An index outside 1-50 also gets level 0.
        text += std::to_string(skillbinary::Pack(id, index, r.Level(index)));
        text += ',';
    }
    // Drops the last comma. The test matters because pop_back on an empty string, as from a table
    // without rows, is undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

// ---- extra levels ----

void CSkillBuffMgr::AddExtSkillLev(int32_t cls, int32_t index, int32_t n)
{
    const int32_t key = baseCode(cls, index);
    auto it = m_extraLevels.find(key);
    // Added in 64 bits, since two 32-bit values can overflow their own type. n may be negative: 3
    // with n = -5 gives -2 and the entry goes, while 3 with n = -3 stays as an entry of 0, which
    // reads the same as none.
    const int64_t now = (it == m_extraLevels.end() ? 0 : int64_t(it->second)) + n;
    // An entry below 0 means nothing; a server that overshoots loses it.
    if (now < 0)
    {
        if (it != m_extraLevels.end())
            m_extraLevels.erase(it);
        return;
    }
    // Creates the entry when there was none, and caps the sum so that it does not wrap to a
    // negative level.
    m_extraLevels[key] = int32_t(std::min<int64_t>(now, INT32_MAX));
}

void CSkillBuffMgr::DelExtSkillLev(int32_t cls, int32_t index, int32_t n)
{
    auto it = m_extraLevels.find(baseCode(cls, index));
    // A removal without an entry leaves no trace, so it does not reduce a grant that comes later.
    if (it == m_extraLevels.end())
        return;
    const int64_t now = int64_t(it->second) - n;
    if (now < 0)
        m_extraLevels.erase(it);
    else
        it->second = int32_t(std::min<int64_t>(now, INT32_MAX));
}

// ---- interface ----

Item* CSkillBuffMgr::uiItem(const char* name, int depth) const
{
    // The cast is there because getOwner is not const; this method changes nothing through it.
    Item* owner = const_cast<CSkillBuffMgr*>(this)->getOwner();
    Window* window = owner ? owner->getWindow() : nullptr;
    // Null when the owner, its window or the named item is missing, so callers have to test the
    // result; the interface may simply not be there.
    return window ? window->find(name, depth) : nullptr;
}

void CSkillBuffMgr::RefreshSkillTree(int32_t id)
{
    // Held through VREFT and not as a raw pointer, since more calls on it follow the first script
    // call.
    script::VREFT<Item> active(uiItem("ActiveSkill", 10));
    if (!active)
        return;
    SpecializeRecord r;
    // Id 0 is tested first because FindSpecialize would take it as the first record. A record with
    // order 0 is shown as not learned, like a missing one.
    if (id == 0 || !FindSpecialize(id, r) || r.order == 0)
    {
        active->scriptprc("NotLearned");
        return;
    }
    active->scriptprc("ShowLable", script::ARGS(long(r.order)));
    active->scriptprc("ShowSkillTree", script::ARGS(long(id)));
    // Looked up only after the scripts above have run, and optional: without the list the tree is
    // still refreshed.
    if (Item* list = uiItem("SPECIALIZELIST", 10))
        list->scriptprc("IsTrained", script::ARGS(long(id), 1L));
}

void CSkillBuffMgr::SetSpToUI(int32_t id)
{
    // Both stay 0 without a record, so the panel is then set to 0 used and 0 remaining and does
    // not keep the numbers of another specialisation.
    long total = 0, remain = 0;
    SpecializeRecord r;
    if (FindSpecialize(id, r))
    {
        size_t length = 0;
        const uint8_t* bytes = binary(length);
        // Base points come from the header and count for each specialisation; extra points belong
        // to this record. With base 40, extra 5 and 12 remaining, the script gets 33 used and 12
        // remaining.
        total = long(skillbinary::BasePoints(bytes, length)) + r.extra;
        remain = r.remain;
    }
    if (Item* tree = uiItem("SKILLTREE", 10))
        tree->scriptprc("SetSkillPoint", script::ARGS(total - remain, remain));
}

void CSkillBuffMgr::initSkillPanel(int32_t id, bool onlyWithSkills)
{
    script::VREFT<Item> panel(uiItem("SkillPanel", 20));
    if (!panel)
        return;
    const std::string text = GetCurSkillStr(id);
    // Codes of class 1 and up have at least six digits, so a text this short lists none of them.
    // Without onlyWithSkills the panel gets even an empty text.
    if (onlyWithSkills && text.size() <= 3)
        return;
    // The name is hashed once, on the first call, and the value reused from then on.
    static const int kInit = script::ScrivoObject::hascord("InitSkillBinary", -1);
    // The script gets a pointer into text, which is a local so that it lives until the call
    // returns.
    panel->script_callfunc(kInit, script::ARGS(text.c_str()), nullptr);
}

// For one-number notices to the body's script; without an owner the call is dropped silently.
void CSkillBuffMgr::ownerPrc(const char* name, long value)
{
    if (Item* owner = getOwner())
        owner->scriptprc(name, script::ARGS(value));
}

// ---- scripts ----

namespace
{
using script::MemberArgs;
using script::Ret;

// Narrows the script's number to 32 bits. It does not test that the argument exists: each caller
// checks a.count() first.
int32_t arg(MemberArgs& a, int i)
{
    return int32_t(a.toLong(i));
}

// Shared by the members that take one number and answer one. A missing argument is a script error
// here, whereas GetSkill answers 0 and GetCurSkillStr reports that it did not run.
template <class F> Ret withCode(MemberArgs& a, F f)
{
    if (a.count() < 1)
        return Ret::err();
    return Ret::integer(long(f(arg(a, 0))));
}
} // namespace

const script::MemberTable& CSkillBuffMgr::scriptMemberTable()
{
    using M = script::Members<CSkillBuffMgr>;
    // Built on the first call and shared by all instances; the lambdas get their manager as an
    // argument for that reason.
    static const script::MemberTable t = script::MemberTable::make<CSkillBuffMgr, Item>({
        M::method("SETBODYID",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                      {
                          // Only a caller in the engine can supply the rows, through the call's
                          // extra data. The cast does not check the type, so extra data passed to
                          // SETBODYID must be a ShareDt.
                          script::CLALLFUNEXDATA* extra = a.extra();
                          m.SetBodyId(arg(a, 0), extra ? static_cast<ShareDt*>(extra->data) : nullptr);
                      }
                      return Ret::ok();
                  })
            .doc("(role id) binds the role's skill binary (rolesvp column 39) and class (rolescp column 5) from the "
                 "body's rows, under a body of object type 1, and asks the server for the class's record "
                 "(GetSpById) or proves the one it has (CheckSpecialize). Called from a script without the body's "
                 "rows it keeps the role id and stays unbound: every question then answers 0 or empty"),
        M::method("GetSkill",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  { return Ret::integer(a.count() < 1 ? 0 : m.GetSkill(arg(a, 0))); })
            .doc("(skill code) 1 when the code's specialisation has learned the code's skill to at least its level, "
                 "else 0"),
        M::method("GetCurLev", [](CSkillBuffMgr& m, MemberArgs& a)
                  { return withCode(a, [&](int32_t c) { return m.GetCurLev(c); }); })
            .doc("(skill code) the skill's learned level when GetSkill holds, else 0"),
        M::method("GetTotalLev", [](CSkillBuffMgr& m, MemberArgs& a)
                  { return withCode(a, [&](int32_t c) { return m.GetTotalLev(c); }); })
            .doc("(skill code) learned level plus the extra levels the server granted; 0 when the specialisation "
                 "has no record"),
        M::method("GetSkillOriMaxLev", [](CSkillBuffMgr& m, MemberArgs& a)
                  { return withCode(a, [&](int32_t c) { return m.GetSkillOriMaxLev(c); }); })
            .doc("(skill code) the code of the learned level; 0 when the specialisation has no record"),
        M::method("GetSkillMaxLev", [](CSkillBuffMgr& m, MemberArgs& a)
                  { return withCode(a, [&](int32_t c) { return m.GetSkillMaxLev(c); }); })
            .doc("(skill code) the code of the total level (learned and extra)"),
        M::method("GetRemainSp", [](CSkillBuffMgr& m, MemberArgs& a)
                  { return withCode(a, [&](int32_t c) { return m.GetRemainSp(c); }); })
            .doc("(specialisation id) its remaining points, 0 without its record"),
        M::method("GetSpecializeNum",
                  [](CSkillBuffMgr& m, MemberArgs&) { return Ret::integer(m.GetSpecializeNum()); })
            .doc("() the number of specialisation records"),
        M::method("GetCurSkillStr",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::norun();
                      return Ret::text(m.GetCurSkillStr(arg(a, 0)));
                  })
            .doc("(specialisation id) the skill codes of the class's SkillDef rows at their learned levels, "
                 "comma-separated; empty without its record"),
        M::method("SetSpToUI",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetSpToUI(arg(a, 0));
                      return Ret::ok();
                  })
            .doc("(specialisation id) shows its used and remaining points (SKILLTREE's SetSkillPoint)"),
        M::method("UseSkill",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.UseSkill(arg(a, 0), std::string(a.text(1)));
                      return Ret::ok();
                  })
            .doc("(skill code, state text) uses the skill when the map, class, learned level, check script and "
                 "cooldown allow: the own body's FSM gets ClearSetGroup(code, text, use kind); refusals show a tip "
                 "through UITipManager's ShowTipFromId (-30021 map, -30019 class, -30020 not learned, -30013 "
                 "cooling down, -30028 refused by the state machine)"),
        M::method("ExecSkill",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      // The count is tested first, so ExecSkill, which starts a cooldown and sends
                      // a message, does not run on a missing argument.
                      if (a.count() < 1 || !m.ExecSkill(arg(a, 0)))
                          return Ret::err();
                      return Ret::ok();
                  })
            .doc("(skill code) for the skill the last use handed to the state machine: starts its cooldown and "
                 "tells the server (TosUseSkill); error for any other code"),
        M::method("GetCDTm", [](CSkillBuffMgr& m, MemberArgs& a)
                  { return withCode(a, [&](int32_t c) { return m.GetCDTm(c); }); })
            .doc("(skill code) the skill's cooldown in seconds less what the server cut"),
        M::method("IsCDing", [](CSkillBuffMgr& m, MemberArgs& a)
                  { return withCode(a, [&](int32_t c) { return int32_t(uint32_t(uint64_t(m.IsCDing(c)))); }); })
            .doc("(skill code) 0 when the cooldown is over, else the milliseconds since the last use"),
        M::method("AddSkillBinary",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Sent as unsigned 32 bits: -1 from a script goes out as 4294967295.
                      m.SendAddSkillBinary(uint32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(number) sends it to the server (AddSkillBinary)"),
        M::method("IsSpecializeExist",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SendIsSpecializeExist(uint32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(number) sends it to the server (IsSpecializeExist)"),
        M::method("GetSpecialize",
                  [](CSkillBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.GetSpecialize(arg(a, 0));
                      return Ret::ok();
                  })
            .doc("(order number) shows the specialisation of that order number and proves its record to the "
                 "server (CheckSpecialize), or asks the server for it (GetSpecialize) when it is missing"),
        M::method("ReqSkillBinary", [](CSkillBuffMgr&, MemberArgs&) { return Ret::ok(); })
            .doc("() does nothing"),
    });
    return t;
}
