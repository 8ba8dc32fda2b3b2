// KscConfig objects driven from gml in the runtime's item tree: switches read
// and written live in the process's record, counters read what the record
// counted between an object's last two updates.
#include <gtest/gtest.h>

#include "config/dbgconfig.h"
#include "frame_harness.h"
#include "item/itemtest.h"
#include "kscdebug.h"
#include "start/kscclasses.h"

namespace
{
// An item that counts effects into the record on its own update, so a test
// can count between two KscConfig objects' updates within one frame.
class EffectCounter : public Item
{
    LUMO_SCRIPT_CLASS(EffectCounter, "KscTestEffectCounter", Item, Item)

public:
    // A fixed 3 per update makes its share easy to tell from what a test puts into the record
    // itself.
    void OnUpdate(unsigned long) override { ksc::DebugSwitches().CreateEffNum += 3; }
};

// Runs gml code in windowA against the one record of the process. Since that record outlives every
// object and test, it is reset both before and after each test.
class KscConfigScript : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        // Script classes are registered once for the whole suite, before any test's code names
        // them in a "new".
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("KscTestEffectCounter", new EffectCounter());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        ksc::DebugSwitches() = ksc::DebugSwitchRecord{};
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
    }
    void TearDown() override
    {
        // The harness goes first because it was built on the raw screen pointer. The window
        // references are dropped before the screen is torn down, and the garbage run then collects
        // what the scripts left.
        harness.reset();
        windowA = nullptr;
        windowB = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        ksc::DebugSwitches() = ksc::DebugSwitchRecord{};
    }
    long num(const char* code)
    {
        VREF v = windowA->lml(code);
        // -999 marks code that gave no value; no test expects it, so a failed evaluation cannot
        // pass for a counter or switch.
        return v ? v->to_long() : -999;
    }
    DbgConfig* object(const char* variable)
    {
        // Null when the variable holds no DbgConfig, so a caller checks the result before using
        // it.
        return dynamic_cast<DbgConfig*>(windowA->getObjectOfValue(variable));
    }

    std::unique_ptr<frameharness::FrameHarness> harness;
};

TEST_F(KscConfigScript, AScriptObjectIsADbgConfig)
{
    windowA->lml("k = new KscConfig;");
    DbgConfig* k = object("k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::string(k->type_name()), "DbgConfig");
}

TEST_F(KscConfigScript, ASwitchIsSetByAWriteAboveZeroAndClearedByAnyOther)
{
    windowA->lml("k = new KscConfig;");
    struct Switch
    {
        const char* name;
        // A pointer to member lets one loop compare each script name with its own field of the
        // record.
        bool ksc::DebugSwitchRecord::*field;
    };
    const Switch switches[] = {
        {"DisableHitRule", &ksc::DebugSwitchRecord::DisableHitRule},
        {"DisableHitEffect", &ksc::DebugSwitchRecord::DisableHitEffect},
        {"DiableSound", &ksc::DebugSwitchRecord::DiableSound},
        {"MsgBoxSelfPos", &ksc::DebugSwitchRecord::MsgBoxSelfPos},
    };
    for (const Switch& s : switches)
    {
        SCOPED_TRACE(s.name);
        const std::string name = s.name;
        // Each clearing write follows a setting one, so both -1 and 0 have to change the switch
        // from 1 to 0 and cannot pass by leaving it alone.
        for (auto [written, read] : {std::pair{5, 1}, {-1, 0}, {1, 1}, {0, 0}})
        {
            windowA->lml(("k." + name + " = " + std::to_string(written) + ";").c_str());
            EXPECT_EQ(num(("k." + name).c_str()), read) << written;
            // No frame has run since the write: switches go straight to the record, whereas
            // counters wait for an update.
            EXPECT_EQ(ksc::DebugSwitches().*s.field, read == 1);
        }
    }
}

TEST_F(KscConfigScript, CountersReadWhatWasCountedBetweenTheLastTwoUpdates)
{
    windowA->lml("k = new KscConfig;");
    // Before the first update the snapshot is empty, whatever was counted.
    ksc::DebugSwitches().CallHitRuleNum = 4;
    EXPECT_EQ(num("k.CallHitRuleNum"), 0);
    harness->frame();
    EXPECT_EQ(num("k.CallHitRuleNum"), 4);

    ksc::DebugSwitches().CallHitRuleNum += 2;
    ksc::DebugSwitches().CreateEffNum += 7;
    ksc::DebugSwitches().SoundNum += 1;
    EXPECT_EQ(num("k.CallHitRuleNum"), 4); // still the last frame's
    // The update moves the record's counts into the snapshot and zeroes the record. That is why 2
    // is read next and not 4 + 2 = 6.
    harness->frame();
    EXPECT_EQ(num("k.CallHitRuleNum"), 2);
    EXPECT_EQ(num("k.CreateEffNum"), 7);
    EXPECT_EQ(num("k.SoundNum"), 1);
    EXPECT_EQ(ksc::DebugSwitches().CallHitRuleNum, 0);
    EXPECT_EQ(ksc::DebugSwitches().CreateEffNum, 0);
    EXPECT_EQ(ksc::DebugSwitches().SoundNum, 0);
}

TEST_F(KscConfigScript, AWrittenCounterChangesNeitherTheRecordNorTheSnapshot)
{
    windowA->lml("k = new KscConfig;");
    ksc::DebugSwitches().CallHitRuleNum = 3;
    harness->frame();
    // These 2 are counted but not yet taken by an update, so snapshot and record differ and the
    // script write could be seen in either of them.
    ksc::DebugSwitches().CallHitRuleNum = 2;
    windowA->lml("k.CallHitRuleNum = 99; k.CreateEffNum = 5;");
    EXPECT_EQ(num("k.CallHitRuleNum"), 3);
    EXPECT_EQ(num("k.CreateEffNum"), 0);
    EXPECT_EQ(ksc::DebugSwitches().CallHitRuleNum, 2);
    EXPECT_EQ(ksc::DebugSwitches().CreateEffNum, 0);
}

TEST_F(KscConfigScript, TwoObjectsEachSeeWhatWasCountedSinceTheOthersUpdate)
{
    // Updated in tree order: first, the counter, second.
    windowA->lml("first = new KscConfig; new KscTestEffectCounter; second = new KscConfig;");
    ksc::DebugSwitches().CreateEffNum = 5;
    // The first object takes the 5 and empties the record, the counter adds 3, and the second
    // object takes those 3.
    harness->frame();
    EXPECT_EQ(num("first.CreateEffNum"), 5);
    EXPECT_EQ(num("second.CreateEffNum"), 3);
    // The second object emptied the record last time, so the first now finds 0, and the counter's
    // new 3 again go to the second.
    harness->frame();
    EXPECT_EQ(num("first.CreateEffNum"), 0);
    EXPECT_EQ(num("second.CreateEffNum"), 3);
    EXPECT_EQ(ksc::DebugSwitches().CreateEffNum, 0);
}

TEST_F(KscConfigScript, ASwitchOutlivesTheObjectThatSetIt)
{
    windowA->lml("a = new KscConfig; a.DisableHitEffect = 1; a.del();");
    // A frame passes between the deletion and the new object, so the value read from b can only
    // come from the record.
    harness->frame();
    windowA->lml("b = new KscConfig;");
    EXPECT_EQ(num("b.DisableHitEffect"), 1);
    EXPECT_TRUE(ksc::DebugSwitches().DisableHitEffect);
}
} // namespace
