// The RAM object manager's loaders: skeletons, actions and morpher
// animations, and the bone-particle kinds through the loaders their code
// registers. Every loader takes the same steps (LoadObject).
#include "../vmobjmgr/objload.h"

#include "k3dmodelkinds.h"
#include "model/action.h"
#include "model/morpher.h"
#include "model/skeleton.h"

namespace k3d
{
namespace
{
// What a loader makes of an opened file: the new object (the result), its
// shared-resource part and whether its load succeeded.
template <class Result> struct Made
{
    REF<Result> object;
    SharedRes* shared = nullptr;
    int loaded = 0;
};

// The cached resource's answer (cached (resource)); else the file through
// the factory, read as an XBC file unless raw, the object made and loaded
// (make (device, file, resource)) and registered when it loaded. The
// object is the answer whether it loaded or not; a load that throws gives
// null.
template <class Result, class Cached, class Make>
REF<Result> LoadObject(_MgrRAMObj& mgr, const char* name, bool raw, Cached cached, Make make)
{
    if (REF<SharedRes> res = mgr.GetResource(name))
        return cached(res.get());
    REF<VRes2Memory> res = objload::Open(mgr, name);
    if (!res)
        return nullptr;
    REF<XbcFile> file;
    if (!raw && !(file = objload::ReadXbc(res)))
        return nullptr;
    _Device* device = mgr.GetDevice();
    if (!device)
        return nullptr;
    Made<Result> made = make(device, file.get(), res.get());
    if (made.loaded == objload::kThrew)
        return nullptr;
    if (made.object && made.loaded)
        made.shared->set_Mgr(&mgr);
    return made.object;
}

// The cached-answer step of the loaders whose objects answer their id.
template <class T> auto AnsweringTo(uint64_t iid)
{
    return [iid](SharedRes* cached) { return objload::Answer<T>(cached, iid); };
}

// A new object of the class on the device, loaded from the root node.
template <class T> auto NodeLoaded(const char* name)
{
    return [name](_Device* device, XbcFile* file, VRes2Memory*)
    {
        Made<T> made;
        made.object = REF<T>(K3_NEW T(device));
        if (!made.object)
            return made;
        made.shared = made.object.get();
        made.loaded = objload::Guarded([&] { return made.object->Load(file, name); });
        return made;
    };
}
} // namespace

_MgrRAMObj::~_MgrRAMObj() = default;

REF<model::_Skeleton> _MgrRAMObj::LoadSkeleton(const char* name)
{
    return LoadObject<model::_Skeleton>(*this, name, false, AnsweringTo<model::_Skeleton>(model::IID_Skeleton),
                                        NodeLoaded<model::_Skeleton>(name));
}

REF<model::_ActionPart> _MgrRAMObj::LoadAction(const char* name)
{
    return LoadObject<model::_ActionPart>(*this, name, false,
                                          AnsweringTo<model::_ActionPart>(model::IID_ActionPart),
                                          NodeLoaded<model::_ActionPart>(name));
}

REF<model::_MorpherAnimate> _MgrRAMObj::LoadMorpher(const char* name)
{
    return LoadObject<model::_MorpherAnimate>(
        *this, name, true, AnsweringTo<model::_MorpherAnimate>(model::IID_MorpherAnimate),
        [](_Device* device, XbcFile*, VRes2Memory* res)
        {
            Made<model::_MorpherAnimate> made;
            made.object = model::CreateMorpherAnimate(device);
            if (!made.object)
                return made;
            model::_MorpherAnimate_Impl* impl = model::MorpherAnimateImpl(made.object);
            made.shared = impl;
            made.loaded = objload::Guarded([&] { return impl->Load(res); });
            return made;
        });
}

// The bone-particle objects answer no interface id of their own, so a
// cached one is recognised by its loader's class test.
REF<SharedRes> _MgrRAMObj::LoadRegistered(RamObjKind kind, const char* name)
{
    const RamKindEntry entry = FindRamKind(kind);
    if (!entry.load)
        return nullptr;
    return LoadObject<SharedRes>(
        *this, name, false,
        [&](SharedRes* cached)
        {
            REF<SharedRes> held;
            if (entry.owns && entry.owns(cached))
                held = cached;
            return held;
        },
        [&](_Device* device, XbcFile* file, VRes2Memory*)
        {
            Made<SharedRes> made;
            made.loaded = objload::Guarded(
                [&]
                {
                    made.object = entry.load(device, file, name, made.loaded);
                    return made.loaded;
                });
            made.shared = made.object.get();
            return made;
        });
}
} // namespace k3d
