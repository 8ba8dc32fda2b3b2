// The built-in render driver on our Direct3D 9 layer.
#include "UIRImp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "d3d9layer.h"
#include "ixmalloc.h"
#include "qfxfile.h"
#include "winmsgbox.h"

namespace
{
// The macros the UI effect is compiled with.
const D3DXMACRO kEffectMacros[] = {
    {"VS_VERSION", "vs_3_0"}, {"PS_VERSION", "ps_3_0"}, {"BOOL_TWEEN", "true"},
    {"BOOL_SLERP", "true"},   {nullptr, nullptr},
};

// The one place this driver opens a file by name: names from the system may
// differ in case from the disk and use '\\'.
FILE* OpenEffectFile(const char* path)
{
    return std::fopen(_qfxDiskPath(path), "rb");
}
} // namespace

// ---- UIR_Device ----

UIR_Device::UIR_Device() = default;

UIR_Device::~UIR_Device()
{
    // Inside a destructor the virtual call resolves to this class's own Shutdown, even for a
    // derived object.
    Shutdown();
}

bool UIR_Device::Init(UINT adapter, bool hardware)
{
    // A repeated registration makes the object again; the old one goes.
    if (m_d3d)
        m_d3d->Release();
    // A failed creation leaves m_d3d null, so GetAdapterCount then answers 0 and CreateDevice
    // fails. A device made earlier stays until CreateDevice or ReleaseDevice lets it go.
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_d3d)
        return false;
    m_adapter = adapter;
    m_deviceType = hardware ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
    if (m_adapter >= m_d3d->GetAdapterCount())
        m_adapter = 0;
    return true;
}

bool UIR_Device::CreateDevice(HWND window)
{
    if (!m_d3d)
        return false;
    D3DCAPS9 caps;
    // The caps and the identifier are read only to prove the adapter answers; neither is used
    // later. Both checks come before ReleaseDevice, so failing here leaves the old device working.
    if (FAILED(m_d3d->GetDeviceCaps(m_adapter, m_deviceType, &caps)))
        return false;
    D3DADAPTER_IDENTIFIER9 identifier;
    if (FAILED(m_d3d->GetAdapterIdentifier(m_adapter, 0, &identifier)))
        return false;
    m_window = window;
    // The zeroed back buffer size makes Direct3D take the client size of the window for a windowed
    // device and write the real size back, which FlipWithColor later reads as its limit.
    std::memset(&m_presentParameters, 0, sizeof m_presentParameters);
    m_presentParameters.Windowed = TRUE;
    m_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_presentParameters.EnableAutoDepthStencil = TRUE;
    m_presentParameters.AutoDepthStencilFormat = D3DFMT_D24X8;
    m_presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // A device made again for a new registration replaces the old one.
    ReleaseDevice();
    // The old device and its effect are already gone here, so a failure does not bring them back,
    // and a new device needs its effect compiled again.
    return SUCCEEDED(m_d3d->CreateDevice(m_adapter, m_deviceType, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &m_presentParameters, &m_device));
}

void UIR_Device::ReleaseDevice()
{
    // The effect belongs to the device it was compiled for.
    if (m_effect)
    {
        m_effect->Release();
        m_effect = nullptr;
    }
    if (m_device)
    {
        m_device->Release();
        m_device = nullptr;
    }
}

void UIR_Device::Shutdown()
{
    // Children go before their parent: effect, device, then the Direct3D object. Each pointer is
    // nulled, so an explicit Shutdown followed by the destructor releases nothing twice.
    ReleaseDevice();
    if (m_d3d)
    {
        m_d3d->Release();
        m_d3d = nullptr;
    }
}

void UIR_Device::SetClearColor(D3DCOLOR colour)
{
    m_clearColor = colour;
}

void UIR_Device::BeginFrame()
{
    if (!m_device)
        return;
    // The buffers are fixed here; the flags from SetClearFlags count only in Clear.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_clearColor, 1.0f, 0);
    m_device->BeginScene();
}

HRESULT UIR_Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride)
{
    if (!m_device)
        return E_FAIL;
    // Until an effect has been compiled the vertices go straight to the device.
    if (!m_effect)
        return m_device->DrawPrimitiveUP(type, primitiveCount, data, stride);
    HRESULT hr = D3D_OK;
    UINT passes = 0;
    // Begin reports how many passes the technique has. With flags 0 the effect saves the device
    // state it changes, and End puts it back.
    m_effect->Begin(&passes, 0);
    for (UINT pass = 0; pass < passes; ++pass)
    {
        m_effect->BeginPass(pass);
        hr = m_device->DrawPrimitiveUP(type, primitiveCount, data, stride);
        m_effect->EndPass();
    }
    m_effect->End();
    return hr;
}

void UIR_Device::EndFrame()
{
    if (m_device)
        m_device->EndScene();
}

void UIR_Device::SetClearFlags(uint8_t target, uint8_t depth, uint8_t stencil)
{
    // The flags persist, so they also decide what the clear inside FlipWithColor touches on later
    // frames.
    m_clearTarget = target;
    m_clearDepth = depth;
    m_clearStencil = stencil;
}

void UIR_Device::Clear(D3DCOLOR colour)
{
    m_clearColor = colour;
    // The initial flags 1, 1, 0 give target and depth. With 0, 0, 0 the result is 0 and the device
    // is not called, though the colour above is still recorded.
    const DWORD flags = (m_clearTarget ? D3DCLEAR_TARGET : 0) | (m_clearDepth ? D3DCLEAR_ZBUFFER : 0) |
                        (m_clearStencil ? D3DCLEAR_STENCIL : 0);
    if (m_device && flags)
        m_device->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

void UIR_Device::Flip()
{
    FlipWithColor(m_clearColor);
}

void UIR_Device::FlipWithColor(D3DCOLOR colour)
{
    if (!m_device)
        return;
    // On the first frame no scene may be open; the result is ignored, so presenting goes on either
    // way.
    m_device->EndScene();
    if (!m_presentWindow)
        m_device->Present(nullptr, nullptr, m_window, nullptr);
    else if (platform_d3d9::WindowInfo info; platform_d3d9::QueryWindow(m_presentWindow, &info))
    {
        // The frame's top left at the window's size, never stretched; a
        // window the layer does not know (gone) shows nothing.
        const LONG w =
            std::min<LONG>(std::max(1, info.clientWidth), LONG(m_presentParameters.BackBufferWidth));
        // The smaller of window and back buffer wins, for the width above too: a 1024x768 buffer
        // and a 1280x600 window give 1024x600. The lower bound of 1 keeps the rectangle from being
        // empty.
        const LONG h =
            std::min<LONG>(std::max(1, info.clientHeight), LONG(m_presentParameters.BackBufferHeight));
        const RECT area{0, 0, w, h};
        m_device->Present(&area, &area, m_presentWindow, nullptr);
    }
    // Going through Clear makes this colour the recorded one, so a later plain Flip uses it again.
    Clear(colour);
    m_device->BeginScene();
}

void UIR_Device::SetFVF(DWORD fvf)
{
    if (m_device)
        m_device->SetFVF(fvf);
}

void UIR_Device::SetTexture(IDirect3DBaseTexture9* texture, DWORD stage)
{
    if (m_device)
        m_device->SetTexture(stage, texture);
}

HRESULT UIR_Device::CreateEffect(const void* data, UINT size)
{
    if (!m_device)
        return E_FAIL;
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffect(m_device, data, size, kEffectMacros, nullptr, 0, nullptr, &effect, &errors);
    if (FAILED(hr) || !effect)
    {
        // The error buffer can be missing even on failure, hence the fallback text.
        const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr;
        MessageBoxA(nullptr, text ? text : "shader文件编译未知的错误。", "编译错误", MB_OK);
        if (errors)
            errors->Release();
        return E_FAIL;
    }
    // A successful compile may still return a buffer, holding warnings.
    if (errors)
        errors->Release();
    // The previous effect is released only once the new one exists, so a shader that fails to
    // compile leaves the old one drawing.
    if (m_effect)
        m_effect->Release();
    m_effect = effect;
    return D3D_OK;
}

IDirect3DDevice9* UIR_Device::GetDevice()
{
    // Lent without an added reference: the caller must not release it, nor keep it past
    // ReleaseDevice.
    return m_device;
}

UINT UIR_Device::GetAdapterCount()
{
    return m_d3d ? m_d3d->GetAdapterCount() : 0;
}

// ---- UIR_UIRenderor ----

UITexture* UIR_UIRenderor::CreateUITexture(int width, int height)
{
    // The class's operator new is noexcept, so an exhausted heap yields null here and the
    // constructor does not run.
    UIR_TextureImp* texture = new ("UIR_UIRenderor::CreateUITexture") UIR_TextureImp(m_device);
    if (!texture)
        return nullptr;
    if (!texture->Create(width, height))
    {
        delete texture;
        return nullptr;
    }
    return texture;
}

HRESULT UIR_UIRenderor::SetTexture(UITexture* texture)
{
    if (!Device())
        return E_FAIL;
    // Only this driver's textures have a Direct3D texture to bind.
    UIR_TextureImp* own = dynamic_cast<UIR_TextureImp*>(texture);
    // A null or foreign texture unbinds stage 0 and still counts as success.
    m_device->SetTexture(own ? own->texture() : nullptr, 0);
    return D3D_OK;
}

bool UIR_UIRenderor::SetShaderFromMemory(const void* data, int size)
{
    if (!Device() || !data || size < 0)
        return false;
    // The negative check above matters because this conversion would turn -1 into a size of about
    // four billion.
    return SUCCEEDED(m_device->CreateEffect(data, UINT(size)));
}

bool UIR_UIRenderor::SetShader(const char* path)
{
    if (!path)
        return false;
    FILE* file = OpenEffectFile(path);
    if (!file)
        return false;
    // Both a failed seek and a failed ftell leave -1, which skips the read below but still closes
    // the file.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    bool ok = false;
    if (size >= 0)
    {
        ixmalloc* heap = ixmalloc::getInstance();
        // The extra byte keeps the request above zero for an empty file.
        void* block = heap->allocate(size_t(size) + 1, 0, __FILE__, __LINE__, "UIR_UIRenderor::SetShader");
        if (block)
        {
            // A short read is refused, so a truncated effect does not reach the compiler. The
            // block is needed only until SetShaderFromMemory returns.
            const bool whole = std::fread(block, 1, size_t(size), file) == size_t(size);
            ok = whole && SetShaderFromMemory(block, int(size));
            heap->free(block, __FILE__, __LINE__, "UIR_UIRenderor::SetShader");
        }
    }
    std::fclose(file);
    return ok;
}

HRESULT UIR_UIRenderor::Clear(uint32_t colour, float depth)
{
    if (!Device())
        return E_FAIL;
    // The depth acts as a switch: 0 to 1 clears the depth buffer, to the 1.0 the device passes,
    // while -1 leaves it alone. The choice also holds for the clear in the next Present.
    m_device->SetClearFlags(1, depth >= 0.0f && depth <= 1.0f ? 1 : 0, 0);
    m_device->Clear(colour);
    return D3D_OK;
}

HRESULT UIR_UIRenderor::RenderData(UIQuad* quads, int count)
{
    IDirect3DDevice9* device = Device();
    // A negative count would become a huge draw over the caller's memory.
    if (!device || count < 0)
        return E_FAIL;
    m_device->SetFVF(m_fvf);
    // Ordinary alpha blending: a source alpha of 0.25 gives a quarter of the quad's colour plus
    // three quarters of what is already there.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Each quad is two separate triangles, six vertices: a count of 3 draws 6 triangles and reads
    // 18 vertices, so quads must hold at least that many.
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(count) * 2, quads, UINT(kUIVertexStride));
    return D3D_OK;
}

HRESULT UIR_UIRenderor::Present()
{
    if (!Device())
        return E_FAIL;
    m_device->Flip();
    return D3D_OK;
}

void UIR_UIRenderor::SetPresentWindow(HWND window)
{
    // Without a device object the window is not remembered and must be set again later.
    if (m_device)
        m_device->SetPresentWindow(window);
}

HRESULT UIR_UIRenderor::SetClearColor(uint32_t colour)
{
    // The colour is kept by the device object, which may not have made its
    // device yet.
    if (!m_device)
        return E_FAIL;
    m_device->SetClearColor(colour);
    return D3D_OK;
}

// ---- UIR_TextureImp ----

void* UIR_TextureImp::operator new(size_t size, const char* tag) noexcept
{
    return ixmalloc::getInstance()->allocate(size, 0, __FILE__, __LINE__, tag);
}

void UIR_TextureImp::operator delete(void* block, const char*) noexcept
{
    // The language calls this form only when a constructor throws after the tagged new; the block
    // goes back to the same heap.
    operator delete(block);
}

void UIR_TextureImp::operator delete(void* block) noexcept
{
    ixmalloc::getInstance()->free(block, __FILE__, __LINE__, "UIR_TextureImp::~UIR_TextureImp");
}

UIR_TextureImp::~UIR_TextureImp()
{
    if (m_texture)
        m_texture->Release();
}

bool UIR_TextureImp::Create(int width, int height)
{
    IDirect3DDevice9* device = m_device ? m_device->GetDevice() : nullptr;
    if (!device || width <= 0 || height <= 0)
        return false;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &texture, nullptr)))
        return false;
    // The members are set only after the texture exists, so a failed Create on a new object leaves
    // its size at 0.
    m_texture = texture;
    m_width = width;
    m_height = height;
    return true;
}

HRESULT UIR_TextureImp::Lock(const RECT* rect, void** bits, int* pitch)
{
    if (!m_texture)
        return E_FAIL;
    D3DLOCKED_RECT locked;
    HRESULT hr = m_texture->LockRect(0, &locked, rect, D3DLOCK_DISCARD);
    if (SUCCEEDED(hr))
    {
        // Either output may be null, and both stay untouched when the lock fails. With a
        // rectangle, the address is that of its top left texel.
        if (bits)
            *bits = locked.pBits;
        if (pitch)
            *pitch = locked.Pitch;
    }
    return hr;
}

HRESULT UIR_TextureImp::LockToRead(const RECT* rect, void** bits, int* pitch)
{
    if (!m_texture)
        return E_FAIL;
    D3DLOCKED_RECT locked;
    // Memory locked this way must only be read.
    HRESULT hr = m_texture->LockRect(0, &locked, rect, D3DLOCK_READONLY);
    if (SUCCEEDED(hr))
    {
        if (bits)
            *bits = locked.pBits;
        if (pitch)
            *pitch = locked.Pitch;
    }
    return hr;
}

HRESULT UIR_TextureImp::Unlock()
{
    if (!m_texture)
        return E_FAIL;
    m_texture->UnlockRect(0);
    return D3D_OK;
}

// ---- uploads ----

HRESULT UploadPixels(UITexture* texture, const uint32_t* pixels, int width, int height)
{
    if (!texture || !pixels || width <= 0 || height <= 0)
        return E_FAIL;
    // Only the top left width by height texels are locked, so a larger texture keeps the rest.
    RECT rect{0, 0, width, height};
    void* bits = nullptr;
    int pitch = 0;
    HRESULT hr = texture->Lock(&rect, &bits, &pitch);
    if (FAILED(hr))
        return hr;
    const size_t row = size_t(width) * 4;
    // Rows are copied one by one because the pitch may exceed the packed row: at width 3 a source
    // row is 12 bytes, and with a pitch of 16 the rows land at 0, 16 and 32.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch),
                    pixels + size_t(y) * size_t(width), row);
    texture->Unlock();
    return hr;
}
