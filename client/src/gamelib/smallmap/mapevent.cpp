// MapEvent: the player's position row to the maps' role and arrows.
#include "mapevent.h"

#include <cstdint>

#include "cbigmap.h"
#include "csmallmap.h"
#include "mappixels.h"
#include "scrivomembers.h"

namespace
{
// Passes changes of the bound row on to whichever owner maps are set. SetArea has to run for the
// current area before positions arrive, because each position is taken relative to the origin it
// stored. No position or heading is kept between changes: each change reads its values afresh from
// the row.
constexpr char kClientDb[] = "k_g_clinet.mdb";
constexpr int kSetRoleOrient = script::idOf("SetRoleOrient");
} // namespace

void MapEvent::SetArea(int areaId)
{
    const int32_t key = areaId;
    TBDATA::CDBRow row(kClientDb, "mapareadef", 3, &key, 0);
    if (!row.IsValid())
        return;
    m_origin[0] = row.GetFloat(4);
    m_origin[1] = row.GetFloat(5);
    m_origin[2] = row.GetFloat(6);
}

bool MapEvent::HeadingDegrees(float radians, int& degrees)
{
    // The single-precision pi the arrows were always turned with.
    const double d = double(radians) * 180.0 / double(3.14159f);
    // Converting a double outside int's range is undefined, so the test comes before the cast.
    // 1.5708 radians gives 90.
    if (!smallmap::Usable(d))
        return false;
    degrees = int(d);
    return true;
}

void MapEvent::OnFieldDataChang(TBDATA::CDBRow* row, int field)
{
    if (!row || (!m_pSmallMap && !m_pBigMap))
        return;
    // x and z are both read whichever column changed, so a change of column 2 alone also places
    // the role again.
    if (field >= 1 && field <= 3)
    {
        const float x = row->GetFloat(1);
        const float z = row->GetFloat(3);
        int degrees = 0;
        // A broken update (not finite, or beyond any map) moves and turns
        // nothing.
        if (!smallmap::Usable(x) || !smallmap::Usable(z) || !HeadingDegrees(row->GetFloat(5), degrees))
            return;
        // With origin x 100 and z 900, a row at x 130, z 850 lands at (30, 50).
        const float px = x - m_origin[0];
        const float py = m_origin[2] - z;
        if (m_pSmallMap)
            m_pSmallMap->PlaceRole(px, py);
        if (m_pBigMap)
        {
            m_pBigMap->RotateRoleArrow(degrees + 180);
            m_pBigMap->PlaceRoleArrow(px, py);
        }
        return;
    }
    if (field >= 4 && field <= 6)
    {
        int degrees = 0;
        if (!HeadingDegrees(row->GetFloat(5), degrees))
            return;
        if (m_pSmallMap)
        {
            script::ARGS args(long(degrees + 180));
            m_pSmallMap->script_callfunc(kSetRoleOrient, args, nullptr);
        }
        if (m_pBigMap)
            m_pBigMap->RotateRoleArrow(degrees + 180);
    }
}
