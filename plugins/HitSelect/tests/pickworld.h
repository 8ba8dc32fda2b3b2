#pragma once
// What the picking tests share: a window with the 3D device on the null
// Direct3D device (640 x 480 viewport), a camera five units before the
// z = 0 plane looking along +z with the default eye projection, frame
// models of the unit quad (two triangles: 0 below the diagonal from (1,0)
// to (0,1), 1 above it) and a recorder that keeps, in one log, what every
// kind of listener was told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hitselect.h"
#include "k3ddevice.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3dfmodel.h"
#include "lm3dmodelfiles.h"
#include "lm3dmovabletest.h"
#include "picknames.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "vahitselect.h"

namespace picktest
{
// The log every listener writes to: "enter A p=7 m=0 t=1" and so on; a hit
// reached through a script handle that no longer resolves reads "t=stale".
struct Log
{
    std::vector<std::string> lines;
    std::string Hit(const VPicking::PickHit* hit) const
    {
        return hit ? " t=" + std::to_string(hit->nIndex3) : std::string(" t=stale");
    }
};

// A frame model that listens in all three ways: its own script_callfunc
// (kind 1), a native listener behind a table handle (kind 0), and gml
// procedures (kind 2, written by the test) that call its recorder "rec".
class ListeningModel : public LM3D_FModel, public VPicking::IPickListener
{
public:
    ~ListeningModel() override { qfx::NativeObjectTable::instance().removeObject(this); }

    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        using namespace VPicking;
        if (id == kIdPickGetInterface)
        {
            if (!listenerHandle)
                return script::CFUN_NORUN;
            return script::CFUNRESULT(new script::LongObject(listenerHandle));
        }
        if (id == kIdPickOnMouseEnter || id == kIdPickOnMouseLeave)
        {
            if (args.size() == 0)
            {
                ++probes;
                // The registration's test: answers only when told to.
                return answerProbe ? script::CFUN_OK : script::CFUN_NORUN;
            }
        }
        if (log && (id == kIdPickOnMouseEnter || id == kIdPickOnMouseLeave || id == kIdPickOnMouseMove ||
                    id == kIdPickOnMouseClick || id == kIdPickOnMouseUnclick))
        {
            const long p = args[0]->to_long();
            auto hitOf = [](script::ScriptObject* v)
            {
                return static_cast<PickHit*>(qfx::NativeObjectTable::instance().find(v->to_long(), kPickHitType));
            };
            std::string line;
            if (id == kIdPickOnMouseEnter)
                line = "enter " + who + " p=" + std::to_string(p) + " m=" + std::to_string(args[1]->to_long()) +
                       log->Hit(hitOf(args[2]));
            else if (id == kIdPickOnMouseMove)
                line = "move " + who + " p=" + std::to_string(p) + " m=" + std::to_string(args[1]->to_long()) +
                       log->Hit(hitOf(args[2]));
            else if (id == kIdPickOnMouseLeave)
                line = "leave " + Who(args[2]) + " p=" + std::to_string(p) + " m=" +
                       std::to_string(args[1]->to_long());
            else if (id == kIdPickOnMouseClick)
                line = "click " + who + " p=" + std::to_string(p) + log->Hit(hitOf(args[1]));
            else
                line = "unclick " + Who(args[1]) + " p=" + std::to_string(p);
            log->lines.push_back(line);
            return script::CFUN_OK;
        }
        if (id == script::idOf("rec") && log)
        {
            // The gml handlers' recorder: the line, and the hit's handle
            // when there is one.
            std::string line(args[0]->to_string().str());
            if (args.size() > 1)
                line += log->Hit(static_cast<VPicking::PickHit*>(
                    qfx::NativeObjectTable::instance().find(args[1]->to_long(), VPicking::kPickHitType)));
            log->lines.push_back(line);
            return script::CFUN_OK;
        }
        return LM3D_FModel::script_callfunc(id, args, extra);
    }
    script::CFUNRESULT script_getvalue(int id) override
    {
        if (id == VPicking::kIdAniCtrl && noAniCtrl)
            return script::CFUN_NORUN;
        return LM3D_FModel::script_getvalue(id);
    }

    // The native listener.
    void OnMouseClick(int32_t p, VPicking::PickHit* hit) override
    {
        log->lines.push_back("click " + who + " p=" + std::to_string(p) + log->Hit(hit));
    }
    void OnMouseUnclick(int32_t p, Item* object) override
    {
        log->lines.push_back("unclick " + Who(object) + " p=" + std::to_string(p));
    }
    void OnMouseEnter(int32_t p, bool moved, VPicking::PickHit* hit) override
    {
        log->lines.push_back("enter " + who + " p=" + std::to_string(p) + " m=" + std::to_string(int(moved)) +
                             log->Hit(hit));
    }
    void OnMouseLeave(int32_t p, bool moved, Item* object) override
    {
        log->lines.push_back("leave " + Who(object) + " p=" + std::to_string(p) + " m=" + std::to_string(int(moved)));
    }
    void OnMouseMove(int32_t p, bool moved, VPicking::PickHit* hit) override
    {
        log->lines.push_back("move " + who + " p=" + std::to_string(p) + " m=" + std::to_string(int(moved)) +
                             log->Hit(hit));
    }

    static std::string Who(script::ScriptObject* o)
    {
        auto* m = dynamic_cast<ListeningModel*>(o);
        return m ? m->who : std::string("?");
    }

    std::string who;
    Log* log = nullptr;
    int64_t listenerHandle = 0;
    bool answerProbe = true;
    bool noAniCtrl = false;
    int probes = 0;
};

class PickWorld : public lm3dtest::MovableWindow
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        MovableWindow::SetUp();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        savedTime = Window::CURTIME;
        Window::CURTIME = 1000;
        SetDeviceViewport(0, 0, kWidth, kHeight);
        quad = folder.Write("quad.k3f", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), lm3dtest::FrameSpec()));
        camera = MakeUnder<LM3D_Camera>("camera");
        camera->MakePosDirUp(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        eye = MakeUnder<LM3D_EyeProj>("eye");
        eye->set_ViewWidth(float(kWidth));
        eye->set_ViewHeight(float(kHeight));
        mgr = MakeUnder<VPicking::CVaHitSelect>("mgr");
        ASSERT_NE(mgr->Picker(), nullptr);
        mgr->Picker()->Init(1000, 0, 0, kWidth, kHeight, eye, camera);
    }
    void TearDown() override
    {
        for (ListeningModel* m : models)
            qfx::NativeObjectTable::instance().removeObject(m);
        models.clear();
        Window::CURTIME = savedTime;
        MovableWindow::TearDown();
    }
    void SetDeviceViewport(DWORD x, DWORD y, DWORD w, DWORD h)
    {
        LM3D_Device::GetDevice()->GetStateMachine()->m_Viewport = D3DVIEWPORT9{x, y, w, h, 0, 1};
    }
    // A unit quad whose lower left corner stands at (x, y, z).
    ListeningModel* Model(const std::string& who, float x, float y, float z = 0)
    {
        auto* m = MakeUnder<ListeningModel>(who.c_str());
        m->who = who;
        m->log = &log;
        m->setSrc(quad.c_str());
        m->set_Pos(K3Vector3(x, y, z));
        m->listenerHandle = qfx::NativeObjectTable::instance().add(VPicking::kPickListenerType,
                                                                   static_cast<VPicking::IPickListener*>(m));
        // The gml listener: the same lines through the recorder.
        m->lml(("who = \"" + who + "\";"
                "void PickOnMouseEnter(p, m, h) { rec(\"enter \" + who + \" p=\" + p + \" m=\" + m, h); }"
                "void PickOnMouseMove(p, m, h) { rec(\"move \" + who + \" p=\" + p + \" m=\" + m, h); }"
                "void PickOnMouseLeave(p, m, o) { rec(\"leave \" + o.who + \" p=\" + p + \" m=\" + m); }"
                "void PickOnMouseClick(p, h) { rec(\"click \" + who + \" p=\" + p, h); }"
                "void PickOnMouseUnclick(p, o) { rec(\"unclick \" + o.who + \" p=\" + p); }")
                   .c_str());
        models.push_back(m);
        return m;
    }
    // The pixel the camera puts the world point at.
    POINT Pixel(float x, float y, float z = 0)
    {
        D3DXMATRIX m = D3DXMATRIX(camera->get_ViewMatrix()) * D3DXMATRIX(eye->get_ProjMatrix());
        D3DXVECTOR4 c;
        const D3DXVECTOR3 p(x, y, z);
        D3DXVec3Transform(&c, &p, &m);
        return POINT{LONG((c.x / c.w * 0.5f + 0.5f) * kWidth), LONG((0.5f - c.y / c.w * 0.5f) * kHeight)};
    }
    bool Pick(POINT at, int kind, int param) { return mgr->Picker()->TryPick(at.x, at.y, kind, param); }
    script::CFUNRESULT Call(const char* name, const script::ARGS& args)
    {
        return mgr->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(log.lines);
        return out;
    }

    lm3dtest::ModelFolder folder{"hitselect"};
    std::string quad;
    LM3D_Camera* camera = nullptr;
    LM3D_EyeProj* eye = nullptr;
    VPicking::CVaHitSelect* mgr = nullptr;
    std::vector<ListeningModel*> models;
    Log log;
    int64_t savedTime = 0;
};

using Lines = std::vector<std::string>;
} // namespace picktest
