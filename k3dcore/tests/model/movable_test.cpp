// The scene's nodes on the null device: placement and world boxes of the
// plain node, the light kinds and the fog volume, render groups, interface
// ids, the fog blend, and the model node handing the lights that touch it
// to the device's light manager just before its draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "k3dmovable.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "scenefixture.h"

using k3d::_MovableObject;

namespace
{
// D3DX matrices transform row vectors, so the offset ends up in _41, _42 and _43. The tests rely
// on this when they write those elements directly.
D3DXMATRIX At(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A plain node with a box of its own that counts its draws.
class Node : public _MovableObject
{
public:
    Node() : _MovableObject(k3d::MOVEABLE_MODEL) {}
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    // Counts only, and never touches the device, which is why the group test can call Render with
    // a null one.
    void OnRender(k3d::_Device*, unsigned long, int, k3d::_LightList&) override { ++drawn; }
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
    int drawn = 0;
};

// A render-able that notes the lights loaded when each of its subsets is drawn.
class LitRecorder : public k3d::_MyRenderAble
{
public:
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    // Takes down the Range of every loaded slot in slot order. Range serves as a light's name
    // here, so lights that must be told apart need different ranges. A draw with no lights still
    // adds an empty entry, so draws.size() is the number of draws.
    int DrawSubset(k3d::_Device* device, const K3Matrix4&, k3d::_RenderArgument&) override
    {
        const k3d::_LightMgr& lights = device->GetLightMgr();
        std::vector<float> ranges;
        for (UINT i = 0; i < lights.m_nUsed; ++i)
            ranges.push_back(lights.m_Slots[i].light.Range);
        draws.push_back(ranges);
        return 1;
    }
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
    std::vector<std::vector<float>> draws;
};

// The scene's nodes are reference counted, so the deleter gives back one reference instead of
// deleting. The object lives on as long as someone else still holds it.
template <class T> struct Released
{
    void operator()(T* p) const { p->Release(); }
};
// Holds the reference that new gives; wrapping a borrowed pointer in it would release one
// reference too many.
template <class T> using Own = std::unique_ptr<T, Released<T>>;

// The centre is worked out from the corners, but the radius is passed in, so a box whose corners
// are right and whose sphere is stale still fails.
void ExpectBox(const K3RadiusBox3& b, D3DXVECTOR3 min, D3DXVECTOR3 max, float radius)
{
    EXPECT_NEAR(b.min.x, min.x, 1e-4f);
    EXPECT_NEAR(b.min.y, min.y, 1e-4f);
    EXPECT_NEAR(b.min.z, min.z, 1e-4f);
    EXPECT_NEAR(b.max.x, max.x, 1e-4f);
    EXPECT_NEAR(b.max.y, max.y, 1e-4f);
    EXPECT_NEAR(b.max.z, max.z, 1e-4f);
    EXPECT_NEAR(b.center.x, (min.x + max.x) / 2, 1e-4f);
    EXPECT_NEAR(b.center.y, (min.y + max.y) / 2, 1e-4f);
    EXPECT_NEAR(b.center.z, (min.z + max.z) / 2, 1e-4f);
    EXPECT_NEAR(b.radius, radius, 1e-4f);
}
} // namespace

TEST(Movable, StartsAsTheOwnerExpects)
{
    Own<Node> n(new Node);
    EXPECT_EQ(n->ownerNode, nullptr);
    EXPECT_EQ(n->visible, 1);
    // All bits set means that any non-zero render mask takes the object, until a group is
    // assigned.
    EXPECT_EQ(n->groupType, 0xFFFFFFFFu);
    EXPECT_EQ(n->boxChanged, 1);
    EXPECT_EQ(n->octreeBoxKind, 1u);
    // Compared byte by byte, so every field has to match, the centre and radius included, and not
    // just the corners.
    EXPECT_EQ(0, memcmp(&n->worldBox, &K3RadiusBox3::NULLBOX, sizeof(K3RadiusBox3)));
    Own<k3d::_MovableModel> model(new k3d::_MovableModel);
    EXPECT_EQ(model->type, k3d::MOVEABLE_MODEL);
    // A model starts with kind 0, the plain node above with kind 1. The octree tests show the
    // difference: kind 0 is fitted to a cell's loose box, kind 1 to its exact one.
    EXPECT_EQ(model->octreeBoxKind, 0u);
    EXPECT_EQ(model->renderArgument.Flags, 0u);
    EXPECT_NE(model->renderArgument.Callback.get(), nullptr);
    EXPECT_EQ(0, memcmp(&model->get_BoundBox(), &K3RadiusBox3::EMPTYBOX, sizeof(K3RadiusBox3)));
    Own<k3d::_MovableFog> fog(new k3d::_MovableFog);
    EXPECT_EQ(fog->type, k3d::MOVEABLE_FOG);
    EXPECT_EQ(0, memcmp(&fog->worldBox, &K3RadiusBox3::IDENTITY, sizeof(K3RadiusBox3)));
    EXPECT_TRUE(fog->param.enable);
    EXPECT_EQ(fog->param.color[3], 0.0f);
    Own<k3d::_PointLighting> point(new k3d::_PointLighting);
    EXPECT_EQ(point->light.Type, D3DLIGHT_POINT);
    // The temporary owner lives until the end of the full expression, so the light is released
    // only after its type has been compared.
    EXPECT_EQ(Own<k3d::_DirectLighting>(new k3d::_DirectLighting)->light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(Own<k3d::_SpotLighting>(new k3d::_SpotLighting)->light.Type, D3DLIGHT_SPOT);
}

TEST(Movable, PlainUpdatePlacesTheBoxAndInvertsTheMatrix)
{
    Own<Node> n(new Node);
    D3DXMATRIX pre, parent = At(10, 0, 0);
    D3DXMatrixScaling(&pre, 2, 2, 2);
    n->localMatrix = At(0, 5, 0);
    K3Matrix4 p(parent), s(pre);
    // The order is scale, then local, then parent. The unit box of ±0.5 becomes ±1, moves up by 5
    // and then along x by 10, which gives x 9 to 11 and y 4 to 6.
    n->Update(p, &s);
    // The scale applies first, so the translation is not scaled.
    EXPECT_FLOAT_EQ(n->worldMatrix._41, 10);
    // Were the scale applied after the local matrix, this would be 10 instead of 5.
    EXPECT_FLOAT_EQ(n->worldMatrix._42, 5);
    // The radius grows with the scale: the half diagonal of the unit box is √0.75, and twice that
    // is √3.
    ExpectBox(n->worldBox, {9, 4, -1}, {11, 6, 1}, std::sqrt(3.0f));
    D3DXMATRIX product;
    // Multiplying the two matrices tests the inverse without spelling out its elements; each entry
    // must be that of the identity within 1e-5.
    D3DXMatrixMultiply(&product, &n->worldMatrix, &n->invWorldMatrix);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
    // lastBox has to hold the new box too once Update returns.
    EXPECT_EQ(n->lastBox.min.x, 9);
    EXPECT_EQ(n->lastBox.max.y, 6);
}

// Each object is hidden, moved to x = 7 and updated. Hidden directional and point lights must keep
// their old matrix and box, while the spot light, the fog and the model are placed as usual.
TEST(Movable, HiddenDirectionalAndPointLightsSkipUpdate)
{
    struct Case
    {
        const char* name;
        _MovableObject* object;
        bool updated;
    };
    auto* direct = new k3d::_DirectLighting;
    // The lights get a box or a range with some size, so that an update, if it ran, would visibly
    // change worldBox and an unchanged box really means a skipped update.
    direct->lightBox = K3RadiusBox3::IDENTITY;
    auto* point = new k3d::_PointLighting;
    point->light.Range = 1;
    auto* spot = new k3d::_SpotLighting;
    spot->lightBox = K3RadiusBox3::IDENTITY;
    auto* fog = new k3d::_MovableFog;
    auto* model = new k3d::_MovableModel;
    const Case cases[] = {{"direct", direct, false},
                          {"point", point, false},
                          {"spot", spot, true},
                          {"fog", fog, true},
                          {"model", model, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.object->visible = 0;
        // A copy, not a reference: Update may overwrite worldBox, and the old bytes are needed for
        // the comparison below.
        const K3RadiusBox3 box = c.object->worldBox;
        c.object->localMatrix = At(7, 0, 0);
        c.object->Update(K3Matrix4::IDENTITY, nullptr);
        EXPECT_EQ(c.object->worldMatrix._41, c.updated ? 7.0f : 0.0f);
        EXPECT_EQ(memcmp(&box, &c.object->worldBox, sizeof box) != 0, c.updated);
        // The table holds raw pointers, so the reference from new is given back here, once per
        // case.
        c.object->Release();
    }
}

// A quarter turn about y would swap the x and z extents, giving x 2 to 8. The expected box keeps x
// at 5 ± 1, so only the translation is used.
TEST(Movable, DirectionalBoxKeepsUnrotatedExtents)
{
    Own<k3d::_DirectLighting> light(new k3d::_DirectLighting);
    light->lightBox.min = {-1, -2, -3};
    light->lightBox.max = {1, 2, 3};
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, float(M_PI / 2));
    light->localMatrix = turn;
    // Set after the assignment, which would otherwise overwrite the translation with the rotation
    // matrix's zeros.
    light->localMatrix._41 = 5;
    light->Update(K3Matrix4::IDENTITY, nullptr);
    ExpectBox(light->worldBox, {4, -2, -3}, {6, 2, 3}, std::sqrt(1.0f + 4 + 9));
    // The turn is missing from the world matrix as well: with it _11 would be 0 and _13 would be
    // -1.
    EXPECT_FLOAT_EQ(light->worldMatrix._11, 1);
    EXPECT_FLOAT_EQ(light->worldMatrix._13, 0);
    EXPECT_FLOAT_EQ(light->worldMatrix._41, 5);
}

// With range 3 the half edge is 6, so a light at (1, 2, 3) gets the box (-5, -4, -3) to (7, 8, 9).
// The x scale of 2 must not widen it.
TEST(Movable, PointLightBoxIsACubeOfTheRange)
{
    Own<k3d::_PointLighting> light(new k3d::_PointLighting);
    const float range = 3;
    light->light.Range = range;
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 1, 1);
    light->localMatrix = scale;
    light->localMatrix._41 = 1;
    light->localMatrix._42 = 2;
    light->localMatrix._43 = 3;
    light->Update(K3Matrix4::IDENTITY, nullptr);
    // Edge 4 × range about the translation.
    ExpectBox(light->worldBox, {1 - 2 * range, 2 - 2 * range, 3 - 2 * range},
              {1 + 2 * range, 2 + 2 * range, 3 + 2 * range}, 2 * std::sqrt(3.0f) * range);
    EXPECT_EQ(light->light.Position.x, 1);
    EXPECT_EQ(light->light.Position.y, 2);
    EXPECT_EQ(light->light.Position.z, 3);
    // The local _22 is 1, yet 2 is expected here, so the world matrix is not a plain copy of the
    // local one even though the box ignores the scale.
    EXPECT_FLOAT_EQ(light->worldMatrix._22, 2);
}

// The flag starts at 1, so the first check alone proves little. The test therefore clears it by
// hand and updates with and without a move: no move leaves 0 as 0 and 1 as 1, and a move turns 0
// into 1.
TEST(Movable, BoxChangedIsSetOnMovesAndNeverCleared)
{
    Own<Node> n(new Node);
    n->localMatrix = At(1, 0, 0);
    n->Update(K3Matrix4::IDENTITY, nullptr);
    EXPECT_EQ(n->boxChanged, 1);
    n->boxChanged = 0; // as the octree does once re-placed
    n->Update(K3Matrix4::IDENTITY, nullptr);
    EXPECT_EQ(n->boxChanged, 0);
    n->boxChanged = 1;
    n->Update(K3Matrix4::IDENTITY, nullptr);
    EXPECT_EQ(n->boxChanged, 1);
    n->boxChanged = 0;
    n->localMatrix = At(2, 0, 0);
    n->Update(K3Matrix4::IDENTITY, nullptr);
    EXPECT_EQ(n->boxChanged, 1);
}

TEST(Movable, RenderTakesTheObjectOnlyForItsGroups)
{
    struct Case
    {
        uint32_t group;
        unsigned long mask;
        int visible;
        int drawn;
    };
    // An object is drawn when it is visible and its group shares a bit with the mask: 0x6 and 0x4
    // share one, 0x6 and 0x9 share none, and group 0 matches no mask at all.
    const Case cases[] = {{0xFFFFFFFF, 1, 1, 1}, {0x6, 0x4, 1, 1}, {0x6, 0x9, 1, 0},
                          {0, 0xFFFFFFFF, 1, 0}, {0xFFFFFFFF, 1, 0, 0}};
    k3d::_LightList lights;
    for (const Case& c : cases)
    {
        Own<Node> n(new Node);
        n->groupType = c.group;
        n->visible = c.visible;
        n->Render(nullptr, c.mask, 1, lights);
        EXPECT_EQ(n->drawn, c.drawn) << std::hex << c.group << " " << c.mask;
    }
}

TEST(Movable, InterfaceIdsAnswerTheKindsOfTheClass)
{
    Own<k3d::_PointLighting> point(new k3d::_PointLighting);
    Own<k3d::_MovableFog> fog(new k3d::_MovableFog);
    struct Case
    {
        VIUnknown* object;
        uint64_t iid;
        int answers;
    };
    const Case cases[] = {{point.get(), 0, 1},
                          {point.get(), k3d::IID_MovableObject, 1},
                          {point.get(), k3d::IID_MovableLighting, 1},
                          {point.get(), k3d::IID_PointLighting, 1},
                          {point.get(), k3d::IID_DirectLighting, 0},
                          {point.get(), k3d::IID_MovableFog, 0},
                          {fog.get(), k3d::IID_MovableFog, 1},
                          {fog.get(), k3d::IID_MovableLighting, 0}};
    for (const Case& c : cases)
    {
        // Starts as a non-null pointer, so a refused query is seen to write null and not merely to
        // leave the variable alone.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.object->QueryInterface(c.iid, &out), c.answers) << std::hex << c.iid;
        EXPECT_EQ(out, c.answers ? static_cast<void*>(c.object) : nullptr);
        if (c.answers)
        {
            // A successful query adds a reference. Giving it back must leave exactly one, the
            // owner's.
            EXPECT_EQ(c.object->Release(), 1);
        }
    }
}

// Despite its name the blend is linear: at t = 0.5 the start is 20 and the end 40. enable is no
// part of it.
TEST(Movable, FogSlerpBlendsTheFloatsAndKeepsEnable)
{
    k3d::_MovableFog::PARAM a, b;
    a = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, 10, 20, true};
    b = {{0.9f, 0.8f, 0.7f, 0.6f}, {0.4f, 0.3f, 0.2f, 0.1f}, 30, 60, false};
    for (float t : {0.0f, 0.5f, 1.0f})
    {
        k3d::_MovableFog::PARAM out;
        // a.enable is true, so finding false afterwards shows that Slerp did not copy it.
        out.enable = false;
        out.Slerp(a, b, t);
        EXPECT_FALSE(out.enable);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(out.color[i], a.color[i] * (1 - t) + b.color[i] * t);
            EXPECT_FLOAT_EQ(out.ambient[i], a.ambient[i] * (1 - t) + b.ambient[i] * t);
        }
        EXPECT_FLOAT_EQ(out.start, 10 + 20 * t);
        EXPECT_FLOAT_EQ(out.end, 20 + 40 * t);
    }
    k3d::_MovableFog::PARAM out;
    out.Slerp(a, b, 1);
    // At t = 1 the result must equal b exactly, without a rounding tolerance.
    EXPECT_EQ(out.color[0], b.color[0]);
    EXPECT_EQ(out.end, b.end);
    // The other direction of the same rule: b.enable is false, yet the default true of the fresh
    // PARAM stays.
    EXPECT_TRUE(out.enable);
}

class MovableModel : public modeltest::PipeScene
{
protected:
    // A point light of the range at x, its box placed.
    k3d::_PointLighting* Light(float x, float range)
    {
        auto* light = new k3d::_PointLighting;
        light->light.Range = range;
        light->localMatrix = At(x, 0, 0);
        light->Update(K3Matrix4::IDENTITY, nullptr);
        // owned takes over the reference from new, so the raw pointer returned stays valid until
        // the fixture is destroyed.
        owned.emplace_back(light);
        return light;
    }
    // A model of the recorder, placed.
    Own<k3d::_MovableModel> Model(LitRecorder* recorder)
    {
        Own<k3d::_MovableModel> model(new k3d::_MovableModel);
        // Assigned before Update, since a model without a render-able has only the empty box to
        // place.
        model->renderAble = recorder;
        model->Update(K3Matrix4::IDENTITY, nullptr);
        return model;
    }
    // Draws the queued entries and empties the pipe.
    void Submit()
    {
        pipe->SubmitPipe();
        // Without the reset the entries just drawn would still be queued at the next Submit, and
        // the draw counts would be wrong.
        pipe->Reset();
    }
    std::vector<Own<k3d::_PointLighting>> owned;
};

TEST_F(MovableModel, DrawsWithExactlyTheLightsTouchingIt)
{
    LitRecorder* recorder = new LitRecorder;
    Own<k3d::_MovableModel> model = Model(recorder);
    // The model keeps a reference of its own, so the recorder can still be read through the raw
    // pointer for as long as the model lives.
    recorder->Release();
    // Ranges 1 and 2 touch the unit box at the origin; the one at 50 does not.
    k3d::_LightList lights = {Light(1, 1), Light(50, 3), Light(-2, 2)};
    // Range 99 must not show up in the recorded draw, so the manager's old contents have to be
    // replaced and not added to.
    dev().GetLightMgr().AddLight(Light(0, 99)->light); // stale from an earlier draw
    model->Render(&dev(), 1, 1, lights);
    EXPECT_EQ(recorder->draws.size(), 0u); // queued, not drawn
    Submit();
    ASSERT_EQ(recorder->draws.size(), 1u);
    // The light boxes reach twice the range each way: x -1 to 3 and -6 to 2 meet the model's ±0.5,
    // 44 to 56 does not. The order is that of the list.
    EXPECT_EQ(recorder->draws[0], (std::vector<float>{1, 2}));
}

// All 17 lights sit at the origin and touch the model, so only the limit of 16 can drop one. The
// first 16 in list order must stay.
TEST_F(MovableModel, SeventeenthLightIsIgnored)
{
    LitRecorder* recorder = new LitRecorder;
    Own<k3d::_MovableModel> model = Model(recorder);
    recorder->Release();
    k3d::_LightList lights;
    std::vector<float> first16;
    for (int i = 0; i < 17; ++i)
    {
        lights.push_back(Light(0, float(i + 1)));
        if (i < 16)
            first16.push_back(float(i + 1));
    }
    model->Render(&dev(), 1, 1, lights);
    Submit();
    ASSERT_EQ(recorder->draws.size(), 1u);
    EXPECT_EQ(recorder->draws[0], first16);
}

TEST_F(MovableModel, NotVisibleKeepsLastFramesLights)
{
    LitRecorder* recorder = new LitRecorder;
    Own<k3d::_MovableModel> model = Model(recorder);
    recorder->Release();
    // The callback carries the light list from Render to the draw, so reading it shows what the
    // model handed over last.
    auto* callback = dynamic_cast<k3d::_ModelLightCallback*>(model->renderArgument.Callback.get());
    ASSERT_NE(callback, nullptr);
    k3d::_LightList lights = {Light(0, 1)};
    model->Render(&dev(), 1, 1, lights);
    Submit();
    EXPECT_EQ(callback->lights, lights);
    EXPECT_EQ(model->renderArgument.Flags & k3d::_RenderArgument::kNoFrustumTest, 0u);
    // Behind the camera: culled, so nothing queued and the list stays.
    model->localMatrix = At(0, 0, -100);
    model->Update(K3Matrix4::IDENTITY, nullptr);
    // Range 500 gives a box of ±1000 around the origin, which still covers the model at z = -100.
    // If this light is not taken, the culling is the reason and not a missed overlap.
    k3d::_LightList other = {Light(0, 500)};
    model->Render(&dev(), 1, 1, other);
    Submit();
    EXPECT_EQ(recorder->draws.size(), 1u);
    EXPECT_EQ(callback->lights, lights);
    // Clip 0: the cell is wholly visible, so the frustum test is skipped.
    model->Render(&dev(), 1, 0, other);
    // The flag was clear after the first Render with clip 1. Clip 0 sets it, and the model behind
    // the camera is then queued and drawn.
    EXPECT_NE(model->renderArgument.Flags & k3d::_RenderArgument::kNoFrustumTest, 0u);
    Submit();
    EXPECT_EQ(recorder->draws.size(), 2u);
    EXPECT_EQ(callback->lights, other);
}

// The light would touch a model at the origin, but with nothing to draw Render must leave both the
// callback's list and the flags alone.
TEST_F(MovableModel, WithoutRenderAbleDrawsNothing)
{
    Own<k3d::_MovableModel> model(new k3d::_MovableModel);
    model->Update(K3Matrix4::IDENTITY, nullptr);
    k3d::_LightList lights = {Light(0, 1)};
    model->Render(&dev(), 1, 1, lights);
    auto* callback = dynamic_cast<k3d::_ModelLightCallback*>(model->renderArgument.Callback.get());
    EXPECT_TRUE(callback->lights.empty());
    EXPECT_EQ(model->renderArgument.Flags, 0u);
}
