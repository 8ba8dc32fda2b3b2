// The octree scene on the null device: cell boxes, placing and re-placing
// objects, freeing empty cells, the fog search and its easing, the render
// states of a frame, the drawing order and clip flags, culling, picking,
// selection and what a large churn leaves behind.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "k3dalloc.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3doctree.h"
#include "k3dprofile.h"
#include "k3intersect.h"
#include "k3dstate.h"
#include "qfxmodule.h"
#include "scenefixture.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"

using k3d::_MovableObject;
using k3d::_OctreeNode;
using k3d::_OctreeScene;

namespace
{
// A node whose box is given in world space; its draws go to a shared log.
class Thing : public _MovableObject
{
public:
    // The log is shared by several things and not owned. It may be null, in which case draws are
    // not recorded.
    explicit Thing(std::string name = "", std::vector<std::string>* log = nullptr,
                   k3d::_MOVEABLETYPE type = k3d::MOVEABLE_MODEL)
        : _MovableObject(type), name(std::move(name)), log(log)
    {
    }
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    int get_BoundBoxType() override { return 1; }
    // An entry reads name, clip, number of lights: "upper:0:1" is a draw with clip 0 and one
    // light.
    void OnRender(k3d::_Device*, unsigned long, int clip, k3d::_LightList& lights) override
    {
        if (log)
            log->push_back(name + ":" + std::to_string(clip) + ":" + std::to_string(lights.size()));
    }
    // The box from min to max, updated.
    Thing* Place(D3DXVECTOR3 min, D3DXVECTOR3 max)
    {
        box.min = min;
        box.max = max;
        // Centre and radius must follow the corners, because both are part of the box. The cube of
        // half 1 about (5, 5, 5) runs from 4 to 6 and has radius √3.
        box.center = (min + max) * 0.5f;
        const D3DXVECTOR3 half = max - box.center;
        box.radius = D3DXVec3Length(&half);
        // Carries the new box over into worldBox, which is what the scene places the object by.
        // Without it a move would go unnoticed.
        Update(K3Matrix4::IDENTITY, nullptr);
        return this;
    }
    Thing* Cube(D3DXVECTOR3 centre, float half) { return Place(centre - D3DXVECTOR3(half, half, half), centre + D3DXVECTOR3(half, half, half)); }

    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
    std::string name;
    std::vector<std::string>* log;
};

// Gives back one reference instead of deleting. The scene holds references of its own to the
// objects in it, so one dropped here may live on until the scene lets go.
template <class T> struct Released
{
    void operator()(T* p) const { p->Release(); }
};
template <class T> using Own = std::unique_ptr<T, Released<T>>;

// Counts the steps up to the root, which itself has depth 0.
int Depth(const _OctreeNode* n)
{
    int d = 0;
    for (; n->parent; n = n->parent)
        ++d;
    return d;
}

// Counts the cell it is given as well, so a scene with nothing but its root gives 1.
size_t CountNodes(const _OctreeNode* n)
{
    size_t count = 1;
    for (const _OctreeNode* c : n->children)
        if (c)
            count += CountNodes(c);
    return count;
}

// Uses each list's capacity and not its size, since the reserved room is what takes up heap
// memory. Rounding example: a cell of 200 bytes counts as 263 / 64 * 64 = 256.
size_t CellBytes(const _OctreeNode* n)
{
    // The scene's cells each start a cache line: a cell takes its size
    // rounded up to 64 bytes.
    size_t bytes = (sizeof(_OctreeNode) + 63) / 64 * 64 + n->objects.capacity() * sizeof(void*) +
                   n->lightNodes.capacity() * sizeof(void*) + n->renderLights.capacity() * sizeof(void*);
    for (const _OctreeNode* c : n->children)
        if (c)
            bytes += CellBytes(c);
    return bytes;
}

class Octree : public ::testing::Test
{
protected:
    // Smallest cells of edge 2 and ten levels give a world of 2 * 2^10 = 2048 along each axis,
    // from -1024 to 1024.
    void SetUp() override { scene->Initiliaze({2, 2, 2}, 10, 0.05f); }
    Thing* Make(std::string name = "")
    {
        // The vector stores pointers, so the raw pointer handed out stays valid when the vector
        // grows.
        things.emplace_back(new Thing(std::move(name), &log));
        return things.back().get();
    }

    // Declared first and so destroyed last: the tests' references in things go before the scene
    // drops its own.
    Own<_OctreeScene> scene{new _OctreeScene};
    std::vector<Own<Thing>> things;
    std::vector<std::string> log;
};
} // namespace

TEST(OctreeBoxes, InitialisedRootAndChildCells)
{
    struct Case
    {
        unsigned depth;
        float half;
    };
    // The half edge is 2 * 2^depth / 2, so depth 3 gives 8 and depth 10 gives 1024. Depth 0 is the
    // exception: it gets 2, the same as depth 1, and not 1.
    for (Case c : {Case{10, 1024}, Case{1, 2}, Case{0, 2}, Case{3, 8}})
    {
        Own<_OctreeScene> scene(new _OctreeScene);
        scene->Initiliaze({2, 2, 2}, c.depth, 0.05f);
        EXPECT_EQ(scene->root.cellBox.min.x, -c.half) << c.depth;
        EXPECT_EQ(scene->root.cellBox.max.z, c.half) << c.depth;
        // The root has no slack; its loose box ends where its cell ends.
        EXPECT_EQ(scene->root.looseBox.max.y, c.half) << c.depth;
    }
    Own<_OctreeScene> scene(new _OctreeScene);
    scene->Initiliaze({2, 2, 2}, 10, 0.05f);
    // The child index has one bit per axis, x = 1, y = 2 and z = 4, set for the upper half. Child
    // 7 is therefore the upper half on all three axes, and child 0 the lower half.
    _OctreeNode* upper = scene->root.AddChild(7);
    // Asking for a child that is already there returns it and makes no second one.
    EXPECT_EQ(scene->root.AddChild(7), upper);
    EXPECT_EQ(upper->parent, &scene->root);
    for (int axis = 0; axis < 3; ++axis)
    {
        // Steps through x, y and z as neighbouring floats, which lets one loop check all the axes.
        EXPECT_FLOAT_EQ((&upper->cellBox.min.x)[axis], 0);
        EXPECT_FLOAT_EQ((&upper->cellBox.max.x)[axis], 1024);
        // The slack is 0.05 of the child's edge, 1024 * 0.05 = 51.2. It is added only on the inner
        // face; on the outer face the loose box stops at the world's edge.
        EXPECT_NEAR((&upper->looseBox.min.x)[axis], -51.2f, 1e-3f);
        EXPECT_FLOAT_EQ((&upper->looseBox.max.x)[axis], 1024);
    }
    _OctreeNode* lower = scene->root.AddChild(0);
    EXPECT_FLOAT_EQ(lower->cellBox.min.x, -1024);
    EXPECT_FLOAT_EQ(lower->cellBox.max.x, 0);
    EXPECT_NEAR(lower->looseBox.max.x, 51.2f, 1e-3f);
    EXPECT_EQ(scene->root.InChildIndex({0, -1, 0}, 1), 5u); // a split plane counts as upper
    // A NaN coordinate counts as upper as well: x sets bit 1 while the two negative axes set none,
    // so the index is 1.
    EXPECT_EQ(scene->root.InChildIndex({NAN, -1, -1}, 0), 1u);
}

TEST_F(Octree, PlacesObjectsByTheirBoxes)
{
    struct Case
    {
        const char* name;
        D3DXVECTOR3 min, max;
        int depth; // of the node it lands in
    };
    // A cell at depth 10 has edge 2, so 1 to 1.5 fits the cell from 0 to 2, and 1023 to 1024 the
    // one that ends at the world's face. A box that passes the face by only 0.01 belongs to no
    // cell and stays in the root.
    const Case cases[] = {
        {"small, deep", {1, 1, 1}, {1.5f, 1.5f, 1.5f}, 10},
        {"on the root's face", {1023, 1023, 1023}, {1024, 1024, 1024}, 10},
        {"just beyond the face", {1023, 1023, 1023}, {1024.01f, 1024, 1024}, 0},
        {"outside the world", {5000, 0, 0}, {5001, 1, 1}, 0},
        {"straddling the middle", {-1, -1, -1}, {1, 1, 1}, 0},
    };
    for (const Case& c : cases)
    {
        Thing* t = Make(c.name)->Place(c.min, c.max);
        scene->AddNode(t);
        ASSERT_NE(t->ownerNode, nullptr) << c.name;
        EXPECT_EQ(Depth(t->ownerNode), c.depth) << c.name;
        // The root is exempt because it also takes what fits nowhere, such as boxes outside the
        // world.
        EXPECT_TRUE(t->ownerNode->cellBox.Contain(K3Box3{c.min, c.max}) || c.depth == 0) << c.name;
    }
}

TEST_F(Octree, CentreOnASplitPlaneGoesToTheUpperChild)
{
    Thing* t = Make()->Place({-0.5f, 10, 10}, {0.5f, 11, 11});
    // The centre's x is exactly 0, so the search goes to the upper half, whose exact cell starts
    // at 0 and cannot hold the part down to -0.5.
    scene->AddNode(t);
    // Too wide for either x half in the exact cells, but the upper child is the one made.
    EXPECT_EQ(t->ownerNode, &scene->root);
    EXPECT_NE(scene->root.children[7], nullptr);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(scene->root.children[i], nullptr) << i;
    // The child made on its path held nothing and goes at the next update.
    scene->Update();
    EXPECT_EQ(CountNodes(&scene->root), 1u);
    EXPECT_EQ(t->ownerNode, &scene->root);

    // A loose-box object on the plane fits the upper child's loose box.
    Thing* loose = Make()->Place({-0.5f, 10, 10}, {0.5f, 11, 11});
    // Must be set before AddNode, which picks the cell by it. The upper child's loose box starts
    // at -51.2, so -0.5 fits.
    loose->octreeBoxKind = 0;
    scene->AddNode(loose);
    EXPECT_GE(Depth(loose->ownerNode), 1);
}

// With no levels below the root even a tiny object stays there, and no child cells are made.
TEST(OctreeDepth, DepthZeroKeepsEverythingInTheRoot)
{
    Own<_OctreeScene> scene(new _OctreeScene);
    scene->Initiliaze({2, 2, 2}, 0, 0.05f);
    Own<Thing> t(new Thing);
    t->Cube({1, 1, 1}, 0.1f);
    scene->AddNode(t.get());
    EXPECT_EQ(t->ownerNode, &scene->root);
    EXPECT_EQ(CountNodes(&scene->root), 1u);
}

// The same object is moved several times without being added again; each Update must find it by
// its boxChanged flag and put it into a fitting cell.
TEST_F(Octree, MovedObjectsAreReplaced)
{
    Thing* t = Make()->Cube({101, 101, 101}, 0.25f);
    scene->AddNode(t);
    _OctreeNode* deep = t->ownerNode;
    ASSERT_EQ(Depth(deep), 10);
    // Adding an object does not clear the flag; the next Update does.
    EXPECT_EQ(t->boxChanged, 1);
    scene->Update();
    EXPECT_EQ(t->boxChanged, 0);
    EXPECT_EQ(t->ownerNode, deep);

    // Still inside its cell: stays.
    t->Cube({101.5f, 101, 101}, 0.25f);
    // The box now runs from 101.25 to 101.75 in x and is still inside the cell from 100 to 102, so
    // the owner must not change.
    scene->Update();
    EXPECT_EQ(t->ownerNode, deep);

    // Grown beyond the cell: up to an ancestor that holds it.
    t->Cube({101, 101, 101}, 20);
    scene->Update();
    // The box now spans 81 to 121, so it needs at least the cell from 64 to 128, well above the
    // deepest level.
    EXPECT_LT(Depth(t->ownerNode), 10);
    EXPECT_TRUE(t->ownerNode->cellBox.Contain(K3Box3{t->worldBox.min, t->worldBox.max}));

    // Shrunk again: sent deeper from where it is.
    t->Cube({101, 101, 101}, 0.25f);
    scene->Update();
    EXPECT_EQ(Depth(t->ownerNode), 10);

    // Across the world: up through the root's child, then down elsewhere.
    t->Cube({-501, -501, -501}, 0.25f);
    scene->Update();
    EXPECT_EQ(Depth(t->ownerNode), 10);
    EXPECT_LT(t->ownerNode->cellBox.max.x, 0);
    // The emptied branch was still counted as holding at the start of the
    // pass; the next update frees it.
    scene->Update();
    // Eleven cells are the root and the ten below it on the way to the object's new place.
    // Everything on the old path is gone.
    EXPECT_EQ(CountNodes(&scene->root), 11u);
    EXPECT_EQ(scene->root.children[7], nullptr);
}

TEST_F(Octree, AddingTwiceAndRemovingAStrangerChangeNothing)
{
    Thing* t = Make()->Cube({5, 5, 5}, 1);
    scene->AddNode(t);
    _OctreeNode* owner = t->ownerNode;
    const size_t nodes = CountNodes(&scene->root);
    // The second call must not add a second list entry or move the object; the checks below look
    // at the owner's list directly.
    scene->AddNode(t);
    EXPECT_EQ(t->ownerNode, owner);
    EXPECT_EQ(owner->objects.size(), 1u);
    // The lower-level call also refuses an object that already has an owner, and says so with 0.
    EXPECT_EQ(scene->root.AddObject(t), 0);
    Thing* stranger = Make()->Cube({5, 5, 5}, 1);
    // The stranger has the same box as the object in the cell but was never added, so removal must
    // go by identity and owner, not by place.
    scene->DelNode(stranger);
    EXPECT_EQ(owner->RemoveObject(stranger), 0);
    EXPECT_EQ(CountNodes(&scene->root), nodes);
    EXPECT_EQ(owner->objects.size(), 1u);
    // The scene holds one reference of its own.
    t->AddRef();
    // An AddRef followed by a Release leaves the count as it was and returns it: 2, one for the
    // test and one for the scene.
    EXPECT_EQ(t->Release(), 2);
    scene->DelNode(t);
    EXPECT_EQ(t->ownerNode, nullptr);
    t->AddRef();
    // Only the test's reference is left, so DelNode has given back the scene's.
    EXPECT_EQ(t->Release(), 1);
}

TEST_F(Octree, LightsGoInTheirOwnList)
{
    Own<k3d::_PointLighting> light(new k3d::_PointLighting);
    // Range 1 about (7, 7, 7) gives a box from 5 to 9 on each axis.
    light->light.Range = 1;
    light->localMatrix._41 = 7;
    light->localMatrix._42 = 7;
    light->localMatrix._43 = 7;
    light->Update(K3Matrix4::IDENTITY, nullptr);
    scene->AddNode(light.get());
    ASSERT_NE(light->ownerNode, nullptr);
    EXPECT_EQ(light->ownerNode->lightNodes.size(), 1u);
    EXPECT_TRUE(light->ownerNode->objects.empty());
    // A node holding only lights counts as empty.
    EXPECT_EQ(light->ownerNode->IsNull(), 1);
    // Must take out lights too, although a cell that holds only lights counts as empty: the light
    // must not keep a pointer to a cell that is gone.
    scene->FinalCleanup();
    EXPECT_EQ(light->ownerNode, nullptr);
    EXPECT_EQ(CountNodes(&scene->root), 1u);
}

TEST_F(Octree, ChurnLeavesOnlyTheRoot)
{
    // A fixed seed, so that every run builds the same scene and a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-1000, 1000);
    std::uniform_real_distribution<float> size(0.1f, 30);
    std::vector<Own<Thing>> many;
    for (int i = 0; i < 10000; ++i)
    {
        many.emplace_back(new Thing);
        many.back()->Cube({place(random), place(random), place(random)}, size(random));
        // Alternates between the loose and the exact fit, so both kinds are placed and moved side
        // by side.
        many.back()->octreeBoxKind = i % 2;
        scene->AddNode(many.back().get());
    }
    const size_t nodes = CountNodes(&scene->root);
    EXPECT_GT(nodes, 100u);
    // The cells and what their lists hold on the heap, per held object.
    std::printf("octree: %zu cells for 10000 objects, %.1f bytes per object\n", nodes,
                double(CellBytes(&scene->root)) / 10000.0);
    // Everything moves at once and nothing is added again, so the single Update below has to
    // re-place all ten thousand.
    for (auto& t : many)
        t->Cube({place(random), place(random), place(random)}, size(random));
    scene->Update();
    for (auto& t : many)
    {
        ASSERT_NE(t->ownerNode, nullptr);
        // Each object is checked against the box of its own kind, loose or exact. The root is
        // exempt, since it also holds what fits nowhere.
        EXPECT_TRUE(t->ownerNode->BoxOf(t->octreeBoxKind).Contain(K3Box3{t->worldBox.min, t->worldBox.max}) ||
                    !t->ownerNode->parent);
        scene->DelNode(t.get());
    }
    // DelNode takes the object out of its cell; the emptied cells are freed by this pass.
    scene->Update();
    EXPECT_EQ(CountNodes(&scene->root), 1u);
    EXPECT_TRUE(scene->root.objects.empty());
}

namespace
{
// Every cell marked, as though everything had changed: Update then walks
// the whole tree.
void MarkAll(_OctreeNode* n)
{
    n->MarkPending();
    for (_OctreeNode* c : n->children)
        if (c)
            MarkAll(c);
}

// The tree as text: each cell's slot path and its objects by name, in list
// order.
void Shape(const _OctreeNode* n, const std::string& path, std::string& out)
{
    // The path starts with "r" and gains a digit for each level, so "r70" is child 0 of the root's
    // child 7. Equal texts mean equal cells, light counts and object order.
    out += path + ":" + std::to_string(n->lightNodes.size()) + ":";
    // The cast holds only while every object in the list is a Thing, so a scene with other nodes
    // must not be passed in.
    for (const _MovableObject* o : n->objects)
        out += static_cast<const Thing*>(o)->name + ",";
    out += "\n";
    for (unsigned i = 0; i < 8; ++i)
        if (n->children[i])
            Shape(n->children[i], path + char('0' + i), out);
}
} // namespace

// Update walks only the cells where something changed; a scene walked in
// full after the same moves must come out the same, cell for cell.
TEST(OctreeWalk, MarkedCellsOnlyGiveWhatAFullWalkGives)
{
    // Twin scenes: a[i] and b[i] start alike and receive the same changes, and the only difference
    // is which cells are marked before Update.
    Own<_OctreeScene> marked(new _OctreeScene), full(new _OctreeScene);
    // Six levels give a world from -64 to 64, so starting centres within ±40 lie inside it.
    marked->Initiliaze({2, 2, 2}, 6, 0.05f);
    full->Initiliaze({2, 2, 2}, 6, 0.05f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-40, 40), nudge(-3, 3), size(0.1f, 6);
    std::uniform_int_distribution<int> pick(0, 199), action(0, 9);
    std::vector<Own<Thing>> a, b;
    for (int i = 0; i < 200; ++i)
    {
        const std::string name = std::to_string(i);
        a.emplace_back(new Thing(name));
        b.emplace_back(new Thing(name));
        // Drawn once and stored, then used for both twins. Drawing again for the second would put
        // it somewhere else.
        const D3DXVECTOR3 c(place(random), place(random), place(random));
        const float h = size(random);
        a.back()->Cube(c, h);
        b.back()->Cube(c, h);
        a.back()->octreeBoxKind = b.back()->octreeBoxKind = unsigned(i % 2);
        marked->AddNode(a.back().get());
        full->AddNode(b.back().get());
    }
    for (int frame = 0; frame < 60; ++frame)
    {
        // Thirty changes pile up before one Update, so the same object may be moved, removed and
        // added several times in a frame.
        for (int k = 0; k < 30; ++k)
        {
            const int i = pick(random);
            Thing& x = *a[size_t(i)];
            Thing& y = *b[size_t(i)];
            switch (action(random))
            {
            // The object may already be out of the scene, and in case 1 already in it. Both calls
            // must then change nothing, in either scene.
            case 0: // out and, now and then, back in
                marked->DelNode(&x);
                full->DelNode(&y);
                break;
            case 1:
                marked->AddNode(&x);
                full->AddNode(&y);
                break;
            case 2: // far away, outside the world now and then
            {
                // Multiplying by 30 gives an x of up to ±1200, far beyond the world's ±64, so such
                // objects have to be taken by the root.
                const D3DXVECTOR3 c(place(random) * 30, place(random), place(random));
                x.Cube(c, 1);
                y.Cube(c, 1);
                break;
            }
            default: // a small step
            {
                const D3DXVECTOR3 step(nudge(random), nudge(random), nudge(random));
                const D3DXVECTOR3 c = x.box.center + step;
                // Reads the present half size back from the box, so a step moves the cube without
                // resizing it.
                const float h = x.box.max.x - x.box.center.x;
                x.Cube(c, h);
                y.Cube(c, h);
            }
            }
        }
        // Only the second scene is marked in full. A change that failed to mark its cell in the
        // first would then show up as a difference.
        MarkAll(&full->root);
        marked->Update();
        full->Update();
        std::string ours, theirs;
        Shape(&marked->root, "r", ours);
        Shape(&full->root, "r", theirs);
        // Stops at the first frame that differs, since later frames would only repeat the error.
        ASSERT_EQ(ours, theirs) << "frame " << frame;
        // The flags must agree as well: one left set or cleared by mistake would change what a
        // later Update does, even if the trees are still equal.
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i]->boxChanged, b[i]->boxChanged) << "frame " << frame << " object " << i;
    }
    marked->FinalCleanup();
    full->FinalCleanup();
}

// Cells come from slabs; with no memory for a new one the object stays in
// the deepest cell there is, and the scene goes on working.
TEST_F(Octree, OutOfMemoryForCellsKeepsTheObjectHigher)
{
    Thing* t = Make("t")->Cube({100, 100, 100}, 0.5f);
    k3d::_SetEngineAllocFaults(0, 1); // the slab; the root's list still grows
    scene->AddNode(t);
    // Turned off right after the one call under test, so the allocations of later steps and tests
    // succeed again.
    k3d::_SetEngineAllocFaults(0, 0);
    // The first child cell could not be made, so the deepest cell there is happens to be the root.
    // The object is still in the scene and not lost.
    EXPECT_EQ(t->ownerNode, &scene->root);
    EXPECT_EQ(CountNodes(&scene->root), 1u);
    // With memory again, a move sends it down as usual.
    t->Cube({100, 100, 101}, 0.5f);
    scene->Update();
    EXPECT_GT(Depth(t->ownerNode), 5);
    // Many cells over several slabs, all given back once the scene is empty.
    for (int i = 0; i < 300; ++i)
        scene->AddNode(Make()->Cube({float(i * 6 - 900), float(i % 17) * 40, -500}, 0.5f));
    // Counted before any further Update, while empty cells made along the way are still there.
    EXPECT_GT(CountNodes(&scene->root), 300u);
    for (auto& x : things)
        scene->DelNode(x.get());
    scene->Update();
    EXPECT_EQ(CountNodes(&scene->root), 1u);
}

class OctreeFrame : public modeltest::PipeScene
{
protected:
    void SetUp() override
    {
        // The base has to be set up first, because creating the camera needs the device.
        modeltest::PipeScene::SetUp();
        scene->Initiliaze({2, 2, 2}, 10, 0.05f);
        sceneCamera = k3d::_HlpCreateCamera(&dev());
        // The eye stands at z = -10 and looks along +z. This camera is separate from the one the
        // base fixture gives the device, so the tests can tell which of the two is set.
        sceneCamera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    }
    void TearDown() override
    {
        // Empties the scene before the base fixture takes down what the objects may still use.
        scene->FinalCleanup();
        modeltest::PipeScene::TearDown();
    }
    Thing* Make(std::string name, k3d::_MOVEABLETYPE type = k3d::MOVEABLE_MODEL)
    {
        things.emplace_back(new Thing(std::move(name), &log, type));
        return things.back().get();
    }
    k3d::_MovableFog* Fog(D3DXVECTOR3 centre, float edge, int priority, float colour)
    {
        auto* fog = new k3d::_MovableFog;
        // Writes the whole matrix, so the translation has to be filled in afterwards. The unit box
        // becomes a cube of the given edge: edge 10 reaches 5 each way from the centre.
        D3DXMatrixScaling(&fog->localMatrix, edge, edge, edge);
        fog->localMatrix._41 = centre.x;
        fog->localMatrix._42 = centre.y;
        fog->localMatrix._43 = centre.z;
        fog->Update(K3Matrix4::IDENTITY, nullptr);
        fog->priority = priority;
        // Start and end are derived from the colour, so one number tells which volume was chosen:
        // 0.4 gives start 4 and end 40.
        fog->param = {{colour, colour, colour, 1}, {colour, 0, 0, 1}, colour * 10, colour * 100, true};
        fogs.emplace_back(fog);
        scene->AddNode(fog);
        return fog;
    }

    Own<_OctreeScene> scene{new _OctreeScene};
    REF<k3d::_Camera> sceneCamera;
    std::vector<Own<Thing>> things;
    std::vector<Own<k3d::_MovableFog>> fogs;
    std::vector<std::string> log;
};

TEST_F(OctreeFrame, FogSearchPicksTheVolumeAroundTheEye)
{
    // Without a camera nothing is searched and the fog stays.
    scene->Update();
    EXPECT_EQ(scene->fogFound, 0);
    EXPECT_EQ(scene->fog.start, 10);
    EXPECT_EQ(scene->fog.ambient[0], 1);
    EXPECT_FALSE(scene->fog.enable);

    scene->set_Camera(sceneCamera);
    // Setting a camera searches at once and takes the result without easing. With no volume around
    // the eye it sets the far start of 200.
    EXPECT_EQ(scene->fogFound, 0);
    EXPECT_EQ(scene->fog.start, 200);
    EXPECT_EQ(scene->fog.color[3], 1);

    // Equal priority: the nearer centre wins.
    Fog({0, 0, -12}, 10, 0, 0.2f);
    // The eye is at z = -10. The centre at -12 is 2 away, those at -10.5 and -9.5 both 0.5, so
    // distance rules out the first and order decides between the other two.
    Fog({0, 0, -10.5f}, 10, 0, 0.4f);
    // Equal distance as well: the first met.
    Fog({0, 0, -9.5f}, 10, 0, 0.6f);
    // Far away, higher priority but not around the eye.
    Fog({300, 0, 0}, 10, 5, 0.8f);
    scene->set_Camera(sceneCamera);
    EXPECT_EQ(scene->fogFound, 1);
    EXPECT_FLOAT_EQ(scene->fog.color[0], 0.4f);
    EXPECT_FLOAT_EQ(scene->fog.end, 40);

    // A higher priority around the eye wins whatever its distance.
    k3d::_MovableFog* high = Fog({0, 0, -14}, 10, 1, 0.1f);
    // Its box runs from z -19 to -9 and holds the eye, so priority 1 beats the nearer volumes.
    // Update moves only a tenth of the way to it: 0.4 * 0.9 + 0.1 * 0.1 = 0.37.
    scene->Update();
    EXPECT_FLOAT_EQ(scene->fog.color[0], 0.4f * 0.9f + 0.1f * 0.1f);
    EXPECT_FLOAT_EQ(scene->fog.start, 4 * 0.9f + 1 * 0.1f);
    scene->Update();
    // The second step starts from the eased value and not from the old volume: 0.37 * 0.9 + 0.01 =
    // 0.343.
    EXPECT_FLOAT_EQ(scene->fog.color[0], (0.4f * 0.9f + 0.01f) * 0.9f + 0.01f);
    // Hidden volumes are passed over.
    high->visible = 0;
    scene->set_Camera(sceneCamera);
    // Setting the camera jumps straight to the new target, so no trace of the eased colour may
    // remain.
    EXPECT_FLOAT_EQ(scene->fog.color[0], 0.4f);
}

TEST_F(OctreeFrame, FrameStatesFollowTheFog)
{
    dev().GetStateMgr()->m_RenderState.Set(D3DRS_AMBIENT, 0x12345678);
    std::map<D3DRENDERSTATETYPE, DWORD> defaults;
    // The defaults are noted before the first frame, and every case must end with them again. A
    // frame that leaked a state would spoil the cases after it.
    for (D3DRENDERSTATETYPE t : {D3DRS_FOGENABLE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGCOLOR, D3DRS_AMBIENT})
        defaults[t] = dev().GetStateMgr()->m_RenderState.GetDefault(t);
    struct Case
    {
        const char* name;
        bool volume;
        int fogEnable;
        bool volumeEnable;
        DWORD fogState, ambient, profileFog;
    };
    // The volume's fog colour 0.5 and ambient (0.5, 0, 0, 1).
    const Case cases[] = {{"no volume", false, 1, true, FALSE, 0xFFFFFFFF, 0},
                          {"volume", true, 1, true, TRUE, 0xFF800000, 1},
                          {"scene fog off", true, 0, true, FALSE, 0xFF800000, 0},
                          {"volume fog off", true, 1, false, FALSE, 0xFF800000, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the volume of the case before, which would otherwise still surround the eye.
        scene->FinalCleanup();
        fogs.clear();
        if (c.volume)
            Fog({0, 0, -10}, 10, 0, 0.5f)->param.enable = c.volumeEnable;
        // Fog is drawn only if this switch is on, a volume surrounds the eye and that volume is
        // enabled. The ambient follows the volume in any case, so the last two rows have no fog
        // but still expect 0xFF800000.
        scene->fogEnable = c.fogEnable;
        scene->set_Camera(sceneCamera);
        scene->RenderBegin(&dev());
        EXPECT_EQ(dev().GetStateMachine()->get_Camera(), sceneCamera.get());
        const k3d::_StateMgr::RenderState& rs = dev().GetStateMgr()->m_RenderState;
        auto state = [&](D3DRENDERSTATETYPE t) { return rs.GetRecord(t).value; };
        EXPECT_EQ(dev().GetProfile()->m_bFogEnable, c.profileFog);
        EXPECT_EQ(state(D3DRS_FOGENABLE), c.fogState);
        EXPECT_EQ(state(D3DRS_AMBIENT), c.ambient);
        if (c.fogState)
        {
            const float start = 5, end = 50;
            DWORD s, e;
            // Direct3D takes these two floats as their bit patterns in a DWORD, so the bits are
            // copied and not converted.
            memcpy(&s, &start, 4);
            memcpy(&e, &end, 4);
            EXPECT_EQ(state(D3DRS_FOGSTART), s);
            EXPECT_EQ(state(D3DRS_FOGEND), e);
            // The colour 0.5 times 255 is 127.5, which becomes 0x80 in each channel.
            EXPECT_EQ(state(D3DRS_FOGCOLOR), 0xFF808080u);
        }
        // Every draw of the frame sees them, not only the first.
        IDirect3DDevice9* d3d = dev().GetD3DDevice();
        for (int draw = 0; draw < 3; ++draw)
            ASSERT_TRUE(dev().GetStateMgr()->BeforeDraw(d3d, 1));
        EXPECT_EQ(state(D3DRS_FOGENABLE), c.fogState);
        EXPECT_EQ(state(D3DRS_AMBIENT), c.ambient);
        scene->RenderEnd(&dev());
        // RenderEnd must hand the device back the camera it had before RenderBegin, the base
        // fixture's.
        EXPECT_EQ(dev().GetStateMachine()->get_Camera(), camera.get());
        // After the frame the states are what they were before it.
        for (D3DRENDERSTATETYPE t : {D3DRS_FOGENABLE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGCOLOR, D3DRS_AMBIENT})
        {
            EXPECT_EQ(rs.GetDefault(t), defaults[t]) << t;
            EXPECT_EQ(state(t), defaults[t]) << t;
        }
    }
}

TEST_F(OctreeFrame, RenderEndWithoutRenderBeginLeavesTheDeviceCamera)
{
    scene->set_Camera(sceneCamera);
    // Nothing has been saved yet, so RenderEnd has nothing to restore and must not take away the
    // device's camera.
    scene->RenderEnd(&dev());
    EXPECT_EQ(dev().GetStateMachine()->get_Camera(), camera.get());
    // A second RenderBegin keeps the camera the first one saved.
    scene->RenderBegin(&dev());
    scene->RenderBegin(&dev());
    // If the second RenderBegin had saved again, it would have kept the scene's own camera, and
    // the check below would find that one on the device.
    scene->RenderEnd(&dev());
    EXPECT_EQ(dev().GetStateMachine()->get_Camera(), camera.get());
}

TEST_F(OctreeFrame, DrawsChildrenFirstWithClipPassedDown)
{
    // Straddling the middle: root. Two small ones in different octants.
    scene->AddNode(Make("root")->Cube({0, 0, 0}, 1));
    scene->AddNode(Make("upper")->Cube({3, 3, 3}, 0.5f));
    scene->AddNode(Make("lower")->Cube({-3, -3, 3}, 0.5f));
    // Only the three made so far get group 1. The hidden one below keeps all groups, so its
    // visibility alone keeps it out of both passes.
    for (auto& t : things)
        t->groupType = 1;
    Thing* hidden = Make("hidden")->Cube({-3, 3, 3}, 0.5f);
    hidden->visible = 0;
    scene->AddNode(hidden);
    // In view but in group 2 only, so it must be missing from the first pass and be alone in the
    // second.
    Thing* shadowOnly = Make("shadow")->Cube({2, -3, 3}, 0.5f);
    shadowOnly->groupType = 2;
    scene->AddNode(shadowOnly);
    scene->set_Camera(sceneCamera);
    scene->RenderBegin(&dev());
    scene->Render(&dev(), 1);
    // Slot order: child 4 (x low, y low, z high) before child 7; the small
    // cells lie wholly in view and get clip 0, the root straddles it.
    EXPECT_EQ(log, (std::vector<std::string>{"lower:0:0", "upper:0:0", "root:1:0"}));
    log.clear();
    scene->Render(&dev(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"shadow:0:0"}));
    scene->RenderEnd(&dev());
}

TEST_F(OctreeFrame, FullyVisibleCellsGetClipZero)
{
    // A far camera sees a whole deep cell inside its frustum.
    sceneCamera->SetPosLookAtUp({100, 100, -400}, {100, 100, 100}, {0, 1, 0}, 1);
    scene->AddNode(Make("far")->Cube({100, 100, 100}, 0.5f));
    scene->set_Camera(sceneCamera);
    scene->RenderBegin(&dev());
    scene->Render(&dev(), 1);
    scene->RenderEnd(&dev());
    EXPECT_EQ(log, (std::vector<std::string>{"far:0:0"}));
}

TEST_F(OctreeFrame, ObjectsGetTheLightsAroundTheirCells)
{
    Own<k3d::_PointLighting> near(new k3d::_PointLighting), far(new k3d::_PointLighting);
    // The light's box runs from -1 to 7 on each axis and covers the cube from 2.5 to 3.5. The
    // other light is hundreds of units away.
    near->light.Range = 2;
    near->localMatrix._41 = 3;
    near->localMatrix._42 = 3;
    near->localMatrix._43 = 3;
    near->Update(K3Matrix4::IDENTITY, nullptr);
    far->light.Range = 2;
    far->localMatrix._41 = -300;
    far->localMatrix._43 = 300;
    far->Update(K3Matrix4::IDENTITY, nullptr);
    scene->AddNode(near.get());
    scene->AddNode(far.get());
    scene->AddNode(Make("upper")->Cube({3, 3, 3}, 0.5f));
    scene->set_Camera(sceneCamera);
    scene->RenderBegin(&dev());
    scene->Render(&dev(), 1);
    scene->RenderEnd(&dev());
    // The last figure is the number of lights handed over, so only one of the two came through.
    // The list checked below shows which.
    EXPECT_EQ(log, (std::vector<std::string>{"upper:0:1"}));
    ASSERT_EQ(things[0]->ownerNode->renderLights.size(), 1u);
    EXPECT_EQ(things[0]->ownerNode->renderLights[0], near.get());
}

TEST_F(OctreeFrame, CullingTestsMasksAndTheFrustum)
{
    Thing* seen = Make("seen")->Cube({3, 3, 3}, 0.5f);
    // Each of the three unwanted objects fails for one reason only: this one lies outside the
    // view, the next shares no group bit with the mask, and the last is hidden.
    Thing* behind = Make("behind")->Cube({3, 3, -300}, 0.5f);
    Thing* other = Make("other")->Cube({-3, 3, 3}, 0.5f);
    other->groupType = 4;
    Thing* hidden = Make("hidden")->Cube({-3, -3, 3}, 0.5f);
    hidden->visible = 0;
    for (Thing* t : {seen, behind, other, hidden})
        scene->AddNode(t);
    k3d::_ObjectList out;
    scene->CullingObjects(&dev(), out, 1);
    EXPECT_EQ(out, (k3d::_ObjectList{seen}));
}

namespace
{
// The walks as plain recursion, cell by cell: what the scene's two-pass
// walks must give, in the same order.
void RefCull(const _OctreeNode* n, k3d::_ObjectList& out, const K3Frustum& f, unsigned long mask, int clip)
{
    auto take = [&](_MovableObject* o)
    {
        // Clip 0 means that the cell is wholly in view, so its objects are taken without a test of
        // their own. The visibility and group tests still apply.
        if (o->visible && (o->groupType & mask) && (clip == 0 || f.Eye_MaybeVisual(o->worldBox)))
            out.push_back(o);
    };
    // The order is part of what is compared: a cell's lights, then its objects, then its children
    // by slot.
    for (auto* o : n->lightNodes)
        take(o);
    for (auto* o : n->objects)
        take(o);
    for (const _OctreeNode* c : n->children)
        if (c)
        {
            // Below a cell that is wholly in view nothing is tested again. Otherwise the loose box
            // is used, since objects may reach beyond the exact cell. 0 drops the branch, 2 passes
            // clip 0 down and anything else passes 1.
            const int v = clip == 0 ? 2 : int(f.Eye_VisualType(c->looseBox));
            if (v != 0)
                RefCull(c, out, f, mask, v == 2 ? 0 : 1);
        }
}

// Cells wholly in view whose parent crosses the view's edge.
size_t CountWhole(const _OctreeNode* n, const K3Frustum& f)
{
    size_t count = 0;
    for (const _OctreeNode* c : n->children)
        if (c)
        {
            const ENUM_VISUAL_TYPE v = f.Eye_VisualType(c->looseBox);
            count += v == VISUAL_FULL;
            // Goes down only through cells that cross the edge, so a cell wholly in view counts
            // once and the cells below it do not.
            if (v == VISUAL_PART)
                count += CountWhole(c, f);
        }
    return count;
}

bool RefHits(const K3Box3& b, const K3Line3& l)
{
    float t;
    return K3_BoxBoundProbe(&b.min.x, &b.max.x, &l.origin.x, &l.direction.x, &t) != 0;
}

// best must come in larger than any possible hit. Lights are left out and visibility is not asked
// about, since hidden objects can be picked. Every hit goes into all, in walk order and not by
// distance.
void RefPick(const _OctreeNode* n, const K3Line3& l, unsigned long mask, uint32_t typeMask, float& best,
             _MovableObject*& hit, k3d::_ObjectList& all)
{
    for (auto* o : n->objects)
    {
        float t;
        if ((o->groupType & mask) && (uint32_t(o->type) & typeMask) &&
            K3_BoxBoundProbe(o->worldBox, &l.origin.x, &l.direction.x, &t))
        {
            all.push_back(o);
            // Strictly less, so of two boxes entered at the same t the one met first, higher in
            // the tree, wins.
            if (t < best)
            {
                best = t;
                hit = o;
            }
        }
    }
    for (const _OctreeNode* c : n->children)
        if (c && RefHits(c->looseBox, l))
            RefPick(c, l, mask, typeMask, best, hit, all);
}

void RefSelect(const _OctreeNode* n, const K3Box3& box, unsigned long mask, uint32_t typeMask,
               k3d::_ObjectList& out)
{
    // The objects' own overlap test takes a box with centre and radius, so those are derived from
    // the corners; the radius is half the diagonal. The cells' test takes the plain box.
    K3RadiusBox3 r;
    r.min = box.min;
    r.max = box.max;
    r.center = (box.min + box.max) * 0.5f;
    const D3DXVECTOR3 half = r.center - box.min;
    r.radius = D3DXVec3Length(&half);
    auto take = [&](_MovableObject* o)
    {
        if ((o->groupType & mask) && (uint32_t(o->type) & typeMask) && o->worldBox.Overlap(r))
            out.push_back(o);
    };
    // Objects come before lights here, the other way round from culling. The comparison checks the
    // order, so the two must not be swapped.
    for (auto* o : n->objects)
        take(o);
    for (auto* o : n->lightNodes)
        take(o);
    for (const _OctreeNode* c : n->children)
        if (c && c->looseBox.Overlap(box))
            RefSelect(c, box, mask, typeMask, out);
}
} // namespace

TEST_F(OctreeFrame, WalksGiveWhatCellByCellRecursionGives)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> place(-60, 60), size(0.05f, 8);
    std::uniform_int_distribution<int> bits(1, 7);
    // Hides the fixture's member of the same name. Make still stores the owning pointers there;
    // this list only borrows them.
    std::vector<Thing*> things;
    std::vector<Own<k3d::_PointLighting>> lights;
    for (int i = 0; i < 600; ++i)
    {
        // Adding 40 to z shifts the crowd to between -20 and 100, so that much of it lies in front
        // of the device's camera.
        Thing* t = Make(std::to_string(i))->Cube({place(random), place(random), place(random) + 40}, size(random));
        t->octreeBoxKind = unsigned(i % 2);
        // Three group bits in every mix from 1 to 7, so the masks below take different subsets.
        // Every seventh object is hidden.
        t->groupType = uint32_t(bits(random));
        t->visible = i % 7 != 0;
        scene->AddNode(t);
        things.push_back(t);
    }
    auto placeLight = [&](k3d::_PointLighting& light)
    {
        light.light.Range = size(random);
        light.localMatrix._41 = place(random);
        light.localMatrix._42 = place(random);
        light.localMatrix._43 = place(random) + 40;
        light.Update(K3Matrix4::IDENTITY, nullptr);
    };
    for (int i = 0; i < 40; ++i)
    {
        lights.emplace_back(new k3d::_PointLighting);
        placeLight(*lights.back());
        lights.back()->groupType = uint32_t(bits(random));
        scene->AddNode(lights.back().get());
    }
    // Frees the empty cells that adding left behind, so the first round walks a settled tree.
    scene->Update();
    const K3Frustum& frustum = dev().GetStateMachine()->GetEyeFrustum();
    int hits = 0;
    int lightsSeen = 0;
    size_t viewsSeen = 0, wholeCells = 0;
    // Three rounds: as built; after a third of the lights and objects moved
    // (cells emptied, made and freed, light lists emptied and filled); after
    // some of each were taken out and the rest of the lights moved again.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        if (round > 0)
        {
            // Moves every third object, from 0 in round 1 and from 1 in round 2, so different
            // objects move each time.
            for (size_t i = size_t(round - 1); i < things.size(); i += 3)
                things[i]->Cube({place(random), place(random), place(random) + 40}, size(random));
            // Round 1 moves every third light, round 2 every light but the first.
            for (size_t i = size_t(round - 1); i < lights.size(); i += round == 1 ? 3 : 1)
                placeLight(*lights[i]);
            if (round == 2)
                for (size_t i = 0; i < lights.size(); i += 4)
                {
                    // Takes out every fourth light and every twentieth object up to index 180,
                    // after the moves and before Update, so the pass also meets cells that have
                    // just been emptied.
                    scene->DelNode(lights[i].get());
                    scene->DelNode(things[i * 5]);
                }
            scene->Update();
        }
        for (unsigned long mask : {1ul, 2ul, 6ul, ~0ul})
        {
            SCOPED_TRACE(mask);
            k3d::_ObjectList ours, theirs;
            scene->CullingObjects(&dev(), ours, mask);
            RefCull(&scene->root, theirs, frustum, mask, 1);
            // Guards the comparison: two empty lists would be equal without proving anything.
            EXPECT_FALSE(theirs.empty());
            EXPECT_EQ(ours, theirs);
            for (_MovableObject* o : theirs)
                lightsSeen += (o->type & k3d::MOVEABLE_LIGHT) != 0;
            // Views that hold parts of the crowd wholly, cross others and
            // miss the rest; and a walk told its start is wholly in view.
            for (const D3DXVECTOR3& eye :
                 {D3DXVECTOR3(0, 0, -30), D3DXVECTOR3(-50, 20, 100), D3DXVECTOR3(10, -5, 35)})
            {
                D3DXVECTOR3 corners[8];
                for (int i = 0; i < 8; ++i)
                {
                    // Bit 4 of i chooses the far plane at 90 or the near one at 1, bits 1 and 2
                    // the sides. The half width is 0.6 of the depth, so 0.6 in front and 54 at the
                    // far end.
                    const float z = (i & 4) ? 90.0f : 1.0f;
                    const float dz = eye.z > 50 ? -z : z; // the far one looks back along -z
                    corners[i] =
                        eye + D3DXVECTOR3((i & 1) ? z * 0.6f : -z * 0.6f, (i & 2) ? z * 0.4f : -z * 0.4f, dz);
                }
                K3Frustum view;
                view.Build(corners);
                if (eye.z > 50)
                    view.Invert();
                for (int clip : {1, 0})
                {
                    k3d::_ObjectList viewOurs, viewTheirs;
                    // Clip 0 tells the walk that the root is wholly in view, so nothing may be
                    // tested against the frustum, even where it would fail.
                    scene->root.CullingObjects(viewOurs, view, mask, clip);
                    RefCull(&scene->root, viewTheirs, view, mask, clip);
                    EXPECT_EQ(viewOurs, viewTheirs) << eye.x << " " << clip;
                    viewsSeen += viewTheirs.size();
                }
                wholeCells += CountWhole(&scene->root, view);
            }
            for (int r = 0; r < 50; ++r)
            {
                // Lines through the crowd from all sides, some from inside it.
                K3Line3 line{{place(random), place(random), r % 3 ? -100.0f : 40.0f},
                             {place(random) / 60, place(random) / 60, r % 2 ? 1.0f : -1.0f}};
                // Starts at the largest float so that the first hit always counts; without a hit,
                // null is expected from the scene too.
                float best = FLT_MAX;
                _MovableObject* hit = nullptr;
                k3d::_ObjectList all, ourAll;
                RefPick(&scene->root, line, mask, 0xFFFFFFFF, best, hit, all);
                EXPECT_EQ(scene->PickupObject(line, mask, 0xFFFFFFFF), hit) << r;
                hits += hit != nullptr;
                // Compared in full with the reference list, so every box the line meets must be
                // there, in the order of the walk.
                scene->PickupObjectes(line, ourAll, mask, 0xFFFFFFFF);
                EXPECT_EQ(ourAll, all) << r;
            }
            // One pass for a single type bit, which the picking test below shows to be that of the
            // lights, and one for every type.
            for (uint32_t typeMask : {0x8000u, 0xFFFFFFFFu})
            {
                const D3DXVECTOR3 c(place(random), place(random), place(random) + 40);
                const K3Box3 box{c - D3DXVECTOR3(20, 20, 20), c + D3DXVECTOR3(20, 20, 20)};
                k3d::_ObjectList ourSel, refSel;
                scene->SelectObjectes(box, ourSel, mask, typeMask);
                RefSelect(&scene->root, box, mask, typeMask, refSel);
                EXPECT_EQ(ourSel, refSel) << typeMask;
            }
        }
    }
    // Totals over all rounds. They guard against a seed or scene for which the comparisons above
    // would pass because hardly anything was hit or seen.
    EXPECT_GT(hits, 20);
    EXPECT_GT(lightsSeen, 20);
    EXPECT_GT(viewsSeen, 500u);
    EXPECT_GT(wholeCells, 20u); // cells below a crossing one that lie wholly in view
    scene->FinalCleanup();
}

TEST_F(OctreeFrame, PicksAndSelects)
{
    // Runs along +z through x = y = 0.3, a point inside the x and y extents of all three boxes
    // placed below.
    K3Line3 line{{0.3f, 0.3f, -100}, {0, 0, 1}};
    // An empty scene.
    EXPECT_EQ(scene->PickupObject(line, ~0ul, 0xFFFFFFFF), nullptr);
    k3d::_ObjectList out;
    scene->PickupObjectes(line, out, ~0ul, 0xFFFFFFFF);
    scene->SelectObjectes(K3Box3{{-10, -10, -10}, {10, 10, 10}}, out, ~0ul, 0xFFFFFFFF);
    EXPECT_TRUE(out.empty());
    // With no child cells the search ends where it starts, at the root.
    EXPECT_EQ(scene->FindNodeByPosition({1, 1, 1}), &scene->root);

    // Two boxes entered at the same t: the one met first, higher in the tree.
    Thing* big = Make("big")->Place({-1, -1, 5}, {1, 1, 6});
    Thing* small = Make("small")->Place({0.2f, 0.2f, 5}, {0.4f, 0.4f, 5.5f});
    Thing* hidden = Make("hidden")->Place({-1, -1, 20}, {1, 1, 21});
    hidden->visible = 0;
    for (Thing* t : {big, small, hidden})
        t->groupType = 1;
    // The small box is added first, so if the big one is picked, the tree's order decided and not
    // the order of adding.
    scene->AddNode(small);
    scene->AddNode(big);
    scene->AddNode(hidden);
    // Both conditions are what makes the tie meaningful: the line enters both boxes at z = 5, t =
    // 105, and only their level in the tree differs.
    ASSERT_EQ(big->ownerNode, &scene->root);
    ASSERT_NE(small->ownerNode, &scene->root);
    EXPECT_EQ(scene->PickupObject(line, ~0ul, 0xFFFFFFFF), big);
    // Hidden objects can be picked.
    K3Line3 back{{0.3f, 0.3f, 100}, {0, 0, -1}};
    // From the other side the hidden box is entered at z = 21, t = 79, before the big one at z =
    // 6, t = 94.
    EXPECT_EQ(scene->PickupObject(back, ~0ul, 0xFFFFFFFF), hidden);
    EXPECT_EQ(scene->PickupObject(line, 2, 0xFFFFFFFF), nullptr);
    scene->PickupObjectes(line, out, ~0ul, 0xFFFFFFFF);
    // The order is that of the walk and not of distance: the root's two objects come first,
    // although the small box is nearer than the hidden one.
    EXPECT_EQ(out, (k3d::_ObjectList{big, hidden, small}));

    // Lights are never picked, but are selected.
    Own<k3d::_PointLighting> light(new k3d::_PointLighting);
    light->light.Range = 1;
    light->localMatrix._43 = 5;
    light->Update(K3Matrix4::IDENTITY, nullptr);
    scene->AddNode(light.get());
    EXPECT_EQ(scene->PickupObject(line, ~0ul, 0x8000), nullptr);
    // The select and pick calls append to the list, so it is emptied before each check.
    out.clear();
    scene->SelectObjectes(K3Box3{{-2, -2, 4}, {2, 2, 6}}, out, ~0ul, 0x8000);
    EXPECT_EQ(out, (k3d::_ObjectList{light.get()}));
    out.clear();
    scene->SelectObjectes(K3Box3{{-2, -2, 4}, {2, 2, 6}}, out, ~0ul, 0xFFFFFFFF);
    // The light, the big box and the small one. The hidden box starts at z = 20, beyond the
    // selection.
    EXPECT_EQ(out.size(), 3u);

    EXPECT_EQ(scene->FindNodeByPosition({0.3f, 0.3f, 5.2f}), small->ownerNode);
    // A point outside the world belongs to no child cell, so the root answers for it.
    EXPECT_EQ(scene->FindNodeByPosition({5000, 0, 0}), &scene->root);
}

TEST_F(OctreeFrame, DebugBoxesByKind)
{
    scene->AddNode(Make("a")->Cube({3, 3, 3}, 0.5f));
    Own<k3d::_PointLighting> light(new k3d::_PointLighting);
    light->light.Range = 1;
    light->localMatrix._41 = light->localMatrix._42 = light->localMatrix._43 = 7;
    light->Update(K3Matrix4::IDENTITY, nullptr);
    scene->AddNode(light.get());
    // Counted after everything is added, since the expected number of boxes depends on every cell
    // there is, empty ones included.
    const size_t cells = CountNodes(&scene->root);
    // Counts both kinds of draw call since the last clear and empties the log, so each case sees
    // only its own draws.
    auto draws = [&] {
        size_t n = 0;
        for (const D3D9NullCall& c : d.log())
            n += c.kind == D3D9_CALL_DRAW || c.kind == D3D9_CALL_DRAW_UP;
        d.ClearLog();
        return n;
    };
    struct Case
    {
        D3DCOLOR node, light, object;
        size_t boxes;
    };
    // One draw is expected per box: one for each cell, one for the light and one for the object.
    // The colour 0x00FFFFFF switches its kind off, so the second row leaves 2 and the third only
    // the object.
    const Case cases[] = {{0xFF00FF00, 0xFFFFFF00, 0xFFFF0000, cells + 2},
                          {0x00FFFFFF, 0xFFFFFF00, 0xFFFF0000, 2},
                          {0x00FFFFFF, 0x00FFFFFF, 0xFFFF0000, 1},
                          {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0},
                          {0xFF00FF00, 0x00FFFFFF, 0x00FFFFFF, cells}};
    for (const Case& c : cases)
    {
        d.ClearLog();
        scene->DebugRender(&dev(), c.node, c.light, c.object);
        EXPECT_EQ(draws(), c.boxes) << std::hex << c.node << " " << c.light << " " << c.object;
    }
}

// Takes the injected input from the queue, as the program's loop does.
void Pump()
{
    MSG msg;
    // PeekMessage returns at once when the queue is empty, so the loop ends instead of waiting for
    // more input.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

TEST_F(OctreeFrame, VideoMemoryReportWhileHomeIsDown)
{
    const std::filesystem::path report = std::filesystem::path(qfxGetProgramFolder()) / u8"显卡.txt";
    // A report left behind by an earlier run would make the check that none is written without the
    // key fail.
    std::filesystem::remove(report);
    scene->AddNode(Make("upper")->Cube({3, 3, 3}, 0.5f));
    const size_t cells = CountNodes(&scene->root);
    scene->set_Camera(sceneCamera);
    scene->RenderBegin(&dev());
    scene->Render(&dev(), 1);
    // The first Render ran with the key up and must not have written anything.
    EXPECT_FALSE(std::filesystem::exists(report));
    platform_win::InjectKey(VK_HOME, true);
    // The injected key press reaches the key state only through the message queue, so it is pumped
    // before the check and before the Render that should see it.
    Pump();
    ASSERT_NE(GetAsyncKeyState(VK_HOME), 0);
    scene->Render(&dev(), 1);
    // Let go as soon as the report is written, so later tests do not run with the key down.
    platform_win::InjectKey(VK_HOME, false);
    Pump();
    scene->RenderEnd(&dev());
    std::ifstream in(report, std::ios::binary);
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    in.close();
    // Removed before the assertions, so a failing one does not leave the file behind.
    std::filesystem::remove(report);
    // One line per cell drawn, in GBK.
    ASSERT_EQ(lines.size(), cells);
    // The bytes are written as escapes, so the comparison does not depend on the encoding of the
    // source.
    const std::string head = "\xCF\xD4\xBF\xA8\xD4\xAD\xCA\xBC\xC8\xDD\xC1\xBF=";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_NE(lines[0].find(",VM\xD7\xEE\xB4\xF3\xC8\xDD\xC1\xBF="), std::string::npos) << lines[0];
    int figures[6];
    // sscanf stops at the first mismatch and returns how many numbers it has read, so 6 means that
    // every label matched, in this order, with a number after each.
    EXPECT_EQ(std::sscanf(lines[0].c_str(),
                          "\xCF\xD4\xBF\xA8\xD4\xAD\xCA\xBC\xC8\xDD\xC1\xBF=%d,\xCF\xD6\xD4\xDA\xCA\xA3\xD3\xE0\xC8\xDD\xC1\xBF=%d,"
                          "\xCE\xC6\xC0\xED\xB5\xB1\xC7\xB0\xC8\xDD\xC1\xBF=%d,\xCE\xC6\xC0\xED\xD7\xEE\xB4\xF3\xC8\xDD\xC1\xBF=%d,"
                          "VM\xB5\xB1\xC7\xB0\xC8\xDD\xC1\xBF=%d,VM\xD7\xEE\xB4\xF3\xC8\xDD\xC1\xBF=%d",
                          &figures[0], &figures[1], &figures[2], &figures[3], &figures[4], &figures[5]),
              6);
    // Only the first figure is compared with a known value, the device's available texture memory.
    EXPECT_EQ(figures[0], int(k3d::_Device::GetAvailableTextureMemory()));
}
