// Model trees: reading and writing the hierarchy, its boxes, the tree
// render operations of the frame node, and the tree resource.
//
// A child that does not load drops every child loaded before it at that
// level, so a node is either whole or without children.
#include "model/tree.h"

#include <exception>

#include "k3ddevice.h"
#include "k3dstate.h"
#include "modelio.h"
#include "xbcfile.h"

namespace k3d::model
{
namespace
{
// Loads, saves, bounds, culls and draws a hierarchy in which each frame node may hold a mesh with
// its own track. A file is an envelope with a magic, a version and a "Tree" child; from there
// _Load and _Save recurse through "Mesh" and the numbered "Node" children, with the child's magic
// choosing the class to create. Boxes are built bottom up with the track already applied, and
// RenderTree relies on that when it culls a whole subtree by one box. The render flags travel down
// by reference, so a result found at one node affects the nodes visited after it. _TreeMesh owns
// the root and reports the summed size.
constexpr int64_t kTreeMagic = io::Magic("KMS TREE");
constexpr int64_t kFrameMagic = io::Magic("KMS FRAM");

// Only x is compared, which suits a box reset to EMPTYBOX and then grown on all axes together. A
// box of zero width, with min.x equal to max.x, is not empty.
bool IsEmpty(const K3RadiusBox3& box)
{
    return box.min.x > box.max.x;
}

// "Box" as stored: 1 read, 0 absent or not one box (the box is computed
// then). A value of another kind throws the reader's bad cast.
int ReadBox(XbcNode* node, K3RadiusBox3& box)
{
    auto it = node->m_values.find(qfx_singlebyte::XString("Box"));
    if (it == node->m_values.end())
        return 0;
    // The size is checked here for binary values only. Other kinds go on to GetValueData, whose
    // exception _Load turns into a failed load.
    if (it->second.type() == XbcValue::typeBinary && it->second.size() != sizeof(K3RadiusBox3))
        return 0;
    return node->GetValueData("Box", box);
}

// The "Tree" child of a "KMS TREE" file of version 1, with the child's
// magic; null for any other file or a child without a magic.
XbcNode* TreeOf(XbcNode* node, int64_t& magic)
{
    int32_t version = 0;
    // The same variable receives the file's magic here and the child's magic below, so the caller
    // may use it as a node type only when the result is not null.
    if (!node->GetMagic(magic) || magic != kTreeMagic || !node->GetValueI("Version", version) || version != 1)
        return nullptr;
    XbcNode* tree = node->GetNode("Tree");
    return tree && tree->GetMagic(magic) ? tree : nullptr;
}

// The box placed by every key of the track.
void AddPlaced(K3RadiusBox3& into, const K3RadiusBox3& box, const _TrackData* track)
{
    const K3Box3 plain{box.min, box.max};
    // Without a track the box is taken as it stands. A track that exists but has no keys adds
    // nothing, since the loop below does not run.
    if (!track)
    {
        into |= plain;
        return;
    }
    for (uint32_t k = 0; k < track->GetKeyCount(); ++k)
    {
        K3RadiusBox3 placed;
        // Only the poses at the keys are covered; poses between two keys are not sampled.
        TransformCoord(placed, plain, track->GetNodes()[k].Matrix);
        into |= placed;
    }
}
} // namespace

// ---- the node ----

_TreeNode::_TreeNode() = default;

// The base is default-constructed on purpose: only the box and the children are taken from the
// source, through the assignment below.
_TreeNode::_TreeNode(const _TreeNode& source) : ResInterface()
{
    *this = source;
}

_TreeNode& _TreeNode::operator=(const _TreeNode& source)
{
    // Without this test ClearAllChild would destroy the very children that are about to be copied.
    if (this == &source)
        return *this;
    ClearAllChild();
    m_Box = source.m_Box;
    // The copy is deep: Duplicate makes a new node for the child, and that node copies its own
    // children in the same way. A child that yields no copy is left out.
    for (_TreeNode* child : source.m_Children)
        if (_TreeNode* copy = child->Duplicate())
            m_Children.push_back(copy);
    return *this;
}

_TreeNode::~_TreeNode()
{
    ClearAllChild();
}

int _TreeNode::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_TreeNode))
        return AnswerSelf(out);
    return ResInterface::QueryInterface(iid, out);
}

int _TreeNode::RestoreObjects()
{
    for (_TreeNode* child : m_Children)
        child->RestoreObjects();
    return 1;
}

int _TreeNode::InvalidateObjects()
{
    for (_TreeNode* child : m_Children)
        child->InvalidateObjects();
    return 1;
}

int _TreeNode::DeleteObjects()
{
    for (_TreeNode* child : m_Children)
        child->DeleteObjects();
    return 1;
}

int _TreeNode::FinalCleanup()
{
    ClearAllChild();
    return 1;
}

void _TreeNode::ClearAllChild()
{
    stl::qfx_vector<_TreeNode*> children;
    // The list is emptied before any child is touched, so code reached from FinalCleanup or
    // Release sees a node without children and cannot release one twice.
    children.swap(m_Children);
    for (_TreeNode* child : children)
    {
        // The child gives up its own subtree first, so the nodes below it go even if someone else
        // still holds a reference to the child.
        child->FinalCleanup();
        child->Release();
    }
}

int _TreeNode::Load(_Device* device, XbcNode* node, const char* name, DWORD options)
{
    if (!node)
        return 0;
    try
    {
        int64_t magic = 0;
        XbcNode* tree = TreeOf(node, magic);
        // TreeOf accepts any node type, so the type is compared here: a node loads only a tree
        // whose root has its own magic.
        if (!tree || magic != GetTypeMagic())
            return 0;
        return _Load(device, tree, name, options, 0);
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// Loads the mesh, then the children in index order, each through its own _Load one level deeper.
// The old children are dropped before anything is checked, so a failed call also leaves none of
// them.
int _TreeNode::_Load(_Device* device, XbcNode* node, const char* name, DWORD options, uint32_t depth)
{
    ClearAllChild();
    // The depth limit bounds the recursion, so a deeply nested file fails to load instead of
    // exhausting the stack.
    if (!node || depth >= kMaxTreeDepth)
        return 0;
    try
    {
        uint32_t count = 0;
        XbcNode* mesh = node->GetNode("Mesh");
        // Both entries must be present even for a node without geometry or children; OnSaveData is
        // given a "Mesh" child in every case for this reason.
        if (!node->GetValueDW("Count", count) || !mesh)
            return 0;
        if (!OnLoadData(device, mesh, name, options))
            return 0;
        qfx_singlebyte::XString childName;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The names must match those written by _Save: a count of 2 asks for "Node0" and
            // "Node1", and a gap fails the node.
            childName.Format("Node%d", int(i));
            XbcNode* childNode = node->GetNode(childName);
            int64_t magic = 0;
            // A missing child node, a node without a magic and an unknown magic all end as a null
            // child and take the failure path below.
            _TreeNode* child =
                childNode && childNode->GetMagic(magic) ? __CreateTreeNodeFromMagic(magic) : nullptr;
            if (!child || !child->_Load(device, childNode, name, options, depth + 1))
            {
                // This child is not in m_Children yet, so the loop below would not release it.
                if (child)
                    child->Release();
                // Dropped in reverse order: nothing half-loaded stays.
                while (!m_Children.empty())
                {
                    m_Children.back()->FinalCleanup();
                    m_Children.back()->Release();
                    m_Children.pop_back();
                }
                return 0;
            }
            m_Children.push_back(child);
        }
        // This comes after the children because UpdateBoundBox merges their boxes into this one. A
        // stored box is taken as it is.
        if (!ReadBox(node, m_Box))
            UpdateBoundBox();
        return 1;
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind ("Box", "Count"): not loaded.
        ClearAllChild();
        return 0;
    }
}

// Writes the envelope that TreeOf checks on loading: the file magic, version 1 and a "Tree" child
// that carries the type magic.
int _TreeNode::Save(XbcNodeWriter* node) const
{
    const int64_t magic = GetTypeMagic();
    if (!node || !magic)
        return 0;
    node->SetMagic(kTreeMagic);
    node->SetValueI("Version", 1);
    XbcNodeWriter* tree = node->GetNodeForce("Tree");
    tree->SetMagic(magic);
    return _Save(tree);
}

// Writes the layout that _Load reads. No "Box" is stored, so loading a tree saved here computes
// the boxes again.
int _TreeNode::_Save(XbcNodeWriter* node) const
{
    if (!node || !OnSaveData(node->GetNodeForce("Mesh")))
        return 0;
    node->SetValueDW("Count", uint32_t(m_Children.size()));
    qfx_singlebyte::XString childName;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        childName.Format("Node%d", int(i));
        XbcNodeWriter* childNode = node->AddNode(childName);
        const int64_t magic = m_Children[i]->GetTypeMagic();
        // A zero magic means a type that the loader could not create again, so the save fails.
        // What was written before it stays in the writer.
        if (!magic)
            return 0;
        childNode->SetMagic(magic);
        if (!m_Children[i]->_Save(childNode))
            return 0;
    }
    return 1;
}

void _TreeNode::UpdateBoundBox()
{
    // This replaces m_Box with the node's own geometry. The child boxes are then added through
    // this node's track, which leaves m_Box in the space of the parent.
    OnUpdateBoundBox(m_Box);
    const _TrackData* track = get_Track();
    for (_TreeNode* child : m_Children)
    {
        if (IsEmpty(child->m_Box))
            continue;
        child->UpdateBoundBox();
        AddPlaced(m_Box, child->m_Box, track);
    }
}

_TreeNode* __CreateTreeNodeFromMagic(int64_t magic)
{
    if (magic != kFrameMagic)
        return nullptr;
    // The frame node has two bases, so the cast below may change the address; the result must be
    // used as a _TreeNode pointer.
    _TreeFrameNode* node = K3_NEW _TreeFrameNode();
    return node ? static_cast<_TreeNode*>(node) : nullptr;
}

// ---- the frame node ----

_TreeFrameNode::_TreeFrameNode(VIUnknown* outer) : m_pNodeOuter(outer) {}

// The outer object comes from the argument and not from the source, so a copy never forwards its
// references to the source's owner.
_TreeFrameNode::_TreeFrameNode(const _TreeFrameNode& source, VIUnknown* outer)
    : _FrameModel(), _TreeNode(), m_pNodeOuter(outer)
{
    *this = source;
}

_TreeFrameNode& _TreeFrameNode::operator=(const _TreeFrameNode& source)
{
    if (this == &source)
        return *this;
    _TreeNode::operator=(source);
    // The mesh is shared with the source, track included, while the children copied above are
    // separate nodes.
    if (source.m_pMesh)
        set_Model(source.m_pMesh);
    return *this;
}

_TreeFrameNode::~_TreeFrameNode()
{
    m_pMesh = nullptr;
}

int _TreeFrameNode::QueryInterface(uint64_t iid, void** out)
{
    // These ids are answered with the _FrameModel part, and the tree node id with the _TreeNode
    // part by the base. The two addresses can differ, so a caller must cast the result to the type
    // that belongs to the id it asked for.
    if (out && (iid == 0 || iid == IID_FrameModel || iid == IID_RenderAble || iid == IID_TreeFrameNode))
    {
        AddRef();
        *out = static_cast<_FrameModel*>(this);
        return 1;
    }
    return _TreeNode::QueryInterface(iid, out);
}

int _TreeFrameNode::AddRef()
{
    // With an outer object the node's own counter is not used at all, so Release must forward
    // under the same condition.
    if (m_pNodeOuter)
        return m_pNodeOuter->AddRef();
    return m_nNodeRef.fetch_add(1, std::memory_order_relaxed) + 1;
}

int _TreeFrameNode::Release()
{
    if (m_pNodeOuter)
        return m_pNodeOuter->Release();
    // The ordering makes writes by other threads that released earlier visible before the delete.
    // The count is kept in a local because the object may be gone by the return.
    const int n = m_nNodeRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

ATL::CComPtr<IPropertyExtraction> _TreeFrameNode::CreatePropertyExtraction()
{
    return {};
}

K3Matrix4 _TreeFrameNode::Placed(const K3Matrix4& matrix, const _RenderArgument& argument) const
{
    D3DXMATRIX track;
    // A node without a mesh, or with a track that has no stored nodes, keeps the matrix it was
    // given.
    if (!m_pMesh || !m_pMesh->m_Track.GetMatrix(track, argument.Time.m_AniTime, argument.Flags))
        return matrix;
    D3DXMATRIX out;
    // The track stands on the left: with row vectors it acts first, and the parent's matrix then
    // places the result.
    D3DXMatrixMultiply(&out, &track, &matrix);
    return K3Matrix4(out);
}

bool _TreeFrameNode::TreeCull(_Device* device, const K3Matrix4& matrix, _RenderArgument& argument,
                              ENUM_VISUAL_TYPE& visibility)
{
    const K3RadiusBox3& box = _TreeNode::m_Box;
    const K3Box3 plain{box.min, box.max};
    const bool inner = (argument.Flags & _RenderArgument::kDrawInnerBoxes) != 0;
    // The flag means that an enclosing box was found wholly inside, or that the caller wants no
    // test, so the node counts as fully visible.
    if (argument.Flags & _RenderArgument::kNoFrustumTest)
    {
        visibility = VISUAL_FULL;
        if (inner)
            DrawBox(device, plain, matrix, kTreeBoxFull);
        return true;
    }
    visibility = Visibility(device, box, matrix);
    if (visibility == VISUAL_NONE)
        return false;
    // Wholly inside: nothing below or after it in this pass is tested.
    if (visibility == VISUAL_FULL)
        argument.Flags |= _RenderArgument::kNoFrustumTest;
    if (inner)
        DrawBox(device, plain, matrix, visibility == VISUAL_FULL ? kTreeBoxFull : kTreeBoxPart);
    return true;
}

// Takes two matrices because m_Box already includes the movement of this node's track: the box is
// tested at cull, while the mesh and the children are drawn at placed. Testing the box at placed
// would apply the track twice.
ENUM_VISUAL_TYPE _TreeFrameNode::RenderTree(_Device* device, const K3Matrix4& cull, const K3Matrix4& placed,
                                            _RenderArgument& argument, bool pipe)
{
    ENUM_VISUAL_TYPE visibility;
    // The box also covers the subtree, so a hidden node ends the descent here without asking its
    // children.
    if (!TreeCull(device, cull, argument, visibility))
        return VISUAL_NONE;
    if (pipe)
        _FrameModel::PipeRender(device, placed, argument);
    else
        _FrameModel::ImmediateRender(device, placed, argument);
    for (_TreeNode* child : m_Children)
        if (pipe)
            child->PipeRenderTree(device, placed, argument);
        else
            child->ImmediateRenderTree(device, placed, argument);
    return visibility;
}

// Where each path applies the node's track: PipeRender draws the called
// node's mesh at the world matrix and every node below applies its own
// track; ImmediateRender applies the called node's track, and the nodes
// below draw at that matrix unchanged.
ENUM_VISUAL_TYPE _TreeFrameNode::PipeRender(_Device* device, const K3Matrix4& world,
                                            _RenderArgument& argument)
{
    return RenderTree(device, world, world, argument, true);
}

ENUM_VISUAL_TYPE _TreeFrameNode::PipeRenderTree(_Device* device, const K3Matrix4& parent,
                                                _RenderArgument& argument)
{
    return RenderTree(device, parent, Placed(parent, argument), argument, true);
}

ENUM_VISUAL_TYPE _TreeFrameNode::ImmediateRender(_Device* device, const K3Matrix4& world,
                                                 _RenderArgument& argument)
{
    return RenderTree(device, world, Placed(world, argument), argument, false);
}

ENUM_VISUAL_TYPE _TreeFrameNode::ImmediateRenderTree(_Device* device, const K3Matrix4& parent,
                                                     _RenderArgument& argument)
{
    return RenderTree(device, parent, parent, argument, false);
}

int _TreeFrameNode::RestoreObjects()
{
    // A size of zero is taken to mean that the mesh is not restored yet; a mesh shared with a copy
    // is therefore not restored a second time once it has a size.
    if (m_pMesh && m_pMesh->GetResSize() == 0)
    {
        // Mapped once for the mesh and the whole subtree below it.
        io::DataBlock block(m_pMesh->m_pSource);
        m_pMesh->RestoreObjects();
        // The return stands inside the braces so that block is still alive while the children
        // restore.
        return _TreeNode::RestoreObjects();
    }
    return _TreeNode::RestoreObjects();
}

int _TreeFrameNode::InvalidateObjects()
{
    if (m_pMesh)
        m_pMesh->InvalidateObjects();
    return _TreeNode::InvalidateObjects();
}

int _TreeFrameNode::DeleteObjects()
{
    if (m_pMesh)
        m_pMesh->DeleteObjects();
    return _TreeNode::DeleteObjects();
}

int _TreeFrameNode::FinalCleanup()
{
    m_pMesh = nullptr;
    ClearAllChild();
    return 1;
}

void _TreeFrameNode::RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick time,
                                    unsigned long colour)
{
    for (_TreeNode* child : m_Children)
        child->RenderBoundBox(device, world, time, colour);
    _FrameModel::RenderBoundBox(device, world, time, colour);
}

_TreeNode* _TreeFrameNode::Duplicate()
{
    // The null outer makes the copy count its own references, even when this node forwards to an
    // outer object.
    _TreeFrameNode* copy = K3_NEW _TreeFrameNode(*this, nullptr);
    return copy ? static_cast<_TreeNode*>(copy) : nullptr;
}

unsigned _TreeFrameNode::get_ResSize() const
{
    return m_pMesh ? unsigned(m_pMesh->GetResSize()) : 0;
}

_TrackData* _TreeFrameNode::get_Track() const
{
    // The pointer leads into the mesh, so it is valid only as long as the node keeps that mesh.
    return m_pMesh ? &m_pMesh->m_Track : nullptr;
}

int _TreeFrameNode::OnSaveData(XbcNodeWriter* node) const
{
    // Having no mesh counts as success; the "Mesh" child then stays empty, and OnLoadData accepts
    // that on the way back.
    return m_pMesh ? m_pMesh->Save(node) : 1;
}

int _TreeFrameNode::OnLoadData(_Device* device, XbcNode* node, const char* name, DWORD options)
{
    REF<_FrameMesh> mesh = _HlpCreateFrameMesh(device);
    // A mesh that does not load leaves the node without new geometry but does not fail the tree,
    // so the children still load.
    if (mesh && mesh->Load(node, name, options))
    {
        // The result is not checked: a missing "Track" leaves the track empty, and Placed then
        // returns the parent's matrix.
        mesh->m_Track.Load(node->GetNode("Track"));
        set_Model(mesh);
    }
    return 1;
}

void _TreeFrameNode::OnUpdateBoundBox(K3RadiusBox3& box)
{
    // The reset must come first, because AddPlaced only grows the box it is given.
    box = K3RadiusBox3::EMPTYBOX;
    if (m_pMesh && !IsEmpty(m_pMesh->m_Mesh.BoundBox))
        AddPlaced(box, m_pMesh->m_Mesh.BoundBox, &m_pMesh->m_Track);
}

int64_t _TreeFrameNode::GetTypeMagic() const
{
    return kFrameMagic;
}

// ---- the tree resource ----

_TreeMesh::_TreeMesh(_Device* device, VIUnknown* outer) : SharedRes(device, outer) {}

_TreeMesh::~_TreeMesh()
{
    FinalCleanup();
    m_pSource = nullptr;
}

int _TreeMesh::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_TreeMesh))
        return AnswerSelf(out);
    // The tree node interface belongs to the root, so the caller receives a reference on the root
    // node and not on this resource.
    if (out && iid == IID_TreeNode)
    {
        if (!m_pRoot)
        {
            *out = nullptr;
            return 0;
        }
        return m_pRoot->QueryInterface(IID_TreeNode, out);
    }
    return SharedRes::QueryInterface(iid, out);
}

void _TreeMesh::DropRoot()
{
    if (m_pRoot)
    {
        // Cleaning up before the release detaches the whole tree, even if a caller still holds the
        // root through QueryInterface.
        m_pRoot->FinalCleanup();
        m_pRoot->Release();
        m_pRoot = nullptr;
    }
}

int _TreeMesh::FinalCleanup()
{
    SetResSize(0);
    DropRoot();
    SharedRes::FinalCleanup();
    return 1;
}

int _TreeMesh::Load(XbcNode* node, const char* name, DWORD options)
{
    DropRoot();
    // The source and the name are recorded before any check, so they describe the last request
    // even when it fails.
    m_pSource = node;
    m_strName = name ? name : "";
    if (!node)
        return 0;
    try
    {
        // Held to the end of the try block, so it is alive during the whole recursive load below.
        io::DataBlock block(node);
        int64_t magic = 0;
        XbcNode* tree = TreeOf(node, magic);
        m_pRoot = tree ? __CreateTreeNodeFromMagic(magic) : nullptr;
        if (!m_pRoot)
            return 0;
        return m_pRoot->_Load(GetDevice(), tree, name, options);
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// Restores nothing itself: it walks the tree and sums the sizes that the nodes report now.
int _TreeMesh::RestoreResource()
{
    uint64_t size = 0;
    // Iterative: a tree may be deep.
    stl::qfx_vector<_TreeNode*> stack;
    if (m_pRoot)
        stack.push_back(m_pRoot);
    while (!stack.empty())
    {
        _TreeNode* n = stack.back();
        stack.pop_back();
        // The size is added per node, so a mesh shared by two nodes counts twice. The sum is kept
        // in 64 bits although one node reports an unsigned value.
        size += n->get_ResSize();
        for (_TreeNode* child : n->m_Children)
            stack.push_back(child);
    }
    SetResSize(io::ResSize(size));
    return 1;
}

// Releases what InvalidateObjects gives up but keeps the tree itself; FinalCleanup is the call
// that drops the root.
int _TreeMesh::DeleteResource()
{
    SetResSize(0);
    if (m_pRoot)
        m_pRoot->InvalidateObjects();
    return 1;
}
} // namespace k3d::model
