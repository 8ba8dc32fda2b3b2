#pragma once
// k3d::_EffectStateMgr: the device's handler of effect pass states. An
// effect pass's render, texture-stage and sampler states are queued in the
// device's state blocks like any engine caller's, so the draw that follows
// applies them and the one after restores them; shaders, constants,
// textures and transforms go to Direct3D at once.
#include <atomic>

#include "d3dx9effect.h"
#include "k3dalloc.h"
#include "k3dcore_api.h"

namespace k3d
{
class _Device;

// The interface id effects ask their state manager for.
inline constexpr IID IID_EffectStateManager = {
    0x79AAB587, 0x6DBC, 0x4FA7, {0x82, 0xDE, 0x37, 0xFA, 0x17, 0x81, 0xC5, 0xCE}};

class K3DCORE_API _EffectStateMgr : public ID3DXEffectStateManager
{
public:
    K3D_ENGINE_ALLOCATED
    // The device is not counted: the device owns its handler.
    explicit _EffectStateMgr(_Device* device) : m_pDevice(device) {}
    virtual ~_EffectStateMgr() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetNPatchMode(float segments) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count4) override;
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count4) override;
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count4) override;
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count4) override;
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;

private:
    IDirect3DDevice9* D3D() const;
    std::atomic<ULONG> m_nRefCount{1};
    _Device* m_pDevice;
};
} // namespace k3d
