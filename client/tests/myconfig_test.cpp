// The settings record: loading, the defaults with their preset row, the
// one-time import of "config.ini", saving whole files only, and DisplaySet
// from gml.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gameuidb.h"
#include "gamelib/config/myconfig.h"
#include "interface/displayset/displayset.h"
#include "item/itemtest.h"
#include "keeping_probe.h"
#include "start/kscclasses.h"

namespace
{
using gameuidb::readFile;
using gameuidb::world;
using gameuidb::writeFile;

std::string configFile()
{
    return world().root + "ksconfig.dat";
}
std::string iniFile()
{
    return world().root + "config.ini";
}

// A whole file of the given version whose fields all hold 7 (the account
// "saved").
std::string fileOfVersion(int version)
{
    Myconfig c;
    std::memset(&c, 0, sizeof c);
    int32_t* words = reinterpret_cast<int32_t*>(&c);
    for (size_t i = 0; i < sizeof c / 4; ++i)
        words[i] = 7;
    // The fill left 7s in the account's bytes too, and strcpy stops at its own terminator.
    // Clearing all of them keeps the bytes after "saved" zero, so two files built here compare
    // equal byte for byte.
    std::memset(c.m_szDefaultAccount, 0, sizeof c.m_szDefaultAccount);
    std::strcpy(c.m_szDefaultAccount, "saved");
    c.m_iVersion = version;
    // Encode writes through a bare pointer, so the string must already have its full size.
    std::string bytes(Myconfig::kFileSize, '\0');
    c.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

// Both the record in memory and its two files are dropped before and after each test. GetInstance
// hands out the same object until DropInstance, so a test that skipped the drop would see the
// fields of an earlier one and not what is on disk.
class MyconfigTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The settings live beside the world's runtime folder.
        File::SetLumoDllPathForTest(world().runtime.c_str());
        Myconfig::DropInstance();
        std::filesystem::remove(configFile());
        std::filesystem::remove(iniFile());
    }
    void TearDown() override
    {
        Myconfig::DropInstance();
        std::filesystem::remove(configFile());
        std::filesystem::remove(iniFile());
    }
};

// Preset row 1 of the fixture: column c holds 100 + c (resolution 8000600).
void expectPresetOne(const Myconfig& c)
{
    EXPECT_EQ(c.m_iVersion, 1022);
    EXPECT_EQ(c.m_iResolution, 8000600);
    EXPECT_EQ(c.m_iAntialiasingLevel, 102);
    EXPECT_EQ(c.m_iAnisotropicLevel, 103);
    EXPECT_EQ(c.m_iShadow, 104);
    EXPECT_EQ(c.m_iMusicOn, 105);
    EXPECT_EQ(c.m_iMusicNum, 106);
    EXPECT_EQ(c.m_iSndOn, 107);
    EXPECT_EQ(c.m_iSndNum, 108);
    EXPECT_EQ(c.m_iViewMaxNum, 109);
    EXPECT_EQ(c.m_iViewDistance, 110);
    // The four camera values are columns 11 to 14, hence 111 to 114.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.m_iCamValue[i], 111 + i);
    EXPECT_EQ(c.m_iFullScreen, 115);
    EXPECT_EQ(c.m_iDepthBlur, 116);
    EXPECT_EQ(c.m_iEffectLv, 117);
    EXPECT_EQ(c.m_iShowHelp, 118);
    EXPECT_EQ(c.m_iShowSelfName, 119);
    EXPECT_EQ(c.m_iShowMonsterName, 120);
    EXPECT_EQ(c.m_iShowOtherPlayer, 121);
    EXPECT_EQ(c.m_iSceneEffect, 122);
    EXPECT_EQ(c.m_iJoySimMSpeed, 123);
    EXPECT_EQ(c.m_iEnvironSndOn, 124);
    EXPECT_EQ(c.m_iSimpleSet, 125);
    EXPECT_EQ(c.m_iPKOpen, 126);
    // The literals no column overrides.
    EXPECT_EQ(c.m_szDefaultAccount[0], 0);
    EXPECT_EQ(c.m_iSaveName, 0);
    EXPECT_EQ(c.m_iClientVersion, -1);
    EXPECT_EQ(c.m_i3DType, 0);
    EXPECT_EQ(c.m_iPzEyeDistance, 8);
    EXPECT_EQ(c.m_iPzFocusDistance, 40);
    EXPECT_EQ(c.m_iPzUiEyeDistance, 0);
    EXPECT_EQ(c.m_iColorEyeDistance, 8);
    EXPECT_EQ(c.m_iColorFocusDistance, 40);
    EXPECT_EQ(c.m_iColorUiEyeDistance, 0);
    EXPECT_EQ(c.m_iColorLeftEyeColor, 1);
    EXPECT_EQ(c.m_iFightNumShow, 1);
    EXPECT_EQ(c.m_iAutoPick, 1);
    EXPECT_EQ(c.IsKeyConfigEmpty(), 1);
}

// The first two cases miss the size of 1,496 bytes by one on either side; the third has the right
// size and fails by its version alone. The rejected files hold 7s, so a field loaded from them
// would not match the preset row.
TEST_F(MyconfigTest, AFileOfTheWrongSizeOrVersionIsDeletedAndThePresetRowApplies)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::string v1022 = fileOfVersion(1022);
    const Case cases[] = {
        {"1,495 bytes", v1022.substr(0, 1495)},
        {"1,497 bytes", v1022 + "x"},
        {"version 1021", fileOfVersion(1021)},
        {"no file", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The record of the previous round is still alive, and without the drop GetInstance would
        // return it without looking at the new file.
        Myconfig::DropInstance();
        // Empty bytes stand for no file at all, not for a file of length zero.
        if (!c.bytes.empty())
            writeFile(configFile(), c.bytes);
        Myconfig* record = Myconfig::GetInstance();
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(std::filesystem::exists(configFile()));
        expectPresetOne(*record);
        // Nothing was written yet; the next save writes a whole file.
        EXPECT_EQ(Myconfig::Save(), 1);
        EXPECT_EQ(std::filesystem::file_size(configFile()), 1496u);
        // The save above left a whole file of version 1022. The "no file" case writes nothing of
        // its own and would load that one.
        std::filesystem::remove(configFile());
    }
}

TEST_F(MyconfigTest, AWholeFileOfThisVersionLoadsAsItIs)
{
    writeFile(configFile(), fileOfVersion(1022));
    Myconfig* c = Myconfig::GetInstance();
    EXPECT_EQ(c->m_iVersion, 1022);
    EXPECT_EQ(c->m_iResolution, 7);
    EXPECT_EQ(c->m_iOPListState, 7);
    EXPECT_EQ(c->m_iAutoPick, 7);
    EXPECT_STREQ(c->m_szDefaultAccount, "saved");
    // Loading does not rewrite the file.
    EXPECT_EQ(readFile(configFile()), fileOfVersion(1022));
    EXPECT_EQ(Myconfig::GetInstance(), c);
}

// With no file on disk the record starts from preset row 1, for example m_iShadow 104 and
// m_iPKOpen 126. The call with key 99 must bring both to the literal 1, while fields that have no
// literal keep what is set here.
TEST_F(MyconfigTest, APresetKeyWithoutARowKeepsTheLiteralsAndTheFieldsWithoutOne)
{
    Myconfig* c = Myconfig::GetInstance();
    c->m_iShowHelp = 41;
    c->m_iShowSelfName = 42;
    c->m_iShowMonsterName = 43;
    c->m_iShowOtherPlayer = 44;
    c->m_iSceneEffect = 45;
    c->m_iOPListState = 46;
    // A fill without zeros shows how far the reset reaches: the first byte alone becomes 0, which
    // makes the account an empty string, and bytes 1 to 255 stay 'k'.
    std::memset(c->m_szDefaultAccount, 'k', sizeof c->m_szDefaultAccount);
    c->m_iEffectLv = 0;
    c->m_iSimpleSet = 0;
    c->m_iResolution = 1;
    c->SetDefaultValue(99);
    EXPECT_EQ(c->m_iEffectLv, 2);
    EXPECT_EQ(c->m_iSimpleSet, 10);
    EXPECT_EQ(c->m_iPKOpen, 1);
    EXPECT_EQ(c->m_iResolution, 10240768);
    EXPECT_EQ(c->m_iShadow, 1);
    EXPECT_EQ(c->m_iSndNum, -1);
    EXPECT_EQ(c->m_iCamValue[3], 5);
    EXPECT_EQ(c->m_iViewMaxNum, 5);
    EXPECT_EQ(c->m_iJoySimMSpeed, 3);
    EXPECT_EQ(c->m_iShowHelp, 41);
    EXPECT_EQ(c->m_iShowSelfName, 42);
    EXPECT_EQ(c->m_iShowMonsterName, 43);
    EXPECT_EQ(c->m_iShowOtherPlayer, 44);
    EXPECT_EQ(c->m_iSceneEffect, 45);
    EXPECT_EQ(c->m_iOPListState, 46);
    EXPECT_EQ(c->m_szDefaultAccount[0], 0);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(c->m_szDefaultAccount[i], 'k') << i;
}

TEST_F(MyconfigTest, AnImportFileSettingOnlyTheResolutionChangesOnlyThatAndIsDeleted)
{
    writeFile(configFile(), fileOfVersion(1022));
    writeFile(iniFile(), "[display]\nresolution=8000600\n");
    Myconfig* c = Myconfig::GetInstance();
    EXPECT_FALSE(std::filesystem::exists(iniFile()));
    Myconfig expected;
    expected.Decode(reinterpret_cast<const uint8_t*>(fileOfVersion(1022).data()));
    expected.m_iResolution = 8000600;
    // Comparing the whole record catches a change to any field, not just to those next to the
    // resolution.
    EXPECT_EQ(std::memcmp(c, &expected, sizeof expected), 0);
    // The import reaches the disk with the next save only.
    EXPECT_EQ(readFile(configFile()), fileOfVersion(1022));
}

// One key writes two fields: simpleset=3 turns both m_iSimpleSet and m_iPKOpen from 7 to 3. The
// viewdistance key has no such partner, so m_iViewMaxNum keeps its 7.
TEST_F(MyconfigTest, AnImportedSimpleSetAlsoSetsThePlayerVersusPlayerSwitch)
{
    writeFile(configFile(), fileOfVersion(1022));
    writeFile(iniFile(), "[display]\nsimpleset=3\nviewdistance=9\n");
    Myconfig* c = Myconfig::GetInstance();
    EXPECT_EQ(c->m_iSimpleSet, 3);
    EXPECT_EQ(c->m_iPKOpen, 3);
    EXPECT_EQ(c->m_iViewDistance, 9);
    EXPECT_EQ(c->m_iViewMaxNum, 7);
    EXPECT_FALSE(std::filesystem::exists(iniFile()));
}

// An unset binding is -1, so 0 counts as a binding. Each of the three tables is tried alone, with
// the earlier entry put back to -1 first; otherwise that entry would hide a table the check
// overlooks.
TEST_F(MyconfigTest, KeyConfigIsEmptyUntilOneJoystickBindingIsSet)
{
    Myconfig* c = Myconfig::GetInstance();
    EXPECT_EQ(c->IsKeyConfigEmpty(), 1);
    c->m_ShortcutKeys2[57] = 3;
    EXPECT_EQ(c->IsKeyConfigEmpty(), 0);
    c->m_ShortcutKeys2[57] = -1;
    c->m_JoySimM[5] = 12;
    EXPECT_EQ(c->IsKeyConfigEmpty(), 0);
    c->m_JoySimM[5] = -1;
    c->m_InputKeys[20][1] = 0;
    EXPECT_EQ(c->IsKeyConfigEmpty(), 0);
    c->m_InputKeys[20][1] = -1;
    EXPECT_EQ(c->IsKeyConfigEmpty(), 1);
}

TEST_F(MyconfigTest, SaveWritesEachFieldAtItsOffsetLittleEndianAndLoadsBackEqual)
{
    Myconfig* c = Myconfig::GetInstance();
    c->m_iResolution = 10240768;
    std::strcpy(c->m_szDefaultAccount, "player@one");
    // Four different bytes make the byte order visible: the file must hold 04 03 02 01.
    c->m_iAutoPick = 0x01020304;
    c->m_InputKeys[31][1] = -2;
    c->m_ShortcutKeys[0] = 12045;
    c->m_iCamValue[2] = 77;
    ASSERT_EQ(Myconfig::Save(), 1);
    const std::string bytes = readFile(configFile());
    ASSERT_EQ(bytes.size(), 1496u);
    auto at = [&](size_t offset, size_t n) { return bytes.substr(offset, n); };
    // The length is passed because a string built from the literal alone would end at its first
    // zero byte. Version 1022 is 0x3FE, stored as fe 03 00 00.
    EXPECT_EQ(at(0, 4), std::string("\xfe\x03\x00\x00", 4));
    EXPECT_EQ(at(260, 4), std::string("\x00\x43\x9c\x00", 4));
    EXPECT_EQ(at(284, 11), std::string("player@one\0", 11));
    EXPECT_EQ(at(1492, 4), std::string("\x04\x03\x02\x01", 4));
    // The input keys follow the version at offset 4, two words to a row, so [31][1] lies at 4 +
    // (31 * 2 + 1) * 4 = 256.
    EXPECT_EQ(at(256, 4), std::string("\xfe\xff\xff\xff", 4));
    EXPECT_EQ(at(572, 4), std::string("\x0d\x2f\x00\x00", 4));
    EXPECT_EQ(at(1404, 4), std::string("\x4d\x00\x00\x00", 4));

    // The copy is taken before the drop, as c must not be read after it.
    Myconfig saved = *c;
    Myconfig::DropInstance();
    Myconfig* again = Myconfig::GetInstance();
    EXPECT_EQ(std::memcmp(again, &saved, sizeof saved), 0);
}

TEST_F(MyconfigTest, ASaveWhoseTemporaryFileCannotBeMadeKeepsTheOldFileAndIsTraced)
{
    // A runtime folder of its own, removed once the record knows its path:
    // nothing can be created "beside" it any more.
    const std::string gone = world().root + "gone/";
    // The folder lies directly under the root, so the settings file beside it is the same one
    // configFile() names.
    std::filesystem::create_directories(gone);
    File::SetLumoDllPathForTest(gone.c_str());
    Myconfig* c = Myconfig::GetInstance();
    c->m_iShadow = 3;
    ASSERT_EQ(Myconfig::Save(), 1);
    const std::string before = readFile(configFile());
    ASSERT_EQ(before.size(), 1496u);
    std::filesystem::remove_all(gone);
    // Cleared after the good save, so the lines found below come from the failing one.
    keepingprobe::g_traced.clear();
    c->m_iShadow = 9;
    // Save returns 1 here too: its result does not tell whether the file was written, only the
    // trace does.
    EXPECT_EQ(Myconfig::Save(), 1);
    File::SetLumoDllPathForTest(world().runtime.c_str());
    EXPECT_EQ(readFile(configFile()), before);
    EXPECT_TRUE(keepingprobe::traced("BaseConfig::WriteToFile 打开文件"));
    EXPECT_TRUE(keepingprobe::traced("ksconfig.dat失败"));
}

TEST_F(MyconfigTest, ReadFromFileTakesOnlyAFileOfExactlyTheSize)
{
    const std::string file = world().root + "exact.bin";
    writeFile(file, "abcd");
    char buffer[8] = "-------";
    // The file has four bytes and three are asked for: the call fails and leaves the buffer
    // untouched, with no partial read.
    EXPECT_EQ(BaseConfig::ReadfrmFile(file.c_str(), buffer, 3), 0);
    EXPECT_STREQ(buffer, "-------");
    EXPECT_EQ(BaseConfig::ReadfrmFile(file.c_str(), buffer, 4), 1);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    keepingprobe::g_traced.clear();
    EXPECT_EQ(BaseConfig::ReadfrmFile((world().root + "missing.bin").c_str(), buffer, 4), 0);
    EXPECT_TRUE(keepingprobe::traced("BaseConfig::ReadfrmFile 打开文件"));
    EXPECT_EQ(BaseConfig::WriteToFile(nullptr, buffer, 4), 0);
    std::filesystem::remove(file);
}

TEST_F(MyconfigTest, FileExistenceIsOnlyForFiles)
{
    EXPECT_EQ(IsFileExist(nullptr), 0);
    EXPECT_EQ(IsFileExist(world().root.c_str()), 0);
    EXPECT_EQ(IsFileExist((world().root + "nothing-here").c_str()), 0);
    EXPECT_EQ(IsConfigFilePresent(), 0);
    // One byte is enough, since presence does not depend on the content being a valid record.
    writeFile(configFile(), "x");
    EXPECT_EQ(IsFileExist(configFile().c_str()), 1);
    EXPECT_EQ(IsConfigFilePresent(), 1);
}

class DisplaySetScript : public itemtest::TreeTest
{
protected:
    // The classes must be registered before a script can say "new DisplaySet".
    static void SetUpTestSuite() { lumo2::registerPluginClasses(ksc::builtClasses()); }
    void SetUp() override
    {
        TreeTest::SetUp();
        world();
        Myconfig::DropInstance();
        std::filesystem::remove(configFile());
    }
    void TearDown() override
    {
        // The script objects go first and the record last, so a DisplaySet being collected still
        // finds the record in place.
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        Myconfig::DropInstance();
        std::filesystem::remove(configFile());
    }
    VREF run(const std::string& code) { return windowA->lml(code.c_str()); }
};

TEST_F(DisplaySetScript, ALongAccountIsCutTo255CharactersTracedAndSaved)
{
    keepingprobe::g_traced.clear();
    VREF r = run("d = new DisplaySet; d.SaveDefaultAccounts(\"" + std::string(300, 'a') +
                 "\"); return d.GetDefaultAccounts();");
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r->to_string()), std::string(255, 'a'));
    EXPECT_TRUE(keepingprobe::traced("strcpy 目标buffer空间不足"));
    const std::string bytes = readFile(configFile());
    ASSERT_EQ(bytes.size(), 1496u);
    // The field has 256 bytes, so of 300 characters 255 are kept and the last byte remains the
    // terminator.
    EXPECT_EQ(bytes.substr(284, 256), std::string(255, 'a') + '\0');
}

TEST_F(DisplaySetScript, TheSaveNameFlagRoundTripsThroughTheFile)
{
    run("d = new DisplaySet; d.SetSaveName(1);");
    // Dropping the record forces the getter to load from disk; without it the value would come
    // from memory and prove nothing about the file.
    Myconfig::DropInstance();
    VREF r = run("return d.GetSaveName();");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->to_long(), 1);
    // The flag follows the account: 284 + 256 = 540. This is the low byte of its little-endian
    // word.
    EXPECT_EQ(readFile(configFile())[540], 1);
    run("d.SetSaveName(0);");
    Myconfig::DropInstance();
    EXPECT_EQ(run("return d.GetSaveName();")->to_long(), 0);
}

TEST_F(DisplaySetScript, TooFewArgumentsAreAnError)
{
    run("d = new DisplaySet;");
    auto* d = dynamic_cast<DisplaySet*>(windowA->getObjectOfValue("d"));
    ASSERT_NE(d, nullptr);
    // Calling fun directly gives the test the error result itself.
    script::ARGS none;
    EXPECT_TRUE(d->fun("SaveDefaultAccounts", none).isError());
    EXPECT_TRUE(d->fun("SetSaveName", none).isError());
    // The error comes before any save, so no file appears.
    EXPECT_FALSE(std::filesystem::exists(configFile()));
}
} // namespace
