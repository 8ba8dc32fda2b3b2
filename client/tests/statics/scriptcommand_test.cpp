// The script command functions over the fixture databases: key names read
// once, key codes with their modifiers, shortcut names through a real game
// input, the breakable parts read again while none are listed, command
// texts, characters of the current map, and world points on the screen
// through the display map's camera and the device's projection, checked
// against glm and with the device's camera and projection put back.
#include <gtest/gtest.h>

#include <cstring>

#define GLM_FORCE_DEPTH_ZERO_TO_ONE
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cfloat>
#include <random>
#include <string>

#include "d3dx9math.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/keyinput/gameinput.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3drenderview.h"
#include "k3drenderview.h"
#include "screen.h"
#include "staticsworld.h"

namespace
{
using staticsworld::kGameDb;
using staticsworld::kUiDb;

// Every test starts and ends with the command caches empty. Without that, key names or breakable
// ids read by one test would still answer in the next, whatever its tables hold.
class Commands : public staticsworld::Scene
{
protected:
    void SetUp() override
    {
        Scene::SetUp();
        ScriptCommand::ResetCachesForTest();
    }
    void TearDown() override
    {
        ScriptCommand::ResetCachesForTest();
        Scene::TearDown();
    }
};

TEST_F(Commands, KeyNamesAreReadOnceAndOnlyForKeyIndexesUpTo255)
{
    // 255 is the highest index that gives a name. 256, 300 and -1 lie outside the range, while 40
    // and 2 lie inside it and still give an empty name.
    struct Case
    {
        int key;
        const char* name;
    } cases[] = {{65, "A"}, {1, "Esc"}, {255, "Last"}, {40, ""}, {2, ""}, {256, ""}, {-1, ""}, {300, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ScriptCommand::GetKeyName(c.key), c.name) << c.key;
    // Read once per process: a later change of the table is not seen.
    TBDATA::CDBRow a = staticsworld::row(kUiDb, "KeyName", 65);
    // The write is asserted, so the old name returned next can only come from the cache and not
    // from a failed write.
    ASSERT_TRUE(a.SetString(1, "Changed"));
    EXPECT_EQ(ScriptCommand::GetKeyName(65), "A");
    ScriptCommand::ResetCachesForTest();
    EXPECT_EQ(ScriptCommand::GetKeyName(65), "Changed");
    // The text goes back because other tests expect "A" for key 65.
    ASSERT_TRUE(a.SetString(1, "A"));
}

TEST_F(Commands, KeyCodesNameTheirModifierAndKey)
{
    struct Case
    {
        // From 10000 on, the thousands digit picks the modifier (0 Alt, 1 Shift, 2 Ctrl) and the
        // last three digits are the key. 12001 is Ctrl with key 1, so "Ctrl+Esc"; 13065 has no
        // known modifier and gives the bare "A"; 10256 leaves key 256, which has no name, so only
        // "Alt+" remains. Negative codes give nothing at all.
        int code;
        const char* name;
    } cases[] = {
        {65, "A"},         {10065, "Alt+A"}, {11065, "Shift+A"}, {12065, "Ctrl+A"}, {13065, "A"},
        {10256, "Alt+"},   {10300, "Alt+"},  {12001, "Ctrl+Esc"}, {-1, ""},         {-10065, ""},
        {0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptCommand::GetKeyCodeName(c.code), c.name) << c.code;
}

TEST_F(Commands, ShortcutNamesComeFromTheGameInputsBindings)
{
    // The empty name below is meant to come from there being no game input, so none may be left
    // over from before.
    ASSERT_EQ(GameInput::s_GetInstance(), nullptr);
    EXPECT_EQ(ScriptCommand::GetShortcutKeyName(7), "");
    Myconfig* config = Myconfig::GetInstance();
    ASSERT_NE(config, nullptr);
    // The configuration is one object shared by the whole process, so both bindings are kept here
    // and written back at the end.
    const int32_t saved[2] = {config->m_ShortcutKeys[7], config->m_ShortcutKeys[8]};
    // The sum is 11030, which splits into modifier 1 and key 30. That key is named "KeyA", so the
    // result cannot be confused with the "A" of key 65.
    config->m_ShortcutKeys[7] = 10000 + 1000 * 1 + 30; // Shift with scan code 30
    config->m_ShortcutKeys[8] = 65;
    window->lml("gi = new GameInput;");
    // The script made the object, so it is fetched from the script variable. The cast gives null
    // if the value is some other kind of object.
    auto* input = dynamic_cast<GameInput*>(window->getObjectOfValue("gi"));
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(GameInput::s_GetInstance(), input);
    EXPECT_EQ(ScriptCommand::GetShortcutKeyName(7), "Shift+KeyA");
    EXPECT_EQ(ScriptCommand::GetShortcutKeyName(8), "A");
    EXPECT_EQ(ScriptCommand::GetShortcutKeyName(9), ""); // no binding
    // Deleting the input also withdraws it as the instance, which is why the last lookup is empty
    // again.
    input->del();
    config->m_ShortcutKeys[7] = saved[0];
    config->m_ShortcutKeys[8] = saved[1];
    EXPECT_EQ(ScriptCommand::GetShortcutKeyName(7), "");
}

TEST_F(Commands, BreakablePartsAreReadAgainWhileTheTableIsEmpty)
{
    EXPECT_FALSE(ScriptCommand::JudgeBroken(555));
    const int id = 555;
    TBDATA::CDBRow added(kGameDb, "BrokenPartRId", 0, &id, 1);
    ASSERT_TRUE(added.IsValid());
    // The call before the row was added found nothing and left the set empty, so this one goes
    // back to the table and finds 555.
    EXPECT_TRUE(ScriptCommand::JudgeBroken(555));
    EXPECT_FALSE(ScriptCommand::JudgeBroken(556));
    // Once it holds an id the set no longer follows the table.
    const int later = 556;
    TBDATA::CDBRow more(kGameDb, "BrokenPartRId", 0, &later, 1);
    ASSERT_TRUE(more.IsValid());
    // The row for 556 does exist by now, as the assert above shows; the answer comes from the set
    // filled when 555 was found.
    EXPECT_FALSE(ScriptCommand::JudgeBroken(556));
}

TEST_F(Commands, CommandTextsAreFilledAndAMissingRowShowsTheBox)
{
    // The translator knows only the text with its "%1" still in place. "off to home" therefore
    // shows that translation comes before the arguments are filled in.
    screen->lml("void TranslateLanguage(t) { if (t == \"go to %1\") return \"off to %1\"; }");
    EXPECT_EQ(ScriptCommand::GetCommandText(1, 1, "home", ',', nullptr), "off to home");
    // The first number picks the row and the second the text within it. "x|y" is split at the
    // given separator, and the text puts the second argument before the first. The translator has
    // no entry for it, so it is used as it stands.
    EXPECT_EQ(ScriptCommand::GetCommandText(1, 2, "x|y", '|', nullptr), "y meets x");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ScriptCommand::GetCommandText(3, 1, "home", ',', nullptr), "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("list ScriptCommand findindex 0 id 3"), std::string::npos) << boxes[0].text;
}

TEST_F(Commands, UsersAreFoundInTheCurrentMapUntilTheyAreDeleted)
{
    Item* hero = user(21, 0, 0, 0);
    EXPECT_EQ(ScriptCommand::FindUserByID(21), hero);
    EXPECT_EQ(ScriptCommand::FindUserByID(22), nullptr);
    hero->del();
    EXPECT_EQ(ScriptCommand::FindUserByID(21), nullptr);
}

// A plain test without the scene fixture, so that no display map is set up. The two calls differ:
// WorldToScreenPos overwrites its vector with zeros, while GetUserScreenPos finds no user and
// leaves its output alone.
TEST(CommandsWithoutAMap, NoDisplayMapFindsNobodyAndProjectsToTheOrigin)
{
    ASSERT_EQ(DisplayMap::GetInstance(), nullptr);
    EXPECT_EQ(ScriptCommand::FindUserByID(1), nullptr);
    D3DXVECTOR3 v(4, 5, 6);
    WorldToScreenPos(&v);
    EXPECT_EQ(v, D3DXVECTOR3(0, 0, 0));
    D3DXVECTOR3 unchanged(4, 5, 6);
    ScriptCommand::GetUserScreenPos(1, 0, &unchanged);
    EXPECT_EQ(unchanged, D3DXVECTOR3(4, 5, 6));
}

TEST_F(Commands, ADisplayMapWithoutALogicMapAlertsAndFindsNobody)
{
    user(23, 0, 0, 0);
    // The new map takes over as the current instance from the scene's own. User 23 stands in the
    // scene's map and would be found there, so a null result shows that only the current map is
    // asked.
    script::VREFT<DisplayMap> bare(new DisplayMap());
    bare->setGroup(1);
    bare->setParent(parent.get(), nullptr);
    bare->OnCreated();
    ASSERT_EQ(DisplayMap::GetInstance(), bare.get());
    // Boxes are counted as a difference, so that alerts raised earlier do not matter.
    const int before = Boxes("GetLogicMap 没有找到 m_pLogicMap");
    EXPECT_EQ(ScriptCommand::FindUserByID(23), nullptr);
    EXPECT_EQ(Boxes("GetLogicMap 没有找到 m_pLogicMap"), before + 1);
    bare->_tidyVar();
    bare->OnDelete();
}

TEST_F(Commands, ADisplayMapWithoutACameraProjectsToTheOrigin)
{
    ASSERT_EQ(display->get_Camera(), nullptr);
    D3DXVECTOR3 v(4, 5, 6);
    WorldToScreenPos(&v);
    EXPECT_EQ(v, D3DXVECTOR3(0, 0, 0));
}

// The display map's camera at (0, 0, -10) looking along +z, the device's
// own camera and projection something else, so that a restore shows.
class Projection : public Commands
{
protected:
    void SetUp() override
    {
        Commands::SetUp();
        k3d::_Device* dev = LM3D_Device::GetDevice();
        ASSERT_NE(dev, nullptr);
        camera = new LM3D_Camera();
        display->set_Camera(camera.get());
        // With the camera at z = -10, a point at z = 5 is 15 units ahead and one at z = -20 is 10
        // units behind.
        camera->MakePosDirUp(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        LM3D_RenderView* view = device->get_View();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->get_RenderView(), nullptr);
        // This is the projection of the scene's view, the one the expected values are worked out
        // from, and not the one set on the device below.
        projection = view->get_RenderView()->get_EyeProject();
        ASSERT_NE(projection, nullptr);
        other = k3d::_HlpCreateCamera(dev);
        // Position and direction differ from the scene camera's, so a result worked out with the
        // wrong camera would not match.
        other->SetPosFrontUp(D3DXVECTOR3(50, 50, 50), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), 1, 1);
        otherProjection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(dev));
        otherProjection->MakePerspective(0.3f, 100, 50, 2, 20);
        dev->set_Camera(other.get());
        dev->set_EyeProject(otherProjection.get());
    }
    void TearDown() override
    {
        if (k3d::_Device* dev = LM3D_Device::GetDevice())
        {
            // The device lets go of the camera and projection before the test drops its own
            // references and the scene is taken down.
            dev->set_Camera(nullptr);
            dev->set_EyeProject(nullptr);
        }
        other = nullptr;
        otherProjection = nullptr;
        camera = nullptr;
        Commands::TearDown();
    }
    // Compares the objects themselves and not their values, so an equal copy put in their place
    // would fail.
    void ExpectRestored()
    {
        k3d::_StateMachine* state = LM3D_Device::GetDevice()->GetStateMachine();
        EXPECT_EQ(state->get_Camera(), other.get());
        EXPECT_EQ(state->get_EyeProject(), otherProjection.get());
    }
    script::VREFT<LM3D_Camera> camera;
    k3d::_EyeProjInfo* projection = nullptr;
    REF<k3d::_Camera> other;
    REF<k3d::_EyeProjInfo> otherProjection;
};

TEST_F(Projection, ThePointOnTheViewAxisIsTheCentreOverTheScreensScale)
{
    // The expected centre rests on this size: 640 by 480 has its middle at (320, 240), and scales
    // of 2 and 4 bring it to (160, 60).
    ASSERT_EQ(projection->m_nWidth, 640u);
    ASSERT_EQ(projection->m_nHeight, 480u);
    screen->setScale(0, 0, 2.0, 4.0);
    D3DXVECTOR3 v(0, 0, 5);
    WorldToScreenPos(&v);
    EXPECT_NEAR(v.x, 320.0f / 2, 1e-3);
    EXPECT_NEAR(v.y, 240.0f / 4, 1e-3);
    EXPECT_GT(v.z, 0.0f);
    EXPECT_LT(v.z, 1.0f);
    ExpectRestored();
    // Behind the camera: the lowest float three times, the scale untouched.
    D3DXVECTOR3 behind(0, 0, -20);
    WorldToScreenPos(&behind);
    EXPECT_EQ(behind.x, -FLT_MAX);
    EXPECT_EQ(behind.y, -FLT_MAX);
    EXPECT_EQ(behind.z, -FLT_MAX);
    ExpectRestored();
    screen->setScale(0, 0, 1.0, 1.0);
}

TEST_F(Projection, RandomPointsAgreeWithGlmProjectOfTheSameMatrices)
{
    k3d::_Camera* eye = camera->get_Eye();
    // Row-vector matrices read column-major are the column-vector forms.
    const glm::mat4 view = glm::make_mat4(&eye->m_matView._11);
    const glm::mat4 proj = glm::make_mat4(&projection->m_matProj._11);
    const float w = float(projection->m_nWidth), h = float(projection->m_nHeight);
    const glm::vec4 viewport(0, 0, w, h);
    std::mt19937 random(164);
    // Depths of 2 to 90 lie 12 to 100 units ahead of the camera, so no point falls into the
    // behind-the-camera case.
    std::uniform_real_distribution<float> across(-20, 20), ahead(2, 90);
    for (int i = 0; i < 100; ++i)
    {
        const D3DXVECTOR3 p(across(random), across(random), ahead(random));
        D3DXVECTOR3 v = p;
        WorldToScreenPos(&v);
        // The define before the glm includes gives glm a depth range of 0 to 1, as Direct3D has,
        // so z can be compared without converting it.
        const glm::vec3 g = glm::project(glm::vec3(p.x, p.y, p.z), view, proj, viewport);
        // glm counts y from the bottom, the screen from the top.
        EXPECT_NEAR(v.x, g.x, 1e-3) << i;
        EXPECT_NEAR(v.y, h - g.y, 1e-3) << i;
        EXPECT_NEAR(v.z, g.z, 1e-3) << i;
    }
    ExpectRestored();
}

// With no camera of the device's own, its view and projection matrices are
// still those of before the call, not the scene camera's.
TEST_F(Projection, ADeviceWithoutACameraKeepsItsMatrices)
{
    k3d::_Device* dev = LM3D_Device::GetDevice();
    k3d::_StateMachine* state = dev->GetStateMachine();
    dev->set_Camera(nullptr);
    dev->set_EyeProject(nullptr);
    // Copies by value, taken after the camera and projection are cleared, because the matrices
    // inside the state are what the call could change.
    const D3DXMATRIX view = state->m_View, proj = state->m_Projection;
    D3DXVECTOR3 v(0, 0, 5);
    WorldToScreenPos(&v);
    EXPECT_NEAR(v.x, 320.0f, 1e-3);
    EXPECT_EQ(state->get_Camera(), nullptr);
    EXPECT_EQ(state->get_EyeProject(), nullptr);
    EXPECT_EQ(std::memcmp(&state->m_View, &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&state->m_Projection, &proj, sizeof proj), 0);
}

TEST_F(Projection, AUsersScreenPositionIsThePointAboveItsModel)
{
    user(31, 1, 2, 3);
    D3DXVECTOR3 got(9, 9, 9);
    ScriptCommand::GetUserScreenPos(31, 0, &got);
    // The model stands at (1, 2, 3), so the projected point is one unit above its origin.
    D3DXVECTOR3 want(1, 3, 3);
    WorldToScreenPos(&want);
    EXPECT_EQ(got, want);
    // Guards against both vectors agreeing merely because nothing was written.
    EXPECT_NE(got, D3DXVECTOR3(9, 9, 9));
    ExpectRestored();
    // No such user, or one without its model: out stays.
    user(32, 0, 0, 0, false);
    for (int role : {32, 33})
    {
        D3DXVECTOR3 stays(9, 9, 9);
        ScriptCommand::GetUserScreenPos(role, 0, &stays);
        EXPECT_EQ(stays, D3DXVECTOR3(9, 9, 9)) << role;
    }
}
} // namespace
