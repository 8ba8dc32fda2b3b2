// Character items: page text and plain text cut into one item per
// character, entities, the markup form, sizing and drawing.
#include <string>
#include <vector>

#include "charclass.h"
#include "child.h"
#include "font.h"
#include "graphics.h"
#include "itemtest.h"
#include "ixgraphicsrecord.h"
#include "window.h"

using namespace itemtest;

namespace
{
// A plain container for the character items.
class Holder : public Item
{
    LUMO_SCRIPT_CLASS(Holder, "CharHolder", Item, Item)
};

// The end-of-run item, written as "<end>" in the expectations.
const std::string kEnd = "<end>";

class CharClassTest : public TreeTest
{
protected:
    Holder* holder()
    {
        Holder* h = new Holder();
        h->setParent(windowA.get(), nullptr);
        return h;
    }

    static std::vector<CharClass*> chars(Item* parent)
    {
        std::vector<CharClass*> out;
        Child* list = parent->getChild();
        for (int i = 0; list && i < list->size(); ++i)
            if (auto* c = dynamic_cast<CharClass*>(list->elementAt(i)))
                out.push_back(c);
        return out;
    }

    // The items' texts: the bytes, or "<end>", "<13>", "<10>", "<9>".
    static std::vector<std::string> texts(Item* parent)
    {
        std::vector<std::string> out;
        for (CharClass* c : chars(parent))
        {
            switch (c->code())
            {
            case 0:
                out.push_back(kEnd);
                break;
            case 9:
                out.push_back("<9>");
                break;
            case 10:
                out.push_back("<10>");
                break;
            case 13:
                out.push_back("<13>");
                break;
            default:
                out.push_back(c->getSrc());
                break;
            }
        }
        return out;
    }

    std::vector<std::string> cut(const std::string& text, int mode)
    {
        Holder* h = holder();
        CharClass::newString(text.c_str(), h, mode, nullptr);
        return texts(h);
    }
};

using V = std::vector<std::string>;

TEST_F(CharClassTest, PageModeDecodesEntitiesInsideTheRun)
{
    struct Case
    {
        const char* text;
        V items;
    };
    const Case cases[] = {
        {"a&lt;b", {"a", "<", "b", kEnd}},
        {"a&lt;;b", {"a", "<", ";", "b", kEnd}},
        {"&gt;&quot;&nbsp;x", {">", "\"", " ", "x", kEnd}},
        {"&ldquo;a&rdquo;", {"\"", "a", "\"", kEnd}},
        {"&ltnbsp", {"<", "n", "b", "s", "p", kEnd}},
        {"&x41", {"A", kEnd}},
        {"&x4z!", {"\x04", "!", kEnd}},
        {"&x 9", {"<9>", kEnd}},
        {"&x0a", {"<10>", kEnd}},
        {"&xzzq", {"&", "q", kEnd}},
        {"&x00", {"&", kEnd}},
        // Fewer than two bytes after the '&': it stays itself.
        {"a&", {"a", "&", kEnd}},
        {"a&l", {"a", "&", "l", kEnd}},
        // Names and the hexadecimal form only match inside the run.
        {"&nb", {"&", "n", "b", kEnd}},
        {"&nb \n", {"&", "n", "b", kEnd}},
        {"&x4", {"&", "x", "4", kEnd}},
        {"&lt", {"<", kEnd}},
        {"&|n", {"<13>", kEnd}},
        {"a&|n;b", {"a", "<13>", "b", kEnd}},
        {"&amp;", {"&", "a", "m", "p", ";", kEnd}},
        // Blanks: the end is trimmed, a blank-only run is kept whole.
        {"x \r\n\t ", {"x", kEnd}},
        {"   ", {" ", " ", " ", kEnd}},
        {"\n\t", {kEnd}},
        {" a\r\nb\tc", {" ", "a", "b", "c", kEnd}},
        {"", {}},
        // A double-byte character is one item, its trail byte never an '&'
        // or a break.
        {"\xb0\xa1z", {"\xb0\xa1", "z", kEnd}},
        {"\xb0\x26lt", {"\xb0\x26", "l", "t", kEnd}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut(c.text, CharClass::kPageMode), c.items) << "text \"" << c.text << "\"";
}

TEST_F(CharClassTest, PlainTextModeKeepsEveryCharacter)
{
    struct Case
    {
        const char* text;
        V items;
    };
    const Case cases[] = {
        {"a&lt; ", {"a", "&", "l", "t", ";", " "}},
        {"x\ny\r\t", {"x", "<13>", "y", "<13>", "<9>"}},
        {"\xb0\xa1 ", {"\xb0\xa1", " "}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut(c.text, CharClass::kPlainTextMode), c.items) << "text \"" << c.text << "\"";
}

TEST_F(CharClassTest, NullTextOtherModesAndInsertBefore)
{
    Holder* h = holder();
    CharClass::newString(nullptr, h, CharClass::kPageMode, nullptr);
    CharClass::newString("abc", h, 1, nullptr);
    EXPECT_TRUE(texts(h).empty());

    CharClass::newString("ad", h, CharClass::kPlainTextMode, nullptr);
    Item* d = chars(h)[1];
    CharClass::newString("bc", h, CharClass::kPlainTextMode, d);
    EXPECT_EQ(texts(h), (V{"a", "b", "c", "d"}));

    // Every item's appendString cuts the same way; the items never update.
    Holder* other = holder();
    EXPECT_TRUE(other->appendString("q&gt;", 0));
    EXPECT_EQ(texts(other), (V{"q", ">", kEnd}));
    EXPECT_EQ(chars(other)[0]->getEnableUpdate(), 0);
}

TEST_F(CharClassTest, MarkupFormAndRoundTrip)
{
    Holder* h = holder();
    CharClass::newString("<> \"&\n\r\x02x\xb0\xa1", h, CharClass::kPlainTextMode, nullptr);
    CharClass::newString("&x0a", h, CharClass::kPageMode, nullptr);
    std::string out = "[";
    for (CharClass* c : chars(h))
        c->getLmlstring(nullptr, out);
    EXPECT_EQ(out, "[&lt;&gt;&nbsp;&quot;&&|n&|nx\xb0\xa1&|n");

    // Code 2 and the end item report no text.
    std::vector<CharClass*> all = chars(h);
    ASSERT_EQ(all[7]->code(), 2);
    EXPECT_EQ(all[7]->getSrc(), nullptr);
    EXPECT_EQ(all.back()->getSrc(), nullptr);
    all[7]->setSrc("y"); // the marker would keep the tree from closing down

    // The markup of a page run cuts back to the same characters.
    const char* runs[] = {"a&lt;b &nbsp; \"q\" &|n>z", "x  y", "\xb0\xa1<&>", "&quot;&gt;x"};
    for (const char* run : runs)
    {
        Holder* first = holder();
        CharClass::newString(run, first, CharClass::kPageMode, nullptr);
        std::string markup;
        for (CharClass* c : chars(first))
            c->getLmlstring("", markup);
        Holder* second = holder();
        CharClass::newString(markup.c_str(), second, CharClass::kPageMode, nullptr);
        EXPECT_EQ(texts(second), texts(first)) << "run \"" << run << "\" markup \"" << markup << "\"";
    }
}

TEST_F(CharClassTest, SrcKeepsOneOrTwoBytes)
{
    CharClass* c = new CharClass();
    Ref<CharClass> hold(c);
    c->setSrc(nullptr);
    EXPECT_EQ(c->getSrc(), nullptr);
    c->setSrc("\xb0\xa1");
    EXPECT_STREQ(c->getSrc(), "\xb0\xa1");
    EXPECT_TRUE(c->isDoubleByte());
    c->setSrc("k");
    EXPECT_STREQ(c->getSrc(), "k");
    EXPECT_FALSE(c->isDoubleByte());
}

class CharClassSizeTest : public CharClassTest
{
protected:
    // A holder with its own font: width 7, height 14.
    Holder* fontHolder(int letterSpacing = 0, int txtBorder = -1)
    {
        Holder* h = holder();
        Font* f = h->createFont();
        f->setFont(nullptr, 7, 14);
        f->setLetterSpacing(static_cast<int16_t>(letterSpacing));
        f->setTxtBorder(txtBorder);
        return h;
    }
};

TEST_F(CharClassSizeTest, SizesFromTheInheritedFont)
{
    struct Case
    {
        const char* text;
        int letterSpacing;
        int txtBorder;
        int width;
        int height;
    };
    const Case cases[] = {
        {"a", 0, -1, 7, 15},          {"a", 3, -1, 10, 15},    {"a", 0, 0xFFFFFF, 8, 15},
        {"\t", 2, -1, 2 + 8 * 7, 15}, {"\t", 0, 0, 8 * 8, 15}, {"\xb0\xa1", 1, -1, 1 + 14, 15},
        {"\xb0\xa1", 0, 5, 15, 15},   {"\n", 4, -1, 2, 15},
    };
    for (const Case& c : cases)
    {
        Holder* h = fontHolder(c.letterSpacing, c.txtBorder);
        CharClass::newString(c.text, h, CharClass::kPlainTextMode, nullptr);
        CharClass* item = chars(h).at(0);
        EXPECT_EQ(item->getWidth(), c.width) << "text \"" << c.text << "\"";
        EXPECT_EQ(item->getHeight(), c.height) << "text \"" << c.text << "\"";
    }

    // A line break marks its own font as a forced break; the parent's font
    // keeps its value.
    Holder* h = fontHolder();
    CharClass::newString("a\nb", h, CharClass::kPlainTextMode, nullptr);
    std::vector<CharClass*> all = chars(h);
    ASSERT_NE(all[1]->getFont(), nullptr);
    EXPECT_EQ(all[1]->getFont()->getEnterHeight(), CharClass::kForcedBreak);
    EXPECT_EQ(all[0]->getFont(), nullptr);
    EXPECT_NE(h->getFont()->getEnterHeight(), CharClass::kForcedBreak);

    // The end item is empty.
    Holder* page = fontHolder();
    CharClass::newString("a", page, CharClass::kPageMode, nullptr);
    CharClass* end = chars(page).at(1);
    EXPECT_EQ(end->getWidth(), 0);
    EXPECT_EQ(end->getHeight(), 0);
}

// A page's character takes the room its glyph advances by in the renderer;
// spacing and the outline add to it, a tab keeps its nominal eight cells.
TEST_F(CharClassSizeTest, SizesFromTheRenderersMeasuredAdvance)
{
    struct Measuring : ixgraphicsrecord
    {
        int measureChar(const char*, int width, int height, int, unsigned char, const char* text) override
        {
            seen = std::to_string(width) + "x" + std::to_string(height);
            return text[0] == 'm'                                ? 11
                   : text[0] == 'i'                              ? 3
                   : static_cast<unsigned char>(text[0]) == 0xb0 ? 13
                                                                 : -1;
        }
        std::string seen;
    } measuring;
    ixgraphics* const previous = Window::FLATRENDER;
    Window::FLATRENDER = &measuring;
    const struct
    {
        const char* text;
        int letterSpacing, txtBorder, width;
    } cases[] = {
        {"m", 0, -1, 11},        {"i", 2, -1, 5}, {"i", 0, 0, 4},
        {"\xb0\xa1", 0, -1, 13}, {"a", 0, -1, 7}, {"\t", 0, -1, 8 * 7},
    };
    for (const auto& c : cases)
    {
        Holder* h = fontHolder(c.letterSpacing, c.txtBorder);
        CharClass::newString(c.text, h, CharClass::kPlainTextMode, nullptr);
        EXPECT_EQ(chars(h).at(0)->getWidth(), c.width) << "text \"" << c.text << "\"";
    }
    EXPECT_EQ(measuring.seen, "7x14"); // the inherited font's width and size
    Window::FLATRENDER = previous;
}

TEST_F(CharClassSizeTest, DrawsInTheFontColourWithItsUnderline)
{
    ixgraphicsrecord rec;
    Graphics g;
    g.setFlatrender(&rec);
    g.setSize(800, 600);

    Holder* h = fontHolder();
    h->getFont()->setColor(0x123456);
    CharClass::newString("a\xb0\xa1\n\x02", h, CharClass::kPlainTextMode, nullptr);
    CharClass::newString("", h, CharClass::kPageMode, nullptr);
    std::vector<CharClass*> all = chars(h);
    all[0]->setPos(10, 20);
    all[1]->setPos(17, 20);
    for (CharClass* c : all)
        c->paint(&g);
    std::vector<GfxCall> draws = rec.callsOf("drawChar");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].s(0), "a");
    EXPECT_EQ(draws[0].i(1), 10);
    EXPECT_EQ(draws[0].i(2), 20);
    EXPECT_EQ(draws[0].i(3), 0x123456);
    EXPECT_EQ(draws[1].s(0), "\xb0\xa1");
    EXPECT_EQ(draws[1].i(1), 17);
    EXPECT_TRUE(rec.callsOf("drawLine").empty());

    // Underlined: a line along the bottom row, in the font colour.
    h->getFont()->setUnderline(1);
    rec.clearLog();
    all[0]->paint(&g);
    std::vector<GfxCall> lines = rec.callsOf("drawLine");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].i(0), 10);
    EXPECT_EQ(lines[0].i(1), 20 + 15 - 1);
    EXPECT_EQ(lines[0].i(2), 10 + 7);
    EXPECT_EQ(lines[0].i(3), 20 + 15 - 1);
    EXPECT_EQ(lines[0].i(4), 0x123456);
    g.setFontObj(nullptr);
    all[3]->setSrc("b"); // the marker would keep the tree from closing down
}

TEST_F(CharClassTest, TheReservedMarkerRefusesDeletion)
{
    Holder* h = holder();
    CharClass::newString("a\x02", h, CharClass::kPlainTextMode, nullptr);
    std::vector<CharClass*> all = chars(h);
    EXPECT_FALSE(all[1]->del());
    EXPECT_FALSE(all[1]->isDestroyed());
    EXPECT_TRUE(all[0]->del());
    all[1]->setSrc("b");
    EXPECT_TRUE(all[1]->del());
}
} // namespace
