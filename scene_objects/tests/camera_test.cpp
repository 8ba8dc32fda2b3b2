// Cameras, eye projections and eye controls: the script members, the
// source text, the velocity, the sound listener of the active camera, the
// keyboard flight with keys taken through the window layer's queue, and
// how other libraries find a camera or a projection for an item.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "k3dtest.h"
#include "lm3dcamera.h"
#include "lm3deyectrl.h"
#include "lm3dnames.h"
#include "scriptvalue.h"
#include "soundmgr.h"
#include "window.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

namespace
{
script::VREF Vec(float x, float y, float z)
{
    return script::VREF(new script::Vector3Object(x, y, z));
}

script::VREF Num(double v)
{
    return script::VREF(new script::DoubleObject(v));
}

script::VREF Text(const char* s)
{
    return script::VREF(new script::StringObject(s));
}

void ExpectVec(const D3DVECTOR& v, float x, float y, float z, float eps = 1e-4f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Writes a member the way a script does, with the id looked up from the name, and returns whether
// the value was taken. The value is only borrowed; a temporary such as Vec(1, 2, 3) in the call
// lives until the statement ends.
bool Set(Item* item, const char* name, script::ScriptObject* value)
{
    return item->script_setvalue(script::idOf(name), value, name, nullptr);
}

class Cameras : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // device.
        ASSERT_TRUE(device.built);
        Window::CURTIME = 50000;
        // The two listener thresholds are static and shared by all cameras. A test that changes
        // them would change the next one too, so they are put back in TearDown.
        savedDis = LM3D_Camera::m_cfChekDis;
        savedCos = LM3D_Camera::m_cfChekCosAngel;
    }
    void TearDown() override
    {
        LM3D_Camera::m_cfChekDis = savedDis;
        LM3D_Camera::m_cfChekCosAngel = savedCos;
    }

    k3dtest::BuiltDevice device;
    float savedDis = 0, savedCos = 0;
};
} // namespace

TEST_F(Cameras, ANewCameraLooksAlongZWithUpY)
{
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    ExpectVec(camera->get_Pos(), 0, 0, 0);
    ExpectVec(camera->get_Dir(), 0, 0, 1);
    ExpectVec(camera->get_Up(), 0, 1, 0);
    ExpectVec(camera->get_Right(), 1, 0, 0);
    EXPECT_EQ(camera->get_Active(), 0);
    EXPECT_EQ(camera->get_Ctrl(), nullptr);
    ExpectVec(camera->m_vVelocity, 0, 0, 0);

    // A setter moves the eye and builds the view: the origin goes to -pos.
    ASSERT_TRUE(Set(camera.get(), "pos", Vec(1, 2, 3).get()));
    ExpectVec(camera->get_Pos(), 1, 2, 3);
    ExpectVec(camera->get_Dir(), 0, 0, 1);
    const K3Matrix4& view = camera->get_ViewMatrix();
    // With the axes unturned the last row of the view is simply the negated position, so (1, 2, 3)
    // gives -1, -2, -3.
    EXPECT_NEAR(view._41, -1.0f, 1e-5f);
    EXPECT_NEAR(view._42, -2.0f, 1e-5f);
    EXPECT_NEAR(view._43, -3.0f, 1e-5f);
    // Reads through the member table.
    script::CFUNRESULT pos = camera->script_getvalue(lm3dname::pos);
    ASSERT_TRUE(pos.hasValue());
    // Compared as text against a vector object built here, so both sides go through the same
    // number formatting.
    EXPECT_EQ(std::string(pos.value()->to_string()), std::string(Vec(1, 2, 3)->to_string()));
    // A write that is no value is not taken.
    EXPECT_FALSE(Set(camera.get(), "dir", nullptr));
    ExpectVec(camera->get_Dir(), 0, 0, 1);
    camera->del();
}

TEST_F(Cameras, PoseFromARightVectorAndReplacingTheEngineCamera)
{
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    struct Pose
    {
        const char* what;
        D3DXVECTOR3 dir, right, up;
    };
    // Up is the cross product of dir and right. In the rolled row (0, 0, 1) x (0, 1, 0) gives (-1,
    // 0, 0), which shows that up is derived from the pose and not taken as world y.
    const Pose poses[] = {
        {"straight ahead", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"looking along +x", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"rolled a quarter turn", {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Pose& p : poses)
    {
        SCOPED_TRACE(p.what);
        camera->MakePosDirRight(D3DXVECTOR3(4, 5, 6), p.dir, p.right);
        ExpectVec(camera->get_Pos(), 4, 5, 6);
        ExpectVec(camera->get_Dir(), p.dir.x, p.dir.y, p.dir.z);
        ExpectVec(camera->get_Right(), p.right.x, p.right.y, p.right.z);
        ExpectVec(camera->get_Up(), p.up.x, p.up.y, p.up.z);
        // The view takes the eye to the origin.
        D3DXVECTOR3 eye(4, 5, 6), moved;
        // Checks rotation and translation together: for a turned camera the last row is no longer
        // the negated position, but the eye must still land on the origin.
        D3DXVec3TransformCoord(&moved, &eye, &camera->get_ViewMatrix());
        ExpectVec(moved, 0, 0, 0);
    }

    // Null keeps the held camera; another one is held and seen at once.
    k3d::_Camera* held = camera->get_Eye();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(camera->set_Eye(nullptr), nullptr);
    EXPECT_EQ(camera->get_Eye(), held);
    REF<k3d::_Camera> other(new k3d::_Camera(nullptr));
    // The new engine camera gets its pose before it is handed over. The 7 read back from the item
    // afterwards shows that the item takes its position from the held camera and does not impose
    // its own.
    other->SetPosFrontUp(D3DXVECTOR3(7, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 0, 1);
    EXPECT_EQ(camera->set_Eye(other.get()), other.get());
    EXPECT_EQ(camera->get_Eye(), other.get());
    ExpectVec(camera->get_Pos(), 7, 0, 0);
    camera->del();
}

TEST_F(Cameras, ActiveIsOneCameraAtATime)
{
    script::VREFT<LM3D_Camera> a(new LM3D_Camera());
    script::VREFT<LM3D_Camera> b(new LM3D_Camera());
    // Active is one static pointer and not a flag in each camera: making b active below unseats a
    // without a call on a.
    ASSERT_TRUE(Set(a.get(), "Active", script::VREF(new script::LongObject(1)).get()));
    EXPECT_EQ(a->script_getvalue(lm3dname::Active).value()->to_long(), 1);
    b->set_Active(0); // not the active one: a stays
    EXPECT_EQ(LM3D_Camera::sm_pActiveCamera, a.get());
    b->set_Active(1);
    EXPECT_EQ(a->get_Active(), 0);
    a->del();
    b->del();
    // The static pointer does not keep its camera alive: dropping the last reference here lets b
    // go, and the pointer must be cleared then or it would dangle into later tests.
    b = nullptr; // the active camera gone clears it
    EXPECT_EQ(LM3D_Camera::sm_pActiveCamera, nullptr);
}

TEST_F(Cameras, SourceTextMakesOrRemovesTheControl)
{
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    struct Row
    {
        const char* src;
        bool control;
        float speed, turn;
    };
    // The rows run on one camera in this order. Speed and turn, given in degrees, are optional and
    // default to 5 and 3.1416 radians a second. A speed that is no number reads as 0, not as the
    // default. The empty source comes last, so there is a control for it to remove.
    const Row rows[] = {
        {"keyboard,10,90", true, 10.0f, 90.0f * 3.1416f / 180.0f},
        {"keyboard", true, 5.0f, 3.1416f},
        {"keyboard,x", true, 0.0f, 3.1416f},
        {"", false, 0, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.src);
        ASSERT_TRUE(Set(camera.get(), "src", Text(r.src).get()));
        auto* ctrl = dynamic_cast<LM3D_EyeKeyboardCtrl*>(camera->get_Ctrl());
        ASSERT_EQ(ctrl != nullptr, r.control);
        if (!ctrl)
            continue;
        EXPECT_FLOAT_EQ(ctrl->m_fSpeed, r.speed);
        EXPECT_FLOAT_EQ(ctrl->m_fTurnSpeed, r.turn);
        // The control moves the engine camera that the item holds, so its movement shows in the
        // item's position without copying.
        EXPECT_EQ(ctrl->m_pEye.get(), camera->get_Eye());
        EXPECT_EQ(ctrl->getParent(), camera.get());
    }
    // Checks the expected value of the first row itself: 90 degrees are about 1.5708 radians.
    EXPECT_NEAR(90.0f * 3.1416f / 180.0f, 1.5708f, 1e-4f);

    // A file source: once the file is there the camera has no control.
    camera->setSrc("keyboard");
    ASSERT_NE(camera->get_Ctrl(), nullptr);
    camera->OnDownload(nullptr, "path.eye", "path.eye", 10, 100, "LM3D_Eye");
    EXPECT_EQ(camera->get_Ctrl(), nullptr);
    camera->del();
}

TEST_F(Cameras, ListenerThresholdsAreSetBySquareAndCosine)
{
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    ASSERT_TRUE(Set(camera.get(), "checkdis", Num(2).get()));
    // The script gives a distance and the camera keeps its square, 2 becoming 4, so it can be
    // compared with a squared length without a root.
    EXPECT_FLOAT_EQ(LM3D_Camera::m_cfChekDis, 4.0f);
    ASSERT_TRUE(Set(camera.get(), "checkangel", Num(0.5).get()));
    // The angle is given in radians and kept as its cosine, here about 0.8776. A larger angle
    // therefore means a smaller threshold.
    EXPECT_FLOAT_EQ(LM3D_Camera::m_cfChekCosAngel, std::cos(0.5f));
    // No value: unchanged.
    Set(camera.get(), "checkdis", nullptr);
    EXPECT_FLOAT_EQ(LM3D_Camera::m_cfChekDis, 4.0f);
    camera->del();
}

TEST_F(Cameras, VelocityIsSmoothedAndStandsWithinOneMillisecond)
{
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    camera->set_Pos(D3DXVECTOR3(1, 0, 0));
    // Each step keeps nine tenths of the old velocity and adds a tenth of the measured one: 0.9 *
    // 0 + 0.1 * 10 = 1.
    Window::CURTIME += 100; // 1 unit in 0.1 s: 10 units/s, a tenth of it
    camera->update();
    ExpectVec(camera->m_vVelocity, 1.0f, 0, 0);
    camera->set_Pos(D3DXVECTOR3(5, 0, 0));
    // No time has passed, so there is nothing to divide by. The update must also leave the
    // remembered position at 1, although the camera already stands at 5.
    camera->update(); // the same millisecond
    ExpectVec(camera->m_vVelocity, 1.0f, 0, 0);
    Window::CURTIME += 400; // 4 units from the last step in 0.4 s: 10 units/s again
    camera->update();
    // The 4 units count from x = 1, the last accepted step: 0.1 * 10 + 0.9 * 1 = 1.9. Had the
    // skipped update stored x = 5, the measured speed would be 0 and the result 0.9.
    ExpectVec(camera->m_vVelocity, 10.0f * 0.1f + 1.0f * 0.9f, 0, 0, 1e-4f);
    camera->del();
}

TEST_F(Cameras, TheActiveCameraMovesTheSoundListener)
{
    // The sound manager is a global pointer; it is replaced for this test and put back at the end.
    C3DSoundMgr* saved = g_SoundMgr;
    g_SoundMgr = &LM3D_SoundMgr::instance();
    // The camera writes into this same record, so the test can read each update's result here
    // without a sound device call of its own.
    DS3DLISTENER* record = g_SoundMgr->GetListener();
    ASSERT_NE(record, nullptr);
    *record = DS3DLISTENER{};

    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    struct Step
    {
        const char* what;
        D3DXVECTOR3 pos, dir;
        bool active;
        bool written;
    };
    const float a14 = 14.0f * 3.1415927f / 180.0f, a16 = 16.0f * 3.1415927f / 180.0f;
    // The steps build on each other, since distance and angle are measured from the last write and
    // not from the last update. From 0.3 to 0.41 is only 0.11, yet it is written because the last
    // write was at 0. Likewise 16 degrees count from +z, not from the 14 degrees of the step
    // before.
    const Step steps[] = {
        // The first update: the front (0,0,1) against the initial (1,0,0).
        {"first update turns from +x to +z", {0, 0, 0}, {0, 0, 1}, true, true},
        {"0.3 units: nothing", {0.3f, 0, 0}, {0, 0, 1}, true, false},
        {"0.41 units from the last write", {0.41f, 0, 0}, {0, 0, 1}, true, true},
        {"a pure pitch does not count", {0.41f, 0, 0}, {0, 0.7071f, 0.7071f}, true, false},
        {"14 degrees horizontally: nothing", {0.41f, 0, 0}, {std::sin(a14), 0, std::cos(a14)}, true, false},
        {"16 degrees horizontally", {0.41f, 0, 0}, {std::sin(a16), 0, std::cos(a16)}, true, true},
        {"not active: nothing", {9, 0, 0}, {0, 0, 1}, false, false},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        camera->set_Active(s.active ? 1 : 0);
        camera->MakePosDirUp(s.pos, s.dir, D3DXVECTOR3(0, 1, 0));
        // Moves the clock on so that each update is a real step for the velocity.
        Window::CURTIME += 20;
        // Zero serves as a marker: the camera fills in the size whenever it writes the listener,
        // so a value still at 0 means that nothing was written.
        record->dwSize = 0;
        camera->update();
        EXPECT_EQ(record->dwSize != 0, s.written);
        if (!s.written)
            continue;
        EXPECT_EQ(record->dwSize, 64u);
        ExpectVec(record->vPosition, s.pos.x, s.pos.y, s.pos.z);
        // The listener stays upright: its front is the camera's direction with y removed and
        // brought back to length 1, and its top is world y.
        D3DXVECTOR3 h(s.dir.x, 0, s.dir.z);
        D3DXVec3Normalize(&h, &h);
        ExpectVec(record->vOrientFront, h.x, h.y, h.z);
        ExpectVec(record->vOrientTop, 0, 1, 0);
        ExpectVec(record->vVelocity, camera->m_vVelocity.x, camera->m_vVelocity.y, camera->m_vVelocity.z);
        EXPECT_EQ(record->flDistanceFactor, 1.0f);
        EXPECT_EQ(record->flRolloffFactor, 1.0f);
        // A Doppler factor of 0 means that no pitch shift is heard, although the velocity is
        // filled in.
        EXPECT_EQ(record->flDopplerFactor, 0.0f);
    }
    camera->del();
    g_SoundMgr = saved;
}

TEST_F(Cameras, EyeProjectionMembers)
{
    script::VREFT<LM3D_EyeProj> proj(new LM3D_EyeProj());
    // The field of view is kept in radians; the default is 60 degrees.
    EXPECT_FLOAT_EQ(proj->get_Fov(), 1.0471976f);
    EXPECT_FLOAT_EQ(proj->get_ViewWidth(), 800.0f);
    EXPECT_FLOAT_EQ(proj->get_ViewHeight(), 600.0f);
    EXPECT_FLOAT_EQ(proj->get_Near(), 1.0f);
    EXPECT_FLOAT_EQ(proj->get_Far(), 300.0f);

    // One vector sets three members: the field in degrees, then near and far. 90 is stored as
    // 1.5707964, and the view size is not touched.
    ASSERT_TRUE(Set(proj.get(), "proj", Vec(90, 0.5f, 1000).get()));
    EXPECT_FLOAT_EQ(proj->get_Fov(), 1.5707964f);
    EXPECT_FLOAT_EQ(proj->get_Near(), 0.5f);
    EXPECT_FLOAT_EQ(proj->get_Far(), 1000.0f);
    EXPECT_FLOAT_EQ(proj->get_ViewWidth(), 800.0f);
    EXPECT_FLOAT_EQ(proj->get_ViewHeight(), 600.0f);
    // The matrix follows: aspect 4:3 and a 90° field, so _22 = 1.
    EXPECT_NEAR(proj->get_ProjMatrix()._22, 1.0f, 1e-5f);

    ASSERT_TRUE(Set(proj.get(), "far", Num(50).get()));
    EXPECT_DOUBLE_EQ(proj->script_getvalue(lm3dname::far).value()->to_double(), 50.0);
    EXPECT_FLOAT_EQ(proj->get_Near(), 0.5f);
    proj->set_ViewWidth(640);
    EXPECT_FLOAT_EQ(proj->get_ViewWidth(), 640.0f);
    EXPECT_FLOAT_EQ(proj->get_Far(), 50.0f);

    k3d::_EyeProjInfo* held = proj->get_EyeProject();
    EXPECT_EQ(proj->set_EyeProject(nullptr), nullptr);
    EXPECT_EQ(proj->get_EyeProject(), held);
    proj->del();
}

namespace
{
// A parent that answers the camera and projection queries as a scene and
// a layer do.
class AnsweringParent : public Item
{
public:
    Item* outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam) override
    {
        if (message == LM3D_MSG_GETCAMERA)
            return camera;
        // A null member is returned as the answer and the query goes no further up. Messages other
        // than these two get the base class's treatment.
        if (message == LM3D_MSG_GETEYEPROJ)
            return proj;
        return Item::outMsgToParent(from, message, wParam, lParam);
    }
    // Plain pointers without ownership; the test keeps the items alive through its own references.
    Item* camera = nullptr;
    Item* proj = nullptr;
};
} // namespace

TEST_F(Cameras, FoundForAnItemThroughItsParents)
{
    script::VREFT<AnsweringParent> scene(new AnsweringParent());
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    script::VREFT<Item> child(new Item());
    script::VREFT<Item> grandchild(new Item());
    child->setParent(scene.get(), nullptr);
    grandchild->setParent(child.get(), nullptr);
    // The parent answers, but with null. The query starts two levels down, so it has to pass
    // through child, a plain Item that does not answer it.
    EXPECT_EQ(GetCameraFromItem(grandchild.get()), nullptr);
    scene->camera = camera.get();
    EXPECT_EQ(GetCameraFromItem(grandchild.get()), camera.get());
    EXPECT_EQ(GetCameraFromItem(nullptr), nullptr);
    // Something that is no camera is no answer.
    scene->camera = child.get();
    // The answer's class is checked, so a plain Item returned for the camera query gives null and
    // not a wrongly typed pointer.
    EXPECT_EQ(GetCameraFromItem(grandchild.get()), nullptr);

    script::VREFT<LM3D_EyeProj> proj(new LM3D_EyeProj());
    scene->proj = proj.get();
    EXPECT_EQ(GetEyeProjFromItem(grandchild.get()), proj.get());
    scene->proj = nullptr;
    grandchild->del();
    child->del();
    camera->del();
    proj->del();
    scene->del();
}

TEST_F(Cameras, EyeProjectionFallsBackToTheWindowsEye)
{
    script::VREFT<Window> window(new Window());
    script::VREFT<LM3D_EyeProj> proj(new LM3D_EyeProj());
    script::VREFT<Item> item(new Item());
    item->setParent(window.get(), nullptr);
    // A new window has no "eye" variable yet, which gives null and not a default projection.
    EXPECT_EQ(GetEyeProjFromItem(item.get()), nullptr);
    window->setVar("eye", proj.get());
    EXPECT_EQ(GetEyeProjFromItem(item.get()), proj.get());
    // The cast picks the overload for script objects. Clearing the variable takes the projection
    // out of the window before both are deleted.
    window->setVar("eye", static_cast<script::ScriptObject*>(nullptr));
    item->del();
    proj->del();
    window->del();
}

namespace
{
LRESULT KeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A focused headless window so that injected keys reach this thread's
// queue; keys are taken (and so become the key state) by Pump.
class KeyWindow
{
public:
    KeyWindow()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = KeyProc;
        wc.lpszClassName = "lm3d_camera_keys";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_camera_keys", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
        // Keyboard input goes to the window with the focus; without it the injected keys would not
        // reach this thread's queue.
        SetFocus(hwnd);
        Pump();
    }
    ~KeyWindow() { DestroyWindow(hwnd); }
    // GetKeyState follows the messages a thread has taken from its queue, not the keyboard itself.
    // The queue is therefore emptied after each injection, or a control would still see the old
    // state.
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // Presses or releases the keys and returns once the change is visible to GetKeyState. The
    // codes from VK_END to VK_DOWN cover End, Home and the four arrows, for which the third
    // argument is true.
    void Hold(std::initializer_list<BYTE> keys, bool down)
    {
        for (BYTE k : keys)
            platform_win::InjectKey(k, down, k >= VK_END && k <= VK_DOWN);
        Pump();
    }
    HWND hwnd = nullptr;
};
} // namespace

TEST_F(Cameras, KeyboardFlight)
{
    KeyWindow keys;
    ASSERT_NE(keys.hwnd, nullptr);
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    camera->setSrc("keyboard");
    auto* ctrl = dynamic_cast<LM3D_EyeKeyboardCtrl*>(camera->get_Ctrl());
    ASSERT_NE(ctrl, nullptr);
    camera->set_Pos(D3DXVECTOR3(0, 0, 0));

    keys.Hold({'W'}, true);
    // The high bit means that the key is down. A failure here points at the key injection and not
    // at the flight.
    ASSERT_NE(GetKeyState('W') & 0x8000, 0);
    ctrl->LogicTrack(1000); // the first call records the clock
    ExpectVec(camera->get_Pos(), 0, 0, 0);
    ctrl->LogicTrack(1000); // stands
    // A clock that goes back moves nothing and must not be recorded either. With 900 as the last
    // time the next step would last 0.3 s and go 1.5 units instead of 1.
    ctrl->LogicTrack(900);  // goes back
    ExpectVec(camera->get_Pos(), 0, 0, 0);
    EXPECT_EQ(ctrl->m_nLastTime, 1000);
    ctrl->LogicTrack(1200); // 5 units/s for 0.2 s along the front
    ExpectVec(camera->get_Pos(), 0, 0, 1.0f);

    keys.Hold({'S'}, true); // W and S together
    // Opposite keys cancel out, but the call still takes 1400 as its last time. The key table
    // below starts from there.
    ctrl->LogicTrack(1400);
    ExpectVec(camera->get_Pos(), 0, 0, 1.0f);
    keys.Hold({'W', 'S'}, false);

    struct Row
    {
        BYTE key;
        float x, y, z;
    };
    // Each key is held for 200 ms at the default 5 units a second, which is one unit. D and A go
    // sideways, Home and End up and down.
    const Row moves[] = {{'D', 1, 0, 0}, {'A', -1, 0, 0}, {VK_HOME, 0, 1, 0}, {VK_END, 0, -1, 0}};
    int64_t t = 1400;
    for (const Row& r : moves)
    {
        SCOPED_TRACE(r.key);
        // Each row is measured from where the previous one ended, so an error in one row does not
        // carry over to the next.
        const K3Vector3 before = camera->get_Pos();
        keys.Hold({r.key}, true);
        t += 200;
        ctrl->LogicTrack(t);
        keys.Hold({r.key}, false);
        ExpectVec(camera->get_Pos(), before.x + r.x, before.y + r.y, before.z + r.z);
    }

    // The right arrow turns about world y: the front swings towards +x.
    ctrl->m_fTurnSpeed = 3.1415927f / 2.0f; // 90° a second
    keys.Hold({VK_RIGHT}, true);
    t += 1000;
    ctrl->LogicTrack(t);
    keys.Hold({VK_RIGHT}, false);
    ExpectVec(camera->get_Dir(), 1, 0, 0, 1e-3f);
    ExpectVec(camera->get_Up(), 0, 1, 0, 1e-3f);
    camera->del();
}

TEST(EyeControls, AFileControlLoadsNothingAndMovesNothing)
{
    // This test does not use the fixture, so it builds its own device, which must outlive the
    // engine camera created below.
    k3dtest::BuiltDevice device;
    ASSERT_TRUE(device.built);
    script::VREFT<LM3D_EyeFileCtrl> ctrl(new LM3D_EyeFileCtrl());
    EXPECT_EQ(ctrl->LoadScriptFile("any.eye"), 0);
    EXPECT_EQ(ctrl->PlayAni(100), 0);
    REF<k3d::_Camera> eye = k3d::_HlpCreateCamera(nullptr);
    eye->SetPosFrontUp(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 1, 1);
    ctrl->m_pEye = eye.get();
    ctrl->LogicTrack(100);
    // Two calls, because a control may use the first one only to record the clock, as the keyboard
    // control does. The second comes 400 ms later and would show any movement.
    ctrl->LogicTrack(500);
    ExpectVec(eye->m_vEye, 1, 2, 3);
    ctrl->del();
}
