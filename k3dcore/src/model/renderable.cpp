// The render-able interface's base behaviour, the culling every render
// operation starts with, queuing a subset in the render pipe, and the
// render-able with one material of its own.
#include <cmath>

#include "k3dboxrender.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3drenderable.h"
#include "k3dstate.h"
#include "k3dtexture.h"
#include "model/pipeentry.h"
#include "qfxtrace.h"

namespace k3d
{
// Supplies neutral answers for the calls a render-able need not support, such as zero counts and
// null pointers, so a derived class overrides just what it has. The two render calls of
// _MyRenderAble share one path: CullPrologue tests the bounds and may draw the box, then
// PipeRender queues an entry through _PipeSubset, while ImmediateRender calls DrawSubset at once.
// The helpers check for a missing device or state machine before they use it, and answer with "not
// visible", zero depth or nothing queued.
_RenderAble::~_RenderAble() = default;

int _RenderAble::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_ResInterface || iid == IID_RenderAble)
    {
        // The pointer handed out carries a reference of its own, which the caller has to release.
        AddRef();
        *out = this;
        return 1;
    }
    *out = nullptr;
    return 0;
}

ATL::CComPtr<IPropertyExtraction> _RenderAble::CreatePropertyExtraction()
{
    return {};
}

int _RenderAble::PrepareForMesh(unsigned, unsigned long, const TimeTick&, unsigned long)
{
    return 0;
}

ENUM_VISUAL_TYPE _RenderAble::PipeRender(_Device*, const K3Matrix4&, _RenderArgument&)
{
    return VISUAL_NONE;
}

ENUM_VISUAL_TYPE _RenderAble::ImmediateRender(_Device*, const K3Matrix4&, _RenderArgument&)
{
    return VISUAL_NONE;
}

int _RenderAble::CalcVertex(unsigned long, float*, unsigned, unsigned, unsigned long, const TimeTick&,
                            unsigned long)
{
    return 0;
}

int _RenderAble::GetTrackMatrix(model::TrackNode&, const TimeTick&)
{
    return 0;
}

int _RenderAble::RestoreObjects()
{
    return 0;
}

int _RenderAble::FinalCleanup()
{
    return 0;
}

int _RenderAble::get_BoundBoxType()
{
    return 0;
}

void _RenderAble::RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick, unsigned long colour)
{
    const K3RadiusBox3& box = get_BoundBox();
    const ENUM_VISUAL_TYPE visibility = Visibility(device, box, world);
    if (visibility == VISUAL_NONE)
        return;
    // The alpha is merged in by OR, so the colour should come with a zero top byte. 0x00FF0000
    // becomes 0xFFFF0000 for a box wholly in view and 0x7FFF0000 for one partly in view; a top
    // byte of 0xFF would make both opaque.
    const D3DCOLOR alpha = visibility == VISUAL_FULL ? 0xFF000000u : 0x7F000000u;
    DrawBox(device, K3Box3{box.min, box.max}, world, D3DCOLOR(colour) | alpha);
}

int _RenderAble::DrawSubset(_Device*, const K3Matrix4&, _RenderArgument&)
{
    return 0;
}

const K3RadiusBox3& _RenderAble::get_BoundBox() const
{
    return K3RadiusBox3::EMPTYBOX;
}

unsigned _RenderAble::get_PartCount() const
{
    return 0;
}

XbcNode* _RenderAble::get_ExtendData(unsigned) const
{
    return nullptr;
}

unsigned _RenderAble::get_MtlCount(unsigned) const
{
    return 0;
}

_MtlAtom* _RenderAble::get_Mtl(unsigned, unsigned) const
{
    return nullptr;
}

_SharedMtlAtom* _RenderAble::get_SharedMtl(unsigned, unsigned) const
{
    return nullptr;
}

model::_Mesh* _RenderAble::get_Mesh(unsigned) const
{
    return nullptr;
}

unsigned _RenderAble::get_ActCount() const
{
    return 0;
}

int _RenderAble::get_ActDuration(unsigned) const
{
    return -1;
}

unsigned _RenderAble::get_VertexCount(unsigned) const
{
    return 0;
}

_Texture* _RenderAble::get_Texture(unsigned part, unsigned material, unsigned stage) const
{
    // The stage indexes a fixed array in the atom, so it is checked here before any lookup.
    if (stage >= MtlDesc::kTextureStages)
        return nullptr;
    const _MtlAtom* atom = get_Mtl(part, material);
    return atom ? atom->m_pTextures[stage].get() : nullptr;
}

// Returns the texture it was given whether or not it was stored, so the result doesn't tell if the
// stage or the material existed.
_Texture* _RenderAble::set_Texture(unsigned part, unsigned material, unsigned stage, _Texture* texture)
{
    if (stage >= MtlDesc::kTextureStages)
        return texture;
    if (_MtlAtom* atom = get_Mtl(part, material))
        atom->set_Texture(texture, stage);
    return texture;
}

ENUM_VISUAL_TYPE _RenderAble::Visibility(_Device* device, const K3RadiusBox3& box, const K3Matrix4& world)
{
    if (!device || !device->GetStateMachine())
        return VISUAL_NONE;
    return device->GetStateMachine()->GetEyeFrustum().Eye_VisualType(box, world);
}

// Returns true when the caller should go on to draw or queue. The visibility is set on every path,
// so callers may return it even after a false.
bool _RenderAble::CullPrologue(_Device* device, const K3Matrix4& world, const _RenderArgument& argument,
                               ENUM_VISUAL_TYPE& visibility)
{
    const bool drawBox = (argument.Flags & _RenderArgument::kDrawBox) != 0;
    const K3RadiusBox3& box = get_BoundBox();
    if (argument.Flags & _RenderArgument::kNoFrustumTest)
    {
        // Without the frustum test the object counts as fully visible, and the box takes the
        // colour for that case.
        visibility = VISUAL_FULL;
        if (drawBox)
            DrawBox(device, K3Box3{box.min, box.max}, world, kBoxColourFull);
    }
    else
    {
        visibility = Visibility(device, box, world);
        if (visibility == VISUAL_NONE)
            return false;
        if (drawBox)
            DrawBox(device, K3Box3{box.min, box.max}, world,
                    visibility == VISUAL_FULL ? kBoxColourFull : kBoxColourPart);
    }
    // With kBoxesOnly the answer is false although visibility may be full or partial: the caller
    // skips the subset but still reports what was seen. The box itself depends on kDrawBox alone.
    return (argument.Flags & _RenderArgument::kBoxesOnly) == 0;
}

int _RenderAble::DrawBox(_Device* device, const K3Box3& box, const K3Matrix4& world, D3DCOLOR colour)
{
    _BoxRender* render = device ? device->GetBoxRender() : nullptr;
    return render ? render->Render(box, world, colour) : 0;
}

float _RenderAble::EntryDepth(_Device* device, const K3Matrix4& world, const _RenderArgument& argument)
{
    // A depth supplied by the caller wins and needs neither device nor camera.
    if (argument.Flags & _RenderArgument::kDepthGiven)
        return argument.Depth;
    const _Camera* camera =
        device && device->GetStateMachine() ? device->GetStateMachine()->get_Camera() : nullptr;
    if (!camera)
        return 0.0f;
    // The fourth row of the matrix holds the object's position, so this is the straight distance
    // from the eye to its origin, not to its nearest point. An origin at (3,4,0) seen from (0,0,0)
    // gives 5.
    const float dx = world._41 - camera->m_vEye.x;
    const float dy = world._42 - camera->m_vEye.y;
    const float dz = world._43 - camera->m_vEye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Returns 1 once an entry is in the pipe, and 0 when there is no pipe, no object or no memory.
int _PipeSubset(_Device* device, _RenderAble* object, const K3Matrix4& world, const _RenderArgument& argument,
                uint32_t part, uint32_t subset, DWORD key, float depth)
{
    _RenderPipe* pipe =
        device && device->GetStateMachine() ? device->GetStateMachine()->get_RenderPipe() : nullptr;
    if (!pipe || !object)
        return 0;
    _RenderPipeEntry* entry = _RenderPipeEntry::Create(object, argument);
    // The entry class has its own operator new, which is noexcept and returns null when the pool
    // can't grow, so failure shows up here as a null pointer and not as an exception.
    if (!entry)
    {
        _qfxLevelTraceA(1,
                        "k3d::_RenderAble: no memory for a render pipe entry; the subset is not queued\r\n");
        return 0;
    }
    // The entry made its own copy of the argument, so part and subset are changed there and the
    // caller's argument stays as it was.
    entry->m_Argument.Part = part;
    entry->m_Argument.Subset = subset;
    entry->m_World = world;
    // Replaces the key of 7 that the entry's constructor sets.
    entry->m_dwKey = key;
    entry->m_fDistance = depth;
    pipe->Add(entry);
    return 1;
}

_MyRenderAble::_MyRenderAble(VIUnknown* outer) : AuxIUnknown(outer)
{
    MtlDesc& d = m_Mtl.Mtl;
    d.Diffuse = {1, 1, 1, 1};
    d.Ambient = {1, 1, 1, 1};
    d.Specular = {0, 0, 0, 0};
    d.Emissive = {0, 0, 0, 0};
    d.Power = 10.0f;
    d.dwTextureStage = 1;
    // PipeRender passes this value on as the key of the queued entry.
    d.dwOrder = 0;
    d.set_Priority(7);
    d.set_Alpha(false);
    d.set_Layer(0);
    d.dwSwitch = 0;
    d.dwVSTextureStage = 0;
    d.dwReserved[0] = d.dwReserved[1] = 0;
}

_MyRenderAble::~_MyRenderAble() = default;

int _MyRenderAble::QueryInterface(uint64_t iid, void** out)
{
    // The render-able's own interfaces are tried first; an id it doesn't know goes on to
    // AuxIUnknown.
    if (_RenderAble::QueryInterface(iid, out))
        return 1;
    return AuxIUnknown::QueryInterface(iid, out);
}

ENUM_VISUAL_TYPE _MyRenderAble::PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    ENUM_VISUAL_TYPE visibility;
    // A false can mean out of view or boxes only, and the visibility already tells the two apart.
    if (!CullPrologue(device, world, argument, visibility))
        return visibility;
    _PipeSubset(device, this, world, argument, argument.Part, argument.Subset, m_Mtl.Mtl.dwOrder,
                EntryDepth(device, world, argument));
    // Reports what the frustum test found, not whether an entry was queued.
    return visibility;
}

ENUM_VISUAL_TYPE _MyRenderAble::ImmediateRender(_Device* device, const K3Matrix4& world,
                                                _RenderArgument& argument)
{
    ENUM_VISUAL_TYPE visibility;
    if (!CullPrologue(device, world, argument, visibility))
        return visibility;
    // Draws with the caller's own argument, not a copy, so changes that DrawSubset makes to it are
    // seen by the caller.
    DrawSubset(device, world, argument);
    return visibility;
}

const K3RadiusBox3& _MyRenderAble::get_BoundBox() const
{
    // Takes the place of the base's EMPTYBOX, so CullPrologue works from this box unless a derived
    // class gives its own bounds.
    return K3RadiusBox3::FULLBOX;
}
} // namespace k3d
