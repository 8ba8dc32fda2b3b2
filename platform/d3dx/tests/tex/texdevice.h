/*
 * Runs each texture test on its own windowless device and copies texture levels out as plain
 * bytes. SetUp counts the live objects twice: the count before the device exists must be met again
 * in TearDown, and the count after it is the zero point of Extra(). A test hands a file image to
 * Load and compares the result through LevelBytes or Texels.
 */
#pragma once
// A null device for the texture tests, and reading textures back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9tex.h"
#include "texfixtures.h"

class TexDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D3D9NullReset();
        m_live = D3D9NullLiveObjects();
        ASSERT_EQ(texfix::NullDevice(&m_d3d, &m_device), D3D_OK);
        m_withDevice = D3D9NullLiveObjects();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves SetUp early, but googletest still calls TearDown, so either
        // pointer may be null here.
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        EXPECT_EQ(D3D9NullLiveObjects(), m_live);
        D3D9NullReset();
    }

    // Objects alive besides the device and its own.
    int Extra() const { return D3D9NullLiveObjects() - m_withDevice; }

    HRESULT Load(const texfix::Bytes& file, IDirect3DTexture9** texture, UINT width = 0, UINT height = 0,
                 UINT levels = 1, D3DFORMAT format = D3DFMT_UNKNOWN, D3DCOLOR key = 0,
                 DWORD filter = D3DX_DEFAULT, DWORD mipFilter = D3DX_DEFAULT, D3DPOOL pool = D3DPOOL_MANAGED,
                 D3DXIMAGE_INFO* info = nullptr, PALETTEENTRY* palette = nullptr)
    {
        return D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), width, height,
                                                   levels, 0, format, pool, filter, mipFilter, key, info,
                                                   palette, texture);
    }

    // A level's bytes, rows tight.
    static texfix::Bytes LevelBytes(IDirect3DTexture9* t, UINT level)
    {
        D3DSURFACE_DESC desc;
        EXPECT_EQ(t->GetLevelDesc(level, &desc), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(t->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const size_t row = size_t(d3dx_tex::RowBytes(desc.Format, desc.Width));
        // A compressed row covers four lines of texels, so a level of height 2 still has (2 + 3) /
        // 4 = 1 row.
        const UINT rows = d3dx_tex::IsCompressed(desc.Format) ? (desc.Height + 3) / 4 : desc.Height;
        texfix::Bytes out;
        for (UINT y = 0; y < rows; ++y)
        {
            // Pitch may be larger than row, so rows are found by Pitch and only their first row
            // bytes are copied.
            const uint8_t* r = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            out.insert(out.end(), r, r + row);
        }
        t->UnlockRect(level);
        return out;
    }

    // A level of an A8R8G8B8 texture as texels.
    static std::vector<uint32_t> Texels(IDirect3DTexture9* t, UINT level)
    {
        const texfix::Bytes b = LevelBytes(t, level);
        std::vector<uint32_t> out(b.size() / 4);
        std::memcpy(out.data(), b.data(), out.size() * 4);
        return out;
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    int m_live = 0;
    int m_withDevice = 0;
};
