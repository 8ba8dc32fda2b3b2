#pragma once
// The debug-drawing service of the InspectKit plug-in, reached without
// linking it: at each drawing the plug-in's export InspectKit::GetInstance is
// looked up in the already loaded "InspectKit.lpl" and asked for the service.
// Without the plug-in, or while it has no drawing item, there is no service
// and nothing is drawn.
#include <cstdint>

#include "d3dx9math.h"

// The service's interface as the plug-in publishes it; callers use it by
// position, so the operations keep this order.
class InspectKit
{
public:
    virtual void* CreateVisualRouteList() = 0;
    virtual void DrawReserved(uint32_t, uint32_t, uint32_t) = 0;
    // The number of line vertices buffered (nobody reads it).
    virtual int DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb) = 0;
    virtual void DrawText(const D3DXVECTOR3& at, const char* text, uint32_t argb) = 0;
    virtual void DrawBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, uint32_t argb) = 0;
    virtual void Clear() = 0;

    // The plug-in's export; this plug-in only ever looks it up by name.
    static InspectKit* GetInstance();

protected:
    ~InspectKit() = default;
};

// The service now, or null.
InspectKit* DebugDrawService();

// Tests: the service answered in place of the plug-in's until called again
// with null.
void SetDebugDrawServiceForTest(InspectKit* service);
