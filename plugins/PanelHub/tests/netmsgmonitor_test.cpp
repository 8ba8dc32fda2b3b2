// The network message monitor through the script engine: whole-row updates
// of the watched table become script calls on the monitor's parent, with
// the row's parameters as text arguments.
#include <string>

#include "panelhubtest.h"
#include "window.h"

using namespace panelhubtest;

namespace
{
// Sets up a parent item rx with a NetMsgMonitor in its variable m. A test points the monitor at a
// table, writes a row with postMessage and compares rx.log with the calls it expects. The
// functions onDrop and onSwitch act on the monitor from inside the call it makes, which the tests
// on deletion and replacement need.
class NetMsgMonitorTest : public PanelTest
{
protected:
    void SetUp() override
    {
        InitAllClass(nullptr);
        PanelTest::SetUp();
        // The receiver notes every call as "name(arg|arg|...)".
        run("var rx = new Item {\n"
            "  var log = '';\n"
            "  function join(a, b, c, d) { var s = ''; if (a != null) s = a; if (b != null) s = s + '|' + b;\n"
            "    if (c != null) s = s + '|' + c; if (d != null) s = s + '|' + d; return s; }\n"
            "  void onShop(a, b, c, d) { log = log + 'onShop(' + join(a, b, c, d) + ')'; }\n"
            "  void onOther(a, b, c, d) { log = log + 'onOther(' + join(a, b, c, d) + ')'; }\n"
            "  void onDrop() { log = log + 'drop;'; m.del(); m = null; }\n"
            "  void onSwitch() { log = log + 'switch;'; m.SetMonitorTable('panelhub.mdb', 'othermsgs'); }\n"
            "  var m = new NetMsgMonitor;\n"
            "};");
    }
    std::string log() { return text("rx.log"); }
};

TEST_F(NetMsgMonitorTest, AWholeRowUpdateRunsTheNamedScriptFunctionOnTheParent)
{
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs');");
    // Both function names are filled in, and the log shows that the script function in column 1
    // wins over the Fun function in column 2.
    postMessage("netmsgs", 1, "onShop", "onOther", "10,'a,b',x");
    // The comma inside the quotes does not split: 10,'a,b',x gives the three arguments 10, a,b and
    // x, with the quotes removed.
    EXPECT_EQ(log(), "onShop(10|a,b|x)");
    // The trace carries the parameters as they stand in the row, quotes included.
    EXPECT_EQ(traceCount("收到网络消息 要调用的脚本函数:onShop 参数:10,'a,b',x\n"), 1u);
    EXPECT_EQ(traceCount("NetMsgDbEvent::OnTableDataChang:-1\n"), 1u);
}

TEST_F(NetMsgMonitorTest, ParameterTextsBecomeTextArguments)
{
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs');");
    const struct
    {
        // The cases pin the splitting: an empty field leaves no gap in the log, an empty text
        // gives no arguments, blanks around a comma are kept, and text directly before a quoted
        // part is dropped, so ab'cd' arrives as cd.
        const char* params;
        const char* call;
    } cases[] = {{"a,,b", "onShop(a|b)"}, {"", "onShop()"}, {" x , y", "onShop( x | y)"}, {"ab'cd'", "onShop(cd)"}};
    for (const auto& c : cases)
    {
        // The log only grows, so it is emptied before each case to compare one call at a time.
        run("rx.log = '';");
        postMessage("netmsgs", 2, "onShop", "", c.params);
        EXPECT_EQ(log(), c.call) << c.params;
    }
}

TEST_F(NetMsgMonitorTest, WithoutAScriptFunctionTheFunFunctionIsCalled)
{
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs');");
    postMessage("netmsgs", 1, "", "onOther", "7");
    EXPECT_EQ(log(), "onOther(7)");
    EXPECT_EQ(traceCount("收到网络消息 要调用的Fun函数名:onOther 参数:7\n"), 1u);
    run("rx.log = '';");
    // With both names empty there is nothing to call, and the parameters alone cause no call.
    postMessage("netmsgs", 1, "", "", "7");
    EXPECT_EQ(log(), "");
}

TEST_F(NetMsgMonitorTest, ASingleFieldChangeCallsNothing)
{
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs');");
    // The last argument makes postMessage skip Update and raise column 4 instead, so only
    // single-field changes happen.
    postMessage("netmsgs", 3, "onShop", "", "1", false);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(keepingprobe::traced("收到网络消息"));
}

TEST_F(NetMsgMonitorTest, OnlyTheLastTableIsWatched)
{
    // The second call replaces the first watch instead of adding to it; otherwise "first" would be
    // in the log too.
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs'); rx.m.SetMonitorTable('panelhub.mdb', 'othermsgs');");
    postMessage("netmsgs", 1, "onShop", "", "first");
    postMessage("othermsgs", 1, "onShop", "", "second");
    EXPECT_EQ(log(), "onShop(second)");
}

TEST_F(NetMsgMonitorTest, AMonitorWithoutAParentOnlyTraces)
{
    // Created by the engine with no parent.
    VREF lone(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "NetMsgMonitor", nullptr, false));
    ASSERT_TRUE(lone);
    auto* monitor = static_cast<script::ScrivoObject*>(lone.get());
    script::ARGS args;
    args.add("panelhub.mdb");
    args.add("netmsgs");
    EXPECT_FALSE(monitor->fun("SetMonitorTable", args).isError());
    postMessage("netmsgs", 1, "onShop", "", "x");
    postMessage("netmsgs", 2, "onShop", "", "y");
    // One trace for each of the two posts shows that the monitor does watch the table and only
    // lacks an item to call.
    EXPECT_EQ(traceCount("没有事件处理对象\n"), 2u);
    // No parent will delete this monitor, so the test does it.
    static_cast<Item*>(monitor)->del();
}

TEST_F(NetMsgMonitorTest, ADeletedMonitorHearsNothing)
{
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs'); rx.m.del();");
    // The script variable m still refers to the monitor here, so it is the deletion that ends the
    // watch and not the loss of the last reference.
    postMessage("netmsgs", 1, "onShop", "", "x");
    EXPECT_EQ(log(), "");
}

TEST_F(NetMsgMonitorTest, TheCalledScriptMayReplaceTheMonitorsTable)
{
    // The listener that is running is replaced from inside its own call.
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs');");
    // onSwitch moves the monitor to othermsgs while the netmsgs listener is still in its call. The
    // next two posts show that the old table is no longer heard and the new one is.
    postMessage("netmsgs", 1, "onSwitch", "", "");
    postMessage("netmsgs", 1, "onShop", "", "old");
    postMessage("othermsgs", 1, "onShop", "", "new");
    EXPECT_EQ(log(), "switch;onShop(new)");
}

TEST_F(NetMsgMonitorTest, TheCalledScriptMayDeleteTheMonitor)
{
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs');");
    postMessage("netmsgs", 1, "onDrop", "", "");
    // onDrop has deleted the monitor and cleared m. Collecting garbage and tidying the window
    // before the next post gives leftovers of the monitor the chance to be freed, so a listener
    // still registered would show.
    script::ScrivoObject::collectGarbage();
    windowA->__tidy();
    postMessage("netmsgs", 1, "onShop", "", "after");
    EXPECT_EQ(log(), "drop;");
}

TEST_F(NetMsgMonitorTest, TheDescriptionNamesTheWatchedTable)
{
    run("rx.m.SetMonitorTable('panelhub.mdb', 'netmsgs');");
    VREF m = run("return rx.m;");
    ASSERT_TRUE(m);
    qfx_singlebyte::XString plain, described;
    auto* monitor = dynamic_cast<Item*>(static_cast<script::ScrivoObject*>(m.get()));
    ASSERT_NE(monitor, nullptr);
    // The qualified call bypasses the override and gives the text of Item alone, the base for the
    // comparison.
    monitor->Item::getLmlstring(nullptr, plain);
    monitor->getLmlstring(nullptr, described);
    const std::string base(static_cast<const char*>(plain)), full(static_cast<const char*>(described));
    // The override may only append: the description has to begin with the unchanged text of Item.
    EXPECT_EQ(full.compare(0, base.size(), base), 0);
    EXPECT_NE(full.find("netmsgs"), std::string::npos) << full;
}

TEST_F(NetMsgMonitorTest, AWrongArgumentCountIsAnError)
{
    VREF m = run("return rx.m;");
    script::ARGS one;
    one.add("panelhub.mdb");
    EXPECT_TRUE(static_cast<script::ScrivoObject*>(m.get())->fun("SetMonitorTable", one).isError());
    // The refused call must not have started a watch, so this post has to stay unheard.
    postMessage("netmsgs", 1, "onShop", "", "x");
    EXPECT_EQ(log(), "");
}
} // namespace
