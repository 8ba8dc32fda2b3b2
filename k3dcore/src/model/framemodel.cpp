// The frame model: a frame mesh drawn as a render-able, with materials of
// its own and billboard subsets.
#include "model/framemodel.h"

#include <cmath>

#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dstate.h"
#include "xbcfile.h"

namespace k3d::model
{
namespace
{
// Length of the first three elements of a row, which is the scale a world matrix applies along
// that axis: a row of (0, 0, 2) gives 2.
float RowLength(const K3Matrix4& m, int row)
{
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}
} // namespace

_FrameModel::_FrameModel(VIUnknown* outer) : AuxIUnknown(outer) {}

_FrameModel::~_FrameModel()
{
    m_pMesh = nullptr;
}

int _FrameModel::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_FrameModel))
    {
        // The caller receives a counted reference and has to release it. Other ids go to the
        // render-able base first and then to the AuxIUnknown one.
        AddRef();
        *out = this;
        return 1;
    }
    if (_RenderAble::QueryInterface(iid, out))
        return 1;
    return AuxIUnknown::QueryInterface(iid, out);
}

_FrameMesh* _FrameModel::set_Model(_FrameMesh* mesh)
{
    // A null mesh is refused and the present one stays; FinalCleanup is the way to drop it.
    if (!mesh)
        return nullptr;
    m_pMesh = mesh;
    // The model draws with this set of its own, built from the mesh's materials, so it must be
    // rebuilt whenever the mesh changes.
    m_MtlSet.Build(mesh->GetDevice(), mesh->m_Mesh.Materials);
    return mesh;
}

int _FrameModel::CreateStaticMesh(_Device* device, uint32_t primitives, D3DPRIMITIVETYPE type,
                                  uint32_t vertexCount, DWORD components, DWORD options)
{
    REF<_FrameMesh> mesh = _HlpCreateFrameMesh(device);
    if (!mesh)
        return 0;
    m_pMesh = mesh;
    if (!mesh->CreateStaticMesh(primitives, type, vertexCount, components, options))
        return 0;
    m_MtlSet.Build(device, mesh->m_Mesh.Materials);
    return 1;
}

void _FrameModel::SetVSConstants(const float* vectors, uint32_t count, uint32_t firstRegister)
{
    // Only the pointer is kept. The caller's array must stay valid until it is replaced or the
    // last draw with it is done.
    m_pVSConstants = vectors;
    m_nVSConstants = count;
    m_nVSFirst = firstRegister;
    if (!vectors)
        return;
    // The first three floats of each vector are taken as a point, and the box encloses them. A
    // null pointer has returned above, after which get_BoundBox gives the mesh's box again.
    K3Vector3 lo(K3RadiusBox3::EMPTYBOX.min), hi(K3RadiusBox3::EMPTYBOX.max);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* v = vectors + size_t(i) * 4;
        lo = K3Vector3(std::min(lo.x, v[0]), std::min(lo.y, v[1]), std::min(lo.z, v[2]));
        hi = K3Vector3(std::max(hi.x, v[0]), std::max(hi.y, v[1]), std::max(hi.z, v[2]));
    }
    // The margin keeps the box from being flat or empty: a single vector at (1, 2, 3) gives x from
    // 0.99 to 1.01 and a radius of about 0.017.
    m_Box.min = K3Vector3(lo.x - 0.01f, lo.y - 0.01f, lo.z - 0.01f);
    m_Box.max = K3Vector3(hi.x + 0.01f, hi.y + 0.01f, hi.z + 0.01f);
    m_Box.center = K3Vector3((m_Box.min.x + m_Box.max.x) * 0.5f, (m_Box.min.y + m_Box.max.y) * 0.5f,
                             (m_Box.min.z + m_Box.max.z) * 0.5f);
    const float dx = m_Box.center.x - m_Box.min.x, dy = m_Box.center.y - m_Box.min.y,
                dz = m_Box.center.z - m_Box.min.z;
    m_Box.radius = std::sqrt(dx * dx + dy * dy + dz * dz);
}

int _FrameModel::PrepareForMesh(unsigned, unsigned long what, const TimeTick& time, unsigned long flags)
{
    return m_pMesh ? m_pMesh->CalcVertex(DWORD(what), time, DWORD(flags)) : 0;
}

int _FrameModel::CalcVertex(unsigned long, float* out, unsigned first, unsigned end, unsigned long what,
                            const TimeTick& time, unsigned long flags)
{
    if (!m_pMesh)
        return 0;
    // With an output array one component goes to the caller's memory; without one the mesh fills
    // its own buffers and the vertex range is ignored.
    if (out)
        return m_pMesh->CalcVertex(out, first, end, DWORD(what), time, DWORD(flags));
    return m_pMesh->CalcVertex(DWORD(what), time, DWORD(flags));
}

int _FrameModel::GetTrackMatrix(TrackNode& out, const TimeTick& time)
{
    if (!m_pMesh)
        return 0;
    const int result = m_pMesh->m_Track.GetPosQuaScale(out, time.m_AniTime);
    // The matrix is composed only when the track gave a result; otherwise out.Matrix keeps what
    // the caller had in it.
    if (result)
        D3DXMatrixTransformation(&out.Matrix, nullptr, nullptr, &out.Scale, nullptr, &out.Rotation,
                                 &out.Position);
    return result;
}

int _FrameModel::RestoreObjects()
{
    // Having no mesh counts as success, because there is nothing to restore.
    return m_pMesh ? m_pMesh->RestoreObjects() : 1;
}

int _FrameModel::FinalCleanup()
{
    m_pMesh = nullptr;
    return 1;
}

const K3RadiusBox3& _FrameModel::get_BoundBox() const
{
    if (!m_pMesh)
        return K3RadiusBox3::EMPTYBOX;
    // With constants set, their box stands in for the mesh's box.
    return m_pVSConstants ? m_Box : m_pMesh->m_Mesh.BoundBox;
}

XbcNode* _FrameModel::get_ExtendData(unsigned) const
{
    // Creates the node if the mesh has none, so even this const call can change the mesh.
    return m_pMesh ? m_pMesh->ForceExtendData() : nullptr;
}

unsigned _FrameModel::get_MtlCount(unsigned) const
{
    return unsigned(m_MtlSet.GetCount());
}

_MtlAtom* _FrameModel::get_Mtl(unsigned, unsigned index) const
{
    return index < m_MtlSet.GetCount() ? const_cast<_MtlAtom*>(&m_MtlSet[index]) : nullptr;
}

_SharedMtlAtom* _FrameModel::get_SharedMtl(unsigned, unsigned index) const
{
    if (!m_pMesh || index >= m_pMesh->m_Mesh.GetMaterialCount())
        return nullptr;
    // This is the mesh's own material, shared by the models that use the mesh, whereas get_Mtl
    // gives the one belonging to this model.
    return &m_pMesh->m_Mesh.Materials[index];
}

_Mesh* _FrameModel::get_Mesh(unsigned) const
{
    return m_pMesh ? &m_pMesh->m_Mesh : nullptr;
}

unsigned _FrameModel::get_ActCount() const
{
    return m_pMesh ? 1 : 0;
}

int _FrameModel::get_ActDuration(unsigned) const
{
    return m_pMesh ? int(m_pMesh->m_Mesh.KeyTime.Duration) : 0;
}

unsigned _FrameModel::get_VertexCount(unsigned) const
{
    return m_pMesh ? m_pMesh->m_Mesh.VertexCount : 0;
}

K3Matrix4 _FrameModel::SubsetMatrix(_Device* device, const K3Matrix4& world, const _MtlAtom& atom)
{
    const DWORD style = atom.Mtl.get_FaceStyle();
    const _Camera* camera =
        device && device->GetStateMachine() ? device->GetStateMachine()->get_Camera() : nullptr;
    // Only styles 1 and 2 turn towards the camera. Other styles, or a device with no camera set,
    // keep the world matrix.
    if ((style != 1 && style != 2) || !camera)
        return world;
    // The camera's orientation: its whole frame, or upright about y.
    K3Matrix4 m = style == 1 ? camera->m_matInvView : camera->m_matHorizontal;
    for (int row = 0; row < 3; ++row)
    {
        // The rotation of the world matrix is given up but its scale is kept: a model scaled by 2
        // has rows of length 2, so its billboard is drawn twice as large.
        const float scale = RowLength(world, row);
        for (int col = 0; col < 4; ++col)
            m.m[row][col] *= scale;
    }
    // Puts the billboard at the model's place; until here the last row is still the one from the
    // camera's matrix.
    m._41 = world._41;
    m._42 = world._42;
    m._43 = world._43;
    m._44 = 1.0f;
    return m;
}

bool _FrameModel::Cull(_Device* device, const K3Matrix4& world, const _RenderArgument& argument,
                       ENUM_VISUAL_TYPE& visibility)
{
    // The callers have checked the mesh. A false result means nothing is to be drawn, and
    // visibility is set on each path, so they can return it as it is.
    const K3RadiusBox3& box = m_pMesh->m_Mesh.BoundBox;
    const bool drawBox = (argument.Flags & _RenderArgument::kDrawBox) != 0;
    if (argument.Flags & _RenderArgument::kNoFrustumTest)
    {
        visibility = VISUAL_FULL;
        if (drawBox)
            DrawBox(device, K3Box3{box.min, box.max}, world, kBoxColourFull);
    }
    else
    {
        _StateMachine* sm = device ? device->GetStateMachine() : nullptr;
        // Without a state machine there is no frustum to test against, and the model counts as not
        // visible.
        visibility = sm && sm->GetEyeFrustum().Eye_MaybeVisual(box, world) ? VISUAL_PART : VISUAL_NONE;
        if (visibility == VISUAL_NONE)
            return false;
        if (drawBox)
            DrawBox(device, K3Box3{box.min, box.max}, world, kBoxColourPart);
    }
    // Stops the drawing but leaves the visibility found above, so the caller still reports the
    // model as visible.
    if (argument.Flags & _RenderArgument::kBoxesOnly)
        return false;
    // The full load waits until here, so a model outside the view does not cause its mesh to be
    // read.
    m_pMesh->RestoreObjects();
    return true;
}

ENUM_VISUAL_TYPE _FrameModel::PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    if (!m_pMesh)
        return VISUAL_NONE;
    ENUM_VISUAL_TYPE visibility;
    if (!Cull(device, world, argument, visibility))
        return visibility;
    // Taken once from the model's own matrix, so its subsets share one depth and differ only in
    // their order value.
    const float depth = EntryDepth(device, world, argument);
    // Counts down without wrapping the unsigned index: a count of 3 gives 2, 1, 0, and a count of
    // 0 skips the loop.
    for (size_t i = m_MtlSet.GetCount(); i-- > 0;)
    {
        const _MtlAtom& atom = m_MtlSet[i];
        if (SubsetIndexCount(atom) == 0)
            continue;
        _PipeSubset(device, this, SubsetMatrix(device, world, atom), argument, 0, uint32_t(i),
                    atom.Mtl.dwOrder, depth);
    }
    return visibility;
}

ENUM_VISUAL_TYPE _FrameModel::ImmediateRender(_Device* device, const K3Matrix4& world,
                                              _RenderArgument& argument)
{
    if (!m_pMesh)
        return VISUAL_NONE;
    ENUM_VISUAL_TYPE visibility;
    if (!Cull(device, world, argument, visibility))
        return visibility;
    for (size_t i = 0; i < m_MtlSet.GetCount(); ++i)
    {
        const _MtlAtom& atom = m_MtlSet[i];
        if (SubsetIndexCount(atom) == 0)
            continue;
        // The mesh picks the material and index range through the argument, so the subset must be
        // set before the callback and the draw.
        argument.Subset = uint32_t(i);
        const K3Matrix4 matrix = SubsetMatrix(device, world, atom);
        // Held here: the callback may change the argument it is given.
        const REF<_RenderCallback> callback = argument.Callback;
        // The last argument tells the two calls apart: 1 before the draw, 0 after it.
        if (callback)
            callback->OnCall(device, this, matrix, argument, 1);
        DrawSubset(device, matrix, argument);
        if (callback)
            callback->OnCall(device, this, matrix, argument, 0);
    }
    return visibility;
}

int _FrameModel::DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    if (!m_pMesh)
        return 0;
    const K3RadiusBox3& box = get_BoundBox();
    if (device)
        device->set_BindBox(box.min, box.max);
    // Handed over for each draw, because the mesh forgets the constants once it has uploaded them.
    if (m_pVSConstants)
        m_pMesh->SetPendingVSConstants(reinterpret_cast<const D3DXVECTOR4*>(m_pVSConstants), m_nVSConstants,
                                       m_nVSFirst);
    // The same choice as in _FrameMesh::Render, made here so that the model's own materials go
    // along.
    if ((argument.Flags & _RenderArgument::kSoftVertex) || (m_pMesh->GetOptions() & kSoftwareVertexOption))
        return m_pMesh->SoftRender(world, argument, &m_MtlSet);
    return m_pMesh->HardRender(world, argument, &m_MtlSet);
}

void _FrameModel::RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick, unsigned long colour)
{
    if (!m_pMesh)
        return;
    const ENUM_VISUAL_TYPE visibility = Visibility(device, get_BoundBox(), world);
    if (visibility == VISUAL_NONE)
        return;
    const K3RadiusBox3& box = m_pMesh->m_Mesh.BoundBox;
    // The alpha is joined with OR, so the caller's top byte should be 0: 0x00FF0000 becomes
    // 0x7FFF0000 when partly visible and 0xFFFF0000 when fully visible.
    DrawBox(device, K3Box3{box.min, box.max}, world,
            D3DCOLOR(colour) | (visibility == VISUAL_FULL ? 0xFF000000u : 0x7F000000u));
}

REF<_FrameMesh> _HlpCreateFrameMesh(_Device* device)
{
    if (!device)
        return nullptr;
    return REF<_FrameMesh>(K3_NEW _FrameMesh(device));
}

REF<_FrameModel> _HlpCreateFrameModel()
{
    return REF<_FrameModel>(K3_NEW _FrameModel());
}
} // namespace k3d::model
