// ksSelf: the server messages about teams, drops and gathering. Most turn a
// record list into the "a;b;a;b;" list texts the designers' scripts split.
//
// Payloads are outside input: a handler reads only a payload as long as its
// layout, counted records included; a shorter one (or a negative count) is
// acknowledged (1) and changes nothing. Partners are looked up each time; a
// missing one skips the step that needs it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "ixprobe.h"
#include "ksself.h"
#include "netreader.h"
#include "selfitems.h"
#include "selfrecords.h"
#include "window.h"

namespace
{
using ksc::NetReader;
using selfitems::call;
using selfitems::ints;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Passed to ShowTipById, which replaces ids from -29999 to -1 by a fallback tip; this one lies
// below that range and is shown as it is.
constexpr int kGatherTip = -40019;

void traceNull(const char* message)
{
    ixprobe::getInstance()->trace("ksSelf::netFun:%s 参数为空\n", message);
}

// A count of records of recordSize bytes each that must all be in the
// reader; none for a negative count or records beyond the payload.
std::optional<int32_t> recordCount(NetReader& in, size_t recordSize)
{
    auto n = in.read<int32_t>();
    // Division keeps the check free of overflow: with 30 bytes left and records of 12, 30 / 12 =
    // 2, so a count of 3 gives none. The reader must stand right at the count, and after success
    // the caller may read n full records without testing each field.
    if (!n || *n < 0 || size_t(*n) > in.left() / recordSize)
        return std::nullopt;
    return n;
}

// The NPC's item in the character's logic map; traced when missing.
Item* npcItem(ksSelf& self, int32_t npcId)
{
    LogicMap* logic = GetItemLogicMap(&self);
    Item* npc = logic ? static_cast<CS_MapInterface*>(logic)->FindUserByID(npcId) : nullptr;
    // A missing logic map, an unknown id and an item already destroyed all take the same path: one
    // trace line and a null result.
    if (!npc || npc->isDestroyed())
    {
        ixprobe::getInstance()->trace("ksSelf::netFun: npc %d is null\n", int(npcId));
        return nullptr;
    }
    return npc;
}
} // namespace

long ksSelf::netDropBItem(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto cid = in.read<int32_t>();
    auto pos = in.read<int32_t>();
    auto name = in.text();
    if (!cid || !pos || !name)
        return 1;
    // The text is copied into a string because the calls below need a terminated C string.
    const std::string item(*name);
    call(getWindow(), "ShowItemFlyToPack_2", ints({*cid, *pos}));
    ixprobe::getInstance()->trace("DropBItem [cid:%d][pos:%d][获得物品:%s]\n", int(*cid), int(*pos),
                                  item.c_str());
    // The row of m_GendUser may be absent or invalid; then the item still flies to the pack and is
    // traced, and just column 12 stays as it was.
    if (m_GendUser && m_GendUser->IsValid())
        m_GendUser->SetString(12, item.c_str());
    return 1;
}

long ksSelf::netShowRecruit(const NetMsg& m)
{
    // An empty payload is traced; one that is too short but not empty is acknowledged without a
    // trace. The same holds for the next three handlers.
    if (!m.size)
    {
        traceNull("ShowRecruit");
        return 1;
    }
    NetReader in(m.data, m.size);
    auto a = in.read<int32_t>();
    auto n = a ? recordCount(in, 12) : std::nullopt;
    if (!n)
        return 1;
    Pairs pairs;
    for (int32_t i = 0; i < *n; ++i)
    {
        const int32_t x = *in.read<int32_t>();
        const int32_t y = *in.read<int32_t>();
        // The third number of each record is not used, but it must be skipped: without this the
        // next record would start four bytes early and its x would be this number.
        in.skip(4);
        pairs.emplace_back(x, y);
    }
    script::ARGS args{long(*a)};
    // Records (5, 2) and (7, 1) become the text "5;2;7;1;". A count of 0 is accepted, so the
    // script is then called with no pairs.
    args.add(PairListText(pairs).c_str());
    call(getWindow(), "ShowRecruit", args);
    return 1;
}

long ksSelf::netChgRecruitItem(const NetMsg& m)
{
    if (!m.size)
    {
        traceNull("ChgRecruitItem");
        return 1;
    }
    NetReader in(m.data, m.size);
    // The first two numbers are passed over, so the payload needs 12 bytes before the window hears
    // of it.
    if (!in.skip(8))
        return 1;
    if (auto v = in.read<int32_t>())
        call(getWindow(), "SetRecruitItemOk", ints({*v}));
    return 1;
}

long ksSelf::netShowDropItem(const NetMsg& m)
{
    if (!m.size)
    {
        traceNull("ShowDropItem");
        return 1;
    }
    NetReader in(m.data, m.size);
    auto npcId = in.read<int32_t>();
    auto n = npcId ? recordCount(in, 12) : std::nullopt;
    if (!n)
        return 1;
    script::VREFT<ksSelf> hold(this);
    Item* npc = npcItem(*this, *npcId);
    // Without the NPC the handler ends here, and the pick list of the interface is not set either.
    if (!npc)
        return 1;
    script::VREFT<Item> keep(npc);
    call(npc, "OnChgDropCount", ints({*n}));
    // The records are split by their third number: 0 goes to plain, anything else to other, and
    // the order is kept inside each list. Kinds 0, 3, 0 put the first and third record in plain
    // and the second in other. SetPickInfo takes plain before other.
    Pairs plain, other;
    for (int32_t i = 0; i < *n; ++i)
    {
        const int32_t x = *in.read<int32_t>();
        const int32_t y = *in.read<int32_t>();
        const int32_t kind = *in.read<int32_t>();
        (kind == 0 ? plain : other).emplace_back(x, y);
    }
    script::ARGS args{long(*npcId)};
    args.add(PairListText(plain).c_str());
    args.add(PairListText(other).c_str());
    call(CGameStatic_3d::GetGameUI(), "SetPickInfo", args);
    return 1;
}

long ksSelf::netChgDropItem(const NetMsg& m)
{
    if (!m.size)
    {
        traceNull("ChgDropItem");
        return 1;
    }
    NetReader in(m.data, m.size);
    auto npcId = in.read<int32_t>();
    auto left = in.read<int32_t>();
    auto a = in.read<int32_t>();
    auto b = in.read<int32_t>();
    if (!npcId || !left || !a || !b)
        return 1;
    script::VREFT<ksSelf> hold(this);
    Item* npc = npcItem(*this, *npcId);
    if (!npc)
        return 1;
    script::VREFT<Item> keep(npc);
    call(npc, "OnChgDropCount", ints({*left}));
    call(CGameStatic_3d::GetGameUI(), "SetPickOk", ints({*a, *b}));
    // The end of picking is reported last, after the NPC has its new count of 0 and the interface
    // has been told of the pick.
    if (*left == 0)
        call(npc, "OnPickEnd");
    return 1;
}

long ksSelf::netInviteToTeam(const NetMsg& m)
{
    struct Member
    {
        int32_t defId;
        int32_t level;
        std::string nickname;
    };
    NetReader in(m.data, m.size);
    auto a = in.read<int32_t>();
    auto team = in.read<int32_t>();
    auto map = in.read<int32_t>();
    // Each entry takes nine bytes at least: two numbers and a terminator.
    auto n = a && team && map ? recordCount(in, 9) : std::nullopt;
    if (!n)
        return 1;
    // All entries are read before the first script call, so a list that breaks off in the middle
    // leaves the invitation page untouched. The nine-byte minimum just limits the count; names
    // vary in length, so each entry is still tested.
    std::vector<Member> members;
    for (int32_t i = 0; i < *n; ++i)
    {
        auto defId = in.read<int32_t>();
        auto level = in.read<int32_t>();
        auto nickname = defId && level ? in.text() : std::nullopt;
        if (!nickname)
            return 1;
        members.push_back({*defId, *level, std::string(*nickname)});
    }
    script::VREFT<ksSelf> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    ixprobe::getInstance()->trace("TeamID=%d,MapID=%d,TeamNum=%d\n", int(*team), int(*map), int(*n));
    for (size_t k = 0; k < members.size(); ++k)
    {
        const Member& e = members[k];
        // The first argument is the position in the list, counted from 0.
        script::ARGS args{long(k)};
        args.add(long(e.defId));
        args.add(long(e.level));
        args.add(e.nickname.c_str());
        call(parent, "SetBeInvitedData", args);
        ixprobe::getInstance()->trace("RoleDefID=%d,Level=%d,NkName=%s\n", int(e.defId), int(e.level),
                                      e.nickname.c_str());
    }
    // Closes the sequence after the last member and carries the values for the whole team. With a
    // count of 0 it is the sole call the page gets.
    call(parent, "SetBeInvitedDataEnd", ints({*a, *team, *map}));
    return 1;
}

long ksSelf::netCollLine(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto v = in.read<uint8_t>())
        call(getWindow(), "OpenCollProgressLine", ints({*v}));
    return 1;
}

long ksSelf::netCollLine1(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto v = in.read<uint8_t>())
    {
        // This object is used again for the tip after the window's script has run, so it is held
        // until then. netCollLine has no such later step and takes no hold.
        script::VREFT<ksSelf> hold(this);
        call(getWindow(), "OpenCollProgressLine", ints({*v}));
        ShowTipById(kGatherTip);
    }
    return 1;
}

long ksSelf::netEndCollLine(const NetMsg&)
{
    // The payload is ignored; the 3 is a fixed argument for the window's script.
    call(getWindow(), "CloseProgressLine2", ints({3}));
    return 1;
}

long ksSelf::netCollDlg(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto v = in.read<int32_t>())
        call(getWindow(), "GatherPrizePop", ints({*v, 1}));
    return 1;
}

long ksSelf::netAddResOk(const NetMsg&)
{
    call(getWindow(), "CloseGatherPrizePop");
    return 1;
}

long ksSelf::netSetOnePage(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto kind = in.read<int32_t>();
    auto page = in.read<int32_t>();
    auto pages = in.read<int32_t>();
    // Row data is required: a message with the three numbers alone changes no list and does not
    // call the window.
    if (!kind || !page || !pages || in.left() == 0)
        return 1;
    const char* table = nullptr;
    // Kinds 0 to 2 choose the table. Another kind leaves table null and skips the select, yet its
    // rows are still applied and the window is still told its kind.
    switch (*kind)
    {
    case 0:
        table = "Pair";
        ixprobe::getInstance()->trace("【Pair】收到组队配对数据，当前页=%i，页总数=%i。\n", int(*page),
                                      int(*pages));
        break;
    case 1:
        table = "Aid";
        ixprobe::getInstance()->trace("【Aid】收到援助数据，当前页=%i，页总数=%i。\n", int(*page),
                                      int(*pages));
        break;
    case 2:
        table = "Inburst";
        break;
    default:
        break;
    }
    if (table)
    {
        TBDATA::CDBTable list;
        list.SelectAll(CGameStatic::kServerDb, table);
    }
    // Takes what follows the three numbers: a payload of 40 bytes gives 28 bytes of row data. The
    // rows are applied before the call below, so the page's script runs with the new data in
    // place.
    TBDATA::SetRowsByDataBuf(in.here(), int32_t(in.left()));
    call(getWindow(), "InitSuitAndHelpList", ints({*kind, *page, *pages}));
    return 1;
}

long ksSelf::netAidConfirm(const NetMsg& m)
{
    const std::optional<AidConfirmRecord> r = AidConfirmRecord::Read(m.data, m.size);
    // Read yields a record or nothing, so a payload it refuses ends here and no field is used half
    // filled.
    if (!r)
        return 1;
    ixprobe::getInstance()->trace(
        "AidConfirm id=%d team=%d num=%d level=%d name=%s weapon=%s refine=%d coins=%d\n", int(r->joinerId),
        int(r->team), int(r->members), int(r->level), r->nickname.c_str(), r->weapon.c_str(),
        int(r->refinement), int(r->revivalCoins));
    // The script takes its arguments by position, and the order differs from the trace above: the
    // nickname is third, ahead of the member count and the level.
    script::ARGS args{long(r->joinerId)};
    args.add(long(r->team));
    args.add(r->nickname.c_str());
    args.add(long(r->members));
    args.add(long(r->level));
    args.add(r->weapon.c_str());
    args.add(long(r->refinement));
    args.add(long(r->revivalCoins));
    call(getWindow(), "FindHelpApplicationFunc", args);
    return 1;
}
