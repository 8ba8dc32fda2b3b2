// The frame mesh: its header and full loads, its stored form, the two
// draw paths of one subset and the vertices blended on the processor.
#include "model/framemesh.h"

#include <algorithm>
#include <exception>

#include "d3dx9mesh.h"
#include "k3ddevice.h"
#include "k3drenderview.h"
#include "k3dshader.h"
#include "k3dsoftparticle.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "modelio.h"
#include "subsetdraw.h"
#include "xbcfile.h"

namespace k3d::model
{
namespace
{
// Eight characters packed into 64 bits. Save writes this mark, and both forms of __Load as well as
// Load refuse data that does not begin with it.
constexpr int64_t kMagic = io::Magic("KMS FRAM");
// HardRender binds the soft particle depth map to this sampler, so the shaders that read it must
// use the same number.
constexpr DWORD kSoftParticleSampler = 14;

bool WantsMorpher(const _RenderArgument& argument)
{
    // Both flags must be set: morphing changes the positions blended on the processor, so asking
    // for it alone has no effect.
    return (argument.Flags & _RenderArgument::kMorph) && (argument.Flags & _RenderArgument::kSoftSkin);
}

bool HasMorpher(const _Mesh& mesh)
{
    return mesh.Morpher.ChannelCount && mesh.Morpher.Ctrl;
}
} // namespace

_FrameMesh::_FrameMesh(_Device* device, VIUnknown* outer) : SharedRes(device, outer) {}

_FrameMesh::~_FrameMesh()
{
    FinalCleanup();
}

int _FrameMesh::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_FrameMesh))
        return AnswerSelf(out);
    return SharedRes::QueryInterface(iid, out);
}

// Unlike DeleteResource this also drops the source node, so RestoreResource cannot bring the mesh
// back until Load is given a node again.
int _FrameMesh::FinalCleanup()
{
    m_Mesh.FinalCleanup();
    m_Track.FinalCleanup();
    m_AbsTrack.FinalCleanup();
    m_pExtData = nullptr;
    m_pSource = nullptr;
    m_pVSConstants = nullptr;
    SetResSize(0);
    SharedRes::FinalCleanup();
    return 1;
}

int _FrameMesh::DeleteResource()
{
    // The source node and the options stay, and the size of 0 marks the mesh as not loaded, so the
    // next RestoreResource reads it again.
    m_Mesh.DeleteObjects();
    SetResSize(0);
    return 1;
}

// Reads only the header: the mark, what PreLoad takes and the track. The node and options are
// remembered, and RestoreResource does the full load from them when the mesh is needed.
int _FrameMesh::Load(XbcNode* node, const char* name, DWORD options)
{
    if (!node)
        return 0;
    m_pSource = node;
    m_strName = name ? name : "";
    m_dwOptions = options;
    try
    {
        int64_t magic = 0;
        if (!node->GetMagic(magic) || magic != kMagic)
            return 0;
        // A material of another value type fails the load.
        if (!m_Mesh.PreLoad(GetDevice(), node))
            return 0;
        // Read already here because _FrameModel::GetTrackMatrix uses the track without restoring
        // the mesh first.
        m_Track.Load(node->GetNode("Track"));
        return 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

int _FrameMesh::RestoreResource()
{
    // A size other than 0 is the sign that the mesh is loaded, so repeated calls cost nothing.
    if (GetResSize() != 0)
        return 1;
    // A mesh made by CreateStaticMesh has no source, and there is nothing to load it from.
    if (!m_pSource)
        return 0;
    // Mapped once for the reads of the whole node.
    io::DataBlock block(m_pSource);
    try
    {
        return __Load(m_pSource, m_dwOptions);
    }
    catch (const std::exception&)
    {
        // A read past the end or a value of the wrong kind: nothing
        // half-loaded stays.
        m_Mesh.DeleteObjects();
        SetResSize(0);
        return 0;
    }
}

int _FrameMesh::__Load(XbcNode* node, DWORD options)
{
    if (!node)
        return 0;
    int64_t magic = 0;
    if (!node->GetMagic(magic) || magic != kMagic)
        return 0;
    int32_t version = 0;
    node->GetValueI("Version", version);
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    // Starting at 1 keeps the size of a loaded mesh above 0 even if its buffers are empty;
    // otherwise RestoreResource would take it for unloaded and read it again on each call.
    uint64_t size = 1;
    if (!m_Mesh.Load(device, node, options))
    {
        m_Mesh.DeleteObjects();
        SetResSize(0);
        return 0;
    }
    size += m_Mesh.DeviceSize + m_Mesh.MemorySize;
    const DWORD usage = XMesh2VBUsage(options);
    const D3DPOOL pool = XMesh2VBPool(options);
    // The results are not checked here, unlike in the form read from memory, so a missing stream
    // does not by itself fail this load.
    m_Mesh.Position.Load(d3d, node->GetNode("Position"), usage, pool);
    m_Mesh.Normal.Load(d3d, node->GetNode("Normal"), usage, pool);
    size += m_Mesh.Position.Size + m_Mesh.Normal.Size;
    // Files without a box get the box of their positions.
    K3Box3 stored;
    if (!node->GetValueData("BoundBox", stored))
        m_Mesh.BuildBoundBox();
    m_pExtData = node->GetNode("ExtData");
    m_Track.Load(node->GetNode("Track"));
    m_AbsTrack.Load(node->GetNode("AbsTrack"));
    // Binding each texture once makes the device load it, or queue it for
    // its loader.
    if (device)
        for (_SharedMtlAtom& atom : m_Mesh.Materials)
            atom.ApplyMaterial(device);
    m_dwOptions = options;
    // Set last, because from here on RestoreResource treats the mesh as complete.
    SetResSize(io::ResSize(size));
    return 1;
}

// Reads the form stored as one run of bytes. The parts have no names to be found by, so the order
// of the calls is the format: mark, header, positions, normals, tangents, track.
int _FrameMesh::__Load(VMemoryReader& reader, DWORD options)
{
    int64_t magic = 0;
    if (reader.Read(&magic, 8) != 8 || magic != kMagic)
        return 0;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    // Its result is kept and tested together with the streams below. There the first failure stops
    // the chain, so nothing is read after a missing part.
    const bool header = m_Mesh.Load(device, reader, options);
    const DWORD usage = XMesh2VBUsage(options);
    const D3DPOOL pool = XMesh2VBPool(options);
    // Every part must be there: a form cut short loads nothing.
    if (!header || !m_Mesh.Position.Load(d3d, reader, usage, pool) || !m_Mesh.Normal.Load(d3d, reader, usage, pool) ||
        !m_Mesh.Tangent.Load(d3d, reader, usage, pool) || !m_Track.Load(reader))
    {
        m_Mesh.DeleteObjects();
        m_Track.FinalCleanup();
        SetResSize(0);
        return 0;
    }
    m_dwOptions = options;
    // The cast makes the whole sum 64 bits wide. As in the other form, the 1 keeps the size of an
    // empty mesh from reading as not loaded.
    SetResSize(io::ResSize(1 + uint64_t(m_Mesh.DeviceSize) + m_Mesh.MemorySize + m_Mesh.Position.Size +
                           m_Mesh.Normal.Size + m_Mesh.Tangent.Size));
    return 1;
}

int _FrameMesh::Save(XbcNodeWriter* node) const
{
    // With no node there is nothing to write, which counts as success.
    if (!node)
        return 1;
    node->SetMagic(kMagic);
    node->SetValueI("Version", 2);
    m_Mesh.Save(node, 0);
    // The usage is derived from the options of the last load or creation, so the streams are saved
    // under the same options they were made with.
    const DWORD usage = XMesh2VBUsage(m_dwOptions);
    m_Mesh.Position.Save(node->GetNodeForce("Position"), usage);
    m_Mesh.Normal.Save(node->GetNodeForce("Normal"), usage);
    if (m_pExtData)
    {
        XbcNodeWriter* copy = node->AddNode("ExtData");
        *copy = XbcNodeWriter(*m_pExtData);
        // Set after the assignment, so the copy is found under this name by __Load whatever the
        // copied node was called.
        copy->m_name = "ExtData";
    }
    m_Track.Save(node->GetNodeForce("Track"));
    m_AbsTrack.Save(node->GetNodeForce("AbsTrack"));
    return 1;
}

// Makes the node on first use, and Save writes it from then on, even if it is still empty. The
// mesh owns it: FinalCleanup and a full load from a node both replace the reference, so the
// pointer should not be kept across them.
XbcNode* _FrameMesh::ForceExtendData()
{
    if (!m_pExtData)
        m_pExtData = REF<XbcNode>(new XbcNode());
    return m_pExtData.get();
}

// ---- drawing ----

int _FrameMesh::Render(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials)
{
    // Either the draw call or the mesh's own options can ask for the processor path.
    // _FrameModel::DrawSubset makes the same choice for itself, so a change here belongs there
    // too.
    if ((argument.Flags & _RenderArgument::kSoftVertex) || (m_dwOptions & kSoftwareVertexOption))
        return SoftRender(world, argument, materials);
    return HardRender(world, argument, materials);
}

// The common start of both draw paths. A null result means there is nothing to draw, and the
// caller returns 0. A result other than null also proves that the device and its Direct3D
// interface exist, which the later steps use without testing again.
_MtlAtom* _FrameMesh::PrepareSubset(const _RenderArgument& argument, _MtlSet* materials)
{
    _Device* device = GetDevice();
    if (!device || !device->GetD3DDevice() || m_Mesh.Position.VertexCount == 0)
        return nullptr;
    _MtlAtom* atom = draw::SubsetAtom(m_Mesh, argument, materials);
    return atom && draw::ApplySubsetMaterial(device, *atom, argument) ? atom : nullptr;
}

// SoftRender passes model flags of 0 because its vertices are already blended and the shader sees
// a single key; HardRender passes flags that ask for blending in the shader.
_Technique* _FrameMesh::FindTechnique(const _MtlAtom& atom, const _RenderArgument& argument, DWORD modelFlags)
{
    uint32_t technique = 0;
    _Shader* shader = draw::FindShader(GetDevice(), atom, argument, MODEL_TYPE_NORMAL, modelFlags, 0, technique);
    return shader ? shader->get_Technique(technique) : nullptr;
}

void _FrameMesh::PlaceAndDeclare(const D3DXMATRIX& world, _Technique* technique, float tween)
{
    draw::PlaceAndDeclare(GetDevice(), m_Mesh, world, technique, tween);
}

bool _FrameMesh::MorphPositions(const TweenParam& tween, const _RenderArgument& argument)
{
    // On false nothing has been computed, so a caller that still needs positions must blend them
    // itself, as SoftRender does.
    if (!WantsMorpher(argument) || !HasMorpher(m_Mesh))
        return false;
    m_Mesh.Position.CalcVertecis(GetDevice()->GetD3DDevice(), tween, m_Mesh.Options, 0);
    // The morph runs on its own clock, counted from its start: at time 5000 with a start of 4200
    // it stands at 800. With kKeepMorphTime the time set earlier stays.
    if (!(argument.Flags & _RenderArgument::kKeepMorphTime))
        m_Mesh.Morpher.Time = argument.Time.m_CurTime - m_Mesh.Morpher.StartTime;
    // Must follow the blend above, which produces the positions that the morph then changes; in
    // the other order the blend would write over them.
    _Mesh::ApplyMorpher(m_Mesh.Position, m_Mesh.Options, m_Mesh.Morpher);
    return true;
}

int _FrameMesh::DrawPasses(_Technique* technique, const _RenderArgument& argument, bool uploadConstants)
{
    IDirect3DDevice9* d3d = GetDevice()->GetD3DDevice();
    // The lambda is handed to the shared pass loop so that pending constants are sent from inside
    // it, not before the technique has been set up.
    return draw::DrawPasses(GetDevice(), m_Mesh, technique, argument,
                            [&]
                            {
                                if (uploadConstants && m_pVSConstants)
                                {
                                    // The count is in vectors of four floats, as Direct3D takes
                                    // it, not in floats.
                                    d3d->SetVertexShaderConstantF(m_nVSFirst, &m_pVSConstants->x, m_nVSConstants);
                                    // Cleared after the first upload, so the constants serve one
                                    // draw and must be handed over again for the next.
                                    m_pVSConstants = nullptr;
                                }
                            });
}

using draw::Bind;
using draw::BindColours;
using draw::BindKeys;
using draw::Reads;

int _FrameMesh::HardRender(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials)
{
    _MtlAtom* atom = PrepareSubset(argument, materials);
    if (!atom)
        return 0;
    TweenParam tween;
    m_Mesh.KeyTime.GetTweenTimeParam(argument.Time.m_AniTime, tween);
    DWORD modelFlags = 0;
    // More than one position buffer means the mesh has keys to blend, so the shader variant that
    // takes two of them is chosen. Texture coordinates are considered only within this case, and
    // only when the material asks for it.
    if (m_Mesh.Position.Slots.size() > 1)
    {
        modelFlags |= MODEL_FLAG_TWEEN;
        if (m_Mesh.Texture0.Slots.size() > 1 && atom->Mtl.get_UVSlerp())
            modelFlags |= MODEL_FLAG_SLERP;
    }
    _Technique* technique = FindTechnique(*atom, argument, modelFlags);
    if (!technique)
        return 0;
    // The depth the soft particles fade against.
    _Device* device = GetDevice();
    SoftParticleHandle* soft = device->GetSoftParticleHandle();
    if (soft && device->m_bSoftParticle && soft->get_DepthMap())
        device->set_Texture(kSoftParticleSampler, soft->get_DepthMap()->get_Texture());
    PlaceAndDeclare(world, technique, tween.fraction);

    IDirect3DDevice9* d3d = device->GetD3DDevice();
    if (WantsMorpher(argument) && HasMorpher(m_Mesh))
    {
        // The morphed positions exist in one buffer only. It is bound as both keys, so the
        // shader's blend between them changes nothing: p + (p - p) * 0.3 is still p.
        if (Reads(technique, D3DDECLUSAGE_POSITION, 0) && MorphPositions(tween, argument))
        {
            Bind(d3d, technique, D3DDECLUSAGE_POSITION, 0, m_Mesh.Position.Current, m_Mesh.Position.Stride);
            Bind(d3d, technique, D3DDECLUSAGE_POSITION, 1, m_Mesh.Position.Current, m_Mesh.Position.Stride);
        }
    }
    else
        BindKeys(d3d, technique, D3DDECLUSAGE_POSITION, m_Mesh.Position, tween);
    const std::pair<D3DDECLUSAGE, const _StreamPair*> keyed[] = {{D3DDECLUSAGE_NORMAL, &m_Mesh.Normal},
                                                                 {D3DDECLUSAGE_TEXCOORD, &m_Mesh.Texture0},
                                                                 {D3DDECLUSAGE_TANGENT, &m_Mesh.Tangent}};
    // A mesh may lack any of these streams; one without vertices has no buffer to bind.
    for (const auto& [usage, stream] : keyed)
        if (stream->VertexCount)
            BindKeys(d3d, technique, usage, *stream, tween);
    BindColours(d3d, technique, m_Mesh);
    return DrawPasses(technique, argument, true);
}

int _FrameMesh::SoftRender(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials)
{
    _MtlAtom* atom = PrepareSubset(argument, materials);
    if (!atom)
        return 0;
    TweenParam tween;
    m_Mesh.KeyTime.GetTweenTimeParam(argument.Time.m_AniTime, tween);
    _Technique* technique = FindTechnique(*atom, argument, 0);
    if (!technique)
        return 0;
    // Comes after the technique is found, since the declaration depends on what that technique
    // reads.
    PlaceAndDeclare(world, technique, tween.fraction);

    IDirect3DDevice9* d3d = GetDevice()->GetD3DDevice();
    if (Reads(technique, D3DDECLUSAGE_POSITION, 0))
    {
        // The morph path blends the positions itself, so the plain blend runs only when there is
        // no morph.
        if (!MorphPositions(tween, argument))
            m_Mesh.Position.CalcVertecis(d3d, tween, m_Mesh.Options, 0);
        Bind(d3d, technique, D3DDECLUSAGE_POSITION, 0, m_Mesh.Position.Current, m_Mesh.Position.Stride);
    }
    struct Soft
    {
        D3DDECLUSAGE usage;
        _StreamPair* stream;
        // Directions are normalised after blending because the mix of two unit vectors is shorter
        // than 1: halfway between (1,0,0) and (0,1,0) lies (0.5,0.5,0), of length about 0.71.
        // Texture coordinates must keep their values.
        int normalise;
    };
    const Soft blended[] = {{D3DDECLUSAGE_NORMAL, &m_Mesh.Normal, 1},
                            {D3DDECLUSAGE_TANGENT, &m_Mesh.Tangent, 1},
                            {D3DDECLUSAGE_TEXCOORD, &m_Mesh.Texture0, 0}};
    for (const Soft& s : blended)
    {
        // Blending costs time for each vertex, so a stream the technique does not read is left
        // alone.
        if (!s.stream->VertexCount || !Reads(technique, s.usage, 0))
            continue;
        s.stream->CalcVertecis(d3d, tween, m_Mesh.Options, s.normalise);
        Bind(d3d, technique, s.usage, 0, s.stream->Current, s.stream->Stride);
    }
    BindColours(d3d, technique, m_Mesh);
    return DrawPasses(technique, argument, false);
}

// ---- vertices on the processor ----

int _FrameMesh::CalcVertex(DWORD components, const TimeTick& time, DWORD flags)
{
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    TweenParam tween;
    // The device is tested first because the blended vertices go into buffers made with it.
    if (!d3d || !m_Mesh.KeyTime.GetTweenTimeParam(time.m_AniTime, tween))
        return 0;
    // The components form a mask, and several can be computed in one call.
    if (components & kCalcPosition)
    {
        m_Mesh.Position.CalcVertecis(d3d, tween, m_Mesh.Options, 0);
        // The same rule as in MorphPositions, but on bare flags, because there is no render
        // argument here. The two must stay in step.
        if ((flags & _RenderArgument::kMorph) && (flags & _RenderArgument::kSoftSkin) && HasMorpher(m_Mesh))
        {
            if (!(flags & _RenderArgument::kKeepMorphTime))
                m_Mesh.Morpher.Time = time.m_CurTime - m_Mesh.Morpher.StartTime;
            _Mesh::ApplyMorpher(m_Mesh.Position, m_Mesh.Options, m_Mesh.Morpher);
        }
    }
    if (components & kCalcNormal)
        m_Mesh.Normal.CalcVertecis(d3d, tween, m_Mesh.Options, 1);
    if (components & kCalcTexture)
        m_Mesh.Texture0.CalcVertecis(d3d, tween, m_Mesh.Options, 0);
    if (components & kCalcTangent)
        m_Mesh.Tangent.CalcVertecis(d3d, tween, m_Mesh.Options, 1);
    return 1;
}

int _FrameMesh::CalcVertex(float* out, uint32_t first, uint32_t end, DWORD component, const TimeTick& time,
                           DWORD flags)
{
    // This form writes into the caller's memory and so needs no device, unlike the one above.
    TweenParam tween;
    if (!m_Mesh.KeyTime.GetTweenTimeParam(time.m_AniTime, tween))
        return 0;
    _StreamPair* stream = nullptr;
    int normalise = 0;
    // Compared as a whole value, not as a mask: two components joined in one call reach the
    // default and return 0.
    switch (component)
    {
    case kCalcPosition:
        stream = &m_Mesh.Position;
        if ((flags & _RenderArgument::kMorph) && (flags & _RenderArgument::kSoftSkin) && HasMorpher(m_Mesh) &&
            !(flags & _RenderArgument::kKeepMorphTime))
            m_Mesh.Morpher.Time = time.m_CurTime - m_Mesh.Morpher.StartTime;
        break;
    case kCalcNormal:
        stream = &m_Mesh.Normal;
        normalise = 1;
        break;
    case kCalcTexture:
        stream = &m_Mesh.Texture0;
        break;
    case kCalcTangent:
        stream = &m_Mesh.Tangent;
        normalise = 1;
        break;
    default:
        return 0;
    }
    return stream->CalcVertecis(out, first, end, tween, m_Mesh.Options, normalise) ? 1 : 0;
}

int _FrameMesh::CreateStaticMesh(uint32_t primitives, D3DPRIMITIVETYPE type, uint32_t vertexCount,
                                 DWORD components, DWORD options)
{
    // Everything of the former mesh goes first. The source node is dropped as well, so a later
    // RestoreResource cannot load the old file over the new buffers.
    m_Mesh.FinalCleanup();
    m_pSource = nullptr;
    m_strName.Empty();
    SetResSize(0);
    m_dwOptions = options;
    return m_Mesh.CreateStaticMesh(GetDevice(), primitives, type, vertexCount, components, options);
}

// ---- meshes of D3DX ----

namespace
{
// Copies bytes of every vertex from the D3DX layout into buffer 0 of the
// stream.
void CopyComponent(_StreamPair& stream, const uint8_t* from, uint32_t fromStride, uint32_t offset,
                   uint32_t bytes, uint32_t vertices)
{
    // A stream without buffers, or with vertices narrower than the data, is skipped; copying 16
    // bytes into a stride of 12 would run into the next vertex.
    if (stream.Slots.empty() || stream.Stride < bytes)
        return;
    io::LockedBuffer<IDirect3DVertexBuffer9> to(stream.Slots[0].p, 0, 0, 0);
    if (!to)
        return;
    auto* out = static_cast<uint8_t*>(to.Data());
    // The layouts differ, so each vertex is copied alone. With a source stride of 32 and an offset
    // of 12, vertex 2 is read from byte 76 and lands at byte 24 of a stream with stride 12.
    for (uint32_t v = 0; v < vertices; ++v)
        std::memcpy(out + size_t(v) * stream.Stride, from + size_t(v) * fromStride + offset, bytes);
}
} // namespace

REF<_FrameMesh> D3DXMesh2FrameMesh(_Device* device, ID3DXMesh* source, DWORD options)
{
    if (!device || !device->GetD3DDevice() || !source)
        return nullptr;
    const DWORD fvf = source->GetFVF();
    const uint32_t vertices = source->GetNumVertices();
    const uint32_t faces = source->GetNumFaces();
    const uint32_t stride = source->GetNumBytesPerVertex();
    // From 65,536 vertices on, 32-bit indices are forced whatever the caller asked for. The
    // narrowing copy further down relies on this.
    if (vertices > 65535)
        options |= D3DXMESH_32BIT;
    // One pair of floats of texture coordinates, when there are any.
    const bool textured = (fvf & D3DFVF_TEXCOUNT_MASK) != 0;
    const DWORD format = (fvf & ~D3DFVF_TEXCOUNT_MASK) | (textured ? (2u << D3DFVF_TEXCOUNT_SHIFT) : 0u);
    REF<_FrameMesh> mesh(K3_NEW _FrameMesh(device));
    if (!mesh || !mesh->CreateStaticMesh(faces, D3DPT_TRIANGLELIST, vertices, format, options))
        return nullptr;
    _Mesh& m = mesh->m_Mesh;

    void* data = nullptr;
    if (FAILED(source->LockVertexBuffer(D3DLOCK_READONLY, &data)) || !data)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // Only the coordinates are copied: four floats for the two formats with a w, otherwise three.
    // Blend weights that follow them are left out.
    const uint32_t positionBytes = (position == D3DFVF_XYZRHW || position == D3DFVF_XYZW) ? 16 : 12;
    // The offset still has to pass the whole position group. With D3DFVF_XYZB1 that is 16 bytes
    // although only 12 are copied, so the normal is read from byte 16.
    uint32_t offset = D3DXGetFVFVertexSize(position);
    CopyComponent(m.Position, bytes, stride, 0, positionBytes, vertices);
    if (fvf & D3DFVF_NORMAL)
    {
        CopyComponent(m.Normal, bytes, stride, offset, 12, vertices);
        offset += 12;
    }
    // Point sizes are not copied but take up 4 bytes. The checks follow the fixed order of a
    // flexible vertex format; position, normal, diffuse and texture, for example, put the normal
    // at 12, the colour at 24 and the coordinates at 28.
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE)
    {
        CopyComponent(m.Diffuse, bytes, stride, offset, 4, vertices);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        CopyComponent(m.Specular, bytes, stride, offset, 4, vertices);
        offset += 4;
    }
    if (textured)
        CopyComponent(m.Texture0, bytes, stride, offset, 8, vertices);
    source->UnlockVertexBuffer();

    if (SUCCEEDED(source->LockIndexBuffer(D3DLOCK_READONLY, &data)) && data)
    {
        const bool wideFrom = (source->GetOptions() & D3DXMESH_32BIT) != 0;
        const bool wideTo = (options & D3DXMESH_32BIT) != 0;
        const size_t count = size_t(faces) * 3;
        io::LockedBuffer<IDirect3DIndexBuffer9> to(m.Index.IndexBuffer.p, 0, 0, 0);
        if (to)
        {
            // Equal widths allow one block copy; otherwise each index is converted on its own.
            if (wideFrom == wideTo)
                std::memcpy(to.Data(), data, count * (wideTo ? 4 : 2));
            else if (wideTo)
                for (size_t i = 0; i < count; ++i)
                    static_cast<uint32_t*>(to.Data())[i] = static_cast<const uint16_t*>(data)[i];
            else // fewer than 65,536 vertices: every index fits
                for (size_t i = 0; i < count; ++i)
                    static_cast<uint16_t*>(to.Data())[i] = uint16_t(static_cast<const uint32_t*>(data)[i]);
        }
        source->UnlockIndexBuffer();
    }
    // Needs the positions copied above, so it cannot move ahead of them.
    m.BuildBoundBox();

    _SharedMtlAtom& atom = m.Materials[0];
    atom.Mtl.Diffuse = atom.Mtl.Ambient = atom.Mtl.Specular = {1, 1, 1, 1};
    atom.Mtl.Emissive = {0, 0, 0, 1};
    atom.Mtl.Power = 30.0f;
    atom.Mtl.dwTextureStage = 1;
    // One subset covers the whole mesh, at three indices a face: 12 faces give a range of 36.
    SetSubsetRange(atom, 0, faces * 3);
    return mesh;
}
} // namespace k3d::model
