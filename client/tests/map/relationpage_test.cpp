// The relation items through the runtime: a gml page declares the state
// database's keys and relations with DbSetting and applies them to two
// role databases (tests/fixtures/relationstate.sql as a001user.mdb and
// a120user.mdb, read through DocStore), then looks into them with
// DbRelationTest and DbFill. Alerts are seen through the message-box hook;
// the act download script is written in the work folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mapworld.h"
#include "scrivomembers.h"

namespace
{
using namespace mapworld;

// The page's text items: what they were given to show.
class Label : public Item
{
    LUMO_SCRIPT_CLASS(Label, "Label", Item, Item)
    SCRIVO_MEMBER_TABLE(Label, Item)

public:
    // A null text is kept as an empty string, because a std::string must not be assigned from a
    // null pointer.
    void setSrc(const char* text) override { shown = text ? text : ""; }
    std::string shown;
};
} // namespace

const script::MemberTable& Label::scriptMemberTable()
{
    // The table is built on the first call and lives until the process ends, so the returned
    // reference stays valid.
    static const script::MemberTable t = script::MemberTable::make<Label, Item>({});
    return t;
}

namespace
{
std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so a script that was not written shows
    // up as a failed comparison. Binary mode keeps the line ends as they are on disk.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RelationPage : public MapTree
{
protected:
    static void SetUpTestSuite()
    {
        MapTree::SetUpTestSuite();
        script::ScrivoObject::addClass("Label", new Label());
        // The initialiser of a static local runs once per process, so the databases are copied a
        // single time, over whatever an earlier run left. Changes a test makes to them are
        // therefore seen by the tests after it.
        static const bool copied = []
        {
            for (const char* db : {"a001user.mdb", "a120user.mdb"})
                std::filesystem::copy_file(std::string(KSC_MAP_FIXTURES) + db, world().data + db,
                                           std::filesystem::copy_options::overwrite_existing);
            return true;
        }();
        (void)copied;
    }
    void SetUp() override
    {
        MapTree::SetUp();
        // The current folder belongs to the whole process. It is remembered here and put back in
        // TearDown, so that other suites do not run in the work folder.
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(world().work);
        page = new Item();
        page->setParent(windowA.get(), nullptr);
        static bool applied = false;
        std::string text = "var DATA = \"" + world().data + "\";\n";
        text += R"(
var nameText = new Label; nameText.name = "FieldnameText";
var dataText = new Label; dataText.name = "FielddataText";
var test = new DbRelationTest { var num = -1; void SetNum(n) { num = n; } };
var fill = new DbFill { var got = ""; void SetValue(t, d) { got = got + d + "=" + t + ";"; } void SetValueEnd() { got = got + "end"; } };
var set = new DbSetting;
set.SetAdoDbPath(DATA);
set.SetRowKey("statedef", 0, 1);
set.SetRowKey("attdef", 14, 1);
set.SetRowKey("attcond", 0, 1);
set.SetRowKey("hitcond", 2, 1);
set.SetRelation("attcond", "attdef", 0, "attcond", 2);
set.SetRelation("statehitcondition", "statedef", 0, "hitcond", 1);
set.SetRelateSum("statehits2", "statehitcondition");
)";
        // The relations are the process's: declared once.
        if (!applied)
            text += "set.ApplyMdb(\"a001user.mdb,a120user.mdb\");\n";
        // The page is new for each test, so its items and keys are declared again, while
        // "ApplyMdb" is added to the text only the first time. The flag is set after the text was
        // put together, otherwise the first page would leave the call out too.
        applied = true;
        page->scripttxt(text.c_str(), "relations.gml");
        test = dynamic_cast<Item*>(page->getObjectOfValue("test"));
        fill = dynamic_cast<Item*>(page->getObjectOfValue("fill"));
        ASSERT_NE(test.get(), nullptr);
        ASSERT_NE(fill.get(), nullptr);
        // Drops alerts raised while the page was set up.
        boxes.clear();
    }
    void TearDown() override
    {
        std::filesystem::current_path(oldDir);
        // The references are let go before the base class takes the tree down.
        test = nullptr;
        fill = nullptr;
        page = nullptr;
        MapTree::TearDown();
    }
    // Runs the page's code and answers the method call's alerts.
    std::vector<std::string> alerts(const std::string& code)
    {
        // Clearing first means that the answer holds just the alerts of this code, in the order
        // they were raised.
        boxes.clear();
        page->lml(code.c_str());
        std::vector<std::string> out;
        for (const auto& b : boxes)
            out.push_back(b.text);
        return out;
    }
    std::string text(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string("<none>");
    }

    std::filesystem::path oldDir;
    script::VREFT<Item> page;
    script::VREFT<Item> test;
    script::VREFT<Item> fill;
};

TEST_F(RelationPage, RelationsNeedALocatedRowAndShowTheirRowsByIndex)
{
    using V = std::vector<std::string>;
    // The calls build on each other: a source row must be located first, then a relation chosen,
    // and only then can related rows be shown. Before that, both calls ask for the source row to
    // be located again. A failed search for key 99 does not stop the later one for key 1.
    EXPECT_EQ(alerts("test.SetRelation(\"statehitcondition\");"), V{"重新定位源记录"});
    EXPECT_EQ(alerts("test.ShowRelatedRows(0, 6);"), V{"重新定位源记录"});
    EXPECT_EQ(alerts("test.SetOrigDbrow(\"a001user.mdb\", \"statedef\", 0, 99);"), V{"找不到指定的记录!"});
    EXPECT_EQ(alerts("test.SetOrigDbrow(\"a001user.mdb\", \"statedef\", 0, 1);"), V{"源记录定位成功!"});
    EXPECT_EQ(alerts("test.SetRelation(\"statehitcondition\");"), V{"根据关联找到3条相应的记录"});
    // Three rows were found, so the valid indexes are 0 to 2; 3 and -1 lie just outside on either
    // side.
    EXPECT_EQ(alerts("test.ShowRelatedRows(3, 6);"), V{"指定的序号越界!"});
    EXPECT_EQ(alerts("test.ShowRelatedRows(-1, 6);"), V{"指定的序号越界!"});
    EXPECT_EQ(alerts("test.ShowRelatedRows(0, 6);"), V{"刷新完毕!"});
    auto* name = dynamic_cast<Label*>(page->getObjectOfValue("nameText"));
    auto* data = dynamic_cast<Label*>(page->getObjectOfValue("dataText"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(data, nullptr);
    // Column 6 of the first related row reaches the two labels by their item names: the field's
    // name goes to "FieldnameText" and its value to "FielddataText".
    EXPECT_EQ(name->shown, "res1");
    EXPECT_EQ(data->shown, "fall");
    // State 3 has no hit conditions.
    EXPECT_EQ(alerts("test.SetstateOrigDbrow(\"a001user.mdb\", 3); test.SetRelation(\"statehitcondition\");"),
              (V{"源记录定位成功!", "根据指定的关系在目标表中找不到关联的记录"}));
}

TEST_F(RelationPage, FieldsOfTheSourceRowAreChanged)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(alerts("test.ChgOrigDbrowDt(3, 0, 42);"), V{"重新定位源记录"});
    // The alerts of this call are not looked at; it only locates state 2 for the changes below.
    alerts("test.SetstateOrigDbrow(\"a001user.mdb\", 2);");
    EXPECT_EQ(alerts("test.ChgOrigDbrowDt(3, 0, 42);"), V{"将第3个字段 c3  修改为42"});
    EXPECT_EQ(alerts("test.ChgOrigDbrowDt(11, 1, \"walk\");"), V{"将第11个字段  act 修改为walk"});
    // The row is read again through its own CDBRow, which shows that 42 reached the data and not
    // just the alert. Field 3 is then set to 8, so that 42 is not left for later tests.
    int32_t key = 2;
    TBDATA::CDBRow row("a001user.mdb", "statedef", 0, &key, 0);
    ASSERT_TRUE(row.IsReady());
    EXPECT_EQ(row.GetInt(3), 42);
    row.SetInt(3, 8);
}

TEST_F(RelationPage, HitResultAlertsTheResultsTheAttacksConditionsMeet)
{
    using V = std::vector<std::string>;
    // One call raises an alert for each result pair that is met, here two, and their order is
    // checked as well.
    EXPECT_EQ(alerts("test.Hit_Result(\"a001user.mdb\", 4001, \"a001user.mdb\", 1);"),
              (V{"resultstr1=fall,resultstr2=stun", "resultstr1=push,resultstr2=back"}));
    EXPECT_EQ(alerts("test.Hit_Result(\"a001user.mdb\", 4009, \"a001user.mdb\", 1);"), V{"找不到攻击方指定的记录!"});
    EXPECT_EQ(alerts("test.Hit_Result(\"a001user.mdb\", 4002, \"a001user.mdb\", 1);"),
              V{"攻击方根据指定的关系在目标表中找不到关联的记录"});
    // State 77 does not exist, while state 3 below exists but has no hit conditions. The two give
    // different alerts, and their wording differs from the alerts for the attacking side.
    EXPECT_EQ(alerts("test.Hit_Result(\"a001user.mdb\", 4001, \"a001user.mdb\", 77);"), V{"找不到被攻击方指定的记录!"});
    EXPECT_EQ(alerts("test.Hit_Result(\"a001user.mdb\", 4001, \"a001user.mdb\", 3);"),
              V{"被攻击方根据指定的关系在目标表中找不到关联的记录"});
}

TEST_F(RelationPage, TheActDownloadScriptIsWrittenBesideThePage)
{
    using V = std::vector<std::string>;
    // Removes a script left by an earlier run, so that the text read below must come from this
    // call.
    std::filesystem::remove(world().work + "a001.gml");
    EXPECT_TRUE(alerts("r = test.TraversalDBTable(\"a001user.mdb\");").empty());
    const std::string lines = "loadbythread(\"$$/user/a02run01.k3a\", \"OnDownLoadEnd\");\n"
                              "loadbythread(\"$$/user/a02fx01.k3a\", \"OnDownLoadEnd\");\n"
                              "loadbythread(\"$$/user/a02hit02.k3a\", \"OnDownLoadEnd\");\n";
    // The file starts with the count line, but the returned text holds the load lines alone. The
    // same count, 3, is handed to the page's "SetNum".
    EXPECT_EQ(readFile(world().work + "a001.gml"), "needdowncount += 3\n" + lines);
    EXPECT_EQ(text(page.get(), "r"), lines);
    EXPECT_EQ(text(test.get(), "num"), "3");

    alerts("test.TraversalDBTable(\"a120user.mdb\");");
    // The script takes its name from the first four characters of the database name:
    // "a120user.mdb" gives "a120.gml".
    const std::string big = readFile(world().work + "a120.gml");
    EXPECT_NE(big.find("\"$$/user/a120usrun01.k3a\""), std::string::npos) << big;

    for (const char* bad : {"a.md", "a001user", "../a001user.mdb", "x/a001user.mdb"})
        EXPECT_EQ(alerts(std::string("test.TraversalDBTable(\"") + bad + "\");"), V{"数据库名输入错误"}) << bad;
}

TEST_F(RelationPage, DbFillHandsOnTheFieldOfEachDatabase)
{
    page->lml("fill.LoadUserArray(\"a001user.mdb,a120user.mdb,none.mdb\", \"statedef\", 0, 1, 16); fill.ShowValue();");
    // "none.mdb" adds no entry and does not stop the run, and "SetValueEnd" comes once after the
    // last value.
    EXPECT_EQ(text(fill.get(), "got"), "a001user=fx01.k3a;a120user=fx01.k3a;end");
    EXPECT_TRUE(fill->script_callfunc(script::ScrivoObject::hascord("LoadUserArray", -1),
                                      script::ARGS("a001user.mdb"), nullptr)
                    .isError());
    // Four arguments are still one short of the five used above, and the call must answer an error
    // just as it does with one.
    script::ARGS four("a001user.mdb");
    four.add("statedef");
    four.add(0L);
    four.add(1L);
    EXPECT_TRUE(
        fill->script_callfunc(script::ScrivoObject::hascord("LoadUserArray", -1), four, nullptr).isError());
}
} // namespace
