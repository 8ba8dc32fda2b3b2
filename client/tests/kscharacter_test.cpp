// The character base over the role tables of k_g_server.mdb: the setters,
// death and revival into the rolescp row, the common server messages with
// and without their payloads (short ones refused), script text only from
// the game connection, and the shared server send step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsminterface.h"
#include "game/user/kscharacter.h"
#include "gameservertables.h"
#include "iomsg.h"
#include "scripttree.h"
#include "support/recordingfsm.h"
#include "scriptvalue.h"
#include "xio.h"
#include "xmem.h"

namespace
{
// Shared by the fixture's extra table and by the row views the tests open directly, so both sides
// name the same database.
constexpr const char* kDb = CGameStatic::kServerDb;
// Key of the role rows. The user row is opened under kRole + 1 = 4102, so a lookup with the wrong
// key cannot land on the right row by chance.
constexpr int32_t kRole = 4101;

// A character with shared rows of its own (none until opened) and a record
// of what reaches the item's default message handling.
class TestCharacter : public KscCharacter
{
public:
    ShareDt* GetShareDt() override { return withRows ? &dt : nullptr; }
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        // Stops "SetNetDBRow" here: its length is noted (-1 when no message came with it) and 1 is
        // returned without passing it on, so the recorded calls write no row. Other ids take the
        // normal path through KscCharacter.
        if (id == script::idOf("SetNetDBRow"))
        {
            records.push_back(msg ? msg->length : -1);
            return 1;
        }
        return KscCharacter::netFun(id, data, msg);
    }
    // Opens the role's two rows and the user's row, then writes the role id into column 0 of the
    // role rows. withRows is set last, so GetShareDt hands out dt only once the three rows are
    // open.
    void openRows()
    {
        const int32_t role = kRole;
        const int32_t user = kRole + 1;
        dt.rolescp.Open(kDb, "rolescp", 0, &role, 1);
        dt.rolesvp.Open(kDb, "rolesvp", 0, &role, 1);
        dt.usersvp.Open(kDb, "usersvp", 0, &user, 1);
        dt.rolescp.SetInt(0, role);
        dt.rolesvp.SetInt(0, role);
        withRows = true;
    }

    ShareDt dt;
    bool withRows = false;
    std::vector<int> records;
};

// Packs each value as four bytes in the host's byte order; {300, 400} becomes an 8-byte payload.
std::string bytes(std::initializer_list<int32_t> values)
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

class KscCharacterTest : public ksctest::ScriptTreeTest
{
protected:
    // The base suite and the role tables are set up on each call, while the static flag lets the
    // chat table be added only once per process, even if the suite is run again.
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
                           std::vector<tbdatafixture::TestTable> chat;
                           // Nine columns, 0 to 8. The text ones hold the message (3) and three
                           // names (5 to 7); column 8 is a 16-byte date, the same size as the time
                           // block in the chat payload.
                           chat.push_back({"chatReceive",
                                           tbdatafixture::TableBuilder(columns(
                                               9, {{3, kText},
                                                   {5, kText},
                                                   {6, kText},
                                                   {7, kText},
                                                   {8, {"", DBTYPE_DATE, 16, true}}})),
                                           0});
                           ASSERT_TRUE(tbdatafixture::addTestDatabase(kDb, std::move(chat)));
                       });
    }
    // Builds windowA > group > character and fsm, the last two as siblings. m_pFsm is deliberately
    // not bound here, so a test that needs the state machine sets the field itself and the others
    // run with none.
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        group = new Item();
        group->setName("hero");
        group->setParent(windowA.get(), nullptr);
        character = new TestCharacter();
        character->setParent(group.get(), nullptr);
        fsm = new RecordingFsm();
        fsm->setParent(group.get(), nullptr);
    }
    // Lets go of the items in the reverse order of their creation, before the base fixture takes
    // down its own tree.
    void TearDown() override
    {
        fsm = nullptr;
        character = nullptr;
        group = nullptr;
        ScriptTreeTest::TearDown();
    }
    // Delivers one message as the network would. An empty payload becomes a null data pointer with
    // length 0, and without a connection argument the message counts as not coming from the game
    // connection. msg only points into payload, which has to live until the call returns.
    long send(const char* name, const std::string& payload, Item* connection = nullptr)
    {
        IOMSG msg;
        msg.data = payload.empty() ? nullptr : payload.data();
        msg.length = int32_t(payload.size());
        msg.connection = connection;
        return character->netFun(script::idOf(name), msg.data, &msg);
    }

    script::VREFT<Item> group;
    script::VREFT<TestCharacter> character;
    script::VREFT<RecordingFsm> fsm;
};
} // namespace

// Three outcomes of a setter: no argument is an error and keeps the field, a value that is not an
// item is no error and also keeps it, and an item lacking the interface sets it to null.
TEST_F(KscCharacterTest, SettersBindByInterfaceAndKeepTheFieldOtherwise)
{
    EXPECT_TRUE(character->fun("SetFsm", script::ARGS()).isError());
    EXPECT_EQ(character->m_pFsm, nullptr);
    EXPECT_FALSE(character->fun("SetFsm", script::ARGS(fsm.get())).isError());
    // The cast matters: the interface part of an object may sit at another address than the object
    // itself.
    EXPECT_EQ(character->m_pFsm, static_cast<FsmInterface*>(fsm.get()));
    // Not an item: the field stays.
    EXPECT_FALSE(character->fun("SetFsm", script::ARGS(7L)).isError());
    EXPECT_EQ(character->m_pFsm, static_cast<FsmInterface*>(fsm.get()));
    // The same call as the first one, now with a bound field. Only here can "kept" be told from
    // "set to null".
    EXPECT_TRUE(character->fun("SetFsm", script::ARGS()).isError());
    EXPECT_EQ(character->m_pFsm, static_cast<FsmInterface*>(fsm.get()));
    // An item without the interface binds nothing.
    EXPECT_FALSE(character->fun("SetFsm", script::ARGS(group.get())).isError());
    EXPECT_EQ(character->m_pFsm, nullptr);
    for (const char* setter : {"SetPhysics", "SetPartsMgr", "SetEntrancePos", "SetPosMgr", "SetSound", "SetIAIData"})
        EXPECT_TRUE(character->fun(setter, script::ARGS()).isError()) << setter;
    EXPECT_TRUE(character->fun("SeverSetpos", script::ARGS()).isError());
}

TEST_F(KscCharacterTest, DeathAndRevivalWriteTheRolescpRow)
{
    character->m_pFsm = fsm.get();
    EXPECT_EQ(character->GetDeadState(), 0);
    // Without rows: revival does nothing at all.
    character->OnReLive(nullptr);
    EXPECT_TRUE(fsm->switches.empty());

    character->openRows();
    TBDATA::CDBRow& scp = character->dt.rolescp;
    scp.SetInt(2, 70);
    scp.SetInt(3, 80);
    scp.SetInt(4, 90);
    // Death zeroes columns 2 and 4 and leaves 3 alone, which is why all three were given distinct
    // non-zero values first.
    character->OnDead();
    EXPECT_EQ(scp.GetInt(2), 0);
    EXPECT_EQ(scp.GetInt(3), 80);
    EXPECT_EQ(scp.GetInt(4), 0);
    EXPECT_EQ(character->GetDeadState(), 1);

    // Values that a ReLive without payload has to leave as they are; column 15 is set so that its
    // clearing can be seen.
    scp.SetInt(2, 11);
    scp.SetInt(3, 12);
    scp.SetBOOL(15, true);
    EXPECT_EQ(send("ReLive", ""), 1);
    EXPECT_EQ(scp.GetInt(2), 11);
    EXPECT_EQ(scp.GetInt(3), 12);
    EXPECT_FALSE(scp.GetBOOL(14));
    EXPECT_FALSE(scp.GetBOOL(15));
    // Exactly one switch so far, so OnDead above caused none and the revival caused the one to 92.
    EXPECT_EQ(fsm->switches, std::vector<int>{92});

    EXPECT_EQ(send("Dead", ""), 1);
    EXPECT_EQ(character->GetDeadState(), 1);
    // With a payload the two integers replace columns 2 and 3: column 2 goes from the 0 that death
    // left to 300.
    EXPECT_EQ(send("ReLive", bytes({300, 400})), 1);
    EXPECT_EQ(scp.GetInt(2), 300);
    EXPECT_EQ(scp.GetInt(3), 400);
    EXPECT_EQ(character->GetDeadState(), 0);
}

TEST_F(KscCharacterTest, MessagesWithoutTheirPayloadChangeNothing)
{
    character->m_pFsm = fsm.get();
    character->openRows();
    TBDATA::CDBRow& scp = character->dt.rolescp;
    // Non-zero markers here and in column 33 below, so that a stray write of zero would show too.
    scp.SetInt(9, 5);
    character->dt.rolesvp.SetByte(33, 7);
    // Each of these is answered with 1 even when it is refused, so the return value tells nothing;
    // the checks after the loop do.
    const std::vector<const char*> needData = {"_SetRole64State", "_stocAreaChg",  "_tocPVPGameSt", "NetScriptFun",
                                               "_tocShowParts",   "_stocDelCheck", "_stocAddCheck", "_stocSetmulti",
                                               "_stocDClearSet",  "_stocClearSet", "stocServerSetpos", "ChgRoleShow",
                                               "_SetDisCfg",      "SetNetMultiDbRow", "ChatContent"};
    for (const char* name : needData)
    {
        EXPECT_EQ(send(name, ""), 1) << name;
        // One byte: short of every binary reader's first field (the two
        // state texts take it as a number).
        if (std::strcmp(name, "_stocDClearSet") && std::strcmp(name, "_stocClearSet") &&
            std::strcmp(name, "NetScriptFun") && std::strcmp(name, "_SetRole64State"))
        {
            // If "_SetDisCfg" took this single byte, column 33 would read 1 instead of 7.
            EXPECT_EQ(send(name, std::string(1, '\x01')), 1) << name;
        }
    }
    EXPECT_EQ(scp.GetInt(9), 5);
    EXPECT_EQ(character->dt.rolesvp.GetByte(33), 7);
    EXPECT_TRUE(fsm->switches.empty());
    EXPECT_TRUE(fsm->blends.empty());
    EXPECT_TRUE(character->records.empty());
    EXPECT_EQ(character->GetDeadState(), 0);
}

TEST_F(KscCharacterTest, StateMessagesReachTheStateMachine)
{
    struct Case
    {
        const char* name;
        std::string payload;
        std::vector<int> switches;
        std::vector<int> clears;
    };
    // "_stocClearSet" leads to a switch and "_stocDClearSet" to a clear. The number is sent as
    // text, with or without a closing zero byte, and text that is no number still switches, to
    // state 0.
    const Case cases[] = {
        {"_stocClearSet", std::string("95", 2), {95}, {}},
        {"_stocClearSet", "abc", {0}, {}},
        {"_stocDClearSet", std::string("12\0", 3), {}, {12}},
    };
    for (const Case& c : cases)
    {
        // Without a machine nothing happens.
        character->m_pFsm = nullptr;
        EXPECT_EQ(send(c.name, c.payload), 1);
        character->m_pFsm = fsm.get();
        // The recorder is shared by the cases; without this the second one would see {95, 0}.
        fsm->switches.clear();
        fsm->clears.clear();
        EXPECT_EQ(send(c.name, c.payload), 1);
        EXPECT_EQ(fsm->switches, c.switches) << c.name << " " << c.payload;
        EXPECT_EQ(fsm->clears, c.clears) << c.name << " " << c.payload;
    }
    // Eight bytes: a float factor at offset 0 and an integer at offset 4.
    std::string multi(8, '\0');
    const float factor = 1.5f;
    const int32_t on = 1;
    std::memcpy(&multi[0], &factor, 4);
    std::memcpy(&multi[4], &on, 4);
    // The answer has to be the one Item itself gives. The qualified call skips the overrides, so
    // it adds no second blend to the record.
    EXPECT_EQ(send("_stocSetmulti", multi), character->Item::netFun(script::idOf("_stocSetmulti"), multi.data(), nullptr));
    ASSERT_FALSE(fsm->blends.empty());
    EXPECT_EQ(fsm->blends.back().first, 1.5f);
    EXPECT_EQ(fsm->blends.back().second, 1);
}

TEST_F(KscCharacterTest, RowMessagesWriteTheSharedRows)
{
    character->openRows();
    TBDATA::CDBRow& scp = character->dt.rolescp;
    // _stocAreaChg needs the user's row as well.
    EXPECT_EQ(send("_stocAreaChg", bytes({30})), 1);
    EXPECT_EQ(scp.GetInt(9), 30);

    // The zero byte at index 3 proves that the message's length decides what is stored, not a
    // terminator.
    EXPECT_EQ(send("_SetRole64State", std::string("\x01\x02\x03\x00\x05", 5)), 1);
    // A second view opened by key, so the bytes are read back through the table and not through
    // the character's own row object.
    TBDATA::CDBRow stored(kDb, "rolescp", 0, &kRole, 0);
    int length = 0;
    const char* state = stored.GetBinary(44, &length);
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::string(state, 5), std::string("\x01\x02\x03\x00\x05", 5));

    EXPECT_EQ(send("_SetDisCfg", std::string("\x09\x02", 2)), 1);
    EXPECT_EQ(character->dt.rolesvp.GetByte(33), 9);
}

TEST_F(KscCharacterTest, MultiRowRecordsAreHandedOnInOrderAndAnOverlongOneEndsTheWalk)
{
    // A record is a two-byte length followed by that many bytes; the length does not count itself.
    // Two records of 10 and 20 therefore take 12 + 22 = 34 bytes.
    auto record = [](uint16_t length)
    {
        std::string r(2, '\0');
        std::memcpy(&r[0], &length, 2);
        return r + std::string(length, 'x');
    };
    const std::string two = record(10) + record(20);
    ASSERT_EQ(two.size(), 34u);
    EXPECT_EQ(send("SetNetMultiDbRow", two), 1);
    EXPECT_EQ(character->records, (std::vector<int>{10, 20}));

    character->records.clear();
    std::string cut = record(10) + record(20);
    // The second record still announces 20 bytes but only 19 are left. The first was complete and
    // has already been handed on, so it stays recorded.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(send("SetNetMultiDbRow", cut), 1);
    EXPECT_EQ(character->records, std::vector<int>{10});
}

TEST_F(KscCharacterTest, ChatContentOverwritesTheSlotsRowAndRefusesAnUnterminatedText)
{
    // Layout: channel byte, four-byte sender, three zero-terminated names (14 bytes), 16 bytes of
    // time, slot byte, message. The slot thus sits at offset 35 and the message starts at 36. The
    // message's own terminator is left to the caller.
    auto chat = [](uint8_t slot, const std::string& message)
    {
        std::string p(1, '\x02');
        p += bytes({777});
        p += std::string("one\0two\0three\0", 14);
        p += std::string(16, '\0');
        p[p.size() - 16] = char(0xE9); // year 2025, low byte first
        p[p.size() - 15] = 0x07;
        p += char(slot);
        p += message;
        return p;
    };
    // The test store keeps a row while a view of it lives.
    const int32_t slot = 3, other = 4;
    TBDATA::CDBRow row(kDb, "chatReceive", 0, &slot, 1);
    TBDATA::CDBRow untouched(kDb, "chatReceive", 0, &other, 1);
    EXPECT_EQ(send("ChatContent", chat(3, std::string("hello\0", 6))), 1);
    // The same slot again: the row is found by the slot number and overwritten, so "again"
    // replaces "hello".
    EXPECT_EQ(send("ChatContent", chat(3, std::string("again\0", 6))), 1);
    ASSERT_TRUE(row.IsValid());
    EXPECT_STREQ(row.GetString(3), "again");
    EXPECT_EQ(row.GetInt(1), 3);
    EXPECT_EQ(row.GetInt(2), 2);
    EXPECT_EQ(row.GetInt(4), 777);
    EXPECT_STREQ(row.GetString(5), "one");
    EXPECT_STREQ(row.GetString(7), "three");
    ASSERT_NE(row.GetDateTime(8), nullptr);
    EXPECT_EQ(row.GetDateTime(8)->wYear, 2025);

    // A message longer than its column: the whole row stays, not a new
    // channel and sender beside the old message.
    std::string tooLong = chat(3, std::string(80, 'y') + '\0');
    tooLong[0] = '\x05';
    tooLong[1] = '\x09';
    EXPECT_EQ(send("ChatContent", tooLong), 1);
    EXPECT_STREQ(row.GetString(3), "again");
    EXPECT_EQ(row.GetInt(2), 2);
    EXPECT_EQ(row.GetInt(4), 777);

    // The message's terminator missing: nothing written for slot 4.
    EXPECT_EQ(send("ChatContent", chat(4, "cut")), 1);
    EXPECT_EQ(untouched.GetInt(1), 0);
    EXPECT_EQ(untouched.GetInt(4), 0);
}

TEST_F(KscCharacterTest, ScriptTextRunsOnlyFromTheGameConnection)
{
    // No connection named (a peer packet or a local call): dropped.
    EXPECT_EQ(send("NetScriptFun", std::string("kscNetScriptRan = 1\0", 20)), 1);
    EXPECT_EQ(group->getObjectOfValue("kscNetScriptRan"), nullptr);
    EXPECT_FALSE(KscCharacter::FromGameConnection(nullptr));
    IOMSG peer;
    peer.connection = group.get();
    EXPECT_FALSE(KscCharacter::FromGameConnection(&peer));
}

// The rules the two script messages share, for every receiver: a payload
// and the game connection; a peer's (an item of the tree or a connection a
// peer opened to us) or a local call's runs nothing. "NetScriptFun" runs
// its text up to its first zero byte and never past the message's length;
// "NetScript" runs one text or calls the named function with its parameter.
TEST_F(KscCharacterTest, ServerScriptRunsOnlyAPayloadFromTheGameConnection)
{
    // The values index the array of senders in the loop below, so both have to keep the same
    // order.
    enum From
    {
        kGame,
        kAccepted,
        kTreeItem,
        kNone
    };
    struct Case
    {
        const char* what;
        const char* message;
        std::string payload;
        From from;
        // Each script text assigns its own number, so the value left in ran names the text that
        // ran, and 0 means none did.
        long ran;
        int length = -1; // -1: the payload's size
    };
    const Case cases[] = {
        {"a text of the game connection runs", "NetScriptFun", std::string("ran = 1;\0", 9), kGame, 1},
        {"a peer's connection to us", "NetScriptFun", std::string("ran = 2;\0", 9), kAccepted, 0},
        {"an item of the tree as the sender", "NetScriptFun", std::string("ran = 3;\0", 9), kTreeItem, 0},
        {"no connection named", "NetScriptFun", std::string("ran = 4;\0", 9), kNone, 0},
        {"no payload", "NetScriptFun", "", kGame, 0},
        {"the text ends at its zero byte", "NetScriptFun", std::string("ran = 5;\0ran = 6;", 17), kGame, 5},
        {"the text ends with the message", "NetScriptFun", std::string("ran = 78;\0", 10), kGame, 7, 7},
        {"one text runs", "NetScript", std::string("ran = 8;\0", 9), kGame, 8},
        {"a name and its parameter call the function", "NetScript", std::string("Set,9\0", 6), kGame, 9},
        {"a peer's call", "NetScript", std::string("Set,10\0", 7), kAccepted, 0},
        {"a call without a connection", "NetScript", std::string("ran = 11;\0", 10), kNone, 0},
        {"no list", "NetScript", "", kGame, 0},
    };
    // Defined on the group, the item whose scope the scripts act on: "Set,9" reaches Set with 9 as
    // p.
    group->lml("var ran = 0;\nvoid Set(p) { ran = p; }\n");
    script::VREFT<XIo> game(new XIo());
    game->setParent(windowA.get(), nullptr);
    script::VREFT<XIo> accepted(new XIo());
    accepted->setParent(windowA.get(), nullptr);
    // The one thing set differently from the game connection above; both are XIo items under the
    // same window.
    accepted->getIoData()->isAccepted = 1;
    for (const Case& c : cases)
    {
        group->lml("ran = 0;");
        IOMSG msg;
        msg.data = c.payload.empty() ? nullptr : c.payload.data();
        // An explicit length cuts the message short of its data: with 7, "ran = 78;" is read as
        // "ran = 7" and leaves 7.
        msg.length = c.length >= 0 ? c.length : int32_t(c.payload.size());
        Item* from[] = {game.get(), accepted.get(), group.get(), nullptr};
        msg.connection = from[c.from];
        // "NetScriptFun" makes its checks inside netFun. For "NetScript" they are a separate step:
        // RunNetScript is given no connection to judge by, so TakesServerScript has to agree
        // first.
        if (std::strcmp(c.message, "NetScriptFun") == 0)
            EXPECT_EQ(character->netFun(script::idOf("NetScriptFun"), msg.data, &msg), 1) << c.what;
        else if (KscCharacter::TakesServerScript("KscCharacter", "NetScript", size_t(msg.length), &msg))
            KscCharacter::RunNetScript(group.get(), msg.data, size_t(msg.length));
        EXPECT_EQ(group->getVar("ran")->to_long(), c.ran) << c.message << ": " << c.what;
    }
}

TEST_F(KscCharacterTest, UnknownMessagesGetTheItemsDefaultAnswer)
{
    const int id = script::idOf("kscNoSuchCharacterMessage");
    IOMSG msg;
    // Compared with Item's own answer and not with a fixed number, so the test holds whatever that
    // default is.
    EXPECT_EQ(character->netFun(id, nullptr, &msg), character->Item::netFun(id, nullptr, &msg));
}

TEST_F(KscCharacterTest, TheServerStepSendsForTheGroupAndCountsTheFlow)
{
    CGameStatic::FlowStatStart();
    xmem buffer(__FILE__, __LINE__, "test", 64, 64);
    buffer.append("abcdefg", 7);
    KscCharacter::ServerStep(group.get(), "_tosTest", &buffer);
    // The count covers the message name and its payload: 8 characters of "_tosTest" plus the 7
    // bytes appended, 15 in all.
    EXPECT_EQ(CGameStatic::FlowStatCount(0), 8u + 7u);
    EXPECT_EQ(CGameStatic::FlowStatCount(1), 0u);
    EXPECT_FALSE(KscCharacter::SendToPeersImpl(nullptr, group.get(), "_tosTest", "abc", 3));

    // Starts the count afresh; otherwise the 15 bytes from above would be added to the next
    // figure.
    CGameStatic::FlowStatStart();
    EXPECT_FALSE(character->fun("SeverSetpos", script::ARGS(3L)).isError());
    // The setter sends "_ChgArea" with 12 bytes of payload, so 8 + 12 = 20 are counted.
    EXPECT_EQ(CGameStatic::FlowStatCount(0), std::strlen("_ChgArea") + 12u);
}
