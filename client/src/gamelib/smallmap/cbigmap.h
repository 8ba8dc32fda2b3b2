#pragma once
// CBigMap ("CBigMap"): the game's large map panel. It shows the world image
// of the current map with one rectangle per area (the world view) or one
// area's own image (the area view), with the player's arrow, markers for
// teammates, NPCs, bosses and fixed places, and a walk-target mark set by a
// click, which walks the player there (area by area over the exits of
// birthIndex when the click lies in another area).
//
// The page supplies the image ("_bigMap"), the arrow ("_roleArrow" with its
// picture "_arrow"), the target mark "FlickerSM", the script functions
// "SetSrc" and "SetRolePos" and the marker classes. A world position
// (x, y, z) of an area is shown at (x - origin x, origin z - z) scaled by the
// view's world units per pixel; see cbigmap.cpp. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "item.h"
#include "mapevent.h"
#include "mappixels.h"
#include "scrivomembers.h"
#include "tbdata.h"

class CBigMap : public Item
{
    LUMO_SCRIPT_CLASS(CBigMap, "CBigMap", Item, Item)
    SCRIVO_MEMBER_TABLE(CBigMap, Item)

public:
    enum ViewMode
    {
        kNoView = 0,
        kWorldView = 1,
        kAreaView = 2,
    };

    struct Marker
    {
        smallmap::HeldItem<Item> picture;
        smallmap::HeldItem<Item> taskIcon;
        std::string name;
        float x = 0, z = 0;
        uint8_t kind = 0; // 1 teammate, 2 NPC of an area, 4 fixed marker
        int32_t area = 0;
        int32_t id = 0;
    };
    struct PendingTeammate
    {
        int32_t id = 0;
        std::string className;
        std::string name;
        float x = 0, z = 0;
    };
    struct MarkerMove
    {
        int32_t id = 0;
        int32_t area = 0;
        int32_t duration = 0;
        float step[2] = {0, 0};
        float start[2] = {0, 0};
        float target[2] = {0, 0};
        int64_t startTime = 0;
        bool active = false;
    };
    struct AreaRect
    {
        int32_t area = 0;
        float ref[4] = {0, 0, 0, 0}; // left, top, width, height in the 512 square
        float pix[4] = {0, 0, 0, 0}; // the same in pixels of the map
    };

    CBigMap();
    ~CBigMap() override;

    void OnCreat() override {}
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;

    // ---- views and coordinates (cbigmap.cpp) ----
    void SetCurArea(int areaId);
    void SetCurArea(int areaId, int viewMode);
    void Init(int mapId);
    void PlaceRoleArrow(float x, float y);
    void RotateRoleArrow(int degrees);
    void ResetMapSize(float width, float height);
    void ScaleAreaRects(float width, float height);
    void LoadMapAreaInfo(int mapId);
    void ResetMap();
    void SetOffset(int areaId);
    script::Ret ScriptSetCurArea(script::MemberArgs& a);
    script::Ret Zoom(script::MemberArgs& a, bool out);
    script::Ret BindingEventDB(script::MemberArgs& a);

    // ---- markers (cbigmapmarkers.cpp) ----
    void AddNpc(int id, const char* className, const char* name, float x, float z, int kind, bool announced);
    void SetNPCPos(int id, float x, float z);
    void SetTeammateState();
    void SetOtherArea(int id, int areaId);
    void ShowAreaMarkers(int areaId);
    void DelNpc(int id);
    void DelAllFellow();
    void DelOtherMarkers();
    // The map position of a world position on the world rectangle of the
    // current map's area `index`; false when the rows are missing.
    bool GetMapPos(int index, float x, float z, float out[2]);
    script::Ret ChatLoadOk(int id);
    script::Ret SetCurMap(int mapId);
    script::Ret SetTaskState(int id, int state);
    script::Ret BossChgATm(script::MemberArgs& a);
    const Marker* MarkerOfPicture(Item* picture) const;

    // ---- click-to-walk (cbigmappath.cpp) ----
    void SetRolePos(float x, float y);
    // Depth-first search over birthIndex; appends to path and answers from
    // when a way was found, else -1.
    int GetNextAreaPath(const std::vector<int>& visited, int from, int to, std::vector<int>& path);
    void ChgAreaPath();

    // For tests and the class's own parts.
    int MapId() const { return m_nMapId; }
    int ViewModeOf() const { return m_nViewMode; }
    int CurArea() const { return m_nCurArea; }
    const float* Origin() const { return m_origin; }
    const float* ViewOffset() const { return m_viewOffset; }
    const float* RectPos() const { return m_rectPos; }
    const float* RectSize() const { return m_rectSize; }
    const float* MapSize() const { return m_mapSize; }
    const float* UnitsPerPixel() const { return m_unitsPerPixel; }
    const std::map<int32_t, Marker>& Markers() const { return m_markers; }
    const std::map<int, int32_t>& TeammateSlots() const { return m_slots; }
    const std::vector<AreaRect>& AreaRects() const { return m_areaRects; }
    const std::vector<int>& AreaPath() const { return m_areaPath; }
    const std::vector<PendingTeammate>& Announcements() const { return m_announcements; }
    const std::vector<PendingTeammate>& PendingTeammates() const { return m_pending; }
    const std::vector<Marker>& WaitingNpcs() const { return m_waiting; }
    const std::vector<MarkerMove>& MarkerMoves() const { return m_moves; }
    bool HideNpc() const { return m_bHideNpc != 0; }
    bool TargetMarkShown() const { return m_bTargetShown != 0; }
    MapEvent& Event() { return m_event; }

private:
    friend struct CBigMapMembers;
    Item* BigImage();
    void ShowTargetAt(float x, float y);
    // Calls the page's "SetRolePos" with a world position; whether it
    // accepted.
    bool AskSetRolePos(float worldX, float worldZ);
    void DeleteMarkerItems(Marker& m);
    // The map position of a marker's world position (rule 2 of the map
    // coordinates); false when a row is missing or the view has no scale.
    bool MarkerTopLeft(int areaId, float x, float z, double out[2]);

    int32_t m_nMapId = 0;
    int32_t m_nViewMode = kNoView;
    int32_t m_nRoleId = 0;
    int32_t m_nCurArea = 0;
    float m_origin[3] = {0, 0, 0};
    float m_viewOffset[2] = {0, 0};
    float m_rectPos[2] = {0, 0};
    float m_rectSize[2] = {0, 0};
    float m_mapSize[2] = {0, 0};
    float m_unitsPerPixel[2] = {0, 0};
    float m_lastRoleOffset[2] = {0, 0};
    float m_arrowSize[2] = {0, 0};
    MapEvent m_event;
    smallmap::HeldItem<Item> m_roleArrow;
    smallmap::HeldItem<Item> m_targetMark;
    int32_t m_bTargetShown = 0;
    int32_t m_bHideNpc = 0;
    xref<TBDATA::CDBRow> m_boundRow;
    std::vector<MarkerMove> m_moves;
    std::map<int32_t, Marker> m_markers;
    std::map<int, int32_t> m_slots;
    std::vector<AreaRect> m_areaRects;
    std::vector<int> m_areaPath;
    float m_lastClick[2] = {0, 0};
    std::vector<PendingTeammate> m_announcements;
    std::vector<PendingTeammate> m_pending;
    std::vector<Marker> m_waiting;
    // Whether the map event stands on the bound row.
    bool m_listening = false;
};
