#pragma once
// k3d::_Camera, the engine's viewpoint, and k3d::_EyeProjInfo, its
// projection. Neither talks to Direct3D on its own: each recomputes its
// matrices and only while it is the device's current camera or projection
// hands the new matrix to the state machine and to Direct3D.
//
// Cameras are left-handed unless their flag says otherwise; matrices are
// for row vectors. In a left-handed frame right = up x front, up = front x
// right, front = right x up; right-handed frames use the opposite products.
// +Y is up and +Z the default front.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "d3dx9math.h"
#include "k3dinterface.h"
#include "k3matrix.h"
#include "k3vector.h"

namespace k3d
{
// The axes of a rotation: ...ByEye turns about the camera's own right, up
// and front, ...ByAxis about the world's x, y and z. Other values leave the
// frame alone.
enum K3D_AXIS_TYPE
{
    K3D_AXIS_X = 0,
    K3D_AXIS_Y = 1,
    K3D_AXIS_Z = 2,
};

class K3DCORE_API _Camera : public ResInterface
{
public:
    // The device is not counted; it may be null for a camera that is never
    // made current.
    explicit _Camera(_Device* device, VIUnknown* outer = nullptr);
    // Everything but the count and the outer object; the device is not
    // told.
    _Camera(const _Camera& source, VIUnknown* outer);
    // The same, and a current camera pushes its view to the device.
    _Camera& operator=(const _Camera& source);

    // Only through the outer object.
    int QueryInterface(uint64_t iid, void** out) override;

    // ---- setters: eye first, update last ----
    void SetPosLookAtUp(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up, int update);
    void SetPosLookAtRight(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& right, int update);
    void SetPosFrontUp(const D3DXVECTOR3& eye, const D3DXVECTOR3& front, const D3DXVECTOR3& up, float distance,
                       int update);
    void SetPosFrontRight(const D3DXVECTOR3& eye, const D3DXVECTOR3& front, const D3DXVECTOR3& right,
                          float distance, int update);
    void SetPosFront(const D3DXVECTOR3& eye, const D3DXVECTOR3& front, float distance, int update);
    // ypr: pitch in x, yaw in y, roll in z, from front +Z and up +Y.
    void SetPosYPR(const D3DXVECTOR3& eye, const D3DXVECTOR3& ypr, float distance, int update);

    // ---- rotations (radians) ----
    // EyeAt forms keep the eye; LookAt forms keep the look-at point of the
    // last update and the distance.
    void RotateEyeAtByEye(int axis, float angle, int update);
    void RotateEyeAtByAxis(int axis, float angle, int update);
    void YPREyeAtByEye(const D3DXVECTOR3& ypr, int update);
    void YPREyeAtByAxis(const D3DXVECTOR3& ypr, int update);
    void RotateLookAtByEye(int axis, float angle, int update);
    void RotateLookAtByAxis(int axis, float angle, int update);
    void YPRLookAtByEye(const D3DXVECTOR3& ypr, int update);
    void YPRLookAtByAxis(const D3DXVECTOR3& ypr, int update);
    void RotateLookAtByUpAxis(const D3DXVECTOR3& axis, const D3DXVECTOR3& up, float angle, int update);

    // The look-at point, the view matrices and the horizontal frame from
    // the eye and the frame; a current camera pushes annex x view.
    void UpdateViewData();
    // Nothing happens for the annex already held.
    const D3DXMATRIX& set_AnnexMatrix(const D3DXMATRIX& annex);
    // Mirrors eye and frame in the plane and turns the handedness, so the
    // mirrored frame stays consistent (water, mirrors).
    void Reflect(const D3DXPLANE& plane);

    bool IsCurrent() const;
    _Device* GetDevice() const { return m_pDevice; }
    // What the device is given as its view: annex x view, or the view as it
    // is when there is no annex (most cameras).
    K3Matrix4 GetDeviceView() const;
    // Inline: a camera lent for one projected point reads it every time.
    void GetDeviceView(K3Matrix4* out) const
    {
        if (HasNoAnnex())
            *out = m_matView;
        else
            D3DXMatrixMultiply(out, &m_matAnnex, &m_matView);
    }
    // The annex is the identity, bit for bit.
    bool HasNoAnnex() const
    {
#if defined(__SSE2__)
        const __m128i* rows = reinterpret_cast<const __m128i*>(&m_matAnnex);
        const __m128i one = _mm_cvtsi32_si128(0x3f800000);
        const __m128i same = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi32(_mm_load_si128(rows), one),
                          _mm_cmpeq_epi32(_mm_load_si128(rows + 1), _mm_slli_si128(one, 4))),
            _mm_and_si128(_mm_cmpeq_epi32(_mm_load_si128(rows + 2), _mm_slli_si128(one, 8)),
                          _mm_cmpeq_epi32(_mm_load_si128(rows + 3), _mm_slli_si128(one, 12))));
        return _mm_movemask_epi8(same) == 0xFFFF;
#else
        return std::memcmp(&m_matAnnex, &K3Matrix4::IDENTITY, sizeof(K3Matrix4)) == 0;
#endif
    }

    K3Vector3 m_vEye{0, 0, 0};
    K3Vector3 m_vLookAt{0, 0, 0};
    K3Vector3 m_vRight{0, 0, 0};
    K3Vector3 m_vUp{0, 0, 0};
    K3Vector3 m_vFront{0, 0, 0};
    float m_fDistance = 0.0f;
    int m_bLeftHand = 1;
    // 16-byte aligned so that their rows are copied and read as whole
    // vectors, never split across cache lines.
    alignas(16) K3Matrix4 m_matView{};
    K3Matrix4 m_matInvView{};
    K3Matrix4 m_matHorizontal{};
    alignas(16) K3Matrix4 m_matAnnex = K3Matrix4::IDENTITY;

private:
    void CopyFrom(const _Camera& source);
    void PushView();
    // The two dependent vectors by the handedness rule.
    void RightFromUpFront();
    void UpFromFrontRight();
    void FrontFromRightUp();
    void LookAtFromEyeAt(int update);

    _Device* m_pDevice;
};

class K3DCORE_API _EyeProjInfo : public ResInterface
{
public:
    explicit _EyeProjInfo(_Device* device, VIUnknown* outer = nullptr);
    _EyeProjInfo(const _EyeProjInfo& source, VIUnknown* outer);
    _EyeProjInfo& operator=(const _EyeProjInfo& source);

    int QueryInterface(uint64_t iid, void** out) override;

    // Width and height are the viewport's; they are kept truncated.
    void MakePerspective(float fov, float width, float height, float zNear, float zFar);
    void MakePerspective(float fov, float width, float height, float zNear, float zFar, float aspect);
    void MakeOrthogonal(float volumeWidth, float volumeHeight, float width, float height, float zNear, float zFar);
    void MakeOrthogonalAutoAspect(float volumeWidth, float width, float height, float zNear, float zFar);
    // The same projection with the other handedness.
    void TurnReferenceFrame();

    bool IsCurrent() const;
    // A field of view of 0 marks an orthogonal projection.
    bool IsOrthogonal() const { return m_fFov == 0.0f; }

    float m_fFar = 0.0f;
    float m_fNear = 0.0f;
    float m_fAspect = 0.0f;
    float m_fFov = 0.0f;
    int m_bLeftHand = 1;
    alignas(16) K3Matrix4 m_matProj{};
    UINT m_nWidth = 0;
    UINT m_nHeight = 0;

private:
    void BuildPerspective();
    void BuildOrthogonal(float volumeWidth, float volumeHeight);
    void PushProjection();

    _Device* m_pDevice;
};

// A new camera without an outer object; null when memory cannot be had.
K3DCORE_API REF<_Camera> _HlpCreateCamera(_Device* device);
} // namespace k3d
