#pragma once
// The NPC's do-action component: makes the character's state machine play
// queued acts one after another and waits for each to end before the next.
// Before a request it may play up to two transition acts of the act
// configuration's link table; before each act it may test the way ahead
// and wait for a running act to finish. The plan executor owns one and
// hands it to the face and move steps as their IDoAct.
//
// Phases a driver reads after each slice: 0 requests queued, 1 the way
// ahead is blocked (one slice), 3 the running act was broken off (one
// slice), 4 waiting or all done, 6 one request done (one slice).
#include <cstdint>
#include <list>

#include "executor/actiontask.h"

class AIConfig;
class FsmInterface;
class AIData2;

// Why a body of the do-action component gives up; thrown and caught in its
// task only.
enum DoActExcept : int32_t
{
    kDoActNotInit = 0, // no state machine or no model in the context
    kDoActBreak = 1,   // the act's state was left before its end
    kDoActFailed = 2,  // the act's state never showed
};

struct DoActRequest
{
    int32_t actId = 0;
    uint8_t started = 0;  // taken up by the task; DropPending keeps it
    uint8_t bySwitch = 0; // a direct state switch instead of the AI input
    float stateParam = 1.0f;
    float turnScale = 1.0f;
    int32_t wantMs = 0; // the wanted time; only the last repetition has one
};

class AIDoAct5 : public IDoAct
{
public:
    AIDoAct5();
    ~AIDoAct5() override;

    void Act_Run() override;
    // One slice. A slice in which the running act only plays on (the wait
    // for its end would look and yield again), and the slice after the last
    // request is done, are answered here, without switching into the task.
    void RunSlice() override;
    void Reset() override;
    bool WaitingForActEnd() const override { return m_quiet.armed; }
    bool QuietSlice() override;

    void QueueActs(int32_t actId, int32_t count, float stateParam, float turnScale) override;
    void DropPending() override;
    void StopCurrentState() override;
    int32_t GetPhase() override { return phase; }
    void SetMode(int32_t value) override { mode = value; }
    int32_t GetLastActMs() override { return lastActMs; }
    // Repetitions of the act that fill the wanted time; the last carries
    // what is left of it. An act without a positive duration queues nothing.
    virtual void QueueActForTime(int32_t actId, int32_t wantMs, bool bySwitch, float stateParam,
                                 float turnScale);

    // Where a request started without the task stands (QuietStart): the
    // task, when it has to take the request up, goes on from there.
    enum class Outside : uint8_t
    {
        kNone,
        kShowing, // the input is sent; the state has not shown yet
        kWaiting, // in the wait for the act's end (m_quiet holds its look)
        kEnded,   // the act has ended (QuietActEnd); the request is still queued
        kNext,    // the request is done and off; the run goes on with the next
    };

    // Plays one request (the task's own), or goes on with the front
    // request from where a slice without the task left it (reads: the
    // reads of the state it made while kShowing).
    void DoAct(DoActRequest request, Outside from = Outside::kNone, int reads = 0);
    // Waits for the running act to end (the task's own); resumed, it goes
    // on from the look the quiet slices kept.
    void WaitAActEnd(bool early, bool resumed = false);

    std::list<DoActRequest> queue;
    // Tests the way ahead before each act. Off: nothing switches it on yet.
    uint8_t clearanceCheck = 0;
    // After a blocked report: 0 or 1 go on busy, others stay failed.
    int32_t mode = 0;
    int32_t phase = 0;
    uint32_t actStartClock = 0;
    int32_t lastActMs = 0;
    int32_t m_nWantActTm = 0;
    int32_t lastAct = 1;
    int32_t m_nStopAct = 1;

private:
    // What the wait for an act's end left when it yielded with nothing
    // happening: the state it watches and the progress it saw last.
    struct QuietWait
    {
        bool armed = false;
        FsmInterface* fsm = nullptr;
        AIData2* data = nullptr;
        int32_t state = 0;
        float progress = 0.0f;
        uint32_t resets = 0;
        // The wait for the end of a request's own act (not a link act's).
        bool request = false;
    };
    QuietWait m_quiet;
    // The act of the request being played, while DoAct plays it (not its
    // link acts).
    int32_t m_requestAct = -1;
    bool m_playingRequest = false;
    // A slice without the task saw the request's act end (QuietActEnd):
    // the body, still at the wait's yield, goes on from the slice after
    // phase 6.
    bool m_actEndedOutside = false;
    // The slice that ends the wait for the request's act normally, as the
    // task would take it up to phase 6; not while debugging (the task
    // writes the lines).
    bool QuietActEnd();
    // The body waits in the slice after a request is done (phase 6): the
    // next slice only takes the request off and, with none left, ends.
    struct RequestEnd
    {
        bool armed = false;
        uint32_t resets = 0;
    };
    RequestEnd m_end;
    // That slice, without the task; false when more requests wait.
    bool QuietEnd();
    // A run's first slice without the task, from a body at rest, when it
    // only starts the front request: no link act, no early wait, no
    // clearance check, no debug lines. The request then plays on in the
    // quiet slices as the task's would.
    bool QuietStart();
    // The front request's first slice without the task (first: of the
    // run); false, with nothing changed, where the task has to play it.
    bool QuietRequest(bool first);
    struct OutsideRun
    {
        Outside at = Outside::kNone;
        int reads = 0; // kShowing: the reads of the state made so far
    };
    OutsideRun m_outside;
    // Whether the body waits where the quiet slices can answer: suspended
    // in the task, or a request run without it at the given point.
    bool WaitsAt(Outside at) const
    {
        return m_outside.at == at || (m_outside.at == Outside::kNone && Suspended());
    }

    uint32_t Clock() const;
    bool IsIdle(int actId) const;
    AIConfig* Config() const;
    bool Debug() const;
};
