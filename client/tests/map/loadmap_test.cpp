// The loading screen and the preloader against the fixture tables: the
// control row of GameUI.mdb names the map and the asking item (by its
// handle), "MapInfo" of game.mdb the map's file, "mapdef" of k_g_clinet.mdb
// the preloader's file. The pages' script functions record their calls.
#include <string>

#include "game/map/loadmap.h"
#include "keeping_probe.h"
#include "mapload.h"

namespace
{
using namespace mapworld;

class LoadMapTest : public MapTree
{
protected:
    static void SetUpTestSuite()
    {
        MapTree::SetUpTestSuite();
        mapload::define();
    }
    void SetUp() override
    {
        MapTree::SetUp();
        TBDATA::CDBRow control = mapload::controlRow();
        ASSERT_TRUE(control.IsReady());
        ASSERT_TRUE(control.SetInt(1, 0));
        ASSERT_TRUE(control.SetInt(4, 0));
        // The asking item's group records "loadmap"; the item records its
        // end-of-load callbacks (script function and method alike).
        windowA->lml("var page = new Item { var loads = \"\"; void loadmap(id, file) { loads = loads + id + \":\" + "
                     "file + \";\"; } };\n"
                     "var screen = new LoadMap { var icons = \"\"; void InitPlayerIcon(a, b, c) { icons = icons + a "
                     "+ b + c + \";\"; } void UserLoadMapEnd(t) { ended = t; } };\n");
        page = dynamic_cast<Item*>(windowA->getObjectOfValue("page"));
        loader = dynamic_cast<LoadMap*>(windowA->getObjectOfValue("screen"));
        ASSERT_NE(page.get(), nullptr);
        ASSERT_NE(loader.get(), nullptr);
        page->setGroup(1);
        page->lml("var asker = new Item { var ends = 0; void EndLoadMap() { ends = ends + 1; } };");
        asker = dynamic_cast<Item*>(page->getObjectOfValue("asker"));
        ASSERT_NE(asker.get(), nullptr);
        loader->OnCreated();
    }
    void TearDown() override
    {
        page = nullptr;
        asker = nullptr;
        loader = nullptr;
        MapTree::TearDown();
    }
    std::string text(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string("<none>");
    }
    script::CFUNRESULT call(Item* on, const char* method, const script::ARGS& args = script::ARGS())
    {
        return on->script_callfunc(script::ScrivoObject::hascord(method, -1), args, nullptr);
    }
    void request(int mapId, int64_t handle)
    {
        TBDATA::CDBRow control = mapload::controlRow();
        ASSERT_TRUE(control.SetInt(1, mapId));
        ASSERT_TRUE(control.SetInt(4, static_cast<int32_t>(handle)));
    }

    script::VREFT<Item> page;
    script::VREFT<Item> asker;
    script::VREFT<LoadMap> loader;
};

TEST_F(LoadMapTest, PlayerIconsComeInCompleteGroupsOfThree)
{
    struct Case
    {
        const char* text;
        const char* icons;
    } cases[] = {
        {"a;b;c;d;e;f", "abc;def;"},
        {"a;b", ""},
        {"a;b;c;d;e", "abc;"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        loader->setVar("icons", "");
        EXPECT_FALSE(call(loader.get(), "LoadUserInfo", script::ARGS(c.text)).isError()) << c.text;
        EXPECT_EQ(text(loader.get(), "icons"), c.icons) << c.text;
    }
    EXPECT_TRUE(call(loader.get(), "LoadUserInfo").isError());
    EXPECT_TRUE(call(loader.get(), "LoadUserInfo", script::ARGS(1L, 2L)).isError());
}

TEST_F(LoadMapTest, AFullLoadCallsTheGroupThenTheAskerAndClearsTheCaller)
{
    const int64_t handle = loader->CallerHandle(asker.get());
    ASSERT_NE(handle, 0);
    EXPECT_EQ(loader->CallerHandle(asker.get()), handle);
    // Scripts get the same number from the loading screen.
    script::CFUNRESULT fromScript = call(loader.get(), "CallerHandle", script::ARGS(asker.get()));
    ASSERT_TRUE(fromScript.hasValue());
    EXPECT_EQ(fromScript.value()->to_long(), handle);
    request(3, handle);
    EXPECT_FALSE(call(loader.get(), "OnLoadMap").isError());
    EXPECT_EQ(text(page.get(), "loads"), "3:maps/caves.gml;");
    // "EndLoadMap" as script function, then as method: both reach the
    // item's procedure.
    EXPECT_EQ(var(asker.get(), "ends"), 2);
    EXPECT_EQ(mapload::controlRow().GetInt(4), 0);
    EXPECT_EQ(mapload::controlRow().GetInt(1), 3);
    // Once loaded, the handle is spent.
    EXPECT_EQ(LoadMap::ResolveCaller(handle), nullptr);
    EXPECT_TRUE(call(loader.get(), "OnLoadMap", script::ARGS(1L)).isError());
}

TEST_F(LoadMapTest, NoCallerOrAGoneOneLoadsNothing)
{
    // Column 4 = 0: the map is looked up, nothing is called.
    request(1, 0);
    loader->OnLoadMap();
    EXPECT_EQ(text(page.get(), "loads"), "");
    EXPECT_EQ(var(asker.get(), "ends"), 0);

    // A handle of an item deleted since, and a number that is no handle:
    // the same, and column 4 stays as it was.
    const int64_t handle = loader->CallerHandle(asker.get());
    asker->del();
    for (int64_t h : {handle, int64_t(987654)})
    {
        request(1, h);
        loader->OnLoadMap();
        EXPECT_EQ(text(page.get(), "loads"), "") << h;
        EXPECT_EQ(mapload::controlRow().GetInt(4), static_cast<int32_t>(h));
    }
    // A map without its "MapInfo" row stops before the caller.
    page->lml("var asker2 = new Item { var ends = 0; void EndLoadMap() { ends = ends + 1; } };");
    Item* second = dynamic_cast<Item*>(page->getObjectOfValue("asker2"));
    ASSERT_NE(second, nullptr);
    request(42, loader->CallerHandle(second));
    loader->OnLoadMap();
    EXPECT_EQ(var(second, "ends"), 0);
    EXPECT_EQ(text(page.get(), "loads"), "");
}

TEST_F(LoadMapTest, TheEndOfLoadNoticeAndTheRecallAreHandedOn)
{
    EXPECT_FALSE(call(loader.get(), "UserLoadMapEnd", script::ARGS("done")).isError());
    EXPECT_EQ(text(loader.get(), "ended"), "done");
    EXPECT_TRUE(call(loader.get(), "UserLoadMapEnd").isError());
    EXPECT_FALSE(call(loader.get(), "OnReCall", script::ARGS(1L, 2L)).isError());
}

class PreLoadTest : public MapTree
{
protected:
    static void SetUpTestSuite()
    {
        MapTree::SetUpTestSuite();
        mapload::define();
    }
    void SetUp() override
    {
        MapTree::SetUp();
        windowA->lml("var page = new Item { var calls = \"\"; void loadmapByThread(f) { calls = calls + \"file \" + f "
                     "+ \";\"; } void GetUserFile() { calls = calls + \"user;\"; } void LoadNPCFile(id) { calls = "
                     "calls + \"npc \" + id + \";\"; } };\n");
        page = dynamic_cast<Item*>(windowA->getObjectOfValue("page"));
        ASSERT_NE(page.get(), nullptr);
        page->lml("var pre = new KsPreLoad;");
        pre = dynamic_cast<KsPreLoad*>(page->getObjectOfValue("pre"));
        ASSERT_NE(pre.get(), nullptr);
    }
    void TearDown() override
    {
        page = nullptr;
        pre = nullptr;
        MapTree::TearDown();
    }
    std::string calls()
    {
        VREF v = page->getVar("calls");
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string();
    }
    script::VREFT<Item> page;
    script::VREFT<KsPreLoad> pre;
};

TEST_F(PreLoadTest, NpcFilesWaitForLoadStateOneAndGoInOrder)
{
    page->lml("pre.LoadNPCFile(7); pre.LoadNPCFile(3); pre.LoadNPCFile(9);");
    // State 0: nothing is handed on, the ids stay.
    page->lml("pre.StartLoadNPCFile();");
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(pre->NpcFiles(), (std::vector<int>{7, 3, 9}));
    page->lml("pre.SetLoadState(1); pre.StartLoadNPCFile();");
    EXPECT_EQ(calls(), "user;npc 7;npc 3;npc 9;");
    EXPECT_TRUE(pre->NpcFiles().empty());
    EXPECT_EQ(pre->LoadState(), 0);
    // Handed on once only.
    page->lml("pre.StartLoadNPCFile();");
    EXPECT_EQ(calls(), "user;npc 7;npc 3;npc 9;");
}

TEST_F(PreLoadTest, AMapIdBecomesItsFileOrAPrintedMessage)
{
    page->lml("pre.LoadMapFile(1);");
    EXPECT_EQ(calls(), "file meadow;");
    // No "mapdef" row: the message goes to the page's output (the trace
    // service of the test keeps it), nothing is loaded.
    EXPECT_FALSE(keepingprobe::traced("GameMap没有打开数据库k_g_clinet.mdb:mapdef！"));
    page->lml("pre.LoadMapFile(99);");
    EXPECT_TRUE(keepingprobe::traced("GameMap没有打开数据库k_g_clinet.mdb:mapdef！"));
    EXPECT_EQ(calls(), "file meadow;");
    for (const char* m : {"SetLoadState", "SetLoadGml", "LoadMapFile", "LoadUserFile", "LoadNPCFile"})
        EXPECT_TRUE(pre->script_callfunc(script::ScrivoObject::hascord(m, -1), script::ARGS(), nullptr).isError())
            << m;
    for (const char* m : {"ClearLoadGml", "StartLoadNPCFile"})
        EXPECT_FALSE(pre->script_callfunc(script::ScrivoObject::hascord(m, -1), script::ARGS(), nullptr).isError())
            << m;
}
} // namespace
