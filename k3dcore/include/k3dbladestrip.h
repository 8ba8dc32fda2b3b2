#pragma once
// Weapon trails. A sampler reports, once per update, the two points that
// span a blade (its base and its tip); the strip turns that stream of point
// pairs into a smooth ribbon: a Catmull-Rom tangent at every sample, the
// gap to the previous sample subdivided along a cubic Hermite curve, every
// vertex pair stamped with the device-timer time at which it expires, the
// expired pairs dropped from the old end and the rest drawn as one
// alpha-blended textured triangle strip whose texture runs from the newest
// pair (u near 0) to the oldest (u 1).
//
// k3d::_BladeStripImpl holds the data and the algorithms and is a device
// resource; k3d::_BladeStrip is the render-able around one, holding the
// sampler and the editor properties. The blade node ("Magic" "KMS BLAD")
// is read and written by the implementation.
//
// Render thread only.
#include <cstdint>

#include "k3box.h"
#include "k3ddevice.h"
#include "k3dinterface.h"
#include "k3dmaterial.h"
#include "k3drenderable.h"
#include "k3dstl.h"
#include "k3dtimetick.h"
#include "k3vector.h"
#include "qfxstring.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d
{
namespace model
{
class _SkinPlayer;
}

inline constexpr uint64_t IID_PropertyEditAble = qfxMakeId(0xEC7E9CAE, 0x473819D6);
inline constexpr uint64_t IID_BladeStripSampler = qfxMakeId(0x45236D95, 0x4743A1B2);
inline constexpr uint64_t IID_BladeStripVertexSampler = qfxMakeId(0xBAE52EFC, 0x47870DE5);
inline constexpr uint64_t IID_BladeStripSkeletonSampler = qfxMakeId(0xC2F5ED6F, 0x47870DF2);
inline constexpr uint64_t IID_BladeStripImpl = qfxMakeId(0xE5031713, 0x4743A162);
inline constexpr uint64_t IID_BladeStrip = qfxMakeId(0x55A3DEA6, 0x4743A1A4);
// "KMS BLAD" read as a little-endian 64-bit number.
inline constexpr int64_t kBladeMagic = 0x44414C4220534D4Bll;

// ---- samplers ----

// Where a strip gets its points. With velocity 0 (every engine sampler)
// the strip asks SampleP4 and derives the tangents itself.
class K3DCORE_API _BladeStripSampler : public VIUnknown
{
public:
    K3D_ENGINE_ALLOCATED

    virtual ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() = 0;
    virtual void SamplePV2(K3Vector3& first, K3Vector3& firstVelocity, K3Vector3& second,
                           K3Vector3& secondVelocity) = 0;
    virtual void SampleP4(K3Vector3& first, K3Vector3& second) = 0;

    int velocity = 0;
};

// Two vertices of one part of a render-able, posed at tick.
class K3DCORE_API _BladeStripVertexSampler : public AuxIUnknown<_BladeStripVertexSampler, _BladeStripSampler>
{
public:
    _BladeStripVertexSampler(_RenderAble* renderable, unsigned part, unsigned first, unsigned second);
    ~_BladeStripVertexSampler() override;

    // The null id, the two interface ids and the class id; else none.
    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // Never asked for: the velocity flag is 0.
    void SamplePV2(K3Vector3&, K3Vector3&, K3Vector3&, K3Vector3&) override {}
    // The positions of vertices first and second in the model's own space.
    void SampleP4(K3Vector3& first, K3Vector3& second) override;

    REF<_RenderAble> renderable;
    uint32_t part;
    uint32_t first;
    uint32_t second;
    TimeTick tick;
};

// Two bones of a skin player, at the player's current matrices.
class K3DCORE_API _BladeStripSkeletonSampler
    : public AuxIUnknown<_BladeStripSkeletonSampler, _BladeStripSampler>
{
public:
    // Bones by name: -1 for a name the skeleton lacks, both -1 without a
    // skeleton.
    _BladeStripSkeletonSampler(model::_SkinPlayer* player, const char* firstName, const char* secondName);
    _BladeStripSkeletonSampler(model::_SkinPlayer* player, int first, int second);
    ~_BladeStripSkeletonSampler() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    void SamplePV2(K3Vector3&, K3Vector3&, K3Vector3&, K3Vector3&) override {}
    // The translations of the two bones' current matrices; two zero
    // vectors while either bone is missing.
    void SampleP4(K3Vector3& first, K3Vector3& second) override;

    // The bone names in single-byte text; empty without a skeleton or for
    // a missing bone.
    qfx_singlebyte::XString get_First() const { return BoneName(first); }
    qfx_singlebyte::XString get_Second() const { return BoneName(second); }
    qfx_singlebyte::XString set_First(const qfx_singlebyte::XString& name);
    qfx_singlebyte::XString set_Second(const qfx_singlebyte::XString& name);

    REF<model::_SkinPlayer> player;
    int first = -1;
    int second = -1;

private:
    qfx_singlebyte::XString BoneName(int bone) const;
    int FindBone(const char* name) const;
};

// The blade of a model part's extend data (UTF-16 XML): the first blade
// element for a null name, else the one of that exact name. 1 with the
// outputs written, 0 (outputs untouched) when none is found.
K3DCORE_API int GetBladeInfoFromExtendData(_RenderAble* renderable, unsigned part, const char16_t* name,
                                           qfx_singlebyte::XString& bladeName, unsigned& first,
                                           unsigned& second);

// ---- the strip ----

// The vertex of the strip: position, the expiry stamp in the diffuse slot,
// one texture coordinate (FVF XYZ | DIFFUSE | TEX1).
struct VVertex_PDT
{
    static constexpr DWORD FVF = 0x142;
    K3Vector3 position;
    uint32_t stamp;
    float u;
    float v;
};
static_assert(sizeof(VVertex_PDT) == 24, "the strip is drawn with a stride of 24");

class K3DCORE_API _BladeStripImpl : public ResChain
{
public:
    // Subdivision never makes more than this many pairs per sample.
    static constexpr uint32_t kMaxSegments = 128;

    _BladeStripImpl(_Device* device, VIUnknown* outer = nullptr);
    ~_BladeStripImpl() override;

    int QueryInterface(uint64_t iid, void** out) override;
    int RestoreObjects() override { return 1; }
    int RestoreObjectsThread() override { return 1; }
    int InvalidateObjects() override { return 1; }
    int DeleteObjects() override { return 1; }
    // Empties the strip and leaves the device's chain.
    int FinalCleanup() override;

    // No sampling state, no vertices, the full bound box.
    void Reset();
    // The same, but the drawn trail stays and fades out: the next samples
    // start a new trail that is not joined to it.
    void Reset_Pos_Velocity();
    // A raw sample; the trail runs one sample behind, the newest one only
    // gives the tangent of the one before.
    void PushP4(const K3Vector3& first, const K3Vector3& second);
    // A smoothed sample with its tangents.
    void PushPV2(const K3Vector3& first, const K3Vector3& firstVelocity, const K3Vector3& second,
                 const K3Vector3& secondVelocity);
    // Drops the expired pairs and draws the rest: 0 (nothing drawn) with
    // fewer than 3 vertices left, else 1.
    int Render(const K3Matrix4& world, unsigned effectIndex, unsigned technique);

    // The blade node. Load answers 0 without change for a null node,
    // another magic or a data block shorter than the 92-byte material
    // settings; a value of another type throws qfx_bad_cast before
    // anything changed.
    int Load(XbcNode* node);
    int Save(XbcNodeWriter* node) const;

    // ---- members, in order ----
    uint32_t sampleCount = 0;
    K3Vector3 history[2][2];
    int hasPrevious = 0;
    K3Vector3 prevFirst{0, 0, 0};
    K3Vector3 prevFirstVelocity{0, 0, 0};
    K3Vector3 prevSecond{0, 0, 0};
    K3Vector3 prevSecondVelocity{0, 0, 0};
    uint32_t prevTime = 0;
    _SharedMtlAtom mtl;
    uint32_t timeOut = 500;
    D3DCOLOR color = 0xFFFFFFFF;
    float minDistance = 0.1f;
    float maxDistance = 0.5f;
    stl::qfx_vector<VVertex_PDT> vertices;
    K3RadiusBox3 boundBox = K3RadiusBox3::EMPTYBOX;

    // The device timer's milliseconds, low 32 bits.
    uint32_t Now() const;
    // The stage-0 texture by name through the device's texture manager.
    void LoadTexture(const char* name);
    // The effect by name: its file-name part kept, the index registered
    // (0xFFFFFFFF for none).
    void SetShader(const char* name);

private:
    void Append(const K3Vector3& a, const K3Vector3& b, uint32_t stamp);
};

class K3DCORE_API _BladeStrip : public _MyRenderAble
{
public:
    _BladeStrip(_Device* device, VIUnknown* outer = nullptr);
    ~_BladeStrip() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;
    // Positions (0x2) or texture coordinates (0x100) of the strip's
    // vertices [start, end).
    int CalcVertex(unsigned long part, float* out, unsigned start, unsigned end, unsigned long what,
                   const TimeTick& time, unsigned long flags) override;
    int RestoreObjects() override { return impl.RestoreObjects(); }
    int FinalCleanup() override { return impl.FinalCleanup(); }
    // The strip with the material's effect under flag 0x10000000, else
    // with the argument's.
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    const K3RadiusBox3& get_BoundBox() const override { return impl.boundBox; }
    XbcNode* get_ExtendData(unsigned) const override { return nullptr; }
    _MtlAtom* get_Mtl(unsigned, unsigned) const override { return const_cast<_SharedMtlAtom*>(&impl.mtl); }
    _SharedMtlAtom* get_SharedMtl(unsigned, unsigned) const override
    {
        return const_cast<_SharedMtlAtom*>(&impl.mtl);
    }
    model::_Mesh* get_Mesh(unsigned) const override { return nullptr; }
    int get_ActDuration(unsigned) const override { return -1; }
    unsigned get_VertexCount(unsigned) const override { return unsigned(impl.vertices.size()); }

    // One sample of the sampler into the strip; nothing without one.
    virtual void Update();
    const char* set_TextureFile(const char* name);
    const char* set_ShaderFile(const char* name);
    // Holds the sampler and resets the strip.
    _BladeStripSampler* set_Sampler(_BladeStripSampler* sampler);

    int Load(XbcNode* node) { return impl.Load(node); }
    int Save(XbcNodeWriter* node) const { return impl.Save(node); }

    // ---- members, in order ----
    int autoUpdate = 0;
    _BladeStripImpl impl;
    REF<_BladeStripSampler> sampler;
};

inline constexpr uint64_t IID_BladeStripEditor = qfxMakeId(0xE78090AF, 0x47870E0A);

// A strip an effect editor previews without a game object: it samples a
// model or skeleton file of its own, plays an action on it, draws it with
// the trail when asked and keeps the four file names in the blade node.
class K3DCORE_API _BladeStripEditor : public _BladeStrip
{
public:
    _BladeStripEditor(_Device* device, VIUnknown* outer = nullptr);
    ~_BladeStripEditor() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // Under flag 0x40000 the sampled model is drawn too (flags 0x100000,
    // and 0x20 for a skeleton, left set in the argument); then the strip.
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    // The sampled model's or player's, 1 without a sampler.
    int get_ActDuration(unsigned action) const override;

    // A model file ("KMS FRAM", "KMS SKIN", "KMS SNMT") gives a vertex
    // sampler on its first blade, a skeleton file ("KMS SKEL") a bone
    // sampler on a new skin player; any other file changes nothing.
    qfx_singlebyte::XString set_SamplerFile(const qfx_singlebyte::XString& name);
    // These do nothing (and keep no name) unless the sampler has a skin
    // player of the kind each needs.
    qfx_singlebyte::XString set_SkeletonFile(const qfx_singlebyte::XString& name);
    qfx_singlebyte::XString set_ActionFile(const qfx_singlebyte::XString& name);
    qfx_singlebyte::XString set_SkinFile(const qfx_singlebyte::XString& name);

    // The strip's node and the four names; 0 (nothing changed) for a node
    // the strip refuses or a value of another type.
    int Load(XbcNode* node);
    int Save(XbcNodeWriter* node) const;

    // ---- members, in order ----
    TimeTick tick;
    qfx_singlebyte::XString samplerFile;
    qfx_singlebyte::XString skeletonFile;
    qfx_singlebyte::XString actionFile;
    qfx_singlebyte::XString skinFile;

private:
    _BladeStripVertexSampler* VertexSampler() const;
    _BladeStripSkeletonSampler* SkeletonSampler() const;
    model::_SkinPlayer* Player() const;
    TimeTick DeviceTick() const;
};

K3DCORE_API REF<_BladeStripEditor> _HlpCreateBladeStripEditor(_Device* device, VIUnknown* outer = nullptr);

// A strip of the device loaded from the blade node: null when the node is
// refused or a value has another type.
K3DCORE_API REF<_BladeStrip> _HlpLoadBladeStrip(_Device* device, XbcNode* node);
} // namespace k3d
