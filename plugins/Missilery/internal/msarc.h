#pragma once
// One ribbon of the throw preview: the ballistic arc of a launch frame,
// sampled into a triangle strip. Plain data in, plain data out, so that the
// preview and its benchmark share it.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"

namespace VMissile
{
// Position and colour, 16 bytes, D3DFVF_XYZ | D3DFVF_DIFFUSE.
struct ArcVertex
{
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(ArcVertex) == 16);

constexpr uint32_t kArcColor = 0xBF007FFF;
// A nearly weightless, nearly vertical throw would otherwise ask for tens of
// millions of samples.
constexpr int kArcMaxSamples = 4096;

// Fills strip (emptied first) with the arc from row 3 of M at velocity u,
// under the vertical acceleration gravity (+Y up), halfWidth to each side.
void buildArcStrip(const D3DXMATRIX& m, const D3DXVECTOR3& u, float gravity, float halfWidth,
                   std::vector<ArcVertex>& strip);
} // namespace VMissile
