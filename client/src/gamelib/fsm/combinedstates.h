#pragma once
// The combined state classes (CLASS_NAME 5 to 8 and 10 to 16): one state that,
// for example, turns, moves and attacks. Each joins two to four of the
// behaviour parts (attack A, move M, process P, rotate R) over their one
// shared KsStateBase, in the order its name lists, and fixes, for every
// operation the parts override, which parts' versions run and in which
// order.
//
// The compositions are the designers' tables' contract and stay as they are
// where they look odd: where two parts' versions each include the base step,
// the base step runs twice (classes 13 to 16 read their row twice and so
// fire every stateeffdef script twice; classes 6, 8 and 11 to 16 run the
// base switch-away twice); classes 15 and 16 never run their attack part;
// classes 14 and 16 never read their rotate rows; classes 5, 7, 8, 10, 11
// and 12 read their move and rotate rows with the row, before the state is
// entered, and class 11 reads its rotate rows again at the first update.
//
// Operations a class does not list are the base's (PlayStateAct among them:
// the combined classes with an attack part read their windows with the row).
#include "attackstate.h"
#include "ksmovestate.h"
#include "ksprcstate.h"
#include "ksrotestate.h"

// 5: A, M.
class att_move_state : public AttackState, public KsMoveState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void PlayStateAct() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 6: A, P.
class att_prc_state : public AttackState, public KsPrcState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void PlayStateAct() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 7: M, P.
class move_prc_state : public KsMoveState, public KsPrcState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 8: A, M, P.
class att_move_prc_state : public AttackState, public KsMoveState, public KsPrcState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void PlayStateAct() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 10: R, M.
class rote_move_state : public KsRoteState, public KsMoveState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 11: R, A.
class rote_att_state : public KsRoteState, public AttackState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void PlayStateAct() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 12: R, A, M.
class rote_move_att_state : public KsRoteState, public AttackState, public KsMoveState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void PlayStateAct() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 13: P, R.
class rote_prc_state : public KsPrcState, public KsRoteState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 14: P, R, M.
class rote_move_prc_state : public KsPrcState, public KsRoteState, public KsMoveState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 15: P, R, A (the attack part never runs).
class rote_att_prc_state : public KsPrcState, public KsRoteState, public AttackState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void PlayStateAct() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};

// 16: P, R, A, M (the attack part never runs).
class rote_move_att_prc_state : public KsPrcState, public KsRoteState, public AttackState, public KsMoveState
{
public:
    void Update(int32_t frameMs) override;
    void ReadStateData() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    void PlayStateAct() override;
    void SetupOffsets() override;
    float GetTimes(int32_t* start, int32_t* end) override;
    void SetStateParamF(float value) override;
};
