// The user commands' move records against a plain peer, both sides on the
// same positions in each iteration (benchpaired::Paired; <ours>_over_<peer>
// is the time ratio, below 1 ours is faster):
//   EncodeMovesVsGlm  100,000 move records (16-bit time, three half-float
//                     coordinates) written by CUcMove::Serialize from a
//                     body's positions into the recorder's growable buffer,
//                     against the same 8 bytes packed with
//                     glm::packHalf1x16 and appended to a std::vector.
//                     Target: at most 1.5.
//   DecodeMovesVsGlm  the same 100,000 records read back by
//                     CUserCmd::Parse of a move (length checks, the layer's
//                     half conversion, the finiteness test), against
//                     glm::unpackHalf1x16 with the same checks.
//                     Target: at most 1.5.
// same_bytes is 1 when both sides wrote the same bytes but for values
// exactly halfway between two halves (glm rounds them away from zero, the
// layer to even); same_sum is 1 when both sides read the same values.
#include <benchmark/benchmark.h>

#include <glm/gtc/packing.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "d3dx9math.h"
#include "game/user/cmd/usercmd.h"
#include "paired.h"
#include "physbody.h"
#include "xkeel.h"
#include "xmem.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()

namespace
{
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

constexpr size_t kRecords = 100000;
constexpr size_t kRecordSize = 8;

// A body that only keeps its position: the recorder reads it per record.
class PlainBody : public IPhysics4Game
{
public:
    D3DXVECTOR3 pos{0, 0, 0};

    void IPhy_SetStep(const D3DXVECTOR3& s) override { pos += s; }
    void IPhy_SetAngStep(float) override {}
    void IPhy_SetPos(const D3DXVECTOR3& p) override { pos = p; }
    void IPhy_SetDir(float) override {}
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3&) override {}
    void IPhy_SetFallSpeed(float) override {}
    void IPhy_SetG(float) override {}
    float IPhy_GetG() override { return 0; }
    void IPhy_SwitchGrCtrl(bool) override {}
    float IPhy_Reserved14() override { return 0; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float) override {}
    float IPhy_GetRad() override { return 0; }
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &pos; }
    float IPhy_GetModelYaw() override { return 0; }
    float IPhy_GetYawTotal() override { return 0; }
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

struct Move
{
    D3DXVECTOR3 pos;
    uint16_t time;
};

const std::vector<Move>& moves()
{
    static const std::vector<Move> made = []
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> coord(-3000, 3000), height(-50, 400);
        std::vector<Move> out(kRecords);
        for (Move& m : out)
        {
            m.pos = D3DXVECTOR3(coord(rng), height(rng), coord(rng));
            m.time = uint16_t(rng() % 4000);
        }
        return out;
    }();
    return made;
}

inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The plain writer: time and three halves per record.
void glmEncode(const std::vector<Move>& in, std::vector<uint8_t>& out)
{
    out.clear();
    for (const Move& m : in)
    {
        uint8_t r[kRecordSize];
        put16(r, m.time);
        put16(r + 2, glm::packHalf1x16(m.pos.x));
        put16(r + 4, glm::packHalf1x16(m.pos.y));
        put16(r + 6, glm::packHalf1x16(m.pos.z));
        out.insert(out.end(), r, r + kRecordSize);
    }
}

// Whether both writers gave the same bytes, but for values exactly halfway
// between two halves: glm rounds those away from zero, the layer to even
// (as IEEE conversion does), one unit apart.
bool sameBytesButTies(const std::vector<Move>& in, const uint8_t* ours, size_t size,
                      const std::vector<uint8_t>& peer)
{
    if (!ours || size != peer.size() || size != in.size() * kRecordSize)
        return false;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const uint8_t* a = ours + i * kRecordSize;
        const uint8_t* b = peer.data() + i * kRecordSize;
        if (get16(a) != get16(b))
            return false;
        const float coords[3] = {in[i].pos.x, in[i].pos.y, in[i].pos.z};
        for (int k = 0; k < 3; ++k)
        {
            const uint16_t ha = get16(a + 2 + 2 * k), hb = get16(b + 2 + 2 * k);
            if (ha == hb)
                continue;
            const double middle = (double(glm::unpackHalf1x16(ha)) + double(glm::unpackHalf1x16(hb))) / 2;
            if ((ha & 1) != 0 || (ha > hb ? ha - hb : hb - ha) != 1 || middle != double(coords[k]))
                return false;
        }
    }
    return true;
}

void EncodeMovesVsGlm(benchmark::State& state)
{
    const std::vector<Move>& in = moves();
    PlainBody body;
    CUcMove move(nullptr, &body);
    xmem ours(__FILE__, __LINE__, __func__, 64, 64);
    std::vector<uint8_t> peer;
    peer.reserve(kRecords * kRecordSize);
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            ours.setSize(0);
            for (const Move& m : in)
            {
                body.pos = m.pos;
                move.setTime(m.time);
                move.Serialize(ours);
            }
            benchmark::DoNotOptimize(ours.getBuf(0, 0));
        },
        [&]
        {
            glmEncode(in, peer);
            benchmark::DoNotOptimize(peer.data());
        });
    const auto* written = reinterpret_cast<const uint8_t*>(ours.getBuf(0, 0));
    state.counters["same_bytes"] = sameBytesButTies(in, written, ours.getSize(), peer) ? 1 : 0;
}

void DecodeMovesVsGlm(benchmark::State& state)
{
    std::vector<uint8_t> records;
    glmEncode(moves(), records);
    CUcMove move(nullptr, nullptr);
    double oursSum = 0, peerSum = 0;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            double sum = 0;
            const uint8_t* p = records.data();
            for (size_t i = 0; i < kRecords; ++i, p += kRecordSize)
            {
                if (move.Parse(p, int(kRecordSize)) != int(kRecordSize))
                    break;
                const float* t = move.target();
                sum += double(move.time()) + t[0] + t[1] + t[2];
            }
            oursSum = sum;
            benchmark::DoNotOptimize(oursSum);
        },
        [&]
        {
            double sum = 0;
            const uint8_t* p = records.data();
            for (size_t i = 0; i < kRecords; ++i, p += kRecordSize)
            {
                const uint16_t time = get16(p);
                float t[3];
                bool finite = true;
                for (int k = 0; k < 3; ++k)
                {
                    t[k] = glm::unpackHalf1x16(get16(p + 2 + 2 * k));
                    finite = finite && std::isfinite(t[k]);
                }
                if (!finite)
                    break;
                sum += double(time) + t[0] + t[1] + t[2];
            }
            peerSum = sum;
            benchmark::DoNotOptimize(peerSum);
        });
    state.counters["same_sum"] = oursSum == peerSum ? 1 : 0;
}
} // namespace

BENCHMARK(EncodeMovesVsGlm)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeMovesVsGlm)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
