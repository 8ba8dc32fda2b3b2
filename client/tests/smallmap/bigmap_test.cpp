// The map event and the big map's views over the fixture tables: the
// player's position row placing and turning the arrow, the world and area
// views, zoom and the image sizes, broken rows.
#include <cmath>
#include <limits>

#include "bigmappage.h"
#include "gamelib/smallmap/cbigmap.h"
#include "gamelib/smallmap/mapevent.h"
#include "keeping_probe.h"
#include "mapsworld.h"

namespace
{
using mapsworld::BigMapTest;
using mapsworld::bindArgs;

// Starts from the world view of area 12 and checks the whole chain of sizes: 128 image pixels
// cover 200 world units, which gives 1.5625 units a pixel. The second half asks for map 1 again
// after changing the image size, so a reload would show up as a second source with another size.
TEST_F(BigMapTest, TheWorldViewOfAnAreaScalesItsRectangleAndTheInitOfTheLoadedMapDoesNothing)
{
    area(12);
    EXPECT_EQ(map->MapId(), 1);
    EXPECT_EQ(map->ViewModeOf(), CBigMap::kWorldView);
    EXPECT_EQ(srcs(), "maps/oneBig.tga:512x512;");
    // 128 of 512 on a 512 image; 200 world units over 128 pixels.
    EXPECT_FLOAT_EQ(map->RectSize()[0], 128);
    EXPECT_FLOAT_EQ(map->RectPos()[0], 128);
    EXPECT_FLOAT_EQ(map->UnitsPerPixel()[0], 200.0f / 128);
    EXPECT_FLOAT_EQ(map->Origin()[0], 300);
    // The loaded map again, even after a resize: nothing.
    image->setSize(300, 300);
    EXPECT_FALSE(run("Init", script::ARGS(1L)).isError());
    EXPECT_EQ(srcs(), "maps/oneBig.tga:512x512;");
    EXPECT_TRUE(run("Init").isError());
}

TEST_F(BigMapTest, AThreePieceRectangleChangesAreaAndMapButNotTheRectangleOrScale)
{
    area(12);
    // The rectangle and scale of area 12 are kept for comparison, because area 14 must take over
    // the area number without touching them.
    const float pos = map->RectPos()[0], units = map->UnitsPerPixel()[0];
    map->SetCurArea(14);
    EXPECT_EQ(map->CurArea(), 14);
    EXPECT_EQ(map->MapId(), 1);
    EXPECT_FLOAT_EQ(map->RectPos()[0], pos);
    EXPECT_FLOAT_EQ(map->UnitsPerPixel()[0], units);
}

TEST_F(BigMapTest, SetCurAreaWithTwoOrThreeArgumentsGivesTheWorldViewWithoutChangingTheArea)
{
    area(12);
    // Four arguments give the area view and do change the area, which is the starting state for
    // the shorter calls.
    script::ARGS four(11L);
    four.add(2L);
    four.add(0.0);
    four.add(0.0);
    ASSERT_FALSE(run("SetCurArea", four).isError());
    EXPECT_EQ(map->ViewModeOf(), CBigMap::kAreaView);
    EXPECT_EQ(map->CurArea(), 11);
    // Area 13 is named in both calls, yet the current area stays 11; only the view mode changes.
    for (int n : {2, 3})
    {
        script::ARGS a(13L);
        a.add(2L);
        if (n == 3)
            a.add(5.0);
        EXPECT_FALSE(run("SetCurArea", a).isError()) << n;
        EXPECT_EQ(map->ViewModeOf(), CBigMap::kWorldView) << n;
        EXPECT_EQ(map->CurArea(), 11) << n;
    }
    EXPECT_TRUE(run("SetCurArea").isError());
}

TEST_F(BigMapTest, ZoomStopsAtItsLimitAndAnEmptyImageGivesTheDefaultSize)
{
    // The step is 10 and the limit 300 outwards or 180 inwards. 290 + 10 = 300 is already refused,
    // so the new width must stay below the limit; 185 - 10 = 175 falls under 180. A refused step
    // leaves the height alone too, even where the height had room, as in 185 x 300.
    struct Case
    {
        int w, h;
        bool out;
        bool ok;
        int nw, nh;
    } cases[] = {
        {290, 250, true, false, 290, 250},
        {280, 250, true, true, 290, 260},
        {200, 200, false, true, 190, 190},
        {185, 300, false, false, 185, 300},
    };
    area(12);
    for (const Case& c : cases)
    {
        // Each case sets its own size first, so it does not depend on the result of the one
        // before.
        image->setSize(c.w, c.h);
        script::ARGS a(10L);
        a.add(long(c.out ? 300 : 180));
        const bool ok = !run(c.out ? "ZoomOut" : "ZoomIn", a).isError();
        EXPECT_EQ(ok, c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(image->getWidth(), c.nw) << c.w;
        EXPECT_EQ(image->getHeight(), c.nh) << c.w;
        if (c.ok)
        {
            // A successful step must carry the page and the map's own size along with the image,
            // or markers would be placed by the old scale.
            EXPECT_EQ(page->getWidth(), c.nw);
            EXPECT_FLOAT_EQ(map->MapSize()[0], float(c.nw));
        }
    }
    // The limit is missing here, which is an error.
    EXPECT_TRUE(run("ZoomOut", script::ARGS(10L)).isError());
    // A 0 x 0 image loads as 230 x 230.
    image->setSize(0, 0);
    run("SetCurMap", script::ARGS(2L)); // map id -1: the next world view loads again
    area(21);
    EXPECT_FLOAT_EQ(map->MapSize()[0], 230);
    EXPECT_FLOAT_EQ(map->MapSize()[1], 230);
    EXPECT_NE(srcs().find("maps/twoBig.tga:230x230;"), std::string::npos) << srcs();
}

TEST_F(BigMapTest, IsHideNpcAnswersErrorAndStoresTheFlag)
{
    // The call answers an error even when it stores the flag, so a caller cannot tell success from
    // the result; the flag has to be read from the map.
    EXPECT_TRUE(run("IsHideNpc", script::ARGS(1L)).isError());
    EXPECT_TRUE(map->HideNpc());
    // Without an argument the stored flag stays as it was.
    EXPECT_TRUE(run("IsHideNpc").isError());
    EXPECT_TRUE(map->HideNpc());
    EXPECT_TRUE(run("IsHideNpc", script::ARGS(0L)).isError());
    EXPECT_FALSE(map->HideNpc());
}

TEST_F(BigMapTest, BindingTurnsAndPlacesTheArrowAndTheRowsLaterWritesMoveIt)
{
    area(11);
    mapsworld::setPlayer(150, 0, 150, 0, 0.5f, 0);
    // Older lines are removed so that the two trace texts searched for below can only come from
    // this binding.
    keepingprobe::g_traced.clear();
    ASSERT_FALSE(run("BindingEventDB", bindArgs()).isError());
    // 0.5 rad: 28 degrees, + 180.
    EXPECT_EQ(arrowPicture->getRotate(), 208);
    // Local (150 - 100, 200 - 150) = (50, 50) over 200/128 units a pixel,
    // minus half the arrow, plus the rectangle's centre (64, 64).
    const float units = 200.0f / 128;
    // With 1.5625 units a pixel, 50 units are 32 pixels: x is 32 - 5 + 64 = 91 and y is 32 - 3 +
    // 64 = 93. The z axis runs against y, which is why y uses 200 - 150.
    EXPECT_EQ(arrowItem->getX(), int(double(50 / units) - 5 + 0 + 64));
    EXPECT_EQ(arrowItem->getY(), int(double(50 / units) - 3 + 0 + 64));
    bool scale = false, placed = false;
    for (const std::string& line : keepingprobe::g_traced)
    {
        scale = scale || line.find("小地图 大小地图比例:x = [1.562500], y = [1.562500]") != std::string::npos;
        placed = placed || line.find("小地图 设置人物当前位置:x = [") != std::string::npos;
    }
    EXPECT_TRUE(scale);
    EXPECT_TRUE(placed);
    // A later write of the row goes through the map event.
    TBDATA::CDBRow r = mapsworld::row(mapsworld::kServerDb, "role_pos_rote", 0, 1);
    ASSERT_TRUE(r.SetFloat(1, 100));
    // x is now at the left edge of the area, so only the half arrow and the centre remain: 0 - 5 +
    // 64 = 59.
    EXPECT_EQ(arrowItem->getX(), int(double(0 / units) - 5 + 64));
    ASSERT_TRUE(r.SetFloat(5, -0.5f));
    // -28.6 degrees is cut towards zero to -28, and -28 + 180 = 152; rounding down would give 151.
    EXPECT_EQ(arrowPicture->getRotate(), 152);
    // Fewer than four arguments: error, the binding stays.
    EXPECT_TRUE(run("BindingEventDB", script::ARGS(mapsworld::kServerDb)).isError());
    // Writing the old x back and seeing the arrow return proves that the refused call did not
    // remove the binding.
    ASSERT_TRUE(r.SetFloat(1, 150));
    EXPECT_EQ(arrowItem->getX(), int(double(50 / units) - 5 + 64));
}

TEST_F(BigMapTest, BrokenPositionRowsMoveAndTurnNothing)
{
    area(11);
    mapsworld::setPlayer(150, 0, 150, 0, 0.5f, 0);
    ASSERT_FALSE(run("BindingEventDB", bindArgs()).isError());
    const int x = arrowItem->getX(), y = arrowItem->getY(), turn = arrowPicture->getRotate();
    TBDATA::CDBRow r = mapsworld::row(mapsworld::kServerDb, "role_pos_rote", 0, 1);
    // NaN and infinity are not finite; 1e30 is, but its place lies far outside the range of an
    // int, so a test for finite values alone would not be enough.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f})
    {
        for (int column : {1, 3, 5})
        {
            ASSERT_TRUE(r.SetFloat(column, bad));
            // Writing column 2 gives one more notice while the bad value is still in the row, so
            // the place is worked out from it again.
            ASSERT_TRUE(r.SetFloat(2, 1)); // a position notice
            EXPECT_EQ(arrowItem->getX(), x) << bad << " " << column;
            EXPECT_EQ(arrowItem->getY(), y) << bad << " " << column;
            EXPECT_EQ(arrowPicture->getRotate(), turn) << bad << " " << column;
            // The good value goes back before the next column is tried, so each column is tested
            // alone.
            ASSERT_TRUE(r.SetFloat(column, column == 5 ? 0.5f : 150));
        }
    }
}

// The map event alone, by table: which fields place and which turn.
TEST_F(BigMapTest, TheMapEventPlacesOnPositionFieldsAndTurnsOnRotationFields)
{
    area(11);
    mapsworld::setPlayer(150, 0, 150, 0, 0, 0);
    MapEvent& event = map->Event();
    TBDATA::CDBRow r = mapsworld::row(mapsworld::kServerDb, "role_pos_rote", 0, 1);
    // pi gives 180 + 180 = 360, which is kept as it is and not wrapped to 0.
    struct Turn
    {
        float radians;
        int arrow;
    } turns[] = {{0, 180}, {-0.5f, 152}, {3.14159f, 360}};
    for (const Turn& t : turns)
    {
        ASSERT_TRUE(r.SetFloat(5, t.radians));
        for (int field : {4, 5, 6})
        {
            // The angle is first set to one that no row of the table gives, so each of the three
            // fields has to turn the arrow itself. All three notices take the angle from column 5.
            arrowPicture->rotate(-1);
            event.OnFieldDataChang(&r, field);
            EXPECT_EQ(arrowPicture->getRotate(), t.arrow) << t.radians << " " << field;
        }
    }
    // Column 2 alone re-places with the same x and z; fields 0 and 7 do nothing.
    event.OnFieldDataChang(&r, 1);
    const int x = arrowItem->getX(), y = arrowItem->getY();
    // The arrow is moved away from its place, so that any placing by fields 0, 7 or -1 would be
    // seen.
    arrowItem->setPos(0, 0);
    for (int field : {0, 7, -1})
    {
        event.OnFieldDataChang(&r, field);
        EXPECT_EQ(arrowItem->getX(), 0) << field;
    }
    ASSERT_TRUE(r.SetFloat(2, 9));
    event.OnFieldDataChang(&r, 2);
    EXPECT_EQ(arrowItem->getX(), x);
    EXPECT_EQ(arrowItem->getY(), y);
    // An area without a row keeps the origin.
    event.SetArea(9999);
    EXPECT_FLOAT_EQ(event.OriginX(), 100);
    EXPECT_FLOAT_EQ(event.OriginZ(), 200);
    // Without owner nothing moves.
    MapEvent orphan;
    arrowItem->setPos(1, 1);
    orphan.OnFieldDataChang(&r, 1);
    orphan.OnFieldDataChang(&r, 5);
    EXPECT_EQ(arrowItem->getX(), 1);
}

TEST_F(BigMapTest, AZeroSizeViewLeavesTheMarkersAndTheArrowWhereTheyWere)
{
    area(11);
    script::ARGS add(-111L); // a fixed place of area 11
    add.add("Flag");
    add.add("well");
    add.add(150.0);
    add.add(150.0);
    add.add(4L);
    ASSERT_FALSE(run("AddOther", add).isError());
    ASSERT_EQ(map->Markers().count(-111), 1u);
    Item* flag = map->Markers().at(-111).picture.get();
    ASSERT_NE(flag, nullptr);
    map->PlaceRoleArrow(50, 50);
    const int fx = flag->getX(), ax = arrowItem->getX();
    // Units a pixel is the world size divided by the pixel size, so a size of 0 gives no usable
    // scale; the old places must be kept.
    map->ResetMapSize(0, 0);
    EXPECT_EQ(flag->getX(), fx);
    EXPECT_EQ(arrowItem->getX(), ax);
}

TEST_F(BigMapTest, ResizingReplacesEveryMarkerAndTheTargetMark)
{
    area(11);
    script::ARGS add(-111L);
    add.add("Flag");
    add.add("well");
    add.add(150.0);
    add.add(150.0);
    add.add(4L);
    ASSERT_FALSE(run("AddOther", add).isError());
    Item* flag = map->Markers().at(-111).picture.get();
    Item* mark = map->find("FlickerSM", 2);
    ASSERT_TRUE(flag && mark);
    // The mark is given a known place by hand, so that its scaling can be checked apart from how
    // it was first set.
    mark->setPos(64, 32);
    // The map at half size: the marker and the mark at half their places.
    image->setSize(512, 512);
    // A step of 256 takes the image from 512 to 256, well above the limit of 100.
    script::ARGS zoom(256L);
    zoom.add(100L);
    ASSERT_FALSE(run("ZoomIn", zoom).isError());
    // At half size the rectangle is 64 pixels wide and its centre lies at 32. The marker's 50
    // units are now 16 pixels, so its x is 16 - 5 + 32 = 43.
    const float units = 200.0f / 64;
    EXPECT_EQ(flag->getX(), int(double(50 / units) - 5 + 0 + 32));
    // The mark has no world place to work from here, only pixels, so 64, 32 is halved to 32, 16.
    EXPECT_EQ(mark->getX(), 32);
    EXPECT_EQ(mark->getY(), 16);
}

TEST_F(BigMapTest, TheAreaViewAddsItsWaitingNpcs)
{
    area(12);
    // NPC 101 of area 11 waits while area 12 is current.
    script::ARGS add(101L);
    add.add("NpcDot");
    add.add("elder");
    add.add(150.0);
    add.add(150.0);
    add.add(2L);
    ASSERT_FALSE(run("AddOther", add).isError());
    EXPECT_EQ(map->Markers().count(101), 0u);
    // The NPC is held back instead of being refused: AddOther gives no error, but there is no
    // marker for it yet.
    ASSERT_EQ(map->WaitingNpcs().size(), 1u);
    script::ARGS view(11L);
    view.add(2L);
    view.add(0.0);
    view.add(0.0);
    ASSERT_FALSE(run("SetCurArea", view).isError());
    // An empty waiting list together with the new marker shows that the NPC was moved, neither
    // lost nor kept twice.
    EXPECT_TRUE(map->WaitingNpcs().empty());
    ASSERT_EQ(map->Markers().count(101), 1u);
    Item* npc = map->Markers().at(101).picture.get();
    ASSERT_NE(npc, nullptr);
    // The kind is the last argument of AddOther and must survive the wait.
    EXPECT_EQ(map->Markers().at(101).kind, 2);
    // The item's text is not the "elder" handed to AddOther, while its bound value is the NPC's
    // id.
    EXPECT_EQ(text(npc, "desig"), "OldWiseSage");
    EXPECT_EQ(var(npc, "bound"), 101);
}
} // namespace
