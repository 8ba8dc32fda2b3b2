// MapCTexture: the ground colour textures and the picks under a position.
#include "mapctexture.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "d3d9.h"
#include "ixprobe.h"
#include "k3dtexturemgr.h"
#include "k3dtimetick.h"
#include "k3intersect.h"
#include "k3matrix.h"
#include "k3shape.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "model/framemesh.h"
#include "model/mesh.h"
#include "qfxtrace.h"
#include "system.h"
#include "util/runtables.h"
#include "window.h"
#include "winmsgbox.h"

// Finds the ground triangle below a world position and reads the texels lying there in up to three
// textures. Init copies part 0 of the bound model into member arrays and, when enabled, builds an
// octree over them; PickTexel then drops a vertical probe, gets texture coordinates from the
// octree or from a walk over the copied triangles, and locks one texel per texture.
// GetTextureInfoAt, PickColor and GetMTexColor are fronts to PickTexel, while GetGroundNormal goes
// straight to the walk. The copies belong to the object, not to a model, so they must have been
// taken from the model being asked about.
uint32_t MapCTexture::sm_LastInfo = 0;

namespace
{
// The last ground the run picked: the next run's first pick that reads no
// colour does not answer the first run's ground.
[[maybe_unused]] const bool lastInfoReleased = ksc::releaseAtRunEnd([] { MapCTexture::sm_LastInfo = 0; });

// The probes run from this height down through the whole ground.
constexpr float kProbeTop = 500.0f;
// GetGroundNormal starts lower than the colour picks: its probe runs from y 100 to -900, so ground
// above 100 can answer a colour pick and still give no normal.
constexpr float kNormalProbeTop = 100.0f;
// Used as the probe's direction vector, not as a separate limit, so a line parameter of 1 is the
// full length: from 500, t = 0.25 lies at y 250 and t = 1 at y -500.
constexpr float kProbeLength = 1000.0f;
constexpr float kOctTreeMinNode = 5.0f;

// The texel of a wrapped coordinate pair in a width × height level.
RECT TexelRect(float u, float v, UINT width, UINT height)
{
    // Subtracting the floor wraps tiled coordinates, negative ones included: with width 512, u =
    // 1.25 gives 0.25 and x = 128, while u = -0.25 gives 0.75 and x = 384. A plain cast would send
    // the negative one outside the level.
    const LONG x = LONG((u - std::floor(u)) * float(width));
    const LONG y = LONG((v - std::floor(v)) * float(height));
    return RECT{x, y, x + 1, y + 1};
}

// Cube and volume textures share the base interface, so the type is checked before the downcast. A
// null result covers a null wrapper, a missing device texture and a wrong kind alike, and callers
// test only for that.
IDirect3DTexture9* D3DTextureOf(k3d::_Texture* texture)
{
    IDirect3DBaseTexture9* base = texture ? texture->GetD3DTexture() : nullptr;
    if (!base || base->GetType() != D3DRTYPE_TEXTURE)
        return nullptr;
    return static_cast<IDirect3DTexture9*>(base);
}

void LockFailed(IDirect3DTexture9* texture)
{
    MessageBoxA(nullptr, "表面锁定错误!", "LOAD PIC ERROR", MB_OK);
    texture->UnlockRect(0);
}

// The first word of the texel at rect, or false when the lock fails.
bool ReadTexel(IDirect3DTexture9* texture, const RECT& rect, uint32_t& out)
{
    // Locking a one-texel rectangle makes pBits point at that texel, so no pitch arithmetic is
    // needed. The four bytes copied below assume a 32-bit format, which LoadInto asks for; a
    // narrower format would read past the texel.
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, &rect, 0)) || !locked.pBits)
    {
        LockFailed(texture);
        return false;
    }
    std::memcpy(&out, locked.pBits, sizeof(out));
    texture->UnlockRect(0);
    return true;
}
} // namespace

// The base receives the address of m_outer before that member is constructed, because bases are
// initialised first. This holds only while the base constructor stores the pointer and makes no
// call through it.
MapCTexture::MapCTexture() : AuxIUnknown<MapCTexture, k3d::_IPickColor>(&m_outer), m_outer(*this) {}

MapCTexture::~MapCTexture() = default;

void MapCTexture::OnCreated()
{
    Window* window = getWindow();
    // Read once at creation: changing the window variable later does not switch the error trace in
    // PickColor for an object that already exists.
    m_bDebugPick = window && window->getVar("dbgpickcolor");
}

bool MapCTexture::OnDelete()
{
    // Nothing here sets the flag back, so SetGroundModel refuses to bind for the rest of the
    // object's life. Without it, a holder of an interface could bind a ground again after the item
    // has been deleted.
    m_bLeftTree = true;
    m_pGround = nullptr;
    return LM3D_RenderAble::OnDelete();
}

void MapCTexture::update()
{
    ixprobe::getInstance()->trace("MapCTexture::update begin\n");
    LM3D_Movable::update();
    ixprobe::getInstance()->trace("MapCTexture::update end\n");
}

int MapCTexture::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    // With several bases each interface sits at its own address inside the object. The cast to the
    // exact interface must come before the pointer becomes void*, or the caller would use the
    // wrong virtual table.
    if (id == TextureInfoInterface::kId)
    {
        *out = static_cast<TextureInfoInterface*>(this);
        return 1;
    }
    if (id == k3d::IID_IPickColor)
    {
        *out = static_cast<k3d::_IPickColor*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

// ---- ground model ----

bool MapCTexture::SetGroundModel(const char* name)
{
    const char* text = name ? name : "";
    if (m_strGroundName == text)
        return false;
    // The name is recorded before the lookup, so the early return above compares with the last
    // name asked for, whether or not its item was found. ClearRender leaves the name in place, so
    // it does not reopen the same name either.
    m_strGroundName = text;
    Window* window = getWindow();
    Item* item = window ? window->find(text, 10) : nullptr;
    auto* model = dynamic_cast<LM3D_RenderAble*>(item);
    // A missing window, a missing item and an item of another type all arrive here as null. The
    // previous ground is dropped in each case, so later picks cannot answer from a model that no
    // longer matches the recorded name.
    if (!model || m_bLeftTree)
    {
        m_pGround = nullptr;
        ixprobe::getInstance()->trace("没有找到地面模型:%s！", text);
        return false;
    }
    m_pGround = model;
    return Init();
}

bool MapCTexture::CopyPositions(k3d::_RenderAble* r)
{
    r->RestoreObjects();
    // This count sizes the coordinate and normal copies too and bounds the indices in
    // NearestTriangle, so CopyPositions has to run before the other copy steps.
    m_nVertices = r->get_VertexCount(0);
    m_Positions.assign(m_nVertices, K3Vector3(0, 0, 0));
    // An empty vector has no first element to take the address of, hence the test before the
    // engine writes into the copy.
    if (m_nVertices)
        r->CalcVertex(0, &m_Positions[0].x, 0, m_nVertices, k3d::model::kCalcPosition, k3d::TimeTick{},
                      m_RenderArg.Flags);
    return true;
}

bool MapCTexture::CopyIndices(k3d::_RenderAble* r)
{
    k3d::model::_Mesh* mesh = r->get_Mesh(0);
    IDirect3DIndexBuffer9* buffer = mesh ? mesh->Index.IndexBuffer.p : nullptr;
    m_Indices.clear();
    // A mesh without an index buffer is a success with an empty index copy; PickMeshPart then
    // takes each three consecutive vertices as a triangle.
    if (!buffer)
        return true;
    D3DINDEXBUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    // The flag decides how the raw bytes are read from here on: 72 bytes are 36 indices at 16 bits
    // but 18 at 32 bits. It must change together with m_Indices.
    m_b16BitIndices = desc.Format == D3DFMT_INDEX16;
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, 0, &data, 0)) || !data)
        return false;
    m_Indices.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + desc.Size);
    buffer->Unlock();
    return true;
}

void MapCTexture::CopyTexCoords(k3d::_RenderAble* r)
{
    // Three floats a vertex are reserved, but readers take packed pairs at 2i and 2i + 1. For 100
    // vertices that is 300 floats, of which vertex 99 uses numbers 198 and 199.
    m_TexCoords.assign(size_t(m_nVertices) * 3, 0.0f);
    if (m_nVertices)
        r->CalcVertex(0, m_TexCoords.data(), 0, m_nVertices, k3d::model::kCalcTexture, k3d::TimeTick{},
                      m_RenderArg.Flags);
}

void MapCTexture::CopyNormals(k3d::_RenderAble* r)
{
    m_Normals.assign(m_nVertices, K3Vector3(0, 0, 0));
    if (m_nVertices)
        r->CalcVertex(0, &m_Normals[0].x, 0, m_nVertices, k3d::model::kCalcNormal, k3d::TimeTick{},
                      m_RenderArg.Flags);
}

void MapCTexture::BuildOctTree()
{
    m_pOctTree = std::make_unique<PhyOctTree>();
    const uint32_t count = IndexCount();
    // The tree takes 32-bit signed indices, so the byte copy is widened through IndexAt whichever
    // width the buffer had.
    std::vector<int32_t> indices(count);
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = int32_t(IndexAt(i));
    m_pOctTree->m_minNodeSize = kOctTreeMinNode;
    m_pOctTree->SetMesh(m_Positions.data(), int(m_nVertices), indices.data(), int(count));
    m_pOctTree->BuildTree();
}

bool MapCTexture::Init()
{
    k3d::_RenderAble* r = m_pGround ? m_pGround->GetRenderAble() : nullptr;
    if (!r)
        return false;
    CopyPositions(r);
    if (!CopyIndices(r))
        return false;
    CopyTexCoords(r);
    CopyNormals(r);
    // A fresh ground lifts the freeze set by the script call IsLoad; otherwise GetTextureInfo
    // would go on answering with the record of the earlier ground.
    m_bInfoFrozen = false;
    if (!m_bUseOctTree)
        return true;
    BuildOctTree();
    return true;
}

bool MapCTexture::Init(const K3Vector3& position)
{
    script::VREFT<LM3D_FModel> model(new LM3D_FModel());
    model->OnCreat();
    model->setSrc(static_cast<const char*>(m_strColorName));
    K3Matrix4 m;
    D3DXMatrixTranslation(&m, position.x, position.y, position.z);
    model->set_Matrix(m);
    // m_pGround takes its own count here, which keeps the model alive once the local reference
    // goes. It is bound before the render-able is checked, so a failure below leaves a ground
    // without a render-able, and PickTexel answers 0 for it as long as that is so.
    m_pGround = model.get();
    if (!model->GetRenderAble())
    {
        ixprobe::getInstance()->trace("没有找到地面模型%s！", static_cast<const char*>(m_strColorName));
        return false;
    }
    return Init();
}

uint32_t MapCTexture::IndexAt(uint32_t position) const
{
    // The position counts indices, not bytes: position 7 is bytes 14 and 15 at 16 bits, or 28 to
    // 31 at 32 bits. There is no range check, so callers keep it below IndexCount(). The bytes are
    // copied out because a byte array promises no alignment.
    if (m_b16BitIndices)
    {
        uint16_t v;
        std::memcpy(&v, m_Indices.data() + size_t(position) * 2, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, m_Indices.data() + size_t(position) * 4, 4);
    return v;
}

// ---- textures ----

bool MapCTexture::LoadInto(REF<k3d::_Texture>& slot, const char* path)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    // A null path or an absent device or texture manager empties the slot, so the texture loaded
    // before is not kept as a fallback.
    slot = textures && path ? textures->LoadTexture(path, 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)
                            : REF<k3d::_Texture>();
    return true;
}

bool MapCTexture::LoadTexture(const char* path)
{
    return LoadInto(m_pTexture, path);
}

bool MapCTexture::LoadInfoTexture(const char* path)
{
    return LoadInto(m_pInfoTexture, path);
}

bool MapCTexture::LoadGroundTexture(const char* path)
{
    return LoadInto(m_pGroundTexture, path);
}

// ---- picks ----

uint32_t MapCTexture::PickTexel(LM3D_RenderAble* model, const K3Vector3& position, uint32_t* info,
                                uint32_t* ground)
{
    k3d::_RenderAble* r = model ? model->GetRenderAble() : nullptr;
    if (!m_pTexture || !r)
    {
        m_strLastError = " m_pTexture == NULL || pRenderAble == NULL";
        return 0;
    }
    // The device texture is asked for only after the restore, since the wrapper may not hold one
    // before it.
    m_pTexture->RestoreObjects();
    IDirect3DTexture9* colour = D3DTextureOf(m_pTexture.get());
    if (!colour)
    {
        m_strLastError = "m_pTexture->get_D3DTexture() == NULL";
        return 0xffffff;
    }
    const K3Line3 probe{K3Vector3(position.x, kProbeTop, position.z), K3Vector3(0, -kProbeLength, 0)};
    K3Vector2 uv(0, 0);
    // Turned on after an Init that built no octree: the mesh walk until the
    // next Init.
    if (m_bUseOctTree && m_pOctTree)
    {
        // The warning does not stop the pick. The copies and the octree hold part 0 alone, so
        // triangles of further parts cannot be found in this branch.
        if (r->get_PartCount() > 1)
            MessageBoxA(nullptr, "地面模型不对，只允许有一个子材质", "", MB_OK);
        // Only the translation is taken off, so this branch expects a ground that is neither
        // rotated nor scaled; the mesh walk applies the full inverse matrix. With the ground at x
        // 100, a probe at x 110 enters the tree at x 10.
        const K3Matrix4& world = model->get_WorldMatrix();
        const K3Vector3 offset(world._41, world._42, world._43);
        OctHit hit{};
        const K3Vector3 from = probe.origin - offset;
        const K3Vector3 to = probe.origin + probe.direction - offset;
        if (!m_pOctTree->SegmentQuery(from, to, hit))
        {
            m_strLastError = "当前位置没有于地面相交";
            return 0;
        }
        const uint32_t first = uint32_t(hit.triangle) * 3;
        // GetMTexColor may have copied another model's ground since the
        // octree was built: an answer outside the copies is no hit.
        const size_t coords = m_TexCoords.size() / 2;
        // The sign is tested first because a negative triangle would have wrapped to a huge
        // unsigned position. With 36 indices triangle 11 passes, since 33 + 2 is below 36, and
        // triangle 12 fails at 38.
        if (hit.triangle < 0 || first + 2 >= IndexCount())
        {
            m_strLastError = "当前位置没有于地面相交";
            return 0;
        }
        const uint32_t i0 = IndexAt(first), i1 = IndexAt(first + 1), i2 = IndexAt(first + 2);
        if (i0 >= coords || i1 >= coords || i2 >= coords)
        {
            m_strLastError = "当前位置没有于地面相交";
            return 0;
        }
        // The octree's weights are applied in another order than MeshHit's: u belongs to the first
        // corner, v to the second and the remainder to the third. For u = 0.2 and v = 0.3 the
        // third corner counts 0.5.
        const float a = hit.u, b = hit.v, c = 1.0f - hit.u - hit.v;
        auto at = [&](uint32_t i) { return K3Vector2(m_TexCoords[i * 2], m_TexCoords[i * 2 + 1]); };
        const K3Vector2 t0 = at(i0), t1 = at(i1), t2 = at(i2);
        uv = K3Vector2(a * t0.x + b * t1.x + c * t2.x, a * t0.y + b * t1.y + c * t2.y);
    }
    else
    {
        MeshHit out;
        out.uv = &uv;
        if (!PickMesh(probe, r, model->get_WorldMatrix(), out))
        {
            // The full stop at the end sets this message apart from the octree branch's, so a
            // trace shows which way the pick went.
            m_strLastError = "当前位置没有于地面相交.";
            return 0;
        }
    }

    D3DSURFACE_DESC desc{};
    colour->GetLevelDesc(0, &desc);
    const RECT rect = TexelRect(uv.x, uv.y, desc.Width, desc.Height);
    uint32_t result = 0;
    // Zero here cannot be told from a texel that really is 0; GetTextureInfoAt treats both as no
    // colour.
    if (!ReadTexel(colour, rect, result))
        return 0;
    if (m_pInfoTexture)
    {
        m_pInfoTexture->RestoreObjects();
        IDirect3DTexture9* t = D3DTextureOf(m_pInfoTexture.get());
        uint32_t word = 0;
        if (t)
        {
            // The rectangle was measured on the colour texture, so the information texture has to
            // have the same size for its texel to match. A missing device texture is passed over,
            // but a failed lock ends the pick with 0 although the colour was already read.
            if (!ReadTexel(t, rect, word))
                return 0;
            if (info)
                *info = word;
        }
    }
    // Restored before asking for its device texture, which a texture made
    // by the cache has only from then on; one that failed to load is
    // skipped.
    if (m_pGroundTexture)
        m_pGroundTexture->RestoreObjects();
    if (IDirect3DTexture9* t = D3DTextureOf(m_pGroundTexture.get()))
    {
        D3DSURFACE_DESC own{};
        // Unlike the information texture, this one may have its own resolution, so the texel is
        // worked out again: u = 0.25 is column 256 at width 1024 and column 64 at width 256.
        t->GetLevelDesc(0, &own);
        uint32_t word = 0;
        if (!ReadTexel(t, TexelRect(uv.x, uv.y, own.Width, own.Height), word))
            return 0;
        if (ground)
            *ground = word;
    }
    return result;
}

// Splits the information texel into bytes: 0x00120305 gives info0 = 5, info1 = 3 and info2 = 0x12.
// Without a ground model the colour stays 0xffffff and the information 0, which counts as an
// answer and so sets the shared value to 0.
uint32_t MapCTexture::GetTextureInfoAt(float x, float y, float z, TextureInfo* out)
{
    uint32_t color = 0xffffff, info = 0, ground = 0;
    if (m_pGround)
        color = PickTexel(m_pGround.get(), K3Vector3(x, y, z), &info, &ground);
    if (out)
    {
        out->color = color;
        // On colour 0 the shared value is left alone and info0 repeats the last ground picked,
        // possibly by another instance. The other two bytes have no such memory and come from this
        // pick, 0 if it read no information texel.
        if (color != 0)
            sm_LastInfo = info & 0xff;
        out->info0 = sm_LastInfo;
        out->info1 = (info >> 8) & 0xff;
        out->info2 = (info >> 16) & 0xff;
        out->alpha = color >> 24;
    }
    return color;
}

// The pointer is to a member, so the next unfrozen call overwrites what an earlier caller still
// holds; copy the record to keep it.
TextureInfo* MapCTexture::GetTextureInfo(const K3Vector3& position)
{
    if (!m_bInfoFrozen)
        GetTextureInfoAt(position.x, position.y, position.z, &m_Info);
    return &m_Info;
}

uint32_t MapCTexture::PickColor(const D3DXVECTOR3& position)
{
    // PickTexel sets the error text but does not clear it, so a message from an earlier pick would
    // otherwise be traced as this one's.
    m_strLastError.clear();
    uint32_t result = 0xffffffffu;
    if (m_pGround)
    {
        uint32_t ground = 0xffffffffu;
        // The returned colour is ignored on purpose of the answer: only the ground texel matters.
        // It is written last, so a failed pick or an absent ground texture leaves 0xffffffff, the
        // latter without any error text.
        PickTexel(m_pGround.get(), K3Vector3(position), nullptr, &ground);
        result = ground;
    }
    else
        m_strLastError = "没有用于取地面颜色的模型";
    if (!m_strLastError.empty() && m_bDebugPick)
        _qfxLevelTraceA(10, "取地面颜色错误：%s,当前位置：%f,%f,%f\n", m_strLastError.c_str(), double(position.x),
                        double(position.y), double(position.z));
    return result;
}

// Walks the triangles even when the octree is in use. The normal is a weighted sum of the corner
// normals and is not scaled back to unit length. On failure both outputs keep the caller's values.
bool MapCTexture::GetGroundNormal(K3Vector3& normal, K3Vector3& point, const K3Vector3& position)
{
    if (m_pGround)
    {
        const K3Line3 probe{K3Vector3(position.x, kNormalProbeTop, position.z), K3Vector3(0, -kProbeLength, 0)};
        MeshHit out;
        out.point = &point;
        out.normal = &normal;
        if (PickMesh(probe, m_pGround->GetRenderAble(), m_pGround->get_WorldMatrix(), out))
            return true;
    }
    ixprobe::getInstance()->trace("检测地面法线-----没有于地面相交！！！！！！！！\n");
    return false;
}

bool MapCTexture::PickMesh(const K3Line3& line, k3d::_RenderAble* renderable, const K3Matrix4& world,
                           const MeshHit& out)
{
    if (!renderable)
        return false;
    D3DXMATRIX inverse;
    // A matrix that cannot be inverted, such as one with a zero scale, counts as no hit.
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        return false;
    D3DXVECTOR3 start, end;
    const D3DXVECTOR3 lineEnd = line.origin + line.direction;
    // Both ends are transformed and then subtracted, which cancels the translation; sending the
    // direction through as a point would add it. The line parameter and the weights are the same
    // in both spaces, but the point and the normal come out in the model's space.
    D3DXVec3TransformCoord(&start, &line.origin, &inverse);
    D3DXVec3TransformCoord(&end, &lineEnd, &inverse);
    const K3Line3 local{K3Vector3(start), K3Vector3(end - start)};
    return PickMeshParts(local, renderable, out);
}

bool MapCTexture::PickMeshParts(const K3Line3& line, k3d::_RenderAble* renderable, const MeshHit& out)
{
    renderable->RestoreObjects();
    const unsigned parts = renderable->get_PartCount();
    float best = FLT_MAX;
    bool found = false;
    for (unsigned p = 0; p < parts; ++p)
    {
        if (!renderable->get_Mesh(p))
            continue;
        // Each part's answer goes to locals, kept when it is strictly nearer.
        int tri = -1;
        float u = 0, v = 0, t = FLT_MAX;
        K3Vector3 point(0, 0, 0), normal(0, 0, 0);
        K3Vector2 uv(0, 0);
        // The part pointer stays null because PickMeshPart does not fill it; the callers know the
        // part and write it themselves.
        MeshHit mine{nullptr, &tri, &u, &v, &t, &point, &normal, &uv};
        // The comparison is strict, so of two parts hit at the same distance the lower-numbered
        // one is kept.
        if (!PickMeshPart(line, renderable, int(p), mine) || !(t < best))
            continue;
        best = t;
        found = true;
        if (out.part)
            *out.part = int(p);
        if (out.triangle)
            *out.triangle = tri;
        if (out.u)
            *out.u = u;
        if (out.v)
            *out.v = v;
        if (out.t)
            *out.t = t;
        if (out.point)
            *out.point = point;
        if (out.normal)
            *out.normal = normal;
        if (out.uv)
            *out.uv = uv;
    }
    return found;
}

bool MapCTexture::PickMeshParts(const K3Line3& line, k3d::_RenderAble* renderable, int part, const MeshHit& out)
{
    if (!renderable)
        return false;
    renderable->RestoreObjects();
    // The lower bound is tested before the cast to unsigned, and the part's mesh is asked for only
    // once the number is known to be in range.
    if (part < 0 || unsigned(part) >= renderable->get_PartCount() || !renderable->get_Mesh(unsigned(part)))
        return false;
    // The caller's record can be passed straight on, without the locals of the overload above,
    // since PickMeshPart writes nothing until it is sure of a hit.
    if (!PickMeshPart(line, renderable, part, out))
        return false;
    if (out.part)
        *out.part = part;
    return true;
}

template <class IndexFn>
int MapCTexture::NearestTriangle(const K3Line3& line, IndexFn index, uint32_t count, float& best) const
{
    int hit = -1;
    const uint32_t n = m_nVertices;
    // Testing i + 2 drops an incomplete tail: with 7 indices the loop runs for 0 and 3, and 6 is
    // left out. It also keeps the subtraction-free test valid for a count of 0.
    for (uint32_t i = 0; i + 2 < count; i += 3)
    {
        const uint32_t a = index(i), b = index(i + 1), c = index(i + 2);
        if (a >= n || b >= n || c >= n)
            continue;
        float t = 0;
        // A negative t lies behind the line's start and is refused. There is no upper limit
        // besides best, so the filter here does not itself stop at the end of the line. best is
        // both the starting bound and the result, and stays unchanged when -1 is returned.
        if (IntersectTriangleLineInline(m_Positions[a], m_Positions[b], m_Positions[c], line, nullptr, &t) &&
            t >= 0 && t < best)
        {
            best = t;
            hit = int(i);
        }
    }
    return hit;
}

bool MapCTexture::PickMeshPart(const K3Line3& line, k3d::_RenderAble* renderable, int part, const MeshHit& out)
{
    // Works in two passes: NearestTriangle finds the closest triangle by distance alone, then that
    // one is intersected again for its weights. The line must already be in the model's space, as
    // PickMesh makes it.
    float best = FLT_MAX;
    int hit = -1;
    uint32_t v0 = 0, v1 = 0, v2 = 0;
    k3d::model::_Mesh* mesh = renderable->get_Mesh(unsigned(part));
    if (mesh && mesh->Index.IndexBuffer)
    {
        const uint8_t* bytes = m_Indices.data();
        if (m_b16BitIndices)
            hit = NearestTriangle(
                line,
                [bytes](uint32_t i)
                {
                    uint16_t v;
                    std::memcpy(&v, bytes + size_t(i) * 2, 2);
                    return uint32_t(v);
                },
                uint32_t(m_Indices.size() / 2), best);
        else
            hit = NearestTriangle(
                line,
                [bytes](uint32_t i)
                {
                    uint32_t v;
                    std::memcpy(&v, bytes + size_t(i) * 4, 4);
                    return v;
                },
                uint32_t(m_Indices.size() / 4), best);
        // The reads need no further check: the loop that found the hit required hit + 2 to be
        // below the index count.
        if (hit >= 0)
        {
            v0 = IndexAt(uint32_t(hit));
            v1 = IndexAt(uint32_t(hit) + 1);
            v2 = IndexAt(uint32_t(hit) + 2);
        }
    }
    else
    {
        hit = NearestTriangle(line, [](uint32_t i) { return i; }, renderable->get_VertexCount(unsigned(part)), best);
        // On a miss these wrap around from -1, which does no harm because the return below comes
        // before they are used.
        v0 = uint32_t(hit);
        v1 = v0 + 1;
        v2 = v0 + 2;
    }
    if (hit < 0)
        return false;
    K3Vector2 sw(0, 0);
    float t = 0;
    // NearestTriangle has already refused vertex numbers outside the positions, so these reads are
    // in range. The second vertex gets s, the third w and the first the rest: s = 0.25 and w = 0.5
    // leave 0.25 for the first.
    IntersectTriangleLine(m_Positions[v0], m_Positions[v1], m_Positions[v2], line, &sw, &t);
    const float s = sw.x, w = sw.y;
    if (out.point)
        *out.point = m_Positions[v0] + s * (m_Positions[v1] - m_Positions[v0]) +
                     w * (m_Positions[v2] - m_Positions[v0]);
    // The normals and coordinates may have been copied for another count
    // (GetMTexColor refreshes only some copies): read only what is there.
    if (out.normal && v2 < m_Normals.size() && v1 < m_Normals.size() && v0 < m_Normals.size())
        *out.normal =
            m_Normals[v0] + s * (m_Normals[v1] - m_Normals[v0]) + w * (m_Normals[v2] - m_Normals[v0]);
    // The highest vertex decides: vertex 99 needs float 199 to exist. When it does not, the
    // caller's coordinates stay as they were and the hit still counts.
    if (out.uv && size_t(std::max({v0, v1, v2})) * 2 + 1 < m_TexCoords.size())
    {
        auto at = [&](uint32_t i) { return K3Vector2(m_TexCoords[i * 2], m_TexCoords[i * 2 + 1]); };
        const K3Vector2 t0 = at(v0), t1 = at(v1), t2 = at(v2);
        *out.uv = K3Vector2(t0.x + s * (t1.x - t0.x) + w * (t2.x - t0.x), t0.y + s * (t1.y - t0.y) + w * (t2.y - t0.y));
    }
    // Turns the position of the first index into a triangle number, for example 33 into 11.
    if (out.triangle)
        *out.triangle = hit / 3;
    if (out.u)
        *out.u = s;
    if (out.v)
        *out.v = w;
    if (out.t)
        *out.t = best;
    return true;
}

// ---- script-side operations ----

void MapCTexture::PosChange()
{
    Item* parent = getParent();
    if (!parent)
        return;
    const K3Vector3 self = get_Pos();
    for (const std::string& name : m_BindModels)
    {
        auto* other = dynamic_cast<LM3D_Movable*>(parent->find(name.c_str(), 2));
        // A name no item has is skipped.
        if (!other)
            continue;
        const K3Vector3 pos = other->get_Pos();
        const float dx = std::fabs(self.x - pos.x), dz = std::fabs(self.z - pos.z);
        Item* target = parent->find(name.c_str(), 0);
        if (!target)
            continue;
        // Only the larger separation counts, and it must be below 5. At 5 or more, or when both
        // are equal, the model keeps the colour it had.
        if (dx > dz && dx < 5)
        {
            // The alpha grows with distance: 2 units give 102, or 0x66, and the colour 0x66ffffff.
            // The limit of 5 keeps the product within one byte, so the shift loses nothing.
            const long colour = long((uint32_t(long(dx * 51)) << 24) + 0xffffffu);
            VREF value(new script::LongObject(colour));
            target->setVar("CustomColor", value.get());
        }
        else if (dz > dx && dz < 5)
        {
            const long colour = long((uint32_t(long(dz * 51)) << 24) + 0xffffffu);
            script::ARGS args;
            args.add(colour);
            target->scriptprc("SetCustomColor", args);
        }
    }
}

long MapCTexture::GetMTexColor(float x, float y, float z, bool& found, bool& locked)
{
    // The two flags report how far the call came, so the caller need not tell the codes -1 and -2
    // from colour values.
    found = locked = false;
    Window* window = getWindow();
    auto* model = dynamic_cast<LM3D_RenderAble*>(window ? window->find(static_cast<const char*>(m_strColorName), 5) : nullptr);
    k3d::_RenderAble* r = model ? model->GetRenderAble() : nullptr;
    if (!r)
        return -1;
    found = true;
    // This overwrites the positions, indices and coordinates of the bound ground, while its
    // normals and octree stay. Later picks on the bound ground use the mixed state until the next
    // Init.
    CopyPositions(r);
    if (!CopyIndices(r))
        return -2;
    locked = true;
    CopyTexCoords(r);
    return long(PickTexel(model, K3Vector3(x, y, z)));
}

// ---- script members ----

const script::MemberTable& MapCTexture::scriptMemberTable()
{
    using M = script::Members<MapCTexture>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<MapCTexture, LM3D_RenderAble>({
        M::method("ClearRender",
                  [](MapCTexture& m, MemberArgs&)
                  {
                      m.ClearRender();
                      return Ret::ok();
                  })
            .doc("() forgets the ground model; the copies, octree, textures and names stay"),
        M::method("InitByName",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      // The argument count is tested first, so cstr(0) is not evaluated for an
                      // empty call. The error also covers an Init that fails after the item was
                      // found.
                      if (a.count() != 1 || !m.SetGroundModel(a.cstr(0)))
                          return Ret::err();
                      return Ret::norun();
                  })
            .doc("(name) binds the ground model of that name below the window and copies its ground; an "
                 "error for the name already bound or an item that is not there"),
        M::method("Init",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() != 1 || !m.SetGroundModel(a.cstr(0)))
                          return Ret::err();
                      return Ret::norun();
                  })
            .doc("(name) the same as InitByName"),
        M::method("PosChange",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() != 0)
                          return Ret::err();
                      m.PosChange();
                      return Ret::norun();
                  })
            .doc("() fades each bound model closer than 5 units: along x through its variable CustomColor, "
                 "along z through its procedure SetCustomColor (alpha 51 a unit, colour white)"),
        M::method("SetBindModel",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      // Names are neither checked nor compared here: one added twice is handled
                      // twice by each PosChange, and one without an item is skipped there.
                      m.AddBindModel(a.cstr(0));
                      return Ret::norun();
                  })
            .doc("(name) adds a model that PosChange fades"),
        M::method("GetMTexColor",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() != 3)
                          return Ret::err();
                      bool found = false, locked = false;
                      const long colour = m.GetMTexColor(float(a.toDouble(0)), float(a.toDouble(1)),
                                                         float(a.toDouble(2)), found, locked);
                      if (!found)
                      {
                          System::Alert("没有找到地面模型！");
                          return Ret::err();
                      }
                      if (!locked)
                          return Ret(script::CFUNRESULT(0));
                      return Ret::integer(colour);
                  })
            .doc("(x, y, z) the colour texel (0xAARRGGBB) under the position on the model named by "
                 "MapCTextureName, whose ground is copied again first"),
        M::method("LoadTexture",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      m.LoadTexture(a.cstr(0));
                      return Ret::norun();
                  })
            .doc("(file) the colour texture"),
        M::method("LoadInfoTexture",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      m.LoadInfoTexture(a.cstr(0));
                      return Ret::norun();
                  })
            .doc("(file) the information texture: blue the place's ground value, red its scene effect"),
        M::method("LoadGroundColorTexture",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.LoadGroundTexture(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(file) the ground colour texture that effects tint themselves with"),
        M::method("IsLoad",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.set_InfoFrozen(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(on) while on, the texture information record keeps its last answer"),
        M::method("UseOctTree",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      // Without an argument nothing changes.
                      if (a.count() < 1)
                          return Ret::err();
                      // Only positive values turn the octree on, whereas IsLoad above accepts
                      // anything but 0: -1 freezes the record there but selects the triangle walk
                      // here.
                      m.set_UseOctTree(a.toLong(0) > 0);
                      return Ret::ok();
                  })
            .doc("(on) picks through the octree built at the next Init (on at first), or by walking the "
                 "ground's triangles"),
        M::setter("MapCTextureName",
                  [](MapCTexture& m, MemberArgs& a)
                  {
                      // Stores the name only. GetMTexColor looks the item up afresh on each call,
                      // so the model may appear or be replaced afterwards.
                      m.set_ColorQueryName(std::string(a.text(0)).c_str());
                      return true;
                  })
            .doc("the ground model's item name GetMTexColor picks on"),
    });
    return t;
}
