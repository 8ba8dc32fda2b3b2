#pragma once
// MapEvent: the row listener that each of the two maps holds as a member.
// Bound by its owner to the player's position row, it turns a change of a
// position field (1-3) into map coordinates with the current area's origin
// and places the owner's role, and a change of a rotation field (4-6) into
// the arrows' heading: the degrees of column 5 plus 180. Never created by
// scripts; its owner pointers are set by the owners at their creation.
#include "tbdata.h"

class CSmallMap;
class CBigMap;

class MapEvent : public TBDATA::CDBEvent
{
public:
    MapEvent() = default;
    ~MapEvent() override = default;
    MapEvent(const MapEvent&) = delete;
    MapEvent& operator=(const MapEvent&) = delete;

    // A null small map changes nothing; the big map is stored as given.
    void SetSmallMap(CSmallMap* map)
    {
        if (map)
            m_pSmallMap = map;
    }
    void SetBigMap(CBigMap* map) { m_pBigMap = map; }
    CSmallMap* GetSmallMap() const { return m_pSmallMap; }
    CBigMap* GetBigMap() const { return m_pBigMap; }

    // The origin of the area's mapareadef row in k_g_clinet.mdb; kept when
    // the area has no row.
    void SetArea(int areaId);
    float OriginX() const { return m_origin[0]; }
    float OriginY() const { return m_origin[1]; }
    float OriginZ() const { return m_origin[2]; }

    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;

    // The whole degrees of a heading in radians, as the arrows get them
    // (truncated toward zero); none for a heading no map can show.
    static bool HeadingDegrees(float radians, int& degrees);

private:
    CSmallMap* m_pSmallMap = nullptr;
    CBigMap* m_pBigMap = nullptr;
    float m_origin[3] = {0, 0, 0};
};
