#pragma once
// Rules every back-end's Direct3D object and device keep alike.
#include <atomic>

#include "d3d9effect.h"
#include "d3d9layer.h"
#include "renderstates.h"

namespace d3d9_impl
{
constexpr UINT kMaxTextureSize = 8192;
constexpr DWORD kStages = 16;

// Device types a Direct3D object accepts.
// A stream frequency setting both devices accept: one flag at most, a count
// above 0, and instance data never on stream 0.
inline bool ValidStreamFrequency(UINT stream, UINT setting, UINT streams)
{
    const UINT flags = setting & (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    const UINT count = setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    return stream < streams && count > 0 &&
           flags != (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA) &&
           !(stream == 0 && flags == D3DSTREAMSOURCE_INSTANCEDATA);
}

inline bool KnownDeviceType(D3DDEVTYPE type)
{
    return type >= D3DDEVTYPE_HAL && type <= D3DDEVTYPE_NULLREF;
}

// The capabilities every back-end reports alike; each sets the count of
// render targets itself.
void CommonCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);

// The checks every back-end makes before creating a texture.
HRESULT CheckTexture(UINT width, UINT height, D3DPOOL pool, IDirect3DTexture9** texture,
                     HANDLE* sharedHandle);

// The levels a width x height (x depth) texture gets when levels are asked
// for: the whole chain down to 1x1 for 0; 0 (refused) for more than the
// chain has.
UINT MipLevels(UINT width, UINT height, UINT levels, UINT depth = 1);

// Hands out object (null: nothing bound) with a reference for the caller.
template <class T> HRESULT HandOut(T* object, T** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = object;
    if (object)
        object->AddRef();
    return D3D_OK;
}

// What every back-end's device keeps alike: its counting, the texture
// stages, the render states and the vertex format.
//
// Counting: a texture or effect program keeps its device alive through the
// device's inner count, not its public one, so that a device whose last
// public reference goes while textures still live unbinds its stages
// (breaking the cycle of bound textures) and is deleted with the last of
// them.
class DeviceCore : public IDirect3DDevice9, public ID3D9EffectDevice
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    void AddInner() { ++m_inner; }
    // Deletes the device when neither callers nor textures hold it.
    void DropInner()
    {
        if (--m_inner == 0)
            delete this;
    }

    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    IDirect3DDevice9* Device() override { return this; }

protected:
    explicit DeviceCore(const RenderStates& states) : m_states(states) {}
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;
    virtual ~DeviceCore() = default;

    // Binds texture to stage without a trace in any log.
    void SetTextureQuiet(DWORD stage, IDirect3DBaseTexture9* texture);
    // Drops what the device holds for its bindings when the callers' last
    // reference goes (the cycle of bound objects holding the device).
    virtual void ReleaseBindings();

    RenderStates m_states;
    DWORD m_fvf = 0;
    IDirect3DBaseTexture9* m_textures[kStages] = {};
    bool m_inScene = false;

private:
    std::atomic<ULONG> m_refs{1};
    std::atomic<int> m_inner{1}; // the callers' references count as one
};

// Vertices a draw of count primitives reads; false for an unknown type.
bool VertexCount(D3DPRIMITIVETYPE type, UINT count, UINT* vertices);

// Checks CreateDevice's arguments and fills in what params leave open: a
// back buffer of size 0 takes the window's client size, D3DFMT_UNKNOWN
// (windowed) X8R8G8B8, a count of 0 one buffer. The window's information
// goes to info when it was asked for (info->sdlWindow null otherwise).
HRESULT ResolvePresentation(HWND focusWindow, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& params,
                            D3DPRESENT_PARAMETERS* resolved, platform_d3d9::WindowInfo* info);
// The same without the behaviour flags: what Reset and an additional swap
// chain resolve (window: the swap chain's own, else the device's).
HRESULT ResolveBackBuffer(HWND window, const D3DPRESENT_PARAMETERS& params, D3DPRESENT_PARAMETERS* resolved,
                          platform_d3d9::WindowInfo* info);

// The probe installed with SetPresentProbe (empty when none).
platform_d3d9::PresentProbe CurrentPresentProbe();
// The probe installed with SetWindowPresentProbe (empty when none).
platform_d3d9::WindowPresentProbe CurrentWindowPresentProbe();
} // namespace d3d9_impl
