#pragma once
// What native listeners of the picking plug-in HitSelect see: the hit
// record and the listener interface.
//
// A registered object of listener kind 0 answers its script method
// "PickGetInterface" with a handle of the process's native-object table
// (qfxnativeobjects.h) under kPickListenerType; the picker resolves it
// before each notification and skips the notification when it does not
// resolve to that type. Script listeners receive a hit as a handle under
// kPickHitType, live for the one notification call.
//
// A hit handed to a listener is a copy made for that notification: valid
// for the call only, and nothing the listener does changes it.
#include <cstdint>

class Item;

namespace VPicking
{
// Types of the native-object table's entries.
inline constexpr uint64_t kPickListenerType = 0x48697453656C4C73ull; // "HitSelLs"
inline constexpr uint64_t kPickHitType = 0x48697453656C4874ull;      // "HitSelHt"

// One hit of the pick ray on one registered object. The object is held at
// full width; the index values are what the line pick reports (part,
// reserved, triangle).
struct PickHit
{
    Item* pObject = nullptr;
    uint32_t nIndex1 = 0;
    uint32_t nIndex2 = 0;
    uint32_t nIndex3 = 0;
    float fDistance = 0;
    float vPoint[3] = {0, 0, 0}; // world space
    float fU = 0;
    float fV = 0;
    int32_t nListenerType = 0;
};

// A native listener. The picker never deletes one: its owner does, after
// removing its handle from the table.
class IPickListener
{
public:
    virtual ~IPickListener() = default;
    virtual void OnMouseClick(int32_t param, PickHit* hit) = 0;
    virtual void OnMouseUnclick(int32_t param, Item* object) = 0;
    virtual void OnMouseEnter(int32_t param, bool moved, PickHit* hit) = 0;
    virtual void OnMouseLeave(int32_t param, bool moved, Item* object) = 0;
    virtual void OnMouseMove(int32_t param, bool moved, PickHit* hit) = 0;
};
} // namespace VPicking
