#pragma once
// The debug-drawing service of the InspectKit plug-in, as the libraries that
// draw through it see it. Every frame a client asks InspectKit::GetInstance
// for the service (null: nobody draws, skip), and submits its lines and
// boxes again; they are drawn once, with the next draw of the scene's
// "inspectkit" item, and then dropped. Route lists are kept by their client
// across frames and drawn every frame until released.
//
// Clients call the operations of both interfaces by their position, so the
// order of the virtual operations is part of the interface. Main thread
// only.
#include <cstdint>

#include "d3dx9math.h"

#define INSPECTKIT_API __attribute__((visibility("default")))

// A list of points drawn each frame as a magenta polyline with a small
// double pyramid over every point; made by CreateVisualRouteList, freed by
// Release (and by nothing else).
class IVisualRouteList
{
public:
    // Stops drawing the list and frees it; the list is not used afterwards.
    virtual void Release() = 0;
    // With set false nothing changes; otherwise the list becomes a copy of
    // the count points (0 empties it).
    virtual void SetPoints(const D3DXVECTOR3* points, uint32_t count, uint8_t set) = 0;
    virtual uint32_t GetCount() = 0;
    // The first or last point, taken out; (0, 0, 0) from an empty list.
    virtual D3DXVECTOR3 PopFront() = 0;
    virtual D3DXVECTOR3 PopBack() = 0;
    virtual void PushFront(const D3DXVECTOR3& point) = 0;
    virtual void PushBack(const D3DXVECTOR3& point) = 0;
    virtual void Clear() = 0;
    // Kept; the drawing does not read it.
    virtual void SetShow(uint8_t show) = 0;

protected:
    ~IVisualRouteList() = default;
};

class INSPECTKIT_API InspectKit
{
public:
    // A new route list, drawn from the next frame on.
    virtual IVisualRouteList* CreateVisualRouteList() = 0;
    virtual void DrawReserved(uint32_t, uint32_t, uint32_t) = 0;
    // Buffers one segment in the colour (0xAARRGGBB); the number of line
    // vertices buffered this frame.
    virtual int DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb) = 0;
    // Draws nothing.
    virtual void DrawText(const D3DXVECTOR3& at, const char* text, uint32_t argb) = 0;
    // The twelve edges of the axis-aligned box.
    virtual void DrawBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, uint32_t argb) = 0;
    // Drops what was buffered this frame.
    virtual void Clear() = 0;

    // The service now: the registered "inspectkit" item, or null when there
    // is none or it is disabled.
    static InspectKit* GetInstance();

protected:
    ~InspectKit() = default;
};

// Exported for the libraries that expect them; nothing uses them.
class INSPECTKIT_API CInspectKit
{
public:
    CInspectKit();
    CInspectKit& operator=(const CInspectKit&);
};
extern "C++" INSPECTKIT_API int fnInspectKit();
extern INSPECTKIT_API int nInspectKit;
