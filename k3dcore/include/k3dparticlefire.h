#pragma once
// A self-contained flame: a fixed number of camera-facing quads that rise
// from an emitter (a line, a ring or a sphere), are pulled back toward the
// emitter's axis, fade over their life and are reborn where they die. The
// processor runs the simulation at a fixed step; the effect
// ("particle_fire.fx") draws one quad per particle from the template quad
// in stream 0 and the particle's first 20 bytes in stream 1, by hardware
// instancing on vertex shader 3.0 and by replicated vertices otherwise.
//
// k3d::_ParticleFire holds the settings, the particles and the device
// buffers and reads and writes the fire node ("Magic" "KMS PFRE");
// k3d::_PFireModel is the render-able around one, with the editor
// properties. The model cache makes a new fire model for every "KMS PFRE"
// model file.
//
// Time is the device timer's milliseconds × 0.001 as float seconds. A
// pause of more than ten steps is skipped, not simulated, and every catch-up
// loop is bounded, so neither a long pause nor a broken interval can stall
// a frame.
//
// Render thread only.
#include <cstdint>

#include "atlcomptr.h"
#include "k3box.h"
#include "k3ddevice.h"
#include "k3dinterface.h"
#include "k3drenderable.h"
#include "k3dstl.h"
#include "k3dtexture.h"
#include "k3vector.h"
#include "qfxstring.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d
{
inline constexpr uint64_t IID_ParticleFire = 0x78DF80C84743A1E3ull;
inline constexpr uint64_t IID_PFireModel = 0xF9CCA44B4740F220ull;
// "KMS PFRE" read as a little-endian 64-bit number.
inline constexpr int64_t kParticleFireMagic = 0x4552465020534D4Bll;

class K3DCORE_API _ParticleFire : public ResChain
{
public:
    // No fire holds more particles: counts from files and properties are
    // clamped to it.
    static constexpr uint32_t kMaxParticles = 65536;
    // The replicated path's 16-bit indices reach this many quads; above it
    // the indices are 32-bit.
    static constexpr uint32_t kMaxParticles16 = 16384;
    // The shortest step simulated: a smaller, negative or undefined
    // interval steps by this.
    static constexpr float kMinInterval = 0.001f;
    // At most this many steps are run by one catch-up (InitObjects' pre-run
    // included): the rest of the time is skipped.
    static constexpr uint32_t kMaxCatchUpSteps = 1024;

    enum Emitter : int32_t
    {
        EMITTER_LINE = 0,
        EMITTER_RING = 1,
        EMITTER_SPHERE = 2,
    };

    // One particle; also the layout of the "SaveVertex" data. The first 20
    // bytes are what the effect gets per particle.
    struct VertexInfo
    {
        uint8_t b0;         // 128 + rand mod 128: the particle's brightness
        uint8_t b1;         // 0
        uint8_t b2;         // rand mod 2: the quad mirrored
        uint8_t b3;         // rand mod YCount: the animation row
        K3Vector3 position; // from the emitter's centre
        float lifeFraction; // 1 at birth, 0 at death
        K3Vector3 velocity; // units per second
        float death;        // simulation seconds
        float spare[2];     // 0
        float life;         // seconds
    };
    static_assert(sizeof(VertexInfo) == 48, "the saved particles are 48 bytes each");
    static constexpr uint32_t kInstanceBytes = 20;

    // The template vertex: one corner of the particle quad.
    struct TemplateVertex
    {
        float x, y, z;
        float nx, ny, nz;
        D3DCOLOR colour;
        float u, v;
    };
    static_assert(sizeof(TemplateVertex) == 36, "the template stream has a stride of 36");

    // The effect registered; no particles until InitObjects or Load.
    _ParticleFire(_Device* device, VIUnknown* outer = nullptr);
    // Settings, texture, box, clocks, effect and particles; no device
    // buffers (the copy makes its own at its first draw).
    _ParticleFire(const _ParticleFire& other, VIUnknown* outer = nullptr);
    // The same, then the device buffers are dropped.
    _ParticleFire& operator=(const _ParticleFire& other);
    ~_ParticleFire() override;

    // The null id and the fire's id; else the chain's.
    int QueryInterface(uint64_t iid, void** out) override;
    // The fire's editor properties (the model's set).
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // The buffers for the present particle count: 1 when they exist (or
    // already existed), 0 without particles or when one cannot be made.
    int RestoreObjects() override;
    int RestoreObjectsThread() override { return 1; }
    int InvalidateObjects() override { return DeleteObjects(); }
    int DeleteObjects() override;
    int FinalCleanup() override;

    // null: "particle_fire.fx".
    void SetShaderFile(const char* file);
    // A new fire of Count() particles, pre-run for the init time up to the
    // device clock; the bound box from the particles; buffers dropped. 1.
    int InitObjects();
    // Brings the simulation up to the device clock and draws every particle
    // at the position, facing the camera: 0 when the buffers cannot be made
    // (no particles among others) or the effect has no technique, else 1.
    int Render(const K3Vector3& position);
    // The node: the settings, the bound box, the last step time, the
    // texture's file name, and with saveVertex the particles. 1; 0 for a
    // null writer.
    int Save(XbcNodeWriter* node, int saveVertex) const;
    // 0 without change for a null node or another magic. A value stored
    // with another type throws qfx_bad_cast before anything changed (the
    // loading callers catch it). Saved particles resume when the data holds
    // Count() of them, else the fire starts anew. 1.
    int Load(XbcNode* node);

    // x + y·d + z·d² truncated toward zero and clamped to 0 … kMaxParticles
    // (not-a-number gives 0).
    uint32_t Count() const;
    // The step the simulation runs at: the interval, or kMinInterval when
    // the interval is smaller or not a number.
    float StepInterval() const;
    // The device timer's milliseconds × 0.001.
    float Now() const;
    // Rebirth of the particle at time t by the emitter.
    void RandomFire(VertexInfo& particle, float t);
    // One step of every particle, from the last step time to the
    // simulation time.
    void LoopFire();
    const K3RadiusBox3& get_BoundBox() const { return m_BoundBox; }
    bool HasBuffers() const { return m_pTemplateBuffer != nullptr; }
    // The texture by name through the device's texture manager; none for
    // an empty name.
    void set_TextureFile(const qfx_singlebyte::XString& name);
    const qfx_singlebyte::XString& get_TextureFile() const { return m_strTextureFile; }

    // ---- settings, in file order ----
    int32_t m_nEmitter = EMITTER_LINE;
    int32_t m_b3DFire = 0;
    float m_fOffset = 0.1f;
    float m_fMinSpeed = 0.0f;
    float m_fAddSpeed = 0.0f;
    float m_fMinLife = 1.0f;
    float m_fAddLife = 0.5f;
    float m_fMaxSize = 0.3f;
    float m_fUpForce = 0.0025f;
    float m_fBaseUpForce = 0.01f;
    float m_fCentripetal = 0.003f;
    float m_fInitTime = 2.25f;
    float m_fInterval = 0.02f;
    K3Vector3 m_vCount{128.0f, 0.0f, 0.0f};
    uint32_t m_dwLevel = 5;
    uint32_t m_dwXCount = 1;
    uint32_t m_dwYCount = 1;
    REF<_Texture> m_pTexture;

    // ---- state ----
    K3RadiusBox3 m_BoundBox = K3RadiusBox3::EMPTYBOX;
    float m_fSimTime = 0.0f;
    float m_fLastTime = 0.0f;
    uint32_t m_dwShader = 0;
    stl::qfx_vector<VertexInfo> m_Particles;
    ATL::CComPtr<IDirect3DVertexBuffer9> m_pTemplateBuffer;
    ATL::CComPtr<IDirect3DVertexBuffer9> m_pInstanceBuffer;
    ATL::CComPtr<IDirect3DVertexDeclaration9> m_pDecl;
    ATL::CComPtr<IDirect3DIndexBuffer9> m_pIndexBuffer;
    int32_t m_bInstancing = 0;
    // The name the texture was asked for, as given.
    qfx_singlebyte::XString m_strTextureFile;

private:
    void CopyFrom(const _ParticleFire& other);
    // Steps while the simulation time has not passed now, at most maxSteps
    // and only while the time advances; the steps run.
    uint32_t CatchUp(float now, uint32_t maxSteps);
    bool WriteInstances();
};

class K3DCORE_API _PFireModel : public _MyRenderAble
{
public:
    // The fire, its outer object the model, initialised at once.
    _PFireModel(_Device* device, VIUnknown* outer = nullptr);
    ~_PFireModel() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override
    {
        return m_Fire.CreatePropertyExtraction();
    }
    int RestoreObjects() override { return m_Fire.RestoreObjects(); }
    int FinalCleanup() override { return m_Fire.FinalCleanup(); }
    // The fire at the world matrix's translation.
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    const K3RadiusBox3& get_BoundBox() const override { return m_Fire.get_BoundBox(); }
    unsigned get_PartCount() const override { return 1; }
    // The fire draws with its own effect and texture: no materials.
    unsigned get_MtlCount(unsigned) const override { return 0; }
    _MtlAtom* get_Mtl(unsigned, unsigned) const override { return nullptr; }
    XbcNode* get_ExtendData(unsigned) const override { return nullptr; }
    _SharedMtlAtom* get_SharedMtl(unsigned, unsigned) const override { return nullptr; }
    model::_Mesh* get_Mesh(unsigned) const override { return nullptr; }
    unsigned get_VertexCount(unsigned) const override { return 0; }

    _ParticleFire m_Fire;
};

// A new fire model of the device loaded from the node: null when the node
// is refused or one of its values has another type ("not loaded").
K3DCORE_API REF<_PFireModel> _HlpLoadPFireModel(_Device* device, XbcNode* node);
} // namespace k3d
