// String-resource dictionaries: numbered files in both encodings, the
// entry scanner and its escapes, failed loads, and the translation rules.
#include <gtest/gtest.h>

#include <string>

#include "qfxmodule.h"
#include "stringresmgr.h"
#include "xml_test_util.h"

using texttest::TempDir;
using texttest::Utf16Bytes;

namespace
{
bool LoadBlock(StringResMgr& mgr, const std::string& block)
{
    return mgr.LoadStringResFromMemory(block.data(), int(block.size()));
}

bool LoadDic(const std::string& block)
{
    return _qfxLoadStringResDic(block.data(), int(block.size()));
}

// The StringRes folder of a fixture, set for the test's length.
class StringResFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(m_dir.path + "/StringRes");
        _qfxSetStringResFolder((m_dir.path + "/StringRes").c_str());
    }
    void TearDown() override { _qfxSetStringResFolder(nullptr); }
    std::string Put(const std::string& name, const std::string& bytes)
    {
        return m_dir.Put("StringRes/" + name, bytes);
    }
    TempDir m_dir;
};
} // namespace

TEST(StringResMgr, EntriesAndEscapes)
{
    StringResMgr mgr;
    ASSERT_TRUE(LoadBlock(mgr, "10 Hello\r\n"
                               "11 two\\tparts\r\n"
                               "5 a\\rb\\nc\r\n"
                               "6 back\\\\slash \\q\r\n"
                               "7   spaced  \r\n"
                               "8 cut\\0here\r\n"
                               "9 \x81\\n \\中n\r\n"
                               "13 取消\\n\r\n"
                               "12ab id is twelve\r\n"
                               "-3 minus skipped\r\n"
                               "no digits here\r\n"
                               "77\r\n"
                               "words 40 after words\r\n"
                               "10 replaced\r\n"));
    struct Case
    {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {10, "replaced"},
        {11, "two\tparts"},
        {5, "a\nb\nc"}, // \r gives a line feed too
        {6, "back\\slash q"},
        {7, "  spaced  "},
        {8, "cut"},
        // A trail byte that is a backslash stays; a character after a
        // backslash stands for itself.
        {9, "\x81\\n 中n"},
        // The escape follows a character whose trail byte (0xFB) lies in
        // the lead range.
        {13, "取消\n"},
        {12, "id is twelve"},
        {3, "minus skipped"},
        {40, "after words"},
        {77, ""},
        {1, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(mgr.GetStringRes(c.id), c.text) << c.id;
}

TEST(StringResMgr, TextStillOpenAtTheEndIsNotStored)
{
    StringResMgr mgr;
    EXPECT_FALSE(LoadBlock(mgr, "1 abc"));
    EXPECT_STREQ(mgr.GetStringRes(1), "");
    EXPECT_TRUE(LoadBlock(mgr, std::string("1 abc\0", 6)));
    EXPECT_STREQ(mgr.GetStringRes(1), "abc");
}

TEST(StringResMgr, FailedLoadsKeepTheContentAnEmptyScanReplacesIt)
{
    StringResMgr mgr;
    ASSERT_TRUE(LoadBlock(mgr, "1 one\r\n"));
    const char* one = mgr.GetStringRes(1);
    EXPECT_FALSE(LoadBlock(mgr, "2 "));
    EXPECT_FALSE(mgr.LoadStringResFromMemory(nullptr, 10));
    EXPECT_FALSE(mgr.LoadStringRes("/nonexistent/StringRes/x.txt"));
    TempDir dir;
    EXPECT_FALSE(mgr.LoadStringRes(dir.Put("empty.txt", "").c_str()));
    EXPECT_EQ(mgr.GetStringRes(1), one);
    EXPECT_STREQ(one, "one");

    EXPECT_FALSE(LoadBlock(mgr, "no entries at all\r\n"));
    EXPECT_STREQ(mgr.GetStringRes(1), "");
}

TEST_F(StringResFolder, BothEncodingsGiveTheSameEntries)
{
    const std::u16string text = u"1 确定\r\n2 取消\\n按钮\r\n30 \"引号\" and \\\\\r\n4 last line";
    const std::string gbk = "1 确定\r\n2 取消\\n按钮\r\n30 \"引号\" and \\\\\r\n4 last line";
    Put("ansi.txt", gbk);
    Put("wide.txt", "\xFF\xFE" + Utf16Bytes(text));

    StringResMgr ansi, wide;
    ASSERT_TRUE(ansi.LoadStringRes((_qfxGetStringResFolder() + "ansi.txt").c_str()));
    ASSERT_TRUE(wide.LoadStringRes((_qfxGetStringResFolder() + "wide.txt").c_str()));
    for (int id : {1, 2, 30, 4, 5})
        EXPECT_STREQ(ansi.GetStringRes(id), wide.GetStringRes(id)) << id;
    EXPECT_STREQ(ansi.GetStringRes(2), "取消\n按钮");
    EXPECT_STREQ(ansi.GetStringRes(4), "last line");

    // Libraries name their file with backslashes and in any letter case.
    StringResMgr byWindowsName;
    EXPECT_TRUE(byWindowsName.LoadStringRes((m_dir.path + "\\stringres\\ANSI.txt").c_str()));
    EXPECT_STREQ(byWindowsName.GetStringRes(1), "确定");
}

TEST_F(StringResFolder, LineFeedOnlyFilesHoldOneEntry)
{
    const std::string path = Put("lf.txt", "1 a\n2 b\n");
    StringResMgr mgr;
    ASSERT_TRUE(mgr.LoadStringRes(path.c_str()));
    EXPECT_STREQ(mgr.GetStringRes(1), "a\n2 b\n");
    EXPECT_STREQ(mgr.GetStringRes(2), "");
}

TEST(StringResFolderDefault, BesideTheProgramUnlessSet)
{
    _qfxSetStringResFolder(nullptr);
    EXPECT_EQ(_qfxGetStringResFolder(), qfxGetProgramFolder() + "StringRes/");
    _qfxSetStringResFolder("/data/res");
    EXPECT_EQ(_qfxGetStringResFolder(), "/data/res/");
    _qfxSetStringResFolder("");
    EXPECT_EQ(_qfxGetStringResFolder(), qfxGetProgramFolder() + "StringRes/");
}

TEST(StringResDic, PairsOfLinesAndTheirTranslations)
{
    EXPECT_TRUE(LoadDic("\r\n\r\nDicOpen\r\n打开\r\n"
                        "Dic\\Save\r\n\\保存\r\n"
                        "DicEmpty\r\n\r\n"
                        "DicAfterEmpty\r\nnext\r\n"
                        "DicSlashes\r\na\\b\\\\c\r\n"
                        "DicTrail\r\n\x81\\x\r\n"
                        "Dic\x81\\Key\r\n取消\\n\r\n"
                        "A\r\nnever\r\n"
                        "DicLast\r\nno line end"));
    struct Case
    {
        const char* text;
        const char* translation;
    };
    const Case cases[] = {
        {"DicOpen", "打开"},
        {"DicSave", "保存"}, // backslashes leave the key, and the start of a value
        {"DicEmpty", ""},
        {"DicAfterEmpty", "next"},
        {"DicSlashes", "abc"},
        {"DicTrail", "\x81\\x"},   // a trail byte that is a backslash stays
        {"Dic\x81\\Key", "取消n"}, // in keys too; one after a whole character goes
        {"A", "A"},                // one-character texts are not translated
        {"", ""},
        {"DicLast", "no line end"},
        {"DicMissing", "DicMissing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_qfxGetStringResByStrA(c.text), c.translation) << c.text;
    EXPECT_EQ(_qfxGetStringResByStrA(nullptr), "");
}

TEST(StringResDic, FirstPairWinsAndLineFeedsAloneAddNothing)
{
    LoadDic("DicTwice\r\nfirst\r\nDicTwice\r\nsecond\r\n");
    LoadDic("DicTwice\r\nthird\r\n");
    EXPECT_EQ(_qfxGetStringResByStrA("DicTwice"), "first");

    LoadDic("DicLf\nvalue\nDicLf2\nvalue2\n");
    EXPECT_EQ(_qfxGetStringResByStrA("DicLf"), "DicLf");
    EXPECT_EQ(_qfxGetStringResByStrA("DicLf\nvalue"), "DicLf\nvalue");

    // A last key line without a value line adds nothing; one ended by CR LF
    // has an empty value.
    LoadDic("DicDangling");
    EXPECT_EQ(_qfxGetStringResByStrA("DicDangling"), "DicDangling");
    LoadDic("DicEndsLine\r\n");
    EXPECT_EQ(_qfxGetStringResByStrA("DicEndsLine"), "");
    EXPECT_TRUE(_qfxLoadStringResDic(nullptr, 5));
}

TEST(StringResDic, WideTextsAreLookedUpInTheirGbkForm)
{
    LoadDic("宽字符\r\nwide\r\n");
    EXPECT_EQ(_qfxGetStringResByStrW(u"宽字符"), "wide");
    EXPECT_EQ(_qfxGetStringResByStrW(u"未知"), "未知");

    // Beyond 1023 bytes the text is cut, never inside a double-byte
    // character: "ab" and 510 whole characters make 1022 bytes.
    std::u16string longText = u"ab";
    std::string cut = "ab";
    for (int i = 0; i < 600; ++i)
    {
        longText += u"中";
        if (i < 510)
            cut += "中";
    }
    ASSERT_EQ(cut.size(), 1022u);
    LoadDic(cut + "\r\nshortened\r\n");
    EXPECT_EQ(_qfxGetStringResByStrW(longText.c_str()), "shortened");
}
