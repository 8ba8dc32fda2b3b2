// The relation settings item: definitions collected and cross-checked from
// scripts, and the order in which "ApplyMdb" hands them to the database set
// interface, seen by a recorder in the interface's place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamelib/fsm/dbsetting.h"
#include "item/itemtest.h"

namespace
{
// Checks a settings item by replacing the database set interface with a recorder that turns each
// call into one line of text. Definitions enter through script calls on the item, which checks
// them against earlier ones and reports a refusal with an error and, in the cases compared here, a
// message box. Nothing but the path reaches the interface before "ApplyMdb", which then sends the
// collected definitions in a fixed order. Keys must come before the relations that use them, and
// relations before the chains and sets that name them.
class Recorder : public DbSetOperations
{
public:
    void SetAdoDbPath(const char* path) override { calls.push_back(std::string("path ") + path); }
    void SetRowKey(const char* db, const char* table, int field, uint8_t kind) override
    {
        calls.push_back(std::string("key ") + db + " " + table + " " + std::to_string(field) + " " +
                        std::to_string(kind));
    }
    void SetDBDriver(const char* source, const char* db, const char* kind, const char* user,
                     const char* password) override
    {
        // Brackets around source, user and password keep empty texts visible in the recorded line.
        calls.push_back(std::string("driver [") + source + "] " + db + " " + kind + " [" + user + "][" + password +
                        "]");
    }
    void SetRelation(const char* name, const char* sourceDb, const char* sourceTable, int sourceField,
                     const char* dimensionDb, const char* dimensionTable, int dimensionField) override
    {
        calls.push_back(std::string("relation ") + name + " " + sourceDb + " " + sourceTable + " " +
                        std::to_string(sourceField) + " " + dimensionDb + " " + dimensionTable + " " +
                        std::to_string(dimensionField));
    }
    void SetRelateSum(const char* name, const char* members, const char* db) override
    {
        calls.push_back(std::string("sum ") + name + " " + members + " " + db);
    }
    void SetRelateLink(const char* name, const char* members, const char* db) override
    {
        calls.push_back(std::string("link ") + name + " " + members + " " + db);
    }
    std::vector<std::string> calls;
};

class DbSettingTest : public itemtest::TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The replaced interface is kept so that TearDown can put it back; otherwise the process
        // would go on pointing at a recorder that dies with this fixture.
        previous = DbSetOperations::Replace(&recorder);
        setting = new DbSetting();
        setting->setParent(windowA.get(), nullptr);
        windowA->setVar("set", setting.get());
    }
    void TearDown() override
    {
        // Put back before anything is torn down, so that no later call can reach the recorder.
        DbSetOperations::Replace(previous);
        setting = nullptr;
        windowA = nullptr;
        windowB = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Calls a method the way a script does, by the hash code of its name, and turns the error
    // result into false. The tests therefore cover argument checks as well as the work behind
    // them.
    bool Call(const char* method, const script::ARGS& args)
    {
        return !setting->script_callfunc(script::ScrivoObject::hascord(method, -1), args, nullptr).isError();
    }
    // A negative kind stands for a call without the third argument, which is how the default kind
    // is tested.
    bool RowKey(const char* table, long field, long kind = -1)
    {
        script::ARGS a(table);
        a.add(field);
        if (kind >= 0)
            a.add(kind);
        return Call("SetRowKey", a);
    }
    bool Relation(const char* name, const char* source, long sourceField, const char* dimension, long dimensionField)
    {
        script::ARGS a(name);
        a.add(source);
        a.add(sourceField);
        a.add(dimension);
        a.add(dimensionField);
        return Call("SetRelation", a);
    }
    // Serves "SetRelateLink" and "SetRelateSum" alike, as both take a name and one text listing
    // the members.
    bool Group(const char* method, const char* name, const char* members)
    {
        script::ARGS a(name);
        a.add(members);
        return Call(method, a);
    }
    // Boxes pile up during a test, so loops clear them before each call; an empty text then means
    // that the call raised none.
    std::string LastBox() const { return boxes.empty() ? std::string() : boxes.back().text; }

    Recorder recorder;
    DbSetOperations* previous = nullptr;
    script::VREFT<DbSetting> setting;
};

TEST_F(DbSettingTest, RowKeysAreOnePerTableAndTheKindDefaultsToZero)
{
    EXPECT_TRUE(RowKey("statedef", 0, 4));
    EXPECT_TRUE(RowKey("attdef", 14));
    ASSERT_EQ(setting->RowKeys().size(), 2u);
    EXPECT_EQ(setting->RowKeys()[1]->kind, 0);
    EXPECT_TRUE(boxes.empty());
    // Matched by table name only: another field is refused too.
    EXPECT_FALSE(RowKey("statedef", 3, 1));
    // The message gives the field of the first definition, 0, and not the 3 just asked for.
    EXPECT_EQ(LastBox(), "表statedef已经定义过主键,上次的定义为第0个字段");
    EXPECT_EQ(setting->RowKeys().size(), 2u);
    EXPECT_FALSE(Call("SetRowKey", script::ARGS("x")));
    EXPECT_EQ(setting->RowKeys().size(), 2u);
}

TEST_F(DbSettingTest, RelationsNeedTheirTablesKeysAndAFreeName)
{
    ASSERT_TRUE(RowKey("statedef", 0, 1));
    // Source and dimension the same table: its one key is enough.
    EXPECT_TRUE(Relation("self", "statedef", 3, "statedef", 0));
    // Each row breaks one rule. In the last one neither table has a key, and the message names the
    // source, so the source is checked before the dimension.
    struct Refused
    {
        const char* name;
        const char* source;
        const char* dimension;
        const char* alert;
    } refused[] = {
        {"self", "statedef", "statedef", "已经定义过关系self"},
        {"r1", "attdef", "statedef", "数据源表attdef没有定义主键"},
        {"r1", "statedef", "hitdef", "维度表hitdef没有定义主键"},
        {"r1", "nokey", "nokey2", "数据源表nokey没有定义主键"},
    };
    for (const Refused& r : refused)
    {
        boxes.clear();
        EXPECT_FALSE(Relation(r.name, r.source, 1, r.dimension, 0)) << r.alert;
        EXPECT_EQ(LastBox(), r.alert);
    }
    EXPECT_EQ(setting->Relations().size(), 1u);
    // Refused relations leave no name behind, which keeps "r1" free through all three attempts.
    EXPECT_EQ(setting->RelationNames(), std::vector<std::string>{"self"});
    // Four of the five arguments: the dimension field is left out, and the call is refused
    // although the table has its key.
    script::ARGS four("a");
    four.add("statedef");
    four.add(1L);
    four.add("statedef");
    EXPECT_FALSE(Call("SetRelation", four));
}

TEST_F(DbSettingTest, ChainsAndSetsNameRelationsDeclaredBefore)
{
    ASSERT_TRUE(RowKey("a", 0));
    ASSERT_TRUE(RowKey("b", 0));
    ASSERT_TRUE(Relation("ab", "a", 1, "b", 0));
    ASSERT_TRUE(Relation("x,y", "b", 2, "a", 0));
    // A quoted member with a comma is one member.
    EXPECT_TRUE(Group("SetRelateLink", "chain", "ab,\"x,y\""));
    EXPECT_TRUE(boxes.empty());
    // A chain may be a member of a set: relations, chains and sets share one list of names.
    EXPECT_TRUE(Group("SetRelateSum", "both", "chain,ab"));
    // The first row has a taken name and an unknown member, and the taken name is what gets
    // reported. "y" is unknown even though "x,y" exists, and "c3" cannot contain itself because
    // its name is not yet in the list while its members are checked.
    struct Refused
    {
        const char* method;
        const char* name;
        const char* members;
        const char* alert;
    } refused[] = {
        {"SetRelateLink", "ab", "x", "已经定义过关系ab"},
        {"SetRelateSum", "chain", "ab", "已经定义过关系chain"},
        {"SetRelateLink", "c2", "ab,x", "传递关系 c2中的关系x之前没有定义"},
        {"SetRelateSum", "s2", "y,ab", "组合关系 s2中的关系y之前没有定义"},
        {"SetRelateLink", "c3", "c3", "传递关系 c3中的关系c3之前没有定义"},
    };
    for (const Refused& r : refused)
    {
        boxes.clear();
        EXPECT_FALSE(Group(r.method, r.name, r.members)) << r.alert;
        EXPECT_EQ(LastBox(), r.alert);
    }
    ASSERT_EQ(setting->Links().size(), 1u);
    EXPECT_EQ(setting->Links()[0]->members, "ab,\"x,y\""); // kept as given
    EXPECT_EQ(setting->Sums().size(), 1u);
    // Names stand in the order of their declaration, whatever their sort, and the refused ones are
    // missing.
    EXPECT_EQ(setting->RelationNames(), (std::vector<std::string>{"ab", "x,y", "chain", "both"}));
    EXPECT_FALSE(Call("SetRelateSum", script::ARGS("only")));
}

TEST_F(DbSettingTest, ApplyMdbHandsTheWholeSetToEachDatabaseInOrder)
{
    ASSERT_TRUE(RowKey("a", 0, 1));
    ASSERT_TRUE(RowKey("b", 2, 4));
    ASSERT_TRUE(Relation("ab", "a", 1, "b", 2));
    ASSERT_TRUE(Relation("ba", "b", 3, "a", 0));
    ASSERT_TRUE(Group("SetRelateLink", "chain", "ab,ba"));
    ASSERT_TRUE(Group("SetRelateSum", "both", "ab,ba"));
    // Accepted, yet it adds no line to the recorder: the expected calls begin with the path.
    EXPECT_TRUE(Call("SetDBWorkSpaceCount", script::ARGS(3L)));
    // The path is handed on at once and is not part of the stored set, so the second "ApplyMdb"
    // below does not repeat it.
    EXPECT_TRUE(Call("SetAdoDbPath", script::ARGS("Data/")));
    EXPECT_FALSE(Call("ApplyMdb", script::ARGS()));
    // The database list follows the same quoting as member lists: the quotes around the second
    // name are removed.
    EXPECT_TRUE(Call("ApplyMdb", script::ARGS("one.mdb,\"two.mdb\"")));
    // One database's calls, with D where its name belongs. Sets are sent before chains although
    // the chain was declared first.
    const std::vector<std::string> once[] = {{
        "key D a 0 1",
        "key D b 2 4",
        "driver [] D Access [][]",
        "relation ab D a 1 D b 2",
        "relation ba D b 3 D a 0",
        "sum both ab,ba D",
        "link chain ab,ba D",
    }};
    std::vector<std::string> expected{"path Data/"};
    for (const char* db : {"one.mdb", "two.mdb"})
        for (std::string line : once[0])
        {
            // Replaces each D that follows a space, so a relation line gets the name twice:
            // "relation ab D a 1 D b 2" becomes "relation ab one.mdb a 1 one.mdb b 2".
            for (size_t at = line.find(" D"); at != std::string::npos; at = line.find(" D", at + 1))
                line.replace(at + 1, 1, db);
            expected.push_back(line);
        }
    EXPECT_EQ(recorder.calls, expected);
    // The definitions stay: a later call applies them all again.
    recorder.calls.clear();
    EXPECT_TRUE(Call("ApplyMdb", script::ARGS("three.mdb")));
    EXPECT_EQ(recorder.calls.size(), once[0].size());
}
} // namespace
