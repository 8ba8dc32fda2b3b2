#pragma once
// The move step: walks the NPC to a goal node by node along a route from
// the path worker. For each node it waits until the do-action component is
// ready, may first face the node through the face step, then keeps the
// move act playing and steers the body toward the node through the turn
// controller until the node counts as reached. A goal that moves 3.0 or
// more from where it was planned makes the step plan again.
//
// The plan executor owns one and drives it one slice per tick; the step
// drives the do-action component and the face step from inside its own
// body. It reports to the context's event listener: 0 started, 1000 set
// out toward a node, 2 a node reached, 4 ended with the route done, 1
// ended. The path query is the only thing it hands to another thread, as a
// request id it polls once per tick.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "executor/actiontask.h"
#include "executor/targetpos.h"

class AIConfig;
class AIFaceToPos5;
class IFindWay;

// How a node ends; answered or thrown inside the body and caught there.
enum AIMovToPos5RunException : int32_t
{
    kMovNodeDone = 0,  // the node is reached
    kMovTimeOut = 1,   // the time limit ran out
    kMovNoAct = 2,     // no move act
    kMovNoActProp = 3, // the move act has no record with a positive step length
    kMovNextNode = 4,  // (not thrown) on to the next node
    kMovBroken = 5,    // the do-action component's act was broken off
    kMovBlocked = 6,   // a collision while walking without a found path
    kMovGoalMoved = 7, // the goal moved 3.0 or more since planning
    kMovStop = 8,      // windDown
    kMovWalkedOn = 9,  // (not thrown) a slice without the task walked on to the next node
    kMovNotInit = 100, // no state machine, model, pose, do-action component or target
    kMovNoRoute = 101, // a route of fewer than two points
};

class AIMovToPos5 : public IAIAction5Base
{
public:
    AIMovToPos5();
    ~AIMovToPos5() override;

    void Act_Run() override;
    // One slice. While the body walks toward a node, a slice that finds
    // nothing to change course for (no time-out or stop, the goal where it
    // was planned, the node not reached, no collision, the walking act
    // unchanged) takes the walk's look here, without switching into the
    // task: it runs the do-action component's slice and steers.
    void RunSlice() override;
    // A new goal: the next slice starts the body afresh.
    virtual void SetTarget(TargetPos* where);
    // 0 or less: no limit.
    virtual void SetTimeOut(int32_t ms) { timeLimit = ms; }
    virtual void SetFindWay(IFindWay* way) { findWay = way; }
    virtual void SetAllowFace(uint8_t allow) { allowFace = allow; }
    virtual void SetArriveRadius(float radius) { arriveRadius = radius; }
    // 0 or less: the step chooses by the NPC's movement class and emergency.
    virtual void SetMoveAct(int32_t act) { moveAct = act; }
    virtual void SetRush(uint8_t value) { rush = value; }
    // The act to walk with; -1 when none fits.
    virtual int32_t GetMoveAct();
    // Asks the path worker for the route from the body to the goal and
    // polls it (yielding); a straight line without a path. A copy goes to
    // the context's route for the debug drawing.
    virtual void BuildRoute();
    // Turns toward the point through the face step, yielding until it ends.
    virtual void FaceTo(const D3DXVECTOR3& point);

    // One yield, counted into elapsed; throws the time-out or the stop.
    int32_t YieldStep();
    // Whether route node i counts as reached: level with it or past it along
    // its leg, or within the node radius (the arrive radius for the last).
    bool NodeReached(int i) const;
    // Walks to route node i and answers how the walk ended; what a yield or
    // a turn on the way raises (a time-out, a stop, a broken-off act) is
    // thrown. kMovNextNode when there is no such node.
    AIMovToPos5RunException RushToNode(int i);
    // The turn from the NPC's facing toward the point, not wrapped.
    float HeadingError(const D3DXVECTOR3& point) const;

    IDoAct* doAct = nullptr;      // the executor's; not owned
    AIFaceToPos5* face = nullptr; // the executor's; not owned
    float arriveRadius = 0.1f;
    TargetPos* target = nullptr; // not owned
    // The goal when the route was last planned.
    D3DXVECTOR3 plannedGoal{0, 0, 0};
    int32_t moveAct = 0;
    IFindWay* findWay = nullptr; // kept for the executor; the walk does not read it
    int32_t timeLimit = 0;
    int32_t elapsed = 0;
    uint8_t allowFace = 1;
    uint8_t rush = 0; // kept for the executor; the walk does not read it
    std::vector<D3DXVECTOR3> route;
    float nodeRadius = 1.0f;
    // The emergency value the walking act was last chosen for.
    float actEmergency = 0.0f;

protected:
    D3DXVECTOR3 BodyPos() const;
    AIConfig* Config() const;

private:
    // The waits that yield once per slice, for the slices WalkQuietly takes
    // in their place: the do-action component getting ready (before a node,
    // steering, and before a rush), the face step turning, the rush toward
    // a node.
    enum class Poll : uint8_t
    {
        kNone,
        kDoActReady,
        kReadyNode,
        kFace,
        kRush,
    };
    // Where the wait stood when it yielded.
    struct Walk
    {
        Poll poll = Poll::kNone;
        int i = 0;
        D3DXVECTOR3 node{0, 0, 0};
        int32_t act = 0;
        int lastState = -1;
        bool moving = false;
        uint32_t t0 = 0;     // the clock at the yield (or the last quiet slice)
        uint32_t resets = 0; // the task's reset count at the yield
        bool broken = false; // a quiet slice found the act broken off
        // A quiet slice found node i - 1 reached and went on to the wait
        // before node i: the task, still at the rush's yield, takes up
        // that wait after its yield.
        bool walkedOn = false;
    };
    bool WalkQuietly();
    // From the rush toward node w.i, reached, to the wait before the next
    // node, as the task goes there; false (nothing done) where the task
    // has more to do or lines to write.
    bool WalkOnQuietly();
    // The wait for the do-action component before node i, taking the nodes
    // reached meanwhile; true when that ends the route. Resumed, it goes
    // on after its yield.
    bool WaitReady(int& i, D3DXVECTOR3& aim, bool moving, bool& done, bool resumed);
    // YieldStep's part after the yield.
    int32_t AfterYield();
    Walk m_walk;

    void Event(int32_t code);
    void Steer(const D3DXVECTOR3& aim);
    bool Bound() const;

    bool m_debug = false;
    // Counts this body's yields, so that planning again never spins
    // without one.
    uint64_t m_yields = 0;
    // The point the face step turns toward; outlives an abandoned turn.
    TargetPos m_faceTarget;
};
