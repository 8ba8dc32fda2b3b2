#pragma once
// A null device of 64 x 64 for effect tests, and the check that nothing
// the test made outlives it.
#include <gtest/gtest.h>

#include "d3d9layer.h"

class NullDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D3D9NullReset();
        D3D9SetBackend(D3D9_BACKEND_NULL);
        m_live = D3D9NullLiveObjects();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        ASSERT_EQ(CreateWindowless(m_d3d, 64, &m_device), D3D_OK);
    }
    // A windowed device of size x size without a window.
    static HRESULT CreateWindowless(IDirect3D9* d3d, UINT size, IDirect3DDevice9** device)
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.BackBufferWidth = size;
        pp.BackBufferHeight = size;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device);
    }
    void TearDown() override
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        EXPECT_EQ(D3D9NullLiveObjects(), m_live);
        D3D9NullReset();
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    int m_live = 0;
};
