#pragma once
// What the model and RAM object managers' loaders share: opening a file
// through the manager's factory, reading it as an XBC file, asking a cached
// resource for an interface, and running a load call so that no exception
// of a file's reader reaches the caller.
#include <exception>
#include <type_traits>

#include "k3dalloc.h"
#include "k3dresmgr.h"
#include "vref.h"
#include "xbcfile.h"

namespace k3d::objload
{
// The file through the manager's factory (CreateRes (name, 1)); null when it
// cannot be opened or is longer than a signed 32-bit length.
REF<VRes2Memory> Open(_ResMgr& mgr, const char* name);
// The resource read as an XBC file; null when it is none.
REF<XbcFile> ReadXbc(VRes2Memory* res);

// The object's answer to the interface as T, with a reference; null when it
// does not answer. The answer is a pointer of class As (the skin player's
// id answers its render-able side).
template <class T, class As = T> REF<T> Answer(VIUnknown* object, uint64_t iid)
{
    void* out = nullptr;
    if (!object || !object->QueryInterface(iid, &out) || !out)
        return nullptr;
    return REF<T>(static_cast<T*>(static_cast<As*>(out)));
}

// The load call's result; kThrew when it throws (a value of another type,
// a record cut short), which then goes no further.
inline constexpr int kThrew = -1;
template <class F> int Guarded(F&& load)
{
    try
    {
        return load();
    }
    catch (const std::exception&)
    {
        return kThrew;
    }
}

// What a new mesh does before it loads: nothing.
struct NoPreparation
{
    template <class Mesh> void operator()(Mesh&) const {}
};

// A new mesh for the manager's device, loaded from the file with the flags
// and registered in the manager when it loads. A mesh that does not load
// is the answer, unregistered, with keepFailed; else null. A load that
// throws gives null either way.
template <class Mesh, class Prepare = NoPreparation>
REF<Mesh> NewMesh(_ResMgr& mgr, XbcFile* file, const char* name, DWORD flags, bool keepFailed = false,
                  Prepare prepare = Prepare())
{
    _Device* device = mgr.GetDevice();
    if (!device || !file)
        return nullptr;
    REF<Mesh> mesh(K3_NEW Mesh(device));
    if (!mesh)
        return nullptr;
    prepare(*mesh);
    const int loaded = Guarded([&] { return mesh->Load(file, name, flags); });
    if (loaded == kThrew)
        return nullptr;
    if (!loaded)
        return keepFailed ? mesh : nullptr;
    mesh->set_Mgr(&mgr);
    return mesh;
}

// The typed loaders: the cached resource's answer to the interface (null
// when it is of another kind, the file not read), else NewMesh of the file.
// A new mesh that loaded is asked for the interface too when the answer
// is another class (a composition's player).
template <class Mesh, class Answered = Mesh, class As = Answered, class Prepare = NoPreparation>
REF<Answered> LoadMesh(_ResMgr& mgr, const char* name, DWORD flags, uint64_t iid, bool keepFailed = false,
                       Prepare prepare = Prepare())
{
    if (REF<SharedRes> cached = mgr.GetResource(name))
        return Answer<Answered, As>(cached, iid);
    REF<VRes2Memory> res = Open(mgr, name);
    REF<XbcFile> file = ReadXbc(res);
    REF<Mesh> mesh = NewMesh<Mesh>(mgr, file, name, flags, keepFailed, prepare);
    if constexpr (std::is_same_v<Mesh, Answered>)
        return mesh;
    else
        return Answer<Answered, As>(mesh, iid);
}
} // namespace k3d::objload
