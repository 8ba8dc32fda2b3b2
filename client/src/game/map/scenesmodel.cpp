/*
 * Picks the next idle action at random when the running one has ended, then restarts the animation
 * control for a single loop, so that each play ends and asks again.
 */
#include "game/map/scenesmodel.h"

#include <cstdlib>

#include "lm3danictrl.h"

const script::MemberTable& SceneSModel::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<SceneSModel, LM3D_SkinModel>({});
    return t;
}

SceneSModel::SceneSModel() = default;

SceneSModel::~SceneSModel() = default;

void SceneSModel::OnAniLoopsEnd()
{
    const std::string& next = (std::rand() % 2 == 0) ? action2Path : action1Path;
    set_ActPart(0, next.c_str());
    if (LM3D_AniCtrl* ctrl = get_AniCtrl())
    {
        ctrl->Reset();
        ctrl->set_Loopes(1);
        ctrl->Start();
    }
}
