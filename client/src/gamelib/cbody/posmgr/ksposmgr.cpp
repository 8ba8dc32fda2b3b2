// KsPosmgr: turning, offsets applied to the physics body, and the pose
// messages.
#include "ksposmgr.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "lm3dcamera.h"
#include "lumofile.h"
#include "model/movdescrw.h"
#include "msgsendinterface.h"
#include "system.h"

namespace
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegPerRad = 180.0f / kPi;
constexpr float kRadPerDeg = kPi / 180.0f;
// Marks m_lastSentYaw as unset; NetSendPose compares with it exactly and then skips its threshold
// test.
constexpr float kNothingSent = 3.4028235e38f;
// Offset times from scripts and files, kept where their differences stay
// on the timelines' axis.
constexpr float kTimeLimit = 1.0e9f;
// Offsets read from a movement description: far beyond any map, and small
// enough that their sums stay finite.
constexpr float kValueLimit = 1.0e6f;

int toMs(float t)
{
    // NaN alone differs from itself. It would pass through the clamp unchanged, and its conversion
    // to int is undefined.
    if (!(t == t))
        return 0;
    return int(std::clamp(t, -kTimeLimit, kTimeLimit));
}

float finiteOr0(float v)
{
    // Infinities become 0 here, not the limit; only finite values are clamped.
    if (!std::isfinite(v))
        return 0.0f;
    return std::clamp(v, -kValueLimit, kValueLimit);
}

// Little-endian half float, made by the D3DX layer.
void putHalf(uint8_t*& p, float v)
{
    const uint16_t bits = D3DXFloat32To16(v).value;
    *p++ = uint8_t(bits & 0xff);
    *p++ = uint8_t(bits >> 8);
}

void putFloat(uint8_t*& p, float v)
{
    // Shifting the copied bits out from the low end gives little-endian bytes whatever the host's
    // own order is.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        *p++ = uint8_t(bits >> (8 * i));
}

ixprobe* probe()
{
    return ixprobe::getInstance();
}
} // namespace

KsPosmgr::KsPosmgr() : m_offsets(this) {}

// A lift still running ends while the body link is alive: the timelines
// outlive the link among the members.
KsPosmgr::~KsPosmgr()
{
    ClearOffset(1);
}

void KsPosmgr::OnCreated()
{
    m_camera = GetCameraFromItem(this);
    Item::OnCreated();
}

bool KsPosmgr::OnDelete()
{
    // The body gets its gravity back.
    ClearOffset(1);
    // Dropped only after ClearOffset, because giving the gravity back goes through this link.
    m_physics = nullptr;
    m_camera = nullptr;
    m_sender = nullptr;
    return Item::OnDelete();
}

int KsPosmgr::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == PosmgrInterface::kId)
    {
        *out = static_cast<PosmgrInterface*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

void KsPosmgr::update()
{
    xprobescope scope(__FILE__, __LINE__, "KsPosmgr::update");
    Item::update();
}

void KsPosmgr::OnUpdate(unsigned long updateCount)
{
    if (m_selfUpdate)
    {
        const int64_t now = System::currentTimeMillis();
        if (m_lastTick == 0)
            m_lastTick = now;
        // The first update measures 0 ms. A clock set back also counts as 0, and the upper bound
        // keeps the cast to int in range.
        const int64_t dt = std::clamp<int64_t>(now - m_lastTick, 0, INT32_MAX);
        m_lastTick = now;
        UpdateOffset(int(dt));
        ApplyOffset(1, 1, 1);
    }
    Item::OnUpdate(updateCount);
}

// ---- angles ----

float KsPosmgr::AngleDiff(float from, float to)
{
    // The shortest signed turn, in [-180, 180). From 350 to 20: 20 - 350 + 180 = -150, fmod leaves
    // -150, adding 360 gives 210, and the result is 30. The correction is needed because fmod
    // keeps the sign of its first argument. An exact half turn comes out as -180.
    float d = std::fmod(to - from + 180.0f, 360.0f);
    if (d < 0)
        d += 360.0f;
    return d - 180.0f;
}

float KsPosmgr::CamYawOf(const D3DXMATRIX* view)
{
    D3DXMATRIX inv;
    // The inverse of a view matrix holds the camera's world axes in its rows, the third being the
    // view direction. Without a view, or with one that can't be inverted, the identity stands in
    // and the yaw is 0.
    D3DXMatrixIdentity(&inv);
    if (view && !D3DXMatrixInverse(&inv, nullptr, view))
        D3DXMatrixIdentity(&inv);
    float x = inv._31, z = inv._33;
    if (std::sqrt(x * x + z * z) < 0.001f)
    {
        // Looking straight up or down: the camera's up axis points ahead.
        x = inv._21;
        z = inv._23;
    }
    // Yaw counts from +Z towards +X: a direction of (0, 1) in x, z gives 0 and (1, 0) gives 90.
    // The result lies between -90 and 270, so compare it through AngleDiff.
    return (kPi / 2 - std::atan2(z, x)) * kDegPerRad;
}

float KsPosmgr::GetCamYaw() const
{
    return CamYawOf(m_camera ? &m_camera->get_ViewMatrix() : nullptr);
}

float KsPosmgr::PhysYawDeg() const
{
    IPhysics4Game* body = m_physics.Get();
    return body ? body->IPhy_GetYawTotal() * kDegPerRad : 0.0f;
}

// ---- turning ----

void KsPosmgr::KeyRote(float keyDir)
{
    // Written as a negated range so that NaN is refused as well.
    if (!(keyDir >= 0 && keyDir <= 360) || !m_physics.Get())
        return;
    const float goal = GetCamYaw() + keyDir;
    // A key held in the same direction ends here, so it doesn't restart a turn already under way.
    if (std::fabs(AngleDiff(m_targetYaw, goal)) < 0.01f)
        return;
    // Measured from where the body is now, not from m_targetYaw, since an earlier turn may be only
    // half done.
    const float d = AngleDiff(PhysYawDeg(), goal);
    if (std::fabs(d) < 60)
    {
        SetRoteImm(goal);
        probe()->trace("【PosMgr】KeyRote Imm Inc(%f)\n", d);
        NetSendPose("M1", 0);
        return;
    }
    m_targetYaw = goal;
    // Time grows with the angle, so the turning speed stays constant: 90 degrees with a gap of 20
    // take 90 * 20 / 20 = 90 ms.
    const float time = std::fabs(d) * 20 / m_roteGap;
    ClearOffset(2);
    // The turn is a pair of keys, no angle at time 0 and the whole angle at its end. The old angle
    // keys must be cleared first or they would mix with these.
    SetAngOff(0, 0);
    SetAngOff(time, d * kRadPerDeg);
    probe()->trace("【PosMgr】KeyRote Ip Inc(%f) Gap(%f) Tm(%f)\n", d, m_roteGap, time);
    NetSendPose("M1", time);
}

float KsPosmgr::GetKeyTurn(float keyDir)
{
    if (!m_physics.Get() || keyDir > 360)
        return 0.0f;
    // The turn from the body's yaw to the direction opposite the key, without changing any state.
    // With the camera at 90, key 270 and the body at 200: k is 450 - 360 = 90, r is 90 + 90 - 200
    // = -20, returned as 340.
    float k = keyDir + 180;
    if (k > 360)
        k -= 360;
    float r = GetCamYaw() + k - PhysYawDeg();
    if (r > 360)
        r -= 360;
    if (r < 0)
        r += 360;
    return r;
}

void KsPosmgr::SetRote(float yaw, float timeMs)
{
    IPhysics4Game* body = m_physics.Get();
    if (!body)
        return;
    m_targetYaw = yaw;
    ClearOffset(2);
    // Practically no time means the body is set at once, without keys. Neither way sends a
    // message; RoteTo is the variant that does.
    if (timeMs < 0.00001f)
    {
        body->IPhy_SetDir(yaw * kRadPerDeg);
        return;
    }
    const float d = AngleDiff(PhysYawDeg(), yaw);
    SetAngOff(0, 0);
    SetAngOff(timeMs, d * kRadPerDeg);
}

void KsPosmgr::RoteTo(float timeMs, float yaw)
{
    if (!m_physics.Get())
        return;
    m_targetYaw = yaw;
    ClearOffset(2);
    const float d = AngleDiff(PhysYawDeg(), yaw);
    SetAngOff(0, 0);
    SetAngOff(timeMs, d * kRadPerDeg);
    NetSendPose("M1", timeMs);
}

void KsPosmgr::AiRote(float stepRad)
{
    IPhysics4Game* body = m_physics.Get();
    if (!body)
        return;
    // The target moves along with the body, so a later GetRote or pose message doesn't fall back
    // to the direction before this step.
    m_targetYaw += stepRad * kDegPerRad;
    body->IPhy_SetAngStep(stepRad);
    // This message carries the body's yaw, not m_targetYaw, and has no threshold.
    NetSendRotation();
    probe()->trace("【Sync】AiRote: %f, %f\n", stepRad, PhysYawDeg());
}

void KsPosmgr::AddRote(float stepRad)
{
    IPhysics4Game* body = m_physics.Get();
    if (!body)
        return;
    m_targetYaw += stepRad * kDegPerRad;
    body->IPhy_SetAngStep(stepRad);
}

float KsPosmgr::GetRote()
{
    // Under key input the goal is reported, so callers don't see the intermediate angles of a
    // running turn.
    if (m_keyInput || !m_physics.Get())
        return m_targetYaw;
    return PhysYawDeg();
}

void KsPosmgr::SetRoteImm(float yaw)
{
    ClearOffset(2);
    m_targetYaw = yaw;
    if (IPhysics4Game* body = m_physics.Get())
        body->IPhy_SetDir(yaw * kRadPerDeg);
}

void KsPosmgr::SetRoteAndSync(float yaw)
{
    // The yaw is set first because NetSendPose sends m_targetYaw. Nothing goes out when it is
    // within m_syncThreshold of the last yaw sent.
    SetRoteImm(yaw);
    NetSendPose("M1", 0);
}

void KsPosmgr::SetOffScale(float totalRad)
{
    // Stretches the pending turn to a new total: a sum of 0.5 and a total of 1.0 scale it by 2.
    // Sums up to about one degree are left alone, as dividing by them would give huge or infinite
    // factors.
    const float sum = m_offsets.AngleSum();
    if (std::fabs(sum) > 0.017453292f)
        m_offsets.Scale(2, totalRad / sum);
}

// ---- placing ----

void KsPosmgr::GetPos(float* x, float* y, float* z)
{
    IPhysics4Game* body = m_physics.Get();
    if (!body)
        return;
    D3DXVECTOR3 p(0, 0, 0);
    body->IPhy_GetPos(&p);
    if (x)
        *x = p.x;
    if (y)
        *y = p.y;
    if (z)
        *z = p.z;
}

void KsPosmgr::SetPosAndSync(const D3DXVECTOR3* pos)
{
    IPhysics4Game* body = m_physics.Get();
    if (!body || !pos)
        return;
    // Must come before the send, which reads the position back from the body.
    body->IPhy_SetPos(*pos);
    NetSendPosition(0);
}

void KsPosmgr::SetPosImm(const D3DXVECTOR3* pos)
{
    ClearOffset(5);
    IPhysics4Game* body = m_physics.Get();
    if (body && pos)
        body->IPhy_SetPos(*pos);
}

// ---- offsets ----

void KsPosmgr::ApplyOffset(float scaleXZ, float scaleAngle, float scaleUp)
{
    IPhysics4Game* body = m_physics.Get();
    if (!body)
        return;
    float yaw = body->IPhy_GetYawTotal();
    float a = m_offsets.FrameAngle();
    if (m_offsets.RootMotionInFrame())
    {
        // Root motion stays in the frame of the yaw it started from: the
        // body has turned by the turn applied so far, not yet by this
        // frame's, and the frame that reaches the end is root motion too.
        yaw -= m_rootTurn;
        // Added after the subtraction: a body that started at 1.0 and has turned 0.3 in earlier
        // frames gives 1.3 - 0.3 = 1.0 again. Adding first would also take off a turn the body
        // hasn't made yet.
        m_rootTurn += a;
    }
    // The offset is rotated into world axes before scaling; x and z share one factor, so scaling
    // by a positive scaleXZ keeps the horizontal direction.
    MyVec3 v = m_offsets.WorldOffset(yaw) * m_offScale;
    v.x *= scaleXZ;
    v.z *= scaleXZ;
    v.y *= scaleUp;
    a *= scaleAngle;
    body->IPhy_SetStep(D3DXVECTOR3(v.x, v.y, v.z));
    body->IPhy_SetAngStep(a);
}

void KsPosmgr::SetPlanOff(float startMs, float endMs, float length, float angleDeg)
{
    m_offsets.AddPlan(toMs(startMs), toMs(endMs), length, angleDeg);
}

void KsPosmgr::SetUpOff(float startMs, float endMs, float height, bool flag)
{
    m_offsets.AddUp(toMs(startMs), toMs(endMs), height, flag);
}

void KsPosmgr::SetAngOff(float timeMs, float angleRad)
{
    m_offsets.AddAngle(toMs(timeMs), angleRad);
}

void KsPosmgr::AddPause(int startMs, int endMs)
{
    m_offsets.AddPause(toMs(float(startMs)), toMs(float(endMs)));
}

void KsPosmgr::AddPosInterp(float startMs, float endMs, const D3DXVECTOR3* delta)
{
    if (!delta)
        return;
    m_offsets.AddPush(toMs(startMs), toMs(endMs), MyVec3(delta->x, delta->y, delta->z));
}

bool KsPosmgr::HasPlanOffset() const
{
    // Tests net movement: root motion that returns to its start counts as none. The first limit is
    // a squared length, so it equals 0.001, the same as for the plan offsets.
    const MyVec3 s = m_offsets.RootMotion().Sum();
    return s.x * s.x + s.y * s.y + s.z * s.z > 0.000001f ||
           std::fabs(m_offsets.Plan().TotalLength()) > 0.001f;
}

bool KsPosmgr::LoadMovDescFile(const char* path)
{
    // Restarting the clock keeps the time before loading out of the next self-driven update. This
    // and the yaw are stored even when the file then fails to load.
    m_lastTick = System::currentTimeMillis();
    if (IPhysics4Game* body = m_physics.Get())
        m_loadYaw = body->IPhy_GetYawTotal();
    if (!path)
        return false;
    File file(path, "rb", 300000);
    const int size = file.size();
    const char* data = file.getFileBuf();
    if (!data || size <= 9)
        return false;
    return LoadMovDescData(data, size);
}

bool KsPosmgr::LoadMovDescData(const char* data, int size)
{
    if (!data || size <= 9)
        return false;
    k3d::model::MovDescRW desc;
    desc.Load(data, size);

    k3d::model::MovDescRW::KeyArray keys;
    k3d::model::MovDescRW::Vec3Array points;
    desc.GetPlanDesc(keys, points);
    ClearOffset(3);
    // The two arrays may differ in length; only entries present in both are used.
    const size_t planCount = std::min(keys.size(), points.size());
    if (planCount > 0)
        m_rootTurn = 0;
    // Points are positions, so each neighbouring pair becomes one movement: z values 0, 10, 25
    // give steps of 10 and 15. A single point gives none. Writing i + 1 < planCount avoids the
    // unsigned wrap that planCount - 1 would have at 0.
    for (size_t i = 0; i + 1 < planCount; ++i)
        m_offsets.AddRootMotion(keys[i], keys[i + 1], finiteOr0(points[i + 1].x - points[i].x),
                                finiteOr0(points[i + 1].z - points[i].z));

    k3d::model::MovDescRW::FloatArray values;
    // The array is reused, so the plan's keys are emptied out before the lift's are read.
    keys.clear();
    desc.GetUpDesc(keys, values);
    ClearOffset(1);
    const size_t upCount = std::min(keys.size(), values.size());
    for (size_t i = 0; i + 1 < upCount; ++i)
        m_offsets.AddUp(keys[i], keys[i + 1], finiteOr0(values[i + 1] - values[i]), false);

    keys.clear();
    values.clear();
    desc.GetRotDesc(keys, values);
    ClearOffset(2);
    const size_t rotCount = std::min(keys.size(), values.size());
    if (rotCount > 0)
        m_rootTurn = 0;
    // Unlike the plan and lift values, angles are passed on as they are, one per key, so the loop
    // covers the last entry too.
    for (size_t i = 0; i < rotCount; ++i)
        m_offsets.AddAngle(keys[i], finiteOr0(values[i]));
    return true;
}

// ---- gravity during lifts ----

void KsPosmgr::OnUpOffStart()
{
    IPhysics4Game* body = m_physics.Get();
    if (!body)
        return;
    // Gravity is saved before it is zeroed, for OnUpOffEnd to restore. Clearing the fall speed
    // keeps an earlier fall from working against the lift.
    m_savedG = body->IPhy_GetG();
    body->IPhy_SetG(0);
    body->IPhy_SetFallSpeed(0);
}

void KsPosmgr::OnUpOffEnd()
{
    IPhysics4Game* body = m_physics.Get();
    // A saved gravity of 0 means there is nothing to restore, so the body's gravity and fall speed
    // stay untouched.
    if (!body || m_savedG == 0)
        return;
    body->IPhy_SetG(m_savedG);
    // The body leaves the lift at its last speed instead of from rest. Offset times are in
    // milliseconds, hence the 1000: a rate of 0.002 becomes 2 per second.
    if (body->IPhy_GetG() != 0)
        body->IPhy_SetFallSpeed(m_offsets.Up().LastRate() * 1000);
}

// ---- messages ----

xmem& KsPosmgr::Buffer(int kind)
{
    // One buffer per message kind, made on first use and emptied on each call, so a returned
    // reference holds its content only until the next call with the same kind.
    std::unique_ptr<xmem>& b = m_buffers[kind];
    if (!b)
        b = std::make_unique<xmem>(__FILE__, __LINE__, __func__, 64, 64);
    b->setSize(0);
    return *b;
}

// Returns the bytes written: 8 for position and yaw, 10 when a time follows, so out must have room
// for 10. Half floats are coarse for large values: between 1024 and 2048 they step by 1, and
// beyond 65504 they can't hold a finite value.
int KsPosmgr::PackPose(uint8_t* out, const D3DXVECTOR3& pos, float yawDeg, float timeMs)
{
    const float values[5] = {pos.x, pos.y, pos.z, yawDeg, timeMs};
    const bool withTime = timeMs > 0.00001f;
    // All five are converted and only the sent ones stored: fixed sizes keep
    // the copies inline.
    D3DXFLOAT16 halves[5];
    for (int i = 0; i < 5; ++i)
        halves[i] = D3DXFloat32To16(values[i]);
    if constexpr (std::endian::native == std::endian::little)
    {
        // The halves are little-endian words already.
        std::memcpy(out, halves, 8);
        if (withTime)
            std::memcpy(out + 8, halves + 4, 2);
    }
    else
    {
        for (int i = 0; i < (withTime ? 5 : 4); ++i)
        {
            out[2 * i] = uint8_t(halves[i].value & 0xff);
            out[2 * i + 1] = uint8_t(halves[i].value >> 8);
        }
    }
    return withTime ? 10 : 8;
}

void KsPosmgr::NetSendPose(const char* name, float timeMs)
{
    IPhysics4Game* body = m_physics.Get();
    if (!m_sender || !body || !name)
        return;
    // Only the yaw decides: a body that has moved but keeps its direction sends nothing. The
    // difference goes through AngleDiff, so 359 and 1 count as 2 degrees apart.
    if (m_lastSentYaw != kNothingSent && std::fabs(AngleDiff(m_targetYaw, m_lastSentYaw)) < m_syncThreshold)
        return;
    m_lastSentYaw = m_targetYaw;
    D3DXVECTOR3 pos(0, 0, 0);
    body->IPhy_GetPos(&pos);
    uint8_t payload[10];
    const int n = PackPose(payload, pos, m_targetYaw, timeMs);
    xmem& buf = Buffer(0);
    buf.append(payload, size_t(n));
    // The server gets the message only when sending to the peers reports failure.
    if (!m_sender->SendToPeers(name, &buf))
        m_sender->SendToServer(name, &buf);
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(name) + buf.getSize()), 3);
}

void KsPosmgr::NetSendPosition(int kind)
{
    IPhysics4Game* body = m_physics.Get();
    if (!m_sender || !body)
        return;
    D3DXVECTOR3 pos(0, 0, 0);
    body->IPhy_GetPos(&pos);
    // Three floats of 4 bytes each plus the kind byte. Positions go in full precision here, unlike
    // the half floats of PackPose.
    uint8_t payload[13];
    uint8_t* p = payload;
    putFloat(p, pos.x);
    putFloat(p, pos.y);
    putFloat(p, pos.z);
    *p++ = uint8_t(kind & 0xff);
    xmem& buf = Buffer(1);
    buf.append(payload, sizeof payload);
    m_sender->SendToServer("_tosSyncPos", &buf);
}

void KsPosmgr::NetSendRotation()
{
    if (!m_sender || !m_physics.Get())
        return;
    uint8_t payload[2];
    uint8_t* p = payload;
    putHalf(p, PhysYawDeg());
    xmem& buf = Buffer(2);
    buf.append(payload, sizeof payload);
    m_sender->SendToServer("_tosSyncRotation", &buf);
}

// ---- binding ----

void KsPosmgr::SetPhysics(Item* item)
{
    // Both pointers start as null, so a null item unbinds the body, and the methods that check
    // m_physics then do nothing.
    void* physics = nullptr;
    void* ref = nullptr;
    if (item)
    {
        item->QueryInterface2(IID_IPhysics4Game, &physics);
        item->QueryInterface2(IID_IBeRefObject, &ref);
    }
    // The link is given both sides of the same item: the interface to call and its reference
    // object.
    m_physics = static_cast<IPhysics4Game*>(physics);
    m_physics = static_cast<IBeRefObject*>(ref);
}
