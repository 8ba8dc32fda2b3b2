// The object emitter, driven by its scripts on the fake clock: timers and
// death, drops drawn by weight and made by class, object id or goods row,
// the birth regions its scripts ask, the hub's event 14 and the withdrawn
// registration of a deleted emitter. The C library's generator is seeded
// by the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "dropobject.h"
#include "game/emitter/objemitter.h"
#include "tbdatafixture.h"
#include "worldtree.h"

namespace
{
using worldtree::DropObject;

constexpr char kGoodsDb[] = "k_g_goods.mdb";

// Items of k_g_goods.mdb: key column 0, the dropped object's id in 44.
void defineGoods()
{
    // Keeps the database to one registration per process, even if the suite is set up again.
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            // The field specs are given bare character pointers into these strings. So the list is
            // static, and it is filled completely before the first pointer is taken, since growing
            // it could move the strings.
            static std::vector<std::string> names;
            for (int i = 0; i < 45; ++i)
                names.push_back("c" + std::to_string(i));
            std::vector<tbdatafixture::FieldSpec> fields;
            for (const std::string& n : names)
                fields.push_back({n.c_str(), DBTYPE_INTEGER, 4, true});
            tbdatafixture::TableBuilder items(fields);
            // The rows give the cases the item drops need: 55 leads to object 321, 56 to object 0,
            // and 57 is left without a row.
            items.row().set(0, int32_t(55)).set(44, int32_t(321));
            items.row().set(0, int32_t(56)).set(44, int32_t(0));
            ASSERT_TRUE(tbdatafixture::addTestDatabase(kGoodsDb, {{"Items", std::move(items), 0}}));
        });
}

class EmitterTest : public worldtree::WorldTree
{
protected:
    // The drop classes must be known to the scripts before an emitter makes one by name, and the
    // goods table before a drop by item id looks up its row.
    static void SetUpTestSuite()
    {
        WorldTree::SetUpTestSuite();
        worldtree::registerDropClasses();
        defineGoods();
    }
    // An emitter under the room with its callbacks counted; settings run
    // before it is created. The frame that creates it runs too.
    ObjEmitter* make(const std::string& settings, const char* var = "e")
    {
        // A dead emitter's variables go with it: deaths are counted in the room.
        if (!room->getVar("deaths"))
            room->lml("var deaths = 0; void noteDead() { deaths += 1; }");
        // The counters and callbacks stand before the settings in the same script body, so each
        // test adds only what it changes from the defaults.
        room->lml((std::string(var) +
                   " = new CObjEmitter { var timers = 0; var dead = 0; var emits = 0; "
                   "var lastIndex = -1; var lastObj = null; "
                   "void OnTimer() { timers += 1; } void OnDead() { noteDead(); } "
                   "void OnEmit(i, o) { emits += 1; lastIndex = i; lastObj = o; } " +
                   settings + " };")
                      .c_str());
        auto* e = dynamic_cast<ObjEmitter*>(room->getObjectOfValue(var));
        EXPECT_NE(e, nullptr);
        harness->frame();
        return e;
    }
    // The value -999 means the variable is missing, which keeps that case apart from a counter
    // still at 0.
    long var(Item* e, const char* name)
    {
        VREF v = e->getVar(name);
        return v ? v->to_long() : -999;
    }
    // Evaluates an expression in the emitter's own scope, so it also reads names the emitter
    // itself answers, such as retx.
    double real(Item* e, const char* name)
    {
        VREF v = e->lml((std::string("return ") + name + ";").c_str());
        return v ? v->to_double() : -999;
    }
    long call(Item* e, const std::string& code)
    {
        VREF v = e->lml(("return " + code + ";").c_str());
        return v ? v->to_long() : -999;
    }
    // Dropped objects under the room.
    std::vector<DropObject*> drops()
    {
        // The pointers are borrowed from the room. The whole room is scanned, so drops of every
        // emitter made in the test are listed together.
        std::vector<DropObject*> out;
        Child* c = room->getChild();
        for (int i = 0; c && i < c->size(); ++i)
            if (auto* d = dynamic_cast<DropObject*>(c->elementAt(i)))
                if (!d->isDestroyed())
                    out.push_back(d);
        return out;
    }
};

TEST_F(EmitterTest, AFreshEmitterDiesASecondAfterCreation)
{
    ObjEmitter* e = make("");
    // Death deletes the item; this reference keeps the object in memory so its state can still be
    // read afterwards.
    script::VREFT<Item> keep(e);
    // The default life is 1000 ms: nine frames reach 900 and leave it alive, the tenth reaches
    // 1000. The frame that creates it takes nothing off.
    frames(9, 100);
    EXPECT_TRUE(e->Alive());
    EXPECT_EQ(var(room.get(), "deaths"), 0);
    EXPECT_EQ(var(e, "timers"), 9) << "OnTimer every 100 ms until then";
    frames(1, 100);
    EXPECT_FALSE(e->Alive());
    EXPECT_EQ(var(room.get(), "deaths"), 1);
    EXPECT_TRUE(e->isDestroyed()) << "the item is deleted";
    frames(5, 100);
    EXPECT_EQ(var(room.get(), "deaths"), 1) << "dies once";
}

// The default limit is one drop. The record allows five, so it is the emitter's own limit that
// ends it, and the object is still made before the death.
TEST_F(EmitterTest, AFreshEmitterDiesAtItsFirstDrop)
{
    ObjEmitter* e = make("DefClass(\"DropA\", 100, 5);");
    script::VREFT<Item> keep(e);
    call(e, "EmitObj()");
    EXPECT_EQ(drops().size(), 1u);
    EXPECT_EQ(var(room.get(), "deaths"), 1);
    EXPECT_FALSE(e->Alive());
    e->EmitObj();
    EXPECT_EQ(var(room.get(), "deaths"), 1) << "the limit reached again does not die twice";
}

// The record holds 50, more than the ten drops made, so running out cannot be mistaken for a
// limit. The frames then add 100 seconds, far past the default life.
TEST_F(EmitterTest, NoLimitsNeverDie)
{
    ObjEmitter* e = make("MaxNum(0); Life(0); DefClass(\"DropA\", 100, 50);");
    for (int i = 0; i < 10; ++i)
        call(e, "EmitObj()");
    frames(100, 1000);
    EXPECT_TRUE(e->Alive());
    EXPECT_EQ(var(room.get(), "deaths"), 0);
    EXPECT_EQ(var(e, "emits"), 10);
    EXPECT_EQ(e->NumLeft(), 0) << "counted, but 0 is no limit";
}

// The refresh delay is counted from the end of the start delay: 500 + 200 = 700 for the first
// call, then one every 200 ms.
TEST_F(EmitterTest, OnTimerComesAfterTheStartDelayThenEachRefresh)
{
    ObjEmitter* e = make("Life(0); StartDelay(500); RefreshDelay(200);");
    std::vector<int> at;
    for (int t = 100; t <= 1300; t += 100)
    {
        const long before = var(e, "timers");
        frames(1, 100);
        if (var(e, "timers") > before)
            at.push_back(t);
    }
    EXPECT_EQ(at, (std::vector<int>{700, 900, 1100, 1300}));

    // A refresh delay of 0 raises it at every update, during the start delay too.
    ObjEmitter* fast = make("Life(0); StartDelay(300); RefreshDelay(0);", "f");
    // Four calls from three frames: the frame inside make, which created it, already raised one.
    frames(3, 100);
    EXPECT_EQ(var(fast, "timers"), 4);
}

// A long gap between frames counts as 1000 ms, so a life of 3000 goes 2000, 1000, 0 over three
// gaps and does not end at the first. The long refresh delay keeps timer calls out of the way.
TEST_F(EmitterTest, AGapOfFiveSecondsAdvancesOneSecond)
{
    ObjEmitter* e = make("Life(3000); RefreshDelay(100000);");
    frames(1, 5000);
    EXPECT_EQ(e->LifeLeft(), 2000);
    frames(1, 5000);
    EXPECT_TRUE(e->Alive());
    frames(1, 5000);
    EXPECT_FALSE(e->Alive());
}

TEST_F(EmitterTest, WeightsChooseOneToThreeThenEachRecordOnce)
{
    int first[2] = {};
    for (unsigned seed = 1; seed <= 2000; ++seed)
    {
        std::srand(seed);
        // Drawing needs no room or frame, so a new emitter per seed gives 2000 separate first
        // draws.
        script::VREFT<ObjEmitter> e(new ObjEmitter());
        // The arguments are triples of class, weight and number, built here in the same order as a
        // script call gives them.
        script::ARGS args("DropA");
        args.add(100.0);
        args.add(1L);
        args.add("DropB");
        args.add(300.0);
        args.add(1L);
        e->fun("DefClass", args);
        const int a = e->DrawDrop();
        const int b = e->DrawDrop();
        // Each record has a number of 1, so the second draw can only give the other one, and the
        // third finds nothing and answers -1.
        ASSERT_TRUE((a == 0 && b == 1) || (a == 1 && b == 0)) << seed;
        ASSERT_EQ(e->DrawDrop(), -1);
        ++first[a];
    }
    // The expected share is 100 / (100 + 300) = 0.25. Over 2000 draws the standard deviation is
    // about 0.01, so the bounds lie some four deviations away on either side.
    const double share = first[0] / 2000.0;
    EXPECT_GT(share, 0.21);
    EXPECT_LT(share, 0.29);

    std::srand(3);
    ObjEmitter* e = make("MaxNum(0); Life(0); DefClass(\"DropA\", 100, 1, \"DropB\", 300, 1, \"DropC\");");
    EXPECT_EQ(e->Drops().size(), 2u) << "an incomplete triple is ignored";
    call(e, "EmitObj()");
    call(e, "EmitObj()");
    // Both records are used up by now, so this call makes nothing and OnEmit is not raised.
    call(e, "EmitObj()");
    EXPECT_EQ(var(e, "emits"), 2);
    EXPECT_EQ(drops().size(), 2u);
}

// How a record is made is decided by the emitter's latest definition call, not kept per record.
// The first record has an id but an empty class name, so once DefClass has run nothing can be made
// from it.
TEST_F(EmitterTest, ALaterDefClassTakesEveryRecordAsAClassName)
{
    ObjEmitter* e = make("MaxNum(0); Life(0); DefClassByObjID(7, 100, 1); DefClass(\"DropA\", 100, 1);");
    ASSERT_EQ(e->Drops().size(), 2u);
    EXPECT_EQ(e->Drops()[0].className, "");
    EXPECT_EQ(e->Drops()[0].id, 7);
    std::srand(1);
    // With one of each record, three calls are enough to draw both in whatever order the seed
    // gives.
    for (int i = 0; i < 3; ++i)
        call(e, "EmitObj()");
    EXPECT_EQ(var(e, "emits"), 1) << "the object-id record makes nothing as a class name";
    ASSERT_EQ(drops().size(), 1u);
    // Still the test class's starting value: a drop made by class name is not given an object id.
    EXPECT_EQ(drops()[0]->objId, -1);
}

TEST_F(EmitterTest, DropsByObjectIdAndItemIdAreGameObjects)
{
    ObjEmitter* e = make("MaxNum(0); Life(0); DefClassByObjID(42, 100, 1);");
    call(e, "EmitObj()");
    ASSERT_EQ(drops().size(), 1u);
    DropObject* byObj = drops()[0];
    EXPECT_EQ(byObj->objId, 42);
    EXPECT_TRUE(traced("掉落：objid:42"));

    // The emitter's handle and its selfId, handed to what it drops.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(byObj->emitter, kObjEmitterHandleType), e);
    // The spawner id is read from the drop's own body data, the record whose handle GetBodyData
    // answers.
    EXPECT_EQ(byObj->data.spawnerId, e->OwnBodyData().selfId);
    EXPECT_EQ(byObj->data.spawnerId, 0);
    EXPECT_EQ(call(e, "team"), -10);
    EXPECT_EQ(e->getObjectOfValue("lastObj"), byObj);

    // Three records of one each, so three calls draw them all. Only 55 has a row with a usable
    // object, 321.
    ObjEmitter* goods =
        make("MaxNum(0); Life(0); DefClassByItemID(55, 100, 1, 56, 100, 1, 57, 100, 1);", "g");
    for (int i = 0; i < 3; ++i)
        call(goods, "EmitObj()");
    EXPECT_EQ(var(goods, "emits"), 1) << "item 56 drops object 0 and 57 has no row: nothing";
    // The drop is traced by its item id even though no row is found and nothing is made, so a
    // trace line does not prove a drop.
    EXPECT_TRUE(traced("掉落：itemid:57"));
    std::set<long> ids;
    for (DropObject* d : drops())
        ids.insert(d->objId);
    // The 42 comes from the first emitter, whose drop still lies in the same room.
    EXPECT_EQ(ids, (std::set<long>{42, 321}));
}

TEST_F(EmitterTest, BirthRegionsByIdForTheScripts)
{
    std::srand(5);
    ObjEmitter* e = make("DefBirthRgn(1, 1, \"1,2,3,4,5,6,7,8,9\"); DefBirthRgn(2, 3, \"1,1,1\");");
    // Zero is the answer for no region, so a real handle has to be above it.
    const long first = call(e, "GetBirthRgn(1)");
    EXPECT_GT(first, 0);
    EXPECT_EQ(call(e, "GetBirthRgn(2)"), 0) << "type 3 makes no region";
    EXPECT_EQ(call(e, "hasidle(2)"), 0);
    EXPECT_EQ(call(e, "alivenum(2)"), 0);

    // Defining the same id again replaces the region and its handle. A script that kept the old
    // handle gets nothing from it and must ask again.
    call(e, "DefBirthRgn(1, 1, \"10,20,30,40,50,60\")");
    const long second = call(e, "GetBirthRgn(1)");
    EXPECT_NE(second, first);
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(first, kBirthRgnHandleType), nullptr)
        << "the replaced region is gone";
    // The lookup needs the matching handle type, and the plain pointer it gives must be cast back
    // to the interface.
    auto* region =
        static_cast<IBirthRgn*>(qfx::NativeObjectTable::instance().find(second, kBirthRgnHandleType));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetPointCount(), 2);
    // Despite its name this counts the busy points: 0 for a fresh region, 2 once both are marked
    // below.
    EXPECT_EQ(call(e, "alivenum(1)"), 0);
    EXPECT_EQ(call(e, "hasidle(1)"), 1);

    region->SetBusy(0);
    region->SetBusy(1);
    EXPECT_EQ(call(e, "alivenum(1)"), 2);
    EXPECT_EQ(call(e, "hasidle(1)"), 0);
    // With no idle point left the emitter falls back to a busy one, unlike EmitMulPoint's
    // GetRandIdlePoint, which gives the default record then.
    const long idle = call(e, "GetIdle(1)");
    ASSERT_TRUE(idle == 0 || idle == 1) << "all busy: a busy point";
    // The call returns only the index; the position is left in retx, rety and retz. Index 0 is 10,
    // 20, 30 and index 1 is 40, 50, 60.
    EXPECT_EQ(real(e, "retx"), idle == 0 ? 10 : 40);
    EXPECT_EQ(real(e, "rety"), idle == 0 ? 20 : 50);
    EXPECT_EQ(real(e, "retz"), idle == 0 ? 30 : 60);

    const double x = real(e, "retx");
    // A failed call does not clear the position, so a script must check for -1 before it reads
    // retx.
    EXPECT_EQ(call(e, "GetRand(7)"), -1);
    EXPECT_EQ(real(e, "retx"), x) << "no region 7: the last point stays";
    EXPECT_EQ(call(e, "GetIdle(7)"), -1);
    EXPECT_EQ(call(e, "GetNext(1)"), -1);
    // The random choice takes busy points too, so it still finds one here.
    EXPECT_GE(call(e, "GetRand(1)"), 0);
}

TEST_F(EmitterTest, EventFourteenStopsDropsWhileTimersGoOn)
{
    // The hub has to be there before the emitter is made, because the check just after make
    // expects it registered already.
    GameEventMgr* hub = addHub();
    ObjEmitter* e = make("MaxNum(0); Life(0); RefreshDelay(100); DefClass(\"DropA\", 100, 10);");
    ASSERT_NE(hub->Listeners(14), nullptr);
    EXPECT_EQ(hub->Listeners(14)->size(), 1u);
    call(e, "EmitObj()");
    EXPECT_EQ(var(e, "emits"), 1);
    GameEventRec other(13);
    hub->FireEvent(&other);
    EXPECT_FALSE(e->Stopped());
    GameEventRec stop(14);
    hub->FireEvent(&stop);
    EXPECT_TRUE(e->Stopped());
    // The record allows ten and only one was taken, so the refusal comes from the stop and not
    // from an empty record.
    call(e, "EmitObj()");
    EXPECT_EQ(var(e, "emits"), 1);
    // Compared with the count so far, since earlier frames have already raised OnTimer.
    const long timers = var(e, "timers");
    frames(3, 100);
    EXPECT_EQ(var(e, "timers"), timers + 3);
}

TEST_F(EmitterTest, ADeletedEmitterIsNotCalledByALaterEvent)
{
    GameEventMgr* hub = addHub();
    make("MaxNum(0); Life(0);");
    ASSERT_EQ(hub->Listeners(14)->size(), 1u);
    ObjEmitter* survivor = make("MaxNum(0); Life(0);", "s");
    room->lml("e.del(); e = null;");
    script::ScrivoObject::collectGarbage();
    room->__tidy();
    // Gives the other emitter time to run on after the deletion. The list still has two entries,
    // the first of them emptied in place.
    frames(30, 100);
    const auto& list = *hub->Listeners(14);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].IsValid()) << "the registration went with the emitter";
    // Firing walks over the emptied entry first; the second emitter being stopped shows that
    // delivery went on past it.
    GameEventRec stop(14);
    hub->FireEvent(&stop);
    EXPECT_TRUE(survivor->Stopped());

    // A hub gone first: the emitter's own end finds no hub and goes quietly.
    room->lml("hub.del(); hub = null;");
    script::ScrivoObject::collectGarbage();
    room->__tidy();
    // Nothing is checked after this: the test passes if the emitter can withdraw its registration
    // with no hub to withdraw it from.
    room->lml("s.del(); s = null;");
    script::ScrivoObject::collectGarbage();
    room->__tidy();
}

TEST_F(EmitterTest, WithoutAGroupOrHubTheEmitterStillWorks)
{
    // The parent item hangs under the window instead of the room, and no hub is added, so the
    // emitter is created without either.
    auto* loose = new Item();
    loose->setParent(windowB.get(), nullptr);
    loose->lml("x = new CObjEmitter { MaxNum(0); Life(0); DefClass(\"DropA\", 100, 1); };");
    auto* e = dynamic_cast<ObjEmitter*>(loose->getObjectOfValue("x"));
    ASSERT_NE(e, nullptr);
    harness->frame();
    EXPECT_FALSE(e->Stopped());
    call(e, "EmitObj()");
    // Only the emitter's survival is checked here, not that a drop appeared anywhere.
    EXPECT_TRUE(e->Alive());
}
} // namespace
