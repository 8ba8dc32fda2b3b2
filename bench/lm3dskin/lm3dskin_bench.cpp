// The skin model's per-frame bone queries and the soft line's step against
// the same maths written with glm, in the same iterations (paired.h).
//
// BM_CurBoneMatrixAllBones: a skin model with a chain of 60 bones playing a
// three-key action that moves every bone; each frame the clock moves 16 ms,
// the model's control steps and get_CurBoneMatrix is asked for every bone
// (the first call brings the time tick and all bones up to date, the others
// find them so). The glm side slerps and lerps the same keys at the same
// time, builds the pose matrices and composes the chain. Reported per
// frame (all 60 bones) and per call, in microseconds.
//
// BM_SoftLineStep: a soft line of 16 points pinned at both ends to bones of
// two skin models, one step per iteration (forces, integration, pins from
// the models' current bone matrices, three constraint passes). The glm side
// runs the same step on glm::vec3 with the pins at fixed places. Also
// unpinned, the step alone. Reported per step in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "lm3danictrl.h"
#include "lm3dskinmodel.h"
#include "lm3dsoftline.h"
#include "modelfiles.h"
#include "modelfixture.h"
#include "paired.h"
#include "window.h"
#include "winwindow.h"

namespace
{
constexpr unsigned kBones = 60;

struct Device
{
    Device()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3dskin_bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "lm3dskin_bench", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                 nullptr);
        device = REF<k3d::_Device>(new k3d::_Device(window));
        device->Initialize();
        device->BuildDevice();
    }
    ~Device()
    {
        device = nullptr;
        DestroyWindow(window);
    }
    HWND window;
    REF<k3d::_Device> device;
};

k3d::model::BoneNode Key(float angle, float x)
{
    k3d::model::BoneNode n = k3d::model::DefaultBoneNode();
    n.Rotation = D3DXQUATERNION(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    n.Position = D3DXVECTOR3(x, 0.1f, 0);
    n.PositionW = 1.0f;
    k3d::model::BuildMatrixA(n);
    n.MatrixB = n.MatrixA;
    return n;
}

const float kAngles[3] = {0.0f, 0.05f, 0.1f};
const float kShifts[3] = {0.0f, 0.0f, 0.01f};
const uint32_t kTimes[3] = {0, 500, 1000};

// A chain skeleton and an action moving all its bones, handed to a skin
// model made and created for the benchmark.
struct ChainModel
{
    explicit ChainModel(k3d::_Device& device) : model(new LM3D_SkinModel())
    {
        model->OnCreat();
        modeltest::SkeletonSpec s;
        s.parts = {modeltest::Part(0)};
        modeltest::ActionSpec a;
        a.part = 0;
        a.keyTime = modeltest::Table({kTimes[0], kTimes[1], kTimes[2]}, 1000);
        for (unsigned i = 0; i < kBones; ++i)
        {
            std::u16string name = u"bone";
            name += char16_t(u'A' + i % 26);
            name += char16_t(u'a' + i / 26);
            s.bones.push_back(modeltest::Bone(name, int32_t(i) - 1));
            a.bones.push_back(
                modeltest::ActionBone{i, {Key(kAngles[0], kShifts[0]), Key(kAngles[1], kShifts[1]), Key(kAngles[2], kShifts[2])}, {}});
        }
        skeleton = REF<k3d::model::_Skeleton>(new k3d::model::_Skeleton(&device));
        skeleton->Load(modeltest::ReadBack(modeltest::SkeletonFile(s)).get(), "chain");
        action = REF<k3d::model::_ActionPart>(new k3d::model::_ActionPart(&device));
        action->Load(modeltest::ReadBack(modeltest::ActionFile(a)).get(), "chain");
        model->get_SkinPlayer()->set_Skeleton(skeleton.get());
        model->get_SkinPlayer()->SetPart(action.get(), model->get_TimeTick());
        model->get_AniCtrl()->set_OrigDuration(1000);
        model->get_AniCtrl()->ClipI(0, 1000);
        model->get_AniCtrl()->Start();
    }
    ~ChainModel()
    {
        model->OnDelete();
        model = nullptr;
    }
    script::VREFT<LM3D_SkinModel> model;
    REF<k3d::model::_Skeleton> skeleton;
    REF<k3d::model::_ActionPart> action;
};

// The same chain with glm: the keys, the slerp at a time, the products.
struct GlmChain
{
    glm::quat rot[3];
    glm::vec3 pos[3];
    std::vector<glm::mat4> world = std::vector<glm::mat4>(kBones);

    GlmChain()
    {
        for (int k = 0; k < 3; ++k)
        {
            rot[k] = glm::angleAxis(kAngles[k], glm::vec3(0, 0, 1));
            pos[k] = glm::vec3(kShifts[k], 0.1f, 0);
        }
    }
    void Evaluate(int64_t time, const glm::mat4& root)
    {
        const int64_t t = time % 1001;
        const int k = t >= kTimes[1] ? 1 : 0;
        const float w = float(t - kTimes[k]) / float(kTimes[k + 1] - kTimes[k]);
        glm::mat4 parent = root;
        for (unsigned b = 0; b < kBones; ++b)
        {
            // Each bone its own keys, as the player reads them.
            const glm::quat q = glm::slerp(rot[k], rot[k + 1], w);
            const glm::vec3 p = glm::mix(pos[k], pos[k + 1], w);
            glm::mat4 local = glm::mat4_cast(q);
            local[3] = glm::vec4(p, 1.0f);
            world[b] = parent * local;
            parent = world[b];
        }
        benchmark::DoNotOptimize(world.data());
    }
};

void BM_CurBoneMatrixAllBones(benchmark::State& state)
{
    Device d;
    ChainModel chain(*d.device);
    GlmChain peer;
    int64_t frame = 0;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            Window::CURTIME += 16;
            chain.model->get_AniCtrl()->AniLoop();
            for (unsigned b = 0; b < kBones; ++b)
                benchmark::DoNotOptimize(chain.model->get_CurBoneMatrix(int(b))->_41);
        },
        [&] { peer.Evaluate(16 * ++frame, glm::mat4(1.0f)); });
    state.counters["ours_us_per_frame"] = state.counters["ours_ns"] / 1000.0;
    state.counters["glm_us_per_frame"] = state.counters["glm_ns"] / 1000.0;
    state.counters["ours_us_per_call"] = state.counters["ours_ns"] / 1000.0 / kBones;
}
BENCHMARK(BM_CurBoneMatrixAllBones);

// The soft line's step on glm vectors, pins at fixed places.
struct GlmLine
{
    glm::vec3 p[16], prev[16], acc[16], before[16];
    float length = 2.0f;
    glm::vec3 pinA{0, 0, 0}, pinB{1.5f, 0, 0};
    bool pinned = true;

    GlmLine()
    {
        for (int i = 0; i < 16; ++i)
            p[i] = prev[i] = glm::vec3(0.1f * float(i), 0, 0);
    }
    void Step()
    {
        const float dt = 0.03f;
        for (int i = 0; i < 16; ++i)
        {
            const glm::vec3 d = p[i] - prev[i];
            const float s = glm::length(d);
            acc[i] = glm::vec3(0, -0.1f, 0);
            if (s > 0)
                acc[i] -= d / s * std::min(2.0f * s / (dt * dt), 1.1f * (s / dt) * (s / dt));
        }
        const float c = 30.0f * 30.0f * 0.5f / 1000.0f / 1000.0f;
        for (int i = 0; i < 16; ++i)
        {
            before[i] = p[i];
            p[i] += (p[i] - prev[i]) + acc[i] * c;
        }
        if (pinned)
        {
            p[0] = pinA;
            p[15] = pinB;
        }
        for (int i = 0; i < 16; ++i)
            prev[i] = before[i];
        const float rest = length / 15.0f;
        for (int pass = 0; pass < 3; ++pass)
            for (int i = 0; i < 15; ++i)
            {
                const glm::vec3 d = p[i + 1] - p[i];
                const float dist = glm::length(d);
                if (dist <= 0)
                    continue;
                const glm::vec3 n = d / dist * (dist - rest) * 0.5f;
                p[i] += n;
                p[i + 1] -= n;
            }
        benchmark::DoNotOptimize(p);
    }
};

void BM_SoftLineStep(benchmark::State& state)
{
    Device d;
    ChainModel left(*d.device), right(*d.device);
    right.model->set_Pos(K3Vector3(1.5f, 0, 0));
    script::VREFT<SoftLine> line(new SoftLine());
    line->OnCreat();
    for (int i = 0; i < SoftLine::kPointCount; ++i)
        line->Points()[size_t(i)] = SoftLine::Point{0.1f * float(i), 0, 0, 1};
    GlmLine peer;
    peer.pinned = state.range(0) != 0;
    if (peer.pinned)
    {
        line->BindTo(0, left.model.get(), "boneAa");
        line->BindTo(15, right.model.get(), "boneAa");
    }
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            Window::CURTIME += 30;
            line->Step();
        },
        [&] { peer.Step(); });
    state.counters["ours_us_per_step"] = state.counters["ours_ns"] / 1000.0;
    state.counters["glm_us_per_step"] = state.counters["glm_ns"] / 1000.0;
    line->OnDelete();
}
// 0: unpinned, the step alone; 1: both ends pinned to bones (each pin
// brings its 60-bone model up to date at the new time).
BENCHMARK(BM_SoftLineStep)->Arg(0)->Arg(1);
} // namespace

BENCHMARK_MAIN();
