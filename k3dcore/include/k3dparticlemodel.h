#pragma once
// k3d::_ParticleModel, a particle system as a render-able of the scene: it
// owns the material the system draws with, the two texture files and the
// effect of the system, the ground-colour option, and reads and writes the
// whole particle file ("KMS PART": the system's keys, the emitter's child,
// the model's keys and the "Mtl" child). The model cache makes one for
// every "KMS PART" model file, new at every LoadModel.
//
// The embedded system has the model as its outer object: every reference
// to the system keeps the model alive.
//
// The editor location controllers (k3d::_EditorVertexLocationCtrl and the
// others) extend the engine controllers with model, skeleton and action
// files of their own and an animation clock of their own, so a tool can
// preview particles on an animated model without a scene.
//
// Render thread only.
#include "k3ddevice.h"
#include "k3dparticle.h"
#include "k3drenderable.h"
#include "model/framemesh.h"
#include "model/skinplayer.h"

namespace k3d
{
inline constexpr uint64_t IID_ParticleModel = 0xA0EFBAEB47CFA076ull;

class K3DCORE_API _ParticleModel : public _MyRenderAble
{
public:
    // Priority 7, translucent, layer 3 (effects), double-faced, no depth
    // writes: 0x307 and the switch word's face and z-write bits.
    static constexpr DWORD kDefaultOrder = 0x307;

    _ParticleModel(_Device* device, VIUnknown* outer = nullptr);
    ~_ParticleModel() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    int RestoreObjects() override;
    int FinalCleanup() override;
    // 1 world (the system's matrix type 0), 0 model (1), 2 screen (2).
    int get_BoundBoxType() override;
    // The material, its settings, then the system's Render.
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    const K3RadiusBox3& get_BoundBox() const override { return m_Model.m_BoundBox; }
    unsigned get_PartCount() const override { return 1; }
    XbcNode* get_ExtendData(unsigned) const override { return nullptr; }
    _SharedMtlAtom* get_SharedMtl(unsigned, unsigned) const override { return nullptr; }
    model::_Mesh* get_Mesh(unsigned) const override { return nullptr; }
    unsigned get_ActCount() const override { return 1; }
    unsigned get_VertexCount(unsigned) const override { return 0; }
    // A new ground colour goes to the particles when they use it.
    virtual void set_GroundColor(D3DCOLOR colour);

    // 0 when the system refuses the node; a value of another type throws
    // (the caller catches it), leaving the model as it was.
    int Load(XbcNode* node);
    int Save(XbcNodeWriter* node) const;

    // The colour texture, then each size or the radius when above 0.
    void SetVariable(K3Vector2 startSize, K3Vector2 endSize, float radius, qfx_singlebyte::XString colorFile);
    // A new emitter of the type with its defaults (none when unknown).
    uint64_t set_EmitId(uint64_t id);
    const qfx_singlebyte::XString& set_TextureFile(const qfx_singlebyte::XString& name);
    const qfx_singlebyte::XString& set_ColorFile(const qfx_singlebyte::XString& name);
    const qfx_singlebyte::XString& set_ShaderFile(const qfx_singlebyte::XString& name);
    const qfx_singlebyte::XString& get_TextureFile() const { return TextureFile; }
    const qfx_singlebyte::XString& get_ColorFile() const { return ColorFile; }
    // The path the effect manager registered for the system's effect.
    qfx_singlebyte::XString get_ShaderFile() const;

    // ---- members, in order ----
    bool m_bUseGroundColor = false;
    bool m_bIsSmoke = true;
    D3DCOLOR GroundColor = 0xFFFFFFFF;
    _Particle m_Model;
    qfx_singlebyte::XString TextureFile;
    qfx_singlebyte::XString ColorFile;

private:
    REF<_Texture> LoadTexture(const qfx_singlebyte::XString& name);
};

// A new particle model of the device, loaded from the node: null when the
// node is refused or a value has another type.
K3DCORE_API REF<_ParticleModel> _HlpLoadParticleModel(_Device* device, XbcNode* node);

// ---- editor location controllers ----

// What the four editor forms add to their engine controller.
template <class Base> class _EditorLocationCtrl : public Base
{
public:
    explicit _EditorLocationCtrl(_Device* device) : m_pDevice(device) {}

    // Restarts the clock; the mesh form also notes the time.
    void Reset(float time) override
    {
        Restart();
        Base::Reset(time);
    }
    // Poses at the time since the clock's start.
    void Update(float time) override
    {
        const int64_t now = Clock();
        Base::m_Tick.m_AniTime = now - m_nStart;
        Base::m_Tick.m_CurTime = now;
        Base::Update(time);
    }
    virtual const qfx_singlebyte::XString& set_ModelFile(const qfx_singlebyte::XString& name)
    {
        m_strModelFile = name;
        Restart();
        return m_strModelFile;
    }
    const qfx_singlebyte::XString& get_ModelFile() const { return m_strModelFile; }

    qfx_singlebyte::XString m_strModelFile;
    int64_t m_nStart = 0;
    _Device* m_pDevice;

protected:
    int64_t Clock() const
    {
        SeriesTimer* timer = m_pDevice ? m_pDevice->get_MgrTimer() : nullptr;
        return timer ? int64_t(timer->GetTime()) : 0;
    }
    void Restart()
    {
        m_nStart = Clock();
        Base::m_Tick.m_AniTime = 0;
        Base::m_Tick.m_CurTime = m_nStart;
    }
};

// The skeleton and action files of a model that is a skin player.
class K3DCORE_API _EditorSkinFiles
{
public:
    static qfx_singlebyte::XString SkeletonFile(_RenderAble* model);
    static void SetSkeletonFile(_Device* device, _RenderAble* model, const qfx_singlebyte::XString& name);
    static qfx_singlebyte::XString ActionFile(_RenderAble* model, unsigned slot);
    // Loads the action and starts it on the player at the clock now.
    static void SetActionFile(_Device* device, _RenderAble* model, TimeTick& tick,
                              const qfx_singlebyte::XString& name);
};

class K3DCORE_API _EditorVertexLocationCtrl : public _EditorLocationCtrl<_ParticleVertexLocationCtrl>
{
public:
    using _EditorLocationCtrl::_EditorLocationCtrl;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // The model through the model cache (flags 0x110); none when it fails.
    const qfx_singlebyte::XString& set_ModelFile(const qfx_singlebyte::XString& name) override;
    qfx_singlebyte::XString get_SkeletonFile() const { return _EditorSkinFiles::SkeletonFile(m_pModel); }
    const qfx_singlebyte::XString& set_SkeletonFile(const qfx_singlebyte::XString& name);
    qfx_singlebyte::XString get_ActionFile(unsigned slot) const
    {
        return _EditorSkinFiles::ActionFile(m_pModel, slot);
    }
    const qfx_singlebyte::XString& set_ActionFile(unsigned slot, const qfx_singlebyte::XString& name);
};

class K3DCORE_API _EditorMeshLocationCtrl : public _EditorLocationCtrl<_ParticleMeshLocationCtrl>
{
public:
    using _EditorLocationCtrl::_EditorLocationCtrl;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    const qfx_singlebyte::XString& set_ModelFile(const qfx_singlebyte::XString& name) override;
    qfx_singlebyte::XString get_SkeletonFile() const { return _EditorSkinFiles::SkeletonFile(m_pModel); }
    const qfx_singlebyte::XString& set_SkeletonFile(const qfx_singlebyte::XString& name);
    qfx_singlebyte::XString get_ActionFile(unsigned slot) const
    {
        return _EditorSkinFiles::ActionFile(m_pModel, slot);
    }
    const qfx_singlebyte::XString& set_ActionFile(unsigned slot, const qfx_singlebyte::XString& name);
};

class K3DCORE_API _EditorSkeletonLocationCtrl : public _EditorLocationCtrl<_ParticleSkeletonLocationCtrl>
{
public:
    using _EditorLocationCtrl::_EditorLocationCtrl;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // A skeleton file: a new skin player bound to it.
    const qfx_singlebyte::XString& set_ModelFile(const qfx_singlebyte::XString& name) override;
    qfx_singlebyte::XString get_ActionFile(unsigned slot) const;
    const qfx_singlebyte::XString& set_ActionFile(unsigned slot, const qfx_singlebyte::XString& name);
};

class K3DCORE_API _EditorTrackLocationCtrl : public _EditorLocationCtrl<_ParticleTrackLocationCtrl>
{
public:
    using _EditorLocationCtrl::_EditorLocationCtrl;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // A frame model file, loaded as a frame mesh (flags 0x110).
    const qfx_singlebyte::XString& set_ModelFile(const qfx_singlebyte::XString& name) override;
};
} // namespace k3d
