// ksSelf: entering the world. "SelfInit" binds the character to the
// player's rows and tells the map, position manager, sound and camera where
// the player is; "LoadRoleOk" binds the role and hands over to the
// designers' loading scripts. Every script item named here is the
// designers': a missing one skips its step.
#include <cmath>
#include <string>

#include "d3dx9math.h"
#include "game/map/displaymap.h"
#include "game/map/entranceposmgr.h"
#include "game/map/logicmap.h"
#include "gamelib/fsm/ksfsmcamera.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "ixprobe.h"
#include "ksself.h"
#include "posmgrinterface.h"
#include "selfitems.h"
#include "soundmanagerinterface.h"
#include "viewrig.h"
#include "window.h"
#include "xassert.h"
#include "xp2pctr.h"

namespace
{
using selfitems::call;
using selfitems::ints;
using selfitems::inWindow;
using selfitems::itemVar;

// Serves two conversions: radians to degrees in placeBody, and the quarter turn LoadRoleOk
// subtracts the entry direction from.
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kGameUiDb = "GameUI.mdb";
// These are values of m_MapType, which SelfInit takes from the entry. The sound choice in SelfInit
// tests the same numbering written out as digits, so a renumbering has to reach both places.
constexpr int kVillage = 2;
constexpr int kSideMap = 3;
constexpr int kPvpMap = 5;
constexpr int kCollisionMap = 6;
constexpr int kFirstSoundScene = 10001;
constexpr int kGuideRoleDef = 50;
// How deep below the window the interface items are looked for.
constexpr int kUiDepth = 10;

// A live child of the item at that depth, or null.
Item* child(Item* of, const char* name, int depth = 0)
{
    // A null owner, a name not found and a destroyed item all come back as null, so one test by
    // the caller covers the three cases.
    Item* found = of ? of->find(name, depth) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

// A call whose receiver reads the character's rows from the call's data.
void callWithRows(Item* target, const char* name, long value, ksSelf* self)
{
    if (!target)
        return;
    script::VREFT<Item> keep(target);
    // The extra data carries the address of the character's own m_ShareDt, so the character must
    // outlive the call. SelfInit and LoadRoleOk both hold a handle on it before they come here.
    script::CLALLFUNEXDATA extra(name, self, &self->m_ShareDt);
    target->fun(script::ScrivoObject::hascord(name, -1), script::ARGS(value), &extra);
}

// Takes the direction in radians and hands it on in degrees, so kPi / 2 arrives as 90. The manager
// is dereferenced untested; both callers check it first.
void placeBody(PosmgrInterface* posMgr, const K3Vector3& pos, float dir)
{
    const D3DXVECTOR3 at(pos.x, pos.y, pos.z);
    posMgr->SetPosImm(&at);
    posMgr->SetRoteImm(float(dir * 180.0 / kPi));
}
} // namespace

// The order carries the method: the ids key the rows, the rows are open before values go into
// them, and m_MapType is set before the branches that test it. The position and direction stay in
// members because LoadRoleOk places the body from them a second time.
void ksSelf::SelfInit(const SelfEntry& entry)
{
    // The character, its parent and its group are held until the method returns, since a script
    // called below could drop the last other reference while they are still in use here.
    script::VREFT<ksSelf> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    Item* group = getGroup();
    script::VREFT<Item> keepGroup(group);
    Window* window = getWindow();

    m_UserId = entry.userId;
    m_RoleId = entry.roleId;
    m_EnterParam = entry.enterParam;

    // The rows are members: a release by a holder must never free them.
    for (int i = 0; i < ShareDt::kSlots; ++i)
        m_ShareDt.Slot(i).AddRef();
    const int32_t user = m_UserId;
    m_ShareDt.usersvp.Open(CGameStatic::kServerDb, "usersvp", 0, &user, 1);
    m_ShareDt.userssvp.Open(CGameStatic::kServerDb, "userssvp", 0, &user, 1);
    m_ShareDt.userscp.Open(CGameStatic::kServerDb, "userscp", 0, &user, 1);
    // The role rows are keyed by the role id, so an entry without a positive id opens none of them
    // here. LoadRoleOk sets m_RoleId again from its own argument.
    if (m_RoleId > 0)
    {
        const int32_t role = m_RoleId;
        m_ShareDt.rolesvp.Open(CGameStatic::kServerDb, "rolesvp", 0, &role, 1);
        m_ShareDt.rolessvp.Open(CGameStatic::kServerDb, "rolessvp", 0, &role, 1);
        m_ShareDt.rolescp.Open(CGameStatic::kServerDb, "rolescp", 0, &role, 1);
        m_ShareDt.role_show.Open(CGameStatic::kServerDb, "role_show", 0, &role, 1);
        m_ShareDt.rolescp.SetBOOL(14, false);
        m_ShareDt.rolescp.SetBOOL(15, false);
        m_ShareDt.rolescp.SetInt(1, 100);
    }
    // Runs before the entry's own values are written, so the team and columns 33, 25 and 9 set
    // further down come after the defaults and are not replaced by them.
    CGameStatic::SetRoleDefaults(m_ShareDt);

    const int32_t team = entry.teamId;
    m_InitPos = K3Vector3(entry.pos[0], entry.pos[1], entry.pos[2]);
    m_InitDir = entry.dir;
    m_ShareDt.rolesvp.SetByte(33, entry.byteValue);
    const int32_t mapId = entry.mapId;
    m_MapType = entry.mapType;
    const int32_t area = entry.areaId;

    call(child(parent, "entrancePosMgr"), "SetCurArea", script::ARGS(long(area)));

    LogicMap* logic = GetItemLogicMap(this);
    // Side map and village exclude each other, and other types take neither branch. Column 25 gets
    // the side value even when there is no logic map to tell.
    if (m_MapType == kSideMap)
    {
        m_SideId = entry.sideId;
        if (logic)
            logic->SetTypeParam(entry.sideValue);
        m_ShareDt.rolescp.SetInt(25, entry.sideValue);
    }
    else if (m_MapType == kVillage)
    {
        // Column 3 is zeroed through a separate row and updated at once. The shared userscp row
        // receives the team in the same column further down.
        TBDATA::CDBRow scp(CGameStatic::kServerDb, "userscp", 0, &user, 1);
        scp.SetInt(3, 0);
        scp.Update();
    }

    if (CGameStatic::IsBattleMap(m_MapType))
    {
        auto* peers = dynamic_cast<xp2pctr*>(inWindow(this, "xp2pctr", 0));
        xassert(peers != nullptr, "m_pP2PItem", __FILE__, __LINE__);
        // Assigned before the null test, so on a battle map without this item the member becomes
        // null rather than keeping an earlier pointer.
        m_pP2PItem = peers;
        if (peers)
        {
            peers->reset();
            // Widened with its sign: 7 stays 7, while -1 would become the value with all 64 bits
            // set.
            peers->setId(uint64_t(int64_t(m_UserId)));
            ixprobe::getInstance()->trace("p2p setid %d\n", m_UserId);
            peers->setItem(group);
        }
    }

    if (m_pEntrancePos)
        m_pEntrancePos->SetMapById(mapId);

    // While the row stays ready, a later SelfInit leaves its user id and m_NextPingTime as they
    // are and refreshes just the map type in column 10.
    if (!m_SelfDt.IsReady())
    {
        const int32_t none = -1;
        m_SelfDt.Open(kGameUiDb, "selfdt", 7, &none, 1);
        m_SelfDt.SetInt(0, m_UserId);
        m_NextPingTime = 1;
    }
    m_SelfDt.SetInt(10, m_MapType);

    if (logic)
    {
        logic->SetMapType(m_MapType);
        logic->SetMapId(mapId);
    }

    ixprobe::getInstance()->trace("战斗队 self team:%d, db:%d\n", team, int(m_ShareDt.userscp.IsReady()));
    SetFightGroup(team);
    // LoadRoleOk reads the team back from this column for OnInitInburst, so it must match what
    // SetFightGroup was given.
    m_ShareDt.userscp.SetInt(3, team);

    if (Item* gameMap = itemVar(group, "_GameMap"))
        call(gameMap, "selfInitEnd");

    xassert(m_pPosMgr != nullptr, "m_pPosMgr", __FILE__, __LINE__);
    // placeBody would dereference the null pointer, so the method ends here. The area, the sound,
    // the hit world, SetInitDt and SetLoadState are then skipped too.
    if (!m_pPosMgr)
    {
        alert("m_pPosMgr is null!");
        return;
    }
    placeBody(m_pPosMgr, m_InitPos, m_InitDir);

    // The area is kept twice: LoadRoleOk passes m_AreaId to the game interface, and reads column 9
    // of rolescp for the path finder and the group's items. Both have to change together.
    m_AreaId = area;
    call(group, "chgArea", script::ARGS(long(area)));
    m_ShareDt.rolescp.SetInt(9, area);

    ixprobe::getInstance()->trace("ksSelf::SelfInit [%d] 加载地图[%d][%d]\n", m_UserId, mapId, m_MapType);

    if (m_pSoundMgr)
    {
        // Type 1 plays one fixed scene; types 2, 3, 4 and 6 use the area number as the scene, so
        // area 205 asks for scene 205. Any other type, 5 included, leaves the scene unchanged.
        if (m_MapType == 1)
            m_pSoundMgr->SetScene(kFirstSoundScene);
        else if (m_MapType == 2 || m_MapType == 3 || m_MapType == 4 || m_MapType == 6)
            m_pSoundMgr->SetScene(area);
    }

    if (Item* hitWorld = inWindow(this, CGameStatic::GetHitworldName(area).c_str(), 0))
        if (Item* bodyPhy = itemVar(parent, "bodyphy"))
        {
            // InitOK is called even when UseHitWorld declines, then with a null object. The cast
            // gives that null the script object type the argument list needs.
            Item* used = CGameStatic::UseHitWorld(area, m_MapType) ? hitWorld : nullptr;
            call(bodyPhy, "InitOK", script::ARGS(static_cast<script::ScriptObject*>(used)));
        }

    if (m_MapType == kPvpMap)
        if (Item* pvp = child(parent, "KsPVP"))
        {
            const auto& v = entry.mapIndex;
            call(pvp, "SetMapIndex", ints({v[0], v[1], v[2], v[3]}));
        }

    // Comes after the rows are opened and filled, because the receiver is handed m_ShareDt along
    // with the user id.
    callWithRows(parent, "SetInitDt", m_UserId, this);

    if (m_MapType == kCollisionMap)
        call(window ? inWindow(this, "PhysVaCollisionSys", kUiDepth) : nullptr, "setCollisionFlag",
             ints({8, 18, 1}));

    call(child(group, "KsPreLoadScp"), "SetLoadState", script::ARGS(1L));
}

// Sets the yaw, in radians, on the current camera mode. Without a manager or a mode it returns
// false and changes nothing.
bool ksSelf::SetCamYaw(double yaw)
{
    Item* parent = getParent();
    Item* cam = fsmcam::cameraManager(parent);
    if (!cam)
        return false;
    script::VREFT<Item> keep(cam);
    VViewRig::ICcFree* mode = fsmcam::cameraMode(parent, cam);
    if (!mode)
        return false;
    mode->SetYaw(float(yaw));
    return true;
}

// Builds on what SelfInit left behind: the map type, the entry position and direction, the shared
// rows and m_SelfDt.
void ksSelf::LoadRoleOk(int first, int roleId)
{
    script::VREFT<ksSelf> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    Item* group = getGroup();
    script::VREFT<Item> keepGroup(group);
    Window* window = getWindow();
    script::VREFT<Item> keepWindow(window);

    m_RoleId = roleId;
    LogicMap* logic = GetItemLogicMap(this);
    if (logic)
    {
        logic->AddUser(roleId, parent);
        logic->SetSelfRole(first, roleId);
    }
    m_ShareDt.rolessvp.SetInt(14, 1);
    if (m_SelfDt.IsReady())
    {
        m_SelfDt.SetInt(1, roleId);
        const char* name = m_ShareDt.rolesvp.GetString(3);
        m_SelfDt.SetString(2, name ? name : "");
        m_SelfDt.SetInt(3, m_ShareDt.rolesvp.GetInt(2));
        m_SelfDt.SetInt(8, m_ShareDt.rolesvp.GetInt(5));
    }
    // Starts at zero so that the length is defined whatever the lookup does with it.
    int32_t bitsLength = 0;
    const void* bits = m_ShareDt.rolesvp.GetBinary(17, &bitsLength);
    // When the bytes are refused, an empty array replaces the old one, so no bits of an earlier
    // role remain.
    if (!m_UserTaskCompleteDt.SetFromBytes(bits, bitsLength))
        m_UserTaskCompleteDt = BitArray();

    const int32_t role = roleId;
    m_PosRote.Open(CGameStatic::kServerDb, "role_pos_rote", 0, &role, 1);
    m_RoleState.Open(CGameStatic::kServerDb, "role_state", 0, &role, 1);

    callWithRows(parent, "SETBODYID", roleId, this);
    if (m_MapType == kSideMap)
        call(parent, "OnInitInburst", ints({roleId, m_ShareDt.userscp.GetInt(3)}));

    // Unlike in SelfInit, a missing position manager skips this one step and loading goes on.
    if (m_pPosMgr)
        placeBody(m_pPosMgr, m_InitPos, m_InitDir);

    if (Item* action = child(parent, "Action"))
    {
        script::VREFT<Item> keep(action);
        action->update();
    }
    call(parent, "MyIsSelf");
    call(parent, "PlayMedia", script::ARGS("fight.wav"));

    Item* gameUi = inWindow(this, "gameui", kUiDepth);
    // Held to the end because LoadingGameOk is called on it far below, after many scripts have
    // run.
    script::VREFT<Item> keepUi(gameUi);
    call(gameUi, "SetId", ints({0, roleId}));
    call(gameUi, "SetMapType", ints({m_MapType, m_AreaId}));

    if (fsmcam::cameraManager(parent))
    {
        if (m_MapType == kVillage)
        {
            ixprobe::getInstance()->traceLevel(446, "摄像机改为村庄视角成功！\n");
            call(parent, "SetCam", ints({0, 1}));
        }
        else
        {
            ixprobe::getInstance()->traceLevel(446, "摄像机改为自由视角成功！\n");
            // SetCamYaw looks the mode up after this call, so the yaw goes to whichever mode is
            // current then. Direction 0 gives kPi / 2, about 1.571, and direction kPi / 2 gives 0.
            call(parent, "SetCam", ints({0, 1}));
            // The entry direction in radians, as the position manager has
            // it, turned into the camera's yaw.
            SetCamYaw(kPi / 2 - double(m_InitDir));
        }
    }

    if (m_ShareDt.rolescp.IsReady())
    {
        const long area = m_ShareDt.rolescp.GetInt(9);
        call(child(parent, "autoPath"), "SetCurArea", script::ARGS(area));
        if (group)
            group->funtoallsub("MyChgArea", script::ARGS(area), nullptr, 0);
    }

    if (logic)
        call(logic->FindUserByDefID(kGuideRoleDef), "OnMouseEnterL");

    call(itemVar(parent, "bodysndmgr"), "ShouldCreate", script::ARGS(1L));
    call(itemVar(parent, "bodyeffmgr"), "ShouldCreate", script::ARGS(1L));

    ixprobe::getInstance()->traceLevel(447, "self创建完成\n");
    NotifyEnterArea();
    call(window, "InitMyData");
    call(group, "EndLoading");
    if (gameUi && CGameStatic::IsBattleMap(m_MapType))
        call(gameUi, "LoadingGameOk");

    g_ViewBattleRoleId = 0;
    ShowIcon();

    if (Item* camera = inWindow(this, "MgrCamera", kUiDepth))
    {
        script::ARGS args("Reset");
        args.add(0L);
        call(camera, "ProcessInput", args);
        call(parent, "chgLastCam", ints({m_MapType, m_EnterParam}));
    }
    call(parent, "SelfInitScp", script::ARGS(long(m_MapType)));
}
