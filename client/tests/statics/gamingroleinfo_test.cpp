// The panel above a character (GamingRoleInfo) through a gml page that
// records the procedures it runs, over the statics fixture tables (roles
// 11 to 16, RoleInfoPos, Designation, BrokenPartRId), the player's settings
// record and a display map whose camera stands at (0, 0, -10) looking
// along +z on the null 3D device.
#include <cfloat>
#include <cmath>
#include <random>
#include <string>

// Direct3D depth, as the script commands' test has it (one form of glm in
// the program).
#define GLM_FORCE_DEPTH_ZERO_TO_ONE
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "gamelib/config/myconfig.h"
#include "interface/game/gamingroleinfo.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3drenderable.h"
#include "lm3drenderview.h"
#include "staticsworld.h"

namespace
{
using staticsworld::kGameDb;
using staticsworld::kServerDb;

const char kPage[] = R"gml(r = new GamingRoleInfo {
    var log = "";
    void SetShow() { log = log + "show(" + _configshow + ")"; }
    void SetSelfColor() { log = log + "self-colour"; }
    void SetPlayerColor() { log = log + "player-colour"; }
    void SetNPCColor() { log = log + "npc-colour"; }
    void SetMonsterColor() { log = log + "monster-colour"; }
    void SetDisShow(v) { log = log + "dis(" + v + ")"; }
    void SetSelf() { log = log + "self"; }
    void SetId(id) { log = log + "id(" + id + ")"; }
    void scr_SetStallFocus(f) { log = log + "stall(" + f + ")"; }
};
label = new Item { var got = ""; void SetDataT(n) { got = got + "[" + n + "]"; } };
titles = new Text { var got = ""; void SetData(a, b, c) { got = got + "[" + a + "|" + b + "|" + c + "]"; } };
tag = new Text;
captain = new Item;
r.SetText(label);
r.SetDesignation(titles);
r.SetTagModel(tag);
r.SetCaptainModel(captain);
)gml";

class RoleInfo : public staticsworld::Scene
{
protected:
    void SetUp() override
    {
        Scene::SetUp();
        camera = new LM3D_Camera();
        display->set_Camera(camera.get());
        camera->MakePosDirUp(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        config = Myconfig::GetInstance();
        ASSERT_NE(config, nullptr);
        config->m_iShowSelfName = 3;
        config->m_iShowOtherPlayer = 4;
        config->m_iShowMonsterName = 5;
        Run(kPage);
        panel = dynamic_cast<GamingRoleInfo*>(Var("r").get());
        ASSERT_NE(panel, nullptr);
        model = MakeUnder<LM3D_RenderAble>();
        // A breakable part's definition, held for the tests.
        const int32_t broken = 20500;
        brokenRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kGameDb, "BrokenPartRId", 0, &broken, 1));
        ScriptCommand::ResetCachesForTest();
    }
    void TearDown() override
    {
        brokenRow = nullptr;
        if (panel && !panel->isDestroyed())
            panel->del();
        panel = nullptr;
        if (model && !model->isDestroyed())
            model->del();
        model = nullptr;
        display->set_Camera(nullptr);
        camera = nullptr;
        Scene::TearDown();
    }
    std::string text(const char* code)
    {
        VREF v = parent->scripttxt(code);
        return v ? std::string(v->to_string()) : "<none>";
    }
    std::string log()
    {
        const std::string l = text("return r.log;");
        Run("r.log = \"\";");
        return l;
    }
    long var(const char* name)
    {
        VREF v = panel->getOwnVar(name);
        return v ? v->to_long() : -999;
    }
    // The model's head (the anchor) placed at a point.
    void head(float x, float y, float z)
    {
        model->set_Pos(K3Vector3(x, y - GamingRoleInfo::kHeadHeight - panel->headOffset(), z));
    }
    void paint() { panel->paint(&graphics); }

    script::VREFT<LM3D_Camera> camera;
    Myconfig* config = nullptr;
    script::VREFT<GamingRoleInfo> panel;
    script::VREFT<LM3D_RenderAble> model;
    xref<TBDATA::CDBRow> brokenRow;
};

TEST_F(RoleInfo, TheKindOfRoleChoosesTheSwitchAndTheColour)
{
    struct Case
    {
        int32_t role;
        const char* log;
        long configShow;
        float headOffset;
    } const cases[] = {
        {11, "id(11)show(1)npc-colour", 1, 2.0f},
        {12, "id(12)show(1)npc-colour", 1, 2.0f}, // no RoleInfoPos row: the height stays
        {13, "id(13)show(5)monster-colour", 5, 2.0f},
        {14, "id(14)show(5)monster-colour", 5, 2.0f},
        {15, "id(15)show(0)", 0, 2.0f},
        {16, "id(16)show(4)player-colour", 4, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.role);
        Run(("r.SETBODYID(" + std::to_string(c.role) + ");").c_str());
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(var("_configshow"), c.configShow);
        EXPECT_FLOAT_EQ(panel->headOffset(), c.headOffset);
        EXPECT_TRUE(panel->holdsRow());
    }
    // The player's own panel stands beside "selfcharacter".
    MakeUnder<Item>()->setName("selfcharacter");
    Run("r.SETBODYID(13);");
    EXPECT_EQ(log(), "selfid(13)show(3)self-colour");
    // A role without rolescp: only the name calls; the rest stays.
    Run("r.SETBODYID(17);");
    EXPECT_EQ(log(), "selfid(17)");
    EXPECT_EQ(panel->definitionId(), 10699);
}

TEST_F(RoleInfo, TheNameAndTitlesFollowTheRoleRow)
{
    Run("r.SETBODYID(11);");
    EXPECT_EQ(text("return label.got;"), "[Smith]");
    // Title 3 is hidden (-1): an empty text.
    EXPECT_EQ(text("return titles.got;"), "[Brave|Swift|]");
    // A player's titles: the item's picture is cleared after SetData.
    Item* titles = panel->designationItem();
    ASSERT_NE(titles, nullptr);
    titles->setSrc("badge.tga");
    Run("titles.got = \"\"; r.SETBODYID(16);");
    EXPECT_EQ(text("return titles.got;"), "[Brave|Swift|]");
    EXPECT_STREQ(titles->getSrc(), "");

    // A change of the packed titles refreshes them; other fields do not.
    TBDATA::CDBRow role = staticsworld::row(kServerDb, "rolesvp", 16);
    Run("titles.got = \"\"; label.got = \"\";");
    ASSERT_TRUE(role.SetInt(20, 402000));
    EXPECT_EQ(text("return titles.got;"), "[Elder|Swift|]");
    ASSERT_TRUE(role.SetInt(7, 1));
    EXPECT_EQ(text("return titles.got;"), "[Elder|Swift|]");
    panel->OnFieldDataChang(&role, 3);
    EXPECT_EQ(text("return label.got;"), "[Ann]");
    ASSERT_TRUE(role.SetInt(20, 102003));

    // Deleted: no listener is left on the row.
    panel->del();
    EXPECT_FALSE(panel->holdsRow());
    Run("titles.got = \"\";");
    ASSERT_TRUE(role.SetInt(20, 402000));
    EXPECT_EQ(text("return titles.got;"), "");
    ASSERT_TRUE(role.SetInt(20, 102003));
}

TEST_F(RoleInfo, TagsCaptainAndStallFocus)
{
    Run("r.SetPath(\"tags/\"); r.SetTagData(2, \"star.x\", \"d\"); r.SETBODYID(11); r.log = \"\";");
    Item* tag = panel->tagItem();
    ASSERT_NE(tag, nullptr);
    EXPECT_FALSE(panel->fun("SetTag", script::ARGS(2L)).isError());
    EXPECT_STREQ(tag->getSrc(), "tags/star.x");
    EXPECT_TRUE(tag->isVisible());
    EXPECT_TRUE(panel->fun("SetTag", script::ARGS(5L)).isError());
    EXPECT_FALSE(tag->isVisible());
    script::ARGS bad(-1L);
    bad.add("other.x");
    bad.add("e");
    EXPECT_TRUE(panel->fun("SetTagData", bad).isError());
    EXPECT_FALSE(panel->fun("SetTag", script::ARGS(2L)).isError());
    EXPECT_STREQ(tag->getSrc(), "tags/star.x");

    Item* captain = panel->captainItem();
    ASSERT_NE(captain, nullptr);
    Run("r.SetCaptain(0);");
    EXPECT_FALSE(captain->isVisible());
    Run("r.SetCaptain(1);");
    EXPECT_TRUE(captain->isVisible());
    // A deleted partner reads as none and is told nothing.
    captain->del();
    EXPECT_EQ(panel->captainItem(), nullptr);
    EXPECT_FALSE(panel->fun("SetCaptain", script::ARGS(1L)).isError());

    EXPECT_FALSE(panel->fun("SetStallFocus", script::ARGS(12L, 1L)).isError());
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(panel->fun("SetStallFocus", script::ARGS(11L, 1L)).isError());
    EXPECT_EQ(log(), "stall(1)");
    EXPECT_TRUE(panel->fun("SetStallFocus", script::ARGS(11L)).isError());
}

TEST_F(RoleInfo, TransparencyHidesAndShowsOnceEach)
{
    Run("r.SETBODYID(13); r.log = \"\";");
    void* out = nullptr;
    ASSERT_EQ(panel->QueryInterface2(RoleInfoInterface::kId, &out), 1);
    auto* roleInfo = static_cast<RoleInfoInterface*>(out);
    ASSERT_EQ(roleInfo, static_cast<RoleInfoInterface*>(panel.get()));
    void* other = &out;
    EXPECT_EQ(panel->QueryInterface2(0x1234, &other), 0);
    EXPECT_EQ(other, nullptr);
    struct Case
    {
        float alpha;
        const char* log;
        long alphaShow;
    } const cases[] = {
        {0.05f, "show(5)", 0}, {0.05f, "", 0}, {0.09f, "", 0}, {0.5f, "show(5)", 1}, {0.1f, "", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alpha);
        roleInfo->SetAlpha(c.alpha);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(var("_alphashow"), c.alphaShow);
    }
}

TEST_F(RoleInfo, TheDistanceRuleCountsWholeUnits)
{
    Run("r.SETBODYID(13); r.log = \"\";");
    ASSERT_TRUE(panel->BindRenderable(model.get()));
    EXPECT_FALSE(panel->BindRenderable(nullptr));
    struct Case
    {
        float distance;
        const char* log;
    } const cases[] = {{100.9f, ""},
                       {101.0f, "dis(0)"},
                       {150.0f, ""},
                       {100.0f, "dis(1)"},
                       {50.0f, ""},
                       // Just past and just short of 101 (each step moves more than the
                       // change test's 0.0001).
                       {101.00001f, "dis(0)"},
                       {100.5f, "dis(1)"},
                       {100.99999f, ""},
                       {101.5f, "dis(0)"},
                       {100.99999f, "dis(1)"},
                       // A distance that is not finite hides the panel.
                       {INFINITY, "dis(0)"},
                       {50.0f, "dis(1)"},
                       {NAN, "dis(0)"},
                       {50.0f, "dis(1)"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        head(0, 0, -10 + c.distance);
        paint();
        EXPECT_EQ(log(), c.log);
    }
    // Hidden by the page: the update alone brings it back.
    head(0, 0, 120);
    paint();
    EXPECT_EQ(log(), "dis(0)");
    panel->setVisible(false);
    head(0, 0, 40);
    const uint64_t before = panel->projections();
    panel->OnUpdate(5);
    EXPECT_EQ(log(), "dis(1)");
    EXPECT_EQ(panel->projections(), before);
}

TEST_F(RoleInfo, AStillPanelIsNotProjectedAgainAndSubPixelDriftWaits)
{
    Run("r.SETBODYID(13); r.setUpV(30); r.size(80, 20);");
    ASSERT_TRUE(panel->BindRenderable(model.get()));
    head(0, 0, 10);
    paint();
    EXPECT_EQ(panel->projections(), 1u);
    D3DXVECTOR3 centre(0, 0, 10);
    WorldToScreenPos(&centre);
    EXPECT_EQ(panel->getX(), int(centre.x + 0.2f) - 40);
    EXPECT_EQ(panel->getY(), int(centre.y + 0.2f) - 30);
    for (int i = 0; i < 5; ++i)
        paint();
    EXPECT_EQ(panel->projections(), 1u);
    // A world step worth half a pixel at this depth.
    D3DXVECTOR3 one(1, 0, 10);
    WorldToScreenPos(&one);
    const float step = 0.5f / (one.x - centre.x);
    const int x0 = panel->getX();
    head(step, 0, 10);
    paint();
    EXPECT_EQ(panel->projections(), 2u);
    EXPECT_EQ(panel->getX(), x0);
    head(2 * step, 0, 10);
    paint();
    EXPECT_EQ(panel->projections(), 3u);
    EXPECT_NE(panel->getX(), x0);
    // The camera moving counts as a change too.
    camera->MakePosDirUp(D3DXVECTOR3(0, 0, -11), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    paint();
    EXPECT_EQ(panel->projections(), 4u);
}

TEST_F(RoleInfo, AnEmptyPanelTouchesNoDrawingStateAndWhatItHoldsIsDrawnWhereItStands)
{
    Run("r.SETBODYID(13); r.size(80, 20);");
    ASSERT_TRUE(panel->BindRenderable(model.get()));
    head(1, 0, 20);
    eng.clearLog();
    paint();
    EXPECT_EQ(panel->projections(), 1u);
    EXPECT_TRUE(eng.calls().empty()) << testing::PrintToString(eng.texts());

    // Given something to draw, it is drawn at the panel's new place.
    script::VREFT<Item> mark(new Item());
    mark->setParent(panel.get(), nullptr);
    mark->setPos(2, 3);
    mark->setSize(4, 4);
    mark->setBgcolor(0x123456);
    for (float x : {-3.0f, 5.0f})
    {
        SCOPED_TRACE(x);
        head(x, 1, 20);
        eng.clearLog();
        const GfxState before = eng.state();
        paint();
        const auto fills = eng.callsOf("fillRect");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].state.originX - before.originX, panel->getX() + 2);
        EXPECT_EQ(fills[0].state.originY - before.originY, panel->getY() + 3);
        EXPECT_TRUE(eng.restoredTo(before));
    }
    mark->del();
}

TEST_F(RoleInfo, ThePanelStandsCentredAboveTheHeadGlmProjects)
{
    Run("r.SETBODYID(13); r.setUpV(24); r.size(90, 20);");
    ASSERT_TRUE(panel->BindRenderable(model.get()));
    k3d::_Camera* eye = camera->get_Eye();
    LM3D_RenderView* view = device->get_View();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->get_RenderView(), nullptr);
    k3d::_EyeProjInfo* projection = view->get_RenderView()->get_EyeProject();
    ASSERT_NE(projection, nullptr);
    const float h = float(projection->m_nHeight);
    const glm::vec4 viewport(0, 0, float(projection->m_nWidth), h);
    std::mt19937 random(181);
    std::uniform_real_distribution<float> across(-15, 15), ahead(5, 80);
    for (int i = 0; i < 40; ++i)
    {
        // The camera moves too: the panel follows both.
        const D3DXVECTOR3 from(across(random) / 5, across(random) / 5, -10);
        camera->MakePosDirUp(from, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        const float x = across(random), y = across(random), z = ahead(random);
        model->set_Pos(K3Vector3(x, y, z));
        paint();
        const glm::mat4 viewMatrix = glm::make_mat4(&eye->m_matView._11);
        const glm::mat4 proj = glm::make_mat4(&projection->m_matProj._11);
        const glm::vec3 g =
            glm::project(glm::vec3(x, y + GamingRoleInfo::kHeadHeight, z), viewMatrix, proj, viewport);
        // Centred on the head and the up offset above it (glm counts y up);
        // truncation toward zero of x + 0.2 is at most 1.2 pixels off.
        EXPECT_NEAR(panel->getX() + 45, g.x, 2.0) << i;
        EXPECT_NEAR(panel->getY() + 24, h - g.y, 2.0) << i;
    }
}

TEST_F(RoleInfo, AHeadBehindTheCameraIsPlacedAtTheClampedPosition)
{
    Run("r.SETBODYID(13); r.size(80, 20);");
    ASSERT_TRUE(panel->BindRenderable(model.get()));
    head(0, 0, -20);
    paint();
    EXPECT_EQ(panel->projections(), 1u);
    // Far off the screen, within what the tree's arithmetic takes.
    EXPECT_EQ(panel->getX(), -(1 << 20));
    EXPECT_EQ(panel->getY(), -(1 << 20));
    // Still within 100 units: shown by distance.
    EXPECT_EQ(log().find("dis("), std::string::npos);
}

TEST_F(RoleInfo, ShortCallsFailAndChangeNothing)
{
    for (const char* member :
         {"SETBODYID", "SetText", "SetDesignation", "SetBindObj", "SetPath", "SetTagModel", "SetCaptainModel",
          "SetTag", "SetCaptain", "SetBoneBind", "setUpV", "SetLayer", "SetCamerMode", "SetMapType"})
        EXPECT_TRUE(panel->fun(member, script::ARGS()).isError()) << member;
    // Not a model: the bound model stays.
    ASSERT_TRUE(panel->BindRenderable(model.get()));
    Run("r.SetBindObj(label);");
    EXPECT_EQ(panel->model(), model.get());
    // Without a role definition the display rule does nothing.
    Run("r.log = \"\"; r.GamingRoleInfo_GetConfigShow();");
    EXPECT_EQ(log(), "");
}
} // namespace
