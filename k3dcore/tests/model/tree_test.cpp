// Model trees on the null device: loading a hierarchy and the files that
// must not load, the boxes computed from meshes and tracks, save and load
// again, the matrices each render path hands down, culling that stops once
// a node is wholly visible, and the tree resource as the loader uses it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framefixture.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "scenefixture.h"
#include "model/pipeentry.h"
#include "model/tree.h"

using namespace k3d::model;
using frametest::FrameSpec;
using k3d::_RenderArgument;

namespace
{
// Describes one node of a test file and, through children, everything below it, so nested braces
// spell out a whole hierarchy. The optional fields allow files that contradict themselves, such as
// a count that does not match the children.
struct NodeSpec
{
    NodeSpec(std::optional<FrameSpec> m = std::nullopt, std::vector<NodeSpec> c = {},
             std::optional<uint32_t> n = std::nullopt)
        : mesh(std::move(m)), children(std::move(c)), count(n)
    {
    }
    std::optional<FrameSpec> mesh;
    std::vector<NodeSpec> children;
    std::optional<uint32_t> count; // the number of children when not given
    std::optional<K3RadiusBox3> box;
    // Stores "Box" as an integer instead of a block of data, which makes the load fail.
    bool boxAsInteger = false;
};

// A frame whose track moves it by (x, y, z) at every key.
FrameSpec MovedBy(float x, float y, float z, std::vector<float> extraX = {})
{
    FrameSpec s;
    auto key = [](float kx, float ky, float kz)
    {
        TrackNode n = modeltest::TrackKey(0, D3DXVECTOR3(kx, ky, kz), D3DXVECTOR3(1, 1, 1), 0);
        // The rotation and matrix that TrackKey made are replaced, so that the parts and the
        // stored matrix describe the same pure translation and the expected boxes and positions
        // can be worked out by hand.
        n.Rotation = D3DXQUATERNION(0, 0, 0, 1);
        D3DXMatrixTranslation(&n.Matrix, kx, ky, kz);
        return n;
    };
    s.track = {key(x, y, z)};
    // Each extra value adds a key that differs in x alone: MovedBy(2, 0, 5, {4}) has keys at (2,
    // 0, 5) and (4, 0, 5).
    for (float e : extraX)
        s.track.push_back(key(e, y, z));
    return s;
}

void PutNode(XbcNodeWriter* w, const NodeSpec& s, int64_t magic = frametest::MagicOf("KMS FRAM"))
{
    w->SetMagic(magic);
    // The "Mesh" node is made even when the spec has no mesh; it then stays empty, which is how a
    // node without a mesh is written.
    XbcNodeWriter* mesh = w->GetNodeForce("Mesh");
    if (s.mesh)
        frametest::PutFrame(*mesh, *s.mesh);
    w->SetValueDW("Count", s.count ? *s.count : uint32_t(s.children.size()));
    if (s.box)
        w->SetValueData("Box", *s.box);
    if (s.boxAsInteger)
        w->SetValueI("Box", 40);
    // Children are named by their index from 0, and the loader's "Count" has to agree with these
    // names.
    for (size_t i = 0; i < s.children.size(); ++i)
        PutNode(w->AddNode(("Node" + std::to_string(i)).c_str()), s.children[i]);
}

REF<XbcFile> TreeFile(const NodeSpec& root)
{
    return meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(frametest::MagicOf("KMS TREE"));
            w.SetValueI("Version", 1);
            PutNode(w.GetNodeForce("Tree"), root);
        });
}

// Merging into the empty box gives exactly lo to hi and leaves whatever else K3RadiusBox3 keeps to
// its own operator.
K3RadiusBox3 RadiusBox(K3Vector3 lo, K3Vector3 hi)
{
    K3RadiusBox3 b = K3RadiusBox3::EMPTYBOX;
    b |= K3Box3{lo, hi};
    return b;
}

// Fixture for loading trees and looking into the pipe. Load checks the result on the spot and
// hands the tree back even after a refused load, so that a test can inspect what is left of it.
class Tree : public modeltest::PipeScene
{
protected:
    REF<_TreeMesh> Load(const NodeSpec& root, int expected = 1)
    {
        REF<XbcFile> file = TreeFile(root);
        REF<_TreeMesh> tree(new _TreeMesh(&dev()));
        EXPECT_EQ(tree->Load(file, "tree.kms", 0), expected);
        return tree;
    }
    // The queued entries' world translations.
    std::vector<K3Vector3> Queued()
    {
        std::vector<K3Vector3> out;
        for (k3d::_RenderAtom* a : pipe->GetAtoms())
        {
            // The cast is unchecked, so it holds only while the pipe contains nothing but
            // _RenderPipeEntry atoms. The translation is in the fourth row of the matrix.
            const K3Matrix4& m = static_cast<k3d::_RenderPipeEntry*>(a)->m_World;
            out.emplace_back(m._41, m._42, m._43);
        }
        return out;
    }
};
} // namespace

TEST_F(Tree, AThreeNodeTreeLoadsAndAnswersTheIdsTheLoaderAsksFor)
{
    NodeSpec root{MovedBy(0, 0, 0), {NodeSpec{MovedBy(1, 0, 0)}, NodeSpec{MovedBy(0, 1, 0)}}};
    REF<_TreeMesh> tree = Load(root);
    void* out = nullptr;
    ASSERT_EQ(tree->QueryInterface(IID_TreeNode, &out), 1);
    // The REF takes over the reference that QueryInterface added, so no Release is needed for it.
    REF<_TreeNode> node(static_cast<_TreeNode*>(out));
    EXPECT_EQ(node.get(), tree->GetRoot());
    EXPECT_EQ(node->GetChildCount(), 2u);
    ASSERT_EQ(node->QueryInterface(k3d::IID_RenderAble, &out), 1);
    REF<k3d::_RenderAble> renderable(static_cast<k3d::_RenderAble*>(out));
    EXPECT_NE(renderable->get_Mesh(0), nullptr);
    ASSERT_EQ(renderable->QueryInterface(IID_TreeFrameNode, &out), 1);
    EXPECT_EQ(out, renderable.get());
    // The query for IID_TreeFrameNode returned the same object with one more reference, which no
    // REF holds, so it is given back by hand.
    renderable->Release();
    // Each child, asked as the script objects do.
    ASSERT_EQ(node->GetChild(1)->QueryInterface(k3d::IID_RenderAble, &out), 1);
    static_cast<k3d::_RenderAble*>(out)->Release();
    EXPECT_EQ(tree->RestoreResource(), 1);
    EXPECT_EQ(tree->GetResSize(), 0); // the meshes restore when drawn
    // Restoring the root's objects restores the meshes, which is why the size is above 0 after the
    // second RestoreResource and was 0 after the first.
    EXPECT_EQ(node->RestoreObjects(), 1);
    EXPECT_EQ(tree->RestoreResource(), 1);
    EXPECT_GT(tree->GetResSize(), 0);
    EXPECT_STREQ(tree->GetName(), "tree.kms");
}

TEST_F(Tree, FilesThatDoNotLoadLeaveNoChildrenAndThrowNothing)
{
    struct Case
    {
        const char* name;
        std::function<NodeSpec()> make;
    };
    const Case cases[] = {
        {"a count of 3 with two children",
         [] {
             // The loader looks for a third child that is not there. The two that exist must not
             // be kept either.
             return NodeSpec{MovedBy(0, 0, 0), {NodeSpec{MovedBy(1, 0, 0)}, NodeSpec{MovedBy(2, 0, 0)}}, 3};
         }},
        {"a count of 2^31 with two children",
         []
         {
             // 2^31 is negative as a signed 32-bit number and enormous as an unsigned one, so it
             // must be refused without a huge allocation or an exception.
             return NodeSpec{
                 MovedBy(0, 0, 0), {NodeSpec{MovedBy(1, 0, 0)}, NodeSpec{MovedBy(2, 0, 0)}}, 0x80000000u};
         }},
        {"a box that is an integer",
         []
         {
             // The bad leaf comes second, so a good sibling precedes it and has to be dropped
             // along with it.
             NodeSpec leaf{MovedBy(1, 0, 0)};
             leaf.boxAsInteger = true;
             return NodeSpec{MovedBy(0, 0, 0), {NodeSpec{MovedBy(2, 0, 0)}, leaf}};
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        REF<_TreeMesh> tree = Load(c.make(), 0);
        ASSERT_NE(tree->GetRoot(), nullptr); // kept, empty
        EXPECT_EQ(tree->GetRoot()->GetChildCount(), 0u);
    }
    // A file 1,000 levels deep: refused, nothing thrown.
    NodeSpec deep{FrameSpec{}};
    // Each pass wraps the tree so far in a new root without a mesh, so the only mesh sits at the
    // very bottom.
    for (int i = 0; i < 1000; ++i)
        deep = NodeSpec{std::nullopt, {deep}};
    REF<_TreeMesh> refused = Load(deep, 0);
    // Either outcome counts as refused: no root at all, or a root that was kept without children.
    EXPECT_TRUE(!refused->GetRoot() || refused->GetRoot()->GetChildCount() == 0);
    // Deep trees the file format holds load whole.
    NodeSpec n{FrameSpec{}};
    for (int i = 0; i < 200; ++i)
        n = NodeSpec{std::nullopt, {n}};
    REF<_TreeMesh> loaded = Load(n, 1);
    ASSERT_NE(loaded->GetRoot(), nullptr);
    EXPECT_EQ(loaded->GetRoot()->GetChildCount(), 1u);

    NodeSpec plain{FrameSpec{}};
    // TreeFile writes version 1, so this file is put together here with version 2, which is
    // refused before a root exists.
    REF<XbcFile> file = meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(frametest::MagicOf("KMS TREE"));
            w.SetValueI("Version", 2);
            PutNode(w.GetNodeForce("Tree"), plain);
        });
    REF<_TreeMesh> tree(new _TreeMesh(&dev()));
    EXPECT_EQ(tree->Load(file, "v2", 0), 0);
    // Starts out non-null, so the check below proves that a failed query clears the pointer.
    void* out = &out;
    EXPECT_EQ(tree->QueryInterface(IID_TreeNode, &out), 0); // no root
    EXPECT_EQ(out, nullptr);
}

TEST_F(Tree, BoxesAreTheMeshBoxesUnderEveryKeyUnlessTheFileGivesOne)
{
    // The fixture's mesh box is (0, 0, 0)-(1, 1, 0).
    NodeSpec root{MovedBy(0, 0, 0, {0}), {NodeSpec{MovedBy(2, 0, 5, {4})}}};
    REF<_TreeMesh> tree = Load(root);
    // The leaf's keys place the unit mesh box at x 2 to 3 and 4 to 5, with z at 5, so the union is
    // (2, 0, 5)-(5, 1, 5). The root adds its own (0, 0, 0)-(1, 1, 0) and reaches from the origin
    // to (5, 1, 5).
    const _TreeNode* leaf = tree->GetRoot()->GetChild(0);
    EXPECT_EQ(leaf->m_Box.min, K3Vector3(2, 0, 5));
    EXPECT_EQ(leaf->m_Box.max, K3Vector3(5, 1, 5));
    EXPECT_EQ(tree->GetRoot()->m_Box.min, K3Vector3(0, 0, 0));
    EXPECT_EQ(tree->GetRoot()->m_Box.max, K3Vector3(5, 1, 5));

    NodeSpec given{MovedBy(0, 0, 0)};
    // A box in the file is taken as it stands, although the mesh reaches only to (1, 1, 0).
    given.box = RadiusBox({-3, -3, -3}, {3, 3, 3});
    tree = Load(given);
    EXPECT_EQ(tree->GetRoot()->m_Box.max, K3Vector3(3, 3, 3));
    // A box of another size is not a box: computed.
    REF<XbcFile> file = meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(frametest::MagicOf("KMS TREE"));
            w.SetValueI("Version", 1);
            XbcNodeWriter* t = w.GetNodeForce("Tree");
            PutNode(t, NodeSpec{MovedBy(0, 0, 0)});
            // A K3Box3 is just two corners, 24 bytes, not the K3RadiusBox3 the loader expects.
            // Unlike the integer box, which fails the load, data of the wrong size is passed over.
            t->SetValueData("Box", K3Box3{{-3, -3, -3}, {3, 3, 3}});
        });
    tree = REF<_TreeMesh>(new _TreeMesh(&dev()));
    ASSERT_EQ(tree->Load(file, "24", 0), 1);
    EXPECT_EQ(tree->GetRoot()->m_Box.max, K3Vector3(1, 1, 0));
}

TEST_F(Tree, SavedAndLoadedAgainTheHierarchyIsTheSameWithBoxesComputed)
{
    NodeSpec root{MovedBy(0, 0, 0),
                  {NodeSpec{MovedBy(1, 0, 0), {NodeSpec{MovedBy(0, 3, 0)}}}, NodeSpec{MovedBy(0, 1, 0)}}};
    // Far larger than the meshes, so the box after reloading shows whether it was computed or
    // carried over.
    root.box = RadiusBox({-9, -9, -9}, {9, 9, 9});
    REF<_TreeMesh> tree = Load(root);
    XbcFileWrite saved;
    // Saving the root node gives a file that _TreeMesh::Load accepts as a whole tree.
    ASSERT_EQ(tree->GetRoot()->Save(&saved), 1);
    REF<XbcFile> back = modeltest::ReadBack(saved);
    ASSERT_TRUE(back);
    REF<_TreeMesh> again(new _TreeMesh(&dev()));
    ASSERT_EQ(again->Load(back, "again", 0), 1);
    _TreeNode* r = again->GetRoot();
    ASSERT_EQ(r->GetChildCount(), 2u);
    ASSERT_EQ(r->GetChild(0)->GetChildCount(), 1u);
    EXPECT_EQ(r->GetChild(1)->GetChildCount(), 0u);
    EXPECT_EQ(r->GetChild(0)->GetChild(0)->get_Track()->GetNodes()[0].Position, D3DXVECTOR3(0, 3, 0));
    // Not written: the root's box is computed from the meshes now.
    EXPECT_EQ(r->m_Box.max, K3Vector3(2, 4, 0));
    EXPECT_EQ(r->m_Box.min, K3Vector3(0, 0, 0));

    // A duplicate shares the meshes and copies the hierarchy.
    _TreeNode* copy = r->Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetChildCount(), 2u);
    EXPECT_EQ(copy->GetChild(0)->get_Track(), r->GetChild(0)->get_Track());
    EXPECT_NE(copy->GetChild(0), r->GetChild(0));
    // The duplicate belongs to the caller, who must release it.
    copy->Release();
}

TEST_F(Tree, ANodeWithoutMeshHandsItsParentsMatrixDown)
{
    // root (moved by 1 in x) > no mesh > leaf (moved by 2 in y).
    NodeSpec root{MovedBy(1, 0, 0), {NodeSpec{std::nullopt, {NodeSpec{MovedBy(0, 2, 0)}}}}};
    REF<_TreeMesh> tree = Load(root);
    _TreeNode* middle = tree->GetRoot()->GetChild(0);
    EXPECT_EQ(middle->get_Track(), nullptr);
    void* out = nullptr;
    ASSERT_EQ(tree->GetRoot()->QueryInterface(k3d::IID_RenderAble, &out), 1);
    REF<k3d::_RenderAble> root3d(static_cast<k3d::_RenderAble*>(out));
    const K3Matrix4 world(K3Matrix4::IDENTITY);
    _RenderArgument arg;
    // Without the frustum test the queue depends on the hierarchy alone, not on where the view
    // looks.
    arg.Flags = _RenderArgument::kNoFrustumTest;
    root3d->PipeRender(&dev(), world, arg);
    // The pipe path places the root's own mesh by the world alone, and
    // each node below by its track on its parent's matrix.
    EXPECT_EQ(Queued(), (std::vector<K3Vector3>{{0, 0, 0}, {0, 2, 0}}));
    pipe->Reset();

    // At once: the root's track for its mesh and everything below.
    std::vector<float> xs;
    // Drops what was logged earlier, so that only the transforms set by ImmediateRender are
    // collected.
    d.ClearLog();
    root3d->ImmediateRender(&dev(), world, arg);
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_TRANSFORM && c.type == D3DTS_WORLDMATRIX(0))
            xs.push_back(c.matrix._41 * 10 + c.matrix._42);
    EXPECT_EQ(xs, (std::vector<float>{10, 10}));
}

TEST_F(Tree, AWhollyVisibleRootLetsChildrenOutsideTheViewQueue)
{
    // The child lies far to the left, out of view.
    for (bool wholly : {true, false})
    {
        SCOPED_TRACE(wholly ? "root wholly visible" : "root partly visible");
        NodeSpec root{MovedBy(0, 0, 0), {NodeSpec{MovedBy(-500, 0, 5)}}};
        // The small box lies in view although the child is far outside it, so culling goes by the
        // root's box alone. The wide one reaches to x = -500 and crosses the edge of the view, so
        // the child is tested itself and left out.
        root.box = wholly ? RadiusBox({0, 0, 0}, {1, 1, 1}) : RadiusBox({-500, 0, 0}, {1, 1, 5});
        REF<_TreeMesh> tree = Load(root);
        void* out = nullptr;
        ASSERT_EQ(tree->GetRoot()->QueryInterface(k3d::IID_RenderAble, &out), 1);
        REF<k3d::_RenderAble> root3d(static_cast<k3d::_RenderAble*>(out));
        // PipeRender sets kNoFrustumTest in the caller's argument when the root is wholly visible,
        // so each pass needs a fresh one.
        _RenderArgument arg;
        EXPECT_EQ(root3d->PipeRender(&dev(), K3Matrix4::IDENTITY, arg), wholly ? 2 : 1);
        EXPECT_EQ(pipe->GetAtoms().size(), wholly ? 2u : 1u);
        EXPECT_EQ((arg.Flags & _RenderArgument::kNoFrustumTest) != 0, wholly);
        pipe->Reset();
    }
}

namespace
{
// A chain of tree nodes built in memory, levels deep, each with an empty
// "Mesh" and one child.
REF<XbcNode> Chain(int levels)
{
    // Building the nodes directly keeps the file reader out of it, so the depth check met here is
    // the one in _Load.
    REF<XbcNode> root(new XbcNode());
    XbcNode* at = root.get();
    for (int i = 0; i < levels; ++i)
    {
        at->m_values.emplace(qfx_singlebyte::XString("Magic"), XbcValue(frametest::MagicOf("KMS FRAM")));
        // Every node but the last announces one child, matching the "Node0" added below; the last
        // announces none.
        at->m_values.emplace(qfx_singlebyte::XString("Count"), XbcValue(uint32_t(i + 1 < levels ? 1 : 0)));
        auto* mesh = new XbcNode();
        mesh->m_name = "Mesh";
        at->m_children.push_back(mesh);
        if (i + 1 < levels)
        {
            auto* child = new XbcNode();
            child->m_name = "Node0";
            at->m_children.push_back(child);
            at = child;
        }
    }
    return root;
}
} // namespace

TEST_F(Tree, TreesDeeperThanTheLimitAreRefusedWhereverTheyComeFrom)
{
    // The limit counts the root: exactly kMaxTreeDepth levels load, and one more is refused with
    // no children left on the root.
    for (auto [levels, expected] : {std::pair{int(kMaxTreeDepth), 1}, std::pair{int(kMaxTreeDepth) + 1, 0}})
    {
        SCOPED_TRACE(levels);
        REF<XbcNode> chain = Chain(levels);
        _TreeNode* root = __CreateTreeNodeFromMagic(frametest::MagicOf("KMS FRAM"));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->_Load(&dev(), chain, "chain", 0), expected);
        EXPECT_EQ(root->GetChildCount(), expected ? 1u : 0u);
        root->Release();
    }
    // A magic with no tree node type behind it gives null rather than a default node.
    EXPECT_EQ(__CreateTreeNodeFromMagic(frametest::MagicOf("KMS SKIN")), nullptr);
}
