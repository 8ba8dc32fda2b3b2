// The renderer binding: the do-nothing drawing object's answers, an export
// found beside the program, a missing library and a missing export.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "flatbind.h"
#include "ixgraphicsnull.h"
#include "ixgraphicsrecord.h"

namespace
{
// Checks a drawing object that does nothing, and the lookup of drawing libraries by file name
// beside the program. The first test runs a table of small functions, each calling one operation
// and judging its answer; they share the buffers declared before the table and run in order on one
// object. The binding tests resolve a single export, then obtain a whole drawing object from the
// same library, and finally check that each kind of failed lookup gives null.
struct NullCase
{
    const char* op;
    // Returns true when the answer was the empty one. For operations without a result it returns
    // true once the call has come back.
    std::function<bool(ixgraphics&)> answersAsNull;
};

TEST(NullRenderer, EveryOperationGivesItsEmptyAnswer)
{
    ImageInfo info;
    // Filled with non-zero bytes, so that the zeros found after getImageInfoByName can only have
    // been written by the call.
    std::memset(&info, 0x5a, sizeof info);
    // Compares the whole structure with a zeroed one, so a field added to ImageInfo is covered
    // without being named here.
    const auto zeroInfo = [&info]
    {
        ImageInfo z{};
        return std::memcmp(&info, &z, sizeof z) == 0;
    };
    RECT r{9, 9, 9, 9};
    DrawStats stats;
    const int xs[2] = {1, 2};
    const int ys[2] = {3, 4};

    const NullCase cases[] = {
        {"getImageId", [](ixgraphics& g) { return g.getImageId("a.tga") == 0; }},
        {"getImageName", [](ixgraphics& g) { return g.getImageName(1) == nullptr; }},
        {"getImageInfoByName",
         [&](ixgraphics& g) { return g.getImageInfoByName("a.tga", 0, 0, &info) == 0 && zeroInfo(); }},
        {"getImageInfo", [&](ixgraphics& g) { return g.getImageInfo(1, 0, 0, &info) == 0 && zeroInfo(); }},
        {"resetState", [](ixgraphics& g) { g.resetState(); return true; }},
        {"setOrigin", [](ixgraphics& g) { return g.setOrigin(5, 6) == 0; }},
        {"moveOrigin", [](ixgraphics& g) { return g.moveOrigin(5, 6) == 0; }},
        {"getOriginX", [](ixgraphics& g) { return g.getOriginX() == 0; }},
        {"getOriginY", [](ixgraphics& g) { return g.getOriginY() == 0; }},
        {"scaleAt", [](ixgraphics& g) { g.scaleAt(1, 2, 3.0f, 4.0f); return true; }},
        {"rotateAt", [](ixgraphics& g) { g.rotateAt(1, 2, 3.0f); return true; }},
        {"intersectClip",
         [&](ixgraphics& g)
         {
             // The edges come back exactly as passed, even -2 and INT_MAX. The 9s already in the
             // rectangle play no part: a real intersection with them would have given 9 on every
             // side.
             RECT* back = g.intersectClip(&r, 1, -2, 300, INT_MAX);
             return back == &r && r.left == 1 && r.top == -2 && r.right == 300 && r.bottom == INT_MAX;
         }},
        {"setClip", [](ixgraphics& g) { return g.setClip(1, 2, 3, 4) == 0; }},
        {"getClip",
         [&](ixgraphics& g)
         {
             // The intersectClip row has written to this rectangle, so it is filled again; the
             // zeros must come from getClip.
             r = RECT{9, 9, 9, 9};
             return g.getClip(&r) == &r && r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
         }},
        {"setZ", [](ixgraphics& g) { return g.setZ(0.5) == 0.0; }},
        {"getZ", [](ixgraphics& g) { return g.getZ() == 0.0; }},
        {"scaleAlpha", [](ixgraphics& g) { g.scaleAlpha(0.5f); return true; }},
        {"setAlpha", [](ixgraphics& g) { return g.setAlpha(0.5f) == 0.0f; }},
        {"getAlpha", [](ixgraphics& g) { return g.getAlpha() == 0.0f; }},
        {"drawImage", [](ixgraphics& g) { g.drawImage(1, 0, 0, 4, 4, 0, 0, 4, 4, ""); return true; }},
        {"drawImageObject",
         [](ixgraphics& g) { g.drawImageObject(nullptr, 0, 0, 4, 4, 0, 0, 4, 4, nullptr); return true; }},
        {"fillImage", [](ixgraphics& g) { g.fillImage(1, 0, 0, 4, 4, 0, 0, 0, 0, 2, 2, 0); return true; }},
        {"setFont", [](ixgraphics& g) { g.setFont("f", 8, 16, 400, 0, 0, 0, 1); return true; }},
        {"setGrayFont", [](ixgraphics& g) { g.setGrayFont(1, 2, 3, 4, 5, 6, 7); return true; }},
        {"drawChar", [](ixgraphics& g) { return g.drawChar("a", 0, 0, 0xFFFFFFFF) == 0; }},
        {"drawString", [](ixgraphics& g) { return g.drawString("abc", 0, 0, 0, 0, 0xFFFFFFFF) == 0; }},
        {"setClearColor", [](ixgraphics& g) { g.setClearColor(0xFF00FF00); return true; }},
        {"getClearColor", [](ixgraphics& g) { return g.getClearColor() == 0; }},
        {"reservedA", [](ixgraphics& g) { g.reservedA(1, 2, 3, 4, 5, 6); return true; }},
        {"drawLine", [](ixgraphics& g) { g.drawLine(0, 0, 5, 5, 1); return true; }},
        {"drawPolyline", [&](ixgraphics& g) { g.drawPolyline(xs, ys, 2, 1); return true; }},
        {"drawRect", [](ixgraphics& g) { g.drawRect(0, 0, 5, 5, 1); return true; }},
        {"fillRect", [](ixgraphics& g) { g.fillRect(0, 0, 5, 5, 1); return true; }},
        {"regRenderorDriver", [](ixgraphics& g) { return g.regRenderorDriver(nullptr, nullptr) == 0; }},
        {"renderToScreen", [](ixgraphics& g) { return g.renderToScreen(0) == 0; }},
        {"reservedB", [](ixgraphics& g) { return g.reservedB(1, 2, 3, 4, 5, 6) == 0; }},
        {"getStats",
         [&](ixgraphics& g)
         {
             // Each counter starts as 0x5a5a5a5a, so one that getStats left out would fail the
             // check for zero.
             std::memset(&stats, 0x5a, sizeof stats);
             g.getStats(&stats);
             const int32_t seven[7] = {stats.atlasUsedHeight, stats.drawCalls, stats.atlasBlocks, stats.reserved,
                                       stats.images, stats.chars, stats.linesAndFills};
             for (int32_t v : seven)
                 if (v != 0)
                     return false;
             return true;
         }},
        {"reservedC", [](ixgraphics& g) { return g.reservedC(1, 2, 3, 4, 5) == 0; }},
    };
    // Guards the size of the table: adding or removing a row means changing this number too.
    EXPECT_EQ(std::size(cases), 38u);

    // One object serves every row, so a value kept by a setter would show in the getter row after
    // it, as setOrigin(5, 6) would in getOriginX.
    ixgraphicsnull null;
    for (const NullCase& c : cases)
        EXPECT_TRUE(c.answersAsNull(null)) << c.op;
    // Nothing is kept between calls.
    null.setOrigin(10, 10);
    null.setAlpha(0.5f);
    EXPECT_EQ(null.getOriginX(), 0);
    EXPECT_EQ(null.getAlpha(), 0.0f);
}

TEST(RendererBinding, AnExportBesideTheProgramIsFoundAndAskedWithTheBuildDate)
{
    // The lookup gives an untyped address, so the cast has to match the export's real signature.
    auto version = reinterpret_cast<const char* (*)()>(
        loadProcBesideProgram("lumo2testrender.dll", "testrender_version"));
    ASSERT_NE(version, nullptr);

    // Loading comes before the version check, because the version read below is the text the
    // library was asked with during this call.
    ixgraphics* g = loadFlatrenderFrom("lumo2testrender.dll");
    ASSERT_NE(g, nullptr);
    // Checked on its own, since building a std::string from null is undefined.
    ASSERT_NE(version(), nullptr);
    EXPECT_EQ(std::string(version()), "2010年2月9日11:07:04");
    // The recording object of the library: it keeps what it was given.
    g->setOrigin(3, 4);
    // The 3 and 4 also show that this is not the do-nothing object, which would answer 0.
    EXPECT_EQ(g->getOriginX(), 3);
    EXPECT_EQ(g->getOriginY(), 4);
    // The library stays loaded: the same object again.
    EXPECT_EQ(loadFlatrenderFrom("lumo2testrender.dll"), g);
}

TEST(RendererBinding, MissingLibraryOrExportGivesNull)
{
    // A missing library gives null both in the plain lookup and in the loader built for drawing
    // objects.
    EXPECT_EQ(loadProcBesideProgram("lumo2_no_such_library.dll", "flatrender_create"), nullptr);
    EXPECT_EQ(loadFlatrenderFrom("lumo2_no_such_library.dll"), nullptr);
    // Here the library exists and only the export is missing. The next line finds another export
    // in the same library, so the null is due to the name.
    EXPECT_EQ(loadProcBesideProgram("lumo2testrender.dll", "no_such_export"), nullptr);
    EXPECT_NE(loadProcBesideProgram("lumo2testrender.dll", "flatrender_create"), nullptr);
    // A name that leaves the program's folder is not loaded.
    EXPECT_EQ(loadProcBesideProgram("../lumo2testrender.dll", "flatrender_create"), nullptr);
    // A null library name is answered with null as well.
    EXPECT_EQ(loadProcBesideProgram(nullptr, "flatrender_create"), nullptr);
}
} // namespace
