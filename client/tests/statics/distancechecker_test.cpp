// The NPC distance checker on the injected clock, with characters
// registered in the current logic map and a gml stand-in for each NPC's
// sound manager "SndMgr" that notes the chats it is asked to play: one
// greeting per conversation however many checkers name the NPC, the
// farewell a second after the last one went, the measurement every 50
// updates and interval, and the same times across the clock's wrap. The
// test runs the farewell pass itself, as the script tools do every frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame_harness.h"
#include "interface/game/distancechecker.h"
#include "staticsworld.h"

namespace
{
constexpr int kSelf = 30;
constexpr int kNpc = 40;

class Checkers : public staticsworld::Scene
{
protected:
    static void SetUpTestSuite()
    {
        Scene::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        Scene::SetUp();
        DistanceChecker::ResetSharedForTest();
        frames = std::make_unique<frameharness::FrameHarness>(screen.get(), startMs());
        self = user(kSelf, 0, 0, 0);
        npc = user(kNpc, 3, 0, 0);
        sound(npc, "voice");
    }
    void TearDown() override
    {
        frames.reset();
        DistanceChecker::ResetSharedForTest();
        Scene::TearDown();
    }
    virtual uint64_t startMs() const { return 100000; }

    // A sound manager stand-in under the character, held by the variable.
    void sound(Item* character, const std::string& var)
    {
        VREF made = parent->scripttxt(
            (var +
             " = new Item { var said = \"\"; void PlayNpcChat(k) { said = said + k + \",\"; } }; return " +
             var + ";")
                .c_str());
        auto* item = dynamic_cast<Item*>(made.get());
        ASSERT_NE(item, nullptr);
        item->setName("SndMgr");
        item->setParent(character, nullptr);
    }
    std::string said(const std::string& var = "voice")
    {
        return std::string(parent->scripttxt(("return " + var + ".said;").c_str())->to_string());
    }
    // A panel counting its "OnOutOfDistance" with a checker under it,
    // wired by the script; the checker.
    DistanceChecker* checker(const std::string& name, const std::string& wiring)
    {
        Run((name +
             "p = new Item { var out = 0; void OnOutOfDistance() { out = out + 1; } var dc = new "
             "DistanceChecker; }; " +
             name + " = " + name + "p.dc; " + wiring)
                .c_str());
        auto* c = dynamic_cast<DistanceChecker*>(Var(name.c_str()).get());
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    long outs(const std::string& name)
    {
        return parent->scripttxt(("return " + name + "p.out;").c_str())->to_long();
    }
    void at(uint64_t ms) { frameharness::FrameHarness::advance(ms); }

    std::unique_ptr<frameharness::FrameHarness> frames;
    Item* self = nullptr;
    Item* npc = nullptr;
};

TEST_F(Checkers, TwoCheckersGreetOnceAndTheLastOneLeavingSaysFarewellOnTheFirstPassASecondLater)
{
    DistanceChecker* a = checker("a", "a.SetSelfRid(30); a.SetNpcRid(40);");
    EXPECT_EQ(said(), "0,");
    DistanceChecker* b = checker("b", "b.SetSelfRid(30); b.SetNpcRid(40);");
    EXPECT_EQ(said(), "0,");
    EXPECT_EQ(DistanceChecker::shared().conversations.at(kNpc), 2);

    // One of two going plays nothing, now or later.
    a->del();
    at(5000);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,");
    EXPECT_TRUE(DistanceChecker::shared().farewells.empty());

    // The last one going: the farewell waits 1001 ms for a pass.
    at(200);
    b->del();
    EXPECT_EQ(DistanceChecker::shared().conversations.count(kNpc), 0u);
    at(1000);
    UpdateDelayedUserSounds(); // a pass, but 1000 ms is too young
    EXPECT_EQ(said(), "0,");
    // Old enough from here on, but the next pass comes 101 ms after the
    // last one.
    for (uint64_t ms : {1, 99})
    {
        at(ms);
        UpdateDelayedUserSounds();
        EXPECT_EQ(said(), "0,") << ms;
    }
    at(1);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,1,");
    // Played once: the entry is gone.
    at(500);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,1,");
    EXPECT_TRUE(DistanceChecker::shared().farewells.empty());
}

TEST_F(Checkers, NamingTheNpcAgainWithinASecondCancelsTheFarewellAndGreetsNothing)
{
    DistanceChecker* a = checker("a", "a.SetNpcRid(40);");
    a->del();
    at(999);
    DistanceChecker* b = checker("b", "b.SetNpcRid(40);");
    EXPECT_TRUE(DistanceChecker::shared().farewells.empty());
    at(3000);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,");

    // After a farewell has been played the next conversation greets again.
    b->del();
    at(1001);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,1,");
    checker("c", "c.SetNpcRid(40);");
    EXPECT_EQ(said(), "0,1,0,");
}

TEST_F(Checkers, FarewellsAreHandledInIdOrderAndNpcsGoneOrWithoutSoundManagerAreDropped)
{
    Item* second = user(41, 1, 0, 0);
    sound(second, "voice41");
    user(42, 1, 0, 0); // no sound manager
    // A sound manager that is not a direct child is not asked.
    Item* deep = user(43, 1, 0, 0);
    script::VREFT<Item> middle(new Item());
    middle->setParent(deep, nullptr);
    sound(middle.get(), "voice43");

    DistanceChecker* c41 = checker("c41", "c41.SetNpcRid(41);");
    DistanceChecker* c42 = checker("c42", "c42.SetNpcRid(42);");
    DistanceChecker* c43 = checker("c43", "c43.SetNpcRid(43);");
    DistanceChecker* c99 = checker("c99", "c99.SetNpcRid(99);"); // nobody in the map
    EXPECT_EQ(said("voice41"), "0,");
    EXPECT_EQ(said("voice43"), "");
    c99->del();
    c43->del();
    c42->del();
    at(300);
    c41->del(); // younger by 300 ms
    at(701);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said("voice41"), "0,");
    EXPECT_EQ(said("voice43"), "");
    ASSERT_EQ(DistanceChecker::shared().farewells.size(), 1u);
    EXPECT_EQ(DistanceChecker::shared().farewells.begin()->first, 41);
    at(300);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said("voice41"), "0,1,");
    EXPECT_TRUE(DistanceChecker::shared().farewells.empty());
}

TEST_F(Checkers, TheDistanceIsMeasuredInThreeDimensionsEvery50UpdatesAndOnlyBeyondTheMaximumTellsTheParent)
{
    struct Case
    {
        float x, y, z;
        long outs;
    } cases[] = {
        {5, 0, 0, 0},     {3, 0, 4, 0},  // equal to the maximum: not out
        {0, 5.01f, 0, 1},                // the height counts
        {4, 3.1f, 0, 1},  {0, 0, -6, 1}, // beyond
    };
    for (const Case& c : cases)
    {
        DistanceChecker::ResetSharedForTest();
        dynamic_cast<LM3D_Movable*>(npc->find("Action", 0))->set_Pos(K3Vector3(c.x, c.y, c.z));
        DistanceChecker* d = checker("d", "d.SetSelfRid(30); d.SetNpcRid(40);");
        // Update 0 measures; 1 to 49 do not, whatever the time.
        frames->frames(1, 20);
        EXPECT_EQ(outs("d"), c.outs) << c.x << " " << c.y << " " << c.z;
        frames->frames(49, 20);
        EXPECT_EQ(outs("d"), c.outs);
        d->getParent()->del();
    }
}

TEST_F(Checkers, AMeasurementWaitsForTheNextFiftiethUpdateAfterMoreThanTheInterval)
{
    DistanceChecker* d =
        checker("d", "d.SetSelfRid(30); d.SetNpcRid(40); d.SetInterval(2000); d.SetMaxDistance(2.5);");
    EXPECT_FLOAT_EQ(d->m_maxDistance, 2.5f);
    // 20 ms a frame: update 50 is 1000 ms after update 0, update 100 2000
    // ms (not more than the interval), update 150 3000 ms.
    struct Step
    {
        int frames;
        long outs;
    } steps[] = {{1, 1}, {50, 1}, {50, 1}, {49, 1}, {1, 2}, {99, 2}, {1, 2}, {50, 3}};
    for (const Step& s : steps)
    {
        frames->frames(s.frames, 20);
        EXPECT_EQ(outs("d"), s.outs);
    }
    // Walking back within the distance: measured, not out.
    dynamic_cast<LM3D_Movable*>(npc->find("Action", 0))->set_Pos(K3Vector3(1, 0, 0));
    frames->frames(150, 20);
    EXPECT_EQ(outs("d"), 3);
}

TEST_F(Checkers, ACheckerWithoutBothRolesNeverMeasures)
{
    // The NPC of a role nowhere in the map is 100000 away: measured, out.
    checker("far", "far.SetSelfRid(30); far.SetNpcRid(99);");
    checker("nonpc", "nonpc.SetSelfRid(30);");
    checker("noself", "noself.SetNpcRid(99);");
    frames->frames(200, 20);
    EXPECT_GE(outs("far"), 1);
    EXPECT_EQ(outs("nonpc"), 0);
    EXPECT_EQ(outs("noself"), 0);
}

TEST_F(Checkers, MethodsWithoutArgumentsAreRefusedAndChangeNothing)
{
    DistanceChecker* d = checker("d", "");
    for (const char* m : {"SetSelfRid", "SetNpcRid", "SetMaxDistance", "SetInterval"})
        EXPECT_TRUE(d->fun(m, script::ARGS()).isError()) << m;
    EXPECT_EQ(d->m_selfRid, -1);
    EXPECT_EQ(d->m_npcRid, -1);
    EXPECT_FLOAT_EQ(d->m_maxDistance, 5.0f);
    EXPECT_EQ(d->m_interval, 500);
    EXPECT_TRUE(DistanceChecker::shared().conversations.empty());
    EXPECT_EQ(said(), "");
}

// The counter of timeGetTime wraps after 49.7 days.
class CheckersAtTheWrap : public Checkers
{
protected:
    uint64_t startMs() const override { return 0xFFFFFFFFull - 100; }
};

TEST_F(CheckersAtTheWrap, AFarewellStampedJustBeforeTheWrapStillWaitsItsFullSecond)
{
    DistanceChecker* a = checker("a", "a.SetNpcRid(40);");
    at(90);
    a->del(); // 10 ms before the wrap
    at(1000);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,");
    at(1);
    // The pass ran 1 ms ago: the next one is 101 ms after it.
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,");
    at(100);
    UpdateDelayedUserSounds();
    EXPECT_EQ(said(), "0,1,");
}

TEST_F(CheckersAtTheWrap, TheIntervalBetweenMeasurementsHoldsAcrossTheWrap)
{
    checker("d", "d.SetSelfRid(30); d.SetNpcRid(99);");
    // 1 ms a frame: update 0 measures 99 ms before the wrap. Update 50 comes
    // before the wrap too, when the stamp plus the interval has already
    // wrapped: a sum would call it due. Update 500 is 500 ms on (not more
    // than the interval), 550 is 550 ms on.
    struct Step
    {
        int frames;
        long outs;
    } steps[] = {{1, 1}, {50, 1}, {450, 1}, {50, 2}};
    for (const Step& s : steps)
    {
        frames->frames(s.frames, 1);
        EXPECT_EQ(outs("d"), s.outs);
    }
}
} // namespace
