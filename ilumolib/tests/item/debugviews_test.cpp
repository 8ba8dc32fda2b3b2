// The debug text and the overlay of a window, drawn into the recording
// renderer under the fake clock: the short and the long form, the frame's
// application messages, the cut at 2047 bytes, the status text, and the
// overlay's panel, graphs, grid, text and frame.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "keeping_probe.h"
#include "lumofile.h"
#include "system.h"
#include "unititem.h"
#include "wintime.h"
#include "winheadless.h"
#include "winwindow.h"
#include "xcallback.h"

using namespace itemtest;

namespace
{
// The recording renderer with counters of the test's choice.
class CountingRecord : public ixgraphicsrecord
{
public:
    // The base class runs first, then the test's counters replace what it filled in. A null out is
    // passed over.
    void getStats(DrawStats* out) override
    {
        ixgraphicsrecord::getStats(out);
        if (out)
            *out = stats;
    }
    DrawStats stats{};
};

// An item whose update takes a chosen time: it moves the fake clock forward by updateMs, which the
// window then measures as the length of its tree update. It paints nothing, so what the renderer
// records does not come from the item.
class SlowItem : public Item
{
public:
    void update() override
    {
        Item::update();
        // The hook runs inside the window's frame, so messages it adds belong to the frame being
        // built.
        if (onUpdate)
            onUpdate();
        platform_win::AdvanceClock(updateMs);
    }
    void paint(Graphics*) override {}
    uint64_t updateMs = 0;
    std::function<void()> onUpdate;
};

LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

// The static local registers the class on the first call and keeps the result, so later tests use
// the class again without registering it twice.
const char* debugClass()
{
    static const bool registered = []
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "lumo2debugviewtest";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return "lumo2debugviewtest";
}

class DebugViews : public UnitTest
{
protected:
    void SetUp() override
    {
        // The fake clock is in place before the base SetUp and the window run, so no time is
        // measured from a real starting point to a fake one.
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        UnitTest::SetUp();
        native = CreateWindowA(debugClass(), "debug", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
        ShowWindow(native, SW_SHOW);
        setFlatrenderLibrary("lumo2testrender.dll");
        w = new Window();
        w->init(native, "", 1, 0);
        // The window draws through this Graphics into the recorder, so the calls of each frame can
        // be read back.
        graph.setFlatrender(&rec);
        graph.setSize(640, 480);
        w->setGraph(&graph);
        item = new SlowItem();
        item->setSize(10, 10);
        item->setParent(w.get(), nullptr);
    }
    void TearDown() override
    {
        Window::SHOWSYSMSG = false;
        if (w)
        {
            // The Graphics belongs to the fixture, so the window lets go of it before it is
            // deleted.
            w->setGraph(nullptr);
            w->del();
            w->__tidy();
        }
        item = nullptr;
        w = nullptr;
        if (IsWindow(native))
            DestroyWindow(native);
        setFlatrenderLibrary(nullptr);
        UnitTest::TearDown();
        // The real clock comes back last, after the window and the base fixture have finished with
        // the fake one.
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    void frame(uint64_t ms = 0)
    {
        // The time passes before the update, so ms is the gap this frame sees since the end of the
        // previous call. Time spent by a slow item comes on top, inside the update.
        platform_win::AdvanceClock(ms);
        w->update();
    }
    // Needs at least one recorded frame, since it reads the one at count minus one.
    std::vector<GfxCall> lastFrame() const { return rec.frame(rec.frameCount() - 1); }

    // The text as the window must have built it, with the figures that only
    // the text itself can tell (the build stamp, free memory) taken from it.
    std::string expectedText(const std::string& actual, const DrawStats& st) const
    {
        // "编译:" is 5 bytes; the date has 11 and the time 8.
        const std::string stamp = actual.substr(5, 19);
        const size_t mem = actual.find("MEM=");
        // The number starts four characters after the match, behind "MEM=", and atoi stops at the
        // space that follows it.
        const int freeMb = std::atoi(actual.c_str() + mem + 4);
        // The file library's cache: the number after the memory files.
        const size_t files = actual.find("M\r\nOBJ:");
        // The search goes backwards from the end of the memory file figures. A forward search
        // would stop at the slash of the frame rate line: in "文件:0/12M" the wanted number is the
        // 12.
        const size_t slash = actual.rfind('/', files);
        const int cacheMb = std::atoi(actual.c_str() + slash + 1);
        const WindowState& s = *w->getState();
        // Holds 2047 bytes and the terminating zero, the length at which the window cuts its text.
        char text[2048];
        int n = std::snprintf(text, sizeof text,
                              "编译:%s  \r\n帧数:%d/%d 延时:%d %d\r\nMx:%d My:%d MEM=%d 文件:%d/%dM\r\n"
                              "OBJ:%d ACTIVE:%d IO缓存:%d\r\n",
                              stamp.c_str(), static_cast<int>(w->getSmoothFps()), w->getCurFps(),
                              s.frameRing[w->getUpdateCount() % WindowState::kRingSize], static_cast<int>(s.secondMax),
                              w->getMouseX(), w->getMouseY(), freeMb,
                              static_cast<int>(File::getAllMemFileSize() >> 20),
                              cacheMb, ItemSystem::OBJECTCOUNT,
                              ItemSystem::ACTIVEOBJECTCOUNT, static_cast<int>(Window::NETQUEUED));
        // One of these three counters is enough for the long form. The block is appended at n, the
        // length of the short form, and its fields follow the order of the text, so the arguments
        // must be kept in step with the format.
        if (st.atlasUsedHeight || st.drawCalls || st.atlasBlocks)
            std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                          "-----------------------\r\n2D:材质高:%d 提交:%d IMGS=%d\r\n   img:%d word:%d draw=%d\r\n"
                          "   材质数:%d\r\n-----------------------\r\n",
                          st.atlasUsedHeight, st.drawCalls, st.reserved, st.images, st.chars, st.linesAndFills,
                          st.atlasBlocks);
        return text;
    }

    HWND native = nullptr;
    Ref<Window> w;
    // Declared before graph, so it is destroyed after the Graphics that points to it.
    CountingRecord rec;
    Graphics graph;
    Ref<SlowItem> item;
};

// Checks the layout and not the values. There is no space between year and hour, so the time
// starts at index 11 and its colons are at 13 and 16. The length is tested first, which keeps the
// indices in range.
bool isStamp(const std::string& s)
{
    // "Mmm dd yyyyhh:mm:ss"
    return s.size() == 19 && s[3] == ' ' && s[6] == ' ' && s[13] == ':' && s[16] == ':';
}
} // namespace

TEST_F(DebugViews, WithoutRendererCountersTheTextIsTheShortForm)
{
    // Two frames of different length, so that the ring and the maximum in the text have real
    // values behind them.
    frame(25);
    frame(30);
    const std::string text = w->getSystemDebugMsg(0);
    EXPECT_TRUE(isStamp(text.substr(5, 19))) << text;
    EXPECT_EQ(text, expectedText(text, DrawStats{}));
    EXPECT_EQ(text.find("2D:"), std::string::npos);
    EXPECT_GT(std::atoi(text.c_str() + text.find("MEM=") + 4), 0) << "free memory comes from the system";
    // The frame hands the text to the trace service.
    EXPECT_EQ(keepingprobe::g_statusText, text);
}

TEST_F(DebugViews, AnyOfTheFirstThreeCountersGivesTheLongFormWithItsFieldOrder)
{
    struct Case
    {
        DrawStats stats;
    };
    // Each of the first three cases sets a different one of the deciding counters. In the second
    // the nonzero figures all differ, so two fields printed in the wrong order would show.
    const Case cases[] = {
        {{512, 0, 0, 0, 0, 0, 0}},
        {{0, 3, 0, 7, 11, 13, 17}},
        {{0, 0, 2, 0, 5, 0, 9}},
        {{0, 0, 0, 4, 5, 6, 7}}, // only later counters: still the short form
    };
    for (const Case& c : cases)
    {
        // Set before the frame, because the text is built while the frame runs.
        rec.stats = c.stats;
        frame(10);
        const std::string text = w->getSystemDebugMsg(0);
        EXPECT_EQ(text, expectedText(text, c.stats));
        const bool longForm = c.stats.atlasUsedHeight || c.stats.drawCalls || c.stats.atlasBlocks;
        EXPECT_EQ(text.find("2D:材质高:") != std::string::npos, longForm);
    }
}

TEST_F(DebugViews, ApplicationMessagesFollowTheFiguresForTheirFrameOnly)
{
    item->onUpdate = [this]
    {
        w->addAppMsg("first");
        w->addAppMsg("second");
    };
    frame(10);
    std::string text = w->getSystemDebugMsg(0);
    // The two messages with their line ends take 15 bytes (5 + 2 + 6 + 2). A shorter text would
    // make the subtraction below wrap round.
    ASSERT_GE(text.size(), 15u);
    EXPECT_EQ(text.substr(text.size() - 15), "first\r\nsecond\r\n");
    EXPECT_EQ(text.substr(0, text.size() - 15), expectedText(text, DrawStats{}));

    // Without the hook the next frame adds no messages, and those of the frame before must be gone
    // from the text.
    item->onUpdate = nullptr;
    frame(10);
    text = w->getSystemDebugMsg(0);
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_EQ(text, expectedText(text, DrawStats{}));
}

TEST_F(DebugViews, ALongTextIsCutAt2047Bytes)
{
    const std::string big(3000, 'x');
    Window::setSystemDebugMsg(big.c_str());
    EXPECT_EQ(std::strlen(w->getSystemDebugMsg(0)), 2047u);
    Window::setSystemDebugMsg("short");
    // The shorter text replaces the long one completely; nothing of the earlier bytes is left
    // behind it.
    EXPECT_STREQ(w->getSystemDebugMsg(1), "short");

    item->onUpdate = [&] { w->addAppMsg(big.c_str()); };
    frame(10);
    const std::string text = w->getSystemDebugMsg(0);
    EXPECT_EQ(text.size(), 2047u);
    // The figures come first and the message fills the rest, so an x at the end shows that the cut
    // fell in the message.
    EXPECT_EQ(text.back(), 'x');
}

TEST_F(DebugViews, TheOverlayDrawsPanelGraphsGridTextAndFrame)
{
    // Frame A: 50 ms long, its tree update takes 7 ms. Frame B draws.
    item->updateMs = 7;
    frame(50);
    item->updateMs = 0;
    // Kept from frame A, because the overlay drawn in frame B shows the text of the frame before;
    // B builds its own text after that.
    const std::string shown = w->getSystemDebugMsg(0);
    Window::SHOWSYSMSG = true;
    // No time is added here, so frame B lasts the 7 ms that A's update took.
    frame(0);
    const uint64_t U = w->getUpdateCount();
    ASSERT_GE(U, 3u);
    // The panel has 20 pixels plus 12 for each line of text. The short form has four lines, which
    // gives H = 68 and a panel 73 high.
    int H = 20;
    for (char ch : shown)
        H += ch == '\n' ? 12 : 0;

    std::vector<GfxCall> calls = lastFrame();
    size_t at = 0;
    // The overlay starts where the alpha is set to 50. What comes before it in the frame belongs
    // to the item tree and ends with the clip being reset.
    while (at < calls.size() && !(calls[at].op == "setAlpha" && calls[at].d(0) == 50.0))
        ++at;
    ASSERT_GT(at, 0u);
    ASSERT_LT(at, calls.size());
    EXPECT_EQ(calls[at - 1].text(), "setClip(0, 0, 1000, 1000)");
    std::vector<GfxCall> overlay(calls.begin() + static_cast<long>(at), calls.end());
    ASSERT_GE(overlay.size(), 3u);
    EXPECT_EQ(overlay[1].op, "fillRect");
    EXPECT_EQ(overlay[1].i(2), 220);
    EXPECT_EQ(overlay[1].i(3), H + 5);
    EXPECT_EQ(overlay[1].i(4), 0x000A00);

    std::vector<GfxCall> lines;
    std::vector<GfxCall> polylines;
    for (const GfxCall& c : overlay)
    {
        if (c.op == "drawPolyline")
            polylines.push_back(c);
        if (c.op == "drawLine")
            lines.push_back(c);
    }
    ASSERT_EQ(polylines.size(), 4u);
    const int64_t colours[] = {0x0064FF, 0x404040, 0xFF6464, 0xFFFFFF};
    // The graphs are told apart by their order and colour. Each is a row of flat pieces, two
    // points per step with the same y, so xs and ys are read in pairs.
    for (size_t r = 0; r < 4; ++r)
    {
        const std::vector<int>& xs = polylines[r].args[0].list;
        const std::vector<int>& ys = polylines[r].args[1].list;
        EXPECT_EQ(polylines[r].i(3), colours[r]);
        ASSERT_GE(xs.size(), 2u);
        // The first pair is always drawn.
        EXPECT_EQ(xs[0], 0);
        EXPECT_EQ(xs[1], 1);
        EXPECT_EQ(ys[0], ys[1]);
    }
    auto pointsOf = [](const GfxCall& c)
    {
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i < c.args[0].list.size(); ++i)
            out.emplace_back(c.args[0].list[i], c.args[1].list[i]);
        return out;
    };
    auto has = [](const std::vector<std::pair<int, int>>& pts, int x, int y)
    { return std::find(pts.begin(), pts.end(), std::make_pair(x, y)) != pts.end(); };

    // The frame ring: A's 50 ms at step 216, B's 7 ms at step 217, 2 pixels
    // a millisecond; 50 ms reach above the panel.
    const auto frames = pointsOf(polylines[0]);
    // With H = 68, 50 ms give 68 - 100 = -32 and 7 ms give 68 - 14 = 54. Each value covers one
    // step, from x to x + 1.
    EXPECT_TRUE(has(frames, 216, H - 100));
    EXPECT_TRUE(has(frames, 217, H - 100));
    EXPECT_TRUE(has(frames, 217, H - 14));
    EXPECT_TRUE(has(frames, 218, H - 14));
    EXPECT_LT(H - 100, 0);
    // Flat stretches keep only every fourth step: the ring is 0 elsewhere.
    for (size_t i = 0; i < frames.size(); i += 2)
        EXPECT_TRUE(frames[i].first >= 212 || frames[i].first % 4 == 0) << frames[i].first;
    // The update ring goes on from where the frame ring stopped: A's 7 ms
    // at step 217, one pixel lower.
    const auto updates = pointsOf(polylines[1]);
    EXPECT_TRUE(has(updates, 217, H - 14 + 1));
    EXPECT_TRUE(has(updates, 218, H - 14 + 1));
    // Step 216 would be the place if the update ring were read from the same position as the frame
    // ring.
    EXPECT_FALSE(has(updates, 216, H - 14 + 1));

    // The grid: every 10 pixels up from the base, while the offset is below H.
    ASSERT_EQ(lines.size(), static_cast<size_t>((H + 9) / 10));
    for (size_t k = 0; k < lines.size(); ++k)
    {
        const int y = H - static_cast<int>(k) * 10;
        EXPECT_EQ(lines[k].text(), "drawLine(0, " + std::to_string(y) + ", 219, " + std::to_string(y) + ", 0x00007800)");
    }

    ASSERT_EQ(overlay.back().op, "renderToScreen");
    // The last four calls before the frame goes to the screen, taken from the end so that the
    // number of graph and grid calls before them does not matter.
    std::vector<GfxCall> tail(overlay.end() - 5, overlay.end() - 1);
    EXPECT_EQ(tail[0].op, "setFont");
    EXPECT_EQ(tail[0].s(0), "宋体");
    EXPECT_EQ(tail[0].i(1), 6);
    EXPECT_EQ(tail[0].i(2), 12);
    EXPECT_EQ(tail[0].i(3), 400);
    EXPECT_EQ(tail[0].i(4), 0);
    EXPECT_EQ(tail[0].i(5), 0);
    // Compared as 32 bits, so it does not matter whether the recorder kept the value as -1 or as a
    // large positive number.
    EXPECT_EQ(static_cast<uint32_t>(tail[0].i(6)), 0xFFFFFFFFu);
    EXPECT_EQ(tail[0].i(7), 0);
    EXPECT_EQ(tail[1].op, "drawString");
    EXPECT_EQ(tail[1].s(0), shown);
    EXPECT_EQ(tail[1].i(1), 4);
    EXPECT_EQ(tail[1].i(2), 8);
    EXPECT_EQ(tail[1].i(5), 0x00FFFF);
    // The outline has the same 220 by H + 5 as the fill at the start, and is drawn after the text.
    EXPECT_EQ(tail[2].text(), "drawRect(0, 0, 220, " + std::to_string(H + 5) + ", 0x00FAFAFA)");
    EXPECT_EQ(tail[3].op, "setAlpha");
    EXPECT_EQ(tail[3].d(0), 0.0);
    (void)U;
}

TEST_F(DebugViews, WithTheOverlayOffNothingIsDrawnButTheTextIsRebuilt)
{
    frame(10);
    const std::string before = w->getSystemDebugMsg(0);
    // A length other than the 10 ms of the first frame, so that a rebuilt text must differ from
    // the old one.
    frame(33);
    const std::vector<GfxCall> calls = lastFrame();
    for (const GfxCall& c : calls)
    {
        // The item paints nothing, so one of these calls could come from nowhere but the overlay.
        EXPECT_NE(c.op, "drawPolyline");
        EXPECT_NE(c.op, "drawString");
        EXPECT_NE(c.op, "setAlpha");
    }
    const std::string after = w->getSystemDebugMsg(0);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, expectedText(after, DrawStats{}));
}
