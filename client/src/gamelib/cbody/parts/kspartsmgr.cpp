// KsPartsMgr: the parts, their accumulation, the accumulation message and
// the script vocabulary (kspartsmgr.h). Breaking a part off is in
// kspartsbreak.cpp.
#include "kspartsmgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "system.h"
#include "toolset.h"

namespace
{
constexpr int kPartsAmount = script::idOf("_stocPartsAmount");
constexpr int kPartsBreaken = script::idOf("_stocPartsBreaken");
constexpr int kPartsBreakenRep = script::idOf("_ctosPartsBreakenRep");
constexpr int kPartsDel = script::idOf("_stocPartsDel");
// netFunIds hands out this list and netFun passes every other id to Item. A new message needs an
// entry here, a smallest length and a branch in netFun, whose last branch takes whatever the
// others leave.
constexpr int kIds[] = {kPartsAmount, kPartsBreaken, kPartsBreakenRep, kPartsDel};

int32_t i32At(const char* p)
{
    // Each byte goes through uint8_t first; a signed char such as 0xF0 would otherwise widen with
    // its upper bits set and spoil the higher bytes.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return int32_t(v);
}

// Any bit pattern is accepted, including infinities and values that are not numbers, so the users
// of the result test for them.
float f32At(const char* p)
{
    const uint32_t bits = uint32_t(i32At(p));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(uint8_t(v >> (8 * i))));
}

// Without a message record the data is taken as text and counted up to its first zero byte.
// Missing data and a negative length both count as 0, which netFun ignores.
int payloadLength(const char* data, IOMSG* msg)
{
    if (!data)
        return 0;
    if (!msg)
        return int(std::strlen(data));
    return msg->length > 0 ? msg->length : 0;
}
} // namespace

KsPartsMgr::KsPartsMgr() : m_tblPartsDef(new TBDATA::CDBTable()) {}

KsPartsMgr::~KsPartsMgr() = default;

void KsPartsMgr::OnCreated()
{
    Item::OnCreated();
    setVisible(false);
    enableUpdate(0);
}

void KsPartsMgr::update()
{
    // The probe's scope lasts until the method returns and so spans the base class's update.
    xprobescope scope(__FILE__, __LINE__, "KsPartsMgr::update");
    Item::update();
}

// Parts are owned through unique_ptr, so the pointer stays good when further parts are added.
KsPart* KsPartsMgr::FindPart(int32_t partId) const
{
    for (const std::unique_ptr<KsPart>& part : m_vecParts)
        if (part->Id() == partId)
            return part.get();
    return nullptr;
}

// Column 6 of the role's rolescp row names the database that holds its parts. The body id is kept
// even when that name turns out unusable.
void KsPartsMgr::SetBodyId(int32_t bodyId)
{
    m_iBodyId = bodyId;
    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &bodyId, 0);
    const char* name = role.GetString(6);
    m_strDbName = name ? name : "";
    // A null name has become empty text and ends here too. AddupAmount::NextRow demands the same
    // three characters before it opens a row.
    if (m_strDbName.size() < 3)
    {
        ixprobe::getInstance()->traceLevel(440, "KsPartsMgr SETBODYID[%d] 部件库名无效[%s]\n", bodyId,
                                           m_strDbName.c_str());
        return;
    }
    InitParts();
}

// Parts are only added. A second run, for instance TestInit after SETBODYID, keeps the parts
// already there with their sums and brings in just the ids not yet known.
void KsPartsMgr::InitParts()
{
    m_tblPartsDef->SelectAll(m_strDbName.c_str(), "partsdef");
    if (!m_tblPartsDef->IsReady())
    {
        ixprobe::getInstance()->traceLevel(440, "KsPartsMgr 部件库[%s] 没有partsdef\n", m_strDbName.c_str());
        return;
    }
    for (int i = 0; i < m_tblPartsDef->GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = m_tblPartsDef->GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const int32_t id = row->GetInt(0);
        // The first row of an id wins; later rows with the same id are skipped.
        if (FindPart(id))
            continue;
        auto part = std::make_unique<KsPart>(id, m_strDbName);
        part->Init(*row);
        m_vecParts.push_back(std::move(part));
    }
}

// An amount goes to the accumulator of its part and type. Only an overflow with a usable script
// goes further: the sum is sent out as "_stocPartsAmount" and the script runs on the character.
void KsPartsMgr::Addup(int32_t partId, int32_t type, float amount)
{
    KsPart* part = FindPart(partId);
    if (!part)
    {
        if (partId != kWholeBody)
        {
            ixprobe::getInstance()->traceLevel(440, "Addup 没有匹配!\n");
            return;
        }
        // The whole-body part is made the first time damage names it, if the partsdef rows did not
        // already supply one. Other unknown ids are dropped.
        auto whole = std::make_unique<KsPart>(kWholeBody, m_strDbName);
        whole->InitPart();
        // The raw pointer is taken before the move; the part itself stays where it is when its
        // owner goes into the vector.
        part = whole.get();
        m_vecParts.push_back(std::move(whole));
    }
    std::string out;
    const char* text = part->Accumulate(type, amount, out);
    // Up to three characters count as no script, so "a()" is ignored. The accumulator has still
    // counted the overflow and restarted.
    if (!text || std::strlen(text) <= 3)
        return;
    Item* character = getParent();
    if (!character)
        return;
    // The character is held until the script has run, since the script may act on the character
    // itself.
    script::VREFT<Item> hold(character);
    std::string payload;
    // The payload is 12 bytes: part id, type and the sum that overflowed. That sum is the saved
    // last value, because the current one is already back at zero: 130 against a maximum of 100
    // sends 130.
    put32(payload, uint32_t(partId));
    put32(payload, uint32_t(type));
    const float last = part->GetLastAt(type);
    uint32_t bits;
    std::memcpy(&bits, &last, sizeof bits);
    put32(payload, bits);
    character->tog("_stocPartsAmount", payload.data(), int(payload.size()), false);
    Toolset::RunGameScriptFun(character, text);
}

float KsPartsMgr::GetResist(int32_t partId, int32_t type)
{
    KsPart* part = FindPart(partId);
    return part ? part->GetResist(type) : 0;
}

// The receiver adds nothing to its own accumulator. It holds the received sum against its own
// maximum and, when that is reached, runs the reaction text of column 5.
void KsPartsMgr::OnPartsAmount(int32_t partId, int32_t type, float sum)
{
    // The sum is compared as the whole number it truncates to; a peer's sum
    // beyond the 32-bit range is held at its end, one that is not a number
    // is ignored.
    if (std::isnan(sum))
    {
        ixprobe::getInstance()->traceLevel(444, "KsPartsMgr::netFun _stocPartsAmount: sum not a number: ignored\n");
        return;
    }
    // The limits are tested in double, which holds both ends of the 32-bit range exactly, and
    // before the cast, which is undefined outside that range. A sum of 130.9 becomes 130 and does
    // not reach a maximum of 130.5.
    const double truncated = std::trunc(double(sum));
    const int32_t whole = truncated >= 2147483647.0    ? INT32_MAX
                          : truncated <= -2147483648.0 ? INT32_MIN
                                                       : int32_t(truncated);
    KsPart* part = FindPart(partId);
    // Unlike Addup, this does not create the whole-body part when it is absent.
    if (!part)
    {
        ixprobe::getInstance()->traceLevel(
            440, partId == kWholeBody ? "Addup 增加全身性的积累值 100号!\n" : "Addup 没有匹配!\n");
        return;
    }
    std::string out;
    const char* text = part->CheckOverflow(type, float(whole), out);
    // An empty column 5 comes back as empty text and not as null, so both are tested.
    if (text && *text && getParent())
    {
        script::VREFT<Item> hold(getParent());
        Toolset::RunGameScriptFun(getParent(), text);
    }
}

// ---- messages ----

std::span<const int> KsPartsMgr::netFunIds()
{
    return kIds;
}

// The answer is 1 for each of the manager's own messages, including those dropped as empty, too
// short or not finite; other ids get the base class's answer.
long KsPartsMgr::netFun(int id, const char* data, IOMSG* msg)
{
    if (std::find(std::begin(kIds), std::end(kIds), id) == std::end(kIds))
        return Item::netFun(id, data, msg);
    const int length = payloadLength(data, msg);
    if (length <= 0)
        return 1;
    // The handlers run scripts, so the manager holds a reference to itself until it is done.
    script::VREFT<KsPartsMgr> hold(this);
    const char* name = id == kPartsAmount       ? "_stocPartsAmount"
                       : id == kPartsBreaken    ? "_stocPartsBreaken"
                       : id == kPartsBreakenRep ? "_ctosPartsBreakenRep"
                                                : "_stocPartsDel";
    // These are the smallest lengths: three 4-byte values make 12, an id and 16 floats make 68, an
    // id alone makes 4. Longer messages are accepted and the extra bytes are not read.
    const int needed = id == kPartsAmount ? 12 : id == kPartsBreakenRep ? 68 : 4;
    if (length < needed)
    {
        ixprobe::getInstance()->traceLevel(444, "KsPartsMgr::netFun %s: %d bytes, %d needed: ignored\n", name,
                                           length, needed);
        return 1;
    }
    if (id == kPartsAmount)
        OnPartsAmount(i32At(data), i32At(data + 4), f32At(data + 8));
    else if (id == kPartsBreaken)
        ReplyForBreak(i32At(data));
    else if (id == kPartsDel)
        DelBreakPart(i32At(data));
    else
    {
        // The elements follow the id in the order ReplyForBreak wrote them; the last, i = 15,
        // occupies bytes 64 to 67.
        D3DXMATRIX pose;
        float* element = &pose._11;
        bool finite = true;
        for (int i = 0; i < 16; ++i)
        {
            element[i] = f32At(data + 4 + 4 * i);
            finite = finite && std::isfinite(element[i]);
        }
        // A pose that is not a number would place the piece nowhere: the
        // answer is dropped and the break waits for another.
        if (!finite)
            ixprobe::getInstance()->traceLevel(444, "KsPartsMgr::netFun _ctosPartsBreakenRep: pose not finite: ignored\n");
        else
            OnBreakReply(i32At(data), pose);
    }
    return 1;
}

// ---- scripts ----

namespace
{
using script::MemberArgs;
using script::Ret;

// Exactly one argument is accepted. The method and the setter "name" both come through here, so
// they behave alike.
Ret nameItem(KsPartsMgr& m, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::err();
    m.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&m, KsPartsMgr::kChildIndex);
    return Ret::ok();
}

// The per-part operations: more than `least` arguments and a part the
// manager has.
template <class Op> Ret onPart(KsPartsMgr& m, MemberArgs& a, int least, Op op)
{
    // The count must be above least: 2 asks for three arguments, so the operations can read
    // argument 2 without checking it again.
    if (a.count() <= least)
        return Ret::err();
    KsPart* part = m.FindPart(int32_t(a.toLong(0)));
    if (!part)
        return Ret::err();
    // The answer is ok as soon as the part exists; a type the part lacks shows only in KsPart's
    // trace.
    op(*part, int32_t(a.toLong(1)));
    return Ret::ok();
}
} // namespace

const script::MemberTable& KsPartsMgr::scriptMemberTable()
{
    using M = script::Members<KsPartsMgr>;
    // The table is built on the first call and shared by all managers, so the entries capture
    // nothing and get their manager as an argument.
    static const script::MemberTable t = script::MemberTable::make<KsPartsMgr, Item>({
        M::method("SETBODYID",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      // The shared rows must be present, but they are not read here: the parts
                      // come from the body id alone.
                      if (!a.extra() || !a.extra()->data)
                      {
                          ixprobe::getInstance()->traceLevel(440, "KsPartsMgr SETBODYID 数据为空\n");
                          m.alert("KsPartsMgr SETBODYID 数据为空");
                          return Ret::err();
                      }
                      m.SetBodyId(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(body id) with the character's shared rows: loads the parts of the role's parts database"),
        M::method("TestInit",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      // The database is named directly, so the rolescp lookup of SetBodyId is left
                      // out.
                      m.SetDbName(std::string(a.text(0)));
                      m.InitParts();
                      return Ret::ok();
                  })
            .doc("(database name) loads the parts of that database"),
        M::method("AddUp",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 3 || m.Stopped())
                          return Ret::err();
                      m.Addup(int32_t(a.toLong(0)), int32_t(a.toLong(1)), float(a.toDouble(2)));
                      return Ret::ok();
                  })
            .doc("(part id, type, amount) adds damage to the part; refused while accumulation is stopped"),
        M::method("CDAddUp",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      m.Addup(int32_t(a.toLong(0)), int32_t(a.toLong(1)), float(a.toDouble(2)));
                      return Ret::ok();
                  })
            .doc("(part id, type, amount) adds damage to the part, also while accumulation is stopped"),
        M::method("AMStop",
                  [](KsPartsMgr& m, MemberArgs&)
                  {
                      ixprobe::getInstance()->traceLevel(440, "AMStop 关闭积累值增长!\n");
                      // Only AddUp looks at this flag. The accumulators keep their sums and their
                      // own on/off switches.
                      m.SetStopped(true);
                      return Ret::ok();
                  })
            .doc("() stops accumulation (AddUp refused)"),
        M::method("AMRun",
                  [](KsPartsMgr& m, MemberArgs&)
                  {
                      ixprobe::getInstance()->traceLevel(440, "AMRun 打开积累值增长!\n");
                      m.SetStopped(false);
                      return Ret::ok();
                  })
            .doc("() lets accumulation run again"),
        M::method("BreakInfo",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The script gets ok even when PartsBreak has no row for the id;
                      // SendMsgBreak then just traces it.
                      m.SendMsgBreak(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(part id) starts breaking the part off: queued and told to the group when PartsBreak has it"),
        M::method("GetResist",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      System::Alert("服务器调用GetResist!");
                      if (a.count() < 2)
                          return Ret::integer(0);
                      // The fraction is cut off on the way to a whole number.
                      return Ret::integer(long(m.GetResist(int32_t(a.toLong(0)), int32_t(a.toLong(1)))));
                  })
            .doc("(part id, type) the part's resistance to the type (0); shows a notice each call"),
        M::method("MaxAt",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      return onPart(m, a, 2,
                                    [&](KsPart& p, int32_t type) { p.SetMaxAt(type, int32_t(a.toLong(2))); });
                  })
            .doc("(part id, type, value) sets the maximum of the part's accumulator of the type"),
        M::method("CurAt",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      return onPart(m, a, 2,
                                    [&](KsPart& p, int32_t type) { p.SetCurAt(type, int32_t(a.toLong(2))); });
                  })
            .doc("(part id, type, value) sets the sum of the part's accumulator of the type"),
        M::method("NextRow",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      // The row id is matched against column 4 of parts_criticaldef. When no row
                      // matches, the accumulator loses its row and adds nothing more.
                      return onPart(m, a, 2,
                                    [&](KsPart& p, int32_t type) { p.NextRow(type, int32_t(a.toLong(2))); });
                  })
            .doc("(part id, type, row id) moves the accumulator to the parts_criticaldef row of that id"),
        M::method("clearAccumulate",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      // Any number but 0 switches on here, while the operation of the same name
                      // inside a row needs exactly 1.
                      return onPart(m, a, 2, [&](KsPart& p, int32_t type)
                                    { p.SetAccumulateState(type, a.toLong(2) != 0); });
                  })
            .doc("(part id, type, flag) switches the accumulator on (flag not 0) or off"),
        M::method("AddMaxDt",
                  [](KsPartsMgr& m, MemberArgs& a)
                  {
                      // A least of 3 makes all four arguments compulsory, because the limit is
                      // read as argument 3.
                      return onPart(m, a, 3, [&](KsPart& p, int32_t type)
                                    { p.AddMaxDt(type, int32_t(a.toLong(2)), int32_t(a.toLong(3))); });
                  })
            .doc("(part id, type, change, limit) raises the accumulator's maximum, held at the limit"),
        M::method("name", nameItem).doc("(text) names the item and makes it its parent's child 34 and variable"),
        M::setter("name", [](KsPartsMgr& m, MemberArgs& a) { return nameItem(m, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    return t;
}
