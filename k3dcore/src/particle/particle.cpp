// The particle system: the ring, emission by batches, the device objects
// and the two drawing paths.
//
// The ring always keeps one link free: it is full when the tail's next is
// the head, so at most PoolSize() - 1 particles live at once. Expiry walks
// from the head and stops at the first living particle, so a short-lived
// particle behind a long-lived one stays (the vertex program hides it).
//
// Nothing here allocates after InitObjects: the ring is sized once, the
// device buffers once per device restore, and particles are written in
// place.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "d3dx9effect.h"
#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3dparticle.h"
#include "k3dperfquery.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dsoftparticle.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "k3dtexture.h"
#include "k3measure.h"

namespace k3d
{
namespace
{
constexpr DWORD kSoftParticleStage = 14;
// Stream 0 of kDeclaration: three floats of position and two of texture coordinate, 12 + 8 bytes.
constexpr UINT kCornerStride = 20;
constexpr UINT kQuadCornerBytes = 4 * kCornerStride;
constexpr UINT kGrainBytes = sizeof(_ParticleGrain);

float R()
{
    return float(__rand()) * kRandUnit;
}

// Clears the caller's own pointer after the release, so a second call does nothing and
// RestoreObjects sees the object as absent.
template <class T> void Drop(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// Stream 0 holds the quad's corners, stream 1 the grains exactly as Upload copies them. A changed
// layout of _ParticleGrain needs the offsets here changed with it.
const D3DVERTEXELEMENT9 kDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
    {1, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {1, 28, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    {1, 44, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
    {1, 60, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 4},
    {1, 76, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

// The first batch time that is not earlier than now, from b in steps of
// the interval, without stepping through every batch.
float FirstBatchFrom(float b, float interval, float now)
{
    // With b = 1.0, interval = 0.1 and now = 1.25 this is ceil(2.5) = 3, so the next batch falls
    // at 1.3. The interval must be positive.
    const double k = std::ceil((double(now) - double(b)) / double(interval));
    float next = float(double(b) + std::max(k, 0.0) * double(interval));
    // Narrowing to float can land just below now, which would leave the batch still due.
    if (next < now)
        next = now;
    return next;
}
} // namespace

_Particle::_Particle(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

_Particle::_Particle(const _Particle& other) : ResChain(other.GetDevice(), nullptr) {}

_Particle& _Particle::operator=(const _Particle& other)
{
    if (this != &other)
        DeleteObjects();
    return *this;
}

_Particle::~_Particle()
{
    _Particle::FinalCleanup();
}

int _Particle::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_Particle))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

// Seconds as float. The scaling runs in double so that precision is lost only once, in the final
// narrowing. Without a device or timer the time is 0.
float _Particle::Now() const
{
    _Device* device = GetDevice();
    SeriesTimer* timer = device ? device->get_MgrTimer() : nullptr;
    return timer ? float(double(timer->GetTime()) * 0.001) : 0.0f;
}

// Walks the ring, so the cost grows with the count. Dead particles still waiting behind a living
// head are counted too.
uint32_t _Particle::LiveCount() const
{
    uint32_t n = 0;
    for (const GrainLink* at = m_pHead; at != m_pTail; at = at->next)
        ++n;
    return n;
}

void _Particle::SetShaderFile(const char* name)
{
    _Device* device = GetDevice();
    _ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    if (shaders)
        m_dwShader = shaders->RegisterFX(name ? name : "particle.fx");
    // The technique index belongs to the previous effect, so it goes back to the first one.
    m_dwTechnique = 0;
}

int _Particle::InitObjects()
{
    const float now = Now();
    const float life = m_EmitInfo.fLife + m_EmitInfo.fLifeAdd;
    const float d = float(m_dwDetailLevel);
    // A quadratic in the detail level: x = 10, y = 5, z = 1 at level 2 gives (1 * 2 + 5) * 2 + 10
    // = 24. The batch count below uses the same form.
    const float interval = (m_vInterval.z * d + m_vInterval.y) * d + m_vInterval.x;
    const float count = (m_vMaxCount.z * d + m_vMaxCount.y) * d + m_vMaxCount.x;
    // Batches beyond the ring's room are dropped anyway.
    m_dwBatchSize = count >= 1.0f ? uint32_t(std::min(count, float(kParticleMaxPool))) : 0;
    m_fInterval = interval;
    // An interval that is not positive emits nothing: the clocks stand.
    const bool emits = std::isfinite(interval) && interval > 0.0f;
    // Starting one interval in the past makes the first batch due at once, so the Update call
    // below already emits it.
    m_fTimeNow = m_fNextBatch = emits ? now - interval : now;
    if (LocationCtrl)
        LocationCtrl->Reset(m_fTimeNow);
    // A negative emitter life means no end; Update tests the sign before comparing with the clock.
    m_fEmitterEnd = m_fEmitterLife >= 0.0f ? now + m_fEmitterLife : -1.0f;

    // Room for the longest life and two intervals more, computed in double
    // from the float values (the default 0.1 s gives 21, not 22).
    double pool = 8.0;
    if (emits)
    {
        // Ten particles every 0.5 s living 2 s need 10 * ((1 + 2) / 0.5) = 60 links. A smaller or
        // NaN result keeps the minimum of 8.
        const double p = double(m_dwBatchSize) * ((2.0 * double(interval) + double(life)) / double(interval));
        if (p > pool)
            pool = std::min(std::trunc(p), double(kParticleMaxPool));
    }
    const size_t size = size_t(pool);
    m_Pool.assign(size, GrainLink{});
    // The last link points back to the first, closing the ring. The links point into m_Pool
    // itself, so the vector must not be resized without relinking and resetting head and tail.
    for (size_t i = 0; i < size; ++i)
        m_Pool[i].next = &m_Pool[(i + 1) % size];
    m_pHead = m_pTail = &m_Pool[0];

    m_BoundBox = K3RadiusBox3::EMPTYBOX;
    m_bChanged = 1;
    m_dwDrawn = 0;
    Update(1);
    // The buffers were sized for the old pool, and RestoreObjects keeps any that exist. Dropping
    // them makes the next Render build new ones of the right size.
    DeleteObjects();
    return 1;
}

// Empties the ring by moving head and tail together; the grains are left as they are and
// overwritten later. The batch clocks and the emitter's end are kept, so emission continues from
// where it stood.
void _Particle::Reset()
{
    if (!m_Pool.empty())
        m_pHead = m_pTail = &m_Pool[0];
    m_BoundBox = K3RadiusBox3::EMPTYBOX;
    m_bChanged = 1;
    m_dwDrawn = 0;
    m_dwColor = 0xFFFFFFFF;
    DeleteObjects();
}

void _Particle::SetMatrix(const K3Matrix4& matrix)
{
    m_matWorld = matrix;
    // Only type 0 is drawn with an identity world matrix, so there the emitter must place
    // particles in the world at birth. The other types are transformed when drawn.
    if (!m_pEmitter || m_dwMatrixType != 0)
        return;
    // The emitter gets the frame without its scale.
    K3Matrix4 frame = matrix;
    for (int row = 0; row < 3; ++row)
    {
        float* r = frame.m[row];
        const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // A row with almost no length has no direction to keep and stays as it is, avoiding a
        // division by zero. The translation row is not touched.
        if (length > 1e-6f)
        {
            r[0] /= length;
            r[1] /= length;
            r[2] /= length;
        }
    }
    m_pEmitter->SetMatrix(frame);
}

void _Particle::SetColor(D3DCOLOR colour)
{
    if (colour == m_dwColor)
        return;
    m_dwColor = colour;
    // Each grain carries its own colour, so the living ones are rewritten here; later ones take
    // m_dwColor in EmitInto.
    for (GrainLink* at = m_pHead; at != m_pTail; at = at->next)
        at->grain.dwColor = colour;
    m_bChanged = 1;
}

// The box takes in birth positions only, so vEstimateSize has to cover the flight and the size of
// a particle. Expiry never shrinks it; InitObjects and Reset empty it.
void _Particle::Grow(const K3Vector3& at)
{
    const K3Vector3& e = m_EmitInfo.vEstimateSize;
    m_BoundBox |= D3DVECTOR{at.x + e.x, at.y + e.y, at.z + e.z};
    m_BoundBox |= D3DVECTOR{at.x - e.x, at.y - e.y, at.z - e.z};
}

void _Particle::EmitInto(_ParticleGrain& grain, float time)
{
    const _ParticleEmitInfo& info = m_EmitInfo;
    grain.fAniRow = 0.0f;
    // The row is stored as a fraction: four rows give 0, 0.25, 0.5 or 0.75. The test also keeps a
    // count of 0 out of the modulo.
    if (m_dwAniYCount > 1)
        grain.fAniRow = float(uint32_t(std::rand()) % m_dwAniYCount) / float(m_dwAniYCount);
    grain.fLife = info.fLifeAdd * R() + info.fLife;
    // Birth is the batch's time, not the current one, so particles of a batch emitted late start
    // with the right age.
    grain.fBirth = time;
    grain.fAngle = info.fAngleAdd * R() + info.fAngle;
    grain.fAngleSpeed = info.fAngleSpeedAdd * R() + info.fAngleSpeed;
    grain.fAngleAcc = info.fAngleAccAdd * R() + info.fAngleAcc;
    // One draw scales both axes and keeps the proportions: s = 1.5 turns 2 x 4 into 3 x 6. The
    // draws for vSizeAdd then vary each axis on its own.
    const float s = info.fSizeScale * R() + 1.0f;
    const float sx = info.vSizeAdd.x * R() + info.vSize.x * s;
    const float sy = info.vSizeAdd.y * R() + info.vSize.y * s;
    const float e = info.fSizeEndScale * R() + 1.0f;
    const float ex = info.vSizeEndAdd.x * R() + info.vSizeEnd.x * e;
    const float ey = info.vSizeEndAdd.y * R() + info.vSizeEnd.y * e;
    grain.vSize = K3Vector2(sx, sy);
    // Stored as the difference from the start size: growing from 1 to 3 is kept as 2.
    grain.vSizeChange = K3Vector2(ex - sx, ey - sy);
    grain.dwColor = m_dwColor;
    // Sampled once per particle, so a controller with many points, such as the mesh one, can
    // spread a batch over them.
    const K3Vector3 location = LocationCtrl ? LocationCtrl->Sample() : K3Vector3(0, 0, 0);
    if (m_pEmitter)
        m_pEmitter->EmitParticle(grain, location, info);
    else
    {
        // The slot may still hold an earlier particle, so its motion has to be cleared and not
        // just left out.
        grain.vPosition = location;
        grain.vSpeed = K3Vector3(0, 0, 0);
        grain.vAcc = K3Vector3(0, 0, 0);
    }
}

int _Particle::Update(int emit)
{
    if (m_Pool.empty())
        return 0;
    const float now = Now();
    while (m_pHead != m_pTail && now >= m_pHead->grain.fBirth + m_pHead->grain.fLife)
    {
        m_pHead = m_pHead->next;
        m_bChanged = 1;
    }
    // Without emission the update only expires particles; the batch clocks stay and a later
    // emitting call catches up.
    if (!emit)
        return 1;
    if (m_fEmitterEnd >= 0.0f && m_fEmitterEnd <= now)
        return 1;
    const float interval = m_fInterval;
    if (!std::isfinite(interval) || !(interval > 0.0f))
        return 1;
    float b = m_fNextBatch;
    if (!(b < now))
        return 1;

    // Batches whose every particle has died by now would only fill the
    // ring with the dead: a long pause starts with the first batch that
    // can still be alive.
    const float longest = std::max(m_EmitInfo.fLife, m_EmitInfo.fLife + m_EmitInfo.fLifeAdd);
    if (std::isfinite(longest))
    {
        // With now = 10, longest = 2, b = 5 and interval = 0.5, x is 6 and b moves to 5 + 7 * 0.5
        // = 8.5. The batch at 8.0 is skipped because a particle expires exactly at birth plus
        // life.
        const double x = (double(now) - double(longest) - double(b)) / double(interval);
        if (x >= 0)
            b = float(double(b) + (std::floor(x) + 1.0) * double(interval));
    }

    const K3DCoreConfig* config = getK3DCoreConfig();
    _Device* device = GetDevice();
    // No configuration, or a value of zero or less, means no pixel budget.
    const float budget = config ? config->dbgMaxParticleOcc : 0.0f;
    const bool overBudget = budget > 0.0f && device && device->GetPerfQueryMgr().GetParticlePixels() > budget;
    while (b < now)
    {
        // A full ring (or empty batches) takes nothing more this update:
        // the clocks go straight to the next batch due.
        if (m_dwBatchSize == 0 || m_pTail->next == m_pHead)
        {
            b = FirstBatchFrom(b, interval, now);
            break;
        }
        // The source moves to each batch's own time before it is sampled, so batches made up in
        // one slow frame still lie along its path.
        if (LocationCtrl)
            LocationCtrl->Update(b);
        // Stops in mid-batch when only the free link is left; the rest of that batch is dropped.
        for (uint32_t i = 0; i < m_dwBatchSize && m_pTail->next != m_pHead; ++i)
        {
            if (!overBudget)
            {
                EmitInto(m_pTail->grain, b);
                Grow(m_pTail->grain.vPosition);
                m_bChanged = 1;
            }
            m_pTail = m_pTail->next;
        }
        const float next = b + interval;
        // At large times a small interval vanishes in float: 262144 + 0.01 rounds back to 262144,
        // and the loop would never end.
        if (!(next > b))
        {
            b = FirstBatchFrom(b, interval, now);
            break;
        }
        b = next;
    }
    m_fTimeNow = m_fNextBatch = b;
    return 1;
}

// ---- device objects ----

int _Particle::RestoreObjects()
{
    // The declaration stays when the buffers fail, and the buffers are
    // tried again at the next render.
    if (m_pDecl && m_pCornerBuffer)
        return 1;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    // The buffer sizes come from the pool, so InitObjects must have run first.
    if (!d3d || m_Pool.empty())
        return 0;
    // The low word holds the shader version, 0x0300 being 3.0, which Direct3D 9 stream instancing
    // requires.
    m_bInstancing = (device->GetCaps().VertexShaderVersion & 0xFFFF) >= 0x0300 ? 1 : 0;
    if (!m_pDecl && FAILED(d3d->CreateVertexDeclaration(kDeclaration, &m_pDecl)))
        m_pDecl = nullptr;
    const UINT pool = UINT(m_Pool.size());
    // Without instancing every link owns four vertices, so indices run up to 4 * pool - 1 and
    // outgrow 16 bits in a large pool.
    const bool wide = !m_bInstancing && pool > kParticleMaxPool16;
    const UINT quads = m_bInstancing ? 1 : pool;
    const UINT indexBytes = quads * 6 * (wide ? 4 : 2);
    const D3DFORMAT indexFormat = wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    if (FAILED(d3d->CreateVertexBuffer(quads * kQuadCornerBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                       &m_pCornerBuffer, nullptr)))
        m_pCornerBuffer = nullptr;
    // Without instancing both streams advance per vertex, so each grain is repeated for the four
    // corners of its quad.
    const UINT copies = m_bInstancing ? 1 : 4;
    if (FAILED(d3d->CreateVertexBuffer(pool * kGrainBytes * copies, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                       D3DPOOL_DEFAULT, &m_pParticleBuffer, nullptr)))
        m_pParticleBuffer = nullptr;
    if (FAILED(d3d->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, indexFormat, D3DPOOL_DEFAULT,
                                      &m_pIndexBuffer, nullptr)))
        m_pIndexBuffer = nullptr;
    // All or none: the three buffers go together, so elsewhere m_pCornerBuffer alone can stand for
    // the whole set.
    if (!m_pDecl || !m_pCornerBuffer || !m_pParticleBuffer || !m_pIndexBuffer)
    {
        Drop(m_pCornerBuffer);
        Drop(m_pParticleBuffer);
        Drop(m_pIndexBuffer);
        return 0;
    }
    // New buffers hold nothing yet.
    m_bChanged = 1;

    const float x = float(m_dwAniXCount), y = float(m_dwAniYCount);
    // The size of one animation cell in the texture: 4 columns and 2 rows give 0.25 and 0.5. A
    // count of 0 gives 0.
    const float u = x != 0.0f ? 1.0f / x : 0.0f, v = y != 0.0f ? 1.0f / y : 0.0f;
    // Each corner holds its x and y, its angle from the centre in radians (45 degrees for the
    // last) and its texture coordinate. The lower corners take v because texture rows run
    // downwards.
    const float corners[4][5] = {
        {-0.5f, -0.5f, 3.9269910f, 0.0f, v},
        {-0.5f, 0.5f, 2.3561945f, 0.0f, 0.0f},
        {0.5f, -0.5f, 5.4977875f, u, v},
        {0.5f, 0.5f, 0.7853982f, u, 0.0f},
    };
    static_assert(sizeof(corners) == kQuadCornerBytes);
    void* to = nullptr;
    if (SUCCEEDED(m_pCornerBuffer->Lock(0, 0, &to, 0)) && to)
    {
        for (UINT q = 0; q < quads; ++q)
            std::memcpy(static_cast<uint8_t*>(to) + size_t(q) * kQuadCornerBytes, corners, kQuadCornerBytes);
        m_pCornerBuffer->Unlock();
    }
    to = nullptr;
    if (SUCCEEDED(m_pIndexBuffer->Lock(0, 0, &to, 0)) && to)
    {
        for (UINT q = 0; q < quads; ++q)
        {
            const uint32_t b = q * 4;
            // Two triangles sharing the edge between corners 1 and 2; the second quad gets 4, 5,
            // 6, 6, 5, 7.
            const uint32_t six[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
            for (int k = 0; k < 6; ++k)
            {
                if (wide)
                    static_cast<uint32_t*>(to)[q * 6 + k] = six[k];
                else
                    static_cast<uint16_t*>(to)[q * 6 + k] = uint16_t(six[k]);
            }
        }
        m_pIndexBuffer->Unlock();
    }
    return 1;
}

void _Particle::ReleaseDeviceObjects()
{
    Drop(m_pCornerBuffer);
    Drop(m_pParticleBuffer);
    Drop(m_pDecl);
    Drop(m_pIndexBuffer);
    if (m_pQuery)
    {
        // The query manager hands out the query and takes it back, so it is not released here.
        // Render asks for a new one when the pointer is null.
        if (_Device* device = GetDevice())
            device->GetPerfQueryMgr().RemoveQuery(m_pQuery);
        m_pQuery = nullptr;
    }
}

// Default-pool buffers must be gone before a Direct3D 9 device can be reset. The ring is kept, so
// the living particles reappear once Render has rebuilt the buffers.
int _Particle::InvalidateObjects()
{
    ReleaseDeviceObjects();
    return 1;
}

int _Particle::DeleteObjects()
{
    ReleaseDeviceObjects();
    return 1;
}

int _Particle::FinalCleanup()
{
    // Equal null pointers read as an empty ring: Render then returns early, and Update stops at
    // the empty pool.
    m_pHead = m_pTail = nullptr;
    m_Pool.clear();
    m_pTexture = nullptr;
    m_pColorTexture = nullptr;
    ReleaseDeviceObjects();
    if (_Device* device = GetDevice())
        device->DelResourceObject(this);
    return 1;
}

// ---- drawing ----

bool _Particle::Upload()
{
    void* to = nullptr;
    // On failure m_bChanged stays set, so the next draw tries the upload again.
    if (FAILED(m_pParticleBuffer->Lock(0, 0, &to, D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) || !to)
        return false;
    auto* out = static_cast<_ParticleGrain*>(to);
    uint32_t n = 0;
    // Packs the living particles at the front of the buffer in ring order, even where the ring
    // wraps. The free link keeps n below the pool size the buffer was made for.
    for (const GrainLink* at = m_pHead; at != m_pTail; at = at->next, ++n)
    {
        if (m_bInstancing)
            out[n] = at->grain;
        else
            for (int k = 0; k < 4; ++k)
                out[size_t(n) * 4 + k] = at->grain;
    }
    m_pParticleBuffer->Unlock();
    m_bChanged = 0;
    m_dwDrawn = n;
    return true;
}

int _Particle::DrawPasses(bool instanced, const K3Matrix4& world)
{
    _Device* device = GetDevice();
    // The device is not tested: Render comes here only with a corner buffer, which RestoreObjects
    // creates only through a device.
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    _ShaderMgr* shaders = device->GetShaderMgr();
    const E_MODEL_FLAG flags = m_dwAniXCount ? MODEL_FLAG_TWEEN : MODEL_FLAG_NONE;
    _Shader* shader = shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, flags, 0, m_dwShader, 0) : nullptr;
    if (!d3d || !shader || !shader->m_pEffect)
        return 0;
    _Technique* technique = shader->get_Technique(m_dwTechnique);
    if (!technique)
        return 0;
    // Grains hold birth values, not current positions, so an unchanged set is drawn again without
    // another upload.
    if (m_bChanged && !Upload())
        return 0;
    if (m_dwDrawn == 0)
        return 1;

    switch (m_dwMatrixType)
    {
    case 2:
    {
        // Positions are normalised screen coordinates.
        _StateMachine* states = device->GetStateMachine();
        K3Matrix4 screen = K3Matrix4::IDENTITY;
        if (states)
        {
            const K3Matrix4 inverseProjection = states->GetInverseProjection();
            const K3Matrix4 inverseView = states->GetInverseView();
            // Undoes the projection, then the view. The view and projection applied afterwards
            // cancel it and leave the positions on the screen.
            D3DXMatrixMultiply(&screen, &inverseProjection, &inverseView);
        }
        device->SetWorldTransform(screen);
        break;
    }
    case 1:
        device->SetWorldTransform(world);
        break;
    default:
        device->SetWorldTransform(K3Matrix4::IDENTITY);
        break;
    }
    device->set_Texture(0, m_pTexture.get());
    device->set_Texture(1, m_pColorTexture.get());
    ID3DXEffect* effect = shader->m_pEffect;
    const float x = float(m_dwAniXCount);
    const D3DXVECTOR4 aniCount(x, x != 0.0f ? 1.0f / x : 0.0f, 0.0f, 0.0f);
    effect->SetVector("g_vAniCount", &aniCount);
    if (instanced)
    {
        SoftParticleHandle* soft = device->GetSoftParticleHandle();
        if (device->m_bSoftParticle && soft && soft->get_DepthMap())
            device->set_Texture(kSoftParticleStage, soft->get_DepthMap()->get_Texture());
    }
    device->set_VertexDeclaration(m_pDecl);
    d3d->SetIndices(m_pIndexBuffer);
    d3d->SetStreamSource(0, m_pCornerBuffer, 0, kCornerStride);
    d3d->SetStreamSource(1, m_pParticleBuffer, 0, kGrainBytes);
    if (instanced)
    {
        // Stream 0 repeats the one quad m_dwDrawn times, while stream 1 moves on by one grain per
        // instance.
        d3d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | m_dwDrawn);
        d3d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    }
    const UINT passes = technique->Begin(device, 0);
    for (UINT pass = 0; pass < passes; ++pass)
    {
        effect->BeginPass(pass);
        // With instancing the call describes a single quad and the stream frequency multiplies it.
        // Otherwise 50 particles are 100 triangles over 200 vertices.
        if (instanced)
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 0, 4, 0);
        else
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_dwDrawn * 2, 0, 0, m_dwDrawn * 4, 0);
        effect->EndPass();
    }
    if (passes)
        technique->End(device);
    if (instanced)
    {
        // The frequencies are device state; left set, they would disturb later draws that are not
        // instanced.
        d3d->SetStreamSourceFreq(0, 1);
        d3d->SetStreamSourceFreq(1, 1);
    }
    return 1;
}

int _Particle::Render(const K3Matrix4& world)
{
    const K3DCoreConfig* config = getK3DCoreConfig();
    if ((config && !config->dbgShowParticle) || m_pHead == m_pTail)
        return 1;
    // Buffers are built on first use and after each release. This must come before DrawPasses,
    // since RestoreObjects also decides m_bInstancing.
    if (!m_pDecl || !m_pCornerBuffer)
        RestoreObjects();
    if (!m_pCornerBuffer)
        return 0;
    _Device* device = GetDevice();
    if (!m_pQuery)
        m_pQuery = device->GetPerfQueryMgr().AddQuery("Particle");
    if (m_pQuery)
        m_pQuery->Begin();
    // The result is held back so that the query is ended even when DrawPasses gives up early.
    const int drawn = DrawPasses(m_bInstancing != 0, world);
    if (m_pQuery)
        m_pQuery->End();
    return drawn;
}
} // namespace k3d
