// An engine device built on the null Direct3D 9 back-end, with a frame clock
// the benchmark moves by hand, for the engine's effect benchmarks.
#pragma once

#include <cstdint>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "winapi.h"

namespace benchk3d
{
class FrameClock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

struct Bench
{
    k3d::_Device* device = nullptr; // null when the device could not be built
    FrameClock* clock = nullptr;
};

// vs: the vertex shader model the adapter reports (0 keeps the null adapter's).
inline Bench MakeNullDevice(const char* windowClass, DWORD vs = 0)
{
    D3D9SetBackend(D3D9_BACKEND_NULL);
    if (vs)
    {
        D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
        adapters.adapters[0].caps.VertexShaderVersion = 0xFFFE0000u | vs;
        D3D9NullSetAdapters(adapters);
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = windowClass;
    RegisterClassA(&wc); // a second device of one benchmark finds it registered
    HWND window = CreateWindowExA(0, windowClass, "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    Bench made;
    made.device = new k3d::_Device(window);
    made.device->Initialize();
    if (made.device->BuildDevice() != 1)
    {
        made.device = nullptr;
        return made;
    }
    made.clock = new FrameClock();
    made.device->set_MgrTimer(made.clock);
    return made;
}
} // namespace benchk3d
