#pragma once
// The operations of the state machine's interface that every implementation
// must give, as no-ops, for test state machines that answer only a few
// questions themselves.
#include <cstdint>

#include "fsminterface.h"

class FsmInterfaceNoOps : public FsmInterface
{
public:
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return -1; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}
};
