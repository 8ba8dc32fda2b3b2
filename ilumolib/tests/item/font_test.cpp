// Style and Font: defaults, the style names scripts and pages set on an
// item, borders, alignment and copies that own their border.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "font.h"
#include "itemtest.h"

using namespace itemtest;

namespace
{
// An item that records the members the "style" list calls on it.
class StyleProbe : public Item
{
    LUMO_SCRIPT_CLASS(StyleProbe, "StyleProbe", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        // The "style" call goes on to Font's own handler, which calls back into this override once
        // for each name it finds. The other ids end in the record below, so they never reach a
        // font and change nothing on the item.
        if (id == script::idOf("style"))
            return Font::script_callfunc(this, id, args, extra);
        // The "?" stands for a call that did not come with exactly one non-null argument. A wrong
        // argument count then shows up as a mismatch in the expected list instead of a crash here.
        calls.emplace_back(id, args.size() == 1 && args[0] ? std::string(args[0]->to_string()) : "?");
        return script::CFUN_OK;
    }
    // Id and argument text, in the order of the calls.
    std::vector<std::pair<int, std::string>> calls;
};

// Held as a std::string so that EXPECT_EQ compares the characters of a face; two plain char
// pointers would be compared by address.
const std::string kDefaultFace = "\xcb\xce\xcc\xe5";

// Enters Font's static handler directly and so passes by the item's own script_callfunc. A
// StyleProbe therefore sees just what the handler itself sends back to the item. IsCall() on the
// result tells a name that was handled from one that was not.
script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args)
{
    return Font::script_callfunc(item, script::ScrivoObject::hascord(name, -1), args, nullptr);
}

using FontTest = TreeTest;

// The later tests lean on these values: where a call is refused or a word is unknown, they expect
// the font to still show 16, 8, the default face or -1.
TEST_F(FontTest, ANewFontHasTheDefaults)
{
    Font f;
    EXPECT_EQ(f.getSize(), 16);
    EXPECT_EQ(f.getWidth(), 8);
    EXPECT_EQ(f.getFace(), kDefaultFace);
    EXPECT_EQ(f.getLineHeight(), -1);
    EXPECT_EQ(f.getLetterSpacing(), 0);
    EXPECT_EQ(f.getWeight(), 0);
    EXPECT_EQ(f.getItalic(), 0);
    EXPECT_EQ(f.getColor(), 0);
    EXPECT_EQ(f.getTxtBorder(), -1);
    EXPECT_EQ(f.getGrayType(), -1);
    // The getter returns a bare pointer without a length, so the six values are copied out before
    // they can be compared as a list.
    EXPECT_EQ(std::vector<int>(f.getGrayValues(), f.getGrayValues() + 6),
              (std::vector<int>{0, 20, 0, 0, 5, 50}));
    EXPECT_EQ(f.getHAlign(), Style::H_NONE);
    EXPECT_EQ(f.getVAlign(), Style::V_TOP);
    EXPECT_EQ(f.getEnterHeight(), -1);
    EXPECT_FALSE(f.isAdjustSizeByChild());
    EXPECT_EQ(f.getBorder(), nullptr);
}

// Points are scaled by 4/3, so 12pt gives 16 and 9pt gives 12, while px is taken as it stands. The
// width follows as half the size: 12px gives 6 and 20px gives 10.
TEST_F(FontTest, FontSizeReadsPointsPixelsAndBareNumbers)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool handled;
        int size, width;
    };
    // A bare 3 gives 18, but the signed +1 and -1 are handled and end at 16, which is also the
    // default. "1,2" is the one text here that is not handled, and it leaves the font as it was.
    const Case cases[] = {
        {"font-size", "12pt", true, 16, 8}, {"font-size", "12px", true, 12, 6},
        {"font-size", "3", true, 18, 9},    {"font-size", "+1", true, 16, 8},
        {"font-size", "-1", true, 16, 8},   {"font-size", "1,2", false, 16, 8},
        {"size", "9pt", true, 12, 6},       {"size", "20px", true, 20, 10},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::string(k.name) + " " + k.text);
        Ref<Item> item = new Item();
        EXPECT_EQ(call(item.get(), k.name, script::ARGS(k.text)).IsCall(), k.handled);
        // createFont returns the font the call made, or a new one with the defaults when the call
        // was refused, so the same check serves both kinds of case.
        EXPECT_EQ(item->createFont()->getSize(), k.size);
        EXPECT_EQ(item->createFont()->getWidth(), k.width);
    }
    Ref<Item> item = new Item();
    EXPECT_FALSE(call(item.get(), "font-size", script::ARGS()).IsCall()) << "without an argument";
}

// Two spellings are read. With commas the order is face, width, size. With a slash the number
// after it is the size and the width is half of that: "12px/14px Verdana" gives 14 and 7, and the
// 12 shows up in neither. "Arial,9" has no third part, so its size becomes 0, not the default 16.
TEST_F(FontTest, TheFontShorthandSetsFaceWidthAndSize)
{
    struct Case
    {
        const char* text;
        script::CFUNRESULT::State state;
        // Null stands for the default face, that is, for a text that must not change it.
        const char* face;
        int width, size;
    };
    const Case cases[] = {
        {"Arial,8,16", script::CFUNRESULT::OK, "Arial", 8, 16},
        {"12px/14px Verdana", script::CFUNRESULT::OK, "Verdana", 7, 14},
        // A space but no '/' in the first word: nothing changes.
        {"12px Verdana", script::CFUNRESULT::OK, nullptr, 8, 16},
        {"Arial,9", script::CFUNRESULT::OK, "Arial", 9, 0},
        {"Arial", script::CFUNRESULT::ERR, nullptr, 8, 16},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.text);
        Ref<Item> item = new Item();
        EXPECT_EQ(call(item.get(), "font", script::ARGS(k.text)).state(), k.state);
        Font* f = item->createFont();
        EXPECT_EQ(f->getFace(), std::string(k.face ? k.face : kDefaultFace.c_str()));
        EXPECT_EQ(f->getWidth(), k.width);
        EXPECT_EQ(f->getSize(), k.size);
    }
    // A missing argument is answered with an error here, whereas "font-size" without one counts as
    // not handled.
    Ref<Item> item = new Item();
    EXPECT_EQ(call(item.get(), "font", script::ARGS()).state(), script::CFUNRESULT::ERR);
}

// Each case starts from a fresh item without a font, calls one name and then asks its predicate.
// The call has to leave a font behind even for "position", whose value is kept on the item itself.
TEST_F(FontTest, TextAndBoxNamesChangeTheItemsFont)
{
    struct Case
    {
        const char* name;
        script::ARGS args;
        std::function<bool(Item&)> holds;
    };
    // "face" keeps the whole text, while "font-family" stops at the first comma, unless that comma
    // comes first, as in ",B". A # colour is read as one hexadecimal number, so "#0000ff" is 255.
    // The colour names have red in the low byte, so "red" is 255 and "blue" is 0xFF0000. The words
    // are matched without regard to case.
    const std::vector<Case> cases = {
        {"face", script::ARGS("A,B"), [](Item& i) { return std::string(i.getFont()->getFace()) == "A,B"; }},
        {"font-family", script::ARGS("A,B"),
         [](Item& i) { return std::string(i.getFont()->getFace()) == "A"; }},
        {"font-family", script::ARGS(",B"),
         [](Item& i) { return std::string(i.getFont()->getFace()) == ",B"; }},
        {"font-style", script::ARGS("ITALIC"), [](Item& i) { return i.getFont()->getItalic() == 1; }},
        {"font-style", script::ARGS("oblique"), [](Item& i) { return i.getFont()->getItalic() == 0; }},
        {"font-weight", script::ARGS("Bold"), [](Item& i) { return i.getFont()->getWeight() == 700; }},
        {"anti", script::ARGS("true"), [](Item& i) { return i.getFont()->getAnti() == 1; }},
        {"text-anti", script::ARGS("0"), [](Item& i) { return i.getFont()->getAnti() == 0; }},
        {"text-decoration", script::ARGS("UNDERLINE"),
         [](Item& i) { return i.getFont()->getUnderline() == 1; }},
        {"color", script::ARGS("#0000ff"), [](Item& i) { return i.getFont()->getColor() == 255; }},
        {"text", script::ARGS("blue"), [](Item& i) { return i.getFont()->getColor() == 0xFF0000; }},
        {"line-height", script::ARGS("20"), [](Item& i) { return i.getFont()->getLineHeight() == 20; }},
        {"line_height", script::ARGS("Normal"), [](Item& i) { return i.getFont()->getLineHeight() == -1; }},
        {"letter-spacing", script::ARGS(3L), [](Item& i) { return i.getFont()->getLetterSpacing() == 3; }},
        {"position", script::ARGS("Absolute"), [](Item& i) { return i.getPossitionType() == 2; }},
        {"position", script::ARGS("relative"), [](Item& i) { return i.getPossitionType() == 1; }},
        {"graytype", script::ARGS(4L), [](Item& i) { return i.getFont()->getGrayType() == 4; }},
        {"txtborder", script::ARGS(7L), [](Item& i) { return i.getFont()->getTxtBorder() == 7; }},
        {"txtborder", script::ARGS("red"), [](Item& i) { return i.getFont()->getTxtBorder() == 255; }},
        {"enterheight", script::ARGS(22L), [](Item& i) { return i.getFont()->getEnterHeight() == 22; }},
        {"adjustsizebychild", script::ARGS("1"), [](Item& i) { return i.getFont()->isAdjustSizeByChild(); }},
        {"vspace", script::ARGS(3L), [](Item& i) { return i.getFont() != nullptr; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Ref<Item> item = new Item();
        EXPECT_TRUE(call(item.get(), k.name, k.args).IsCall());
        // An ASSERT, because the predicates dereference the font without looking.
        ASSERT_NE(item->getFont(), nullptr);
        EXPECT_TRUE(k.holds(*item));
    }
    Ref<Item> item = new Item();
    EXPECT_FALSE(call(item.get(), "no-such-name", script::ARGS("1")).IsCall());
    EXPECT_FALSE(call(item.get(), "valign", script::ARGS()).IsCall());
}

// "align" accepts "middle" just in lower case, whereas "CENTER", "Right" and "AbsBottom" match in
// any case, as "MIDDLE" does for "valign". A word that is not known still counts as handled and
// leaves the values at 0 and 1, as "justify" and the vertical "center" show.
TEST_F(FontTest, AlignTakesMiddleOnlyAsWritten)
{
    struct Case
    {
        const char* name;
        const char* text;
        int h, v;
    };
    const Case cases[] = {
        {"align", "Middle", 0, 1},    {"align", "middle", 2, 1},  {"align", "CENTER", 2, 1},
        {"align", "Right", 4, 1},     {"align", "left", 3, 1},    {"align", "AbsBottom", 1, 1},
        {"align", "justify", 0, 1},   {"valign", "MIDDLE", 0, 2}, {"valign", "bottom", 0, 4},
        {"valign", "Baseline", 0, 3}, {"valign", "center", 0, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::string(k.name) + " " + k.text);
        Ref<Item> item = new Item();
        EXPECT_TRUE(call(item.get(), k.name, script::ARGS(k.text)).IsCall());
        EXPECT_EQ(item->getFont()->getHAlign(), k.h);
        EXPECT_EQ(item->getFont()->getVAlign(), k.v);
    }
}

// Names match regardless of case, and the line break and tabs around "face" are dropped, but the
// space inside "A B" stays part of the value.
TEST_F(FontTest, AStyleListCallsEachNameWithItsValue)
{
    Ref<StyleProbe> item = new StyleProbe();
    EXPECT_TRUE(
        call(item.get(), "style", script::ARGS("Color:red; FONT-size:12px;\r\n\tface:\tA B;last")).IsCall());
    const std::vector<std::pair<int, std::string>> expected = {
        {script::idOf("color"), "red"},
        {script::idOf("font-size"), "12px"},
        {script::idOf("face"), "A B"},
    };
    EXPECT_EQ(item->calls, expected) << "a last name without a value calls nothing";

    // Empty names and an empty value make no call, yet the list as a whole still counts as
    // handled.
    item->calls.clear();
    EXPECT_TRUE(call(item.get(), "style", script::ARGS(";;:")).IsCall());
    EXPECT_TRUE(item->calls.empty());
}

// The expected numbers fit 8/7 of each channel for the light sides and 7/8 for the dark ones,
// rounded down. For 0x80, which is 128, that is 146 (0x92) and 112 (0x70). The light value stops
// at 0xFE: 0xFF would give 291. Black stays black on all four sides.
TEST_F(FontTest, TheOneColourBorderIsLighterTopLeftAndDarkerBottomRight)
{
    struct Case
    {
        int colour, light, dark;
    };
    for (const Case& k : {Case{0x808080, 0x929292, 0x707070}, Case{0xFF0000, 0xFE0000, 0xDF0000},
                          Case{0x000000, 0, 0}, Case{0x070809, 0x08090A, 0x060707}})
    {
        Style s;
        s.setBorder_Color(k.colour);
        ASSERT_NE(s.getBorder(), nullptr);
        const int32_t* c = s.getBorder()->color;
        // The first two entries of the record are the light sides, the last two the dark ones.
        EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{k.light, k.light, k.dark, k.dark}))
            << std::hex << k.colour;
        EXPECT_EQ(s.getBorder()->size[0], 0) << "colours alone draw no ring";
    }
}

// Colours and sizes share one border record. Setting a colour creates it, setting sizes reuses it,
// and one size other than zero is enough to keep it.
TEST_F(FontTest, BorderSizesKeepAGivenColourAndZeroDropsTheBorder)
{
    Style s;
    s.setBorder_Color(1, 2, 3, 4);
    s.setBorder_Size(2, 0, 0, 0);
    EXPECT_EQ(s.getBorder()->color[0], 1) << "a colour set first is kept";
    EXPECT_EQ(s.getBorder()->size[0], 2);
    int a = 9, b = 9, c = 9, d = 9;
    EXPECT_TRUE(s.getBorder_Size(a, b, c, d));
    // Size zero removes the whole record with its colours, so the colour getter has nothing left
    // to report and returns false.
    s.setBorder_Size(0);
    EXPECT_EQ(s.getBorder(), nullptr);
    EXPECT_FALSE(s.getBorder_Color(a, b, c, d));
}

// Border is held by pointer, so a copy that took over the pointer would be left with a dead record
// once the original goes. The original is on the heap so that it can be destroyed while both
// copies live on.
TEST_F(FontTest, ACopyOwnsItsBorder)
{
    auto* original = new Font();
    original->setBorder_Size(3);
    original->setFace("Copied");
    Font copy(*original);
    Font assigned;
    // Gives the target a border of its own first, so that the assignment has to replace an
    // existing record and not just fill an empty place.
    assigned.setBorder_Size(1);
    assigned = *original;
    ASSERT_NE(copy.getBorder(), nullptr);
    EXPECT_NE(copy.getBorder(), original->getBorder());
    EXPECT_NE(assigned.getBorder(), original->getBorder());
    // Destroying the original frees only its own record.
    script::VREFT<Font> drop(original);
    drop = nullptr;
    EXPECT_EQ(copy.getBorder()->size[0], 3);
    EXPECT_EQ(assigned.getBorder()->size[0], 3);
    EXPECT_STREQ(copy.getFace(), "Copied");
    // Assigning to itself must not free the border before reading from it, or the size 3 would be
    // lost.
    assigned = assigned;
    EXPECT_EQ(assigned.getBorder()->size[0], 3);
}

// Each attribute is set to something other than its default, so one that was not copied would show
// the default in the target. The horizontal alignment belongs to the box part and stays behind.
TEST_F(FontTest, CopyFontCopiesTheTextPartAndRefusesItself)
{
    Font from;
    from.setFont("F", 5, 11);
    from.setLineHeight(13);
    from.setLetterSpacing(2);
    from.setWeight(700);
    from.setColor(0x123456);
    from.setTxtBorder(9);
    from.setUnderline(1);
    from.setItalic(1);
    from.setHAlign(Style::H_RIGHT);
    Font to;
    Font::copyFont(&from, &to);
    EXPECT_STREQ(to.getFace(), "F");
    EXPECT_EQ(to.getWidth(), 5);
    EXPECT_EQ(to.getSize(), 11);
    EXPECT_EQ(to.getLineHeight(), 13);
    EXPECT_EQ(to.getLetterSpacing(), 2);
    EXPECT_EQ(to.getWeight(), 700);
    EXPECT_EQ(to.getColor(), 0x123456);
    EXPECT_EQ(to.getTxtBorder(), 9);
    EXPECT_EQ(to.getUnderline(), 1);
    EXPECT_EQ(to.getItalic(), 0) << "italic is not among the copied attributes";
    EXPECT_EQ(to.getHAlign(), Style::H_NONE);

    // Source and target are the same here, which raises a message box. Exactly one box also shows
    // that the ordinary copy above raised none.
    Font::copyFont(&to, &to);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("copy font same"), std::string::npos);
}

// A negative width is replaced by half the size, so 30 gives 15, and a null face leaves the
// present one. With both numbers negative the size becomes 2 and the width 1, again the half.
TEST_F(FontTest, SetFontFillsInNegativeSizes)
{
    Font f;
    f.setFont(nullptr, -1, 30);
    EXPECT_EQ(f.getWidth(), 15);
    EXPECT_EQ(f.getFace(), kDefaultFace);
    f.setFont("X", -5, -3);
    EXPECT_EQ(f.getSize(), 2);
    EXPECT_EQ(f.getWidth(), 1);
    EXPECT_STREQ(f.getFace(), "X");
}

// Centred means half of area minus box: (31 - 10) / 2 is 10 and (9 - 4) / 2 is 2. Right and bottom
// take the full difference, 21 and 5. The other alignments leave the coordinate alone, which the
// start values 99 and 98 make visible.
TEST_F(FontTest, PositionByAlignmentTruncatesTowardZero)
{
    struct Case
    {
        int h, v;
        int boxW, boxH, areaW, areaH;
        int x, y;
    };
    const Case cases[] = {
        {Style::H_CENTER, Style::V_MIDDLE, 10, 4, 31, 9, 10, 2},
        {Style::H_RIGHT, Style::V_BOTTOM, 10, 4, 31, 9, 21, 5},
        // -7 / 2 is -3, not -4.
        {Style::H_CENTER, Style::V_MIDDLE, 0, 0, -7, -7, -3, -3},
        {Style::H_LEFT, Style::V_TOP, 10, 4, 31, 9, 99, 98},
        {Style::H_ABSBOTTOM, Style::V_BASELINE, 10, 4, 31, 9, 99, 98},
    };
    for (const Case& k : cases)
    {
        Style s;
        s.setHAlign(k.h);
        s.setVAlign(k.v);
        int x = 99, y = 98;
        Style::getPosByAlign(&s, x, y, k.boxW, k.boxH, k.areaW, k.areaH);
        EXPECT_EQ(x, k.x) << k.h;
        EXPECT_EQ(y, k.y) << k.v;
    }
    int x = 1, y = 2;
    // The cast picks the overload for styles, since a bare nullptr would fit the one for items as
    // well. A null style leaves both coordinates as they are.
    Style::getPosByAlign(static_cast<const Style*>(nullptr), x, y, 10, 10, 100, 100);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 2));

    // The item form: the item's own font and size.
    Ref<Item> item = new Item();
    item->setSize(20, 10);
    Style::getPosByAlign(item.get(), x, y, 100, 50);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 2)) << "no font, no change";
    item->createFont()->setHAlign(Style::H_CENTER);
    item->createFont()->setVAlign(Style::V_BOTTOM);
    Style::getPosByAlign(item.get(), x, y, 100, 50);
    // The item is 20 by 10, so centred gives (100 - 20) / 2 = 40 and bottom gives 50 - 10 = 40.
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(40, 40));
}
} // namespace
