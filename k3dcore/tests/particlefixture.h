#pragma once
// What the particle tests share: a device on the null Direct3D device
// whose clock the test sets, systems made on it, and the live particles
// read out oldest first.
#include <cstdint>
#include <vector>

#include "k3dparticle.h"
#include "k3dtest.h"

namespace particletest
{
class FakeClock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

// adapters: null for the null device's defaults (vertex shader 3.0).
class ParticleDevice
{
public:
    explicit ParticleDevice(const D3D9AdapterDescription* adapters = nullptr) : d(800, 600, adapters)
    {
        clock = new FakeClock();
        d.device().set_MgrTimer(clock);
        clock->Release();
    }
    ~ParticleDevice() { d.device().set_MgrTimer(nullptr); }
    // The device clock at the time in seconds.
    void At(double seconds) { clock->now = uint64_t(seconds * 1000.0 + 0.5); }
    REF<k3d::_Particle> System() { return REF<k3d::_Particle>(new k3d::_Particle(&d.device())); }
    k3d::_Device& device() { return d.device(); }

    k3dtest::BuiltDevice d;
    FakeClock* clock = nullptr; // the device holds it
};

inline std::vector<k3d::_ParticleGrain> Live(const k3d::_Particle& p)
{
    std::vector<k3d::_ParticleGrain> out;
    p.ForEachLive([&](const k3d::_ParticleGrain& g) { out.push_back(g); });
    return out;
}

// Adapters whose first one reports the vertex shader version (0x0200,
// 0x0300).
inline D3D9AdapterDescription AdaptersWithVertexShader(DWORD version)
{
    D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
    adapters.adapters[0].caps.VertexShaderVersion = 0xFFFE0000u | version;
    return adapters;
}
} // namespace particletest
