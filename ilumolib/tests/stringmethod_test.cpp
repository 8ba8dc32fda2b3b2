// StringMethod and String.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "lumofile.h"
#include "stringmethod.h"
#include "xleaf_test_util.h"

using qfx_singlebyte::XString;
using namespace xleaftest;

namespace
{
// Takes ownership of the block and frees it with delete[], so it must come from new char[]. A null
// block gives "<null>", which keeps it apart from an empty text, and length is then ignored.
std::string take(char* block, int length)
{
    std::unique_ptr<char[]> owner(block);
    return block ? std::string(block, static_cast<size_t>(length)) : "<null>";
}

// Loads through StringMethod; the length is read after the call.
std::string loadWith(char* (*loader)(const char*, int&), const std::string& name)
{
    // Starts at -1 so that a loader which returns null must set the length to 0 itself. A loaded
    // block must have a zero right after its length bytes, which the length doesn't count.
    int length = -1;
    char* block = loader(name.c_str(), length);
    EXPECT_TRUE(block || length == 0);
    if (block)
    {
        EXPECT_EQ(block[length], '\0');
    }
    return take(block, length);
}
} // namespace

TEST(StringMethod, SplitByCharsKeepsQuotedFieldsWhole)
{
    // Empty fields are dropped, so "a,,b," gives two tokens. Splitting goes byte by byte: 0x2C is
    // a comma even after 0x95, unlike in toTxt, where a trail byte is protected.
    struct Case
    {
        const char* text;
        const char* delimiters;
        bool strip;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a,\"b,c\",d", ",", false, {"a", "\"b,c\"", "d"}},
        {"a,\"b,c\",d", ",", true, {"a", "b,c", "d"}},
        {"a,,b,", ",", false, {"a", "b"}},
        {"one two;three", " ;", false, {"one", "two", "three"}},
        {"x y,z", ",", false, {"x y", "z"}},
        // The other quote inside quotes is an ordinary character.
        {"'it\"s',b", ",", true, {"it\"s", "b"}},
        // A quote drops the token begun before it.
        {"ab'cd',e", ",", true, {"cd", "e"}},
        // An unclosed quote runs to the end.
        {"a,'b,c", ",", true, {"a", "b,c"}},
        {"\x95\x2C,b", ",", false, {"\x95", "b"}},
        {"", ",", false, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> tokens;
        EXPECT_EQ(StringMethod::splitByChars(c.text, c.delimiters, tokens, c.strip),
                  static_cast<int>(c.tokens.size()))
            << c.text;
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
    // Tokens are added behind what the vector already holds, and the result is its new size, not
    // the number added: "kept" plus "a" and "b" is 3. Null delimiters answer -1.
    std::vector<std::string> tokens{"kept"};
    EXPECT_EQ(StringMethod::splitByChars("a b", " ", tokens, false), 3);
    EXPECT_EQ(StringMethod::splitByChars("a", nullptr, tokens, false), -1);
}

TEST(StringMethod, ReplaceStringReplacesTheFirstOccurrenceOnly)
{
    // An empty search text matches at the start, hence "Xabc". With no match or a null argument
    // the result keeps its old "start", so a caller must not expect the source text there. An
    // empty replacement is valid and can leave an empty result.
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"load(*file*,*file*)", "*file*", "\"a.gml\"", "load(\"a.gml\",*file*)"},
        {"abc", "", "X", "Xabc"},
        {"abc", "zz", "X", "start"},
        {nullptr, "a", "b", "start"},
        {"abc", nullptr, "b", "start"},
        {"abc", "b", nullptr, "start"},
        {"abc", "abc", "", ""},
    };
    for (const Case& c : cases)
    {
        XString result("start");
        StringMethod::replaceString(c.text, c.search, c.replacement, result);
        EXPECT_STREQ(result, c.result) << (c.text ? c.text : "null");
    }
}

TEST(StringMethod, GetParamValueReadsUpToTheNextSemicolon)
{
    // Unlike StaticMethod::GetParam, this tells a missing key from an empty value: "port=" with
    // nothing behind it is found and clears value, while a missing key answers false and leaves
    // value alone.
    struct Case
    {
        const char* text;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"class=server;port=7000;host=a", "port=", true, "7000"},
        {"class=server;port=7000", "port=", true, "7000"},
        {"class=server;port=", "port=", true, ""},
        {"port=;class=x", "port=", true, ""},
        {"class=server", "port=", false, "unchanged"},
    };
    for (const Case& c : cases)
    {
        XString value("unchanged");
        EXPECT_EQ(StringMethod::getParamValue(c.text, c.key, value), c.found) << c.text;
        EXPECT_STREQ(value, c.value) << c.text;
    }
}

TEST(StringMethod, GetAWordTakesTheBracketedWord)
{
    // The word ends at the first closing bracket, so "f((a)b)" gives "(a". With no opening bracket
    // before it the word starts at the beginning of the text, and with no closing one it runs to
    // the end. An empty word and equal bracket characters count as not found.
    struct Case
    {
        const char* text;
        char open, close;
        bool found;
        const char* word;
    } cases[] = {
        {"f(abc)", '(', ')', true, "abc"}, {"f((a)b)", '(', ')', true, "(a"},
        {"ab)c(d", '(', ')', true, "ab"},  {"(abc", '(', ')', true, "abc"},
        {"a|b|c", '|', '|', false, ""},    {"f()", '(', ')', false, ""},
        {"", '(', ')', false, ""},
    };
    for (const Case& c : cases)
    {
        // Preset to show that a failed search empties the word, where getParamValue would leave it
        // as it was.
        XString word("old");
        EXPECT_EQ(StringMethod::getAWord(c.text, c.open, c.close, word), c.found) << c.text;
        EXPECT_STREQ(word, c.word) << c.text;
    }
    XString word("old");
    EXPECT_FALSE(StringMethod::getAWord(nullptr, '(', ')', word));
}

TEST(StringMethod, TextTestsAndConversions)
{
    // Only lower-case "true" is accepted as a word; the other true answers come from numbers other
    // than 0, negative ones included.
    EXPECT_FALSE(StringMethod::toBoolean(nullptr));
    EXPECT_TRUE(StringMethod::toBoolean("true"));
    EXPECT_FALSE(StringMethod::toBoolean("TRUE"));
    EXPECT_FALSE(StringMethod::toBoolean("0"));
    EXPECT_TRUE(StringMethod::toBoolean("1"));
    EXPECT_TRUE(StringMethod::toBoolean("-3"));

    EXPECT_EQ(StringMethod::IsNum(nullptr), 0);
    EXPECT_EQ(StringMethod::IsNum("12.5"), 1);
    EXPECT_EQ(StringMethod::IsNum("-1e5"), 0);
    // An empty text passes as a number, so callers that need a digit must check for that
    // themselves.
    EXPECT_EQ(StringMethod::IsNum(""), 1);

    // Null counts as a string here, though IsNum refuses it. Also accepted are a signed number and
    // a text wholly enclosed in one kind of quote; anything behind the closing quote, the same
    // quote inside, or a mismatched pair fails.
    EXPECT_EQ(StringMethod::IsString(nullptr), 1);
    EXPECT_EQ(StringMethod::IsString("+3.5"), 1);
    EXPECT_EQ(StringMethod::IsString("'text'"), 1);
    EXPECT_EQ(StringMethod::IsString("\"text\""), 1);
    EXPECT_EQ(StringMethod::IsString("'text'x"), 0);
    EXPECT_EQ(StringMethod::IsString("'te'xt'"), 0);
    EXPECT_EQ(StringMethod::IsString("'text\""), 0);
    EXPECT_EQ(StringMethod::IsString("name"), 0);

    char text[] = "a.b.c";
    // Changes every dot, where replaceString stops after the first match.
    EXPECT_STREQ(StringMethod::replace(text, '.', '/'), "a/b/c");
}

TEST(StringMethod, ToTxtDropsCarriageReturnsAndTurnsEscapedNewlines)
{
    // In the first case 19 bytes shrink to 17: the carriage return goes, and a backslash with its
    // n becomes one newline. In "\\\\n" the first backslash is kept and the second pairs with the
    // n.
    struct Case
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"line1\r\nline2\\nline3", "line1\nline2\nline3"},
        {"plain text!", "plain text!"},
        {"\\", "\\"},
        {"\\\\n", "\\\n"},
        // A double-byte character whose trail byte is a backslash.
        {"\x95\x5Cn", "\x95\x5Cn"},
    };
    for (const Case& c : cases)
    {
        // toTxt edits the buffer in place and lowers length to match, so it works on a copy and
        // c.in stays intact for the message.
        std::string buffer = c.in;
        int length = static_cast<int>(buffer.size());
        StringMethod::toTxt(buffer.data(), length);
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), c.out) << c.in;
        // The terminator must move along with the shortened text.
        EXPECT_EQ(buffer[static_cast<size_t>(length)], '\0');
    }
    int length = 0;
    EXPECT_EQ(StringMethod::toTxt(nullptr, length), nullptr);
}

TEST(StringMethod, CopyStringCopiesTheGivenLengthWithinTheText)
{
    // The length is read and written: 0 or a negative value asks for the whole text, and the
    // number of bytes really copied comes back, so 100 on "abc" returns 3.
    struct Case
    {
        const char* text;
        int given;
        int copied;
        const char* copy;
    } cases[] = {
        {"abcdef", 3, 3, "abc"},
        {"abcdef", 0, 6, "abcdef"},
        {"abcdef", -2, 6, "abcdef"},
        // A length beyond the text stops at its end.
        {"abc", 100, 3, "abc"},
    };
    for (const Case& c : cases)
    {
        int n = c.given;
        char* block = StringMethod::copyString(c.text, &n, __FILE__, __LINE__);
        EXPECT_EQ(n, c.copied) << c.text << " " << c.given;
        // One byte more than the length is taken, so the comparison covers the terminating zero
        // too.
        EXPECT_EQ(take(block, n + 1), std::string(c.copy) + '\0') << c.text << " " << c.given;
    }
    // A null length pointer copies the whole text. The 3 on both sides takes in the zero behind
    // "xy".
    EXPECT_EQ(take(StringMethod::copyString("xy", nullptr, __FILE__, __LINE__), 3), std::string("xy", 3));
    int n = 1;
    EXPECT_EQ(StringMethod::copyString(nullptr, &n, __FILE__, __LINE__), nullptr);
}

TEST(StringMethod, LoadAndSaveGoThroughTheFileSystem)
{
    TempDir tmp;
    File::setCurPath((tmp / "").c_str());
    const std::string name = tmp / "Notes.TXT";
    EXPECT_EQ(loadWith(StringMethod::load, name), "<null>");

    ASSERT_TRUE(StringMethod::save(name.c_str(), "a\r\nb\\nc", 7));
    // load returns the 7 saved bytes unchanged, while loadTxt applies the toTxt conversion to the
    // same file.
    EXPECT_EQ(loadWith(StringMethod::load, name), "a\r\nb\\nc");
    EXPECT_EQ(loadWith(StringMethod::loadTxt, name), "a\nb\nc");

    // A save replaces the file and what the file system had cached of it.
    ASSERT_TRUE(StringMethod::save(name.c_str(), "new", 3));
    EXPECT_EQ(loadWith(StringMethod::load, name), "new");
    EXPECT_EQ(readFile(name), "new");

    writeFile(tmp / "empty.txt", "");
    // An empty file loads as null with length 0, just like the missing one above, so load alone
    // can't tell the two apart.
    EXPECT_EQ(loadWith(StringMethod::load, tmp / "empty.txt"), "<null>");
    // save doesn't create missing folders; it answers false.
    EXPECT_FALSE(StringMethod::save((tmp / "no/such/folder.txt").c_str(), "x", 1));
}

TEST(LumoString, ValuesAppendAndShare)
{
    String s("n=");
    s += -5;
    EXPECT_STREQ(s.c_str(), "n=-5");
    // Values are appended without a separator, and floating-point ones always with six decimals,
    // so "n=-5" plus 1.5 reads "n=-51.500000".
    s += 1.5;
    EXPECT_STREQ(s.c_str(), "n=-51.500000");
    s += 2.25f;
    s += 'x';
    s += std::string("!");
    // Too large for 32 bits, so a long that was narrowed to int on the way would show up here.
    s += 5000000000L;
    EXPECT_STREQ(s.c_str(), "n=-51.5000002.250000x!5000000000");
    EXPECT_EQ(s.length(), static_cast<int>(std::strlen(s.c_str())));

    const String base("a");
    // Each + builds a new String, so base must still be "a" afterwards.
    const String more = base + "b" + 7 + 0.5;
    EXPECT_STREQ(more.c_str(), "ab70.500000");
    EXPECT_STREQ(base.c_str(), "a");

    String copy = more;
    // Appending to the copy must not reach the String it was copied from, even where the two share
    // their text.
    copy += "z";
    EXPECT_STREQ(more.c_str(), "ab70.500000");
    copy = std::string("std");
    EXPECT_STREQ(copy.c_str(), "std");
    copy = XString("xs");
    EXPECT_STREQ(copy.c_str(), "xs");
    copy.clear();
    EXPECT_EQ(copy.length(), 0);
}
