// Data definitions, data items and value rules as scripts use them: made
// from gml in a runtime window, wired with right and wrong kinds of values,
// and reading and writing a script object's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aidata/datadefine.h"
#include "aidata/datasource.h"
#include "npcscript.h"
#include "xevent.h"

namespace
{
// A store that hands out and takes values through the data item, as the
// CSV and Access stores do, and lists what it saw.
class ListStore : public ObjDBIO
{
public:
    // Appends one entry per field in def.Ordered() order, written as id:name=value, with "!" added
    // when Obj_GetValue answers false. A refused field does not stop the loop or change the
    // result, so it shows in the entry alone.
    bool Data_Save(const DataDefine& def, ObjCanRWData& rw, int32_t id) override
    {
        for (const DataFieldDef* f : def.Ordered())
        {
            // The value starts empty, so any text that ends up in the entry was put there by
            // Obj_GetValue.
            DataFieldValue v{f, ""};
            const bool ok = rw.Obj_GetValue(v);
            saved.push_back(std::to_string(id) + ":" + f->name + "=" + v.value + (ok ? "" : "!"));
        }
        return true;
    }
    // Feeds each field a made-up text instead of reading a file, then notes the id. The answer of
    // Obj_SetValue is dropped, so tests judge a load by what reached the target.
    bool Data_Load(const DataDefine& def, ObjCanRWData& rw, int32_t id) override
    {
        for (const DataFieldDef* f : def.Ordered())
        {
            // The text carries the field's id: field 2 gets "v2", so a target's write log shows
            // both which field came in and in what order.
            DataFieldValue v{f, "v" + std::to_string(f->id)};
            rw.Obj_SetValue(v);
        }
        loads.push_back(id);
        return true;
    }
    // Grows across calls and is not cleared here, so each test that uses the store makes its own.
    std::vector<std::string> saved;
    std::vector<int32_t> loads;
};

using DataDefineScript = NpcScript;

// Case, an empty name and a trailing space all matter: "int32", "" and "Int32 " give code 0. The
// field is still added under its id in those cases.
TEST_F(DataDefineScript, AddDataDefReadsTheTypeNameExactly)
{
    const struct
    {
        const char* typeName;
        int32_t code;
    } cases[] = {
        {"Int32", 1}, {"Float", 2}, {"String", 3}, {"Var", 4}, {"Object", 5}, {"int32", 0}, {"", 0}, {"Int32 ", 0},
    };
    Run("def = new ScriptDataDefine; def.DataName(\"npc\");");
    ScriptObjDataDefine* def = Var<ScriptObjDataDefine>("def");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->define.name, "npc");
    // Each case takes a fresh id, so a count of one for that id proves that this very call added
    // the field.
    int id = 0;
    for (const auto& c : cases)
    {
        Run("def.AddDataDef(" + std::to_string(id) + ", \"f\", \"" + c.typeName +
            "\", \"prop\", \"var\", \"dflt\", \"e1\", \"e2\", \"e3\", \"e4\");");
        // Checked before the indexing below, because operator[] on a standard map would quietly
        // create an empty field for an id that was not added.
        ASSERT_EQ(def->define.fields.count(id), 1u) << c.typeName;
        EXPECT_EQ(def->define.fields[id].type, c.code) << "\"" << c.typeName << "\"";
        ++id;
    }
    // The field of the first case stands for the rest, as the other arguments are the same each
    // time. They all differ from one another, so two swapped arguments would show.
    const DataFieldDef& f = def->define.fields[0];
    EXPECT_EQ(f.id, 0);
    EXPECT_EQ(f.property, "prop");
    EXPECT_EQ(f.variable, "var");
    EXPECT_EQ(f.defaultValue, "dflt");
    EXPECT_EQ(f.extra1 + f.extra2 + f.extra3 + f.extra4, "e1e2e3e4");
    // DataName works as a call and as an assignment; this is the second form, replacing the name
    // the call gave.
    Run("def.DataName = \"other\";");
    EXPECT_EQ(def->define.name, "other");
}

TEST_F(DataDefineScript, ASecondFieldOfTheSameIdReplacesTheFirstAndFieldsLoadInIdOrder)
{
    // The ids arrive as 2, 0, 1, 0. The last call replaces "s" by "s2", leaving three fields, and
    // both versions of field 0 name the property speed.
    Run("def = new ScriptDataDefine; def.DataName(\"npc\");"
        "def.AddDataDef(2, \"t\", \"String\", \"title\", \"\", \"\");"
        "def.AddDataDef(0, \"s\", \"Int32\", \"speed\", \"\", \"\");"
        "def.AddDataDef(1, \"r\", \"Float\", \"rate\", \"\", \"\");"
        "def.AddDataDef(0, \"s2\", \"Int32\", \"speed\", \"\", \"9\");"
        "obj = new DataTarget; d = new ItemData; d.DataObj(obj); d.datadef(def); d.dataid(4);");
    ScriptObjDataDefine* def = Var<ScriptObjDataDefine>("def");
    ItemDataRW* d = Var<ItemDataRW>("d");
    DataTarget* obj = Var<DataTarget>("obj");
    ASSERT_TRUE(def && d && obj);
    ASSERT_EQ(def->define.fields.size(), 3u);
    EXPECT_EQ(def->define.fields[0].name, "s2");
    EXPECT_EQ(def->define.fields[0].defaultValue, "9");
    ListStore store;
    // Set directly on the member because this store has no script object that dbobj could be
    // given. It is a local, so it has to outlive the loads made through the item.
    d->source = &store;
    Run("d.LoadData();");
    // Id order, not the order of adding: 0 is speed, 1 is rate and 2 is title, each with the text
    // ListStore makes from its id.
    EXPECT_EQ(obj->writes, (std::vector<std::string>{"speed=v0", "rate=v1", "title=v2"}));
    EXPECT_EQ(store.loads, std::vector<int32_t>{4});
}

// A wrong kind of target clears the old one in both forms, while a wrong definition or store
// leaves the old one in place. The dbobj property takes only the MDBDB and the dbobj call only the
// CSVDB; the other kind is ignored without an alert.
TEST_F(DataDefineScript, WiringAcceptsTheRightKindsAndAlertsOnlyOnThePropertyForms)
{
    Run("def = new ScriptDataDefine; csv = new CSVDB; mdb = new MDBDB; obj = new DataTarget; other = new DataDesc;"
        "d = new ItemData;");
    ItemDataRW* d = Var<ItemDataRW>("d");
    ASSERT_NE(d, nullptr);
    // The item is expected to point at the members inside the script objects, so the comparisons
    // below are by address and would fail on a copy.
    const DataDefine* def = &Var<ScriptObjDataDefine>("def")->define;
    ObjDBIO* csv = &Var<CSVDB>("csv")->io;
    ObjDBIO* mdb = &Var<MDBDB>("mdb")->io;
    Item* obj = Var<DataTarget>("obj");
    // The rows run in order on one item, and each lists the whole state after its line, including
    // what earlier rows left. Moving or inserting a row changes what the later ones must expect.
    // For example, "d.dbobj = csv;" expects mdb because the row before set it.
    const struct
    {
        const char* script;
        const char* alert; // null: none
        Item* target;
        const DataDefine* definition;
        ObjDBIO* source;
    } cases[] = {
        {"d.DataObj = obj;", nullptr, obj, nullptr, nullptr},
        {"d.DataObj = 5;", "ai SetDatObj Err", nullptr, nullptr, nullptr},
        {"d.DataObj(obj);", nullptr, obj, nullptr, nullptr},
        {"d.DataObj(\"text\");", nullptr, nullptr, nullptr, nullptr},
        {"d.DataObj(obj); d.datadef = def;", nullptr, obj, def, nullptr},
        {"d.datadef = obj;", "ai SetDataDefine err", obj, def, nullptr},
        {"d.datadef(7);", nullptr, obj, def, nullptr},
        {"d.dbobj = mdb;", nullptr, obj, def, mdb},
        {"d.dbobj = csv;", nullptr, obj, def, mdb},
        {"d.dbobj(csv);", nullptr, obj, def, csv},
        {"d.dbobj(mdb);", nullptr, obj, def, csv},
        {"d.dbobj(other);", nullptr, obj, def, csv},
        {"d.dbobj = other;", nullptr, obj, def, csv},
    };
    for (const auto& c : cases)
    {
        // Drops the alerts of the previous row, so the count of one below belongs to this script
        // line alone.
        hooks.Reset();
        Run(c.script);
        if (c.alert)
        {
            ASSERT_EQ(hooks.boxes.size(), 1u) << c.script;
            EXPECT_EQ(hooks.boxes[0], c.alert) << c.script;
        }
        else
        {
            EXPECT_TRUE(hooks.boxes.empty()) << c.script << ": " << (hooks.boxes.empty() ? "" : hooks.boxes[0]);
        }
        EXPECT_EQ(d->Target(), c.target) << c.script;
        EXPECT_EQ(d->definition, c.definition) << c.script;
        EXPECT_EQ(d->source, c.source) << c.script;
    }
    Run("d.dataid = 12;");
    EXPECT_EQ(d->dataId, 12);
    // The call form also takes text and turns it into a number: "34" becomes 34.
    Run("d.dataid(\"34\");");
    EXPECT_EQ(d->dataId, 34);
}

// Covers two incomplete states, no store and no definition, then a store alone. In both the C++
// calls answer false, and the target is not written.
TEST_F(DataDefineScript, LoadAndSaveWithoutAStoreOrDefinitionDoNothingAndAnswerOk)
{
    Run("obj = new DataTarget; d = new ItemData; d.DataObj(obj);"
        "a = d.LoadData(); b = d.SaveData();");
    EXPECT_TRUE(Var<DataTarget>("obj")->writes.empty());
    ItemDataRW* d = Var<ItemDataRW>("d");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->LoadData());
    EXPECT_FALSE(d->SaveData());
    // With a store but no definition the load must stop before Data_Load, which would have
    // dereferenced nothing useful and noted an id in loads.
    ListStore store;
    d->source = &store;
    EXPECT_FALSE(d->LoadData()) << "a store without a definition";
    EXPECT_TRUE(store.loads.empty());
}

// Pairs are split at ";" and each pair at its first ",", so "x,y,z" gives x and "y,z". Empty
// pieces are skipped. A piece without a comma or with an empty name fails, but pairs read before
// it stay, as "A,1;B" shows. Single quotes shield the ";" inside them and are removed, while a
// comma inside them still splits.
TEST_F(DataDefineScript, ConstraintTextsGiveTheirPairsOrTheNoteBox)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const struct
    {
        const char* text;
        Pairs pairs;
        bool fails;
    } cases[] = {
        {"Low,1;High,2", {{"Low", "1"}, {"High", "2"}}, false},
        {"Low,1;;High,2", {{"Low", "1"}, {"High", "2"}}, false},
        {",1", {}, true},
        {"A,1;B", {{"A", "1"}}, true},
        {"", {}, false},
        {"'a;b,c';x,y,z", {{"a;b", "c"}, {"x", "y,z"}}, false},
        {"\xD6\xD0,\xCE\xC4", {{"\xD6\xD0", "\xCE\xC4"}}, false},
    };
    Run("desc = new DataDesc;");
    DataDesc* desc = Var<DataDesc>("desc");
    ASSERT_NE(desc, nullptr);
    for (const auto& c : cases)
    {
        // Seeded with a stale pair, so the rows that expect an empty list prove that an assignment
        // clears the old pairs even when the text is empty or fails.
        desc->constraint.constraints = {{"old", "pair"}};
        hooks.Reset();
        Run(std::string("desc.constraints = \"") + c.text + "\";");
        EXPECT_EQ(desc->constraint.constraints, c.pairs) << c.text;
        if (c.fails)
        {
            ASSERT_EQ(hooks.boxes.size(), 1u) << c.text;
            EXPECT_EQ(hooks.boxes[0], NpcMindText(9));
            EXPECT_EQ(hooks.captions[0], "Note");
        }
        else
        {
            EXPECT_TRUE(hooks.boxes.empty()) << c.text;
        }
    }
    Run("desc.type = 3; desc.default = \"7\"; desc.min = \"0\"; desc.max = \"100\"; desc.step = \"5\";");
    EXPECT_EQ(desc->constraint.type, 3);
    EXPECT_EQ(desc->constraint.defaultValue, "7");
    // Joined with slashes so that values landing in each other's member would change the text.
    EXPECT_EQ(desc->constraint.min + "/" + desc->constraint.max + "/" + desc->constraint.step, "0/100/5");
    // One comparison covers four defaults: with one character each, "0001" means default, min and
    // max of 0 and a step of 1.
    const DataConstraint fresh;
    EXPECT_EQ(fresh.defaultValue + fresh.min + fresh.max + fresh.step, "0001");
}

// A Var field reads the script variable it names, the other types here read the property. The two
// fail differently: an unknown variable gives "Nil" and true, an unreadable or unknown property
// gives the field's default and false.
TEST_F(DataDefineScript, ValuesAreReadFromVariablesAndPropertiesOfTheTarget)
{
    Run("obj = new DataTarget; obj.hp = 40; d = new ItemData; d.DataObj(obj);");
    ItemDataRW* d = Var<ItemDataRW>("d");
    DataTarget* obj = Var<DataTarget>("obj");
    ASSERT_TRUE(d && obj);
    obj->speed = 17;
    obj->title = "guard";
    // Builds just the members that reading uses. Since "dflt" is the value of nothing on the
    // target, seeing it means the read fell back to the default.
    auto field = [](int32_t type, const char* property, const char* variable)
    {
        DataFieldDef f;
        f.type = type;
        f.property = property;
        f.variable = variable;
        f.defaultValue = "dflt";
        return f;
    };
    const struct
    {
        DataFieldDef f;
        const char* value;
        bool ok;
    } cases[] = {
        {field(DATA_FIELD_VAR, "", "hp"), "40", true},
        {field(DATA_FIELD_VAR, "", "missing"), "Nil", true},
        {field(DATA_FIELD_INT32, "speed", ""), "17", true},
        {field(DATA_FIELD_STRING, "title", ""), "guard", true},
        {field(DATA_FIELD_TEXT, "title", ""), "guard", true},
        {field(DATA_FIELD_FLOAT, "locked", ""), "dflt", false},
        {field(DATA_FIELD_INT32, "nosuch", ""), "dflt", false},
    };
    for (const auto& c : cases)
    {
        // Starts from "before", so a value that was never assigned can be told from one that was
        // read or defaulted.
        DataFieldValue v{&c.f, "before"};
        EXPECT_EQ(d->Obj_GetValue(v), c.ok) << c.f.property << c.f.variable;
        EXPECT_EQ(v.value, c.value) << c.f.property << c.f.variable;
    }
    // Without a field, or without a target as below, the value stays untouched. This differs from
    // a property that cannot be read, where the default is filled in.
    DataFieldValue noField{nullptr, "before"};
    EXPECT_FALSE(d->Obj_GetValue(noField));
    EXPECT_EQ(noField.value, "before");
    Run("d2 = new ItemData;");
    DataFieldDef f = field(DATA_FIELD_VAR, "", "hp");
    DataFieldValue untargeted{&f, "before"};
    EXPECT_FALSE(Var<ItemDataRW>("d2")->Obj_GetValue(untargeted));
    EXPECT_EQ(untargeted.value, "before");
}

// Covers a Var write, a property write and a write to a property that refuses it. The last answers
// false whatever debugai holds; the variable decides only about the log line.
TEST_F(DataDefineScript, ValuesAreWrittenAndAFailedWriteIsLoggedOnlyWhileDebugaiIsOn)
{
    Run("obj = new DataTarget; d = new ItemData; d.DataObj(obj); d.dataid(8);");
    ItemDataRW* d = Var<ItemDataRW>("d");
    DataTarget* obj = Var<DataTarget>("obj");
    ASSERT_TRUE(d && obj);
    DataFieldDef var;
    var.type = DATA_FIELD_VAR;
    var.variable = "hp";
    DataFieldValue v{&var, "55"};
    EXPECT_TRUE(d->Obj_SetValue(v));
    // The script never set hp, so the write itself has created the variable on the target.
    EXPECT_EQ(std::string(obj->getOwnVar("hp")->to_string()), "55");
    DataFieldDef prop;
    prop.type = DATA_FIELD_INT32;
    prop.property = "speed";
    DataFieldValue p{&prop, "23"};
    EXPECT_TRUE(d->Obj_SetValue(p));
    EXPECT_EQ(obj->speed, 23);

    DataFieldDef locked;
    locked.type = DATA_FIELD_STRING;
    locked.property = "locked";
    // Built from the data id 8 set in the script, the property and the refused value; changing one
    // of those means changing this text.
    const std::string line = "给数据id为8的对象设置属性：locked=x的时候发生错误";
    // debugai keeps its value from row to row, so the row with an empty setup has to come first to
    // test the variable unset. The text "2" counts as on, while 0 and -1 count as off.
    const struct
    {
        const char* setup;
        bool logged;
    } cases[] = {
        {"", false},
        {"debugai = 0;", false},
        {"debugai = 1;", true},
        {"debugai = \"2\";", true},
        {"debugai = -1;", false},
    };
    for (const auto& c : cases)
    {
        Run(c.setup);
        hooks.Reset();
        DataFieldValue x{&locked, "x"};
        EXPECT_FALSE(d->Obj_SetValue(x)) << c.setup;
        EXPECT_EQ(hooks.Logged(line), c.logged) << c.setup;
        // The number of lines is checked as well as the text, so an additional, different line
        // would fail too.
        EXPECT_EQ(hooks.logs.size(), c.logged ? 1u : 0u) << c.setup;
    }
}

TEST_F(DataDefineScript, ADeletedTargetIsNoTarget)
{
    Run("obj = new DataTarget; d = new ItemData; d.DataObj(obj);");
    ItemDataRW* d = Var<ItemDataRW>("d");
    ASSERT_NE(d->Target(), nullptr);
    // The script deletes the target and drops its own variable; the item was not told, yet
    // Target() has to answer null from here on.
    Run("obj.del(); obj = 0;");
    EXPECT_EQ(d->Target(), nullptr);
    DataFieldDef var;
    var.type = DATA_FIELD_VAR;
    var.variable = "hp";
    DataFieldValue v{&var, "1"};
    EXPECT_FALSE(d->Obj_SetValue(v));
}

TEST_F(DataDefineScript, ADeletedItemLetsItsDefinitionAndStoreGo)
{
    Run("def = new ScriptDataDefine; csv = new CSVDB; obj = new DataTarget;"
        "d = new ItemData; d.DataObj(obj); d.datadef(def); d.dbobj(csv);");
    // Held by a script reference because the item's members are read after d.del(), when a plain
    // pointer might no longer be valid.
    script::VREFT<ItemDataRW> d(Var<ItemDataRW>("d"));
    ASSERT_TRUE(d && d->definition && d->source);
    Run("d.del();");
    // The definition, store and target are still held by the script, so the nulls come from the
    // item letting go, not from those objects ending.
    EXPECT_EQ(d->Target(), nullptr);
    EXPECT_EQ(d->definition, nullptr);
    EXPECT_EQ(d->source, nullptr);
    EXPECT_FALSE(d->LoadData());
}

// Items answer the event by loading but do not claim it, so it reaches the next one. The item
// "bare" has neither store nor definition and gets the event without adding a load.
TEST_F(DataDefineScript, TheDataChangedEventLoadsEveryItemBelowTheWindowAndGoesOn)
{
    Run("def = new ScriptDataDefine; def.AddDataDef(0, \"s\", \"Int32\", \"speed\", \"\", \"\");"
        "a = new DataTarget; b = new DataTarget;"
        "da = new ItemData; da.DataObj(a); da.datadef(def); da.dataid(1);"
        "db = new ItemData; db.DataObj(b); db.datadef(def); db.dataid(2);"
        "bare = new ItemData;");
    ListStore store;
    // Both items share one store, so its list of ids shows the order in which the event reached
    // them: 1, then 2.
    Var<ItemDataRW>("da")->source = &store;
    Var<ItemDataRW>("db")->source = &store;
    Event e(DataChangedEventId(), 0, 0);
    EXPECT_FALSE(window->outEventToChild(&e, true, false)) << "no item takes the event";
    EXPECT_EQ(store.loads, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Var<DataTarget>("a")->writes, std::vector<std::string>{"speed=v0"});
    EXPECT_EQ(Var<DataTarget>("b")->writes, std::vector<std::string>{"speed=v0"});
    Event other(Event::ONLYID(), 0, 0);
    window->outEventToChild(&other, true, false);
    EXPECT_EQ(store.loads.size(), 2u) << "another event loads nothing";
}

// Uses one field of each outcome: a readable property, a script variable and a property that
// cannot be read.
TEST_F(DataDefineScript, SaveDataHandsTheTargetsValuesToTheStore)
{
    Run("def = new ScriptDataDefine; def.AddDataDef(0, \"s\", \"Int32\", \"speed\", \"\", \"\");"
        "def.AddDataDef(1, \"h\", \"Var\", \"\", \"hp\", \"\");"
        "def.AddDataDef(2, \"l\", \"Int32\", \"locked\", \"\", \"5\");"
        "obj = new DataTarget; obj.hp = 3; d = new ItemData; d.DataObj(obj); d.datadef(def); d.dataid(6);");
    Var<DataTarget>("obj")->speed = 2;
    ListStore store;
    Var<ItemDataRW>("d")->source = &store;
    Run("r = d.SaveData();");
    // The 6 is the item's data id. The locked field arrives as its default 5 with a false answer,
    // hence the "!", and the store receives it all the same.
    EXPECT_EQ(store.saved, (std::vector<std::string>{"6:s=2", "6:h=3", "6:l=5!"}));
}
} // namespace
