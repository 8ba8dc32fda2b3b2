#pragma once
// LM3D_Blade ("blade"): a weapon trail in a scene. It owns one engine blade
// strip loaded from a blade file ("KMS BLAD"), gives it a sampler that
// follows two vertices of a render-able (LM3D_BladeVertexSampler), samples
// and draws it every frame, and, once sampling has stopped and the trail
// has faded, deletes itself unless told not to. The item's colour and alpha
// (0 opaque to 100 invisible) colour the trail.
//
// Main thread only.
#include <cstdint>

#include "k3dbladestrip.h"
#include "lm3drenderable.h"
#include "qfxstring.h"

// Two vertices of a part of a render-able script object, posed at its time
// and moved by its world matrix. The vertices are those of the part's
// named blade (no name: the first blade); both 0 when the part names none,
// so the trail then follows vertex 0 as the engine's editor's does.
class LUMO3D_API LM3D_BladeVertexSampler : public AuxIUnknown<LM3D_BladeVertexSampler, k3d::_BladeStripSampler>
{
public:
    static constexpr uint64_t IID = 0x1916C9B947F05843ull;

    LM3D_BladeVertexSampler(LM3D_RenderAble* model, const char16_t* name, unsigned part);
    ~LM3D_BladeVertexSampler() override;

    // The null id, the sampler and property-edit ids and its own.
    int QueryInterface(uint64_t iid, void** out) override;
    // None.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    void SamplePV2(K3Vector3&, K3Vector3&, K3Vector3&, K3Vector3&) override {}
    // Nothing written without the model or its engine render-able.
    void SampleP4(K3Vector3& base, K3Vector3& tip) override;

    script::VREFT<LM3D_RenderAble> m_pModel;
    uint32_t m_nPart = 0;
    uint32_t m_nFirst = 0;
    uint32_t m_nSecond = 0;
    qfx_singlebyte::XString m_strBladeName;
};

class LM3D_SkinModel;

// Two bones of a skin model: the translations of their current matrices,
// the bones brought up to the model's time and world matrix. A hidden
// model's bones are not updated: its last points are repeated. An index
// that is negative or past the skeleton's bones gives the zero vector.
class LUMO3D_API LM3D_BladeSkeletonSampler
    : public AuxIUnknown<LM3D_BladeSkeletonSampler, k3d::_BladeStripSampler>
{
public:
    static constexpr uint64_t IID = 0xDF8911FE47F0584Dull;

    explicit LM3D_BladeSkeletonSampler(LM3D_SkinModel* model);
    ~LM3D_BladeSkeletonSampler() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    void SamplePV2(K3Vector3&, K3Vector3&, K3Vector3&, K3Vector3&) override {}
    void SampleP4(K3Vector3& base, K3Vector3& tip) override;

    // Empty without a skeleton or for an index past its bones.
    qfx_singlebyte::XString get_First() const { return BoneName(m_nFirst); }
    qfx_singlebyte::XString get_Second() const { return BoneName(m_nSecond); }
    // With a skeleton, the bone of that name (-1 when absent); without one
    // the index stays. The name given.
    qfx_singlebyte::XString set_First(const qfx_singlebyte::XString& name);
    qfx_singlebyte::XString set_Second(const qfx_singlebyte::XString& name);

    script::VREFT<LM3D_SkinModel> m_pModel;
    int m_nFirst = -1;
    int m_nSecond = -1;
    K3Vector3 m_vCachedFirst{0, 0, 0};
    K3Vector3 m_vCachedSecond{0, 0, 0};

private:
    qfx_singlebyte::XString BoneName(int bone) const;
    int FindBone(const char* name, int keep) const;
};

class LUMO3D_API LM3D_Blade : public LM3D_RenderAble
{
    LM3D_SCRIPT_CLASS(LM3D_Blade, LM3D_RenderAble)

public:
    // Render flags 0x02100000: no track, and the argument's shader.
    static constexpr uint32_t kBladeFlags = 0x02100000u;

    LM3D_Blade();
    LM3D_Blade(const LM3D_Blade&) = delete;
    LM3D_Blade& operator=(const LM3D_Blade&) = delete;
    ~LM3D_Blade() override;

    // The window's device, the strip, then the movable's step.
    void OnCreat() override;
    // One sample into the strip, then the movable's frame.
    void update() override;
    // Loads the blade file: its colour becomes the item's; a file missing or
    // refused resets and stops the strip and, with auto delete, deletes the
    // item 50 ms later.
    void setSrc(const char* file) override;
    bool OnEvent(uint32_t message, Event* e) override;
    bool OnDelete() override;
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    const K3RadiusBox3& get_BoundBox() const override;
    k3d::_RenderAble* GetRenderAble() override { return m_pStrip.get(); }

    // A new sampler (the trail goes on from where it is); nothing without a
    // strip.
    void SetVertexSampler(LM3D_RenderAble* model, const char16_t* name, unsigned part);
    // Two bones by index, or by name (left unset without a skeleton).
    void SetSkeletonSampler(LM3D_SkinModel* model, int first, int second);
    void SetSkeletonSampler(LM3D_SkinModel* model, const char* first, const char* second);
    // 1 set; immediately: the sampler goes too, the trail stops growing.
    void StopSampler(int immediately);
    // By file: the effect registered with the device's shader manager. By
    // number: stored as it is.
    void SetShader(const qfx_singlebyte::XString& path, unsigned technique);
    void SetShader(unsigned effectIndex, unsigned technique);
    unsigned get_StripCount() const;
    unsigned get_Life() const;
    unsigned set_Life(unsigned ms);

    k3d::_BladeStrip* get_Strip() const { return m_pStrip.get(); }
    int get_AutoDelete() const { return m_bAutoDelete; }
    int set_AutoDelete(int on) { return m_bAutoDelete = on; }
    int get_Stopped() const { return m_bStopped; }

protected:
    bool EnsureStrip();
    void UseSampler(k3d::_BladeStripSampler* sampler);
    // No vertex left whose time has not come.
    bool Faded() const;
    // The deletion once faded, unless one is already pending.
    void ScheduleDeletion();

    REF<k3d::_BladeStrip> m_pStrip;
    int32_t m_bAutoDelete = 1;
    int32_t m_bStopped = 0;
};
