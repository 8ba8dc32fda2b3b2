// Loading libraries from the program's folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxmodule.h"

namespace
{
// A scratch folder tree: <root>/prog/ plays the program's folder, <root>/
// holds files that must stay out of reach.
struct ModuleFolder
{
    std::string root, prog;
    ModuleFolder()
    {
        char tmpl[] = "/tmp/qfxmodule_XXXXXX";
        root = ::mkdtemp(tmpl);
        prog = root + "/prog/";
        ::mkdir(prog.c_str(), 0755);
        ::mkdir((prog + "sub").c_str(), 0755);
        ::mkdir((prog + "Dir.lpl").c_str(), 0755);
        for (const char* f : {"libAlpha.so", "Beta.so", "libGamma.so", "Gamma.so", "Plug.lpl", "libmixed.so",
                              "sub/libDelta.so", "Plain", "PanelHub.lpl", "libEpsilon.so", "Epsilon.lpl",
                              "Zeta.so", "Zeta.lpl"})
            touch(prog + f);
        touch(root + "/libAlpha.so");
        touch(root + "/Outside.lpl");
    }
    ~ModuleFolder() { std::system(("rm -rf '" + root + "'").c_str()); }
    static void touch(const std::string& path) { std::ofstream(path) << "x"; }
};
} // namespace

TEST(ModuleLoading, NamesResolveInTheProgramFolderOnly)
{
    ModuleFolder dir;
    struct Case
    {
        const char* name;
        const char* expected; // relative to the program's folder; null: refused or missing
    };
    const Case cases[] = {
        {"Alpha.dll", "libAlpha.so"},
        {"Alpha.DLL", "libAlpha.so"},
        {"Beta.dll", "Beta.so"},        // no lib prefix
        {"Gamma.dll", "libGamma.so"},   // the lib prefix comes first
        {"Plug.lpl", "Plug.lpl"},       // plug-ins as they stand
        {"PanelHub.dll", "PanelHub.lpl"}, // a plug-in loaded by its ".dll" name
        {"panelhub.DLL", "PanelHub.lpl"},
        {"Epsilon.dll", "libEpsilon.so"}, // shared objects come before plug-ins
        {"Zeta.dll", "Zeta.so"},
        {"Dir.dll", nullptr},           // the folder "Dir.lpl" is no plug-in
        {"plug.LPL", "Plug.lpl"},       // another case
        {"MIXED.dll", "libmixed.so"},
        {"sub\\Delta.dll", "sub/libDelta.so"},
        {"sub/./Delta.dll", "sub/./libDelta.so"},
        {"Plain", "Plain"},
        {"Missing.dll", nullptr},
        {"Alpha", nullptr},
        {"libAlpha.so.dll", nullptr},
        {"Dir.lpl", nullptr},           // a folder, not a file
        {"libc.so.6", nullptr},         // the system's libraries are never searched
        {"../Alpha.dll", nullptr},      // exists there, but outside the folder
        {"..\\Outside.lpl", nullptr},
        {"sub/../../Outside.lpl", nullptr},
        {"sub/", nullptr},
        {"C:\\Alpha.dll", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        std::string expected = c.expected ? dir.prog + c.expected : std::string();
        EXPECT_EQ(qfxResolveModule(dir.prog, c.name), expected);
    }
    // An absolute name is refused even when it names a file in the folder.
    EXPECT_EQ(qfxResolveModule(dir.prog, (dir.prog + "Plug.lpl").c_str()), "");
    EXPECT_EQ(qfxResolveModule(dir.root + "/prog", "Plug.lpl"), dir.prog + "Plug.lpl");
}

TEST(ModuleLoading, ProgramPathIsThisTestProgram)
{
    std::string path = qfxGetProgramPath();
    std::string folder = qfxGetProgramFolder();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "OrvaneCore_tests");
    EXPECT_EQ(folder, path.substr(0, path.rfind('/') + 1));
}

TEST(ModuleLoading, LoadsLibrariesBesideTheProgram)
{
    void* a = LoadLibraryBesideProgram("registry_provider_a.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LoadLibraryBesideProgram("REGISTRY_PROVIDER_A.DLL"), a);
    void* plugin = LoadLibraryBesideProgram("registry_plugin.lpl");
    ASSERT_NE(plugin, nullptr);
    auto marker = reinterpret_cast<int (*)()>(qfxGetProcAddress(plugin, "registry_plugin_marker"));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker(), 42);
    EXPECT_EQ(qfxGetProcAddress(plugin, "no_such_symbol"), nullptr);
    EXPECT_EQ(qfxGetProcAddress(nullptr, "registry_plugin_marker"), nullptr);
    EXPECT_NE(LoadLibraryBesideProgram("registry_provider_b.dll"), nullptr);

    EXPECT_EQ(LoadLibraryBesideProgram(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryBesideProgram("libc.so.6"), nullptr);
    EXPECT_EQ(LoadLibraryBesideProgram("registry_no_such_provider.dll"), nullptr);
    EXPECT_FALSE(qfxFreeLibrary(nullptr));
    // One load more than the ones above, dropped again.
    EXPECT_TRUE(qfxFreeLibrary(LoadLibraryBesideProgram("registry_plugin.lpl")));
}

TEST(ModuleLoading, AFileThatIsNoLibraryGivesNullAndSaysWhy)
{
    std::string path = qfxGetProgramFolder() + "registry_not_a_library.lpl";
    ModuleFolder::touch(path);
    testing::internal::CaptureStderr();
    void* module = LoadLibraryBesideProgram("registry_not_a_library.lpl");
    std::string err = testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    EXPECT_EQ(module, nullptr);
    EXPECT_NE(err.find("registry_not_a_library.lpl"), std::string::npos) << err;
}
