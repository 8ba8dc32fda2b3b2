// The settings record, its file and the library's start-up.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "k3dconfig.h"
#include "stringresmgr.h"

namespace fs = std::filesystem;

namespace
{
// Field by field: the padding between the fields holds anything.
auto Fields(const K3DCoreConfig& c)
{
    // A field added to K3DCoreConfig has to be added to this tuple as well, or SameRecord will not
    // notice when it differs.
    return std::make_tuple(c.LogToFile, c.ActBlendReAlignLastResult, c.MaxActErrorForBlend, c.PerfDbg, c.UseJpgTex,
                           c.dbgLoadTex, c.dbgShow2DText, c.dbgShow3DText, c.dbgShowParticle, c.dbgShowSModel,
                           c.dbgShowFModel, c.dbgShowTreeModel, c.dbgLoadAction, c.dbgUpdateAction,
                           c.dbgMaxParticleOcc, c.dbgSlerpAction);
}

bool SameRecord(const K3DCoreConfig& a, const K3DCoreConfig& b)
{
    // Floats are compared exactly here, so a value parsed from "1.5e-1x" must equal 0.15f to the
    // last bit, which is stricter than EXPECT_FLOAT_EQ.
    return Fields(a) == Fields(b);
}
} // namespace

TEST(K3DCoreConfig, TheLibraryStartsWithTheDefaultsAndItsTexts)
{
    // No "K3DCore.ini" lies beside the test program.
    K3DCoreConfig* config = getK3DCoreConfig();
    ASSERT_NE(config, nullptr);
    // Two calls give the same address: callers share one record.
    EXPECT_EQ(getK3DCoreConfig(), config);
    const K3DCoreConfig defaults;
    EXPECT_TRUE(SameRecord(*config, defaults));
    EXPECT_TRUE(defaults.LogToFile && defaults.ActBlendReAlignLastResult && !defaults.UseJpgTex);
    EXPECT_FLOAT_EQ(defaults.MaxActErrorForBlend, 0.06f);
    EXPECT_FLOAT_EQ(defaults.dbgMaxParticleOcc, 23592960.0f);

    // The string resources beside the program, read as GBK.
    EXPECT_STREQ(k3d::_K3DCoreStrings().GetStringRes(2), "显存不足");
    EXPECT_NE(std::strstr(k3d::_K3DCoreStrings().GetStringRes(1), "纹理内存不足"), nullptr);

    // The module instance is the library's load address.
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&getK3DCoreConfig), &info));
    // dladdr finds the shared object that holds the function, and dli_fbase is the address where
    // it was loaded.
    EXPECT_EQ(k3d::_K3DCoreInstance(), info.dli_fbase);
}

TEST(K3DCoreConfig, SettingsFileByTable)
{
    // Each row's expect turns a default record into the wanted one, so whatever it leaves alone
    // must keep its default. In the 31-character row the final 5 is cut off, and 1.5e-29 is read
    // as 1e-29.
    struct Case
    {
        const char* what;
        const char* text; // null: no file
        void (*expect)(K3DCoreConfig&);
    } const cases[] = {
        {"no file", nullptr, [](K3DCoreConfig&) {}},
        {"no section", "[Other]\r\nPerfDbg=5\r\nUseJpgTex=1\r\n", [](K3DCoreConfig&) {}},
        {"every key",
         "[K3DCore]\r\nPerfDbg=3\r\nMaxActErrorForBlend=0.25\r\nLogToFile=0\r\nActBlendReAlignLastResult=0\r\n"
         "UseJpgTex=1\r\n",
         [](K3DCoreConfig& c) {
             // The three flags are the reverse of their defaults and 0.25 differs from 0.06, so a
             // key that was not read would show.
             c.PerfDbg = 3;
             c.MaxActErrorForBlend = 0.25f;
             c.LogToFile = false;
             c.ActBlendReAlignLastResult = false;
             c.UseJpgTex = true;
         }},
        {"section and keys in any case", "[k3dcore]\nperfdbg=3\n", [](K3DCoreConfig& c) { c.PerfDbg = 3; }},
        {"no number", "[K3DCore]\nMaxActErrorForBlend=abc\n", [](K3DCoreConfig& c) { c.MaxActErrorForBlend = 0.0f; }},
        {"an empty value", "[K3DCore]\nMaxActErrorForBlend=\n",
         [](K3DCoreConfig& c) { c.MaxActErrorForBlend = 0.0f; }},
        {"a number with a tail", "[K3DCore]\nMaxActErrorForBlend=1.5e-1x\n",
         [](K3DCoreConfig& c) { c.MaxActErrorForBlend = 0.15f; }},
        {"31 characters are read", "[K3DCore]\nMaxActErrorForBlend=0.000000000000000000000000000015\n",
         [](K3DCoreConfig& c) { c.MaxActErrorForBlend = 1e-29f; }},
        {"minus one is true", "[K3DCore]\nUseJpgTex=-1\nLogToFile=-1\n", [](K3DCoreConfig& c) { c.UseJpgTex = true; }},
        {"a negative level", "[K3DCore]\nPerfDbg=-2\n", [](K3DCoreConfig& c) { c.PerfDbg = -2; }},
        {"debug switches are not settings", "[K3DCore]\ndbgLoadTex=0\ndbgSlerpAction=0\n", [](K3DCoreConfig&) {}},
    };
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("k3dcore_config_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path ini = folder / "K3DCore.ini";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The file of the row before must go, or the row with null text would read it. Removing a
        // file that does not exist is no error.
        fs::remove(ini);
        // The temporary stream is closed at the end of its statement, so the text is on disk
        // before it is read. Binary mode writes the line ends just as the row gives them.
        if (c.text)
            std::ofstream(ini, std::ios::binary) << c.text;
        K3DCoreConfig got;
        k3d::_ReadK3DCoreConfig(ini.c_str(), got);
        K3DCoreConfig expected;
        c.expect(expected);
        // The five settings are compared one by one so that a failure names the field; SameRecord
        // then adds the debug fields, which no row may change.
        EXPECT_EQ(got.PerfDbg, expected.PerfDbg);
        EXPECT_FLOAT_EQ(got.MaxActErrorForBlend, expected.MaxActErrorForBlend);
        EXPECT_EQ(got.LogToFile, expected.LogToFile);
        EXPECT_EQ(got.ActBlendReAlignLastResult, expected.ActBlendReAlignLastResult);
        EXPECT_EQ(got.UseJpgTex, expected.UseJpgTex);
        EXPECT_TRUE(SameRecord(got, expected));
    }
    fs::remove_all(folder);
}
