// The scene statics beside glm, on the same inputs in the same run.
//
// RotatedRect: CGameStatic_3d::IsInRotatedRect over 100,000 points (each
// with its own angle) against the same test written with glm (offset,
// glm::rotateY by the angle, the bounds test). PosDistance:
// CGameStatic_3d::GetPosDistance of 100,000 pairs, full 3D and horizontal,
// against glm::distance of the same vectors (the horizontal ones with y
// zeroed). WorldToScreen: WorldToScreenPos of 10,000 points through the
// display map's camera and the render view's projection on the OpenGL 3D
// device (headless EGL), each call finding them anew, against glm::project with
// the same view, projection and viewport. RoleInfoPaint: paint of 200 role
// panels (GamingRoleInfo) whose models move every frame, each projecting its
// head and placing itself, against glm::project of the same heads with the
// same placement arithmetic (the change tests, the pixel conversion, the
// distance rule). Each reports ours_ns, glm_ns and ours_over_glm (time
// ratio: below 1, ours is faster); targets at most 1.2 for the two geometry
// tests and 3 for the projection and the panels.
#include <benchmark/benchmark.h>

#define GLM_ENABLE_EXPERIMENTAL
#define GLM_FORCE_DEPTH_ZERO_TO_ONE
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/rotate_vector.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9math.h"
#include "flatbind.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic3d.h"
#include "graphics.h"
#include "gamelib/smallmap/mappixels.h"
#include "interface/game/gamingroleinfo.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "ixgraphicsnull.h"
#include "ixgraphicsrecord.h"
#include "k3ddevice.h"
#include "k3drenderview.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3drenderable.h"
#include "lm3drenderview.h"
#include "paired.h"
#include "screen.h"
#include "tbdata.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kPoints = 100000;
constexpr int kScreenPoints = 10000;

struct Plane
{
    std::vector<D3DXVECTOR3> a, b;
    std::vector<int> angle;
    Plane()
    {
        std::mt19937 random(164);
        std::uniform_real_distribution<float> spread(-50, 50);
        std::uniform_int_distribution<int> turn(-180, 180);
        for (int i = 0; i < kPoints; ++i)
        {
            a.emplace_back(spread(random), spread(random), spread(random));
            b.emplace_back(spread(random), spread(random), spread(random));
            angle.push_back(turn(random));
        }
    }
};
const Plane& plane()
{
    static const Plane p;
    return p;
}

void RotatedRect(benchmark::State& state)
{
    const Plane& p = plane();
    int ours = 0, peer = 0;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            int in = 0;
            for (int i = 0; i < kPoints; ++i)
                in += CGameStatic_3d::IsInRotatedRect(&p.a[i], &p.b[i], 41, 61, p.angle[i]);
            benchmark::DoNotOptimize(ours = in);
        },
        [&]
        {
            int in = 0;
            for (int i = 0; i < kPoints; ++i)
            {
                glm::vec3 o(p.a[i].x - p.b[i].x, p.a[i].y - p.b[i].y, p.a[i].z - p.b[i].z);
                if (p.angle[i] != 0)
                    o = glm::rotateY(o, glm::radians(float(p.angle[i])));
                in += -20 <= o.x && o.x <= 20 && -30 <= o.z && o.z <= 30;
            }
            benchmark::DoNotOptimize(peer = in);
        });
    if (ours != peer)
        state.SkipWithError("the two tests disagree");
    state.counters["inside"] = ours;
}

void PosDistance(benchmark::State& state)
{
    const Plane& p = plane();
    double ours = 0, peer = 0;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            double sum = 0;
            for (int i = 0; i < kPoints; ++i)
                sum += CGameStatic_3d::GetPosDistance(&p.a[i], &p.b[i], (i & 1) != 0);
            benchmark::DoNotOptimize(ours = sum);
        },
        [&]
        {
            double sum = 0;
            for (int i = 0; i < kPoints; ++i)
            {
                const bool full = (i & 1) != 0;
                sum += glm::distance(glm::vec3(p.a[i].x, full ? p.a[i].y : 0, p.a[i].z),
                                     glm::vec3(p.b[i].x, full ? p.b[i].y : 0, p.b[i].z));
            }
            benchmark::DoNotOptimize(peer = sum);
        });
    if (std::abs(ours - peer) > 1e-3 * std::abs(peer))
        state.SkipWithError("the two distances disagree");
}

// A window with the 3D device on the null Direct3D device and a display map
// whose camera looks along +z from (0, 0, -10); another camera and
// projection are the device's current ones, so every call swaps.
struct Scene
{
    Scene()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        // The OpenGL device (headless EGL): the null device records every
        // call, which is not what a game pays for a transform.
        D3D9SetBackend(D3D9_BACKEND_OPENGL);
        LM3D_Device::sm_bSkipPresent = 1;
        screen = new Screen();
        Screen::screen = screen.get();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ksc_statics_bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "ksc_statics_bench", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
        setFlatrenderLibrary("ksc_statics_bench_no_renderer.dll");
        window = new Window();
        window->setParent(screen.get(), nullptr);
        window->init(hwnd, "", 1, 0);
        graphics.setFlatrender(&eng);
        window->setGraph(&graphics);
        root = new Item();
        root->setParent(window.get(), nullptr);
        LM3D_Device::INITD3D(root.get());
        k3d::_Device* device = LM3D_Device::GetDevice();
        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(root.get(), nullptr);
        script::VREFT<LogicMap> logic(new LogicMap());
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        display->OnCreated();
        camera = new LM3D_Camera();
        display->set_Camera(camera.get());
        camera->MakePosDirUp(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        projection = LM3D_Device::GetLM3DDevice()->get_View()->get_RenderView()->get_EyeProject();
        other = k3d::_HlpCreateCamera(device);
        other->SetPosFrontUp(D3DXVECTOR3(50, 50, 50), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), 1, 1);
        otherProjection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(device));
        otherProjection->MakePerspective(0.3f, 100, 50, 2, 20);
        device->set_Camera(other.get());
        device->set_EyeProject(otherProjection.get());
        std::mt19937 random(164);
        std::uniform_real_distribution<float> across(-20, 20), ahead(2, 90);
        for (int i = 0; i < kScreenPoints; ++i)
            points.emplace_back(across(random), across(random), ahead(random));
    }
    script::VREFT<Screen> screen;
    script::VREFT<Window> window;
    script::VREFT<Item> root;
    script::VREFT<DisplayMap> display;
    script::VREFT<LM3D_Camera> camera;
    k3d::_EyeProjInfo* projection = nullptr;
    REF<k3d::_Camera> other;
    REF<k3d::_EyeProjInfo> otherProjection;
    HWND hwnd = nullptr;
    ixgraphicsrecord eng;
    Graphics graphics;
    std::vector<D3DXVECTOR3> points;
};

void WorldToScreen(benchmark::State& state)
{
    static Scene* scene = new Scene();
    k3d::_Camera* eye = scene->camera->get_Eye();
    const glm::mat4 view = glm::make_mat4(&eye->m_matView._11);
    const glm::mat4 proj = glm::make_mat4(&scene->projection->m_matProj._11);
    const float h = float(scene->projection->m_nHeight);
    const glm::vec4 viewport(0, 0, float(scene->projection->m_nWidth), h);
    std::vector<D3DXVECTOR3> ours(kScreenPoints);
    std::vector<glm::vec3> peer(kScreenPoints);
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, peerNs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < kScreenPoints; ++i)
        {
            ours[i] = scene->points[i];
            WorldToScreenPos(&ours[i]);
        }
        benchmark::DoNotOptimize(ours.data());
        const auto t1 = Clock::now();
        for (int i = 0; i < kScreenPoints; ++i)
        {
            const D3DXVECTOR3& p = scene->points[i];
            glm::vec3 g = glm::project(glm::vec3(p.x, p.y, p.z), view, proj, viewport);
            g.y = h - g.y;
            peer[i] = g;
        }
        benchmark::DoNotOptimize(peer.data());
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["glm_ns"] = peerNs / n;
    state.counters["ours_over_glm"] = peerNs > 0 ? oursNs / peerNs : 0;
    for (int i = 0; i < kScreenPoints; ++i)
        if (std::abs(ours[i].x - peer[i].x) > 1e-2f || std::abs(ours[i].y - peer[i].y) > 1e-2f)
        {
            state.SkipWithError("the two projections disagree");
            break;
        }
}

constexpr int kPanels = 200;

// What a panel does for its head each frame, written over glm: the anchor
// against the last one, the projection, the move threshold, the pixel
// conversion and the whole-unit distance rule.
struct PlainPanel
{
    glm::vec3 lastAnchor{1e9f};
    glm::vec2 lastScreen{-1e9f};
    int x = 0, y = 0;
    int shown = 0;
};

void RoleInfoPaint(benchmark::State& state)
{
    static Scene* scene = new Scene();
    k3d::_Camera* eye = scene->camera->get_Eye();
    const glm::mat4 view = glm::make_mat4(&eye->m_matView._11);
    const glm::mat4 proj = glm::make_mat4(&scene->projection->m_matProj._11);
    const float h = float(scene->projection->m_nHeight);
    const glm::vec4 viewport(0, 0, float(scene->projection->m_nWidth), h);
    const glm::vec3 eyePos(eye->m_vEye.x, eye->m_vEye.y, eye->m_vEye.z);

    std::vector<script::VREFT<GamingRoleInfo>> panels;
    std::vector<script::VREFT<LM3D_RenderAble>> models;
    std::vector<PlainPanel> plain(kPanels);
    std::vector<glm::vec3> base;
    std::mt19937 random(181);
    std::uniform_real_distribution<float> across(-20, 20), ahead(5, 60);
    for (int i = 0; i < kPanels; ++i)
    {
        script::VREFT<LM3D_RenderAble> model(new LM3D_RenderAble());
        model->setParent(scene->root.get(), nullptr);
        script::VREFT<GamingRoleInfo> panel(new GamingRoleInfo());
        panel->setParent(scene->root.get(), nullptr);
        panel->OnCreat();
        panel->BindRenderable(model.get());
        models.push_back(model);
        panels.push_back(panel);
        base.emplace_back(across(random), across(random), ahead(random));
    }
    // The panels paint through the do-nothing drawing object: the drawing
    // itself is the renderer's, not what is timed here.
    ixgraphicsnull quiet;
    Graphics graphics;
    graphics.setFlatrender(&quiet);
    const float head = GamingRoleInfo::kHeadHeight;
    int frame = 0;
    auto place = [&](int i)
    {
        // Every model walks a little every frame.
        const float step = 0.05f * float(frame % 200);
        return glm::vec3(base[i].x + step, base[i].y, base[i].z);
    };
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, peerNs = 0;
    for (auto _ : state)
    {
        // The models walk before the panels paint, as the game moves them in
        // its update: the move is not the panels' work and is not timed.
        ++frame;
        for (int i = 0; i < kPanels; ++i)
        {
            const glm::vec3 p = place(i);
            models[i]->set_Pos(K3Vector3(p.x, p.y, p.z));
        }
        const auto t0 = Clock::now();
        for (int i = 0; i < kPanels; ++i)
            panels[i]->paint(&graphics);
        const auto t1 = Clock::now();
        for (int i = 0; i < kPanels; ++i)
        {
            PlainPanel& q = plain[i];
            glm::vec3 anchor = place(i);
            anchor.y += head;
            if (glm::all(glm::lessThanEqual(glm::abs(anchor - q.lastAnchor), glm::vec3(0.0001f))))
                continue;
            q.lastAnchor = anchor;
            glm::vec3 g = glm::project(anchor, view, proj, viewport);
            g.y = h - g.y;
            if (std::fabs(g.x - q.lastScreen.x) > 0.6f || std::fabs(g.y - q.lastScreen.y) > 0.6f)
            {
                const std::optional<int> x = smallmap::TruncPixel(double(g.x) + 0.2);
                const std::optional<int> y = smallmap::TruncPixel(double(g.y) + 0.2);
                if (x && y)
                {
                    q.x = *x;
                    q.y = *y;
                    q.lastScreen = glm::vec2(g.x, g.y);
                }
            }
            const glm::vec3 d = anchor - eyePos;
            const std::optional<int> t = smallmap::TruncPixel(std::sqrt(double(glm::dot(d, d))));
            q.shown = t && *t <= GamingRoleInfo::kShowDistance;
        }
        benchmark::DoNotOptimize(plain.data());
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["glm_ns"] = peerNs / n;
    state.counters["ours_over_glm"] = peerNs > 0 ? oursNs / peerNs : 0;
    // Both placed every panel at the same pixel (the panels are 0 wide and
    // have no up offset here).
    for (int i = 0; i < kPanels; ++i)
        if (std::abs(panels[i]->getX() - plain[i].x) > 1 || std::abs(panels[i]->getY() - plain[i].y) > 1)
        {
            state.SkipWithError("the panels and the plain placement disagree");
            break;
        }
    for (auto& panel : panels)
        panel->del();
    for (auto& model : models)
        model->del();
}
} // namespace

BENCHMARK(RotatedRect)->Unit(benchmark::kMillisecond);
BENCHMARK(PosDistance)->Unit(benchmark::kMillisecond);
BENCHMARK(WorldToScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(RoleInfoPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
