#pragma once
// The engine device built on the OpenGL back-end, headless (EGL), in a
// window of its own: what the OpenGL pixel tests draw with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "winapi.h"

namespace k3dtest
{
class GLBuiltDevice
{
public:
    GLBuiltDevice(int width, int height)
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        static const bool registered = []
        {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "k3dtest_gl";
            return RegisterClassA(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        m_window = CreateWindowExA(0, "k3dtest_gl", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                   nullptr, nullptr);
        m_device = REF<k3d::_Device>(new k3d::_Device(m_window));
        try
        {
            m_device->Initialize();
            built = m_device->BuildDevice() == 1;
        }
        catch (k3d::Exception* e)
        {
            // No OpenGL context here: the device cannot be made.
            qfx_singlebyte::XString text;
            e->FormatMessageA(text);
            reason = static_cast<const char*>(text);
            delete e;
        }
    }
    ~GLBuiltDevice()
    {
        m_device = nullptr;
        DestroyWindow(m_window);
        D3D9SetBackend(m_oldBackend);
    }
    k3d::_Device& device() { return *m_device; }
    IDirect3DDevice9* d3d() { return m_device->GetD3DDevice(); }
    bool built = false;
    std::string reason;

private:
    D3D9_BACKEND m_oldBackend;
    HWND m_window = nullptr;
    REF<k3d::_Device> m_device;
};
// A managed vertex buffer holding a copy of the bytes; null on failure.
inline IDirect3DVertexBuffer9* VertexBuffer(IDirect3DDevice9* d3d, const void* data, UINT bytes)
{
    IDirect3DVertexBuffer9* b = nullptr;
    EXPECT_EQ(d3d->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
    void* to = nullptr;
    if (b && SUCCEEDED(b->Lock(0, 0, &to, 0)))
    {
        std::memcpy(to, data, bytes);
        b->Unlock();
    }
    return b;
}

// A font's glyph texture, level 0, as 0xAARRGGBB, its width a row; empty
// when it cannot be read.
template <class Font> std::vector<uint32_t> ReadFontTexture(Font& font)
{
    std::vector<uint32_t> texels(size_t(font.get_TexWidth()) * font.get_TexHeight());
    auto* texture = static_cast<IDirect3DTexture9*>(font.GetTexture()->GetD3DTexture());
    D3DLOCKED_RECT locked{};
    if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return {};
    for (unsigned y = 0; y < font.get_TexHeight(); ++y)
        std::memcpy(&texels[size_t(y) * font.get_TexWidth()],
                    static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                    size_t(font.get_TexWidth()) * 4);
    texture->UnlockRect(0);
    return texels;
}

// Each colour channel within tolerance of the wanted one (0x00RRGGBB).
inline bool NearColour(uint32_t got, uint32_t want, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)) > tolerance)
            return false;
    return true;
}
} // namespace k3dtest
