// CSkillBuffMgr: keeping the skill binary in step with the server. The
// server replaces it whole or record by record and reports points, levels
// and new specialisations; resets and deletions the client makes itself are
// proved with a hash of the result (SkillVerify), which the server answers
// with the true binary (VerifyFail) when the two differ.
//
// Every change is built on a copy of the stored bytes and written whole, so
// a refused write (no rows, past the column's 65535 bytes) leaves the stored
// binary as it was. Interface scripts run after the write: they may read the
// binary or reach the manager again.
#include <algorithm>
#include <cstring>

#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "sharedt.h"
#include "skillbuffmgr.h"

namespace
{
using skillbinary::SpecializeRecord;

// Applies the server's skill messages to the stored skill binary and sends the client's own skill
// requests and proofs. netFun checks a message's id and length, then hands the decoded fields to a
// handler. A handler finds its record by index, edits a copy of the bytes and stores it through
// WriteBinary, the one place here that touches the column. Interface refreshes and scripts follow
// the write, and clearing or deleting ends with a hash of what is now stored. The remembered order
// m_specializeKey and the current specialisation m_curSpecialize decide which tree or panel is
// redrawn.
constexpr int kCutCDTm = script::idOf("CutCDTm");
constexpr int kUseSkillSuccess = script::idOf("UseSkillSuccess");
constexpr int kSendSkill = script::idOf("SendSkill");
constexpr int kSendSingleSP = script::idOf("SendSingleSP");
constexpr int kAddSBSucceed = script::idOf("AddSBSucceed");
constexpr int kHaveNoSkill = script::idOf("HaveNoSkill");
constexpr int kAddOriSkillPoint = script::idOf("AddOriSkillPoint");
constexpr int kLevelUpSucceed = script::idOf("LevelUpSucceed");
constexpr int kClearSkill = script::idOf("ClearSkill");
constexpr int kDeleteSP = script::idOf("DeleteSP");
constexpr int kVerifyFail = script::idOf("VerifyFail");
constexpr int kIsTrained = script::idOf("IsTrained");
constexpr int kNotLearned = script::idOf("NOTLEARNED");
constexpr int kUnwanted = script::idOf("Unwanted");
constexpr int kRoleLevelUp = script::idOf("RoleLevelUp");
constexpr int kSendCurrSP = script::idOf("SendCurrSP");
constexpr int kAddExtSkillLev = script::idOf("AddExtSkillLev");
constexpr int kDelExtSkillLev = script::idOf("DelExtSkillLev");
// Serves both as the list netFunIds publishes and as the gate at the top of netFun: an id that has
// a case in the switch but is absent here goes to Item::netFun and never reaches its case.
constexpr int kIds[] = {kCutCDTm,     kUseSkillSuccess,  kSendSkill,      kSendSingleSP, kAddSBSucceed,
                        kHaveNoSkill, kAddOriSkillPoint, kLevelUpSucceed, kClearSkill,   kDeleteSP,
                        kVerifyFail,  kIsTrained,        kNotLearned,     kUnwanted,     kRoleLevelUp,
                        kSendCurrSP,  kAddExtSkillLev,   kDelExtSkillLev};

// Reads byte by byte, low byte first, so the pointer needs no alignment and the host's byte order
// does not matter: bytes 34 12 (hex) give 0x1234.
uint16_t u16At(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The bytes are widened to unsigned before shifting, so a high byte of 0x80 or more does not
// overflow a signed int; FF FF FF FF comes out as -1.
int32_t i32At(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Four bytes, low byte first: 258 becomes 02 01 00 00. The zero bytes are part of the string, so
// callers must pass its size along and not treat it as C text.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// Points are 16-bit fields: a grant wraps as the field does.
uint16_t addPoints(uint16_t field, int64_t n)
{
    // The sum is made in 64 bits and then cut to 16, so a negative n takes points away and may
    // wrap: 3 with n = -5 gives 65534.
    return uint16_t(int64_t(field) + n);
}

// Without an IOMSG the data is taken as C text, so its length ends at the first zero byte. A
// negative message length counts as 0, which keeps the later size comparisons and casts valid.
int payloadLength(const char* data, IOMSG* msg)
{
    if (!data)
        return 0;
    if (!msg)
        return int(std::strlen(data));
    return msg->length > 0 ? msg->length : 0;
}

void shortPayload(const char* name, int length, int needed)
{
    ixprobe::getInstance()->traceLevel(362, "CSkillBuffMgr::netFun %s: %d bytes, %d needed: ignored\n", name,
                                       length, needed);
}

// Points into the string's own buffer, so the result is valid only until the string is resized or
// reassigned. There is no range check: i must be below the record count. Within a record, bytes
// 2-3 hold the remaining points, 4-5 the total, 6 the id, and the level bytes start at 8.
uint8_t* recordAt(std::string& bytes, size_t i)
{
    return reinterpret_cast<uint8_t*>(bytes.data()) + skillbinary::kHeaderSize + i * skillbinary::kRecordSize;
}

// The first record whose id is exactly id (0 included); -1 when none.
int exactIndex(const uint8_t* bytes, size_t length, int id)
{
    // A null pointer counts as a binary without records, so callers may pass the result of
    // binary() unchecked.
    const size_t n = bytes ? skillbinary::RecordCount(length) : 0;
    for (size_t i = 0; i < n; ++i)
        if (skillbinary::RecordAt(bytes, i)[6] == id)
            return int(i);
    return -1;
}

// Remaining points back to the record's total, every level unlearned.
void resetRecord(uint8_t* record, uint16_t base)
{
    // The base points of the header are available to each record on top of its own total: a total
    // of 30 with a base of 5 leaves 35 to spend.
    put16(record + 2, uint16_t(u16At(record + 4) + base));
    std::memset(record + 8, 0, skillbinary::kLevels);
}
} // namespace

// ---- sending ----

void CSkillBuffMgr::send(const char* name, const std::string& payload)
{
    sendToServer(name, payload);
}

// Without an owner nothing is sent and nothing is counted. The traffic count takes the name's
// length plus the payload: "AddSkillBinary" with its four bytes adds 18.
void CSkillBuffMgr::sendToServer(const char* name, const std::string& payload)
{
    Item* owner = getOwner();
    if (!owner)
        return;
    owner->tos(name, payload.data(), int(payload.size()), 0);
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(name) + payload.size()), 0);
}

// Twelve bytes: kind, id, hash. The kinds used here are 1 for one specialisation cleared, 2 for
// one deleted, 3 for all cleared and 4 for all deleted; VerifyFail tells its redraws apart by the
// same numbers.
void CSkillBuffMgr::sendVerify(uint32_t kind, int32_t id, uint32_t hash)
{
    send("SkillVerify", le32(kind) + le32(uint32_t(id)) + le32(hash));
}

void CSkillBuffMgr::SendAddSkillBinary(uint32_t x)
{
    send("AddSkillBinary", le32(x));
}

void CSkillBuffMgr::SendIsSpecializeExist(uint32_t x)
{
    send("IsSpecializeExist", le32(x));
}

// The order is remembered even when no record has it yet, because later redraws look the
// specialisation up through m_specializeKey. An unknown record is requested from the server; a
// known one is shown at once from the local bytes while its id and hash go out for checking.
void CSkillBuffMgr::GetSpecialize(int32_t order)
{
    m_specializeKey = order;
    SpecializeRecord r;
    if (!FindSpecializeByOrder(order, r))
    {
        // The order travels as two bytes, low byte first, so only its lower 16 bits reach the
        // server: 258 is sent as 02 01.
        const std::string payload{char(uint16_t(order) & 0xFF), char(uint16_t(order) >> 8)};
        send("GetSpecialize", payload);
        return;
    }
    const std::string bytes = r.Bytes();
    send("CheckSpecialize", std::string(1, char(r.id)) + le32(skillbinary::Hash(bytes.data(), bytes.size())));
    RefreshSkillTree(r.id);
}

// ---- writing ----

bool CSkillBuffMgr::WriteBinary(const std::string& bytes)
{
    if (!m_rows)
        return false;
    // A binary of exactly kMaxSize bytes is still accepted. The check comes before SetBinary, so a
    // longer one leaves the column untouched and the caller learns of it through the false result.
    if (bytes.size() > skillbinary::kMaxSize)
    {
        ixprobe::getInstance()->traceLevel(362,
                                           "CSkillBuffMgr: a binary of %zu bytes passes the column's %zu: "
                                           "the stored one is kept\n",
                                           bytes.size(), skillbinary::kMaxSize);
        return false;
    }
    return m_rows->rolesvp.SetBinary(kBinaryColumn, bytes.data(), int32_t(bytes.size()));
}

// Needs at least a stored header, since a record placed before one would be read at the wrong
// offset. True means that the record was stored and the tree redrawn.
bool CSkillBuffMgr::AppendSkillBinary(const SpecializeRecord& record)
{
    size_t before = 0;
    if (!binary(before) || before < skillbinary::kHeaderSize)
    {
        ixprobe::getInstance()->traceLevel(362, "CSkillBuffMgr: no binary to append specialisation [%u] to\n",
                                           unsigned(record.id));
        return false;
    }
    if (!WriteBinary(Binary() + record.Bytes()))
        return false;
    // The length is read back instead of relying on the write's result alone: only growth by
    // exactly one record counts as success and redraws the tree.
    size_t after = 0;
    binary(after);
    if (after != before + skillbinary::kRecordSize)
        return false;
    RefreshSkillTree(record.id);
    return true;
}

// Overwrites the first record with the same id in place, so the length and the positions of the
// other records stay as they are. An id that is not stored adds nothing, yet the tree is still
// redrawn.
void CSkillBuffMgr::ReplaceSkillBinary(const SpecializeRecord& record)
{
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    if (!bytes || length < skillbinary::kHeaderSize)
    {
        ixprobe::getInstance()->traceLevel(
            362, "CSkillBuffMgr: no binary to replace specialisation [%u] in\n", unsigned(record.id));
        return;
    }
    const int at = exactIndex(bytes, length, record.id);
    if (at >= 0)
    {
        std::string copy = Binary();
        record.Write(recordAt(copy, size_t(at)));
        WriteBinary(copy);
    }
    RefreshSkillTree(record.id);
}

void CSkillBuffMgr::AddSBSucceed(uint16_t points, uint8_t id, uint8_t order)
{
    SpecializeRecord r;
    r.remain = points;
    r.id = id;
    r.order = order;
    AppendSkillBinary(r);
}

// Stores just the header, which drops every record. The pointer must have kHeaderSize readable
// bytes; netFun's length table stands in front of this call.
void CSkillBuffMgr::HaveNoSkill(const uint8_t* header)
{
    WriteBinary(std::string(reinterpret_cast<const char*>(header), skillbinary::kHeaderSize));
}

// Keeps the rule that resetRecord relies on: remaining points after a reset equal total plus base.
// A grant to one id raises that record's total and remaining; a grant with id 0 raises the base in
// the header and the remaining of each record. With base 5 and total 10, an id 0 grant of 3 lifts
// an unspent record from 15 to 18, and a later reset gives 10 + 8 = 18 again.
void CSkillBuffMgr::AddOriSkillPoint(int32_t n, int32_t id)
{
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    if (bytes && length >= skillbinary::kHeaderSize)
    {
        std::string copy = Binary();
        uint8_t* data = reinterpret_cast<uint8_t*>(copy.data());
        const size_t count = skillbinary::RecordCount(length);
        // Stays false when the id is unknown, so the column is not rewritten with identical bytes;
        // the points display is refreshed either way.
        bool changed = false;
        if (id != 0)
        {
            const int at = skillbinary::IndexOfId(bytes, length, id);
            if (at >= 0)
            {
                uint8_t* r = recordAt(copy, size_t(at));
                put16(r + 4, addPoints(u16At(r + 4), n));
                put16(r + 2, addPoints(u16At(r + 2), n));
                changed = true;
            }
        }
        else
        {
            put16(data, addPoints(u16At(data), n));
            for (size_t i = 0; i < count; ++i)
            {
                uint8_t* r = recordAt(copy, i);
                put16(r + 2, addPoints(u16At(r + 2), n));
            }
            changed = true;
        }
        if (changed)
            WriteBinary(copy);
    }
    SetSpToUI(m_curSpecialize);
}

// The cost is read from column 5 of the SkillLev row named by the code, so without that row
// neither the binary nor the interface changes. The stored level goes up by one whatever level the
// code carries.
void CSkillBuffMgr::LevelUpSucceed(int32_t code)
{
    if (!m_rows)
        return;
    const skillbinary::SkillParts c = skillbinary::Split(code);
    const std::string db = classDb(c.cls);
    TBDATA::CDBRow level(db.c_str(), "SkillLev", 0, &code, 0);
    if (!level.IsValid())
        return;
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    const int at = skillbinary::IndexOfId(bytes, length, c.cls);
    if (at >= 0 && c.index >= 1 && c.index <= int(skillbinary::kLevels))
    {
        std::string copy = Binary();
        uint8_t* r = recordAt(copy, size_t(at));
        // Skill indexes count from 1 and level bytes start at 8, so index 3 is byte 10. The range
        // test above keeps the write inside the record's level bytes.
        r[8 + c.index - 1] = uint8_t(r[8 + c.index - 1] + 1);
        put16(r + 2, addPoints(u16At(r + 2), -int64_t(level.GetInt(5))));
        WriteBinary(copy);
    }
    // The panel and the icon bar run scripts that may release this manager; the reference keeps it
    // alive until the last call.
    script::VREFT<CSkillBuffMgr> hold(this);
    initSkillPanel(c.cls, false);
    SetSpToUI(c.cls);
    if (Item* bar = uiItem("VGamingGoodsIconBar_Logic", 10))
        bar->scriptprc("Refresh", script::ARGS(long(code)));
}

// An n of 1 or more resets that specialisation alone, while 0 or less resets all of them. If the
// record is missing or the write is refused, no redraw, proof or script call follows, so the
// server is not sent a hash for a reset that did not happen.
void CSkillBuffMgr::ClearSkill(int32_t n)
{
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    if (n >= 1)
    {
        const int at = skillbinary::IndexOfId(bytes, length, n);
        if (at < 0)
            return;
        std::string copy = Binary();
        resetRecord(recordAt(copy, size_t(at)), skillbinary::BasePoints(bytes, length));
        if (!WriteBinary(copy))
            return;
        initSkillPanel(n, false);
        SetSpToUI(n);
        // The bytes are fetched again after the interface calls, so the hash covers what is stored
        // at the moment of sending.
        const std::string stored = Binary();
        sendVerify(1, n, skillbinary::Hash(stored.data(), stored.size()));
        ownerPrc("OnClearSkill", n);
        return;
    }
    if (!bytes || length < skillbinary::kHeaderSize)
        return;
    std::string copy = Binary();
    // Taken before the write, while the pointer from binary() still refers to the old bytes.
    const uint16_t base = skillbinary::BasePoints(bytes, length);
    for (size_t i = 0; i < skillbinary::RecordCount(length); ++i)
        resetRecord(recordAt(copy, i), base);
    if (!WriteBinary(copy))
        return;
    // Only an open panel with a remembered order is redrawn, and the order is translated to an id
    // first because the panel works with ids.
    if (m_specializeKey > 0 && uiItem("SkillPanel", 20))
    {
        const int d = GetSpecializeByOrder(m_specializeKey);
        if (d > 0)
        {
            initSkillPanel(d, true);
            SetSpToUI(d);
        }
    }
    const std::string stored = Binary();
    sendVerify(3, n, skillbinary::Hash(stored.data(), stored.size()));
    ownerPrc("OnClearSkill", n);
}

// An id of -1 deletes every record. Any other id is matched exactly, and an unknown one ends the
// call without a write or a message. A binary that is only a header has nothing to delete.
void CSkillBuffMgr::DeleteSP(int32_t id)
{
    size_t length = 0;
    const uint8_t* bytes = binary(length);
    if (!bytes || length <= skillbinary::kHeaderSize)
        return;
    if (id == -1)
    {
        // Keeping the header preserves the base points, so specialisations learned afterwards
        // still build on them.
        const std::string header = Binary().substr(0, skillbinary::kHeaderSize);
        if (!WriteBinary(header))
            return;
        if (Item* list = uiItem("SPECIALIZELIST", 10))
            list->scriptprc("DeleteAll");
        RefreshSkillTree(GetSpecializeByOrder(m_specializeKey));
        sendVerify(4, -1, skillbinary::Hash(header.data(), header.size()));
        ownerPrc("OnDeleteSP", -1);
        return;
    }
    const int at = exactIndex(bytes, length, id);
    if (at < 0)
        return;
    std::string copy = Binary();
    const size_t count = skillbinary::RecordCount(length);
    // Closes the gap in the orders before the erase, since the loop still counts the old number of
    // records. With orders 1, 2, 3 in sequence and the second record going (at = 1), 3 becomes 2;
    // the doomed record is lowered too, but is cut out next.
    for (size_t i = 0; i < count; ++i)
    {
        uint8_t* r = recordAt(copy, i);
        if (r[7] > at)
            r[7] = uint8_t(r[7] - 1);
    }
    copy.erase(skillbinary::kHeaderSize + size_t(at) * skillbinary::kRecordSize, skillbinary::kRecordSize);
    if (!WriteBinary(copy))
        return;
    if (Item* list = uiItem("SPECIALIZELIST", 10))
        list->scriptprc("IsTrained", script::ARGS(long(id), 0L));
    // A position counts from 0 and an order from 1 in such a sequence, so order at names the
    // record before the deleted one: after removing position 1, the tree shows order 1.
    RefreshSkillTree(GetSpecializeByOrder(at));
    const std::string stored = Binary();
    sendVerify(2, id, skillbinary::Hash(stored.data(), stored.size()));
    ownerPrc("OnDeleteSP", id);
}

// Takes the server's bytes as the new truth and sends no SkillVerify of its own, so a failed check
// is not answered with another one.
void CSkillBuffMgr::VerifyFail(int32_t kind, int32_t id, const std::string& bytes)
{
    // A negative id, as sent when everything is deleted, stands for the remembered specialisation.
    // It is resolved against the old binary, before the write below replaces it.
    if (id < 0)
        id = GetSpecializeByOrder(m_specializeKey);
    if (!WriteBinary(bytes))
        return;
    if (kind == 1 || kind == 3)
    {
        if (uiItem("SkillPanel", 20))
            initSkillPanel(id, true);
        SetSpToUI(id);
    }
    else if (kind == 2 || kind == 4)
        RefreshSkillTree(GetSpecializeByOrder(m_specializeKey));
}

// ---- messages ----

std::span<const int> CSkillBuffMgr::netFunIds()
{
    return kIds;
}

long CSkillBuffMgr::netFun(int id, const char* data, IOMSG* msg)
{
    if (std::find(std::begin(kIds), std::end(kIds), id) == std::end(kIds))
        return Item::netFun(id, data, msg);
    // Handlers call interface scripts, which may drop the last outside reference while this
    // function still uses members.
    script::VREFT<CSkillBuffMgr> hold(this);
    const int length = payloadLength(data, msg);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    // The fixed sizes; a shorter payload changes nothing.
    struct Need
    {
        int id;
        const char* name;
        int bytes;
    };
    // These minimum sizes are what lets the cases below read fixed offsets without tests of their
    // own; a case that reads further needs a larger number here. SendSkill is absent because its
    // length varies, and the other absent ids read no payload.
    static constexpr Need kNeeds[] = {
        {kCutCDTm, "CutCDTm", 8},
        {kUseSkillSuccess, "UseSkillSuccess", 4},
        {kSendSingleSP, "SendSingleSP", 62},
        {kAddSBSucceed, "AddSBSucceed", 4},
        {kHaveNoSkill, "HaveNoSkill", 4},
        {kAddOriSkillPoint, "AddOriSkillPoint", 8},
        {kLevelUpSucceed, "LevelUpSucceed", 4},
        {kClearSkill, "ClearSkill", 4},
        {kDeleteSP, "DeleteSP", 8},
        {kVerifyFail, "VerifyFail", 8},
        {kIsTrained, "IsTrained", 4},
        {kUnwanted, "Unwanted", 1},
        {kAddExtSkillLev, "AddExtSkillLev", 12},
        {kDelExtSkillLev, "DelExtSkillLev", 12},
    };
    for (const Need& need : kNeeds)
        if (need.id == id && length < need.bytes)
        {
            shortPayload(need.name, length, need.bytes);
            // The base handler gets this message even when it is too short to store, just as it
            // does for a full one.
            if (id == kSendSingleSP)
                Item::netFun(id, data, msg);
            return 1;
        }
    switch (id)
    {
    case kCutCDTm:
        // Creates the entry if the skill has not been used yet. Lookups use the code with level 0,
        // so the cut takes effect only under a key of that form.
        m_cooldowns[i32At(p)].cut = i32At(p + 4);
        break;
    case kUseSkillSuccess:
        if (Item* bar = uiItem("VGamingGoodsIconBar_Logic", 10))
            bar->scriptprc("CDing", script::ARGS(long(i32At(p))));
        break;
    case kSendSkill:
        // Anything shorter than four bytes leaves the stored binary alone, but the message still
        // goes on to the base handler, after the write.
        if (length > 3)
            WriteBinary(std::string(data, size_t(length)));
        Item::netFun(id, data, msg);
        break;
    case kSendSingleSP:
    {
        const int32_t kind = i32At(p);
        const SpecializeRecord r = SpecializeRecord::Read(p + 4);
        // Kind 0 appends and kind 1 replaces; another kind stores nothing and is only passed on.
        if (kind == 0)
            AppendSkillBinary(r);
        else if (kind == 1)
            ReplaceSkillBinary(r);
        Item::netFun(id, data, msg);
        break;
    }
    case kAddSBSucceed:
        AddSBSucceed(u16At(p), p[2], p[3]);
        break;
    case kHaveNoSkill:
        HaveNoSkill(p);
        break;
    case kAddOriSkillPoint:
        AddOriSkillPoint(i32At(p), i32At(p + 4));
        break;
    case kLevelUpSucceed:
        LevelUpSucceed(i32At(p));
        break;
    case kClearSkill:
        ClearSkill(i32At(p));
        break;
    case kDeleteSP:
        DeleteSP(i32At(p));
        break;
    case kVerifyFail:
        // What follows the two numbers is the whole binary, copied by length so zero bytes
        // survive. A message of exactly 8 bytes yields an empty one.
        VerifyFail(i32At(p), i32At(p + 4), std::string(data + 8, size_t(length - 8)));
        break;
    case kIsTrained:
        if (Item* list = uiItem("SPECIALIZELIST", 10))
            list->scriptprc("IsTrained", script::ARGS(long(i32At(p)), 1L));
        break;
    case kNotLearned:
        if (Item* active = uiItem("ActiveSkill", 10))
            active->scriptprc("NotLearned");
        break;
    case kUnwanted:
        RefreshSkillTree(p[0]);
        break;
    case kRoleLevelUp:
        if (m_curSpecialize != 0)
            RefreshSkillTree(m_curSpecialize);
        break;
    case kSendCurrSP:
        break;
    case kAddExtSkillLev:
        AddExtSkillLev(i32At(p), i32At(p + 4), i32At(p + 8));
        break;
    case kDelExtSkillLev:
        DelExtSkillLev(i32At(p), i32At(p + 4), i32At(p + 8));
        break;
    }
    return 1;
}
