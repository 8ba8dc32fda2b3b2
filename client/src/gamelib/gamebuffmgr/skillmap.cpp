// The map a skill manager's body stands on, as the use check asks it: the
// only part of the skill manager that needs the world's maps.
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "skillbuffmgr.h"

bool CSkillBuffMgr::MapTypeOf(Item* body, int& type)
{
    LogicMap* map = GetItemLogicMap(body);
    if (!map)
        return false;
    type = map->GetMapType();
    return true;
}
