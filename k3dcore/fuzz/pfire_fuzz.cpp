// The particle fire node loader on arbitrary XBC documents. What loaded
// runs for a few frames with the clock jumping (steps, pauses skipped,
// rebirths), is drawn on the null device by both paths, saved with its
// particles and loaded again.
//
// What must hold: no read or write outside the data (saved particles are
// taken only when the block holds all of them), no count past the limit,
// no endless catch-up whatever the interval and the init time say, no
// exception out of a load but the typed reads' bad cast, which leaves the
// fire as it was; what loaded saves into a node that loads again with the
// same particles.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// fire of each emitter, one with its particles saved) and ends.
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "d3d9layer.h"
#include "fuzzprogram.h"
#include "k3dparticlefire.h"
#include "modelfiles.h"

namespace
{
using fuzzprogram::Check;
using modeltest::Bytes;

class Clock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

Clock* g_clock = nullptr;

k3d::_Device* Device()
{
    static k3d::_Device* device = []
    {
        D3D9NullSetMaxBufferBytes(64u << 20);
        k3d::_Device* d = modeltest::NullDevice("k3d_pfire_fuzz");
        if (d)
        {
            g_clock = new Clock();
            d->set_MgrTimer(g_clock);
        }
        return d;
    }();
    return device;
}

void Run(k3d::_ParticleFire& fire, uint8_t steps)
{
    for (uint8_t i = 0; i < steps % 8; ++i)
    {
        // Frames, and now and then a long pause.
        g_clock->now += (i & 1) ? 2000 : 16;
        fire.Render(K3Vector3(0, 0, 0));
        Check(fire.m_Particles.size() <= k3d::_ParticleFire::kMaxParticles);
    }
    const DWORD version = Device()->m_Caps.VertexShaderVersion;
    Device()->m_Caps.VertexShaderVersion = 0xFFFE0200u;
    fire.DeleteObjects();
    fire.Render(K3Vector3(0, 0, 0));
    Device()->m_Caps.VertexShaderVersion = version;
    fire.DeleteObjects();
    D3D9NullClearLog(Device()->GetD3DDevice());
}

void Fuzz(const REF<XbcFile>& node, uint8_t steps)
{
    g_clock->now = 100000;
    k3d::_ParticleFire fire(Device());
    fire.m_vCount = K3Vector3(4, 0, 0);
    fire.InitObjects();
    int loaded = 0;
    try
    {
        loaded = fire.Load(node);
    }
    catch (const std::bad_cast&)
    {
        // Refused before anything of the fire changed.
        Check(fire.m_Particles.size() == 4 && fire.m_vCount.x == 4.0f);
        return;
    }
    if (!loaded)
    {
        Check(fire.m_Particles.size() == 4);
        return;
    }
    Check(fire.m_Particles.size() == fire.Count());
    Run(fire, steps);
    XbcFileWrite writer;
    Check(fire.Save(&writer, 1) == 1);
    REF<XbcFile> back = modeltest::ReadBack(writer);
    Check(back != nullptr);
    k3d::_ParticleFire again(Device());
    Check(again.Load(back) == 1);
    Check(again.m_Particles.size() == fire.m_Particles.size());
    Check(again.m_nEmitter == fire.m_nEmitter && again.m_dwYCount == fire.m_dwYCount);
    for (size_t i = 0; i < fire.m_Particles.size(); ++i)
        Check(std::memcmp(&again.m_Particles[i].position, &fire.m_Particles[i].position, sizeof(K3Vector3)) ==
              0);
}

// ---- seeds ----

void WriteSeeds(const std::string& folder)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    const char* names[] = {"line", "ring", "sphere", "saved"};
    for (int e = 0; e < 4; ++e)
    {
        g_clock->now = 100000;
        k3d::_ParticleFire fire(Device());
        fire.m_nEmitter = e % 3;
        fire.m_b3DFire = e == 2;
        fire.m_vCount = K3Vector3(5, 1, 0);
        fire.m_dwLevel = 2;
        fire.m_dwXCount = 2;
        fire.m_dwYCount = 2;
        fire.InitObjects();
        Bytes bytes(1, uint8_t(3 + e));
        const Bytes file = modeltest::NodeBytes([&](XbcNodeWriter& w) { fire.Save(&w, e == 3); });
        bytes.insert(bytes.end(), file.begin(), file.end());
        seeds.emplace_back(names[e], bytes);
    }
    modeltest::WriteSeedFiles(folder, seeds);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (Device())
        fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || !Device())
        return 0;
    try
    {
        REF<XbcFile> node = modeltest::ReadBack(Bytes(data + 1, data + size));
        if (node)
            Fuzz(node, data[0]);
    }
    catch (const std::bad_cast&)
    {
    }
    return 0;
}
