// The camera mode base and its frame pipeline (ccbase.h).
#include "ccbase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "limitmgr.h"
#include "qfxnativeobjects.h"

namespace VViewRig
{
namespace
{
// The shared threshold below which a smoothing time, a zoom or field of view difference, or a
// pitch return counts as none.
constexpr float kTiny = 0.00001f;

float LengthSq(const D3DXVECTOR3& v)
{
    return D3DXVec3LengthSq(&v);
}
} // namespace

bool Finite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

CCcBase::CCcBase(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye)
    : m_pOwner(owner), m_pCamera(camera), m_pEyeProj(eye)
{
    // Zoom works from this first field of view, not the current one, so repeated zooms do not
    // build on each other.
    if (LM3D_EyeProj* e = EyeProj())
        m_fBaseFov = e->get_Fov();
}

CCcBase::~CCcBase()
{
    // The handle must leave the table with the object, or it would still resolve to a destroyed
    // mode.
    Unpublish();
}

void CCcBase::Publish(uint64_t type, void* object)
{
    // Dropping the former handle first keeps a mode at one handle at most.
    Unpublish();
    m_nHandle = qfx::NativeObjectTable::instance().add(type, object);
}

void CCcBase::Unpublish()
{
    if (m_nHandle)
        qfx::NativeObjectTable::instance().remove(m_nHandle);
    // Zero means unpublished, so a second call does nothing.
    m_nHandle = 0;
}

// Compute supplies the mode's pose, the limits correct it, smoothing blends towards the corrected
// pose, and only a checked result is written. Smoothing before the limits would let them undo the
// blend.
void CCcBase::RunFrame(CLimitMgr& limits, float elapsed)
{
    if (!IsValid())
        return;
    D3DXVECTOR3 focus(0, 0, 0), eye(0, 0, 0), up(0, 1, 0);
    float fov = 0;
    if (!Compute(elapsed, focus, eye, up, fov))
        return;
    if (UseLimits())
        ApplyLimits(limits, focus, eye);
    if (elapsed >= 0 && m_fSmoothTime > kTiny)
    {
        // With a smoothing time of 0.2 and 0.05 elapsed, the camera covers a quarter of what
        // remains. At 1 or more the new pose is taken whole.
        const float fraction = elapsed / m_fSmoothTime;
        if (fraction < 1)
            Smooth(focus, eye, fraction);
    }
    // A degenerate pose (from a record file, or a mode's own arithmetic)
    // never reaches the camera: it keeps its last good pose.
    D3DXVECTOR3 dir = focus - eye;
    // The length test is written as a negated "greater than" so that a NaN fails it too.
    if (!Finite(focus) || !Finite(eye) || !Finite(up) || !std::isfinite(fov) || !(LengthSq(dir) > 1e-12f))
        return;
    m_vFocus = focus;
    D3DXVec3Normalize(&dir, &dir);
    LM3D_Camera* camera = Camera();
    LM3D_EyeProj* projection = EyeProj();
    if (!camera || !projection)
        return;
    camera->MakePosDirUp(eye, dir, up);
    projection->set_Fov(fov);
}

// Direction and eye are blended separately from the camera's current pose, and the focus is
// rebuilt from them. It ends one direction vector from the eye, so its former distance is lost.
void CCcBase::Smooth(D3DXVECTOR3& focus, D3DXVECTOR3& eye, float fraction)
{
    LM3D_Camera* camera = Camera();
    if (!camera)
        return;
    D3DXVECTOR3 d = focus - eye;
    D3DXVec3Normalize(&d, &d);
    const D3DXVECTOR3 c = camera->get_Dir();
    const float cd = D3DXVec3Dot(&c, &d);
    // The dot product of unit vectors shrinks as the angle grows, so only turns wider than
    // kSmoothAngle are spread out; smaller ones are taken at once.
    if (cd < std::cos(kSmoothAngle))
    {
        D3DXQUATERNION q;
        if (cd < -0.99999f)
        {
            // Straight behind: no half-way vector. Swing round about the
            // world's up (about x when looking straight up or down).
            const bool vertical = c.x * c.x + c.z * c.z < 1e-8f;
            const D3DXVECTOR3 axis = vertical ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
            // A quaternion holds half the rotation angle: a fraction of 0.5 turns by 90 degrees,
            // so half is 45.
            const float half = fraction * std::numbers::pi_v<float> / 2;
            q = D3DXQUATERNION(axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half),
                               std::cos(half));
        }
        else
        {
            // The cross and dot products with the half-way vector are the sine and cosine of half
            // the angle, just what a quaternion needs. For a 90 degree turn h lies 45 degrees
            // away, and a slerp of 0.25 then turns by 22.5 degrees.
            D3DXVECTOR3 h = c + d;
            D3DXVec3Normalize(&h, &h);
            D3DXVECTOR3 axis;
            D3DXVec3Cross(&axis, &c, &h);
            D3DXQUATERNION full(axis.x, axis.y, axis.z, D3DXVec3Dot(&c, &h));
            D3DXQuaternionNormalize(&full, &full);
            D3DXQUATERNION identity(0, 0, 0, 1);
            D3DXQuaternionSlerp(&q, &identity, &full, fraction);
        }
        D3DXQuaternionNormalize(&q, &q);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXVec3TransformNormal(&d, &c, &m);
    }
    const D3DXVECTOR3 p = camera->get_Pos();
    // Small eye movements skip the blend, so the eye reaches its goal instead of creeping towards
    // it.
    if (LengthSq(eye - p) > kSmoothEyeSq)
        eye = p + fraction * (eye - p);
    focus = eye + d;
}

void CCcBase::Zoom(float factor)
{
    factor = std::clamp(factor, 0.3f, 10.0f);
    // The factor divides the tangent of the half angle, so it scales the image size: a base of 90
    // degrees at factor 2 gives 2 * atan(0.5), about 53 degrees.
    const float fov =
        std::fabs(factor - 1) > kTiny ? 2 * std::atan(std::tan(m_fBaseFov / 2) / factor) : m_fBaseFov;
    LM3D_EyeProj* projection = EyeProj();
    if (projection && std::fabs(fov - projection->get_Fov()) > kTiny)
        projection->set_Fov(fov);
}

// Asks the mode for its pose again after a pitch change, with no time passing, and puts the eye at
// len along the new direction. If Compute fails, focus and eye keep their values.
void CCcBase::Reposition(D3DXVECTOR3& focus, D3DXVECTOR3& eye, float len)
{
    D3DXVECTOR3 f(0, 0, 0), e(0, 0, 0), up(0, 1, 0);
    float fov = 0;
    if (!Compute(0, f, e, up, fov))
        return;
    D3DXVECTOR3 d = e - f;
    if (LengthSq(d) > 1e-12f)
        D3DXVec3Normalize(&d, &d);
    focus = f;
    eye = f + d * len;
}

bool CCcBase::ApplyLimits(CLimitMgr& limits, D3DXVECTOR3& focus, D3DXVECTOR3& eye)
{
    bool clipped = false;
    limits.FindBlockingMeshes();
    // Without a blocking mesh the static boxes are not tested either.
    if (limits.MeshCount() > 0)
        clipped = limits.ClipByMeshes(focus, eye);
    const D3DXVECTOR3 line = eye - focus;
    // Measured after the mesh clipping, so a pose rebuilt at another pitch keeps the shortened
    // distance.
    const float len = D3DXVec3Length(&line);
    // Copies for probing; focus and eye change only when a step is accepted.
    D3DXVECTOR3 f = focus, e = eye;
    const int g = limits.ProbeDynamic(f, e);
    if (g != 0)
    {
        const float u = g > 0 ? -m_fEscapeProbe : m_fEscapeProbe;
        AdjustPitch(u);
        Reposition(f, e, len);
        if (limits.ProbeDynamic(f, e) != 0)
        {
            const float w = std::clamp(u, -m_fEscapeStep, m_fEscapeStep);
            // The full probe u is already applied, so adding w - u leaves a net change of w. With
            // u = 0.3 and a step of 0.05 this adds -0.25.
            AdjustPitch(w - u);
            Reposition(focus, eye, len);
            clipped = true;
        }
        else
            AdjustPitch(-u);
    }
    else
    {
        const float r = PitchBack(m_fReturnProbe);
        if (std::fabs(r) > kTiny)
        {
            AdjustPitch(r);
            Reposition(f, e, len);
            // The whole return is tried first, and a step of it is taken only if that pose is
            // free.
            if (limits.ProbeDynamic(f, e) == 0)
            {
                const float w = std::clamp(r, -m_fReturnStep, m_fReturnStep);
                AdjustPitch(w - r);
                Reposition(focus, eye, len);
            }
            else
                AdjustPitch(-r);
            clipped = true;
        }
    }
    // Never nearer than the minimum distance. An eye pulled to within a
    // hair of the focus still has a direction to be pushed out along.
    const D3DXVECTOR3 d = eye - focus;
    const float min = GetMinDist();
    const float dd = LengthSq(d);
    // Scales the offset to the minimum length: at distance 0.5 and minimum 2, d is multiplied by
    // 4.
    if (dd > 1e-12f && dd < min * min)
        eye = focus + d * (min / std::sqrt(dd));
    return clipped;
}

// Looks through a wrapper, if there is one, to the object holding "bodyact", then asks that value
// for its renderable interface. Any missing link gives null, as does a destroyed body. The pointer
// returned carries no reference, so it does not keep the body alive.
LM3D_Movable* BodyOf(script::ScriptObject* character)
{
    if (!character)
        return nullptr;
    VREF inner = character->exuviate();
    auto* owner = dynamic_cast<script::ScrivoObject*>(inner ? inner.get() : character);
    if (!owner)
        return nullptr;
    VREF var = owner->getVar("bodyact");
    if (!var)
        return nullptr;
    VREF body = var->exuviate();
    VREF as = (body ? body : var)->QueryInterface("LM3D_RenderAble");
    auto* movable = dynamic_cast<LM3D_Movable*>(as.get());
    return movable && !movable->isDestroyed() ? movable : nullptr;
}
} // namespace VViewRig
