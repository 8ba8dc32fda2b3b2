#pragma once
// The face step: turns the NPC toward a (possibly moving) point with the
// turning acts of the state machine, played through the do-action
// component. Each pass picks the candidate act whose turn step comes
// closest to the turn still needed; an act not far from it (the needed
// turn between 0.1 and 1.5 of its step) is played scaled by that share.
// While an act plays the step watches the body's accumulated turn, so it
// stops as soon as the NPC faces the point or has turned past it (the
// point's own movement added). Passes repeat until the NPC faces the point
// within 2 degrees, the time limit runs out, or windDown is set.
//
// The step drives the do-action component from inside its own body: nobody
// else may run that component meanwhile. Every run leaves the component's
// queue empty and windDown clear. A broken-off act leaves status 3, so the
// driver's next slice makes a fresh attempt. The plan executor owns one;
// the move step drives it to face each route node.
#include <cstdint>
#include <vector>

#include "behavior/aiconfig.h"
#include "d3dx9math.h"
#include "executor/actiontask.h"

class FileLogObj;
class ITargetGetPos;

class AIFaceToPos5 : public IAIAction5Base
{
public:
    // How a run ended (kind, code): the body's result, thrown only by
    // CheckProgress.
    struct FaceToPosE
    {
        enum Kind : int32_t
        {
            kNotInit = 0,   // no state machine, model, pose, body or target
            kNoAct = 2,     // no candidate act has a usable turn step
            kBroken = 3,    // the act was broken off: status stays 3
            kDone = 4,      // facing, by the code below
            kTimeOut = 5,   // the time limit ran out after an act
            kTooLittle = 7, // not time enough left for another act
        };
        enum Code : int32_t
        {
            kScaledActDone = 1, // a scaled act finished
            kTotalReached = 2,  // after an act, the turn total within 2 degrees of its target
            kAlignedInAct = 3,  // while an act plays, facing the point
            kPassedAfter = 4,   // after an act, turned past the target or within the closeness
            kPassedInAct = 5,   // while an act plays, turned past the moving target
            kBelowShare = 6,    // the turn left is below the minimum share of the act's step
            kAlreadyFacing = 7, // facing within 2 degrees at the start of a pass
            kWindDown = 8,      // windDown was set
        };
        int32_t kind = -1;
        int32_t code = -1;
    };

    AIFaceToPos5();
    ~AIFaceToPos5() override;

    void Act_Run() override;
    // One slice. While an act of a pass plays, a slice in which the NPC
    // neither faces the point nor has turned past it runs the do-action
    // component's slice here; the task runs only when that slice has
    // something for the pass to act on. A run's first pass, when the
    // do-action component is ready, starts here too, and when it ends
    // with its act (or before it), so does the run.
    void RunSlice() override;
    void Reset() override;
    // A new point to face: the next slice starts the body afresh.
    virtual void Start(ITargetGetPos* where);
    // The plan executor's configuration; the third value is not used. A
    // time limit of 0 or less is no limit.
    void Setup(ITargetGetPos* where, int32_t timeLimitMs, float unused, float closenessRad);
    // The candidate acts and a copy of each one's behaviour record (act id
    // -1 when the configuration has none).
    void SetActs(const std::vector<int32_t>& actIds);
    // The index of the record whose turn step is nearest the wanted turn
    // (taken the other way round for an act turning the other way); -1 when
    // none has a turn step.
    int ClosestAct(float turn) const;
    // After a yield inside a pass: throws the ending when the NPC now faces
    // the point or has turned past the moving target.
    void CheckProgress();
    // What CheckProgress finds, changing nothing: the moving target and the
    // wanted facing it would keep, and the ending (kind -1 for none).
    FaceToPosE Progress(float& moving, float& want) const;
    // CheckProgress returning the ending instead of throwing it.
    FaceToPosE TakeProgress();

    IDoAct* doAct = nullptr;         // the executor's; not owned
    ITargetGetPos* target = nullptr; // not owned
    std::vector<int32_t> acts;
    int32_t timeLimit = -1;
    std::vector<BehavProp> actRecords;
    // An act that leaves the NPC this close to its aim ends the step.
    float closeness = 0.1f;
    // The signed turn wanted in the running pass.
    float passTurn = 0.0f;
    const float alignedTolerance = 0.034906585f; // 2 degrees
    const float startTolerance = 0.034906585f;   // 2 degrees
    const float minShare = 0.1f;
    // The body's turn total at which the pass's turn is complete, and the
    // same corrected for the point's movement while the act plays.
    float turnTotalTarget = 0.0f;
    float movingTurnTotalTarget = 0.0f;
    float lastWant = 0.0f;
    // How the last run ended ((-1, -1) before any).
    FaceToPosE lastEnding;

private:
    // The pass's wait for its act, as it yielded: the slices taken without
    // the task (QuietSlice) hand over (handed) once the do-action
    // component's slice reports something.
    struct PassWait
    {
        bool armed = false;
        bool handed = false;
        uint32_t resets = 0; // the task's reset count at the yield
    };
    bool QuietSlice();
    PassWait m_wait;
    // A run taken without the task (QuietStart), from a body at rest: the
    // run as a state machine, each slice doing what the body does from the
    // yield it would wait in to the next (it writes no lines, and nothing
    // in it needs the task). Holds the body's locals.
    struct OutsideRun
    {
        bool active = false;
        uint32_t start = 0;
        int32_t elapsed = 0; // the pass's, from its start
        int32_t measuredActMs = 0;
        int passes = 0;
        bool scaled = false;
        bool done = false;    // the pass's act is over
        bool between = false; // at the yield after a pass
    };
    OutsideRun m_outside;
    // The run's first slice, from a body at rest, when the do-action
    // component is ready and nothing is logged.
    bool QuietStart();
    // A pass from its start to its first yield (next: the pass after one).
    void Pass(bool next);
    // The later slices of a run taken without the task.
    void OutsideSlice();
    void FinishOutside(const FaceToPosE& e);
    // The checks after a pass's act; kind -1 when another pass follows.
    FaceToPosE AfterAct(int32_t elapsed) const;
    // A pass's start: picks and queues the act; the ending when the pass
    // ends the run first (kind -1 when the act is queued).
    FaceToPosE BeginPass(int32_t elapsed, int32_t measuredActMs, bool& scaled, bool debug, bool verbose,
                         FileLogObj& log);
    // A pass's look at the do-action component before its yield, the
    // component's slice run first unless handed; the ending when it ends
    // the run (kind -1 for none); done when the act is over.
    FaceToPosE ActSlice(bool handed, bool& done, int32_t& measuredActMs, bool scaled);
    // What a run does once it has its ending.
    void Finish(const FaceToPosE& e, int passes, bool verbose, bool debug, FileLogObj& log);

    // The facing that looks from the body (or from at) toward the point.
    float WantFrom(const D3DXVECTOR3& at) const;
    float BodyYaw() const;
    float TurnTotal() const;
    bool Bound() const;
};
