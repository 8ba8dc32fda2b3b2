#include "lm3duirender.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "d3d9layer.h"
#include "ixprobe.h"
#include "k3ddevice.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "lm3ddev.h"

namespace lm3dui
{
namespace
{
constexpr size_t kRecordBytes = kUIVertexStride;     // what the 2D engine hands over per vertex
constexpr size_t kVertexBytes = kUIVertexDeviceSize; // what the device reads

// The render states a UI batch sets and puts back.
constexpr D3DRENDERSTATETYPE kSavedStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                                               D3DRS_MULTISAMPLEANTIALIAS};
constexpr DWORD kBatchValues[] = {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE};
} // namespace

UIR_UIRenderor& UIR_GetUIRenderor()
{
    static UIR_UIRenderor driver;
    return driver;
}

namespace
{
// The live textures of this plug-in. The 2D engine may hand over textures
// another driver made before this one was installed; a class test cannot
// tell them apart, since that driver's classes have these names.
std::unordered_set<const UITexture*>& OwnTextures()
{
    static std::unordered_set<const UITexture*> textures;
    return textures;
}
} // namespace

UIR_TextureImp* UIR_TextureImp::Own(UITexture* texture)
{
    return texture && OwnTextures().count(texture) ? static_cast<UIR_TextureImp*>(texture) : nullptr;
}

// ---- UIR_TextureImp ----

UIR_TextureImp::UIR_TextureImp()
{
    OwnTextures().insert(this);
}

UIR_TextureImp::~UIR_TextureImp()
{
    OwnTextures().erase(this);
}

int UIR_TextureImp::Release()
{
    const int count = --m_nRef;
    if (count < 1)
        delete this;
    return count;
}

IDirect3DTexture9* UIR_TextureImp::D3DTexture() const
{
    return m_pTexture ? static_cast<IDirect3DTexture9*>(m_pTexture->GetD3DTexture()) : nullptr;
}

bool UIR_TextureImp::Create(int width, int height)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!m_pDeviceItem || !device || width <= 0 || height <= 0)
        return false;
    m_pTexture = REF<k3d::_Texture>(new k3d::_Texture(device));
    if (m_pTexture->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0, D3DFMT_A8R8G8B8,
                                  D3DPOOL_MANAGED) != D3D_OK)
    {
        m_pTexture = nullptr;
        return false;
    }
    m_nWidth = width;
    m_nHeight = height;
    ++LM3D_Device::UITexNum;
    return true;
}

void UIR_TextureImp::SetEngineTexture(k3d::_Texture* texture, int width, int height, bool drawable)
{
    m_pTexture = texture;
    m_nWidth = width;
    m_nHeight = height;
    m_bDrawable = drawable;
}

HRESULT UIR_TextureImp::Lock(const RECT* rect, void** bits, int* pitch)
{
    IDirect3DTexture9* texture = D3DTexture();
    if (!texture || !bits || !pitch)
        return E_FAIL;
    D3DLOCKED_RECT locked{};
    const HRESULT hr = texture->LockRect(0, &locked, rect, 0);
    if (FAILED(hr))
        return hr;
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    ++LM3D_Device::UpdateUITexNum;
    return 0;
}

HRESULT UIR_TextureImp::Unlock()
{
    if (!m_pTexture)
        return E_FAIL;
    if (IDirect3DTexture9* texture = D3DTexture())
        texture->UnlockRect(0);
    return 0;
}

HRESULT UIR_TextureImp::Restore()
{
    if (!m_pTexture)
        return E_FAIL;
    const bool lost = m_pTexture->GetD3DTexture() == nullptr;
    m_pTexture->RestoreObjects();
    if (!lost)
        return 0;
    // A texture made empty has nothing to load itself from.
    if (!m_pTexture->GetD3DTexture() && m_nWidth > 0 && m_nHeight > 0)
        m_pTexture->CreateTexture(static_cast<UINT>(m_nWidth), static_cast<UINT>(m_nHeight), 1, 0,
                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    if (m_pBuffer)
    {
        const RECT whole{0, 0, m_nWidth, m_nHeight};
        void* bits = nullptr;
        int pitch = 0;
        if (Lock(&whole, &bits, &pitch) == 0)
        {
            const size_t row = static_cast<size_t>(m_nWidth) * 4;
            for (int y = 0; y < m_nHeight; ++y)
                std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                            m_pBuffer + static_cast<size_t>(y) * static_cast<size_t>(m_nWidth), row);
            Unlock();
        }
    }
    return E_FAIL;
}

// ---- UIR_UIRenderor ----

UITexture* UIR_UIRenderor::CreateUITexture(int width, int height)
{
    auto* texture = new (std::nothrow) UIR_TextureImp();
    if (!texture)
        return nullptr;
    texture->m_pDeviceItem = m_pDeviceItem;
    if (!texture->Create(width, height))
    {
        delete texture;
        return nullptr;
    }
    return texture;
}

UIR_TextureImp* UIR_UIRenderor::CopyFor(UITexture* texture)
{
    const int width = texture->GetWidth();
    const int height = texture->GetHeight();
    UIR_TextureImp*& copy = m_adopted[texture];
    if (copy && (copy->GetWidth() != width || copy->GetHeight() != height))
    {
        copy->Release();
        copy = nullptr;
    }
    if (!copy)
    {
        copy = static_cast<UIR_TextureImp*>(CreateUITexture(width, height));
        m_adoptedPixels[texture].clear();
    }
    return copy;
}

void UIR_UIRenderor::Refresh(UITexture* texture, UIR_TextureImp* copy)
{
    const int width = copy->GetWidth();
    const int height = copy->GetHeight();
    std::vector<uint8_t>& last = m_adoptedPixels[texture];
    // Its pixels may have changed since the last batch: they are looked at
    // each time, and uploaded again when they differ.
    void* from = nullptr;
    int fromPitch = 0;
    if (texture->GetWidth() != width || texture->GetHeight() != height ||
        texture->LockToRead(nullptr, &from, &fromPitch) != 0)
        return;
    const size_t row = static_cast<size_t>(width) * 4;
    bool same = last.size() == row * static_cast<size_t>(height);
    for (int y = 0; same && y < height; ++y)
        same = std::memcmp(last.data() + static_cast<size_t>(y) * row,
                           static_cast<const uint8_t*>(from) +
                               static_cast<size_t>(y) * static_cast<size_t>(fromPitch),
                           row) == 0;
    if (same)
    {
        texture->Unlock();
        return;
    }
    last.resize(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(
            last.data() + static_cast<size_t>(y) * row,
            static_cast<const uint8_t*>(from) + static_cast<size_t>(y) * static_cast<size_t>(fromPitch), row);
    void* to = nullptr;
    int toPitch = 0;
    if (copy->Lock(nullptr, &to, &toPitch) == 0)
    {
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(to) + static_cast<size_t>(y) * static_cast<size_t>(toPitch),
                        static_cast<const uint8_t*>(from) +
                            static_cast<size_t>(y) * static_cast<size_t>(fromPitch),
                        row);
        copy->Unlock();
    }
    else
        last.clear(); // not uploaded: taken again next time
    texture->Unlock();
}

void UIR_UIRenderor::ReleaseCopies()
{
    for (auto& [texture, copy] : m_adopted)
        if (copy)
            copy->Release();
    m_adopted.clear();
    m_adoptedPixels.clear();
    m_adoptedLast = nullptr;
}

HRESULT UIR_UIRenderor::SetTexture(UITexture* texture)
{
    UIR_TextureImp* own = UIR_TextureImp::Own(texture);
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (m_pDeviceItem && device)
    {
        // A texture the 2D engine made through its driver before this one
        // was installed lives on that driver's device: a copy on this one
        // is drawn in its place.
        if (texture && !own)
        {
            // The 2D engine binds the texture again for every quad of a
            // batch; its pixels are taken once, when the batch is drawn.
            own = CopyFor(texture);
            m_adoptedLast = own ? texture : nullptr;
        }
        else
            m_adoptedLast = nullptr;
        if (own)
            own->Restore();
        device->set_Texture(0, own ? own->GetEngineTexture() : nullptr);
    }
    m_dump.SetEnabled(LM3D_Device::SaveUITex != 0);
    if (own && m_dump.IsEnabled())
    {
        own->Restore();
        m_dump.OnBind(own->D3DTexture());
    }
    return 0;
}

bool UIR_UIRenderor::SetShaderFromMemory(const void*, int)
{
    return true;
}

bool UIR_UIRenderor::SetShader(const char* name)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    if (!m_pDeviceItem || !shaders || !name)
        return false;
    m_nShaderIndex = static_cast<int32_t>(shaders->RegisterFX(name));
    return m_nShaderIndex >= 0;
}

HRESULT UIR_UIRenderor::Clear(uint32_t colour, float depth)
{
    m_adoptedLast = nullptr; // a new frame binds its textures again
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!m_pDeviceItem || !device)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (depth >= 0.0f && depth <= 1.0f)
        flags |= D3DCLEAR_ZBUFFER;
    device->Clear(flags, colour, depth, 0);
    return 0;
}

HRESULT UIR_UIRenderor::RenderData(UIQuad* quads, int count)
{
    if (!LM3D_Device::dbgShowUI)
        return 0;
    if (!m_pDeviceItem)
        m_pDeviceItem = LM3D_Device::GetLM3DDevice();
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!m_pDeviceItem || !device)
        return E_FAIL;
    // A negative count would draw over the caller's memory.
    if (count <= 0 || !quads)
        return 0;
    // Another driver's texture bound for this batch: its pixels as they
    // are now, after everything written into it while the batch gathered.
    if (m_adoptedLast)
        if (auto found = m_adopted.find(m_adoptedLast); found != m_adopted.end() && found->second)
            Refresh(m_adoptedLast, found->second);
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "UIR_UIRenderor::RenderData");

    device->set_FVF(m_dwFVF);
    k3d::_StateMgr* states = device->GetStateMgr();
    DWORD saved[std::size(kSavedStates)] = {};
    for (size_t i = 0; i < std::size(kSavedStates); ++i)
    {
        saved[i] = states->m_RenderState.GetRecord(kSavedStates[i]).value;
        states->m_RenderState.Set(kSavedStates[i], kBatchValues[i]);
    }

    // Vertex i moves from 80 × i to 44 × i: each move is to a place at or
    // before its own, so nothing is overwritten before it was moved.
    auto* bytes = reinterpret_cast<uint8_t*>(quads);
    const size_t vertices = static_cast<size_t>(count) * 6;
    for (size_t i = 1; i < vertices; ++i)
        std::memmove(bytes + i * kVertexBytes, bytes + i * kRecordBytes, kVertexBytes);

    k3d::_ShaderMgr* shaders = device->GetShaderMgr();
    k3d::_Shader* shader = shaders && m_nShaderIndex >= 0
                               ? shaders->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0,
                                                    static_cast<uint32_t>(m_nShaderIndex), 0)
                               : nullptr;
    if (shader && shader->m_pEffect)
        if (k3d::_Technique* technique = shader->get_Technique(0))
        {
            const UINT passes = technique->Begin(device);
            for (UINT pass = 0; pass < passes; ++pass)
            {
                shader->m_pEffect->BeginPass(pass);
                device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(count) * 2, quads,
                                        kVertexBytes);
                shader->m_pEffect->EndPass();
            }
            if (passes)
                technique->End(device);
        }

    for (size_t i = 0; i < std::size(kSavedStates); ++i)
        states->m_RenderState.Set(kSavedStates[i], saved[i]);
    probe->markEnd(__FILE__, __LINE__, "UIR_UIRenderor::RenderData");
    return 0;
}
void UIR_UIRenderor::SetPresentWindow(HWND window)
{
    if (window == m_hPresentWindow)
        return;
    if (!window && m_hPresentWindow)
        LM3D_Device::sm_bSkipPresent = 1;
    m_hPresentWindow = window;
}

HRESULT UIR_UIRenderor::Present()
{
    m_adoptedLast = nullptr; // a new frame binds its textures again
    if (!m_hPresentWindow)
        return 0;
    k3d::_Device* device = LM3D_Device::GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!m_pDeviceItem || !d3d)
        return E_FAIL;
    // A window the layer no longer knows is shown nothing.
    platform_d3d9::WindowInfo info;
    if (platform_d3d9::QueryWindow(m_hPresentWindow, &info))
    {
        const D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
        const LONG w = std::min<LONG>(std::max(1, info.clientWidth), LONG(std::max(1u, pp.BackBufferWidth)));
        const LONG h =
            std::min<LONG>(std::max(1, info.clientHeight), LONG(std::max(1u, pp.BackBufferHeight)));
        const RECT area{0, 0, w, h};
        d3d->Present(&area, &area, m_hPresentWindow, nullptr);
    }
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    return 0;
}
} // namespace lm3dui
