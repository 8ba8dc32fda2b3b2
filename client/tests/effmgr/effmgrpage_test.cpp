// The effect manager through the runtime: a page builds a scene with an
// effect group and a character, a script makes the character's
// "EffectManager", names it, wires it to the role, the model, a position
// manager and a sound manager and drives it by name; frames run through
// the window's update. Deleting the sound manager and the position manager
// by script while effects with pending parts run leaves the effects going
// on without sound and ground refresh.
#include <gtest/gtest.h>

#include "effect/ceffect.h"
#include "effect/effitems.h"
#include "effect/subeffect.h"
#include "effmgrdoubles.h"
#include "effmgrfixture.h"
#include "effplayworld.h"
#include "lm3dmodelfiles.h"

using namespace effmgrtest;

namespace
{
// SetUp leaves a hero whose model, position manager and sound manager are plain script variables,
// so the scripts in the tests can name them directly. Both tests call Wire first, then alternate
// script calls through Hero with frames through FrameAt, and read the result from the manager's
// user list, the group's pools and the ground double.
class EffPage : public EffMgrTest
{
protected:
    void SetUp() override
    {
        EffMgrTest::SetUp();
        // The static initializer runs in the first SetUp of the process only, because the class
        // table outlives a single test.
        static const bool registered = []
        {
            script::ScrivoObject::addClass("scene", new LM3D_Scene());
            script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
            script::ScrivoObject::addClass("KSParticle", new KSParticle());
            script::ScrivoObject::addClass("KSBlade", new KSBlade());
            script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
            script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
            script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
            return true;
        }();
        (void)registered;
        // A static, so the value would leak into later tests; TearDown puts 1 back.
        EffectGroup::sm_nLoadData = 0;
        folder.Write("glow.k3f", lm3dtest::FrameFile());
        folder.Write("pending.k3f", lm3dtest::FrameFile());
        window->scripttxt("<scene name=s><EffectGroup name=g/><Item name=hero/></scene>", "world.lml");
        group = dynamic_cast<EffectGroup*>(window->find("g", 5));
        hero = window->find("hero", 5);
        ASSERT_TRUE(group && hero);
        model = Under<effplay::TestAction>(hero, "model");
        posmgr = Under<TestPosmgr>(hero, "pm");
        sound = Under<TestSnd>(hero, "snd");
        ground = Under<TestGround>(window.get(), "TextrueInfo");
        // Enough children that index 11, where the first test expects the manager, lies among
        // them; the model and the two managers alone would be too few.
        for (int i = 0; i < 12; ++i)
            Under<Item>(hero, ("part" + std::to_string(i)).c_str());
    }
    void TearDown() override
    {
        EffectGroup::sm_nLoadData = 1;
        EffMgrTest::TearDown();
    }
    // Makes a child as the page loader would not: by hand, in the order parent, OnCreat, name. The
    // setVar at the end is what lets the parent's scripts reach it by that name.
    template <class T> T* Under(Item* parent, const char* name)
    {
        auto* made = new T();
        made->setParent(parent, nullptr);
        made->OnCreat();
        made->setName(name);
        parent->setVar(name, made);
        return made;
    }
    void Hero(const std::string& text) { hero->scripttxt(text.c_str()); }
    VREF HeroVar(const char* name) { return hero->getOwnVar(name); }
    // Null until Wire has run, since the variable "eff" comes from naming the object there.
    EffectManager* Manager() { return dynamic_cast<EffectManager*>(HeroVar("eff").get()); }
    // One frame of the window at the clock's time.
    void FrameAt(int64_t ms)
    {
        clock.set(ms);
        window->update();
    }
    // Counts over every pool of the group, so it sees a working item whichever effect took it.
    int Working() const
    {
        int n = 0;
        for (int p = 0; p < EffectGroup::kPools; ++p)
            for (EffItemInterface* item : group->GetPool(EffectGroup::Pool(p))->Items())
                n += item->IsWorking() != 0;
        return n;
    }
    // For effects (kind 0) the key is action * 100 + type: CreateEff(1, 3) is found under 103.
    int UsersOf(EffectManager* m, int kind, int key) const
    {
        int n = 0;
        for (EffUserInterface* u : m->GetUsers())
            n += u->m_nKind == kind && u->m_nKey == key;
        return n;
    }
    CEffect* Instance(EffectManager* m, int key) const
    {
        for (EffUserInterface* u : m->GetUsers())
            if (u->m_nKind == 0 && u->m_nKey == key)
                return dynamic_cast<CEffect*>(u);
        return nullptr;
    }
    // The name has to be set first, as every later line of the script addresses the manager as
    // eff.
    void Wire()
    {
        Hero("var made = new EffectManager;\n"
             "made.name = \"eff\";\n"
             "var bound = eff.SETBODYID(1);\n"
             "eff.SetBindObj(model);\n"
             "eff.SetPosmgr(pm);\n"
             "eff.SetSndMgr(snd);\n"
             "eff.SetEffPath(\"" +
             folder.path.string() +
             "/\");\n"
             "eff.ShouldCreate(1);\n"
             "eff.SetWeapon(0);\n");
    }

    // FrameAt takes absolute times, so 500100 means 100 ms after the start.
    effectworld::FakeClock clock{500000};
    lm3dtest::ModelFolder folder{"effmgrpage"};
    EffectGroup* group = nullptr;
    Item* hero = nullptr;
    effplay::TestAction* model = nullptr;
    TestPosmgr* posmgr = nullptr;
    TestSnd* sound = nullptr;
    TestGround* ground = nullptr;
};
} // namespace

TEST_F(EffPage, AScriptMakesNamesWiresAndDrivesTheManager)
{
    Wire();
    EffectManager* m = Manager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(hero->indexOf(m), 11);
    EXPECT_EQ(m->GetBodyId(), 1);
    EXPECT_EQ(m->GetBindObj(), static_cast<LM3D_RenderAble*>(model));
    EXPECT_EQ(m->GetPosmgr(), static_cast<PosmgrInterface*>(posmgr));
    EXPECT_EQ(m->GetSndMgr(), static_cast<SoundManagerInterface*>(sound));

    // The id 3587 is 7 * 512 + 3, action 7 and type 3, and so appears below under key 703.
    Hero("eff.CreateEff(1, 1);\n"
         "eff.CreateEff(1, 3, 0, 1, 2);\n"
         "eff.CreateEff(3, 3, 0, 1, 2, 3, 4, 5);\n"
         "eff.CreateEffById(3587);\n"
         "eff.CreateSingleEff(2, -1, -1, 0);\n");
    EXPECT_EQ(UsersOf(m, 0, 101), 1);
    // Five arguments: no position; eight: a position, no target point.
    CEffect* noPos = Instance(m, 103);
    // The position is taken from the fourth to sixth arguments, here 1, 2, 3. In the five-argument
    // call the trailing 1 and 2 are not enough for one and leave it at zero.
    CEffect* withPos = Instance(m, 303);
    ASSERT_TRUE(noPos && withPos);
    EXPECT_EQ(noPos->GetPos(), K3Vector3(0, 0, 0));
    EXPECT_EQ(withPos->GetPos(), K3Vector3(1, 2, 3));
    EXPECT_EQ(withPos->GetDir(), K3Vector3(0, 0, 0));
    EXPECT_EQ(UsersOf(m, 0, 703), 1);
    EXPECT_EQ(UsersOf(m, 1, 2), 1);
    // Both numbers must match: 303 shares the type 3 with the deleted 103 and stays.
    Hero("eff.DelEff(1, 3);");
    EXPECT_EQ(UsersOf(m, 0, 103), 0);
    EXPECT_EQ(UsersOf(m, 0, 303), 1);

    // An id is type + environment * 32 + action * 512 + weapon * 262144. 1050177 splits into 4 *
    // 262144 + 3 * 512 + 2 * 32 + 1, which gives the words expected below.
    Hero("var text = eff.ExplainId(1050177);\n"
         "var none = eff.ExplainId();\n"
         "var id = eff.ComposeId(\"双刀\", \"水\", 3, 1, \"兽\", 12);\n"
         "var zero = eff.ComposeId(\"大剑\", \"火\", 3, 1, \"兽\");\n"
         "eff.SetMonsterType(3);\n"
         "eff.CreatePickEff(12);\n");
    EXPECT_EQ(std::string(HeroVar("text")->to_string()), "类型为1  武器为大剑   环境为雪   动作为3");
    EXPECT_EQ(std::string(HeroVar("none")->to_string()), "");
    EXPECT_EQ(HeroVar("id")->to_long(), 1 + 3 * 32 + 3 * 512 + 2 * 262144);
    EXPECT_EQ(HeroVar("zero")->to_long(), 0);
    // Wire passed 0 to SetWeapon, so the 2 comes from the calls made since.
    EXPECT_EQ(m->GetWeapon(), 2);
    EXPECT_EQ(m->GetMonsterType(), 3);

    // Moving by more than a tenth asks the ground again.
    FrameAt(500016);
    // Taken after a first frame, so that questions asked while settling in are not counted.
    const size_t asked = ground->asked.size();
    posmgr->pos = K3Vector3(410, 0, 0);
    FrameAt(500032);
    EXPECT_EQ(ground->asked.size(), asked + 1);
    EXPECT_EQ(m->GetEnvironment(), 4);
    // Only 0.05 from the last position, under the threshold, so the count must stand still.
    posmgr->pos = K3Vector3(410.05f, 0, 0);
    FrameAt(500048);
    EXPECT_EQ(ground->asked.size(), asked + 1);
}

TEST_F(EffPage, EffectsGoOnWhenTheSoundAndPositionManagersAreDeletedByScript)
{
    Wire();
    EffectManager* m = Manager();
    ASSERT_NE(m, nullptr);
    // Effect 513 shows glow.k3f after 200 ms for 1,000 ms.
    Hero("eff.CreateEff(1, 1);");
    ASSERT_EQ(UsersOf(m, 0, 101), 1);
    // 100 ms after creation the 200 ms delay is still running: the effect has a user but no
    // working item, which is the state the deletion has to hit.
    FrameAt(500100);
    EXPECT_EQ(Working(), 0);
    Hero("snd.del(); pm.del();");
    // The manager must drop both pointers at once, before the next frame could use them.
    EXPECT_EQ(m->GetSndMgr(), nullptr);
    EXPECT_EQ(m->GetPosmgr(), nullptr);
    // At 300 ms the delay is over, and the part has to start with both managers gone.
    FrameAt(500300);
    EXPECT_EQ(Working(), 1);
    EXPECT_EQ(UsersOf(m, 0, 101), 1);
    // No sound was asked for, and nothing reaches the deleted items.
    const size_t asked = ground->asked.size();
    FrameAt(500700);
    EXPECT_EQ(ground->asked.size(), asked);
    // 1,400 ms is past the end whether the 1,000 ms count from the delay's end (1,200) or from the
    // frame that showed the part (1,300).
    FrameAt(501400);
    EXPECT_EQ(Working(), 0);
    // The manager still takes commands after losing its helpers.
    Hero("eff.DelEff(1, 1);");
    EXPECT_EQ(UsersOf(m, 0, 101), 0);
}
