// The particle fire: rebirth by emitter, the fixed-step simulation with its
// bounded catch-up, the device buffers of the two drawing paths, and the
// fire node.
//
// Random numbers: positions, speeds and lives come from the geometry
// library's __rand, the three bytes b0, b2 and b3 from the C library's rand,
// each in a fixed order, so that a seeded run gives the same fire.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "d3dx9effect.h"
#include "k3dparticlefire.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "k3dtexturemgr.h"
#include "k3measure.h"
#include "model/modelio.h"
#include "qfxhelper.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// Keeps an array of particles in memory, steps it on a clock and copies it into a vertex buffer
// for each draw. InitObjects fills the array and runs it forward; Render catches the simulation up
// with the timer, has RestoreObjects make missing buffers, then writes the particles and draws
// them. Two clocks tie the methods together: m_fLastTime is the time of the last step, m_fSimTime
// that of the next one, and each particle's death lies on the same time line. The buffers are
// built for one particle count, quad size and pair of animation counts, so a change to these needs
// DeleteObjects before the next Render.
constexpr float kRandScale = 1.0f / 32767.0f;
constexpr float kAngleScale = 0.00019175345f; // 2π / 32767
constexpr const char* kDefaultEffect = "particle_fire.fx";

float Rnd()
{
    return float(__rand()) * kRandScale;
}

float Angle()
{
    return float(__rand()) * kAngleScale;
}

// Stream 0 is one corner of the quad, 36 bytes: position, normal, colour and texture coordinate.
// Stream 1 is the particle: four bytes, then four floats. WriteInstances copies the start of
// VertexInfo there unconverted, so the leading fields of that struct must keep this layout.
const D3DVERTEXELEMENT9 kDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
    {1, 4, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END(),
};
} // namespace

_ParticleFire::_ParticleFire(_Device* device, VIUnknown* outer) : ResChain(device, outer)
{
    // A null name selects kDefaultEffect.
    SetShaderFile(nullptr);
}

// The buffers are not taken over: the copy makes its own at its first Render.
_ParticleFire::_ParticleFire(const _ParticleFire& other, VIUnknown* outer)
    : ResChain(other.GetDevice(), outer)
{
    CopyFrom(other);
}

_ParticleFire& _ParticleFire::operator=(const _ParticleFire& other)
{
    if (this != &other)
    {
        CopyFrom(other);
        // The old buffers fit the old count and size; without them the next Render builds new ones
        // from the copied values.
        DeleteObjects();
    }
    return *this;
}

_ParticleFire::~_ParticleFire()
{
    DeleteObjects();
}

// Takes the settings, both clocks and the particles, so that the copy goes on from the same
// moment. The clocks and the deaths belong together and must be copied together. A new setting of
// the class has to be added here too, as both the copy constructor and the assignment rely on this
// list.
void _ParticleFire::CopyFrom(const _ParticleFire& o)
{
    m_nEmitter = o.m_nEmitter;
    m_b3DFire = o.m_b3DFire;
    m_fOffset = o.m_fOffset;
    m_fMinSpeed = o.m_fMinSpeed;
    m_fAddSpeed = o.m_fAddSpeed;
    m_fMinLife = o.m_fMinLife;
    m_fAddLife = o.m_fAddLife;
    m_fMaxSize = o.m_fMaxSize;
    m_fUpForce = o.m_fUpForce;
    m_fBaseUpForce = o.m_fBaseUpForce;
    m_fCentripetal = o.m_fCentripetal;
    m_fInitTime = o.m_fInitTime;
    m_fInterval = o.m_fInterval;
    m_vCount = o.m_vCount;
    m_dwLevel = o.m_dwLevel;
    m_dwXCount = o.m_dwXCount;
    m_dwYCount = o.m_dwYCount;
    m_pTexture = o.m_pTexture;
    m_strTextureFile = o.m_strTextureFile;
    m_BoundBox = o.m_BoundBox;
    m_fSimTime = o.m_fSimTime;
    m_fLastTime = o.m_fLastTime;
    m_dwShader = o.m_dwShader;
    m_Particles = o.m_Particles;
}

int _ParticleFire::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_ParticleFire))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

// Null and empty both mean the default effect. Without a device or shader manager m_dwShader keeps
// its value.
void _ParticleFire::SetShaderFile(const char* file)
{
    _Device* device = GetDevice();
    if (_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr)
        m_dwShader = shaders->RegisterFX(file && *file ? file : kDefaultEffect);
}

void _ParticleFire::set_TextureFile(const qfx_singlebyte::XString& name)
{
    // The name is kept even when no texture can be made, so the editor still shows it.
    m_strTextureFile = name;
    _Device* device = GetDevice();
    _MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    m_pTexture = textures && !name.IsEmpty()
                     ? textures->LoadTexture(name, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT)
                     : REF<_Texture>();
}

// The count grows with the detail level: m_vCount (100, 20, 5) at level 3 gives 100 + 60 + 45 =
// 205. Fractions are cut off.
uint32_t _ParticleFire::Count() const
{
    const double d = double(m_dwLevel);
    const double n = double(m_vCount.x) + double(m_vCount.y) * d + double(m_vCount.z) * d * d;
    // Negative, huge and not-a-number products stay inside the limit.
    if (!(n > 0.0))
        return 0;
    if (n >= double(kMaxParticles))
        return kMaxParticles;
    return uint32_t(n);
}

// A not-a-number interval fails the comparison and so gives kMinInterval too.
float _ParticleFire::StepInterval() const
{
    return m_fInterval >= kMinInterval ? m_fInterval : kMinInterval;
}

float _ParticleFire::Now() const
{
    _Device* device = GetDevice();
    SeriesTimer* timer = device ? device->get_MgrTimer() : nullptr;
    // Scaled in double and only then narrowed to float. Without a timer the time is 0 and stands
    // still.
    return timer ? float(double(timer->GetTime()) * 0.001) : 0.0f;
}

// ---- simulation ----

void _ParticleFire::RandomFire(VertexInfo& p, float t)
{
    // Gives p a new birth at time t. An emitter value other than ring or sphere falls through to
    // the line.
    switch (m_nEmitter)
    {
    case EMITTER_RING:
    {
        // Below rnd 1/4 the radius is negative: the particle lies across
        // the ring from its angle.
        const float r = m_fOffset * std::sqrt(Rnd()) - m_fOffset * 0.5f;
        const float a = Angle();
        // With an offset of 2 the radius runs from -1 at draw 0 through 0 at draw 1/4 to 1 at draw
        // 1, so the points fill a disc in the xz plane, not just its rim.
        p.position = K3Vector3(std::cos(a) * r, 0.0f, std::sin(a) * r);
        break;
    }
    case EMITTER_SPHERE:
    {
        // The first draw is not used; it stays so that the sequence of
        // draws matches. The offset is the sphere's radius, as it scales
        // the line and the ring.
        (void)__rand();
        // a is the angle above the xz plane and b the turn around the y axis. The squares add up
        // to the offset squared, so each point lies on the surface and none inside.
        const float a = Angle();
        const float b = Angle();
        p.position = K3Vector3(std::cos(a) * std::cos(b) * m_fOffset, std::sin(a) * m_fOffset,
                               std::cos(a) * std::sin(b) * m_fOffset);
        break;
    }
    default:
        // An offset of 2 spreads the points over x from -1 to 1.
        p.position = K3Vector3(m_fOffset * Rnd() - m_fOffset * 0.5f, 0.0f, 0.0f);
        break;
    }

    const float speed = m_fAddSpeed * Rnd() + m_fMinSpeed;
    if (m_b3DFire)
    {
        // One draw after the other: argument order is not sequenced.
        const float x = Rnd();
        const float y = Rnd();
        const float z = Rnd();
        // A zero direction stays zero.
        const float length = std::sqrt(x * x + y * y + z * z);
        // Scales the direction to the wanted speed: draws of 0.3, 0 and 0.4 have length 0.5, so a
        // speed of 2 gives scale 4 and velocity (1.2, 0, 1.6).
        const float scale = length > 0.0f ? speed / length : 0.0f;
        p.velocity = K3Vector3(x * scale, y * scale, z * scale);
    }
    else
    {
        // A flat fire flies in any direction of the xy plane. z stays 0, as LoopFire moves z only
        // for a 3D fire.
        const float a = Angle();
        p.velocity = K3Vector3(std::cos(a) * speed, std::sin(a) * speed, 0.0f);
    }

    p.life = m_fAddLife * Rnd() + m_fMinLife;
    // Death is a moment, not a duration: whoever shifts the clocks must shift every death by the
    // same amount.
    p.death = t + p.life;
    p.spare[0] = p.spare[1] = 0.0f;
    p.b0 = uint8_t(128 + std::rand() % 128);
    p.b1 = 0;
    p.b2 = uint8_t(std::rand() % 2);
    // Gives 0 to m_dwYCount - 1. The test avoids a division by zero; with a count of 0 no number
    // is drawn, which makes the sequence one draw shorter per birth.
    p.b3 = m_dwYCount ? uint8_t(uint32_t(std::rand()) % m_dwYCount) : 0;
    p.lifeFraction = 1.0f;
}

// Runs one step at time m_fSimTime. Positions move by the time since the last step, but the pull
// and the lift are added once per step without dt, so another interval also changes how strongly
// they act.
void _ParticleFire::LoopFire()
{
    const float now = m_fSimTime;
    const float dt = now - m_fLastTime;
    m_fLastTime = now;
    const float centripetal = m_fCentripetal;
    const float up = m_fUpForce;
    const float baseUp = m_fBaseUpForce;
    const bool threeD = m_b3DFire != 0;
    for (VertexInfo& p : m_Particles)
    {
        // Not-a-number from a file counts as dead, so it is replaced.
        if (!(now <= p.death))
        {
            // The slot is reused, so the number of particles stays constant and the buffers keep
            // fitting. The newborn is not moved in this step.
            RandomFire(p, now);
            continue;
        }
        // The new x is what the pull and the lift see.
        p.position.x += p.velocity.x * dt;
        p.position.y += p.velocity.y * dt;
        // The pull grows with the distance from x = 0: at x = 2 and a pull of 0.1 the velocity
        // changes by -0.2 in this step.
        p.velocity.x -= p.position.x * centripetal;
        // The lift weakens away from the middle on the positive side: all of up at x = 0, half of
        // it at x = 1.
        p.velocity.y += up / (p.position.x + 1.0f) + baseUp;
        if (threeD)
        {
            p.position.z += p.velocity.z * dt;
            p.velocity.z -= p.position.z * centripetal;
        }
        // Falls from 1 at birth to 0 at death: with life 2 and death at 10, time 9.5 gives 0.25. A
        // life of zero would divide by zero.
        p.lifeFraction = p.life != 0.0f ? (p.death - now) / p.life : 0.0f;
    }
}

// Runs every step that is due, at most maxSteps. With a step of 0.25, m_fSimTime at 1.0 and now at
// 1.6 it steps at 1.0, 1.25 and 1.5 and leaves m_fSimTime at 1.75. After reaching the limit
// m_fSimTime may still lie behind now, which the callers have to deal with.
uint32_t _ParticleFire::CatchUp(float now, uint32_t maxSteps)
{
    const float step = StepInterval();
    uint32_t steps = 0;
    while (steps < maxSteps && now >= m_fSimTime)
    {
        LoopFire();
        ++steps;
        const float next = m_fSimTime + step;
        // Far from zero a float cannot hold the step: stop rather than
        // spin.
        if (!(next > m_fSimTime))
            break;
        m_fSimTime = next;
    }
    return steps;
}

// Restarts the fire from its settings. The clocks start m_fInitTime seconds in the past and the
// simulation runs up to now, so the first frame already shows a burning fire.
int _ParticleFire::InitObjects()
{
    const float now = Now();
    // An undefined init time would stop the clocks for good.
    m_fSimTime = m_fLastTime = now - (std::isfinite(m_fInitTime) ? m_fInitTime : 0.0f);
    const uint32_t n = Count();
    m_Particles.assign(n, VertexInfo{});
    // The births are spread over m_fMinLife seconds, otherwise more of the particles would die in
    // the same steps.
    for (VertexInfo& p : m_Particles)
        RandomFire(p, m_fMinLife * Rnd() + m_fSimTime);

    const float step = StepInterval();
    // The start itself is no step: its dt would be 0.
    m_fSimTime += step;
    CatchUp(now, kMaxCatchUpSteps);
    // Whatever the bounded pre-run left is skipped, not simulated later.
    if (now >= m_fSimTime)
    {
        // If the pre-run stopped at 2 and now is 5, the shift is 3: deaths move by 3 and the next
        // step is due one step after 5. Each particle keeps the life it had left.
        const float shift = now - m_fLastTime;
        m_fLastTime += shift;
        m_fSimTime = m_fLastTime + step;
        for (VertexInfo& p : m_Particles)
            p.death += shift;
    }

    // The box covers the positions at the end of the pre-run, without the size of the quads.
    // Render does not update it.
    m_BoundBox = K3RadiusBox3::EMPTYBOX;
    for (const VertexInfo& p : m_Particles)
    {
        m_BoundBox.min.x = std::min(m_BoundBox.min.x, p.position.x);
        m_BoundBox.min.y = std::min(m_BoundBox.min.y, p.position.y);
        m_BoundBox.min.z = std::min(m_BoundBox.min.z, p.position.z);
        m_BoundBox.max.x = std::max(m_BoundBox.max.x, p.position.x);
        m_BoundBox.max.y = std::max(m_BoundBox.max.y, p.position.y);
        m_BoundBox.max.z = std::max(m_BoundBox.max.z, p.position.z);
    }
    const K3Vector3& lo = m_BoundBox.min;
    const K3Vector3& hi = m_BoundBox.max;
    m_BoundBox.center = K3Vector3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    const K3Vector3 half(lo.x - m_BoundBox.center.x, lo.y - m_BoundBox.center.y, lo.z - m_BoundBox.center.z);
    // The distance from the centre to a corner: a box of 2 by 4 by 4 gives the square root of 1 +
    // 4 + 4, which is 3.
    m_BoundBox.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);

    // Buffers of the old count would be overrun by WriteInstances or drawn with the wrong number
    // of quads.
    DeleteObjects();
    return 1;
}

// ---- device buffers ----

int _ParticleFire::RestoreObjects()
{
    // Existing buffers are taken as fitting, so a changed setting shows only after DeleteObjects.
    if (m_pTemplateBuffer)
        return 1;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    // A fire of no particles has nothing to draw: a buffer of no bytes
    // cannot be made.
    const UINT n = UINT(m_Particles.size());
    if (!d3d || n == 0)
        return 0;
    // The low word holds the shader version, 0x0300 for 3.0. Direct3D 9 instancing needs vertex
    // shader 3.0.
    m_bInstancing = (device->GetCaps().VertexShaderVersion & 0xFFFF) > 0x2FF ? 1 : 0;
    if (!m_pDecl && FAILED(d3d->CreateVertexDeclaration(kDeclaration, &m_pDecl.p)))
        return 0;

    // With instancing the device repeats one quad, and each particle needs one record. Without it
    // each particle has its own quad and its record once per corner: 100 particles take 400
    // template vertices and 400 records instead of 4 and 100.
    const UINT quads = m_bInstancing ? 1 : n;
    const UINT copies = m_bInstancing ? 1 : 4;
    // A 16-bit index reaches 65536 vertices, at four per particle 16384 particles. The instanced
    // quad has only four vertices and never needs more.
    const bool wide = !m_bInstancing && n > kMaxParticles16;
    // Built in locals: after a failure the members stay empty, and the pointers release what was
    // already made.
    ATL::CComPtr<IDirect3DVertexBuffer9> templates, instances;
    ATL::CComPtr<IDirect3DIndexBuffer9> indices;
    if (FAILED(d3d->CreateVertexBuffer(quads * 4 * sizeof(TemplateVertex), D3DUSAGE_WRITEONLY, 0,
                                       D3DPOOL_DEFAULT, &templates.p, nullptr)) ||
        FAILED(d3d->CreateVertexBuffer(n * copies * kInstanceBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                       D3DPOOL_DEFAULT, &instances.p, nullptr)) ||
        FAILED(d3d->CreateIndexBuffer(quads * 6 * (wide ? 4 : 2), D3DUSAGE_WRITEONLY,
                                      wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices.p,
                                      nullptr)))
        return 0;

    const float s = m_fMaxSize;
    // The share of the texture taken by one animation cell: counts of 8 and 4 give 0.125 by 0.25.
    const float u = m_dwXCount ? 1.0f / float(m_dwXCount) : 0.0f;
    const float v = m_dwYCount ? 1.0f / float(m_dwYCount) : 0.0f;
    // The origin is the middle of the lower edge: the quad is 2s wide and 2s high and stands on y
    // = 0.
    const TemplateVertex quad[4] = {
        {-s, 0, 0, 0, 0, -1, 0xFFFFFFFFu, 0, v},
        {-s, 2 * s, 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0},
        {s, 0, 0, 0, 0, -1, 0xFFFFFFFFu, u, v},
        {s, 2 * s, 0, 0, 0, -1, 0xFFFFFFFFu, u, 0},
    };
    {
        model::io::LockedBuffer<IDirect3DVertexBuffer9> to(templates, 0, 0, 0);
        model::io::LockedBuffer<IDirect3DIndexBuffer9> ix(indices, 0, 0, 0);
        if (!to || !ix)
            return 0;
        auto* vertex = static_cast<TemplateVertex*>(to.Data());
        for (UINT q = 0; q < quads; ++q)
            std::memcpy(vertex + size_t(q) * 4, quad, sizeof(quad));
        for (UINT q = 0; q < quads; ++q)
        {
            const uint32_t b = q * 4;
            // Two triangles share the edge from b + 1 to b + 2 and have the same winding. Quad 2
            // gets 8, 9, 10 and 10, 9, 11.
            const uint32_t six[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
            for (int k = 0; k < 6; ++k)
            {
                if (wide)
                    static_cast<uint32_t*>(ix.Data())[size_t(q) * 6 + k] = six[k];
                else
                    static_cast<uint16_t*>(ix.Data())[size_t(q) * 6 + k] = uint16_t(six[k]);
            }
        }
    }
    // Set last and together, because m_pTemplateBuffer alone tells Render and this method that all
    // three buffers exist.
    m_pTemplateBuffer = templates;
    m_pInstanceBuffer = instances;
    m_pIndexBuffer = indices;
    return 1;
}

// Buffers in D3DPOOL_DEFAULT have to be released before a Direct3D 9 device can be reset. The
// particles stay, so the next Render can rebuild everything.
int _ParticleFire::DeleteObjects()
{
    m_pTemplateBuffer.Release();
    m_pInstanceBuffer.Release();
    m_pIndexBuffer.Release();
    m_pDecl.Release();
    return 1;
}

int _ParticleFire::FinalCleanup()
{
    DeleteObjects();
    m_pTexture = nullptr;
    ResChain::FinalCleanup();
    return 1;
}

// ---- drawing ----

bool _ParticleFire::WriteInstances()
{
    void* to = nullptr;
    if (FAILED(m_pInstanceBuffer->Lock(0, 0, &to, D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) || !to)
        return false;
    auto* out = static_cast<uint8_t*>(to);
    // Must match the copies RestoreObjects sized the buffer for. m_Particles must not have grown
    // since either, or the loop writes past the end.
    const int copies = m_bInstancing ? 1 : 4;
    for (const VertexInfo& p : m_Particles)
        for (int k = 0; k < copies; ++k, out += kInstanceBytes)
            std::memcpy(out, &p, kInstanceBytes);
    m_pInstanceBuffer->Unlock();
    return true;
}

int _ParticleFire::Render(const K3Vector3& position)
{
    if (!m_pTemplateBuffer)
        RestoreObjects();
    // A fire without particles ends here on each call.
    if (!m_pTemplateBuffer)
        return 0;

    const float now = Now();
    const float step = StepInterval();
    // A paused fire resumes where it stopped: the time of the pause moves
    // every clock and every death, so nothing dies of it.
    if (now - m_fLastTime > 10.0f * step)
    {
        // With a step of 0.25, a last step at 5 and now at 8.25, the shift is 3. The last step
        // moves to 8 and the next to 8.25, so exactly one step is due.
        const float shift = (now - m_fLastTime) - step;
        m_fLastTime += shift;
        m_fSimTime += shift;
        for (VertexInfo& p : m_Particles)
            p.death += shift;
    }
    // Steps beyond the limit wait for later frames.
    CatchUp(now, kMaxCatchUpSteps);

    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    _ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    const E_MODEL_FLAG flags = m_b3DFire ? MODEL_FLAG_TWEEN : MODEL_FLAG_NONE;
    _Shader* shader = shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, flags, 0, m_dwShader, 0) : nullptr;
    _Technique* technique = shader && shader->m_pEffect ? shader->get_Technique(0) : nullptr;
    // The simulation has already moved on, but no device state has been touched yet.
    if (!d3d || !technique)
        return 0;

    // A billboard: the camera's own axes, at the fire's place.
    K3Matrix4 world = K3Matrix4::IDENTITY;
    if (_StateMachine* states = device->GetStateMachine())
        world = states->GetInverseView();
    // The fourth row holds the camera's position. Replacing it keeps only the rotation.
    world._41 = position.x;
    world._42 = position.y;
    world._43 = position.z;
    // Done before the state changes, so a failed lock leaves the device as it was.
    if (!WriteInstances())
        return 0;

    const UINT n = UINT(m_Particles.size());
    device->SetWorldTransform(world);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->set_Texture(0, m_pTexture.get());
    device->set_VertexDeclaration(m_pDecl);
    d3d->SetStreamSource(0, m_pTemplateBuffer, 0, sizeof(TemplateVertex));
    d3d->SetStreamSource(1, m_pInstanceBuffer, 0, kInstanceBytes);
    d3d->SetIndices(m_pIndexBuffer);
    ID3DXEffect* effect = shader->m_pEffect;
    const D3DXVECTOR4 aniCount(float(m_dwXCount), float(m_dwYCount), 0.0f, 0.0f);
    effect->SetVector("g_vAniCount", &aniCount);
    if (m_bInstancing)
    {
        // Stream 0 is drawn n times, and stream 1 moves on by one record per copy.
        d3d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | n);
        d3d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    }
    const UINT passes = technique->Begin(device, 0);
    for (UINT pass = 0; pass < passes; ++pass)
    {
        effect->BeginPass(pass);
        if (m_bInstancing)
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 0, 4, 0);
        else
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, n * 2, 0, 0, n * 4, 0);
        effect->EndPass();
    }
    if (passes)
        technique->End(device);
    if (m_bInstancing)
    {
        // The frequencies stay set on the device and would distort later draws that use these
        // streams.
        d3d->SetStreamSourceFreq(0, 1);
        d3d->SetStreamSourceFreq(1, 1);
    }
    return 1;
}

// ---- the node ----

int _ParticleFire::Save(XbcNodeWriter* node, int saveVertex) const
{
    if (!node)
        return 0;
    // Load refuses a node with another magic and reads the values back under the names used here.
    node->SetMagic(kParticleFireMagic);
    node->SetValueI("Emitter", m_nEmitter);
    node->SetValueI("3DFire", m_b3DFire);
    node->SetValueF("Offset", m_fOffset);
    node->SetValueF("MinSpeed", m_fMinSpeed);
    node->SetValueF("AddSpeed", m_fAddSpeed);
    node->SetValueF("MinLife", m_fMinLife);
    node->SetValueF("AddLife", m_fAddLife);
    node->SetValueF("MaxSize", m_fMaxSize);
    node->SetValueF("UpForce", m_fUpForce);
    node->SetValueF("BaseUpForce", m_fBaseUpForce);
    node->SetValueF("Centripetal", m_fCentripetal);
    node->SetValueF("InitTime", m_fInitTime);
    node->SetValueF("Interval", m_fInterval);
    node->SetValueI("Level", int32_t(m_dwLevel));
    node->SetValueData("Count", m_vCount);
    node->SetValueI("XCount", int32_t(m_dwXCount));
    node->SetValueI("YCount", int32_t(m_dwYCount));
    node->SetValueData("BoundBox", m_BoundBox);
    // The saved deaths lie on this clock. Load needs it to move them to the time of its own run.
    node->SetValueF("LastTime", m_fLastTime);
    if (m_pTexture)
    {
        const char* name = m_pTexture->GetName();
        node->SetValueS("Texture",
                        _qfxFileGetName(name && *name ? name : static_cast<const char*>(m_strTextureFile)));
    }
    // The particles are written as raw memory, so a change to VertexInfo makes blocks saved
    // earlier unusable.
    if (saveVertex)
    {
        node->SetValueI("SaveVertex", saveVertex);
        node->m_data.SetLength(0);
        node->m_data.Seek(0, VFile_Base::begin);
        if (!model::io::WriteAll(node->m_data, m_Particles.data(), m_Particles.size() * sizeof(VertexInfo)))
            return 0;
    }
    return 1;
}

int _ParticleFire::Load(XbcNode* node)
{
    if (!node)
        return 0;
    int64_t magic = 0;
    node->GetMagic(magic);
    if (magic != kParticleFireMagic)
        return 0;
    // Every value first: one of another type throws before anything of the
    // fire changed.
    int32_t emitter = 0, threeD = 0, saveVertex = 0;
    float offset = 0, minSpeed = 0, addSpeed = 0, minLife = 0, addLife = 0, maxSize = 0, upForce = 0,
          baseUp = 0, centripetal = 0, initTime = 0, interval = 0, lastTime = 0;
    uint32_t level = 0, xCount = 0, yCount = 0;
    K3Vector3 count(0, 0, 0);
    K3RadiusBox3 box{};
    qfx_singlebyte::XString texture;
    node->GetValueI("Emitter", emitter);
    node->GetValueI("3DFire", threeD);
    node->GetValueF("Offset", offset);
    node->GetValueF("MinSpeed", minSpeed);
    node->GetValueF("AddSpeed", addSpeed);
    node->GetValueF("MinLife", minLife);
    node->GetValueF("AddLife", addLife);
    node->GetValueF("MaxSize", maxSize);
    node->GetValueF("UpForce", upForce);
    node->GetValueF("BaseUpForce", baseUp);
    node->GetValueF("Centripetal", centripetal);
    node->GetValueF("InitTime", initTime);
    node->GetValueF("Interval", interval);
    node->GetValueDW("Level", level);
    node->GetValueData("Count", count);
    node->GetValueDW("XCount", xCount);
    node->GetValueDW("YCount", yCount);
    node->GetValueData("BoundBox", box);
    node->GetValueF("LastTime", lastTime);
    node->GetValueS("Texture", texture);
    node->GetValueI("SaveVertex", saveVertex);

    m_nEmitter = emitter;
    m_b3DFire = threeD;
    m_fOffset = offset;
    m_fMinSpeed = minSpeed;
    m_fAddSpeed = addSpeed;
    m_fMinLife = minLife;
    m_fAddLife = addLife;
    m_fMaxSize = maxSize;
    m_fUpForce = upForce;
    m_fBaseUpForce = baseUp;
    m_fCentripetal = centripetal;
    m_fInitTime = initTime;
    m_fInterval = interval;
    m_dwLevel = level;
    m_vCount = count;
    m_dwXCount = xCount;
    m_dwYCount = yCount;
    m_BoundBox = box;
    m_fLastTime = lastTime;
    if (texture.IsEmpty())
    {
        m_pTexture = nullptr;
        m_strTextureFile = texture;
    }
    else
        set_TextureFile(texture);

    // The saved particles resume only when the block holds all of them, the
    // count clamped as for a new fire.
    const uint32_t n = Count();
    bool resumed = false;
    if (saveVertex)
    {
        // Count uses the level and counts assigned above, so this has to follow them.
        model::io::DataBlock block(node);
        if (block.Holds(uint64_t(n) * sizeof(VertexInfo)))
        {
            m_Particles.resize(n);
            if (n)
                std::memcpy(static_cast<void*>(m_Particles.data()), block.Data(),
                            size_t(n) * sizeof(VertexInfo));
            resumed = true;
        }
    }
    // A new start also replaces the box and clock just read. A resumed fire keeps the saved box.
    if (!resumed)
        return InitObjects();

    const float now = Now();
    // Saved at 100 and loaded at 12, the shift is -88: a death at 101.5 becomes 13.5, still 1.5
    // seconds away.
    const float away = std::isfinite(lastTime) ? now - lastTime : 0.0f;
    for (VertexInfo& p : m_Particles)
        p.death += away;
    m_fSimTime = now;
    // One step back, so that the step due now gets a dt of a single step.
    m_fLastTime = now - StepInterval();
    DeleteObjects();
    return 1;
}
} // namespace k3d
