#pragma once
// The device's state blocks with automatic restore (k3d::_StateMgr), its
// record of bindings and transforms (k3d::_StateMachine) and its light
// slots (k3d::_LightMgr).
//
// Automatic restore: a render, texture-stage or sampler state that a caller
// sets holds for the next draw only. Set queues it; the draw's Apply sends
// what changed and closes the batch; the Apply of the draw after that sends
// the slot's default unless the slot was set again. Callers therefore never
// restore what they changed. A restore hold (AddAutoRestore) keeps every
// state in force across draws until the hold ends; the first draw after
// that restores them.
//
// The blocks and lists have no lock: rendering thread only. Only the hold
// count is interlocked.
#include <atomic>
#include <cstdint>
#include <utility>

#include "d3d9.h"
#include "k3deye.h"
#include "k3dinterface.h"
#include "k3dpipe.h"
#include "k3matrix.h"

namespace k3d
{
class _Profile;
class _Surface;

// One block of state slots. A slot is sent to Direct3D only from Init,
// Apply and SendNow.
class K3DCORE_API _StateBlock
{
public:
    // The three words of a slot: the value the block believes Direct3D
    // holds, the batch at which it last changed, the batch at which it was
    // last set.
    struct Record
    {
        DWORD value;
        DWORD changeBatch;
        DWORD setBatch;
    };
    // Slot indexes in order of appending, from start to count.
    struct ChangedList
    {
        uint32_t* items = nullptr;
        uint32_t capacity = 0;
        uint32_t start = 0;
        uint32_t count = 0;
    };
    using Sender = HRESULT (*)(IDirect3DDevice9* device, DWORD unit, DWORD type, DWORD value);

    // units x types slots: slot unit x types + type.
    _StateBlock(uint32_t units, uint32_t types, Sender send);
    ~_StateBlock();
    _StateBlock(const _StateBlock&) = delete;
    _StateBlock& operator=(const _StateBlock&) = delete;

    // Sends what changed since the last Apply after restoring the slots of
    // the previous closed batch that were not set again; closeBatch = 0
    // keeps the current batch's slots in force (a restore hold).
    void Apply(IDirect3DDevice9* device, int closeBatch);
    // Drops what was queued for the current batch.
    void Cancel();
    // Batch 1, both lists empty, no slot set or changed in it: the end of
    // the state manager's Init.
    void Reset();

    uint32_t GetBatch() const { return m_dwBatch; }
    void SetBatch(uint32_t batch) { m_dwBatch = batch; }
    uint32_t GetSlotCount() const { return m_nSlots; }
    const Record& GetRecord(uint32_t slot) const { return m_pRecords[slot]; }
    DWORD GetDefault(uint32_t slot) const { return m_pDefaults[slot]; }
    const ChangedList& GetCurrentList() const { return *m_pCurrent; }
    const ChangedList& GetPreviousList() const { return *m_pPrevious; }
    // The Direct3D device the block last sent to; slots outside the table
    // go there at once.
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

protected:
    // A unit or type outside the table goes to Direct3D at once and is
    // never restored, as Direct3D itself would treat it.
    void SetUnit(DWORD unit, DWORD type, DWORD value);
    void InitUnit(IDirect3DDevice9* device, DWORD unit, DWORD type, DWORD value);
    void Send(IDirect3DDevice9* device, uint32_t slot, DWORD value);

    uint32_t m_dwBatch = 0;
    uint32_t m_nUnits;
    uint32_t m_nTypes;
    uint32_t m_nSlots;
    Sender m_pSend;
    DWORD* m_pDefaults;
    Record* m_pRecords;
    // What was last sent per slot, so that a cancelled change leaves the
    // record in agreement with Direct3D.
    DWORD* m_pSent;
    ChangedList m_Lists[2];
    ChangedList* m_pCurrent = &m_Lists[0];
    ChangedList* m_pPrevious = &m_Lists[1];
    IDirect3DDevice9* m_pDevice = nullptr; // not counted
};

class K3DCORE_API _StateMgr : public ResInterface
{
public:
    // 256 render states by their number.
    class K3DCORE_API RenderState : public _StateBlock
    {
    public:
        RenderState();
        void Set(D3DRENDERSTATETYPE type, DWORD value);
        void Init(IDirect3DDevice9* device, D3DRENDERSTATETYPE type, DWORD value);
    };
    // 8 stages of 36 types: slot stage x 36 + type.
    class K3DCORE_API TextStageState : public _StateBlock
    {
    public:
        TextStageState();
        void Set(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
        void Init(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    };
    // 8 samplers of 16 types: slot sampler x 16 + type.
    class K3DCORE_API SampleState : public _StateBlock
    {
    public:
        SampleState();
        void Set(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
        void Init(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    };

    int QueryInterface(uint64_t iid, void** out) override;

    // Fills every default from the table and the profile and sends it; the
    // blocks are at batch 1 with empty lists afterwards.
    void Init(_Profile* profile, IDirect3DDevice9* device);
    void AddAutoRestore(IDirect3DDevice9* device);
    // Ends a hold; the last one applies the three blocks and closes the
    // batch.
    void SubAutoRestore(IDirect3DDevice9* device);
    int32_t GetAutoRestoreCount() const { return m_nAutoRestore.load(std::memory_order_acquire); }

    // The draw rule: with primitives, applies the three blocks (closing the
    // batch unless a hold is taken) and answers true; with none, cancels
    // the batch of all three and answers false (nothing is to be drawn).
    bool BeforeDraw(IDirect3DDevice9* device, UINT primitiveCount);
    // The three blocks applied in order.
    void ApplyAll(IDirect3DDevice9* device, int closeBatch);

    RenderState m_RenderState;
    TextStageState m_TextStageState;
    SampleState m_SampleState;

private:
    std::atomic<int32_t> m_nAutoRestore{0};
};

// The current bindings and transforms of a device, with change counters
// from which derived matrices are recomputed on first use.
class K3DCORE_API _StateMachine : public ResInterface
{
public:
    _StateMachine();
    ~_StateMachine() override;

    int QueryInterface(uint64_t iid, void** out) override;

    // Binds the state machine to a freshly built or reset device: the
    // device's material and viewport, render target 0 and (with an
    // automatic depth buffer) the depth-stencil surface wrapped. 0.
    int BuildStateMachine(_Device* device);
    // Store the matrix (counted); view-projection, its inverse and the
    // view frustum follow on their next read. No Direct3D call.
    const K3Matrix4& set_MatrixView(const K3Matrix4& view);
    const K3Matrix4& set_MatrixProjection(const K3Matrix4& projection);
    // World matrix 0 (counted).
    void set_MatrixWorld(const K3Matrix4& world);
    // The viewport (counted).
    void set_Viewport(const D3DVIEWPORT9& viewport);

    // The texture and target slots released. 1.
    int DeleteObjects();
    // The same, and the camera and the render pipe; the eye projection
    // stays until destruction. 1.
    int FinalCleanup();

    // ---- derived matrices, recomputed when a counter they use moved ----
    const K3Matrix4& GetInverseWorld();
    const K3Matrix4& GetInverseView();
    const K3Matrix4& GetInverseProjection();
    const K3Matrix4& GetWorldView();
    const K3Matrix4& GetInverseWorldView();
    const K3Matrix4& GetWorldViewProjection();
    const K3Matrix4& GetInverseWorldViewProjection();
    // Pixels of the viewport from the unit square: x (-1..1) to 0..width,
    // y (1..-1) to 0..height.
    const K3Matrix4& GetScreen();
    const K3Matrix4& GetViewProjectionScreen();
    // View x projection and its inverse.
    const K3Matrix4& GetViewProjection();
    const K3Matrix4& GetInverseViewProjection();
    // The eye culling object with the frustum of the current view and
    // projection, built on first use after either changed: a camera swapped
    // in and back out between two draws costs no frustum. A frustum given
    // to it directly stays until the next change.
    _EyeCulling& GetEyeCulling();
    const K3Frustum& GetEyeFrustum() { return GetEyeCulling().m_Frustum; }

    // The current camera, eye projection and render pipe (counted). Only
    // held: the device sends their matrices.
    _Camera* get_Camera() const { return m_pCamera; }
    void set_Camera(_Camera* camera);
    _EyeProjInfo* get_EyeProject() const { return m_pEyeProj; }
    void set_EyeProject(_EyeProjInfo* eye);
    _RenderPipe* get_RenderPipe() const { return m_pRenderPipe; }
    void set_RenderPipe(_RenderPipe* pipe);

    // ---- a camera lent for a moment ----
    // What LendView replaced, for EndLentView to put back.
    struct LentView
    {
        REF<_Camera> camera;
        REF<_EyeProjInfo> eye;
        alignas(16) K3Matrix4 view;
        alignas(16) K3Matrix4 projection;
        bool cameraLent = false;
        bool eyeLent = false;
        bool eyeReplaced = false;
    };
    // Makes camera current with its view (annex x view) and, unless eye is
    // null, eye with its projection, moving the bindings and matrices they
    // replace into saved. The lent objects are held uncounted: the caller
    // keeps them alive until EndLentView. A camera or projection set
    // meanwhile is held counted as usual. No Direct3D call. Inline, with
    // EndLentView: a screen position lends and restores once per point.
    void LendView(_Camera& camera, _EyeProjInfo* eye, LentView& saved);
    // The bindings and matrices of saved back (the counters still move).
    void EndLentView(LentView& saved);

    _Surface* get_RenderTarget(UINT index) const;
    void set_RenderTarget(UINT index, _Surface* target);
    _Surface* get_DepthStencil() const { return m_pDepthStencil; }
    void set_DepthStencil(_Surface* surface);
    VIUnknown* get_Texture(UINT stage) const { return stage < 16 ? m_pTextures[stage].get() : nullptr; }
    void set_Texture(UINT stage, VIUnknown* texture);
    VIUnknown* get_VertexTexture(UINT stage) const
    {
        return stage < 8 ? m_pVertexTextures[stage].get() : nullptr;
    }
    void set_VertexTexture(UINT stage, VIUnknown* texture);

    uint32_t GetWorldCounter() const { return m_dwWorldCounter; }
    uint32_t GetViewProjCounter() const { return m_dwViewProjCounter; }
    uint32_t GetViewportCounter() const { return m_dwViewportCounter; }
    // How often each derived matrix was computed.
    uint32_t m_nInverseViewComputed = 0;
    uint32_t m_nInverseWorldComputed = 0;
    uint32_t m_nInverseProjectionComputed = 0;
    uint32_t m_nWorldViewComputed = 0;
    uint32_t m_nInverseWorldViewComputed = 0;
    uint32_t m_nWorldViewProjectionComputed = 0;
    uint32_t m_nInverseWorldViewProjectionComputed = 0;
    uint32_t m_nViewProjectionComputed = 0;
    uint32_t m_nInverseViewProjectionComputed = 0;
    uint32_t m_nEyeFrustumBuilt = 0;

    // ---- bindings ----
    REF<_Camera> m_pCamera;
    REF<_EyeProjInfo> m_pEyeProj;
    REF<_RenderPipe> m_pRenderPipe;
    REF<VIUnknown> m_pTextures[16];
    REF<VIUnknown> m_pVertexTextures[8];
    REF<_Surface> m_pRenderTargets[8];
    REF<_Surface> m_pDepthStencil;
    DWORD m_dwFVF = 0;
    K3Matrix4 m_TextureTransforms[16];

    // ---- transforms ----
    // 16-byte aligned: a lend copies view and projection in and out, and
    // rows split across cache lines make every later read wait.
    alignas(16) K3Matrix4 m_World;
    alignas(16) K3Matrix4 m_View;
    alignas(16) K3Matrix4 m_Projection;
    D3DVIEWPORT9 m_Viewport{};
    D3DMATERIAL9 m_Material{};

    // ---- what drawing code leaves for the shader variables ----
    // The current material atom's colour factor (an ARGB word), Fresnel
    // amount and output colour scale.
    DWORD m_dwMtlColorFactor = 0;
    float m_fMtlFresnel = 0.0f;
    float m_fMtlOutScale = 1.0f;
    // The mesh renderers' values of the current draw: the fraction between
    // its two vertex keys, and whether the mesh has vertex colours.
    float m_fTweenFactor = 1.0f;
    DWORD m_bUseDiffuse = 1;
    DWORD m_dwMeshWords[4] = {0, 0, 0, 0};
    // The light intensity; (1, 1, 1, 1) once the device is built.
    D3DXVECTOR4 m_vLightIntensity{0, 0, 0, 0};

private:
    // Drop a lent binding without releasing it.
    void EndLend();

    // The counters a derived value was computed from.
    struct Stamp
    {
        bool valid = false;
        uint32_t world = 0;
        uint32_t viewProj = 0;
        uint32_t viewport = 0;
    };
    struct Cached : Stamp
    {
        K3Matrix4 matrix;
    };
    // True when the entry must be computed again (and marks it current).
    bool Stale(Stamp& c, bool world, bool viewProj, bool viewport);

    uint32_t m_dwWorldCounter = 0;
    uint32_t m_dwViewProjCounter = 0;
    uint32_t m_dwViewportCounter = 0;
    Cached m_InvWorld;
    Cached m_InvView;
    Cached m_InvProj;
    Cached m_WorldView;
    Cached m_InvWorldView;
    Cached m_WorldViewProj;
    Cached m_InvWorldViewProj;
    Cached m_Screen;
    Cached m_ViewProjScreen;
    Cached m_ViewProj;
    Cached m_InvViewProj;
    Stamp m_EyeFrustum;
    _EyeCulling m_EyeCulling;
    // The current camera or eye projection is lent, not counted.
    bool m_bCameraLent = false;
    bool m_bEyeLent = false;
};

inline void _StateMachine::LendView(_Camera& camera, _EyeProjInfo* eye, LentView& saved)
{
    // Moved, not copied: swapping a camera in and out counts nothing.
    saved.camera = std::move(m_pCamera);
    saved.cameraLent = m_bCameraLent;
    saved.view = m_View;
    m_pCamera = REF<_Camera>(&camera);
    m_bCameraLent = true;
    camera.GetDeviceView(&m_View);
    saved.eyeReplaced = eye != nullptr;
    if (eye)
    {
        saved.eye = std::move(m_pEyeProj);
        saved.eyeLent = m_bEyeLent;
        saved.projection = m_Projection;
        m_pEyeProj = REF<_EyeProjInfo>(eye);
        m_bEyeLent = true;
        m_Projection = eye->m_matProj;
    }
    ++m_dwViewProjCounter;
}

inline void _StateMachine::EndLentView(LentView& saved)
{
    if (m_bCameraLent)
        m_pCamera.Detach();
    m_pCamera = std::move(saved.camera);
    m_bCameraLent = saved.cameraLent;
    m_View = saved.view;
    if (saved.eyeReplaced)
    {
        if (m_bEyeLent)
            m_pEyeProj.Detach();
        m_pEyeProj = std::move(saved.eye);
        m_bEyeLent = saved.eyeLent;
        m_Projection = saved.projection;
        saved.eyeReplaced = false;
    }
    ++m_dwViewProjCounter;
}

// The 16 fixed-function light slots, grouped by type for the shaders.
class K3DCORE_API _LightMgr
{
public:
    static constexpr UINT kSlots = 16;
    struct Slot
    {
        D3DLIGHT9 light;
        DWORD enabled;
    };

    _LightMgr();
    // Empties the counts and lists; the slots keep their contents.
    void Reset();
    // The light in the next free slot, enabled: 1; 0 when all are used.
    int AddLight(const D3DLIGHT9& light);
    // Counts and lists rebuilt from the enabled slots; directions of
    // directional lights normalised.
    void Update();

    Slot m_Slots[kSlots];
    UINT m_nUsed = 0;
    UINT m_PointLights[kSlots];
    UINT m_nPointLights = 0;
    UINT m_DirectionalLights[kSlots];
    UINT m_nDirectionalLights = 0;
    UINT m_SpotLights[kSlots];
    UINT m_nSpotLights = 0;

private:
    void Join(UINT slot);
};
} // namespace k3d
