// The big map's click-to-walk: clicks on the world view's rectangles, the
// area path search over birthIndex, the journey from exit to exit on
// "LoadingEnd", and clicks in the area view. The destination's scene is a
// real MapScene whose group holds the test auto-walk item.
#include <string>
#include <vector>

#include "bigmappage.h"
#include "charautopathinterface.h"
#include "game/map/mapscene.h"

namespace
{
using mapsworld::BigMapTest;

class TestAutoPath : public Item, public CharAutoPathInterface
{
    LUMO_SCRIPT_CLASS(TestAutoPath, "CharAutoPath", Item, Item)

public:
    bool CanAutoPathTo(PathEngine::_Mesh*, const K3Vector2& point) override
    {
        asked.push_back(point);
        return true;
    }
    int SetStartEnd(const K3Vector3&, const K3Vector3&, const char*) override { return 1; }
    std::vector<K3Vector2> asked;
};

class BigMapPath : public BigMapTest
{
protected:
    // Map `mapId` in the world view of `areaId`; its rectangles are loaded
    // ("SetCurMap" answers error for the missing team, after loading).
    void onMap(long mapId, long areaId)
    {
        run("SetCurMap", script::ARGS(mapId));
        area(areaId);
        ASSERT_FALSE(map->AreaRects().empty());
    }
    void click(double x, double y)
    {
        script::ARGS a;
        a.add(x);
        a.add(y);
        ASSERT_FALSE(run("SetBRolePos", a).isError());
    }
    std::string walks() { return text(map, "walks"); }
    void clearWalks() { map->lml("walks = \"\";"); }
    // The scene item of area C with the auto-walk in its group.
    TestAutoPath* sceneC()
    {
        Item* group = item(windowA.get(), "groupC");
        group->setGroup(1);
        auto* scene = new MapScene();
        scene->setName("sceneC");
        scene->setParent(group, nullptr);
        auto* walk = new TestAutoPath();
        walk->setName("autoPath");
        walk->setParent(group, nullptr);
        return walk;
    }
    Item* mark() { return map->find("FlickerSM", 2); }
};

TEST_F(BigMapPath, AClickOnAnEdgeBelongsToNoRectangleAndOverlapsGoToTheNearerCentre)
{
    onMap(1, 11);
    clearWalks();
    click(128, 64); // the edge between A and B
    EXPECT_EQ(walks(), "");
    onMap(4, 41);
    struct Case
    {
        double x, y;
        const char* walk;
    } cases[] = {
        {50, 50, "0,0;"},       // 41 and 42 alike: the earlier, 41
        {90, 90, "1980,2020;"}, // 43's centre is nearer
        {100, 30, ""},          // 41's and 42's edge, outside 43
    };
    for (const Case& c : cases)
    {
        clearWalks();
        click(c.x, c.y);
        EXPECT_EQ(walks(), c.walk) << c.x << "," << c.y;
    }
    // An accepted walk shows the mark at the click.
    clearWalks();
    click(50, 50);
    EXPECT_TRUE(mark()->isVisible());
    EXPECT_EQ(mark()->getX(), 47);
    EXPECT_EQ(mark()->getY(), 47);
}

TEST_F(BigMapPath, TheSearchEndsAtANeighbourThatIsTheDestinationAndKeepsTheFirstShortestWay)
{
    std::vector<int> path;
    EXPECT_EQ(map->GetNextAreaPath({21}, 21, 24, path), 21);
    EXPECT_EQ(path, std::vector<int>({24}));
    path.clear();
    EXPECT_EQ(map->GetNextAreaPath({21}, 21, 23, path), 21);
    EXPECT_EQ(path, std::vector<int>({23, 22}));
    path.clear();
    EXPECT_EQ(map->GetNextAreaPath({11}, 11, 13, path), 11);
    EXPECT_EQ(path, std::vector<int>({13, 12}));
    path.clear();
    EXPECT_EQ(map->GetNextAreaPath({11}, 11, 41, path), -1);
    EXPECT_TRUE(path.empty());
    script::ARGS a(21L);
    a.add(23L);
    EXPECT_FALSE(run("GetPathArea", a).isError());
    EXPECT_TRUE(map->AreaPath().empty());
    EXPECT_TRUE(run("GetPathArea", script::ARGS(21L)).isError());
}

TEST_F(BigMapPath, AClickIntoCFromALeadsTheCharacterFromExitToExit)
{
    for (bool withScene : {true, false})
    {
        TestAutoPath* walk = withScene ? sceneC() : nullptr;
        onMap(1, 11);
        clearWalks();
        run("ClearPath");
        mark()->setVisible(false);
        click(320, 64); // the centre of C: world (500, 200)
        // A's exit towards B: A's origin (100, 200) + (90, -5).
        EXPECT_EQ(walks(), "190,195;") << withScene;
        EXPECT_EQ(map->AreaPath(), std::vector<int>({13, 12})) << withScene;
        EXPECT_EQ(map->TargetMarkShown(), withScene);
        EXPECT_EQ(mark()->isVisible(), withScene);
        if (walk)
        {
            ASSERT_EQ(walk->asked.size(), 1u);
            EXPECT_FLOAT_EQ(walk->asked[0].x, 500);
            EXPECT_FLOAT_EQ(walk->asked[0].y, 200);
        }
        // In B: B's exit towards C, B's origin (300, 200) + (95, 5).
        area(12);
        EXPECT_FALSE(run("LoadingEnd").isError());
        EXPECT_EQ(walks(), "190,195;395,205;");
        EXPECT_EQ(map->AreaPath(), std::vector<int>({13}));
        // In C: to the click.
        area(13);
        run("LoadingEnd");
        EXPECT_EQ(walks(), "190,195;395,205;500,200;");
        EXPECT_TRUE(map->AreaPath().empty());
        run("LoadingEnd");
        EXPECT_EQ(walks(), "190,195;395,205;500,200;");
        if (Item* group = windowA->find("groupC", 1))
            group->del();
    }
}

TEST_F(BigMapPath, AnExitOfThreeNumbersStopsTheJourneyAndClearPathForgetsIt)
{
    onMap(5, 51);
    clearWalks();
    click(96, 32);
    EXPECT_EQ(walks(), "");
    EXPECT_EQ(map->AreaPath(), std::vector<int>({52, 51}));
    run("LoadingEnd");
    EXPECT_EQ(walks(), "");
    EXPECT_FALSE(run("ClearPath").isError());
    EXPECT_TRUE(map->AreaPath().empty());
}

TEST_F(BigMapPath, AClickInTheAreaViewConvertsWithTheViewOffset)
{
    onMap(1, 11);
    script::ARGS view(11L);
    view.add(2L);
    view.add(10.0);
    view.add(20.0);
    ASSERT_FALSE(run("SetCurArea", view).isError());
    clearWalks();
    // 64 pixels right of the image's centre: 64 x 200/512 = 25, + 10; 20
    // down by the offset.
    click(256 + 64, 256);
    EXPECT_EQ(walks(), "135,180;");
    // A walk refused shows no mark.
    map->lml("accept = 0;");
    mark()->setVisible(false);
    click(256, 256);
    EXPECT_FALSE(mark()->isVisible());
}
} // namespace
