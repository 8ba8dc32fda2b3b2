// The designers' input test items: "ttinput" prints what it receives and
// writes the mouse line every frame, "ttinput2" drives key sequences from
// its script calls through the simulated key feeder.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "gamecolumns.h"
#include "gamelib/keyinput/gameinput.h"
#include "gamelib/keyinput/ttinput.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "winheadless.h"

namespace
{
using gamecolumns::columns;
using gamecolumns::kText;
using tbdatafixture::TableBuilder;

// Named both when the table is registered and in the script's SetDbname call; the two must agree
// or the feeder finds no sequences.
const char kDb[] = "ttinputkeys.mdb";

// Registers the key table once for the whole process: SetUp calls this before each test, but the
// store is shared between them.
void defineKeys()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       TableBuilder keydef(columns(8, {{0, kText}, {1, kText}}));
                       // Each row pairs a sequence with the number the user receives: "0a" is key
                       // 0 going down, "0d" is nothing held any more, "3a" is key 3 going down.
                       const std::pair<const char*, int> rows[] = {{"0a", 10}, {"0d", 20}, {"3a", 30}};
                       for (const auto& r : rows)
                           keydef.row()
                               .text(0, r.first)
                               .text(1, "")
                               .set(2, int32_t(0))
                               .set(3, int32_t(0))
                               .set(4, int32_t(r.second))
                               .set(7, int32_t(0));
                       tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
                       ASSERT_NE(store, nullptr);
                       store->tables.emplace(std::make_pair(std::string(kDb), std::string("keydef")), keydef);
                       tbdatafixture::defineDatabase(kDb);
                       // Column 4, which holds 10, 20 and 30, becomes the row key.
                       TBDATA::GetDBSetInterface()->SetRowKey(kDb, "keydef", 4, DBUSETYPE_BUF);
                   });
}

class TtInputTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        defineKeys();
        // Time stands still from here and moves only through AdvanceClock, so sequence timing does
        // not depend on how fast the machine runs.
        platform_win::UseFakeClock(300000);
    }
    void TearDown() override
    {
        platform_win::UseRealClock();
        ScriptTreeTest::TearDown();
    }
    // What the code printed or traced.
    std::string printed(const std::string& code)
    {
        {
            // The lock covers only the access to g_traced and is released before the code runs, so
            // that a trace made meanwhile can take it.
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_traced.clear();
        }
        run(code);
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        std::string all;
        for (const std::string& line : keepingprobe::g_traced)
            all += line;
        return all;
    }
};
} // namespace

TEST_F(TtInputTest, SequencesFedByInputTestReachTheUser)
{
    // The user is a script item that appends each number it is given, so got shows the order and
    // the count of the calls.
    run("user = new Item { var got = \"\"; void CallGameKey(n) { got = got + n + \" \"; } };\n"
        "feeder = new ttinput2;\n"
        "feeder.AddUser(user);\n"
        "feeder.SetDbname(\"" + std::string(kDb) + "\");\n");
    // Key 0 down: 0a fires; then nothing held: 0d fires.
    platform_win::AdvanceClock(20);
    run("feeder.InputTest(0);");
    EXPECT_EQ(text("return user.got;"), "10 ");
    platform_win::AdvanceClock(20);
    // No argument means no key held: key 0 goes up and 0d adds 20 after the 10.
    run("feeder.InputTest();");
    EXPECT_EQ(text("return user.got;"), "10 20 ");
    // Keys outside 0-20 set nothing: 25 holds nothing, and what was held
    // goes up.
    platform_win::AdvanceClock(20);
    run("feeder.InputTest(3);");
    EXPECT_EQ(text("return user.got;"), "10 20 30 ");
    platform_win::AdvanceClock(20);
    // Key 3 was held and now goes up, but no row exists for that, so got stays as it was.
    run("feeder.InputTest(25, -1, 21);");
    EXPECT_EQ(text("return user.got;"), "10 20 30 ");
    TtInput2* feeder = dynamic_cast<TtInput2*>(windowA->getObjectOfValue("feeder"));
    ASSERT_NE(feeder, nullptr);
    ASSERT_NE(feeder->Feeder().state(), nullptr);
    EXPECT_EQ(feeder->Feeder().state()->heldMask(), 0u);
    // Bit n stands for key n, so 1u << 3 (8) is key 3, the one key the previous call held.
    EXPECT_EQ(feeder->Feeder().state()->releasedMask(), 1u << 3);
    // Without an argument AddUser and SetDbname are refused.
    EXPECT_TRUE(feeder->fun("AddUser", script::ARGS()).isError());
    EXPECT_TRUE(feeder->fun("SetDbname", script::ARGS()).isError());
}

TEST_F(TtInputTest, PrintsFollowTheirSwitches)
{
    run("probe = new ttinput;");
    EXPECT_NE(printed("probe.CallGameKey(12);").find("ttinput 通过的序列 12"), std::string::npos);
    // Keys print only once switched on, by device.
    EXPECT_EQ(printed("probe.DI_ONKEYDOWN(30, 0);").find("键盘键码"), std::string::npos);
    // The two switches start out opposite: key printing has to be turned on, while list printing
    // is on until turned off here.
    run("probe.SetKeyPrintf(1); probe.SetListPrintf(0);");
    // The second argument is the device: 0 prints as a keyboard key, 1 as a gamepad key.
    const std::string keys = printed("probe.DI_ONKEYDOWN(30, 0); probe.DI_ONKEYDOWN(4, 1);");
    EXPECT_NE(keys.find("键盘键码 30"), std::string::npos) << keys;
    EXPECT_NE(keys.find("手柄键码 4"), std::string::npos) << keys;
    // With list print off CallGameKey still answers OK and prints nothing.
    TtInput* probe = dynamic_cast<TtInput*>(windowA->getObjectOfValue("probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(printed("probe.CallGameKey(12);").find("ttinput"), std::string::npos);
    EXPECT_FALSE(probe->fun("CallGameKey", script::ARGS(long(12))).isError());
    // One argument is not a key event.
    EXPECT_EQ(printed("probe.DI_ONKEYDOWN(30);").find("键盘键码"), std::string::npos);
    EXPECT_TRUE(probe->fun("SetKeyPrintf", script::ARGS()).isError());
    EXPECT_TRUE(probe->fun("SetListPrintf", script::ARGS()).isError());
}

TEST_F(TtInputTest, EveryFrameWritesTheMouseLine)
{
    // Whole numbers are written with six decimals too, so -2 gives -2.000000.
    EXPECT_EQ(TtInput::MouseLine(1.5f, -2, 0), "mouse 1.500000 -2.000000 0.000000");
    // The script's Write catches the line that the frame update sends, which makes it readable
    // through line.
    run("probe = new ttinput { var line = \"\"; void Write(t) { line = t; } };");
    TtInput* probe = dynamic_cast<TtInput*>(windowA->getObjectOfValue("probe"));
    ASSERT_NE(probe, nullptr);
    // No game input: no movement.
    probe->OnUpdate(1);
    EXPECT_EQ(text("return probe.line;"), "mouse 0.000000 0.000000 0.000000");
}
