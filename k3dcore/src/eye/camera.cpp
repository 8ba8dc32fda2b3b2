// Cameras and eye projections.
#include <cmath>
#include <cstring>

#include "k3camera.h"
#include "k3ddevice.h"
#include "k3deye.h"

namespace k3d
{
namespace
{
// A vector of length 0 (or of a length that is not a number) gives zero.
D3DXVECTOR3 Normalise(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    // The negated comparison also catches NaN, which compares false with everything. An infinite
    // length would turn the division below into a factor of 0, and infinity times 0 gives NaN
    // components.
    if (!(length > 0.0f) || !std::isfinite(length))
        return D3DXVECTOR3(0, 0, 0);
    return v * (1.0f / length);
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// Applies just the upper 3x3 part of the matrix, so a translation in it has no effect on the
// direction. The result is not brought back to unit length.
D3DXVECTOR3 AsNormal(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

D3DXMATRIX AboutAxis(const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

// Returns false for an unknown axis and leaves m unwritten, so the caller must not use m then.
bool WorldRotation(int axis, float angle, D3DXMATRIX& m)
{
    switch (axis)
    {
    case K3D_AXIS_X:
        D3DXMatrixRotationX(&m, angle);
        return true;
    case K3D_AXIS_Y:
        D3DXMatrixRotationY(&m, angle);
        return true;
    case K3D_AXIS_Z:
        D3DXMatrixRotationZ(&m, angle);
        return true;
    default:
        return false;
    }
}
} // namespace

// ---- _Camera ----

_Camera::_Camera(_Device* device, VIUnknown* outer) : ResInterface(outer), m_pDevice(device) {}

// The outer object is the new camera's own and is not taken from the source. CopyFrom brings the
// finished matrices along, so nothing is computed again here.
_Camera::_Camera(const _Camera& source, VIUnknown* outer) : ResInterface(outer), m_pDevice(source.m_pDevice)
{
    CopyFrom(source);
}

_Camera& _Camera::operator=(const _Camera& source)
{
    if (this != &source)
    {
        CopyFrom(source);
        // The device must be taken over before the push, because IsCurrent asks m_pDevice whose
        // camera is set.
        m_pDevice = source.m_pDevice;
        PushView();
    }
    return *this;
}

// Copies the base vectors together with the matrices derived from them, so the two stay
// consistent. The device is left to the callers.
void _Camera::CopyFrom(const _Camera& s)
{
    m_vEye = s.m_vEye;
    m_vLookAt = s.m_vLookAt;
    m_vRight = s.m_vRight;
    m_vUp = s.m_vUp;
    m_vFront = s.m_vFront;
    m_fDistance = s.m_fDistance;
    m_bLeftHand = s.m_bLeftHand;
    m_matView = s.m_matView;
    m_matInvView = s.m_matInvView;
    m_matHorizontal = s.m_matHorizontal;
    m_matAnnex = s.m_matAnnex;
}

int _Camera::QueryInterface(uint64_t iid, void** out)
{
    return AskOuter(iid, out);
}

// True when the state machine of the device holds this very object. A missing device or state
// machine gives false, so PushView can rely on both being there afterwards.
bool _Camera::IsCurrent() const
{
    return m_pDevice && m_pDevice->GetStateMachine() && m_pDevice->GetStateMachine()->get_Camera() == this;
}

// The order of the factors carries the handedness. With up (0,1,0) and front (0,0,1) the
// left-handed right is (1,0,0) and the right-handed one (-1,0,0). No normalising happens: the
// result has unit length if the inputs are perpendicular units.
void _Camera::RightFromUpFront()
{
    m_vRight = m_bLeftHand ? Cross(m_vUp, m_vFront) : Cross(m_vFront, m_vUp);
}

void _Camera::UpFromFrontRight()
{
    m_vUp = m_bLeftHand ? Cross(m_vFront, m_vRight) : Cross(m_vRight, m_vFront);
}

void _Camera::FrontFromRightUp()
{
    m_vFront = m_bLeftHand ? Cross(m_vRight, m_vUp) : Cross(m_vUp, m_vRight);
}

// The look-at forms are the front forms with the way to the point.
void _Camera::SetPosLookAtUp(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up, int update)
{
    const D3DXVECTOR3 toward = at - eye;
    SetPosFrontUp(eye, toward, up, D3DXVec3Length(&toward), update);
}

void _Camera::SetPosLookAtRight(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& right,
                                int update)
{
    // The length is taken before SetPosFrontUp normalises the direction, so that eye + front *
    // distance gives the point back. Eye (0,0,-5) and point (0,0,0) give front (0,0,1) and
    // distance 5.
    const D3DXVECTOR3 toward = at - eye;
    SetPosFrontRight(eye, toward, right, D3DXVec3Length(&toward), update);
}

// The given up is a hint that need not be a unit or perpendicular to front: right is made from it,
// then the true up from front and right. With update 0 the matrices and m_vLookAt keep their old
// values until UpdateViewData runs.
void _Camera::SetPosFrontUp(const D3DXVECTOR3& eye, const D3DXVECTOR3& front, const D3DXVECTOR3& up,
                            float distance, int update)
{
    m_vEye = eye;
    m_vFront = Normalise(front);
    m_fDistance = distance;
    // Normalised because an up that leans towards front gives a cross product shorter than 1. An
    // up parallel to front gives zero for right, and so for the derived up as well.
    m_vRight = Normalise(m_bLeftHand ? Cross(up, m_vFront) : Cross(m_vFront, up));
    UpFromFrontRight();
    if (update)
        UpdateViewData();
}

// Here right is kept as given apart from its length, and up follows from it. The caller has to
// pass a right that is perpendicular to front, or the three axes are not square to one another.
void _Camera::SetPosFrontRight(const D3DXVECTOR3& eye, const D3DXVECTOR3& front, const D3DXVECTOR3& right,
                               float distance, int update)
{
    m_vEye = eye;
    m_vFront = Normalise(front);
    m_vRight = Normalise(right);
    m_fDistance = distance;
    UpFromFrontRight();
    if (update)
        UpdateViewData();
}

void _Camera::SetPosFront(const D3DXVECTOR3& eye, const D3DXVECTOR3& front, float distance, int update)
{
    // The vertical serves as the up hint, so front must not point straight up or down.
    SetPosFrontUp(eye, front, D3DXVECTOR3(0, 1, 0), distance, update);
}

void _Camera::SetPosYPR(const D3DXVECTOR3& eye, const D3DXVECTOR3& ypr, float distance, int update)
{
    // Starts from the unturned frame, looking along +z with +y up, and then turns it. This call
    // updates whatever the caller asked for; with update 0 the matrices therefore still describe
    // the unturned frame afterwards.
    SetPosFrontUp(eye, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), distance, 1);
    YPREyeAtByEye(ypr, update);
}

// Turns the camera about one of its own axes while the eye stays in place. One of the other two
// axes is rotated and the last one rebuilt by a cross product, which keeps the handedness. An
// unknown axis changes nothing and skips the update.
void _Camera::RotateEyeAtByEye(int axis, float angle, int update)
{
    switch (axis)
    {
    case K3D_AXIS_X:
        m_vFront = AsNormal(m_vFront, AboutAxis(m_vRight, angle));
        UpFromFrontRight();
        break;
    case K3D_AXIS_Y:
        m_vRight = AsNormal(m_vRight, AboutAxis(m_vUp, angle));
        FrontFromRightUp();
        break;
    case K3D_AXIS_Z:
        m_vRight = AsNormal(m_vRight, AboutAxis(m_vFront, angle));
        UpFromFrontRight();
        break;
    default:
        return;
    }
    if (update)
        UpdateViewData();
}

void _Camera::RotateEyeAtByAxis(int axis, float angle, int update)
{
    D3DXMATRIX m;
    if (!WorldRotation(axis, angle, m))
        return;
    // Up and front are turned and right is derived from them, so right keeps the handedness of
    // m_bLeftHand. The eye position is not rotated.
    m_vUp = AsNormal(m_vUp, m);
    m_vFront = AsNormal(m_vFront, m);
    RightFromUpFront();
    if (update)
        UpdateViewData();
}

// The x part turns about right, y about up and z about front. D3DX multiplies row vectors from the
// left, so the product applies them in that order.
void _Camera::YPREyeAtByEye(const D3DXVECTOR3& ypr, int update)
{
    // All three axes as they were before the turn.
    D3DXMATRIX m = AboutAxis(m_vRight, ypr.x) * AboutAxis(m_vUp, ypr.y) * AboutAxis(m_vFront, ypr.z);
    m_vUp = AsNormal(m_vUp, m);
    m_vFront = AsNormal(m_vFront, m);
    RightFromUpFront();
    if (update)
        UpdateViewData();
}

void _Camera::YPREyeAtByAxis(const D3DXVECTOR3& ypr, int update)
{
    D3DXMATRIX x, y, z;
    D3DXMatrixRotationX(&x, ypr.x);
    D3DXMatrixRotationY(&y, ypr.y);
    D3DXMatrixRotationZ(&z, ypr.z);
    // The X turn comes first. With x and y both a quarter turn, front (0,0,1) goes to (0,-1,0) and
    // the Y turn leaves it there; in the opposite order it would end at (1,0,0).
    const D3DXMATRIX m = x * y * z;
    m_vUp = AsNormal(m_vUp, m);
    m_vFront = AsNormal(m_vFront, m);
    RightFromUpFront();
    if (update)
        UpdateViewData();
}

void _Camera::LookAtFromEyeAt(int update)
{
    // Steps back from the stored point along the new front. With the point at the origin, distance
    // 5 and front (1,0,0), the eye lands on (-5,0,0), and UpdateViewData then computes the same
    // point again.
    m_vEye = m_vLookAt - m_vFront * m_fDistance;
    if (update)
        UpdateViewData();
}

void _Camera::RotateLookAtByEye(int axis, float angle, int update)
{
    // The update must wait: UpdateViewData would recompute m_vLookAt from the old eye and the new
    // front, and the point to circle around would be lost.
    RotateEyeAtByEye(axis, angle, 0);
    LookAtFromEyeAt(update);
}

void _Camera::RotateLookAtByAxis(int axis, float angle, int update)
{
    RotateEyeAtByAxis(axis, angle, 0);
    LookAtFromEyeAt(update);
}

void _Camera::YPRLookAtByEye(const D3DXVECTOR3& ypr, int update)
{
    YPREyeAtByEye(ypr, 0);
    LookAtFromEyeAt(update);
}

void _Camera::YPRLookAtByAxis(const D3DXVECTOR3& ypr, int update)
{
    YPREyeAtByAxis(ypr, 0);
    LookAtFromEyeAt(update);
}

// Swings the eye around the look-at point and rebuilds the frame from the given up, so repeated
// turns do not add up to a roll. The new eye is worked out before SetPosFrontUp overwrites the
// state it depends on.
void _Camera::RotateLookAtByUpAxis(const D3DXVECTOR3& axis, const D3DXVECTOR3& up, float angle, int update)
{
    const D3DXVECTOR3 front = Normalise(AsNormal(m_vFront, AboutAxis(axis, angle)));
    const D3DXVECTOR3 eye = m_vLookAt - front * m_fDistance;
    SetPosFrontUp(eye, front, up, m_fDistance, update);
}

void _Camera::UpdateViewData()
{
    // Comes first because the right-handed matrix is built from this point.
    m_vLookAt = m_vEye + m_vFront * m_fDistance;
    if (m_bLeftHand)
        ViewMatrix_lh(m_matView, m_vEye, m_vFront, m_vUp, m_vRight);
    else
        LookAt_rh(m_matView, m_vEye, m_vLookAt, m_vUp);
    D3DXMatrixInverse(&m_matInvView, nullptr, &m_matView);
    // Turns about the vertical only: upright billboards.
    const D3DXVECTOR3 vertical(0, 1, 0);
    // Pitch drops out here: front (0,0.6,0.8) crosses to (0.8,0,0), which normalises to (1,0,0),
    // the same as for a level front (0,0,1). Both give the identity matrix.
    const D3DXVECTOR3 h = Normalise(Cross(vertical, m_vFront));
    const D3DXVECTOR3 third = Cross(h, vertical);
    m_matHorizontal = K3Matrix4(h.x, h.y, h.z, 0, 0, 1, 0, 0, third.x, third.y, third.z, 0, 0, 0, 0, 1);
    PushView();
}

K3Matrix4 _Camera::GetDeviceView() const
{
    K3Matrix4 view;
    GetDeviceView(&view);
    return view;
}

// Hands the view to the state machine and, if there is a Direct3D device, to that as well, so both
// hold the same matrix. A camera that is not the current one must not disturb them.
void _Camera::PushView()
{
    if (!IsCurrent())
        return;
    const K3Matrix4 view(GetDeviceView());
    m_pDevice->GetStateMachine()->set_MatrixView(view);
    if (IDirect3DDevice9* d3d = m_pDevice->GetD3DDevice())
        d3d->SetTransform(D3DTS_VIEW, &view);
}

const D3DXMATRIX& _Camera::set_AnnexMatrix(const D3DXMATRIX& annex)
{
    // A bitwise comparison, which spares the push when nothing changed. It treats 0.0 and -0.0 as
    // different, which costs no more than one extra push.
    if (std::memcmp(&annex, &m_matAnnex, sizeof annex) == 0)
        return annex;
    m_matAnnex = K3Matrix4(annex);
    PushView();
    return annex;
}

// The eye is a point and takes the whole matrix, while front and up are directions and take no
// offset. In the plane y = 0 an eye at (0,3,-4) goes to (0,-3,-4).
void _Camera::Reflect(const D3DXPLANE& plane)
{
    D3DXMATRIX r;
    D3DXMatrixReflect(&r, &plane);
    D3DXVECTOR3 eye;
    D3DXVec3TransformCoord(&eye, &m_vEye, &r);
    const D3DXVECTOR3 front = AsNormal(m_vFront, r);
    const D3DXVECTOR3 up = AsNormal(m_vUp, r);
    // A mirror swaps handedness. The flag has to change before SetPosFrontUp, which picks the
    // order of its cross products and the kind of view matrix by it.
    m_bLeftHand = !m_bLeftHand;
    SetPosFrontUp(eye, front, up, m_fDistance, 1);
}

REF<_Camera> _HlpCreateCamera(_Device* device)
{
    return REF<_Camera>(K3_NEW _Camera(device));
}

// ---- _EyeProjInfo ----

_EyeProjInfo::_EyeProjInfo(_Device* device, VIUnknown* outer) : ResInterface(outer), m_pDevice(device) {}

_EyeProjInfo::_EyeProjInfo(const _EyeProjInfo& s, VIUnknown* outer) : ResInterface(outer), m_pDevice(s.m_pDevice)
{
    *this = s;
}

_EyeProjInfo& _EyeProjInfo::operator=(const _EyeProjInfo& s)
{
    if (this == &s)
        return *this;
    m_fFar = s.m_fFar;
    m_fNear = s.m_fNear;
    m_fAspect = s.m_fAspect;
    m_fFov = s.m_fFov;
    m_bLeftHand = s.m_bLeftHand;
    m_matProj = s.m_matProj;
    m_nWidth = s.m_nWidth;
    m_nHeight = s.m_nHeight;
    // Must precede the push, since IsCurrent looks the projection up through this device.
    m_pDevice = s.m_pDevice;
    PushProjection();
    return *this;
}

int _EyeProjInfo::QueryInterface(uint64_t iid, void** out)
{
    return AskOuter(iid, out);
}

bool _EyeProjInfo::IsCurrent() const
{
    return m_pDevice && m_pDevice->GetStateMachine() && m_pDevice->GetStateMachine()->get_EyeProject() == this;
}

void _EyeProjInfo::BuildPerspective()
{
    if (m_bLeftHand)
        PerspectiveFovLH(m_matProj, m_fFov, m_fAspect, m_fNear, m_fFar);
    else
        PerspectiveFovRH(m_matProj, m_fFov, m_fAspect, m_fNear, m_fFar);
}

// The volume is passed in because no field keeps it; the near and far planes come from the fields.
void _EyeProjInfo::BuildOrthogonal(float volumeWidth, float volumeHeight)
{
    if (m_bLeftHand)
        OrthogonalLH(m_matProj, volumeWidth, volumeHeight, m_fNear, m_fFar);
    else
        OrthogonalRH(m_matProj, volumeWidth, volumeHeight, m_fNear, m_fFar);
}

void _EyeProjInfo::PushProjection()
{
    if (!IsCurrent())
        return;
    m_pDevice->GetStateMachine()->set_MatrixProjection(m_matProj);
    if (IDirect3DDevice9* d3d = m_pDevice->GetD3DDevice())
        d3d->SetTransform(D3DTS_PROJECTION, &m_matProj);
}

void _EyeProjInfo::MakePerspective(float fov, float width, float height, float zNear, float zFar)
{
    // The aspect comes from the unrounded sizes, so height must not be 0.
    MakePerspective(fov, width, height, zNear, zFar, width / height);
}

void _EyeProjInfo::MakePerspective(float fov, float width, float height, float zNear, float zFar, float aspect)
{
    // The fields are set before the build, which reads them. The sizes lose their fractions: 799.9
    // is kept as 799.
    m_fFov = fov;
    m_fAspect = aspect;
    m_fNear = zNear;
    m_fFar = zFar;
    m_nWidth = UINT(width);
    m_nHeight = UINT(height);
    BuildPerspective();
    PushProjection();
}

void _EyeProjInfo::MakeOrthogonal(float volumeWidth, float volumeHeight, float width, float height, float zNear,
                                  float zFar)
{
    m_fFov = 0.0f;
    // This is the aspect of the target, not of the volume, which may have a different shape.
    m_fAspect = width / height;
    m_fNear = zNear;
    m_fFar = zFar;
    m_nWidth = UINT(width);
    m_nHeight = UINT(height);
    BuildOrthogonal(volumeWidth, volumeHeight);
    PushProjection();
}

void _EyeProjInfo::MakeOrthogonalAutoAspect(float volumeWidth, float width, float height, float zNear, float zFar)
{
    // A volume 8 wide on an 800 x 600 target gets the height 8 / (800 / 600) = 6, so units come
    // out square.
    MakeOrthogonal(volumeWidth, volumeWidth / (width / height), width, height, zNear, zFar);
}

void _EyeProjInfo::TurnReferenceFrame()
{
    m_bLeftHand = !m_bLeftHand;
    if (IsOrthogonal())
    {
        // The volume is not kept; the matrix holds it as 2 / width and
        // 2 / height.
        const float volumeWidth = m_matProj._11 != 0.0f ? 2.0f / m_matProj._11 : 0.0f;
        // An entry of 0.5 gives a height of 4. An entry of 0 gives 0 instead of a division by
        // zero.
        const float volumeHeight = m_matProj._22 != 0.0f ? 2.0f / m_matProj._22 : 0.0f;
        BuildOrthogonal(volumeWidth, volumeHeight);
    }
    else
        BuildPerspective();
    PushProjection();
}
} // namespace k3d
