// The display map on the null device: linking the page's logic map and game
// map, the current display map, finding the logic map from an item, the
// texture pre-draw's file rule, the fall-through of script calls and the
// cache eviction.
#include <gtest/gtest.h>

#include <string>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic3d.h"
#include "k3ddevice.h"
#include "k3dresmgr.h"
#include "k3dtexturemgr.h"
#include "lm3ddev.h"
#include "lm3dmodelfiles.h"
#include "lm3dmovabletest.h"
#include "lm3dskinmodel.h"
#include "texfixture.h"

namespace
{
// Builds small trees of a display map with its logic map and game map, drives them through script
// calls and frame updates, and checks the returned values, the recorded alert boxes and the
// device's call log. Make() hangs the two maps on the display map as page variables before
// OnCreated runs and keeps the result in a list, from which TearDown takes everything down before
// the base fixture goes. The current display map, the chat bubble settings and the device's caches
// outlive a single object, so a test has to leave them as the next one expects them.
class DisplayMapTest : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override { MovableWindow::SetUp(); }
    void TearDown() override
    {
        // Each map drops its variables before OnDelete, and the references go before the base
        // fixture is torn down. OnDelete has to bear a second call here: the test with two maps
        // has already called it on its first one.
        for (auto& d : displays)
            if (d)
            {
                d->_tidyVar();
                d->OnDelete();
            }
        displays.clear();
        MovableWindow::TearDown();
        EXPECT_EQ(DisplayMap::GetInstance(), nullptr);
    }
    // A display map under the parent with the page's two variables (either
    // may be left out), created.
    DisplayMap* Make(bool withLogic = true, bool withGame = true)
    {
        script::VREFT<DisplayMap> d(new DisplayMap());
        d->setGroup(1);
        d->setParent(parent.get(), nullptr);
        if (withLogic)
        {
            script::VREFT<LogicMap> logic(new LogicMap());
            logic->setParent(d.get(), nullptr);
            d->setVar("_LogicMap", logic.get());
        }
        if (withGame)
        {
            script::VREFT<GameMap> game(new GameMap());
            game->setParent(d.get(), nullptr);
            d->setVar("_GameMap", game.get());
        }
        // The variables must be set by now: creation is where a missing partner is looked up and
        // alerted.
        d->OnCreated();
        displays.push_back(d);
        return d.get();
    }
    int Alerts(const std::string& text) const
    {
        int n = 0;
        // Counts boxes, not occurrences: a box that holds the text twice still adds one.
        for (const auto& b : boxes)
            n += b.text.find(text) != std::string::npos;
        return n;
    }
    // Holds a reference to each map made, so the raw pointers that Make() returns stay good until
    // TearDown.
    std::vector<script::VREFT<DisplayMap>> displays;
};

TEST_F(DisplayMapTest, ASecondDisplayMapAlertsAndBecomesTheCurrentOne)
{
    DisplayMap* first = Make();
    EXPECT_EQ(DisplayMap::GetInstance(), first);
    EXPECT_EQ(Alerts("地图对象又产生了一份!"), 0);
    DisplayMap* second = Make();
    // The boxes add up over the whole test, so 1 here means that the first creation raised none
    // and the second raised one.
    EXPECT_EQ(Alerts("地图对象又产生了一份!"), 1);
    EXPECT_EQ(DisplayMap::GetInstance(), second);
    // The first keeps working on its own maps.
    ASSERT_NE(first->GetLogicMap(), nullptr);
    EXPECT_NE(first->GetLogicMap(), second->GetLogicMap());
    // Removing the first leaves the current one.
    first->OnDelete();
    EXPECT_EQ(DisplayMap::GetInstance(), second);
}

TEST_F(DisplayMapTest, MissingPageVariablesAreAlertedAndGiveNull)
{
    DisplayMap* d = Make(false, false);
    EXPECT_EQ(Alerts("OnCreated 没有找到 LogicMap"), 1);
    EXPECT_EQ(Alerts("OnCreated 没有找到 GameMap"), 1);
    // The getters raise a message of their own, apart from the two that came from creation; one
    // call of each gives one box.
    EXPECT_EQ(d->GetLogicMap(), nullptr);
    EXPECT_EQ(Alerts("GetLogicMap 没有找到 m_pLogicMap"), 1);
    EXPECT_EQ(d->GetGameMap(), nullptr);
    EXPECT_EQ(Alerts("GetGameMap 没有找到 m_pGameMap"), 1);
}

TEST_F(DisplayMapTest, TheLogicMapIsFoundOnlyFromInsideADisplayMap)
{
    DisplayMap* d = Make();
    Item* inside = new Item();
    inside->setParent(d, nullptr);
    Item* outside = MakeUnder<Item>();
    EXPECT_EQ(GetItemLogicMap(nullptr), nullptr);
    EXPECT_EQ(GetItemLogicMap(outside), nullptr);
    // Checked before the comparison below, since two null results would compare equal and prove
    // nothing.
    ASSERT_NE(GetItemLogicMap(inside), nullptr);
    EXPECT_EQ(GetItemLogicMap(inside), d->GetLogicMap());
    EXPECT_EQ(GetModelGameMap(nullptr), nullptr);
    // A model finds the game map of the display map it lives in.
    LM3D_SkinModel* model = new LM3D_SkinModel();
    model->setParent(d, nullptr);
    EXPECT_EQ(GetModelGameMap(model), d->GetGameMap());
    ASSERT_NE(d->GetGameMap(), nullptr);
    LM3D_SkinModel* stray = MakeUnder<LM3D_SkinModel>();
    EXPECT_EQ(GetModelGameMap(stray), nullptr);
}

TEST_F(DisplayMapTest, CallsFallThroughToTheLogicMapThenTheGameMap)
{
    DisplayMap* d = Make();
    // "CnvertAreaIdToLocal" is the logic map's, "switchAtk" the game map's.
    script::CFUNRESULT local = d->fun("CnvertAreaIdToLocal", script::ARGS(53L));
    ASSERT_TRUE(local.hasValue());
    EXPECT_EQ(local.value()->to_long(), 3);
    script::CFUNRESULT atk = d->fun("switchAtk", script::ARGS(1L));
    ASSERT_TRUE(atk.hasValue());
    EXPECT_EQ(atk.value()->to_long(), 1);
    // Without the partners the same names are not handled as theirs.
    DisplayMap* bare = Make(false, false);
    // With no game map to pass the call on to, the result holds no value, so a caller has to ask
    // hasValue() before it reads value().
    EXPECT_FALSE(bare->fun("switchAtk", script::ARGS(1L)).hasValue());
}

TEST_F(DisplayMapTest, PreDrawTexDrawsOnlyTgaFilesWhoseUiStartsTheName)
{
    DisplayMap* d = Make();
    // The cases together give the rule: the extension has to be tga, and a "ui" further into the
    // name stops the draw, as in "data/ui/a.tga". A name without any "ui", such as "maps/a.tga",
    // still draws.
    struct Case
    {
        const char* file;
        bool draws;
    } cases[] = {{"ui/a.tga", true}, {"data/ui/a.tga", false}, {"a.dds", false}, {"maps/a.tga", true}};
    for (const Case& c : cases)
    {
        // The log keeps growing over the cases, so only the entries added after this point belong
        // to the current file.
        const size_t before = log().size();
        EXPECT_FALSE(d->fun("PreDrawTex", script::ARGS(c.file)).isError()) << c.file;
        int draws = 0;
        for (size_t i = before; i < log().size(); ++i)
            if (log()[i].kind == D3D9_CALL_DRAW_UP)
            {
                ++draws;
                EXPECT_EQ(log()[i].primitiveType, D3DPT_TRIANGLELIST);
                EXPECT_EQ(log()[i].primitiveCount, 1u);
                EXPECT_EQ(log()[i].stride, 24u);
            }
        EXPECT_EQ(draws, c.draws ? 1 : 0) << c.file;
    }
}

TEST_F(DisplayMapTest, EveryTenthFrameResetsTheChatBubbleCount)
{
    DisplayMap* d = Make();
    CGameStatic_3d::ResetDEConfig();
    CGameStatic_3d::DEConfig& de = CGameStatic_3d::GetDEConfit();
    // Two bubbles fit. The third is asked for with the same distance of 1, well under 100, so it
    // is the count that refuses it.
    de.countLimit = 2;
    de.distanceLimit = 100;
    EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(1));
    EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(1));
    EXPECT_FALSE(CGameStatic_3d::TryShowChatBubble(1));
    // None of these is a multiple of ten, so the two bubbles stay counted; frame 20 sets the count
    // back to 0 and the next bubble is let through.
    for (unsigned long frame : {11ul, 15ul, 19ul})
        d->OnUpdate(frame);
    EXPECT_EQ(de.shown, 2) << "between the tenth frames the count stays";
    d->OnUpdate(20);
    EXPECT_EQ(de.shown, 0);
    EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(1));
    // The settings are shared by the whole process, so they are put back for the tests that
    // follow.
    CGameStatic_3d::ResetDEConfig();
}

TEST_F(DisplayMapTest, EvictResourcesEmptiesTheTextureAndModelCaches)
{
    DisplayMap* d = Make();
    // The caches belong to the device and not to the display map, so they are reached here
    // directly and compared before and after the script call.
    k3d::_Device* device = LM3D_Device::GetDevice();
    ASSERT_NE(device, nullptr);
    k3d::_MgrTexture* textures = device->GetMgrTexture();
    k3d::_MgrVMObj* models = device->GetMgrVMObj();
    ASSERT_NE(textures, nullptr);
    ASSERT_NE(models, nullptr);
    lm3dtest::ModelFolder folder{"displaymap_evict"};
    const std::string tga = folder.Write("a.tga", k3dtest::SolidTga(4, 4, 0xFF808080u));
    const std::string k3f = folder.Write("a.k3f", lm3dtest::FrameFile());
    {
        // Loaded and let go: only the caches hold them.
        REF<k3d::_Texture> texture =
            textures->LoadTexture(tga.c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN, static_cast<D3DPOOL>(0));
        ASSERT_TRUE(texture);
        REF<k3d::_RenderAble> model = models->LoadModel(k3f.c_str(), 0xCC0);
        ASSERT_TRUE(model);
    }
    // Proves that the caches are filled first; otherwise the zero counts after the eviction would
    // also pass on caches that never held anything.
    ASSERT_TRUE(textures->GetResource(tga.c_str()));
    ASSERT_GT(textures->GetResourceCount(), 0u);
    ASSERT_GT(models->GetResourceCount(), 0u);
    EXPECT_FALSE(d->fun("EvictResources", script::Argument()).isError());
    EXPECT_EQ(textures->GetResourceCount(), 0u);
    EXPECT_EQ(models->GetResourceCount(), 0u);
    EXPECT_FALSE(textures->GetResource(tga.c_str()));
    // The caches keep working: the same file loads again.
    REF<k3d::_Texture> again =
        textures->LoadTexture(tga.c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN, static_cast<D3DPOOL>(0));
    EXPECT_TRUE(again);
    EXPECT_EQ(textures->GetResourceCount(), 1u);
}
} // namespace
