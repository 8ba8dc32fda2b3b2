// Model loading: the typed mesh loaders, LoadModel by the file's magic, and
// the frame and tree kinds. A mesh is loaded once per file name and cached;
// each LoadModel of a cached name builds a new model over it without
// reading the file.
#include "objload.h"

#include "k3dmodelkinds.h"
#include "k3drenderable.h"
#include "model/framemesh.h"
#include "model/framemodel.h"
#include "model/tree.h"

namespace k3d
{
namespace objload
{
REF<VRes2Memory> Open(_ResMgr& mgr, const char* name)
{
    if (!name || !*name)
        return nullptr;
    VResFactory* factory = mgr.get_ResFactory();
    REF<VRes2Memory> res(factory ? factory->CreateRes(name, 1) : nullptr);
    if (res && int32_t(res->Length()) < 0)
        return nullptr;
    return res;
}

REF<XbcFile> ReadXbc(VRes2Memory* res)
{
    if (!res)
        return nullptr;
    REF<XbcFile> file(new XbcFile());
    return Guarded([&] { return file->Load(res); }) > 0 ? file : nullptr;
}
} // namespace objload

namespace
{
using model::_FrameMesh;
using model::_FrameModel;
using model::_TreeMesh;
using model::_TreeNode;

REF<_RenderAble> FrameModelOver(_FrameMesh* mesh)
{
    REF<_FrameModel> model = model::_HlpCreateFrameModel();
    if (!model)
        return nullptr;
    model->set_Model(mesh);
    return REF<_RenderAble>(model.Detach());
}

REF<_RenderAble> LoadFrameKind(_MgrVMObj& mgr, XbcFile* file, const char* name, DWORD flags)
{
    REF<_FrameMesh> mesh = objload::NewMesh<_FrameMesh>(mgr, file, name, flags);
    return mesh ? FrameModelOver(mesh) : nullptr;
}

bool CachedFrame(SharedRes* cached, REF<_RenderAble>& out)
{
    REF<_FrameMesh> mesh = objload::Answer<_FrameMesh>(cached, model::IID_FrameMesh);
    if (!mesh)
        return false;
    out = FrameModelOver(mesh);
    return true;
}

// The first load hands out the root itself; later ones copies of it, each
// sharing the nodes' meshes.
REF<_RenderAble> LoadTreeKind(_MgrVMObj& mgr, XbcFile* file, const char* name, DWORD flags)
{
    REF<_TreeMesh> tree = objload::NewMesh<_TreeMesh>(mgr, file, name, flags);
    return tree ? objload::Answer<_RenderAble>(tree->GetRoot(), IID_RenderAble) : nullptr;
}

bool CachedTree(SharedRes* cached, REF<_RenderAble>& out)
{
    REF<_TreeMesh> tree = objload::Answer<_TreeMesh>(cached, model::IID_TreeMesh);
    if (!tree)
        return false;
    out = nullptr;
    REF<_TreeNode> root = objload::Answer<_TreeNode>(tree, model::IID_TreeNode);
    if (!root)
        return true;
    REF<_TreeNode> copy(root->Duplicate());
    out = objload::Answer<_RenderAble>(copy, model::IID_TreeFrameNode);
    return true;
}

// Trees first: a tree's nodes are frame models too.
const ModelKindRegistration g_TreeKind(kModelKindTree, {LoadTreeKind, CachedTree, 1});
const ModelKindRegistration g_FrameKind(kModelKindFrame, {LoadFrameKind, CachedFrame, 2});
} // namespace

_MgrVMObj::~_MgrVMObj() = default;

void _MgrVMObj::AddResource(SharedRes* res, const char* name)
{
    AddVideoResource(res, name);
}

REF<model::_FrameMesh> _MgrVMObj::LoadFrameMesh(const char* name, DWORD flags)
{
    return objload::LoadMesh<_FrameMesh>(*this, name, flags, model::IID_FrameMesh);
}

REF<model::_TreeMesh> _MgrVMObj::LoadTreeMesh(const char* name, DWORD flags)
{
    return objload::LoadMesh<_TreeMesh>(*this, name, flags, model::IID_TreeMesh);
}

REF<_RenderAble> _MgrVMObj::LoadModel(const char* name, DWORD flags)
{
    if (REF<SharedRes> cached = GetResource(name))
    {
        REF<_RenderAble> model;
        ModelFromCached(cached, model);
        return model;
    }
    REF<VRes2Memory> res = objload::Open(*this, name);
    REF<XbcFile> file = objload::ReadXbc(res);
    if (!file)
        return nullptr;
    int64_t magic = 0;
    // A "Magic" of another value type throws; the file is refused.
    if (objload::Guarded([&] { return file->GetMagic(magic); }) <= 0)
        return nullptr;
    if (uint32_t(uint64_t(magic)) != kModelMagicPrefix)
        return nullptr;
    const ModelKindEntry kind = FindModelKind(uint32_t(uint64_t(magic) >> 32));
    if (!kind.load)
        return nullptr;
    REF<_RenderAble> model;
    objload::Guarded(
        [&]
        {
            model = kind.load(*this, file, name, flags);
            return 1;
        });
    return model;
}
} // namespace k3d
