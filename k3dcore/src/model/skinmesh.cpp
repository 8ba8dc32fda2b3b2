// The skin mesh: its header and full loads, its stored form, the device
// streams of the hardware path and software skinning into the mesh's own
// streams.
#include "model/skinmesh.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "k3ddevice.h"
#include "k3drenderarg.h"
#include "modelio.h"
#include "subsetdraw.h"
#include "xbcfile.h"

namespace k3d::model
{
namespace
{
constexpr int64_t kMagic = io::Magic("KMS SKIN");
constexpr DWORD kDynamic = 0x80;

// Three places rely on this giving the same answer: the options the position stream is made with,
// its lock flags, and the decision to morph. A morpher gained after the streams are built would
// change the lock but not the buffer.
bool HasMorpher(const _Mesh& mesh)
{
    return mesh.Morpher.ChannelCount && mesh.Morpher.Ctrl;
}

// One buffer of n entries of the stride, made current.
int MakeStream(IDirect3DDevice9* d3d, _StreamPair& s, uint32_t n, uint32_t stride, DWORD options)
{
    s.FinalCleanup();
    if (!s.CreateStream(d3d, 1, n, stride, XMesh2VBUsage(options), XMesh2VBPool(options)))
        return 0;
    s.Current = s.Slots[0].p;
    return 1;
}
} // namespace

_SkinMesh::_SkinMesh(_Device* device, VIUnknown* outer) : SharedRes(device, outer) {}

_SkinMesh::~_SkinMesh()
{
    FinalCleanup();
}

// An iid of 0 is answered with the mesh itself, just as IID_SkinMesh is.
int _SkinMesh::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_SkinMesh))
        return AnswerSelf(out);
    return SharedRes::QueryInterface(iid, out);
}

// Unlike DeleteResource, this also drops the source node, so RestoreResource returns 0 afterwards
// until Load is given a node again.
int _SkinMesh::FinalCleanup()
{
    DeleteResource();
    m_Mesh.FinalCleanup();
    m_pExtData = nullptr;
    m_pSource = nullptr;
    m_strName = "";
    SharedRes::FinalCleanup();
    return 1;
}

// Frees what a load built but keeps the source, name and options. The size of 0 is the mark by
// which RestoreResource knows it has to load again.
int _SkinMesh::DeleteResource()
{
    m_Mesh.DeleteObjects();
    m_BoneIndex.FinalCleanup();
    m_BoneWeight.FinalCleanup();
    m_Tables.Clear();
    m_Scratch.clear();
    SetResSize(0);
    return 1;
}

// Reads only the header: it keeps the node and options, checks the magic and preloads the mesh
// node. The resource size stays 0, so the tables and streams come with the first RestoreResource.
// Exceptions from reading end as a return of 0.
int _SkinMesh::Load(XbcNode* node, const char* name, DWORD options)
{
    DeleteResource();
    if (!node)
        return 0;
    m_pSource = node;
    m_strName = name ? name : "";
    m_Mesh.LoadMeshTex = m_bLoadMeshTex;
    m_dwOptions = options;
    try
    {
        int64_t magic = 0;
        if (!node->GetMagic(magic) || magic != kMagic)
            return 0;
        io::DataBlock block(node);
        // A material of another value type fails the load.
        return m_Mesh.PreLoad(GetDevice(), node->GetNode("Mesh")) ? 1 : 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

int _SkinMesh::RestoreResource()
{
    if (GetResSize() != 0)
        return 1;
    if (!m_pSource)
        return 0;
    try
    {
        if (__Load(m_pSource, m_dwOptions))
            return 1;
    }
    catch (const std::exception&)
    {
    }
    // Nothing half-loaded stays.
    DeleteResource();
    return 0;
}

// Works from the kept node and does not clean up after itself: a return of 0 or an exception can
// leave tables and a size of 1 behind, which RestoreResource then clears.
int _SkinMesh::__Load(XbcNode* node, DWORD options)
{
    SetResSize(1);
    int64_t magic = 0;
    int32_t version = 0;
    if (!node || !node->GetMagic(magic) || magic != kMagic || !node->GetValueI("Version", version))
        return 0;
    _Device* device = GetDevice();
    m_Mesh.LoadMeshTex = m_bLoadMeshTex;
    m_Mesh.Load(device, node->GetNode("Mesh"), options);
    uint64_t size = 1 + uint64_t(m_Mesh.DeviceSize) + m_Mesh.MemorySize;

    SkinCounts counts;
    counts.version = version;
    node->GetValueDW("AllBone", counts.allBone);
    node->GetValueDW("SkinCount", counts.skinCount);
    node->GetValueDW("BoneCount", counts.boneCount);
    node->GetValueDW("RefBone", counts.refBone);
    node->GetValueDW("VertexCount", counts.vertexCount);
    {
        io::DataBlock block(node);
        if (!ReadSkinTables(block.Data(), block.Length(), counts, m_Tables))
            return 0;
    }
    m_pExtData = node->GetNode("ExtData");
    return FinishLoad(size, options);
}

// Loads from a flat stream and, unlike the node overload, clears up its own failures. It sets no
// m_pSource, so what it loaded cannot be restored from the stream after DeleteResource.
int _SkinMesh::__Load(VMemoryReader& reader, DWORD options)
{
    int result = 0;
    try
    {
        result = LoadFlat(reader, options);
    }
    catch (const std::exception&)
    {
    }
    if (!result)
        DeleteResource();
    return result;
}

// The stream holds the magic, the mesh, then four arrays, each with its count in front. There is
// no version number, and points are stored one per vertex in the current record layout.
int _SkinMesh::LoadFlat(VMemoryReader& reader, DWORD options)
{
    int64_t magic = 0;
    if (reader.Read(&magic, 8) != 8 || magic != kMagic)
        return 0;
    SetResSize(1);
    _Device* device = GetDevice();
    m_Mesh.LoadMeshTex = m_bLoadMeshTex;
    m_Mesh.Load(device, reader, options);
    const uint64_t size = 1 + uint64_t(m_Mesh.DeviceSize) + m_Mesh.MemorySize;
    // Each array after its count; a count the rest of the stream cannot
    // hold is refused before anything is sized by it.
    auto array = [&reader](auto& table) -> bool
    {
        uint32_t count = 0;
        if (!io::ReadExact(reader, &count, 4))
            return false;
        // Worked out in 64 bits so that a huge count cannot wrap to a small size. A palette count
        // of 3 asks for 12 bytes.
        const uint64_t bytes = uint64_t(count) * sizeof(table[0]);
        if (bytes > reader.Left())
            return false;
        table.resize(count);
        return io::ReadExact(reader, table.data(), bytes);
    };
    // The order of these calls is the order in the stream, and the first failure stops the
    // reading.
    if (!array(m_Tables.AllBone) || !array(m_Tables.Points) || !array(m_Tables.Palette) ||
        !array(m_Tables.RefBone))
        return 0;
    // Needed before the bone streams are filled, since those take four slots of every point, used
    // or not.
    ClearUnusedSlots(m_Tables.Points.data(), m_Tables.Points.size());
    if (!CheckSkinIndices(m_Tables))
        return 0;
    return FinishLoad(size, options);
}

// Common end of both loads. The size passed in already counts 1 for "loaded" plus the mesh; the
// tables are added here and the device streams in __BuildData.
int _SkinMesh::FinishLoad(uint64_t size, DWORD options)
{
    // The device streams hold one entry per skin point and are drawn over
    // the mesh's vertex count: the two must agree.
    if (!m_Tables.Points.empty() && m_Tables.Points.size() != m_Mesh.VertexCount)
        return 0;
    size += m_Tables.AllBone.size() * sizeof(K3Matrix4) + m_Tables.Points.size() * sizeof(SkinPoint) +
            (m_Tables.Palette.size() + m_Tables.RefBone.size()) * 4;
    _Device* device = GetDevice();
    // Binding each texture once makes the device load it, or queue it for
    // its loader.
    if (device)
        for (_SharedMtlAtom& atom : m_Mesh.Materials)
            atom.ApplyMaterial(device);
    // PositionLock and NormalLock read these options later, so they must be the ones the streams
    // are built with.
    m_dwOptions = options;
    // Has to be set before __BuildData, which reads the size back and adds its streams to it.
    SetResSize(io::ResSize(size));
    return __BuildData(device, options);
}

int _SkinMesh::__BuildData(_Device* device, DWORD options)
{
    // Morphing uses this array by vertex index, so it needs at least one entry per skin point.
    m_Scratch.resize(std::max(m_Tables.Points.size(), m_Tables.Palette.size()));
    // The position and normal buffers made below start without contents; the flag makes the first
    // HardRender fill them.
    m_bRefill = true;
    const uint32_t n = uint32_t(m_Tables.Points.size());
    // Without skin points the mesh keeps the streams it loaded and draws as
    // a static mesh.
    if (n == 0)
        return 1;
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return 0;
    // A morpher rewrites the positions draw after draw, so their buffer is dynamic even when the
    // options do not ask for it: with options 0 and a morpher, positions get 0x80 and the other
    // streams 0. PositionLock repeats this choice.
    const DWORD streamOptions = HasMorpher(m_Mesh) ? kDynamic : options;
    if (!MakeStream(d3d, m_Mesh.Position, n, 12, streamOptions) ||
        !MakeStream(d3d, m_Mesh.Normal, n, 12, options) || !MakeStream(d3d, m_Mesh.Tangent, n, 12, options))
        return 0;
    // 16 bytes are the four floats per point that FillBoneStreams writes, so 100 points take 1600
    // bytes in each stream.
    if (!MakeStream(d3d, m_BoneIndex, n, 16, options) || !MakeStream(d3d, m_BoneWeight, n, 16, options))
        return 0;
    uint64_t size = uint64_t(GetResSize()) + m_Mesh.Position.Size + m_Mesh.Normal.Size + m_Mesh.Tangent.Size +
                    m_BoneIndex.Size + m_BoneWeight.Size;
    // The bone streams are made with the plain options, without the morpher's exception, so the
    // lock flag follows options alone.
    const DWORD lock = (options & kDynamic) ? D3DLOCK_DISCARD : 0;
    {
        io::LockedBuffer<IDirect3DVertexBuffer9> indices(m_BoneIndex.Slots[0].p, 0, 0, lock);
        io::LockedBuffer<IDirect3DVertexBuffer9> weights(m_BoneWeight.Slots[0].p, 0, 0, lock);
        if (!indices || !weights)
            return 0;
        FillBoneStreams(m_Tables, indices.Floats(), weights.Floats());
    }
    SetResSize(io::ResSize(size));
    return 1;
}

// The mesh needs a morpher and the caller must set both flags; kMorph without kSoftSkin does not
// morph.
bool _SkinMesh::MorpherApplies(DWORD flags) const
{
    return (flags & _RenderArgument::kMorph) && (flags & _RenderArgument::kSoftSkin) && HasMorpher(m_Mesh);
}

// Morph time counts from the morpher's start: a current time of 5.0 and a start of 3.5 give 1.5.
// With kKeepMorphTime the time set earlier stays in force.
void _SkinMesh::UpdateMorphTime(const TimeTick& time, DWORD flags)
{
    if (!(flags & _RenderArgument::kKeepMorphTime))
        m_Mesh.Morpher.Time = time.m_CurTime - m_Mesh.Morpher.StartTime;
}

// Must match how __BuildData made the buffer, since Direct3D 9 allows the discard flag only on
// dynamic buffers. Discarding loses the old contents, so whoever locks with it has to write all
// the vertices.
DWORD _SkinMesh::PositionLock() const
{
    return (HasMorpher(m_Mesh) || (m_dwOptions & kDynamic)) ? D3DLOCK_DISCARD : 0;
}

DWORD _SkinMesh::NormalLock() const
{
    return (m_dwOptions & kDynamic) ? D3DLOCK_DISCARD : 0;
}

// Skins on the processor into the mesh's own position and normal streams, which SoftRender then
// draws. Returns 0 without skin points or when the positions cannot be locked; missing normals are
// only skipped.
int _SkinMesh::SoftProcessSkin(const D3DXMATRIX* matrices, uint32_t matrixCount, const TimeTick& time,
                               DWORD flags)
{
    const size_t n = m_Tables.Points.size();
    if (n == 0 || m_Mesh.Position.Slots.empty() || !m_Mesh.Position.Slots[0].p)
        return 0;
    // The streams are about to lose the unskinned vertices that HardRender needs, so it must fill
    // them again.
    m_bRefill = true;
    io::LockedBuffer<IDirect3DVertexBuffer9> pos(m_Mesh.Position.Slots[0].p, 0, 0, PositionLock());
    io::LockedBuffer<IDirect3DVertexBuffer9> nrm(
        m_Mesh.Normal.Slots.empty() ? nullptr : m_Mesh.Normal.Slots[0].p, 0, 0, NormalLock());
    if (!pos)
        return 0;
    auto* positions = static_cast<D3DXVECTOR3*>(pos.Data());
    auto* normals = nrm ? static_cast<D3DXVECTOR3*>(nrm.Data()) : nullptr;
    const bool morph = MorpherApplies(flags);
    if (morph)
        UpdateMorphTime(time, flags);
    // Without matrices the bind pose is written and morphed in place.
    if (!matrices)
    {
        SkinVertices(m_Tables.Points.data(), n, nullptr, 0, nullptr, positions, normals);
        if (morph)
            m_Mesh.Morpher.Apply(positions, uint32_t(n));
    }
    else if (morph)
    {
        // The morph is applied to a copy of the bind positions before the bones act, so the bones
        // carry the morphed shape. The copy also leaves the tables untouched for the next frame.
        for (size_t i = 0; i < n; ++i)
            m_Scratch[i] = m_Tables.Points[i].vPos;
        m_Mesh.Morpher.Apply(m_Scratch.data(), uint32_t(n));
        SkinVertices(m_Tables.Points.data(), n, matrices, matrixCount, m_Scratch.data(), positions, normals);
    }
    else
        SkinVertices(m_Tables.Points.data(), n, matrices, matrixCount, nullptr, positions, normals);
    return 1;
}

// Writes unskinned vertices for the shader to skin. Positions are rewritten even when only the
// morph is asked for, because the morpher starts from the bind pose and a discarding lock keeps
// nothing of the last fill. Normals are written only if positionsAndNormals is set.
void _SkinMesh::__FillPositionNormalStream(int positionsAndNormals, int applyMorpher)
{
    const size_t n = m_Tables.Points.size();
    if (n == 0 || (!positionsAndNormals && !applyMorpher) || m_Mesh.Position.Slots.empty())
        return;
    io::LockedBuffer<IDirect3DVertexBuffer9> pos(m_Mesh.Position.Slots[0].p, 0, 0, PositionLock());
    if (!pos)
        return;
    auto* positions = static_cast<D3DXVECTOR3*>(pos.Data());
    D3DXVECTOR3* normals = nullptr;
    io::LockedBuffer<IDirect3DVertexBuffer9> nrm(
        positionsAndNormals && !m_Mesh.Normal.Slots.empty() ? m_Mesh.Normal.Slots[0].p : nullptr, 0, 0,
        NormalLock());
    if (nrm)
        normals = static_cast<D3DXVECTOR3*>(nrm.Data());
    SkinVertices(m_Tables.Points.data(), n, nullptr, 0, nullptr, positions, normals);
    if (applyMorpher)
        m_Mesh.Morpher.Apply(positions, uint32_t(n));
}

// ---- drawing ----

_Technique* _SkinMesh::PrepareDraw(_Shader* shader, uint32_t technique, _MtlAtom& atom,
                                   const _RenderArgument& argument)
{
    _Technique* t = shader->get_Technique(technique);
    if (!t || !draw::ApplySubsetMaterial(GetDevice(), atom, argument))
        return nullptr;
    return t;
}

// The matrices pointer is also the switch: non-null sets the bone palette and binds the bone
// streams, null draws the vertices as they stand. The device is used without a test, so
// SubsetShader must have succeeded first.
int _SkinMesh::DrawSubset(const D3DXMATRIX& world, _Technique* technique, const TweenParam& tween,
                          const _RenderArgument& argument, const D3DXMATRIX* matrices, uint32_t matrixCount)
{
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    draw::PlaceAndDeclare(device, m_Mesh, world, technique, tween.fraction);
    const bool skinned = matrices != nullptr;
    if (skinned)
        device->set_BonePalette(UINT(m_Tables.Palette.size()), matrices, matrixCount, m_Tables.Palette.data(),
                                nullptr);
    using draw::Bind;
    // Positions and normals come from slot 0 alone, where the processor writes them; tangents and
    // texture coordinates may hold several keys and are bound by the tween.
    if (m_Mesh.Position.VertexCount)
        Bind(d3d, technique, D3DDECLUSAGE_POSITION, 0, draw::Slot(m_Mesh.Position, 0), m_Mesh.Position.Stride);
    if (m_Mesh.Normal.VertexCount)
        Bind(d3d, technique, D3DDECLUSAGE_NORMAL, 0, draw::Slot(m_Mesh.Normal, 0), m_Mesh.Normal.Stride);
    if (m_Mesh.Tangent.VertexCount)
        draw::BindKeys(d3d, technique, D3DDECLUSAGE_TANGENT, m_Mesh.Tangent, tween);
    if (m_Mesh.Texture0.VertexCount)
        draw::BindKeys(d3d, technique, D3DDECLUSAGE_TEXCOORD, m_Mesh.Texture0, tween);
    draw::BindColours(d3d, technique, m_Mesh);
    if (skinned)
    {
        Bind(d3d, technique, D3DDECLUSAGE_BLENDINDICES, 0, draw::Slot(m_BoneIndex, 0), m_BoneIndex.Stride);
        Bind(d3d, technique, D3DDECLUSAGE_BLENDWEIGHT, 0, draw::Slot(m_BoneWeight, 0), m_BoneWeight.Stride);
    }
    return draw::DrawPasses(device, m_Mesh, technique, argument, [] {});
}

// Callers must tell two results apart: a null atom means nothing can be drawn, while an atom with
// a null shader means that no variant for this model type was found.
_MtlAtom* _SkinMesh::SubsetShader(const _RenderArgument& argument, _MtlSet* materials, uint32_t type,
                                   uint32_t bones, _Shader*& shader, uint32_t& technique)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice())
        return nullptr;
    _MtlAtom* atom = draw::SubsetAtom(m_Mesh, argument, materials);
    if (!atom)
        return nullptr;
    // Slerp is asked for only when there are two or more texture coordinate keys to go between and
    // the material wants it.
    const DWORD modelFlags =
        (m_Mesh.Texture0.Slots.size() > 1 && atom->Mtl.get_UVSlerp()) ? DWORD(MODEL_FLAG_SLERP) : 0;
    shader = draw::FindShader(device, *atom, argument, E_MODEL_TYPE(type), modelFlags, bones, technique);
    return atom;
}

// Skins in the shader, with the palette size as the bone count because the index stream holds
// palette places. If the effect has no skinned variant, the work passes to SoftProcessSkin and
// SoftRender.
int _SkinMesh::HardRender(const D3DXMATRIX* matrices, uint32_t matrixCount, const D3DXMATRIX& world,
                          _RenderArgument& argument, _MtlSet* materials)
{
    _Shader* shader = nullptr;
    uint32_t techniqueIndex = 0;
    _MtlAtom* atom = SubsetShader(argument, materials, MODEL_TYPE_HARDWARE_SKIN, uint32_t(m_Tables.Palette.size()),
                                  shader, techniqueIndex);
    if (!atom)
        return 0;
    // No skinned variant of the effect: skinned here, drawn as a static
    // mesh.
    if (!shader)
    {
        SoftProcessSkin(matrices, matrixCount, argument.Time, argument.Flags);
        return SoftRender(world, argument, materials);
    }
    _Technique* technique = PrepareDraw(shader, techniqueIndex, *atom, argument);
    if (!technique)
        return 0;
    // While morphing, positions are written at every draw as the time moves on, but normals only
    // if m_bRefill is set. Without morphing, nothing is written while the flag is clear.
    if (MorpherApplies(argument.Flags))
    {
        UpdateMorphTime(argument.Time, argument.Flags);
        __FillPositionNormalStream(m_bRefill, 1);
    }
    else if (m_bRefill)
        __FillPositionNormalStream(1, 0);
    m_bRefill = false;
    TweenParam tween;
    m_Mesh.KeyTime.GetTweenTimeParam(argument.Time.m_AniTime, tween);
    // Without matrices the shader's palette is the identity (the device's
    // palette has no matrices).
    static const D3DXMATRIX kNone{};
    // DrawSubset takes null for a static mesh, so the address of kNone keeps it on the skinned
    // path, with a count of 0.
    return DrawSubset(world, technique, tween, argument, matrices ? matrices : &kNone, matrices ? matrixCount : 0);
}

// Does no skinning: it draws what the streams hold, so SoftProcessSkin has to run before it. The
// model type is the normal one, with 0 bones.
int _SkinMesh::SoftRender(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials)
{
    _Shader* shader = nullptr;
    uint32_t techniqueIndex = 0;
    _MtlAtom* atom = SubsetShader(argument, materials, MODEL_TYPE_NORMAL, 0, shader, techniqueIndex);
    if (!atom)
        return 0;
    _Technique* technique = shader ? PrepareDraw(shader, techniqueIndex, *atom, argument) : nullptr;
    if (!technique)
        return 0;
    // The streams hold skinned vertices now.
    m_bRefill = true;
    TweenParam tween;
    m_Mesh.KeyTime.GetTweenTimeParam(argument.Time.m_AniTime, tween);
    return DrawSubset(world, technique, tween, argument, nullptr, 0);
}

// ---- vertices on the processor ----

int _SkinMesh::CalcVertex(const D3DXMATRIX* matrices, uint32_t matrixCount, DWORD components,
                          const TimeTick& time, DWORD flags)
{
    if (components & kCalcTexture)
        m_Mesh.__CalcVertecis(m_Mesh.Texture0, time.m_AniTime, 0);
    if (components & kCalcTangent)
        m_Mesh.__CalcVertecis(m_Mesh.Tangent, time.m_AniTime, 1);
    const size_t n = m_Tables.Points.size();
    if (n == 0 || !(components & (kCalcPosition | kCalcNormal)))
        return 1;
    m_bRefill = true;
    auto buffer = [](_StreamPair& s) { return s.Slots.empty() ? nullptr : s.Slots[0].p; };
    // A component not asked for locks no buffer, leaves its pointer null and so is skipped by
    // SkinVertices.
    io::LockedBuffer<IDirect3DVertexBuffer9> pos((components & kCalcPosition) ? buffer(m_Mesh.Position) : nullptr,
                                                 0, 0, PositionLock());
    io::LockedBuffer<IDirect3DVertexBuffer9> nrm((components & kCalcNormal) ? buffer(m_Mesh.Normal) : nullptr, 0,
                                                 0, NormalLock());
    auto* positions = pos ? static_cast<D3DXVECTOR3*>(pos.Data()) : nullptr;
    auto* normals = nrm ? static_cast<D3DXVECTOR3*>(nrm.Data()) : nullptr;
    SkinVertices(m_Tables.Points.data(), n, matrices, matrices ? matrixCount : 0, nullptr, positions, normals);
    if (positions && MorpherApplies(flags))
    {
        UpdateMorphTime(time, flags);
        m_Mesh.Morpher.Apply(positions, uint32_t(n));
    }
    return 1;
}

// Fills one component per call into the caller's array. If several bits are set, texture
// coordinates win, then tangents, positions and normals. For the last two, out[0] to out[2] hold
// vertex first, not vertex 0.
int _SkinMesh::CalcVertex(const D3DXMATRIX* matrices, uint32_t matrixCount, float* out, uint32_t first,
                          uint32_t end, DWORD components, const TimeTick& time, DWORD flags)
{
    if (components & kCalcTexture)
        return m_Mesh.__CalcVertecis(out, first, end, m_Mesh.Texture0, time.m_AniTime, 0);
    if (components & kCalcTangent)
        return m_Mesh.__CalcVertecis(out, first, end, m_Mesh.Tangent, time.m_AniTime, 1);
    const size_t n = m_Tables.Points.size();
    if (n == 0)
        return 1;
    if (!(components & (kCalcPosition | kCalcNormal)) || !out)
        return 0;
    // A range past the points is cut at the last one.
    end = uint32_t(std::min<size_t>(end, n));
    // Tested after the cut so that end - first cannot wrap. With 30 points, the range 10 to 50
    // gives 20 vectors, while 40 to 50 writes nothing and still returns 1.
    if (first >= end)
        return 1;
    auto* vectors = reinterpret_cast<D3DXVECTOR3*>(out);
    const bool positions = (components & kCalcPosition) != 0;
    SkinVertices(m_Tables.Points.data() + first, end - first, matrices, matrices ? matrixCount : 0, nullptr,
                 positions ? vectors : nullptr, positions ? nullptr : vectors);
    if (positions && MorpherApplies(flags))
    {
        UpdateMorphTime(time, flags);
        // The morpher reads its array by vertex index; out starts at first.
        std::copy(vectors, vectors + (end - first), m_Scratch.begin() + first);
        m_Mesh.Morpher.Apply(m_Scratch.data(), first, end);
        std::copy(m_Scratch.begin() + first, m_Scratch.begin() + end, vectors);
    }
    return 1;
}

// Makes an empty node on the first call and returns the same one after that. The mesh keeps
// ownership, and Save writes the node out. A load from the source node replaces it.
XbcNode* _SkinMesh::ForceExtendData()
{
    if (!m_pExtData)
        m_pExtData = REF<XbcNode>(new XbcNode());
    return m_pExtData.get();
}

// Each loop stops at the material's stage count or the array size, whichever is smaller. A
// material with no stages counts as created; a missing atom does not.
bool _SkinMesh::IsTextureCreated() const
{
    if (!m_pMtlAtom)
        return false;
    for (uint32_t s = 0; s < m_pMtlAtom->Mtl.dwTextureStage && s < MtlDesc::kTextureStages; ++s)
        if (!m_pMtlAtom->m_pTextures[s])
            return false;
    for (uint32_t s = 0; s < m_pMtlAtom->Mtl.dwVSTextureStage && s < MtlDesc::kVSTextureStages; ++s)
        if (!m_pMtlAtom->m_pVSTextures[s])
            return false;
    return true;
}

int _SkinMesh::Save(XbcNodeWriter* node)
{
    // The tables may not be loaded yet, and saving without this would write zero counts.
    RestoreResource();
    if (!node)
        return 1;
    node->SetMagic(kMagic);
    // Version 3 means one point per vertex and no vertex map, which is how the tables are held in
    // memory, so no VertexCount is written.
    node->SetValueI("Version", 3);
    m_Mesh.Save(node->GetNodeForce("Mesh"), 0);
    node->SetValueDW("AllBone", uint32_t(m_Tables.AllBone.size()));
    node->SetValueDW("SkinCount", uint32_t(m_Tables.Points.size()));
    node->SetValueDW("BoneCount", uint32_t(m_Tables.Palette.size()));
    node->SetValueDW("RefBone", uint32_t(m_Tables.RefBone.size()));
    if (m_pExtData)
    {
        XbcNodeWriter* copy = node->AddNode("ExtData");
        *copy = XbcNodeWriter(*m_pExtData);
        // Assigning the whole node can replace the name given by AddNode, so it is set again for
        // __Load to find.
        copy->m_name = "ExtData";
    }
    auto put = [&](const void* data, size_t bytes)
    {
        if (bytes)
            node->m_data.Write(data, uint32_t(bytes));
    };
    // The arrays must go out in the order in which ReadSkinTables takes them.
    put(m_Tables.AllBone.data(), m_Tables.AllBone.size() * sizeof(K3Matrix4));
    put(m_Tables.Points.data(), m_Tables.Points.size() * sizeof(SkinPoint));
    put(m_Tables.Palette.data(), m_Tables.Palette.size() * 4);
    put(m_Tables.RefBone.data(), m_Tables.RefBone.size() * 4);
    return 1;
}

// ---- skin slots ----

_SkinInst::_SkinInst(const _SkinInst& src)
    : m_MtlSet(src.m_MtlSet), m_bHide(src.m_bHide), m_pSkin(src.m_pSkin)
{
}

// Both slots refer to the same mesh afterwards; the mesh itself is not duplicated.
_SkinInst& _SkinInst::operator=(const _SkinInst& src)
{
    if (this != &src)
    {
        m_MtlSet = src.m_MtlSet;
        m_bHide = src.m_bHide;
        m_pSkin = src.m_pSkin;
    }
    return *this;
}

// The material set is rebuilt even when the mesh is the one already held, so changes made to the
// slot's materials do not outlast the call. A null return can also mean that Build failed, in
// which case m_pSkin still holds the new mesh.
_SkinMesh* _SkinInst::set_Skin(_SkinMesh* mesh)
{
    if (mesh != m_pSkin.get())
        m_pSkin = mesh;
    if (!mesh)
    {
        m_MtlSet.Build(nullptr, nullptr, 0);
        return nullptr;
    }
    return m_MtlSet.Build(mesh->GetDevice(), mesh->m_Mesh.Materials) ? mesh : nullptr;
}
} // namespace k3d::model
