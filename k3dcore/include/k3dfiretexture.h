#pragma once
// k3d::_FireTexture, a procedural texture of licking flames: random heat
// fed into the bottom row of a byte grid rises row by row, averaging and
// cooling; every texel is (heat << 24) | the fire palette's colour of that
// heat. The fire advances at a fixed step whenever the device restores
// the texture, catching up on missed steps.
//
// Render thread only.
#include <cstdint>

#include "k3dstl.h"
#include "k3dtexture.h"

namespace k3d
{
// The fire ramp, 0x00RRGGBB by heat: almost black red through red, orange
// and yellow to white.
K3DCORE_API extern const uint32_t kFirePalette[256];

class K3DCORE_API _FireTexture : public _Texture
{
public:
    explicit _FireTexture(_Device* device);
    ~_FireTexture() override;

    // Sizes of 4 or less become 4, then each is rounded up to even. The
    // fire is run width steps before the first image. 0 when the texture
    // cannot be made (the grid untouched), else 1.
    int InitFire(unsigned width, unsigned height);
    // The shared texture's restore, then every step due by the device
    // timer and one rewrite of the image. 0 without a Direct3D texture.
    int RestoreObjects() override;
    // Tinted by the texture factor, the stage-1 constant added on top,
    // blended.
    void DefaultRenderState(unsigned long textureFactor, unsigned long stage1Constant);

    // One step of the simulation on the grid.
    void Step();
    uint32_t Width() const { return m_nWidth; }
    uint32_t Height() const { return m_nHeight; }

    // ---- members, in order ----
    int interval = 30;
    stl::qfx_vector<uint8_t> heat;
    int64_t nextStep = 0;

private:
    void WriteTexture();
    int64_t Now() const;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
};
} // namespace k3d
