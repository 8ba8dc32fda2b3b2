#pragma once
// The fixture of the player's character tests: the loopback test game
// server (with its peer relay) and a connection, a display map in window A
// whose logic map holds the characters, the character group "hero" bound to
// the connection with a KSSELF under it, the role tables of k_g_server.mdb
// and the selfdt table of GameUI.mdb in memory, and the tree's frames on
// the fake clock. Role rows are made by the tests and kept here.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/user/ksself.h"
#include "gameservertables.h"
#include "loopbacktree.h"
#include "tbdata.h"
#include "winheadless.h"
#include "xio.h"

namespace selftree
{
inline constexpr char kGameUi[] = "GameUI.mdb";
inline constexpr const char* kServerDb = CGameStatic::kServerDb;

inline void defineTables()
{
    gameservertables::defineTables();
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       std::vector<tbdatafixture::TestTable> ui;
                       ui.push_back(
                           {"selfdt",
                            tbdatafixture::TableBuilder(gamecolumns::columns(12, {{2, gamecolumns::kText}})),
                            7});
                       // The settings' defaults, which the connection reads.
                       ui.push_back({"set_default", tbdatafixture::TableBuilder(gamecolumns::columns(4)), 0});
                       ASSERT_TRUE(tbdatafixture::addTestDatabase(kGameUi, std::move(ui)));
                   });
}

class SelfTree : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        script::ScrivoObject::addClass("Item", new Item());
        defineTables();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        testserver::TestGameServer::Options options;
        options.p2pPort = 0;
        startServer(options);
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
        ASSERT_NE(io, nullptr);
        io->setName("gameio");
        ASSERT_TRUE(until([&] { return io->isConnected(); }));

        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        gameMap = new GameMap();
        gameMap->setParent(display.get(), nullptr);
        display->setVar("_GameMap", gameMap.get());
        frames(1);
        ASSERT_EQ(GetItemLogicMap(logic.get()), logic.get());

        hero = new Item();
        hero->setName("hero");
        hero->setParent(display.get(), nullptr);
        hero->setIo(io);
    }
    void TearDown() override
    {
        if (self && !self->isDestroyed())
            self->del();
        self = nullptr;
        frames(2);
        rows.clear();
        hero = nullptr;
        if (display)
        {
            display->_tidyVar();
            display->OnDelete();
        }
        logic = nullptr;
        gameMap = nullptr;
        display = nullptr;
        LoopbackTree::TearDown();
    }

    // The player's character under the group, created by the next frame.
    ksSelf* makeSelf(Item* parent = nullptr)
    {
        script::VREFT<ksSelf> made(new ksSelf());
        made->setName("self");
        made->setParent(parent ? parent : hero.get(), nullptr);
        if (!self)
            self = made;
        return made.get();
    }
    // A row of k_g_server.mdb (or another database) by its key in column
    // 0, created when missing and kept until the test ends.
    TBDATA::CDBRow& row(const char* table, int32_t key, const char* db = kServerDb, int keyField = 0)
    {
        TBDATA::CDBRow& r = rows.emplace_back();
        r.Open(db, table, keyField, &key, 1);
        r.SetInt(keyField, key);
        return r;
    }
    // One frame after the clock moved by ms.
    void step(uint64_t ms)
    {
        platform_win::AdvanceClock(ms);
        harness->frame();
        ctr.pump();
    }
    int alerts(const std::string& text) const
    {
        int n = 0;
        for (const auto& b : boxes)
            n += b.text.find(text) != std::string::npos;
        return n;
    }

    XIo* io = nullptr;
    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<GameMap> gameMap;
    script::VREFT<Item> hero;
    script::VREFT<ksSelf> self;
    std::deque<TBDATA::CDBRow> rows;
};
} // namespace selftree
