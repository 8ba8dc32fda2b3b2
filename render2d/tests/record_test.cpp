// The recording drawing object that tests across the tree draw into.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ixgraphicsrecord.h"

namespace
{
// Drives the recording object through its drawing interface, then reads back what it kept. A call
// is logged as text, as typed arguments and with the drawing state at that moment, and
// renderToScreen closes a frame of the log. A Step pairs one call with the text it must leave.
// Other tests cover the answers to queries, the comparison of a saved state with the current one,
// and image information set up in advance by name.
struct Step
{
    std::function<void(ixgraphics&)> call;
    const char* logged;
};
} // namespace

TEST(IxgraphicsRecord, EveryOperationIsLoggedWithItsArgumentsInOrder)
{
    ixgraphicsrecord rec;
    ImageInfo info{};
    RECT rect{};
    DrawStats stats{};
    const int xs[] = {1, 2};
    const int ys[] = {3, 4};
    // An arbitrary address that is only stored and compared; nothing here reads through it.
    HWND window = reinterpret_cast<HWND>(0x1234);
    // The order matters, since the checks at the end pick calls by position: 3 is getImageInfo, 9
    // scaleAt and 33 regRenderorDriver. A step inserted before one of them shifts its index. In
    // the texts pointers read ptr or null, colours have eight hex digits and arrays stand in
    // brackets.
    const std::vector<Step> steps = {
        {[](ixgraphics& g) { g.getImageId("a.tga"); }, "getImageId(\"a.tga\")"},
        {[](ixgraphics& g) { g.getImageName(1); }, "getImageName(1)"},
        {[&](ixgraphics& g) { g.getImageInfoByName("a.tga", 32, 0, &info); },
         "getImageInfoByName(\"a.tga\", 32, 0, ptr)"},
        {[&](ixgraphics& g) { g.getImageInfo(1, 32, 1, &info); }, "getImageInfo(1, 32, 1, ptr)"},
        {[](ixgraphics& g) { g.resetState(); }, "resetState()"},
        {[](ixgraphics& g) { g.setOrigin(3, 4); }, "setOrigin(3, 4)"},
        {[](ixgraphics& g) { g.moveOrigin(1, -1); }, "moveOrigin(1, -1)"},
        {[](ixgraphics& g) { g.getOriginX(); }, "getOriginX()"},
        {[](ixgraphics& g) { g.getOriginY(); }, "getOriginY()"},
        {[](ixgraphics& g) { g.scaleAt(10, 20, 0.5f, 2.0f); }, "scaleAt(10, 20, 0.5, 2)"},
        {[](ixgraphics& g) { g.rotateAt(5, 6, 0.25f); }, "rotateAt(5, 6, 0.25)"},
        {[&](ixgraphics& g) { g.intersectClip(&rect, 1, 2, 3, 4); }, "intersectClip(ptr, 1, 2, 3, 4)"},
        {[](ixgraphics& g) { g.setClip(0, 0, 100, 100); }, "setClip(0, 0, 100, 100)"},
        {[&](ixgraphics& g) { g.getClip(&rect); }, "getClip(ptr)"},
        {[](ixgraphics& g) { g.setZ(0.5); }, "setZ(0.5)"},
        {[](ixgraphics& g) { g.getZ(); }, "getZ()"},
        {[](ixgraphics& g) { g.scaleAlpha(0.5f); }, "scaleAlpha(0.5)"},
        {[](ixgraphics& g) { g.setAlpha(0.75f); }, "setAlpha(0.75)"},
        {[](ixgraphics& g) { g.getAlpha(); }, "getAlpha()"},
        {[](ixgraphics& g) { g.drawImage(1, 2, 3, 4, 5, 6, 7, 8, 9, "x.fx"); },
         "drawImage(1, 2, 3, 4, 5, 6, 7, 8, 9, \"x.fx\")"},
        {[](ixgraphics& g) { g.drawImageObject(nullptr, 2, 3, 4, 5, 6, 7, 8, 9, nullptr); },
         "drawImageObject(null, 2, 3, 4, 5, 6, 7, 8, 9, null)"},
        {[](ixgraphics& g) { g.fillImage(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); },
         "fillImage(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)"},
        {[](ixgraphics& g) { g.setFont("宋体", 6, 12, 400, 1, 0, 0xFF000000u, 1); },
         "setFont(\"宋体\", 6, 12, 400, 1, 0, 0xFF000000, 1)"},
        {[](ixgraphics& g) { g.setGrayFont(1, 2, 3, 4, 5, 6, 7); }, "setGrayFont(1, 2, 3, 4, 5, 6, 7)"},
        {[](ixgraphics& g) { g.drawChar("中文", 1, 2, 0xFF00FF00u); },
         "drawChar(\"中文\", 1, 2, 0xFF00FF00)"},
        {[](ixgraphics& g) { g.drawString("ab", 1, 2, 3, 4, 1); },
         "drawString(\"ab\", 1, 2, 3, 4, 0x00000001)"},
        {[](ixgraphics& g) { g.setClearColor(0xFF112233u); }, "setClearColor(0xFF112233)"},
        {[](ixgraphics& g) { g.getClearColor(); }, "getClearColor()"},
        {[](ixgraphics& g) { g.reservedA(1, 2, 3, 4, 5, 6); }, "reservedA(1, 2, 3, 4, 5, 6)"},
        {[](ixgraphics& g) { g.drawLine(1, 2, 3, 2, 0xFFu); }, "drawLine(1, 2, 3, 2, 0x000000FF)"},
        {[&](ixgraphics& g) { g.drawPolyline(xs, ys, 2, 0); }, "drawPolyline([1,2], [3,4], 2, 0x00000000)"},
        {[](ixgraphics& g) { g.drawRect(1, 2, 3, 4, 0); }, "drawRect(1, 2, 3, 4, 0x00000000)"},
        {[](ixgraphics& g) { g.fillRect(1, 2, 3, 4, 0); }, "fillRect(1, 2, 3, 4, 0x00000000)"},
        {[&](ixgraphics& g) { g.regRenderorDriver(window, nullptr); }, "regRenderorDriver(ptr, null)"},
        {[](ixgraphics& g) { g.renderToScreen(0); }, "renderToScreen(0)"},
        {[](ixgraphics& g) { g.reservedB(1, 2, 3, 4, 5, 6); }, "reservedB(1, 2, 3, 4, 5, 6)"},
        {[&](ixgraphics& g) { g.getStats(&stats); }, "getStats(ptr)"},
        {[](ixgraphics& g) { g.reservedC(1, 2, 3, 4, 5); }, "reservedC(1, 2, 3, 4, 5)"},
    };
    std::vector<std::string> expected;
    for (const Step& s : steps)
    {
        s.call(rec);
        expected.push_back(s.logged);
    }
    // The whole lists are compared, so an operation that logged twice, or logged another one it
    // uses internally, would fail.
    EXPECT_EQ(rec.texts(), expected);

    std::set<std::string> ops;
    for (const GfxCall& c : rec.calls())
        ops.insert(c.op);
    // With 38 steps and 38 different names, no operation is exercised twice. A new step needs this
    // count raised.
    EXPECT_EQ(ops.size(), 38u);
    // The text shows only ptr for a window, so the address itself is checked in the typed
    // argument.
    EXPECT_EQ(rec.calls()[33].args[0].ptr, static_cast<const void*>(window));
    EXPECT_EQ(rec.window(), window);
    // Arguments count from 0: i(2) is the third one read as an integer, d(2) the third read as a
    // floating point number.
    EXPECT_EQ(rec.calls()[3].i(2), 1);
    EXPECT_EQ(rec.calls()[9].d(2), 0.5);
}

TEST(IxgraphicsRecord, AnswersAsTheEngineDoes)
{
    ixgraphicsrecord rec;
    EXPECT_EQ(rec.getImageId(nullptr), 0);
    // Ids count up from 1 in the order names are first asked for. The null name before took no
    // number, and asking for a.tga again finds its old id.
    EXPECT_EQ(rec.getImageId("a.tga"), 1);
    EXPECT_EQ(rec.getImageId("b.tga"), 2);
    EXPECT_EQ(rec.getImageId("a.tga"), 1);
    EXPECT_STREQ(rec.getImageName(2), "b.tga");
    EXPECT_EQ(rec.getImageName(0), nullptr);
    EXPECT_EQ(rec.getImageName(3), nullptr);
    // setOrigin answers with the x just set, whereas setZ and setAlpha answer with the value they
    // replace.
    EXPECT_EQ(rec.setOrigin(7, 8), 7);
    EXPECT_EQ(rec.setZ(0.25), 0.0);
    EXPECT_EQ(rec.setZ(0.5), 0.25);
    EXPECT_EQ(rec.setAlpha(0.5f), 1.0f);
    EXPECT_EQ(rec.drawChar("a", 0, 0, 0), 1);
    EXPECT_EQ(rec.drawChar("", 0, 0, 0), 0);
    EXPECT_EQ(rec.drawString("ab", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(rec.renderToScreen(0), 1);
    EXPECT_EQ(rec.reservedB(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(rec.reservedC(0, 0, 0, 0, 0), 1);
    int driverBytes = 0;
    // Stands for a driver by address only; the object is never used as one here.
    UIRenderor* driver = reinterpret_cast<UIRenderor*>(&driverBytes);
    EXPECT_EQ(rec.regRenderorDriver(nullptr, driver), 1);
    EXPECT_EQ(rec.driver(), driver);
    // Successful registrations answer with a running count, 1 and then 2, until setRegisterAnswer
    // puts a fixed answer in its place.
    EXPECT_EQ(rec.regRenderorDriver(nullptr, nullptr), 2);
    rec.setRegisterAnswer(-1);
    EXPECT_EQ(rec.regRenderorDriver(nullptr, nullptr), -1);

    rec.drawImage(1, 0, 0, 1, 1, 0, 0, 1, 1, nullptr);
    rec.fillImage(1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0);
    rec.drawLine(0, 0, 1, 0, 0);
    rec.fillRect(0, 0, 1, 1, 0);
    DrawStats stats;
    rec.getStats(&stats);
    // drawImage and fillImage both count as images; drawLine and fillRect share the other counter.
    EXPECT_EQ(stats.images, 2);
    // The text was drawn before renderToScreen, so that call keeps the counters; it is resetState
    // that clears them.
    EXPECT_EQ(stats.chars, 1);
    EXPECT_EQ(stats.linesAndFills, 2);
    rec.resetState();
    rec.getStats(&stats);
    EXPECT_EQ(stats.images + stats.chars + stats.linesAndFills, 0);
}

TEST(IxgraphicsRecord, StateChangedAroundADrawAndSetBackIsRestored)
{
    ixgraphicsrecord rec;
    rec.resetState();
    const GfxState before = rec.state();

    // As an item paints: into the item, clip, fade, draw, and back out.
    rec.moveOrigin(10, 20);
    RECT old;
    // The new clip is given relative to the origin: (0, 0, 100, 50) at (10, 20) becomes (10, 20,
    // 110, 70). The previous clip is handed out in old and is needed to put it back.
    rec.intersectClip(&old, 0, 0, 100, 50);
    rec.scaleAlpha(0.3f);
    rec.scaleAt(5, 5, 0.7f, 0.7f);
    rec.drawImage(1, 1, 2, 3, 4, 0, 0, 3, 4, nullptr);
    // Scale and alpha are undone by multiplying with the reciprocal. In float that product may
    // miss 1 by a rounding step, and restoredTo must still accept it.
    rec.scaleAt(-5, -5, 1 / 0.7f, 1 / 0.7f);
    rec.scaleAlpha(1 / 0.3f);
    // setClip takes the saved rectangle as it is, without adding the origin, so it gives the right
    // result although the origin is still moved.
    rec.setClip(old.left, old.top, old.right, old.bottom);
    rec.moveOrigin(-10, -20);

    EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));
    // The call carries the state from the time it was drawn, so the moved origin, the clip and the
    // alpha can be checked after all of them have been set back.
    const GfxCall draw = rec.callsOf("drawImage").at(0);
    EXPECT_EQ(draw.state.originX, 10);
    EXPECT_EQ(draw.state.originY, 20);
    EXPECT_EQ(draw.state.clip.left, 10);
    EXPECT_EQ(draw.state.clip.top, 20);
    EXPECT_EQ(draw.state.clip.right, 110);
    EXPECT_EQ(draw.state.clip.bottom, 70);
    EXPECT_FLOAT_EQ(draw.state.alpha, 0.3f);
    EXPECT_EQ(old.right, 1000000);
}

TEST(IxgraphicsRecord, AChangeLeftInPlaceIsReportedByTheStateCheck)
{
    struct Case
    {
        const char* what;
        std::function<void(ixgraphics&)> change;
        // The current value comes first and the saved one second. A group is reported whole: a
        // change of the horizontal scale alone still prints both factors.
        const char* report;
    } cases[] = {
        {"origin", [](ixgraphics& g) { g.moveOrigin(3, 0); }, "origin (3,0) != (0,0)"},
        {"clip",
         [](ixgraphics& g)
         {
             RECT r;
             g.intersectClip(&r, 0, 0, 10, 10);
         },
         "clip (0,0,10,10) != (0,0,1000000,1000000)"},
        {"alpha", [](ixgraphics& g) { g.scaleAlpha(0.5f); }, "alpha 0.5 != 1"},
        {"depth", [](ixgraphics& g) { g.setZ(0.5); }, "z 0.5 != 0"},
        {"scale", [](ixgraphics& g) { g.scaleAt(0, 0, 2.0f, 1.0f); }, "scale (2,1) != (1,1)"},
        {"rotation", [](ixgraphics& g) { g.rotateAt(0, 0, 0.5f); }, "rotation 0.5 != 0"},
        {"font", [](ixgraphics& g) { g.setFont("Arial", 6, 12, 400, 0, 0, 0, 1); },
         "font \"Arial\" 6x12 != \"\" 8x16"},
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case keeps earlier changes out of the report, which must hold
        // exactly one line.
        ixgraphicsrecord rec;
        const GfxState before = rec.state();
        c.change(rec);
        EXPECT_FALSE(rec.restoredTo(before)) << c.what;
        EXPECT_EQ(rec.changedSince(before), std::vector<std::string>{c.report}) << c.what;
        rec.resetState();
        // The saved state came from a recorder just created, so this also shows that resetState
        // returns to the starting state, font included.
        EXPECT_TRUE(rec.restoredTo(before)) << c.what;
    }
}

TEST(IxgraphicsRecord, FramesSplitAtRenderToScreen)
{
    ixgraphicsrecord rec;
    rec.resetState();
    rec.fillRect(0, 0, 1, 1, 0);
    rec.renderToScreen(0);
    rec.resetState();
    rec.drawLine(0, 0, 5, 0, 0);
    rec.drawLine(0, 0, 0, 5, 0);
    rec.renderToScreen(3);
    // Nothing closes this frame, so its one call belongs to openFrame and is not counted by
    // frameCount.
    rec.resetState();

    ASSERT_EQ(rec.frameCount(), 2u);
    std::vector<std::string> first, second;
    for (const GfxCall& c : rec.frame(0))
        first.push_back(c.op);
    for (const GfxCall& c : rec.frame(1))
        second.push_back(c.op);
    // The renderToScreen call is the last entry of the frame it ends, not the first of the next.
    EXPECT_EQ(first, (std::vector<std::string>{"resetState", "fillRect", "renderToScreen"}));
    EXPECT_EQ(second, (std::vector<std::string>{"resetState", "drawLine", "drawLine", "renderToScreen"}));
    EXPECT_EQ(rec.frame(1).back().i(0), 3);
    ASSERT_EQ(rec.openFrame().size(), 1u);
    EXPECT_EQ(rec.openFrame()[0].op, "resetState");
    // Asking past the finished frames gives an empty list, not the open frame.
    EXPECT_TRUE(rec.frame(2).empty());

    rec.clearLog();
    EXPECT_EQ(rec.frameCount(), 0u);
    EXPECT_TRUE(rec.calls().empty());
}

TEST(IxgraphicsRecord, CannedImageInformationIsAnsweredForItsNameOnly)
{
    ixgraphicsrecord rec;
    rec.setImageInfo("ui/button.tga", 64, 32, 4, 100);
    // The optional last argument is the status to report; the image above leaves it out and
    // reports 0.
    rec.setImageInfo("ui/broken.tga", 0, 0, 0, 0, 3);

    ImageInfo info{};
    EXPECT_NE(rec.getImageInfoByName("ui/button.tga", 32, 0, &info), 0);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 32);
    EXPECT_EQ(info.frameCount, 4);
    EXPECT_EQ(info.frameDelay, 100);
    EXPECT_EQ(info.status, 0);

    // The id is first asked for after the information was set, yet leads to the same record,
    // because the two are joined by name.
    const int id = rec.getImageId("ui/button.tga");
    ImageInfo byId{};
    // On success the answer equals the pixelData field, whichever of the two calls is used.
    EXPECT_EQ(rec.getImageInfo(id, 32, 0, &byId), info.pixelData);
    EXPECT_EQ(byId.width, 64);

    struct Case
    {
        const char* name;
        int status;
    } failures[] = {{"ui/broken.tga", 3}, {"ui/other.tga", 0}, {"UI/BUTTON.TGA", 0}};
    // Only the broken image reports its own status. A name never set up answers 0 with status 0,
    // and so does the known name in capitals, because names are matched by exact case.
    for (const Case& c : failures)
    {
        ImageInfo none;
        // Filled with nonzero bytes so that a failed query has to clear the record, not just leave
        // it alone.
        std::memset(&none, 0x5A, sizeof none);
        EXPECT_EQ(rec.getImageInfoByName(c.name, 32, 0, &none), 0) << c.name;
        EXPECT_EQ(none.width | none.height | none.pixelData, 0) << c.name;
        EXPECT_EQ(none.status, c.status) << c.name;
    }
    ImageInfo unknown{};
    // Id 99 was never given out, so there is no name to look up and the answer is 0.
    EXPECT_EQ(rec.getImageInfo(99, 32, 0, &unknown), 0);
    EXPECT_EQ(rec.getImageInfo(0, 32, 0, nullptr), 0);
}
