// The device's drawing interface: the frame bracket, bindings, transforms,
// lights, the four draw calls and the effect state handler.
#include <cfloat>
#include <cstring>

#include "k3ddevice.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dconfig.h"
#include "k3dsurface.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "wininput.h"

namespace k3d
{
// ---- the frame ----

HRESULT _Device::BeginDraw()
{
    if (!m_pD3DDevice)
        return E_NOINTERFACE;
    // The counters restart before the loop objects run, so a draw made from one of their BeginDraw
    // calls counts towards the new frame.
    m_dwPrimitives = 0;
    m_dwDrawCalls = 0;
    // Runs from the last added to the first, before the scene opens. An object that removes itself
    // during its call shifts just the entries already visited, so none is skipped.
    for (size_t i = m_LoopObjects.size(); i-- > 0;)
        m_LoopObjects[i]->BeginDraw();
    return m_pD3DDevice->BeginScene();
}

HRESULT _Device::EndDraw()
{
    if (!m_pD3DDevice)
        return E_NOINTERFACE;
    // The objects run while the scene is still open, so they can still draw. The order is that of
    // BeginDraw, last added first, not its mirror image.
    for (size_t i = m_LoopObjects.size(); i-- > 0;)
        m_LoopObjects[i]->EndDraw();
    return m_pD3DDevice->EndScene();
}

HRESULT _Device::Clear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil, DWORD rectCount, const D3DRECT* rects)
{
    if (!m_pD3DDevice)
        return E_NOINTERFACE;
    // With a mask of 3 (target and depth), a request of 7 goes out as 3 and the stencil is left
    // alone. Direct3D fails a clear that names a stencil buffer when there is none.
    return m_pD3DDevice->Clear(rectCount, rects, flags & m_dwClearMask, colour, z, stencil);
}

HRESULT _Device::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty)
{
    if (!m_pD3DDevice)
        return E_NOINTERFACE;
    m_PerfQueryMgr.PrePresent();
    // The result is kept so that the query calls below cannot replace it; the caller needs it to
    // notice a lost device.
    const HRESULT hr = m_pD3DDevice->Present(source, dest, window, dirty);
    // The frame's query results, once it is presented.
    m_PerfQueryMgr.CollectResults();
    m_PerfQueryMgr.PostPresent();
    return hr;
}

// ---- textures ----

_Texture* _Device::BindTexture(DWORD stage, _Texture* texture, bool vertex, bool thread)
{
    // A pixel stage without a usable texture gets the default texture, a vertex stage gets null,
    // which unbinds it.
    IDirect3DBaseTexture9* fallback = vertex ? nullptr : m_pDefaultTexture;
    IDirect3DBaseTexture9* bound = fallback;
    // The debug switch shows every texture as the checker while T is held.
    const bool checker = getK3DCoreConfig()->PerfDbg > 0 && GetAsyncKeyState(0x54) != 0;
    // Held while bound: another thread's eviction may release it meanwhile.
    IDirect3DBaseTexture9* held = nullptr;
    if (texture && !checker)
    {
        // Without background loading the texture is restored on the spot, before its Direct3D
        // object is asked for. With it on, the draw does not wait: a texture that is not loaded
        // yet is queued below and the fallback is bound meanwhile.
        if (!m_dwBackgroundLoading)
        {
            if (thread)
                texture->RestoreObjectsThread();
            else
                texture->RestoreObjects();
        }
        held = texture->HoldD3DTexture();
        if (!held && m_dwBackgroundLoading && texture->GetResSize() == 0)
        {
            m_dwTexturePending = 1;
            if (m_pMgrTexture)
                m_pMgrTexture->PushLoadPool(texture);
        }
        if (held)
            bound = held;
    }
    const DWORD slots = vertex ? 8 : 16;
    m_pD3DDevice->SetTexture(vertex ? D3DVERTEXTEXTURESAMPLER0 + stage : stage, bound);
    // Direct3D keeps its own reference to a bound texture, so this one can go once SetTexture has
    // returned, and no earlier.
    if (held)
        held->Release();
    if (stage >= slots)
        return nullptr;
    // The state machine records the texture that was asked for, not the fallback, so get_Texture
    // reports the caller's choice even while the default texture is showing.
    if (vertex)
        m_pStateMachine->set_VertexTexture(stage, texture);
    else
        m_pStateMachine->set_Texture(stage, texture);
    return texture;
}

_Texture* _Device::set_Texture(DWORD stage, _Texture* texture)
{
    return BindTexture(stage, texture, false, false);
}

_Texture* _Device::set_TextureThread(DWORD stage, _Texture* texture)
{
    return BindTexture(stage, texture, false, true);
}

_Texture* _Device::set_VSTexture(DWORD stage, _Texture* texture)
{
    return BindTexture(stage, texture, true, false);
}

_Texture* _Device::set_VSTextureThread(DWORD stage, _Texture* texture)
{
    return BindTexture(stage, texture, true, true);
}

HRESULT _Device::GetTexture(VIUnknown** out, DWORD sampler)
{
    if (!out)
        return E_INVALIDARG;
    VIUnknown* texture;
    // Vertex samplers are numbered from D3DVERTEXTEXTURESAMPLER0, which is 257: sampler 258
    // becomes vertex slot 1, sampler 3 is pixel stage 3, and 16 to 256 are refused.
    if (sampler >= D3DVERTEXTEXTURESAMPLER0)
    {
        if (sampler - D3DVERTEXTEXTURESAMPLER0 >= 8)
            return E_INVALIDARG;
        texture = m_pStateMachine->get_VertexTexture(sampler - D3DVERTEXTEXTURESAMPLER0);
    }
    else
    {
        if (sampler >= 16)
            return E_INVALIDARG;
        texture = m_pStateMachine->get_Texture(sampler);
    }
    // The caller gets its own reference and must release it. An empty stage is no error: the
    // answer is S_OK with a null pointer.
    if (texture)
        texture->AddRef();
    *out = texture;
    return S_OK;
}

VIUnknown* _Device::get_Texture(UINT stage) const
{
    return m_pStateMachine->get_Texture(stage);
}

VIUnknown* _Device::get_VSTexture(UINT stage) const
{
    return m_pStateMachine->get_VertexTexture(stage);
}

// ---- shaders ----

IDirect3DVertexDeclaration9* _Device::set_VertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    m_pD3DDevice->SetVertexDeclaration(declaration);
    return declaration;
}

IDirect3DVertexShader9* _Device::set_VertexShader(IDirect3DVertexShader9* shader)
{
    m_pD3DDevice->SetVertexShader(shader);
    return shader;
}

DWORD _Device::set_FVF(DWORD fvf)
{
    // The effect handler's SetFVF also comes through here, so this copy follows the formats that
    // effects set.
    m_pStateMachine->m_dwFVF = fvf;
    m_pD3DDevice->SetFVF(fvf);
    return fvf;
}

IDirect3DPixelShader9* _Device::set_PixelShader(IDirect3DPixelShader9* shader)
{
    m_pD3DDevice->SetPixelShader(shader);
    return shader;
}

// ---- transforms, lights, material ----

HRESULT _Device::SetWorldTransform(const D3DMATRIX& matrix, UINT index)
{
    // Matrix 0 is mirrored in the state machine. Higher indices serve vertex blending and go to
    // Direct3D alone, so GetWorldTransform has to read from there.
    if (index == 0)
        m_pStateMachine->set_MatrixWorld(K3Matrix4(matrix));
    return m_pD3DDevice->SetTransform(D3DTS_WORLDMATRIX(index), &matrix);
}

HRESULT _Device::GetWorldTransform(D3DMATRIX* out, UINT index)
{
    return m_pD3DDevice->GetTransform(D3DTS_WORLDMATRIX(index), out);
}

HRESULT _Device::SetTextureTransform(const D3DMATRIX& matrix, UINT stage)
{
    if (stage >= 16)
        return E_INVALIDARG;
    // The stage is checked first because it indexes this array. GetTextureTransform answers from
    // this copy without calling Direct3D.
    m_pStateMachine->m_TextureTransforms[stage] = K3Matrix4(matrix);
    return m_pD3DDevice->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &matrix);
}

HRESULT _Device::GetTextureTransform(D3DMATRIX* out, UINT stage)
{
    if (stage >= 16 || !out)
        return E_INVALIDARG;
    *out = m_pStateMachine->m_TextureTransforms[stage];
    return S_OK;
}

HRESULT _Device::set_Light(DWORD index, const D3DLIGHT9& light)
{
    if (index < _LightMgr::kSlots)
    {
        m_LightMgr.m_Slots[index].light = light;
        m_LightMgr.Update();
    }
    return m_pD3DDevice->SetLight(index, &light);
}

// For a slot, the reference points into the light manager and follows later changes. Past the
// slots it points to one shared buffer that the next such call overwrites, so copy the result
// before asking for another light.
const D3DLIGHT9& _Device::get_Light(DWORD index)
{
    if (index < _LightMgr::kSlots)
        return m_LightMgr.m_Slots[index].light;
    // Lights beyond the slots live in Direct3D only.
    static D3DLIGHT9 scratch;
    m_pD3DDevice->GetLight(index, &scratch);
    return scratch;
}

const D3DMATERIAL9& _Device::set_Material(const D3DMATERIAL9& material)
{
    m_pStateMachine->m_Material = material;
    m_pD3DDevice->SetMaterial(&material);
    return material;
}

void _Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    m_pStateMgr->m_RenderState.Set(state, value);
}

// ---- draw calls ----

bool _Device::BeforeDraw(UINT primitiveCount)
{
    // When the state manager refuses, the counters stay as they are and the draw methods return
    // S_OK, so a caller cannot tell a skipped draw from the result. Accepted draws are counted
    // before Direct3D runs them, including those it then rejects.
    if (!m_pStateMgr->BeforeDraw(m_pD3DDevice, primitiveCount))
        return false;
    m_dwPrimitives += primitiveCount;
    ++m_dwDrawCalls;
    return true;
}

HRESULT _Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT startVertex)
{
    if (!BeforeDraw(primitiveCount))
        return S_OK;
    // Here the count comes before the start vertex, in Direct3D after it. Both are UINT, so a
    // mix-up would still compile.
    return m_pD3DDevice->DrawPrimitive(type, startVertex, primitiveCount);
}

HRESULT _Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT primitiveCount, int baseVertexIndex,
                                      UINT minIndex, UINT vertexCount, UINT startIndex)
{
    if (!BeforeDraw(primitiveCount))
        return S_OK;
    return m_pD3DDevice->DrawIndexedPrimitive(type, baseVertexIndex, minIndex, vertexCount, startIndex,
                                              primitiveCount);
}

HRESULT _Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    if (!BeforeDraw(primitiveCount))
        return S_OK;
    // Direct3D unsets stream source 0 after this call, so a later DrawPrimitive needs its stream
    // set again.
    return m_pD3DDevice->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}

HRESULT _Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT minVertexIndex,
                                        UINT vertexCount, const void* vertices, UINT stride,
                                        const void* indices, D3DFORMAT indexFormat)
{
    if (!BeforeDraw(primitiveCount))
        return S_OK;
    // Direct3D takes the indices before the vertices, the reverse of this interface. Both are
    // untyped pointers, so the compiler would not catch a swap.
    return m_pD3DDevice->DrawIndexedPrimitiveUP(type, minVertexIndex, vertexCount, primitiveCount, indices,
                                                indexFormat, vertices, stride);
}

// ---- targets ----

_Surface* _Device::GetRenderTarget(UINT index) const
{
    return m_pStateMachine->get_RenderTarget(index);
}

HRESULT _Device::SetRenderTarget(_Surface* surface, UINT index)
{
    if (index >= 8)
        return E_INVALIDARG;
    m_pStateMachine->set_RenderTarget(index, surface);
    // A null surface switches an extra target off, but Direct3D refuses null for target 0.
    return m_pD3DDevice->SetRenderTarget(index, surface ? surface->GetD3DSurface() : nullptr);
}

_Surface* _Device::set_DSBuffer(_Surface* surface)
{
    m_pStateMachine->set_DepthStencil(surface);
    m_pD3DDevice->SetDepthStencilSurface(surface ? surface->GetD3DSurface() : nullptr);
    return surface;
}

// ---- the effect state handler ----

IDirect3DDevice9* _EffectStateMgr::D3D() const
{
    return m_pDevice->GetD3DDevice();
}

HRESULT _EffectStateMgr::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_EffectStateManager || iid == IID_IUnknown)
    {
        *out = this;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG _EffectStateMgr::AddRef()
{
    return m_nRefCount.fetch_add(1, std::memory_order_acq_rel) + 1;
}

ULONG _EffectStateMgr::Release()
{
    // The local count is returned because the members are gone after the delete. Acquire-release
    // order lets the deleting thread see what other threads wrote before they dropped their
    // references.
    const ULONG count = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT _EffectStateMgr::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    return D3D()->SetTransform(state, matrix);
}

HRESULT _EffectStateMgr::SetMaterial(const D3DMATERIAL9* material)
{
    // Keeps the state machine's material in step with _Device::set_Material. The pointer is read
    // here, so it must not be null.
    m_pDevice->GetStateMachine()->m_Material = *material;
    D3D()->SetMaterial(material);
    return S_OK;
}

HRESULT _EffectStateMgr::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (index < _LightMgr::kSlots)
    {
        _LightMgr& lights = m_pDevice->GetLightMgr();
        lights.m_Slots[index].light = *light;
        // The slot is written first so that Update works from the new light, the same order as in
        // _Device::set_Light.
        lights.Update();
    }
    return D3D()->SetLight(index, light);
}

HRESULT _EffectStateMgr::LightEnable(DWORD index, BOOL enable)
{
    if (index < _LightMgr::kSlots)
    {
        _LightMgr& lights = m_pDevice->GetLightMgr();
        lights.m_Slots[index].enabled = enable;
        lights.Update();
    }
    return D3D()->LightEnable(index, enable);
}

HRESULT _EffectStateMgr::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Goes into the same record as _Device::SetRenderState, so states from effects and from the
    // device meet in one place. Direct3D is not called here.
    m_pDevice->GetStateMgr()->m_RenderState.Set(state, value);
    return S_OK;
}

HRESULT _EffectStateMgr::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    // The effect passes a bare Direct3D texture, not a _Texture, so the state machine's record is
    // left alone and get_Texture still reports the last one bound through the device.
    return D3D()->SetTexture(stage, texture);
}

HRESULT _EffectStateMgr::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    m_pDevice->GetStateMgr()->m_TextStageState.Set(stage, type, value);
    return S_OK;
}

HRESULT _EffectStateMgr::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    m_pDevice->GetStateMgr()->m_SampleState.Set(sampler, type, value);
    return S_OK;
}

HRESULT _EffectStateMgr::SetNPatchMode(float segments)
{
    return D3D()->SetNPatchMode(segments);
}

HRESULT _EffectStateMgr::SetFVF(DWORD fvf)
{
    m_pDevice->set_FVF(fvf);
    // The effect framework reads any non-negative answer as success.
    return HRESULT(fvf);
}

HRESULT _EffectStateMgr::SetVertexShader(IDirect3DVertexShader9* shader)
{
    D3D()->SetVertexShader(shader);
    return S_OK;
}

HRESULT _EffectStateMgr::SetVertexShaderConstantF(UINT start, const float* data, UINT count4)
{
    // The count is in registers of four floats: a 4x4 matrix is 4 registers, so data must hold 16
    // floats.
    return D3D()->SetVertexShaderConstantF(start, data, count4);
}

HRESULT _EffectStateMgr::SetVertexShaderConstantI(UINT start, const int* data, UINT count4)
{
    return D3D()->SetVertexShaderConstantI(start, data, count4);
}

HRESULT _EffectStateMgr::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    // A boolean register holds one BOOL, so a count of 4 reads 4 values, where the float and
    // integer calls would read 16.
    return D3D()->SetVertexShaderConstantB(start, data, count);
}

HRESULT _EffectStateMgr::SetPixelShader(IDirect3DPixelShader9* shader)
{
    D3D()->SetPixelShader(shader);
    return S_OK;
}

HRESULT _EffectStateMgr::SetPixelShaderConstantF(UINT start, const float* data, UINT count4)
{
    return D3D()->SetPixelShaderConstantF(start, data, count4);
}

HRESULT _EffectStateMgr::SetPixelShaderConstantI(UINT start, const int* data, UINT count4)
{
    return D3D()->SetPixelShaderConstantI(start, data, count4);
}

HRESULT _EffectStateMgr::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return D3D()->SetPixelShaderConstantB(start, data, count);
}

// ---- the view ----

_Camera* _Device::set_Camera(_Camera* camera)
{
    // The comparison must come before set_Camera records the new camera, or the two would be equal
    // and the upload skipped. Null leaves the last view matrix in place.
    if (camera && camera != m_pStateMachine->get_Camera())
    {
        const K3Matrix4 view(camera->GetDeviceView());
        m_pStateMachine->set_MatrixView(view);
        m_pD3DDevice->SetTransform(D3DTS_VIEW, &view);
    }
    m_pStateMachine->set_Camera(camera);
    return camera;
}

_EyeProjInfo* _Device::set_EyeProject(_EyeProjInfo* projection)
{
    // Same pattern as set_Camera: compare, upload the matrix on a change, then record.
    if (projection && projection != m_pStateMachine->get_EyeProject())
    {
        m_pStateMachine->set_MatrixProjection(projection->m_matProj);
        m_pD3DDevice->SetTransform(D3DTS_PROJECTION, &projection->m_matProj);
    }
    m_pStateMachine->set_EyeProject(projection);
    return projection;
}

_RenderPipe* _Device::set_RenderPipe(_RenderPipe* pipe)
{
    m_pStateMachine->set_RenderPipe(pipe);
    return pipe;
}

void _Device::GetPickRay(D3DXVECTOR3* out, float x, float y)
{
    const D3DVIEWPORT9& vp = m_pStateMachine->m_Viewport;
    const K3Matrix4& projection = m_pStateMachine->m_Projection;
    // Maps the pixel to -1..1 and undoes the projection scale, giving a view-space point at depth
    // 1. In an 800 by 600 viewport, x = 600 gives 0.5; with _11 = 1, vx is 0.5. Width and height
    // must not be zero.
    const float vx = (2.0f * x / float(vp.Width) - 1.0f) / projection._11;
    // Screen y grows downwards and view y upwards, hence the sign: y = 150 of 600 gives 0.5, and
    // with _22 = 2, vy is 0.25.
    const float vy = -(2.0f * y / float(vp.Height) - 1.0f) / projection._22;
    const K3Matrix4& inv = m_pStateMachine->GetInverseView();
    // Multiplies (vx, vy, 1) by the rotation rows of the inverse view. The translation row is left
    // out because this is a direction. The result is not normalised.
    out->x = vx * inv._11 + vy * inv._21 + inv._31;
    out->y = vx * inv._12 + vy * inv._22 + inv._32;
    out->z = vx * inv._13 + vy * inv._23 + inv._33;
}

void _Device::GetPickLine(K3Line3* out, float x, float y)
{
    D3DXVECTOR3 direction;
    GetPickRay(&direction, x, y);
    const K3Matrix4& inv = m_pStateMachine->GetInverseView();
    // The fourth row of the inverse view is the eye's position in the world, where the pick rays
    // start.
    out->origin = K3Vector3(inv._41, inv._42, inv._43);
    out->direction = direction;
}
} // namespace k3d
