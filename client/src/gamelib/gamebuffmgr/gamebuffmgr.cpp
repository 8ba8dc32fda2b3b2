// CGameBuffMgr: buff records, the server's buff messages, the install and
// removal scripts, the buff questions of scripts and the skill point copy.
//
// The install and removal scripts run on the parent and may reach the list
// again: events work on a copy of their record, never on the stored bytes.
#include "gamebuffmgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "system.h"
#include "toolset.h"
#include "util/runtables.h"
#include "window.h"

namespace
{
// Turns server messages into changes of a role's packed buff list and passes each change on to the
// game scripts. netFun checks the payload length and decodes it for SetBuff, del, SkillUse,
// addOverride or SpBuf. A new buff goes through the base class's add, which comes back into
// SetEvent to run the install script and AddBuffer; a buff already listed is rewritten in place.
// SetBodyId has to come first, because it binds the row that holds the list. Announced multipliers
// wait in m_overrides until a script takes them or the buff is removed.
constexpr const char* kGameDb = "game.mdb";
constexpr const char* kGameUiDb = "GameUI.mdb";

constexpr int kModifyBuffTNMul = script::idOf("_ModifyBuffTNMul");
constexpr int kSetBuff = script::idOf("_SetBuff");
constexpr int kBuffDel = script::idOf("Buff_Del");
constexpr int kSkillUse = script::idOf("Skill_Use");
constexpr int kDBuffInit = script::idOf("_DBuffInit");
constexpr int kSpBuf = script::idOf("_SpBuf");
// netFun hands any id not listed here to the base class, so a new message needs both an entry here
// and a case in its switch.
constexpr int kIds[] = {kModifyBuffTNMul, kSetBuff, kBuffDel, kSkillUse, kDBuffInit, kSpBuf};

constexpr const char* kNoBuffRow = "<--game_buffer没有记录!\n";

uint16_t u16At(const uint8_t* p)
{
    // Low byte first: 2C 01 reads as 0x012C, 300.
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t u32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float f32At(const uint8_t* p)
{
    const uint32_t bits = u32At(p);
    float v;
    // Copying the bits avoids reading a float through a misaligned or wrongly typed pointer. The
    // bytes 00 00 C0 3F give 1.5.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The buff's row of buffer (game.mdb); not valid when there is none.
TBDATA::CDBRow& openBuffRow(TBDATA::CDBRow& row, uint32_t id)
{
    const int32_t key = int32_t(id);
    // The last argument is 0, where BuffMgr::SetUserId passes 1 to have a missing row made:
    // looking up an unknown buff must not add one.
    row.Open(kGameDb, "buffer", 0, &key, 0);
    return row;
}

// A script text of a buffer column, when it holds more than `least`
// characters.
const char* scriptText(const TBDATA::CDBRow& row, int column, size_t least)
{
    const char* text = row.GetString(column);
    // The limit is exclusive: with least 2, a two-character text counts as none and three
    // characters are enough.
    return text && std::strlen(text) > least ? text : nullptr;
}

// Seconds as milliseconds, held at the field's largest value.
uint32_t toMs(uint32_t seconds)
{
    // The limit is 4294967 seconds, which gives 4294967000. One second more would wrap around in
    // 32 bits, so it becomes UINT32_MAX instead.
    return seconds > UINT32_MAX / 1000 ? UINT32_MAX : seconds * 1000;
}

int payloadLength(const char* data, IOMSG* msg)
{
    if (!data)
        return 0;
    // Without a message header the data is taken as text, so its length ends at the first zero
    // byte.
    if (!msg)
        return int(std::strlen(data));
    return msg->length > 0 ? msg->length : 0;
}

void shortPayload(const char* name, int length, int needed)
{
    ixprobe::getInstance()->traceLevel(342, "CGameBuffMgr::netFun %s: %d bytes, %d needed: ignored\n", name,
                                       length, needed);
}

// The buff type table every manager matches against, opened by the first
// binding of a run. Never destroyed (the database may be gone before static
// destructors run): let go at the run's end, opened again by the next run.
xref<TBDATA::CDBTable>& sharedBufferType()
{
    static auto& table = *new xref<TBDATA::CDBTable>();
    return table;
}
[[maybe_unused]] const bool bufferTypeReleased = ksc::releaseAtRunEnd([] { sharedBufferType() = nullptr; });
} // namespace

// ---- records ----

void CGameBuffMgr::Record::Write(uint8_t* out) const
{
    // The fields are packed without padding into 20 bytes. Id and type must stay in the first
    // five, where BuffMgr::RecordId and RecordType look for them, and Read has to use the same
    // offsets.
    put32(out, id);
    out[4] = type;
    put32(out + 5, duration);
    out[9] = count;
    put32(out + 10, reserved);
    put16(out + 14, column3);
    put16(out + 16, timeMul);
    put16(out + 18, countMul);
}

CGameBuffMgr::Record CGameBuffMgr::Record::Read(const uint8_t* in)
{
    Record r;
    r.id = u32At(in);
    r.type = in[4];
    r.duration = u32At(in + 5);
    r.count = in[9];
    r.reserved = u32At(in + 10);
    r.column3 = u16At(in + 14);
    r.timeMul = u16At(in + 16);
    r.countMul = u16At(in + 18);
    return r;
}

TBDATA::CDBTable* CGameBuffMgr::BufferTypeTable()
{
    return sharedBufferType().get();
}

// ---- binding ----

void CGameBuffMgr::SetBodyId(int32_t roleId)
{
    ixprobe::getInstance()->traceLevel(340, "CGameBuffMgr::SETBODYID [%d]\n", roleId);
    // Repeating the current role keeps its list; only a different role rebinds the row, which
    // empties it. SetUseDb comes first because SetUserId opens the table it names.
    if (roleId != m_roleId)
    {
        m_roleId = roleId;
        SetUseDb(CGameStatic::kServerDb, "rolesvp", "GBuff");
        SetUserId(0, roleId);
    }
    xref<TBDATA::CDBTable>& types = sharedBufferType();
    if (!types)
        types = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(kGameDb, "bufferType", true));
}

bool CGameBuffMgr::OnDelete()
{
    // One DelAllBuffer call stands for the whole list; no removal script runs for the single
    // buffs.
    if (m_roleId > 0)
        if (Window* window = getWindow())
            window->scriptprc("DelAllBuffer", script::ARGS(long(m_roleId)));
    // Must come before the base class's OnDelete, which lets the row go; after that there would be
    // nothing to clear.
    SetBuffBuf(nullptr, 0);
    m_overrides.clear();
    return BuffMgr::OnDelete();
}

// ---- buffs ----

int CGameBuffMgr::SetBuff(uint32_t id, uint32_t seconds, uint8_t count, uint16_t timeMul, uint16_t countMul)
{
    ixprobe::getInstance()->traceLevel(343, "CGameBuffMgr::SetBuff [%u][%u][%u]\n", id, seconds,
                                       unsigned(count));
    // Checked before the list is touched, so an id without a buffer row is neither added nor
    // refreshed.
    TBDATA::CDBRow row;
    if (!openBuffRow(row, id).IsValid())
    {
        ixprobe::getInstance()->trace(kNoBuffRow);
        return -1;
    }
    const int index = indexOf(id);
    if (index >= 0)
    {
        // A refresh: the values change in place, no script runs again.
        uint16_t length = 0;
        const uint8_t* stored = GetBuffBuf(length);
        // The stored bytes are read-only, so the edit is made on a copy of the whole list and
        // written back in one piece.
        std::vector<uint8_t> list(stored, stored + length);
        uint8_t* at = list.data() + size_t(index) * kRecordSize;
        Record r = Record::Read(at);
        // Type, reserved and column3 keep their stored values; only these four fields follow the
        // new message.
        r.count = count;
        r.duration = toMs(seconds);
        r.timeMul = timeMul;
        r.countMul = countMul;
        r.Write(at);
        SetBuffBuf(list.data(), int(list.size()));
        // The multipliers are stored in hundredths: 150 reaches the script as 1.5, and 100 leaves
        // a value unscaled.
        CGameStatic::AddBuffer(id, m_roleId, int(seconds), count, timeMul / 100.0f, countMul / 100.0f);
        return 0;
    }
    Record r;
    r.id = id;
    r.type = uint8_t(row.GetInt(5));
    r.duration = toMs(seconds);
    // A new record keeps the count only for type 3, the type being column 5 of the buffer row;
    // other types start with 0.
    r.count = r.type == 3 ? count : 0;
    r.column3 = uint16_t(row.GetInt(3));
    r.timeMul = timeMul;
    r.countMul = countMul;
    uint8_t bytes[kRecordSize];
    r.Write(bytes);
    // add fires SetEvent kind 1, which runs the install script and AddBuffer, so neither is called
    // here. The result is 0 or add's negative code.
    return add(bytes);
}

void CGameBuffMgr::SetEvent(const uint8_t* record, int kind)
{
    if (!record)
        return;
    const Record r = Record::Read(record);
    TBDATA::CDBRow row;
    if (!openBuffRow(row, r.id).IsValid())
    {
        ixprobe::getInstance()->trace(kNoBuffRow);
        return;
    }
    ixprobe::getInstance()->traceLevel(350, "CGameBuffMgr::SetEvent [%u][%d]\n", r.id, kind);
    if (kind == 1)
    {
        if (const char* text = scriptText(row, 11, 2))
        {
            ixprobe::getInstance()->traceLevel(351, "BTouch [%u] %s\n", r.id, text);
            // The text is copied first because it comes from the row. The temporary string lives
            // until the call returns.
            Toolset::RunGameScriptFun(getOwner(), std::string(text).c_str());
        }
        // Runs after the install script, with milliseconds turned back into whole seconds: 30000
        // becomes 30.
        CGameStatic::AddBuffer(r.id, m_roleId, int(r.duration / 1000), r.count, r.timeMul / 100.0f,
                               r.countMul / 100.0f);
    }
    else if (kind == 2)
    {
        if (const char* text = scriptText(row, 16, 2))
        {
            ixprobe::getInstance()->traceLevel(352, "BClDel [%u] %s\n", r.id, text);
            Toolset::RunGameScriptFun(getOwner(), std::string(text).c_str());
        }
        Override gone;
        // An announcement nobody took goes with its buff, so it cannot be applied when the same id
        // is set again later. Finding none is normal, hence the ignored result.
        takeOverride(r.id, gone);
        // The base class takes the record out only after this event returns, so a script that asks
        // for the buff from here still finds it listed.
        CGameStatic::DelBuffer(r.id, m_roleId);
    }
}

void CGameBuffMgr::SkillUse(uint32_t id)
{
    TBDATA::CDBRow row;
    if (!openBuffRow(row, id).IsValid())
        return;
    Item* owner = getOwner();
    // This text needs at least four characters, one more than the install and removal scripts.
    // OnSkillUse below is called whether or not there is a text.
    if (const char* text = scriptText(row, 22, 3))
    {
        ixprobe::getInstance()->traceLevel(353, "UseCScp [%u] %s\n", id, text);
        Toolset::RunGameScriptFun(owner, std::string(text).c_str());
    }
    if (owner)
        owner->scriptprc("OnSkillUse", script::ARGS(long(int32_t(id))));
}

uint32_t CGameBuffMgr::ListHash()
{
    uint16_t count = 0;
    const uint8_t* list = GetBuffList(count);
    if (!list || !count)
        return 0;
    // The engine's hash of exactly those bytes; not interned, as it names
    // nothing.
    return uint32_t(System::hascord2(reinterpret_cast<const char*>(list), int(count) * kRecordSize));
}

uint32_t CGameBuffMgr::SelfSet()
{
    const uint32_t hash = ListHash();
    uint8_t payload[4];
    put32(payload, hash);
    static constexpr char kName[] = "_GetInitBuf";
    if (Item* owner = getOwner())
    {
        owner->tos(kName, payload, sizeof payload, 0);
        // Counts the name without its closing zero plus the payload: 11 + 4 = 15 bytes.
        CGameStatic::FlowStatAdd(uint32_t(sizeof kName - 1 + sizeof payload), 0);
    }
    return hash;
}

int CGameBuffMgr::GetBuffTypeNum(const std::string& condition)
{
    const std::vector<std::string> alternatives = SplitString(condition, "|", 0);
    if (alternatives.empty())
        return 0;
    std::vector<CGameStatic::CondGroup> groups;
    // Parsed once before the loop, then matched against each record. A buff listed twice is
    // matched twice.
    CGameStatic::ParseCondGroups(alternatives, groups);
    uint16_t count = 0;
    const uint8_t* list = GetBuffList(count);
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += CGameStatic::MatchCondGroups(BufferTypeTable(), groups,
                                              int(RecordId(list + size_t(i) * kRecordSize)));
    return found;
}

int CGameBuffMgr::GetOr(const std::string& ids)
{
    // A piece that is no number becomes id 0: "12;abc;40" looks for 12, 0 and 40 and stops at the
    // first one listed.
    for (const std::string& piece : SplitString(ids, ";", 0))
        if (FindRecord(uint32_t(std::atoi(piece.c_str()))))
            return 1;
    return 0;
}

void CGameBuffMgr::addOverride(const Override& o)
{
    if (m_overrides.size() >= kMaxOverrides)
    {
        ixprobe::getInstance()->traceLevel(342, "CGameBuffMgr: %zu overrides pending, the oldest [%u] goes\n",
                                           m_overrides.size(), m_overrides.front().id);
        // New entries go to the back, so the front is the oldest. Dropping it before the push
        // keeps the size within kMaxOverrides.
        m_overrides.erase(m_overrides.begin());
    }
    m_overrides.push_back(o);
}

bool CGameBuffMgr::takeOverride(uint32_t id, Override& out)
{
    // Takes the oldest entry with the id. If buff 7 was announced with 1.5 and then 2.0, the first
    // take gives 1.5 and the second 2.0.
    auto it =
        std::find_if(m_overrides.begin(), m_overrides.end(), [id](const Override& o) { return o.id == id; });
    if (it == m_overrides.end())
        return false;
    out = *it;
    m_overrides.erase(it);
    return true;
}

bool CGameBuffMgr::TakeTimeMul(uint32_t id, float& out)
{
    Override o;
    // This removes the whole entry, count multiplier included; a TakeCountMul for the same id
    // afterwards can only find another announcement.
    if (!takeOverride(id, o))
        return false;
    out = o.timeMul;
    return true;
}

bool CGameBuffMgr::TakeCountMul(uint32_t id, float& out)
{
    Override o;
    if (!takeOverride(id, o))
        return false;
    out = o.countMul;
    return true;
}

bool CGameBuffMgr::SpBuf(const uint8_t* data, size_t size)
{
    // The size is checked before any row is written, so an empty payload or one with a partial
    // record changes nothing.
    if (!data || size < 1 || size % kSpBufRecord != 0)
        return false;
    for (size_t at = 0; at < size; at += kSpBufRecord)
    {
        const uint8_t* p = data + at;
        const int32_t spid = int32_t(u32At(p));
        TBDATA::CDBRow row(kGameUiDb, "skillpt", 0, &spid, 1);
        // A row that can be neither found nor made is skipped; the records after it are still
        // stored and the answer stays true.
        if (!row.IsValid())
            continue;
        // Byte 9 of the record goes to column 1 and byte 20 to column 12. Bytes 0 to 3 are the
        // key, 4 to 7 fill column 14 and byte 8 column 13.
        for (int column = 1; column <= 12; ++column)
            row.SetInt(column, p[8 + column]);
        row.SetInt(14, int32_t(u32At(p + 4)));
        row.SetInt(13, p[8]);
        row.Update();
    }
    return true;
}

// ---- messages ----

std::span<const int> CGameBuffMgr::netFunIds()
{
    return kIds;
}

long CGameBuffMgr::netFun(int id, const char* data, IOMSG* msg)
{
    if (std::find(std::begin(kIds), std::end(kIds), id) == std::end(kIds))
        return BuffMgr::netFun(id, data, msg);
    const int length = payloadLength(data, msg);
    // An empty payload counts as handled and does nothing.
    if (length <= 0)
        return 1;
    // The handlers run scripts that may let go of this manager; the reference keeps it alive until
    // the switch is done.
    script::VREFT<CGameBuffMgr> hold(this);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    switch (id)
    {
    case kModifyBuffTNMul:
        // Twelve bytes: the id, then the time and count multipliers as floats at 4 and 8.
        if (length < 12)
            shortPayload("_ModifyBuffTNMul", length, 12);
        else
            addOverride({u32At(p), f32At(p + 4), f32At(p + 8)});
        break;
    case kSetBuff:
        // Thirteen bytes: id, seconds, a one-byte count at 8, and the two 16-bit multipliers at 9
        // and 11.
        if (length < 13)
            shortPayload("_SetBuff", length, 13);
        else
            SetBuff(u32At(p), u32At(p + 4), p[8], u16At(p + 9), u16At(p + 11));
        break;
    case kBuffDel:
        if (length < 4)
            shortPayload("Buff_Del", length, 4);
        else
            del(u32At(p));
        break;
    case kSkillUse:
        if (length < 4)
            shortPayload("Skill_Use", length, 4);
        else
            SkillUse(u32At(p));
        break;
    case kDBuffInit:
    {
        // The leading count is a signed byte, so at most 127 ids can follow; 0xFF reads as -1 and
        // the message is dropped. For n = 2 at least 1 + 4 * 2 = 9 bytes are needed.
        const int n = int8_t(p[0]);
        if (n < 0 || length < 1 + 4 * n)
        {
            shortPayload("_DBuffInit", length, n < 0 ? -1 : 1 + 4 * n);
            break;
        }
        // These ids carry no time: they are set with 0 seconds and both multipliers at 100, that
        // is 1.0.
        for (int i = 0; i < n; ++i)
            SetBuff(u32At(p + 1 + 4 * i), 0, 0, 100, 100);
        // What follows the plain ids is read as pairs of id and seconds, 8 bytes each. With n = 2
        // and 28 bytes, 19 remain: two pairs, and the last 3 bytes are ignored.
        const int pairs = (length - 1 - 4 * n) / 8;
        for (int i = 0; i < pairs; ++i)
        {
            const uint8_t* pair = p + 1 + 4 * n + 8 * i;
            SetBuff(u32At(pair), u32At(pair + 4), 0, 100, 100);
        }
        break;
    }
    case kSpBuf:
        if (!SpBuf(p, size_t(length)))
            shortPayload("_SpBuf", length, kSpBufRecord);
        break;
    }
    return 1;
}

// ---- scripts ----

namespace
{
using script::MemberArgs;
using script::Ret;

Ret nameItem(CGameBuffMgr& m, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    m.setName(std::string(a.text(0)).c_str());
    // Comes after setName, so the parent's variable is made under the new name.
    CGameStatic::SetParentVar(&m, 7);
    return Ret::ok();
}

template <bool Time> Ret takeMul(CGameBuffMgr& m, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    float v = 0;
    const uint32_t id = uint32_t(a.toLong(0));
    // The template flag picks the multiplier. A missing announcement is an error and not 0, so a
    // script can tell it from an announced 0.
    if (!(Time ? m.TakeTimeMul(id, v) : m.TakeCountMul(id, v)))
        return Ret::err();
    return Ret::real(double(v));
}
} // namespace

const script::MemberTable& CGameBuffMgr::scriptMemberTable()
{
    using M = script::Members<CGameBuffMgr>;
    static const script::MemberTable t = script::MemberTable::make<CGameBuffMgr, BuffMgr>({
        M::method("SETBODYID",
                  [](CGameBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          m.SetBodyId(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) keeps the role's buff list (rolesvp GBuff); a new role starts with an empty list. From "
                 "then on the start script's AddBuffer(role, buff, seconds, count, time scale, count scale) and "
                 "DelBuffer(role, buff) hear of every buff the server sets or removes, the parent's "
                 "OnSkillUse(skill id) of every skill use it reports, and the window's DelAllBuffer(role) runs "
                 "when the manager goes"),
        M::method("GetTmMul", takeMul<true>)
            .doc("(buff id) the time multiplier the server announced for the buff; the announcement is used up. "
                 "Error when there is none"),
        M::method("GetCountMul", takeMul<false>)
            .doc("(buff id) the count multiplier the server announced for the buff; the announcement is used up. "
                 "Error when there is none"),
        M::method("SelfSet",
                  [](CGameBuffMgr& m, MemberArgs&)
                  {
                      m.SelfSet();
                      return Ret::ok();
                  })
            .doc("() asks the server for the role's buffs (\"_GetInitBuf\" with the list's hash)"),
        M::method("name", nameItem)
            .doc("(text) names the item and makes it its parent's child 7 and variable"),
        M::setter("name", [](CGameBuffMgr& m, MemberArgs& a) { return nameItem(m, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
        M::method("get",
                  [](CGameBuffMgr& m, MemberArgs& a)
                  {
                      // A call without an id answers 0, as for a buff that is not listed, while
                      // getor and GetBuffTypeNum report an error.
                      if (a.count() < 1)
                          return Ret::integer(0);
                      return Ret::integer(m.FindRecord(uint32_t(a.toLong(0))) ? 1 : 0);
                  })
            .doc("(buff id) 1 when the buff is listed, else 0"),
        M::method("GetBuffTypeNum",
                  [](CGameBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(m.GetBuffTypeNum(std::string(a.text(0))));
                  })
            .doc("(condition) the number of listed buffs whose bufferType row meets the condition: alternatives "
                 "separated by \"||\", each of terms \"=column.value\" or \"!column.value\" joined by \"&\""),
        M::method("getor",
                  [](CGameBuffMgr& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      return Ret::integer(m.GetOr(std::string(a.text(0))));
                  })
            .doc("(\"id;id;...\") 1 when any of the buffs is listed, else 0"),
    });
    return t;
}
