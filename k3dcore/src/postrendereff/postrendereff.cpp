// The post-render chain: the scene drawn into render textures, then
// composed onto the final target by full-screen effects, each one quad of
// two triangles under one restore hold for the whole chain.
#include <algorithm>

#include "k3ddevice.h"
#include "k3dpostrender.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
// Shared by the creation and the lock of the quad's buffer, so that the two sizes agree.
constexpr UINT kQuadBytes = 4 * sizeof(K3PostQuadVertex);
// The parts of a target BeginDraw may clear; the device's own clear mask narrows them further.
constexpr D3DCOLOR kClearBits = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;

// Resizes a target with its present parameters taken as they are.
void ResizeTarget(_RenderTexture* target, UINT width, UINT height)
{
    if (target)
        target->Resize(width, height, 0);
}
} // namespace

PostRenderEff::PostRenderEff(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

PostRenderEff::~PostRenderEff()
{
    // Called by its qualified name, which binds to this class's version without virtual dispatch.
    PostRenderEff::FinalCleanup();
}

int PostRenderEff::QueryInterface(uint64_t iid, void** out)
{
    return AskOuter(iid, out);
}

// A copy of the device's parameters without an automatic depth buffer, since the scene uses the
// device's. The device is not tested here, so a caller must have checked it.
D3DPRESENT_PARAMETERS PostRenderEff::TargetParameters() const
{
    D3DPRESENT_PARAMETERS pp = GetDevice()->GetOptions().m_d3dpp;
    pp.EnableAutoDepthStencil = FALSE;
    return pp;
}

void PostRenderEff::TargetSize(UINT& width, UINT& height) const
{
    _Device* device = GetDevice();
    const D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
    // These stand as they are if no depth buffer can be read, even when they are 0.
    width = pp.BackBufferWidth;
    height = pp.BackBufferHeight;
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    IDirect3DSurface9* depth = nullptr;
    if (!d3d || FAILED(d3d->GetDepthStencilSurface(&depth)) || !depth)
        return;
    // The scene is drawn with the device's depth buffer, so it can be no
    // larger than that.
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(depth->GetDesc(&desc)))
    {
        // A back buffer of 1920 by 1080 with a depth buffer of 1280 by 1024 gives 1280 by 1024. A
        // zero side takes the depth buffer's.
        width = width == 0 ? desc.Width : std::min<UINT>(width, desc.Width);
        height = height == 0 ? desc.Height : std::min<UINT>(height, desc.Height);
    }
    // GetDepthStencilSurface added a reference, which has to be given back or the surface would
    // stay alive through a device reset.
    depth->Release();
}

// Calls back for each target that exists. The position and normal targets also need their flags
// set, and temporary slots may be null.
template <class F> void PostRenderEff::ForEachTarget(F call)
{
    if (m_pSceneRT)
        call(m_pSceneRT.get());
    if (m_bUsePos && m_pPosRT)
        call(m_pPosRT.get());
    if (m_bUseNorm && m_pNormRT)
        call(m_pNormRT.get());
    for (REF<_RenderTexture>& target : m_TmpRTs)
        if (target)
            call(target.get());
}

// ---- set-up ----

int PostRenderEff::Create(const D3DPRESENT_PARAMETERS&)
{
    // The parameters passed in are not used: format and size come from the device's options, the
    // size limited by TargetSize.
    _Device* device = GetDevice();
    if (!device)
        return 0;
    m_pSceneRT = _HlpCreateRenderTexture(device);
    if (!m_pSceneRT)
        return 0;
    UINT width, height;
    TargetSize(width, height);
    m_pSceneRT->m_d3dpp = TargetParameters();
    return m_pSceneRT->Resize(width, height, 0) ? 1 : 0;
}

// The old target is dropped first, so a failure leaves none. The flag becomes true only once a new
// target has been made and sized, and the rest of the class relies on that.
int PostRenderEff::SwitchTarget(REF<_RenderTexture>& target, bool& flag, bool on, bool positions)
{
    target = nullptr;
    _Device* device = GetDevice();
    if (!on || !device)
    {
        flag = false;
        // Switching off succeeds even without a device; switching on without one fails.
        return on ? 0 : 1;
    }
    target = _HlpCreateRenderTexture(device);
    if (target)
    {
        const D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
        target->m_d3dpp = TargetParameters();
        // Positions want two 16-bit floats per pixel. If a target of that format cannot be made,
        // the same one is tried again with four 8-bit channels.
        if (positions)
            target->m_d3dpp.BackBufferFormat = D3DFMT_G16R16F;
        int made = target->Resize(pp.BackBufferWidth, pp.BackBufferHeight, 0);
        if (!made && positions)
        {
            target->m_d3dpp.BackBufferFormat = D3DFMT_A8R8G8B8;
            made = target->Resize(pp.BackBufferWidth, pp.BackBufferHeight, 0);
        }
        if (made)
        {
            flag = true;
            return 1;
        }
    }
    target = nullptr;
    flag = false;
    return 0;
}

int PostRenderEff::UsePosRT(bool on)
{
    return SwitchTarget(m_pPosRT, m_bUsePos, on, true);
}

int PostRenderEff::UseNormRT(bool on)
{
    return SwitchTarget(m_pNormRT, m_bUseNorm, on, false);
}

// Changes the number of temporary targets and keeps those already there: going from 2 to 4 leaves
// slots 0 and 1 alone and makes 2 and 3. A negative or unchanged count does nothing.
void PostRenderEff::SetTmpRTNum(int count)
{
    _Device* device = GetDevice();
    const size_t current = m_TmpRTs.size();
    if (count < 0 || size_t(count) == current)
        return;
    if (size_t(count) < current)
    {
        for (size_t i = size_t(count); i < current; ++i)
            m_TmpRTs[i] = nullptr;
        m_TmpRTs.resize(size_t(count));
        return;
    }
    m_TmpRTs.resize(size_t(count));
    if (!device)
        return;
    const D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
    for (size_t i = current; i < size_t(count); ++i)
    {
        REF<_RenderTexture> target = _HlpCreateRenderTexture(device);
        if (target)
        {
            target->m_d3dpp = TargetParameters();
            // Temporary targets are never multisampled, whatever the device uses; RestoreObjects
            // likewise leaves their sample type alone.
            target->m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
            target->m_d3dpp.MultiSampleQuality = 0;
            m_TmpRTs[i] = target;
        }
        if (!target || !target->Resize(pp.BackBufferWidth, pp.BackBufferHeight, 0))
        {
            // The slot is left null and later ones are not tried, but the count stays as asked.
            // Code that walks the slots must therefore test each for null.
            m_TmpRTs[i] = nullptr;
            _qfxLevelTraceA(10, "PostRenderEff::SetTmpRTNum( %d) 失败\n", count);
            return;
        }
    }
}

void PostRenderEff::AddFx(const char* path)
{
    _Device* device = GetDevice();
    if (!path || !device || !device->GetShaderMgr())
        return;
    // Names and indices grow together, since DoPostRender counts the one and reads the other. The
    // order of the calls is the order of drawing, and a path added twice is drawn twice.
    m_FxNames.emplace_back(path);
    m_FxIndices.push_back(device->GetShaderMgr()->RegisterFX(path));
}

void PostRenderEff::ClearFx()
{
    m_FxNames.clear();
    m_FxIndices.clear();
}

// Resizes the targets but not the quad. The result is 1 even if a target could not be resized.
int PostRenderEff::Resize(int width, int height)
{
    _qfxLevelTraceA(10, "PostRenderEff::Resize(%d,%d)\n", width, height);
    for (_RenderTexture* target :
         {m_pSceneRT.get(), m_bUsePos ? m_pPosRT.get() : nullptr, m_bUseNorm ? m_pNormRT.get() : nullptr})
        if (target)
        {
            target->m_d3dpp.EnableAutoDepthStencil = FALSE;
            ResizeTarget(target, UINT(width), UINT(height));
        }
    for (REF<_RenderTexture>& target : m_TmpRTs)
        ResizeTarget(target.get(), UINT(width), UINT(height));
    return 1;
}

// ---- the resource chain ----

bool PostRenderEff::MakeQuad()
{
    // Makes the quad in the default pool, which Direct3D requires to be released before a device
    // reset. On failure m_pQuadVB is null again, so the next RestoreObjects makes another attempt.
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d ||
        FAILED(d3d->CreateVertexBuffer(kQuadBytes, D3DUSAGE_WRITEONLY, K3POST_FVF, D3DPOOL_DEFAULT,
                                       &m_pQuadVB, nullptr)) ||
        !m_pQuadVB)
    {
        m_pQuadVB = nullptr;
        return false;
    }
    void* data = nullptr;
    if (FAILED(m_pQuadVB->Lock(0, kQuadBytes, &data, 0)) || !data)
    {
        ReleaseQuad();
        return false;
    }
    // Half a pixel left and up, so that texel centres meet pixel centres.
    const D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
    // The target is 2 units wide in these coordinates, so half a pixel is 1 / width: at 800 pixels
    // dx is -0.00125. The sign of dy is opposite because y points up.
    const float dx = pp.BackBufferWidth ? -1.0f / float(pp.BackBufferWidth) : 0.0f;
    const float dy = pp.BackBufferHeight ? 1.0f / float(pp.BackBufferHeight) : 0.0f;
    // Corners run bottom left, top left, top right, bottom right, the order the triangle fan in
    // DrawEffect needs. The texture's v grows downwards, so the bottom corners have 1.
    const K3PostQuadVertex quad[4] = {{dx - 1, dy - 1, 0, 0, 1},
                                      {dx - 1, dy + 1, 0, 0, 0},
                                      {dx + 1, dy + 1, 0, 1, 0},
                                      {dx + 1, dy - 1, 0, 1, 1}};
    std::copy_n(quad, 4, static_cast<K3PostQuadVertex*>(data));
    m_pQuadVB->Unlock();
    return true;
}

void PostRenderEff::ReleaseQuad()
{
    if (m_pQuadVB)
        m_pQuadVB->Release();
    m_pQuadVB = nullptr;
}

// BeginDraw calls this every frame. While the quad exists it only restores the targets; a missing
// quad also brings the sample type and size up to date.
int PostRenderEff::RestoreObjects()
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    bool made = false;
    if (!m_pQuadVB)
    {
        if (!MakeQuad())
            return 0;
        made = true;
    }
    ForEachTarget([](_RenderTexture* target) { target->RestoreObjects(); });
    if (made)
    {
        // A new quad means a new back buffer: the first frame or a reset.
        const D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
        for (_RenderTexture* target :
             {m_pSceneRT.get(), m_bUsePos ? m_pPosRT.get() : nullptr, m_bUseNorm ? m_pNormRT.get() : nullptr})
            if (target)
            {
                // Set before the Resize below, so that the targets are made again with the new
                // sample type.
                target->m_d3dpp.MultiSampleType = pp.MultiSampleType;
                target->m_d3dpp.MultiSampleQuality = pp.MultiSampleQuality;
            }
        UINT width, height;
        TargetSize(width, height);
        Resize(int(width), int(height));
    }
    return 1;
}

int PostRenderEff::InvalidateObjects()
{
    // Besides freeing the buffer, the null pointer tells the next RestoreObjects to resize the
    // targets.
    ReleaseQuad();
    ForEachTarget([](_RenderTexture* target) { target->InvalidateObjects(); });
    return 1;
}

int PostRenderEff::DeleteObjects()
{
    ReleaseQuad();
    ForEachTarget([](_RenderTexture* target) { target->DeleteObjects(); });
    return 1;
}

int PostRenderEff::FinalCleanup()
{
    ReleaseQuad();
    m_pSceneRT = nullptr;
    m_pPosRT = nullptr;
    m_pNormRT = nullptr;
    m_bUsePos = false;
    m_bUseNorm = false;
    // The slots are emptied but their number stays.
    for (REF<_RenderTexture>& target : m_TmpRTs)
        target = nullptr;
    for (REF<_Surface>& saved : m_pSavedRT)
        saved = nullptr;
    return ResChain::FinalCleanup();
}

// ---- the frame ----

int PostRenderEff::BeginDraw()
{
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return 0;
    RestoreObjects();
    // Saved before any target is set, because Direct3D resets the viewport to the full size
    // whenever target 0 changes.
    m_SavedViewport = device->GetStateMachine()->m_Viewport;
    m_pSavedRT[0] = device->GetRenderTarget(0);
    // EndDraw tests the same flags to put the targets back, so UsePosRT and UseNormRT must not be
    // called between the two. Switched off in between, the position target would stay bound in
    // slot 1.
    if (m_bUsePos)
        m_pSavedRT[1] = device->GetRenderTarget(1);
    if (m_bUseNorm)
        m_pSavedRT[2] = device->GetRenderTarget(2);

    _Surface* scene = m_pSceneRT ? m_pSceneRT->get_RenderTarget() : nullptr;
    // A failure is only logged, and drawing goes on into whichever target is bound.
    if (!scene || FAILED(device->SetRenderTarget(scene, 0)))
        _qfxLevelTraceA(10, "PostRenderEff::BeginDraw SetRenderTargetErr\n");
    if (m_bUsePos && m_pPosRT)
        device->SetRenderTarget(m_pPosRT->get_RenderTarget(), 1);
    if (m_bUseNorm && m_pNormRT)
        device->SetRenderTarget(m_pNormRT->get_RenderTarget(), 2);

    // Without clearing the frame has begun successfully; otherwise the result is that of the
    // clear.
    if (!m_bClear)
        return 1;
    return SUCCEEDED(d3d->Clear(0, nullptr, device->m_dwClearMask & kClearBits, m_dwClearColor, 1.0f, 0)) ? 1
                                                                                                          : 0;
}

int PostRenderEff::EndDraw()
{
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return 0;
    device->SetRenderTarget(m_pSavedRT[0].get(), 0);
    if (m_bUsePos)
        device->SetRenderTarget(m_pSavedRT[1].get(), 1);
    if (m_bUseNorm)
        device->SetRenderTarget(m_pSavedRT[2].get(), 2);
    // The viewport follows the targets, since setting target 0 has just reset it. Both the state
    // machine's record and the device get it, so the two agree.
    device->GetStateMachine()->set_Viewport(m_SavedViewport);
    d3d->SetViewport(&m_SavedViewport);
    // Held only for the frame: a reference kept longer would stop a device reset.
    for (REF<_Surface>& saved : m_pSavedRT)
        saved = nullptr;

    // A multisampled scene must be resolved before DoPostRender samples its texture.
    if (device->GetOptions().m_d3dpp.MultiSampleType != D3DMULTISAMPLE_NONE && m_pSceneRT)
        m_pSceneRT->Resolve();
    // Runs after the saved targets are back, because effects without a temporary target draw into
    // whatever is bound.
    DoPostRender();
    return 1;
}

void PostRenderEff::DrawEffect(_Technique* technique)
{
    _Device* device = GetDevice();
    const UINT passes = technique->Begin(device, 0);
    // No passes means the technique did not begin, so End is not called either.
    if (!passes)
        return;
    for (UINT p = 0; p < passes; ++p)
    {
        technique->m_pEffect->BeginPass(p);
        device->DrawPrimitive(D3DPT_TRIANGLEFAN, 2, 0);
        technique->m_pEffect->EndPass();
    }
    technique->End(device);
}

void PostRenderEff::DoPostRender()
{
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return;
    // The states set from here on are changed under this hold, which the last line ends. The loop
    // below leaves by break, never by return, so that this line is reached.
    _AutoRestoreScope hold = _Device::BeginAutoRestore(device);

    device->set_FVF(K3POST_FVF);
    d3d->SetStreamSource(0, m_pQuadVB, 0, sizeof(K3PostQuadVertex));
    _StateMgr* states = device->GetStateMgr();
    states->m_RenderState.Set(D3DRS_CULLMODE, D3DCULL_NONE);
    // Turning the depth test off also stops depth writes, so the quad neither fails against the
    // scene's depth nor changes it.
    states->m_RenderState.Set(D3DRS_ZENABLE, D3DZB_FALSE);
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        // The half-pixel shift and blur-like offsets can sample past the edge; clamping keeps the
        // opposite side from showing there.
        states->m_SampleState.Set(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        states->m_SampleState.Set(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }

    device->set_Texture(0, m_pSceneRT ? m_pSceneRT->get_Texture() : nullptr);
    if (m_bUsePos)
        device->set_Texture(1, m_pPosRT ? m_pPosRT->get_Texture() : nullptr);
    if (m_bUseNorm)
        device->set_Texture(2, m_pNormRT ? m_pNormRT->get_Texture() : nullptr);
    // Temporary target i is bound at stage kPostTmpStage + i, the same number an effect's RTarget
    // annotation uses to draw into it. An empty slot leaves its stage as it was.
    for (size_t i = 0; i < m_TmpRTs.size(); ++i)
        if (m_TmpRTs[i])
            device->set_Texture(DWORD(kPostTmpStage + i), m_TmpRTs[i]->get_Texture());

    _ShaderMgr* shaders = device->GetShaderMgr();
    const size_t count = m_FxNames.size();
    for (size_t i = 0; i < count && shaders; ++i)
    {
        _Shader* shader = shaders->GetServer(MODEL_TYPE_NORMAL, MODEL_FLAG_NONE, 0, m_FxIndices[i], 0);
        // One missing effect ends the chain: those after it are not drawn.
        if (!shader || !shader->m_pEffect)
            break;
        // In surround mode 2 the second technique is taken if the shader has one; a shader with a
        // single technique uses that in every mode.
        _Technique* technique =
            shader->get_Technique(device->m_dwSurroundMode == 2 && shader->GetTechniqueCount() >= 2 ? 1 : 0);
        if (!technique)
            break;
        int output = -1;
        if (!technique->get_AnnotationInt("RTarget", &output))
            output = -1;

        _RenderTexture* target = nullptr;
        // The last effect ignores its annotation, so the chain ends on the final target. With two
        // effects only the first can go to a temporary one.
        if (output >= kPostTmpStage && i + 1 < count)
        {
            target = GetTmpRT(output - kPostTmpStage);
            if (!target || !target->BeginDraw())
            {
                // Drawn where it would go without the annotation rather
                // than into a target that is not there.
                _qfxLevelTraceA(10, "PostRenderEff::DoPostRender RTarget(%d) 没有此临时目标\n", output);
                target = nullptr;
            }
        }
        // With m_bRender off, effects for the final target are skipped while those that fill
        // temporary targets still run.
        if (!target && !m_bRender)
            continue;
        DrawEffect(technique);
        if (target)
            target->EndDraw();
    }
    _Device::EndAutoRestore(hold);
}

REF<PostRenderEff> _HlpCreatePostRenderEff(_Device* device)
{
    // The object has no scene target yet; Create makes it.
    return REF<PostRenderEff>(K3_NEW PostRenderEff(device));
}
} // namespace k3d
