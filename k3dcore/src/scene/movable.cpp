/*
 * Places scene objects in the world, keeps their world boxes current for the octree and brings the
 * lights that touch a model to its render callback. Update composes the world matrix, derives the
 * world box from it and reports the box through NoteBox, whose mark makes the octree's next Update
 * look at the object again. Render filters by visibility and group, then hands over to OnRender. A
 * model queues its render-able there and lists the lights whose boxes overlap its own; the
 * callback later adds these to the device's light manager.
 */
#include "k3dmovable.h"

#include <cmath>

#include "k3ddevice.h"
#include "k3doctree.h"

namespace k3d
{
namespace
{
// Answers the object for the id with one reference added.
int Answer(VIUnknown* self, void** out)
{
    // The stored pointer is the VIUnknown one, so a caller must cast back through VIUnknown. The
    // reference is added even when out is null.
    if (out)
        *out = self;
    self->AddRef();
    return 1;
}

float RowLength(const K3Matrix4& m, int row)
{
    // The scale along that local axis, whatever the rotation: a row of (0, 3, 4) gives 5.
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

// The first three rows made (sx, 0, 0), (0, sy, 0), (0, 0, sz); fourth
// entries and the translation row stay.
void DropRotation(K3Matrix4& m, float sx, float sy, float sz)
{
    const float s[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = r == c ? s[r] : 0.0f;
}

// The box of extent e about c.
void CentredBox(K3RadiusBox3& box, const D3DXVECTOR3& c, const D3DXVECTOR3& e)
{
    // The extent e is the full size, not the half: c = (10, 0, 0) and e = (2, 4, 4) give min (9,
    // -2, -2), max (11, 2, 2) and radius 6 / 2 = 3.
    box.center = c;
    box.min = c - e * 0.5f;
    box.max = c + e * 0.5f;
    box.radius = D3DXVec3Length(&e) * 0.5f;
}
} // namespace

_MovableObject::_MovableObject(_MOVEABLETYPE type) : type(type) {}

_MovableObject::~_MovableObject() = default;

int _MovableObject::QueryInterface(uint64_t iid, void** out)
{
    if (iid == 0 || iid == IID_MovableObject)
        return Answer(this, out);
    if (out)
        *out = nullptr;
    return 0;
}

void _MovableObject::ComposeWorld(const K3Matrix4& parent, const K3Matrix4* pre)
{
    if (pre)
    {
        // Vectors are rows here, so the leftmost matrix acts first: pre, then the local matrix,
        // then the parent.
        D3DXMATRIX local;
        D3DXMatrixMultiply(&local, pre, &localMatrix);
        D3DXMatrixMultiply(&worldMatrix, &local, &parent);
    }
    else
        D3DXMatrixMultiply(&worldMatrix, &localMatrix, &parent);
}

void _MovableObject::NoteBox()
{
    // Exact comparison; a NaN never equals and so counts as a move.
    const float now[6] = {worldBox.min.x, worldBox.min.y, worldBox.min.z,
                          worldBox.max.x, worldBox.max.y, worldBox.max.z};
    const float then[6] = {lastBox.min.x, lastBox.min.y, lastBox.min.z, lastBox.max.x, lastBox.max.y, lastBox.max.z};
    bool same = true;
    for (int i = 0; i < 6; ++i)
        same = same && now[i] == then[i];
    if (same)
        return;
    // Stays set until the octree's UpdateObjectes clears it. For an object in no cell yet,
    // AddObject reads the flag and marks the cell then.
    boxChanged = 1;
    lastBox.min = worldBox.min;
    lastBox.max = worldBox.max;
    if (ownerNode)
        ownerNode->MarkPending();
}

void _MovableObject::Update(const K3Matrix4& parent, const K3Matrix4* pre)
{
    ComposeWorld(parent, pre);
    const K3RadiusBox3& bound = get_BoundBox();
    // A nonzero type means the bound is already in world space and is copied; 0 means it is in the
    // object's own space and must go through the world matrix.
    if (get_BoundBoxType())
        worldBox = bound;
    else
    {
        K3Box3 box;
        box.min = bound.min;
        box.max = bound.max;
        TransformCoord(worldBox, box, worldMatrix);
    }
    NoteBox();
    D3DXMatrixInverse(&invWorldMatrix, nullptr, &worldMatrix);
}

void _MovableObject::Render(_Device* device, unsigned long mask, int clip, _LightList& lights)
{
    if (visible && (groupType & mask) != 0)
        OnRender(device, mask, clip, lights);
}

void _MovableObject::OnRender(_Device*, unsigned long, int, _LightList&) {}

int _MovableObject::get_BoundBoxType()
{
    return 0;
}

_MovableLighting::_MovableLighting(_MOVEABLETYPE type) : _MovableObject(type) {}

int _MovableLighting::QueryInterface(uint64_t iid, void** out)
{
    if (iid == IID_MovableLighting)
        return Answer(this, out);
    return _MovableObject::QueryInterface(iid, out);
}

void _MovableLighting::ApplyLight(_Device* device, unsigned long)
{
    device->GetLightMgr().AddLight(light);
}

_DirectLighting::_DirectLighting() : _MovableLighting(MOVEABLE_DIRECTLIGHT)
{
    light.Type = D3DLIGHT_DIRECTIONAL;
}

int _DirectLighting::QueryInterface(uint64_t iid, void** out)
{
    if (iid == IID_DirectLighting)
        return Answer(this, out);
    return _MovableLighting::QueryInterface(iid, out);
}

void _DirectLighting::Update(const K3Matrix4& parent, const K3Matrix4* pre)
{
    // A hidden light keeps its last matrix and box, and so its place in the octree.
    if (!visible)
        return;
    ComposeWorld(parent, pre);
    // The lengths must be read before DropRotation overwrites the rows.
    const float sx = RowLength(worldMatrix, 0), sy = RowLength(worldMatrix, 1), sz = RowLength(worldMatrix, 2);
    DropRotation(worldMatrix, sx, sy, sz);
    const D3DXVECTOR3 c(worldMatrix._41, worldMatrix._42, worldMatrix._43);
    // Only the size of lightBox counts, as the box is centred on the translation: x from 0 to 10,
    // scale 2 and translation 5 give -5 to 15.
    const D3DXVECTOR3 e((lightBox.max.x - lightBox.min.x) * sx, (lightBox.max.y - lightBox.min.y) * sy,
                        (lightBox.max.z - lightBox.min.z) * sz);
    CentredBox(worldBox, c, e);
    NoteBox();
}

_PointLighting::_PointLighting() : _MovableLighting(MOVEABLE_POINTLIGHT)
{
    light.Type = D3DLIGHT_POINT;
}

int _PointLighting::QueryInterface(uint64_t iid, void** out)
{
    if (iid == IID_PointLighting)
        return Answer(this, out);
    return _MovableLighting::QueryInterface(iid, out);
}

void _PointLighting::Update(const K3Matrix4& parent, const K3Matrix4* pre)
{
    if (!visible)
        return;
    ComposeWorld(parent, pre);
    // Uniform scale, taken from the x axis alone.
    const float s = RowLength(worldMatrix, 0);
    DropRotation(worldMatrix, s, s, s);
    // The reach on both sides of the light: range 10 at scale 2 gives d = 40, a box 20 each way.
    const float d = light.Range * s * 2.0f;
    const D3DXVECTOR3 c(worldMatrix._41, worldMatrix._42, worldMatrix._43);
    CentredBox(worldBox, c, D3DXVECTOR3(d, d, d));
    worldBox.radius = std::sqrt(3.0f * d * d) * 0.5f;
    NoteBox();
    light.Position = c;
}

_SpotLighting::_SpotLighting() : _MovableLighting(MOVEABLE_SPOTLIGHT)
{
    light.Type = D3DLIGHT_SPOT;
}

int _SpotLighting::QueryInterface(uint64_t iid, void** out)
{
    if (iid == IID_SpotLighting)
        return Answer(this, out);
    return _MovableLighting::QueryInterface(iid, out);
}

void _MovableFog::PARAM::Slerp(const PARAM& a, const PARAM& b, float t)
{
    // A plain linear blend: 2 and 6 at t = 0.25 give 3. t is not clamped, and enable is left as it
    // was.
    const float u = 1.0f - t;
    for (int i = 0; i < 4; ++i)
    {
        color[i] = a.color[i] * u + b.color[i] * t;
        ambient[i] = a.ambient[i] * u + b.ambient[i] * t;
    }
    start = a.start * u + b.start * t;
    end = a.end * u + b.end * t;
}

_MovableFog::_MovableFog() : _MovableObject(MOVEABLE_FOG)
{
    worldBox = K3RadiusBox3::IDENTITY;
}

int _MovableFog::QueryInterface(uint64_t iid, void** out)
{
    if (iid == IID_MovableFog)
        return Answer(this, out);
    return _MovableObject::QueryInterface(iid, out);
}

_ModelLightCallback::_ModelLightCallback() : lights(stl::qfx_allocator<_MovableLighting*>(__FILE__, __LINE__, __func__))
{
    lights.reserve(4);
}

void _ModelLightCallback::OnCall(_Device* device, _RenderAble*, const D3DXMATRIX&, _RenderArgument&, int before)
{
    if (!before)
        return;
    _LightMgr& manager = device->GetLightMgr();
    manager.Reset();
    for (_MovableLighting* light : lights)
        light->ApplyLight(device, 0);
}

_MovableModel::_MovableModel() : _MovableObject(MOVEABLE_MODEL)
{
    octreeBoxKind = 0;
    // One callback for each model, since it holds that model's own light list.
    renderArgument.Callback = REF<_RenderCallback>(new _ModelLightCallback);
}

// The callback goes first, then the render-able (the member order).
_MovableModel::~_MovableModel() = default;

const K3RadiusBox3& _MovableModel::get_BoundBox() const
{
    if (!renderAble)
        return K3RadiusBox3::EMPTYBOX;
    return renderAble->get_BoundBox();
}

void _MovableModel::OnRender(_Device* device, unsigned long, int clip, _LightList& lights)
{
    if (!renderAble)
        return;
    // Clip 0 comes from a cell wholly in view. The argument is kept between draws, so the flag
    // must also be cleared.
    if (clip == 0)
        renderArgument.Flags |= _RenderArgument::kNoFrustumTest;
    else
        renderArgument.Flags &= ~_RenderArgument::kNoFrustumTest;
    if (renderAble->PipeRender(device, worldMatrix, renderArgument) == 0)
        return;
    // The constructor's callback unless the owner replaced it.
    auto* callback = dynamic_cast<_ModelLightCallback*>(renderArgument.Callback.get());
    if (!callback)
        return;
    // Filled after PipeRender has returned, for a callback run later. The pointers carry no
    // references, so the lights must live until then.
    callback->lights.clear();
    for (_MovableLighting* light : lights)
        if (light->worldBox.Overlap(worldBox))
            callback->lights.push_back(light);
}
} // namespace k3d
