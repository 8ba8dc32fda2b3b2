#pragma once
// SceneSModel ("SceneSModel"): a skinned model of a map scene that plays
// idle actions without end: action1 once, then after each play a random
// one of its two actions (an odd draw of the C library's rand() takes
// action1, an even one action2; the class seeds nothing). The scene loader
// sets both paths. Main thread only.
#include <string>

#include "lm3dskinmodel.h"

class SceneSModel : public LM3D_SkinModel
{
    LUMO_SCRIPT_CLASS(SceneSModel, "SceneSModel", LM3D_SkinModel, LM3D_SkinModel)
    SCRIVO_MEMBER_TABLE(SceneSModel, LM3D_SkinModel)

public:
    SceneSModel();
    ~SceneSModel() override;

    void OnAniLoopsEnd() override;

    std::string action1Path;
    std::string action2Path;
};
