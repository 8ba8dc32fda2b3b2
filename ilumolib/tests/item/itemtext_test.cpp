// Item's text encodings: the '%' encoding of the sixteen special characters,
// its decoding, the numeric markup escape, and their script members from C++
// and from gml.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "item/itemtextmembers.h"
#include "scripttest.h"

using namespace itemtest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// An item whose table is made of the text-encoding rows alone.
class TextItem : public Item
{
    LUMO_SCRIPT_CLASS(TextItem, "TextItem", Item, Item)
    SCRIVO_MEMBER_TABLE(TextItem, Item)
};

// The table is built on the first call and then shared by all TextItems.
const script::MemberTable& TextItem::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<TextItem, Item>(itemTextMemberRows());
    return t;
}

using Transform = void (*)(const char*, qfx_singlebyte::XString&);

// The text goes in as a C string, so it must not contain a zero byte. The transforms append, which
// is why out starts empty.
std::string run(Transform f, const std::string& text)
{
    qfx_singlebyte::XString out;
    f(text.c_str(), out);
    return std::string(out, static_cast<size_t>(out.GetLength()));
}

std::string encode(const std::string& t) { return run(&Item::codeEncode, t); }
std::string decode(const std::string& t) { return run(&Item::codeDecode, t); }
std::string escape(const std::string& t) { return run(&Item::htmlEscape, t); }

// The name only labels a failing row in the test output.
struct Case
{
    const char* name;
    std::string in;
    std::string out;
};
} // namespace

// The letter is the character's place in the list of sixteen: the comma is first and gives A, the
// percent sign is twelfth and gives L. In a double-byte character with a special trail byte, an
// extra '%' goes before the lead byte; without it the decoder would take the lead byte and the
// following '%' for one character.
TEST(ItemText, EncodeWritesSpecialCharactersAsPercentAndLetter)
{
    const std::vector<Case> cases = {
        {"comma", "a,b", "a%Ab"},
        {"percent", "50%", "50%L"},
        {"plain", "abc123", "abc123"},
        {"empty", "", ""},
        {"all sixteen", ",;:? /\\'\"<>%(){}", "%A%B%C%D%E%F%G%H%I%J%K%L%M%N%O%P"},
        // A GBK character whose trail byte is a backslash: '%', the lead
        // byte, then the backslash's code.
        {"trail backslash", "\x95\x5C", "%\x95%G"},
        {"trail brace", "x\x81{y", "x%\x81%Oy"},
        {"GBK character", "中文", "中文"},
        {"lone lead byte", "a\xB0", "a\xB0"},
        {"0xFF is not a lead byte", "\xFF,", "\xFF%A"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.in), c.out);
    }
}

// A '%' before a lead byte is dropped and the lead byte kept, so "%\x95%G" becomes \x95 and then a
// backslash. Without that mark, "\xB0%" counts as a whole character and the L after it stays plain
// text. An unknown letter, or a '%' with nothing behind it, drops the rest of the text.
TEST(ItemText, DecodeUndoesTheEncodingAndStopsAtUnknownLetters)
{
    const std::vector<Case> cases = {
        {"two codes", "%A%B", ",;"},
        {"letter outside A-P ends the text", "ab%Qcd", "ab"},
        {"percent at the end", "ab%", "ab"},
        {"trail backslash", "%\x95%G", "\x95\x5C"},
        {"GBK character whose trail is '%'", "\xB0%L", "\xB0%L"},
        {"lone lead byte", "a\xB0", "a\xB0"},
        {"empty", "", ""},
        {"percent before a lead byte at the end", "%\x95", "\x95"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.in), c.out);
    }
}

// An escaped byte becomes "&x" and its lower-case hex value, padded with a space to two places: a
// hyphen gives 2d, a line feed " a". The bytes 0x80 and 0xFF are escaped like single characters
// because lead bytes run from 0x81 to 0xFE.
TEST(ItemText, EscapeKeepsLettersDigitsAndDoubleByteCharacters)
{
    const std::vector<Case> cases = {
        {"space", "a b", "a&x20b"},
        {"hyphen", "-", "&x2d"},
        {"underscore between Z and a", "_[^`", "_[^`"},
        {"GBK character", "中", "中"},
        {"0x80 is not a lead byte", "\x80", "&x80"},
        {"line feed is space padded", "\n", "&x a"},
        {"0xFF", "\xFF", "&xff"},
        {"braces after z", "{~", "&x7b&x7e"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escape(c.in), c.out);
    }
}

TEST(ItemText, DecodingTheEncodingGivesRandomTextsBack)
{
    // The fixed seed repeats the same texts on each run, so a failing round can be reproduced.
    std::mt19937 random(65);
    const std::string specials = ",;:? /\\'\"<>%(){}";
    for (int round = 0; round < 2000; ++round)
    {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i)
        {
            switch (random() % 3)
            {
            case 0:
                text += specials[random() % specials.size()];
                break;
            case 1:
                // Gives 1 to 127; zero is left out because it would end the C string in run().
                text += static_cast<char>(1 + random() % 127);
                break;
            default:
            {
                // Lead bytes from 0x81 to 0xFE. The trail byte is always added with it, so the
                // text never holds half a character.
                text += static_cast<char>(0x81 + random() % 0x7E);
                unsigned trail = 0x40 + random() % 0xBF; // 0x40-0xFE
                // 0x7F is no GBK trail byte. Turning it into a backslash also makes trail bytes
                // that need encoding more frequent.
                if (trail == 0x7F)
                    trail = '\\';
                text += static_cast<char>(trail);
            }
            }
        }
        const std::string encoded = encode(text);
        ASSERT_EQ(decode(encoded), text) << "encoded: " << encoded;
        // No byte grows to more than two: a special character becomes '%' and a letter, and a
        // double-byte character with a special trail byte goes from two bytes to four.
        ASSERT_LE(encoded.size(), text.size() * 2);
    }
}

// The text already in the output stays in front, so a caller that reuses a string must empty it
// first.
TEST(ItemText, OutputIsAppended)
{
    qfx_singlebyte::XString out("x=");
    Item::codeEncode("a b", out);
    EXPECT_STREQ(out, "x=a%Eb");
}

// Calls the same transforms through the script member table, on an item that hangs in a real
// window tree.
class ItemTextMembers : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        item = new TextItem();
        item->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        // Drops the fixture's own reference before the garbage collection and before the base
        // class takes the tree down.
        item = nullptr;
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // The member's answer to one text argument, from C++.
    std::string call(const char* member, const char* text)
    {
        script::ARGS args(text);
        script::CFUNRESULT r = item->script_callfunc(script::idOf(member), args, nullptr);
        // Tells a member missing from the table apart from one that was found and failed.
        EXPECT_TRUE(r.IsCall()) << member;
        EXPECT_FALSE(r.isError()) << member;
        return r.hasValue() ? std::string(r.to_scriptobject()->to_string()) : std::string("<none>");
    }

    Ref<TextItem> item;
};

TEST_F(ItemTextMembers, AnswerNewTextsFromCpp)
{
    EXPECT_EQ(call("toEncode", "a,b"), "a%Ab");
    EXPECT_EQ(call("unEncode", "%A%B"), ",;");
    EXPECT_EQ(call("toHtmlString", "a b"), "a&x20b");
    EXPECT_EQ(call("toNormalHtml", "a-b"), "a&x2db");
    for (const char* member : {"toEncode", "unEncode", "toHtmlString", "toNormalHtml"})
        EXPECT_EQ(call(member, ""), "") << member;
}

TEST_F(ItemTextMembers, FailWithoutTheirText)
{
    for (const char* member : {"toEncode", "unEncode", "toHtmlString", "toNormalHtml"})
    {
        // Calls the item directly, since call() always passes a text and expects no error. A
        // missing argument must be an error, unlike an empty text, which gives an empty answer.
        script::CFUNRESULT r = item->script_callfunc(script::idOf(member), script::Argument(), nullptr);
        EXPECT_TRUE(r.isError()) << member;
    }
}

TEST_F(ItemTextMembers, AnswerScripts)
{
    TempDir dir;
    writeFile(dir / "t.gml", "var e = toEncode(\"50% off, now\");\n"
                             "var d = unEncode(e);\n"
                             "var h = toHtmlString(\"x y\");\n"
                             "var n = toNormalHtml(\"中-\");\n");
    // Asserted because the variables read below exist only once the script has run.
    ASSERT_TRUE(item->runScriptFromeFile((dir / "t.gml").c_str()));
    // The percent sign gives %L, each space %E and the comma %A.
    EXPECT_EQ(scripttest::var(item.get(), "e"), "50%L%Eoff%A%Enow");
    EXPECT_EQ(scripttest::var(item.get(), "d"), "50% off, now");
    EXPECT_EQ(scripttest::var(item.get(), "h"), "x&x20y");
    // The double-byte character passes unchanged and only the hyphen after it is escaped.
    EXPECT_EQ(scripttest::var(item.get(), "n"), "中&x2d");
}
