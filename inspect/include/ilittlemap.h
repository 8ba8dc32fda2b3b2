#pragma once
// The marker interface of the little map ("RadMap"), reached through the
// item's QueryInterface2 with ILittleMap::kInterfaceId. A user (the NPC
// plug-in) makes one marker per tracked object, writes its position and
// label into it directly, and deletes it when the object goes; the map
// frees whatever markers are left when it is destroyed. Main thread only.
#include <cstdint>

#include "d3dx9math.h"

// One marker; the map owns it.
struct MapItem
{
    D3DXVECTOR3 pos{0, 0, 0};
    // Written with the position by the user; the map does not read it.
    float w = 0;
    // 0xRRGGBB, from the map's palette.
    uint32_t color = 0;
    // Zero-terminated.
    char label[64] = {};
};

class ILittleMap
{
public:
    static constexpr uint64_t kInterfaceId = 0x9DFF19105FB45992ull;

    // A new marker with a palette colour, null when memory cannot be had.
    virtual MapItem* IMap_CreateMapItem() = 0;
    // Frees a marker of this map; anything else is ignored. The last marker
    // takes the freed one's place.
    virtual void IMap_DeleteMapItem(MapItem* item) = 0;
    // The map's size on screen.
    virtual void IMap_SetMapSize(float width, float height) = 0;
    // The world extent shown across and up the map; a size of 0 or below is
    // refused.
    virtual void IMap_SetWorldSize(float sx, float sz) = 0;
    // The world point shown in the middle of the map.
    virtual void IMap_SetWorldCenter(float x, float y, float z) = 0;

protected:
    ~ILittleMap() = default;
};
