// A stand-in for the InspectKit plug-in: its export answers a service that
// counts the lines drawn, while the test says there is a drawing item.
#include <vector>

#include "phyworld/inspectdraw.h"

namespace
{
class CountingDraw : public InspectKit
{
public:
    void* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t argb) override
    {
        colors.push_back(argb);
        return static_cast<int>(colors.size() * 2);
    }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override {}
    void Clear() override { colors.clear(); }
    std::vector<uint32_t> colors;
};

CountingDraw g_draw;
bool g_present = false;
} // namespace

__attribute__((visibility("default"))) InspectKit* InspectKit::GetInstance()
{
    return g_present ? &g_draw : nullptr;
}

extern "C" __attribute__((visibility("default"))) void InspectStubSetPresent(bool present)
{
    g_present = present;
}

extern "C" __attribute__((visibility("default"))) int InspectStubLines()
{
    return static_cast<int>(g_draw.colors.size());
}
