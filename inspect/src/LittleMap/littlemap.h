#pragma once
// LittleMap ("RadMap"): a small radar-style map. It holds the markers its
// users (the NPC plug-in) move, one per tracked object, and two transforms:
// world positions to map units (the shown world rectangle becomes -1 .. 1
// in x and z) and map units to the map's rectangle on screen (world +x to
// the right, +z up). Its paint draws nothing. Main thread only.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "ilittlemap.h"
#include "item.h"

class LittleMap : public Item, public ILittleMap
{
    LUMO_SCRIPT_CLASS(LittleMap, "LittleMap", Item, Item)
    SCRIVO_MEMBER_TABLE(LittleMap, Item)

public:
    static constexpr int kPaletteSize = 25;
    static const uint32_t kPalette[kPaletteSize];

    // 200 x 200 on screen at (0, 0), showing 300 x 300 of the world around
    // the origin.
    LittleMap();
    LittleMap(const LittleMap&) = delete;
    LittleMap& operator=(const LittleMap&) = delete;
    // Frees the markers still held.
    ~LittleMap() override;

    // ---- ILittleMap ----
    MapItem* IMap_CreateMapItem() override;
    void IMap_DeleteMapItem(MapItem* item) override;
    void IMap_SetMapSize(float width, float height) override;
    void IMap_SetWorldSize(float sx, float sz) override;
    void IMap_SetWorldCenter(float x, float y, float z) override;

    // ---- the item ----
    // ILittleMap for its id, nothing for any other.
    int QueryInterface2(uint64_t id, void** out) override;
    void OnCreated() override { Item::OnCreated(); }
    // The map follows the item's place and size.
    bool OnSetPos(int& x, int& y) override;
    bool OnSize(int& width, int& height) override;
    void paint(Graphics*) override {}

    // ---- added operations ----
    virtual void SetMapPos(float x, float y);

    // A world position on screen: through both transforms, x and z of the
    // result being the screen's x and y.
    D3DXVECTOR3 WorldToScreen(const D3DXVECTOR3& world) const;
    const D3DXMATRIX& get_WorldTransform() const { return m_WorldTransform; }
    const D3DXMATRIX& get_ScreenTransform() const { return m_ScreenTransform; }
    const std::vector<MapItem*>& get_Markers() const { return m_Markers; }
    const D3DXVECTOR3& get_WorldSize() const { return m_WorldSize; }
    const D3DXVECTOR3& get_WorldCenter() const { return m_WorldCenter; }
    const D3DXVECTOR3& get_MapSize() const { return m_MapSize; }
    const D3DXVECTOR3& get_MapPos() const { return m_MapPos; }

private:
    void UpdateWorldTransform();
    void UpdateScreenTransform();

    std::vector<MapItem*> m_Markers;
    // x and z hold the screen's x and y.
    D3DXVECTOR3 m_MapPos{0, 0, 0};
    D3DXVECTOR3 m_MapSize{0, 0, 0};
    D3DXVECTOR3 m_WorldCenter{0, 0, 0};
    D3DXVECTOR3 m_WorldSize{1, 0, 1};
    D3DXMATRIX m_WorldTransform;
    D3DXMATRIX m_ScreenTransform;
};
