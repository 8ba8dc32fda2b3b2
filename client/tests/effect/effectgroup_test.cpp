// Effect groups through the runtime: a page makes a 3D scene with an
// "EffectGroup" inside, the group builds its pools under itself and
// registers for the scene; effect code takes items on behalf of owners in
// the scene, pools grow, a second group takes over from the first, the
// ground colour texture is published once, and a group deleted while an
// effect user is still attached leaves that user safe to delete later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effectworld.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "lm3dmovabletest.h"
#include "lm3dscene.h"
#include "window.h"

namespace
{
// A composed effect of a weapon: a user of the group, deleted by its weapon.
class WeaponEffect : public EffUserInterface
{
public:
    // The base class attaches the effect to the owner it is given; the effect itself stays the
    // test's to delete.
    explicit WeaponEffect(EffUserMgr* owner) : EffUserInterface(owner) {}
    void Update(int, unsigned) override { ++updates; }
    void SetAlpha(float) override {}
    int updates = 0;
};

// The values are taken by copy, so the VREFs keep the script objects referenced while the call
// works on the bare pointers in raw.
script::CFUNRESULT Call(script::ScrivoObject& o, const char* method, std::vector<VREF> values)
{
    std::vector<script::ScriptObject*> raw;
    for (VREF& v : values)
        raw.push_back(v.get());
    return o.script_callfunc(script::ScrivoObject::hascord(method, -1),
                             script::Argument(raw.data(), int(raw.size())), nullptr);
}

// Each test writes a page into the window, looks the made objects up by name and checks them.
// Class registration is shared by the whole run, while the window and the group's static settings
// are brought back for each test.
class EffGroups : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override
    {
        effectworld::world();
        Open();
        // The initializer of a static local runs once, so the classes are registered by the first
        // test only and stay for the others.
        static const bool registered = []
        {
            script::ScrivoObject::addClass("scene", new LM3D_Scene());
            script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
            script::ScrivoObject::addClass("KSParticle", new KSParticle());
            script::ScrivoObject::addClass("KSBlade", new KSBlade());
            script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
            script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
            script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
            script::ScrivoObject::addClass("MapCTexture", new MapCTexture());
            return true;
        }();
        (void)registered;
        // Some tests set this static to 0, so each one starts from 1 again.
        EffectGroup::sm_nLoadData = 1;
    }
    void TearDown() override
    {
        if (window)
        {
            window->_tidyVar();
            // Deleting a child can shorten the list, so the walk goes from the last to the first
            // and skips none. The window's first object and its Direct3D object are left for the
            // base TearDown.
            for (int i = window->node_size(); i-- > 0;)
                if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                    if (child != first.get() && child != window->getD3D())
                        child->del();
        }
        // The published texture is held by a static, so it is let go here, before the base closes
        // the window.
        EffectGroup::spPickColor = nullptr;
        lm3dtest::DeviceWindow::TearDown();
    }
    void Page(const char* text) { window->scripttxt(text, "effects.lml"); }
    // Null means either that no object has the name or that it is of another class, so one check
    // covers both.
    template <class T> T* Named(const char* name) { return dynamic_cast<T*>(window->find(name, 5)); }
    // A deleted item can still stand in the child list, so destroyed ones are left out and the
    // counts cover living children only.
    static std::vector<Item*> Children(Item* item)
    {
        std::vector<Item*> out;
        if (Child* children = item->getChild())
            for (int i = 0; i < children->size(); ++i)
                if (Item* c = children->elementAt(i); c && !c->isDestroyed())
                    out.push_back(c);
        return out;
    }
    // The test is a cast, so objects of classes derived from T count as well.
    template <class T> static int CountOf(Item* item)
    {
        int n = 0;
        for (Item* c : Children(item))
            n += dynamic_cast<T*>(c) != nullptr;
        return n;
    }
    // Counts the message boxes whose text contains the part, so a test need not know the full
    // wording.
    int Alerts(const std::string& part)
    {
        int n = 0;
        for (const auto& b : boxes)
            n += b.text.find(part) != std::string::npos;
        return n;
    }
};
} // namespace

TEST_F(EffGroups, AGroupInASceneBuildsItsFourPoolsAndRegistersForTheScene)
{
    Page("<scene name=s><item3d name=hero/><EffectGroup name=g/></scene>");
    auto* scene = Named<LM3D_Scene>("s");
    auto* group = Named<EffectGroup>("g");
    ASSERT_TRUE(scene && group);
    EXPECT_EQ(group->GetScene(), scene);
    EXPECT_EQ(CountOf<EffItemMgr>(group), 4);
    EXPECT_EQ(CountOf<AlphaModel>(group), 150);
    EXPECT_EQ(CountOf<KSParticle>(group), 100);
    EXPECT_EQ(CountOf<KSBlade>(group), 50);
    EXPECT_EQ(CountOf<KS3DSound>(group), 100);
    // The 404 are 150 + 100 + 50 + 100 items and the 4 managers: the items are children of the
    // group itself, beside their managers and not below them.
    EXPECT_EQ(Children(group).size(), 404u);
    // The sizes stand in the order of the Pool values, since the loop below uses its index as the
    // pool.
    const size_t sizes[] = {150, 100, 50, 100};
    for (int p = 0; p < EffectGroup::kPools; ++p)
    {
        ASSERT_NE(group->GetPool(EffectGroup::Pool(p)), nullptr);
        EXPECT_EQ(group->GetPool(EffectGroup::Pool(p))->Size(), sizes[p]);
    }
    // Every pooled item starts out of work and hidden.
    for (EffItemInterface* item : group->GetPool(EffectGroup::kAlphaModel)->Items())
        EXPECT_FALSE(item->IsWorking());
    EXPECT_FALSE(
        dynamic_cast<AlphaModel*>(group->GetPool(EffectGroup::kAlphaModel)->Items()[0])->isVisible());

    Item* hero = Named<Item>("hero");
    // A group is found through the scene an item is in, so the hero beside it and the scene itself
    // both lead to it, while the window above the scene does not.
    EXPECT_EQ(EffectGroup::FindForItem(hero), group);
    EXPECT_EQ(EffectGroup::FindForItem(scene), group);
    EXPECT_EQ(EffectGroup::FindForItem(window.get()), nullptr);
}

TEST_F(EffGroups, PoolsHandOutFreeItemsAndGrowWhenAllAreWorking)
{
    Page("<scene name=s><item3d name=hero/><EffectGroup name=g/></scene><item3d name=stray/>");
    auto* group = Named<EffectGroup>("g");
    Item* hero = Named<Item>("hero");
    ASSERT_TRUE(group && hero);

    // Without OnWork the same free item comes back.
    EffItemInterface* first = EffectGroup::GetParticle(hero);
    ASSERT_NE(first, nullptr);
    // Asking does not reserve: until ItemOnWork is called, two callers would be given the same
    // item.
    EXPECT_EQ(EffectGroup::GetParticle(hero), first);
    EffectGroup::ItemOnWork(first);
    EXPECT_TRUE(first->IsWorking());
    EffItemInterface* second = EffectGroup::GetParticle(hero);
    EXPECT_NE(second, first);
    // The search runs from the front of the pool, so with item 0 at work item 1 comes next, and
    // item 0 is handed out again as soon as it is free.
    EXPECT_EQ(second, group->GetPool(EffectGroup::kParticle)->Items()[1]);
    EffectGroup::ItemOutOfWork(first);
    EXPECT_EQ(EffectGroup::GetParticle(hero), first);

    // 150 at work: the 151st request grows the pool by one.
    for (int i = 0; i < 150; ++i)
        EffectGroup::ItemOnWork(EffectGroup::GetAlphaModel(hero));
    EffItemMgr* models = group->GetPool(EffectGroup::kAlphaModel);
    // With exactly 150 at work the pool has not grown yet; growth comes with the next request and
    // not ahead of it.
    EXPECT_EQ(models->Size(), 150u);
    EffItemInterface* grown = EffectGroup::GetAlphaModel(hero);
    ASSERT_NE(grown, nullptr);
    // A grown item is handed out like any other, free until ItemOnWork, and is known as a pooled
    // item from then on.
    EXPECT_FALSE(grown->IsWorking());
    EXPECT_EQ(models->Size(), 151u);
    EXPECT_EQ(CountOf<AlphaModel>(group), 151);
    EXPECT_EQ(EffectGroup::IsPooledItem(grown), 1);

    // An owner outside every registered scene gets nothing, and nothing is made.
    const size_t before = Children(group).size();
    // The stray item stands outside the scene, so no group is found for it. A null owner ends the
    // same way.
    EXPECT_EQ(EffectGroup::GetAlphaModel(Named<Item>("stray")), nullptr);
    EXPECT_EQ(EffectGroup::GetSound3d(nullptr), nullptr);
    EXPECT_EQ(Children(group).size(), before);

    // A pooled item a script deletes is never handed out again.
    EffItemInterface* next = EffectGroup::GetBlade(hero);
    ASSERT_NE(next, nullptr);
    dynamic_cast<Item*>(next)->del();
    EffItemInterface* after = EffectGroup::GetBlade(hero);
    EXPECT_NE(after, next);
    // The item handed out is at place 1, so the deleted one's place is passed over and not closed
    // up; otherwise the next free item would be at place 0.
    EXPECT_EQ(after, group->GetPool(EffectGroup::kBlade)->Items()[1]);

    // An item of no pool is not put to work.
    AlphaModel loose;
    // An item made outside the pools is not recognised, so ItemOnWork leaves it alone; a null item
    // is accepted and ignored too.
    EXPECT_EQ(EffectGroup::IsPooledItem(&loose), 0);
    EffectGroup::ItemOnWork(&loose);
    EXPECT_FALSE(loose.IsWorking());
    EffectGroup::ItemOnWork(nullptr);
}

TEST_F(EffGroups, ASecondGroupTakesOverWhenTheFirstGoes)
{
    Page("<scene name=s><item3d name=hero/><EffectGroup name=g1/><EffectGroup name=g2/></scene>");
    auto* g1 = Named<EffectGroup>("g1");
    auto* g2 = Named<EffectGroup>("g2");
    Item* hero = Named<Item>("hero");
    ASSERT_TRUE(g1 && g2 && hero);
    // Both groups are registered for the scene, and the first one answers as long as it exists.
    EXPECT_EQ(EffectGroup::FindForItem(hero), g1);
    EffItemInterface* fromFirst = EffectGroup::GetBlade(hero);
    // Comparing pools proves more than a non-null item: the blade must come from the group that
    // answers for the scene at that moment.
    EXPECT_EQ(g1->GetPool(EffectGroup::kBlade)->HasItem(fromFirst), 1);
    g1->del();
    EXPECT_EQ(EffectGroup::FindForItem(hero), g2);
    EffItemInterface* fromSecond = EffectGroup::GetBlade(hero);
    EXPECT_EQ(g2->GetPool(EffectGroup::kBlade)->HasItem(fromSecond), 1);
}

TEST_F(EffGroups, DeletingAGroupWithAnAttachedUserLeavesTheUserSafeToDeleteLater)
{
    Page("<scene name=s><EffectGroup name=g/></scene>");
    auto* group = Named<EffectGroup>("g");
    ASSERT_NE(group, nullptr);
    // The effect is a plain pointer that the group does not delete, which is what lets it outlive
    // the group below.
    auto* effect = new WeaponEffect(group);
    group->OnUpdate(1);
    EXPECT_EQ(effect->updates, 1) << "the group drives its users each frame";
    // This reference keeps the group's memory alive past del(), so the owner check that follows
    // tests the detaching done by del() and not by the destructor.
    script::VREFT<EffectGroup> held(group);
    group->del();
    EXPECT_EQ(effect->GetOwner(), nullptr);
    // The test's hold on the group ends here, before the effect is deleted, so the effect's
    // destructor has to manage without an owner.
    held = nullptr;
    // The weapon deletes its composed effect after the group is gone; the
    // sanitizers watch that it touches nothing of the group.
    delete effect;
}

TEST_F(EffGroups, TheGroundColourIsPublishedOnceAndASecondGroupFindingItAlerts)
{
    // The texture stands before the scene on the page, so it exists by the time the group is
    // created and looks for it.
    Page("<MapCTexture name=TextrueInfo/><scene name=s><EffectGroup name=g1/></scene>");
    auto* g1 = Named<EffectGroup>("g1");
    ASSERT_NE(g1, nullptr);
    ASSERT_NE(g1->GetPickColor(), nullptr);
    // The group keeps its own reference and also publishes the texture in the static, so both must
    // name the same object.
    EXPECT_EQ(EffectGroup::spPickColor.get(), g1->GetPickColor());
    EXPECT_EQ(Alerts("spPickColor"), 0);
    // The first group still holds the published colour, so the creation of a second one finds it
    // set and alerts.
    Page("<scene name=s2><EffectGroup name=g2/></scene>");
    EXPECT_EQ(Alerts("EffectGroup::OnCreat EffectGroup::spPickColor"), 1);
    // The group deleted whose colour is published takes it away.
    auto* g2 = Named<EffectGroup>("g2");
    ASSERT_NE(g2, nullptr);
    // g1 is still alive here, yet deleting g2 empties the static, so code that reads it must be
    // ready for null until a group's next OnUpdate.
    g2->del();
    EXPECT_EQ(EffectGroup::spPickColor.get(), nullptr);
    // The next frame of a group looks the colour up again.
    g1->OnUpdate(1);
    EXPECT_NE(EffectGroup::spPickColor.get(), nullptr);
}

TEST_F(EffGroups, AGroupOutsideASceneAlertsAndIsFoundByNoOne)
{
    Page("<EffectGroup name=lonely/>");
    auto* group = Named<EffectGroup>("lonely");
    ASSERT_NE(group, nullptr);
    // The alert does not stop the creation: the group exists without a scene and with its pools
    // full.
    EXPECT_EQ(Alerts("EffectGroup::OnCreat"), 1);
    EXPECT_EQ(group->GetScene(), nullptr);
    EXPECT_EQ(group->GetPool(EffectGroup::kSound)->Size(), 100u) << "its pools are still built";
    // Even the group itself is no use as owner, because the lookup goes by registered scenes and
    // this group has none.
    EXPECT_EQ(EffectGroup::GetSound3d(group), nullptr);
    // The item does sit in a pool, but only the pools of registered groups are searched.
    EXPECT_EQ(EffectGroup::IsPooledItem(group->GetPool(EffectGroup::kSound)->Items()[0]), 0);
}

TEST_F(EffGroups, TheScriptMethodsAnswerAsTheirArgumentsAllow)
{
    Page("<scene name=s><EffectGroup name=g/><item3d name=other/></scene>");
    auto* group = Named<EffectGroup>("g");
    ASSERT_NE(group, nullptr);
    // Each of these methods needs an argument, and an empty list must come back as an error.
    EXPECT_TRUE(Call(*group, "SetLoadData", {}).isError());
    EXPECT_TRUE(Call(*group, "SoundOnWork", {}).isError());
    EXPECT_TRUE(Call(*group, "SoundOutOfWork", {}).isError());
    EXPECT_TRUE(Call(*group, "SetEffectPath", {}).isError());
    const VREF notASound(Named<Item>("other"));
    EXPECT_TRUE(Call(*group, "SoundOnWork", {notASound}).isError()) << "not a KS3DSound";
    EXPECT_TRUE(Call(*group, "SoundOutOfWork", {notASound}).isError());

    // From script no owner is passed, so the group itself serves as the place to look from.
    const script::CFUNRESULT got = Call(*group, "GetSound3d", {});
    auto* sound = dynamic_cast<KS3DSound*>(got.value().get());
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->IsWorking()) << "handed out, not put to work";
    const VREF asValue(sound);
    EXPECT_FALSE(Call(*group, "SoundOnWork", {asValue}).isError());
    // The script methods change the same work state as ItemOnWork and ItemOutOfWork do for effect
    // code.
    EXPECT_TRUE(sound->IsWorking());
    EXPECT_FALSE(Call(*group, "SoundOutOfWork", {asValue}).isError());
    EXPECT_FALSE(sound->IsWorking());

    const size_t before = Children(group).size();
    const VREF root(new script::StringObject("nowhere/"));
    EXPECT_FALSE(Call(*group, "SetEffectPath", {root}).isError());
    // The call succeeds although nothing was put in that folder, and the unchanged child count
    // shows that it leaves nothing behind.
    EXPECT_EQ(Children(group).size(), before) << "the probe model is deleted again";

    const VREF zero(new script::LongObject(0));
    auto* pool = group->GetPool(EffectGroup::kBlade);
    // A pool offers SetLoadData too and writes the same static as the group, so a change through
    // either is seen by both.
    EXPECT_FALSE(Call(*pool, "SetLoadData", {zero}).isError());
    EXPECT_EQ(EffectGroup::sm_nLoadData, 0);
    EXPECT_TRUE(Call(*pool, "SetLoadData", {}).isError());
    const VREF one(new script::LongObject(1));
    EXPECT_FALSE(Call(*group, "SetLoadData", {one}).isError());
    EXPECT_EQ(EffectGroup::sm_nLoadData, 1);
}

namespace
{
// The loader is a plain function pointer and can carry no state, so the count lives outside the
// function and the test resets it before use.
int g_loads = 0;
void CountLoads()
{
    ++g_loads;
}
} // namespace

TEST_F(EffGroups, SetLoadDataZeroKeepsLaterGroupsFromLoadingTheToolTables)
{
    // The loader is a static shared by all groups, so the old one is kept and put back at the end.
    const EffectGroup::ToolLoader saved = EffectGroup::sm_pLoadTools;
    EffectGroup::sm_pLoadTools = &CountLoads;
    g_loads = 0;
    Page("<scene name=s><EffectGroup name=g1/></scene>");
    EXPECT_EQ(g_loads, 1);
    // The switch is thrown from script this time, by name lookup on the page, which covers the
    // path a page itself would take.
    window->scripttxt("var g = find(\"g1\"); g.SetLoadData(0);");
    EXPECT_EQ(EffectGroup::sm_nLoadData, 0);
    Page("<scene name=s2><EffectGroup name=g2/></scene>");
    EXPECT_EQ(g_loads, 1) << "the second group loaded nothing";
    ASSERT_NE(Named<EffectGroup>("g2"), nullptr);
    // The flag governs the tables only; a group made with it at 0 still fills its pools to the
    // usual size.
    EXPECT_EQ(Named<EffectGroup>("g2")->GetPool(EffectGroup::kAlphaModel)->Size(), 150u)
        << "but built its pools";
    EffectGroup::sm_pLoadTools = saved;
}

TEST(EffRoleDefs, MonsterDefinitionsAndWeaponIndices)
{
    // 10000 is the lowest monster definition, so 9999 is the last value that is not one.
    EXPECT_TRUE(IsMonsterRoleDef(10000));
    EXPECT_FALSE(IsMonsterRoleDef(9999));
    // The result fits the remainder by 1000: 10205 gives 205, and -1205 gives -205, since a C++
    // remainder takes the sign of the dividend.
    EXPECT_EQ(MonsterTypeOfRoleDef(10205), 205);
    EXPECT_EQ(MonsterTypeOfRoleDef(-1205), -205);
    // Each pair is a role class and its weapon index. Classes 3 to 13 map to 1 to 11 in a mixed
    // order, each index once; the values on either side, 2 and 14, as well as 0 and -3, give 0.
    const int expected[][2] = {{3, 3},   {4, 4},  {5, 6},  {6, 1}, {7, 2},  {8, 7}, {9, 5}, {10, 11},
                               {11, 10}, {12, 8}, {13, 9}, {2, 0}, {14, 0}, {0, 0}, {-3, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(WeaponIndexOfRoleClass(e[0]), e[1]) << e[0];
}
