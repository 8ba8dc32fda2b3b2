#pragma once
// Turns the NPC to a facing over a time while the state machine plays an
// act: the act is only started, then the body turns in steps that follow
// the brain clock, and a final correction turns whatever is left once the
// time is over. The plan executor owns one and runs it for its turn steps.
// Ignores windDown; ends with status 1, or 2 when the context has no
// state machine or no model.
#include <cstdint>

#include "executor/actiontask.h"

enum AdjRotExcept : int32_t
{
    kAdjRotNotInit = 0,
};

class AdjRotByAct : public IAIAction5Base
{
public:
    AdjRotByAct();
    ~AdjRotByAct() override;

    // The next run of the body turns to the facing (radians, the NPC's
    // facing: facing offset plus body yaw) over durationMs with the act.
    void Set(int32_t act, float facing, int32_t durationMs);
    void Act_Run() override;

    int32_t actId = 0;
    float targetFacing = 0.0f;
    int32_t durationMs = 0;
};
