// "AIConfig" as scripts use it: objects made from gml in a runtime window,
// the switches they share, and the log file each one holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "aiswitches.h"
#include "kitlog.h"
#include "npcmindstart.h"
#include "qfxmodule.h"
#include "scrivoobject.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
namespace fs = std::filesystem;

// A runtime window whose scripts can make the plug-in's classes.
class AIConfigScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before each test, so the static flag keeps the classes from being registered
        // again in the same process.
        static bool registered = false;
        if (!registered)
        {
            NpcMindStart(qfxGetProgramPath(), &script::ScrivoObject::addClass);
            registered = true;
        }
        // The switches are one process-wide record. Keeping a copy and starting from a
        // default-built one makes a test independent of what ran before it, and TearDown puts the
        // copy back.
        saved = AISwitches();
        AISwitches() = AIGlobalSwitches();
        // Answers a message box with OK at once, so a script error can't leave the run waiting for
        // a user. The hook that was there before is kept for TearDown.
        oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "aiconfig_test";
        // The result isn't checked because the class may still be registered from an earlier test
        // in this process; what counts is the window handle tested below.
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "aiconfig_test", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a string literal.
        char name[] = "/tmp/aiconfig_logsXXXXXX";
        folder = mkdtemp(name);
    }
    void TearDown() override
    {
        window->_tidyVar();
        // Counting down keeps the indexes still to be visited valid when del() takes a child out
        // of the list.
        for (int i = window->node_size(); i-- > 0;)
            if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                child->del();
        window->del();
        window = nullptr;
        DestroyWindow(hwnd);
        platform_win::SetMessageBoxHook(oldBox);
        AISwitches() = saved;
        fs::remove_all(folder);
    }
    // Gives null both for a variable that doesn't exist and for one holding another type. The
    // pointer carries no reference of its own, so it is good only while the script variable or a
    // VREFT keeps the object.
    AIConfigGml* Var(const char* name)
    {
        VREF v = window->getOwnVar(name);
        return v ? dynamic_cast<AIConfigGml*>(v.get()) : nullptr;
    }
    long Number(const char* name)
    {
        VREF v = window->getOwnVar(name);
        return v ? v->to_long() : -999;
    }
    std::string Read(const fs::path& file)
    {
        // Binary mode keeps line ends as they were written. A file that was never made reads as an
        // empty string, so comparing the text also catches a missing log.
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    AIGlobalSwitches saved;
    platform_win::MessageBoxHook oldBox;
    HWND hwnd = nullptr;
    script::VREFT<Window> window;
    fs::path folder;
};

TEST_F(AIConfigScript, ARecordIsBuiltWithTheDefaults)
{
    // A fresh local record is read here, not the shared one, so these values come from the
    // initialisers alone.
    const AIGlobalSwitches d;
    EXPECT_TRUE(d.HasNet);
    EXPECT_TRUE(d.TargetSameArea);
    EXPECT_TRUE(d.RgnOffFromDB);
    EXPECT_EQ(d.IdleSeqBase, 5000);
    EXPECT_EQ(d.IdleSeqEnd, 5999);
    EXPECT_EQ(d.ChgAreaSeq, 6000);
    EXPECT_FALSE(d.DebugChgArea);
    EXPECT_FALSE(d.DebugPlan);
    EXPECT_FALSE(d.CheckDoAct);
    EXPECT_FALSE(d.LoadAIDirect);
    EXPECT_TRUE(d.FacePosCheckDynaTarget);
    EXPECT_TRUE(d.FacePosStopCurActIfComp);
    // The third idle sequence of idle group 2.
    EXPECT_EQ(d.IdleSeqBase + 10 * 2 + 2, 5022);
    // Bound by reference on purpose: if AISwitches() returned a copy, or a different record on the
    // next call, the addresses would differ.
    const AIGlobalConfig& sameRecord = AISwitches();
    EXPECT_EQ(&sameRecord, &AISwitches());
}

TEST_F(AIConfigScript, EverySwitchIsSetFromGml)
{
    struct Case
    {
        const char* method;
        long value;
        // Just one of the two member pointers is set in a row, and the loop picks the field to
        // read by testing flag. Switches turn true for values above zero, so 5 gives 1 and -1
        // gives 0, while numbers are stored as they come, negative ones too.
        bool AIGlobalSwitches::*flag;
        int32_t AIGlobalSwitches::*number;
        long want;
    } cases[] = {
        {"DebugPlan", 5, &AIGlobalSwitches::DebugPlan, nullptr, 1},
        {"DebugPlan", 0, &AIGlobalSwitches::DebugPlan, nullptr, 0},
        {"DebugPlan", 1, &AIGlobalSwitches::DebugPlan, nullptr, 1},
        {"DebugPlan", -1, &AIGlobalSwitches::DebugPlan, nullptr, 0},
        {"HasNet", 0, &AIGlobalSwitches::HasNet, nullptr, 0},
        {"TargetSameArea", -3, &AIGlobalSwitches::TargetSameArea, nullptr, 0},
        {"RgnOffFromDB", 0, &AIGlobalSwitches::RgnOffFromDB, nullptr, 0},
        {"DebugChgArea", 2, &AIGlobalSwitches::DebugChgArea, nullptr, 1},
        {"CheckDoAct", 1, &AIGlobalSwitches::CheckDoAct, nullptr, 1},
        {"LoadAIDirect", 7, &AIGlobalSwitches::LoadAIDirect, nullptr, 1},
        {"FacePosCheckDynaTarget", 0, &AIGlobalSwitches::FacePosCheckDynaTarget, nullptr, 0},
        {"FacePosStopCurActIfComp", 0, &AIGlobalSwitches::FacePosStopCurActIfComp, nullptr, 0},
        {"IdleSeqBase", -20, nullptr, &AIGlobalSwitches::IdleSeqBase, -20},
        {"IdleSeqEnd", 7000, nullptr, &AIGlobalSwitches::IdleSeqEnd, 7000},
        {"ChgAreaSeq", 0, nullptr, &AIGlobalSwitches::ChgAreaSeq, 0},
    };
    window->scripttxt("cfg = new AIConfig;");
    ASSERT_NE(Var("cfg"), nullptr);
    // The rows share one record and run in order. Each wants a value different from the one the
    // field had before it, so a method that did nothing would fail its row; a new row should keep
    // to that.
    for (const Case& c : cases)
    {
        const std::string text = std::string("r = cfg.") + c.method + "(" + std::to_string(c.value) + ");";
        window->scripttxt(text.c_str());
        const long got = c.flag ? long(AISwitches().*c.flag) : long(AISwitches().*c.number);
        EXPECT_EQ(got, c.want) << text;
    }
}

TEST_F(AIConfigScript, AMethodWithoutItsArgumentChangesNothing)
{
    // Both values are moved off their defaults first, so a later reset to the defaults would show
    // up as well as a cleared field.
    window->scripttxt("cfg = new AIConfig; cfg.DebugPlan(1); cfg.IdleSeqBase(42);");
    ASSERT_TRUE(AISwitches().DebugPlan);
    EXPECT_EQ(AISwitches().IdleSeqBase, 42);
    // Holds a reference while the methods are called from C++, outside any script run.
    script::VREFT<AIConfigGml> cfg(Var("cfg"));
    ASSERT_TRUE(cfg);
    for (const char* method : {"DebugPlan", "IdleSeqBase", "HasNet", "LogFile"})
    {
        // Calling through script_callfunc with an empty argument list lets the test look at the
        // returned value itself, which has to be an error.
        script::Argument none;
        EXPECT_TRUE(cfg->script_callfunc(script::ScrivoObject::hascord(method, -1), none, nullptr).isError())
            << method;
    }
    EXPECT_TRUE(AISwitches().DebugPlan);
    EXPECT_EQ(AISwitches().IdleSeqBase, 42);
    EXPECT_TRUE(AISwitches().HasNet);
    EXPECT_EQ(cfg->HeldLog(), nullptr);
}

TEST_F(AIConfigScript, TwoObjectsShareTheSwitches)
{
    window->scripttxt("a = new AIConfig; b = new AIConfig; a.ChgAreaSeq(6100); b.DebugPlan(1);");
    ASSERT_NE(Var("a"), nullptr);
    ASSERT_NE(Var("b"), Var("a"));
    EXPECT_EQ(AISwitches().ChgAreaSeq, 6100);
    EXPECT_TRUE(AISwitches().DebugPlan);
    // The second object writes the field the first one set: 6100 becomes -1, so the last writer
    // wins whichever object it used.
    window->scripttxt("b.ChgAreaSeq(-1);");
    EXPECT_EQ(AISwitches().ChgAreaSeq, -1);
}

TEST_F(AIConfigScript, LogFileReplacesTheHeldLogAndDeletingTheObjectDeletesIt)
{
    const fs::path first = folder / "first.log", second = folder / "second.log";
    const std::string script = "cfg = new AIConfig; cfg.LogFile(\"" + first.string() + "\", 3);";
    window->scripttxt(script.c_str());
    AIConfigGml* cfg = Var("cfg");
    ASSERT_NE(cfg, nullptr);
    ASSERT_NE(cfg->HeldLog(), nullptr);
    EXPECT_EQ(cfg->HeldLog()->GetLevel(), 3);
    // Log() isn't told which object to write to; the line gets to the file through the log that
    // cfg holds at that moment.
    Log("line one");
    const std::string again = "cfg.LogFile(\"" + second.string() + "\");";
    // Without a second argument the level is 0, not the 3 of the log being replaced.
    window->scripttxt(again.c_str());
    ASSERT_NE(cfg->HeldLog(), nullptr);
    EXPECT_EQ(cfg->HeldLog()->GetPath(), second.string());
    EXPECT_EQ(cfg->HeldLog()->GetLevel(), 0);
    Log("line two");
    // After this the raw cfg pointer must not be used: the object has been deleted and its
    // variable overwritten.
    window->scripttxt("cfg.del(); cfg = 0;");
    // Had either log outlived its holder, this line would reach it.
    Log("line three");
    // The files are compared whole, so a line too many in either one fails just like a missing
    // line.
    EXPECT_EQ(Read(first), "line one\n");
    EXPECT_EQ(Read(second), "line two\n");
}
} // namespace
