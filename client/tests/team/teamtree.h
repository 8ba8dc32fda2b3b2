#pragma once
// The fixture of the team panel tests: the loopback test game server and a
// connection, the player's own body "hero" (a CGameBody marked with
// "MyIsSelf") bound to it, a logic map "KsLogicMap" in window A, the role
// tables of k_g_server.mdb and team_application of GameUI.mdb in memory,
// and the tree's frames on the fake clock. Role rows are made by the tests
// and kept here.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>

#include "game/map/logicmap.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gameservertables.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "tbdata.h"
#include "winheadless.h"
#include "xio.h"

namespace teamtree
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
                       // Applicant, definition, level, name, value, state.
                       ui.push_back(
                           {"team_application",
                            tbdatafixture::TableBuilder(gamecolumns::columns(6, {{3, gamecolumns::kText}})),
                            0});
                       ASSERT_TRUE(tbdatafixture::addTestDatabase(kGameUi, std::move(ui)));
                   });
}

class TeamTree : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
        defineTables();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
        ASSERT_NE(io, nullptr);
        ASSERT_TRUE(until([&] { return io->isConnected(); }));
        logic = new LogicMap();
        logic->setName("KsLogicMap");
        logic->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        if (body && !body->isDestroyed())
            body->del();
        body = nullptr;
        frames(2);
        rows.clear();
        if (logic && !logic->isDestroyed())
            logic->del();
        logic = nullptr;
        LoopbackTree::TearDown();
    }
    // The player's own body, named "hero", bound to the connection.
    void makeSelf(int32_t roleId = 1)
    {
        body = new CGameBody();
        body->setName("hero");
        body->setParent(room.get(), nullptr);
        body->setIo(io);
        body->SetMyRid(roleId);
        body->MyIsSelf();
        ASSERT_EQ(CGameBody::SelfBody(), body.get());
    }
    // A row by its key in column 0, created when missing and kept until the
    // test ends.
    TBDATA::CDBRow& row(const char* table, int32_t key, const char* db = kServerDb)
    {
        TBDATA::CDBRow& r = rows.emplace_back();
        r.Open(db, table, 0, &key, 1);
        r.SetInt(0, key);
        return r;
    }
    // A row's current values, read through a view of the test's own.
    static TBDATA::CDBRow peek(const char* table, int32_t key, const char* db = kServerDb)
    {
        return TBDATA::CDBRow(db, table, 0, &key, 0);
    }
    // One frame after the fake clock moved by ms.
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
    std::string text(const std::string& code)
    {
        VREF v = room->lml(code.c_str());
        return v ? std::string(v->to_string()) : "<none>";
    }
    uint64_t flow() const { return CGameStatic::FlowStatCount(0); }

    XIo* io = nullptr;
    script::VREFT<CGameBody> body;
    script::VREFT<LogicMap> logic;
    std::deque<TBDATA::CDBRow> rows;
};
} // namespace teamtree
