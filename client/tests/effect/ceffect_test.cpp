// Effect instances and their sub-effects on the null device with the
// process clock under the test's hand: the end modes, the restart from
// the first place, the turn of the up axis onto the direction, the start
// delay scaled by the time scale, the life, the blade switch, the blade
// light by stage, the ground variants of bare names, the events, the
// value track, and a sound manager deleted while sub-effects are pending.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "d3dx9math.h"
#include "effect/ceffect.h"
#include "effect/subeffect.h"
#include "effplayworld.h"
#include "keeping_probe.h"
#include "tbdata.h"

namespace
{
using effplay::World;

// Plays effects from a fixture database under one owner and steps the clock to the millisecond at
// which a piece should appear, change or go. Play() makes a whole instance from a definition, and
// Piece() makes a single sub-effect from a record filled in by hand; both join the owner's list,
// and the owner's frames then start, fade and remove them. Working() and AllWorking() count the
// items in use, so one that was not given back shows as a count that fails to fall. A pointer to
// an effect is good only until the frame that ends it or the delete that removes it.
constexpr int kOwnerKey = 15000;

class Effects : public World
{
protected:
    // An instance of the effect under the test's owner; null (and deleted)
    // when its Init refuses.
    CEffect* Play(int effId, EffDefInfo def, const K3Vector3* pos = nullptr, const K3Vector3* dir = nullptr,
                  int trace = 0, float timeScale = 1.0f)
    {
        def.iFound = 1;
        auto* effect = new CEffect(&owner, mgr);
        // The division drops the last two digits: effect 4101 is initialised with 4100 as its
        // first number.
        if (!effect->Init(effId / 100 * 100, &def, effId, kOwnerKey, 0, effectworld::kClientDb, path.c_str(),
                          body, pos, dir, 2, HeldSoundMgr::Query(sound), trace, 0, 1.0f, timeScale, 1))
        {
            // Deleting also takes the instance out of the owner's list, so a refused effect leaves
            // no trace there.
            delete effect;
            return nullptr;
        }
        return effect;
    }
    // A sub-effect of the owner made from a main record; null (and
    // deleted) when refused.
    SubEffect* Piece(const char* file, const char* kind, int delay, int life, int stage = 2, int env = 0,
                     int bladeOn = 1, float timeScale = 1.0f)
    {
        // The record lives only for this call while the tests read GetMain() later, so the
        // sub-effect has to keep a record of its own.
        SubEffMainInfo main;
        main.iFound = 1;
        main.sFile = file;
        main.sKind = kind;
        main.iDelay = delay;
        main.iLife = life;
        auto* sub = new SubEffect(&owner, mgr);
        EffTransInfo transform;
        if (!sub->CreateByData(kOwnerKey, &main, -1, -1, body, path.c_str(), transform, stage,
                               HeldSoundMgr::Query(sound), 1, env, 1.0f, timeScale, bladeOn))
        {
            delete sub;
            return nullptr;
        }
        return sub;
    }
    // Gives null when the list is empty and also when its first entry is not a SubEffect.
    SubEffect* FirstSub(CEffect* effect)
    {
        return effect->GetUsers().empty() ? nullptr : dynamic_cast<SubEffect*>(effect->GetUsers().front());
    }
    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        // Moves on by one character after a hit, so overlapping matches count too: "aa" is found
        // twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};
} // namespace

TEST_F(Effects, EachEndModeEndsOrStaysAsItsDefinitionSays)
{
    // Both times are offsets in milliseconds from the start at 100000. An effect ends when more
    // than its duration has passed: with 500 it is still there at 500 and gone at 501.
    struct Case
    {
        EffDefInfo def;
        int64_t aliveAt;
        int64_t goneAt; // 0: never
    };
    // Duration 0 never ends by itself; other end modes wait for the owner.
    const Case cases[] = {
        {{1, 0, 0}, 1000000, 0},
        {{1, 500, 0}, 500, 501},
        {{1, 100, 1}, 1000000, 0},
        {{1, 100, 7}, 1000000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "duration " << c.def.iDuration << " mode " << c.def.iEndMode);
        // Set before Play(), because the instance takes its start time from the clock when it is
        // made.
        clock.set(100000);
        CEffect* effect = Play(4101, c.def);
        ASSERT_NE(effect, nullptr);
        At(100000 + c.aliveAt);
        EXPECT_EQ(owner.GetUsers().size(), 1u);
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
        if (c.goneAt)
        {
            At(100000 + c.goneAt);
            EXPECT_TRUE(owner.GetUsers().empty());
            // The instance's sub-effects went with it and gave their items back.
            EXPECT_EQ(AllWorking(), 0);
        }
        // Works because deleting a user removes it from the list; the effects that do not end by
        // themselves are cleared here before the next case.
        while (!owner.GetUsers().empty())
            delete owner.GetUsers().back();
        EXPECT_EQ(AllWorking(), 0);
    }
}

// The owner's walk passes an instance whose pieces only fade (its loop over
// all rows does the fades) until its end is due: against the same instance
// made without an owner and joined to a plain one (visited every frame,
// doing its own rows), it ends, restarts, tells its age and shows the same
// colour at every frame.
TEST_F(Effects, AnInstancePassedByItsOwnerEndsRestartsAndAgesOnTime)
{
    // Covers one ending, one restarting, one without a duration, one with a mode that waits for
    // the owner, and one that is due to restart after a single millisecond.
    const EffDefInfo defs[] = {{1, 500, 0}, {1, 1000, 2}, {1, 0, 0}, {1, 300, 7}, {1, 1, 2}};
    for (const EffDefInfo& def : defs)
    {
        SCOPED_TRACE(testing::Message() << "duration " << def.iDuration << " mode " << def.iEndMode);
        // Each case starts a second after the clock's last value, so the two instances begin
        // together at a fresh time.
        const int64_t start = clock.now() + 1000;
        clock.set(start);
        CEffect* passed = Play(4101, def);
        ASSERT_NE(passed, nullptr);
        EffUserMgr plain;
        auto* visited = new CEffect(nullptr, mgr);
        visited->SetOwner(&plain);
        ASSERT_TRUE(visited->Init(4100, &def, 4101, kOwnerKey, 0, effectworld::kClientDb, path.c_str(), body,
                                  nullptr, nullptr, 2, HeldSoundMgr::Query(sound), 0, 0, 1.0f, 1.0f, 1));
        std::vector<int64_t> times;
        // Goes millisecond by millisecond at the start and around 500 and 1000, where the ends and
        // restarts fall, and in steps of 7 elsewhere to keep the run short.
        for (int64_t t = 0; t <= 2600; t += t < 40 || (t > 480 && t < 520) || (t > 980 && t < 1020) ? 1 : 7)
            times.push_back(t);
        // After 2600 the clock steps back to 2000, then leaps to 9000 and stands still for a
        // frame, so time running backwards, a long gap and no time at all are compared too.
        times.insert(times.end(), {2600, 2000, 2001, 9000, 9000});
        for (int64_t t : times)
        {
            clock.set(start + t);
            Frame();
            // The plain owner is not part of Frame(), so it is updated by hand with the same clock
            // value.
            plain.UpdateUsers(1, unsigned(clock.now()));
            ASSERT_EQ(owner.GetUsers().size(), plain.GetUsers().size()) << "at " << t;
            // Both instances are deleted by now, so neither pointer may be read any more.
            if (plain.GetUsers().empty())
                break;
            EXPECT_EQ(passed->GetStartTime(), visited->GetStartTime()) << "at " << t;
            EXPECT_EQ(passed->GetElapsed(), visited->GetElapsed()) << "at " << t;
            ASSERT_EQ(passed->GetUsers().size(), visited->GetUsers().size()) << "at " << t;
            auto colour = [&](CEffect* effect)
            {
                // No model exists until a piece has been shown. The -1 stands apart from every
                // real colour, since those are 32-bit values widened to 64.
                const AlphaModel* model = FirstSub(effect) ? FirstSub(effect)->GetModel() : nullptr;
                return model ? int64_t(model->get_CustomColor()) : -1;
            };
            ASSERT_EQ(colour(passed), colour(visited)) << "at " << t;
        }
        if (def.iEndMode == 0 && def.iDuration > 0)
            EXPECT_TRUE(owner.GetUsers().empty());
        while (!owner.GetUsers().empty())
            delete owner.GetUsers().back();
        while (!plain.GetUsers().empty())
            delete plain.GetUsers().back();
        EXPECT_EQ(AllWorking(), 0);
    }
}

TEST_F(Effects, ARepeatingEffectRestartsFromItsFirstPlaceAndTracesEachRestart)
{
    const K3Vector3 pos(1, 2, 3);
    const K3Vector3 dir(1, 0, 0);
    CEffect* effect = Play(4101, {1, 1000, 2}, &pos, &dir);
    ASSERT_NE(effect, nullptr);
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        // Drops whatever was traced while the effect was first made, so the counts below are of
        // restarts only.
        keepingprobe::g_traced.clear();
    }
    At(100500);
    ASSERT_NE(FirstSub(effect), nullptr);
    EXPECT_EQ(FirstSub(effect)->GetStartTime(), 100000u);
    for (int restart = 1; restart <= 2; ++restart)
    {
        SCOPED_TRACE(restart);
        // A duration of 1000 is over at 1001, and the new run starts at that frame. The second
        // restart is therefore due 1001 ms after 101001, at 102002, which is 100000 + 1001 * 2.
        At(100000 + 1001 * restart);
        ASSERT_EQ(owner.GetUsers().size(), 1u);
        ASSERT_EQ(effect->GetUsers().size(), 1u);
        EXPECT_EQ(FirstSub(effect)->GetStartTime(), unsigned(100000 + 1001 * restart)) << "made anew";
        EXPECT_EQ(effect->GetStartTime(), unsigned(100000 + 1001 * restart));
        std::string text;
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            // The trace is not cleared between rounds, so the number of matching lines equals the
            // number of restarts so far.
            for (const std::string& line : keepingprobe::g_traced)
                text += line;
        }
        EXPECT_EQ(Count(text, "特效xx 分特效开始产生"), restart);
        EXPECT_EQ(Count(text, "特效xx 分特效产生结束"), restart);
        // A restart makes the pieces anew but must not lose the position and direction given to
        // Init.
        EXPECT_EQ(effect->GetPos(), pos);
        EXPECT_EQ(effect->GetDir(), dir);
        // The placement still puts the origin at the first position.
        const K3Matrix4& m = FirstSub(effect)->GetPlacement();
        EXPECT_FLOAT_EQ(m._41, 1);
        EXPECT_FLOAT_EQ(m._42, 2);
        EXPECT_FLOAT_EQ(m._43, 3);
        // Made again with what the instance was first given.
        EXPECT_EQ(FirstSub(effect)->GetResPath(), path);
        EXPECT_EQ(FirstSub(effect)->GetSoundMgr().GetItem(), static_cast<Item*>(sound));
        // The old sub-effect's model went back; the new one shows.
        At(100000 + 1001 * restart + 1);
        // The new piece shows its model one frame after the restart. A count of 1 also proves that
        // the old piece's model is no longer in use.
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
    }
}

TEST_F(Effects, TheDirectionTurnsTheUpAxisOntoItself)
{
    struct Case
    {
        const char* name;
        bool given;
        K3Vector3 dir;
        K3Vector3 up; // where the up axis goes
    };
    // "long -z" has length 2 and must turn the axis without stretching it. "slanted" is (1, 1, 0)
    // divided by the square root of 2, which gives 0.7071 twice.
    const Case cases[] = {
        {"up", true, {0, 1, 0}, {0, 1, 0}},
        {"x", true, {1, 0, 0}, {1, 0, 0}},
        {"long -z", true, {0, 0, -2}, {0, 0, -1}},
        {"slanted", true, {1, 1, 0}, {0.70710678f, 0.70710678f, 0}},
        // Straight down has no half-way vector: half a turn.
        {"down", true, {0, -1, 0}, {0, -1, 0}},
        {"none", false, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEffect* effect = Play(4101, {1, 0, 1}, nullptr, c.given ? &c.dir : nullptr);
        ASSERT_NE(effect, nullptr);
        const K3Quaternion& q = effect->GetTransform().qRot;
        EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1.0f, 1e-5f);
        // An upward direction and a missing one must give the exact identity rotation, so these
        // are compared without a tolerance.
        if (std::string(c.name) == "up" || std::string(c.name) == "none")
        {
            EXPECT_EQ(q.x, 0.0f);
            EXPECT_EQ(q.y, 0.0f);
            EXPECT_EQ(q.z, 0.0f);
            EXPECT_EQ(q.w, 1.0f);
        }
        D3DXVECTOR3 up(0, 1, 0), turned;
        // Transforms a direction, so the translation in the placement has no part in the result.
        D3DXVec3TransformNormal(&turned, &up, &FirstSub(effect)->GetPlacement());
        EXPECT_NEAR(turned.x, c.up.x, 1e-5f);
        EXPECT_NEAR(turned.y, c.up.y, 1e-5f);
        EXPECT_NEAR(turned.z, c.up.z, 1e-5f);
        delete effect;
    }
}

TEST_F(Effects, SetTransformPartSetsPositionFurtherFloatsOrScaleAndNothingElse)
{
    CEffect effect(&owner, mgr);
    effect.SetTransformPart(0, 1, 2, 3);
    effect.SetTransformPart(1, 4, 5, 6);
    effect.SetTransformPart(2, 7, 8, 9);
    // A copy, unlike the reference taken after the loop; with a reference here the comparison
    // would be of one object with itself.
    const EffTransInfo before = effect.GetTransform();
    EXPECT_EQ(before.vPos, K3Vector3(1, 2, 3));
    EXPECT_EQ(before.fOther[0], 4);
    EXPECT_EQ(before.fOther[2], 6);
    EXPECT_EQ(before.vScale, K3Vector3(7, 8, 9));
    // One past the last part, a negative one and one far out: each must be ignored without writing
    // anywhere.
    for (int part : {3, -1, 99})
        effect.SetTransformPart(part, 50, 60, 70);
    const EffTransInfo& after = effect.GetTransform();
    EXPECT_EQ(after.vPos, before.vPos);
    EXPECT_EQ(after.vScale, before.vScale);
    EXPECT_EQ(after.fOther[1], before.fOther[1]);
    EXPECT_EQ(after.qRot.w, 1.0f);
}

TEST_F(Effects, AnEffectWithoutRelationRowsIsRefusedAndLeavesNothing)
{
    EXPECT_EQ(Play(4998, {1, 100, 0}), nullptr);
    EXPECT_TRUE(owner.GetUsers().empty());
    // A row whose main record is missing makes no sub-effect, but the
    // effect has rows: it stays until its duration has passed.
    CEffect* effect = Play(4104, {1, 100, 0});
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->GetUsers().empty());
    // The duration of 100 counts from 100000, so 100101 is the first millisecond after it.
    At(100101);
    EXPECT_TRUE(owner.GetUsers().empty());
}

TEST_F(Effects, TheStartDelayIsScaledAndTheLifeCountsFromTheScaledStart)
{
    // Delay 500, life 1000, time scale 2.
    auto* sub = new SubEffect(&owner, mgr);
    EffTransInfo transform;
    ASSERT_TRUE(sub->CreateById(kOwnerKey, 4102, -1, -1, body, path.c_str(), transform, 2,
                                HeldSoundMgr::Query(sound), 1, 0, 1.0f, 2.0f, 1));
    EXPECT_EQ(sub->m_nKind, 1);
    EXPECT_EQ(sub->m_nKey, 4102);
    // The delay is scaled, 500 * 2 = 1000, so the start is at 101000 and the model appears one
    // millisecond after it. The life is not scaled: 1000 more gives 102000, and the piece is gone
    // at 102001.
    At(101000);
    EXPECT_EQ(sub->GetModel(), nullptr);
    EXPECT_TRUE(sound->played.empty());
    At(101001);
    ASSERT_NE(sub->GetModel(), nullptr);
    EXPECT_TRUE(sub->GetModel()->IsWorking());
    EXPECT_TRUE(sub->GetModel()->isVisible());
    EXPECT_EQ(sub->GetModel()->get_GroupType(), 8u);
    // The sound manager is told when the model is made and not when the piece is created: the list
    // was still empty a millisecond earlier.
    ASSERT_EQ(sound->played.size(), 1u);
    EXPECT_EQ(sound->played[0], std::make_pair(std::string("fmodel"), std::string("burst.k3f")));
    // The sender arrives as the interface pointer, so the sub-effect is cast to that type before
    // the two are compared.
    EXPECT_EQ(sound->senders[0], static_cast<SubEffectInterface*>(sub));
    At(102000);
    EXPECT_EQ(owner.GetUsers().size(), 1u);
    At(102001);
    EXPECT_TRUE(owner.GetUsers().empty());
    EXPECT_EQ(AllWorking(), 0);
}

TEST_F(Effects, ALifeOfZeroStaysUntilTheOwnerRemovesIt)
{
    SubEffect* sub = Piece("glow.k3f", "fmodel", 0, 0);
    ASSERT_NE(sub, nullptr);
    At(100001);
    // One leap of an hour: with a life of 0 no length of time ends the piece.
    At(100000 + 3600 * 1000);
    EXPECT_EQ(owner.GetUsers().size(), 1u);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
    delete sub;
    EXPECT_EQ(AllWorking(), 0);
}

TEST_F(Effects, TrailsFollowTheBladeSwitchAndAreReportedEitherWay)
{
    // The two calls differ only in the last argument, the blade switch.
    SubEffect* off = Piece("trail.k3b", "blade", 0, 0, 2, 0, 0);
    SubEffect* on = Piece("trail.k3b", "blade", 0, 0, 2, 0, 1);
    ASSERT_TRUE(off && on);
    At(100001);
    EXPECT_EQ(off->GetBlade(), nullptr);
    EXPECT_EQ(off->GetAlphaTarget(), nullptr);
    ASSERT_NE(on->GetBlade(), nullptr);
    EXPECT_EQ(on->GetAlphaTarget(), on->GetBlade());
    EXPECT_EQ(Working(EffectGroup::kBlade), 1);
    // The piece that is switched off makes no trail but still reports its file, so two entries are
    // expected and not one.
    ASSERT_EQ(sound->played.size(), 2u);
    for (const auto& p : sound->played)
        EXPECT_EQ(p, std::make_pair(std::string("blade"), std::string("trail.k3b")));
    EXPECT_EQ(owner.GetUsers().size(), 2u) << "the switched-off trail lives on";
}

TEST_F(Effects, TheBladeLightFileFollowsTheStage)
{
    // Stage 1 refuses the piece and stage 3 takes the second file; 0 and 4 fall back to the file
    // of stage 2.
    struct Case
    {
        int stage;
        const char* file; // null: refused
    };
    const Case cases[] = {
        {1, nullptr}, {2, "daoguang.k3f"}, {3, "daoguangb.k3f"}, {0, "daoguang.k3f"}, {4, "daoguang.k3f"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stage);
        SubEffect* sub = Piece("daoguang.k3f", "fmodel", 0, 0, c.stage);
        if (!c.file)
        {
            EXPECT_EQ(sub, nullptr);
            EXPECT_TRUE(owner.GetUsers().empty());
            continue;
        }
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetMain().sFile, c.file);
        delete sub;
    }
}

TEST_F(Effects, ABareNameGetsTheGroundVariantAndTheKindsExtension)
{
    // The ground number picks the suffix: 0 gives "_mu", 1 "_huo" and 3 "_shui". A name that
    // already has an extension is left alone, and so are the kinds "blade" and "snd" even without
    // one.
    struct Case
    {
        const char* file;
        const char* kind;
        int env;
        const char* made;
    };
    const Case cases[] = {
        {"splash", "particle", 3, "splash_shui.k3p"},
        {"splash.k3p", "particle", 3, "splash.k3p"},
        {"glow", "fmodel", 1, "glow_huo.k3f"},
        {"hit", "compose", 0, "hit_mu.ini"},
        {"trail", "blade", 3, "trail"},
        {"odd", "snd", 3, "odd"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        SubEffect* sub = Piece(c.file, c.kind, 0, 0, 2, c.env);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetMain().sFile, c.made);
        delete sub;
    }
}

TEST_F(Effects, APieceKeepsTheMainRecordItWasMadeWithWhenItsRowIsReadAgain)
{
    // 4102: "burst.k3f" from 500 ms for 1000 ms. The row changes while a
    // piece made from it waits, and is read again (edit switch on, whether
    // or not it was on when the piece was made); then the caches are
    // cleared. The waiting piece keeps the record it was made with, a piece
    // made after the read has the new one.
    struct Row
    {
        // Writes the delay and life straight into the table row. A cached record does not change
        // through this; it takes a new read to see the values.
        void Set(int delay, int life)
        {
            const int32_t key = 4102;
            TBDATA::CDBRow row(effectworld::kClientDb, "subeffect_main", 0, &key, 0);
            ASSERT_TRUE(row.SetInt(6, delay));
            ASSERT_TRUE(row.SetInt(7, life));
        }
        // Puts the table's own values back even when an assertion leaves the test early, because
        // other tests use 4102 with 500 and 1000.
        ~Row() { Set(500, 1000); }
    } row;
    for (int editAtStart : {0, 1})
    {
        SCOPED_TRACE(editAtStart);
        // Clears what earlier rounds cached, so the first piece is made from the row as it is set
        // next.
        EffTools::ClearCaches();
        row.Set(500, 1000);
        clock.set(100000);
        EffTools::m_iEdit = editAtStart;
        CEffect* first = Play(4102, {1, 0, 1});
        EffTools::m_iEdit = 1;
        ASSERT_NE(first, nullptr);
        const SubEffect* waiting = FirstSub(first);
        ASSERT_NE(waiting, nullptr);

        row.Set(300, 4000);
        // This lookup reads the changed row again, since the edit switch is on. It comes before
        // the second effect is made and after the first.
        const SubEffMainInfo* fresh = EffTools::FindSubEffMain(kOwnerKey, 4102);
        EXPECT_EQ(fresh->iDelay, 300);
        EXPECT_EQ(fresh->iLife, 4000);
        CEffect* second = Play(4102, {1, 0, 1});
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(FirstSub(second)->GetMain().iDelay, 300);
        for (int cleared : {0, 1})
        {
            SCOPED_TRACE(cleared ? "after the clear" : "after the read");
            if (cleared)
                EffTools::ClearCaches();
            // Checked after the read and again after the clear: a piece that only pointed into the
            // cache would show 300 and 4000 here, or a record that is gone.
            EXPECT_EQ(waiting->GetMain().sFile, "burst.k3f");
            EXPECT_EQ(waiting->GetMain().sKind, "fmodel");
            EXPECT_EQ(waiting->GetMain().iDelay, 500);
            EXPECT_EQ(waiting->GetMain().iLife, 1000);
        }
        // Both pieces of 4102 are listed last to first: burst at 100500,
        // late at 102000 (none of the second's pieces has a life).
        At(100301);
        // The second effect's piece has a delay of 300 and comes first, at 100301; the first
        // effect's follows at 100501 with its old delay of 500.
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
        At(100501);
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 2);
        // The first effect's piece ends at 100000 + 500 + 1000 plus one. Had it taken the new life
        // of 4000, two models would still show.
        At(101501);
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1) << "the first's burst ends after its own life";
        delete second;
        delete first;
    }
}

TEST_F(Effects, ABareNameFromTheTableGetsItsVariantInThePieceAlone)
{
    // 4105: "spray", a particle system; ground 0 gives "_mu".
    for (int edit : {0, 1})
    {
        SCOPED_TRACE(edit);
        EffTools::ClearCaches();
        EffTools::m_iEdit = edit;
        CEffect* effect = Play(4105, {1, 0, 1});
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(FirstSub(effect)->GetMain().sFile, "spray_mu.k3p");
        // The suffix must stay out of the table's record. If it were written back, the name would
        // no longer be bare and a later piece on other ground would get the wrong file.
        EXPECT_EQ(EffTools::FindSubEffMain(kOwnerKey, 4105)->sFile, "spray");
        CEffect* again = Play(4105, {1, 0, 1});
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(FirstSub(again)->GetMain().sFile, "spray_mu.k3p");
        delete again;
        delete effect;
    }
}

TEST_F(Effects, StopCreateEffKeepsWhatIsShownAndMakesNothingMore)
{
    // 4102: "burst" from 500 ms for 1000 ms, "late" from 2000 ms on.
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        boxes.clear();
        clock.set(100000);
        CEffect* effect = Play(4102, {1, 5000, mode});
        ASSERT_NE(effect, nullptr);
        // Both pieces exist from the start and wait for their delays, so the stop has to hold back
        // one that is already in the list.
        ASSERT_EQ(effect->GetUsers().size(), 2u);
        At(100501);
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
        effect->OnEffEvent(effevent::kStopCreateEff, 0);
        // Mode 0 takes the stop silently. Mode 1 raises a box that names the effect, yet the stop
        // still works, as the same checks below pass for both modes.
        if (mode == 0)
            EXPECT_TRUE(boxes.empty());
        else
        {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "特效不是可以自己删除的所以不能用这个函数  4102");
            EXPECT_EQ(boxes[0].caption, "错误");
        }
        At(101500);
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1) << "what shows stays for its life";
        // The burst started at 100500 and lives 1000, so it ends on this millisecond exactly as it
        // would have without the stop.
        At(101501);
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 0);
        // Past the late piece's start at 102000 but before the effect's own end at 105000, so the
        // empty screen is due to the stop.
        At(104000);
        EXPECT_EQ(Working(EffectGroup::kAlphaModel), 0) << "the late piece never shows";
        // The user left over is the late piece: it stays in the list without showing and goes when
        // the effect is deleted.
        EXPECT_EQ(effect->GetUsers().size(), 1u);
        delete effect;
    }
}

TEST_F(Effects, SwordBloodSwapsOnlyTheBloodyBladeFile)
{
    // Writes just the file that is swapped in. The two files named below do not exist, so a model
    // that turns up after the event proves the swap.
    ModelFile("w040014.k3f");
    SubEffect* bloody = Piece("w040015.k3f", "fmodel", 0, 0);
    SubEffect* other = Piece("w040016.k3f", "fmodel", 0, 0);
    ASSERT_TRUE(bloody && other);
    At(100001);
    ASSERT_TRUE(bloody->GetModel() && other->GetModel());
    EXPECT_EQ(bloody->GetModel()->get_Model(), nullptr) << "no such file";
    for (SubEffect* sub : {bloody, other})
        sub->OnEffEvent(effevent::kSwordBlood, 0);
    EXPECT_NE(bloody->GetModel()->get_Model(), nullptr) << "the other file is loaded";
    // The event reached this piece too, but its file is not the one that is swapped, so it still
    // has no model.
    EXPECT_EQ(other->GetModel()->get_Model(), nullptr);
}

TEST_F(Effects, OnlyBoneBoundPiecesLeaveWhenTheWeaponChanges)
{
    // 4103: "hand" bound to a bone, "glow" free.
    CEffect* effect = Play(4103, {1, 0, 1});
    ASSERT_NE(effect, nullptr);
    At(100001);
    ASSERT_EQ(effect->GetUsers().size(), 2u);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 2);
    int bound = 0;
    // Adds one for each piece bound to a bone.
    for (EffUserInterface* user : effect->GetUsers())
        bound += dynamic_cast<SubEffect*>(user)->IsBoneBound();
    EXPECT_EQ(bound, 1);
    effect->OnEffEvent(effevent::kPrepareChangeWeapon, 0);
    // No frame runs between the event and this check: the bound piece is deleted inside the event
    // and gives its model back at once.
    ASSERT_EQ(effect->GetUsers().size(), 1u);
    EXPECT_EQ(FirstSub(effect)->GetMain().sFile, "glow.k3f");
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
    // Other events leave everything as it is.
    effect->OnEffEvent(script::idOf("Nothing"), 0);
    EXPECT_EQ(effect->GetUsers().size(), 1u);
}

TEST_F(Effects, AnUnknownKindRaisesABoxAndTheSubEffectGoesOn)
{
    // An unknown kind is not refused on creation; the box comes with the first frame that tries to
    // make the item.
    SubEffect* sub = Piece("odd.k3f", "weird", 0, 500);
    ASSERT_NE(sub, nullptr);
    At(100001);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "无法识别的特效类型 特效文件名 odd.k3f 特效type weird");
    EXPECT_EQ(boxes[0].caption, "错误");
    // The sound manager is told even though there is nothing to show.
    EXPECT_EQ(sound->played.size(), 1u);
    At(100400);
    EXPECT_EQ(owner.GetUsers().size(), 1u);
    EXPECT_EQ(boxes.size(), 1u) << "asked once";
    // Without an item the life still counts, so the piece is removed one millisecond after its
    // 500.
    At(100501);
    EXPECT_TRUE(owner.GetUsers().empty());
}

TEST_F(Effects, TheValueTrackFadesTheModelAndAlphaReachesTheItems)
{
    // 4101's row has track 1: 1 to 0 over 1000 ms.
    CEffect* effect = Play(4101, {1, 0, 1});
    ASSERT_NE(effect, nullptr);
    At(100001);
    AlphaModel* model = FirstSub(effect)->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->get_CustomColor(), 0xFFFFFFFFu);
    At(100501);
    // Half way along the track the value is about one half, and 255 * 0.5 = 127.5 is cut to 0x7F.
    // The track scales all four bytes of the colour.
    EXPECT_EQ(model->get_CustomColor(), 0x7F7F7F7Fu);

    SubEffect* plain = Piece("glow.k3f", "fmodel", 0, 0);
    At(100502);
    ASSERT_NE(plain->GetModel(), nullptr);
    owner.SetUsersAlpha(0.5f);
    // The owner's alpha touches only the top byte: 0.5 gives 0x7F there, while the other three
    // stay at 0xFF.
    EXPECT_EQ(plain->GetModel()->get_CustomColor(), 0x7FFFFFFFu);
}

TEST_F(Effects, ADeletedSoundManagerIsNoLongerCalledAndTheEffectGoesOn)
{
    // 4102: "burst" from 500 ms, "late" from 2000 ms.
    CEffect* effect = Play(4102, {1, 5000, 0});
    ASSERT_NE(effect, nullptr);
    At(100501);
    // One call before the manager is deleted, so a count that is still 1 at the end means that the
    // late piece made none.
    ASSERT_EQ(sound->played.size(), 1u);
    const script::VREFT<Item> keep(sound); // the test reads it afterwards
    // Deletes the item while the effect still refers to it and the late piece waits; the reference
    // taken above keeps the object itself readable.
    sound->del();
    EXPECT_FALSE(HeldSoundMgr::Query(sound)) << "a deleted item is not held";
    At(102001);
    EXPECT_EQ(sound->played.size(), 1u);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1) << "the late piece shows all the same";
    // The duration of 5000 runs out as usual, so losing the sound manager does not hold up the end
    // or the return of the items.
    At(105001);
    EXPECT_TRUE(owner.GetUsers().empty());
    EXPECT_EQ(AllWorking(), 0);
}
