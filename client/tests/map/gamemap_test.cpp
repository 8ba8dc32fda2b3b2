// The game map against the map fixture: loading a map by id (the same map
// again only tells the player; map 0 tears down), building one scene per
// area row, and the area reduction by the row's map id when an area is set.
#include <string>
#include <vector>

#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "mapworld.h"

namespace
{
using namespace mapworld;

// Counts the calls it gets, by name, with their first integer.
class Recorder : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        for (const char* name : {"ToMap", "MapSceneDel", "KsMapDel", "HideOther"})
            if (id == script::ScrivoObject::hascord(name, -1))
            {
                calls.push_back(std::string(name) + (args[0] ? ":" + std::to_string(args[0]->to_long()) : ""));
                return script::CFUNRESULT(1);
            }
        return Item::script_callfunc(id, args, extra);
    }
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
    std::vector<std::string> calls;
};

class GameMapTest : public MapTree
{
protected:
    void SetUp() override
    {
        MapTree::SetUp();
        group = new Recorder();
        group->setGroup(1);
        group->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setName("KsLogicMap");
        logic->setParent(group, nullptr);
        game = new GameMap();
        game->setParent(group, nullptr);
        game->SetLogicMap(logic);
        self = new Recorder();
        self->setName("selfcharacter");
        self->setParent(group, nullptr);
    }
    Recorder* group = nullptr;
    LogicMap* logic = nullptr;
    GameMap* game = nullptr;
    Recorder* self = nullptr;
};

TEST_F(GameMapTest, TheLoadedMapAgainOnlyTellsThePlayer)
{
    game->loadMap(1);
    EXPECT_EQ(logic->GetMapIds()[0], 1);
    EXPECT_EQ(self->Count("ToMap"), 0);
    EXPECT_EQ(group->Count("KsMapDel"), 1);
    game->loadMap(1);
    EXPECT_EQ(self->Count("ToMap"), 1);
    EXPECT_EQ(logic->GetMapIds()[0], 1);
}

TEST_F(GameMapTest, MapZeroBeforeAnyMapOnlyTellsThePlayer)
{
    game->loadMap(0);
    EXPECT_EQ(self->Count("ToMap"), 1);
    EXPECT_EQ(logic->GetMapIds()[0], -1);
}

TEST_F(GameMapTest, ScenesAreBuiltPerAreaShownByAreaAndTornDownByMapZero)
{
    ASSERT_FALSE(game->fun("setMapPath", script::ARGS(world().work.c_str())).isError());
    game->loadMap(1);
    game->selfInitEnd();
    ASSERT_EQ(game->GetScenes().size(), 2u);
    EXPECT_EQ(game->GetScenes()[0]->GetAreaId(), 10);
    EXPECT_EQ(game->GetScenes()[1]->GetAreaId(), 11);
    // Area 0 is shown first.
    EXPECT_EQ(game->GetShownScene(), "scene10");
    // A global area id is reduced by the row's map id: 11 on map 1 is area 1.
    EXPECT_FALSE(game->fun("setCfg", script::ARGS(11L)).isError());
    EXPECT_EQ(game->GetShownScene(), "scene11");
    EXPECT_EQ(logic->GetMapIds()[1], 1);
    // Building again for the same map makes nothing new.
    game->selfInitEnd();
    EXPECT_EQ(game->GetScenes().size(), 2u);
    // Map 0 tears the scenes down, each announced by its area id.
    game->loadMap(0);
    EXPECT_TRUE(game->GetScenes().empty());
    EXPECT_EQ(group->Count("MapSceneDel:10"), 1);
    EXPECT_EQ(group->Count("MapSceneDel:11"), 1);
    EXPECT_EQ(logic->GetMapIds()[0], 0);
    EXPECT_EQ(self->Count("ToMap"), 0);
}

TEST_F(GameMapTest, MissingArgumentsArePrintedAndRefused)
{
    for (const char* m : {"setCfg", "loadMap", "setMapPath", "setFootPrintMgr", "setMapCTexture"})
        EXPECT_TRUE(game->fun(m, script::Argument()).isError()) << m;
    // "loadFileEnd" takes no argument and needs the player.
    EXPECT_TRUE(game->fun("loadFileEnd", script::ARGS(1L)).isError());
    EXPECT_FALSE(game->fun("loadFileEnd", script::Argument()).isError());
    EXPECT_EQ(self->Count("ToMap"), 1);
}
} // namespace
