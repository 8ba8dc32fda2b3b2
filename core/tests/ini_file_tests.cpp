// INI files: reading and merging, comments and escapes, the sorted write,
// typed access, index checks, the wide form and reported write failures.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "qfxinifile.h"
#include "xml_test_util.h"

using qfx_singlebyte::VIniFile;
using texttest::MemStream;
using texttest::S;
using texttest::TempDir;
using texttest::Utf16Bytes;

namespace
{
// Parses text into a new object. The length is passed along, so the parser does not depend on a
// terminating zero, and a result other than 1 fails the calling test without stopping it.
VIniFile Read(const std::string& text)
{
    VIniFile ini;
    EXPECT_EQ(ini.ReadFile(text.data(), text.size()), 1);
    return ini;
}

std::string Written(const VIniFile& ini)
{
    // The stream overload lets tests compare the exact bytes, line ends included, without touching
    // the disk.
    MemStream out;
    EXPECT_EQ(ini.WriteFile(out), 1);
    return out.bytes;
}

// key/name=text for every value, in index order.
std::vector<std::string> Entries(const VIniFile& ini)
{
    // Keys and values are walked by index, so a comparison with this list checks the sort order as
    // well as the contents.
    std::vector<std::string> out;
    for (int k = 0; k < ini.GetNumKeys(); ++k)
        for (int v = 0; v < ini.GetNumValues(k); ++v)
            out.push_back(S(ini.EnumrateKeyName(k)) + "/" + S(ini.EnumrateValueName(k, v)) + "=" +
                          S(ini.GetValue(k, v)));
    return out;
}

// Mixes line ends, blank lines, padded and doubled brackets, a repeated key in other case,
// escapes, and lines that have no '=' or no name. The last line has no line end at all.
const char kSample[] = "top = before any key\r\n"
                       "\r\n"
                       "   \t  \r\n"
                       "  [  Graphics  ]  \r\n"
                       "Width = 800\r\n"
                       "height=600   # pixels\r\n"
                       "[[GRAPHICS]]\r\n"
                       "WIDTH = 1024\r\n"
                       "Title = a\\#b \\\\ c\\tend\r\n"
                       "Lead = \\b spaced\r\n"
                       ";Note = kept as a value\r\n"
                       "#Hash = kept too\r\n"
                       "just some words\r\n"
                       "; a comment line\r\n"
                       "= no name\r\n"
                       "[Empty]\r\n"
                       "\r\n\r\n\r\n"
                       "[Sound]\n"
                       "Volume=0.75\n"
                       "Mute = 0";
} // namespace

TEST(IniRead, LinesKeysValuesAndComments)
{
    VIniFile ini = Read(kSample);
    // Both Graphics headers name one key, so 1024 replaces 800 under the first spelling, Width.
    // Text before a header goes to the key with the empty name. A '#' cuts a value but not a name
    // at the line start, and ';' starts no comment. Lines without '=' or without a name are
    // dropped. In Lead, \b becomes a space and the space after it stays, which gives two.
    EXPECT_EQ(Entries(ini), (std::vector<std::string>{
                                "/top=before any key",
                                "Graphics/#Hash=kept too",
                                "Graphics/;Note=kept as a value",
                                "Graphics/height=600",
                                "Graphics/Lead=  spaced",
                                "Graphics/Title=a#b \\ c\tend",
                                "Graphics/Width=1024",
                                "Sound/Mute=0",
                                "Sound/Volume=0.75",
                            }));
    // A header without values leaves no key.
    EXPECT_EQ(ini.FindKey("Empty"), -1);
    EXPECT_EQ(ini.GetValueI("graphics", "WIDTH"), 1024);
    // Indexes follow the sorted order, not the order in the text: #Hash, ;Note, height, Lead,
    // Title, Width puts Title at 4.
    EXPECT_EQ(S(ini.EnumrateValueName("GRAPHICS", 4)), "Title");
}

TEST(IniRead, CrOnlyLineEndsMakeOneLine)
{
    // Not a key header: the line ends in '2'.
    VIniFile ini = Read("[k]\ra=1\rb=2\r");
    // Only a line feed ends a line. The text is split at its first '=', so the name is "[k]\ra"
    // and the rest, later '=' included, is the value; the last carriage return is trimmed.
    EXPECT_EQ(Entries(ini), (std::vector<std::string>{"/[k]\ra=1\rb=2"}));
}

TEST(IniRead, ReadingMergesAndLaterTextsWin)
{
    TempDir dir;
    VIniFile ini(dir.Put("a.ini", "[K]\r\nx = 1\r\ny = 2\r\n").c_str());
    ASSERT_EQ(ini.ReadFile(), 1);
    // Reading the same file again overwrites each value with itself and must not add duplicates.
    ASSERT_EQ(ini.ReadFile(), 1);
    const std::vector<std::string> once = {"K/x=1", "K/y=2"};
    EXPECT_EQ(Entries(ini), once);

    ini.SetPath(dir.Put("b.ini", "[k]\r\nY = two\r\nz = 3\r\n[L]\r\nw = 4\r\n").c_str());
    ASSERT_EQ(ini.ReadFile(), 1);
    // [k] merges into K, and Y replaces the text of y while the name keeps its first spelling. x
    // is untouched because reading does not clear what is already there.
    EXPECT_EQ(Entries(ini), (std::vector<std::string>{"K/x=1", "K/y=two", "K/z=3", "L/w=4"}));

    ini.SetPath(dir.Put("empty.ini", "").c_str());
    // An empty file, a missing file and a null buffer each give 0 and leave the entries alone, so
    // K and L are still counted below.
    EXPECT_EQ(ini.ReadFile(), 0);
    ini.SetPath((dir.path + "/missing.ini").c_str());
    EXPECT_EQ(ini.ReadFile(), 0);
    EXPECT_EQ(ini.GetNumKeys(), 2);
    EXPECT_EQ(ini.ReadFile(nullptr, 5), 0);

    ini.Reset();
    EXPECT_EQ(ini.GetNumKeys(), 0);
}

TEST(IniWrite, SortedCaseInsensitivelyWithEmptyLinesAfterKeys)
{
    VIniFile ini;
    // The values are added out of order on purpose. By plain byte order Zed would come before
    // apple, and Alpha and beta alone would not show the difference.
    ini.SetValue("beta", "b", "2");
    ini.SetValue("Alpha", "Zed", "z");
    ini.SetValue("Alpha", "apple", "a");
    ini.SetValue("", "loose", "1");
    ini.SetValue("gamma", "x", "1");
    // Deleting the last value keeps the key, so gamma is still written as a bare header. Reading
    // such a header back would create no key.
    ini.DeleteValue("gamma", "x");
    // The key with the empty name is written as "[]" and sorts first. An empty line follows the
    // values of each key.
    EXPECT_EQ(Written(ini), "[]\r\nloose = 1\r\n\r\n"
                            "[Alpha]\r\napple = a\r\nZed = z\r\n\r\n"
                            "[beta]\r\nb = 2\r\n\r\n"
                            "[gamma]\r\n\r\n");
}

TEST(IniWrite, EscapesAndCommentsRoundTrip)
{
    struct Case
    {
        const char* text;
        const char* file; // the text as written
        const char* back; // as read back
    };
    // A '#' would cut the value, a backslash would start an escape, and a raw line feed would end
    // the line, so these are escaped. Leading spaces are saved by one backslash before them. An
    // '=' needs nothing, because the line is split at its first one, after the name.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a#b", "a\\#b", "a#b"},
        {"back\\slash", "back\\\\slash", "back\\slash"},
        {"tab\tcr\rlf\n", "tab\\tcr\\rlf\\n", "tab\tcr\rlf\n"},
        {"  leading", "\\  leading", "  leading"},
        {"trailing  ", "trailing  ", "trailing"}, // not escaped, trimmed on reading
        {"=eq=", "=eq=", "=eq="},
        {"中文\\路径#注释", "中文\\\\路径\\#注释", "中文\\路径#注释"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        VIniFile ini;
        ini.SetValue("k", "v", c.text);
        const std::string text = Written(ini);
        EXPECT_EQ(text, std::string("[k]\r\nv = ") + c.file + "\r\n\r\n") << c.text;
        VIniFile back = Read(text);
        EXPECT_EQ(S(back.GetValue("k", "v")), c.back) << c.text;
        // An unescaped line end in the text could split it into a second line, which might come
        // back as another value.
        EXPECT_EQ(back.GetNumValues("k"), 1) << c.text;
    }
}

TEST(IniWrite, TheFileIsReplacedAndFailuresAreReported)
{
    TempDir dir;
    // The old content is longer than the new text of 14 bytes, so a write that did not truncate
    // the file would leave a visible tail.
    const std::string path = dir.Put("out.ini", "old content that is longer than the new one\r\n");
    VIniFile ini(path.c_str());
    ini.SetValue("k", "v", "1");
    EXPECT_EQ(ini.WriteFile(), 1);
    EXPECT_EQ(dir.Get("out.ini"), "[k]\r\nv = 1\r\n\r\n");

    VIniFile nowhere((dir.path + "/no/such/folder/x.ini").c_str());
    nowhere.SetValue("k", "v", "1");
    EXPECT_EQ(nowhere.WriteFile(), 0);

    const size_t full = Written(ini).size();
    // The limits stop the write before the first byte, inside the header and one byte before the
    // end, at 13 of 14. Even the last failure has to be reported.
    for (size_t limit : {size_t(0), size_t(3), full - 1})
    {
        MemStream out{uint32_t(limit)};
        EXPECT_EQ(ini.WriteFile(out), 0) << limit;
    }
}

TEST(IniValues, TypedGettersAndSetters)
{
    VIniFile ini;
    struct Case
    {
        const char* text;
        int i;
        double f;
    };
    // Conversion skips leading blanks and stops at the first character that does not fit. So "
    // -1e3" is -1 as an integer, which ends at the 'e', but -1000 as a floating-point number.
    // Integers out of range are held at INT_MAX or INT_MIN, and text without digits gives 0.
    const Case cases[] = {
        {"12abc", 12, 12.0},
        {"abc", 0, 0.0},
        {"  -7", -7, -7.0},
        {"+15", 15, 15.0},
        {"2.5x", 2, 2.5},
        {" -1e3", -1, -1000.0},
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"", 0, 0.0},
    };
    for (const Case& c : cases)
    {
        ini.SetValue("n", "v", c.text);
        EXPECT_EQ(ini.GetValueI("n", "v"), c.i) << c.text;
        EXPECT_DOUBLE_EQ(ini.GetValueF("n", "v"), c.f) << c.text;
        // The key holds one value while this loop runs, so value index 0 is v. The name-and-index
        // and index-and-index forms must agree with the lookup by name.
        EXPECT_EQ(ini.GetValueI("n", 0), c.i) << c.text;
        EXPECT_DOUBLE_EQ(ini.GetValueF(0, 0), c.f) << c.text;
    }
    EXPECT_TRUE(ini.SetValueF("n", "f", 1.5));
    // The number is stored as text with six decimals.
    EXPECT_EQ(S(ini.GetValue("n", "f")), "1.500000");
    EXPECT_TRUE(ini.SetValueI("n", "i", -7));
    EXPECT_EQ(S(ini.GetValue("n", "i")), "-7");
}

TEST(IniValues, MissingKeysAndValuesSetTheErrorText)
{
    VIniFile ini = Read("[k]\r\nv = 1\r\n");
    EXPECT_EQ(S(ini.GetValue("none", "v")), "");
    EXPECT_EQ(S(ini.GetError()), "Unable to locate specified key.");
    EXPECT_EQ(S(ini.GetValue("k", "v")), "1");
    // A successful lookup leaves the error text as it was, so callers cannot use it to tell
    // whether the latest call worked.
    EXPECT_EQ(S(ini.GetError()), "Unable to locate specified key."); // not cleared
    EXPECT_EQ(ini.GetValueI("k", "none"), 0);
    EXPECT_EQ(S(ini.GetError()), "Unable to locate specified value.");
    // The key is checked before the value, so an unknown key is what gets reported even though a
    // value index was given.
    EXPECT_EQ(ini.GetValueF("none", 0), 0.0);
    EXPECT_EQ(S(ini.GetError()), "Unable to locate specified key.");
}

TEST(IniValues, CreateFlagAndDeletion)
{
    VIniFile ini;
    // Without the create flag a missing key is refused, and it must not be left behind as an empty
    // one.
    EXPECT_FALSE(ini.SetValue("k", "v", "1", false));
    EXPECT_EQ(ini.GetNumKeys(), 0);
    EXPECT_TRUE(ini.SetValue("k", "v", "1", true));
    // The flag guards the value as well: the key exists here, but w does not.
    EXPECT_FALSE(ini.SetValue("k", "w", "2", false));
    EXPECT_TRUE(ini.SetValue("K", "V", "3", false)); // replaces, keeps the first spelling
    EXPECT_EQ(Entries(ini), (std::vector<std::string>{"k/v=3"}));
    EXPECT_FALSE(ini.SetValueConvert("x", "y", "1", false));
    // The text is treated as if it came from a file: "\#" becomes '#', and the bare '#' cuts the
    // rest off. The blank before the cut is trimmed, while the leading one stays.
    EXPECT_TRUE(ini.SetValueConvert("k", "c", " text \\# kept # cut", true));
    EXPECT_EQ(S(ini.GetValue("k", "c")), " text # kept");

    // Deleting something that is not there counts as success, except when the key that should hold
    // the value is itself missing.
    EXPECT_TRUE(ini.DeleteValue("k", "missing"));
    EXPECT_FALSE(ini.DeleteValue("missing", "v"));
    EXPECT_TRUE(ini.DeleteKey("missing"));
    EXPECT_TRUE(ini.DeleteValue("K", "V"));
    EXPECT_EQ(ini.GetNumValues("k"), 1);
    // The key still holds c, so this also shows that a key can be deleted together with its
    // values.
    EXPECT_TRUE(ini.DeleteKey("K"));
    EXPECT_EQ(ini.GetNumKeys(), 0);
}

TEST(IniValues, BadIndexesGiveEmptyResults)
{
    VIniFile ini = Read("[a]\r\nx = 5\r\n[b]\r\ny = 6\r\n");
    // With two keys, 2 is the first index past the end. The extreme values would show a check that
    // does arithmetic on the index before comparing it.
    for (int k : {-1, 2, INT_MAX, INT_MIN})
    {
        EXPECT_EQ(ini.GetNumValues(k), 0) << k;
        EXPECT_EQ(ini.FindValue(k, "x"), -1) << k;
        EXPECT_EQ(S(ini.EnumrateKeyName(k)), "") << k;
        EXPECT_EQ(S(ini.EnumrateValueName(k, 0)), "") << k;
        EXPECT_EQ(S(ini.GetValue(k, 0)), "") << k;
        EXPECT_EQ(S(ini.GetError()), "Unable to locate specified key.") << k;
        EXPECT_EQ(ini.GetValueI(k, 0), 0) << k;
    }
    // Each key has one value, so 1 is just past the end. The key is valid here, which is why the
    // error names the value.
    for (int v : {-1, 1, INT_MAX})
    {
        EXPECT_EQ(S(ini.EnumrateValueName(0, v)), "") << v;
        EXPECT_EQ(S(ini.EnumrateValueName("a", v)), "") << v;
        EXPECT_EQ(S(ini.GetValue(0, v)), "") << v;
        EXPECT_EQ(S(ini.GetError()), "Unable to locate specified value.") << v;
        EXPECT_EQ(S(ini.GetValue("b", v)), "") << v;
        EXPECT_EQ(ini.GetValueF(1, v), 0.0) << v;
    }
    // A good index still works after the bad ones: key 1 is b, and its value 0 is y.
    EXPECT_EQ(ini.GetValueI(1, 0), 6);
}

TEST(IniValues, DoubleByteNamesCompareExactly)
{
    // 0x81 0x41 and 0x81 0x61 are two characters; folding their trail
    // bytes as letters would merge them.
    VIniFile ini;
    ini.SetValue("\x81\x41", "v", "upper");
    ini.SetValue("\x81\x61", "v", "lower");
    EXPECT_EQ(ini.GetNumKeys(), 2);
    EXPECT_EQ(S(ini.GetValue("\x81\x41", "v")), "upper");
    EXPECT_EQ(S(ini.GetValue("\x81\x61", "v")), "lower");

    // '=' is looked for a character at a time.
    ini = Read("[配置]\r\n名称 = 角色\r\n\x81=x = 1\r\n");
    // 0x81 takes the byte after it as its second half, even when that byte is '='. The name is
    // therefore "\x81=x", and the split falls on the later '='.
    EXPECT_EQ(S(ini.GetValue("配置", "名称")), "角色");
    EXPECT_EQ(S(ini.GetValue("配置", "\x81=x")), "1");
}

TEST(IniWide, SameEntriesAsTheSingleByteFormWithOrWithoutMark)
{
    const std::u16string text = u"[图形]\r\n宽 = 800 # 像素\r\nName=\\bx\\ty\r\n";
    // The same text is read without and with the little-endian byte order mark. The mark has to be
    // skipped, or it would become part of the header line and the lookups by key would fail.
    for (const std::string& bytes : {Utf16Bytes(text), "\xFF\xFE" + Utf16Bytes(text)})
    {
        qfx_unicode::VIniFile ini;
        ASSERT_EQ(ini.ReadFile(bytes.data(), bytes.size()), 1);
        EXPECT_EQ(ini.GetNumKeys(), 1);
        EXPECT_EQ(ini.GetValueI(u"图形", u"宽"), 800);
        // Name lookup ignores case here too. \b gives the leading space and \t a tab.
        EXPECT_EQ(S(ini.GetValue(u"图形", u"NAME")), u" x\ty");
        EXPECT_EQ(S(ini.GetValue(u"图形", u"missing")), u"");
        EXPECT_EQ(S(ini.GetError()), u"Unable to locate specified value.");
    }
}

TEST(IniWide, WritesUtf16WithoutAMark)
{
    TempDir dir;
    const std::string path = dir.path + "/wide.ini";
    qfx_unicode::VIniFile ini(qfx_unicode::XString(path.c_str()));
    ini.SetValue(u"键", u"值", u"文本#");
    ini.SetValueF(u"键", u"f", 0.25);
    ASSERT_EQ(ini.WriteFile(), 1);
    // The first bytes are the header itself, with no mark before it. The name f sorts ahead of the
    // Chinese one, although it was set later, and '#' is escaped as in the single-byte form.
    EXPECT_EQ(dir.Get("wide.ini"), Utf16Bytes(u"[键]\r\nf = 0.250000\r\n值 = 文本\\#\r\n\r\n"));

    qfx_unicode::VIniFile back(qfx_unicode::XString(path.c_str()));
    ASSERT_EQ(back.ReadFile(), 1);
    EXPECT_EQ(S(back.GetValue(u"键", u"值")), u"文本#");
    EXPECT_DOUBLE_EQ(back.GetValueF(u"键", u"f"), 0.25);
}
