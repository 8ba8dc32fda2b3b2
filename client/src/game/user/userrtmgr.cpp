// UserRTMgr: the real-time role tables and the nearest-role search.
#include "userrtmgr.h"

#include "gamestatic/gamestatic.h"

// m_bound is set even when a table is not ready yet; that is why both searches ask IsReady again
// themselves.
bool UserRTMgr::Init()
{
    m_usersvp.SelectAll(CGameStatic::kServerDb, "usersvp");
    m_posRote.SelectAll(CGameStatic::kServerDb, "role_pos_rote");
    m_bound = true;
    return m_usersvp.IsReady() && m_posRote.IsReady();
}

int UserRTMgr::GetUserIdByRole(int roleId)
{
    if (!m_bound || !m_usersvp.IsReady())
        return -1;
    const int rows = m_usersvp.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = m_usersvp.GetRow(i);
        if (row && row->IsValid() && row->GetInt(1) == roleId)
            return row->GetInt(0);
    }
    return -1;
}

int UserRTMgr::FindNearest(int roleId, float radius)
{
    if (!m_bound || !m_posRote.IsReady())
        return -1;
    const int rows = m_posRote.GetRowCount();
    // Sized before the loop, since own points into the vector and a later resize could move it.
    m_scratch.resize(size_t(rows > 0 ? rows : 0));
    const Entry* own = nullptr;
    for (int i = 0; i < rows; ++i)
    {
        Entry& e = m_scratch[size_t(i)];
        xref<TBDATA::CDBRow> row = m_posRote.GetRow(i);
        if (row && row->IsValid())
        {
            e.roleId = row->GetInt(0);
            e.pos = K3Vector3{row->GetFloat(1), row->GetFloat(2), row->GetFloat(3)};
        }
        // The first matching row gives the own position; later rows with the same id are ignored
        // here.
        if (!own && e.roleId == roleId)
            own = &e;
    }
    if (!own)
        return -1;
    // Squared distances are compared, which saves the root. With radius 5 the bound is 25: a role
    // 3 and 4 units off on two axes gives exactly 25 and is not taken.
    float best = radius * radius;
    int result = -1;
    for (const Entry& e : m_scratch)
    {
        // Skips by id, so a second row of the same role is never its own neighbour.
        if (e.roleId == roleId)
            continue;
        const float dx = e.pos.x - own->pos.x;
        const float dy = e.pos.y - own->pos.y;
        const float dz = e.pos.z - own->pos.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best)
        {
            best = d;
            result = e.roleId;
        }
    }
    return result;
}
