// The scripts' effect tools through gml on the null device: composed
// effects of the definition folder tools/efffolder writes (loaded once,
// placed without and with a turn, shown and hidden, deleted by a handle
// that then finds nothing, as a made-up number never does), the edit
// switch and the preload ids by table, and a particle object bound to a
// fixed emission point (every particle of its first frames born there).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/efftools.h"
#include "effplayworld.h"
#include "k3ddevice.h"
#include "k3dparticle.h"
#include "keeping_probe.h"
#include "lm3ddev.h"
#include "lm3dgleffects.h"
#include "qfxnativeobjects.h"
#include "scripttools/scripttools.h"

namespace
{
// The particles' clock: the test's.
class TestTimer : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 50000;
};

void ExpectAt(const K3Matrix4& m, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(m._41, x, 1e-4f) << what;
    EXPECT_NEAR(m._42, y, 1e-4f) << what;
    EXPECT_NEAR(m._43, z, 1e-4f) << what;
}

class ScriptEffects : public effplay::World
{
protected:
    void SetUp() override
    {
        World::SetUp();
        // The definitions come from the loaded folder, not each file again.
        EffTools::m_iEdit = 0;
        static const bool registered = []
        {
            script::ScrivoObject::addClass("ScriptTools", new ScriptTools());
            return true;
        }();
        (void)registered;
        dir = std::string(KSC_EFFECT_FIXTURES) + "efffolder/";
        window->setVar("m", mgr);
        window->lml("t = new ScriptTools;");
        tools = dynamic_cast<ScriptTools*>(window->getObjectOfValue("t"));
        ASSERT_NE(tools, nullptr);
    }
    void TearDown() override
    {
        // What a test left placed goes before the group.
        while (!group->GetUsers().empty())
            delete group->GetUsers().back();
        tools = nullptr;
        window->lml("t = 0; m = 0; p = 0;");
        World::TearDown();
    }
    long Integer(const std::string& code)
    {
        VREF v = window->lml(code.c_str());
        return v ? v->to_long() : -12345;
    }
    script::CFUNRESULT Call(const char* method, const script::ARGS& args)
    {
        return tools->script_callfunc(script::idOf(method), args, nullptr);
    }
    // The composed effect the group updates last made.
    ComposeEff* Last() const
    {
        return group->GetUsers().empty() ? nullptr : dynamic_cast<ComposeEff*>(group->GetUsers().back());
    }
    static SubComposeEff* Element(ComposeEff* composed, size_t i)
    {
        return dynamic_cast<SubComposeEff*>(composed->GetUsers()[i]);
    }
    void GroupFrame() { group->UpdateUsers(1, unsigned(effectworld::FakeClock::now())); }

    std::string dir;
    ScriptTools* tools = nullptr;
};
} // namespace

TEST_F(ScriptEffects, InitComposeLoadsTheFirstFolderOnceAndLeavesOutWeaponOffsets)
{
    window->lml(("t.InitCompose(\"" + dir + "compose\"); t.InitCompose(\"" + dir + "later\");").c_str());
    // Found by its name in the loaded definitions, wherever the script says
    // the folder is; the weapon offsets of the same name were left out.
    const long h = Integer("t.NewComposeEff(\"pair.ini\", \"nowhere/\", 0, 0, 0, m)");
    EXPECT_GT(h, 0);
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->GetUsers().size(), 2u);
    // The second folder was never read: its definition is unknown, and the
    // effect is still the script's, empty.
    const long empty =
        Integer(("t.NewComposeEff(\"single.ini\", \"" + dir + "later/\", 0, 0, 0, m)").c_str());
    EXPECT_GT(empty, 0);
    EXPECT_NE(empty, h);
    ASSERT_NE(Last(), nullptr);
    EXPECT_TRUE(Last()->GetUsers().empty());
}

TEST_F(ScriptEffects, AComposedEffectIsPlacedTurnedHiddenAndDeletedByItsHandle)
{
    window->lml(("t.InitCompose(\"" + dir + "compose\");").c_str());
    const size_t liveBefore = qfx::NativeObjectTable::instance().size();
    // Exactly six arguments: no turn.
    const long h = Integer(("t.NewComposeEff(\"pair.ini\", \"" + dir + "compose/\", 0, 0, 5, m)").c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(qfx::NativeObjectTable::instance().size(), liveBefore + 1);
    ComposeEff* composed = Last();
    ASSERT_NE(composed, nullptr);
    ASSERT_EQ(composed->GetUsers().size(), 2u);
    GroupFrame();
    AlphaModel* model = Element(composed, 0)->GetModel();
    KSParticle* particle = Element(composed, 1)->GetParticle();
    ASSERT_TRUE(model && particle) << "both elements made their items";
    ExpectAt(model->get_WorldMatrix(), 1, 0, 5, "the model one along x");
    ExpectAt(particle->get_WorldMatrix(), 0, 0, 7, "the particles two along z");
    EXPECT_NEAR(model->get_WorldMatrix()._11, 1, 1e-5f);

    // Pitch 0, yaw a quarter turn, roll 0: turned about y, x going to -z.
    window->lml(
        ("t.SetComposeEffPos(" + std::to_string(h) + ", 0, 0, 5, 0, " + std::to_string(M_PI / 2) + ", 0);")
            .c_str());
    const K3Matrix4& turned = model->get_WorldMatrix();
    ExpectAt(turned, 0, 0, 4, "the model's offset turned");
    EXPECT_NEAR(turned._11, 0, 1e-4f);
    EXPECT_NEAR(turned._13, -1, 1e-4f);
    EXPECT_NEAR(turned._22, 1, 1e-4f);
    EXPECT_NEAR(turned._31, 1, 1e-4f);
    ExpectAt(particle->get_WorldMatrix(), 2, 0, 5, "the particles' offset turned");
    EXPECT_NEAR(composed->GetParentMatrix()._43, 5, 1e-5f);

    window->lml(("t.ComposeEffShow(" + std::to_string(h) + ", 0);").c_str());
    EXPECT_FALSE(model->isVisible());
    EXPECT_FALSE(particle->isVisible());
    window->lml(("t.ComposeEffShow(" + std::to_string(h) + ", 1);").c_str());
    EXPECT_TRUE(model->isVisible());
    EXPECT_TRUE(particle->isVisible());

    window->lml(("t.DelComposeEff(" + std::to_string(h) + ");").c_str());
    EXPECT_TRUE(group->GetUsers().empty());
    EXPECT_EQ(qfx::NativeObjectTable::instance().size(), liveBefore) << "the entry is freed";
    EXPECT_FALSE(model->IsWorking()) << "the items went back to the pools";
    EXPECT_FALSE(particle->IsWorking());

    // The same handle again, zero and made-up numbers: nothing happens.
    for (long stale : {h, 0L, h + 1000, 4096L, -7L})
    {
        const std::string n = std::to_string(stale);
        window->lml(("t.ComposeEffShow(" + n + ", 1); t.SetComposeEffPos(" + n +
                     ", 1, 2, 3, 1, 1, 1); t.DelComposeEff(" + n + ");")
                        .c_str());
        EXPECT_FALSE(model->isVisible()) << stale;
    }
    EXPECT_EQ(qfx::NativeObjectTable::instance().size(), liveBefore);
}

// The item a script makes a composed effect for is not the effect's owner:
// deleted before the elements start, they make nothing for it (and never
// look up a pool through it).
TEST_F(ScriptEffects, AnItemDeletedBeforeTheElementsStartGetsNoItems)
{
    window->lml(("t.InitCompose(\"" + dir + "compose\");").c_str());
    scene->lml("<item3d name=\"gone\"/>");
    Item* gone = dynamic_cast<Item*>(scene->find("gone", 0));
    ASSERT_NE(gone, nullptr);
    window->setVar("gone", gone);
    ASSERT_NE(EffectGroup::FindForItem(gone), nullptr);
    const long h = Integer(("t.NewComposeEff(\"pair.ini\", \"" + dir + "compose/\", 0, 0, 0, gone)").c_str());
    ASSERT_GT(h, 0);
    ComposeEff* composed = Last();
    ASSERT_NE(composed, nullptr);
    ASSERT_EQ(composed->GetUsers().size(), 2u);
    EXPECT_EQ(composed->GroupItem(), gone);
    window->lml("gone.del(); gone = 0;");
    script::ScrivoObject::collectGarbage();
    EXPECT_EQ(composed->GroupItem(), nullptr);
    GroupFrame();
    EXPECT_EQ(Element(composed, 0)->GetModel(), nullptr);
    EXPECT_EQ(Element(composed, 1)->GetParticle(), nullptr);
    window->lml(("t.DelComposeEff(" + std::to_string(h) + ");").c_str());
    EXPECT_TRUE(group->GetUsers().empty());
}

TEST_F(ScriptEffects, AHandleOfAnotherKindOfNativeObjectIsNoComposedEffect)
{
    int other = 0;
    qfx::NativeCallHandle foreign(qfxMakeId(0x0BADF00D, 1), &other);
    window->lml(("t.DelComposeEff(" + std::to_string(foreign.handle()) + "); t.ComposeEffShow(" +
                 std::to_string(foreign.handle()) + ", 0);")
                    .c_str());
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(foreign.handle(), qfxMakeId(0x0BADF00D, 1)), &other);
}

TEST_F(ScriptEffects, NoItemOrNoEffectGroupMakesNothing)
{
    window->lml(("t.InitCompose(\"" + dir + "compose\");").c_str());
    window->setVar("w", window.get());
    struct Case
    {
        const char* item;
        const char* why;
    } cases[] = {{"w", "the window has no effect group above it"},
                 {"3", "a number is no item"},
                 {"\"m\"", "a text is no item"}};
    for (const Case& c : cases)
        EXPECT_EQ(Integer(std::string("t.NewComposeEff(\"pair.ini\", \"x/\", 0, 0, 0, ") + c.item + ")"), 0)
            << c.why;
    EXPECT_TRUE(group->GetUsers().empty());
    // Five arguments: refused.
    script::ARGS five;
    five.add("pair.ini");
    five.add("x/");
    five.add(0L);
    five.add(0L);
    five.add(0L);
    EXPECT_TRUE(Call("NewComposeEff", five).isError());
    EXPECT_TRUE(group->GetUsers().empty());
}

TEST_F(ScriptEffects, TheEditSwitchAndThePreloadIds)
{
    window->lml("t.SetEffTools_Edit(1);");
    EXPECT_EQ(EffTools::m_iEdit, 1);
    window->lml("t.SetEffTools_Edit(0);");
    EXPECT_EQ(EffTools::m_iEdit, 0);
    // The monster effect files of the fixture map 205 to 3 and 1310 to 2444.
    struct Case
    {
        long id, preload;
    } cases[] = {{12, 12},       {57, 7},        {9999, 49},     {10000, 10000},
                 {10205, 10003}, {10310, 10444}, {11205, 10003}, {10777, 10777}};
    for (const Case& c : cases)
        EXPECT_EQ(Integer("t.GetEffPreLoadId(" + std::to_string(c.id) + ")"), c.preload) << c.id;
}

TEST_F(ScriptEffects, ABoundParticleObjectBearsEveryParticleAtThePoint)
{
    TestTimer* timer = new TestTimer();
    LM3D_Device::GetDevice()->set_MgrTimer(timer);
    timer->Release();
    lm3dgltest::WriteWhite(path + "white.tga");
    // Sparks living 0.1 s: the one the load bore is gone by the check.
    ASSERT_TRUE(lm3dgltest::WriteSparks(path + "sparks.k3p", path + "white.tga", 0.1f, 0.2f));
    auto* particle = dynamic_cast<KSParticle*>(EffectGroup::GetParticle(mgr));
    ASSERT_NE(particle, nullptr);
    particle->SetAlphaSrc((path + "sparks.k3p").c_str());
    EffectGroup::ItemOnWork(particle);
    particle->set_Pos(K3Vector3(3, 4, 5));
    ASSERT_NE(particle->get_Model(), nullptr);
    window->setVar("p", particle);

    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    window->lml("t.BindParticleTest(p, 1.5, -2, 0.25);");
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        EXPECT_EQ(keepingprobe::g_traced, std::vector<std::string>{"xxxx 3.000000 , 4.000000 , 5.000000 \n"});
    }
    k3d::_ParticleLocationCtrl* ctrl = particle->get_Location();
    ASSERT_NE(ctrl, nullptr);
    const K3Vector3 sampled = ctrl->Sample();
    EXPECT_EQ(sampled.x, 1.5f);
    EXPECT_EQ(sampled.y, -2.0f);
    EXPECT_EQ(sampled.z, 0.25f);

    for (int i = 0; i < 10; ++i)
    {
        timer->now += 25;
        window->update();
    }
    std::vector<K3Vector3> born;
    particle->get_Model()->m_Model.ForEachLive([&](const k3d::_ParticleGrain& g)
                                               { born.push_back(g.vPosition); });
    ASSERT_GT(born.size(), 2u) << "the system emitted";
    // All born at one place: the point in the object's own frame, carried
    // by its placement as every emission is.
    for (const K3Vector3& at : born)
    {
        EXPECT_NEAR(at.x, 1.5f + 3, 1e-4f);
        EXPECT_NEAR(at.y, -2.0f + 4, 1e-4f);
        EXPECT_NEAR(at.z, 0.25f + 5, 1e-4f);
    }
    LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
}

TEST_F(ScriptEffects, BindParticleTestOnAnythingButAParticleObjectIsRefused)
{
    window->setVar("w", window.get());
    for (const char* what : {"m", "w"})
    {
        script::ARGS args;
        args.add(window->getObjectOfValue(what));
        args.add(0L);
        args.add(1L);
        args.add(0L);
        EXPECT_TRUE(Call("BindParticleTest", args).isError()) << what;
    }
    script::ARGS number;
    for (int i = 0; i < 4; ++i)
        number.add(1L);
    EXPECT_TRUE(Call("BindParticleTest", number).isError());
}
