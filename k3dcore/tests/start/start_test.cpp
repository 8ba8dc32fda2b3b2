// The library's start-up as a program that loads it sees it: settings from
// "K3DCore.ini" beside the program, read when the library is loaded. The
// program lies in a folder of its own (below the libraries' folder), so its
// settings file is seen by no other test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "k3dconfig.h"

namespace fs = std::filesystem;

TEST(K3DCoreStart, SettingsBesideTheProgramAreReadWhenTheLibraryLoads)
{
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path ini = folder / "K3DCore.ini";
    std::ofstream(ini, std::ios::binary) << "[K3DCore]\r\nPerfDbg=3\r\nMaxActErrorForBlend=abc\r\nUseJpgTex=-1\r\n";

    void* library = dlopen((folder.parent_path() / "libk3dcore.so").c_str(), RTLD_NOW);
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
