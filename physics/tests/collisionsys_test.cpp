// The collision system item "PhysVaCollisionSys" from gml in the runtime's
// tree on the fake clock: the manager's current engine while it lives, its
// methods and their refusals, the process-wide proximity settings, and two
// characters on the generated map that fall, land, walk into each other
// and into the wall, pass through each other once their pair is switched
// off, and are reported to a native logic map until it is deleted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bodytest.h"
#include "collision/vacollisionsys.h"
#include "motionkit_test.h"
#include "phyfixture.h"
#include "movestate.h"
#include "phymgr.h"
#include "physbody.h"
#include "posemath.h"
#include "scriptvalue.h"

namespace
{
using bodytest::BodyTree;
using bodytest::position;
using V = D3DXVECTOR3;

// The game's logic map as a native item: each reported pair as "a|b".
class TestLogicMap : public Item, public IPhysNotifyContact
{
    LUMO_SCRIPT_CLASS(TestLogicMap, "TestLogicMap", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The collision system finds the listener through this query; ids other than the contact
        // interface go on to Item.
        if (id != IID_IPhysNotifyContact)
            return Item::QueryInterface2(id, out);
        *out = static_cast<IPhysNotifyContact*>(this);
        // The cast above matters: with two base classes the interface part lies at another address
        // than the Item part, and a void pointer would lose that difference. The result 1 means
        // found.
        return 1;
    }
    void onContactObjAndObj(Item* a, Item* b) override
    {
        std::string x = a->getName(), y = b->getName();
        if (y < x)
            std::swap(x, y);
        log().push_back(x + "|" + y);
    }
    // Kept in a static because gml creates the instance, not the test. The entries also outlast
    // the item, which lets a test count them after deleting it.
    static std::vector<std::string>& log()
    {
        static std::vector<std::string> l;
        return l;
    }
};

class CollisionSys : public BodyTree
{
protected:
    // Runs once for each suite built on this fixture, so also for the derived one. The flag keeps
    // the class from being registered a second time in the same process.
    static void SetUpTestSuite()
    {
        BodyTree::SetUpTestSuite();
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            auto* prototype = new TestLogicMap();
            // This reference is not given back, so the prototype stays alive for as long as pages
            // may create objects from it.
            prototype->AddRef();
            script::ScrivoObject::addClass("TestLogicMap", prototype);
        }
    }
    void SetUp() override
    {
        BodyTree::SetUp();
        // The log is shared by the whole process, so reports from an earlier test have to be
        // removed first.
        TestLogicMap::log().clear();
    }
    CVaCollisionSys* sys(const char* name = "PhysVaCollisionSys")
    {
        // Gives null both for a missing item and for one of another type.
        return dynamic_cast<CVaCollisionSys*>(item(name));
    }
    long num(Item* on, const char* var)
    {
        VREF v = on->getVar(var);
        // -999 tells a variable that was never set from one that holds 0.
        return v ? v->to_long() : -999;
    }
};

// Two systems compete for the manager's single engine slot. Loading the page does not fill it; the
// first update does, so the one updated last holds it.
TEST_F(CollisionSys, PublishesItsEngineWhileItLives)
{
    page("<PhysVaCollisionSys name=one/><PhysVaCollisionSys name=two/>");
    EXPECT_EQ(GetPhyMgr()->getCollisionEngine(), nullptr) << "not before the first update";
    frames(1);
    CVaCollisionSys* one = sys("one");
    CVaCollisionSys* two = sys("two");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(GetPhyMgr()->getCollisionEngine(), &two->Engine()) << "the later first update holds it";
    one->del();
    // The slot belonged to two, yet deleting one empties it as well, and two does not fill it
    // again at that moment.
    EXPECT_EQ(GetPhyMgr()->getCollisionEngine(), nullptr) << "deleting either leaves none";
    two->del();
    // Another frame shows that nothing puts a deleted system's engine back.
    frames(1);
    EXPECT_EQ(GetPhyMgr()->getCollisionEngine(), nullptr);
}

TEST_F(CollisionSys, MethodsFromGml)
{
    page("<PhysVaCollisionSys name=PhysVaCollisionSys/><TestLogicMap name=logic/><Item name=plain/>");
    frames(1);
    CVaCollisionSys* s = sys();
    ASSERT_NE(s, nullptr);
    CVaCollisionEngine& e = s->Engine();
    // All five setters run from one script, and the engine and the static settings are then read
    // directly in C++.
    s->lml("a = setCollisionFlag(8, 18, 0); b = setDebugRendering(1); c = switchVertResolve(0);"
           "setTrcResolveRate(0.5); setTrcResolveDelay(1.25);");
    EXPECT_FALSE(e.collides(18, 8)) << "either order clears the one bit";
    EXPECT_TRUE(e.getDebugRendering());
    EXPECT_FALSE(e.getVertResolve());
    EXPECT_FLOAT_EQ(CVaCollisionEngine::trcResolveRate, 0.5f);
    EXPECT_FLOAT_EQ(CVaCollisionEngine::trcResolveDelay, 1.25f);
    EXPECT_EQ(num(s, "a"), num(s, "b"));
    s->lml("setCollisionFlag(18, 8, 1);");
    EXPECT_TRUE(e.collides(8, 18));

    // Too few arguments: refused, nothing changed.
    struct Case
    {
        const char* method;
    };
    for (const char* call : {"setCollisionFlag(8, 18)", "setDebugRendering()", "switchVertResolve()",
                             "setTrcResolveRate()", "setTrcResolveDelay()"})
    {
        // Cuts the method name off before the bracket. The call text is otherwise used just as the
        // failure message; the arguments are built below.
        const std::string name(call, std::string(call).find('('));
        script::ARGS args;
        if (name == "setCollisionFlag")
        {
            // Two of the three arguments are given, so the call gets past the groups and lacks the
            // flag itself. The other methods are called with none.
            args.add(8L);
            args.add(18L);
        }
        EXPECT_TRUE(s->fun(name.c_str(), args).isError()) << call;
    }
    // The values set by the first script must still stand after the refused calls.
    EXPECT_TRUE(e.collides(8, 18));
    EXPECT_TRUE(e.getDebugRendering());
    EXPECT_FLOAT_EQ(CVaCollisionEngine::trcResolveRate, 0.5f);

    s->lml("setNotifyContact(window.find(\"logic\"));");
    EXPECT_NE(e.getContactListener(), nullptr);
    s->lml("setNotifyContact(window.find(\"plain\"));");
    EXPECT_EQ(e.getContactListener(), nullptr) << "an item without the interface clears";
    // Sets a listener first, so that the following call without an argument has something to
    // clear.
    s->lml("setNotifyContact(window.find(\"logic\")); setNotifyContact();");
    EXPECT_EQ(e.getContactListener(), nullptr) << "no argument clears";
    // These two outlive the engine, so the defaults are put back for the tests that follow.
    CVaCollisionEngine::trcResolveRate = 1.0f;
    CVaCollisionEngine::trcResolveDelay = 3.0f;
}

// Two characters on the generated map, each a PhyBody with a MovControl
// given a box and a group from gml, the frame driven by the collision system.
class Play : public CollisionSys
{
protected:
    void TearDown() override
    {
        std::filesystem::remove(mapPath);
        CollisionSys::TearDown();
    }
    // The map through "Physics": a floor at y = 0 (id 1) and a wall at x = 5
    // facing -x whose id, 50, is its collision group: above 31, it always
    // collides.
    void loadMap()
    {
        using namespace phyfixture;
        SceneFile file;
        MeshRecord floor = groundGrid(30, 2, -30, -30, [](float, float) { return 0.0f; });
        floor.id = 1;
        file.statics.push_back(floor);
        MeshRecord w = wall({5, 0, -4}, {5, 0, 4}, 0, 3);
        w.id = 50;
        file.statics.push_back(w);
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's map.
        mapPath = (std::filesystem::temp_directory_path() / ("playmap_" + std::to_string(getpid()) + ".phy"))
                      .string();
        const std::vector<uint8_t> bytes = file.bytes();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before loadphy opens it.
        std::ofstream(mapPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        page("<Item name=world group=1><Physics name=phys/></Item>");
        item("phys")->lml(("loadphy(\"" + mapPath + "\");").c_str());
    }

    CTestBody* character(const std::string& name, const V& centre)
    {
        page(("<Item name=" + name + "><PhyBody name=" + name +
              "_body><MovControl name=MovControl/></PhyBody></Item>")
                 .c_str());
        Item* who = item(name.c_str());
        // Installs a handler that counts its calls and keeps the last point it was given, which
        // lets the test look at the callback through plain script variables.
        who->lml("ends = 0; void OnCollisionEnd(p) { ends = ends + 1; last = p; }");
        CTestBody* b = body((name + "_body").c_str());
        b->GetMoveState()->pose._41 = centre.x;
        b->GetMoveState()->pose._42 = centre.y;
        b->GetMoveState()->pose._43 = centre.z;
        // An identity matrix and half sizes of 0.3 give a box 0.6 wide centred on the body. Both
        // characters are in group 3, so the single pair (3, 3) decides whether they collide.
        item((name + "_body").c_str())
            ->find("MovControl", 1)
            ->lml("addCbv(\"1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1\", \"0.3,0.3,0.3\"); setCollisionGr(3);");
        return b;
    }

    std::string mapPath;
};

TEST_F(Play, TwoCharactersFallLandWalkIntoEachOtherAndTheWall)
{
    loadMap();
    page("<PhysVaCollisionSys name=PhysVaCollisionSys/><TestLogicMap name=logic/>");
    CTestBody* a = character("hero", V(0, 3, 0));
    CTestBody* b = character("rival", V(2, 3, 0));
    frames(1);
    sys()->lml("setNotifyContact(window.find(\"logic\"));");
    frames(40);
    MoveState* sa = a->GetMoveState();
    MoveState* sb = b->GetMoveState();
    // The centre comes to rest 0.3 above the floor at y = 0.
    EXPECT_NEAR(position(sa).y, 0.3f, 0.02f) << "landed on the floor";
    EXPECT_NEAR(position(sb).y, 0.3f, 0.02f);
    // 41 frames have run by now, so the handler must be called in most of them and not just on
    // landing.
    EXPECT_GT(num(item("hero"), "ends"), 30);
    auto* last = dynamic_cast<script::Vector3Object*>(item("hero")->getVar("last").get());
    ASSERT_NE(last, nullptr) << "the reference point as a vector";
    EXPECT_NEAR(last->get(0), position(sa).x, 1e-4f);
    EXPECT_TRUE(TestLogicMap::log().empty()) << "apart: nothing reported";
    Item* phys = item("phys");
    // Starts with 9 in all places, a value the floor cannot have, so a query that wrote nothing
    // would be noticed.
    phys->setVar("h", VREF(new script::Vector3Object(9.0f, 9.0f, 9.0f)).get());
    char query[80];
    std::snprintf(query, sizeof query, "ok = GetHgt(%f, %f, h);", position(sa).x, position(sa).z);
    phys->lml(query);
    auto* h = dynamic_cast<script::Vector3Object*>(phys->getVar("h").get());
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->get(0), position(sa).y - 0.3f, 0.02f) << "the floor at their feet";

    // Walk into each other.
    const auto walk = [&](int n, const V& va, const V& vb)
    {
        // The game sets the walking velocity before each frame.
        for (int i = 0; i < n; ++i)
        {
            sa->controlVelocity = va;
            sb->controlVelocity = vb;
            frames(1);
        }
    };
    EXPECT_NE(sys()->Engine().getContactListener(), nullptr);
    walk(30, V(2, 0, 0), V(-2, 0, 0));
    // Two half sizes of 0.3 make 0.6. The 0.02 allows for the small depth that is left unresolved.
    EXPECT_GE(position(sb).x - position(sa).x, 0.6f - 0.02f) << "kept apart by their boxes";
    ASSERT_FALSE(TestLogicMap::log().empty());
    const size_t reports = TestLogicMap::log().size();
    EXPECT_EQ(TestLogicMap::log().front(), "hero_body|rival_body");
    // One more frame while they still press together must add exactly one entry, however many
    // detections the pass makes.
    walk(1, V(2, 0, 0), V(-2, 0, 0));
    EXPECT_EQ(TestLogicMap::log().size(), reports + 1) << "one report per step";

    // Switched off: they pass through each other.
    sys()->lml("setCollisionFlag(3, 3, 0);");
    // They start about 0.6 apart and approach at 4 units a second, so with the pair off they end
    // up in reversed order.
    walk(30, V(2, 0, 0), V(-2, 0, 0));
    EXPECT_LT(position(sb).x, position(sa).x) << "passed";

    // The logic map deleted: no more calls, no crash.
    sys()->lml("setCollisionFlag(3, 3, 1);");
    item("logic")->del();
    const size_t before = TestLogicMap::log().size();
    // At 0.3 apart the boxes overlap by half their width, so there certainly is a contact that
    // could be reported.
    SetTranslation(sb->pose, V(position(sa).x + 0.3f, 0.3f, 0));
    walk(3, V(0, 0, 0), V(0, 0, 0));
    EXPECT_EQ(TestLogicMap::log().size(), before);

    // Into the wall at x = 5.
    SetTranslation(sa->pose, V(3, 0.3f, 2));
    SetTranslation(sb->pose, V(-3, 0.3f, -2));
    walk(40, V(3, 0, 0), V(0, 0, 0));
    // The wall at 5 less the 0.3 of the body gives 4.7. The lower bound makes sure that it got
    // there and did not stop early or bounce back.
    EXPECT_LE(position(sa).x, 4.7f + 1e-3f);
    EXPECT_GE(position(sa).x, 4.6f) << "stands in front of the wall";
}
} // namespace
