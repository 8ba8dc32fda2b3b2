/*
 * Turns an NPC by a given angle in small steps while an act plays. The angle still to turn is
 * measured once at the start and spread evenly over the duration. Each slice turns by the clock
 * time passed since the previous one and then yields, and the last slice closes the gap that is
 * left.
 */
#include "executor/adjrotbyact.h"

#include "actioninterface.h"
#include "aimath.h"
#include "fsminterface.h"
#include "iobjposemgr.h"
#include "kitlog.h"
#include "posmgrinterface.h"
#include "taskthread.h"

AdjRotByAct::AdjRotByAct()
{
    context = nullptr;
}

AdjRotByAct::~AdjRotByAct()
{
    CloseTask();
}

void AdjRotByAct::Set(int32_t act, float facing, int32_t ms)
{
    actId = act;
    targetFacing = facing;
    durationMs = ms;
}

void AdjRotByAct::Act_Run()
{
    SetTaskThreadName("AdjRotByAct::Act_Run");
    status = kStarted;
    try
    {
        if (!context || !context->fsm || !context->action)
            throw kAdjRotNotInit;
        AIData2* data = context->aiData;
        // Lets the do-action component start its next act without waiting for the running one to
        // end.
        if (data)
            data->nextActAtOnce = 1;
        auto facing = [this]() { return FacingYaw(*context); };
        auto turn = [this](float rad)
        {
            if (context->posMgr)
                context->posMgr->AiRote(rad);
        };
        auto clock = [data]() { return data ? data->clock : 0u; };

        const float difference = NormalizeAngle(targetFacing - facing());
        Log("ADJROT:dang=%f", difference);
        // Without a duration the whole turn happens in this slice, and the act is not started.
        if (durationMs <= 0)
        {
            if (difference != 0.0f)
                turn(difference);
            status = kFinished;
            return;
        }
        // Radians per millisecond: 1.5 radians over 500 ms give 0.003, so a slice 100 ms after the
        // last turns 0.3.
        const float rate = difference / static_cast<float>(durationMs);
        if (context->fsm->GetStateValueA() != actId)
        {
            FsmAiInput input;
            input.index = actId;
            input.turnScale = 1.0f;
            input.stateParam = 1.0f;
            context->fsm->Ai_Input(&input);
        }
        const uint32_t start = clock();
        uint32_t last = start;
        while (true)
        {
            const int32_t elapsed = static_cast<int32_t>(clock() - start);
            if (elapsed > durationMs)
            {
                // Measured from the real facing, not from the sum of the steps, so rounding and
                // turns made by others meanwhile are corrected too.
                const float remaining = NormalizeAngle(targetFacing - facing());
                if (remaining != 0.0f)
                    turn(remaining);
                break;
            }
            const int32_t step = static_cast<int32_t>(clock() - last);
            last = clock();
            if (step > 0)
                turn(static_cast<float>(step) * rate);
            YieldThread();
        }
        status = kFinished;
    }
    catch (AdjRotExcept)
    {
        // An unbound body fails its step instead of being run again on
        // every slice.
        status = kFailed;
    }
}
