// The rain belt and the rain model: drops placed at random in a disc,
// restarted when they expire, drawn by the effect from two streams.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "../particle/propertyvars.h"
#include "../shadow/shadowvars.h"
#include "k3deye.h"
#include "k3measure.h"
#include "k3drain.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "k3dtexturemgr.h"

namespace k3d
{
namespace
{
// These factors turn a draw of 32767 into 1 and into a full turn.
constexpr float kRandScale = 1.0f / 32767.0f;
constexpr float kAngleScale = 0.00019175345f; // 2π / 32767

// Stream 0 holds the corner of the quad and stream 1 the drop it belongs to. Both are read once
// per vertex, so a drop's data has to be repeated for its four corners. The offsets must agree
// with the layouts of TemplateVertex and InstanceVertex, whose sizes Render passes as the strides.
const D3DVERTEXELEMENT9 kDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {1, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    D3DDECL_END(),
};

// The whole vector is copied from the start of the buffer, so the buffer must have been created at
// least as large as the vector's data.
template <class T> bool Fill(IDirect3DVertexBuffer9* buffer, const stl::qfx_vector<T>& from, DWORD flags)
{
    void* to = nullptr;
    if (FAILED(buffer->Lock(0, 0, &to, flags)) || !to)
        return false;
    std::memcpy(to, from.data(), from.size() * sizeof(T));
    buffer->Unlock();
    return true;
}
} // namespace

_RainBelt::_RainBelt(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

_RainBelt::~_RainBelt()
{
    DeleteObjects();
    if (_Device* device = GetDevice())
        device->DelResourceObject(this);
}

// The timer's count is scaled by 0.001 in double and only then cut to float, which keeps more of a
// large count. With no device or timer the time stays at 0.
float _RainBelt::Clock() const
{
    _Device* device = GetDevice();
    SeriesTimer* timer = device ? device->get_MgrTimer() : nullptr;
    return timer ? float(double(timer->GetTime()) * 0.001) : 0.0f;
}

void _RainBelt::Place(InstanceVertex& drop) const
{
    // The square root spreads the drops evenly over the disc's area. A draw of 0.25 gives half the
    // range, so a quarter of the drops fall in the inner half, which is a quarter of the area.
    // Without it they would crowd at the centre.
    const float r = std::sqrt(float(__rand()) * kRandScale) * m_fRange;
    const float a = float(__rand()) * kAngleScale;
    drop.x = std::cos(a) * r;
    drop.y = 0.0f;
    drop.z = std::sin(a) * r;
}

// Rebuilds the drops in memory and drops the device buffers, which RestoreObjects makes again at
// the next draw. It must run after any change to the count, the sizes, the speed, the life or the
// range, since these are written into the arrays here.
int _RainBelt::InitObjects(uint32_t count, const char* effect)
{
    count = std::min(count, kMaxDrops);
    // The billboard reaches the effect as "LightMatrix", which must be
    // known before the effect is analysed.
    _RegisterShadowVars();
    _Device* device = GetDevice();
    if (_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr)
        m_dwShader = shaders->RegisterFX(effect && *effect ? effect : "rainbelt.fx");

    // The corners are bottom left, top left, bottom right and top right; the indices in
    // RestoreObjects rely on this order. The top edge sits at m_fHeight and the bottom one
    // m_fLength below it.
    const TemplateVertex quad[4] = {
        {-m_fRadius, m_fHeight - m_fLength, 0, 0xFF000000u, 0, 1},
        {-m_fRadius, m_fHeight, 0, 0xFF000000u, 0, 0},
        {m_fRadius, m_fHeight - m_fLength, 0, 0xFF000000u, 1, 1},
        {m_fRadius, m_fHeight, 0, 0xFF000000u, 1, 0},
    };
    m_Templates.resize(size_t(count) * 4);
    for (size_t i = 0; i < m_Templates.size(); ++i)
        m_Templates[i] = quad[i % 4];

    m_fCurTime = Clock();
    m_Instances.resize(size_t(count) * 4);
    for (size_t q = 0; q < count; ++q)
    {
        InstanceVertex drop;
        Place(drop);
        // The factor runs from 1.2 down to 0.8, so a speed of 10 gives drops between 8 and 12.
        drop.speed = m_fSpeed * (1.2f - float(__rand()) * 0.4f * kRandScale);
        drop.life = m_fLife;
        // The start is set back by a random part of the life, so that the drops do not all expire
        // in the same frame. With a life of 2 and a draw of one half, the drop began 1 second ago
        // and restarts in 1 second.
        drop.start = m_fCurTime - m_fLife * float(__rand()) * kRandScale;
        std::fill_n(m_Instances.begin() + ptrdiff_t(q * 4), 4, drop);
    }
    // The old buffers were sized for the former count. Releasing the declaration as well is what
    // lets RestoreObjects run again, since it returns at once while m_pDecl is set.
    DeleteObjects();
    return 1;
}

bool _RainBelt::WriteInstances()
{
    return m_pInstanceBuffer && !m_Instances.empty() && Fill(m_pInstanceBuffer.p, m_Instances, 0);
}

// Restarts the expired drops in the memory copy and uploads that copy once at the end, only if
// something changed. Movement between restarts is not computed here; the effect gets the speed,
// life and start of each drop.
int _RainBelt::FlushVertex(_Camera*)
{
    m_fCurTime = Clock();
    bool restarted = false;
    for (size_t q = 0; q + 3 < m_Instances.size(); q += 4)
    {
        // The first of the four copies speaks for the drop, as all four are written together. A
        // restarted drop gets a new place and start but keeps its speed and life.
        InstanceVertex drop = m_Instances[q];
        if (drop.start + drop.life >= m_fCurTime)
            continue;
        Place(drop);
        drop.start = m_fCurTime;
        std::fill_n(m_Instances.begin() + ptrdiff_t(q), 4, drop);
        restarted = true;
    }
    if (restarted)
        WriteInstances();
    return 1;
}

int _RainBelt::RestoreObjects()
{
    if (m_pDecl)
        return 1;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    // A belt of no drops has nothing to restore: a buffer of no bytes
    // cannot be made.
    if (!d3d || m_Templates.empty())
        return 0;
    // The template buffer is made last and released again if its fill fails, so Render can take
    // its presence as proof that the index and instance buffers were made too.
    if (FAILED(d3d->CreateVertexDeclaration(kDeclaration, &m_pDecl.p)))
        return 0;
    const UINT quads = UINT(m_Templates.size() / 4);
    // Each quad takes six 4-byte indices, hence 24 bytes. Indices of 16 bits would reach only
    // 16384 drops.
    if (FAILED(d3d->CreateIndexBuffer(quads * 24, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                      &m_pIndexBuffer.p, nullptr)))
        return 0;
    void* to = nullptr;
    if (FAILED(m_pIndexBuffer->Lock(0, 0, &to, 0)) || !to)
        return 0;
    auto* index = static_cast<uint32_t*>(to);
    for (UINT q = 0; q < quads; ++q, index += 6)
    {
        const uint32_t b = q * 4;
        // The two triangles share the diagonal between corners 1 and 2. The second drop, with b at
        // 4, gets 4, 5, 6 and 6, 5, 7.
        const uint32_t six[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        std::memcpy(index, six, sizeof(six));
    }
    m_pIndexBuffer->Unlock();
    if (FAILED(d3d->CreateVertexBuffer(UINT(m_Instances.size() * sizeof(InstanceVertex)),
                                       D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                       &m_pInstanceBuffer.p, nullptr)) ||
        !WriteInstances())
        return 0;
    if (FAILED(d3d->CreateVertexBuffer(UINT(m_Templates.size() * sizeof(TemplateVertex)), D3DUSAGE_WRITEONLY,
                                       0, D3DPOOL_DEFAULT, &m_pTemplateBuffer.p, nullptr)) ||
        !Fill(m_pTemplateBuffer.p, m_Templates, 0))
    {
        m_pTemplateBuffer.Release();
        return 0;
    }
    return 1;
}

int _RainBelt::DeleteObjects()
{
    // These buffers live in the default pool, which Direct3D 9 requires to be released before the
    // device can be reset. The arrays in memory stay, so the same drops can be restored
    // afterwards.
    m_pTemplateBuffer.Release();
    m_pInstanceBuffer.Release();
    m_pIndexBuffer.Release();
    m_pDecl.Release();
    return 1;
}

int _RainBelt::FinalCleanup()
{
    DeleteObjects();
    ResChain::FinalCleanup();
    return 1;
}

int _RainBelt::Render(_Camera* camera, uint32_t count)
{
    if (!count)
        return 1;
    if (!m_pDecl)
        RestoreObjects();
    if (!m_pTemplateBuffer)
        return 0;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    _ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    _Shader* shader =
        shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, MODEL_FLAG_NONE, 0, m_dwShader, 0) : nullptr;
    _Technique* technique = shader ? shader->get_Technique(0) : nullptr;
    if (!d3d || !technique || !shader->m_pEffect)
        return 1;
    // A caller may ask for more drops than there are, as DrawSubset does with 0x7FFFFFFF to mean
    // all of them.
    const UINT drops = std::min(count, get_DropCount());
    device->set_VertexDeclaration(m_pDecl);
    // The drops are drawn around the origin of the world; DrawSubset ignores the matrix it is
    // given.
    device->SetWorldTransform(K3Matrix4::IDENTITY);
    device->set_Texture(0, m_pTexture.get());
    // This is the billboard matrix the effect reads as "LightMatrix". Without a camera the device
    // keeps the one it had.
    if (camera)
        device->m_matLight = camera->m_matHorizontal;
    const D3DXVECTOR4 wind(m_vWind.x, m_vWind.y, m_vWind.z, 0.0f);
    // The wind is set before BeginPass, because a D3DX effect changed inside a pass would need
    // CommitChanges before the draw. Being sent at every Render, it needs no rebuild of the drops.
    shader->m_pEffect->SetVector("g_vWind", &wind);
    d3d->SetStreamSource(0, m_pTemplateBuffer, 0, sizeof(TemplateVertex));
    d3d->SetStreamSource(1, m_pInstanceBuffer, 0, sizeof(InstanceVertex));
    d3d->SetIndices(m_pIndexBuffer);
    const UINT passes = technique->Begin(device, 0);
    for (UINT pass = 0; pass < passes; ++pass)
    {
        shader->m_pEffect->BeginPass(pass);
        // Each drop counts as two triangles and four vertices.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, drops * 2, 0, 0, drops * 4, 0);
        shader->m_pEffect->EndPass();
    }
    if (passes)
        technique->End(device);
    return 1;
}

// ---- the model ----

_RainModel::_RainModel(_Device* device, VIUnknown* outer) : _MyRenderAble(outer), m_Belt(device, this)
{
    // A starting count, used until a change of a property calls ReInit, which takes the count from
    // DropCount. The null name selects "rainbelt.fx".
    m_Belt.InitObjects(5000, nullptr);
}

_RainModel::~_RainModel() = default;

int _RainModel::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_RainModel))
    {
        AddRef();
        *out = this;
        return 1;
    }
    return _MyRenderAble::QueryInterface(iid, out);
}

uint32_t _RainModel::DropCount() const
{
    // The sum is done in double. With x 1000, y 500, z 100 and a detail level of 3 it gives 1000 +
    // 1500 + 900 = 3400 drops.
    const double d = double(m_nDetail);
    const double n = double(m_fX) + double(m_fY) * d + double(m_fZ) * d * d;
    // Negative, huge and not-a-number products stay inside the belt's
    // limit.
    if (!(n > 0.0))
        return 0;
    // The limit is tested before the cast, since converting a double too large for uint32_t is
    // undefined.
    if (n >= double(_RainBelt::kMaxDrops))
        return _RainBelt::kMaxDrops;
    return uint32_t(n);
}

void _RainModel::ReInit()
{
    m_Belt.InitObjects(DropCount(), nullptr);
}

const qfx_singlebyte::XString& _RainModel::set_TextureFile(const qfx_singlebyte::XString& name)
{
    // The name is kept even when there is no device to load it with. An empty name takes the
    // texture away.
    m_Belt.TextureFile = name;
    _Device* device = m_Belt.GetDevice();
    _MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    m_Belt.m_pTexture = textures && !name.IsEmpty()
                            ? textures->LoadTexture(name, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT)
                            : REF<_Texture>();
    return m_Belt.TextureFile;
}

int _RainModel::DrawSubset(_Device* device, const K3Matrix4&, _RenderArgument&)
{
    if (!m_Belt.m_pDecl)
        m_Belt.RestoreObjects();
    if (!m_Belt.HasBuffers())
        return 0;
    _StateMachine* states = device ? device->GetStateMachine() : nullptr;
    _Camera* camera = states ? states->get_Camera() : nullptr;
    // Expired drops are restarted before the draw, so that the buffer holds their new places when
    // Render uses it.
    m_Belt.FlushVertex(camera);
    return m_Belt.Render(camera, 0x7FFFFFFF);
}

ATL::CComPtr<IPropertyExtraction> _RainModel::CreatePropertyExtraction()
{
    using namespace particleprops;
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    _RainBelt& b = m_Belt;
    set->Add(
        "DetailLevel", "细节参数(d)", [this] { return UnsignedText(m_nDetail); },
        [this](const char* t)
        {
            // The detail level enters the count, so the whole belt is built again and every drop
            // gets a new place.
            m_nDetail = ReadUnsigned(t);
            ReInit();
        },
        "这个值将在实际运行的时候调整", "Slider", "Min=0,Max=9");
    set->Add(
        "MaxCount", "总的粒子数", [this] { return VectorText(K3Vector3(m_fX, m_fY, m_fZ)); },
        [this](const char* t)
        {
            K3Vector3 v(m_fX, m_fY, m_fZ);
            ReadVector(t, v);
            m_fX = v.x, m_fY = v.y, m_fZ = v.z;
            ReInit();
        },
        "最终个数=x+y*d+z*d*d");
    set->Add(
        "Wind", "风力", [&b] { return VectorText(b.m_vWind); },
        [&b](const char* t)
        {
            // The wind blows level: only x and z are taken.
            K3Vector3 v = b.m_vWind;
            ReadVector(t, v);
            b.m_vWind.x = v.x;
            b.m_vWind.z = v.z;
        });
    struct Number
    {
        const char* id;
        const char* name;
        float* field;
        const char* rule;
    };
    const Number numbers[] = {
        {"Speed", "速度", &b.m_fSpeed, nullptr},   {"Life", "生命", &b.m_fLife, nullptr},
        {"Range", "范围", &b.m_fRange, nullptr},   {"Height", "高度", &b.m_fHeight, nullptr},
        {"Length", "长度", &b.m_fLength, nullptr}, {"Radius", "半径", &b.m_fRadius, "DisableAlpha=1"},
    };
    for (const Number& n : numbers)
    {
        // The pointer is copied out because the table is local to this function, while the lambdas
        // live on in the set and need the belt's field itself.
        float* field = n.field;
        set->Add(
            n.id, n.name, [field] { return FloatText(*field); },
            [this, field](const char* t)
            {
                *field = ReadFloat(t);
                ReInit();
            },
            nullptr, nullptr, n.rule);
    }
    set->Add(
        "TextureFile", "动画纹理", [&b] { return b.TextureFile; },
        [this](const char* t) { set_TextureFile(Text(t)); }, nullptr, "TextureFile",
        "Filter='Texture files|*.bmp;*.jpg;*.dds;*.tga;*.dib;*.png;*.tiff;*.jpeg;*.ppm;*.hdr|All "
        "files(*.*)|*.*||'");
    return Properties::Done(std::move(set));
}
} // namespace k3d
