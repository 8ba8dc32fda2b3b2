// ksSelf: quest marks over the map's NPCs, accepted tasks and campaign
// states.
#include "ksself.h"

void ksSelf::ShowIcon() {}

void ksSelf::InceptTaskOK(int taskId)
{
    (void)taskId;
}

void ksSelf::CampaignChg(int campaignId, int state)
{
    (void)campaignId;
    (void)state;
}

std::vector<std::pair<int, int>>& ksSelf::CampaignStates()
{
    static std::vector<std::pair<int, int>> states;
    return states;
}

int ksSelf::CampaignState(int campaignId)
{
    for (const auto& [id, state] : CampaignStates())
        if (id == campaignId)
            return state;
    return 0;
}

int ksSelf::GetNpcObjId(int userId)
{
    (void)userId;
    return -1;
}

bool ksSelf::IsNpcObject(Item* item)
{
    return item && item->getObjectType() == 3;
}
