// The operation list through gml: a page's "Ops" class derived from OPList
// records the procedures the item runs, "Btn" items below it record the
// buttons' calls, and the item reads its rows from a012user.mdb (tests/
// fixtures/oplist_a012user.sql) through DocStore. The window translates a
// text key by putting "x" before it ("nokey" has no translation, so an
// empty text). The client settings file lives one folder above the world's
// runtime folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/user/oplist/oplist.h"
#include "gamelib/config/myconfig.h"
#include "lumofile.h"
#include "scripttree.h"
#include "scriptvalue.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace
{
constexpr char kUserDb[] = "a012user.mdb";

struct World
{
    std::string root; // ends in '/'
    std::string runtime;
};

// Made on first use, removed at exit.
const World& world()
{
    static const World w = []
    {
        World made;
        made.root =
            (std::filesystem::temp_directory_path() / ("ksc-oplist-" + std::to_string(getpid()))).string() +
            "/";
        made.runtime = made.root + "runtime/";
        const std::string data = made.root + "Data/";
        std::filesystem::remove_all(made.root);
        std::filesystem::create_directories(made.runtime);
        std::filesystem::create_directories(data);
        std::filesystem::copy_file(std::string(KSC_OPLIST_FIXTURES) + kUserDb, data + kUserDb);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return made;
        set->SetAdoDbPath(data.c_str());
        tbdatafixture::defineDatabase(kUserDb);
        set->SetRowKey(kUserDb, "OPList", 0, DBUSETYPE_BUF);
        set->SetRowKey(kUserDb, "statedef", 0, DBUSETYPE_BUF);
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{made.root};
        return made;
    }();
    return w;
}

std::string settingsFile()
{
    return world().root + "ksconfig.dat";
}

constexpr char kPage[] = R"(
void TranslateLanguage(t) { if (t == "nokey") return; return "x" + t; }
class Ops OPList {
    var calls = "";
    void SetCommonType(t, n, i) { calls = calls + "Com(" + t + "," + n + "," + i + ");"; }
    void SetFightType(t, n, s, a, b) { calls = calls + "Fight(" + t + "," + n + "," + s + "," + a + "," + b + ");"; }
    void CurState(n) { calls = calls + "Cur(" + n + ");"; }
    void CommonTPEnd() { calls = calls + "End;"; }
    void SetDefIDEnd() { calls = calls + "DefEnd;"; }
};
class Btn Item {
    var calls = "";
    void SetOPImg(i) { calls = calls + "Img(" + i + ");"; }
    void Flash(s, v) { calls = calls + "Flash(" + s + "," + v + ");"; }
    void SetOPState() { calls = calls + "State(" + _curState + ");"; }
};
)";

class OPListTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        world();
        File::SetLumoDllPathForTest(world().runtime.c_str());
        Myconfig::DropInstance();
        std::filesystem::remove(settingsFile());
        ScriptTreeTest::SetUp();
        run(kPage);
    }
    void TearDown() override
    {
        ops = nullptr;
        ScriptTreeTest::TearDown();
        Myconfig::DropInstance();
        std::filesystem::remove(settingsFile());
    }
    // The list, with the buttons "xatk" and "xdef" below it.
    OPList* makeList(int type)
    {
        run("ops = new Ops; ops.SetOPLType(" + std::to_string(type) + ");");
        ops = object<OPList>("ops");
        EXPECT_NE(ops.get(), nullptr);
        if (ops)
            ops->lml("atkBtn = new Btn; atkBtn.name = \"xatk\"; defBtn = new Btn; defBtn.name = \"xdef\";");
        return ops.get();
    }
    // The procedures the script object ran since the last look.
    static std::string calls(Item* on)
    {
        if (!on)
            return "<none>";
        VREF v = on->lml("var c = calls; calls = \"\"; return c;", nullptr, true);
        return v ? std::string(v->to_string()) : "<none>";
    }
    Item* button(const char* name) { return ops ? ops->find(name, 5) : nullptr; }
    static std::string savedFile()
    {
        std::ifstream in(settingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int32_t savedState()
    {
        const std::string bytes = savedFile();
        if (bytes.size() != size_t(Myconfig::kFileSize))
            return -999;
        return ksc::readLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + 1412);
    }

    script::VREFT<OPList> ops;
};

TEST_F(OPListTest, TheUserDatabaseIsNamedFromTheDefinitionIdUpTo100)
{
    makeList(0);
    struct Case
    {
        int id;
        const char* db;
    } cases[] = {{1, "a001user.mdb"},    {12, "a012user.mdb"},   {3, "a003user.mdb"},
                 {100, "a0100user.mdb"}, {101, "a0100user.mdb"}, {5000, "a0100user.mdb"}};
    for (const Case& c : cases)
    {
        run("ops.SetDefId(" + std::to_string(c.id) + ");");
        EXPECT_EQ(ops->UserMdb(), c.db) << c.id;
        EXPECT_EQ(ops->DefId(), c.id) << c.id;
        // Without a list type nothing is filled, but the end is called.
        EXPECT_EQ(calls(ops.get()), "End;") << c.id;
    }
}

TEST_F(OPListTest, SetDefIdFillsTheCommonTypeOfTheListType)
{
    makeList(1);
    run("ops.SetDefId(12);");
    // Row 3 has no images; the images text is split without its empty piece.
    EXPECT_EQ(calls(ops.get()), "Com(101,xatk,ximg1,,img2);Com(101,xdef,ximg3);End;");
    EXPECT_EQ(calls(button("xatk")), "Img(ximg1);Img(img2);");
    EXPECT_EQ(calls(button("xdef")), "Img(ximg3);");
    EXPECT_EQ(num("ops.GetCurComType();"), 101);
    EXPECT_EQ(num("ops.GetOPLType();"), 1);

    makeList(2);
    run("ops.SetDefId(12);");
    EXPECT_EQ(calls(ops.get()), "Com(2,xrun,ximg4);End;");
    EXPECT_EQ(num("ops.GetCurComType();"), 2);
    // A missing database fills nothing.
    makeList(1);
    run("ops.SetDefId(1);");
    EXPECT_EQ(calls(ops.get()), "End;");
}

TEST_F(OPListTest, SetOPCommonTypeFillsTheTypeThenTheFightRows)
{
    makeList(0);
    run("ops.SetDefId(12);");
    calls(ops.get());
    run("ops.SetOPCommonType(7);");
    EXPECT_EQ(calls(ops.get()), "Com(7,xjump,ximg5);"
                                "Fight(101,xatk,ximg1,,img2,four,five);Fight(101,xdef,ximg3,,);"
                                "Fight(101,xbare,,,);DefEnd;");
    EXPECT_EQ(num("ops.GetCurComType();"), 7);
    // A key the window does not translate gives an empty name.
    run("ops.SetOPCommonType(8);");
    EXPECT_EQ(calls(ops.get()).substr(0, 16), "Com(8,,ximg6);Fi");
}

TEST_F(OPListTest, SetCurStateLightsTheFirstButtonWhoseStatesHoldIt)
{
    makeList(0);
    // Before a database is bound there is nothing to light.
    EXPECT_TRUE(ops->fun("SetCurState", script::ARGS(93L)).isError());
    run("ops.SetDefId(12);");
    calls(ops.get());
    struct Case
    {
        long state;
        bool ok;
        const char* list; // the list's procedures
        const char* atk;  // the button "xatk"'s
        const char* def;
    } cases[] = {
        {93, true, "Cur(xatk);", "Flash(93,3);", ""},
        {20, true, "Cur(xatk);", "Flash(20,5);", ""},
        {7, true, "Cur(xdef);", "", "Flash(7,9);"},
        // Row 3's button has no item: the list is told, nothing flashes.
        {5, true, "Cur(xbare);", "", ""},
        {9, false, "", "", ""},  // no row lists it
        {30, false, "", "", ""}, // listed, but no statedef row
    };
    for (const Case& c : cases)
    {
        const script::CFUNRESULT r = ops->fun("SetCurState", script::ARGS(c.state));
        EXPECT_EQ(r.isError(), !c.ok) << c.state;
        EXPECT_EQ(calls(ops.get()), c.list) << c.state;
        EXPECT_EQ(calls(button("xatk")), c.atk) << c.state;
        EXPECT_EQ(calls(button("xdef")), c.def) << c.state;
    }
    // Without the argument.
    EXPECT_TRUE(ops->fun("SetCurState", script::ARGS()).isError());
}

TEST(OPListStates, MatchStateListReadsEveryPieceAsAtoiDoes)
{
    struct Case
    {
        const char* list;
        int n;
        bool match;
    } cases[] = {
        {"1,93,20", 93, true}, {"1,93,20", 9, false}, {"1,93,20", 1, true},  {"1,93,20", 20, true},
        {"12,7,30", 7, true},  {"12,7,30", 30, true}, {"12,7,30", 3, false}, {"5,,6", 0, true},
        {"5,6", 0, false},     {"7", 7, true},        {"", 0, true},         {"8x,2", 8, true},
        {"-4,3", -4, true},    {"1,2,", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OPList::MatchStateList(c.list, c.n), c.match) << c.list << " " << c.n;
}

TEST_F(OPListTest, TheButtonStateGoesThroughTheSettingsRecord)
{
    // SetOPListState saves the record at once.
    makeList(0);
    run("ops.SetOPListState(6);");
    EXPECT_EQ(Myconfig::GetInstance()->m_iOPListState, 6);
    EXPECT_EQ(savedState(), 6);

    // Without "OPListBtn" a visible state is an error; 0 hides the list.
    EXPECT_TRUE(ops->fun("SetVisibleState", script::ARGS(1L)).isError());
    EXPECT_TRUE(ops->isVisible());
    EXPECT_FALSE(ops->fun("SetVisibleState", script::ARGS(0L)).isError());
    EXPECT_FALSE(ops->isVisible());

    // A list made while the button item exists gives it the saved state.
    run("stateBtn = new Btn; stateBtn.name = \"OPListBtn\";");
    Item* stateBtn = object<Item>("stateBtn");
    ASSERT_NE(stateBtn, nullptr);
    makeList(0);
    EXPECT_EQ(calls(stateBtn), "");
    // Its first frame.
    ops->update();
    EXPECT_EQ(calls(stateBtn), "State(6);");
    // A visible state restores it again; the list stays hidden.
    run("ops.SetVisibleState(0); stateBtn._curState = 2;");
    EXPECT_FALSE(ops->fun("SetVisibleState", script::ARGS(1L)).isError());
    EXPECT_EQ(calls(stateBtn), "State(6);");
    EXPECT_FALSE(ops->isVisible());

    // Deleting the list keeps the button's state, saved.
    run("stateBtn._curState = 11;");
    ops->del();
    EXPECT_EQ(Myconfig::GetInstance()->m_iOPListState, 11);
    EXPECT_EQ(savedState(), 11);
}
} // namespace
