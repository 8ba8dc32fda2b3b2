// The position manager against plain peers, both sides on the same inputs
// in each iteration (benchpaired::Paired; <ours>_over_<peer> is the time
// ratio, below 1 ours is faster):
//   OffsetFrameVsIntegrator  one 16 ms frame of 10,000 position managers,
//                            each playing a movement description (root
//                            motion, a lift and a turn): UpdateOffset then
//                            ApplyOffset into a plain body, against a plain
//                            C++ piecewise-linear integrator over the same
//                            keys that turns and adds the same steps. Both
//                            replay their description when it has run out.
//                            Target: at most 1.5.
//   PackPoseVsImath          the 10-byte "M1" payload (position, yaw, time
//                            as half floats, little-endian) for 4096 poses:
//                            KsPosmgr::PackPose against Imath's half.
//                            Target: at most 1.5.
// The body sums show both sides moved the bodies alike.
#include <benchmark/benchmark.h>

#include <Imath/half.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ksposmgr.h"
#include "paired.h"
#include "xprobenull.h"
#include "xservice.h"

XPROBE_DEFINE_GETTER()

namespace
{
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

constexpr int kManagers = 10000;
constexpr int kFrameMs = 16;

// A body that takes the steps and turns as the physics body's movement
// record does, without the collision that follows.
class PlainBody : public IPhysics4Game
{
public:
    D3DXVECTOR3 pos{0, 0, 0};
    float yaw = 0;
    float g = -9.8f;
    float vspeed = 0;

    void IPhy_SetStep(const D3DXVECTOR3& s) override { pos += s; }
    void IPhy_SetAngStep(float d) override { yaw += d; }
    void IPhy_SetPos(const D3DXVECTOR3& p) override { pos = p; }
    void IPhy_SetDir(float a) override { yaw = a; }
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3&) override {}
    void IPhy_SetFallSpeed(float y) override { vspeed = y; }
    void IPhy_SetG(float v) override { g = v; }
    float IPhy_GetG() override { return g; }
    void IPhy_SwitchGrCtrl(bool) override {}
    float IPhy_Reserved14() override { return 0; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float) override {}
    float IPhy_GetRad() override { return 0; }
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &pos; }
    float IPhy_GetModelYaw() override { return yaw; }
    float IPhy_GetYawTotal() override { return yaw; }
    D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
    {
        *out = pos;
        return out;
    }
    void IPhy_SwitchCollision(bool) override {}
    void IPhy_SetIMass(float) override {}
    void IPhy_SetCollisionFlag(bool) override {}
    int IPhy_GetGroupId() override { return 0; }
    void IPhy_SetOffset(const D3DXVECTOR3&) override {}
    void IPhy_SetGbPose(const D3DXMATRIX&) override {}
    D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
    void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
    const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
    D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return IPhy_GetPos(out); }
    void IPhy_Scale(const D3DXVECTOR3&) override {}
    void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
    void IPhy_RemoveCbv(uint32_t) override {}
    void IPhy_SetMovFlag(bool) override {}
};

// The body item the managers bind: its physics part and weak-link part.
class BodyItem : public Item
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IPhysics4Game)
            *out = static_cast<IPhysics4Game*>(&body);
        else if (id == IID_IBeRefObject)
            *out = &ref;
        else
            *out = nullptr;
        return *out ? 1 : 0;
    }
    PlainBody body;
    IBeRefObject ref;
};

// One description: eight root-motion points, a lift up and down, a turn.
struct Desc
{
    std::vector<int> planT;
    std::vector<D3DXVECTOR3> planP;
    std::vector<int> upT;
    std::vector<float> upH;
    std::vector<int> rotT;
    std::vector<float> rotA;
    std::string text;
};

Desc makeDesc(std::mt19937& rng)
{
    std::uniform_real_distribution<float> step(-0.5f, 1.5f);
    std::uniform_int_distribution<int> gap(60, 180);
    Desc d;
    int t = 0;
    D3DXVECTOR3 p(0, 0, 0);
    for (int i = 0; i < 8; ++i)
    {
        d.planT.push_back(t);
        d.planP.push_back(p);
        t += gap(rng);
        p.x += step(rng);
        p.z += step(rng);
    }
    d.upT = {0, 150, 300, 450};
    d.upH = {0, 0.8f, 1.1f, 0};
    d.rotT = {0, 200 + gap(rng)};
    d.rotA = {0, step(rng)};
    char line[96];
    d.text = "[plan]\r\n";
    for (size_t i = 0; i < d.planT.size(); ++i)
    {
        std::snprintf(line, sizeof line, "%d:%f,%f;\r\n", d.planT[i], d.planP[i].x, d.planP[i].z);
        d.text += line;
    }
    d.text += "[up]\r\n";
    for (size_t i = 0; i < d.upT.size(); ++i)
    {
        std::snprintf(line, sizeof line, "%d:%f;\r\n", d.upT[i], d.upH[i]);
        d.text += line;
    }
    d.text += "[roty]\r\n";
    for (size_t i = 0; i < d.rotT.size(); ++i)
    {
        std::snprintf(line, sizeof line, "%d:%f;\r\n", d.rotT[i], d.rotA[i]);
        d.text += line;
    }
    d.text += "[matrix]\r\n";
    return d;
}

// The peer: each track as segment start times and the value each segment
// adds, integrated by the covered part of the frame's interval.
struct Track
{
    std::vector<int> t;      // n + 1 boundaries
    std::vector<float> v[3]; // per segment, up to three components
    size_t seg = 0;
    int comps = 1;

    float end() const { return float(t.back()); }
    // Adds the part of [a, b] each segment covers.
    void add(float a, float b, float* out)
    {
        while (seg + 1 < t.size())
        {
            const float s0 = float(t[seg]), s1 = float(t[seg + 1]);
            if (a >= s1)
            {
                ++seg;
                continue;
            }
            const float lo = std::max(a, s0), hi = std::min(b, s1);
            if (hi > lo)
            {
                const float f = (hi - lo) / (s1 - s0);
                for (int c = 0; c < comps; ++c)
                    out[c] += v[c][seg] * f;
            }
            if (b < s1)
                return;
            ++seg;
        }
    }
};

struct PeerChar
{
    Track root, up, turn;
    float time = 0;
    float endTime = 0;
    float rootTurn = 0;
    // Reached through the physics interface, as the managers reach theirs.
    std::unique_ptr<PlainBody> owned = std::make_unique<PlainBody>();
    IPhysics4Game* body = owned.get();

    void frame(float dt)
    {
        if (time >= endTime)
        {
            time = 0;
            rootTurn = 0;
            root.seg = up.seg = turn.seg = 0;
        }
        const float a = time, b = time + dt;
        float r[2] = {0, 0}, u = 0, da = 0;
        const bool rootRunning = a < root.end();
        root.add(a, b, r);
        up.add(a, b, &u);
        turn.add(a, b, &da);
        time = b;
        float yaw = body->IPhy_GetYawTotal();
        if (rootRunning)
        {
            yaw -= rootTurn;
            rootTurn += da;
        }
        const float c = std::cos(yaw), s = std::sin(yaw);
        body->IPhy_SetStep(D3DXVECTOR3(r[0] * c + r[1] * s, u, -r[0] * s + r[1] * c));
        body->IPhy_SetAngStep(da);
    }
};

PeerChar makePeer(const Desc& d)
{
    PeerChar p;
    p.root.comps = 2;
    p.root.t = d.planT;
    for (size_t i = 0; i + 1 < d.planT.size(); ++i)
    {
        p.root.v[0].push_back(d.planP[i + 1].x - d.planP[i].x);
        p.root.v[1].push_back(d.planP[i + 1].z - d.planP[i].z);
    }
    p.up.t = d.upT;
    for (size_t i = 0; i + 1 < d.upT.size(); ++i)
        p.up.v[0].push_back(d.upH[i + 1] - d.upH[i]);
    p.turn.t = d.rotT;
    p.turn.v[0].push_back(d.rotA[1]);
    p.endTime = std::max({p.root.end(), p.up.end(), p.turn.end()});
    return p;
}

struct World
{
    std::vector<Desc> descs;
    std::vector<script::VREFT<KsPosmgr>> managers;
    std::vector<script::VREFT<BodyItem>> bodies;
    std::vector<PeerChar> peers;
    std::vector<int> played;
    int endTime = 0;

    World()
    {
        std::mt19937 rng(158);
        for (int i = 0; i < kManagers; ++i)
        {
            descs.push_back(makeDesc(rng));
            script::VREFT<KsPosmgr> pm(new KsPosmgr());
            script::VREFT<BodyItem> body(new BodyItem());
            pm->SetPhysics(body.get());
            pm->LoadMovDescData(descs.back().text.data(), int(descs.back().text.size()));
            managers.push_back(pm);
            bodies.push_back(body);
            peers.push_back(makePeer(descs.back()));
        }
        played.assign(kManagers, 0);
    }

    void oursFrame(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            KsPosmgr& pm = *managers[i];
            OffsetTimeLines& t = pm.Offsets();
            if (played[i] >= int(peers[i].endTime))
            {
                played[i] = 0;
                pm.RestartOffset(1);
                pm.RestartOffset(2);
                pm.RestartOffset(3);
            }
            pm.UpdateOffset(kFrameMs);
            pm.ApplyOffset(1, 1, 1);
            played[i] += kFrameMs;
            (void)t;
        }
    }
    void peerFrame(int count)
    {
        for (int i = 0; i < count; ++i)
            peers[i].frame(float(kFrameMs));
    }
};

World& world()
{
    static World w;
    return w;
}

void OffsetFrameVsIntegrator(benchmark::State& state)
{
    World& w = world();
    const int count = int(state.range(0));
    benchpaired::Paired(
        state, "ours", "integrator", [&] { w.oursFrame(count); }, [&] { w.peerFrame(count); });
    double ours = 0, peer = 0;
    for (int i = 0; i < kManagers; ++i)
    {
        ours += std::fabs(w.bodies[i]->body.pos.x) + std::fabs(w.bodies[i]->body.pos.z);
        peer += std::fabs(w.peers[i].owned->pos.x) + std::fabs(w.peers[i].owned->pos.z);
    }
    state.counters["ours_moved"] = ours;
    state.counters["integrator_moved"] = peer;
    state.SetItemsProcessed(state.iterations() * count);
}
// The 10,000 characters of the target, and 500 whose data stays in cache.
BENCHMARK(OffsetFrameVsIntegrator)->Arg(kManagers)->Arg(500)->Unit(benchmark::kMicrosecond);

struct Pose
{
    D3DXVECTOR3 pos;
    float yaw, time;
};

std::vector<Pose>& poses()
{
    static std::vector<Pose> p = []
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> coord(-3000, 3000), yaw(-720, 720), time(1, 400);
        std::vector<Pose> out(4096);
        for (Pose& q : out)
            q = Pose{D3DXVECTOR3(coord(rng), coord(rng) / 10, coord(rng)), yaw(rng), time(rng)};
        return out;
    }();
    return p;
}

void putImath(uint8_t*& p, float v)
{
    const uint16_t bits = Imath::half(v).bits();
    *p++ = uint8_t(bits & 0xff);
    *p++ = uint8_t(bits >> 8);
}

void PackPoseVsImath(benchmark::State& state)
{
    std::vector<Pose>& in = poses();
    std::vector<uint8_t> ours(in.size() * 10), peer(in.size() * 10);
    benchpaired::Paired(
        state, "ours", "imath",
        [&]
        {
            uint8_t* out = ours.data();
            for (const Pose& q : in)
                out += KsPosmgr::PackPose(out, q.pos, q.yaw, q.time);
            benchmark::DoNotOptimize(ours.data());
        },
        [&]
        {
            uint8_t* out = peer.data();
            for (const Pose& q : in)
            {
                putImath(out, q.pos.x);
                putImath(out, q.pos.y);
                putImath(out, q.pos.z);
                putImath(out, q.yaw);
                putImath(out, q.time);
            }
            benchmark::DoNotOptimize(peer.data());
        });
    state.counters["same_bytes"] = ours == peer ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(PackPoseVsImath)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
