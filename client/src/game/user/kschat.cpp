// ksChat: another player's data, its init from the server's record, its
// areas, its visibility and its peer's ping report.
//
// The init record is the server's, but it carries another client's data:
// it is read only within its length and refused whole when it does not fit,
// before any row, peer or partner changes.
#include "kschat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/entranceposmgr.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "gamebodyshare.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "ksself.h"
#include "ixprobe.h"
#include "kschatframes.h"
#include "lm3dmovable.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "soundmanagerinterface.h"
#include "window.h"
#include "xassert.h"
#include "xp2pctr.h"

namespace
{

// An argument list of real numbers.
inline script::ARGS realArgs(std::initializer_list<double> values)
{
    script::ARGS args;
    for (double v : values)
        args.add(v);
    return args;
}
// CheckChatDistance compares m_ChatMapType with this and does nothing on other map types.
constexpr int kVillageMapType = 2;
// Milliseconds, to match currentTimeMillis in OnUpdate.
constexpr int64_t kP2pPingInterval = 2000;
constexpr int kStandby = 1;
constexpr int kStandbyAlt = 202;
// Must stay below the factor 100000 in P2pPingValue, or the two packed values would run into each
// other.
constexpr int32_t kPingCap = 10000;
constexpr double kPi = 3.14159265358979323846;

// On false `out` keeps the caller's value, so callers must test the return and not take their
// initial 0 for an answer.
bool longOf(const script::CFUNRESULT& r, long& out)
{
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return false;
    out = r.value()->to_long();
    return true;
}

// A script variable of the item as a number; `absent` when it has none.
long varNumber(Item* item, const char* name, long absent)
{
    // A null item ends the same way as an item without the variable: both give `absent`.
    VREF v = item ? item->getVar(name) : VREF();
    return v ? v->to_long() : absent;
}

// The address record as the peer table keeps it: four address bytes, the
// port in the low and the second 16-bit number in the high half.
XLUMOIPADDRESS addressOf(const chatframes::ChatInitHead& head, int i)
{
    XLUMOIPADDRESS a{};
    std::memcpy(a.ip, head.address[i], 4);
    // Widening to uint32_t before the shift keeps a number of 32768 or more from overflowing a
    // signed int. Port 8080 with number 2 gives 2 * 65536 + 8080 = 139152.
    a.port = int32_t(uint32_t(head.port[i]) | uint32_t(head.number[i]) << 16);
    return a;
}

// The teammate a dead local player watches (none while 0).
bool watchedRole(int32_t role)
{
    // The test against 0 matters because m_RoleId is itself 0 until OpenRoleState runs; without it
    // such a player would count as watched.
    return g_ViewBattleRoleId != 0 && role == g_ViewBattleRoleId;
}

Item* selfBody()
{
    Item* body = ownbody::Body();
    return body && !body->isDestroyed() ? body : nullptr;
}
} // namespace

ksChat::ksChat()
{
    m_pFsm = nullptr;
}

ksChat::~ksChat() = default;

// A null parent is accepted, so lookups can be chained without a test between them. The result is
// a plain pointer; callers that run script on it hold it in a VREFT first, since script may
// release the item.
Item* ksChat::Child(Item* parent, const char* name, int depth)
{
    Item* found = parent ? parent->find(name, depth) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

Item* ksChat::ItemVar(Item* parent, const char* name)
{
    script::ScriptObject* o = parent ? parent->getObjectOfValue(name) : nullptr;
    if (!o)
        return nullptr;
    // The variable may hold some other script object, so both the interface query and the cast
    // have to succeed before it counts as an item.
    VREF asItem = o->QueryInterface("Item");
    Item* item = dynamic_cast<Item*>(asItem.get());
    return item && !item->isDestroyed() ? item : nullptr;
}

Item* ksChat::SelfCharacter(int depth)
{
    return Child(selfBody(), "selfcharacter", depth);
}

Item* ksChat::BigMap()
{
    // A destroyed map is dropped and looked up again in the same call. A failed lookup is not
    // remembered, so the next call searches once more.
    if (m_pBigMap && m_pBigMap->isDestroyed())
        m_pBigMap = nullptr;
    if (!m_pBigMap)
        if (Window* window = getWindow())
            if (Item* found = window->find("BigMap", 20); found && !found->isDestroyed())
                m_pBigMap = found;
    return m_pBigMap.get();
}

int64_t ksChat::P2pPingValue(int32_t ping, int32_t second)
{
    // A negative ping counts as the worst value, while a negative second value becomes 0. Ping -1
    // with second 120 gives 120 * 100000 + 10000 = 12010000; ping 35 with second 0xffff gives
    // 1000000035. The largest result, 1000010000, still fits a 32-bit long.
    const int64_t p = ping < 0 || ping > kPingCap ? kPingCap : ping;
    const int64_t s = std::clamp<int32_t>(second, 0, kPingCap);
    return s * 100000 + p;
}

void ksChat::PinRows()
{
    // ChatInit calls this on each accepted head, so the flag keeps a repeated init from adding
    // further references.
    if (m_bRowsPinned)
        return;
    m_bRowsPinned = true;
    m_ShareDt.Pin();
    m_PosRote.AddRef();
    m_RoleState.AddRef();
}

// ---- init ----

bool ksChat::ChatInit(const char* record, size_t size)
{
    // The head goes into a local, so a short record touches no member. The share begins at byte 18
    // on map type 3 and at 17 otherwise, which makes 22 or 21 bytes the minimum. A successful read
    // also guarantees that size - head.shareAt below cannot wrap around.
    chatframes::ChatInitHead head;
    if (!chatframes::ReadChatInitHead(record, size, head))
    {
        ixprobe::getInstance()->trace("ksChat::ChatInit: a record of %d bytes is too short, refused\n", int(size));
        return false;
    }
    // The script calls further down may release this object; the reference keeps it alive until
    // the method returns.
    script::VREFT<ksChat> hold(this);
    PinRows();
    // The rows first: a share that does not fit is refused before any peer
    // or partner hears of the player.
    if (!CGameStatic::SetShareDt(record + head.shareAt, size - head.shareAt, m_ShareDt, m_PosRote, head.mapType))
        return false;
    // Members are assigned from here on, after the share was accepted. SetArea and
    // CheckChatDistance read m_ChatMapType, so it has to be set before SetArea is called below.
    m_ChatMapType = head.mapType;
    m_UserId = head.userId;
    const uint8_t inburst = head.inburst;

    if (CGameStatic::IsBattleMap(head.mapType))
    {
        Window* window = getWindow();
        xp2pctr* peers = window ? dynamic_cast<xp2pctr*>(window->find("xp2pctr", 0)) : nullptr;
        // A controller already being destroyed counts as missing. The player then still loads, but
        // without a peer, and OnUpdate sends no ping report.
        m_pP2pctr = peers && !peers->isDestroyed() ? peers : nullptr;
        xassert(m_pP2pctr != nullptr, "m_pP2pctr!=NULL", __FILE__, __LINE__);
        // The user id is sign-extended to form the key, so -1 becomes 0xFFFFFFFFFFFFFFFF. OnUpdate
        // and OnDelete build the key the same way and must keep matching this.
        if (m_pP2pctr)
            m_pP2pctr->addPeer(uint64_t(int64_t(m_UserId)), addressOf(head, 0), addressOf(head, 1));
    }

    // Sets m_RoleId, which RegisterBody, the "SetId" call and TellBigMapLoaded use, so it has to
    // come before them.
    OpenRoleState();
    m_AreaId = m_ShareDt.rolescp.GetInt(9);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);

    if (m_PosRote.IsReady())
    {
        const K3Vector3 pos(m_PosRote.GetFloat(1), m_PosRote.GetFloat(2), m_PosRote.GetFloat(3));
        const float direction = m_PosRote.GetFloat(5);
        // Column 5 holds the direction in radians. The position manager takes degrees, so 1.5708
        // becomes about 90, while "ypr" on the Action item gets the radians unchanged.
        if (m_pPosMgr)
        {
            const D3DXVECTOR3 at(pos.x, pos.y, pos.z);
            m_pPosMgr->SetPosImm(&at);
            m_pPosMgr->SetRoteImm(float(direction * 180.0 / kPi));
        }
        else if (Item* action = Child(parent, "Action", 0))
        {
            script::VREFT<Item> keep(action);
            action->fun("pos", realArgs({double(pos.x), double(pos.y), double(pos.z)}));
            action->fun("ypr", realArgs({double(direction), 0.0, 0.0}));
        }
    }

    const int32_t team = m_ShareDt.userscp.GetInt(3);
    ixprobe::getInstance()->trace("战斗队 chat team:%d, db:%d\n", team, int(m_ShareDt.userscp.IsReady()));
    SetFightGroup(team);

    RegisterBody();
    if (parent)
        parent->scriptprc("OnInitInburst", script::ARGS(long(inburst), long(team)));
    if (Window* window = getWindow())
        if (Item* ui = Child(window, "gameui", 0))
        {
            script::VREFT<Item> keep(ui);
            ui->scriptprc("SetId", script::ARGS(1L, long(m_RoleId)));
        }
    // SetArea sets the scene too, but it can return early when the group has no map; setting it
    // here makes the sound follow the area in that case as well.
    if (m_pSoundMgr)
        m_pSoundMgr->SetScene(m_AreaId);
    // The key -1 makes SetArea ask the group whether a map is loaded, because the init record
    // names none.
    SetArea(m_AreaId, -1);
    // Column 17 is where OnUpdate stores the peer's ping; -1 stands there until the first one is
    // written.
    m_ShareDt.usersvp.SetInt(17, -1);
    TellBigMapLoaded();
    return true;
}

void ksChat::OpenRoleState()
{
    m_RoleId = m_ShareDt.rolesvp.GetInt(0);
    const int32_t role = m_RoleId;
    // The row is reopened when it is invalid or belongs to another role, so a repeated call for
    // the same role leaves it and its contents alone.
    if (!m_RoleState.IsValid() || m_RoleState.GetInt(0) != role)
    {
        // A second view keeps the row while the wrapper lets go of it.
        TBDATA::CDBRow keep(CGameStatic::kServerDb, "role_state", 0, &role, 0);
        m_RoleState.Open(CGameStatic::kServerDb, "role_state", 0, &role, 1);
        // Column 0 is what the test above compares, so writing the role id here lets the next call
        // recognise the row.
        if (m_RoleState.IsValid())
            m_RoleState.SetInt(0, role);
    }
    m_ShareDt.rolessvp.SetInt(14, 1);
}

void ksChat::RegisterBody()
{
    // Without a parent neither the logic map nor the body learns of the player. The map entry made
    // here under m_RoleId is the one OnDelete takes out again.
    Item* parent = getParent();
    if (!parent)
        return;
    if (LogicMap* map = GetItemLogicMap(this))
        map->AddUser(m_RoleId, parent);
    // The extra data hands over this object and its share beside the role id, which travels as the
    // ordinary argument.
    script::CLALLFUNEXDATA extra("SETBODYID", this, &m_ShareDt);
    parent->fun(script::idOf("SETBODYID"), script::ARGS(long(m_RoleId)), &extra);
}

void ksChat::TellBigMapLoaded()
{
    if (Item* big = BigMap())
    {
        script::VREFT<Item> keep(big);
        big->fun("ChatLoadOk", script::ARGS(long(m_RoleId)));
    }
}

// ---- areas ----

void ksChat::SetArea(int32_t area, int32_t mapKey)
{
    script::VREFT<ksChat> hold(this);
    Item* group = getGroup();
    script::VREFT<Item> keepGroup(group);
    // OnSetAreaMsg passes the map it was given, and a key of 0 or more skips this query. On an
    // early return here neither the row nor m_AreaId has changed.
    if (mapKey < 0)
    {
        long map = 0;
        // Only a gate: without a map nothing changes.
        if (!group || !longOf(group->fun("GetMapId", script::ARGS()), map) || map < 1)
            return;
    }
    // The row and m_AreaId are kept equal. Both are set before the broadcast below, so a MyChgArea
    // call that comes back to this object compares against the new area.
    if (m_ShareDt.IsReady() && m_ShareDt.rolescp.IsReady())
        m_ShareDt.rolescp.SetInt(9, area);
    m_AreaId = area;
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    if (CGameStatic::IsBattleMap(m_ChatMapType))
    {
        Item* world = nullptr;
        const std::string name = CGameStatic::GetHitworldName(area);
        if (!name.empty() && CGameStatic::UseHitWorld(area, m_ChatMapType))
            if (Window* window = getWindow())
                world = Child(window, name.c_str(), 10);
        if (Item* bodyphy = ItemVar(parent, "bodyphy"))
        {
            script::VREFT<Item> keep(bodyphy);
            // "InitOK" is called with or without a hit world; an empty argument list means that
            // none was found for the area.
            script::ARGS args;
            if (world)
                args.add(static_cast<script::ScriptObject*>(world));
            bodyphy->scriptprc("InitOK", args);
        }
        // The area to broadcast is that of the player whose view is on screen: the local player,
        // or the teammate being watched. The row is opened for the local player first and reopened
        // for the teammate when g_ViewBattleRoleId is set.
        const int32_t selfRole = CGameBody::SelfRoleId();
        TBDATA::CDBRow watched(CGameStatic::kServerDb, "rolescp", 0, &selfRole, 0);
        if (watched.IsReady())
        {
            if (g_ViewBattleRoleId)
            {
                // If the teammate's row is not ready, the method ends here: the new area is
                // already stored, but the sound scene and NotifyEnterArea are not reached.
                const int32_t mate = g_ViewBattleRoleId;
                watched.Open(CGameStatic::kServerDb, "rolescp", 0, &mate, 0);
                if (!watched.IsReady())
                    return;
            }
            // The argument is the viewer's area, not this player's. Each receiving ksChat compares
            // it with its own m_AreaId and shows or hides itself.
            if (group)
                group->funtoallsub("MyChgArea", script::ARGS(long(watched.GetInt(9))), nullptr, 0);
        }
        if (Item* aidt = ItemVar(parent, "_aidt"))
        {
            script::VREFT<Item> keep(aidt);
            aidt->fun("EnterArea", script::ARGS(long(m_AreaId)));
        }
    }
    if (m_pSoundMgr)
        m_pSoundMgr->SetScene(m_AreaId);
    NotifyEnterArea();
    // Counterpart of the "chgArea" that OnSetAreaMsg sends to the group for a watched teammate
    // before the move.
    if (watchedRole(m_RoleId) && group)
        group->fun("OnEndLoading", script::ARGS());
}

void ksChat::OnSetAreaMsg(int32_t map, int32_t area, int32_t entrance)
{
    script::VREFT<ksChat> hold(this);
    Item* group = getGroup();
    script::VREFT<Item> keepGroup(group);
    const bool watched = watchedRole(m_RoleId);
    if (watched && group)
        group->fun("chgArea", script::ARGS(long(area)));
    if (m_ShareDt.IsReady() && m_ShareDt.rolescp.IsReady())
        m_ShareDt.rolescp.SetInt(9, area);
    // For a watched teammate the group was told of the change above; for other players the big map
    // is told instead.
    if (!watched)
        if (Item* big = BigMap())
        {
            script::VREFT<Item> keep(big);
            big->fun("SetOtherArea", script::ARGS(long(m_RoleId), long(area)));
        }
    // The body is moved before SetArea announces the area, and the distance check comes last so
    // that it measures from the new position.
    PlaceAtEntrance(map, area, entrance);
    SetArea(area, map);
    CheckChatDistance();
}

void ksChat::PlaceAtEntrance(int32_t map, int32_t area, int32_t entrance)
{
    if (m_pEntrancePos)
    {
        // The map is set again when none is loaded or another one is: current 3 with map 3 keeps
        // it, current 0 or 5 sets it.
        const int current = m_pEntrancePos->GetMapId();
        if (current == 0 || current != map)
            m_pEntrancePos->SetMapById(map);
        K3Vector3 pos(0, 0, 0);
        // Entrance 0 is the area's own entrance here.
        const bool found = entrance < 1 ? m_pEntrancePos->GetAreaEntrancePos(area, pos)
                                        : m_pEntrancePos->GetEntrPos(area, entrance, pos);
        if (found)
        {
            ixprobe::getInstance()->traceLevel(
                70000, "【ksChat】换区设置位置:区域ID:[%d],人物ID:[%d],  位置:[%f],[%f],[%f]\n", area, m_RoleId,
                double(pos.x), double(pos.y), double(pos.z));
            SetBodyPos(pos);
        }
        // The rotation is applied even when no position was found; the body then turns where it
        // stands.
        SetBodyRote(m_pEntrancePos->GetEntranceRote());
    }
    // The state is reset whether or not there is an entrance manager. Column 16 equal to 1 selects
    // state 202, any other value state 1.
    if (m_ShareDt.rolescp.IsReady() && m_pFsm)
        m_pFsm->SwitchState(m_ShareDt.rolescp.GetInt(16) == 1 ? kStandbyAlt : kStandby);
}

void ksChat::SetBodyPos(const K3Vector3& pos)
{
    // The position manager has precedence, and the Action item is moved directly only without one.
    // With neither, the call does nothing, since a cast of null gives null.
    if (m_pPosMgr)
    {
        const D3DXVECTOR3 at(pos.x, pos.y, pos.z);
        m_pPosMgr->SetPosImm(&at);
        return;
    }
    if (auto* movable = dynamic_cast<LM3D_Movable*>(Child(getParent(), "Action", 0)))
        movable->set_Pos(pos);
}

void ksChat::SetBodyRote(float angle)
{
    if (m_pPosMgr)
    {
        m_pPosMgr->SetRoteImm(angle);
        return;
    }
    // The movable takes radians while the position manager takes degrees: 90 becomes about 1.5708.
    if (auto* movable = dynamic_cast<LM3D_Movable*>(Child(getParent(), "Action", 0)))
        movable->set_YPR(K3Vector3(float(angle * kPi / 180.0), 0, 0));
}

// ---- visibility ----

void ksChat::Show_Hide(bool show, int mode)
{
    script::VREFT<ksChat> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    TBDATA::CDBRow* scp = m_ShareDt.rolescp.IsReady() ? &m_ShareDt.rolescp : nullptr;
    // The variable's presence is tested apart from its value, because the fallback 0 could equal
    // column 5. A match leaves the character as it is, for showing as well as hiding.
    if (parent && parent->getVar("_NoHideNpc") && scp && varNumber(parent, "_NoHideNpc", 0) == scp->GetInt(5))
        return;
    const long flag = show ? 1 : 0;
    if (Item* action = Child(parent, "Action", 5))
    {
        script::VREFT<Item> keep(action);
        action->fun("ActionShow", script::ARGS(flag));
        if (show)
        {
            // These are the position columns ChatInit reads; zeros are passed while the row is not
            // ready.
            const bool ready = m_PosRote.IsReady();
            action->fun("SetCustomColor",
                        realArgs({ready ? double(m_PosRote.GetFloat(1)) : 0.0,
                                     ready ? double(m_PosRote.GetFloat(2)) : 0.0,
                                     ready ? double(m_PosRote.GetFloat(3)) : 0.0}));
        }
    }
    if (Item* info = ItemVar(parent, "bodyinfo"))
    {
        script::VREFT<Item> keep(info);
        info->scriptprc("Show_Hide", script::ARGS(flag));
    }
    // While column 14 is set, hit judging, collision and the effect and sound managers keep their
    // state, on show as on hide. A row that is not ready counts as not set.
    if (!(scp && scp->GetBOOL(14)))
    {
        if (Item* bodyphy = ItemVar(parent, "bodyphy"))
            if (Item* hit = ItemVar(bodyphy, "hitjudge"))
            {
                script::VREFT<Item> keep(hit);
                hit->fun("enablehit", script::ARGS(flag));
            }
        if (m_pPhysics)
            m_pPhysics->IPhy_SetCollisionFlag(show);
        for (const char* name : {"bodyeffmgr", "bodysndmgr"})
            if (Item* mgr = ItemVar(parent, name))
            {
                script::VREFT<Item> keep(mgr);
                mgr->fun("ShouldCreate", script::ARGS(flag));
            }
    }
    const int32_t area = m_AreaId;
    TBDATA::CDBRow areaRow(CGameStatic::kClientDb, "mapareadef", 3, &area, 0);
    // An area without a definition row ends the method here. The steps above have been done, but
    // the physics switches, "BodyCbv" and "add_removeMyObj" below are skipped.
    if (!areaRow.IsReady())
        return;
    Item* group = getGroup();
    const char* sceneName = areaRow.GetString(2);
    auto* scene = group && sceneName && *sceneName ? dynamic_cast<MapScene*>(Child(group, sceneName, 10)) : nullptr;
    const int type = parent ? parent->getObjectType() : 0;
    if (!show && scene && (mode == 1 || type == 4 || type == 1))
        scene->SetPhyState(1);
    if (m_pPhysics)
    {
        // Mode 1 and type 4 are left out here. On show the controller is switched on before the
        // value is set; on hide the value goes to 0 first and the controller off after it. Type 3
        // gets the controller without the -30.
        if (mode != 1 && type != 4)
        {
            if (show)
            {
                m_pPhysics->IPhy_SwitchGrCtrl(true);
                if (type != 3)
                    m_pPhysics->IPhy_SetG(-30.0f);
            }
            else
            {
                m_pPhysics->IPhy_SetG(0.0f);
                m_pPhysics->IPhy_SwitchGrCtrl(false);
            }
        }
        // Type 4 was passed over above, so this is its one way to be switched off: hiding with
        // mode 2. Hiding it with mode 0 changes neither setting.
        if (mode == 2 && type == 4 && !show)
        {
            m_pPhysics->IPhy_SetG(0.0f);
            m_pPhysics->IPhy_SwitchGrCtrl(false);
        }
    }
    if (Item* cbv = Child(parent, "BodyCbv", 0))
    {
        script::VREFT<Item> keep(cbv);
        cbv->fun("SwitchState", script::ARGS(flag));
    }
    if (parent)
        parent->scriptprc("add_removeMyObj", script::ARGS(flag));
}

void ksChat::HideOther(int32_t area)
{
    ixprobe::getInstance()->trace("ksChat:HideOther NPC隐藏,NPCID:[%d],NPC区域:[%d],请求隐藏区域:[%d]\n", m_RoleId,
                                  m_AreaId, area);
    // A watched teammate is not hidden by this call, even when the area matches.
    if (area != m_AreaId || watchedRole(m_RoleId))
        return;
    Show_Hide(false, 0);
    ixprobe::getInstance()->trace("NPC隐藏成功！\n");
}

void ksChat::ShowOther(int32_t area)
{
    ixprobe::getInstance()->trace("NPC显示,NPCID:[%d],NPC区域:[%d],请求显示区域:[%d]\n", m_RoleId, m_AreaId, area);
    if (area == m_AreaId)
        Show_Hide(true, 0);
}

void ksChat::MyChgArea(int32_t area)
{
    ixprobe::getInstance()->traceLevel(
        70000, "【ksChat】:MyChgArea NPC显示,NPCID:[%d],NPC区域:[%d],请求显示区域:[%d]\n", m_RoleId, m_AreaId, area);
    // Unlike HideOther and ShowOther, this one acts on a mismatch too: another area hides the
    // player, with no exception for a watched teammate.
    if (area == m_AreaId)
    {
        Show_Hide(true, 0);
        ixprobe::getInstance()->traceLevel(70000, "【ksChat】:MyChgArea 显示成功！\n");
        return;
    }
    ixprobe::getInstance()->trace("【ksChat】:MyChgArea 隐藏成功！\n");
    Show_Hide(false, 0);
}

void ksChat::CheckChatDistance()
{
    if (m_ChatMapType != kVillageMapType || !m_PosRote.IsReady())
        return;
    TBDATA::CDBRow* self = ksSelf::GetSelfPosRote();
    if (!self)
        return;
    script::VREFT<ksChat> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    const float selfX = self->GetFloat(1), selfZ = self->GetFloat(3);
    // Starting from the local player's own coordinates makes the distance 0 when there is no
    // movable, so the player counts as near.
    float x = selfX, z = selfZ;
    if (auto* movable = dynamic_cast<LM3D_Movable*>(Child(parent, "Action", 0)))
    {
        const K3Vector3 at = movable->get_Pos();
        x = at.x;
        z = at.z;
    }
    // Height is left out: only x and z count. Differences of 3 and 4 give 5, and the conversion to
    // int below cuts 5.9 to 5.
    const double dx = double(selfX) - x, dz = double(selfZ) - z;
    const double length = std::sqrt(dx * dx + dz * dz);
    // A distance beyond the integers counts as the farthest.
    const int distance = std::isfinite(length) && length < 2147483647.0 ? int(length) : 2147483647;
    ixprobe::getInstance()->trace("chat dis begin[%d] dis[%d]\n", m_UserId, distance);
    const bool shown = CGameStatic_3d::TryShowChatBubble(distance);
    // This runs the parent's script function, not ksChat::Show_Hide, so the physics and hit
    // settings made there are not touched from here.
    if (parent)
        parent->scriptprc("Show_Hide", script::ARGS(long(shown)));
    ixprobe::getInstance()->trace("chat dis end[%d],%s\n", m_UserId, shown ? "显示" : "不显示");
    if (!shown)
        return;
    long extInit = 0;
    // The info is requested only on an actual answer of 0; a failed call leaves extInit at 0 as
    // well, but longOf then returns false.
    if (longOf(script_callfunc(script::idOf("IsExtInit"), script::ARGS(), nullptr), extInit) && extInit == 0)
        if (Item* character = SelfCharacter(0))
        {
            script::VREFT<Item> keep(character);
            character->fun("GetChatInfo", script::ARGS(long(m_RoleId)));
        }
}

// ---- updates, death, removal ----

void ksChat::OnUpdate(unsigned long updateCount)
{
    KscCharacter::OnUpdate(updateCount);
    if (m_pP2pctr && m_pP2pctr->isDestroyed())
        m_pP2pctr = nullptr;
    const int64_t now = currentTimeMillis();
    // m_NextP2pPing starts at 0, so the first update with a controller reports at once. After a
    // report at 10000 the next is due from 12001 on, as the comparison is strict.
    if (m_pP2pctr && now > m_NextP2pPing)
    {
        script::VREFT<ksChat> hold(this);
        const uint64_t key = uint64_t(int64_t(m_UserId));
        const int32_t ping = m_pP2pctr->getPing(key);
        // The row gets the ping as the controller returned it, without the cap, and gets it even
        // when there is no "selfcharacter" to report to.
        if (m_ShareDt.usersvp.IsReady())
            m_ShareDt.usersvp.SetInt(17, ping);
        ixprobe::getInstance()->trace("m_pP2pctr:%d,RoleID=%d\n", ping, m_UserId);
        m_NextP2pPing = now + kP2pPingInterval;
        if (Item* character = Child(selfBody(), "selfcharacter", 0))
        {
            // A missing peer yields 0xffff, which P2pPingValue caps to 10000, so it reads as the
            // worst value.
            const XP2PPEER* peer = m_pP2pctr->getPeer(key, false);
            // The relayed ping beside the current one.
            const int32_t second = peer ? peer->lastProxyPing : 0xffff;
            script::VREFT<Item> keep(character);
            character->fun("SetP2pPing", script::ARGS(long(m_RoleId), long(P2pPingValue(ping, second))));
        }
    }
    if (updateCount % 10 == 0)
        CheckChatDistance();
}

void ksChat::OnDead()
{
    script::VREFT<ksChat> hold(this);
    KscCharacter::OnDead();
    // The base class handles the death first; "ViewBattle" then runs if the local player was
    // watching this one.
    if (watchedRole(m_RoleId))
        if (Item* character = SelfCharacter(5))
        {
            script::VREFT<Item> keep(character);
            character->fun("ViewBattle", script::ARGS());
        }
}

bool ksChat::ReFreshVBCam()
{
    const int32_t selfRole = CGameBody::SelfRoleId();
    TBDATA::CDBRow scp(CGameStatic::kServerDb, "rolescp", 0, &selfRole, 0);
    // The result tells whether the local player's row could be read, not whether the view changed:
    // true also comes back when nothing was done.
    if (!scp.IsReady())
        return false;
    // Acts while column 14 is set and no teammate is being watched yet, so a view already chosen
    // stays.
    if (scp.GetBOOL(14) && g_ViewBattleRoleId == 0)
        if (Item* character = SelfCharacter(5))
        {
            script::VREFT<Item> keep(character);
            character->fun("ViewBattle", script::ARGS());
        }
    return true;
}

bool ksChat::OnDelete()
{
    // A role id of 0 means that no init got as far as OpenRoleState, so there is no map entry to
    // remove.
    if (m_ShareDt.IsReady() && m_RoleId > 0)
        if (LogicMap* map = GetItemLogicMap(this))
            map->DelUser(m_RoleId);
    if (m_pP2pctr)
    {
        m_pP2pctr->removePeer(uint64_t(int64_t(m_UserId)));
        m_pP2pctr = nullptr;
    }
    if (watchedRole(m_RoleId))
        if (Item* character = SelfCharacter(5))
        {
            script::VREFT<Item> keep(character);
            character->fun("ResetVBCam", script::ARGS());
        }
    m_pBigMap = nullptr;
    // The base class comes last, because the steps above still look up the logic map and the local
    // player's items.
    return KscCharacter::OnDelete();
}
