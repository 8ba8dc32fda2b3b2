#pragma once
// CSmallMap ("SmallMap"): the mini-map of the game screen. The page gives it
// a map picture, a view (its parent item, whose size bounds the scrolling)
// and a frame item; the small map keeps the player's role marker in the
// middle of the view by scrolling the picture under it, stops at the
// picture's edges (where the marker leaves the centre instead), shows a
// marker for each NPC or teammate that scripts add, hides those of other
// areas, turns the role arrow, and can stretch the picture to the view
// ("MaxMap"). When the area changes it loads the area's picture and world
// size and tells the big map of the same window.
//
// Map coordinates are world units from the area origin (x right, y = origin
// z - world z, downwards on the picture); pixels are relative to the parent.
// The enlarged state, the view size used for scrolling and the frame
// position are shared by every small map of the process. Main thread only.
#include <cstdint>
#include <map>
#include <string>

#include "item.h"
#include "mapevent.h"
#include "mappixels.h"
#include "scrivomembers.h"
#include "tbdata.h"

class CSmallMap : public Item
{
    LUMO_SCRIPT_CLASS(CSmallMap, "CSmallMap", Item, Item)
    SCRIVO_MEMBER_TABLE(CSmallMap, Item)

public:
    struct NpcMarker
    {
        smallmap::HeldItem<Item> item;
        float size[2] = {0, 0};
        float pos[2] = {0, 0}; // map coordinates
        int32_t area = 0;
        uint8_t fellow = 0;
    };
    // The values every small map of the run shares; they start again at the
    // run's end.
    struct Shared
    {
        int32_t enlarged = 0;
        int32_t viewWidth = 0;
        int32_t viewHeight = 0;
        int32_t frameX = 0;
        int32_t frameY = 0;
    };
    static Shared& shared();

    CSmallMap() = default;
    ~CSmallMap() override;

    void update() override;
    void OnCreat() override {}
    void OnCreated() override;
    bool OnDelete() override;

    // Places the role at a map position: scrolls the picture, places the
    // role marker by the region of the picture the role is in, then the
    // NPC markers.
    void PlaceRole(float x, float y);
    void LayoutMarkers();
    void AddNPC(const char* name, const char* className, float x, float z, int id, int fellow);
    void SetNPCPos(int id, float x, float z);
    void SetCurArea(int areaId);
    void SetMaxMap(long value);
    script::Ret InitSmallMap();
    script::Ret SetCurMapScript(int mapId);
    script::Ret SetCurAreaScript(long number);
    void SetBRolePos(float x, float y);
    void BindingEventDB(script::MemberArgs& a);

    // For tests.
    int CurArea() const { return m_nCurArea; }
    const float* Scale() const { return m_scale; }
    const float* RolePos() const { return m_rolePos; }
    const float* RoleMarkerPos() const { return m_roleMarkerPos; }
    const float* BigMapSize() const { return m_bigMapSize; }
    const float* ViewSize() const { return m_viewSize; }
    const float* Origin() const { return m_origin; }
    bool Enlarged() const { return m_bEnlarged != 0; }
    Item* RoleMarker() const { return m_roleMarker.get(); }
    const std::map<int32_t, NpcMarker>& Markers() const { return m_markers; }
    MapEvent& Event() { return m_event; }

private:
    // The base size markers are laid out on: the view while enlarged, else
    // the picture.
    const float* Base() const { return m_bEnlarged ? m_viewSize : m_pictureSize; }

    int32_t m_nCurArea = 0;
    float m_zoomIn = 0;
    float m_zoomOut = 0;
    float m_roleMarkerPos[2] = {0, 0};
    float m_rolePos[2] = {0, 0};
    float m_scale[2] = {0, 0};
    float m_pictureSize[2] = {0, 0};
    float m_bigMapSize[2] = {0, 0};
    float m_roleMarkerSize[2] = {0, 0};
    float m_viewSize[2] = {0, 0};
    smallmap::HeldItem<Item> m_frame;
    smallmap::HeldItem<Item> m_picture;
    smallmap::HeldItem<Item> m_view;
    smallmap::HeldItem<Item> m_roleMarker;
    std::map<int32_t, NpcMarker> m_markers;
    uint8_t m_bEnlarged = 0;
    float m_origin[3] = {0, 0, 0};
    MapEvent m_event;
    xref<TBDATA::CDBRow> m_boundRow;
    xref<TBDATA::CRelateTable> m_relations;
    bool m_listening = false;
};
