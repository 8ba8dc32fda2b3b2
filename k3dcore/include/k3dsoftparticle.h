#pragma once
// k3d::SoftParticleHandle, the device's soft-particle depth map: a
// screen-sized R32F render texture into which the scene draws its depth
// with "techBlack" of "SoftParticleHandle.fx" before the particles, so
// that a particle can fade where it meets geometry (it reads the map on
// sampler stage 14; the effect's header gives what the map holds).
//
// The map keeps the device's current render pipe and eye projection while
// drawn into (the scene's camera), so the depth lines up with the frame.
// It is as wide as the back buffer, half as wide in stereo mode 2 (side by
// side, one eye per half), and has a depth buffer of its own in the
// device's depth-stencil format.
//
// Life: made by Init or by a RestoreObjects without one; device lost:
// InvalidateObjects drops it, the next RestoreObjects makes it again at the
// new size. Every sampling call answers 0 without a map, so callers skip
// the depth pass.
//
// Render thread only.
#include "k3dinterface.h"
#include "k3drenderview.h"

namespace k3d
{
class K3DCORE_API SoftParticleHandle : public ResChain
{
public:
    // Joins the device's chain and registers "SoftParticleHandle.fx".
    explicit SoftParticleHandle(_Device* device, VIUnknown* outer = nullptr);
    // Leaves the chain; the map goes.
    ~SoftParticleHandle() override;

    // Makes the map, replacing any; 1 (also when the surfaces cannot be
    // made: the map then has no texture and sampling answers 0).
    int Init();
    // 0 when a map exists already or there is no device; else as Init.
    int RestoreObjects() override;
    int RestoreObjectsThread() override { return 1; }
    // Pass the call to the map and drop it: 0 without a map, else 1.
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // As DeleteObjects, and leaves the chain; nothing without a map.
    int FinalCleanup() override;

    // Begins drawing into the map and clears it (colour 0, depth 1.0,
    // stencil 0), answering the effect and the technique to draw with: 1;
    // 0 without a map or when it cannot begin.
    int BeginSample(_Device* device, uint32_t* effectIndex, const char** technique);
    // Ends drawing into the map: 0 without a map, else 1.
    int EndSample(_Device* device);

    _RenderTexture* get_DepthMap() const { return m_pDepthMap.get(); }
    uint32_t get_EffectIndex() const { return m_dwEffectIndex; }

private:
    // The call passed to the map, which then goes: 0 without one, else 1.
    template <class F> int DropMap(F call);

public:
    // ---- members, in order ----
    REF<VIUnknown> m_pUnused; // never set
    REF<_RenderTexture> m_pDepthMap;
    qfx_singlebyte::XString m_strName;
    uint32_t m_dwEffectIndex = 0;
};
} // namespace k3d
