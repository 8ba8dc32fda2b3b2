// UserRTMgr: the real-time role tables and the nearest-role search.
#include "userrtmgr.h"

#include "gamestatic/gamestatic.h"

bool UserRTMgr::Init()
{
    return false;
}

int UserRTMgr::GetUserIdByRole(int roleId)
{
    (void)roleId;
    return -1;
}

int UserRTMgr::FindNearest(int roleId, float radius)
{
    (void)roleId;
    (void)radius;
    return -1;
}
