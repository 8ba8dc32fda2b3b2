#pragma once
// The picture of four coloured quarters the OpenGL tests draw on the quad
// [-1, 1]^2 at z = 0 (the picture's top row at y = 1), and the probe of
// what a frame shows of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3ddevice.h"

namespace k3dtest
{
// Top left, top right, bottom left, bottom right; none of them the colour
// key (magenta).
inline constexpr uint32_t kQuarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

// The texel (x, y) of the 16 x 16 picture.
inline uint32_t Quarter(uint32_t x, uint32_t y)
{
    return kQuarters[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
}

// A point (x, y) of the quad [-1, 1]^2 at z = 0 and the colour the frame
// shows there.
struct Probe
{
    float x, y;
    uint32_t want;
};

// Each probe of the quad placed by world shows its colour, at the pixel
// where the device's camera and projection put it.
inline void ExpectProbes(k3d::_Device& device, const Frame& frame, const D3DXMATRIX& world,
                         std::initializer_list<Probe> probes)
{
    for (const Probe& p : probes)
    {
        D3DXVECTOR3 local(p.x, p.y, 0), placed, at;
        D3DXVec3TransformCoord(&placed, &local, &world);
        ASSERT_EQ(device.Trans2Screen(&at, placed), 1);
        char where[80];
        std::snprintf(where, sizeof where, "(%g, %g) at pixel (%.1f, %.1f)", p.x, p.y, at.x, at.y);
        SCOPED_TRACE(where);
        ASSERT_TRUE(at.x >= 0 && at.x < frame.width && at.y >= 0 && at.y < frame.height);
        const uint32_t got = frame.Rgb(UINT(at.x), UINT(at.y));
        EXPECT_TRUE(NearColour(got, p.want & 0x00FFFFFFu, 12)) << std::hex << got;
    }
}

// The middle of each quarter of the quad placed by world shows its colour,
// and the point (beside, 0) the background.
inline void ExpectQuarters(k3d::_Device& device, const Frame& frame, const D3DXMATRIX& world, float beside,
                           uint32_t background)
{
    ExpectProbes(device, frame, world,
                 {{-0.5f, 0.5f, kQuarters[0]},
                  {0.5f, 0.5f, kQuarters[1]},
                  {-0.5f, -0.5f, kQuarters[2]},
                  {0.5f, -0.5f, kQuarters[3]},
                  {beside, 0.0f, background}});
}
} // namespace k3dtest
