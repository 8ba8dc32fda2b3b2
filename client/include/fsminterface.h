#pragma once
// The character state machine's interface: what other items (the model
// pose, the body, the NPC AI, server messages) ask of a character's state
// machine. The state-machine item hands it out through QueryInterface2 with
// FsmInterface::kId. Operations in slot order; those with a body are the
// defaults an implementation may keep, the pure ones every implementation
// gives. Header-only, so that plug-ins include it without linking the game.
#include <cstdint>

#include "tbdata.h"

class KsStateBase;

// What the AI hands to Ai_Input: the state it asks for and the two
// parameters the state is entered with.
struct FsmAiInput
{
    int32_t index = 0;
    float turnScale = 0.0f;
    float stateParam = 0.0f;
};

class FsmInterface
{
public:
    // Low word 0x6727B8E6, high word 0x8E9B7E1E.
    static constexpr uint64_t kId = 0x8E9B7E1E6727B8E6ull;

    // 0: the input direction in degrees (360 and above: no direction);
    // whether the running state takes input now.
    virtual bool SetInputDir(float angle)
    {
        (void)angle;
        return true;
    }
    // 1
    virtual void Reserved1(int) {}
    // 2: matches an input against the running state's input rows.
    virtual bool ProcessDirInput(int inputId)
    {
        (void)inputId;
        return false;
    }
    // 3: the AI asks for a state; true when the switch happened.
    virtual bool Ai_Input(const FsmAiInput* input)
    {
        (void)input;
        return true;
    }
    // 4, 5
    virtual void Reserved4(int) {}
    virtual void Reserved5(int) {}
    // 6: enters the state now with default parameters.
    virtual bool SwitchState(int index)
    {
        (void)index;
        return true;
    }
    // 7: switches unless the running state's level refuses it.
    virtual bool DClearSet(int index)
    {
        (void)index;
        return true;
    }
    // 8: the running state's index.
    virtual int GetStateValueA() { return 0; }
    // 9: the running state's level.
    virtual int GetStateValueB() { return 0; }
    // 10: the game time at which the running state was entered.
    virtual int64_t GetStateTime64() { return 0; }
    // 11: the factor new states are entered with, and whether it applies.
    virtual void SetActBlend(float factor, int on)
    {
        (void)factor;
        (void)on;
    }
    // 12: the current action speed; bone-matrix time offsets are divided by it.
    virtual float GetActBlend() { return 1.0f; }
    // 13: the state entered when the body is bound.
    virtual void SetOwnerValue(int) {}
    // 14
    virtual void Reserved14() {}
    // 15: 1 opens, 0 closes the AI state.
    virtual void OnAIState(uint8_t state) { (void)state; }
    // 16: a new reference to the running state's table row (empty without one).
    virtual xref<TBDATA::CDBRow> GetCurStateRow() { return xref<TBDATA::CDBRow>(); }
    // 17: enters the state at a position.
    virtual void SwitchStateToPos(int index, float x, float y, float z)
    {
        (void)index;
        (void)x;
        (void)y;
        (void)z;
    }
    // 18: moves toward a synchronised position.
    virtual void SyncPosIp(float x, float y, float z) = 0;
    // 19: moves toward pos (three floats) at a speed, within a range, over a time.
    virtual void SyncPosEx(const float* pos, float speed, float range, float time) = 0;
    // 20
    virtual void Reserved20(int, int) {}
    // 21: enters the state keeping the body where it stands.
    virtual void SwitchStateKeepPos(float factor, int index)
    {
        (void)factor;
        (void)index;
    }
    // 22
    virtual void Reserved22(uint8_t) {}
    // 23: hands a named event to the AI.
    virtual void SendAIEvent(const char* name) = 0;
    // 24, 25: clear the position manager's vertical and planar offsets.
    virtual void ClearPosUpOff() = 0;
    virtual void ClearPosPlanOff() = 0;
    // 26: the state that follows the given one, -1 without its row.
    virtual int IFSM_GetNexAct(int index) = 0;
    // 27: the running state's float parameter.
    virtual void SetStateParamF(float value) = 0;
    // 28, 29
    virtual void Reserved28() = 0;
    virtual void Reserved29() = 0;
    // 30: who asked for the running state (0 a reported leave, 1 the AI, 2 other).
    virtual int GetStateValueC() { return 2; }
    // 31
    virtual void Reserved31(uint32_t, uint32_t, uint32_t, uint32_t) {}
    // 32: whether the machine synchronises with the server.
    virtual void SetStateValueD(uint8_t on) = 0;
    // 33: the attack target and the skill state.
    virtual void SetTargetPair(int a, int b)
    {
        (void)a;
        (void)b;
    }
    // 34: slows the running state down for ms by the factor.
    virtual void SlowDown(int ms, float factor)
    {
        (void)ms;
        (void)factor;
    }
    // 35: the running state, or null.
    virtual KsStateBase* GetCurState() { return nullptr; }
    // 36: the running state's progress, 0 to 1; 0 without one.
    virtual float GetCurStateProgress() { return 0.0f; }
    // Whether the NPC's AI may run in this machine (the NPC characters open
    // and close it with the local player's area); no effect by default.
    virtual void SetAIOpen(uint8_t open) { (void)open; }

protected:
    ~FsmInterface() = default;
};
