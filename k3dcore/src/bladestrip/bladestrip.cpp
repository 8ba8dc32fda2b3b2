// The blade strip: sampling with Catmull-Rom tangents, Hermite subdivision
// with spread expiry stamps, expiry and drawing from user memory, and the
// blade node ("KMS BLAD").
#include <cmath>
#include <cstring>
#include <exception>

#include "k3dbladestrip.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "model/modelio.h"
#include "qfxhelper.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
float Distance(const K3Vector3& a, const K3Vector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The segment count of a gap d: the quotient truncated to 64 bits, its low
// 32 bits plus 1, so a negative quotient wraps to a huge count that the
// cap takes. A quotient that is not finite counts as 0; one beyond the
// 64-bit range saturates (it is past the cap either way).
uint32_t Segments(float d, float maxDistance)
{
    // A gap of 2.5 with maxDistance 1 gives q = 2.5, whole = 2 and so 3 segments; a gap of 0.9
    // gives 1. A maxDistance of 0 makes q infinite or NaN, which leaves whole at 0 and yields a
    // single segment.
    const float q = d / maxDistance;
    int64_t whole = 0;
    if (std::isfinite(q))
    {
        // Casting a float outside the int64_t range is undefined in C++, so such quotients are
        // answered before the cast below.
        if (q >= 9.2233720e18f || q <= -9.2233720e18f)
            return _BladeStripImpl::kMaxSegments;
        whole = int64_t(q);
    }
    return uint32_t(uint64_t(whole)) + 1u;
}

// One edge's cubic Hermite curve from P0 (tangent V0) to P1 (tangent V1).
struct Hermite
{
    // The coefficients of a*t^3 + b*t^2 + c*t + d. At t = 0 the value is P0 with slope V0; at t =
    // 1 the terms add up to P1 and the slope to V1. In one dimension, P0 = 0, P1 = 1 and both
    // tangents 1 give a = b = 0 and c = 1, a straight line.
    Hermite(const K3Vector3& p0, const K3Vector3& v0, const K3Vector3& p1, const K3Vector3& v1)
        : a(p0 * 2.0f - p1 * 2.0f + v0 + v1), b(p1 * 3.0f - p0 * 3.0f - v0 * 2.0f - v1), c(v0), d(p0)
    {
    }
    K3Vector3 At(float t) const { return ((a * t + b) * t + c) * t + d; }
    K3Vector3 a, b, c, d;
};
} // namespace

_BladeStripImpl::_BladeStripImpl(_Device* device, VIUnknown* outer) : ResChain(device, outer)
{
    prevTime = Now();
    // Alpha-test reference 4 with the test off, blended, two-sided, no
    // depth writes, priority 3 in layer 0, one stage.
    mtl.m_dwRefColor = 0x04000000u;
    MtlDesc& d = mtl.Mtl;
    d.dwTextureStage = 1;
    d.dwOrder = 3;
    d.set_Alpha(true);
    d.set_AlphaTest(false);
    d.set_DoubleFace(true);
    d.set_ZWrite(2);
    mtl.m_uShader = 0;
    mtl.m_uTechnique = 0;
    for (auto& row : history)
        row[0] = row[1] = K3Vector3(0, 0, 0);
}

// The device is asked for again here and may be gone by now, in which case there is nothing to
// deregister from.
_BladeStripImpl::~_BladeStripImpl()
{
    if (_Device* device = GetDevice())
        device->DelResourceObject(this);
}

// An id of 0 is taken as a request for this object itself; other ids, and a null out, go on to
// ResChain.
int _BladeStripImpl::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_BladeStripImpl))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

// Drops the trail but keeps the previous pair and the sample history, so the next pair pushed is
// still joined to the last one; Reset clears both. The base's result is not passed on.
int _BladeStripImpl::FinalCleanup()
{
    vertices.clear();
    ResChain::FinalCleanup();
    return 1;
}

// The clock behind both the expiry stamps and the expiry test, cut to 32 bits. Without a device or
// timer it stays at 0, so pairs pushed then with a timeOut above 0 do not expire while that lasts.
uint32_t _BladeStripImpl::Now() const
{
    _Device* device = GetDevice();
    SeriesTimer* timer = device ? device->get_MgrTimer() : nullptr;
    return timer ? uint32_t(timer->GetTime()) : 0u;
}

// Used when the source or the settings of the strip change (set_Sampler, Load), so that new
// samples are not bridged to the old trail.
void _BladeStripImpl::Reset()
{
    Reset_Pos_Velocity();
    vertices.clear();
}

// Forgets the sampling state but leaves the vertices. The next pair given to PushPV2 then only
// marks a starting point and appends nothing.
void _BladeStripImpl::Reset_Pos_Velocity()
{
    hasPrevious = 0;
    sampleCount = 0;
    boundBox = K3RadiusBox3::FULLBOX;
}

// Feeds PushPV2 from bare positions, one sample late, because a tangent needs the neighbour on
// each side. The first two calls only fill the history; the third pushes the second sample, and as
// that is the first pair PushPV2 sees, vertices appear with the fourth call at the earliest.
void _BladeStripImpl::PushP4(const K3Vector3& first, const K3Vector3& second)
{
    if (sampleCount < 2)
    {
        history[sampleCount][0] = first;
        history[sampleCount][1] = second;
        ++sampleCount;
        return;
    }
    // The tangent at the middle sample from its two neighbours.
    const K3Vector3 ta = (first - history[0][0]) * 0.5f;
    // With one coordinate at 0, 1 and 3 in successive samples, the tangent at 1 is (3 - 0) * 0.5 =
    // 1.5.
    const K3Vector3 tb = (second - history[0][1]) * 0.5f;
    // This must come before the history is shifted, since PushPV2 takes references into
    // history[1].
    PushPV2(history[1][0], ta, history[1][1], tb);
    history[0][0] = history[1][0];
    history[0][1] = history[1][1];
    history[1][0] = first;
    history[1][1] = second;
}

// Adds one cross-section of the trail: v is 0 on the first edge and 1 on the second, while u stays
// 0 until Render numbers it. Adding in twos keeps the vertex count even, which the steps of 2 in
// Render rely on.
void _BladeStripImpl::Append(const K3Vector3& a, const K3Vector3& b, uint32_t stamp)
{
    vertices.push_back(VVertex_PDT{a, stamp, 0.0f, 0.0f});
    vertices.push_back(VVertex_PDT{b, stamp, 0.0f, 1.0f});
}

// Takes one pair of edge points with tangents, grows the box and joins the pair to the last
// accepted one by a straight piece or a subdivided curve. After a reset the first pair is only
// remembered.
void _BladeStripImpl::PushPV2(const K3Vector3& a, const K3Vector3& ta, const K3Vector3& b,
                              const K3Vector3& tb)
{
    // The box of a reset starts over with the first new points.
    if (boundBox.min.x == -1000000.0f)
        boundBox = K3RadiusBox3::EMPTYBOX;
    // The box takes in the pair even if the distance test below then drops it, and it only grows:
    // pairs that expire in Render do not shrink it.
    K3RadiusBox3& box = boundBox;
    for (const K3Vector3* p : {&a, &b})
    {
        box.min.x = std::min(box.min.x, p->x);
        box.min.y = std::min(box.min.y, p->y);
        box.min.z = std::min(box.min.z, p->z);
        box.max.x = std::max(box.max.x, p->x);
        box.max.y = std::max(box.max.y, p->y);
        box.max.z = std::max(box.max.z, p->z);
    }
    box.center = (box.min + box.max) * 0.5f;
    // Half the box diagonal. A box from (0,0,0) to (2,4,4) has its centre at (1,2,2) and a radius
    // of 3.
    box.radius = Distance(box.min, box.center);

    // Read once, so that the stamps of this pair and the prevTime kept for the next one agree.
    const uint32_t now = Now();
    if (hasPrevious)
    {
        // Both gaps are measured from the last accepted pair, because the early return leaves
        // prevFirst, prevSecond and prevTime alone. With minDistance 1 and steady steps of 0.4,
        // the pairs at 0.4 and 0.8 are dropped and the one at 1.2 is accepted.
        const float da = Distance(a, prevFirst);
        const float db = Distance(b, prevSecond);
        // Slow movement accumulates until one edge has gone far enough.
        if (da < minDistance && db < minDistance)
            return;
        // The edge that moved further sets the count for both. The two edges need the same number
        // of points, since vertices are stored in pairs.
        uint32_t segments = Segments(std::max(da, db), maxDistance);
        if (segments == 1)
            Append(a, b, timeOut + now);
        else
        {
            // Bounds what one sample can add to two vertices per allowed segment, however far the
            // blade jumped.
            if (segments >= kMaxSegments)
                segments = kMaxSegments;
            // Each curve starts with the tangent the previous one ended with, so consecutive
            // pieces meet without a kink.
            const Hermite first(prevFirst, prevFirstVelocity, a, ta);
            const Hermite second(prevSecond, prevSecondVelocity, b, tb);
            const float step = 1.0f / float(segments);
            float t = 0.0f;
            for (uint32_t k = 1; k <= segments; ++k)
            {
                t += step;
                // Spreads the elapsed time over the pieces, so that a long jump fades out
                // gradually instead of vanishing at once. With timeOut 500, prevTime 1000, now
                // 1040 and 4 segments the stamps are 1510, 1520, 1530 and 1540; the last equals
                // timeOut + now, as in the single-segment case.
                const uint32_t stamp = (timeOut + prevTime) + ((now - prevTime) * k) / segments;
                // The last pair is the sample itself, free of the rounding
                // of the accumulated t.
                if (k == segments)
                    Append(a, b, stamp);
                else
                    Append(first.At(t), second.At(t), stamp);
            }
        }
    }
    // Reached by the first pair and by accepted ones only; a pair dropped as too near must not
    // move this reference point.
    hasPrevious = 1;
    prevTime = now;
    prevFirst = a;
    prevFirstVelocity = ta;
    prevSecond = b;
    prevSecondVelocity = tb;
}

// Expires old pairs, renumbers u over what is left, sets the device states and draws the whole
// trail as one triangle strip. Returns 1 if it got as far as drawing, 0 if fewer than three
// vertices remain or there is no device.
int _BladeStripImpl::Render(const K3Matrix4& world, unsigned effectIndex, unsigned technique)
{
    if (vertices.size() < 3)
        return 0;
    const uint32_t now = Now();
    // Pairs are appended in time order, so the scan runs from the oldest and stops at the first
    // live one. A pair stamped 1500 is still drawn at 1499 and dropped at 1500.
    size_t expired = 0;
    while (expired + 1 < vertices.size() && vertices[expired].stamp <= now)
        expired += 2;
    if (expired)
        vertices.erase(vertices.begin(), vertices.begin() + ptrdiff_t(std::min(expired, vertices.size())));
    const size_t n = vertices.size();
    // Also keeps the triangle count n - 2 below from wrapping.
    if (n < 3)
        return 0;
    // Recomputed at each draw because expiry and new pairs change n. With 8 vertices du is 0.125
    // and the pairs get u = 1, 0.75, 0.5 and 0.25 from oldest to newest, so the newest pair sits
    // at 2/n and not at 0.
    const float du = 1.0f / float(n);
    for (size_t i = 0; i + 1 < n; i += 2)
        vertices[i].u = vertices[i + 1].u = 1.0f - float(i) * du;

    _Device* device = GetDevice();
    if (!device)
        return 0;
    _ShaderMgr* shaders = device->GetShaderMgr();
    _Shader* shader =
        shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, MODEL_FLAG_NONE, 0, effectIndex, 0) : nullptr;
    // If any link of this chain is missing, tech stays null and the strip is drawn without an
    // effect further down.
    _Technique* tech = shader ? shader->get_Technique(technique) : nullptr;

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x00FFFFFF);
    _StateMgr* states = device->GetStateMgr();
    if (states)
    {
        _StateMgr::SampleState& s = states->m_SampleState;
        // The oldest pair has u = 1 and the edges have v = 0 and 1; with wrapping, linear
        // filtering would mix in texels from the opposite border.
        s.Set(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        s.Set(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        s.Set(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        s.Set(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        s.Set(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        s.Set(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (states)
    {
        // Colour is the texture times the texture factor, while alpha comes from the texture
        // alone, so as set here the alpha part of color plays no role in stage 0.
        _StateMgr::TextStageState& t = states->m_TextStageState;
        t.Set(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        t.Set(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        t.Set(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        t.Set(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        t.Set(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    // The vertices carry an expiry stamp and no colour of their own, so the tint is passed as a
    // device-wide constant.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, color);

    device->set_Texture(0, mtl.m_pTextures[0].get());
    device->SetWorldTransform(world);
    device->set_FVF(VVertex_PDT::FVF);
    device->set_Material(mtl.Mtl.get_Material());
    // Comes after the states above, so whatever it sets takes precedence over them.
    mtl.ApplySetting(device);

    // A strip of n vertices holds n - 2 triangles: 8 vertices give 6.
    const UINT triangles = UINT(n - 2);
    if (!tech || !tech->m_pEffect)
    {
        // Null shaders select the fixed-function pipeline, which is what makes the texture stage
        // states above take effect.
        device->set_VertexShader(nullptr);
        device->set_PixelShader(nullptr);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, vertices.data(), sizeof(VVertex_PDT));
        return 1;
    }
    const UINT passes = tech->Begin(device, 0);
    for (UINT pass = 0; pass < passes; ++pass)
    {
        tech->m_pEffect->BeginPass(pass);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, vertices.data(), sizeof(VVertex_PDT));
        tech->m_pEffect->EndPass();
    }
    // A pass count of 0 is treated as an effect that was not begun, so End is skipped.
    if (passes)
        tech->End(device);
    return 1;
}

// The name is stored whether or not a texture could be loaded. Without a device or texture manager
// the slot is set to null, which also lets go of the former texture.
void _BladeStripImpl::LoadTexture(const char* name)
{
    mtl.TextFile[0] = name ? name : "";
    _Device* device = GetDevice();
    _MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    REF<_Texture> texture;
    if (textures)
        texture = textures->LoadTexture(name ? name : "", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT);
    mtl.m_pTextures[0] = texture;
    if (mtl.Mtl.dwTextureStage < 1)
        mtl.Mtl.dwTextureStage = 1;
}

// ShaderFile keeps what _qfxFileGetName returns, while RegisterFX gets the name as given. The
// index 0xFFFFFFFF marks that no shader is set, for an empty name as well as for a missing device
// or manager.
void _BladeStripImpl::SetShader(const char* name)
{
    mtl.ShaderFile = _qfxFileGetName(name ? name : "");
    if (!name || !*name)
    {
        mtl.m_uShader = 0xFFFFFFFFu;
        return;
    }
    _Device* device = GetDevice();
    _ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    mtl.m_uShader = shaders ? shaders->RegisterFX(name) : 0xFFFFFFFFu;
}

// Reads in two phases, everything into locals first and then into the strip, so each return of 0
// leaves the strip as it was. Exceptions from the value getters pass through to the caller.
int _BladeStripImpl::Load(XbcNode* node)
{
    if (!node)
        return 0;
    int64_t magic = 0;
    node->GetMagic(magic);
    if (magic != kBladeMagic)
        return 0;
    // Every value first: one of another type throws before anything of the
    // strip changed.
    uint32_t alphaRef = 0, life = 0, colour = 0, technique = 0;
    float minD = 0.0f, maxD = 0.0f;
    qfx_singlebyte::XString texture, shader;
    node->GetValueDW("AlphaRef", alphaRef);
    node->GetValueDW("TimeOut", life);
    node->GetValueDW("Color", colour);
    node->GetValueF("MinDistance", minD);
    node->GetValueF("MaxDistance", maxD);
    node->GetValueS("Texture", texture);
    node->GetValueS("Shader", shader);
    node->GetValueDW("Technique", technique);
    MtlDesc settings;
    {
        model::io::DataBlock block(node);
        // A block too short for the settings is refused, not read past.
        if (block.Length() < MtlDesc::kBytes)
            return 0;
        // A raw copy of the same kBytes that Save writes, so a change to the layout of MtlDesc
        // breaks nodes already stored.
        std::memcpy(static_cast<void*>(&settings), block.Data(), MtlDesc::kBytes);
    }
    mtl.m_dwRefColor = alphaRef;
    timeOut = life;
    color = colour;
    minDistance = minD;
    maxDistance = maxD;
    LoadTexture(texture);
    SetShader(shader);
    mtl.m_uTechnique = technique;
    // Assigned after LoadTexture, which may raise dwTextureStage, so the stored block has the last
    // word on the settings.
    mtl.Mtl = settings;
    Reset();
    return 1;
}

// The counterpart of Load: key names, value types and the raw settings must stay in step with it.
// The trail itself is not stored.
int _BladeStripImpl::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetMagic(kBladeMagic);
    node->SetValueDW("AlphaRef", mtl.m_dwRefColor);
    node->SetValueDW("TimeOut", timeOut);
    node->SetValueDW("Color", color);
    node->SetValueF("MinDistance", minDistance);
    node->SetValueF("MaxDistance", maxDistance);
    // The texture name is written only while a texture is held.
    if (mtl.m_pTextures[0])
        node->SetValueS("Texture", mtl.TextFile[0]);
    node->SetValueS("Shader", mtl.ShaderFile);
    node->SetValueDW("Technique", mtl.m_uTechnique);
    node->m_data.Seek(0, VFile_Base::end);
    node->m_data.Write(&mtl.Mtl, MtlDesc::kBytes);
    return 1;
}

// ---- the render-able ----

_BladeStrip::_BladeStrip(_Device* device, VIUnknown* outer) : _MyRenderAble(outer), impl(device, this) {}

// The body runs before the members are destroyed, so the sampler is let go while impl still
// exists.
_BladeStrip::~_BladeStrip()
{
    sampler = nullptr;
}

int _BladeStrip::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_BladeStrip))
    {
        AddRef();
        *out = this;
        return 1;
    }
    return _MyRenderAble::QueryInterface(iid, out);
}

// Takes one sample and adds it to the trail. The sampler's velocity flag tells whether it delivers
// tangents itself or whether PushP4 has to derive them.
void _BladeStrip::Update()
{
    if (!sampler)
        return;
    if (sampler->velocity)
    {
        K3Vector3 a(0, 0, 0), ta(0, 0, 0), b(0, 0, 0), tb(0, 0, 0);
        sampler->SamplePV2(a, ta, b, tb);
        impl.PushPV2(a, ta, b, tb);
        return;
    }
    // The zeros matter: a sampler that has nothing to read may leave its arguments untouched, and
    // the origin is then what gets pushed.
    K3Vector3 a(0, 0, 0), b(0, 0, 0);
    sampler->SampleP4(a, b);
    impl.PushP4(a, b);
}

// With autoUpdate set, each call takes a sample before the base class goes on; without it, the
// owner has to call Update.
ENUM_VISUAL_TYPE _BladeStrip::PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    if (autoUpdate)
        Update();
    // The pipe sorts by the strip's own order word.
    m_Mtl.Mtl.dwOrder = impl.mtl.Mtl.dwOrder;
    return _MyRenderAble::PipeRender(device, world, argument);
}

ENUM_VISUAL_TYPE _BladeStrip::ImmediateRender(_Device* device, const K3Matrix4& world,
                                              _RenderArgument& argument)
{
    if (autoUpdate)
        Update();
    return _MyRenderAble::ImmediateRender(device, world, argument);
}

// Hands out positions (three floats each) or texture coordinates (two floats each), with positions
// winning if both bits are set. The end is clamped: with 8 vertices, a request for 6 to 20 writes
// two entries and returns 1. Indices shift whenever Render drops expired pairs, and u is as the
// last Render left it.
int _BladeStrip::CalcVertex(unsigned long, float* out, unsigned start, unsigned end, unsigned long what,
                            const TimeTick&, unsigned long)
{
    const size_t n = impl.vertices.size();
    if (!out || start >= n)
        return 0;
    const size_t last = std::min<size_t>(end, n);
    if (what & 0x2)
    {
        for (size_t i = start; i < last; ++i, out += 3)
        {
            out[0] = impl.vertices[i].position.x;
            out[1] = impl.vertices[i].position.y;
            out[2] = impl.vertices[i].position.z;
        }
        return 1;
    }
    if (what & 0x100)
    {
        for (size_t i = start; i < last; ++i, out += 2)
        {
            out[0] = impl.vertices[i].u;
            out[1] = impl.vertices[i].v;
        }
        return 1;
    }
    return 0;
}

// The flag picks the strip's own shader and technique over those passed in by the renderer.
int _BladeStrip::DrawSubset(_Device*, const K3Matrix4& world, _RenderArgument& argument)
{
    if (argument.Flags & _RenderArgument::kMaterialShader)
        return impl.Render(world, impl.mtl.m_uShader, impl.mtl.m_uTechnique);
    return impl.Render(world, argument.Shader, argument.Technique);
}

const char* _BladeStrip::set_TextureFile(const char* name)
{
    impl.LoadTexture(name);
    return name;
}

const char* _BladeStrip::set_ShaderFile(const char* name)
{
    impl.SetShader(name);
    return name;
}

// Resets the trail as well, otherwise the first points of the new sampler would be joined to the
// last ones of the old.
_BladeStripSampler* _BladeStrip::set_Sampler(_BladeStripSampler* s)
{
    sampler = s;
    impl.Reset();
    return s;
}

// Turns each failure into null: a missing device or node, a node that Load refuses, and a value of
// the wrong type, which Load reports by throwing. A half-made strip is freed by its REF on the way
// out.
REF<_BladeStrip> _HlpLoadBladeStrip(_Device* device, XbcNode* node)
{
    if (!device || !node)
        return nullptr;
    REF<_BladeStrip> strip(K3_NEW _BladeStrip(device));
    if (!strip)
        return nullptr;
    try
    {
        if (!strip->Load(node))
            return nullptr;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    return strip;
}
} // namespace k3d
