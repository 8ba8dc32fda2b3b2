// The library's start-up as a program that loads it sees it: the ordered
// list of its process-wide objects with their exit functions, told to the
// program's trace hook, then the entry point's work (settings from
// "K3DCore.ini" beside the program). The program lies in a folder of its
// own (below the libraries' folder), so its settings file is seen by no
// other test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "k3dautovar.h"
#include "k3dconfig.h"
#include "model/pipeentry.h"

namespace fs = std::filesystem;

namespace
{
std::vector<std::string> g_steps;
const k3d::_ShaderAutoVarMgr* g_table = nullptr;
size_t g_variablesAtEntry = 0;
bool g_identityBuilt = false;
// The chunks of the fixed-size pools, once the test has looked it up.
size_t (*g_chunks)() = nullptr;

fs::path Folder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Loaded once per process. The library's unique symbols keep it loaded
// until the process ends, which is when it is unloaded.
void* Load()
{
    static void* library = dlopen((Folder().parent_path() / "libk3dcore.so").c_str(), RTLD_NOW);
    return library;
}
} // namespace

// The library's trace hook, found by name when it loads.
extern "C" __attribute__((visibility("default"))) void K3DCoreStartTrace(const char* step, const char* entry,
                                                                         void* object)
{
    const std::string s = std::string(step) + " " + entry;
    g_steps.push_back(s);
    if (s == "build g_MgrEffectAutoVar")
        g_table = static_cast<const k3d::_ShaderAutoVarMgr*>(object);
    if (s == "build BoneParticleIdentity" && object)
    {
        // The bones' identity: ones on the diagonal, zeros elsewhere.
        const float* m = static_cast<const float*>(object);
        g_identityBuilt = true;
        for (int i = 0; i < 16; ++i)
            g_identityBuilt = g_identityBuilt && m[i] == (i % 5 == 0 ? 1.0f : 0.0f);
    }
    if (s == "entry DllMain" && g_table)
        g_variablesAtEntry = g_table->m_AutoVars.size();
    if (std::string(step) == "exit")
        std::fprintf(stderr, "k3dcore exit %s (%zu variables, %zu chunks)\n", entry,
                     g_table ? g_table->m_AutoVars.size() : 0, g_chunks ? g_chunks() : 0);
}

TEST(K3DCoreStart, SettingsBesideTheProgramAreReadWhenTheLibraryLoads)
{
    const fs::path ini = Folder() / "K3DCore.ini";
    std::ofstream(ini, std::ios::binary)
        << "[K3DCore]\r\nPerfDbg=3\r\nMaxActErrorForBlend=abc\r\nUseJpgTex=-1\r\n";
    void* library = Load();
    fs::remove(ini);
    ASSERT_NE(library, nullptr) << dlerror();
    using Getter = K3DCoreConfig* (*)();
    // The exported name of getK3DCoreConfig().
    auto get = reinterpret_cast<Getter>(dlsym(library, "_Z16getK3DCoreConfigv"));
    ASSERT_NE(get, nullptr);
    const K3DCoreConfig* config = get();
    EXPECT_EQ(config, get());
    EXPECT_EQ(config->PerfDbg, 3);
    EXPECT_EQ(config->MaxActErrorForBlend, 0.0f);
    EXPECT_TRUE(config->UseJpgTex);
    EXPECT_TRUE(config->LogToFile);
    EXPECT_TRUE(config->ActBlendReAlignLastResult);
    EXPECT_TRUE(config->dbgLoadTex);
}

TEST(K3DCoreStart, TheObjectsAreBuiltInTheListsOrderBeforeTheEntryPointsWork)
{
    void* library = Load();
    ASSERT_NE(library, nullptr) << dlerror();
    const std::vector<std::string> want = {"build StringResMgr",
                                           "build LODFacePool",
                                           "build LODVertexPool",
                                           "build FixedSizePoolChain",
                                           "build g_MgrEffectAutoVar",
                                           "build ParticlePointEmitterFactory",
                                           "build ParticleSphereEmitterFactory",
                                           "build ParticleBoxEmitterFactory",
                                           "build ParticleRingEmitterFactory",
                                           "build BoneParticleIdentity",
                                           "entry DllMain"};
    EXPECT_EQ(g_steps, want);
    // The exported table is the object the list built, whole by the time
    // the entry point runs.
    EXPECT_EQ(dlsym(library, "_ZN3k3d18g_MgrEffectAutoVarE"), g_table);
    EXPECT_EQ(g_variablesAtEntry, 469u);
    EXPECT_TRUE(g_identityBuilt);
}

TEST(K3DCoreStartDeathTest, AtUnloadTheExitFunctionsRunInReverse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            void* library = Load();
            if (!library)
                std::_Exit(2);
            // A block taken from a pool leaves a chunk on the chain, which
            // the chain's exit frees.
            g_chunks = reinterpret_cast<size_t (*)()>(dlsym(library, "_ZN3k3d20_FixedSizePoolChunksEv"));
            auto alloc = reinterpret_cast<void* (*)(k3d::_FixedSizePool*, size_t)>(
                dlsym(library, "_ZN3k3d19_FixedSizePoolAllocEPNS_14_FixedSizePoolEm"));
            static k3d::_FixedSizePool pool;
            if (!g_chunks || !alloc || !alloc(&pool, 40))
                std::_Exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "k3dcore exit BoneParticleIdentity \\(469 variables, 1 chunks\\)\n"
        "k3dcore exit ParticleRingEmitterFactory \\(469 variables, 1 chunks\\)\n"
        "k3dcore exit ParticleBoxEmitterFactory \\(469 variables, 1 chunks\\)\n"
        "k3dcore exit ParticleSphereEmitterFactory \\(469 variables, 1 chunks\\)\n"
        "k3dcore exit ParticlePointEmitterFactory \\(469 variables, 1 chunks\\)\n"
        "k3dcore exit g_MgrEffectAutoVar \\(469 variables, 1 chunks\\)\n"
        "k3dcore exit FixedSizePoolChain \\(0 variables, 1 chunks\\)\n"
        "k3dcore exit LODVertexPool \\(0 variables, 0 chunks\\)\n"
        "k3dcore exit LODFacePool \\(0 variables, 0 chunks\\)\n"
        "k3dcore exit StringResMgr \\(0 variables, 0 chunks\\)\n");
}
