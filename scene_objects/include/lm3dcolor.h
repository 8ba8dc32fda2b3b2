#pragma once
// The colour words of the 3D script objects: 0xAARRGGBB over four float
// channels. Reading clamps each channel (255 at or above 1, 0 at or below
// 0, else channel × 255 + 0.5 cut toward zero); writing takes each byte
// times 1/255. Unlike _ToScriptObject's colour, nothing wraps.
#include <cstdint>

#include "d3dx9math.h"
#include "k3box.h"
#include "lumo3d_api.h"

LUMO3D_API uint32_t LM3D_ColorToARGB(float r, float g, float b, float a);
inline uint32_t LM3D_ColorToARGB(const D3DCOLORVALUE& c)
{
    return LM3D_ColorToARGB(c.r, c.g, c.b, c.a);
}
LUMO3D_API D3DCOLORVALUE LM3D_ARGBToColor(uint32_t argb);

// Sizes a box about its centre: minimum c − s/2, maximum c + s/2, radius
// |s|/2. The size read back is maximum − minimum.
LUMO3D_API void LM3D_SetBoxSize(K3RadiusBox3& box, const D3DVECTOR& size);
LUMO3D_API K3Vector3 LM3D_GetBoxSize(const K3RadiusBox3& box);
