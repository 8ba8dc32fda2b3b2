#pragma once
// The real-time tables of k_g_server.mdb that describe every role the
// client knows (players and NPCs): usersvp (column 0 user id, column 1 role
// id) and role_pos_rote (column 0 role id, columns 1-3 the position), each
// a copy view. The local player's character asks it for the nearest other
// role. Main thread only.
#include <cstdint>
#include <vector>

#include "k3vector.h"
#include "tbdata.h"

class UserRTMgr
{
public:
    // Binds both tables; true only when both are bound and ready.
    bool Init();
    // Column 0 of the first usersvp row (in row order) whose column 1 is
    // the role id; -1 when none matches or the table is not ready.
    int GetUserIdByRole(int roleId);
    // The role id of the nearest other role strictly inside the radius
    // (ties keep the earlier row); -1 for none, or when the role itself
    // has no position row.
    int FindNearest(int roleId, float radius);

private:
    struct Entry
    {
        int roleId = 0;
        K3Vector3 pos{0, 0, 0};
    };

    TBDATA::CDBTable m_usersvp;
    TBDATA::CDBTable m_posRote;
    bool m_bound = false;
    // Rebuilt on each search; rows that cannot be read keep the entry.
    std::vector<Entry> m_scratch;
};
