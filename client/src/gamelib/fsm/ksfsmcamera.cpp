// KsFsm's camera script methods: the view turned, reset and shaken, the
// follow camera handed to a chosen NPC or the boss and back, the view (and
// outside attacks the body) turned towards the boss, the free view.
//
// The machine reaches three camera objects by name and only through their
// script methods: the window's camera manager "MgrCamera", the camera
// manager of the body's variable "__cam" (whose free mode comes as a handle
// of the native-object table, resolved for the call) and the window's game
// camera "MyCamera". A missing camera object is no error: the method does
// nothing and answers CFUN_OK unless its row says otherwise. While the climb
// checker is busy the climb owns the camera, and the methods that turn or
// reset the view leave it alone.
#include "ksfsmcamera.h"

#include <cmath>
#include <string>

#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "ksfsm.h"
#include "ksfsmmembers.h"
#include "lm3dcamera.h"
#include "lm3dconvert.h"
#include "posmgrinterface.h"
#include "qfxnativeobjects.h"
#include "speelcheckinterface.h"
#include "viewrig.h"
#include "window.h"

namespace fsmcam
{
namespace
{
constexpr int kGetModeIf = script::idOf("GetModeIf");
} // namespace

Item* cameraManager(Item* parent)
{
    if (!parent)
        return nullptr;
    script::ScriptObject* cam = parent->getObjectOfValue("__cam");
    if (!cam)
        return nullptr;
    VREF asItem = cam->QueryInterface("Item");
    return dynamic_cast<Item*>(asItem.get());
}

VViewRig::ICcFree* askMode(Item* cam)
{
    script::CFUNRESULT r = cam->fun(kGetModeIf, script::ARGS(0L));
    if (!r.hasValue())
        return nullptr;
    return static_cast<VViewRig::ICcFree*>(
        qfx::NativeObjectTable::instance().find(r.value()->to_long(), VViewRig::kCcFreeType));
}

VViewRig::ICcFree* cameraMode(Item* parent, Item* cam)
{
    if (VViewRig::ICcFree* mode = askMode(cam))
        return mode;
    parent->scriptprc("SetCam", script::ARGS(0L, 1L));
    return askMode(cam);
}
} // namespace fsmcam

namespace
{
using M = script::Members<KsFsm>;
using script::MemberArgs;
using script::Ret;

constexpr int kSetChar = script::idOf("SetChar");
constexpr int kGetMode = script::idOf("GetMode");
constexpr int kYaw = script::idOf("Yaw");
constexpr int kPitch = script::idOf("Pitch");
constexpr int kProcessInput = script::idOf("ProcessInput");
constexpr int kShakeeye = script::idOf("Shakeeye");
constexpr int kGetMapType = script::idOf("GetMapType");

// The boss-facing angles keep the single-precision pi and the double 180.
constexpr float kPi = 3.1415927f;

// The shake's defaults: range, interval and amplitude.
constexpr long kShakeRange = 50;
constexpr long kShakeInterval = 0;
constexpr double kShakeAmplitude = 0.05;

// A first rotation step more than this many ms after the last one turns by
// nothing; later ones by kRotePerMs per elapsed ms.
constexpr int64_t kRoteGapMs = 50;
constexpr float kRotePerMs = 0.05f;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

Item* windowItem(KsFsm& f, const char* name, int depth)
{
    Window* window = f.getWindow();
    return window ? window->find(name, depth) : nullptr;
}

bool climbBusy(KsFsm& f)
{
    SpeelCheckInterface* speel = f.ClimbChecker();
    return speel && speel->IsBusy();
}

// The camera manager's "GetMode" is the free mode (0), the one in which
// the machine may shake, reset and face the boss.
bool inFreeMode(Item* camMgr)
{
    const script::CFUNRESULT r = camMgr->fun(kGetMode, script::Argument());
    return r.hasValue() && r.value()->to_long() == 0;
}

script::ARGS number(double v)
{
    script::ARGS args;
    args.add(v);
    return args;
}

// "ProcessInput"(what, value) of the camera manager.
template <class V> void processInput(Item* camMgr, const char* what, V value)
{
    script::ARGS args(what);
    args.add(value);
    camMgr->fun(kProcessInput, args);
}

Ret teachResetCam(KsFsm& f, MemberArgs&)
{
    Item* parent = f.getParent();
    Item* cam = fsmcam::cameraManager(parent);
    Item* self = windowItem(f, "selfcharacter", 10);
    Item* character = self ? self->getParent() : nullptr;
    if (!cam || !character)
        return Ret::err();
    script::VREFT<Item> keep(cam);
    cam->fun(kSetChar, script::ARGS(character));
    VViewRig::ICcFree* mode = fsmcam::cameraMode(parent, cam);
    if (!mode)
        return Ret::err();
    // Back to what the boss camera kept: distance, pitch, yaw.
    const float* saved = f.BossCam();
    mode->SetDist(saved[0]);
    mode->SetPitch(saved[1]);
    mode->SetYaw(saved[2]);
    return Ret::ok();
}

Ret freecCam(KsFsm& f, MemberArgs&)
{
    auto* map = dynamic_cast<CS_MapInterface*>(f.LogicMapItem());
    if (!map || map->GetMapType() == 2)
        return Ret::err();
    Item* parent = f.getParent();
    if (parent && parent->getObjectOfValue("__cam"))
    {
        probe()->traceLevel(446, "摄像机改为自由视角成功！\n");
        f.ClearCameraTarget();
        parent->scriptprc("SetCam", script::ARGS(0L, 1L));
    }
    return Ret::ok();
}

// The epicentre "x,y,z" from the role's stored position, each truncated.
std::string storedPositionText(int32_t roleId)
{
    TBDATA::CDBRow row(CGameStatic::kServerDb, "role_pos_rote", 0, &roleId, 0);
    long v[3] = {0, 0, 0};
    if (row.IsReady())
        for (int i = 0; i < 3; ++i)
            v[i] = long(row.GetFloat(1 + i));
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]);
}

Ret shakemyEye(KsFsm& f, MemberArgs& a)
{
    const int n = a.count();
    if (n < 1)
        return Ret::err();
    // The axis comes with two arguments; range, interval and amplitude only
    // all three together, so a call with three or four reads no more than
    // the axis.
    const long duration = a.toLong(0);
    const long axis = n >= 2 ? a.toLong(1) : -1;
    const bool full = n >= 5;
    const long range = full ? a.toLong(2) : kShakeRange;
    const long interval = full ? a.toLong(3) : kShakeInterval;
    const double amplitude = full ? a.toDouble(4) : kShakeAmplitude;

    Item* camMgr = windowItem(f, "MgrCamera", 5);
    if (!camMgr || !inFreeMode(camMgr))
        return Ret::ok();
    Item* eye = windowItem(f, "MyCamera", 5);
    if (!eye)
        return Ret::ok();
    script::ARGS args(storedPositionText(f.RoleId()).c_str());
    args.add(duration);
    args.add(axis);
    args.add(range);
    args.add(interval);
    args.add(double(float(amplitude)));
    eye->fun(kShakeeye, args);
    return Ret::ok();
}

Ret roteCamera(KsFsm& f, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const long direction = a.toLong(0);
    if (Item* parent = f.getParent())
        if (Item* self = parent->find("selfcharacter", 0))
        {
            const script::CFUNRESULT r = self->fun(kGetMapType, script::Argument());
            if (r.hasValue() && r.value()->to_long() == 1)
                return Ret::ok();
        }
    if (climbBusy(f))
        return Ret::ok();

    const int64_t now = f.currentTimeMillis();
    Window* window = f.getWindow();
    const int fps = window ? window->getCurFps() : 0;
    probe()->trace("tmGap  dwCurFps = [%d]\n", fps);
    if (fps == 0)
        return Ret::err();
    int64_t& last = f.CameraTime();
    probe()->trace("curTm - m_tmCamera = [%d]\n", int(now - last));
    if (now - last > kRoteGapMs)
        last = now;
    float step = float(now - last);
    probe()->trace("tmGap = %f  curTm = %I64d  m_tmInput = %I64d \n", double(step), now, last);
    last = now;
    step *= kRotePerMs;
    Item* camMgr = windowItem(f, "MgrCamera", 5);
    probe()->trace("tmGap1 = %f  rotetype = %d pCamMgr = %x\n", double(step), int(direction),
                   unsigned(reinterpret_cast<uintptr_t>(camMgr)));
    if (!camMgr)
        return Ret::ok();
    script::VREFT<Item> keep(camMgr);
    switch (direction)
    {
    case 1:
        camMgr->fun(kYaw, number(step));
        break;
    case 2:
        camMgr->fun(kYaw, number(-step));
        break;
    case 3:
        camMgr->fun(kPitch, number(step));
        break;
    case 4:
        camMgr->fun(kPitch, number(-step));
        break;
    default:
        break;
    }
    return Ret::ok();
}

Ret resetCamera(KsFsm& f, MemberArgs& a)
{
    const long value = a.count() == 1 ? a.toLong(0) : 1;
    if (climbBusy(f))
        return Ret::ok();
    if (Item* camMgr = windowItem(f, "MgrCamera", 5))
        processInput(camMgr, "Reset", value);
    return Ret::ok();
}

Ret camearaFaceboss(KsFsm& f, MemberArgs&)
{
    auto* map = dynamic_cast<LogicMap*>(f.LogicMapItem());
    if (!map)
        return Ret::err();
    std::vector<std::pair<int, Item*>> bosses;
    const int n = map->GetBosses(bosses);
    Item* camMgr = windowItem(f, "MgrCamera", 5);
    if (!camMgr)
        return Ret::ok();
    script::VREFT<Item> keep(camMgr);
    if (!inFreeMode(camMgr))
        return Ret::ok();
    if (n == 0)
    {
        processInput(camMgr, "Reset", 1L);
        return Ret::ok();
    }
    // Only a boss of the owner's own area (rolescp column 9).
    const int32_t bossId = bosses.front().first;
    TBDATA::CDBRow bossRole(CGameStatic::kServerDb, "rolescp", 0, &bossId, 0);
    if (!bossRole.IsReady())
        return Ret::err();
    const int32_t ownId = f.RoleId();
    TBDATA::CDBRow ownRole(CGameStatic::kServerDb, "rolescp", 0, &ownId, 0);
    if (!ownRole.IsReady())
        return Ret::err();
    if (bossRole.GetInt(9) != ownRole.GetInt(9) || f.Database().empty())
        return Ret::ok();
    TBDATA::CDBRow bossPos(CGameStatic::kServerDb, "role_pos_rote", 0, &bossId, 0);
    if (!bossPos.IsReady())
        return Ret::err();
    // Without a position manager the body stands nowhere to turn from.
    PosmgrInterface* pm = f.Posmgr();
    if (!pm)
        return Ret::ok();
    float x = 0, y = 0, z = 0;
    pm->GetPos(&x, &y, &z);
    const float angle = std::atan2(bossPos.GetFloat(1) - x, bossPos.GetFloat(3) - z) - kPi;
    // An attack state has its own facing: only the view turns then.
    const int32_t index = f.CurIndex();
    TBDATA::CDBRow attack(f.Database().c_str(), "attdef", 0, &index, 0);
    if (!attack.IsReady())
        pm->SetRoteAndSync(float(double(angle) * 180.0 / double(kPi)));
    processInput(camMgr, "SetYaw", double(kPi * 3.0f / 2.0f - angle));
    return Ret::ok();
}
} // namespace

std::vector<script::MemberEntry> fsmCameraMembers()
{
    return {
        M::method("BindingNpcCamera",
                  [](KsFsm& f, MemberArgs&)
                  {
                      f.LookAtRoleById(f.LockedNpc());
                      return Ret::ok();
                  })
            .doc("() the follow camera looks at the NPC LockNPCSelect chose"),
        M::method("GetCamraPos",
                  [](KsFsm& f, MemberArgs&)
                  {
                      D3DXVECTOR3 p(0, 0, 0);
                      if (LM3D_Camera* camera = GetCameraFromItem(&f))
                      {
                          const K3Vector3& at = camera->get_Pos();
                          p = D3DXVECTOR3(at.x, at.y, at.z);
                      }
                      return Ret(script::CFUNRESULT(_ToScriptObject(p)));
                  })
            .doc("() the position of the scene's camera; (0, 0, 0) without one"),
        M::method("TeachResetCam", teachResetCam)
            .doc(
                "() the camera follows the own character again with the distance, pitch and yaw TeachBossCam "
                "kept; CFUN_ERR without __cam, the own character or a free mode"),
        M::method("TeachBossCam",
                  [](KsFsm& f, MemberArgs&)
                  {
                      f.SetBossCam();
                      return Ret::ok();
                  })
            .doc("() keeps the free mode's distance, pitch and yaw and points the camera at the boss"),
        M::method("LockNPCSelect",
                  [](KsFsm& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.SetLockedNpc(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) the NPC BindingNpcCamera and the lock camera take"),
        M::method("FreecCam", freecCam)
            .doc("() the free view: the lock target dropped, the body's SetCam(0, 1); CFUN_ERR without the "
                 "logic map or on a map of type 2"),
        M::method("SearchNpcCam",
                  [](KsFsm& f, MemberArgs& a)
                  {
                      f.LockNPCCamra(a.count() == 1 ? int(a.toLong(0)) : 0);
                      return Ret::ok();
                  })
            .doc("([mode]) 1 locks or frees the chosen NPC, else the next near NPC"),
        M::method("ShakemyEye", shakemyEye)
            .doc("(duration [, axis [, range, interval, amplitude]]) MyCamera shakes at the own stored "
                 "position "
                 "while MgrCamera is in mode 0; axis -1, range 50, interval 0, amplitude 0.05 by default"),
        M::method("RoteCamera", roteCamera)
            .doc("(direction) 1/2 yaw, 3/4 pitch MgrCamera by 0.05 per ms since the last call (0 after 50 "
                 "ms); "
                 "CFUN_ERR at 0 frames per second"),
        M::method("ResetCamera", resetCamera)
            .doc(
                "([value]) MgrCamera's ProcessInput(\"Reset\", value), 1 by default; nothing while climbing"),
        M::method("CamearaFaceboss", camearaFaceboss)
            .doc("() the view (outside attacks the body too) turns to the boss of the own area; no boss "
                 "resets "
                 "the view; CFUN_ERR without the logic map or a needed row"),
    };
}
