#pragma once
// The built-in render driver: a Direct3D 9 device of the renderer's own for
// a plain window (UIR_Device), the driver that draws UI quads on it
// (UIR_UIRenderor) and its textures (UIR_TextureImp).
//
// Frame cycle: drawing needs no open scene. The first frame is drawn before
// any scene begins; Present ends the scene, presents, clears and begins the
// next one, so every later frame is drawn inside a scene.
#include <cstdint>

#include "d3d9.h"
#include "d3dx9effect.h"
#include "uirenderor.h"

class UIR_Device
{
public:
    UIR_Device();
    virtual ~UIR_Device();

    // Creates the Direct3D object; hardware picks device type 1, else 2. An
    // adapter index not below the adapter count becomes 0.
    virtual bool Init(UINT adapter, bool hardware);
    // Creates the device for the window, its back buffer the window's client
    // size. Fails when the adapter's caps or identifier cannot be read.
    virtual bool CreateDevice(HWND window);
    virtual void ReleaseDevice();
    virtual void Shutdown();
    virtual void SetClearColor(D3DCOLOR colour);
    // Clears target and depth to the clear colour and begins a scene.
    virtual void BeginFrame();
    // Through every pass of the effect when there is one; the result is the
    // last draw's. E_FAIL without a device.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                    UINT stride);
    virtual void EndFrame();
    virtual void SetClearFlags(uint8_t target, uint8_t depth, uint8_t stencil);
    // Records the colour; clears the buffers whose flags are set.
    virtual void Clear(D3DCOLOR colour);
    virtual void Flip();
    // Ends the scene, presents, clears with colour and begins the next scene.
    virtual void FlipWithColor(D3DCOLOR colour);
    // The top-level window frames are presented to from now on (null or the
    // device's window: that one). Another window gets the frame's top left
    // at its own client size, the device's window keeping what it shows.
    void SetPresentWindow(HWND window) { m_presentWindow = window == m_window ? nullptr : window; }
    HWND presentWindow() const { return m_presentWindow; }
    virtual void SetFVF(DWORD fvf);
    virtual void SetTexture(IDirect3DBaseTexture9* texture, DWORD stage);
    // Compiles the UI effect with the UI macros; on failure shows the
    // compile error box and answers E_FAIL.
    virtual HRESULT CreateEffect(const void* data, UINT size);
    virtual IDirect3DDevice9* GetDevice();
    virtual UINT GetAdapterCount();

    // What the device recorded, for its users and tests.
    UINT adapter() const { return m_adapter; }
    D3DDEVTYPE deviceType() const { return m_deviceType; }
    HWND window() const { return m_window; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return m_presentParameters; }
    D3DCOLOR clearColor() const { return m_clearColor; }
    ID3DXEffect* effect() const { return m_effect; }

private:
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    ID3DXEffect* m_effect = nullptr;
    UINT m_adapter = 0;
    D3DDEVTYPE m_deviceType = D3DDEVTYPE_HAL;
    HWND m_window = nullptr;
    HWND m_presentWindow = nullptr;
    D3DPRESENT_PARAMETERS m_presentParameters{};
    D3DCOLOR m_clearColor = 0x77777777;
    uint8_t m_clearTarget = 1;
    uint8_t m_clearDepth = 1;
    uint8_t m_clearStencil = 0;
};

class UIR_UIRenderor : public UIRenderor
{
public:
    UIR_UIRenderor() = default;
    virtual ~UIR_UIRenderor() = default;

    UITexture* CreateUITexture(int width, int height) override;
    HRESULT SetTexture(UITexture* texture) override;
    bool SetShaderFromMemory(const void* data, int size) override;
    bool SetShader(const char* path) override;
    HRESULT Clear(uint32_t colour, float depth) override;
    HRESULT RenderData(UIQuad* quads, int count) override;
    HRESULT Present() override;
    HRESULT SetClearColor(uint32_t colour) override;
    void SetPresentWindow(HWND window) override;

    // Points the renderer at its device (null: no device).
    void SetDevice(UIR_Device* device) { m_device = device; }
    UIR_Device* device() const { return m_device; }

private:
    // The device, when it has one made.
    IDirect3DDevice9* Device() const { return m_device ? m_device->GetDevice() : nullptr; }

    UIR_Device* m_device = nullptr;
    DWORD m_fvf = 0x344;
};

// One Direct3D texture of one level. Textures live in the renderer's pool for
// the life of the process: AddRef and Release count nothing, and with no
// device loss on this platform Restore and SetBackup have nothing to do.
class UIR_TextureImp : public UITexture
{
public:
    explicit UIR_TextureImp(UIR_Device* device) : m_device(device) {}
    ~UIR_TextureImp() override;

    // Creates the Direct3D texture: one level, A8R8G8B8, managed.
    bool Create(int width, int height);

    int AddRef() override { return 0; }
    int GetRefCount() override { return 0; }
    int Release() override { return 0; }
    HRESULT Lock(const RECT* rect, void** bits, int* pitch) override;
    HRESULT LockToRead(const RECT* rect, void** bits, int* pitch) override;
    HRESULT Unlock() override;
    HRESULT Restore() override { return 0; }
    void SetBackup(const uint32_t*) override {}
    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    // Atlas pages answer false; an image object made for drawImageObject
    // is drawable.
    bool IsART() override { return m_drawable; }
    void SetDrawable(bool on) { m_drawable = on; }
    bool IsPaintSelf() override { return false; }
    void PaintSelf() override {}

    IDirect3DTexture9* texture() const { return m_texture; }

    // Made in the shared allocator's memory under the caller's tag (null
    // when it is exhausted), freed there by delete.
    static void* operator new(size_t size, const char* tag) noexcept;
    static void operator delete(void* block, const char* tag) noexcept;
    static void operator delete(void* block) noexcept;

private:
    IDirect3DTexture9* m_texture = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_drawable = false;
    UIR_Device* m_device;
};

// Copies height rows of width tightly packed 32-bit pixels into the texture
// at its pitch. The lock's status; E_FAIL for a bad argument.
HRESULT UploadPixels(UITexture* texture, const uint32_t* pixels, int width, int height);
