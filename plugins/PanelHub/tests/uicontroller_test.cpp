// The UI controller through the script engine: pages switched and dialogs
// popped up as the "UI" and "DIALOG" tables say, and user requests written
// into request rows and announced.
#include <string>
#include <vector>

#include "lumofile.h"
#include "window.h"
#include "panelhubtest.h"
#include "scriptvalue.h"

using namespace panelhubtest;

namespace
{
// The pages the "UI" rows name, as memory files.
void definePages()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    File pages;
    const std::string main = "var shown = 'main';";
    const std::string other = "var shown = 'other';";
    pages.createFileByPointBuf("panelhub_main.gml", main.data(), int(main.size()));
    pages.createFileByPointBuf("panelhub_main_other.gml", other.data(), int(other.size()));
}

class UIControllerTest : public PanelTest
{
protected:
    void SetUp() override
    {
        // The runtime's own classes (Item among them), as a window's start
        // registers them.
        InitAllClass(nullptr);
        PanelTest::SetUp();
        definePages();
        run("class PanelHubDlg Item { var opened = -1; void PanelHubDlg(id) { opened = id; } }\n"
            "var ui = new UIController;");
        // The page's items sit deeper in the window than the controller.
        Item* panel = unit(windowA.get(), "panel");
        unit(panel, "stage", "stage");
        Item* dock = unit(panel, "dock", "dock");
        unit(dock, "old1");
        unit(dock, "old2");
    }
    std::string shown()
    {
        Item* stage = windowA->find("stage", 1000);
        VREF v = stage ? stage->getVar("shown") : VREF();
        return v ? std::string(v->to_string()) : std::string();
    }
    int dockChildren()
    {
        Item* dock = windowA->find("dock", 1000);
        EXPECT_NE(dock, nullptr);
        return int(live(dock).size());
    }
    // The children not deleted (deletion takes them out of the list later).
    static std::vector<Item*> live(Item* item)
    {
        std::vector<Item*> out;
        for (int i = 0; item && item->getChild() && i < item->getChild()->size(); ++i)
            if (Item* c = (*item)[i]; c && !c->isDestroyed())
                out.push_back(c);
        return out;
    }
};

TEST_F(UIControllerTest, NothingLoadsBeforeADatabaseIsNamed)
{
    run("ui.LoadUI('main'); ui.LoadDLG(7);");
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(dockChildren(), 2);
}

TEST_F(UIControllerTest, LoadUILoadsThePageOfItsRowIntoTheNamedItem)
{
    run("ui.SetDbFilename('panelhub.mdb'); ui.LoadUI('nosuchui'); ui.LoadUI('lost');");
    EXPECT_EQ(shown(), "");
    run("ui.LoadUI('main');");
    EXPECT_EQ(shown(), "main");
}

TEST_F(UIControllerTest, SetRowKeyAlsoNamesTheDatabase)
{
    run("ui.SetRowKey('panelhub_other.mdb', 'UI', 0, 0); ui.LoadUI('main');");
    EXPECT_EQ(shown(), "other");
}

TEST_F(UIControllerTest, LoadDLGReplacesTheContainersChildrenWithTheDialog)
{
    run("ui.SetDbFilename('panelhub.mdb'); ui.LoadDLG(99);");
    EXPECT_EQ(dockChildren(), 2); // no such row: untouched
    run("ui.LoadDLG(7);");
    ASSERT_EQ(dockChildren(), 1);
    Item* dialog = live(windowA->find("dock", 1000))[0];
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->getLmlClassName(), "PanelHubDlg");
    VREF opened = dialog->getVar("opened");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->to_long(), 7);
    // A class that is not registered leaves the container empty.
    run("ui.LoadDLG(8);");
    EXPECT_EQ(dockChildren(), 0);
}

TEST_F(UIControllerTest, UserRequestWritesTheParametersAndCountsTheCalls)
{
    const int before = requestRow("buy")->GetInt(3);
    run("ui.UserRequest('panelhub.mdb', 'requests', 'buy', 'sword,2');");
    run("ui.UserRequest('panelhub.mdb', 'requests', 'buy', 'sword,2');");
    xref<TBDATA::CDBRow> row = requestRow("buy");
    EXPECT_STREQ(row->GetString(2), "sword,2");
    EXPECT_EQ(row->GetInt(3), before + 2);
    const std::string line = "函数名称(Function):buy , 函数参数(szParams):sword,2 调用计数(Counter):" +
                             std::to_string(before + 1) + "\n";
    EXPECT_EQ(traceCount(line), 2u); // levelled and plain
}

TEST_F(UIControllerTest, UserRequestForAMissingRowOnlyTraces)
{
    const int before = requestRow("sell")->GetInt(3);
    run("ui.UserRequest('panelhub.mdb', 'requests', 'nosuchfn', 'x');");
    EXPECT_EQ(traceCount("UserRequest() 找不到数据 dbname:panelhub.mdb tbname:requests\n"), 2u);
    EXPECT_EQ(requestRow("sell")->GetInt(3), before);
}

TEST_F(UIControllerTest, AWrongArgumentCountIsAnErrorAndChangesNothing)
{
    VREF ui = windowA->getVar("ui");
    ASSERT_TRUE(ui);
    auto* object = static_cast<script::ScrivoObject*>(ui.get());
    const struct
    {
        const char* method;
        int count;
    } cases[] = {{"LoadUI", 2}, {"LoadDLG", 0}, {"UserRequest", 3}, {"SetRowKey", 2}, {"SetAdoDbPath", 0},
                 {"SetDbFilename", 2}};
    for (const auto& c : cases)
    {
        script::ARGS args;
        for (int i = 0; i < c.count; ++i)
            args.add("panelhub.mdb");
        EXPECT_TRUE(object->fun(c.method, args).isError()) << c.method;
    }
    run("ui.LoadUI('main');");
    EXPECT_EQ(shown(), ""); // no database was named
}
} // namespace
