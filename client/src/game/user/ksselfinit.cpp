// ksSelf: entering the world. "SelfInit" binds the character to the
// player's rows and tells the map, position manager, sound and camera where
// the player is; "LoadRoleOk" binds the role and hands over to the
// designers' loading scripts.
#include "ksself.h"

void ksSelf::SelfInit(const SelfEntry& entry)
{
    (void)entry;
}

void ksSelf::LoadRoleOk(int first, int roleId)
{
    (void)first;
    (void)roleId;
}

bool ksSelf::SetCamYaw(double yaw)
{
    (void)yaw;
    return false;
}
