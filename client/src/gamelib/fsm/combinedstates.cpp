// The combined state classes: each operation as the sequence of its parts'
// versions (a part's version of an operation includes the base step where
// the part's own class runs it).
#include "combinedstates.h"

// ---- 5: A, M ----
void att_move_state::Update(int32_t frameMs)
{
    // The qualified name switches off virtual dispatch, so AttackState's version runs as it
    // stands. A plain Update(frameMs) would call this override again without end. The same holds
    // for the other forwarding bodies below.
    AttackState::Update(frameMs);
}
void att_move_state::ReadStateData()
{
    // The base step comes before the part readers. ReadAttackData fills its entries from the
    // state's relations, so keep it behind the base read.
    KsStateBase::ReadStateData();
    ReadAttackData();
    ReadMoveData();
}
void att_move_state::OnStateEnd()
{
    KsStateBase::OnStateEnd();
}
void att_move_state::OnSwitchOther()
{
    // Closes the attack windows that are still open when the state is left by a switch. Going
    // straight to the base here would leave their hit boxes open after the state is gone.
    AttackState::OnSwitchOther();
}
void att_move_state::PlayStateAct()
{
    // Goes past AttackState's version, which reads the windows when the act starts. ReadStateData
    // has already filled them here, so starting the act needs no second read.
    KsStateBase::PlayStateAct();
}
void att_move_state::SetupOffsets()
{
    KsMoveState::SetupOffsets();
}
float att_move_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsMoveState::GetTimes(start, end);
}
void att_move_state::SetStateParamF(float value)
{
    KsStateBase::SetStateParamF(value);
}

// ---- 6: A, P ----
void att_prc_state::Update(int32_t frameMs)
{
    // Runs the steps one by one instead of calling both parts' Update. A part's Update can bring
    // the base step with it, so two of them in a row could advance the shared base twice in one
    // frame.
    KsStateBase::Update(frameMs);
    UpdateAttackBoxes();
    // The process entries run after the windows have been brought up to this frame's elapsed time.
    RunPrcEntries();
}
void att_prc_state::ReadStateData()
{
    KsStateBase::ReadStateData();
    ReadAttackData();
    ReadPrcData();
}
void att_prc_state::OnStateEnd()
{
    KsPrcState::OnStateEnd();
}
void att_prc_state::OnSwitchOther()
{
    // The attack part leaves first, so open hit boxes are closed before the process part does its
    // own leaving work.
    AttackState::OnSwitchOther();
    KsPrcState::OnSwitchOther();
}
void att_prc_state::PlayStateAct()
{
    KsStateBase::PlayStateAct();
}
void att_prc_state::SetupOffsets()
{
    KsStateBase::SetupOffsets();
}
float att_prc_state::GetTimes(int32_t* start, int32_t* end)
{
    // Without a move part the times are the base's. The classes here that join M take
    // KsMoveState's version instead.
    return KsStateBase::GetTimes(start, end);
}
void att_prc_state::SetStateParamF(float value)
{
    KsStateBase::SetStateParamF(value);
}

// ---- 7: M, P ----
void move_prc_state::Update(int32_t frameMs)
{
    // The move part adds no step of its own to the frame. It takes part through ReadMoveData,
    // SetupOffsets and GetTimes.
    KsPrcState::Update(frameMs);
}
void move_prc_state::ReadStateData()
{
    KsStateBase::ReadStateData();
    ReadPrcData();
    ReadMoveData();
}
void move_prc_state::OnStateEnd()
{
    KsPrcState::OnStateEnd();
}
void move_prc_state::OnSwitchOther()
{
    KsPrcState::OnSwitchOther();
}
void move_prc_state::SetupOffsets()
{
    KsMoveState::SetupOffsets();
}
float move_prc_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsMoveState::GetTimes(start, end);
}
void move_prc_state::SetStateParamF(float value)
{
    KsStateBase::SetStateParamF(value);
}

// ---- 8: A, M, P ----
void att_move_prc_state::Update(int32_t frameMs)
{
    // Same split as class 6: one base update, then the attack windows, then the process entries.
    // The move part again has no step here.
    KsStateBase::Update(frameMs);
    UpdateAttackBoxes();
    RunPrcEntries();
}
void att_move_prc_state::ReadStateData()
{
    KsStateBase::ReadStateData();
    ReadAttackData();
    ReadPrcData();
    ReadMoveData();
}
void att_move_prc_state::OnStateEnd()
{
    KsPrcState::OnStateEnd();
}
void att_move_prc_state::OnSwitchOther()
{
    AttackState::OnSwitchOther();
    KsPrcState::OnSwitchOther();
}
void att_move_prc_state::PlayStateAct()
{
    KsStateBase::PlayStateAct();
}
void att_move_prc_state::SetupOffsets()
{
    KsMoveState::SetupOffsets();
}
float att_move_prc_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsMoveState::GetTimes(start, end);
}
void att_move_prc_state::SetStateParamF(float value)
{
    KsStateBase::SetStateParamF(value);
}

// ---- 10: R, M ----
void rote_move_state::Update(int32_t frameMs)
{
    KsStateBase::Update(frameMs);
}
void rote_move_state::ReadStateData()
{
    KsStateBase::ReadStateData();
    // The rotate rows are read before the move rows, and both before SetupOffsets, which in this
    // class reads nothing and relies on these two calls.
    ReadRoteData();
    ReadMoveData();
}
void rote_move_state::OnStateEnd()
{
    KsRoteState::OnStateEnd();
}
void rote_move_state::OnSwitchOther()
{
    KsRoteState::OnSwitchOther();
}
void rote_move_state::SetupOffsets()
{
    // The rows were read with the row; the segments read then stay.
    m_offsetsSetUp = true;
}
float rote_move_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsMoveState::GetTimes(start, end);
}
void rote_move_state::SetStateParamF(float value)
{
    // The float parameter goes to the rotate part in the classes that join R (10 to 16). Classes 5
    // to 8 hand it to the base.
    KsRoteState::SetStateParamF(value);
}

// ---- 11: R, A ----
void rote_att_state::Update(int32_t frameMs)
{
    AttackState::Update(frameMs);
}
void rote_att_state::ReadStateData()
{
    KsStateBase::ReadStateData();
    ReadAttackData();
    ReadRoteData();
}
void rote_att_state::OnStateEnd()
{
    KsRoteState::OnStateEnd();
}
void rote_att_state::OnSwitchOther()
{
    // The rotate part leaves first and the attack windows close after it, the reverse of classes 6
    // and 8, where the attack part goes first.
    KsRoteState::OnSwitchOther();
    AttackState::OnSwitchOther();
}
void rote_att_state::PlayStateAct()
{
    KsStateBase::PlayStateAct();
}
void rote_att_state::SetupOffsets()
{
    // The row-time reading leaves the flag clear: the rows are read again
    // here, at the entered time scale.
    KsRoteState::SetupOffsets();
}
float rote_att_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsStateBase::GetTimes(start, end);
}
void rote_att_state::SetStateParamF(float value)
{
    KsRoteState::SetStateParamF(value);
}

// ---- 12: R, A, M ----
void rote_move_att_state::Update(int32_t frameMs)
{
    AttackState::Update(frameMs);
}
void rote_move_att_state::ReadStateData()
{
    KsStateBase::ReadStateData();
    ReadAttackData();
    ReadRoteData();
    ReadMoveData();
}
void rote_move_att_state::OnStateEnd()
{
    KsRoteState::OnStateEnd();
}
void rote_move_att_state::OnSwitchOther()
{
    KsRoteState::OnSwitchOther();
    AttackState::OnSwitchOther();
}
void rote_move_att_state::PlayStateAct()
{
    KsStateBase::PlayStateAct();
}
void rote_move_att_state::SetupOffsets()
{
    // Only marks the offsets as done, as in class 10. ReadStateData has already read the rotate
    // and move rows, and calling KsRoteState::SetupOffsets here would read the rotate rows again.
    m_offsetsSetUp = true;
}
float rote_move_att_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsMoveState::GetTimes(start, end);
}
void rote_move_att_state::SetStateParamF(float value)
{
    KsRoteState::SetStateParamF(value);
}

// ---- 13: P, R ----
void rote_prc_state::Update(int32_t frameMs)
{
    KsPrcState::Update(frameMs);
}
void rote_prc_state::ReadStateData()
{
    // The process part's whole version runs before the base's, so ReadPrcData is not called by
    // name as in classes 6 to 8. The rotate rows are not read here but in SetupOffsets.
    KsPrcState::ReadStateData();
    KsStateBase::ReadStateData();
}
void rote_prc_state::OnStateEnd()
{
    KsPrcState::OnStateEnd();
    KsRoteState::OnStateEnd();
}
void rote_prc_state::OnSwitchOther()
{
    // The process part leaves before the rotate part, the same order as in OnStateEnd.
    KsPrcState::OnSwitchOther();
    KsRoteState::OnSwitchOther();
}
void rote_prc_state::SetupOffsets()
{
    KsRoteState::SetupOffsets();
}
float rote_prc_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsStateBase::GetTimes(start, end);
}
void rote_prc_state::SetStateParamF(float value)
{
    KsRoteState::SetStateParamF(value);
}

// ---- 14: P, R, M ----
void rote_move_prc_state::Update(int32_t frameMs)
{
    KsPrcState::Update(frameMs);
}
void rote_move_prc_state::ReadStateData()
{
    KsPrcState::ReadStateData();
    KsStateBase::ReadStateData();
}
void rote_move_prc_state::OnStateEnd()
{
    KsPrcState::OnStateEnd();
    KsRoteState::OnStateEnd();
}
void rote_move_prc_state::OnSwitchOther()
{
    KsPrcState::OnSwitchOther();
    KsRoteState::OnSwitchOther();
}
void rote_move_prc_state::SetupOffsets()
{
    // One part alone sets up the offsets. With a move part and no row-time reading it is the move
    // part, in class 16 as well; classes 13 and 15, which have no M, use the rotate part.
    KsMoveState::SetupOffsets();
}
float rote_move_prc_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsMoveState::GetTimes(start, end);
}
void rote_move_prc_state::SetStateParamF(float value)
{
    KsRoteState::SetStateParamF(value);
}

// ---- 15: P, R, A ----
void rote_att_prc_state::Update(int32_t frameMs)
{
    KsPrcState::Update(frameMs);
}
void rote_att_prc_state::ReadStateData()
{
    KsPrcState::ReadStateData();
    KsStateBase::ReadStateData();
}
void rote_att_prc_state::OnStateEnd()
{
    KsPrcState::OnStateEnd();
    KsRoteState::OnStateEnd();
}
void rote_att_prc_state::OnSwitchOther()
{
    // AttackState's version is left out, which fits only because Update never opens a window. The
    // attack hooks belong together: a call to UpdateAttackBoxes added to Update would need the
    // windows read beforehand and AttackState::OnSwitchOther here to close them.
    KsPrcState::OnSwitchOther();
    KsRoteState::OnSwitchOther();
}
void rote_att_prc_state::PlayStateAct()
{
    KsStateBase::PlayStateAct();
}
void rote_att_prc_state::SetupOffsets()
{
    KsRoteState::SetupOffsets();
}
float rote_att_prc_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsStateBase::GetTimes(start, end);
}
void rote_att_prc_state::SetStateParamF(float value)
{
    KsRoteState::SetStateParamF(value);
}

// ---- 16: P, R, A, M ----
void rote_move_att_prc_state::Update(int32_t frameMs)
{
    KsPrcState::Update(frameMs);
}
void rote_move_att_prc_state::ReadStateData()
{
    KsPrcState::ReadStateData();
    KsStateBase::ReadStateData();
}
void rote_move_att_prc_state::OnStateEnd()
{
    KsPrcState::OnStateEnd();
    KsRoteState::OnStateEnd();
}
void rote_move_att_prc_state::OnSwitchOther()
{
    KsPrcState::OnSwitchOther();
    KsRoteState::OnSwitchOther();
}
void rote_move_att_prc_state::PlayStateAct()
{
    // The base version starts the act without reading attack windows, and ReadStateData does not
    // call ReadAttackData either, so Update has no windows to serve.
    KsStateBase::PlayStateAct();
}
void rote_move_att_prc_state::SetupOffsets()
{
    KsMoveState::SetupOffsets();
}
float rote_move_att_prc_state::GetTimes(int32_t* start, int32_t* end)
{
    return KsMoveState::GetTimes(start, end);
}
void rote_move_att_prc_state::SetStateParamF(float value)
{
    KsRoteState::SetStateParamF(value);
}
