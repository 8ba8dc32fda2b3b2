// The body's events by table: a movement event reaching the lift manager,
// the object event manager and the hub; hits (a projectile's, one without
// object event) with the record handed out by handle for the call only;
// a trigger without another body; the volume's answer to event 19.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bodytest.h"
#include "motionkit_test.h"
#include "movestate.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"

namespace
{
using bodytest::BodyTree;
using bodytest::HubLog;
using bodytest::levelledCount;

// A native receiver: resolves the handle it is given while the call runs.
class HandleReader : public Item
{
    LUMO_SCRIPT_CLASS(HandleReader, "HandleReader", Item, Item)
    SCRIVO_MEMBER_TABLE(HandleReader, Item)

public:
    // Takes in every handle that reaches either method, in call order, whether or not it resolves;
    // hits and notes grow only on a successful lookup, so comparing sizes shows a handle that was
    // already dead.
    std::vector<int64_t> handles;
    std::vector<PhyHitInfo> hits;
    std::vector<TriggerNote> notes;
    // Read by OnTrigger alone. With false the method reports that it did not run, which is how a
    // test provokes the body's complaint about the return value.
    bool answer = true;
};

const script::MemberTable& HandleReader::scriptMemberTable()
{
    using M = script::Members<HandleReader>;
    static const script::MemberTable t = script::MemberTable::make<HandleReader, Item>({
        M::method("OnPhyHit",
                  [](HandleReader& r, script::MemberArgs& a)
                  {
                      const int64_t h = a.toLong(0);
                      r.handles.push_back(h);
                      // The type id goes along with the handle because the table hands back an
                      // untyped pointer; the cast is right only for a record stored under that
                      // same type. The record is copied since it is gone after the call.
                      if (auto* info = static_cast<PhyHitInfo*>(
                              qfx::NativeObjectTable::instance().find(h, kPhyHitInfoHandleType)))
                          r.hits.push_back(*info);
                      return script::Ret::integer(1);
                  }),
        M::method("OnTrigger",
                  [](HandleReader& r, script::MemberArgs& a)
                  {
                      const int64_t h = a.toLong(0);
                      r.handles.push_back(h);
                      if (auto* note = static_cast<TriggerNote*>(
                              qfx::NativeObjectTable::instance().find(h, kTriggerNoteHandleType)))
                          r.notes.push_back(*note);
                      return r.answer ? script::Ret::integer(1) : script::Ret::norun();
                  }),
    });
    return t;
}

// The group's proximity question.
class VolumeLog : public IVolumeQuery
{
public:
    // Copies the answer, so the log does not depend on how long the body keeps the record it
    // points to.
    void OnVolume(const VolumeAnswer* a) override { answers.push_back(*a); }
    std::vector<VolumeAnswer> answers;
};

// One character and one archer side by side. The hero and two of its companions are HandleReaders,
// so each native receiver keeps its own record, while the hub of the target is watched through
// log.
class BodyReports : public BodyTree
{
protected:
    static void SetUpTestSuite()
    {
        BodyTree::SetUpTestSuite();
        // The suite set-up can run more than once in a process when tests are repeated, and the
        // class must be added only once. The extra reference keeps the prototype alive for that
        // whole time.
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            auto* prototype = new HandleReader();
            prototype->AddRef();
            script::ScrivoObject::addClass("HandleReader", prototype);
        }
    }
    void SetUp() override
    {
        BodyTree::SetUp();
        page("<HandleReader name=hero><HandleReader name=LiftManager/><Item name=ObjEvtMgr/>"
             "<HandleReader name=CIFRULE/><PhyBody name=target/></HandleReader>"
             "<Item name=archer><PhyBody name=arrow/></Item>");
        item("ObjEvtMgr")
            ->lml("calls = \"\"; void ObjEvent(a, b) { calls = calls + a + \",\" + b + \";\"; }");
        // The movement event is caught by script and the hit by the native table, so this one item
        // answers both kinds of call.
        item("LiftManager")->lml("movs = \"\"; void OnMovEvent(c) { movs = movs + c + \";\"; }");
        frames(1);
        target = body("target");
        arrow = body("arrow");
        ASSERT_TRUE(target && arrow);
        // The arrow's own id and its owner's id differ on purpose: a hub line starting with 30
        // names the arrow itself, one starting with 77 names its owner.
        target->Data().bodyId = 5;
        arrow->Data().bodyId = 30;
        arrow->Data().ownerId = 77;
        arrow->Data().arrowOwner = 9;
        arrow->Data().hitList = {3, 4};
        // Only the target's hub is listened to, and only for events 1, 2 and 5. An event with
        // another number would not show up in log.
        target->Events()->Register(1, log.ref());
        target->Events()->Register(2, log.ref());
        target->Events()->Register(5, log.ref());
    }
    std::string text(const char* itemName, const char* var)
    {
        // A missing variable gives a question mark, so it cannot be mistaken for a script variable
        // that is still the empty string.
        VREF v = item(itemName)->getVar(var);
        return v ? std::string(static_cast<const char*>(v->to_string())) : "?";
    }
    HandleReader* reader(const char* name) { return dynamic_cast<HandleReader*>(item(name)); }

    CTestBody* target = nullptr;
    CTestBody* arrow = nullptr;
    // A member of the fixture, so it outlives the tree that TearDown takes down and the hub can
    // hold it until then.
    HubLog log;
};

TEST_F(BodyReports, AMovementEventReachesTheCompanionsAndTheHub)
{
    // The three receivers see different parts of the call: the lift manager gets the 4 alone, the
    // hub gets event 5 with both numbers, and its third value is 0 as there is no record to hand
    // out.
    target->OnMovEvent(4, 1);
    EXPECT_EQ(text("LiftManager", "movs"), "4;");
    EXPECT_EQ(text("ObjEvtMgr", "calls"), "2,1;");
    EXPECT_EQ(log.seen, std::vector<std::string>{"5:4,1"});
    EXPECT_EQ(log.cs, std::vector<uintptr_t>{0});
}

TEST_F(BodyReports, HitsByTable)
{
    struct Case
    {
        const char* what;
        int mode, hitKind;
        bool flag;
        bool projectileSource;
        // Event number, then source id and other id, in the format HubLog writes. The flag turns
        // event 2 into event 1 in the third row.
        const char* hub;
        const char* objEvents;
        size_t liftCalls, ruleCalls;
        int32_t sourceId;
    };
    // The first and last rows are both projectiles but not alike. Mode 2 reports the owner, 77,
    // and calls the lift manager; a source whose data alone says projectile keeps its own id, 30,
    // and the lift manager hears nothing.
    const Case cases[] = {
        {"a projectile hits a person", 2, 0, false, false, "2:77,5", "2,8;", 1, 0, 77},
        {"no object event", 0, 1, false, false, "2:30,5", "", 0, 0, 30},
        {"the body's own hit on a person", 0, 0, true, false, "1:30,5", "", 0, 1, 30},
        {"a projectile body without projectile mode", 0, 0, false, true, "2:30,5", "2,8;", 0, 0, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.seen.clear();
        log.cs.clear();
        item("ObjEvtMgr")->lml("calls = \"\";");
        reader("LiftManager")->hits.clear();
        reader("LiftManager")->handles.clear();
        reader("CIFRULE")->hits.clear();
        motionkit_test::clearTraced();
        // Written in every row because all rows share one arrow, and a 1 left from an earlier row
        // would change the next result.
        arrow->Data().isProjectile = c.projectileSource ? 1 : 0;
        PhyHitInfo info;
        info.source = arrow;
        info.other = target;
        info.mode = c.mode;
        info.hitKind = c.hitKind;
        // A marker that must not survive: a projectile hit replaces it with the arrow's list, 3
        // and 4, and any other hit leaves the list empty.
        info.hitList = {99};
        target->OnPhyHit(&info, c.flag);
        EXPECT_EQ(log.seen, std::vector<std::string>{c.hub});
        EXPECT_EQ(text("ObjEvtMgr", "calls"), c.objEvents);
        EXPECT_EQ(levelledCount(71, "打中人"), *c.objEvents ? 1 : 0);
        EXPECT_EQ(reader("LiftManager")->hits.size(), c.liftCalls);
        EXPECT_EQ(reader("CIFRULE")->hits.size(), c.ruleCalls);
        EXPECT_EQ(info.sourceId, c.sourceId);
        EXPECT_EQ(info.otherId, 5);
        // Either sign is enough, the mode of the hit or the data of the source body. The first row
        // has only the former, the last row only the latter.
        const bool projectile = c.mode == 2 || c.projectileSource;
        EXPECT_EQ(info.fromProjectile, projectile ? 1 : 0);
        EXPECT_EQ(info.hitList, projectile ? std::vector<int32_t>({3, 4}) : std::vector<int32_t>());
        if (projectile)
        {
            EXPECT_EQ(info.arrowOwner, 9);
        }
        // The hub and the receivers got one handle, not the address, and
        // it no longer resolves.
        ASSERT_EQ(log.cs.size(), 1u);
        EXPECT_NE(log.cs[0], reinterpret_cast<uintptr_t>(&info));
        EXPECT_EQ(
            qfx::NativeObjectTable::instance().find(static_cast<int64_t>(log.cs[0]), kPhyHitInfoHandleType),
            nullptr);
        // Runs only for the row that calls the lift manager. The copy made there already says
        // projectile, so the body fills in the record before it passes the handle on.
        for (const PhyHitInfo& seen : reader("LiftManager")->hits)
            EXPECT_EQ(seen.fromProjectile, 1) << "resolved during the call";
        for (int64_t h : reader("LiftManager")->handles)
            EXPECT_EQ(h, static_cast<int64_t>(log.cs[0]));
    }
}

TEST_F(BodyReports, TriggersByTable)
{
    HandleReader* hero = reader("hero");
    // With no other body the note still says notSelf, and its tag is -1 rather than 0, which could
    // be a real tag.
    target->OnTrigger(3, 4, nullptr);
    ASSERT_EQ(hero->notes.size(), 1u);
    EXPECT_EQ(hero->notes[0].notSelf, 1);
    EXPECT_EQ(hero->notes[0].otherParent, nullptr);
    EXPECT_EQ(hero->notes[0].otherTag, -1);
    EXPECT_EQ(hero->notes[0].a, 3);
    EXPECT_EQ(hero->notes[0].b, 4);
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(hero->handles[0], kTriggerNoteHandleType), nullptr);

    arrow->Data().triggerTag = 12;
    target->OnTrigger(0, 1, arrow->ProxyOwner());
    ASSERT_EQ(hero->notes.size(), 2u);
    EXPECT_EQ(hero->notes[1].notSelf, 1);
    // The note names the item that holds the other body, not the body itself, together with that
    // body's own trigger tag.
    EXPECT_EQ(hero->notes[1].otherParent, item("archer"));
    EXPECT_EQ(hero->notes[1].otherTag, 12);
    target->OnTrigger(0, 1, target->ProxyOwner());
    EXPECT_EQ(hero->notes[2].notSelf, 0) << "its own box";

    motionkit_test::clearTraced();
    hero->answer = false;
    target->OnTrigger(0, 1, nullptr);
    EXPECT_EQ(levelledCount(71, "OnTrigger 函数，返回不对 nr=0"), 1);
}

TEST_F(BodyReports, TheVolumeAnswersEvent19AboveItsThresholds)
{
    struct Case
    {
        int kind;
        float radius, sizeX, sizeZ;
        bool answered;
    };
    // Kind 0 goes by the radius, which must exceed 0.0001. Kind 1 goes by the sizes, and one of
    // them is enough: X above 0.0001 or Z above 0.001. In the third row both sit exactly on their
    // limits, so a radius of 0.3 does not help.
    const Case cases[] = {
        {0, 0.0001f, 0, 0, false},    {0, 0.00011f, 0, 0, true},   {1, 0.3f, 0.0001f, 0.001f, false},
        {1, 0.3f, 0.00011f, 0, true}, {1, 0.3f, 0, 0.0011f, true},
    };
    for (const Case& c : cases)
    {
        VolumeLog cb;
        GameEventRec e(GEVT_ADDPLAYERRGN);
        e.pointer = static_cast<IVolumeQuery*>(&cb);
        target->Physics()->IPhy_SetRad(c.radius);
        target->volumeAnswer.kind = c.kind;
        target->volumeAnswer.sizeX = c.sizeX;
        target->volumeAnswer.sizeZ = c.sizeZ;
        // The event counts as handled even when no answer is given; only the callback shows the
        // difference.
        EXPECT_TRUE(target->OnGroupEvent(&e));
        ASSERT_EQ(cb.answers.size(), c.answered ? 1u : 0u) << c.kind << " " << c.radius;
        if (c.answered)
        {
            EXPECT_FLOAT_EQ(cb.answers[0].radius, c.radius);
        }
    }
    VolumeLog cb;
    GameEventRec e(GEVT_ADDPLAYERRGN);
    e.pointer = static_cast<IVolumeQuery*>(&cb);
    arrow->Data().isProjectile = 1;
    // A generous radius, so that the silence comes from the projectile flag and not from a body
    // that is too small.
    arrow->Physics()->IPhy_SetRad(1);
    EXPECT_TRUE(arrow->OnGroupEvent(&e));
    EXPECT_TRUE(cb.answers.empty()) << "projectiles do not answer";
}
} // namespace
