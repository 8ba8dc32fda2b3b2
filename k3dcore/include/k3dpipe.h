#pragma once
// The render pipe: the per-frame queue of draw jobs (render atoms) that
// scene objects, models, particles and text fill instead of drawing at
// once. The owner sorts it, submits it whole or as an opaque and an alpha
// pass, and resets it for the next frame. And the eye culling object, the
// view frustum the scene tests visibility against.
//
// Render thread only; no locks.
#include <vector>

#include "d3d9.h"
#include "k3dinterface.h"
#include "k3frustum.h"

namespace k3d
{
class _RenderPipe;

// A queued job. Bit 31 of the key marks an alpha atom; bit 7 orders atoms
// of equal keys near to far (set) or far to near (clear); the other bits
// are the producer's grouping. The distance is the producer's, from the
// current camera's eye to the atom.
class K3DCORE_API _RenderAtom : public ResInterface
{
public:
    using ResInterface::ResInterface;
    virtual void DrawEx(_Device* device, _RenderPipe* pipe, DWORD a, DWORD b) = 0;
    virtual void Draw(_Device* device, _RenderPipe* pipe) = 0;

    DWORD m_dwKey = 0;
    float m_fDistance = 0.0f;
};

class K3DCORE_API _RenderPipe : public ResInterface
{
public:
    static constexpr size_t kReserved = 1024;

    // Throws a k3d::Exception pointer for a null device.
    explicit _RenderPipe(_Device* device, VIUnknown* outer = nullptr);
    // The same device and atoms in the same order, each with a reference of
    // its own.
    _RenderPipe(const _RenderPipe& source, VIUnknown* outer);
    _RenderPipe& operator=(const _RenderPipe& source);
    ~_RenderPipe() override;

    // Appends the atom, taking over one reference (a new atom's own).
    void Add(_RenderAtom* atom) { m_Atoms.push_back(atom); }

    // Draw (or DrawEx with a and b) on every atom in queue order; the
    // NoAlpha forms take the atoms with bit 31 of the key clear, the Alpha
    // forms those with it set.
    void SubmitPipe();
    void SubmitPipe(DWORD a, DWORD b);
    void SubmitPipeNoAlpha();
    void SubmitPipeNoAlpha(DWORD a, DWORD b);
    void SubmitPipeAlpha();
    void SubmitPipeAlpha(DWORD a, DWORD b);
    // Higher keys (as signed) first, so alpha atoms come last; equal keys by
    // distance as bit 7 says; a distance that is not a number counts as the
    // farthest. Unstable; the flags are not used.
    void SortPipe(DWORD flags = 0);
    // Releases every atom; the capacity stays.
    void Reset();

    _Device* GetDevice() const { return m_pDevice; }
    const std::vector<_RenderAtom*>& GetAtoms() const { return m_Atoms; }

private:
    template <class F> void Each(int alpha, F call);

    _Device* m_pDevice; // not counted
    std::vector<_RenderAtom*> m_Atoms; // one reference each
};

// The view frustum, from the inverse view-projection matrix. Its planes
// face into the view volume also under a mirroring view or projection.
class K3DCORE_API _EyeCulling
{
public:
    void UpdateFrustum(const D3DXMATRIX& inverseViewProjection);

    K3Frustum m_Frustum{};
};
} // namespace k3d
