#pragma once
// The world of the player's character tests: a display map (a group that
// records the calls it gets instead of running the logic map's area change)
// with its logic map, the character group "hero" in it holding the ksSelf,
// its "Action" item and a connection stand-in that keeps every message the
// group sends; the role tables of k_g_server.mdb and gend_user in the test
// store; the layer's fake clock, which the module's clock follows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/user/ksself.h"
#include "gameservertables.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "scriptvalue.h"
#include "system.h"
#include "winheadless.h"

namespace selfworld
{
// One call a recorder took: its numbers and texts, and the items it was
// handed.
struct Call
{
    std::string name;
    std::vector<long> numbers;
    std::vector<std::string> texts;
    std::vector<Item*> items;
};

// An item that records the calls of the names it watches and answers them
// with a number (computed from the call, or fixed) when it has one, else
// handled without a value.
class Recorder : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        for (const std::string& name : watched)
            if (script::ScrivoObject::hascord(name.c_str(), -1) == id)
            {
                Call call{name, {}, {}, {}};
                for (int i = 0; i < args.size(); ++i)
                {
                    script::ScriptObject* o = args[i];
                    if (auto* item = dynamic_cast<Item*>(o))
                        call.items.push_back(item);
                    else if (o)
                    {
                        call.numbers.push_back(o->to_long());
                        call.texts.push_back(std::string(o->to_string()));
                    }
                }
                calls.push_back(call);
                auto computed = compute.find(name);
                if (computed != compute.end())
                    return script::CFUNRESULT(new script::LongObject(computed->second(calls.back())));
                auto answer = answers.find(name);
                if (answer != answers.end())
                    return script::CFUNRESULT(new script::LongObject(answer->second));
                return script::CFUN_OK;
            }
        return Item::script_callfunc(id, args, extra);
    }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.name == name;
        return n;
    }
    const Call* last(const std::string& name) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    std::vector<std::string> watched;
    std::map<std::string, long> answers;
    std::map<std::string, std::function<long(const Call&)>> compute;
    std::vector<Call> calls;
};

// The display map of the tests: area changes and the end of loading are
// recorded, not run.
class TestDisplay : public DisplayMap
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::ScrivoObject::hascord("chgArea", -1))
        {
            areaChanges.push_back(args.size() > 0 && args[0] ? args[0]->to_long() : -999);
            return script::CFUN_OK;
        }
        if (id == script::ScrivoObject::hascord("OnEndLoading", -1))
        {
            ++endLoadings;
            return script::CFUN_OK;
        }
        return DisplayMap::script_callfunc(id, args, extra);
    }
    std::vector<long> areaChanges;
    int endLoadings = 0;
};

// The group's connection: keeps each call message it is given to send.
class SentLog : public Item
{
public:
    struct Sent
    {
        std::string target;
        int id = 0;
        std::string payload;
    };
    void send(const void* data, int length, IPADDRESS*) override
    {
        // "r", the target, ",", the call's 4-byte id, the payload.
        const std::string m(static_cast<const char*>(data), size_t(length > 0 ? length : 0));
        const size_t comma = m.find(',');
        if (m.empty() || m[0] != 'r' || comma == std::string::npos || m.size() < comma + 5)
            return;
        Sent s;
        s.target = m.substr(1, comma - 1);
        std::memcpy(&s.id, m.data() + comma + 1, 4);
        s.payload = m.substr(comma + 5);
        sent.push_back(s);
    }
    std::vector<Sent> named(const char* name) const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.id == script::ScrivoObject::hascord(name, -1))
                out.push_back(s);
        return out;
    }
    std::vector<Sent> sent;
};

inline std::string ints(std::initializer_list<int32_t> values)
{
    std::string out;
    for (int32_t v : values)
        out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

inline bool traced(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class SelfTree : public ksctest::ScriptTreeTest
{
protected:
    static constexpr const char* kDb = CGameStatic::kServerDb;
    static constexpr int32_t kSelfRole = 1;

    static void SetUpTestSuite()
    {
        ScriptTreeTest::SetUpTestSuite();
        gameservertables::defineTables();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           using gamecolumns::columns;
                           using gamecolumns::kText;
                           std::vector<tbdatafixture::TestTable> gend;
                           gend.push_back({"gend_user",
                                           tbdatafixture::TableBuilder(
                                               columns(24, {{12, kText}, {20, kText}, {21, kText}, {22, kText}, {23, kText}})),
                                           0});
                           ASSERT_TRUE(tbdatafixture::addTestDatabase(kDb, std::move(gend)));
                       });
    }
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        platform_win::UseFakeClock(100000);
        xsetClockSource(&platform_win::ClockSource);
        g_ViewBattleRoleId = 0;
        display = new TestDisplay();
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        map = new LogicMap();
        map->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", map.get());
        display->OnCreated();
        io = new SentLog();
        display->setIo(io.get());
        hero = new Recorder();
        hero->setName("hero");
        hero->watched = {"SetCam"};
        hero->setParent(display.get(), nullptr);
        self = new ksSelf();
        self->setParent(hero.get(), nullptr);
        action = new Recorder();
        action->setName("Action");
        action->watched = {"MyChgArea"};
        action->setParent(hero.get(), nullptr);
        self->m_RoleId = kSelfRole;
        boxes.clear();
    }
    void TearDown() override
    {
        g_ViewBattleRoleId = 0;
        rows.clear();
        display->setIo(nullptr);
        action = nullptr;
        self = nullptr;
        hero = nullptr;
        io = nullptr;
        map = nullptr;
        display = nullptr;
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
        ScriptTreeTest::TearDown();
    }
    // A row of k_g_server.mdb made (and kept for the test) by key column 0.
    TBDATA::CDBRow& row(const char* table, int32_t key)
    {
        rows.emplace_back(kDb, table, 0, &key, 1);
        EXPECT_TRUE(rows.back().IsValid()) << table << " " << key;
        rows.back().SetInt(0, key);
        return rows.back();
    }
    // The player's own shared rows: rolescp in the area, the team.
    void selfRows(int32_t area, int32_t team)
    {
        const int32_t role = kSelfRole;
        self->m_ShareDt.rolescp.Open(kDb, "rolescp", 0, &role, 1);
        self->m_ShareDt.rolescp.SetInt(0, role);
        self->m_ShareDt.rolescp.SetInt(9, area);
        member(kSelfRole, team);
    }
    // The userscp row of a role in a team (keyed by the role in both its
    // first columns, as the logic map opens it by column 1).
    void member(int32_t role, int32_t team)
    {
        TBDATA::CDBRow& user = row("userscp", role);
        user.SetInt(1, role);
        user.SetInt(3, team);
    }

    script::VREFT<TestDisplay> display;
    script::VREFT<LogicMap> map;
    script::VREFT<SentLog> io;
    script::VREFT<Recorder> hero;
    script::VREFT<ksSelf> self;
    script::VREFT<Recorder> action;
    std::vector<TBDATA::CDBRow> rows;
};
} // namespace selfworld
