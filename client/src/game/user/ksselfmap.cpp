// ksSelf: the server messages about maps, areas and matches: moving between
// maps and areas, starting a match and its result, the hand-over to another
// game server and the client statistics the server asks for.
//
// Payloads are outside input: a handler reads only a payload as long as its
// layout; a shorter one is acknowledged (1) and changes nothing. Partners
// (items, variables, rows, the logic map) are looked up each time; a missing
// one skips the step that needs it.
#include <cstring>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iomsg.h"
#include "ixleaf.h"
#include "ixprobe.h"
#include "k3ddevice.h"
#include "ksself.h"
#include "k3dresmgr.h"
#include "k3dtexturemgr.h"
#include "lm3ddev.h"
#include "lumofile.h"
#include "netreader.h"
#include "physbody.h"
#include "screen.h"
#include "scripttools/scripttools.h"
#include "selfitems.h"
#include "selfrecords.h"
#include "toolset.h"
#include "window.h"
#include "xio.h"
#include "xmem.h"

namespace
{
using ksc::NetReader;
using selfitems::call;
using selfitems::ints;

constexpr int kGameUiDepth = 10;
// The column of rolescp that SelfInit fills with the area; balanceCamera compares it between the
// boss and the player.
constexpr int kAreaColumn = 9;
// Memory files left unused this long go before and after a map loads.
constexpr int kUnusedMemFileMillis = 60000;

// A live item of that name under the character's window, or null.
Item* inWindow(Item* who, const char* name, int depth)
{
    // A null item, a missing window and a destroyed find all give null.
    Window* window = who ? who->getWindow() : nullptr;
    Item* found = window ? window->find(name, depth) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

// The live script object a variable of the holder names, or null.
script::ScrivoObject* objectVar(Item* holder, const char* name)
{
    // The cast also turns an object of another script type into null, so callers need a single
    // test.
    script::ScriptObject* o = holder ? holder->getObjectOfValue(name) : nullptr;
    return dynamic_cast<script::ScrivoObject*>(o);
}

// netMapReady runs this after emptying the device caches and, on map type 3, again once the
// group's items have handled SelfLeavePVE and may have let go of more files.
void releaseUnusedMemFiles()
{
    if (ixleafFactory* factory = ixleafFactory::getInstance())
        if (ixCacheOfFile* files = factory->getMemFiles())
            files->releaseUnusedMemFiles(kUnusedMemFileMillis);
}

// The texture, video-memory object and RAM object caches drop what nothing
// holds.
void evictDeviceCaches()
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return;
    // Each manager is tested by itself, so a missing one does not keep the others from being
    // emptied.
    if (auto* textures = device->GetMgrTexture())
        textures->EvictResources();
    if (auto* vmObjects = device->GetMgrVMObj())
        vmObjects->EvictResources();
    if (auto* ramObjects = device->GetMgrRAMObj())
        ramObjects->EvictResources();
}
// The result camera looks at the map's first boss when it stands in the
// player's area.
void balanceCamera(ksSelf& self)
{
    LogicMap* logic = GetItemLogicMap(&self);
    if (!logic)
        return;
    std::vector<std::pair<int, Item*>> bosses;
    // The list is tested as well as the count, because front() on an empty vector is undefined.
    if (logic->GetBosses(bosses) <= 0 || bosses.empty())
        return;
    const int32_t boss = bosses.front().first;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &boss, 0);
    // With the boss in area 12 and the player in area 13 the camera is left alone.
    if (!row.IsValid() || row.GetInt(kAreaColumn) != self.m_ShareDt.rolescp.GetInt(kAreaColumn))
        return;
    // The same row object is reopened on another table, so the boss's area has to be compared
    // before this line.
    row.Open(CGameStatic::kServerDb, "role_pos_rote", 0, &boss, 0);
    if (!row.IsValid())
        return;
    const double x = row.GetFloat(1), y = row.GetFloat(2), z = row.GetFloat(3);
    Item* item = static_cast<CS_MapInterface*>(logic)->FindUserByID(boss);
    if (!item || item->isDestroyed())
        return;
    script::ARGS args(static_cast<script::ScriptObject*>(item));
    args.add(x);
    args.add(y);
    args.add(z);
    call(self.getWindow(), "BalanceCam", args);
}
} // namespace

long ksSelf::netReturnVillage(const NetMsg&)
{
    call(getWindow(), "ToServer_tobk");
    return 1;
}

long ksSelf::netServerChgArea(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    // The text is copied into a std::string to get a null-terminated pointer; that temporary lives
    // until the call has returned.
    if (auto text = in.text())
        call(getGroup(), "ServerChgArea", script::ARGS(std::string(*text).c_str()));
    // The dispatch hands the message on to the base as well.
    return 1;
}

long ksSelf::netSetMapID(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto map = in.read<int32_t>())
    {
        // Column 3 takes the map id, as in netGameStart, and column 18 is set only together with
        // it.
        m_ShareDt.usersvp.SetInt(3, *map);
        m_ShareDt.usersvp.SetInt(18, 1);
    }
    return 1;
}

long ksSelf::netUserReday(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto a = in.read<int32_t>();
    auto b = in.read<int32_t>();
    // Both numbers must be there: a payload of four bytes yields the first but not the second, and
    // nothing is called.
    if (a && b)
        call(inWindow(this, "gameui", kGameUiDepth), "SetTeamTipInfo", ints({*a, *b}));
    return 1;
}

long ksSelf::netTocRemainTm(const NetMsg& m)
{
    // decimalOf works over the whole payload with no fixed width, so only an empty one is turned
    // away.
    if (!m.size)
        return 1;
    const int remain = ksc::decimalOf(m.data, m.size);
    ixprobe::getInstance()->trace("ksSelf::netFun:_tocRemainTm %d\n", remain);
    call(inWindow(this, "gameui", kGameUiDepth), "SetWaitTm", ints({remain}));
    return 1;
}

long ksSelf::netTocCollObj(const NetMsg& m)
{
    if (m.size)
        call(getParent(), "CollObj", ints({ksc::decimalOf(m.data, m.size)}));
    return 1;
}

long ksSelf::netGameStart(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto aim = in.read<int32_t>();
    auto map = in.read<int32_t>();
    // Both values are checked before the first call, so a short payload cannot start the match and
    // then leave the aim or the map unset.
    if (!aim || !map)
        return 1;
    call(getParent(), "StartGame");
    call(inWindow(this, "gameui", kGameUiDepth), "SetAimId", ints({*aim}));
    m_ShareDt.usersvp.SetInt(3, *map);
    m_ShareDt.usersvp.Update();
    return 1;
}

long ksSelf::netSwTimer(const NetMsg& m)
{
    // Exactly two 32-bit values. This test is what allows the reads below to be dereferenced
    // unchecked; if the layout grows, both must change. A longer payload is refused as well.
    if (m.size != 8)
        return 1;
    NetReader in(m.data, m.size);
    const int32_t a = *in.read<int32_t>();
    const int32_t b = *in.read<int32_t>();
    call(CGameStatic_3d::GetGameUI(), "SetMapTimer", ints({a, b}));
    return 1;
}

long ksSelf::netOnResetGame(const NetMsg& m)
{
    // The content is not read; any payload that is not empty triggers the reset.
    if (!m.size)
        return 1;
    Item* group = getGroup();
    // The handle keeps the queried interface alive while the plain pointers taken from it are in
    // use.
    VREF asDisplay = group ? group->QueryInterface("DisplayMap") : VREF();
    auto* display = dynamic_cast<DisplayMap*>(asDisplay.get());
    if (auto* map = display ? dynamic_cast<GameMap*>(display->GetGameMap()) : nullptr)
    {
        script::VREFT<GameMap> keep(map);
        map->NotifyScenesDeleted();
    }
    return 1;
}

// Stores the token and map id, announces the loading, frees the old map's data, prepares the run
// and AI data, and asks for the new map last. Without a logic map the two ids are still stored,
// but nothing else happens.
long ksSelf::netMapReady(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto token = in.read<int32_t>();
    auto map = in.read<int32_t>();
    if (!token || !map)
        return 1;
    script::VREFT<ksSelf> hold(this);
    m_MapToken = *token;
    m_MapId = *map;
    LogicMap* logic = GetItemLogicMap(this);
    if (!logic)
        return 1;
    Item* group = getGroup();
    script::VREFT<Item> keepGroup(group);
    call(group, "OnLoading", ints({logic->GetMapIds()[0], m_MapId, m_MapToken}));

    // Free what the last map held before the next one loads.
    ScriptTools::FreeAllSnd();
    File::releaseAllMemFile();
    evictDeviceCaches();
    releaseUnusedMemFiles();

    // One team is assumed when there is no screen or when GetTeamNum fails or returns nothing.
    long teams = 1;
    if (Screen::screen)
    {
        script::VREFT<Screen> screen(Screen::screen);
        const script::CFUNRESULT r = screen->fun("GetTeamNum", script::Argument());
        // The value may be dereferenced only after these tests.
        if (r.IsCall() && !r.isError() && r.hasValue())
            teams = r.value()->to_long();
    }
    const int32_t runKey = 0;
    TBDATA::CDBRow run("AIPack.mdb", "GameRunInfo", 0, &runKey, 1);
    if (run.IsValid())
        run.SetInt(1, int32_t(teams));

    // netCollectInfo reports each entry of this table, so pings measured before this map must not
    // stay in it.
    m_P2pPing.clear();
    if (m_pPhysics)
        m_pPhysics->IPhy_SetG(0.0f);

    if (script::ScrivoObject* aimap = objectVar(group, "_aimap"))
    {
        VREF keep(aimap);
        const int32_t mapKey = m_MapId;
        TBDATA::CDBRow def(CGameStatic::kClientDb, "mapdef", 0, &mapKey, 0);
        const char* folder = def.IsValid() ? def.GetString(1) : nullptr;
        // A folder "maps/a" gives "maps/a/AIInfo/"; a missing row or a null column gives
        // "/AIInfo/". The copy is made while the row that owns the text is still open.
        const std::string path = std::string(folder ? folder : "") + "/AIInfo/";
        script::ARGS args(path.c_str());
        args.add(long(m_MapId));
        aimap->fun(script::ScrivoObject::hascord("SetMapPath", -1), args, nullptr);
    }
    if (script::ScrivoObject* aidt = objectVar(getParent(), "_aidt"))
    {
        VREF keep(aidt);
        // The area passed on is the map id times ten, so map 12 enters area 120.
        aidt->fun(script::ScrivoObject::hascord("EnterArea", -1), ints({long(m_MapId) * 10}), nullptr);
    }
    // This handler does not change m_MapType, so the test sees the type that was set before the
    // message came.
    if (m_MapType == 3 && group)
    {
        group->funtoallsub(script::ScrivoObject::hascord("SelfLeavePVE", -1), ints({0}), nullptr, 0);
        releaseUnusedMemFiles();
    }
    // Comes last, so that the freeing above cannot touch what the new map loads.
    call(group, "myloadmap", ints({m_MapId}));
    return 1;
}

long ksSelf::netSetArea(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto map = in.read<int32_t>();
    auto area = in.read<int32_t>();
    auto entrance = in.read<int32_t>();
    // All three values are needed, twelve bytes in total; with fewer, neither the area's script
    // nor the change itself runs.
    if (!map || !area || !entrance)
        return 1;
    script::VREFT<ksSelf> hold(this);
    const int32_t areaKey = *area;
    TBDATA::CDBRow def(CGameStatic::kClientDb, "mapareadef", 3, &areaKey, 0);
    if (def.IsValid())
    {
        const char* text = def.GetString(9);
        // The area's script runs before the group and the character change area, so it still finds
        // them in the old one. The handle above keeps the character alive should the script
        // release it.
        if (text && *text)
            Toolset::RunGameScriptFun(getParent(), text);
    }
    call(getGroup(), "chgArea", ints({*area}));
    ChgArea(*map, *area, *entrance);
    return 1;
}

long ksSelf::netPVPMsgStr(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto roleA = in.read<int32_t>();
    auto roleB = in.read<int32_t>();
    if (!roleA || !roleB)
        return 1;
    TBDATA::CDBRow a(CGameStatic::kServerDb, "rolesvp", 0, &*roleA, 0);
    if (!a.IsValid())
        return 1;
    // Copied into a string, with null turned into empty text, so the name no longer depends on the
    // row.
    const std::string nameA = a.GetString(3) ? a.GetString(3) : "";
    TBDATA::CDBRow b(CGameStatic::kServerDb, "rolesvp", 0, &*roleB, 0);
    if (!b.IsValid())
        return 1;
    const std::string nameB = b.GetString(3) ? b.GetString(3) : "";
    // The key here is a role id, while SelfInit opens this table by user id; hence 1 instead of 0
    // as the third argument.
    TBDATA::CDBRow user(CGameStatic::kServerDb, "userscp", 1, &*roleA, 0);
    if (!user.IsValid())
        return 1;
    script::ARGS args(nameA.c_str());
    args.add(nameB.c_str());
    args.add(long(user.GetInt(3)));
    call(CGameStatic_3d::GetGameUI(), "SetPVPMsg", args);
    return 1;
}

long ksSelf::netBalance(const NetMsg& m)
{
    // A packed row, then the kind in the last four bytes.
    if (m.size < 4)
        return 1;
    script::VREFT<ksSelf> hold(this);
    // Opened once and then kept, under the role id known at that moment.
    if (!m_GendUser)
    {
        m_GendUser = xref<TBDATA::CDBRow>(new TBDATA::CDBRow());
        const int32_t role = m_RoleId;
        m_GendUser->Open(CGameStatic::kServerDb, "gend_user", 0, &role, 1);
    }
    m_SettleState = 2;
    // With 20 bytes the row takes the first 16 and the kind is read from bytes 16 to 19. With
    // exactly 4 there is no row, just the kind.
    const int32_t rowLength = int32_t(m.size - 4);
    int32_t kind = 0;
    // Copied bytewise, since the kind may start at an address not aligned for an integer.
    std::memcpy(&kind, m.data + rowLength, 4);
    // Stored before the window's script runs and before column 9 is tested, so both work on the
    // data after this record.
    if (rowLength > 0)
        TBDATA::SetRowByDataBuf(m.data, rowLength);
    print("结算 %d!\n", int(rowLength));
    call(getWindow(), "GameToGameBlance", ints({kind}));
    if (m_GendUser->GetInt(9) > 0)
        balanceCamera(*this);
    return 1;
}

long ksSelf::netComeInRoom(const NetMsg& m)
{
    const std::optional<ComeInRoomRecord> r = ComeInRoomRecord::Read(m.data, m.size);
    if (!r)
        return 1;
    Window* window = getWindow();
    if (!window)
        return 1;
    script::VREFT<Window> keep(window);
    // The four variables are set before ToServer_nobk is called, so its script can read them. Each
    // new object is owned by a temporary handle until setVar has returned.
    window->setVar("g_EctypeID", VREF(new script::LongObject(r->copyId)).get());
    window->setVar("g_iPvpLoadMap", VREF(new script::LongObject(r->pvpMap)).get());
    window->setVar("g_ToMapTp", VREF(new script::LongObject(r->mapType)).get());
    window->setVar("g_ToSvTp", VREF(new script::LongObject(1)).get());
    script::ARGS args(r->target.c_str());
    args.add(long(r->value));
    args.add(r->AddressText().c_str());
    args.add("跨服组队中");
    window->fun("ToServer_nobk", args);
    return 1;
}

long ksSelf::netCollectInfo(const NetMsg& m)
{
    if (m.size < 4)
        return 1;
    Item* parent = getParent();
    if (!parent)
        return 1;
    xmem reply(__FILE__, __LINE__, "ksSelf::netCollectInfo", 64, 64);
    // The first four bytes of the request go back unchanged, followed by two bytes of ping, two of
    // frame rate and four for each peer. Three peers make 4 + 2 + 2 + 12 = 20 bytes.
    reply.append(m.data, 4);
    auto* io = dynamic_cast<XIo*>(parent->getIo());
    reply.addShort(uint16_t(io ? io->getPing() : 0));
    Window* window = getWindow();
    reply.addShort(uint16_t(window ? window->getCurFps() : 0));
    // The peers' ids are not sent, just their pings in the table's order.
    for (const auto& [peer, ping] : m_P2pPing)
        reply.addInt(uint32_t(ping));
    ServerStep(parent, "OnCollectInfo", &reply);
    return 1;
}

long ksSelf::netControlNpc(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto npcRole = in.read<int32_t>();
    if (!npcRole)
        return 1;
    LogicMap* logic = GetItemLogicMap(this);
    Item* npc = logic ? static_cast<CS_MapInterface*>(logic)->FindUserByID(*npcRole) : nullptr;
    if (!npc || npc->isDestroyed())
        return 1;
    // The NPC is used in three script calls, and any of them could release it, so it is held until
    // the last has returned.
    script::VREFT<Item> keep(npc);
    // Recorded before the scripts run, so they already find the controlled role in column 23.
    m_ShareDt.rolescp.SetInt(23, *npcRole);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    // The NPC learns its controller first; the character's item and the window are told
    // afterwards.
    if (parent)
        call(npc, "GetControl", script::ARGS(static_cast<script::ScriptObject*>(parent)));
    const script::ARGS withNpc(static_cast<script::ScriptObject*>(npc));
    call(parent, "OnControlNpc", withNpc);
    call(getWindow(), "OnControlNpc", withNpc);
    return 1;
}
