// The role and user data managers over the role tables of k_g_server.mdb:
// bullets chosen from the role's list, the counters the states test, the
// rate, the records "SETBODYID" binds, and the stored position row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamelib/cbody/userdtmgr/userdtmgr.h"
#include "gameservertables.h"
#include "posbody.h"
#include "scripttree.h"

namespace
{
constexpr const char* kDb = CGameStatic::kServerDb;

// Opens the row whose field keyField equals key; the key goes in by address, as a list of one
// value.
void open(TBDATA::CDBRow& row, const char* table, int keyField, int32_t key)
{
    row.Open(kDb, table, keyField, &key, 1);
}

// The role's rows: shared rows in a record, its user row (keyed by the
// role id in column 1) and the relations SetUser follows.
struct Role
{
    ShareDt dt;
    TBDATA::CDBRow user;
    explicit Role(int32_t roleId)
    {
        open(dt.rolescp, "rolescp", 0, roleId);
        open(dt.rolesvp, "rolesvp", 0, roleId);
        // The user row's own key differs from the role id on purpose: role 504 has user row 1504
        // with 504 in column 1. Code that mixes up columns 0 and 1 then finds no row.
        open(user, "userscp", 0, roleId + 1000);
        user.SetInt(1, roleId);
    }
};

class UserdtMgrTest : public ksctest::ScriptTreeTest
{
protected:
    // Tables and relations are set up once for the suite and must be there before a test opens a
    // row or binds a user.
    static void SetUpTestSuite()
    {
        ScriptTreeTest::SetUpTestSuite();
        gameservertables::defineTables();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // A relation leads from a table and column to a table and column: here from userscp column
        // 1, the role id, to rolescp column 0.
        set->SetRelation("roledef", kDb, "userscp", 1, kDb, "rolescp", 0, false);
        set->SetRelation("posrtoe", kDb, "rolescp", 0, kDb, "role_pos_rote", 0, false);
        // Both position relations end at role_pos_rote column 0; this one starts from the user
        // row, the one above from the role row.
        set->SetRelation("roleposrtoe", kDb, "userscp", 1, kDb, "role_pos_rote", 0, false);
    }
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        character = new Item();
        character->setName("hero");
        character->setParent(windowA.get(), nullptr);
        mgr = new KsUserdtMgr();
        // The manager hangs under the character, since naming it later changes what the character
        // finds and in which order its children stand.
        mgr->setParent(character.get(), nullptr);
    }
    void TearDown() override
    {
        // The references go before the base class tears down the tree, the child before its
        // parent.
        mgr = nullptr;
        character = nullptr;
        ScriptTreeTest::TearDown();
    }
    // Calls a script method with one number. A missing value reads as -999, which can't be
    // confused with the -1 that SelectBullet answers for "none".
    long call(const char* name, long arg)
    {
        script::CFUNRESULT r = mgr->fun(name, script::ARGS(arg));
        EXPECT_FALSE(r.isError()) << name;
        return r.to_scriptobject() ? r.to_scriptobject()->to_long() : -999;
    }

    script::VREFT<Item> character;
    script::VREFT<KsUserdtMgr> mgr;
};
} // namespace

TEST_F(UserdtMgrTest, SelectBulletPicksFromTheRolesBulletList)
{
    Role role(501);
    // The list is text in column 37 of rolesvp. The manager reads it through the bound record, so
    // later changes to the row count without binding again.
    role.dt.rolesvp.SetString(37, "3,5,9");
    mgr->UseRecord(&role.dt);
    struct Case
    {
        int current;
        long n;
        long want;
    };
    // With the list 3,5,9, n = -1 asks for the bullet after the current one and -2 for the one
    // before, both wrapping: 9 goes on to 3, and 3 back to 9. A current bullet outside the list,
    // such as 4, has no neighbour and gives -1. Any other n is answered as itself when the list
    // holds it (5 gives 5), else -1 (6, 0 and -3).
    const std::vector<Case> cases = {
        {9, -1, 3},  {3, -1, 5}, {5, -1, 9}, {3, -2, 9}, {9, -2, 5},  {4, -1, -1},
        {4, -2, -1}, {4, 5, 5},  {4, 6, -1}, {4, 0, -1}, {3, -3, -1}, {3, 3, 3},
    };
    for (const Case& c : cases)
    {
        // Column 24 of rolescp is the current bullet.
        role.dt.rolescp.SetInt(24, c.current);
        EXPECT_EQ(call("SelectBullet", c.n), c.want) << "current " << c.current << ", n " << c.n;
    }
    // No list, an empty list, no record: -1.
    role.dt.rolesvp.SetString(37, "");
    EXPECT_EQ(call("SelectBullet", 3), -1);
    mgr->UseRecord(nullptr);
    EXPECT_EQ(call("SelectBullet", 3), -1);
    EXPECT_TRUE(mgr->fun("SelectBullet", script::ARGS()).isError());
    // Order and negative numbers survive the parsing; the list itself does not reserve -2.
    EXPECT_EQ(KsUserdtMgr::ParseBullets("7,-2,10"), (std::vector<long>{7, -2, 10}));
}

TEST_F(UserdtMgrTest, CountersAndRateFollowTheRolescpRow)
{
    userdtmgrinterface* iface = nullptr;
    ASSERT_EQ(mgr->QueryInterface2(userdtmgrinterface::kId, reinterpret_cast<void**>(&iface)), 1);
    // The interface may lie at another address than the manager object, so the pointer is compared
    // with the converted one.
    ASSERT_EQ(iface, static_cast<userdtmgrinterface*>(mgr.get()));
    // Without a record: the defaults.
    EXPECT_FLOAT_EQ(iface->GetScpRate(), 1.0f);
    EXPECT_FALSE(iface->CheckSeriesScope(0, -1));
    // Without a record even a demand of 0 is refused.
    EXPECT_FALSE(iface->CheckScatterNum(0));
    EXPECT_FALSE(iface->CheckEnergy(0));

    Role role(502);
    mgr->UseRecord(&role.dt);
    // Column 1 is a percentage: 150 gives the rate 1.5.
    role.dt.rolescp.SetInt(1, 150);
    EXPECT_FLOAT_EQ(iface->GetScpRate(), 1.5f);
    struct Series
    {
        int count, min, max;
        bool want;
    };
    // The lower bound counts and the upper one does not: in 2..4 the counts 2 and 3 pass and 4
    // fails. A maximum of -1 leaves the range open above.
    for (const Series& s : std::vector<Series>{{2, 2, -1, true},
                                               {1, 2, -1, false},
                                               {4, 2, 4, false},
                                               {3, 2, 4, true},
                                               {2, 2, 4, true},
                                               {1, 2, 4, false}})
    {
        role.dt.rolescp.SetInt(7, s.count);
        EXPECT_EQ(iface->CheckSeriesScope(s.min, s.max), s.want)
            << s.count << " in " << s.min << ".." << s.max;
    }
    // Column 8 has to be at least the number asked for: 5 covers 5 but not 6. Column 3 works the
    // same way for energy below.
    role.dt.rolescp.SetInt(8, 5);
    EXPECT_TRUE(iface->CheckScatterNum(5));
    EXPECT_FALSE(iface->CheckScatterNum(6));
    role.dt.rolescp.SetInt(3, 40);
    EXPECT_TRUE(iface->CheckEnergy(40));
    EXPECT_FALSE(iface->CheckEnergy(41));
    // Any integer field by name; 0 for a field the row lacks.
    EXPECT_EQ(call("GetScpValue", 0), 0); // "0" names no field
    // The name comes from the row itself, so the test does not depend on how column 8 is called.
    script::CFUNRESULT r = mgr->fun("GetScpValue", script::ARGS(role.dt.rolescp.GetFieldName(8)));
    ASSERT_TRUE(r.to_scriptobject());
    EXPECT_EQ(r.to_scriptobject()->to_long(), 5);
    mgr->UseRecord(nullptr);
    r = mgr->fun("GetScpValue", script::ARGS(role.dt.rolescp.GetFieldName(8)));
    // Without a record the answer is still a value, 0, and not an error.
    ASSERT_TRUE(r.to_scriptobject());
    EXPECT_EQ(r.to_scriptobject()->to_long(), 0);
}

TEST_F(UserdtMgrTest, SetBodyIdWithTwoArgumentsMakesItsOwnRecordWithThreeTakesTheCallers)
{
    Role role(503);
    // The role's rate, 250, and the other record's, 300, differ so that GetScpRate tells which of
    // the two is bound.
    role.dt.rolescp.SetInt(1, 250);
    ShareDt other;
    open(other.rolescp, "rolescp", 0, 777);
    other.rolescp.SetInt(1, 300);
    script::CLALLFUNEXDATA extra("SETBODYID", nullptr, &other);

    // Two arguments: the extra data is ignored, the rows are the role's own.
    EXPECT_FALSE(mgr->fun("SETBODYID", script::ARGS(503, 0), &extra).isError());
    ASSERT_NE(mgr->Record(), nullptr);
    EXPECT_NE(mgr->Record(), &other);
    // The manager opened its own record, yet it sees the 250 written through role: rows with the
    // same key share their data.
    EXPECT_FLOAT_EQ(mgr->GetScpRate(), 2.5f);
    EXPECT_TRUE(mgr->Record()->rolesvp.IsReady());
    EXPECT_TRUE(mgr->Record()->role_show.IsReady());

    // Three arguments (or one): the caller's record.
    script::ARGS three(503, 0);
    // Only the number of arguments makes the difference here; the third one's value is a plain 0.
    three.add(long(0));
    EXPECT_FALSE(mgr->fun("SETBODYID", three, &extra).isError());
    EXPECT_EQ(mgr->Record(), &other);
    EXPECT_FLOAT_EQ(mgr->GetScpRate(), 3.0f);
    // One argument takes the caller's record as well, and a call without extra data therefore
    // unbinds.
    EXPECT_FALSE(mgr->fun("SETBODYID", script::ARGS(503), nullptr).isError());
    EXPECT_EQ(mgr->Record(), nullptr);

    // Without an argument: an error, nothing bound.
    mgr->UseRecord(&other);
    EXPECT_TRUE(mgr->fun("SETBODYID", script::ARGS(), &extra).isError());
    EXPECT_EQ(mgr->Record(), &other);
    for (const char* name : {"SetUserById", "GetScpValue", "SelectBullet", "SetMsgSender", "name"})
        EXPECT_TRUE(mgr->fun(name, script::ARGS()).isError()) << name;
}

TEST_F(UserdtMgrTest, TheRolePositionIsWrittenOnlyOnceAUserIsBound)
{
    EXPECT_FALSE(mgr->SetRolePos(1, 2, 3));
    EXPECT_FALSE(mgr->SetRoleRote(1, 2, 3));
    Role role(504);
    // No role_pos_rote row yet: binding the user makes it.
    TBDATA::CDBRow probe;
    int32_t key = 504;
    // With 0 as the last argument a missing row is not made, so this probe can't create the row it
    // looks for.
    probe.Open(kDb, "role_pos_rote", 0, &key, 0);
    EXPECT_FALSE(probe.IsReady());
    // The argument is the role id, 504, and not the user row's own key, 1504.
    EXPECT_FALSE(mgr->fun("SetUserById", script::ARGS(504)).isError());
    ASSERT_NE(mgr->PositionRow(), nullptr);
    EXPECT_TRUE(mgr->SetRolePos(1.5f, -2, 30));
    EXPECT_TRUE(mgr->SetRoleRote(0.25f, 0.5f, 0.75f));
    // Reads back through a second row object, so the values must have reached the table: position
    // in columns 1 to 3, rotation in 4 to 6.
    TBDATA::CDBRow stored;
    stored.Open(kDb, "role_pos_rote", 0, &key, 0);
    ASSERT_TRUE(stored.IsReady());
    EXPECT_FLOAT_EQ(stored.GetFloat(1), 1.5f);
    EXPECT_FLOAT_EQ(stored.GetFloat(2), -2);
    EXPECT_FLOAT_EQ(stored.GetFloat(3), 30);
    EXPECT_FLOAT_EQ(stored.GetFloat(4), 0.25f);
    EXPECT_FLOAT_EQ(stored.GetFloat(6), 0.75f);
    EXPECT_TRUE(mgr->UserRow()->IsReady());
    EXPECT_NE(mgr->UserRelations(), nullptr);

    // A role without a user row binds nothing.
    script::VREFT<KsUserdtMgr> fresh(new KsUserdtMgr());
    fresh->SetUser(9999);
    EXPECT_EQ(fresh->PositionRow(), nullptr);
    EXPECT_FALSE(fresh->SetRolePos(1, 2, 3));
}

TEST_F(UserdtMgrTest, NamesAndTheMessageSender)
{
    // The sender's class must be registered before one is made.
    postest::registerClasses();
    script::VREFT<postest::PosTestChar> sender(new postest::PosTestChar());
    sender->setParent(windowA.get(), nullptr);
    EXPECT_FALSE(mgr->fun("SetMsgSender", script::ARGS(sender.get())).isError());
    EXPECT_EQ(mgr->Sender(), static_cast<MsgSendInterface*>(sender.get()));
    // Not an item: nothing changes.
    EXPECT_FALSE(mgr->fun("SetMsgSender", script::ARGS(long(5))).isError());
    EXPECT_EQ(mgr->Sender(), static_cast<MsgSendInterface*>(sender.get()));

    // This plain child joins the character before the role manager does, yet after naming the role
    // manager stands at index 1, right behind the user data manager.
    Item* first = new Item();
    first->setParent(character.get(), nullptr);
    script::VREFT<KsRoledtMgr> role(new KsRoledtMgr());
    role->setParent(character.get(), nullptr);
    EXPECT_FALSE(mgr->fun("name", script::ARGS("userdt")).isError());
    EXPECT_EQ((*character)[0], mgr.get());
    EXPECT_EQ(character->getObjectOfValue("userdt"), mgr.get());
    EXPECT_FALSE(role->fun("name", script::ARGS("roledt")).isError());
    EXPECT_EQ((*character)[1], role.get());
    EXPECT_TRUE(role->fun("name", script::ARGS()).isError());
    void* part = nullptr;
    EXPECT_EQ(role->QueryInterface2(roledtmgrinterface::kId, &part), 1);
    EXPECT_EQ(part, static_cast<roledtmgrinterface*>(role.get()));
    // Not a script class of its own.
    EXPECT_FALSE(script::ScrivoObject::hasClass("KsRoledtMgr"));
    // The script name is UserdtMgr, without the Ks of the C++ class.
    EXPECT_TRUE(script::ScrivoObject::hasClass("UserdtMgr"));
}
