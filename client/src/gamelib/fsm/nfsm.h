#pragma once
// NFsm ("KsSimFsm"): the light state machine of characters that no
// player's input drives, other players replayed from their recorded
// commands above all. It makes no state objects: it holds the current
// statedef row itself, plays the row's act on the character's "Action",
// runs the act's frame from its own clock and, at the end of the state's
// duration, moves on to the successor the row names (column 9; 1 when it
// names none). The command player switches its states, moves the model
// towards a point at a fixed speed and asks whether it may go idle. Every
// fifth tick the big map ("BigMap" of the window) hears the character's
// position and heading.
//
// To other components it answers the state machine's interface with fixed
// values that change nothing. That interface is a part of its own: its
// SwitchState answers true and does nothing, while the machine's own
// SwitchState (the command player's) switches.
//
// A state index without a statedef row is never entered: the current state
// and row stay as they were. Main thread only.
#include <cstdint>
#include <string>

#include "fsminterface.h"
#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class LM3D_Movable;

class NFsm : public Item
{
    LUMO_SCRIPT_CLASS(NFsm, "NFsm", Item, Item)
    SCRIVO_MEMBER_TABLE(NFsm, Item)

public:
    static constexpr float kMoveSpeed = 0.00384f; // distance units per ms
    static constexpr float kShortestMove = 0.1f;
    static constexpr float kGroundLift = 0.3f; // of the ground attachments while moving
    static constexpr int32_t kRunState = 70;
    static constexpr int32_t kStandbyState = 93;
    static constexpr int32_t kStallState = 291;
    // The child index a named machine takes in its character.
    static constexpr int kChildIndex = 2;

    NFsm();
    ~NFsm() override;

    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;
    int QueryInterface2(uint64_t id, void** out) override;

    // "SETBODYID": the role's statedef database and its first state. False
    // (after a trace) when the role has no rolescp row.
    bool SetBodyId(int32_t roleId);
    // "SetMyDbname": the database, the action, the initial state entered.
    void SetMyDbname(const char* name);

    // The row of the index becomes the current one (the previous index is
    // kept); false, changing nothing, without a row.
    bool LoadState(int32_t index);
    // Plays the current row's act; an enter time of 0 is the game time now.
    void EnterState(int64_t enterTime);
    // Switches to the state; a repeat of 93, 70 or 95 is ignored, a repeat
    // of any other state restarts it.
    void SwitchState(int32_t index);
    // The successor of the current row (1 when it names none) is entered.
    void NextState();
    // Starts a move of the model to the point (ground plane); false when it
    // is nearer than 0.1.
    bool ExecMoveCmd(float x, float y, float z);
    // Advances the move by t ms; true once the target is passed (the model
    // then stays where it is).
    bool MoveStep(float t);
    // True when another state is current, or when this one has been for
    // longer than its duration since the last switch (counted again from
    // now).
    bool IsStateDone(int32_t index);
    // False in a state above 290 whose row has column 12 set.
    bool CanIdle();

    int32_t GetCurState() const { return m_curState; }
    int32_t PreviousState() const { return m_prevState; }
    int32_t InitialState() const { return m_initState; }
    int32_t Duration() const { return m_duration; }
    float Elapsed() const { return m_elapsed; }
    bool Moving() const { return m_moving != 0; }
    int32_t RoleId() const { return m_roleId; }
    const std::string& DbName() const { return m_dbName; }
    TBDATA::CDBRow& CurRow() { return *m_row; }
    Item* Action() const { return m_action.get(); }

private:
    // The fixed answers of the state machine's interface.
    class Answers : public FsmInterface
    {
    public:
        void SyncPosIp(float, float, float) override {}
        void SyncPosEx(const float*, float, float, float) override {}
        void SendAIEvent(const char*) override {}
        void ClearPosUpOff() override {}
        void ClearPosPlanOff() override {}
        int IFSM_GetNexAct(int) override { return 0; }
        void SetStateParamF(float) override {}
        void Reserved28() override {}
        void Reserved29() override {}
        void SetStateValueD(uint8_t) override {}
    };

    void Initialise();
    LM3D_Movable* Model() const;
    void GroundPos(float x, float y, float z);
    bool OpenState(TBDATA::CDBRow& row, int32_t index) const;

    int32_t m_roleId = 0;
    int32_t m_initState = 1;
    int32_t m_curState = 0;
    int32_t m_prevState = 0;
    int32_t m_duration = 0;
    int64_t m_enterTime = 0;
    int64_t m_switchTime = 0;
    int64_t m_lastFrameTime = -1;
    float m_elapsed = 0;
    int64_t m_lastTick = 0;
    std::string m_dbName;
    xref<TBDATA::CDBRow> m_row;
    script::VREFT<Item> m_action;
    float m_moveDir[2] = {0, 0};
    float m_moveTarget[3] = {0, 0, 0};
    float m_moveStart[3] = {0, 0, 0};
    int32_t m_moving = 0;
    script::VREFT<Item> m_bigMap;
    Answers m_answers;
};
