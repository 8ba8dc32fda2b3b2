// The NPC definition lookup over the npcdef.mdb fixture: the rows a load
// finds through the three relations, what a later load replaces and keeps,
// the definition values by name, and the alerts of incomplete definitions.
#include <gtest/gtest.h>

#include <string>

#include "game/npc/objdb.h"
#include "item/itemtest.h"
#include "npcworld.h"
#include "scriptvalue.h"
#include "start/kscclasses.h"

namespace
{
// Loads definitions into one ObjDB per test and reads back what the object then holds.
// SetObjIDNew, or the script call SetObjID, picks a kind; the row accessors and GetDBVar answer
// from what the loads so far have left, so the order of loads inside a test matters. Alerts are
// checked through the boxes list of the base fixture, where an empty list means that nothing was
// reported.
class ObjDBTest : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite() { npcworld::world(); }
    void SetUp() override
    {
        TreeTest::SetUp();
        db = new ObjDB();
        db->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        db = nullptr;
        TreeTest::TearDown();
    }
    // Counts boxes, not occurrences: each comparison adds 0 or 1, so a text holding the part twice
    // still counts once.
    int boxesWith(const std::string& part) const
    {
        int n = 0;
        for (const itemtest::Box& b : boxes)
            n += b.text.find(part) != std::string::npos;
        return n;
    }
    // GetDBVar through the script call; the value's text, or "<none>".
    std::string var(const char* name)
    {
        // The call goes through the script dispatch, so finding the method by name is tested
        // together with the lookup. Errors and missing values give different texts, so a refused
        // call cannot pass for an unknown name.
        script::CFUNRESULT r =
            db->script_callfunc(script::ScrivoObject::hascord("GetDBVar", -1), script::ARGS(name), nullptr);
        if (r.isError())
            return "<err>";
        return r.hasValue() ? std::string(r.value()->to_string().str()) : "<none>";
    }

    script::VREFT<ObjDB> db;
};

TEST_F(ObjDBTest, LoadFindsTheDefinitionRowAndItsRelations)
{
    db->SetObjIDNew(6);
    ASSERT_NE(db->DefRow(), nullptr);
    EXPECT_STREQ(db->DefRow()->GetString(4), "npc6");
    // ASSERT rather than EXPECT, because the next line dereferences the row.
    ASSERT_NE(db->LogicRow(), nullptr);
    EXPECT_EQ(db->LogicRow()->GetInt(2), 66);
    ASSERT_NE(db->StatusRow(), nullptr);
    EXPECT_EQ(db->StatusRow()->GetInt(5), 65);
    // Three show rows, in relation order.
    ASSERT_EQ(db->ShowRows().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(db->ShowRows()[size_t(i)]->GetInt(1), 6000 + i + 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ObjDBTest, ALaterLoadReplacesRowsItsRelationsHaveAndKeepsTheOthers)
{
    // Kind 5 goes first so that the load of 6 has rows to replace.
    db->SetObjIDNew(5);
    ASSERT_NE(db->StatusRow(), nullptr);
    db->SetObjIDNew(6);
    EXPECT_EQ(db->LogicRow()->GetInt(2), 66);
    EXPECT_EQ(db->StatusRow()->GetInt(5), 65);
    EXPECT_EQ(db->ShowRows().size(), 3u);
    // Kind 7 has no statusdef row: 6's stays.
    db->SetObjIDNew(7);
    EXPECT_EQ(db->LogicRow()->GetInt(2), 77);
    EXPECT_EQ(db->StatusRow()->GetInt(5), 65);
    EXPECT_EQ(db->ShowRows().size(), 1u);
    // Kind 10 has no relation rows at all; 11 no definition: both keep 7's.
    db->SetObjIDNew(10);
    EXPECT_EQ(db->LogicRow()->GetInt(2), 77);
    EXPECT_EQ(db->ShowRows().size(), 0u) << "an empty show relation empties the list";
    EXPECT_TRUE(boxes.empty());
    db->SetObjIDNew(11);
    // The definition row follows the last load even when it finds nothing, while the logic row
    // still comes from kind 7, two loads back. A logic row is therefore no proof that the current
    // kind is defined.
    EXPECT_EQ(db->DefRow(), nullptr);
    EXPECT_EQ(db->LogicRow()->GetInt(2), 77);
    EXPECT_EQ(boxesWith("NpcDef表中没有找到记录11"), 1);
}

TEST_F(ObjDBTest, ValuesByNameFromTheLogicRow)
{
    EXPECT_EQ(var("HasAI"), "<none>") << "nothing before a load";
    ASSERT_EQ(
        db->script_callfunc(script::ScrivoObject::hascord("SetObjID", -1), script::ARGS(5L), nullptr).state(),
        script::CFUNRESULT::OK);
    struct Case
    {
        const char* name;
        std::string value;
    };
    // Whole numbers are compared as text here. The lowercase "radius" and "hasai" show that names
    // match by case, since "Radius" and "HasAI" do have values.
    const Case cases[] = {
        {"HitBoxFile", "hit5.txt"}, {"GroupID", "12"},          {"DBName", "npc5.mdb"},
        {"AIScript", "ai5.gml"},    {"PassiveState", "stand5"}, {"HasAI", "1"},
        {"radius", "<none>"},       {"hasai", "<none>"},        {"", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(var(c.name), c.value) << c.name;
    struct Real
    {
        const char* name;
        double value;
    };
    for (const Real& r : {Real{"Radius", 0.75}, Real{"Imass", 3.5}, Real{"ShadowSize", 1.25}})
        EXPECT_DOUBLE_EQ(std::stod(var(r.name)), r.value) << r.name;
    db->SetObjIDNew(6);
    EXPECT_EQ(var("HasAI"), "0");
    // Without arguments both methods refuse.
    for (const char* method : {"SetObjID", "GetDBVar"})
        EXPECT_EQ(
            db->script_callfunc(script::ScrivoObject::hascord(method, -1), script::ARGS(), nullptr).state(),
            script::CFUNRESULT::ERR)
            << method;
}

TEST_F(ObjDBTest, AnAIDefinitionWithoutScriptOrDatabaseAlertsEach)
{
    db->SetObjIDNew(9);
    EXPECT_EQ(boxesWith("允许AI但是没有在 [aiscript]指定AI脚本"), 1);
    EXPECT_EQ(boxesWith("没有在[mdbname]指定数据库文件"), 1);
    // The missing hit-box file is only traced.
    EXPECT_EQ(boxesWith("hitbox"), 0);
    // The total shows that the two alerts above are separate boxes and that nothing else was
    // reported.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ObjDBTest, TheExtraRowReadersAnswerEmpty)
{
    // A kind with rows is loaded first, so the empty answers below do not come from a missing
    // load.
    db->SetObjIDNew(5);
    EXPECT_EQ(db->GetFieldIndex("c1"), -1);
    EXPECT_EQ(db->GetIntField(1), 0);
    EXPECT_EQ(db->GetFloatField(1), 0.0f);
    EXPECT_EQ(db->GetDoubleField(1), 0.0);
    // The text reader answers a null pointer, not an empty string, so a caller has to check before
    // using it.
    EXPECT_EQ(db->GetStringField(1), nullptr);
    EXPECT_TRUE(db->IsReady());
}

TEST_F(ObjDBTest, TheRegisteredClassMakesAnObjDB)
{
    bool found = false;
    for (const ksc::ClassRow& row : ksc::registrationList())
        if (std::string(row.scriptName) == "ObjDB")
        {
            // The flag stays false both when no row has the name and when the row's built()
            // answers false.
            found = row.built();
            break;
        }
    EXPECT_TRUE(found);
}
} // namespace
