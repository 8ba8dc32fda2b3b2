// The video-memory manager's loaders: model resources read from files
// through the manager's file source and cached under their file names.
#include "k3dresmgr.h"

#include "model/framemesh.h"
#include "xbcfile.h"

namespace k3d
{
REF<model::_FrameMesh> _MgrVMObj::LoadFrameMesh(const char* path, uint32_t flags)
{
    if (!path || !*path || !GetDevice())
        return nullptr;
    if (REF<SharedRes> cached = GetResource(path))
    {
        void* mesh = nullptr;
        if (cached->QueryInterface(model::IID_FrameMesh, &mesh))
            return REF<model::_FrameMesh>(static_cast<model::_FrameMesh*>(static_cast<VIUnknown*>(mesh)));
        return nullptr;
    }
    VResFactory* factory = get_ResFactory();
    REF<VRes2Memory> res(factory ? factory->CreateRes(path, 1) : nullptr);
    if (!res)
        return nullptr;
    REF<XbcFile> doc(new XbcFile());
    try
    {
        if (!doc->Load(res.get()))
            return nullptr;
    }
    catch (const io_exception&)
    {
        // A record that cannot be read whole: no document.
        return nullptr;
    }
    REF<model::_FrameMesh> mesh(K3_NEW model::_FrameMesh(GetDevice()));
    if (!mesh->Load(doc.get(), path, flags))
        return nullptr;
    mesh->set_Mgr(this);
    return mesh;
}
} // namespace k3d
