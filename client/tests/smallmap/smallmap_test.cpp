// The small map over the fixture tables: the role placed by the region of
// the picture it is in, the stretched mode, the markers, the area change
// over the current map's relations and the clicks on the picture.
#include <cmath>
#include <limits>

#include "gamelib/smallmap/cbigmap.h"
#include "gamelib/smallmap/csmallmap.h"
#include "keeping_probe.h"
#include "mapsworld.h"
#include "scrivoobject.h"

namespace
{
using mapsworld::MapsTree;

class SmallMapTest : public MapsTree
{
protected:
    void SetUp() override
    {
        MapsTree::SetUp();
        CSmallMap::shared() = CSmallMap::Shared{};
        // The view (128 x 128) holds the frame at (0, 0), the 512 x 512
        // picture and the small map; the item "SmallMap" shows the area's
        // picture; the big map stands elsewhere in the window.
        view = item(windowA.get(), "view", 128, 128);
        view->lml(R"(
            var maxes = "";
            void SetMaxMap(v) { maxes = maxes + v + ";"; }
            var frame = new Item { name = "frame"; };
            var pic = new Images { name = "pic"; size(512, 512); };
            new Item { name = "SmallMap"; var srcs = ""; void SetSrc(s) { srcs = srcs + s + ";"; } };
            var sm = new SmallMap {
                var moves = ""; var inits = 0;
                void SetRolePos(a, b, c, d) { moves = moves + a + "," + b + "," + c + "," + d + ";"; }
                void Init() { inits = inits + 1; }
            };
        )");
        map = dynamic_cast<CSmallMap*>(view->getVar("sm").get());
        picture = dynamic_cast<Item*>(view->getVar("pic").get());
        ASSERT_TRUE(map && picture);
        map->OnCreated();
        ASSERT_NE(map->RoleMarker(), nullptr);
        view->lml(
            "sm.SetSmallItem(frame); sm.SetSmallImg(pic); sm.SetSmallView(0); sm.SetBigMapSize(512, 512);");
        ASSERT_FALSE(run("InitSmallMap").isError());
        EXPECT_FLOAT_EQ(map->Scale()[0], 1);
        EXPECT_FLOAT_EQ(map->ViewSize()[0], 128);
    }
    script::CFUNRESULT run(const char* method, const script::ARGS& args = script::ARGS())
    {
        return call(map, method, args);
    }
    Item* marker() { return map->RoleMarker(); }

    Item* view = nullptr;
    CSmallMap* map = nullptr;
    Item* picture = nullptr;
};

// The role at map (rx, ry) stands on the picture at px = rx + 256 + 5 (half
// the picture and half the 10 x 10 marker), py likewise; the view is
// 128 x 128 (hx = hy = 64), the frame at (0, 0). The picture is placed at
// the offset + 0.5 truncated toward zero: -384 gives -383.
TEST_F(SmallMapTest, EachRegionOfThePictureScrollsItAndPlacesTheRoleMarker)
{
    struct Case
    {
        const char* region;
        float px, py;
        int picX, picY;
        int markX, markY;
        float keptX; // the role marker position kept (px after adjustment)
    } cases[] = {
        {"centre", 300, 300, -235, -235, 59, 59, 300},
        {"top-left", 30, 40, 0, 0, 25, 35, 25},
        {"top-left at the frame", 3, 3, 0, 0, 0, 0, 0},
        {"bottom-left", 30, 500, 0, -383, 25, 111, 25},
        {"top-right", 500, 40, -383, 0, 111, 35, 500},
        {"bottom-right", 510, 510, -383, -383, 118, 118, 507},
        {"left edge", 30, 200, 0, -135, 25, 59, 25},
        {"top edge", 200, 40, -135, 0, 59, 35, 200},
        {"right edge", 500, 200, -383, -135, 111, 59, 500},
        {"bottom edge", 200, 500, -135, -383, 59, 111, 200},
        // px = hx exactly: none of the edges, the centre.
        {"px = hx", 64, 200, 0, -135, 59, 59, 64},
    };
    for (const Case& c : cases)
    {
        script::ARGS at = mapsworld::reals({double(c.px - 261)});
        at.add(double(c.py - 261));
        EXPECT_FALSE(run("SetSRolePos", at).isError()) << c.region;
        EXPECT_EQ(picture->getX(), c.picX) << c.region;
        EXPECT_EQ(picture->getY(), c.picY) << c.region;
        EXPECT_EQ(marker()->getX(), c.markX) << c.region;
        EXPECT_EQ(marker()->getY(), c.markY) << c.region;
        EXPECT_FLOAT_EQ(map->RoleMarkerPos()[0], c.keptX) << c.region;
    }
}

TEST_F(SmallMapTest, MaxMapStretchesOnceFiresEveryTimeAndZoomOutMulPlacesWithThePictureSize)
{
    view->lml("sm.MaxMap = 1;");
    EXPECT_EQ(picture->getWidth(), 128);
    EXPECT_FLOAT_EQ(map->Scale()[0], 0.25f);
    // A second 1 does not stretch again.
    picture->setSize(300, 300);
    view->lml("sm.MaxMap = 1;");
    EXPECT_EQ(picture->getWidth(), 300);
    EXPECT_EQ(text(view, "maxes"), "1;1;");
    picture->setSize(128, 128);
    // Stretched: the marker within the picture's old size from the top-left.
    script::ARGS at = mapsworld::reals({0.0});
    at.add(0.0);
    run("SetSRolePos", at);
    EXPECT_EQ(marker()->getX(), 64 * 0 + 64); // 0 * 0.25 + 64 + 5 - 5
    // "SetZoomoutMul" clears the flag only: the base is the picture's size.
    ASSERT_FALSE(run("SetZoomoutMul", mapsworld::reals({2.0})).isError());
    EXPECT_FALSE(map->Enlarged());
    run("SetSRolePos", at);
    EXPECT_EQ(picture->getWidth(), 128);
    EXPECT_EQ(marker()->getX(), 59); // the centre region again
    view->lml("sm.MaxMap = 0;");
    EXPECT_EQ(picture->getWidth(), 512);
    EXPECT_FLOAT_EQ(map->Scale()[0], 1);
    EXPECT_EQ(text(view, "maxes"), "1;1;0;");
}

TEST_F(SmallMapTest, MarkersAreAddedReplacedLaidOutAndRemovedByTheirIds)
{
    auto add = [&](const char* name, long id, long fellow)
    {
        script::ARGS a(name);
        a.add("NpcDot");
        a.add(150.0);
        a.add(150.0);
        a.add(id);
        a.add(fellow);
        return run("AddNPC", a);
    };
    map->SetCurArea(11);
    EXPECT_FALSE(add("n101", 101, 1).isError());
    EXPECT_FALSE(add("n102", 102, 0).isError());
    EXPECT_FALSE(add("n103", 103, 2).isError());
    EXPECT_FALSE(add("n999", 999, 0).isError()); // no rolescp row: nothing
    ASSERT_EQ(map->Markers().size(), 3u);
    Item* first = map->Markers().at(101).item.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(var(first, "bound"), 101);
    EXPECT_EQ(text(first, "boundName"), "n101");
    EXPECT_EQ(call(map, "GetNpcId", script::ARGS(first)).to_scriptobject()->to_long(), 101);
    EXPECT_EQ(std::string(call(map, "GetNpcName", script::ARGS(first)).to_scriptobject()->to_string()),
              "n101");
    EXPECT_EQ(call(map, "GetNpcId", script::ARGS(picture)).to_scriptobject()->to_long(), -1);
    EXPECT_EQ(std::string(call(map, "GetNpcName", script::ARGS(picture)).to_scriptobject()->to_string()), "");
    EXPECT_TRUE(run("GetNpcId").isError());
    // A present id under a name no item has: the old item stays on screen.
    EXPECT_FALSE(add("other", 101, 1).isError());
    EXPECT_FALSE(first->isDestroyed());
    EXPECT_NE(map->Markers().at(101).item.get(), first);
    // NPC 102 lives in area 12: hidden, its position kept.
    Item* smith = map->Markers().at(102).item.get();
    const float kept = map->Markers().at(102).pos[0];
    script::ARGS pos(102L);
    pos.add(400.0);
    pos.add(150.0);
    run("SetNPCPos", pos);
    EXPECT_FALSE(smith->isVisible());
    EXPECT_FLOAT_EQ(map->Markers().at(102).pos[0], kept);
    // "DelAllFellow" removes only fellow 1.
    EXPECT_FALSE(run("DelAllFellow").isError());
    EXPECT_EQ(map->Markers().count(101), 0u);
    EXPECT_EQ(map->Markers().count(102), 1u);
    EXPECT_EQ(map->Markers().count(103), 1u);
    // An unknown id alerts.
    boxes.clear();
    run("DelNPC", script::ARGS(555L));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("小地图中没有找到NPC：555"), std::string::npos) << boxes[0].text;
    run("DelNPC", script::ARGS(102L));
    EXPECT_TRUE(smith->isDestroyed());
}

// An NPC of the current area: its marker moves with it, and its place goes
// to the finest trace level on every move, never to print (the terminal).
TEST_F(SmallMapTest, AMovedMarkersPlaceIsTracedAtTheFinestLevelNotPrinted)
{
    run("SetCurMap", script::ARGS(1L));
    map->SetCurArea(11);
    ASSERT_EQ(map->CurArea(), 11);
    script::ARGS a("n101");
    a.add("NpcDot");
    a.add(150.0);
    a.add(150.0);
    a.add(101L);
    a.add(0L);
    ASSERT_FALSE(run("AddNPC", a).isError());
    Item* npc = map->Markers().at(101).item.get();
    ASSERT_NE(npc, nullptr);
    const float was[2] = {map->Markers().at(101).pos[0], map->Markers().at(101).pos[1]};
    keepingprobe::g_printed.clear();
    keepingprobe::g_levelled.clear();
    script::ARGS to(101L);
    to.add(200.0);
    to.add(100.0);
    run("SetNPCPos", to);
    EXPECT_TRUE(npc->isVisible());
    EXPECT_FLOAT_EQ(map->Markers().at(101).pos[0], was[0] + 50);
    EXPECT_FLOAT_EQ(map->Markers().at(101).pos[1], was[1] + 50);
    int places = 0;
    for (const auto& [level, line] : keepingprobe::g_levelled)
        if (line.rfind("NPCPos = ", 0) == 0)
        {
            ++places;
            EXPECT_EQ(level, 1u) << line;
        }
    EXPECT_EQ(places, 1);
    for (const std::string& line : keepingprobe::g_printed)
        EXPECT_EQ(line.find("NPCPos"), std::string::npos) << line;
}

TEST_F(SmallMapTest, TheAreaNumberOfTheCurrentMapChangesPictureBigMapAndOrigin)
{
    Item* big = item(windowA.get(), nullptr);
    big->lml("var bm = new CBigMap { name = \"BigMap\"; var _bigMap = new Images { size(512, 512); }; };");
    auto* bigMap = dynamic_cast<CBigMap*>(big->getVar("bm").get());
    ASSERT_NE(bigMap, nullptr);
    EXPECT_TRUE(run("SetCurArea", script::ARGS(12L)).isError()); // no map yet
    EXPECT_FALSE(run("SetCurMap", script::ARGS(1L)).isError());
    // 12 % (10 x 1) = 2: area index 2 of map 1, area 12.
    EXPECT_FALSE(run("SetCurArea", script::ARGS(12L)).isError());
    EXPECT_EQ(map->CurArea(), 12);
    EXPECT_FLOAT_EQ(map->Origin()[0], 300);
    EXPECT_FLOAT_EQ(map->BigMapSize()[0], 200);
    EXPECT_EQ(bigMap->CurArea(), 12);
    EXPECT_EQ(var(map, "inits"), 1);
    Item* shower = view->find("SmallMap", 5);
    ASSERT_NE(shower, nullptr);
    EXPECT_EQ(text(shower, "srcs"), "a12.tga;");
    // A number no area has: area 0, which no display row names: nothing.
    EXPECT_FALSE(run("SetCurArea", script::ARGS(7L)).isError());
    EXPECT_EQ(map->CurArea(), 12);
    EXPECT_EQ(var(map, "inits"), 1);
    EXPECT_TRUE(run("SetCurArea").isError());
}

TEST_F(SmallMapTest, ArgumentCountsAndClicksOnThePicture)
{
    EXPECT_TRUE(run("InitSmallMap", script::ARGS(1L)).isError());
    EXPECT_FLOAT_EQ(map->Scale()[0], 1);
    // The picture's centre is the map origin; the old position comes first.
    script::ARGS role = mapsworld::reals({7.0});
    role.add(8.0);
    run("SetSRolePos", role);
    script::ARGS click = mapsworld::reals({256.0});
    click.add(256.0);
    run("SetBRolePos", click);
    EXPECT_FLOAT_EQ(map->RolePos()[0], 0);
    EXPECT_FLOAT_EQ(map->RolePos()[1], 0);
    EXPECT_EQ(text(map, "moves"), "7,8,0,0;");
    EXPECT_TRUE(run("SetBRolePos", mapsworld::reals({1.0})).isError());
    // "BindingEventDB" with fewer than four arguments keeps the binding.
    script::ARGS bind(mapsworld::kServerDb);
    bind.add("role_pos_rote");
    bind.add(0L);
    bind.add(1L);
    run("SetCurMap", script::ARGS(1L));
    map->SetCurArea(11);
    run("BindingEventDB", bind);
    EXPECT_TRUE(run("BindingEventDB", script::ARGS(mapsworld::kServerDb)).isError());
    mapsworld::setPlayer(100, 0, 200, 0, 0, 0); // the area origin: the centre
    EXPECT_FLOAT_EQ(map->RolePos()[0], 0);
    EXPECT_FLOAT_EQ(map->RolePos()[1], 0);
    TBDATA::CDBRow r = mapsworld::row(mapsworld::kServerDb, "role_pos_rote", 0, 1);
    ASSERT_TRUE(r.SetFloat(1, 120));
    EXPECT_FLOAT_EQ(map->RolePos()[0], 20);
    Item* arrow = dynamic_cast<Item*>(marker()->getVar("_arrow").get());
    ASSERT_NE(arrow, nullptr);
    ASSERT_TRUE(r.SetFloat(5, -0.5f));
    EXPECT_EQ(arrow->getRotate(), 152);
    // Broken rows move and turn nothing.
    const int x = picture->getX();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f})
    {
        ASSERT_TRUE(r.SetFloat(1, bad));
        ASSERT_TRUE(r.SetFloat(5, bad));
        EXPECT_EQ(picture->getX(), x) << bad;
        EXPECT_EQ(arrow->getRotate(), 152) << bad;
    }
}
} // namespace

namespace
{
// Members that go on to the item's dispatcher after their effect: a page
// that calls them on a small map without procedures of those names is told
// of no missing function (the sample's HUD was, for every call), a name the
// small map does not know still is, and a procedure of the name that a
// page's class gives still runs after the effect.
TEST_F(SmallMapTest, PassedOnMembersTellOfNoMissingFunctionAndStillReachThePagesProcedure)
{
    const unsigned before = script::ScrivoObject::reportCount();
    view->lml(R"(
        sm.SetSmallItem(frame); sm.SetSmallImg(pic); sm.SetSmallView(0); sm.SetBigMapSize(512, 512);
        sm.InitSmallMap(); sm.SetZoominMul(2); sm.SetZoomoutMul(1); sm.SetSRolePos(1, 2);
        sm.SetRoleInitPos(3, 4); sm.SetRoleOrient(90); sm.SetTeammatechg("a", 1);
        sm.PosInit(frame, "NPC", 0, 0); sm.SetNPCPos(7, 1, 1); sm.SetBRolePos(256, 256);
    )");
    EXPECT_EQ(script::ScrivoObject::reportCount(), before) << script::ScrivoObject::lastReport();
    view->lml("sm.nosuch(1);");
    EXPECT_EQ(script::ScrivoObject::reportCount(), before + 1);
    EXPECT_NE(script::ScrivoObject::lastReport().find("no function nosuch"), std::string::npos)
        << script::ScrivoObject::lastReport();
    EXPECT_FLOAT_EQ(map->RolePos()[0], 0); // the click's position came last

    view->lml(R"(
        var own = new SmallMap { var placed = ""; void SetSRolePos(x, y) { placed = placed + x + "," + y + ";"; } };
        own.SetSRolePos(5, 6);
    )");
    auto* own = dynamic_cast<CSmallMap*>(view->getVar("own").get());
    ASSERT_NE(own, nullptr);
    EXPECT_FLOAT_EQ(own->RolePos()[0], 5);
    EXPECT_FLOAT_EQ(own->RolePos()[1], 6);
    EXPECT_EQ(text(own, "placed"), "5,6;");
}
} // namespace
