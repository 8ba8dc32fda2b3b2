// CameraMg: view yaw and pitch, the timed shake, volumes and listener
// settings, and the camera manager's update callback.
#include "game/camera/cameramg.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "ixprobe.h"
#include "lm3dcamera.h"
#include "lm3dconvert.h"
#include "lm3dskinmodel.h"
#include "posmgrinterface.h"
#include "soundmgr.h"
#include "window.h"

namespace
{
// Keeps a camera's view as yaw, pitch and a direction vector derived from them, and lays a timed,
// fading shake over the camera's position. Scripts reach it through the member table at the end:
// turn and look calls change the angles and then rebuild the direction, while the target and boss
// setters choose where ResetRote and FaceBoss read positions and headings from. A shake is armed
// by Shakeeye and then carried by OnUpdate, which calls ShakeTick at each interval until the end
// time passes. The saved direction and the shake phase are static, so they outlive a single camera
// item and are shared between cameras.
constexpr float kPi = 3.14159265358979323846f;
// The pitch limits are radians, since the pitch goes straight into sin and cos: about 14 degrees
// up and 49 degrees down.
constexpr float kMaxPitch = 0.25f;
constexpr float kMinPitch = -0.85f;
constexpr float kLookStep = 0.01f;
// A turn call turns at most this much, reached after 40 ms.
constexpr float kRoteStep = 0.06f;
constexpr int32_t kRoteFullMs = 40;
// The interval and amplitude OnUpdate puts back after a shake has run out. Shakeeye replaces both
// with its own arguments, so they do not limit a shake asked for by script.
constexpr int32_t kShakeIntervalMs = 50;
constexpr float kShakeAmplitude = 0.05f;

// Limits both ends, so -1.0 becomes -0.85 and 0.5 becomes 0.25, while values between the limits
// pass unchanged.
float clampPitch(float p)
{
    return p > kMaxPitch ? kMaxPitch : (p < kMinPitch ? kMinPitch : p);
}

// The argument list as one text, for the traces of misused methods.
std::string argsText(script::MemberArgs& a)
{
    // Joins the arguments with commas and no trailing one; an empty list gives an empty text.
    std::string out;
    for (int i = 0; i < a.count(); ++i)
    {
        if (i)
            out += ',';
        out += a.cstr(i);
    }
    return out;
}

// The interface an argument object answers by name; null for a null
// object or one without it.
template <class T> T* interfaceOf(script::MemberArgs& a, int i, const char* name)
{
    script::ScriptObject* o = a.object(i);
    if (!o)
        return nullptr;
    // Two steps can fail here: the object may not answer the name, or its answer may not be a T.
    // Both end in null, so callers need a single test.
    VREF as = o->QueryInterface(name);
    return dynamic_cast<T*>(as.get());
}

// The initialiser runs once with the file's statics and hooks the callback into LogicMap, so the
// hook does not depend on how many cameras exist.
const bool g_callbackInstalled = []
{
    LogicMap::s_cameraUpdate = &CameraUpdateCallback;
    return true;
}();
} // namespace

K3Vector3 CameraMg::s_savedDirection(0, 0, 0);
float CameraMg::s_shakePhase = 0;

// The type row starts as an empty wrapper because SetType calls Open on it without a null test.
// Reading the flag has no effect at run time; it only counts as a use of the constant.
CameraMg::CameraMg() : m_typeRow(new TBDATA::CDBRow()) { (void)g_callbackInstalled; }

CameraMg::~CameraMg() = default;

void CameraMg::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("CameraMg::update enter\n");
    Item::update();
    probe->trace("CameraMg::update leave\n");
}

void CameraMg::OnCreated()
{
    // The copy must come before ResetRote, which rewrites x and z from the yaw and pitch. Of the
    // saved direction only the height y therefore survives into the new camera.
    m_vDirection = s_savedDirection;
    ResetRote(false);
}

bool CameraMg::OnDelete()
{
    // Hands the view on to the next camera, whose OnCreated picks it up. SetOrigDir writes the
    // same static, but this later save replaces it.
    s_savedDirection = m_vDirection;
    return true;
}

// ------------------------------------------------------------ direction

void CameraMg::RecomputeDirection()
{
    // Together with the yaw part this gives a vector of length 1: y is sin(pitch), and x and z
    // share cos(pitch). Pitch 0 and yaw 0 give (1, 0, 0). Call it after any pitch change, because
    // the pitch alters all three parts.
    m_vDirection.y = std::sin(m_fPitch);
    RecomputeYawDirection();
}

void CameraMg::RecomputeYawDirection()
{
    // Leaves y alone, so a turn keeps the view's height even where y came from a saved direction
    // and not from the current pitch.
    const float c = std::cos(m_fPitch);
    m_vDirection.x = c * std::cos(m_fYaw);
    m_vDirection.z = c * std::sin(m_fYaw);
}

void CameraMg::RightRote()
{
    const int64_t now = currentTimeMillis();
    // The step follows the time since the last turn, so the turning speed does not depend on how
    // often a held key calls. A gap of 10 ms turns 10 * 0.06 / 40 = 0.015, a gap of 40 ms the full
    // 0.06. The cut to 40 ms keeps the first call after a pause from jumping.
    int32_t dt = int32_t(uint32_t(now) - uint32_t(m_nLastRoteTime));
    if (dt > kRoteFullMs)
        dt = kRoteFullMs;
    m_fYaw += float(dt) * kRoteStep / float(kRoteFullMs);
    // One subtraction is enough for a yaw that was in range, since a call adds at most 0.06.
    if (m_fYaw > kPi)
        m_fYaw -= 2 * kPi;
    RecomputeYawDirection();
    // Both turn directions share this time stamp, so calling one right after the other does not
    // count the same time twice.
    m_nLastRoteTime = now;
}

void CameraMg::LeftRote()
{
    const int64_t now = currentTimeMillis();
    int32_t dt = int32_t(uint32_t(now) - uint32_t(m_nLastRoteTime));
    if (dt > kRoteFullMs)
        dt = kRoteFullMs;
    // The mirror of RightRote: the same timed step is taken off, and the wrap is at the lower end,
    // so -3.16 becomes about 3.12.
    m_fYaw -= float(dt) * kRoteStep / float(kRoteFullMs);
    if (m_fYaw < -kPi)
        m_fYaw += 2 * kPi;
    RecomputeYawDirection();
    m_nLastRoteTime = now;
}

bool CameraMg::TargetYaw(float& out)
{
    // Every source ends in radians but starts differently: the model's matrix, column 5 of the row
    // as it stands, or the position manager's degrees. False means the chosen source is not there
    // or not ready, and then out is not written.
    switch (m_nTargetLinkKind)
    {
    case 0:
        if (!m_pTargetModel)
            return false;
        {
            const K3Matrix4& w = m_pTargetModel->get_WorldMatrix();
            // Takes the heading from the matrix's third row. Negating both parts and adding pi
            // gives the same heading as the plain row, but in the range 0 to 2 pi instead of -pi
            // to pi. A third row of (1, 0, 0) gives atan2(-1, 0) + pi = pi / 2.
            const float fx = -w._31, fz = -w._33;
            out = std::atan2(fx, fz) + kPi;
        }
        return true;
    case 1:
        if (!m_targetRow || !m_targetRow->IsReady())
            return false;
        out = m_targetRow->GetFloat(5);
        return true;
    case 2:
        if (!m_pPosMgr)
            return false;
        out = m_pPosMgr->GetRote() * kPi / 180.0f;
        return true;
    default:
        return false;
    }
}

void CameraMg::ResetRote(bool pending)
{
    // The reference picks the result's place: with pending set only m_fPendingYaw changes, and the
    // current yaw and direction stay untouched.
    float& v = pending ? m_fPendingYaw : m_fYaw;
    TargetYaw(v);
    // Turns the target's heading, which runs from the z axis, into the view yaw, which runs from
    // the x axis. A target facing 180 degrees gives -pi - pi / 2 = -1.5 pi, wrapped to pi / 2, so
    // the view looks along +z. Facing 0 gives -pi / 2 and a view along -z. One wrap is enough for
    // headings between 0 and 2 pi.
    v = -v - kPi / 2;
    if (v > kPi)
        v -= 2 * kPi;
    else if (v < -kPi)
        v += 2 * kPi;
    // A turn: the height of the direction (a saved one included) stays.
    if (!pending)
        RecomputeYawDirection();
}

void CameraMg::TargetPos(K3Vector3& out)
{
    // A source that is missing or not ready leaves out as the caller set it, so the caller must
    // fill in a start value.
    switch (m_nTargetLinkKind)
    {
    case 0:
        if (m_pTargetModel)
            out = m_pTargetModel->get_Pos();
        break;
    case 1:
        if (m_targetRow && m_targetRow->IsReady())
            out = K3Vector3(m_targetRow->GetFloat(1), m_targetRow->GetFloat(2), m_targetRow->GetFloat(3));
        break;
    case 2:
        if (m_pPosMgr && m_pCamera)
            m_pPosMgr->GetPos(&out.x, &out.y, &out.z);
        break;
    default:
        break;
    }
}

void CameraMg::BossPos(K3Vector3& out)
{
    // Follows the same rule as TargetPos, but knows only the model and the row as sources; any
    // other kind leaves out unchanged.
    if (m_nBossLinkKind == 0)
    {
        if (m_pBossModel)
            out = m_pBossModel->get_Pos();
    }
    else if (m_nBossLinkKind == 1 && m_bossRow && m_bossRow->IsReady())
        out = K3Vector3(m_bossRow->GetFloat(1), m_bossRow->GetFloat(2), m_bossRow->GetFloat(3));
}

void CameraMg::FaceBoss()
{
    K3Vector3 target(0, 0, 0), boss(0, 0, 0);
    TargetPos(target);
    BossPos(boss);
    // Only the ground plane counts: a height difference between target and boss changes neither
    // the heading nor the pitch.
    float dx = boss.x - target.x, dz = boss.z - target.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Standing on the boss gives no heading: the view keeps its own.
    if (!(length > 0))
        return;
    dx /= length;
    dz /= length;
    // Scaling by cos(pitch) keeps the direction's length at 1 together with the y that is already
    // there, so y needs no update.
    const float c = std::cos(m_fPitch);
    m_vDirection.x = c * dx;
    m_vDirection.z = c * dz;
    // Rounding in the division can push dx just past 1 or -1, where acos has no result, hence the
    // limits. acos alone covers 0 to pi; a negative z picks the other half. For dx 0 and dz -1 it
    // gives pi / 2, turned into 3 pi / 2, whose sine is -1 as needed. This yaw can therefore lie
    // above pi, unlike one from ResetRote.
    m_fYaw = std::acos(dx < -1 ? -1 : (dx > 1 ? 1 : dx));
    if (m_vDirection.z < 0)
        m_fYaw = 2 * kPi - m_fYaw;
}

void CameraMg::SetType(int type)
{
    ixprobe* probe = ixprobe::getInstance();
    if (type == m_nCameraType)
    {
        probe->traceLevel(315, "CameraMg::SetType 当前的摄像机和指定的模式一致\n");
        return;
    }
    const int32_t key = type;
    m_typeRow->Open(CGameStatic::kClientDb, "cameradef", 0, &key, 0);
    // The type is taken over only once its row is found. An unknown type therefore leaves the old
    // number in place, and asking for it again repeats the lookup instead of stopping at the
    // equality test above.
    if (m_typeRow->IsReady())
        m_nCameraType = type;
    else
        probe->traceLevel(315, "CameraMg::SetType 当前状态没有在K_G_CLINET_CAMERADEF_CAMERA_TYPE数据库中定义\n");
}

void CameraMg::OpenRoleRow(xref<TBDATA::CDBRow>& row, int roleId)
{
    const int32_t key = roleId;
    // The first call creates the wrapper; later calls reopen the same one with the new role's key.
    // Readers test IsReady, so a role without a row simply gives no position or yaw.
    if (!row)
        row = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "role_pos_rote", 0, &key, 0));
    else
        row->Open(CGameStatic::kServerDb, "role_pos_rote", 0, &key, 0);
}

// ------------------------------------------------------------ shake

bool CameraMg::Shakeeye(script::MemberArgs& a)
{
    // The duration must be above 0 because the fade step below divides by it.
    if (a.count() < 6 || a.toLong(1) <= 0)
        return false;
    Window* window = getWindow();
    Item* manager = window ? window->find("MgrCamera", 20) : nullptr;
    // An end time above 0 marks a running shake. A second request is refused and does not lengthen
    // or replace the first.
    if (!manager || m_nShakeEnd > 0)
        return false;
    // Holds a counted reference to the manager across the script call.
    script::VREFT<Item> keep(manager);
    D3DVECTOR focus{0, 0, 0};
    const script::CFUNRESULT r =
        manager->fun(script::ScrivoObject::hascord("GetFocus", -1), script::Argument(), nullptr);
    // When the focus cannot be read it stays at the origin, and the range is then measured from
    // there.
    if (r.IsCall() && !r.isError() && r.hasValue())
        _FromScriptObject(r.value().get(), focus);
    D3DVECTOR epicentre{0, 0, 0};
    if (script::ScriptObject* at = a.object(0))
        _FromScriptObject(at, epicentre);
    m_nShakeInterval = int32_t(a.toLong(4));
    m_fShakeAmplitude = float(a.toDouble(5));
    const float dx = epicentre.x - focus.x, dy = epicentre.y - focus.y, dz = epicentre.z - focus.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    ixprobe::getInstance()->trace("KsCamera: 震源与玩家之间的距离:[%f]\n", double(distance));
    m_nShakeCount = 0;
    // A distance equal to the range still shakes. Leaving here keeps the end time at or below 0,
    // so OnUpdate stays idle.
    if (distance > float(a.toLong(3)))
        return false;
    const int64_t duration = a.toLong(1);
    m_nShakeDuration = duration;
    // Setting the end time is what arms the shake: OnUpdate does nothing until it is above 0.
    m_nShakeEnd = currentTimeMillis() + duration;
    m_nShakeAxis = int32_t(a.toLong(2));
    // The amplitude lost per millisecond, chosen so that the swing reaches 0 at the end. An
    // amplitude of 0.05 over 1000 ms gives 0.00005.
    m_fShakeStep = m_fShakeAmplitude / float(duration);
    return true;
}

void CameraMg::ShakeTick(int64_t now)
{
    ixprobe* probe = ixprobe::getInstance();
    m_nLastShakeTime = now;
    ++m_nShakeCount;
    probe->trace("KsCamera 本次震动次数:[%d]\n", m_nShakeCount);
    // Axis -1 asks for a random choice of x, y or both. The result is stored, so the rest of the
    // shake keeps the axis drawn at its first tick.
    if (m_nShakeAxis == -1)
        m_nShakeAxis = std::rand() % 3;
    // Each tick moves the phase on by 1 radian, so the sign of the offset changes every few ticks.
    // The phase is never reset: a later shake, even on another camera, goes on from where the last
    // one stopped.
    const float s = std::sin(s_shakePhase);
    s_shakePhase += 1;
    // This is the time since the start: with 1000 ms in all and 400 left, 600 have passed. At
    // amplitude 0.05 the swing is then 0.05 - 600 * 0.00005 = 0.02, before the sine is applied.
    const int64_t elapsed = m_nShakeDuration - (m_nShakeEnd - now);
    const float offset = (m_fShakeAmplitude - float(elapsed) * m_fShakeStep) * s;
    m_fLastOffset = offset;
    float x = 0, y = 0;
    // Axis 0 moves x, 1 moves y and 2 moves both by the same offset; z is left out of the shake.
    if (m_nShakeAxis == 0 || m_nShakeAxis == 2)
        x = offset;
    if (m_nShakeAxis == 1 || m_nShakeAxis == 2)
        y = offset;
    // Checked only now, so the count, phase and last offset move on even while no camera is set.
    if (!m_pCamera)
    {
        probe->traceLevel(313, "CameraMg::Shakeeye 眼睛对象为空!\n");
        return;
    }
    probe->traceLevel(315, "CameraMg::Shakeeye plane_offset=%f,verticle_offset=%f\n", double(y), double(x));
    // The offset is added to the camera's position at this moment, not to one remembered from the
    // start of the shake.
    const K3Vector3 p = m_pCamera->get_Pos();
    m_pCamera->set_Pos(D3DXVECTOR3(p.x + x, p.y + y, p.z));
}

void CameraMg::OnUpdate(unsigned long)
{
    if (m_nShakeEnd <= 0)
        return;
    const int64_t now = currentTimeMillis();
    // At most one tick runs per update, however long the gap was, so slow frames give fewer ticks
    // and no burst to catch up.
    if (now - m_nLastShakeTime >= m_nShakeInterval)
        ShakeTick(now);
    // The tick comes before this test because it still needs the end time and the axis. Resetting
    // the end to -1 frees the camera for the next Shakeeye.
    if (now > m_nShakeEnd)
    {
        m_nShakeInterval = kShakeIntervalMs;
        m_fShakeAmplitude = kShakeAmplitude;
        m_nShakeEnd = -1;
        m_nShakeAxis = -1;
    }
}

// ------------------------------------------------------------ callback

void CameraUpdateCallback(uint8_t moved)
{
    if (Item* body = ownbody::Body())
    {
        // The id is looked up once and kept, since this callback can run very often.
        static const int updateDir = script::ScrivoObject::hascord("UpdateDir", -1);
        script::VREFT<Item> keep(body);
        body->fun(updateDir, script::Argument(), nullptr);
    }
    // The body's direction is refreshed on every call, but the pick is retried only when the
    // caller reports a move.
    if (!moved)
        return;
    if (DisplayMap* display = DisplayMap::GetInstance())
        if (LogicMap* map = display->GetLogicMap())
            map->RetryPick();
}

// ------------------------------------------------------------ script members

namespace
{
using M = script::Members<CameraMg>;
using script::MemberArgs;
using script::Ret;

// "SetMusicVolume" and "SetSndVolume": the sound manager plays into this
// item's window.
Ret setVolume(CameraMg& c, MemberArgs& a, int kind)
{
    if (a.count() < 1)
        return Ret::err();
    // Without a sound manager the volume is dropped and the script still gets ok.
    if (g_SoundMgr)
    {
        if (LM3D_SndParam* param = g_SoundMgr->GetSndParam())
        {
            Window* window = c.getWindow();
            // The window handle is renewed at each volume call and set before the volume itself;
            // an item without a window clears it.
            param->hWnd = window ? window->getHWnd() : nullptr;
        }
        g_SoundMgr->SetMaxVolume(float(a.toDouble(0)), kind);
    }
    return Ret::ok();
}
} // namespace

struct CameraMgMembers
{
    static Ret Name(CameraMg& c, MemberArgs& a)
    {
        if (a.count() >= 1)
            c.setName(a.cstr(0));
        return Ret::ok();
    }
    // Also serves the setter of the same name, which drops this answer and reports true. The
    // number is stored unchecked: a kind other than 0, 1 or 2 gives neither position nor yaw.
    static Ret LinkType(CameraMg& c, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        c.m_nTargetLinkKind = int32_t(a.toLong(0));
        return Ret::ok();
    }
    static const script::MemberTable& Table()
    {
        // Built once and shared by all cameras, so the handlers work only through the camera
        // passed to them.
        static const script::MemberTable t = script::MemberTable::make<CameraMg, Item>({
            M::method("Commit",
                      [](CameraMg&, MemberArgs& a)
                      {
                          if (a.count() == 2)
                          {
                              (void)a.toLong(0);
                              (void)a.toLong(1);
                          }
                          return Ret::ok();
                      })
                .doc("does nothing"),
            M::method("SetBossDbrowById",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          c.OpenRoleRow(c.m_bossRow, int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(role id) the boss position comes from the role's \"role_pos_rote\" row"),
            M::method("SetMusicVolume", [](CameraMg& c, MemberArgs& a) { return setVolume(c, a, 0); })
                .doc("(volume) the sound manager's music volume"),
            M::method("SetSndVolume", [](CameraMg& c, MemberArgs& a) { return setVolume(c, a, 1); })
                .doc("(volume) the sound manager's effect volume"),
            M::method("SetListen",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          c.m_nListen = int32_t(a.toLong(0));
                          return Ret::ok();
                      })
                .doc("(value) the 3D listener's on/off value"),
            M::method("SetDistanceFactor",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          const float v = float(a.toDouble(0));
                          // A value outside the range is ignored, not clamped, and the script
                          // still gets ok. The three setters below treat their ranges in the same
                          // way.
                          if (v > 0)
                              c.m_fDistanceFactor = v;
                          return Ret::ok();
                      })
                .doc("(factor) the 3D listener's distance factor, taken when above 0"),
            M::method("SetDopplerFactor",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          const float v = float(a.toDouble(0));
                          if (v >= 0 && v <= 10)
                              c.m_fDopplerFactor = v;
                          return Ret::ok();
                      })
                .doc("(factor) the 3D listener's Doppler factor, taken within 0..10"),
            M::method("SetRolloffFactor",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          const float v = float(a.toDouble(0));
                          if (v >= 0 && v <= 10)
                              c.m_fRolloffFactor = v;
                          return Ret::ok();
                      })
                .doc("(factor) the 3D listener's roll-off factor, taken within 0..10"),
            M::method("SetVelocityParam",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          const float v = float(a.toDouble(0));
                          if (v >= 0 && v <= 1)
                              c.m_fVelocityParam = v;
                          return Ret::ok();
                      })
                .doc("(value) the 3D listener's velocity parameter, taken within 0..1"),
            M::method("SetCamera",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // Null is accepted here and detaches the camera, while the model and
                          // item setters below refuse it and keep what they had.
                          c.m_pCamera = interfaceOf<LM3D_Camera>(a, 0, "LM3D_Camera");
                          return Ret::ok();
                      })
                .doc("(camera or null) the camera object a shake moves"),
            M::method("SetTargetFuncRec",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          Item* item = a.count() >= 1 ? interfaceOf<Item>(a, 0, "Item") : nullptr;
                          if (!item)
                              return Ret::err();
                          c.m_pFuncRecItem = item;
                          return Ret::ok();
                      })
                .doc("(item) stores the target's function-record item"),
            M::method("SetTargetDbrowById",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          c.OpenRoleRow(c.m_targetRow, int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(role id) the target position and yaw come from the role's \"role_pos_rote\" row"),
            M::method("SetTargetDbrow",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          // A row reaches scripts only inside an object that
                          // is also the row wrapper.
                          script::ScriptObject* o = a.count() >= 1 ? a.object(0) : nullptr;
                          auto* row = dynamic_cast<TBDATA::CDBRow*>(o);
                          if (!row)
                              return Ret::err();
                          c.m_targetRow = xref<TBDATA::CDBRow>(row);
                          return Ret::ok();
                      })
                .doc("(row) the target position and yaw come from the row"),
            M::method("SetTargetPointer",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          auto* model = a.count() >= 1 ? interfaceOf<LM3D_SkinModel>(a, 0, "LM3D_SkinModel") : nullptr;
                          if (!model)
                              return Ret::err();
                          c.m_pTargetModel = model;
                          return Ret::ok();
                      })
                .doc("(skin model) the target model"),
            M::method("SetBossPointer",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          auto* model = a.count() >= 1 ? interfaceOf<LM3D_SkinModel>(a, 0, "LM3D_SkinModel") : nullptr;
                          if (!model)
                              return Ret::err();
                          c.m_pBossModel = model;
                          return Ret::ok();
                      })
                .doc("(skin model) the boss model"),
            M::method("SetOnuse",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          c.m_bInUse = a.toLong(0) != 0;
                          return Ret::ok();
                      })
                .doc("(flag) stores the in-use flag"),
            M::method("RightRote",
                      [](CameraMg& c, MemberArgs&)
                      {
                          c.RightRote();
                          return Ret::ok();
                      })
                .doc("turns the view right, by at most 0.06 a call (full after 40 ms)"),
            M::method("LeftRote",
                      [](CameraMg& c, MemberArgs&)
                      {
                          c.LeftRote();
                          return Ret::ok();
                      })
                .doc("turns the view left, by at most 0.06 a call (full after 40 ms)"),
            M::method("ResetRote",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          // Only a call with exactly one argument chooses; any other count means
                          // pending, so the visible view does not turn.
                          c.ResetRote(a.count() == 1 ? a.toLong(0) != 0 : true);
                          return Ret::ok();
                      })
                .doc("([flag]) the view yaw behind the target: pending (flag 1, default) or at once (0)"),
            M::method("FaceBoss",
                      [](CameraMg& c, MemberArgs&)
                      {
                          c.FaceBoss();
                          return Ret::ok();
                      })
                .doc("turns the view from the target to the boss"),
            M::method("UpLook",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          c.m_fPitch += a.count() == 1 ? float(a.toDouble(0)) : kLookStep;
                          if (c.m_fPitch > kMaxPitch)
                              c.m_fPitch = kMaxPitch;
                          // The pitch feeds all three parts of the direction, so the full rebuild
                          // is needed, not just the yaw part that the turn calls use.
                          c.RecomputeDirection();
                          return Ret::ok();
                      })
                .doc("([step]) raises the pitch (0.01 by default), at most 0.25"),
            M::method("DownLook",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          c.m_fPitch -= a.count() == 1 ? float(a.toDouble(0)) : kLookStep;
                          if (c.m_fPitch < kMinPitch)
                              c.m_fPitch = kMinPitch;
                          c.RecomputeDirection();
                          return Ret::ok();
                      })
                .doc("([step]) lowers the pitch (0.01 by default), at least -0.85"),
            M::method("SetRoteKey",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          // Any count other than three leaves the stored keys unchanged and still
                          // answers ok.
                          if (a.count() == 3)
                              for (int i = 0; i < 3; ++i)
                                  c.m_roteKeys[i] = int32_t(a.toLong(i));
                          return Ret::ok();
                      })
                .doc("(three key codes) stores the rotation keys"),
            M::method("SetMyType",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          ixprobe::getInstance()->traceLevel(311, "CameraMg::FUN_SETMYTYPE param=%s\n",
                                                             argsText(a).c_str());
                          if (a.count() == 2)
                          {
                              // The two-argument form acts only when its second value equals the
                              // camera's own filter; otherwise the call is ignored and still
                              // answers ok.
                              if (a.toLong(1) == c.m_nTypeFilter)
                                  c.SetType(int(a.toLong(0)));
                          }
                          else if (a.count() == 1)
                              c.SetType(int(std::strtol(a.cstr(0), nullptr, 10)));
                          return Ret::ok();
                      })
                .doc("(type text) or (type, -1): the camera type, when \"cameradef\" has its row"),
            M::method("SetOrigDir",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() == 2)
                          {
                              c.m_fYaw = float(a.toDouble(0));
                              c.m_fPitch = float(a.toDouble(1));
                              c.RecomputeDirection();
                              // The direction must be rebuilt first, or the static would receive
                              // the view from before this call.
                              CameraMg::s_savedDirection = c.m_vDirection;
                          }
                          else if (a.count() < 2)
                              ixprobe::getInstance()->traceLevel(311, "CameraMg::FUN_SETORIGDIR %s\n",
                                                                 argsText(a).c_str());
                          return Ret::ok();
                      })
                .doc("(yaw, pitch) sets the view unclamped and saves its direction for the next camera item"),
            M::method("SetPosMgr",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          Item* item = a.count() >= 1 ? interfaceOf<Item>(a, 0, "Item") : nullptr;
                          if (!item)
                              return Ret::err();
                          void* out = nullptr;
                          // An item without this interface clears the position manager and still
                          // answers ok; TargetYaw and TargetPos both test for null.
                          if (!item->QueryInterface2(PosmgrInterface::kId, &out))
                              out = nullptr;
                          c.m_pPosMgr = static_cast<PosmgrInterface*>(out);
                          return Ret::ok();
                      })
                .doc("(item) the position manager of the followed body"),
            M::method("StopShake",
                      [](CameraMg& c, MemberArgs&)
                      {
                          // Clearing the end time is enough: OnUpdate stops at its first test, and
                          // the next Shakeeye that starts sets the interval, amplitude, axis and
                          // step anew.
                          c.m_nShakeEnd = -1;
                          return Ret::ok();
                      })
                .doc("ends the running shake at once"),
            M::method("Shakeeye",
                      [](CameraMg& c, MemberArgs& a) { return c.Shakeeye(a) ? Ret::ok() : Ret::err(); })
                .doc("(epicentre, duration, axis, range, interval, amplitude) shakes the camera when the view's "
                     "focus is within the range; CFUN_ERR while one runs, without \"MgrCamera\" or out of range"),
            M::method("name", &CameraMgMembers::Name).doc("(text) the item's name"),
            M::method("LinkType", &CameraMgMembers::LinkType)
                .doc("(kind) the target's source: 0 model, 1 row, 2 position manager"),
            M::method("SetPitch",
                      [](CameraMg& c, MemberArgs& a)
                      {
                          if (a.count() >= 1)
                          {
                              c.m_fPitch = clampPitch(float(a.toDouble(0)));
                              c.RecomputeDirection();
                          }
                          return Ret::ok();
                      })
                .doc("(pitch) the view pitch, clamped to -0.85..0.25"),
            M::method("GetRote", [](CameraMg& c, MemberArgs&) { return Ret::real(c.m_fYaw); })
                .doc("the view yaw"),
            M::setter("name", [](CameraMg& c, MemberArgs& a) { return Name(c, a), true; }),
            M::setter("LinkType", [](CameraMg& c, MemberArgs& a) { return LinkType(c, a), true; }),
        });
        return t;
    }
};

const script::MemberTable& CameraMg::scriptMemberTable()
{
    return CameraMgMembers::Table();
}
