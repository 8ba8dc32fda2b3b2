#pragma once
// Model trees: hierarchies of rigid meshes in one "KMS TREE" file.
//
// k3d::model::_TreeNode is the node: its box, its children (owned, one
// reference each) and the reading and writing of the hierarchy.
// k3d::model::_TreeFrameNode, the one node type (magic "KMS FRAM"), is a
// frame model that is also a tree node, so a whole tree draws as one
// render-able; its frame mesh's "Track" places it in its parent's space.
// k3d::model::_TreeMesh is the resource the loader caches per file: it
// keeps the file's node and owns the root.
//
// Files are outside input: a tree deeper than kMaxTreeDepth levels does
// not load, and the child array grows as children load, so a "Count" the
// file cannot back costs nothing.
//
// Render thread only.
#include <cstdint>

#include "k3dinterface.h"
#include "k3dstl.h"
#include "model/framemodel.h"
#include "qfxstring.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d::model
{
inline constexpr uint64_t IID_TreeNode = qfxMakeId(0xA6E7360D, 0x48365AC8);
inline constexpr uint64_t IID_TreeFrameNode = qfxMakeId(0xAF49CA8D, 0x48365AD0);
inline constexpr uint64_t IID_TreeMesh = qfxMakeId(0x90730CC2, 0x48365AF0);
inline constexpr uint32_t kMaxTreeDepth = 256;

// The inner boxes of a tree: fully and partly visible.
inline constexpr D3DCOLOR kTreeBoxFull = 0xFF7F007F;
inline constexpr D3DCOLOR kTreeBoxPart = 0xFF7F0000;

class K3DCORE_API _TreeNode : public ResInterface
{
public:
    // No children; the box is the empty box.
    _TreeNode();
    // The box, and every child the source child's Duplicate.
    _TreeNode(const _TreeNode& source);
    _TreeNode& operator=(const _TreeNode& source);
    ~_TreeNode() override;

    // The null id and the tree-node id; then the resource interface's.
    int QueryInterface(uint64_t iid, void** out) override;

    // Every child's; 1.
    virtual int RestoreObjects();
    virtual int RestoreObjectsThread() { return 1; }
    virtual int InvalidateObjects();
    virtual int DeleteObjects();
    // ClearAllChild; 1.
    virtual int FinalCleanup();
    // The node and its subtree under the parent matrix.
    virtual ENUM_VISUAL_TYPE PipeRenderTree(_Device* device, const K3Matrix4& parent,
                                            _RenderArgument& argument) = 0;
    virtual ENUM_VISUAL_TYPE ImmediateRenderTree(_Device* device, const K3Matrix4& parent,
                                                 _RenderArgument& argument) = 0;
    virtual void RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick time,
                                unsigned long colour) = 0;
    // A deep copy of the subtree, of the same type; null without memory.
    virtual _TreeNode* Duplicate() = 0;
    // The node's own resource size in bytes.
    virtual unsigned get_ResSize() const = 0;
    virtual _TrackData* get_Track() const { return nullptr; }
    // The node's own data in its "Mesh" child.
    virtual int OnSaveData(XbcNodeWriter* node) const = 0;
    virtual int OnLoadData(_Device* device, XbcNode* node, const char* name, DWORD options) = 0;
    virtual void OnUpdateBoundBox(K3RadiusBox3& box) = 0;
    // The type magic written into "Magic"; 0 for none.
    virtual int64_t GetTypeMagic() const = 0;

    // A "KMS TREE" root: 1, or 0 (wrong magic or version, no "Tree", a
    // root of another type, a node that does not load).
    int Load(_Device* device, XbcNode* node, const char* name, DWORD options);
    // 1, or 0 for a null writer or a node without a type magic.
    int Save(XbcNodeWriter* node) const;
    // The node from its XBC node, children included: 1, or 0 with no
    // children left.
    int _Load(_Device* device, XbcNode* node, const char* name, DWORD options)
    {
        return _Load(device, node, name, options, 0);
    }
    int _Save(XbcNodeWriter* node) const;
    // For each child FinalCleanup and Release.
    void ClearAllChild();
    // The own box, then the children's placed by every key of the track.
    void UpdateBoundBox();

    uint32_t GetChildCount() const { return uint32_t(m_Children.size()); }
    _TreeNode* GetChild(uint32_t i) const { return i < m_Children.size() ? m_Children[i] : nullptr; }

    // ---- members, in order ----
    K3RadiusBox3 m_Box = K3RadiusBox3::EMPTYBOX;
    stl::qfx_vector<_TreeNode*> m_Children;

protected:
    int _Load(_Device* device, XbcNode* node, const char* name, DWORD options, uint32_t depth);
};

class K3DCORE_API _TreeFrameNode : public _FrameModel, public _TreeNode
{
public:
    K3D_ENGINE_ALLOCATED

    explicit _TreeFrameNode(VIUnknown* outer = nullptr);
    // The source's children copied deep, its frame mesh shared.
    _TreeFrameNode(const _TreeFrameNode& source, VIUnknown* outer = nullptr);
    _TreeFrameNode& operator=(const _TreeFrameNode& source);
    ~_TreeFrameNode() override;

    // The null, frame-model, render-able and tree-frame-node ids give the
    // frame-model side; others the tree node's answer.
    int QueryInterface(uint64_t iid, void** out) override;
    int AddRef() override;
    int Release() override;
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;

    // The node, then its children, under world, the node's track applied
    // for the mesh and the children.
    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;
    ENUM_VISUAL_TYPE PipeRenderTree(_Device* device, const K3Matrix4& parent,
                                    _RenderArgument& argument) override;
    ENUM_VISUAL_TYPE ImmediateRenderTree(_Device* device, const K3Matrix4& parent,
                                         _RenderArgument& argument) override;
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;
    void RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick time,
                        unsigned long colour) override;
    const K3RadiusBox3& get_BoundBox() const override { return _TreeNode::m_Box; }

    _TreeNode* Duplicate() override;
    unsigned get_ResSize() const override;
    _TrackData* get_Track() const override;
    int OnSaveData(XbcNodeWriter* node) const override;
    int OnLoadData(_Device* device, XbcNode* node, const char* name, DWORD options) override;
    void OnUpdateBoundBox(K3RadiusBox3& box) override;
    int64_t GetTypeMagic() const override;

private:
    // The culling of the tree operations under the matrix; may set
    // kNoFrustumTest in the argument for a fully visible node.
    bool TreeCull(_Device* device, const K3Matrix4& matrix, _RenderArgument& argument,
                  ENUM_VISUAL_TYPE& visibility);
    // Culled under cull; the mesh and the children under placed.
    ENUM_VISUAL_TYPE RenderTree(_Device* device, const K3Matrix4& cull, const K3Matrix4& placed,
                                _RenderArgument& argument, bool pipe);
    // T x matrix with a mesh whose track has keys, else the matrix.
    K3Matrix4 Placed(const K3Matrix4& matrix, const _RenderArgument& argument) const;

    std::atomic<int32_t> m_nNodeRef{1};
    VIUnknown* m_pNodeOuter;
};

// "KMS FRAM" gives a new frame node's tree-node side; null otherwise.
K3DCORE_API _TreeNode* __CreateTreeNodeFromMagic(int64_t magic);

class K3DCORE_API _TreeMesh : public SharedRes
{
public:
    explicit _TreeMesh(_Device* device, VIUnknown* outer = nullptr);
    ~_TreeMesh() override;

    // The null and tree-mesh ids give the mesh; the tree-node id its root
    // (null and 0 without one); others as a shared resource.
    int QueryInterface(uint64_t iid, void** out) override;
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    // The size of every node's mesh; the meshes restore when drawn. 1.
    int RestoreResource() override;
    int InvalidateResource() override { return DeleteResource(); }
    int DeleteResource() override;

    // A "KMS TREE" node: 1, or 0 (the root stays held when it fails).
    int Load(XbcNode* node, const char* name, DWORD options);
    _TreeNode* GetRoot() const { return m_pRoot; }

private:
    void DropRoot();

    _TreeNode* m_pRoot = nullptr; // one reference
    qfx_singlebyte::XString m_strName;
    REF<XbcNode> m_pSource;
};
} // namespace k3d::model
