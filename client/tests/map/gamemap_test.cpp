// The game map against the map fixture: loading a map by id (the same map
// again only tells the player; map 0 tears down), building one scene per
// area row, the area reduction by the row's map id when an area is set, the
// area's display row (two rows for one area, none at all) and the items
// registered for picking, none on a battle map.
#include <mutex>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "keeping_probe.h"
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

// The kept lines (printed and traced) from the mark on.
size_t KeptMark()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return keepingprobe::g_traced.size();
}
std::vector<std::string> KeptSince(size_t mark)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    if (mark >= keepingprobe::g_traced.size())
        return {};
    return std::vector<std::string>(keepingprobe::g_traced.begin() + std::ptrdiff_t(mark),
                                    keepingprobe::g_traced.end());
}
int CountKept(const std::vector<std::string>& lines, const std::string& line)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l == line;
    return n;
}

// "MouseCaptureScene": the picking registrations it is asked for, as
// "add:<item>:<flag>" and "delete:<item>".
class PickRecorder : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        const bool add = id == script::ScrivoObject::hascord("addPicking", -1);
        if (add || id == script::ScrivoObject::hascord("deletePicking", -1))
        {
            auto* item = dynamic_cast<Item*>(args[0]);
            std::string call = std::string(add ? "add:" : "delete:") + (item ? item->getName() : "?");
            if (add)
                call += ":" + std::to_string(args[1] ? args[1]->to_long() : -1);
            calls.push_back(call);
            return script::CFUNRESULT(1);
        }
        return Item::script_callfunc(id, args, extra);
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

TEST_F(GameMapTest, AreaFiftyThreeOnMapFiveShowsTheRowOfLocalNumberThree)
{
    ASSERT_FALSE(game->fun("setMapPath", script::ARGS(world().work.c_str())).isError());
    game->loadMap(5);
    game->selfInitEnd();
    ASSERT_EQ(game->GetScenes().size(), 2u);
    EXPECT_EQ(game->GetShownScene(), "ridge/scene50.xml");
    const size_t mark = KeptMark();
    EXPECT_FALSE(game->fun("setCfg", script::ARGS(53L)).isError());
    EXPECT_EQ(game->GetShownScene(), "ridge/scene53.xml");
    // The reduced area is the configured one; the area shown has no display row.
    EXPECT_EQ(logic->GetMapIds()[1], 3);
    const std::vector<std::string> kept = KeptSince(mark);
    EXPECT_EQ(CountKept(kept, " GameMap::loadCfg 区域ID:[53]\n"), 1);
    EXPECT_EQ(CountKept(kept, "显示场景名字:[ridge/scene53.xml]\n"), 1);
    EXPECT_EQ(CountKept(kept, "隐藏场景名字:[ridge/scene50.xml]\n"), 1);
    EXPECT_EQ(CountKept(kept, "GameMap没有打开数据库k_g_clinet.mdb:map_display_def！"), 1);
}

TEST_F(GameMapTest, TwoDisplayRowsForAnAreaAreTracedAndTheFirstIsUsed)
{
    ASSERT_FALSE(game->fun("setMapPath", script::ARGS(world().work.c_str())).isError());
    game->loadMap(1);
    game->selfInitEnd();
    struct Case
    {
        long area;
        bool mismatch;
        const char* configuration;
    } cases[] = {
        {0, false, "设置地图配置:地图纹理1: colour10.tga 地图纹理2:info10.tga 地面模型: ground10 \n"},
        {1, true, "设置地图配置:地图纹理1: colour11.tga 地图纹理2:info11.tga 地面模型: ground11 \n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.area);
        const size_t mark = KeptMark();
        EXPECT_FALSE(game->fun("setCfg", script::ARGS(c.area)).isError());
        const std::vector<std::string> kept = KeptSince(mark);
        EXPECT_EQ(CountKept(kept, "maparea的记录与map_display_def的记录不对应"), c.mismatch ? 1 : 0);
        // Once plainly, once at its level.
        EXPECT_EQ(CountKept(kept, c.configuration), 2);
        EXPECT_EQ(logic->GetMapIds()[2], 10 + c.area);
    }
}

// The game map in a display map, as a page makes it: the logic map is
// found from the game map, so the area's items are registered for picking.
class GameMapPicking : public MapTree
{
protected:
    void SetUp() override
    {
        MapTree::SetUp();
        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display, nullptr);
        display->setVar("_LogicMap", logic);
        game = new GameMap();
        game->setParent(display, nullptr);
        display->setVar("_GameMap", game);
        display->OnCreated();
        capture = new PickRecorder();
        capture->setName("MouseCaptureScene");
        capture->setParent(display, nullptr);
        for (const char* name : {"ground10", "tree10", "ground11"})
            item(display, name);
    }
    void TearDown() override
    {
        display->_tidyVar();
        MapTree::TearDown();
        EXPECT_EQ(DisplayMap::GetInstance(), nullptr);
    }
    DisplayMap* display = nullptr;
    LogicMap* logic = nullptr;
    GameMap* game = nullptr;
    PickRecorder* capture = nullptr;
};

TEST_F(GameMapPicking, TheAreasItemsAreRegisteredButNoneOnABattleMap)
{
    ASSERT_EQ(GetItemLogicMap(game), logic);
    ASSERT_FALSE(game->fun("setMapPath", script::ARGS(world().work.c_str())).isError());
    game->loadMap(1);
    game->selfInitEnd();
    // Area 0 of a town map: the ground model first, flagged 1.
    EXPECT_EQ(capture->calls, (std::vector<std::string>{"add:ground10:1", "add:tree10:0"}));
    capture->calls.clear();
    game->loadCfg(1);
    EXPECT_EQ(capture->calls,
              (std::vector<std::string>{"delete:ground10", "delete:tree10", "add:ground11:1"}));
    capture->calls.clear();
    // A battle map: the old ones go, nothing new comes.
    logic->SetMapType(3);
    game->loadCfg(0);
    EXPECT_EQ(capture->calls, (std::vector<std::string>{"delete:ground11"}));
    capture->calls.clear();
    // Loading another map removes what the last area listed.
    game->loadMap(3);
    EXPECT_EQ(capture->calls, (std::vector<std::string>{"delete:ground10", "delete:tree10"}));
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
