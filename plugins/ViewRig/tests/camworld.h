#pragma once
// What the camera tests share: a window with the 3D device on the null
// Direct3D device (640 x 480 viewport), the window's eye projection, a
// camera, characters whose "bodyact" is a render-able body, the manager
// made and created as the runtime makes it, and frames on the platform
// layer's fake clock (the high-resolution counter follows it). The
// manager's script counts "OnCamUpdateEnd" reports and records
// "OnCamRecStop" values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "k3ddevice.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3drenderable.h"
#include "lm3dmovabletest.h"
#include "mgrcam.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "winheadless.h"

namespace camtest
{
inline float Dist(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// The angle between two directions, radians.
inline float Angle(D3DXVECTOR3 a, D3DXVECTOR3 b)
{
    D3DXVec3Normalize(&a, &a);
    D3DXVec3Normalize(&b, &b);
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, D3DXVec3Dot(&a, &b))));
}

// Each component within tolerance.
inline ::testing::AssertionResult VecNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, double tolerance)
{
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not within "
                                         << tolerance << " of (" << b.x << ", " << b.y << ", " << b.z << ")";
}
#define EXPECT_VEC_NEAR(a, b, tol) EXPECT_TRUE(::camtest::VecNear((a), (b), (tol)))

class CamWorld : public lm3dtest::MovableWindow
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        platform_win::UseFakeClock(1000000);
        MovableWindow::SetUp();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        LM3D_Device::GetDevice()->GetStateMachine()->m_Viewport = D3DVIEWPORT9{0, 0, kWidth, kHeight, 0, 1};
        eye = MakeUnder<LM3D_EyeProj>("eye");
        eye->set_ViewWidth(float(kWidth));
        eye->set_ViewHeight(float(kHeight));
        window->setVar("eye", eye);
        camera = MakeUnder<LM3D_Camera>("camera");
        camera->MakePosDirUp(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        ASSERT_EQ(GetEyeProjFromItem(camera), eye);
        mgr = MakeUnder<VViewRig::CMgrCam>("mgr");
        mgr->OnCreated();
        mgr->lml("reports = \"\"; stops = \"\";"
                 "void OnCamUpdateEnd(c) { reports = reports + c; }"
                 "void OnCamRecStop(v) { stops = stops + v + \";\"; }");
    }
    void TearDown() override
    {
        if (mgr)
            mgr->del();
        mgr = nullptr;
        MovableWindow::TearDown();
        platform_win::UseRealClock();
    }

    // A character item whose "bodyact" is a body at the position.
    Item* Character(const char* name, const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0))
    {
        Item* c = MakeUnder<Item>(name);
        auto* body = new LM3D_RenderAble();
        body->setParent(c, nullptr);
        body->OnCreat();
        body->set_Pos(K3Vector3(at.x, at.y, at.z));
        c->setVar("bodyact", body);
        return c;
    }
    LM3D_Movable* BodyOf(Item* character) { return VViewRig::BodyOf(character); }

    script::CFUNRESULT Call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return mgr->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    bool Ok(const char* name, const script::ARGS& args = script::ARGS()) { return !Call(name, args).isError(); }
    static script::ARGS Args(std::initializer_list<double> values)
    {
        script::ARGS a;
        for (double v : values)
            a.add(v);
        return a;
    }
    // The object, then numbers.
    static script::ARGS Args(script::ScriptObject* first, std::initializer_list<double> values = {})
    {
        script::ARGS a;
        a.add(first);
        for (double v : values)
            a.add(v);
        return a;
    }
    static script::ARGS Mode(long id, std::initializer_list<script::ScriptObject*> objects,
                             std::initializer_list<double> values = {})
    {
        script::ARGS a(id);
        for (script::ScriptObject* o : objects)
            a.add(o);
        for (double v : values)
            a.add(v);
        return a;
    }
    void UseCamera() { ASSERT_TRUE(Ok("SetTgt", script::ARGS(static_cast<script::ScriptObject*>(camera)))); }
    // SetMode 0 on the character: speeds 1, minimum distance.
    bool FreeOn(Item* character, float minDist = 1, std::initializer_list<double> extra = {})
    {
        script::ARGS a(0L);
        a.add(static_cast<script::ScriptObject*>(character));
        for (double v : {1.0, 1.0, 1.0, double(minDist)})
            a.add(v);
        for (double v : extra)
            a.add(v);
        return Ok("SetMode", a);
    }

    // One frame of ms milliseconds on the fake clock.
    void Frame(uint64_t ms = 20)
    {
        platform_win::AdvanceClock(ms);
        mgr->OnUpdate(1);
    }
    std::string Reports() { return Text("reports"); }
    std::string Stops() { return Text("stops"); }
    std::string Text(const char* var)
    {
        VREF v = mgr->getVar(var);
        return v ? std::string(v->to_string().str()) : std::string();
    }
    void ClearReports() { mgr->lml("reports = \"\"; stops = \"\";"); }

    D3DXVECTOR3 CamPos() const { return camera->get_Pos(); }
    D3DXVECTOR3 CamDir() const { return camera->get_Dir(); }

    LM3D_EyeProj* eye = nullptr;
    LM3D_Camera* camera = nullptr;
    VViewRig::CMgrCam* mgr = nullptr;
};
} // namespace camtest
