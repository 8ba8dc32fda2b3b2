// The Text item: layout in fixed cells, the caret, hit tests and scrolling;
// its script methods and properties; painting into the recording drawing
// object; writing itself back as markup; and an item thread replacing the
// text while the main thread paints.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "codepage.h"
#include "graphics.h"
#include "item/method/oneitemthread.h"
#include "itemtest.h"
#include "ixgraphicsrecord.h"
#include "keeping_probe.h"
#include "scriptvalue.h"
#include "text.h"
#include "window.h"

using namespace itemtest;

namespace
{
// GBK bytes of two double-byte characters; the trail of the first is itself
// in the lead-byte range.
const std::string kZhong = "\xd6\xd0";
// Neither byte of this character equals a byte of kZhong, so the limit cases can tell which of the
// two was kept.
const std::string kWen = "\xce\xc4";

// A text that reports itself editable, as input boxes do.
class EditText : public Text
{
    LUMO_SCRIPT_CLASS(EditText, "EditTextProbe", Text, Text)

public:
    bool IsEdit() override { return true; }
};

// Runs a Text inside an 800 by 600 window and sends what it paints into a call log. Tests usually
// poke the layout model from getPara() directly, then trigger a layout through setSrc or a paint
// and compare the model or the log with numbers worked out by hand.
class TextTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        windowA->setSize(800, 600);
        // Drawing through g ends up in rec, so a test can ask afterwards what was drawn, with
        // which arguments and in which drawing state.
        g.setFlatrender(&rec);
        g.setSize(800, 600);
    }
    void TearDown() override
    {
        // The font object is dropped first and the window references next, so the fixture holds
        // none of them when the tree is taken down. The collection has to follow the tree, because
        // scripts may hold items until then, and the base class finishes last.
        g.setFontObj(nullptr);
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        // What the scripts held of the items.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // A created text under window A; a width makes it fixed-size.
    template <class T = Text> T* make(int width = 0, int height = 0)
    {
        T* t = new T();
        // The order matters: the parent is set before OnCreat, and OnCreat builds the model that
        // getPara() returns. A text that skips it has no model and ignores setSrc.
        t->setParent(windowA.get(), nullptr);
        t->OnCreat();
        // Alpha counts transparency in percent: 0 is opaque, 20 draws at 0.8 and 100 draws
        // nothing.
        t->setAlpha(0);
        if (width)
            t->setSize(width, height);
        return t;
    }

    // Calls a script method by name as a script would, with the arguments passed as strings. The
    // result tells handled calls from others through state() and may carry a returned object.
    static script::CFUNRESULT call(Text* t, const char* name, const std::vector<std::string>& args = {})
    {
        script::ARGS a;
        for (const std::string& s : args)
            a.add(s.c_str());
        return t->script_callfunc(script::ScrivoObject::hascord(name), a, nullptr);
    }

    static bool assign(Text* t, const char* name, const char* value)
    {
        // The reference keeps the new string object alive until the setter has returned.
        script::VREF v(new script::StringObject(value));
        return t->script_setvalue(script::ScrivoObject::hascord(name), v.get(), name, nullptr);
    }

    // Returns the item's markup as written so far: the tag is opened and the attributes follow,
    // but no closing bracket is added.
    static std::string markup(Text* t)
    {
        qfx_singlebyte::XString out;
        t->getLmlstring(nullptr, out);
        return std::string(out, static_cast<size_t>(out.GetLength()));
    }

    // Must stay declared before g: members are destroyed in reverse order, so the drawing object
    // outlives the Graphics that was given its address.
    ixgraphicsrecord rec;
    Graphics g;
};

// One expected line. Offsets and counts are in bytes and the count includes the line break, while
// width is in pixels and leaves the break out: "ab" LF has count 3 and width 16.
struct LineSpec
{
    int first;
    int count;
    int width;
    int x;
};

// Inputs for one layout and the lines it must give. A maxsize of -1 means no limit, halign runs 0
// left, 1 centre, 2 right, and an empty kept means the stored text is not compared.
struct LayoutCase
{
    const char* name;
    std::string text;
    int width; // 0: the item sizes itself
    bool autoenter;
    int xspace;
    int halign;
    int maxsize;
    bool delfirst;
    std::string kept;
    std::vector<LineSpec> lines;
};
} // namespace

TEST_F(TextTest, LayoutBreaksAlignsAndTrimsInFixedCells)
{
    const std::string x25(25, 'x');
    // Cells are 8 pixels, a double-byte character takes two and a tab four, and xspace is added
    // once per character, not per cell: the tab case gives 9 + 33 + 9 = 51. Right alignment leaves
    // one pixel free when unwrapped, 100 - 16 - 1 = 83, but not when wrapped, 84. Nine letters
    // fill 72 of 80 pixels, so a 16 pixel character moves whole to the next line.
    const std::vector<LayoutCase> cases = {
        {"two cells with a gap", "ab", 200, false, 1, 0, -1, false, "ab", {{0, 2, 18, 0}}},
        {"double-byte cell", "a" + kZhong + "b", 200, false, 1, 0, -1, false, "", {{0, 4, 35, 0}}},
        {"tab is four cells", "a\tb", 200, false, 1, 0, -1, false, "", {{0, 3, 51, 0}}},
        {"area not wider than a cell", "ab", 8, false, 0, 0, -1, false, "", {}},
        {"wrapped at ten cells",
         x25,
         80,
         true,
         0,
         0,
         -1,
         false,
         "",
         {{0, 10, 80, 0}, {10, 10, 80, 0}, {20, 5, 40, 0}}},
        {"double-byte straddling the edge",
         std::string(9, 'a') + kZhong,
         80,
         true,
         0,
         0,
         -1,
         false,
         "",
         {{0, 9, 72, 0}, {9, 2, 16, 0}}},
        {"right aligned unwrapped", "ab", 100, false, 0, 2, -1, false, "", {{0, 2, 16, 83}}},
        {"right aligned wrapped", "ab", 100, true, 0, 2, -1, false, "", {{0, 2, 16, 84}}},
        {"centred", "ab", 100, false, 0, 1, -1, false, "", {{0, 2, 16, 42}}},
        {"limit keeps whole leading characters",
         "ab" + kZhong + kWen,
         200,
         false,
         0,
         0,
         4,
         false,
         "ab" + kZhong,
         {{0, 4, 32, 0}}},
        {"limit cutting a character drops its lead",
         "ab" + kZhong + kWen,
         200,
         false,
         0,
         0,
         3,
         false,
         "ab",
         {{0, 2, 16, 0}}},
        {"limit from the end",
         "ab" + kZhong + kWen,
         200,
         false,
         0,
         0,
         4,
         true,
         kZhong + kWen,
         {{0, 4, 32, 0}}},
        {"limit from the end drops an orphan trail",
         "ab" + kZhong + kWen,
         200,
         false,
         0,
         0,
         3,
         true,
         kWen,
         {{0, 2, 16, 0}}},
        {"CR LF unwrapped is one line", "abc\r\n", 200, false, 0, 0, -1, false, "", {{0, 5, 24, 0}}},
        {"CR LF wrapped opens an empty line",
         "abc\r\n",
         200,
         true,
         0,
         0,
         -1,
         false,
         "",
         {{0, 5, 24, 0}, {5, 0, 0, 0}}},
        {"LF lines",
         "ab\ncde\nf",
         200,
         false,
         0,
         0,
         -1,
         false,
         "",
         {{0, 3, 16, 0}, {3, 4, 24, 0}, {7, 1, 8, 0}}},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Text* t = make(c.width, 100);
        TextPara& p = *t->getPara();
        // The pixel numbers in the table rest on this nominal 8 by 16 cell, so a different default
        // font stops the test here instead of failing in many places.
        ASSERT_EQ(p.W(), 8);
        ASSERT_EQ(p.H(), 16);
        // The settings go straight into the model and have to be in place before setSrc, which
        // does the layout with them.
        p.xspace = c.xspace;
        p.autoenter = c.autoenter;
        p.halign = c.halign;
        p.maxsize = c.maxsize;
        p.delfirst = c.delfirst;
        t->setSrc(c.text.c_str());
        // Asserted, not just expected, because the loop below indexes p.lines by the expected
        // count.
        ASSERT_EQ(p.lines.count(), static_cast<int>(c.lines.size()));
        EXPECT_EQ(p.lineCount, static_cast<int>(c.lines.size()));
        int widest = 0;
        for (size_t i = 0; i < c.lines.size(); ++i)
        {
            const TextLine& l = p.lines[static_cast<int>(i)];
            EXPECT_EQ(l.first, c.lines[i].first) << "line " << i;
            EXPECT_EQ(l.count, c.lines[i].count) << "line " << i;
            EXPECT_EQ(l.width, c.lines[i].width) << "line " << i;
            EXPECT_EQ(l.x, c.lines[i].x) << "line " << i;
            // With no extra line spacing, line i starts i times 16 pixels down, and an empty last
            // line still takes its place.
            EXPECT_EQ(l.y, static_cast<int>(i) * 16) << "line " << i;
            widest = std::max(widest, l.width);
        }
        // The text width is that of its widest line, and 0 when nothing was laid out.
        EXPECT_EQ(p.allWidth, widest);
        if (!c.kept.empty())
        {
            EXPECT_EQ(std::string(t->getSrc()), c.kept);
        }
        tearDown(t);
    }
}

TEST_F(TextTest, CaretStandsAfterTheTextAndNeverInsideACharacter)
{
    Text* t = make(200, 100);
    TextPara& p = *t->getPara();
    p.xspace = 1;
    p.drawstartx = 3;
    // Setting the text this way also moves the caret behind it. The end is stored as length + 1,
    // here 3, and the caret's x is the left margin of 3 plus two cells of 9.
    t->setAppsrc("ab");
    EXPECT_EQ(p.cursor, 3);
    EXPECT_TRUE(p.after);
    EXPECT_EQ(p.caretX, 3 + 18);

    // "abc" CR LF: the caret after it stays at the end of "abc".
    p.drawstartx = 0;
    p.xspace = 0;
    t->setSrc("abc\r\n");
    // Five is the byte length of the text, and CalcCursorPos turns that into the end form, 6. The
    // line break has no width, so the caret stays at 3 * 8 = 24 on the first line.
    p.cursor = 5;
    p.CalcCursorPos();
    EXPECT_EQ(p.cursor, 6);
    EXPECT_EQ(p.caretX, 24);
    EXPECT_EQ(p.caretY, 0);

    // A cursor on the trail byte places the caret before the character.
    t->setSrc((kZhong + "a").c_str());
    // With after cleared, the caret stands before the character at the index: index 1 is pulled
    // back to 0, while index 2 is the letter behind the 16 pixel character and stays.
    p.after = false;
    p.setCursorIndex(1);
    EXPECT_EQ(p.cursor, 0);
    EXPECT_EQ(p.caretX, 0);
    p.setCursorIndex(2);
    EXPECT_EQ(p.cursor, 2);
    EXPECT_EQ(p.caretX, 16);
    tearDown(t);
}

// The renderer measures each glyph in the font it draws with; layout, caret,
// hit tests and painting all use that advance, so the caret stands right
// after the last glyph and no glyph overlaps the next.
TEST_F(TextTest, CellsAreTheRenderersMeasuredAdvances)
{
    // Stands in as the measuring renderer. It gives three characters widths that differ from their
    // cells and answers -1 for the rest, which makes the layout fall back to the nominal width.
    struct Measuring : ixgraphicsrecord
    {
        int measureChar(const char*, int, int, int, unsigned char, const char* text) override
        {
            // The lead byte decides whether one or two bytes make up the character, so a
            // double-byte one is compared whole.
            const std::string c(text, codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[0])) ? 2 : 1);
            return c == "i" ? 3 : c == "m" ? 11 : c == kZhong ? 18 : -1; // else the nominal width
        }
    } measuring;
    ixgraphics* const previous = Window::FLATRENDER;
    // Measuring goes through this static pointer while drawing still goes through g into rec, so
    // the widths come from one object and the log from the other.
    Window::FLATRENDER = &measuring;
    Text* t = make(200, 40);
    TextPara& p = *t->getPara();
    t->setSrc(("mia" + kZhong).c_str());
    t->paint(&g);
    ASSERT_EQ(p.lines.count(), 1);
    // m is 11, i is 3, a falls back to 8 and the double-byte character is 18, which makes 40. The
    // glyphs therefore start at 0, 11, 14 and 22.
    EXPECT_EQ(p.lines[0].width, 11 + 3 + 8 + 18);
    std::vector<GfxCall> chars = rec.callsOf("drawChar");
    ASSERT_EQ(chars.size(), 4u);
    const int xs[] = {0, 11, 14, 22};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(chars[i].i(1), xs[i]) << i;
    // The cursor is set to the plain length with after on, so CalcCursorPos places the caret
    // behind the last glyph.
    p.cursor = p.length();
    p.after = true;
    p.CalcCursorPos();
    EXPECT_EQ(p.caretX, 40);
    // A point left of a glyph's middle is before it, right of it after.
    const struct
    {
        int x, index;
    } hits[] = {{5, 0}, {6, 1}, {12, 1}, {13, 2}, {18, 2}, {19, 3}, {31, 3}, {32, 5}};
    // The middle itself still counts as before. The letter a spans 14 to 22, so 18 gives index 2
    // and 19 gives 3. The last glyph spans 22 to 40, so 31 gives 3 and 32 gives 5, past both its
    // bytes.
    for (const auto& h : hits)
        EXPECT_EQ(p.indexAtX(0, h.x), h.index) << h.x;
    // Letter spacing adds to every measured cell.
    p.xspace = 2;
    // A field changed directly in the model does not start a layout, so the flag asks the next
    // paint to do it.
    p.relayout = true;
    rec.clearLog();
    t->paint(&g);
    chars = rec.callsOf("drawChar");
    ASSERT_EQ(chars.size(), 4u);
    // The fourth glyph has three gaps of 2 pixels before it, so it moves from 22 to 28.
    EXPECT_EQ(chars[3].i(1), 11 + 3 + 8 + 6);
    // The static pointer outlives this function while the measuring object does not, so the
    // earlier renderer has to be back before the test ends.
    Window::FLATRENDER = previous;
    tearDown(t);
}

TEST_F(TextTest, HitTestsMapPointsToLinesAndBytes)
{
    Text* t = make(200, 100);
    TextPara& p = *t->getPara();
    // Byte offsets: the first line is 0 to 3 with its LF, the second 4 to 9 with CR LF, the third
    // starts at 10 and the text is 14 bytes long.
    t->setSrc(("abc\ndefg\r\nhi" + kZhong).c_str());
    ASSERT_EQ(p.lines.count(), 3);

    struct YCase
    {
        int y;
        int line;
    };
    for (const YCase& c : std::vector<YCase>{{-5, 0}, {0, 0}, {16, 0}, {17, 1}, {40, 2}, {48, 2}, {500, 2}})
        EXPECT_EQ(p.lineAtY(c.y), c.line) << "y " << c.y;

    struct XCase
    {
        int line;
        int x;
        int index;
    };
    // Past a line's end the index stops before the break, at 3 for LF and at 8 for the CR of CR
    // LF, so a click never lands between the two bytes. On the last line the double-byte cell
    // spans 16 to 32 with its middle at 24, hence 12 for x 17 and 14 for x 25.
    const std::vector<XCase> xs = {
        {0, 0, 0},    // line start
        {0, 4, 0},    // first half of a cell
        {0, 5, 1},    // second half
        {0, 100, 3},  // past the end: before the LF
        {1, 100, 8},  // past the end: before CR LF
        {2, 17, 12},  // double-byte: first half of its two cells
        {2, 25, 14},  // second half
        {2, 100, 14}, // past the last line's end
        {7, 10, 0},   // no such line
    };
    for (const XCase& c : xs)
        EXPECT_EQ(p.indexAtX(c.line, c.x), c.index) << "line " << c.line << " x " << c.x;

    // Both coordinates lie far outside, so the caret goes to the end of the last line: 8 + 8 + 16
    // = 32 pixels, which is also remembered as the column.
    p.placeCursorAt(100, 500, true);
    EXPECT_EQ(p.cursorLine, 2);
    EXPECT_EQ(p.cursor, 15) << "the end of the text is stored as length + 1";
    EXPECT_EQ(p.caretX, 32);
    EXPECT_EQ(p.column, 32);
    // y 20 falls on the second line and x 9 in the first half of its second cell, so the cursor is
    // 4 + 1 = 5 and the caret stands at 8, 16.
    p.placeCursorAt(9, 20, false);
    EXPECT_EQ(p.cursor, 5);
    EXPECT_FALSE(p.after);
    EXPECT_EQ(p.caretX, 8);
    EXPECT_EQ(p.caretY, 16);
    tearDown(t);
}

TEST_F(TextTest, ScrollingClampsToTheText)
{
    Text* t = make(100, 40);
    t->setSrc("a\nb\nc\nd\ne");
    TextPara& p = *t->getPara();
    ASSERT_EQ(p.allHeight, 80);
    // The view offset is zero or negative because the text moves up as it scrolls, so a positive
    // target ends at 0.
    t->moveViewTo(0, 50);
    // Starting from 1 shows that getView really wrote the zeros.
    int x = 1, y = 1;
    t->getView(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    t->moveViewTo(0, -1000);
    t->getView(x, y);
    // The lower limit is the area minus the text, 40 - 80 = -40.
    EXPECT_EQ(y, -40) << "the last line's bottom meets the bottom of the area";
    // This one moves relative to the present offset, -40 + 16 = -24, whereas moveViewTo takes an
    // absolute one.
    t->moveView(0, 16);
    t->getView(x, y);
    EXPECT_EQ(y, -24);
    int w = 0, h = 0;
    t->getDocumentSize(w, h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 80);
    tearDown(t);
}

TEST_F(TextTest, ATextThatSizesItselfGrowsToItsTextAndMargins)
{
    // No size is given here, since setSize from outside would pin the item and stop it from
    // following its text.
    Text* t = make();
    TextPara& p = *t->getPara();
    p.xspace = 1;
    p.yspace = 2;
    p.drawstartx = 2;
    p.drawendx = 3;
    p.drawstarty = 4;
    p.drawendy = 5;
    t->setSrc("ab");
    // Two cells of 9, both side margins and one extra pixel make 24. The height is built the same
    // way with the line spacing counted once: 16 + 4 + 2 + 5 + 1 = 28.
    EXPECT_EQ(t->getClientWidth(), 18 + 2 + 3 + 1);
    EXPECT_EQ(t->getClientHeight(), 16 + 4 + 2 + 5 + 1);
    EXPECT_FALSE(p.fixedSize) << "its own resizing does not fix the size";
    t->setSize(50, 30);
    EXPECT_TRUE(p.fixedSize);

    Text* tall = make(100, 10);
    // With autoheight only the height follows the text. The width stays at 100 and two lines give
    // exactly 32, without the extra pixel of a self-sized text.
    tall->getPara()->autoheight = true;
    tall->setSrc("a\nb");
    EXPECT_EQ(tall->getClientWidth(), 100);
    EXPECT_EQ(tall->getClientHeight(), 32);
    tearDown(t);
    tearDown(tall);
}

// A text that looks, when its new size is announced (the size procedure, then
// the parent's notice), whether another thread could take the shared lock:
// the size procedure takes the script engine's lock, so it must not run under
// ours.
class LockProbeText : public Text
{
    LUMO_SCRIPT_CLASS(LockProbeText, "LockProbeText", Text, Text)

public:
    void tellParentAdjust() override
    {
        bool free = false;
        // The question is whether another thread could get the lock, so another thread has to ask;
        // the calling thread may hold the lock itself and would learn nothing. Joining at once
        // makes it correct to read the answer without further locking.
        std::thread([&] {
            free = Text::lock().try_lock();
            if (free)
                Text::lock().unlock();
        }).join();
        // The width is noted together with the lock state, so a test can check that the announced
        // size is the new one.
        announced.push_back({getClientWidth(), free});
        Text::tellParentAdjust();
    }
    struct Seen
    {
        int width;
        bool lockFree;
    };
    // One entry for each time the parent was told, in order.
    std::vector<Seen> announced;
};

TEST_F(TextTest, ATextAnnouncesItsNewSizeOnlyAfterLettingGoOfTheSharedLock)
{
    auto* t = make<LockProbeText>();
    // Creating the item may already have announced a size, and the counts below start from the
    // first text.
    t->announced.clear();
    t->setSrc("ab");
    ASSERT_EQ(t->announced.size(), 1u) << "the text sized itself once";
    EXPECT_TRUE(t->announced[0].lockFree);
    {
        // Under an outer holder (an item thread's work, the paint) the size
        // is stored at once and announced when that holder lets go too.
        Text::LockGuard outer;
        // The inner work finishes while the outer guard is still held. The width is already 49,
        // but the list must stay at one entry until the guard goes out of scope.
        t->setSrc("abcdef");
        EXPECT_EQ(t->getClientWidth(), 6 * 8 + 1) << "eight pixels a cell and one";
        EXPECT_EQ(t->announced.size(), 1u);
    }
    ASSERT_EQ(t->announced.size(), 2u) << "announced once";
    EXPECT_EQ(t->announced[1].width, 6 * 8 + 1);
    EXPECT_TRUE(t->announced[1].lockFree);
    EXPECT_FALSE(t->getPara()->fixedSize) << "its own resize does not pin the size";
    t->setSrc("a");
    EXPECT_EQ(t->getClientWidth(), 8 + 1);
    // A text deleted before the lock is let go announces nothing.
    size_t seen = 0;
    {
        Text::LockGuard outer;
        t->setSrc("abcdefgh");
        t->del(); // tells the parent itself
        // Counted after del() and still under the guard, because del() adds its own notice. The
        // resize left pending by the text above must not add another once the guard is released.
        seen = t->announced.size();
    }
    EXPECT_EQ(t->announced.size(), seen);
    tearDown(t);
}

TEST_F(TextTest, FontZoomAndAlignmentFromScriptsAndProperties)
{
    Text* t = make(100, 40);
    TextPara& p = *t->getPara();
    EXPECT_TRUE(assign(t, "font", "face,-1,12"));
    EXPECT_EQ(p.font.face, "face");
    EXPECT_EQ(p.font.width, -1);
    EXPECT_EQ(p.font.height, 12);
    // With a width of -1 the cell is half the font height, 12 / 2 = 6.
    EXPECT_EQ(p.W(), 6);

    struct ZoomCase
    {
        int height;
        const char* percent;
        int expected;
    };
    // Heights of 3 or less are not applied; a negative base height leaves
    // the font at 16.
    for (const ZoomCase& c : std::vector<ZoomCase>{{2, "150", 2}, {16, "150", 24}, {-1, "200", 16}})
    {
        t->setFont("x", -1, c.height, false);
        // Cleared after setFont so that only zoom can set it again. A zoom that leaves the height
        // alone must not ask for a new layout.
        p.relayout = false;
        const int before = p.font.height;
        EXPECT_EQ(call(t, "zoom", {c.percent}).state(), script::CFUNRESULT::OK);
        EXPECT_EQ(p.font.height, c.expected) << c.height << " at " << c.percent;
        EXPECT_EQ(p.relayout, c.expected != before) << c.height << " at " << c.percent;
    }
    t->setFont("x", -1, 16, false);
    EXPECT_EQ(t->getFontHeight(), 16);

    call(t, "xright", {"1"});
    EXPECT_EQ(p.halign, 2);
    // Switching centring off puts the text back to the left, even though it was right aligned and
    // not centred before.
    assign(t, "xcenter", "false");
    EXPECT_EQ(p.halign, 0);
    assign(t, "ybottom", "");
    EXPECT_EQ(p.valign, 2);
    // The setters can also be reached from a script text that holds several calls.
    t->lml("ycenter('true'); bold('true'); drawstartx(7);");
    EXPECT_EQ(p.valign, 1);
    EXPECT_EQ(p.font.weight, 700);
    EXPECT_EQ(p.drawstartx, 7);

    // Wrong argument counts do nothing and still answer handled; "font"
    // with another count goes on to Item's members.
    EXPECT_EQ(call(t, "bold", {"false", "1"}).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(p.font.weight, 700);
    EXPECT_EQ(call(t, "drawstartx").state(), script::CFUNRESULT::OK);
    EXPECT_EQ(p.drawstartx, 7);
    // The face stays the "x" given to setFont above, since two arguments do not reach the font
    // setter.
    call(t, "font", {"y", "8"});
    EXPECT_EQ(p.font.face, "x");
    tearDown(t);
}

TEST_F(TextTest, CursorIndexExcludedCharactersAndTheirTrace)
{
    Text* t = make(100, 40);
    TextPara& p = *t->getPara();
    call(t, "appsrc", {"abc"});
    script::CFUNRESULT r = call(t, "getCursorIndex");
    ASSERT_TRUE(r.IsCall());
    // Scripts see the stored form too: behind three bytes the index is 3 + 1 = 4.
    EXPECT_EQ(r.to_scriptobject()->to_long(), 4);
    call(t, "setCursorIndex", {"1"});
    EXPECT_EQ(t->GetCursorIndex(), 1);
    // Moving the cursor by index collapses the selection onto it, with both bounds at 1.
    EXPECT_EQ(p.selA, 1);
    EXPECT_EQ(p.selB, 1);

    call(t, "setNoAddChr", {"xy"});
    // A second argument of "0" appends to the excluded characters, giving "xyz". Without it the
    // list is replaced, as the call with "q" shows.
    call(t, "setNoAddChr", {"z", "0"});
    EXPECT_EQ(p.excluded, "xyz");
    EXPECT_TRUE(keepingprobe::traced("不包含字符：[xyz]\r\n"));
    call(t, "setNoAddChr", {"q"});
    EXPECT_EQ(p.excluded, "q");
    call(t, "setEditStartChr", {"32"});
    EXPECT_EQ(p.editStartChr, 32);
    EXPECT_TRUE(keepingprobe::traced("设置EDIT 起始字符:32\r\n"));

    // Without language files a text translates to itself.
    assign(t, "srcs", "plain");
    EXPECT_EQ(std::string(t->getSrc()), "plain");
    tearDown(t);
}

TEST_F(TextTest, ColourArgumentsTakeDefaultsNumbersAndNames)
{
    Text* t = make(100, 40);
    TextPara& p = *t->getPara();
    struct ColourCase
    {
        const char* name;
        const char* value;
        // A pointer to member lets one loop check a different model field in each row.
        int TextPara::*field;
        int expected;
    };
    // Named colours have red in the low byte, so "red" is 0x0000FF and "blue" is 0xFF0000. A #
    // value is taken as its digits stand, without swapping: "#102030" is 0x102030. Plain digits
    // are read as decimal.
    const std::vector<ColourCase> cases = {
        {"choicebkcolor", "", &TextPara::choicebkcolor, 0x08246B},
        {"choicebkcolor", "red", &TextPara::choicebkcolor, 0x0000FF},
        {"choicebkcolor", "#102030", &TextPara::choicebkcolor, 0x102030},
        {"choicecolor", "", &TextPara::choicecolor, -1},
        {"choicecolor", "5", &TextPara::choicecolor, 5},
        {"choicecolor", "blue", &TextPara::choicecolor, 0xFF0000},
        {"choicetxtborder", "", &TextPara::choicetxtborder, -2},
        {"choicetxtborder", "300", &TextPara::choicetxtborder, 300},
        {"cursorcolor", "", &TextPara::cursorcolor, 0},
        {"cursorcolor", "green", &TextPara::cursorcolor, 0x00FF00},
        {"lostfocuschoicebkcolor", "white", &TextPara::lostfocuschoicebkcolor, 0xFFFFFF},
    };
    for (const ColourCase& c : cases)
    {
        call(t, c.name, {c.value});
        EXPECT_EQ(p.*c.field, c.expected) << c.name << " '" << c.value << "'";
    }
    // The border colour lives in the font, out of reach of the table's pointers into TextPara.
    // Here -1 means no border, which is why black has to give 0.
    call(t, "txtborder", {""});
    EXPECT_EQ(p.font.borderColor, -1);
    call(t, "txtborder", {"7"});
    EXPECT_EQ(p.font.borderColor, 7);
    call(t, "txtborder", {"black"});
    EXPECT_EQ(p.font.borderColor, 0);
    tearDown(t);
}

TEST_F(TextTest, EditableFlagsFocusAndTheMissingCaret)
{
    Text* plain = make(100, 40);
    plain->getPara()->selectall = true;
    plain->setSrc("abc");
    // OnCreated applies selectall, so the selection covers byte 0 up to the length, 3.
    plain->OnCreated();
    EXPECT_FALSE(plain->getPara()->caret) << "a text that is not editable never gets a caret item";
    EXPECT_EQ(plain->getPara()->selA, 0);
    EXPECT_EQ(plain->getPara()->selB, 3);
    EXPECT_EQ(plain->getPara()->font.color, 255);

    EditText* e = make<EditText>(100, 40);
    e->setSrc("abcd");
    e->SetShowCursor(true);
    EXPECT_EQ(e->getObjectType(), 99);
    e->SetShowCursor(false);
    EXPECT_EQ(e->getObjectType(), 0);
    TextPara& p = *e->getPara();
    // Bytes 1 and 2 are selected and the cursor stands at the end of the selection, where losing
    // focus must collapse it.
    p.selA = 1;
    p.selB = 3;
    p.cursor = 3;
    e->chgHotCursor(true);
    EXPECT_TRUE(p.focused);
    e->chgHotCursor(false);
    EXPECT_EQ(p.selA, 3) << "losing focus collapses the selection at the cursor";
    // The selection is opened again, and with saveselected on the same loss of focus has to leave
    // it alone.
    p.selA = 1;
    p.saveselected = true;
    e->chgHotCursor(false);
    EXPECT_EQ(p.selA, 1);

    // This text gets neither a parent nor OnCreat, and a reference owns it in place of the item
    // tree. setSrc and getSrc have to cope with the missing model.
    Ref<Text> bare = new Text();
    bare->setSrc("x");
    EXPECT_EQ(bare->getSrc(), nullptr) << "no model before creation: no text";
    EXPECT_FALSE(bare->isHtmlEnableChild());
    tearDown(plain);
    tearDown(e);
}

// Painting.

TEST_F(TextTest, SelectionFillUsesItsColourAndTheItemsTransparency)
{
    struct FillCase
    {
        const char* name;
        bool editable;
        bool focused;
        uint32_t colour;
    };
    // Focus matters only to an editable text: without it the fill takes the lost-focus colour. A
    // plain text uses the choice colour although it has no focus.
    for (const FillCase& c : std::vector<FillCase>{{"plain", false, false, 0x08246B},
                                                   {"editable without focus", true, false, 0x808080},
                                                   {"editable with focus", true, true, 0x08246B}})
    {
        SCOPED_TRACE(c.name);
        Text* t = c.editable ? make<EditText>(100, 40) : make(100, 40);
        t->setPos(10, 20);
        t->setAlpha(20);
        t->setSrc("abcd");
        TextPara& p = *t->getPara();
        p.focused = c.focused;
        // The bounds are reversed on purpose, as after selecting backwards. Painting must still
        // fill from byte 1 to byte 3, so x is 8 and the width 16.
        p.selA = 3;
        p.selB = 1;
        // Painting moves the origin, narrows the clip and changes the alpha. This copy is compared
        // after the paint to show that they were put back.
        const GfxState before = rec.state();
        rec.clearLog();
        t->paint(&g);
        const std::vector<GfxCall> fills = rec.callsOf("fillRect");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].i(0), 8);
        EXPECT_EQ(fills[0].i(1), 0);
        EXPECT_EQ(fills[0].i(2), 16);
        EXPECT_EQ(fills[0].i(3), 16);
        EXPECT_EQ(static_cast<uint32_t>(fills[0].i(4)), c.colour);
        // A transparency of 20 percent leaves 1 - 0.2 = 0.8.
        EXPECT_NEAR(fills[0].state.alpha, 0.8f, 1e-5);
        EXPECT_EQ(fills[0].state.originX, 10);
        EXPECT_EQ(fills[0].state.originY, 20);
        // The clip reaches one pixel beyond the width of 100 and two beyond the height of 40.
        EXPECT_EQ(fills[0].state.clip.right, 10 + 101);
        EXPECT_EQ(fills[0].state.clip.bottom, 20 + 42);
        EXPECT_EQ(rec.state().originX, before.originX);
        EXPECT_EQ(rec.state().originY, before.originY);
        EXPECT_EQ(rec.state().clip.left, before.clip.left);
        EXPECT_EQ(rec.state().clip.right, before.clip.right);
        EXPECT_EQ(rec.state().clip.bottom, before.clip.bottom);
        EXPECT_FLOAT_EQ(rec.state().alpha, before.alpha);
        tearDown(t);
    }
}

TEST_F(TextTest, SelectionBoundOnATrailByteMovesToItsLead)
{
    Text* t = make(100, 40);
    t->setSrc(("a" + kZhong + "b").c_str());
    TextPara& p = *t->getPara();
    // Byte 2 is the trail of the character at 1 and 2. Painting writes the corrected bound back to
    // the model, and the fill covers that character and the b, 16 + 8 = 24 pixels.
    p.selA = 2;
    p.selB = 4;
    rec.clearLog();
    t->paint(&g);
    EXPECT_EQ(p.selA, 1);
    const std::vector<GfxCall> fills = rec.callsOf("fillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].i(0), 8);
    EXPECT_EQ(fills[0].i(2), 24);
    tearDown(t);
}

TEST_F(TextTest, SelectedCharactersTakeTheChoiceColourAndBorder)
{
    struct ColourCase
    {
        const char* name;
        int choicecolor;
        int choicetxtborder;
        int fontBorder;
        uint32_t selected;
        uint32_t border;
    };
    const uint32_t text = 0x00123456;
    // A choicecolor of -1 inverts the text colour: 0xFFFFFF - 0x123456 = 0xEDCBA9. A
    // choicetxtborder of -1 gives the border that same inverted text colour, not the inverse of
    // the font's 0x777777, and does so only if the font has a border.
    const std::vector<ColourCase> cases = {
        {"own colour", 0x00FF00, -2, -1, 0x00FF00, 0xFFFFFFFF},
        {"inverted", -1, -2, -1, 0x00EDCBA9, 0xFFFFFFFF},
        {"border inverted", -1, -1, 0x777777, 0x00EDCBA9, 0x00EDCBA9},
        {"border -1 without a font border", 0x00FF00, -1, -1, 0x00FF00, 0xFFFFFFFF},
        {"border of its own", 0x00FF00, 0x4444, 0x777777, 0x00FF00, 0x4444},
    };
    for (const ColourCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Text* t = make(100, 40);
        t->setColor(static_cast<int>(text));
        t->setSrc("abcd");
        TextPara& p = *t->getPara();
        p.choicecolor = c.choicecolor;
        p.choicetxtborder = c.choicetxtborder;
        p.font.borderColor = c.fontBorder;
        p.selA = 1;
        p.selB = 3;
        rec.clearLog();
        t->paint(&g);
        const std::vector<GfxCall> chars = rec.callsOf("drawChar");
        ASSERT_EQ(chars.size(), 4u);
        const uint32_t expected[] = {text, c.selected, c.selected, text};
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(chars[i].s(0), std::string(1, static_cast<char>('a' + i)));
            EXPECT_EQ(chars[i].i(1), static_cast<int>(i) * 8);
            EXPECT_EQ(static_cast<uint32_t>(chars[i].i(3)), expected[i]) << i;
        }
        // Letter 1 lies inside the selection and letter 3 behind it, so the second check shows
        // that the font's own border returns when the selection ends.
        EXPECT_EQ(chars[1].state.fontBorder, c.border);
        EXPECT_EQ(chars[3].state.fontBorder, static_cast<uint32_t>(c.fontBorder));
        tearDown(t);
    }

    // -2 leaves selected characters as they are and selects the font once.
    Text* t = make(100, 40);
    t->setColor(static_cast<int>(text));
    t->setSrc("ab");
    t->getPara()->choicecolor = -2;
    t->getPara()->selA = 0;
    t->getPara()->selB = 2;
    rec.clearLog();
    t->paint(&g);
    for (const GfxCall& ch : rec.callsOf("drawChar"))
        EXPECT_EQ(static_cast<uint32_t>(ch.i(3)), text);
    EXPECT_EQ(rec.callsOf("setFont").size(), 1u);
    tearDown(t);
}

TEST_F(TextTest, PasswordTabsAndGrayFontsAsDrawn)
{
    Text* t = make(200, 40);
    // The tab reaches from 8 to 40, four cells of 8, so the double-byte character starts at 40 and
    // the b at 56.
    t->setSrc(("a\t" + kZhong + "b").c_str());
    rec.clearLog();
    t->paint(&g);
    std::vector<GfxCall> chars = rec.callsOf("drawChar");
    ASSERT_EQ(chars.size(), 3u) << "the tab draws nothing";
    EXPECT_EQ(chars[1].s(0), kZhong);
    EXPECT_EQ(chars[1].i(1), 40);
    EXPECT_EQ(chars[2].i(1), 56);

    t->getPara()->password = true;
    // The stars are one cell wide whatever they hide, so the cell widths have to be worked out
    // anew. The tab and the double-byte character count as one star each.
    t->getPara()->relayout = true;
    // A first gray value other than 0 makes the paint choose the gray font call, and setFont is
    // then not used at all.
    t->getPara()->font.graytype[0] = 2;
    rec.clearLog();
    t->paint(&g);
    chars = rec.callsOf("drawChar");
    ASSERT_EQ(chars.size(), 4u) << "one star per character";
    for (size_t i = 0; i < chars.size(); ++i)
    {
        EXPECT_EQ(chars[i].s(0), "*");
        EXPECT_EQ(chars[i].i(1), static_cast<int>(i) * 8);
    }
    const std::vector<GfxCall> gray = rec.callsOf("setGrayFont");
    ASSERT_EQ(gray.size(), 1u);
    const int values[] = {2, 0, 20, 0, 0, 5, 50};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(gray[0].i(i), values[i]) << i;
    EXPECT_TRUE(rec.callsOf("setFont").empty());
    tearDown(t);
}

TEST_F(TextTest, LinesOutsideTheAreaAreSkippedButKeepTheColourSwitches)
{
    Text* t = make(100, 20);
    t->setColor(0x111111);
    t->setSrc("ab\ncd\nef");
    TextPara& p = *t->getPara();
    p.choicecolor = 0x00FF00;
    // Painting before scrolling puts that layout in place before the offset is set and measured.
    t->paint(&g); // the first painting lays the text out again
    t->moveViewTo(0, -100);
    // Three lines are 48 pixels high in an area of 20, so the limit is 20 - 48 = -28. The first
    // line ends at 16 and is out of sight; the second, from 16 to 32, still shows in part.
    ASSERT_EQ(p.scrollY, -28);
    // The selection runs from b, in the skipped line, up to and including c at byte 3. The skipped
    // line must still switch the colour on, or c would be drawn plain.
    p.selA = 1;
    p.selB = 4;
    rec.clearLog();
    t->paint(&g);
    const std::vector<GfxCall> chars = rec.callsOf("drawChar");
    ASSERT_EQ(chars.size(), 4u);
    const char* letters[] = {"c", "d", "e", "f"};
    const uint32_t colours[] = {0x00FF00, 0x111111, 0x111111, 0x111111};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(chars[i].s(0), letters[i]);
        EXPECT_EQ(static_cast<uint32_t>(chars[i].i(3)), colours[i]) << letters[i];
    }
    tearDown(t);
}

TEST_F(TextTest, TextOutsideItsParentOrFullyTransparentDrawsNothing)
{
    Text* t = make(100, 20);
    t->setSrc("ab");
    // An x of 900 lies beyond the window's width of 800. The log must then be entirely empty,
    // without even a change of drawing state.
    t->setPos(900, 0);
    rec.clearLog();
    t->paint(&g);
    EXPECT_TRUE(rec.calls().empty());

    t->setPos(0, 0);
    t->setAlpha(100);
    // A selection is added so that both the glyphs and the fill have something to suppress.
    t->getPara()->selB = 2;
    rec.clearLog();
    t->paint(&g);
    EXPECT_TRUE(rec.callsOf("drawChar").empty());
    EXPECT_TRUE(rec.callsOf("fillRect").empty());

    // With noalpha the item's transparency is ignored, and the fill is drawn at full strength
    // despite an alpha of 100.
    t->getPara()->noalpha = true;
    rec.clearLog();
    t->paint(&g);
    EXPECT_EQ(rec.callsOf("drawChar").size(), 2u);
    ASSERT_EQ(rec.callsOf("fillRect").size(), 1u);
    EXPECT_FLOAT_EQ(rec.callsOf("fillRect")[0].state.alpha, 1.0f);
    tearDown(t);
}

// Markup.

TEST_F(TextTest, MarkupWritesWhatDiffersFromAFreshText)
{
    Text* t = make();
    // Attributes are written only where they differ from a fresh model, so the font taken over on
    // creation has to be replaced or it would appear in the output.
    t->getPara()->font = TextFont();
    t->setPos(10, 20);
    t->setSrc("abc");
    t->setColor(0x123);
    // Colours are written in decimal, 0x123 being 291.
    EXPECT_EQ(markup(t), "<Text pos=\"10,20\";src=\"abc\";color=291;");
    t->setColor(0xFFFFFF);
    EXPECT_EQ(markup(t), "<Text pos=\"10,20\";src=\"abc\";");

    struct MarkupCase
    {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(TextPara&);
        std::string written;
    };
    // The output order is fixed and does not follow the order of assignment, as the margins show.
    // A changed font width makes the font attribute appear, yet the width is written as -1.
    // delfirst depends on there being a limit, and tabselectall is written when false.
    const std::vector<MarkupCase> cases = {
        {"limit with delfirst", [](TextPara& p) { p.maxsize = 20, p.delfirst = true; },
         "maxsize=20;delfirst=true;"},
        {"delfirst without a limit", [](TextPara& p) { p.maxsize = -1, p.delfirst = true; }, ""},
        {"height 12", [](TextPara& p) { p.font.height = 12; }, "font=\"\xcb\xce\xcc\xe5,-1,12\";"},
        {"width 8 only", [](TextPara& p) { p.font.width = 8; }, "font=\"\xcb\xce\xcc\xe5,-1,16\";"},
        {"selectall", [](TextPara& p) { p.selectall = true; }, "selectall=true;"},
        {"left and top", [](TextPara& p) { p.halign = 0, p.valign = 0; }, ""},
        {"right and bottom", [](TextPara& p) { p.halign = 2, p.valign = 2; }, "xright=true;ybottom=true;"},
        {"margins in order", [](TextPara& p) { p.drawstarty = 3, p.drawstartx = 1, p.drawendx = 2; },
         "drawstartx=1;drawendx=2;drawstarty=3;"},
        {"onlynumber only when editable", [](TextPara& p) { p.onlynumber = true; }, ""},
        {"tabselectall", [](TextPara& p) { p.tabselectall = false; }, "tabselectall=false;"},
        {"colours", [](TextPara& p) { p.choicecolor = -1, p.font.borderColor = 5; },
         "txtborder=5;choicecolor=-1;"},
    };
    for (const MarkupCase& c : cases)
    {
        Text* u = make();
        u->setColor(0xFFFFFF);
        u->setSrc("x");
        // A fresh model's font, not the window's.
        u->getPara()->font = TextFont();
        c.set(*u->getPara());
        EXPECT_EQ(markup(u), "<Text pos=\"0,0\";src=\"x\";" + c.written) << c.name;
        tearDown(u);
    }
    tearDown(t);
}

TEST_F(TextTest, MarkupReadBackGivesTheSameText)
{
    Text* t = make();
    t->setColor(0xFFFFFF);
    // The bracket and the quote are chosen because they are not escaped in the output, which
    // decides how the reading loop has to find the end of a value.
    t->setSrc("a<\"b");
    TextPara& p = *t->getPara();
    p.font = TextFont();
    t->setFont("face", -1, 12, false);
    p.font.underline = 1;
    p.font.borderColor = 0x10;
    p.maxsize = 9;
    p.delfirst = true;
    p.halign = 1;
    p.valign = 2;
    p.drawstartx = 4;
    p.yspace = 2;
    p.choicecolor = -1;
    p.choicebkcolor = 0x123456;
    p.lostfocuschoicebkcolor = 0x654321;
    p.wheel = true;
    p.password = true;
    const std::string written = markup(t);
    EXPECT_NE(written.find("src=\"a<\"b\";"), std::string::npos) << "the text is written as stored";

    Text* u = make();
    // The second text starts from the same colour and font, since whatever equals a fresh text is
    // missing from the markup and could not be restored from it.
    u->setColor(0xFFFFFF);
    u->getPara()->font = TextFont();
    // Reads each name=value; pair back through the property setters.
    size_t at = written.find(' ') + 1;
    while (at < written.size())
    {
        const size_t eq = written.find('=', at);
        ASSERT_NE(eq, std::string::npos);
        std::string name = written.substr(at, eq - at);
        size_t end = eq + 1;
        std::string value;
        if (written[end] == '"')
        {
            // A quoted value ends at a quote followed by a semicolon, so the lone quote in a<"b
            // does not end it. The search starts behind the opening quote, and a value that itself
            // held that pair would be cut short.
            end = written.find("\";", end + 1);
            value = written.substr(eq + 2, end - eq - 2);
            end += 2;
        }
        else
        {
            end = written.find(';', end);
            value = written.substr(eq + 1, end - eq - 1);
            end += 1;
        }
        // The text goes through setSrc, and the position is passed over because neither item was
        // moved. The rest must be accepted by the script property setters under the very names the
        // markup uses.
        if (name == "src")
            u->setSrc(value.c_str());
        else if (name != "pos")
        {
            EXPECT_TRUE(assign(u, name.c_str(), value.c_str())) << name;
        }
        at = end;
    }
    // Comparing the second markup with the first covers the written attributes together, including
    // their order.
    EXPECT_EQ(markup(u), written);
    tearDown(t);
    tearDown(u);
}

// Threads.

namespace
{
// A text whose item thread 1 replaces its text again and again.
class ThreadedText : public Text
{
    LUMO_SCRIPT_CLASS(ThreadedText, "ThreadedTextProbe", Text, Text)

public:
    void run(int thread) override
    {
        // Only slot 1 does the work; a thread in another slot would skip the loop and just report
        // the end.
        for (int i = 0; i < 300 && thread == 1; ++i)
        {
            setSrc(textOf(i).c_str());
            (void)getSrc();
        }
        // Set after the last replacement, so the painting loop covers the whole run of the thread.
        done = true;
    }
    // Waits for the slot's thread to end.
    void join(int i) { m_threads[static_cast<size_t>(i)]->stop(this); }
    // Length, letter and line count change from step to step, so a paint that mixed two texts
    // would meet offsets that do not fit. Step 299 gives twenty times n, then LF and the
    // double-byte character.
    static std::string textOf(int i)
    {
        return std::string(static_cast<size_t>(i % 40 + 1), static_cast<char>('a' + i % 26)) +
               (i % 3 ? "\n" + kZhong : "");
    }
    std::atomic<bool> done{false};
};
} // namespace

TEST_F(TextTest, AnItemThreadReplacesTheTextWhileTheMainThreadPaints)
{
    // Made without a size, so the replacements also resize the item while it is being painted.
    ThreadedText* t = make<ThreadedText>();
    t->setSrc("start");
    t->startThread(1, "replace");
    int frames = 0;
    while (!t->done.load())
    {
        t->paint(&g);
        // Keeps the log from growing for as long as the thread runs.
        rec.clearLog();
        ++frames;
    }
    // The thread must have ended before the final text is read. The paint that follows fills the
    // log the loop had cleared, which the drawChar check needs.
    t->join(1);
    t->paint(&g);
    EXPECT_EQ(std::string(t->getSrc()), ThreadedText::textOf(299));
    EXPECT_FALSE(rec.callsOf("drawChar").empty());
    EXPECT_GT(frames, 0);
    tearDown(t);
}

// Registration and pages.

TEST_F(TextTest, PagesMakeTextsByBothNamesAndSetTheirAttributes)
{
    InitAllClass(windowA.get());
    // Class names are case-blind, and in a one-process run another suite
    // registers a stand-in "text": the runtime's class is put back.
    script::ScrivoObject::addClass("Text", new Text());
    // The registry's start text may have left its script item in the window.
    const int before = windowA->getChild() ? windowA->getChild()->size() : 0;
    windowA->lml("<Text pos=\"10,20\" font=\"face,-1,12\" maxsize=\"9\" xright=\"1\" selectall=\"true\"/>"
                 "<text3d pos=\"1,2\" password=\"true\" choicebkcolor=\"red\"/>",
                 "page.lml");
    ASSERT_NE(windowA->getChild(), nullptr);
    // The page adds its items behind those already there, so the two new ones sit at before and
    // before + 1.
    ASSERT_EQ(windowA->getChild()->size(), before + 2);
    auto* first = dynamic_cast<Text*>(windowA->getChild()->elementAt(before));
    auto* second = dynamic_cast<Text*>(windowA->getChild()->elementAt(before + 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->getPara(), nullptr) << "the page created the model";
    EXPECT_EQ(first->getX(), 10);
    EXPECT_EQ(first->getPara()->font.height, 12);
    EXPECT_EQ(first->getPara()->W(), 6);
    EXPECT_EQ(first->getPara()->maxsize, 9);
    EXPECT_EQ(first->getPara()->halign, 2);
    EXPECT_TRUE(first->getPara()->selectall);
    // text3d is a second name for the same class, and the object reports the class name, not the
    // name used on the page.
    EXPECT_STREQ(second->getClassName(), "Text");
    EXPECT_TRUE(second->getPara()->password);
    EXPECT_EQ(second->getPara()->choicebkcolor, 0x0000FF);
}
