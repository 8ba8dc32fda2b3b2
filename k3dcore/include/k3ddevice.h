#pragma once
// k3d::_Device, the engine's Direct3D 9 device: it chooses the presentation
// parameters, builds, loses, resets and releases the Direct3D device, and
// owns the services that live per device.
//
// Life cycle: constructed -> Initialize (Direct3D object, profile) ->
// BuildDevice (device created, memory budgets set, then reset, restore
// worker started) -> frames (AutoResetDevice each frame: lost ->
// invalidated and flagged lost; not reset -> reset and restored) ->
// rebuilds (BuildDevice after an option change: worker stopped while idle,
// device objects deleted, reset, worker restarted) -> FinalCleanup
// (everything released; Initialize may run again) -> destruction.
//
// The resource chain links every device-dependent object in creation
// order; the device walks it from the last member to the first, so objects
// created later are invalidated and deleted first. The loop list holds the
// objects called around each frame's drawing (not counted, no duplicates).
//
// Request mode (NotInMainThread): the thread that owns the device window
// performs CreateDevice, Reset, GetDeviceCaps and the device's final
// Release. The render thread asks and blocks until the window thread calls
// the serving entry (stored in the window's GWL_USERDATA) from its message
// loop.
#include <atomic>
#include <cfloat>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "d3d9.h"
#include "k3dinterface.h"
#include "k3dperfquery.h"
#include "k3dprofile.h"
#include "k3dsetting.h"
#include "k3dstate.h"
#include "k3shape.h"
#include "winwindow.h"
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace k3d
{
// The device's frame timer: the time in milliseconds.
class K3DCORE_API SeriesTimer : public ResInterface
{
public:
    int QueryInterface(uint64_t iid, void** out) override;
    virtual uint64_t GetTime() = 0;
};

// The memory the resource managers may use, set when they are created.
struct _MgrBudgets
{
    DWORD dwRAMObjTimeout;
    DWORD dwRAMObjMax;
    DWORD dwTextureTimeout;
    DWORD dwTextureMax;
    DWORD dwVMObjTimeout;
    DWORD dwVMObjMax;
};

// The bone palette of the skinned mesh being drawn, which the "BoneMatrix"
// variable sends: count matrices, matrix i being matrices[indices[i]] with
// an index array, matrices[i] without one, pointers[i] with neither array
// but a pointer array, and the identity with nothing at all. The palette's
// entries come from the mesh file and the matrices from the skeleton, so
// an index not below the matrix count stands for the identity.
struct _BonePalette
{
    UINT nCount = 0;
    const D3DXMATRIX* pMatrices = nullptr;
    UINT nMatrices = 0;
    const uint32_t* pIndices = nullptr;
    const D3DXMATRIX* const* ppMatrices = nullptr;
};

struct _AutoRestoreScope;
class _BoxRender;
class _Camera;
class _EffectStateMgr;
class _EyeProjInfo;
class _FontRenderA;
class _FontRenderW;
class _RenderPipe;
class _ShaderMgr;
class _MgrRAMObj;
class _MgrTexture;
class _MgrVMObj;
class _Texture;
class SoftParticleHandle;

class K3DCORE_API _Device : public ResInterface
{
public:
    // The device of the window; it becomes the process's current device.
    explicit _Device(HWND window = nullptr, VIUnknown* outer = nullptr);
    // FinalCleanup, the end of request mode, then the members. Chain
    // members still linked are unlinked (they outlive the device unowned).
    ~_Device() override;

    // The null id, the resource-interface id and the enumeration id.
    int QueryInterface(uint64_t iid, void** out) override;
    // The device's editor properties: its managers and its profile.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    // ---- creation and the life cycle ----
    // Creates the Direct3D object and the services; 1. Throws when the
    // Direct3D object exists already or cannot be created.
    int Initialize();
    // 1 when the device is built or rebuilt, 0 when it is not (too little
    // texture memory, parameters that cannot be chosen); throws on hard
    // errors.
    int BuildDevice();
    // 1 when the resource managers exist, 0 when the card has too little
    // texture memory (below 96 MB).
    int CreateVmRamTextureMgr();
    int RestoreObjects();
    // The objects-valid flag as it was.
    int InvalidateObjects();
    int DeleteObjects();
    int FinalCleanup();
    // Once per frame before drawing: 1 when the device may draw, 0 when not.
    int AutoResetDevice();
    // Does nothing; 1.
    int BuildFromD3DDevice(IDirect3DDevice9* device);
    // The first depth-stencil format of D24X8, D24X4S4, D24S8, D16, D15S1
    // the adapter accepts with the back-buffer format; D3DFMT_UNKNOWN when
    // none.
    D3DFORMAT SelectDepthStencilFormat(D3DFORMAT backBuffer);

    // ---- request mode ----
    void NotInMainThread(bool on, HWND window);
    // What the window thread calls from its message loop.
    using ServeEntry = void (*)();
    static void ServeRequests();
    // The process's current device (the most recently constructed), or null.
    static _Device* GetCurrentDevice();

    // ---- settings ----
    // Setting the flag rebuilds every effect with it.
    void set_MRTFlag(DWORD flag);
    DWORD get_MRTFlag() const { return m_dwMRTFlag; }
    void set_EnableDepthBlur(bool on) { m_bDepthBlur = on; }
    float set_ShadowCarve1(float value) { return m_fShadowCarve1 = value; }
    float set_ShadowCarve2(float value) { return m_fShadowCarve2 = value; }
    float get_ShadowCarve1() const { return m_fShadowCarve1; }
    float get_ShadowCarve2() const { return m_fShadowCarve2; }
    // Holds the timer (counted); null holds a new default timer.
    SeriesTimer* set_MgrTimer(SeriesTimer* timer);
    SeriesTimer* get_MgrTimer() const { return m_pTimer; }

    // The process-wide available texture memory measured by the last
    // manager creation.
    static UINT GetAvailableTextureMemory();
    // The budgets for T bytes of texture memory and physical bytes of RAM
    // (taken as at most 4 GB).
    static _MgrBudgets ComputeBudgets(UINT textureMemory, uint64_t physical);

    // ---- the resource chain and the loop list ----
    // Appends the object to the chain and makes this device its owner.
    // Null and objects already linked (to any device) are ignored.
    void AddResourceObject(ResChain* res);
    // Unlinks the object. Null and objects of another device are ignored.
    void DelResourceObject(ResChain* res);
    // Appends the object to the loop list unless it is there already.
    void AddLoopObject(LoopObject* obj);
    // Removes it from the loop list when present.
    void DelLoopObject(LoopObject* obj);
    // The chain walks of loss, reset and release, last member first.
    void InvalidateResChain();
    void DeleteResChain();
    // FinalCleanup of the last member until the chain is empty; a member
    // whose FinalCleanup leaves it linked is unlinked here.
    void FinalCleanupResChain();

    ResChain* GetFirstResource() const { return m_pFirstRes; }
    ResChain* GetLastResource() const { return m_pLastRes; }
    const std::vector<LoopObject*>& GetLoopObjects() const { return m_LoopObjects; }

    // ---- automatic restore ----
    // Takes a restore hold on the device's state manager (a null device
    // takes none).
    static _AutoRestoreScope BeginAutoRestore(_Device* device);
    // Ends the hold; the last one applies the state blocks, closing the
    // batch, so that the next draw restores what the hold kept.
    static void EndAutoRestore(_AutoRestoreScope& scope);

    // ---- drawing ----
    // The frame bracket: loop objects last to first, then the scene call.
    // Without a Direct3D device the three answer E_NOINTERFACE.
    HRESULT BeginDraw();
    HRESULT EndDraw();
    // The flags are masked with the clear mask, so the stencil of a depth
    // format without one is never cleared.
    HRESULT Clear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil, DWORD rectCount = 0,
                  const D3DRECT* rects = nullptr);
    HRESULT Present(const RECT* source = nullptr, const RECT* dest = nullptr, HWND window = nullptr,
                    const RGNDATA* dirty = nullptr);

    // Binds the texture at the stage and holds it in the stage's slot (also
    // a null one); the stage's answer is the texture, or null for a stage
    // past the slots (bound on Direct3D all the same). A texture without
    // its Direct3D texture is created first, or with background loading
    // on queued with the texture manager's loader; meanwhile, for null, and
    // under the texture debug switch with T held, the pixel forms bind the
    // default checker and the vertex forms nothing. The Thread forms leave
    // the creation to the resource-restore worker.
    _Texture* set_Texture(DWORD stage, _Texture* texture);
    _Texture* set_TextureThread(DWORD stage, _Texture* texture);
    _Texture* set_VSTexture(DWORD stage, _Texture* texture);
    _Texture* set_VSTextureThread(DWORD stage, _Texture* texture);

    // The texture held in the slot of a Direct3D sampler number: from 257
    // on the vertex slots, below it the pixel slots. The texture (possibly
    // null) gets a reference for the caller.
    HRESULT GetTexture(VIUnknown** out, DWORD sampler);
    VIUnknown* get_Texture(UINT stage) const;
    VIUnknown* get_VSTexture(UINT stage) const;

    // Nothing of these is recorded.
    IDirect3DVertexDeclaration9* set_VertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    IDirect3DVertexShader9* set_VertexShader(IDirect3DVertexShader9* shader);
    IDirect3DPixelShader9* set_PixelShader(IDirect3DPixelShader9* shader);
    // The vertex format of the next draws, noted in the state machine and
    // set on Direct3D at once.
    DWORD set_FVF(DWORD fvf);

    // World matrix 0 is also the state machine's world (counted).
    HRESULT SetWorldTransform(const D3DMATRIX& matrix, UINT index = 0);
    // The world matrix of the next draws, as SetWorldTransform of index 0.
    const K3Matrix4& set_WorldMatrix(const K3Matrix4& matrix)
    {
        SetWorldTransform(matrix);
        return matrix;
    }
    HRESULT GetWorldTransform(D3DMATRIX* out, UINT index = 0);
    HRESULT SetTextureTransform(const D3DMATRIX& matrix, UINT stage);
    HRESULT GetTextureTransform(D3DMATRIX* out, UINT stage);
    // Slots 0 to 15 are kept in the light manager; every index reaches
    // Direct3D.
    HRESULT set_Light(DWORD index, const D3DLIGHT9& light);
    const D3DLIGHT9& get_Light(DWORD index);
    const D3DMATERIAL9& set_Material(const D3DMATERIAL9& material);
    // Queued for the next draw.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);

    // The draw calls: with no primitives the queued states are dropped and
    // nothing is drawn; otherwise the state blocks are applied, the frame
    // counters move and Direct3D draws. The primitive count comes second.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT startVertex);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT primitiveCount, int baseVertexIndex,
                                 UINT minIndex, UINT vertexCount, UINT startIndex);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT minVertexIndex,
                                   UINT vertexCount, const void* vertices, UINT stride, const void* indices,
                                   D3DFORMAT indexFormat);

    // The held render target, null when index >= 8.
    _Surface* GetRenderTarget(UINT index) const;
    HRESULT SetRenderTarget(_Surface* surface, UINT index);
    _Surface* set_DSBuffer(_Surface* surface);

    // ---- the view ----
    // A camera or projection that becomes current sends its matrix to the
    // state machine and Direct3D; the current one set again sends nothing
    // (it updates the device itself when it changes). Null only releases.
    _Camera* set_Camera(_Camera* camera);
    _EyeProjInfo* set_EyeProject(_EyeProjInfo* projection);
    // Only held.
    _RenderPipe* set_RenderPipe(_RenderPipe* pipe);
    // The pixel (x, y) and depth (z) of a world point in front of the
    // current camera: 1. Behind it: -FLT_MAX three times, 0. Without a
    // camera: 0, out untouched. Inline: scripts project one point per call.
    int Trans2Screen(D3DXVECTOR3* out, const D3DXVECTOR3& point);
    // The same through camera and projection (the current one when null) on
    // the device's viewport, without making them current: nothing is swapped
    // in and out for a point asked between draws.
    int Trans2Screen(D3DXVECTOR3* out, const D3DXVECTOR3& point, const _Camera& camera,
                     const _EyeProjInfo* projection);
    // The world direction (not normalised) of the ray from the eye through
    // the viewport pixel (x, y), and the same as a line from the eye.
    void GetPickRay(D3DXVECTOR3* out, float x, float y);
    void GetPickLine(K3Line3* out, float x, float y);

    // The handler the device's effects send their pass states to.
    _EffectStateMgr* GetEffectStateMgr() const { return m_pEffectStateMgr; }

    // ---- what other parts of the engine read ----
    const D3DCAPS9& GetCaps() const { return m_Caps; }
    InitDeviceOpt& GetOptions() { return m_Opt; }
    IDirect3D9* GetD3D() const { return m_pD3D; }
    IDirect3DDevice9* GetD3DDevice() const { return m_pD3DDevice; }
    _Profile* GetProfile() const { return m_pProfile; }
    _StateMgr* GetStateMgr() const { return m_pStateMgr; }
    _StateMachine* GetStateMachine() const { return m_pStateMachine; }
    _LightMgr& GetLightMgr() { return m_LightMgr; }
    IDirect3DTexture9* GetDefaultTexture() const { return m_pDefaultTexture; }
    IDirect3DQuery9* GetEventQuery() const { return m_pEventQuery; }
    // The effect manager, made by Initialize (which registers "default.fx"
    // as effect 0) and released by FinalCleanup.
    _ShaderMgr* GetShaderMgr() const { return m_pShaderMgr.get(); }
    // The resource managers, null until CreateVmRamTextureMgr made them.
    _MgrTexture* GetMgrTexture() const { return m_pMgrTexture.get(); }
    _MgrRAMObj* GetMgrRAMObj() const { return m_pMgrRAMObj.get(); }
    _MgrVMObj* GetMgrVMObj() const { return m_pMgrVMObj.get(); }
    // The text renderers, single-byte and wide, made by Initialize,
    // restored with every build or reset, released by FinalCleanup.
    _FontRenderA* GetFontRenderA() const { return m_pFontRenderA.get(); }
    _FontRenderW* GetFontRenderW() const { return m_pFontRenderW.get(); }
    std::recursive_mutex& ResourceLock() { return m_ResourceLock; }
    // The per-device services made by Initialize: the soft-particle depth
    // map (kept until the device goes), the debug shape renderer (released
    // by FinalCleanup) and the query collector (a member: it lives with the
    // device, bound to it by every build).
    SoftParticleHandle* GetSoftParticleHandle() const { return m_pSoftParticle.get(); }
    _BoxRender* GetBoxRender() const { return m_pBoxRender.get(); }
    _PerfQueryMgr& GetPerfQueryMgr() { return m_PerfQueryMgr; }

    // ---- members, in order ----
    InitDeviceOpt m_Opt;
    D3DCAPS9 m_Caps{};
    DWORD m_dwLocalVideoMemory = 0;
    DWORD m_dwNonLocalVideoMemory = 0;
    DWORD m_dwPrimitives = 0;
    DWORD m_dwDrawCalls = 0;
    qfx_singlebyte::XString m_strProgramFolder;
    IDirect3DQuery9* m_pEventQuery = nullptr;
    std::recursive_mutex m_ResourceLock;
    DWORD m_dwScriptWord = 0;
    DWORD m_dwSurroundMode = 0;
    uint8_t m_bViewportFirst = 0;
    REF<SoftParticleHandle> m_pSoftParticle;
    uint8_t m_bSoftParticle = 0;
    DWORD m_dwDefaultFx = 0;
    DWORD m_dwClearMask = 0xFFFFFFFF;
    DWORD m_dwShadowSmooth = 0;
    float m_fShadowCarve1 = 20.0f;
    float m_fShadowCarve2 = 80.0f;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pD3DDevice = nullptr;

protected:
    template <class F> void WalkResChainBackward(F call);
    int SelectParames();
    int FirstBuildDevice();
    int UpdateAfterChangedDevice();
    D3DFORMAT SelectBackBufferFormat();
    int CheckHardwareTAndL() const { return (m_Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0; }

    // The calls request mode hands to the window thread (codes 1 to 4).
    HRESULT DoCreateDevice();
    HRESULT DoReset();
    HRESULT DoReleaseDevice();
    HRESULT DoGetCaps();
    HRESULT Request(int code);
    void Serve();
    // Performs the stored request and stores its result.
    void Perform();
    static LRESULT ForwardWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    ResChain* m_pFirstRes = nullptr;
    ResChain* m_pLastRes = nullptr;
    // Guards the links: the texture loader thread makes textures while the
    // render thread walks the chain. Held only while links change.
    std::mutex m_ChainLock;

public:
    int m_bObjectsValid = 1;
    int m_bLost = 0;

protected:
    std::vector<LoopObject*> m_LoopObjects;
    REF<_StateMachine> m_pStateMachine;
    _LightMgr m_LightMgr;

    // An auto-reset event.
    struct Event
    {
        void Set();
        void Reset();
        // Takes the signal when it is set; with wait, waits for it.
        bool Take(bool wait);
        std::mutex lock;
        std::condition_variable cv;
        bool signalled = false;
    };
    int m_nRequestCode = 0;
    uint8_t m_bRequestMode = 0;
    HRESULT m_hrRequest = 0;
    ULONG m_nLastReleaseCount = 0;
    std::atomic<HRESULT> m_hrCooperative{D3DERR_DEVICELOST}; // written by the window thread
    Event m_DoneEvent;
    Event m_RequestEvent;
    WNDPROC m_pOldWndProc = nullptr;
    HWND m_hRequestWindow = nullptr;

public:
    uint8_t m_bVertexTextureA8B8G8R8 = 0;
    uint8_t m_bVertexTextureA32B32G32R32F = 0;
    uint8_t m_bVertexTextureR32F = 0;

protected:
    REF<_Profile> m_pProfile;
    REF<_MgrTexture> m_pMgrTexture;
    REF<_MgrRAMObj> m_pMgrRAMObj;
    REF<_MgrVMObj> m_pMgrVMObj;
    REF<_StateMgr> m_pStateMgr;
    REF<_ShaderMgr> m_pShaderMgr;
    REF<SeriesTimer> m_pTimer;
    DWORD m_dwMRTFlag = 1;
    uint8_t m_bDepthBlur = 0;
    REF<_FontRenderA> m_pFontRenderA;
    REF<_FontRenderW> m_pFontRenderW;
    _PerfQueryMgr m_PerfQueryMgr;
    REF<_BoxRender> m_pBoxRender;
    IDirect3DTexture9* m_pDefaultTexture = nullptr;

public:
    DWORD m_dwTexturePending = 0;
    DWORD m_dwBackgroundLoading = 0;

    // ---- what drawing code leaves for the shader automatic variables ----
    // (The state machine keeps the matrices, the material and the mesh
    // values.) The palette's arrays stay the caller's and must live while
    // it draws.
    void set_BonePalette(UINT count, const D3DXMATRIX* matrices, UINT matrixCount, const uint32_t* indices,
                         const D3DXMATRIX* const* pointers)
    {
        m_BonePalette = {count, matrices, matrixCount, indices, pointers};
    }
    void set_BindBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum)
    {
        m_vBindBoxMin = minimum;
        m_vBindBoxMax = maximum;
    }
    // Temporary values for scripts, index 0 to 31 (others are ignored, and
    // read as 0). Integers are kept as floats.
    void set_TmpFloat(UINT index, float value)
    {
        if (index < kTmpValues)
            m_fTmpFloat[index] = value;
    }
    void set_TmpInt(UINT index, int value)
    {
        if (index < kTmpValues)
            m_fTmpInt[index] = float(value);
    }
    float get_TmpFloat(UINT index) const { return index < kTmpValues ? m_fTmpFloat[index] : 0.0f; }
    float get_TmpInt(UINT index) const { return index < kTmpValues ? m_fTmpInt[index] : 0.0f; }

    static constexpr UINT kTmpValues = 32;
    _BonePalette m_BonePalette;
    D3DXVECTOR3 m_vBindBoxMin{0, 0, 0};
    D3DXVECTOR3 m_vBindBoxMax{0, 0, 0};
    D3DXVECTOR4 m_ClipPlanes[16] = {};
    D3DXVECTOR4 m_ShadowParams[16] = {};
    // The shadow passes' light matrices: the light matrix (a light's view,
    // or the whole way to the shadow texture, as the pass says), the
    // light's projection and its view x projection; and the flag a scene
    // raises while it draws shadows.
    K3Matrix4 m_matLight = K3Matrix4::IDENTITY;
    K3Matrix4 m_matLightProj = K3Matrix4::IDENTITY;
    K3Matrix4 m_matLightViewProj = K3Matrix4::IDENTITY;
    uint8_t m_bShadowPass = 0;
    D3DCOLOR m_dwDepthFogColor = 0;
    float m_fDepthFogStart = 0.0f;
    float m_fDepthFogEnd = 0.0f;
    float m_fDepthFogDensity = 0.0f;
    // The scene's screen factors.
    float m_fScreenExp = 0.0f;
    float m_fScreenGray = 0.0f;
    float m_fScreenNegative = 0.0f;
    // The depth blur's values.
    float m_fMaxBlur = 0.0f;
    float m_fBlurNear = 0.0f;
    float m_fBlurFar = 0.0f;
    float m_fClearNear = 0.0f;
    float m_fClearFar = 0.0f;
    // The screen area the particles covered, in pixels (the script
    // device's coverage bar reads it).
    float m_fParticleOcc = 0.0f;
    float m_fTmpFloat[kTmpValues] = {};
    float m_fTmpInt[kTmpValues] = {};

protected:
    bool BeforeDraw(UINT primitiveCount);
    _Texture* BindTexture(DWORD stage, _Texture* texture, bool vertex, bool thread);
    _EffectStateMgr* m_pEffectStateMgr = nullptr;
};

// A restore hold taken by _Device::BeginAutoRestore: the states set while
// any hold is taken stay in force across draws until the last one ends.
struct _AutoRestoreScope
{
    REF<_Device> device;
};

// A camera and an eye projection made the device's current ones for the
// life of this object; the device's own come back with the view and
// projection matrices they had when it goes. Made for a moment's
// computation through another camera (a screen position, a pick ray): the
// objects lent and replaced are not counted, so the caller keeps the lent
// ones alive, and Direct3D's transforms are left alone, so nothing is drawn
// meanwhile. A null projection keeps the device's; a null camera lends
// nothing.
class K3DCORE_API _LentView
{
public:
    _LentView(_Device* device, _Camera* camera, _EyeProjInfo* projection)
        : m_pState(device && camera ? device->GetStateMachine() : nullptr)
    {
        if (m_pState)
            m_pState->LendView(*camera, projection, m_Saved);
    }
    ~_LentView()
    {
        if (m_pState)
            m_pState->EndLentView(m_Saved);
    }
    _LentView(const _LentView&) = delete;
    _LentView& operator=(const _LentView&) = delete;

private:
    _StateMachine* m_pState;
    _StateMachine::LentView m_Saved;
};

namespace detail
{
// Eye-side test, view, projection, then onto the viewport.
inline int ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3& point, const _Camera* camera, const K3Matrix4& v,
                           const K3Matrix4& p, const D3DVIEWPORT9& vp)
{
    const D3DXVECTOR3 toward = point - camera->m_vEye;
    if (D3DXVec3Dot(&toward, &camera->m_vFront) > 0.0f)
    {
        // Through the view and the projection one after the other, then
        // onto the viewport: two vector transforms, where a camera swapped
        // in for one point would otherwise pay for two matrix products.
        const float halfWidth = float(vp.Width) * 0.5f, halfHeight = float(vp.Height) * 0.5f;
#if defined(__SSE__)
        const __m128 eye = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(point.x), _mm_loadu_ps(&v._11)),
                       _mm_mul_ps(_mm_set1_ps(point.y), _mm_loadu_ps(&v._21))),
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(point.z), _mm_loadu_ps(&v._31)), _mm_loadu_ps(&v._41)));
        const __m128 clip = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(eye, eye, 0x00), _mm_loadu_ps(&p._11)),
                       _mm_mul_ps(_mm_shuffle_ps(eye, eye, 0x55), _mm_loadu_ps(&p._21))),
            _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(eye, eye, 0xAA), _mm_loadu_ps(&p._31)),
                       _mm_mul_ps(_mm_shuffle_ps(eye, eye, 0xFF), _mm_loadu_ps(&p._41))));
        const __m128 unit = _mm_div_ps(clip, _mm_shuffle_ps(clip, clip, 0xFF));
        float screen[4];
        _mm_storeu_ps(screen, _mm_add_ps(_mm_mul_ps(unit, _mm_setr_ps(halfWidth, -halfHeight, 1.0f, 0.0f)),
                                         _mm_setr_ps(halfWidth, halfHeight, 0.0f, 0.0f)));
        *out = D3DXVECTOR3(screen[0], screen[1], screen[2]);
#else
        const float x = point.x, y = point.y, z = point.z;
        const float ex = x * v._11 + y * v._21 + z * v._31 + v._41;
        const float ey = x * v._12 + y * v._22 + z * v._32 + v._42;
        const float ez = x * v._13 + y * v._23 + z * v._33 + v._43;
        const float ew = x * v._14 + y * v._24 + z * v._34 + v._44;
        const float cx = ex * p._11 + ey * p._21 + ez * p._31 + ew * p._41;
        const float cy = ex * p._12 + ey * p._22 + ez * p._32 + ew * p._42;
        const float cz = ex * p._13 + ey * p._23 + ez * p._33 + ew * p._43;
        const float cw = ex * p._14 + ey * p._24 + ez * p._34 + ew * p._44;
        *out = D3DXVECTOR3(cx / cw * halfWidth + halfWidth, halfHeight - cy / cw * halfHeight, cz / cw);
#endif
        return 1;
    }
    *out = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    return 0;
}
} // namespace detail

inline int _Device::Trans2Screen(D3DXVECTOR3* out, const D3DXVECTOR3& point)
{
    const _Camera* camera = m_pStateMachine->get_Camera();
    if (!camera)
        return 0;
    return detail::ProjectToScreen(out, point, camera, m_pStateMachine->m_View, m_pStateMachine->m_Projection,
                                   m_pStateMachine->m_Viewport);
}

inline int _Device::Trans2Screen(D3DXVECTOR3* out, const D3DXVECTOR3& point, const _Camera& camera,
                                 const _EyeProjInfo* projection)
{
    const K3Matrix4& p = projection ? projection->m_matProj : m_pStateMachine->m_Projection;
    if (camera.HasNoAnnex())
        return detail::ProjectToScreen(out, point, &camera, camera.m_matView, p, m_pStateMachine->m_Viewport);
    alignas(16) K3Matrix4 view;
    camera.GetDeviceView(&view);
    return detail::ProjectToScreen(out, point, &camera, view, p, m_pStateMachine->m_Viewport);
}

// A new device of the window, null when memory cannot be had.
K3DCORE_API REF<_Device> _HlpCreateDevice(HWND window);
} // namespace k3d
