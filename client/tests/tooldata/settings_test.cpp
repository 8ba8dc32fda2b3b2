// The script tools' client settings from gml: every getter and saver on its
// field of the settings file (in the temporary folder, with the set_default
// presets of the fixture GameUI.mdb), the resets, the display-mode and
// anisotropy lists of the Direct3D 9 layer, and the live volumes and test
// sound through the sound manager.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "d3d9layer.h"
#include "gamelib/config/myconfig.h"
#include "gamestatic/gamestatic3d.h"
#include "lm3dtestwindow.h"
#include "scripttools/scripttools.h"
#include "soundmgr.h"
#include "start/kscclasses.h"
#include "tooldatafixture.h"

namespace
{
using tooldata::ToolTree;
using tooldata::world;

// Runs gml calls on a ScriptTools object named t and compares the script's answers with the fields
// stored in ksconfig.dat and with live client state. The Settings fixture starts each test without
// a settings file or cached record, and its integer and text helpers wrap a call into a script for
// window A. Resolutions adds a null Direct3D 9 adapter with chosen modes, KeepingSoundMgr records
// sound requests, and AnisotropyLevels opens its own device window. The cached record, the display
// settings, the Direct3D backend and g_SoundMgr are shared by the whole process, so whatever a
// test changes there has to be put back.
std::string configFile()
{
    return world().root + "ksconfig.dat";
}

// Reads one little-endian 32-bit field straight from the file, past the cached record. A missing
// file reads as an empty string and so fails the size check like a truncated one; both give
// -999999, which no test expects as a value. The offset itself is not checked and must leave four
// bytes before kFileSize.
int32_t fileField(int offset)
{
    const std::string bytes = tooldata::readFile(configFile());
    if (bytes.size() != size_t(Myconfig::kFileSize))
        return -999999;
    return ksc::readLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

class Settings : public ToolTree
{
protected:
    void SetUp() override
    {
        ToolTree::SetUp();
        // The cached record and the file have to go together: with either one left, values saved
        // by an earlier test could be read again.
        Myconfig::DropInstance();
        std::filesystem::remove(configFile());
        CGameStatic_3d::ResetDEConfig();
        run("t = new ScriptTools;");
    }
    void TearDown() override
    {
        // The tree goes first, so the script objects are gone before the settings they work on are
        // reset.
        ToolTree::TearDown();
        Myconfig::DropInstance();
        std::filesystem::remove(configFile());
        CGameStatic_3d::ResetDEConfig();
        D3D9NullReset();
    }
    // The call is given without object or semicolon: integer("GetShadow()") runs "return
    // t.GetShadow();". An empty result fails the test and gives -999999.
    long integer(const std::string& call) { return runLong("return t." + call + ";"); }
    std::string text(const std::string& call) { return runText("return t." + call + ";"); }
};

TEST_F(Settings, EachSaverWritesItsFieldAndItsGetterReadsItBack)
{
    struct Pair
    {
        const char* name;
        int offset;
    };
    // Byte offsets of the fields in the file. JoySimMSpeed and TestValue both name offset 1484;
    // this works because each pair is saved and checked before the next one is saved.
    static const Pair pairs[] = {
        {"Resolution", 260},
        {"FullScreen", 264},
        {"AntialiasingLevel", 268},
        {"AnisotropicLevel", 272},
        {"Shadow", 276},
        {"DepthBlur", 280},
        {"SndNum", 544},
        {"MusicNum", 548},
        {"SndOn", 552},
        {"MusicOn", 556},
        {"EnvironSndOn", 560},
        {"Effect", 564},
        {"ViewMaxNum", 1416},
        {"ViewDistance", 1420},
        {"ShowHelp", 1424},
        {"ShowSelfName", 1428},
        {"ShowMonsterName", 1432},
        {"ShowOtherPlayer", 1436},
        {"SceneEffect", 1440},
        {"SimpleSet", 1444},
        {"PKOpen", 1448},
        {"3DType", 1452},
        {"Pz_EyeDistance", 1456},
        {"Pz_FocusDistance", 1460},
        {"Pz_UiEyeDistance", 1464},
        {"Color_EyeDistance", 1468},
        {"Color_FocusDistance", 1472},
        {"Color_UiEyeDistance", 1476},
        {"Color_LeftEyeColor", 1480},
        {"JoySimMSpeed", 1484},
        {"FightNumShow", 1488},
        {"AutoPick", 1492},
        {"TestValue", 1484},
    };
    int value = 9000;
    for (const Pair& p : pairs)
    {
        // A different number for each pair, from 9001 for Resolution to 9033 for TestValue, so a
        // getter that reads another pair's field cannot pass by chance. None is 0, which
        // GetResolution would replace.
        ++value;
        const std::string name = p.name;
        // A saver returns nothing, so the script's result must be empty.
        EXPECT_FALSE(run("t.Save" + name + "(" + std::to_string(value) + ");")) << name;
        EXPECT_EQ(fileField(p.offset), value) << name;
        EXPECT_EQ(integer("Get" + name + "()"), value) << name;
        // The file holds what the record holds: read afresh it answers the
        // same.
        Myconfig::DropInstance();
        EXPECT_EQ(integer("Get" + name + "()"), value) << name;
    }
}

TEST_F(Settings, ASaverWithoutAValueIsAnErrorAndChangesNothing)
{
    // The native object is called directly, so that the error value returned by fun can be
    // examined for each name.
    auto* tools = dynamic_cast<ScriptTools*>(windowA->getObjectOfValue("t"));
    ASSERT_NE(tools, nullptr);
    script::ARGS none;
    for (const char* name : {"SaveShadow", "SaveResolution", "SaveTestValue", "SaveViewMaxNum", "ResetConfig",
                             "SetViewMaxNum", "SetMusicVol", "TestPlayLoopsSnd", "GetCamValue"})
        EXPECT_TRUE(tools->fun(name, none).isError()) << name;
    script::ARGS three;
    // SaveCamValue needs all four camera values; three are refused just like none.
    for (long v : {1L, 2L, 3L})
        three.add(v);
    EXPECT_TRUE(tools->fun("SaveCamValue", three).isError());
    // SetUp removed the file, so its absence shows that no refused call got as far as saving.
    EXPECT_FALSE(std::filesystem::exists(configFile()));
}

// A resolution is one number, width * 10000 + height: 1024 * 10000 + 768 = 10240768. The getter
// does more than replace a stored 0 in its answer; it also writes the replacement to the file,
// which is why the field is read before and after the call.
TEST_F(Settings, AStoredResolutionOfZeroReadsAndIsSavedAs1024By768)
{
    run("t.SaveResolution(0);");
    ASSERT_EQ(fileField(260), 0);
    EXPECT_EQ(integer("GetResolution()"), 10240768);
    EXPECT_EQ(fileField(260), 10240768);
}

// Two names for one stored value, checked in both directions: 7 saved under one name is read under
// the other, then 4 the other way round.
TEST_F(Settings, TheTestValueIsTheJoystickMouseSpeed)
{
    run("t.SaveTestValue(7);");
    EXPECT_EQ(integer("GetJoySimMSpeed()"), 7);
    run("t.SaveJoySimMSpeed(4);");
    EXPECT_EQ(integer("GetTestValue()"), 4);
}

// The four values lie side by side from offset 1396, so index 3 is at 1396 + 4 * 3 = 1408 and
// holds 14. An index below 0 or above 3 answers value 0, here 11, and gives no error.
TEST_F(Settings, CameraValuesAreSavedTogetherAndAnIndexOutsideReadsTheFirst)
{
    run("t.SaveCamValue(11, 12, 13, 14);");
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(integer("GetCamValue(" + std::to_string(i) + ")"), 11 + i);
        EXPECT_EQ(fileField(1396 + 4 * i), 11 + i);
    }
    for (const char* index : {"4", "-1", "1000"})
        EXPECT_EQ(integer(std::string("GetCamValue(") + index + ")"), 11) << index;
}

TEST_F(Settings, AResetToAnUnknownPresetKeepsTheFieldsWithoutADefault)
{
    // Every field away from its default first.
    run("t.SaveShowHelp(42); t.SaveShowSelfName(43); t.SaveShowMonsterName(44); t.SaveShowOtherPlayer(45);"
        "t.SaveSceneEffect(46); t.SaveShadow(9); t.SaveSndNum(9); t.SaveEffect(9); t.SaveCamValue(9, 9, 9, "
        "9);"
        "t.SaveViewMaxNum(9); t.SaveJoySimMSpeed(9); t.SaveResolution(9); t.Save3DType(9); "
        "t.SaveAutoPick(9);");
    // No row of set_default has the key 999, so the built-in values apply.
    run("t.ResetConfig(999);");
    struct Case
    {
        const char* getter;
        long value;
    };
    // The first five fields keep 42 to 46 because they have no built-in default. The others that
    // were set to 9 move to theirs, for example Shadow from 9 to 1 and SndNum from 9 to -1.
    // SimpleSet, PKOpen and MusicOn were not changed beforehand and only show their value after
    // the reset.
    for (const Case& c :
         {Case{"GetShowHelp()", 42}, Case{"GetShowSelfName()", 43}, Case{"GetShowMonsterName()", 44},
          Case{"GetShowOtherPlayer()", 45}, Case{"GetSceneEffect()", 46}, Case{"GetResolution()", 10240768},
          Case{"GetShadow()", 1}, Case{"GetSndNum()", -1}, Case{"GetEffect()", 2}, Case{"GetCamValue(2)", 5},
          Case{"GetViewMaxNum()", 5}, Case{"GetJoySimMSpeed()", 3}, Case{"Get3DType()", 0},
          Case{"GetAutoPick()", 1}, Case{"GetSimpleSet()", 10}, Case{"GetPKOpen()", 1},
          Case{"GetMusicOn()", 1}})
        EXPECT_EQ(integer(c.getter), c.value) << c.getter;
    // Saved at once.
    EXPECT_EQ(fileField(1424), 42);
    EXPECT_EQ(fileField(276), 1);

    // A preset of the table gives its columns.
    run("t.ResetConfig(2);");
    // Preset 2 is found in the table, so its columns replace the built-in values: 1280 * 10000 +
    // 720 = 12800720, and Shadow becomes 2 where the unknown preset gave 1.
    EXPECT_EQ(integer("GetResolution()"), 12800720);
    EXPECT_EQ(integer("GetShadow()"), 2);
    EXPECT_EQ(integer("GetCamValue(3)"), 6);
    EXPECT_EQ(fileField(260), 12800720);
}

TEST_F(Settings, TheShownCountAndViewDistanceReachTheDisplaySettings)
{
    // Saving the distance also updates the running display settings, with no separate Set call.
    run("t.SaveViewDistance(8);");
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().distanceLimit, 8);
    run("t.SetViewMaxNum(3);");
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().countLimit, 3);
    // Only the running client's: the record keeps its own.
    EXPECT_EQ(integer("GetViewMaxNum()"), 109);

    // Saving the count runs the screen's SetViewMaxNum.
    screen->lml("var told = 0; void SetViewMaxNum() { told = told + 1; }");
    // The function is defined on the screen while the saver runs in window A, so the counter shows
    // that the call reaches the screen's script, and does so once per save.
    run("t.SaveViewMaxNum(6);");
    script::VREF told = screen->lml("return told;");
    ASSERT_TRUE(told);
    EXPECT_EQ(told->to_long(), 1);
    EXPECT_EQ(fileField(1416), 6);
}

TEST_F(Settings, TheConfigFileExistsOnceSomethingWasSaved)
{
    // Creating t and asking for the file must not create it; only a save does.
    EXPECT_EQ(integer("IsConfigFileExist()"), 0);
    run("t.SaveShadow(0);");
    EXPECT_EQ(integer("IsConfigFileExist()"), 1);
}

// The display sizes the settings panel offers, from the layer's adapter 0.
class Resolutions : public Settings
{
protected:
    void SetUp() override
    {
        Settings::SetUp();
        m_old = D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9NullReset();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the null layer is cleared while it is still the chosen backend,
        // then the earlier backend returns.
        D3D9NullReset();
        D3D9SetBackend(m_old);
        Settings::TearDown();
    }
    void useModes(const std::vector<D3DDISPLAYMODE>& modes,
                  D3DDISPLAYMODE current = {1024, 768, 60, D3DFMT_X8R8G8B8})
    {
        // Starts from the null layer's default adapters and replaces only the modes and current
        // mode of adapter 0, leaving the rest of the description valid.
        D3D9AdapterDescription d = D3D9NullDefaultAdapters();
        d.adapters[0].modes = modes;
        d.adapters[0].currentMode = current;
        D3D9NullSetAdapters(d);
    }
    // 1024 x 768, 1280 x 720 and 1280 x 1024 at 60 and 75 Hz, then 800 x 600.
    static std::vector<D3DDISPLAYMODE> usualModes()
    {
        std::vector<D3DDISPLAYMODE> modes;
        for (const auto& [w, h] : {std::pair<UINT, UINT>{1024, 768}, {1280, 720}, {1280, 1024}})
            for (UINT rate : {60u, 75u})
                modes.push_back({w, h, rate, D3DFMT_X8R8G8B8});
        modes.push_back({800, 600, 60, D3DFMT_X8R8G8B8});
        return modes;
    }
    D3D9_BACKEND m_old = D3D9_BACKEND_AUTO;
};

TEST_F(Resolutions, SizesFrom1024By768AreOfferedOnceWhileTheirRatesFollowEachOther)
{
    struct Case
    {
        const char* what;
        std::vector<D3DDISPLAYMODE> modes;
        const char* offered;
    };
    const D3DFORMAT x = D3DFMT_X8R8G8B8;
    // A mode is offered if it is at least 1024 wide, at least 768 high and in the X8R8G8B8 format;
    // 1280 x 720 fails on height, 1000 x 800 on width. A size is dropped as a repeat only when it
    // equals the one offered just before it, so 1024 x 768 appears twice when 1600 x 1200 stands
    // between. Each entry ends with a comma.
    const Case cases[] = {
        {"a display of the usual sizes", usualModes(), "10240768,12801024,"},
        {"narrow or low sizes",
         {{800, 600, 60, x}, {1280, 720, 60, x}, {1000, 800, 60, x}, {1024, 767, 60, x}},
         ""},
        {"a size again after another",
         {{1024, 768, 60, x}, {1600, 1200, 60, x}, {1024, 768, 85, x}},
         "10240768,16001200,10240768,"},
        {"another format", {{1024, 768, 60, D3DFMT_R5G6B5}, {1280, 1024, 60, x}}, "12801024,"},
        {"no modes", {}, ""},
    };
    for (const Case& c : cases)
    {
        useModes(c.modes);
        EXPECT_EQ(text("GetAllResolution()"), c.offered) << c.what;
    }
}

TEST_F(Resolutions, TheCurrentSizeIsTheAdaptersModeOr1024By768WithoutDirect3D)
{
    useModes(usualModes(), {1280, 1024, 75, D3DFMT_X8R8G8B8});
    EXPECT_EQ(integer("GetCurResolution()"), 12801024);
    // With Direct3D creation failing, the current size falls back to 1024 x 768, while the list
    // has no fallback and stays empty.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_DIRECT3D, -1);
    EXPECT_EQ(integer("GetCurResolution()"), 10240768);
    EXPECT_EQ(text("GetAllResolution()"), "");
}

// A sound manager that keeps what it is asked.
class KeepingSoundMgr : public C3DSoundMgr
{
public:
    // Callers fill in this one shared block before they play or set a volume, so it must be the
    // same object on every call.
    LM3D_SndParam* GetSndParam() override { return &param; }
    DS3DBUFFER* GetDefault3DBuffer() override { return nullptr; }
    DS3DLISTENER* GetListener() override { return nullptr; }
    int ApplyListener() override { return 0; }
    // Loop count and window are copied out of param at the moment of the call, because a later
    // request may overwrite them.
    int64_t PlaySnd(const char* file, Item* owner, SX_FX_EnvReverb*) override
    {
        played.push_back({file ? file : "", owner, param.nLoop, param.hWnd});
        return 1;
    }
    int64_t PlayMedia(const char*, Item*, int, uint32_t, int64_t) override { return 0; }
    void StopSnd(int64_t, Item*) override {}
    int StopMedia(int64_t, Item*) override { return 0; }
    void StopAllMedia() override {}
    void FinalCleanup() override {}
    void ReleaseFreeSnd() override {}
    void CommitListener() override {}
    void SetMaxVolume(float volume, int which) override { volumes.push_back({volume, which, param.hWnd}); }
    void SetMediaVolume(int64_t, float) override {}
    int GetDuration(int64_t, int) override { return 0; }
    SX_AutoSndMgr* GetAutoSndMgr() override { return nullptr; }

    struct Volume
    {
        float volume;
        int kind;
        HWND window;
    };
    struct Play
    {
        std::string file;
        Item* owner;
        int32_t loop;
        HWND window;
    };
    LM3D_SndParam param;
    std::vector<Volume> volumes;
    std::vector<Play> played;
};

TEST_F(Settings, LiveVolumesAndTheTestSoundGoThroughTheSoundManager)
{
    C3DSoundMgr* const old = g_SoundMgr;
    g_SoundMgr = nullptr;
    // Without a sound manager nothing happens.
    EXPECT_FALSE(run("t.SetMusicVol(0.5); t.SetSndVol(0.5); t.TestPlayLoopsSnd(\"a.wav\");"));

    KeepingSoundMgr mgr;
    g_SoundMgr = &mgr;
    run("t.SetMusicVol(0.5); t.SetSndVol(0.25); t.TestPlayLoopsSnd(\"loop.wav\");");
    // Restored before the first ASSERT, which could leave the test early and let the global point
    // at the destroyed local mgr.
    g_SoundMgr = old;
    ASSERT_EQ(mgr.volumes.size(), 2u);
    EXPECT_FLOAT_EQ(mgr.volumes[0].volume, 0.5f);
    // Kind 0 is the music volume and kind 1 the sound volume, in the order the script set them.
    EXPECT_EQ(mgr.volumes[0].kind, 0);
    EXPECT_FLOAT_EQ(mgr.volumes[1].volume, 0.25f);
    EXPECT_EQ(mgr.volumes[1].kind, 1);
    EXPECT_EQ(mgr.volumes[0].window, windowA->getHWnd());
    ASSERT_EQ(mgr.played.size(), 1u);
    EXPECT_EQ(mgr.played[0].file, "loop.wav");
    EXPECT_EQ(mgr.played[0].owner, windowA->getObjectOfValue("t"));
    EXPECT_EQ(mgr.played[0].loop, -1);
    // The panels save the values themselves: the record is not written.
    EXPECT_FALSE(std::filesystem::exists(configFile()));
}

// The anisotropy levels of the 3D device's capabilities.
class AnisotropyLevels : public lm3dtest::DeviceWindow
{
protected:
    // This fixture does not derive from ToolTree, so it has to create the data world and register
    // the script classes itself.
    static void SetUpTestSuite()
    {
        world();
        lumo2::registerPluginClasses(ksc::builtClasses());
    }
    std::string levels()
    {
        script::VREF r = window->lml("var t = new ScriptTools; return t.GetAllAnisotropicLevel();");
        return r ? std::string(r->to_string()) : "<none>";
    }
};

TEST_F(AnisotropyLevels, HalfTheDevicesMaximumAnisotropyOrOnlyZeroWithoutADevice)
{
    Open(640, 480, -1, 0, false);
    ASSERT_EQ(LM3D_Device::GetDevice(), nullptr);
    EXPECT_EQ(levels(), "0");
    // Called by hand to close the window without a device, so that Open can run a second time
    // within the test.
    TearDown();
    // The null device reports a maximum anisotropy of 16.
    Open();
    ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
    // The expected list depends on this maximum: 16 / 2 = 8, hence the levels 0 to 8.
    ASSERT_EQ(LM3D_Device::GetDevice()->GetCaps().MaxAnisotropy, 16u);
    EXPECT_EQ(levels(), "0,1,2,3,4,5,6,7,8");
}
} // namespace
