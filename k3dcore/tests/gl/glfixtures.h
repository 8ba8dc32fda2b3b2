#pragma once
// What the OpenGL effect tests share: a device clock the test moves and a
// plain white texture to draw with.
#include <gtest/gtest.h>

#include <cstdint>

#include "k3ddevice.h"
#include "k3dtexture.h"

namespace k3dtest
{
class TestClock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

inline REF<k3d::_Texture> WhiteTexture(k3d::_Device& device)
{
    REF<k3d::_Texture> t(new k3d::_Texture(&device));
    EXPECT_EQ(t->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    auto* texture = static_cast<IDirect3DTexture9*>(t->GetD3DTexture());
    D3DLOCKED_RECT locked{};
    if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
    {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    0xFFFFFFFF;
        texture->UnlockRect(0);
    }
    return t;
}
} // namespace k3dtest
