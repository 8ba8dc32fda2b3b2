#pragma once
// The fixture of the player's server-message tests through the runtime: a
// display map ("world") connected to the loopback test game server, with its
// logic map; the character group "hero" in it holding the KSSELF "self";
// script items the handlers call by name ("gameui", "UITipManager",
// "BigMap", the game UI, NPCs of the logic map, the group's "_aimap" and
// the parent's "_aidt"). Their gml functions append "who.name(args);" to
// one log in window A, in call order.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/user/ksself.h"
#include "gamecolumns.h"
#include "gameservertables.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iomsg.h"
#include "loopbacktree.h"
#include "scrivomembers.h"

namespace selfmessages
{
inline std::string ints(std::initializer_list<int32_t> values)
{
    std::string out(values.size() * 4, '\0');
    size_t at = 0;
    for (int32_t v : values)
    {
        std::memcpy(&out[at], &v, 4);
        at += 4;
    }
    return out;
}

// A recorded function: its name and its arguments' kinds ("v" a value, "o"
// an object, logged by its name).
struct Recorded
{
    const char* name;
    const char* kinds;
};

// gml that records each function as "who.name(a,b);" in the window's log.
inline std::string recorders(const std::string& who, std::initializer_list<Recorded> functions, bool inWindow)
{
    std::string out;
    for (const Recorded& f : functions)
    {
        std::string params, shown;
        for (size_t i = 0; f.kinds[i]; ++i)
        {
            const std::string p = "p" + std::to_string(i);
            params += (i ? "," : "") + p;
            shown += std::string(i ? " + \",\" + " : "") + (f.kinds[i] == 'o' ? p + ".name" : p);
        }
        out += "void " + std::string(f.name) + "(" + params + ") { " + (inWindow ? "rec" : "window.rec") +
               "(\"" + who + "." + f.name + "(\"" + (shown.empty() ? "" : " + " + shown) + " + \")\"); }\n";
    }
    return out;
}

// Counts the calls that reach it: the marker that ends a batch of server
// calls (an item's own script never sees server calls).
class CallCounter : public Item
{
public:
    long netFun(int, const char*, IOMSG*) override { return long(++count); }
    size_t count = 0;
};

class SelfMessages : public loopbacktree::LoopbackTree
{
protected:
    static constexpr const char* kDb = CGameStatic::kServerDb;
    static constexpr int32_t kRole = 1;
    static constexpr int32_t kUser = 2;
    static constexpr int32_t kNpc = 500;

    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
        gameservertables::defineTables();
        static std::once_flag once;
        std::call_once(
            once,
            []
            {
                using gamecolumns::columns;
                using gamecolumns::kText;
                std::vector<tbdatafixture::TestTable> server;
                server.push_back({"gend_user",
                                  tbdatafixture::TableBuilder(columns(
                                      24, {{12, kText}, {20, kText}, {21, kText}, {22, kText}, {23, kText}})),
                                  0});
                for (const char* page : {"Pair", "Aid", "Inburst"})
                    server.push_back({page, tbdatafixture::TableBuilder(columns(4)), 0});
                ASSERT_TRUE(tbdatafixture::addTestDatabase(kDb, std::move(server)));
                std::vector<tbdatafixture::TestTable> ai;
                ai.push_back({"GameRunInfo", tbdatafixture::TableBuilder(columns(3)), 0});
                ASSERT_TRUE(tbdatafixture::addTestDatabase("AIPack.mdb", std::move(ai)));
                tbdatafixture::TableBuilder maps(columns(3, {{1, kText}}));
                maps.row().set(0, int32_t(7)).text(1, "maps/m7");
                tbdatafixture::sharedFakeDocStore()->tables.emplace(
                    std::make_pair(std::string(CGameStatic::kClientDb), std::string("mapdef")), maps);
                TBDATA::GetDBSetInterface()->SetRowKey(CGameStatic::kClientDb, "mapdef", 0, DBUSETYPE_BUF);
            });
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        windowA->lml("var log = \"\";\nvoid rec(t) { log = log + t + \";\"; }\n");
        windowA->lml(recorders("W",
                               {{"WriteChatById", "vv"},
                                {"ToServer_tobk", ""},
                                {"ToServer_nobk", "vvvv"},
                                {"GameToGameBlance", "v"},
                                {"BalanceCam", "ovvv"},
                                {"OnControlNpc", "o"},
                                {"ShowItemFlyToPack_2", "vv"},
                                {"ShowRecruit", "vv"},
                                {"SetRecruitItemOk", "v"},
                                {"OpenCollProgressLine", "v"},
                                {"CloseProgressLine2", "v"},
                                {"GatherPrizePop", "vv"},
                                {"CloseGatherPrizePop", ""},
                                {"InitSuitAndHelpList", "vvv"},
                                {"FindHelpApplicationFunc", "vvvvvvvv"}},
                               true)
                         .c_str());
        display = new DisplayMap();
        display->setName("world");
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        display->OnCreated();
        ASSERT_EQ(display->GetLogicMap(), logic.get());
        display->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(until([&] { return display->getIo() && display->getIo()->isConnected(); }));
        // The connection's own answer to the server's encryption set-up comes
        // after the connection is up: wait for it, so that it never falls
        // among the requests a test records.
        ASSERT_TRUE(until([&] { return server->CountOf("__OnSetCrypt") > 0; }));

        hero = item(display.get(), "hero", "P",
                    {{"CollObj", "v"},
                     {"StartGame", ""},
                     {"OnControlNpc", "o"},
                     {"SetBeInvitedData", "vvvv"},
                     {"SetBeInvitedDataEnd", "vvv"},
                     {"SelfLeavePVE", "v"}});
        self = new ksSelf();
        self->setName("self");
        self->setParent(hero.get(), nullptr);
        self->m_RoleId = kRole;
        self->m_UserId = kUser;
        gameui = item(windowA.get(), "gameui", "gameui",
                      {{"SetTeamTipInfo", "vv"}, {"SetWaitTm", "v"}, {"SetAimId", "v"}});
        tips = item(windowA.get(), "UITipManager", "T", {{"ShowTipFromId", "v"}});
        ui = item(windowA.get(), "ui", "U",
                  {{"SetMapTimer", "vv"}, {"SetPVPMsg", "vvv"}, {"SetPickInfo", "vvv"}, {"SetPickOk", "vv"}});
        CGameStatic_3d::SetGameUI(ui.get());
        npc = item(display.get(), "npc", "N",
                   {{"OnChgDropCount", "v"}, {"OnPickEnd", ""}, {"GetControl", "o"}, {"SelfLeavePVE", "v"}});
        logic->AddUser(kNpc, npc.get());
        aimap = item(display.get(), "aimap", "A", {{"SetMapPath", "vv"}});
        display->setVar("_aimap", aimap.get());
        aidt = item(display.get(), "aidt", "D", {{"EnterArea", "v"}});
        hero->setVar("_aidt", aidt.get());
        marker = new CallCounter();
        marker->setName("marker");
        marker->setParent(display.get(), nullptr);
        frames(2);
        clearLog();
    }
    void TearDown() override
    {
        CGameStatic_3d::SetGameUI(nullptr);
        for (Item* i : {static_cast<Item*>(self.get()), hero.get(), gameui.get(), tips.get(), ui.get(),
                        npc.get(), aimap.get(), aidt.get(), static_cast<Item*>(marker.get())})
            if (i)
                i->_tidyVar();
        self = nullptr;
        hero = gameui = tips = ui = npc = aimap = aidt = nullptr;
        marker = nullptr;
        rows.clear();
        if (display)
            display->_tidyVar();
        logic = nullptr;
        display = nullptr;
        LoopbackTree::TearDown();
    }

    script::VREFT<Item> item(Item* parent, const char* name, const std::string& who,
                             std::initializer_list<Recorded> functions)
    {
        script::VREFT<Item> made(new Item());
        made->setName(name);
        made->setParent(parent, nullptr);
        made->lml(recorders(who, functions, false).c_str());
        return made;
    }
    std::string log()
    {
        VREF v = windowA->getVar("log");
        return v ? std::string(v->to_string()) : std::string("<none>");
    }
    void clearLog() { windowA->lml("log = \"\";"); }
    // The server's call to the character, then a marker call; frames until
    // the marker has come. The log entries the call made, in order.
    std::string fromServer(const std::string& function, const std::string& payload)
    {
        const size_t before = log().size();
        const size_t marks = marker->count;
        server->Send(0, "self", function, payload);
        server->Send(0, "marker", "Mark", "");
        EXPECT_TRUE(until([&] { return marker->count > marks; })) << function;
        return log().substr(before);
    }
    // The handler's answer, called as the connection would.
    long direct(const char* name, const std::string& payload)
    {
        IOMSG msg{};
        msg.length = int(payload.size());
        return self->netFun(script::idOf(name), payload.empty() ? nullptr : payload.data(), &msg);
    }
    TBDATA::CDBRow& row(const char* table, int32_t key, const char* db = kDb)
    {
        rows.emplace_back(db, table, 0, &key, 1);
        EXPECT_TRUE(rows.back().IsValid()) << table << " " << key;
        rows.back().SetInt(0, key);
        return rows.back();
    }
    // The player's shared rows.
    void openShareRows()
    {
        const int32_t role = kRole, user = kUser;
        self->m_ShareDt.usersvp.Open(kDb, "usersvp", 0, &user, 1);
        self->m_ShareDt.usersvp.SetInt(0, user);
        self->m_ShareDt.rolesvp.Open(kDb, "rolesvp", 0, &role, 1);
        self->m_ShareDt.rolesvp.SetInt(0, role);
        self->m_ShareDt.rolescp.Open(kDb, "rolescp", 0, &role, 1);
        self->m_ShareDt.rolescp.SetInt(0, role);
    }

    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<Item> hero, gameui, tips, ui, npc, aimap, aidt;
    script::VREFT<CallCounter> marker;
    script::VREFT<ksSelf> self;
    std::deque<TBDATA::CDBRow> rows;
};
} // namespace selfmessages
