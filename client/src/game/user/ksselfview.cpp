// ksSelf: tips, the death interface and watching a teammate's battle.
#include "ksself.h"

void ksSelf::ShowTipById(int tipId)
{
    (void)tipId;
}

void ksSelf::ShowTipByIdText(int tipId, const char* text)
{
    (void)tipId;
    (void)text;
}

void ksSelf::DeadUi(int reason)
{
    (void)reason;
}

void ksSelf::ViewBattle() {}

Item* ksSelf::ViewBattleSort(const std::vector<int>& teammateIds, int* roleId)
{
    (void)teammateIds;
    if (roleId)
        *roleId = 0;
    return nullptr;
}

void ksSelf::ResetVBCam() {}
