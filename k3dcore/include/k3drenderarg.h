#pragma once
// The per-object drawing arguments that render-ables, render pipe entries
// and meshes are drawn with, and the callback told before and after a
// subset is drawn. An argument is copied by value into pipe entries; each
// copy holds its own counted reference to the callback.
#include <cstdint>

#include "d3dx9math.h"
#include "k3dcore_api.h"
#include "k3dtimetick.h"
#include "vobject.h"
#include "vref.h"

namespace k3d
{
class _Device;
class _RenderAble;
struct _RenderArgument;

class K3DCORE_API _RenderCallback : public VIUnknown
{
public:
    // before: 1 before the subset is drawn, 0 after.
    virtual void OnCall(_Device* device, _RenderAble* renderable, const D3DXMATRIX& world,
                        _RenderArgument& argument, int before) = 0;
};

struct _RenderArgument
{
    // The flag bits.
    static constexpr uint32_t kBlendTrackElements = 0x1;
    static constexpr uint32_t kKeepMorphTime = 0x4;
    static constexpr uint32_t kMorph = 0x8; // with kSoftSkin
    static constexpr uint32_t kNoSkeleton = 0x40;
    static constexpr uint32_t kSoftVertex = 0x1000;
    static constexpr uint32_t kSoftSkin = 0x2000;
    static constexpr uint32_t kDrawBox = 0x40000;
    static constexpr uint32_t kDrawInnerBoxes = 0x80000;
    static constexpr uint32_t kNoFrustumTest = 0x100000;
    static constexpr uint32_t kNoTextures = 0x200000;
    static constexpr uint32_t kBoxesOnly = 0x800000;
    static constexpr uint32_t kFloatLOD = 0x1000000;
    static constexpr uint32_t kDepthGiven = 0x2000000;
    static constexpr uint32_t kMaterialShader = 0x10000000;
    static constexpr uint32_t kSpecularOff = 0x20000000;

    uint32_t Part = 0;
    uint32_t Subset = 0;
    TimeTick Time;
    uint32_t Flags = 0;
    // An integer level, or with kFloatLOD a float detail (1 finest, 0
    // coarsest).
    union
    {
        uint32_t Level;
        float Detail;
    } LOD{0};
    // The effect and technique indices that replace the material's, unless
    // kMaterialShader is set.
    uint32_t Shader = 0;
    uint32_t Technique = 0;
    float Depth = 0.0f;
    REF<_RenderCallback> Callback;

    void set_Detail(float detail)
    {
        LOD.Detail = detail;
        Flags |= kFloatLOD;
    }
};
} // namespace k3d
