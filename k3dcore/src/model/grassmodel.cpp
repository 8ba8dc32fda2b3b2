// The grass model: parts of instanced grass culled and drawn as one
// render-able, its model and instance nodes, and the XML placement files.
//
// Loads build the new parts aside and take them over only when the whole
// node was read, so a refused node or a value of the wrong kind (which
// throws) leaves the model as it was.
#include "model/grassmodel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dresmgr.h"
#include "k3dstate.h"
#include "model/framemesh.h"
#include "qfxhelper.h"
#include "qfxxmlfile.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// All instances from the first: the count the parts are drawn with.
constexpr uint32_t kAllInstances = 0x7FFFFFFF;
// A "Count" beyond the node's children only adds null parts; past this
// many entries it is taken for damage rather than sized.
constexpr uint64_t kMaxUnbackedParts = 65536;

// Only the corners are carried over; the centre and radius of the stored box are dropped, because
// the frustum tests and DrawBox are given a plain K3Box3.
K3Box3 BoxOf(const K3RadiusBox3& box)
{
    return K3Box3{box.min, box.max};
}

// Null when the device or its state machine is missing as well as when no camera is set, so
// callers test one pointer and skip the camera-dependent step.
const _Camera* CameraOf(_Device* device)
{
    return device && device->GetStateMachine() ? device->GetStateMachine()->get_Camera() : nullptr;
}

// Index 0 gives "node0". Save and SaveInstance name their child nodes this way, while ReadParts
// goes by child position and does not look at the name.
qfx_singlebyte::XString PartName(size_t index)
{
    qfx_singlebyte::XString name;
    name.Format("node%d", int(index));
    return name;
}

// The first material of the part's frame mesh, or null.
_SharedMtlAtom* FirstMaterial(const _GrassMeshEx& part)
{
    if (!part.frameMesh || part.frameMesh->m_Mesh.Materials.empty())
        return nullptr;
    return &part.frameMesh->m_Mesh.Materials[0];
}
} // namespace

_GrassModel::_GrassModel(VIUnknown* outer) : AuxIUnknown(outer) {}

// Parts are cloned rather than shared, so changing one model's instances leaves the other's alone.
// Null slots are copied as null to keep part indices the same in both models. The outer unknown is
// not taken over.
_GrassModel::_GrassModel(const _GrassModel& src)
    : AuxIUnknown(nullptr), wind(src.wind), distance(src.distance), box(src.box), detail(src.detail)
{
    parts.reserve(src.parts.size());
    for (const REF<_GrassMeshEx>& part : src.parts)
        parts.push_back(part ? REF<_GrassMeshEx>(K3_NEW _GrassMeshEx(*part)) : REF<_GrassMeshEx>());
}

_GrassModel& _GrassModel::operator=(const _GrassModel& src)
{
    if (this == &src)
        return *this;
    // The clones are finished before a member changes, so an exception while copying leaves this
    // model as it was. After the swap, the old parts go when copies leaves scope.
    stl::qfx_vector<REF<_GrassMeshEx>> copies;
    copies.reserve(src.parts.size());
    for (const REF<_GrassMeshEx>& part : src.parts)
        copies.push_back(part ? REF<_GrassMeshEx>(K3_NEW _GrassMeshEx(*part)) : REF<_GrassMeshEx>());
    wind = src.wind;
    distance = src.distance;
    box = src.box;
    detail = src.detail;
    parts.swap(copies);
    return *this;
}

_GrassModel::~_GrassModel()
{
    // The qualified name fixes the call to this class's version, which is also what a virtual call
    // would reach once a derived part has been destroyed.
    _GrassModel::FinalCleanup();
}

int _GrassModel::QueryInterface(uint64_t iid, void** out)
{
    // Id 0 and the model's own id are answered here, with a reference the caller has to release.
    // Other ids, and a null out, go on to _RenderAble first and then to AuxIUnknown.
    if (out && (iid == 0 || iid == IID_GrassModel))
    {
        AddRef();
        *out = this;
        return 1;
    }
    if (_RenderAble::QueryInterface(iid, out))
        return 1;
    return AuxIUnknown::QueryInterface(iid, out);
}

ATL::CComPtr<IPropertyExtraction> _GrassModel::CreatePropertyExtraction()
{
    ATL::CComPtr<IPropertyExtraction> set;
    auto* properties = new (std::nothrow) PropertyExtractionBase(this);
    if (properties)
        properties->CollectProperties();
    // Attach takes the pointer without adding a reference. If the allocation failed the pointer is
    // null and the caller receives an empty CComPtr.
    set.Attach(properties);
    return set;
}

// An index past the end and an empty slot both give null, so the accessors built on this need a
// single test.
_GrassMeshEx* _GrassModel::PartAt(unsigned part) const
{
    return part < parts.size() ? parts[part].get() : nullptr;
}

model::_FrameMesh* _GrassModel::FrameAt(unsigned part) const
{
    _GrassMeshEx* p = PartAt(part);
    return p ? p->frameMesh.get() : nullptr;
}

int _GrassModel::PrepareForMesh(unsigned part, unsigned long what, const TimeTick& time, unsigned long flags)
{
    model::_FrameMesh* frame = FrameAt(part);
    return frame ? frame->CalcVertex(DWORD(what), time, DWORD(flags)) : 0;
}

int _GrassModel::CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                            const TimeTick& time, unsigned long flags)
{
    // unsigned long can be wider than unsigned. Without the range test, part 0x100000002 would be
    // cut down to 2 and reach the wrong part.
    model::_FrameMesh* frame = part <= 0xFFFFFFFFul ? FrameAt(unsigned(part)) : nullptr;
    if (!frame)
        return 0;
    // The range first to end applies only when the caller supplies a buffer; without one the frame
    // mesh runs the same overload PrepareForMesh uses, and the range is ignored.
    if (out)
        return frame->CalcVertex(out, first, end, DWORD(what), time, DWORD(flags));
    return frame->CalcVertex(DWORD(what), time, DWORD(flags));
}

int _GrassModel::GetTrackMatrix(model::TrackNode&, const TimeTick&)
{
    return 0;
}

int _GrassModel::RestoreObjects()
{
    for (size_t i = parts.size(); i-- > 0;)
        if (parts[i])
            parts[i]->RestoreObjects();
    return 1;
}

int _GrassModel::FinalCleanup()
{
    for (size_t i = parts.size(); i-- > 0;)
        if (parts[i])
            parts[i]->FinalCleanup();
    // Clearing the slots after their cleanup means a second call finds nothing to do, so the
    // destructor can follow an explicit FinalCleanup.
    parts.clear();
    return 1;
}

XbcNode* _GrassModel::get_ExtendData(unsigned part) const
{
    model::_FrameMesh* frame = FrameAt(part);
    return frame ? frame->get_ExtendData() : nullptr;
}

unsigned _GrassModel::get_MtlCount(unsigned part) const
{
    model::_FrameMesh* frame = FrameAt(part);
    return frame ? frame->m_Mesh.GetMaterialCount() : 0;
}

_MtlAtom* _GrassModel::get_Mtl(unsigned part, unsigned index) const
{
    return get_SharedMtl(part, index);
}

// Null for a missing part, a part without a frame mesh, or an index at or beyond the material
// count. The pointer refers into the mesh's own material array, so it must not outlive that array.
_SharedMtlAtom* _GrassModel::get_SharedMtl(unsigned part, unsigned index) const
{
    model::_FrameMesh* frame = FrameAt(part);
    if (!frame || index >= frame->m_Mesh.GetMaterialCount())
        return nullptr;
    return &frame->m_Mesh.Materials[index];
}

unsigned _GrassModel::get_VertexCount(unsigned part) const
{
    model::_FrameMesh* frame = FrameAt(part);
    return frame ? frame->m_Mesh.VertexCount : 0;
}

// ---- culling and drawing ----

bool _GrassModel::Cull(_Device* device, const _RenderArgument& argument, bool maybe,
                       ENUM_VISUAL_TYPE& visibility)
{
    // The return value says whether to go on to the parts; visibility is set on every path, since
    // callers hand it back even when this returns false.
    const bool drawBox = (argument.Flags & _RenderArgument::kDrawBox) != 0;
    if (argument.Flags & _RenderArgument::kNoFrustumTest)
    {
        // Reporting full visibility also makes PartPasses skip its frustum test for each part, so
        // the flag switches culling off for the whole model.
        visibility = VISUAL_FULL;
        if (drawBox)
            DrawBox(device, BoxOf(box), K3Matrix4::IDENTITY, kBoxColourFull);
    }
    else
    {
        _StateMachine* sm = device ? device->GetStateMachine() : nullptr;
        if (!sm)
        {
            // Without a state machine there is no frustum to test against, so the model counts as
            // not visible.
            visibility = VISUAL_NONE;
            return false;
        }
        const K3Frustum& frustum = sm->GetEyeFrustum();
        // PipeRender asks for the maybe test and ImmediateRender for the visual type; the first
        // result is cast so that both feed the same checks below.
        visibility = maybe ? ENUM_VISUAL_TYPE(frustum.Eye_MaybeVisual(BoxOf(box)))
                           : frustum.Eye_VisualType(BoxOf(box));
        if (visibility == VISUAL_NONE)
            return false;
        if (drawBox)
            DrawBox(device, BoxOf(box), K3Matrix4::IDENTITY, kBoxColourPart);
    }
    // With kBoxesOnly the caller stops here, yet still returns the visibility found above.
    return (argument.Flags & _RenderArgument::kBoxesOnly) == 0;
}

bool _GrassModel::PartPasses(_Device* device, const _GrassMeshEx* part, const _RenderArgument& argument,
                             ENUM_VISUAL_TYPE visibility)
{
    if (!part || part->GetInstanceCount() == 0)
        return false;
    // Parts are tested one by one only when the model's box is partly in view. Skipping the test
    // for a fully visible model relies on box enclosing the part boxes, which UpdateBoundBox
    // brings about.
    if (visibility == VISUAL_PART)
    {
        _StateMachine* sm = device ? device->GetStateMachine() : nullptr;
        if (!sm || !sm->GetEyeFrustum().Eye_MaybeVisual(BoxOf(part->box)))
            return false;
    }
    if (argument.Flags & _RenderArgument::kDrawBox)
        DrawBox(device, BoxOf(part->box), K3Matrix4::IDENTITY, kBoxColourPart);
    return true;
}

int _GrassModel::DrawPart(_Device* device, _GrassMeshEx& part, const _RenderArgument& argument)
{
    // Only the first material is applied, and before Render, so the device state is in place for
    // the draw. A part without materials is drawn with whatever state is current.
    if (_SharedMtlAtom* atom = FirstMaterial(part))
    {
        atom->ApplySetting(device);
        atom->ApplyMaterial(device);
    }
    // Wind, eye position and distance are copied into the part on each draw. A change on the model
    // therefore shows at the next draw, and windDir or distance set directly on a part is
    // overwritten. Without a camera, center keeps its earlier value.
    part.windDir = wind;
    if (const _Camera* camera = CameraOf(device))
        part.center = camera->m_vEye;
    part.distance = distance;
    return part.Render(argument.Time, 0, kAllInstances);
}

// Hands the passing parts to _PipeSubset instead of drawing them here; DrawSubset is the entry
// that draws a single part by its index.
ENUM_VISUAL_TYPE _GrassModel::PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    ENUM_VISUAL_TYPE visibility;
    if (!Cull(device, argument, true, visibility))
        return visibility;
    // Negative inside the model's sphere.
    float depth = 0.0f;
    if (const _Camera* camera = CameraOf(device))
    {
        const float dx = camera->m_vEye.x - box.center.x, dy = camera->m_vEye.y - box.center.y,
                    dz = camera->m_vEye.z - box.center.z;
        // Distance from the eye to the surface of the sphere: an eye 10 from the centre of a
        // sphere of radius 4 gives 6, an eye 1 from it gives -3. The parts share this one depth,
        // and it stays 0 without a camera.
        depth = std::sqrt(dx * dx + dy * dy + dz * dz) - box.radius;
    }
    for (size_t i = parts.size(); i-- > 0;)
    {
        _GrassMeshEx* part = parts[i].get();
        if (!PartPasses(device, part, argument, visibility) || !part->frameMesh)
            continue;
        const _SharedMtlAtom* atom = FirstMaterial(*part);
        // The slot index goes along as the part number, the same numbering PartAt uses. A part
        // without a material gets order 0.
        _PipeSubset(device, this, world, argument, uint32_t(i), 0, atom ? atom->Mtl.dwOrder : 0, depth);
    }
    return visibility;
}

ENUM_VISUAL_TYPE _GrassModel::ImmediateRender(_Device* device, const K3Matrix4&, _RenderArgument& argument)
{
    ENUM_VISUAL_TYPE visibility;
    if (!Cull(device, argument, false, visibility))
        return visibility;
    for (size_t i = parts.size(); i-- > 0;)
        if (PartPasses(device, parts[i].get(), argument, visibility))
            DrawPart(device, *parts[i], argument);
    return visibility;
}

int _GrassModel::DrawSubset(_Device* device, const K3Matrix4&, _RenderArgument& argument)
{
    // Culling is not repeated here; only an index without a part is turned away, with 0.
    _GrassMeshEx* part = PartAt(argument.Part);
    return part ? DrawPart(device, *part, argument) : 0;
}

// Draws with the caller's shader and without a frustum test. Wind, eye position and distance are
// not refreshed, so each part uses the values it already holds.
void _GrassModel::DirectRender(_Device* device, _Shader* shader, uint32_t percent)
{
    for (size_t i = parts.size(); i-- > 0;)
    {
        _GrassMeshEx* part = parts[i].get();
        if (!part || part->GetInstanceCount() == 0)
            continue;
        if (_SharedMtlAtom* atom = FirstMaterial(*part))
        {
            atom->ApplySetting(device);
            if (device)
                device->set_Material(atom->Mtl.get_Material());
        }
        part->DirectRender(shader, percent);
    }
}

void _GrassModel::UpdateBoundBox()
{
    // Starting from the empty box lets the result shrink when parts have gone; adding to the old
    // box could only grow it. A model without parts ends with EMPTYBOX.
    box = K3RadiusBox3::EMPTYBOX;
    for (const REF<_GrassMeshEx>& part : parts)
        if (part)
            box |= part->box;
}

void _GrassModel::RandomPosition()
{
    for (const REF<_GrassMeshEx>& part : parts)
        if (part)
            part->RandomPosition();
}

// ---- stored forms ----

namespace
{
// A node of the one version both node forms have, and a device to make
// parts on.
bool Readable(_Device* device, XbcNode* node)
{
    if (!node || !device)
        return false;
    // Starting at 0 makes a node without a version fail the comparison below.
    int32_t version = 0;
    node->GetValueI("version", version);
    return version == 1;
}
} // namespace

// Builds the parts in out and lets fill read each child into its part; the model's own members are
// not touched, so the caller decides when to take the result over.
template <class Fill>
bool _GrassModel::ReadParts(_Device* device, XbcNode* node, stl::qfx_vector<REF<_GrassMeshEx>>& out,
                            Fill fill)
{
    uint32_t count = 0;
    node->GetValueDW("Count", count);
    const size_t children = node->m_children.size();
    // With 10 children, a Count of 20 gives 10 parts and 10 null slots, while a Count of 100000 is
    // refused. The same 100000 passes if there are at least that many children, because the node
    // then backs the size. Children beyond Count are ignored.
    if (count > children && count > kMaxUnbackedParts)
        return false;
    out.assign(count, REF<_GrassMeshEx>());
    for (size_t i = 0; i < count && i < children; ++i)
    {
        // The slot owns the part before fill runs, so a throw while reading releases it together
        // with the vector.
        out[i] = REF<_GrassMeshEx>(K3_NEW _GrassMeshEx(device));
        fill(*out[i], node->m_children[i]);
    }
    return true;
}

int _GrassModel::Load(_Device* device, XbcNode* node, DWORD flags)
{
    if (!Readable(device, node))
        return 0;
    // Wind and distance are read into locals with zero defaults, because a later value or child
    // may still throw or be refused.
    K3Vector4 newWind{0, 0, 0, 0};
    node->GetValueData("Wind", newWind);
    float newDistance = 0.0f;
    node->GetValueF("Distance", newDistance);
    stl::qfx_vector<REF<_GrassMeshEx>> loaded;
    const bool read = ReadParts(device, node, loaded,
                                [flags](_GrassMeshEx& part, XbcNode* child)
                                {
                                    // A part that does not load holds nothing.
                                    part.Load(child, flags);
                                    // A part whose frame mesh did not load keeps its slot, so
                                    // later parts hold their indices, but there is no mesh to
                                    // build data from.
                                    if (part.frameMesh)
                                        part.BuildData();
                                });
    if (!read)
        return 0;
    wind = newWind;
    distance = newDistance;
    parts.swap(loaded);
    // Has to follow the swap, since the box is gathered from the parts the model now holds.
    UpdateBoundBox();
    return 1;
}

int _GrassModel::Save(XbcNodeWriter* writer) const
{
    if (!writer)
        return 0;
    writer->SetValueI("version", 1);
    writer->SetValueDW("Count", uint32_t(parts.size()));
    writer->SetValueData("Wind", wind);
    writer->SetValueF("Distance", distance);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // A null slot still gets its empty child. ReadParts matches children to slots by position,
        // so leaving one out would shift every later part.
        XbcNodeWriter* child = writer->AddNode(PartName(i));
        if (parts[i])
            parts[i]->Save(child);
    }
    return 1;
}

// Replaces the whole part list with parts filled from instance data; wind and distance are not
// read from this form and keep their values. The scale is passed unchanged to each part.
int _GrassModel::LoadInstance(_Device* device, XbcNode* node, float scale)
{
    if (!Readable(device, node))
        return 0;
    stl::qfx_vector<REF<_GrassMeshEx>> loaded;
    const bool read =
        ReadParts(device, node, loaded,
                  [scale](_GrassMeshEx& part, XbcNode* child) { part.LoadInstance(child, scale); });
    if (!read)
        return 0;
    parts.swap(loaded);
    return 1;
}

int _GrassModel::SaveInstance(XbcNodeWriter* writer, float scale) const
{
    if (!writer)
        return 0;
    writer->SetValueI("version", 1);
    writer->SetValueDW("Count", uint32_t(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // The child is added before the null test, for the same positional match that Save keeps.
        XbcNodeWriter* child = writer->AddNode(PartName(i));
        if (!parts[i])
            continue;
        child->SetValueS("Name", parts[i]->name);
        parts[i]->SaveInstance(child, scale);
    }
    return 1;
}

// ---- XML placement files ----

namespace
{
// "pos" as x,y,z; anything else places the instance at the origin.
void ReadPosition(const char* text, _GrassMesh::InstanceVertex& v)
{
    float x = 0, y = 0, z = 0;
    // All three numbers must convert: "1,2" yields two, and the position becomes 0,0,0 instead of
    // 1,2,0.
    if (std::sscanf(text, "%f,%f,%f", &x, &y, &z) != 3)
        x = y = z = 0;
    v.x = x;
    v.y = y;
    v.z = z;
}

void ReadInstance(const qfx_singlebyte::XmlNode& element, _GrassMesh::InstanceVertex& v)
{
    ReadPosition(element.FindAttribValue("pos"), v);
    // The attribute is a fraction stored in a byte, with 1 becoming 255. Text that is not a number
    // reads as 0.
    v.rotation = GrassLowByte(std::atof(element.FindAttribValue("rotate")) * 255.0);
    // Stored in steps of 1/64, so a scale of 1 becomes 64 and the largest byte, 255, stands for
    // just under 4.
    v.scale = GrassLowByte(std::atof(element.FindAttribValue("scale")) * 64.0);
    // Not read from the file: the low byte of the next std::rand value, so it depends on the
    // generator's state at load time.
    v.phase = uint8_t(std::rand());
    v.param1 = 255;
}

// The file named relative to the placement file's folder.
qfx_singlebyte::XString Beside(const char* xmlPath, const char* file)
{
    const qfx_singlebyte::XString folder = _qfxFileGetRoot(xmlPath);
    // A bare file name has no folder to join.
    if (std::strcmp(folder, xmlPath) == 0)
        return qfx_singlebyte::XString(file);
    return _qfxFileGetFullPath(folder, file);
}
} // namespace

REF<_GrassModel> _HlpLoadGrassModelFromXml(_Device* device, const char* path, DWORD flags)
{
    if (!device || !path || !*path)
        return nullptr;
    qfx_singlebyte::XmlParse doc;
    if (!doc.ParseFromFile(path))
        return nullptr;
    // Compared as text, so "1.0" is refused although it is the same number.
    if (std::strcmp(doc.FindAttribValue("version"), "1") != 0)
        return nullptr;
    REF<_GrassModel> model(K3_NEW _GrassModel());
    _MgrVMObj* meshes = device->GetMgrVMObj();
    for (const qfx_singlebyte::XmlNode* element : doc.m_nodes)
    {
        const qfx_singlebyte::XString file = Beside(path, element->FindAttribValue("file"));
        REF<model::_FrameMesh> frame = meshes ? meshes->LoadFrameMesh(file, flags) : nullptr;
        // A mesh that cannot be loaded drops its element without leaving a null slot: if the
        // second of three elements fails, the third becomes part 1. Without a mesh manager every
        // element is dropped and the caller gets a model with no parts.
        if (!frame)
            continue;
        REF<_GrassMeshEx> part(K3_NEW _GrassMeshEx(device));
        // Each child element counts as one instance, whatever its tag. InitObjects gets this count
        // before the loop writes to instances, so the loop must not run past it.
        const uint32_t count = uint32_t(element->m_nodes.size());
        if (!part->InitObjects(frame.get(), count))
            continue;
        for (uint32_t k = 0; k < count; ++k)
            ReadInstance(*element->m_nodes[k], part->instances[k]);
        // Comes after the last instance is written, so that the flush covers the complete set.
        part->FlushInstance();
        model->parts.push_back(part);
    }
    // Done once, after the last part is added, so the model's box covers the parts that loaded.
    model->UpdateBoundBox();
    return model;
}
} // namespace k3d
