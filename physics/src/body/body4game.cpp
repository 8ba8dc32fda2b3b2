// The body as the game drives it: each slot of IPhysics4Game (physbody.h).
// The centre frame is the movement record's pose; setters that keep the
// reference point in place add what it moved back to the pose's
// translation.
#include <cmath>
#include <cstdarg>

#include "ixprobe.h"
#include "movcontrol/movcontrol.h"
#include "posemath.h"
#include "testbody.h"
#include "xassert.h"

namespace
{
// Getters that answer by address hand out these two when the body has no movement record, so they
// must live as long as the program and stay constant.
const D3DXVECTOR3 kZeroVector(0, 0, 0);
const D3DXMATRIX kZeroMatrix(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
constexpr float kTwoPi = 6.2831855f;
constexpr unsigned kWarn = 70000;

float length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

// The second row is the frame's y axis, so its length is the scale along y. Height and radius are
// converted with this one factor; a scale along x or z does not affect them.
float yAxisLength(const D3DXMATRIX& m)
{
    return length(D3DXVECTOR3(m._21, m._22, m._23));
}

ixprobe* probe()
{
    return ixprobe::getInstance();
}

// The same line as a plain trace and at the warning level.
void traceTwice(const char* format, ...)
{
    va_list plain, levelled;
    va_start(plain, format);
    // Reading a va_list uses it up, so the second trace needs its own copy, taken before the first
    // call. Both lists must be ended before the function returns.
    va_copy(levelled, plain);
    probe()->vtrace(format, plain);
    probe()->vtraceLevel(kWarn, format, levelled);
    va_end(levelled);
    va_end(plain);
}
} // namespace

void CTestBody::PhysicsPart::IPhy_SetStep(const D3DXVECTOR3& s)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    // The length only decides whether the step is traced; a long step is still added in full.
    // Steps add up in pendingOffset until something else takes them.
    if (length(s) > 20)
    {
        probe()->trace("【Phys】SetStep(%f,%f,%f)\n", s.x, s.y, s.z);
        probe()->traceLevel(kWarn, "【Phys】SetStep(%f,%f,%f)(%i)\n", s.x, s.y, s.z, body.m_data.bodyId);
    }
    st->pendingOffset += s;
}

void CTestBody::PhysicsPart::IPhy_SetAngStep(float d)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    // yawTotal is a running sum, so one NaN added here would stay in it through every later turn.
    if (std::isnan(d))
    {
        probe()->traceLevel(kWarn, "【Phys】SetAngStep Invalid Arg(%i)\n", body.m_data.bodyId);
        return;
    }
    // yawTotal keeps the unwrapped sum while yaw is the wrapped heading given to the model: from
    // 3.0, a turn of 1.0 gives yawTotal 4.0 and yaw about -2.28.
    st->yawTotal += d;
    st->yaw = WrapYaw(st->yawTotal);
    if (IObjPoseMgr* model = body.modelPose.Get())
        model->SetYPR(D3DXVECTOR3(0, st->yaw, 0));
}

void CTestBody::PhysicsPart::IPhy_SetPos(const D3DXVECTOR3& p)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    traceTwice("【Phys】SetPos(%f,%f,%f)(%i)\n", p.x, p.y, p.z, body.m_data.bodyId);
    // The pose holds the centre, not the feet, so it is shifted by the distance the feet have to
    // travel. With the feet at the origin and the centre at (0,90,0), p = (5,0,0) puts the centre
    // at (5,90,0).
    MoveTranslation(st->pose, p - body.RefPoint());
    if (IObjPoseMgr* model = body.modelPose.Get())
        model->SetPos(p);
}

void CTestBody::PhysicsPart::IPhy_SetDir(float a)
{
    MoveState* st = body.moveState;
    if (!st || std::isnan(a))
        return;
    probe()->traceLevel(kWarn, "【Phys】SetDir(%f)(%i)\n", a, body.m_data.bodyId);
    // The limit here is a full turn, not half: 4.0 stays 4.0, and 7.0 becomes about 0.72. The
    // running total is replaced too, so turns counted before are forgotten.
    if (a > kTwoPi)
        a -= kTwoPi;
    else if (a < -kTwoPi)
        a += kTwoPi;
    st->yaw = st->yawTotal = a;
    if (IObjPoseMgr* model = body.modelPose.Get())
        model->SetYPR(D3DXVECTOR3(0, st->yaw, 0));
}

void CTestBody::PhysicsPart::IPhy_SetVel(const D3DXVECTOR3& v)
{
    if (MoveState* st = body.moveState)
        st->controlVelocity = v;
}

void CTestBody::PhysicsPart::IPhy_SetFallSpeed(float y)
{
    if (MoveState* st = body.moveState)
        st->fallVelocity.y = y;
}

void CTestBody::PhysicsPart::IPhy_SetG(float g)
{
    MoveState* st = body.moveState;
    if (!st || !body.gravityControl)
        return;
    probe()->trace("【Phys】SetG(%f)\n", g);
    // Reported, and not taken: one such value would make every later
    // position not a number.
    xassert(!std::isnan(g) && std::isfinite(g), "!::_isnan(g) && ::_finite(g)", __FILE__, __LINE__);
    if (!std::isfinite(g))
        return;
    // Zero gravity also clears the speed already gained by falling; otherwise the body would keep
    // drifting at that speed.
    st->gravity.y = g;
    if (g == 0)
        st->fallVelocity = kZeroVector;
}

float CTestBody::PhysicsPart::IPhy_GetG()
{
    return body.moveState ? body.moveState->gravity.y : 0.0f;
}

void CTestBody::PhysicsPart::IPhy_SwitchGrCtrl(bool on)
{
    // Only the permission for IPhy_SetG changes here; the gravity value already set stays in
    // force.
    body.gravityControl = on;
}

void CTestBody::PhysicsPart::IPhy_SetNearGndH(float h)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    probe()->traceLevel(kWarn, "【CTestBody::IPhy_SetNearGndH】: [%f]\n", h);
    probe()->trace("【Phys】SetGnd(%f)\n", h);
    // The feet must be read before modelOffset changes, because they are computed from it. The
    // offset is in the pose's own units, hence the division: h = 90 with a y scale of 2 stores
    // -45. KeepRefPoint then moves the centre instead of the feet, and the radius is set to the
    // same height.
    const D3DXVECTOR3 before = body.RefPoint();
    body.modelOffset.y = -h / yAxisLength(st->pose);
    body.KeepRefPoint(before);
    IPhy_SetRad(h);
}

void CTestBody::PhysicsPart::IPhy_SetRad(float r)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    probe()->trace("【Phys】SetRad(%f)(%i)\n", r, body.m_data.bodyId);
    // radius is kept in unscaled units and worldRadius as given: r = 90 at scale 2 stores 45,
    // which IPhy_GetRad multiplies back to 90. With a zero-length axis the old radius is kept.
    const float scale = yAxisLength(st->pose);
    if (scale > 0)
        st->radius = r / scale;
    st->worldRadius = r;
}

float CTestBody::PhysicsPart::IPhy_GetRad()
{
    MoveState* st = body.moveState;
    return st ? yAxisLength(st->pose) * st->radius : 0.0f;
}

D3DXVECTOR3* CTestBody::PhysicsPart::IPhy_GetVel(D3DXVECTOR3* out)
{
    MoveState* st = body.moveState;
    if (out)
        *out = st ? st->controlVelocity + st->fallVelocity + st->extraVelocity : kZeroVector;
    return out;
}

const D3DXVECTOR3* CTestBody::PhysicsPart::IPhy_GetFallVel()
{
    // The pointer leads into the live movement record, so its value changes as the body moves;
    // copy it to keep it.
    return body.moveState ? &body.moveState->fallVelocity : &kZeroVector;
}

float CTestBody::PhysicsPart::IPhy_GetModelYaw()
{
    IObjPoseMgr* pose = body.bonePose.Get();
    if (!pose)
        return 0.0f;
    D3DXVECTOR3 ypr(0, 0, 0);
    pose->GetYPR(&ypr);
    return ypr.y;
}

float CTestBody::PhysicsPart::IPhy_GetYawTotal()
{
    return body.moveState ? body.moveState->yawTotal : 0.0f;
}

D3DXVECTOR3* CTestBody::PhysicsPart::IPhy_GetPos(D3DXVECTOR3* out)
{
    if (out)
        *out = body.RefPoint();
    return out;
}

void CTestBody::PhysicsPart::IPhy_SetIMass(float m)
{
    if (MoveState* st = body.moveState)
        st->inverseMass = m;
}

void CTestBody::PhysicsPart::IPhy_SetCollisionFlag(bool on)
{
    if (MovControl* control = body.GetMovControl())
        if ((control->collisionOn != 0) != on)
            control->collisionOn = on ? 1 : 0;
}

int CTestBody::PhysicsPart::IPhy_GetGroupId()
{
    return body.m_data.groupId;
}

void CTestBody::PhysicsPart::IPhy_SetOffset(const D3DXVECTOR3& o)
{
    if (!body.moveState)
        return;
    probe()->trace("【Phys】SetOffset(%f,%f,%f)(%i)\n", o.x, o.y, o.z, body.m_data.bodyId);
    // The centre stays put, so the reference point moves, unlike in IPhy_SetNearGndH.
    body.modelOffset = o;
}

void CTestBody::PhysicsPart::IPhy_SetGbPose(const D3DXMATRIX& m)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    traceTwice("【Phys】SetGbPose(%f,%f,%f)(%i)\n", m._41, m._42, m._43, body.m_data.bodyId);
    // The centre is found by carrying the negated offset through m, so that the offset carried by
    // the new pose lands on m's origin again. With offset (0,-90,0) and an unrotated m at the
    // origin, the centre is (0,90,0).
    const D3DXVECTOR3 back(-body.modelOffset.x, -body.modelOffset.y, -body.modelOffset.z);
    D3DXVECTOR3 centre;
    D3DXVec3TransformCoord(&centre, &back, &m);
    st->pose = m;
    SetTranslation(st->pose, centre);
    if (IObjPoseMgr* model = body.modelPose.Get())
        model->SetWorldMatrix(m);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    D3DXVECTOR3 axis;
    float angle = 0;
    D3DXQuaternionToAxisAngle(&q, &axis, &angle);
    IPhy_SetDir(angle);
}

D3DXMATRIX* CTestBody::PhysicsPart::IPhy_GetGbPose(D3DXMATRIX* out)
{
    if (out && !body.FrameAtRefPoint(*out))
        *out = kZeroMatrix;
    return out;
}

void CTestBody::PhysicsPart::IPhy_SetCtrPose(const D3DXMATRIX& m)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    traceTwice("【Phys】SetCtrPose(%f,%f,%f)(%i)\n", m._41, m._42, m._43, body.m_data.bodyId);
    st->pose = m;
    if (IObjPoseMgr* model = body.modelPose.Get())
    {
        // The model stands at the feet, so it gets the same axes with the origin moved there. The
        // yaw fields are left alone.
        D3DXVECTOR3 feet;
        D3DXVec3TransformCoord(&feet, &body.modelOffset, &m);
        D3DXMATRIX world = m;
        SetTranslation(world, feet);
        model->SetWorldMatrix(world);
    }
}

const D3DXMATRIX* CTestBody::PhysicsPart::IPhy_GetCtrPose()
{
    return body.moveState ? &body.moveState->pose : &kZeroMatrix;
}

D3DXVECTOR3* CTestBody::PhysicsPart::IPhy_GetCtrPos(D3DXVECTOR3* out)
{
    if (out)
    {
        MoveState* st = body.moveState;
        *out = st ? TranslationOf(st->pose) : kZeroVector;
    }
    return out;
}

void CTestBody::PhysicsPart::IPhy_Scale(const D3DXVECTOR3& s)
{
    MoveState* st = body.moveState;
    if (!st)
        return;
    // Each row is one of the body's own axes, so scaling rows stretches it along those, and
    // repeated calls multiply. The offset is stretched as well: -90 at a y factor of 2 would push
    // the feet 90 lower, so the point is saved first and restored afterwards.
    const D3DXVECTOR3 before = body.RefPoint();
    const float factors[3] = {s.x, s.y, s.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            st->pose.m[row][col] *= factors[row];
    body.KeepRefPoint(before);
}

void CTestBody::PhysicsPart::IPhy_UpdateCbvPose(uint32_t index, const D3DXMATRIX* m)
{
    MovControl* control = body.GetMovControl();
    // A null matrix or an index past the last slot is ignored silently.
    if (control && m && index < control->CbvSlotCount())
        control->UpdateCbvPose(index, *m);
}

void CTestBody::PhysicsPart::IPhy_RemoveCbv(uint32_t index)
{
    if (MovControl* control = body.GetMovControl())
        control->RemoveCbv(index);
}

void CTestBody::PhysicsPart::IPhy_SetMovFlag(bool on)
{
    if (MovControl* control = body.GetMovControl())
        control->sensorOnly = on ? 1 : 0;
}
