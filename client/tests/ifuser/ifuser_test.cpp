// The user-data interface object of a character over the in-memory role
// tables of k_g_server.mdb: values by name, the preview of additions,
// "give", the digit by id, the handle of its interface, and "CanDoEd" to
// the loopback test game server.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gamelib/cbody/ifuser/cifuser.h"
#include "gameservertables.h"
#include "loopbacktree.h"
#include "sharedt.h"
#include "userinterface.h"

namespace
{
constexpr const char* kDb = CGameStatic::kServerDb;

std::string entries(std::initializer_list<int32_t> values)
{
    std::string bytes;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(uint8_t(uint32_t(v) >> (8 * i))));
    return bytes;
}

class IfUserTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        gameservertables::defineTables();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        character = new Item();
        character->setName("hero");
        character->setParent(room.get(), nullptr);
        user = new CIfUser();
        user->setParent(character.get(), nullptr);
        const int32_t key = kRole;
        dt.rolesvp.Open(kDb, "rolesvp", 0, &key, 1);
        dt.rolessvp.Open(kDb, "rolessvp", 0, &key, 1);
        dt.rolescp.Open(kDb, "rolescp", 0, &key, 1);
        ASSERT_TRUE(dt.rolessvp.IsValid());
        dt.rolessvp.SetInt(7, 20);
        dt.rolescp.SetInt(7, 300);
    }
    void TearDown() override
    {
        if (user)
            user->del();
        user = nullptr;
        character = nullptr;
        LoopbackTree::TearDown();
    }
    // Binds the role as a character does: the shared rows as call data.
    void bind()
    {
        script::CLALLFUNEXDATA extra("SETBODYID", nullptr, &dt);
        ASSERT_FALSE(user->fun("SETBODYID", script::ARGS(kRole), &extra).isError());
    }
    long call(const char* name, const script::ARGS& args)
    {
        script::CFUNRESULT r = user->fun(name, args);
        EXPECT_TRUE(r.IsCall()) << name;
        EXPECT_FALSE(r.isError()) << name;
        return r.hasValue() ? r.value()->to_long() : -999;
    }
    long call2(const char* name, const char* field, long value)
    {
        script::ARGS args(field);
        args.add(value);
        return call(name, args);
    }

    static constexpr int32_t kRole = 7301;
    ShareDt dt;
    script::VREFT<Item> character;
    script::VREFT<CIfUser> user;
};

TEST_F(IfUserTest, PreviewsAddToTheCurrentValueWithoutWritingIt)
{
    bind();
    struct Case
    {
        const char* method;
        const char* field;
        long change;
        long answer;
    } cases[] = {
        {"add", "c7", -30, 0}, // below 0: refused, answered 0
        {"add", "c7", -20, 0}, // exactly 0 is a success
        {"add", "c7", 5, 25},
        {"addambit", "c7", 5, 25},
        {"add", "rolessvp.c7", 5, 25},
        {"add", "rolescp.c7", -299, 1},
        {"add", "c7", 2147483647, 2147483667}, // no 32-bit wrap into a refusal
        {"add", "nofield", 4, 5},              // a field the table lacks reads 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(call2(c.method, c.field, c.change), c.answer)
            << c.method << " " << c.field << " " << c.change;
    EXPECT_EQ(dt.rolessvp.GetInt(7), 20);
    EXPECT_EQ(dt.rolescp.GetInt(7), 300);
    // Fewer than two arguments.
    EXPECT_TRUE(user->fun("add", script::ARGS("c7")).isError());
    EXPECT_TRUE(user->fun("addambit", script::ARGS()).isError());
}

TEST_F(IfUserTest, ValuesAreReadByTableAndFieldAndARecordComesOnlyAsCallData)
{
    // Before any record every value reads 0 and give changes nothing.
    EXPECT_EQ(call("get", script::ARGS("c7")), 0);
    EXPECT_EQ(call2("give", "c7", 9), 9);
    EXPECT_EQ(dt.rolessvp.GetInt(7), 20);
    // A plain script call sets the role id only.
    EXPECT_FALSE(user->fun("SETBODYID", script::ARGS(55)).isError());
    EXPECT_EQ(call("GetRoleId", script::ARGS()), 55);
    EXPECT_EQ(call("get", script::ARGS("c7")), 0);
    bind();
    EXPECT_EQ(call("GetRoleId", script::ARGS()), kRole);
    EXPECT_EQ(call("get", script::ARGS("c7")), 20); // no dot: rolessvp
    EXPECT_EQ(call("get", script::ARGS("rolescp.c7")), 300);
    EXPECT_EQ(call("get", script::ARGS("rolescp.nofield")), 1);
    EXPECT_EQ(call("get", script::ARGS("usersvp.c3")), 0); // no row in the record
    EXPECT_EQ(call("GetMoney", script::ARGS()), GetRoleValueByName("rolesvp.money", &dt));
    EXPECT_TRUE(user->fun("get", script::ARGS()).isError());
    EXPECT_TRUE(user->fun("SETBODYID", script::ARGS()).isError());
    // A later call without data keeps the record; SetInitDt with data
    // replaces it.
    EXPECT_FALSE(user->fun("SetInitDt", script::ARGS()).isError());
    EXPECT_EQ(call("get", script::ARGS("c7")), 20);
    ShareDt other;
    const int32_t key = kRole + 1;
    other.rolessvp.Open(kDb, "rolessvp", 0, &key, 1);
    other.rolessvp.SetInt(7, 44);
    script::CLALLFUNEXDATA extra("SetInitDt", nullptr, &other);
    EXPECT_FALSE(user->fun("SetInitDt", script::ARGS(), &extra).isError());
    EXPECT_EQ(call("get", script::ARGS("c7")), 44);
}

TEST_F(IfUserTest, GiveWritesTheValueAndAnswersIt)
{
    bind();
    EXPECT_EQ(call2("give", "c7", 20), 20); // already there: unchanged
    EXPECT_EQ(dt.rolessvp.GetInt(7), 20);
    EXPECT_EQ(call2("give", "rolescp.c7", 7), 7);
    EXPECT_EQ(dt.rolescp.GetInt(7), 7);
    EXPECT_EQ(call2("give", "rolescp.c7", 7), 7);
    EXPECT_EQ(dt.rolescp.GetInt(7), 7);
    EXPECT_EQ(call2("give", "c7", -3), -3);
    EXPECT_EQ(dt.rolessvp.GetInt(7), -3);
    EXPECT_EQ(call("give", script::ARGS("c7")), 0);
    EXPECT_EQ(dt.rolessvp.GetInt(7), -3);
}

TEST_F(IfUserTest, TheDigitOfAnIdIsTheLastMatchingEntry)
{
    EXPECT_EQ(call("GetMDiff", script::ARGS(12)), 0); // no record
    bind();
    struct Case
    {
        std::string bytes;
        long id, digit;
    } cases[] = {
        {entries({123, 45, 127}), 12, 7},     {entries({123, 45, 127}), 4, 5},
        {entries({45, 66}), 12, 0},           {entries({5}), 0, 5},
        {entries({123}) + "\x01\x02", 12, 3}, // a tail shorter than an entry is not read
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(dt.rolesvp.SetBinary(44, c.bytes.data(), int(c.bytes.size())));
        EXPECT_EQ(call("GetMDiff", script::ARGS(c.id)), c.digit) << c.id;
    }
    EXPECT_EQ(call("GetMDiff", script::ARGS()), 0);
}

TEST_F(IfUserTest, TheUserInterfaceIsAHandleThatGoesWithTheItem)
{
    bind();
    const long handle = call("GetUserInterface", script::ARGS());
    EXPECT_GT(handle, 0);
    EXPECT_EQ(call("GetUserInterface", script::ARGS()), handle); // one handle per item
    UserInterface* ui = UserInterfaceFromHandle(handle);
    ASSERT_EQ(ui, static_cast<UserInterface*>(user.get()));
    EXPECT_EQ(ui->GetValue("rolescp.c7"), 300);
    EXPECT_FALSE(ui->QueryFlag(1));
    // A number that is no live handle of this type resolves to nothing.
    EXPECT_EQ(UserInterfaceFromHandle(handle + 1000), nullptr);
    EXPECT_EQ(UserInterfaceFromHandle(0), nullptr);
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(handle, kUserInterfaceHandleType + 1), nullptr);
    // Once the item is gone the handle is stale.
    user->del();
    user = nullptr;
    script::ScrivoObject::collectGarbage();
    EXPECT_EQ(UserInterfaceFromHandle(handle), nullptr);
}

TEST_F(IfUserTest, NamingMakesItTheCharactersVariable)
{
    EXPECT_FALSE(user->fun("name", script::ARGS("UserIf")).isError());
    EXPECT_STREQ(user->getName(), "UserIf");
    script::VREF var = character->getOwnVar("UserIf");
    EXPECT_EQ(var.get(), static_cast<script::ScriptObject*>(user.get()));
    EXPECT_TRUE(user->fun("name", script::ARGS()).isError());
    EXPECT_FALSE(user->isVisible()); // made hidden
}

TEST_F(IfUserTest, CanDoEdReachesTheServerAsTheIdsDecimalText)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
    character->setIo(room->getIo());
    // Without an argument nothing is sent.
    EXPECT_FALSE(user->fun("CanDoEd", script::ARGS()).isError());
    EXPECT_FALSE(user->fun("CanDoEd", script::ARGS(1005)).isError());
    EXPECT_FALSE(user->fun("CanDoEd", script::ARGS(-7)).isError());
    ASSERT_TRUE(until([&] { return server->CountOf("CanDoEd") == 2; }));
    std::vector<std::string> sent;
    for (const testserver::Received& r : server->ReceivedCalls())
        if (r.function == "CanDoEd")
        {
            EXPECT_EQ(r.target, "hero");
            sent.push_back(r.data);
        }
    EXPECT_EQ(sent, (std::vector<std::string>{"1005", "-7"}));
}
} // namespace
