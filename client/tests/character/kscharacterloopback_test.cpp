// The character base through the runtime: a character ("char") in its group
// ("hero") in a display map whose logic map and entrance manager are the
// real ones over the fixture tables (tests/fixtures/charclinet.sql and
// charserver.sql), connected to the loopback test game server. Its partners
// are test items: a state machine that records its orders and the group's
// script functions. What the character sends reaches the server; what the
// server sends reaches the character through the connection.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/entranceposmgr.h"
#include "game/map/logicmap.h"
#include "game/user/kscharacter.h"
#include "game/user/kschat.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "posmgrinterface.h"
#include "loopbacktree.h"
#include "mapworld.h"
#include "scrivomembers.h"
#include "support/recordingfsm.h"
#include "xp2pctr.h"

namespace
{
// Runs a character in a real item tree against a test server on loopback and checks the traffic
// both ways. A server call comes in through the display map's socket, is looked up by target name
// below that map and ends in the character's netFun, where the answer is recorded. The effects are
// then read from table rows, script variables and the recording partners. Messages are handed over
// only while frames run, so tests wait for a condition before they check. The databases are set up
// once for the process, the tree and the server for each test.
constexpr int32_t kRole = 4101;
// Keys only the usersvp row; the other rows opened below go by kRole.
constexpr int32_t kUser = 4102;

// The character with its shared rows over the fixture's role, a side, and a
// record of each message's answer and of the row records handed on.
class TestCharacter : public KscCharacter
{
public:
    // Null until openRows has finished, so a test that does not call it runs the character without
    // rows.
    ShareDt* GetShareDt() override { return withRows ? &dt : nullptr; }
    int32_t GetSideId() override { return side; }
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        // Row records are only noted here and never reach the base, so no table is changed by
        // them. They do not appear in answers either.
        if (id == script::idOf("SetNetDBRow"))
        {
            rowRecords.push_back(msg ? msg->length : -1);
            return 1;
        }
        // The base runs first, so an answer in the list means that the message has been dealt
        // with. A message handled inside another one is listed before it.
        const long r = KscCharacter::netFun(id, data, msg);
        answers.push_back({id, r});
        return r;
    }
    // A failed ASSERT in here leaves only this function and not the test. As withRows is set last,
    // the character then still reports that it has no rows.
    void openRows()
    {
        const int32_t role = kRole, user = kUser;
        // Made as the server's first records make them.
        dt.rolescp.Open(mapworld::kServerDb, "rolescp", 0, &role, 1);
        dt.rolesvp.Open(mapworld::kServerDb, "rolesvp", 0, &role, 1);
        dt.usersvp.Open(mapworld::kServerDb, "usersvp", 0, &user, 1);
        position.Open(mapworld::kServerDb, "role_pos_rote", 0, &role, 1);
        ASSERT_TRUE(dt.rolescp.IsReady());
        ASSERT_TRUE(dt.rolesvp.IsReady());
        ASSERT_TRUE(dt.usersvp.IsReady());
        ASSERT_TRUE(position.IsReady());
        // Column 0 is the key column of each of these tables, so it gets the key that the row was
        // opened with.
        dt.rolescp.SetInt(0, role);
        dt.rolesvp.SetInt(0, role);
        dt.usersvp.SetInt(0, user);
        position.SetInt(0, role);
        // 70 and 80 are the known start of columns 2 and 3; a revival without values must later
        // leave the 80 as it is.
        ASSERT_TRUE(dt.rolescp.SetInt(2, 70));
        ASSERT_TRUE(dt.rolescp.SetInt(3, 80));
        ASSERT_TRUE(dt.rolesvp.SetInt(2, 1));
        ASSERT_TRUE(position.SetFloat(1, 4));
        ASSERT_TRUE(position.SetFloat(3, 6));
        withRows = true;
    }

    // Held by value, so the rows stay open for as long as the character lives.
    ShareDt dt;
    TBDATA::CDBRow position;
    bool withRows = false;
    int32_t side = -1;
    // Message id and answer, in the order in which the messages were finished.
    std::vector<std::pair<int, long>> answers;
    // The length of each row record handed on, or -1 for a call without a message.
    std::vector<int> rowRecords;
};

// Counts the calls that reach it (the default handing-on of the character
// and the marker that ends a batch of server calls).
class CallCounter : public Item
{
public:
    // Does not call Item, so a message that arrives here goes no further down the tree.
    long netFun(int id, const char*, IOMSG*) override
    {
        ids.push_back(id);
        return 1;
    }
    std::vector<int> ids;
};

// Packs the values as they lie in memory, four bytes each and without gaps: {3, 30, 7} makes 12
// bytes. This is the payload form of most calls in these tests.
std::string ints(std::initializer_list<int32_t> values)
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

// The fixture databases copied into a data folder of the program's own
// (removed at exit) that TableCache reads through DocStore: the map tables
// whole, as the game reads them; the role and chat tables, which the
// character writes texts and bytes into, as ordinary tables whose rows the
// tests make as the server's records would.
void world()
{
    // A static initialised by a lambda, so the set-up runs once however many suites or tests call
    // world(). A failure is not tried again.
    static const bool made = []
    {
        // The process id keeps test programs that run side by side out of each other's folder. The
        // slash at the end is needed because file names are simply appended.
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-char-" + std::to_string(getpid()))).string() +
            "/";
        // Process ids are reused, so a folder of the same name may be left from a run that did not
        // end normally.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (const char* db : {mapworld::kClientDb, mapworld::kServerDb})
            std::filesystem::copy_file(std::string(KSC_MAP_FIXTURES) + db, root + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return false;
        set->SetAdoDbPath(root.c_str());
        for (const char* db : {mapworld::kClientDb, mapworld::kServerDb})
            tbdatafixture::defineDatabase(db);
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
            int use;
        };
        // The number is the key column by which a table's rows are found: mapareadef goes by
        // column 3 and entranceposdef by column 2, the others by column 0.
        static const Keyed keyed[] = {
            {mapworld::kClientDb, "mapdef", 0, DBUSETYPE_BUF},
            {mapworld::kClientDb, "mapareadef", 3, DBUSETYPE_BUF},
            {mapworld::kClientDb, "entranceposdef", 2, DBUSETYPE_BUF},
            {mapworld::kClientDb, "areaClewMsgDef", 0, DBUSETYPE_BUF},
            {mapworld::kServerDb, "rolescp", 0, DBUSETYPE_NORMAL},
            {mapworld::kServerDb, "rolesvp", 0, DBUSETYPE_NORMAL},
            {mapworld::kServerDb, "usersvp", 0, DBUSETYPE_NORMAL},
            {mapworld::kServerDb, "role_pos_rote", 0, DBUSETYPE_NORMAL},
            {mapworld::kServerDb, "chatReceive", 0, DBUSETYPE_NORMAL},
        };
        for (const Keyed& k : keyed)
            set->SetRowKey(k.db, k.table, k.key, k.use);
        // Links the areas to their map, column 0 on both sides. The two relations after it start
        // from an area's own key, column 3.
        set->SetRelation("myareadef", mapworld::kClientDb, "mapdef", 0, mapworld::kClientDb, "mapareadef", 0,
                         false);
        set->SetRelation("myentrancepos", mapworld::kClientDb, "mapareadef", 3, mapworld::kClientDb,
                         "entranceposdef", 0, false);
        set->SetRelation("areaClewMsgDef", mapworld::kClientDb, "mapareadef", 3, mapworld::kClientDb,
                         "areaClewMsgDef", 1, false);
        // Static, so its destructor runs at program exit. It keeps its own copy of the path, since
        // the lambda's string is gone by then.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return true;
    }();
    (void)made;
}

class CharacterLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        // The tables must be in place before the first test builds its maps, because the logic map
        // and the entrance manager read them.
        world();
        LoopbackTree::SetUpTestSuite();
        // The class list belongs to the process, so the class is added only when it is not there
        // yet.
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        // The display map is the connection's group: the character's
        // messages go out through its connection and the server's calls
        // are looked up in it.
        display = new DisplayMap();
        display->setName("world");
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        // The display map finds its logic map through this variable in OnCreated, so the order
        // cannot be changed; the ASSERT below confirms that it was found.
        display->setVar("_LogicMap", logic.get());
        display->OnCreated();
        ASSERT_EQ(display->GetLogicMap(), logic.get());
        display->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        // The socket exists only once the script has run, and the connection is finished some
        // frames later. A call sent earlier would have no connection to go through.
        ASSERT_TRUE(until([&] { return display->getIo() && display->getIo()->isConnected(); }));

        hero = new Item();
        hero->setName("hero");
        hero->setParent(display.get(), nullptr);
        // The group's script functions just note their calls in variables. The tests read those to
        // see what the character told its group.
        hero->lml(
            "var ran = 0;\nvar pvp = 0;\nvar chg = -1;\nvar hints = 0;\nvar loaded = 0;\nvar excl = \"\";\n"
            "void PVPGameStart(v) { pvp = v; }\nvoid ChgArea(a) { chg = a; }\n"
            "void OnEndLoading() { loaded = loaded + 1; }\nvoid ChgAreaExclude() { return excl; }\n");
        character = new TestCharacter();
        character->setName("char");
        character->setParent(hero.get(), nullptr);
        fsm = new RecordingFsm();
        fsm->setParent(hero.get(), nullptr);
        entrances = new EntrancePosMgr();
        entrances->setParent(hero.get(), nullptr);
        // Map 3 is the one that "SeverSetpos" sends once the character has been given this
        // manager.
        entrances->SetMapById(3);
        bodyphy = new Item();
        bodyphy->setParent(hero.get(), nullptr);
        // Counting the calls separately from the world shows whether InitOK was called with null
        // or not called at all.
        bodyphy->lml("var calls = 0;\nvar world = null;\nvoid InitOK(w) { calls = calls + 1; world = w; }\n");
        hero->setVar("bodyphy", bodyphy.get());
        // The action item is the group's child 18.
        while (hero->node_size() < 18)
            (new Item())->setParent(hero.get(), nullptr);
        // With 18 children in place this one gets index 18, counted from 0. The ASSERT below
        // guards the position, which the character relies on to find the action item.
        action = new Item();
        action->setParent(hero.get(), nullptr);
        // The variables start at -1, for not called. _SetDisCfg folds its first two arguments into
        // one number, so 9 and 2 give 902.
        action->lml("var shown = -1;\nvar bodyex = -1;\nvar body = -1;\nvar dis = -1;\nvar disRole = -1;\n"
                    "void ShowParts(v) { shown = v; }\nvoid SETBODYIDEX(r) { bodyex = r; }\n"
                    "void SETBODYID(r) { body = r; }\nvoid _SetDisCfg(a, b, r) { dis = a * 100 + b; disRole "
                    "= r; }\n");
        ASSERT_EQ(hero->node_getChild(18), action.get());
        handedOn = new CallCounter();
        handedOn->setParent(character.get(), nullptr);
        // Lets the runtime pass messages on to the character's children, which is how handedOn
        // comes to see them.
        character->setAutoNetFunToAllSub(true);
        marker = new CallCounter();
        marker->setName("marker");
        // Placed under the display map because the server's calls are looked up there, by name,
        // just as for the character.
        marker->setParent(display.get(), nullptr);
    }
    void TearDown() override
    {
        // The items hold one another through script variables, such as the group's "bodyphy" or
        // the hit world kept in it. The variables are emptied first, so that dropping the
        // references can free the items. After a SetUp that stopped early some of them are still
        // null.
        for (Item* i : std::initializer_list<Item*>{handedOn.get(), marker.get(), action.get(), bodyphy.get(),
                                                    entrances.get(), fsm.get(),
                                                    static_cast<Item*>(character.get()), hero.get()})
            if (i)
                i->_tidyVar();
        handedOn = nullptr;
        marker = nullptr;
        action = nullptr;
        bodyphy = nullptr;
        entrances = nullptr;
        fsm = nullptr;
        character = nullptr;
        hero = nullptr;
        if (display)
            display->_tidyVar();
        logic = nullptr;
        display = nullptr;
        LoopbackTree::TearDown();
    }
    // The server's call to the character, and frames until the runtime has
    // handed it over (a marker call sent after it has come).
    void fromServer(const std::string& function, const std::string& payload,
                    const std::string& target = "char")
    {
        // Taken before sending, so the wait ends on this call's own marker and not on an earlier
        // one.
        const size_t before = marker->ids.size();
        server->Send(0, target, function, payload);
        // Sent on the same connection after the call, so its arrival shows that the call before it
        // has been handed over. That also works for calls which are expected to change nothing.
        server->Send(0, "marker", "Mark", "");
        ASSERT_TRUE(until([&] { return marker->ids.size() > before; }));
    }
    long answerOf(const char* name) const
    {
        // Searches from the end, so the latest answer counts. -999 means that the message never
        // reached the character.
        for (auto it = character->answers.rbegin(); it != character->answers.rend(); ++it)
            if (it->first == script::idOf(name))
                return it->second;
        return -999;
    }
    long var(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        // -999 marks a variable that does not exist, apart from the -1 that the scripts use as a
        // start value.
        return v ? v->to_long() : -999;
    }
    Item* itemVar(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        if (!v)
            return nullptr;
        // The local references end with this function and the pointer returned is a plain one, so
        // the item must be kept alive by the tree.
        VREF asItem = v->QueryInterface("Item");
        return dynamic_cast<Item*>(asItem.get());
    }
    // Placed under the window and not under the group, so TearDown's list does not cover it; the
    // test that makes one deletes it.
    Item* hitWorld(const char* name)
    {
        auto* w = new Item();
        w->setName(name);
        w->setParent(windowA.get(), nullptr);
        return w;
    }
    // The received "_ChgArea" calls, in order.
    std::vector<testserver::Received> chgAreas() const
    {
        std::vector<testserver::Received> out;
        for (const testserver::Received& r : server->ReceivedCalls())
            if (r.id == uint32_t(script::idOf("_ChgArea")))
                out.push_back(r);
        return out;
    }

    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<Item> hero;
    script::VREFT<TestCharacter> character;
    script::VREFT<RecordingFsm> fsm;
    script::VREFT<EntrancePosMgr> entrances;
    script::VREFT<Item> bodyphy;
    script::VREFT<Item> action;
    script::VREFT<CallCounter> handedOn;
    script::VREFT<CallCounter> marker;
};
} // namespace

// The payload is map, area and entrance, with -1 for an entrance that was not given. The row
// without a manager has to come first, because once the character has been given the manager it
// keeps it for the rows after.
TEST_F(CharacterLoopback, SeverSetposSendsMapAreaAndEntranceAndCountsTheFlow)
{
    struct Case
    {
        bool withEntrances;
        std::vector<long> args;
        std::string sent;
    };
    const Case cases[] = {
        // Without an entrance manager the map is 0.
        {false, {3}, ints({0, 3, -1})},
        {true, {3}, ints({3, 3, -1})},
        {true, {3, 7}, ints({3, 3, 7})},
    };
    size_t count = 0;
    for (const Case& c : cases)
    {
        if (c.withEntrances)
        {
            ASSERT_FALSE(character->fun("SetEntrancePos", script::ARGS(entrances.get())).isError());
        }
        script::ARGS args;
        for (long a : c.args)
            args.add(a);
        // Restarted for each row, so the 20 below belongs to one call with its 12 bytes of data.
        CGameStatic::FlowStatStart();
        ASSERT_FALSE(character->fun("SeverSetpos", args).isError());
        EXPECT_EQ(CGameStatic::FlowStatCount(0), 20u);
        ++count;
        ASSERT_TRUE(until([&] { return chgAreas().size() == count; }));
        const testserver::Received sent = chgAreas().back();
        // The call is addressed to the group by name, not to the character that sends it.
        EXPECT_EQ(sent.target, "hero");
        EXPECT_EQ(sent.data.size(), 12u);
        EXPECT_EQ(sent.data, c.sent) << c.args.size();
    }
    // Without arguments: the error result and nothing sent.
    EXPECT_TRUE(character->fun("SeverSetpos", script::ARGS()).isError());
    // Gives a message sent by mistake the time to arrive; a check straight away would pass before
    // it could be seen.
    frames(20);
    EXPECT_EQ(chgAreas().size(), count);
}

TEST_F(CharacterLoopback, EntranceZeroIsNoPlaceAndTheManagerIsNotAsked)
{
    character->SetEntrancePos(entrances.get());
    // Area 31 and the position (9, 9, 9) are marks: they stay if the manager is not asked. With
    // entrance 7 the manager's area becomes 30 and the position is filled in.
    entrances->SetCurArea(31);
    K3Vector3 pos(9, 9, 9);
    EXPECT_FALSE(character->GetEntrPos(3, 30, 0, &pos));
    EXPECT_EQ(entrances->GetCurArea(), 31);
    EXPECT_EQ(pos.x, 9.0f);
    EXPECT_TRUE(character->GetEntrPos(3, 30, 7, &pos));
    EXPECT_EQ(entrances->GetCurArea(), 30);
    EXPECT_EQ(pos.x, 101.0f);
    EXPECT_EQ(pos.y, 2.0f);
    EXPECT_EQ(pos.z, 203.0f);
}

// The rows show which rule wins. Column 16 chooses between the states 1 and 202, but map type 2, a
// current state of 94 or 95, or a settle state of 2 leads to 93 instead. If the group's list names
// the current state there is no switch: "96,95" stops 95, while "13" does not stop 12.
TEST_F(CharacterLoopback, TheServersPlacementSwitchesToTheStandByTheRowsMapAndStateAsk)
{
    character->openRows();
    character->SetFsm(fsm.get());
    character->SetEntrancePos(entrances.get());
    TBDATA::CDBRow& scp = character->dt.rolescp;
    struct Case
    {
        int32_t alternative; // rolescp column 16
        int mapType;
        int current;
        int32_t settle;
        const char* excluded;
        std::vector<int> switches;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "", {1}},      {1, 0, 0, 0, "", {202}}, {1, 2, 0, 0, "", {93}},
        {0, 0, 95, 0, "", {93}},    {0, 0, 94, 0, "", {93}}, {0, 0, 0, 2, "", {93}},
        {0, 0, 95, 0, "96,95", {}}, {1, 0, 12, 0, "12", {}}, {1, 0, 12, 0, "13", {202}},
    };
    for (const Case& c : cases)
    {
        // Each input is set again for each row, since the placement before it has changed the
        // character. Column 9 goes back to 0 so that the 30 below must come from this placement.
        ASSERT_TRUE(scp.SetInt(16, c.alternative));
        ASSERT_TRUE(scp.SetInt(9, 0));
        logic->SetMapType(c.mapType);
        fsm->current = c.current;
        fsm->switches.clear();
        character->m_SettleState = c.settle;
        // ChgAreaExclude returns this text when the character asks its group for the excluded
        // states.
        hero->lml((std::string("excl = \"") + c.excluded + "\";").c_str());
        const long loaded = var(hero.get(), "loaded");
        fromServer("stocServerSetpos", ints({3, 30, 7}));
        EXPECT_EQ(answerOf("stocServerSetpos"), 1);
        EXPECT_EQ(fsm->switches, c.switches)
            << c.alternative << " " << c.mapType << " " << c.current << " " << c.settle << " " << c.excluded;
        // From here on the checks are the same for each row: the placement is carried out even
        // where the switch is held back.
        EXPECT_EQ(scp.GetInt(9), 30);
        EXPECT_EQ(character->GetAreaId(), 30);
        EXPECT_EQ(var(hero.get(), "chg"), 30);
        EXPECT_EQ(var(hero.get(), "loaded"), loaded + 1);
        EXPECT_TRUE(character->m_bPosApplied);
        EXPECT_EQ(character->m_EntrPos.x, 101.0f);
        EXPECT_EQ(character->m_EntrPos.z, 203.0f);
    }
    // Cut short: no area change at all.
    fsm->switches.clear();
    const long loaded = var(hero.get(), "loaded");
    // One byte short of the three values. It names area 31 and entrance 8, other than before, so
    // that a partial use of the data would show.
    fromServer("stocServerSetpos", ints({3, 31, 8}).substr(0, 11));
    EXPECT_EQ(answerOf("stocServerSetpos"), 1);
    EXPECT_TRUE(fsm->switches.empty());
    EXPECT_EQ(var(hero.get(), "loaded"), loaded);
    EXPECT_EQ(character->GetAreaId(), 30);
}

// Area 30 gets the item named after it only on map type 5 and gets null on type 4. Area 31, not a
// multiple of ten, gets its own on both.
TEST_F(CharacterLoopback, AnAreaOfTensOutsideMapTypeFiveGetsNoHitWorld)
{
    character->openRows();
    character->SetEntrancePos(entrances.get());
    Item* hit30 = hitWorld("Hitscene30");
    Item* hit31 = hitWorld("Hitscene31");
    struct Case
    {
        int32_t area, entrance;
        int mapType;
        Item* world;
    };
    const Case cases[] = {{30, 7, 4, nullptr}, {30, 7, 5, hit30}, {31, 8, 4, hit31}, {31, 8, 5, hit31}};
    for (const Case& c : cases)
    {
        logic->SetMapType(c.mapType);
        // Cleared before each row, so a world left over from the row before cannot pass for this
        // one's.
        bodyphy->lml("world = null;");
        const long calls = var(bodyphy.get(), "calls");
        fromServer("stocServerSetpos", ints({3, c.area, c.entrance}));
        // InitOK is called in each case, also when there is no world to give; the body then
        // receives null.
        EXPECT_EQ(var(bodyphy.get(), "calls"), calls + 1);
        EXPECT_EQ(itemVar(bodyphy.get(), "world"), c.world) << c.area << " on map type " << c.mapType;
    }
    hit30->del();
    hit31->del();
}

TEST_F(CharacterLoopback, AreaHintsOfTheSideRunInRelationOrder)
{
    struct Case
    {
        int32_t side;
        int32_t area;
        long hints;
    };
    // Side 1 of area 30 has the hints 4 and 2 (in that row order): the
    // relation gives them by key.
    const Case cases[] = {{1, 30, 24}, {2, 30, 5}, {1, 31, 9}, {3, 30, 0}, {-1, 30, 0}, {1, 77, 0}};
    // The hints add up as digits, so 24 means that 2 ran before 4, while the row order would have
    // given 42. A side or an area without hints leaves 0. The area change is called directly here,
    // without the server.
    for (const Case& c : cases)
    {
        hero->lml("hints = 0;");
        character->side = c.side;
        character->CChgAreaScp(c.area);
        EXPECT_EQ(var(hero.get(), "hints"), c.hints) << "side " << c.side << " area " << c.area;
    }
}

namespace
{
// What the common messages can change, read back from the rows, the
// partners and the group's scripts.
struct Seen
{
    // One flat list, so a single comparison covers the rows, the partners and the scripts. A value
    // that is added to the snapshot is checked for each message at once.
    std::vector<long> values;
    bool operator==(const Seen&) const = default;
};
} // namespace

// First each message that needs data is sent empty and must leave the whole snapshot as it was.
// Then the same character gets messages with data, one after the other, and each one's effect is
// checked.
TEST_F(CharacterLoopback, CommonMessagesFromTheServerWithoutDataChangeNothingAndWithDataArrive)
{
    character->openRows();
    character->SetFsm(fsm.get());
    character->SetEntrancePos(entrances.get());
    TBDATA::CDBRow& scp = character->dt.rolescp;
    TBDATA::CDBRow& svp = character->dt.rolesvp;
    // An ordinary table keeps a row while a view of it lives: the test
    // holds slot 3's from the start (empty until a line comes).
    const int32_t slot = 3;
    TBDATA::CDBRow held(mapworld::kServerDb, "chatReceive", 0, &slot, 1);
    ASSERT_TRUE(held.IsReady());
    // Opens a new view at each call, so the checks read what is stored now and not an earlier
    // copy.
    auto chatRow = [] { return mapworld::row(mapworld::kServerDb, "chatReceive", 0, 3); };
    auto chatBody = [&]
    {
        const char* body = chatRow().GetString(3);
        return std::string(body ? body : "");
    };
    auto storedState = []
    {
        TBDATA::CDBRow stored = mapworld::row(mapworld::kServerDb, "rolescp", 0, kRole);
        int length = 0;
        const char* state = stored.GetBinary(44, &length);
        // Built with the length and not up to the first zero, since the stored state may contain
        // zero bytes.
        return state && length > 0 ? std::string(state, size_t(length)) : std::string();
    };
    auto seen = [&]
    {
        Seen s;
        // A text column that was never written can give null, which a std::string must not be made
        // from.
        const char* attr = scp.GetString(6);
        s.values = {scp.GetInt(2),
                    scp.GetInt(3),
                    long(std::string(attr ? attr : "").size()),
                    scp.GetInt(9),
                    scp.GetBOOL(14),
                    scp.GetBOOL(15),
                    long(storedState().size()),
                    svp.GetByte(33),
                    long(fsm->switches.size()),
                    long(fsm->clears.size()),
                    long(fsm->blends.size()),
                    logic->CheckPoints().Count(),
                    var(hero.get(), "pvp"),
                    var(hero.get(), "ran"),
                    var(hero.get(), "loaded"),
                    var(action.get(), "shown"),
                    var(action.get(), "bodyex"),
                    var(action.get(), "body"),
                    var(action.get(), "dis"),
                    long(handedOn->ids.size()),
                    long(character->rowRecords.size()),
                    long(chatBody().size())};
        return s;
    };

    // Without data: answered 1, nothing changed.
    const char* const needData[] = {
        "_SetRole64State",  "_stocAreaChg",  "_tocPVPGameSt", "NetScriptFun",     "_tocShowParts",
        "_stocDelCheck",    "_stocAddCheck", "_stocSetmulti", "_stocDClearSet",   "_stocClearSet",
        "stocServerSetpos", "ChgRoleShow",   "_SetDisCfg",    "SetNetMultiDbRow", "ChatContent"};
    // A known area other than 0, so that an empty area message read as area 0 would show in the
    // snapshot.
    ASSERT_TRUE(scp.SetInt(9, 11));
    const Seen before = seen();
    for (const char* name : needData)
    {
        // Without this an answer to an earlier message of the same name could hide that this one
        // never arrived.
        character->answers.clear();
        fromServer(name, "");
        EXPECT_EQ(answerOf(name), 1) << name;
        // The snapshot counts what was handed on to the children too, so an empty message must not
        // be passed down either.
        EXPECT_TRUE(seen() == before) << name;
    }

    // A row record is a two-byte length followed by that many bytes: record(10) takes 12 bytes and
    // record(20) takes 22.
    auto record = [](uint16_t length)
    {
        std::string r(2, '\0');
        std::memcpy(&r[0], &length, 2);
        return r + std::string(length, 'x');
    };
    // A float factor followed by a four-byte switch, 8 bytes in all.
    std::string multi(8, '\0');
    const float factor = 1.5f;
    const int32_t on = 1;
    std::memcpy(&multi[0], &factor, 4);
    std::memcpy(&multi[4], &on, 4);
    // The chat line in the order in which it is read: a byte for column 2, a number for column 4,
    // three terminated texts, 16 bytes of time, the slot byte and the terminated message. The
    // second text ends up in column 6 and the message in column 3.
    std::string chat(1, '\x02');
    chat += ints({777});
    // The explicit 14 keeps the zeros inside; made from the literal alone, the string would end
    // after "one".
    chat += std::string("one\0two\0three\0", 14);
    std::string time(16, '\0');
    // The year takes two bytes, low byte first: 0x07E9 is 7 * 256 + 233, which is 2025.
    time[0] = char(0xE9); // 2025
    time[1] = 0x07;
    time[2] = 5;  // May
    time[6] = 20; // the 20th
    chat += time;
    // The slot chooses the row, here the one that the test holds open.
    chat += '\x03';
    chat += std::string("hello\0", 6);

    struct Case
    {
        const char* name;
        std::string payload;
        std::function<void()> check;
    };
    // A zero byte in the middle shows that the state is stored by its length and not as text.
    const std::string state("\x01\x02\x03\x00\x05", 5);
    // The order matters, because the rows build on one another. A check point is added before one
    // is deleted, and Dead comes before ReLive. No row ahead of "_stocClearSet" may switch the
    // state machine, as its check compares the whole list; that is one reason why the placement
    // stands last.
    const Case cases[] = {
        {"_SetRole64State", state, [&] { EXPECT_EQ(storedState(), state); }},
        {"_stocAreaChg", ints({31}), [&] { EXPECT_EQ(scp.GetInt(9), 31); }},
        {"_tocPVPGameSt", ints({5}), [&] { EXPECT_EQ(var(hero.get(), "pvp"), 5); }},
        {"NetScriptFun", std::string("ran = 7;\0", 9), [&] { EXPECT_EQ(var(hero.get(), "ran"), 7); }},
        {"_tocShowParts", ints({6}), [&] { EXPECT_EQ(var(action.get(), "shown"), 6); }},
        {"_stocAddCheck", ints({1, 555, 2000, 600000}), [&] { EXPECT_EQ(logic->CheckPoints().Count(), 1); }},
        {"_stocDelCheck", ints({1}), [&] { EXPECT_EQ(logic->CheckPoints().Count(), 1); }},
        {"_stocDelCheck", ints({0}), [&] { EXPECT_EQ(logic->CheckPoints().Count(), 0); }},
        {"_stocSetmulti", multi,
         [&]
         {
             ASSERT_EQ(fsm->blends.size(), 1u);
             EXPECT_EQ(fsm->blends[0].first, 1.5f);
             EXPECT_EQ(fsm->blends[0].second, 1);
             // Also handed on as the runtime hands on any message.
             EXPECT_EQ(handedOn->ids, std::vector<int>{script::idOf("_stocSetmulti")});
         }},
        {"_stocDClearSet", std::string("12\0", 3), [&] { EXPECT_EQ(fsm->clears, std::vector<int>{12}); }},
        {"_stocClearSet", "95", [&] { EXPECT_EQ(fsm->switches, std::vector<int>{95}); }},
        {"stocRage", "", [] {}},
        {"Dead", "",
         [&]
         {
             EXPECT_TRUE(scp.GetBOOL(14));
             EXPECT_EQ(scp.GetInt(2), 0);
             EXPECT_EQ(character->GetDeadState(), 1);
         }},
        {"ReLive", "",
         [&]
         {
             // Without values: columns 2 and 3 stay, the flags clear.
             EXPECT_EQ(scp.GetInt(2), 0);
             EXPECT_EQ(scp.GetInt(3), 80);
             EXPECT_FALSE(scp.GetBOOL(14));
             EXPECT_FALSE(scp.GetBOOL(15));
             // Only the latest switch is compared, because the 95 from "_stocClearSet" is still in
             // the list.
             EXPECT_EQ(fsm->switches.back(), 92);
         }},
        {"ReLive", ints({300, 400}),
         [&]
         {
             EXPECT_EQ(scp.GetInt(2), 300);
             EXPECT_EQ(scp.GetInt(3), 400);
         }},
        {"_SetDisCfg", std::string("\x09\x02", 2),
         [&]
         {
             EXPECT_EQ(svp.GetByte(33), 9);
             // The two bytes are passed on separately: 9 * 100 + 2 is 902, and the first byte
             // alone is kept in column 33.
             EXPECT_EQ(var(action.get(), "dis"), 902);
             EXPECT_EQ(var(action.get(), "disRole"), kRole);
         }},
        {"SetNetMultiDbRow", record(10) + record(20),
         [&] {
             EXPECT_EQ(character->rowRecords, (std::vector<int>{10, 20}));
         }},
        {"SetNetMultiDbRow", (record(10) + record(20)).substr(0, 33),
         [&] {
             // Both records together take 34 bytes, so at 33 the second lacks its last byte. The
             // first is still handed on, which adds another 10 to the list, and the incomplete one
             // is dropped.
             EXPECT_EQ(character->rowRecords, (std::vector<int>{10, 20, 10}));
         }},
        {"ChatContent", chat,
         [&]
         {
             TBDATA::CDBRow row = chatRow();
             ASSERT_TRUE(row.IsReady());
             EXPECT_STREQ(row.GetString(3), "hello");
             EXPECT_EQ(row.GetInt(2), 2);
             EXPECT_EQ(row.GetInt(4), 777);
             EXPECT_STREQ(row.GetString(6), "two");
         }},
        {"stocServerSetpos", ints({3, 30, 7}), [&] { EXPECT_EQ(scp.GetInt(9), 30); }},
    };
    for (const Case& c : cases)
    {
        character->answers.clear();
        fromServer(c.name, c.payload);
        EXPECT_EQ(answerOf(c.name), 1) << c.name;
        // The checks sit in lambdas, so without the trace a failure in one would not say which
        // message it belongs to.
        SCOPED_TRACE(c.name);
        c.check();
    }
    // A second chat line for slot 3 overwrites the row; one whose message
    // has no terminator writes nothing.
    std::string again = chat.substr(0, chat.size() - 6) + std::string("again\0", 6);
    fromServer("ChatContent", again);
    EXPECT_STREQ(chatRow().GetString(3), "again");
    fromServer("ChatContent", chat.substr(0, chat.size() - 1));
    EXPECT_STREQ(chatRow().GetString(3), "again");
}

TEST_F(CharacterLoopback, ChgRoleShowOfKindZeroTellsTheActionItemAndOfAnyOtherKindAllChildren)
{
    character->openRows();
    TBDATA::CDBRow& scp = character->dt.rolescp;
    // A known text in column 6 tells whether it was rewritten: kind 0 leaves it alone, kind 12
    // replaces it with another text that is not empty.
    ASSERT_TRUE(scp.SetString(6, "before"));
    fromServer("ChgRoleShow", ints({0}));
    EXPECT_EQ(var(action.get(), "bodyex"), kRole);
    EXPECT_EQ(var(action.get(), "body"), -1);
    EXPECT_STREQ(scp.GetString(6), "before");

    // Back to -1, so that a second call of the wrong function would show.
    action->lml("bodyex = -1;");
    fromServer("ChgRoleShow", ints({12}));
    EXPECT_EQ(var(action.get(), "bodyex"), -1);
    EXPECT_EQ(var(action.get(), "body"), kRole);
    ASSERT_NE(scp.GetString(6), nullptr);
    EXPECT_STRNE(scp.GetString(6), "before");
    EXPECT_STRNE(scp.GetString(6), "");
}

TEST_F(CharacterLoopback, AnUnknownMessageGetsTheRuntimesDefaultAnswer)
{
    fromServer("kscNoSuchCharacterMessage", "x");
    const int id = script::idOf("kscNoSuchCharacterMessage");
    IOMSG msg;
    msg.data = "x";
    msg.length = 1;
    // The expected answer comes from calling the runtime's own netFun with the same message. That
    // call hands the message on as well, which is why the id is listed twice below.
    EXPECT_EQ(answerOf("kscNoSuchCharacterMessage"), character->Item::netFun(id, "x", &msg));
    // Handed on to the children, as the runtime does.
    EXPECT_EQ(handedOn->ids, (std::vector<int>{id, id}));
}

// Another player's client sends the same script text to this one as a peer
// packet (its xp2pctr to ours, on loopback): the runtime hands it to the
// same character, which must not run it; from the game connection it runs.
TEST_F(CharacterLoopback, ScriptTextRunsFromTheGameConnectionButNotFromAPeerPacket)
{
    // Nine bytes: the eight characters of the statement and its terminator.
    const std::string text("ran = 9;\0", 9);
    script::VREFT<xp2pctr> theirs = new xp2pctr();
    script::VREFT<xp2pctr> ours = new xp2pctr();
    theirs->setParent(windowB.get(), nullptr);
    ours->setParent(windowA.get(), nullptr);
    ASSERT_FALSE(theirs->fun("SetUserID", script::ARGS(21L)).isError());
    ASSERT_FALSE(ours->fun("SetUserID", script::ARGS(22L)).isError());
    // Tells one side the other's user id, address and local port. It returns the error flag, so
    // false is success, and it has to be done in both directions.
    auto add = [](xp2pctr* to, long id, xp2pctr* peer)
    {
        script::ARGS args;
        args.add(id);
        args.add("127.0.0.1");
        args.add(long(peer->getUdp()->getLocalPort()));
        return to->fun("add", args).isError();
    };
    ASSERT_FALSE(add(theirs.get(), 22, ours.get()));
    ASSERT_FALSE(add(ours.get(), 21, theirs.get()));
    // Incoming peer calls are looked up under this item, so they reach the same character and
    // marker as the server's calls do.
    ours->setItem(display.get());
    // Their client's items of the same names.
    script::VREFT<Item> theirChar = new Item();
    theirChar->setName("char");
    theirChar->setParent(windowB.get(), nullptr);
    script::VREFT<Item> theirMarker = new Item();
    theirMarker->setName("marker");
    theirMarker->setParent(windowB.get(), nullptr);

    // The marker works here as in fromServer, but it has to be sent through the peer connection,
    // behind the script text.
    const size_t marks = marker->ids.size();
    ASSERT_TRUE(KscCharacter::SendToPeersImpl(theirs.get(), theirChar.get(), "NetScriptFun", text.data(),
                                              int(text.size())));
    ASSERT_TRUE(KscCharacter::SendToPeersImpl(theirs.get(), theirMarker.get(), "Mark", "", 0));
    ASSERT_TRUE(until([&] { return marker->ids.size() > marks; }));
    // The answer shows that the packet did reach the character, so the 0 below means it was not
    // run, and not that it was lost.
    EXPECT_EQ(answerOf("NetScriptFun"), 1);
    EXPECT_EQ(var(hero.get(), "ran"), 0);

    // The very same bytes, so the way in which they arrive is the only difference.
    fromServer("NetScriptFun", text);
    EXPECT_EQ(var(hero.get(), "ran"), 9);

    // Unhooks the display map before the peers are deleted, as it goes on to be torn down by
    // itself.
    ours->setItem(nullptr);
    for (Item* i : std::initializer_list<Item*>{theirs.get(), ours.get(), theirChar.get(), theirMarker.get()})
        i->del();
}

namespace
{
// A position manager that keeps the placements and turns it is given.
class PlacingPosMgr : public Item, public PosmgrInterface
{
public:
    // Hands itself out for the position manager's id and leaves the others to Item. The cast is
    // needed because the interface part lies at another address than the item.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == PosmgrInterface::kId)
        {
            *out = static_cast<PosmgrInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void SetPosImm(const D3DXVECTOR3* p) override { placed.push_back(K3Vector3(p->x, p->y, p->z)); }
    // Only immediate turns are kept; the synchronised turn below is dropped, so a count of 1
    // stands for this call.
    void SetRoteImm(float yaw) override { turns.push_back(yaw); }
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
    std::vector<K3Vector3> placed;
    std::vector<float> turns;
};
} // namespace

// Entrances 0 and -1 both lead to the area's own entrance, 7 to its own place. The unknown 99
// gives no placement, although the facing is still set.
TEST_F(CharacterLoopback, AnOtherPlayersEntranceZeroIsTheAreasOwnEntrance)
{
    // The area's own entrance, as the manager gives it.
    K3Vector3 own(0, 0, 0);
    // Asked for beforehand, so the first two rows are compared with the manager's own answer and
    // not with fixed numbers.
    ASSERT_TRUE(entrances->GetAreaEntrancePos(30, own));
    script::VREFT<ksChat> chat(new ksChat());
    chat->setParent(hero.get(), nullptr);
    script::VREFT<PlacingPosMgr> posmgr(new PlacingPosMgr());
    posmgr->setParent(hero.get(), nullptr);
    chat->SetEntrancePos(entrances.get());
    chat->SetPosMgr(posmgr.get());
    struct Case
    {
        int32_t map, area, entrance;
        bool placed;
        K3Vector3 at;
    };
    const Case cases[] = {
        {3, 30, 0, true, own},  // unlike the character base's entrance 0
        {3, 30, -1, true, own},
        {3, 30, 7, true, K3Vector3(101, 2, 203)},
        {3, 30, 99, false, K3Vector3(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        posmgr->placed.clear();
        posmgr->turns.clear();
        // Puts the manager on another map, so that PlaceAtEntrance must choose map 3 itself in
        // each row.
        entrances->SetMapById(0);
        chat->PlaceAtEntrance(c.map, c.area, c.entrance);
        EXPECT_EQ(entrances->GetMapId(), c.map);
        // An ASSERT, because the checks below read the first placement and would go past the end
        // of an empty list.
        ASSERT_EQ(posmgr->placed.size(), c.placed ? 1u : 0u) << c.entrance;
        if (c.placed)
        {
            EXPECT_FLOAT_EQ(posmgr->placed[0].x, c.at.x) << c.entrance;
            EXPECT_FLOAT_EQ(posmgr->placed[0].z, c.at.z) << c.entrance;
        }
        // The entrance's facing either way.
        EXPECT_EQ(posmgr->turns.size(), 1u) << c.entrance;
    }
    K3Vector3 none(9, 9, 9);
    EXPECT_FALSE(character->GetEntrPos(3, 30, 0, &none));
    // The chat item was given the position manager, so its variables are emptied before that
    // manager is deleted.
    chat->_tidyVar();
    posmgr->del();
    chat->del();
}
