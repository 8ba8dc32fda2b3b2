#pragma once
// The particle system (k3d::_Particle), the emitters that shape each new
// particle (k3d::_ParticleEmitter and its four types, found by a 64-bit id
// in a process-wide registry) and the location controllers that say where
// particles come from (k3d::_ParticleLocationCtrl and its forms).
//
// A system emits a batch of particles every interval from the sampled
// location through its emitter into a preallocated ring, and never moves a
// particle after that: each record (k3d::_ParticleGrain, 80 bytes) is also
// the per-particle vertex, written once, uploaded when the live set
// changes, and animated by the effect's vertex program from its start
// values and its age. All particles draw in one batch: instanced on vertex
// shader 3.0 (one quad, one instance per particle), otherwise with each
// record replicated on the four corners of its own quad.
//
// Limits that come from file values: an interval that is not positive
// emits nothing; the ring holds at most kParticleMaxPool particles; pools
// above 16,384 particles draw the replicated path with 32-bit indices.
//
// Render thread only; reference counts are interlocked.
#include <cstdint>

#include "d3d9.h"
#include "k3box.h"
#include "k3dinterface.h"
#include "k3drenderable.h"
#include "k3dstl.h"
#include "k3dtimetick.h"
#include "k3matrix.h"
#include "k3vector.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d
{
class _Device;
class _PerfQuery;
class _RenderAble;
class _Texture;
namespace model
{
class _FrameMesh;
class _SkinPlayer;
} // namespace model

inline constexpr uint64_t IID_Particle = 0xCC06728F47CCF264ull;
inline constexpr uint64_t kEmitIdPoint = 0x939BCF2A47D0E951ull;
inline constexpr uint64_t kEmitIdSphere = 0xD8A5FF8E47D0E962ull;
inline constexpr uint64_t kEmitIdBox = 0x6B64273647D89866ull;
inline constexpr uint64_t kEmitIdRing = 0x2E5EB8EB47D89A1Eull;
// "KMS PART" as the 64-bit "Magic" value.
inline constexpr int64_t kParticleMagic = 0x5452415020534D4Bll;
// The most particles a ring holds, whatever the file asks for.
inline constexpr uint32_t kParticleMaxPool = 65536;
// Above this pool size the replicated path's indices are 32-bit.
inline constexpr uint32_t kParticleMaxPool16 = 16384;
// Random numbers of the effects: [0, 1] and [-1, 1].
inline constexpr float kRandUnit = 3.0518509e-05f;
inline constexpr float kRandSigned = 6.1037019e-05f;

// What every particle of a system is like. Angles in radians.
struct _ParticleEmitInfo
{
    float fAngle = 0.0f;
    float fAngleAdd = 0.0f;
    float fAngleSpeed = 3.1415927f;
    float fAngleSpeedAdd = 0.0f;
    float fAngleAcc = 0.0f;
    float fAngleAccAdd = 0.0f;
    K3Vector2 vSize{0.5f, 0.5f};
    K3Vector2 vSizeAdd{0.0f, 0.0f};
    float fSizeScale = 0.0f;
    K3Vector2 vSizeEnd{0.1f, 0.1f};
    K3Vector2 vSizeEndAdd{0.0f, 0.0f};
    float fSizeEndScale = 0.0f;
    float fLife = 2.0f;
    float fLifeAdd = 0.0f;
    // Half extent around each start position by which the bound box grows.
    K3Vector3 vEstimateSize{1.0f, 1.0f, 1.0f};
};

// One particle, also the vertex of stream 1: the layout is fixed.
struct _ParticleGrain
{
    float fLife;
    float fBirth;
    float fAniRow; // 0 <= v < 1
    K3Vector3 vPosition;
    float fAngle;
    K3Vector3 vSpeed;
    float fAngleSpeed;
    K3Vector3 vAcc;
    float fAngleAcc;
    K3Vector2 vSize;
    K3Vector2 vSizeChange; // end size - start size
    D3DCOLOR dwColor;
};
static_assert(sizeof(_ParticleGrain) == 80, "the record is the 80-byte particle vertex");
static_assert(offsetof(_ParticleGrain, vPosition) == 12 && offsetof(_ParticleGrain, vSpeed) == 28 &&
                  offsetof(_ParticleGrain, vAcc) == 44 && offsetof(_ParticleGrain, vSize) == 60 &&
                  offsetof(_ParticleGrain, dwColor) == 76,
              "the record's offsets");

// ---- emitters ----

class K3DCORE_API _ParticleEmitter : public AuxIUnknown<_ParticleEmitter, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    // Makes new emitters of one type, each with one reference for the caller.
    class K3DCORE_API EmitFactory
    {
    public:
        virtual _ParticleEmitter* Create() const = 0;

    protected:
        ~EmitFactory() = default;
    };
    template <class T> class EmitFactoryImpl : public EmitFactory
    {
    public:
        _ParticleEmitter* Create() const override { return new (__FILE__, __LINE__, "particle") T(); }
    };

    _ParticleEmitter() = default;
    ~_ParticleEmitter() override;

    virtual ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction();
    virtual uint64_t get_EmitId() const = 0;
    // Writes the record's start position, velocity and acceleration (the
    // ring may also turn it) around the sampled location.
    virtual void EmitParticle(_ParticleGrain& grain, const K3Vector3& location,
                              const _ParticleEmitInfo& info) = 0;
    // 0 for a null node or writer, else 1.
    virtual int Load(XbcNode* node) = 0;
    virtual int Save(XbcNodeWriter* node) const = 0;
    // The sphere's and the ring's radius; nothing for the others.
    virtual void SetRadius(float) {}
    // Stores the matrix and places the world fields by it.
    virtual void SetMatrix(const K3Matrix4& matrix);

    // An id already registered keeps its first factory. The factory must
    // outlive the registry.
    static void RegisterEmitter(uint64_t id, EmitFactory* factory);
    // A new emitter of the registered type; null for an unknown id.
    static REF<_ParticleEmitter> CreateEmitter(uint64_t id);
    // Destroys the registry (at library unload); later lookups find nothing.
    static void DestroyRegistry();

    K3Matrix4 m_Matrix = K3Matrix4::IDENTITY;
};

// Point and box share their layout and their emission: position =
// world PosAdd·s + world Pos + location, with s in [-1, 1] per component.
class K3DCORE_API _ParticlePointEmitter : public _ParticleEmitter
{
public:
    uint64_t get_EmitId() const override { return kEmitIdPoint; }
    void EmitParticle(_ParticleGrain& grain, const K3Vector3& location,
                      const _ParticleEmitInfo& info) override;
    int Load(XbcNode* node) override;
    int Save(XbcNodeWriter* node) const override;
    void SetMatrix(const K3Matrix4& matrix) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    K3Vector3 vPos{0, 0, 0}, vPosAdd{0, 0, 0}, vSpeed{0, 0, 0}, vSpeedAdd{0, 0, 0}, vSpeedAcc{0, 0, 0},
        vSpeedAccAdd{0, 0, 0};
    K3Vector3 vWorldPos{0, 0, 0}, vWorldPosAdd{0, 0, 0}, vWorldSpeed{0, 0, 0}, vWorldSpeedAdd{0, 0, 0},
        vWorldSpeedAcc{0, 0, 0}, vWorldSpeedAccAdd{0, 0, 0};

protected:
    void PlaceSpeeds(const K3Matrix4& rotation);
};

// vPosAdd holds BoxSize (half extents, never rotated); vPos, the centre
// offset, is never loaded and stays zero.
class K3DCORE_API _ParticleBoxEmitter : public _ParticlePointEmitter
{
public:
    uint64_t get_EmitId() const override { return kEmitIdBox; }
    int Load(XbcNode* node) override;
    int Save(XbcNodeWriter* node) const override;
    void SetMatrix(const K3Matrix4& matrix) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
};

class K3DCORE_API _ParticleSphereEmitter : public _ParticleEmitter
{
public:
    uint64_t get_EmitId() const override { return kEmitIdSphere; }
    void EmitParticle(_ParticleGrain& grain, const K3Vector3& location,
                      const _ParticleEmitInfo& info) override;
    int Load(XbcNode* node) override;
    int Save(XbcNodeWriter* node) const override;
    void SetRadius(float radius) override { m_fRadius = radius; }
    void SetMatrix(const K3Matrix4& matrix) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    K3Vector3 vPos{0, 0, 0}, vPosAdd{0, 0, 0};
    K3Vector3 vWorldPos{0, 0, 0}, vWorldPosAdd{0, 0, 0};
    float m_fRadius = 0, m_fSpeed = 0, m_fSpeedAdd = 0, m_fSpeedAcc = 0, m_fSpeedAccAdd = 0;
    K3Vector3 m_vGravity{0, 0, 0};
    float m_fGravityAdd = 0;
};

class K3DCORE_API _ParticleRingEmitter : public _ParticleEmitter
{
public:
    uint64_t get_EmitId() const override { return kEmitIdRing; }
    void EmitParticle(_ParticleGrain& grain, const K3Vector3& location,
                      const _ParticleEmitInfo& info) override;
    int Load(XbcNode* node) override;
    int Save(XbcNodeWriter* node) const override;
    void SetRadius(float radius) override { m_fRadius = radius; }
    void SetMatrix(const K3Matrix4& matrix) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    uint32_t eUprightAxis = 2; // the ring is perpendicular to X (0), Y (1) or Z (2)
    K3Vector3 vPos{0, 0, 0}, vPosAdd{0, 0, 0};
    float m_fRadius = 0;
    uint32_t m_nAxis = 2; // in effect; follows eUprightAxis only on load
    K3Vector3 vWorldPos{0, 0, 0}, vWorldPosAdd{0, 0, 0};
    float m_fSpeed = 0, m_fSpeedAdd = 0, m_fSpeedAcc = 0, m_fSpeedAccAdd = 0;
    K3Vector3 m_vGravity{0, 0, 0};
    float m_fGravityAdd = 0;
    int32_t m_bDisplaceAngle = 0;
    float m_fStartAngle = 0.0f;
    float m_fEndAngle = 6.2831855f;
};

// The library's start-up list registers the four factories in this order
// (0 point, 1 sphere, 2 box, 3 ring); the factory registered.
void* _ParticleEmitFactoryBuild(unsigned which);

// ---- location controllers ----

class K3DCORE_API _ParticleLocationCtrl : public AuxIUnknown<_ParticleLocationCtrl, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    _ParticleLocationCtrl() = default;
    ~_ParticleLocationCtrl() override;

    virtual ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction();
    // At the start of emission, with the first batch time.
    virtual void Reset(float time);
    // Before each batch, with the batch time.
    virtual void Update(float time);
    // Once per particle.
    virtual K3Vector3 Sample();
};

class K3DCORE_API _ParticleCustomLocationCtrl : public _ParticleLocationCtrl
{
public:
    K3Vector3 Sample() override { return m_vPosition; }
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    K3Vector3 m_vPosition{0, 0, 0};
};

// One vertex of a model, posed at the tick (wrapped into the part's action).
class K3DCORE_API _ParticleVertexLocationCtrl : public _ParticleCustomLocationCtrl
{
public:
    void Update(float time) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    REF<_RenderAble> m_pModel;
    uint32_t m_nPart = 0;
    uint32_t m_nVertex = 0;
    TimeTick m_Tick;
};

// A random vertex of a mesh part; the part is posed once per batch time.
class K3DCORE_API _ParticleMeshLocationCtrl : public _ParticleLocationCtrl
{
public:
    void Reset(float time) override { m_fLastUpdate = time; }
    void Update(float time) override;
    K3Vector3 Sample() override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    REF<_RenderAble> m_pModel;
    uint32_t m_nPart = 0;
    TimeTick m_Tick;
    float m_fLastUpdate = 1.1754944e-38f; // never
    stl::qfx_vector<K3Vector3> m_Positions;
};

// A bone of a skin player's skeleton.
class K3DCORE_API _ParticleSkeletonLocationCtrl : public _ParticleCustomLocationCtrl
{
public:
    ~_ParticleSkeletonLocationCtrl() override;
    void Update(float time) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    REF<model::_SkinPlayer> m_pSkinPlayer;
    uint32_t m_nBone = 0;
    TimeTick m_Tick;
};

// A point on a frame mesh's track.
class K3DCORE_API _ParticleTrackLocationCtrl : public _ParticleCustomLocationCtrl
{
public:
    ~_ParticleTrackLocationCtrl() override;
    void Update(float time) override;
    // None.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override { return {}; }

    REF<model::_FrameMesh> m_pFrameMesh;
    TimeTick m_Tick;
};

// A point that chases m_vPursue with constant acceleration, a constant
// damping pull and a top speed, integrated in steps of at most 0.05 s.
class K3DCORE_API _ParticlePursueLocationCtrl : public _ParticleCustomLocationCtrl
{
public:
    static constexpr float kStep = 0.05f;

    void Reset(float time) override;
    void Update(float time) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    K3Vector3 m_vPursue{0, 0, 0};
    K3Vector3 m_vSpeed{0, 0, 0};
    float m_fAcceleration = 1.0f;
    float m_fDamp = 0.8f;
    float m_fMaxSpeed = 1000.0f;
    float m_fLastUpdate = 1.1754944e-38f;

protected:
    void Integrate(float time);
};

// Pursues another controller's location.
class K3DCORE_API _ParticlePursueLocationCtrlEx : public _ParticlePursueLocationCtrl
{
public:
    void Reset(float time) override;
    void Update(float time) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    REF<_ParticleLocationCtrl> m_pTarget;
};

// The named emission point of a model part's extend data: 1 with the
// name and the vertex index, 0 (outputs untouched) when there is none. A
// null name takes the first point.
K3DCORE_API int GetParticleLocationFromExtendData(_RenderAble* model, uint32_t part, const char16_t* name,
                                                  qfx_singlebyte::XString& outName, uint32_t& outVertex);

// ---- the system ----

class K3DCORE_API _Particle : public ResChain
{
public:
    struct GrainLink
    {
        _ParticleGrain grain;
        GrainLink* next;
    };

    _Particle(_Device* device, VIUnknown* outer = nullptr);
    // A new, empty system on the other's device: nothing is copied.
    _Particle(const _Particle& other);
    // Only drops this system's device objects.
    _Particle& operator=(const _Particle& other);
    ~_Particle() override;

    int QueryInterface(uint64_t iid, void** out) override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;
    // A new colour goes into every live particle.
    virtual void SetColor(D3DCOLOR colour);

    // Null means "particle.fx"; the technique goes back to 0.
    void SetShaderFile(const char* name);
    // Evaluates the detail level, rebuilds the ring and starts the clocks. 1.
    int InitObjects();
    // Drops every particle, colour back to white; the clocks stay.
    void Reset();
    void SetMatrix(const K3Matrix4& matrix);
    // Expires, then (with emit) emits every batch due. 0 before InitObjects.
    int Update(int emit);
    // Draws every live particle: 1 when drawn or nothing to draw.
    int Render(const K3Matrix4& world);
    int Load(XbcNode* node);
    int Save(XbcNodeWriter* node) const;

    // Whether any particle is alive, and how many.
    bool HasLive() const { return m_pHead != m_pTail; }
    uint32_t LiveCount() const;
    uint32_t PoolSize() const { return uint32_t(m_Pool.size()); }
    // The live particles, oldest first.
    template <class F> void ForEachLive(F call) const
    {
        for (const GrainLink* at = m_pHead; at != m_pTail; at = at->next)
            call(at->grain);
    }
    // The clock the system reads: the device's milliseconds x 0.001.
    float Now() const;

    // ---- members, in order ----
    _ParticleEmitInfo m_EmitInfo;
    float m_fInitTime = 0.0f;
    K3Vector3 m_vInterval{0.1f, -0.01f, 0.0f};
    float m_fEmitterLife = -1.0f;
    K3Vector3 m_vMaxCount{1.0f, 0.0f, 0.0f};
    uint32_t m_dwDetailLevel = 0;
    uint32_t m_dwAniXCount = 1;
    uint32_t m_dwAniYCount = 1;
    uint32_t m_dwMatrixType = 0; // 0 world, 1 model, 2 screen-relative
    int32_t m_bSaveVertex = 0;
    K3RadiusBox3 m_BoundBox = K3RadiusBox3::EMPTYBOX;
    K3Matrix4 m_matWorld = K3Matrix4::IDENTITY;
    REF<_ParticleEmitter> m_pEmitter;
    REF<_Texture> m_pTexture;
    REF<_Texture> m_pColorTexture;
    uint32_t m_dwShader = 0;
    uint32_t m_dwTechnique = 0;
    D3DCOLOR m_dwColor = 0xFFFFFFFF;
    REF<_ParticleLocationCtrl> LocationCtrl;
    float m_fTimeNow = 0.0f;
    float m_fNextBatch = 0.0f;
    float m_fInterval = 0.0f;
    float m_fEmitterEnd = -1.0f;
    GrainLink* m_pHead = nullptr;
    GrainLink* m_pTail = nullptr;
    uint32_t m_dwBatchSize = 0;
    int32_t m_bChanged = 1;
    uint32_t m_dwDrawn = 0;
    stl::qfx_vector<GrainLink> m_Pool;
    IDirect3DVertexBuffer9* m_pCornerBuffer = nullptr;   // counted
    IDirect3DVertexBuffer9* m_pParticleBuffer = nullptr; // counted
    IDirect3DVertexDeclaration9* m_pDecl = nullptr;      // counted
    IDirect3DIndexBuffer9* m_pIndexBuffer = nullptr;     // counted
    _PerfQuery* m_pQuery = nullptr;                      // the collector's
    int32_t m_bInstancing = 0;

private:
    void EmitInto(_ParticleGrain& grain, float time);
    void Grow(const K3Vector3& at);
    void ReleaseDeviceObjects();
    bool Upload();
    int DrawPasses(bool instanced, const K3Matrix4& world);
};
} // namespace k3d
