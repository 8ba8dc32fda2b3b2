// The library's start-up and shut-down, in one ordered list.
//
// C++ orders static initialisers only within one source file, so the
// library's process-wide objects are built here, in the order of the list
// below, by the one initialiser that runs before every other of the
// library (init_priority), and each entry registers its exit function as
// it is built: the exits run in reverse when the library is unloaded (or
// the process ends). After the list, the entry point's work: the instance
// handle, the settings file, the string resources.
//
// A program may define an exported C function
//     void K3DCoreStartTrace(const char* step, const char* entry, void* object);
// which is then told each step: "build" and "exit" of every entry (with
// the entry's object), and "entry" for the entry point's work.
#include <dlfcn.h>

#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>

#include "k3dautovar.h"
#include "k3dboneparticle.h"
#include "k3dconfig.h"
#include "k3dparticle.h"
#include "startup/startup.h"
#include "stringresmgr.h"

namespace k3d
{
// Built by the list (entry 5), an empty shell before that. Its destructor,
// registered before any exit of the list, finds it emptied already.
__attribute__((init_priority(101))) _ShaderAutoVarMgr g_MgrEffectAutoVar(_ShaderAutoVarMgr::kUnbuilt);
} // namespace k3d

namespace
{
using StartTrace = void (*)(const char* step, const char* entry, void* object);
StartTrace g_trace = nullptr;

// Entry 1: the library's string-resource dictionary, empty until the entry
// point fills it.
alignas(StringResMgr) unsigned char g_stringStorage[sizeof(StringResMgr)];
StringResMgr* g_strings = nullptr;

void* BuildStrings()
{
    return g_strings = new (g_stringStorage) StringResMgr;
}
void ExitStrings()
{
    g_strings->~StringResMgr();
    g_strings = nullptr;
}

// Entries 2 and 3: the LOD builder's pools of face and vertex records.
void* BuildFacePool()
{
    return k3d::model::_LODPoolBuild(0);
}
void ExitFacePool()
{
    k3d::model::_LODPoolExit(0);
}
void* BuildVertexPool()
{
    return k3d::model::_LODPoolBuild(1);
}
void ExitVertexPool()
{
    k3d::model::_LODPoolExit(1);
}

// Entry 4: the chain of the fixed-size pools' chunks, from which the
// render-pipe jobs of text and models are taken.
void* BuildPoolChain()
{
    return k3d::_FixedSizePoolChainBuild();
}
void ExitPoolChain()
{
    k3d::_FixedSizePoolChainExit();
}

// Entry 5: the table of automatic variables with every system variable.
void* BuildAutoVars()
{
    k3d::g_MgrEffectAutoVar.BuildTable();
    return &k3d::g_MgrEffectAutoVar;
}
void ExitAutoVars()
{
    k3d::g_MgrEffectAutoVar.FreeTable();
}

// Entries 6 to 9: the particle emitter factories. The first creates the
// registry; its exit destroys the registry, the other three have nothing
// of their own to undo.
void* BuildPointEmitter()
{
    return k3d::_ParticleEmitFactoryBuild(0);
}
void* BuildSphereEmitter()
{
    return k3d::_ParticleEmitFactoryBuild(1);
}
void* BuildBoxEmitter()
{
    return k3d::_ParticleEmitFactoryBuild(2);
}
void* BuildRingEmitter()
{
    return k3d::_ParticleEmitFactoryBuild(3);
}
void ExitEmitterRegistry()
{
    k3d::_ParticleEmitter::DestroyRegistry();
}
void ExitNothing() {}

// Entry 10: the bone particles' identity matrix, a plain copy with nothing
// to undo.
void* BuildBoneIdentity()
{
    return k3d::_BoneParticleIdentityBuild();
}

struct Entry
{
    const char* name;
    void* (*build)(); // the object built
    void (*exit)();
};

// The order of the library's objects.
constexpr Entry kStartList[] = {
    {"StringResMgr", BuildStrings, ExitStrings},
    {"LODFacePool", BuildFacePool, ExitFacePool},
    {"LODVertexPool", BuildVertexPool, ExitVertexPool},
    {"FixedSizePoolChain", BuildPoolChain, ExitPoolChain},
    {"g_MgrEffectAutoVar", BuildAutoVars, ExitAutoVars},
    {"ParticlePointEmitterFactory", BuildPointEmitter, ExitEmitterRegistry},
    {"ParticleSphereEmitterFactory", BuildSphereEmitter, ExitNothing},
    {"ParticleBoxEmitterFactory", BuildBoxEmitter, ExitNothing},
    {"ParticleRingEmitterFactory", BuildRingEmitter, ExitNothing},
    {"BoneParticleIdentity", BuildBoneIdentity, ExitNothing},
};

template <size_t I> void RunExit()
{
    if (g_trace)
        g_trace("exit", kStartList[I].name, nullptr);
    kStartList[I].exit();
}

template <size_t... I> void RunList(std::index_sequence<I...>)
{
    auto build = [](size_t i, void (*exit)())
    {
        void* object = kStartList[i].build();
        std::atexit(exit);
        if (g_trace)
            g_trace("build", kStartList[i].name, object);
    };
    (build(I, &RunExit<I>), ...);
}

struct LibraryStart
{
    LibraryStart()
    {
        g_trace = reinterpret_cast<StartTrace>(dlsym(RTLD_DEFAULT, "K3DCoreStartTrace"));
        RunList(std::make_index_sequence<std::size(kStartList)>());
        if (g_trace)
            g_trace("entry", "DllMain", nullptr);
        k3d::_K3DCoreAttach();
    }
};
__attribute__((init_priority(101))) const LibraryStart g_libraryStart;
} // namespace

namespace k3d
{
StringResMgr& _K3DCoreStrings()
{
    return *g_strings;
}
} // namespace k3d
