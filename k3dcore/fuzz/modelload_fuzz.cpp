// The model and RAM object managers' loaders on arbitrary files: the first
// byte picks the loader (LoadModel, the typed mesh loaders, the animation
// loaders), the rest is the file, handed out by the managers' factory. The
// same file is loaded twice, the second time from the cache, then the
// managers drop everything.
//
// What must hold: no read or write outside the data, no exception out of
// a loader, and a second load of a name that loaded answers from the cache
// without opening the file again.
#include <cstdint>
#include <cstring>
#include <string>

#include "d3d9layer.h"
#include "k3dresmgr.h"
#include "k3drenderable.h"
#include "model/action.h"
#include "model/framemesh.h"
#include "model/morpher.h"
#include "model/skeleton.h"
#include "model/skinmesh.h"
#include "model/skinplayer.h"
#include "model/tree.h"
#include "modelfiles.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Every name opens the current input.
class InputFactory : public AuxIUnknown<InputFactory, VResFactory>
{
public:
    VRes2Memory* CreateRes(const char* name, int) override
    {
        ++opens;
        auto* res = new VMemoryResPtr();
        res->Create(name, data, length);
        return res;
    }
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    int opens = 0;
};

k3d::_Device* Device()
{
    static k3d::_Device* device = []
    {
        D3D9NullSetMaxBufferBytes(16u << 20);
        return modeltest::NullDevice("k3d_modelload_fuzz");
    }();
    return device;
}

InputFactory* Factory()
{
    static InputFactory* factory = []
    {
        auto* f = new InputFactory();
        Device()->GetMgrVMObj()->set_ResFactory(f);
        Device()->GetMgrRAMObj()->set_ResFactory(f);
        return f;
    }();
    return factory;
}

// The loader's answer, non-null when something loaded and was cached.
template <class F> bool Twice(F load)
{
    InputFactory* factory = Factory();
    const int before = factory->opens;
    const bool first = load();
    const int opened = factory->opens - before;
    const bool cached = first && Device()->GetMgrVMObj()->GetResourceCount() +
                                         Device()->GetMgrRAMObj()->GetResourceCount() >
                                     0;
    load();
    if (cached)
        Check(factory->opens - before == opened);
    return first;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    k3d::_Device* device = Device();
    if (!device || size < 1 || size > (1u << 20))
        return 0;
    InputFactory* factory = Factory();
    factory->data = data + 1;
    factory->length = uint32_t(size - 1);
    k3d::_MgrVMObj* vm = device->GetMgrVMObj();
    k3d::_MgrRAMObj* ram = device->GetMgrRAMObj();
    const char* name = "fuzz.kms";
    switch (data[0] % 8)
    {
    case 0:
        Twice(
            [&]
            {
                REF<k3d::_RenderAble> model = vm->LoadModel(name, 0);
                if (model)
                    model->RestoreObjects();
                return bool(model);
            });
        break;
    case 1:
        Twice([&] { return bool(vm->LoadFrameMesh(name, 0)); });
        break;
    case 2:
        Twice([&] { return bool(vm->LoadTreeMesh(name, 0)); });
        break;
    case 3:
        Twice([&] { return bool(vm->LoadSkinMesh(name, data[0] & 0x80, 0)); });
        break;
    case 4:
        Twice([&] { return bool(vm->LoadSkinPlayer(name, 0)); });
        break;
    case 5:
        Twice([&] { return bool(ram->LoadSkeleton(name)); });
        break;
    case 6:
        Twice([&] { return bool(ram->LoadAction(name)); });
        break;
    default:
        Twice([&] { return bool(ram->LoadMorpher(name)); });
        break;
    }
    vm->EvictResources();
    ram->EvictResources();
    Check(vm->GetResourceCount() == 0 && ram->GetResourceCount() == 0);
    return 0;
}
