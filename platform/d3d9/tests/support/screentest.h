#pragma once
// Test support for pixel tests on the headless OpenGL device: pre-transformed
// vertices in Direct3D's pixel terms, and a fixture that makes the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d9layer.h"
#include "frameshot.h"

struct ScreenVertex
{
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Two triangles covering [x0, x1) x [y0, y1) in Direct3D's pixel terms: the
// edges sit half a pixel before the first and after the last pixel centre.
// Texture coordinates run 0 .. u1 and 0 .. v1 over them.
inline std::vector<ScreenVertex> ScreenRect(float x0, float y0, float x1, float y1, uint32_t colour,
                                            float z = 0.5f, float u1 = 1.0f, float v1 = 1.0f)
{
    const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    return {{l, b, z, 1, colour, 0, v1}, {l, t, z, 1, colour, 0, 0},  {r, t, z, 1, colour, u1, 0},
            {l, b, z, 1, colour, 0, v1}, {r, t, z, 1, colour, u1, 0}, {r, b, z, 1, colour, u1, v1}};
}

// A test on a windowed OpenGL device without a window, width x height with
// an automatic depth buffer of the format, drawing kScreenFVF; the test's
// last reference to it goes in TearDown.
class HeadlessDeviceTest : public ::testing::Test
{
protected:
    HeadlessDeviceTest(UINT width, UINT height, D3DFORMAT depth = D3DFMT_D24X8)
        : m_width(width), m_height(height), m_depth(depth)
    {
    }

    void SetUp() override
    {
        m_old = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        ASSERT_EQ(CreateHeadlessDevice(m_d3d, m_width, m_height, m_depth, &m_device, &m_params), D3D_OK);
        m_device->SetFVF(kScreenFVF);
    }
    void TearDown() override
    {
        if (m_device)
        {
            EXPECT_EQ(m_device->Release(), 0u) << "everything the test made is released";
        }
        if (m_d3d)
            m_d3d->Release();
        D3D9SetBackend(m_old);
    }

    // Presents, then reads the frame back and writes it as PNG under the
    // test's name plus suffix; black when it cannot be read.
    Frame PresentAndCapture(const std::string& suffix = "")
    {
        EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        Frame frame;
        frame.width = m_width;
        frame.height = m_height;
        EXPECT_EQ(CaptureAndSave(m_device, suffix, &frame), D3D_OK);
        if (frame.pixels.empty())
            frame.pixels.assign(size_t(m_width) * m_height, 0);
        return frame;
    }

    const UINT m_width, m_height;
    const D3DFORMAT m_depth;
    D3D9_BACKEND m_old = D3D9_BACKEND_AUTO;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    D3DPRESENT_PARAMETERS m_params{}; // as the device resolved them
};
