// The track camera "TrackCam": rule tables written by the test, read column
// by column; the camera on a scene of the null 3D device, on a clock of the
// test's own, following a model: smooth and sudden rule changes, the
// distance switch, the line track's slide, bounds, the animation's
// direction and up, turning with the model, the jitter, and the script
// methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/trackcam/supercamera.h"
#include "lm3dcamera.h"
#include "lm3dmovable.h"
#include "lm3dmovabletest.h"
#include "lm3dscene.h"
#include "scriptvalue.h"
#include "trackfiles.h"
#include "window.h"

using namespace tracktest;

namespace
{
constexpr float kPi = 3.14159265358979323846f;

void ExpectVec(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float eps = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}
D3DXVECTOR3 V(const K3Vector3& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

class ClockedCamera : public SuperCamera
{
public:
    int64_t currentTimeMillis() override { return now; }
    static int64_t now;
};
int64_t ClockedCamera::now = 0;

class TrackCamTest : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        ClockedCamera::now = 500000;
        MovableWindow::SetUp();
        scene = new LM3D_Scene();
        scene->setParent(window.get(), nullptr);
        scene->OnCreat();
        scene->setSize(640, 480);
        camera = scene->get_Camera();
        ASSERT_NE(camera, nullptr);
        eye = GetEyeProjFromItem(scene.get());
        ASSERT_NE(eye, nullptr);
        window->setVar("eye", eye);
        model = new LM3D_Movable();
        model->setParent(scene.get(), nullptr);
        model->OnCreat();
    }
    void TearDown() override
    {
        for (Item* i : made)
            i->del();
        made.clear();
        if (model)
            model->del();
        if (scene)
            scene->del();
        model = nullptr;
        scene = nullptr;
        MovableWindow::TearDown();
    }
    ClockedCamera* Make(const std::string& table = std::string())
    {
        auto* c = new ClockedCamera();
        c->setParent(scene.get(), nullptr);
        c->OnCreat();
        made.push_back(c);
        if (!table.empty())
            EXPECT_TRUE(c->LoadAllCamera(table.c_str()));
        return c;
    }
    static script::CFUNRESULT Call(Item* on, const char* name, const script::ARGS& args = script::ARGS())
    {
        return on->fun(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    void Frame(ClockedCamera* c, int64_t ms = 0)
    {
        ClockedCamera::now += ms;
        c->update();
    }
    void Place(const D3DXVECTOR3& at) { model->set_Pos(K3Vector3(at.x, at.y, at.z)); }

    Folder dir;
    script::VREFT<LM3D_Scene> scene;
    script::VREFT<LM3D_Movable> model;
    LM3D_Camera* camera = nullptr;
    LM3D_EyeProj* eye = nullptr;
    std::vector<Item*> made;
};
} // namespace

TEST_F(TrackCamTest, EachColumnOfTheRuleTableFillsItsRule)
{
    dir.Write("anims/walk.cam", AnimBytes(100, {{0, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1},
                                                {50, {1, 0, 0}, {1, 0, 1}, {0, 1, 0}, 1}}));
    const std::string table = dir.Write(
        "cams.csv",
        Table({
            Row({{0, "1"}, {1, "first"}, {2, "6;0;0"}}),
            Row({{0, "2"}, {2, "7"}, {3, "0;90;0"}, {4, "55"}, {5, "1"}, {6, "0.3"}, {7, "0.4"}}),
            Row({{0, "3"}, {9, "-5;0;0;5;0;0"}}),
            Row({{0, "4"}, {9, "1;0;0"}, {13, "1;0;5"}, {2, "9;1;2"}}),
            Row({{0, "5"}, {13, "3;0;4"}, {14, "0;0;0"}, {15, "10;10;10"}, {16, "7;8"}}),
            Row({{0, "6"}, {8, "anims/walk.cam"}, {9, "1;2;3;4"}}),
            Row({{0, "7"}, {2, "3;5;10"}, {5, "0"}, {15, "1;2;3"}}),
            Row({{0, "1"}, {1, "second"}}),
        }));
    ClockedCamera* c = Make(table);
    const auto& rules = c->Rules();
    ASSERT_EQ(rules.size(), 7u);
    for (const auto& [id, r] : rules)
        EXPECT_FLOAT_EQ(r.m_fFixedFactor, 0.9f) << id;

    // A repeated id replaces the rule.
    const CameraRule& r1 = rules.at(1);
    EXPECT_EQ(r1.m_strName, "second");
    EXPECT_FLOAT_EQ(r1.m_fDistance, 2.5f);

    const CameraRule& r2 = rules.at(2);
    EXPECT_FLOAT_EQ(r2.m_fDistance, 7);
    EXPECT_FLOAT_EQ(r2.m_fNearest, 7);
    EXPECT_FLOAT_EQ(r2.m_fFarthest, 7);
    ExpectVec(r2.m_vViewDir, {1, 0, 0});
    EXPECT_FLOAT_EQ(r2.m_fFov, 55);
    EXPECT_TRUE(r2.m_bSwitch);
    EXPECT_FLOAT_EQ(r2.m_fValue6, 0.3f);
    EXPECT_FLOAT_EQ(r2.m_fValue7, 0.4f);
    EXPECT_FALSE(r2.m_bHasLine);
    EXPECT_EQ(r2.m_pTrack, nullptr);

    const CameraRule& r3 = rules.at(3);
    ASSERT_NE(r3.m_pTrack, nullptr);
    EXPECT_EQ(r3.m_pTrack->Points().size(), 2u);
    EXPECT_FLOAT_EQ(r3.m_pTrack->TotalLength(), 10);
    EXPECT_FALSE(r3.m_bHasLine);

    // Column 13's line from column 9's point replaces column 2's distance.
    const CameraRule& r4 = rules.at(4);
    EXPECT_TRUE(r4.m_bHasLine);
    EXPECT_FLOAT_EQ(r4.m_fDistance, 5);
    EXPECT_FLOAT_EQ(r4.m_fNearest, 1.0f);
    EXPECT_FLOAT_EQ(r4.m_fFarthest, 2.0f);
    ExpectVec(r4.m_vViewDir, {0, 0, 1});
    ExpectVec(r4.m_vLineStart, {1, 0, 0}, 0);

    // Without column 9's point the line starts at the origin.
    const CameraRule& r5 = rules.at(5);
    EXPECT_FLOAT_EQ(r5.m_fDistance, 5);
    ExpectVec(r5.m_vViewDir, {0.6f, 0, 0.8f});
    EXPECT_TRUE(r5.m_bHasBox);
    ExpectVec(r5.m_vBoxMin, {0, 0, 0}, 0);
    ExpectVec(r5.m_vBoxMax, {10, 10, 10}, 0);
    ExpectVec(r5.m_vColumn16, {7, 8, 0}, 0);

    // The animation from the table's folder; four values are one point and
    // one leftover: no track.
    const CameraRule& r6 = rules.at(6);
    EXPECT_EQ(r6.m_anim.KeyCount(), 2);
    EXPECT_EQ(r6.m_pTrack, nullptr);
    EXPECT_FALSE(r6.m_bHasLine);

    const CameraRule& r7 = rules.at(7);
    EXPECT_FLOAT_EQ(r7.m_fNearest, 5);
    EXPECT_FLOAT_EQ(r7.m_fFarthest, 10);
    EXPECT_FALSE(r7.m_bSwitch);
    EXPECT_TRUE(r7.m_bHasBox);
    ExpectVec(r7.m_vBoxMin, {-10000, -10000, -10000}, 0);

    // A table that cannot be read leaves no rules; the current one stays.
    c->SetCam(2, 0);
    EXPECT_TRUE(c->LoadAllCamera((dir.path() + "missing.csv").c_str()));
    EXPECT_TRUE(c->Rules().empty());
    EXPECT_FLOAT_EQ(c->CurrentRule().m_fFov, 55);
}

TEST_F(TrackCamTest, AnAnimationNameOfAnyLengthLoads)
{
    // Folder and name far beyond 512 characters together.
    std::string sub;
    for (int i = 0; i < 3; ++i)
        sub += std::string(200, char('a' + i)) + "/";
    const std::string name = sub + std::string(150, 'n') + ".cam";
    dir.Write(name, AnimBytes(10, {{0, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1}}));
    const std::string table = dir.Write(sub + "cams.csv", Table({Row({{0, "3"}, {8, std::string(150, 'n') + ".cam"}})}));
    ASSERT_GT(table.size(), 512u);
    ClockedCamera* c = Make(table);
    ASSERT_EQ(c->Rules().count(3), 1u);
    EXPECT_EQ(c->Rules().at(3).m_anim.KeyCount(), 1);
}

TEST_F(TrackCamTest, SuddenAndSmoothRuleChanges)
{
    const std::string table = dir.Write(
        "cams.csv", Table({Row({{0, "1"}, {2, "4"}, {3, "0;0;0"}, {4, "60"}}),
                           Row({{0, "2"}, {2, "2"}, {3, "0;0;0"}, {4, "20"}})}));
    ClockedCamera* c = Make(table);
    // Before any rule: field of view 40, distance 8 at every time.
    EXPECT_FLOAT_EQ(c->Fov(), 40);
    EXPECT_FLOAT_EQ(c->DistanceRamp().Value(-100000), 8);
    EXPECT_FLOAT_EQ(c->DistanceRamp().Value(100000), 8);
    EXPECT_EQ(c->Camera(), camera);
    EXPECT_EQ(c->EyeProj(), eye);
    ASSERT_FALSE(Call(c, "settarget", script::ARGS(static_cast<script::ScriptObject*>(model.get()))).isError());
    EXPECT_EQ(c->Target(), model.get());

    // Sudden: field of view and distance at once.
    script::ARGS sudden;
    sudden.add(1L);
    sudden.add(0L);
    ASSERT_FALSE(Call(c, "SetCam", sudden).isError());
    camera->set_Pos(D3DXVECTOR3(0, 0, 0));
    Frame(c);
    EXPECT_FLOAT_EQ(c->Fov(), 60);
    EXPECT_NEAR(eye->get_Fov(), 60 * 3.14159f / 180, 1e-6f);
    EXPECT_FLOAT_EQ(c->Distance(), 4);
    // The approach closes 0.9 of the way to the focus minus distance along
    // the direction.
    ExpectVec(V(camera->get_Pos()), {0, 1.35f, -3.6f});
    ExpectVec(V(camera->get_Dir()), {0, 0, 1});
    ExpectVec(c->Focus(), {0, 1.5f, 0}, 0);

    // Smooth (no second argument): the field of view an eighth a frame,
    // the distance in 1000 ms.
    script::ARGS smooth;
    smooth.add(2L);
    ASSERT_FALSE(Call(c, "SetCam", smooth).isError());
    EXPECT_FLOAT_EQ(c->Fov(), 60);
    Frame(c);
    EXPECT_FLOAT_EQ(c->Fov(), 55);
    EXPECT_FLOAT_EQ(c->Distance(), 4);
    Frame(c, 500);
    EXPECT_FLOAT_EQ(c->Fov(), 55 - 35.0f / 8);
    EXPECT_FLOAT_EQ(c->Distance(), 3);
    Frame(c, 500);
    EXPECT_FLOAT_EQ(c->Distance(), 2);
    Frame(c, 500);
    EXPECT_FLOAT_EQ(c->Distance(), 2);

    // An id no rule has changes nothing; a smooth value of 0.5 counts.
    script::ARGS unknown;
    unknown.add(99L);
    unknown.add(0L);
    EXPECT_FALSE(Call(c, "SetCam", unknown).isError());
    EXPECT_FLOAT_EQ(c->CurrentRule().m_fFov, 20);
    EXPECT_TRUE(Call(c, "SetCam").isError());
    script::ARGS half;
    half.add(1L);
    half.add(0.5);
    Call(c, "SetCam", half);
    EXPECT_NE(c->Fov(), 60) << "smooth: the field of view eases in";
}

TEST_F(TrackCamTest, SwitchDistanceRampsToFarAfterItsDelay)
{
    const std::string table = dir.Write("cams.csv", Table({Row({{0, "1"}, {2, "7;5;10"}, {3, "0;0;0"}})}));
    ClockedCamera* c = Make(table);
    c->SetTarget(model.get());
    c->SetCam(1, 0);
    Frame(c);
    EXPECT_FLOAT_EQ(c->Distance(), 7);
    const int64_t t0 = ClockedCamera::now;
    c->SwitchDistance(2, 100, 0);
    EXPECT_EQ(c->SwitchTime(), int32_t(t0 + 100));
    // The same mode again does not re-arm the time.
    c->SwitchDistance(2, 400, 0);
    EXPECT_EQ(c->SwitchTime(), int32_t(t0 + 100));
    Frame(c, 100); // not yet past
    EXPECT_FLOAT_EQ(c->Distance(), 7);
    Frame(c, 1);
    EXPECT_EQ(c->SwitchTime(), -1);
    EXPECT_EQ(c->SwitchDuration(), 250);
    EXPECT_FLOAT_EQ(c->Distance(), 7);
    Frame(c, 125);
    EXPECT_FLOAT_EQ(c->Distance(), 8.5f);
    Frame(c, 125);
    EXPECT_FLOAT_EQ(c->Distance(), 10);
    // Back to near with a duration of its own.
    c->SwitchDistance(0, 0, 100);
    Frame(c, 1);
    Frame(c, 50);
    EXPECT_FLOAT_EQ(c->Distance(), 7.5f);
    Frame(c, 50);
    EXPECT_FLOAT_EQ(c->Distance(), 5);
}

TEST_F(TrackCamTest, ALineTrackLetsTheCameraSlideAtMostAHalfPercentAFrame)
{
    const std::string table =
        dir.Write("cams.csv", Table({Row({{0, "1"}, {2, "4"}, {3, "0;0;0"}, {9, "-5;0;0;5;0;0"}})}));
    ClockedCamera* c = Make(table);
    c->SetTarget(model.get());
    c->SetCam(1, 0);
    const CLineLimitTrack* track = c->CurrentRule().m_pTrack.get();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track, c->Rules().at(1).m_pTrack.get()) << "the current rule shares the loaded rule's track";
    Place({4, 0, 4});
    float u = track->Param();
    EXPECT_EQ(u, 0);
    // Coarse steps while far, ever finer ones near: a thousand frames.
    for (int i = 0; i < 1000; ++i)
    {
        Frame(c, 16);
        const float step = track->Param() - u;
        EXPECT_LE(std::fabs(step), 0.005f + 1e-6f) << i;
        u = track->Param();
        // The camera stays on the track, looking at the focus.
        const D3DXVECTOR3 p = V(camera->get_Pos());
        ExpectVec(p, track->Current(), 1e-5f);
        EXPECT_NEAR(p.y, 0, 1e-5f);
        const D3DXVECTOR3 toLook = c->LookAt() - p;
        EXPECT_NEAR(c->Distance(), D3DXVec3Length(&toLook), 1e-4f);
        ExpectVec(c->Direction(), toLook / D3DXVec3Length(&toLook));
    }
    // It slid up to the point nearest the model's place in front of it.
    EXPECT_NEAR(camera->get_Pos().x, 4, 0.1f);
}

TEST_F(TrackCamTest, BoundsAndTurningWithTheModel)
{
    const std::string table = dir.Write(
        "cams.csv", Table({Row({{0, "1"}, {2, "4"}, {3, "0;0;0"}, {14, "0;0;0"}, {15, "10;10;10"}}),
                           Row({{0, "2"}, {2, "4"}, {3, "0;0;0"}, {5, "1"}})}));
    ClockedCamera* c = Make(table);
    c->SetTarget(model.get());
    c->SetCam(1, 0);
    // The approach puts the camera at (12, −3, 5): the focus is 4 ahead.
    Place({12, -4.5f, 9});
    camera->set_Pos(D3DXVECTOR3(12, -3, 5));
    Frame(c);
    ExpectVec(V(camera->get_Pos()), {10, 0, 5});

    // Turning with the model: a quarter turn of yaw turns +z into +x.
    c->SetCam(2, 0);
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, kPi / 2, 0, 0);
    model->set_Rotate(q);
    Place({0, 0, 0});
    Frame(c);
    ExpectVec(c->Direction(), {1, 0, 0});
    ExpectVec(V(camera->get_Dir()), {1, 0, 0});
}

TEST_F(TrackCamTest, AnAnimatedRuleTakesTheSampledKeysDirectionAndUp)
{
    // Keys looking along +z with up (0.6, 0.8, 0); the rule's own angles
    // would look along +x.
    dir.Write("pan.cam", AnimBytes(100, {{0, {0, 0, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, 1},
                                         {50, {10, 0, 0}, {10, 0, 1}, {0.6f, 0.8f, 0}, 1}}));
    const std::string table =
        dir.Write("cams.csv", Table({Row({{0, "1"}, {2, "4"}, {3, "0;90;0"}, {8, "pan.cam"}})}));
    ClockedCamera* c = Make(table);
    ASSERT_EQ(c->Rules().at(1).m_anim.KeyCount(), 2);
    c->SetTarget(model.get());
    c->SetCam(1, 0);
    Place({5, 0, 0});
    Frame(c);
    ExpectVec(V(camera->get_Dir()), {0, 0, 1});
    ExpectVec(V(camera->get_Up()), {0.6f, 0.8f, 0});
    EXPECT_EQ(c->LastKey().index, 0);
    EXPECT_EQ(c->CurrentRule().m_anim.Cursor(), 1);
}

TEST_F(TrackCamTest, TheJitterShakesInFiftiethsUntilItsEnd)
{
    const std::string table = dir.Write("cams.csv", Table({Row({{0, "1"}, {2, "4"}, {3, "0;0;0"}})}));
    ClockedCamera* c = Make(table);
    c->SetTarget(model.get());
    c->SetCam(1, 0);
    c->StartShake(0, 0, 0, 0, 100.7f);
    EXPECT_EQ(c->ShakeEnd(), int32_t(ClockedCamera::now + 100));
    std::srand(11);
    int shaken = 0;
    for (int i = 0; i < 12; ++i)
    {
        const D3DXVECTOR3 before = V(camera->get_Pos());
        const D3DXVECTOR3 desired(0, 1.5f, -4);
        const D3DXVECTOR3 calm = before + (desired - before) * 0.9f;
        const bool running = ClockedCamera::now < c->ShakeEnd();
        Frame(c);
        const D3DXVECTOR3 d = V(camera->get_Pos()) - calm;
        EXPECT_NEAR(d.z, 0, 1e-5f);
        for (float o : {d.x, d.y})
        {
            const float steps = o * 50;
            EXPECT_NEAR(steps, std::round(steps), 1e-3f);
            EXPECT_GE(steps, -5.001f);
            EXPECT_LE(steps, 4.001f);
            if (!running)
                EXPECT_NEAR(o, 0, 1e-6f) << i;
        }
        shaken += running && (d.x != 0 || d.y != 0);
        ClockedCamera::now += 20;
    }
    EXPECT_GE(shaken, 2);
}

TEST_F(TrackCamTest, NothingIsPlacedWhenOffWithoutTargetOrCamera)
{
    const std::string table = dir.Write("cams.csv", Table({Row({{0, "1"}, {2, "4"}, {3, "0;0;0"}})}));
    ClockedCamera* c = Make(table);
    c->SetCam(1, 0);
    camera->set_Pos(D3DXVECTOR3(7, 7, 7));
    Frame(c, 10); // no target
    ExpectVec(V(camera->get_Pos()), {7, 7, 7}, 0);
    // Something that is no model is no target.
    script::VREFT<Item> plain(new Item());
    EXPECT_FALSE(Call(c, "settarget", script::ARGS(static_cast<script::ScriptObject*>(plain.get()))).isError());
    EXPECT_EQ(c->Target(), nullptr);
    c->SetTarget(model.get());
    c->SetEnabled(false);
    Frame(c, 10);
    ExpectVec(V(camera->get_Pos()), {7, 7, 7}, 0);
    c->SetEnabled(true);
    Frame(c, 10);
    EXPECT_NE(V(camera->get_Pos()), D3DXVECTOR3(7, 7, 7));
    // A model deleted by the page is no target any more.
    model->del();
    model = nullptr;
    camera->set_Pos(D3DXVECTOR3(7, 7, 7));
    Frame(c, 10);
    ExpectVec(V(camera->get_Pos()), {7, 7, 7}, 0);
    // "loadcamera" without a path is refused.
    EXPECT_TRUE(Call(c, "loadcamera").isError());
    script::ARGS path;
    path.add(table.c_str());
    EXPECT_FALSE(Call(c, "loadcamera", path).isError());
    EXPECT_EQ(c->Rules().size(), 1u);
}
