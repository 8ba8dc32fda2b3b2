// The command executor on a small tree, writing to a test data list that
// keeps its rows by key: moving to children (null ones skipped) and parents,
// listing, running script text with commas, clearing, unknown and empty
// commands, and a list that is no data list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cmdexe.h"
#include "gameevents.h"

namespace
{
// A data list as the executor sees it: "AddData" (key, text) and "DelData"
// (key).
class TestListUi : public Item
{
    LUMO_SCRIPT_CLASS(TestListUi, "UIListUI", Item, Item)
    SCRIVO_MEMBER_TABLE(TestListUi, Item)

public:
    std::vector<std::pair<int, std::string>> rows;
};

const script::MemberTable& TestListUi::scriptMemberTable()
{
    using M = script::Members<TestListUi>;
    static const script::MemberTable t = script::MemberTable::make<TestListUi, Item>({
        M::method("AddData",
                  [](TestListUi& l, script::MemberArgs& a)
                  {
                      l.rows.emplace_back(static_cast<int>(a.toLong(0)), std::string(a.text(1)));
                      return script::Ret::ok();
                  }),
        M::method("DelData",
                  [](TestListUi& l, script::MemberArgs& a)
                  {
                      const int key = static_cast<int>(a.toLong(0));
                      for (auto it = l.rows.end(); it != l.rows.begin();)
                          if ((--it)->first == key)
                          {
                              l.rows.erase(it);
                              break;
                          }
                      return script::Ret::ok();
                  }),
    });
    return t;
}

std::vector<std::string> Texts(const TestListUi* l)
{
    std::vector<std::string> out;
    for (const auto& [key, text] : l->rows)
        out.push_back(text);
    return out;
}

class Console : public gameevents::Tree
{
protected:
    void SetUp() override
    {
        Tree::SetUp();
        root = Add(new Item(), nullptr, "root");
        list = Add(new TestListUi(), nullptr, "out");
        exe = Add(new CmdExe(), root, "exe");
        Frame();
        script::ARGS a(static_cast<script::ScriptObject*>(list));
        exe->script_callfunc(script::idOf("setlistui"), a, nullptr);
        ASSERT_EQ(exe->get_ListUi(), list);
    }
    void Run(const std::string& line) { exe->lml(("RunCmd(\"" + line + "\");").c_str()); }
    Item* Current() { return exe->get_Current().object.get(); }

    Item* root = nullptr;
    TestListUi* list = nullptr;
    CmdExe* exe = nullptr;
};
} // namespace

TEST_F(Console, ListWritesTheEchoAndARowPerChildWithNAForMissingNames)
{
    // The executor starts at its parent, which holds it and two more.
    Item* named = Add(new Item(), root, "hp bar");
    script::VREFT<Item> unnamed(root->__NEW(__FILE__, __LINE__, "item", root, true));
    (void)named;
    Run("list");
    const std::vector<std::string> rows = Texts(list);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "list");
    EXPECT_EQ(rows[1], "0 \texe \tNA");
    EXPECT_EQ(rows[2], "1 \thp bar \tNA");
    // The class as the engine recorded it at the creation.
    EXPECT_EQ(rows[3], std::string("2 \tNA \t") + unnamed->getLmlClassName());
    EXPECT_NE(std::string(unnamed->getLmlClassName()), "");
    for (size_t i = 0; i < list->rows.size(); ++i)
        EXPECT_EQ(list->rows[i].first, static_cast<int>(i));
}

TEST_F(Console, ToObjSkipsNullChildrenAndKeepsTheNodeForAMissingOne)
{
    Item* a = Add(new Item(), root, "A");
    Item* gone = Add(new Item(), root, "gone");
    Item* b = Add(new Item(), root, "B");
    gone->del();
    (void)a;
    // Children now: exe, A, B (the deleted one left a null slot or none).
    Run("toobj,2");
    EXPECT_EQ(Current(), b);
    Run("toobj,7");
    EXPECT_EQ(Current(), b);
    Run("toparent");
    EXPECT_EQ(Current(), root);
    Run("toobj, 1x");
    EXPECT_EQ(Current(), a);
    // "toobj" alone reads "toobj" as its number: 0, a childless item keeps.
    Run("toobj");
    EXPECT_EQ(Current(), a);
}

TEST_F(Console, ToParentAtTheRootGivesAnEmptyNodeThatListsNothing)
{
    Run("toparent");
    EXPECT_EQ(Current(), window.get());
    Run("toparent");
    EXPECT_EQ(Current(), screen.get());
    Run("toparent");
    EXPECT_EQ(Current(), nullptr);
    list->rows.clear();
    Run("list");
    EXPECT_EQ(Texts(list), std::vector<std::string>{"list"});
    Run("toparent");
    EXPECT_EQ(Current(), nullptr);
    // "fun" without a current item runs nothing.
    Run("fun,ran = 1;");
    EXPECT_EQ(exe->getOwnVar("ran"), nullptr);
}

TEST_F(Console, FunRunsTheWholeTextCommasIncludedOnTheCurrentItem)
{
    Run("fun,var a=1; var b=2; var c=[a,b];");
    script::VREF a = root->getOwnVar("a"), b = root->getOwnVar("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->to_long(), 1);
    EXPECT_EQ(b->to_long(), 2);
    EXPECT_EQ(Texts(list), std::vector<std::string>{"fun,var a=1; var b=2; var c=[a,b];"});
}

TEST_F(Console, KeysKeepCountingAfterClear)
{
    Run("list");
    const int before = exe->get_RowKey();
    ASSERT_EQ(before, 2);
    Run("clear");
    EXPECT_TRUE(list->rows.empty());
    Run("list");
    ASSERT_EQ(list->rows.size(), 2u);
    // The echo of "clear" took a key too.
    EXPECT_EQ(list->rows[0].first, before + 1);
    EXPECT_EQ(list->rows[1].first, before + 2);
}

TEST_F(Console, UnknownAndEmptyCommandsAreAnswered)
{
    Run("");
    Run("LIST");
    Run("selbyname,x");
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"", "不认识的命令", "LIST", "不认识的命令", "selbyname,x"}));
}

TEST_F(Console, LongNamesFitTheirRows)
{
    const std::string name(3000, 'n');
    Add(new Item(), root, name.c_str());
    Run("list");
    ASSERT_EQ(list->rows.size(), 3u);
    EXPECT_EQ(list->rows[2].second, "1 \t" + name + " \tNA");
}

TEST_F(Console, WithoutADataListCommandsStillMoveAndRun)
{
    script::ARGS a(static_cast<script::ScriptObject*>(root));
    exe->script_callfunc(script::idOf("setlistui"), a, nullptr);
    EXPECT_EQ(exe->get_ListUi(), nullptr);
    list->rows.clear();
    Run("list");
    Run("fun,var seen = 5;");
    Run("nonsense");
    EXPECT_TRUE(list->rows.empty());
    ASSERT_TRUE(root->getOwnVar("seen"));
    EXPECT_EQ(root->getOwnVar("seen")->to_long(), 5);
    // Missing arguments do nothing and answer OK.
    EXPECT_EQ(exe->script_callfunc(script::idOf("RunCmd"), script::Argument(), nullptr).state(),
              script::CFUNRESULT::OK);
    EXPECT_EQ(exe->script_callfunc(script::idOf("setlistui"), script::Argument(), nullptr).state(),
              script::CFUNRESULT::OK);
}
