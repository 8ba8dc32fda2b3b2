#pragma once
// Flocks: NPCs that move together behind a leader and keep apart.
//
// FlockMgr ("FlockMgr") is one flock: the leader's published position,
// heading and speed, and every 200 ms a separation push for each member
// whose circle overlaps another's. FlockUnit is one member's data; its
// ChooseMove picks the heading and move choice towards the flock's target.
// Script_FlockUnit ("FlockUnit") is a template a script sets up and hands to
// a brain, which copies it into a unit of its own.
//
// Headings are ground-direction angles from +x towards +z: forward is
// (cos a, 0, sin a).
#include <cstdint>
#include <vector>

#include "aimath.h"
#include "item.h"
#include "objptr.h"
#include "scrivomembers.h"

class FlockMgr;

// True once per interval of elapsed time; the overshoot is dropped.
class IntervalTimer
{
public:
    explicit IntervalTimer(int32_t interval = 0) : m_remaining(interval), m_interval(interval) {}
    // False while the interval is below 1.
    bool Tick(int32_t elapsed);
    int32_t Remaining() const { return m_remaining; }
    int32_t Interval() const { return m_interval; }

private:
    int32_t m_remaining;
    int32_t m_interval;
};

struct FlockPoint
{
    float x = 0, y = 0, z = 0;
};

// The move a unit chose: a move choice (0, 1, 2) and the heading.
struct FlockMove
{
    int32_t choice = 0;
    float heading = 0;
};

class FlockUnit
{
public:
    static constexpr int kMoves = 3;
    static constexpr int kSectors = 4;

    FlockUnit() = default;
    // A copy takes every value, the flock included (without joining it).
    FlockUnit(const FlockUnit& other);
    FlockUnit& operator=(const FlockUnit& other);
    // Leaves its flock.
    virtual ~FlockUnit();

    // The best of 180 headings around the current one by 3 move choices
    // towards target: the goal (shifted by the leader's lead) and the
    // separation push pull, the move and turn costs hold back. Ties keep
    // the earlier candidate. When nothing scores above -10000: choice 0
    // and the current heading.
    FlockMove ChooseMove(const FlockPoint& target) const;

    // The longest step of one formation move.
    static constexpr float kMaxStep = 6.0f;
    // How far the unit walks along the chosen heading: nothing for a move
    // choice without speed; otherwise up to the point of the heading that
    // keeps standOff from the target, and at most kMaxStep.
    float StepLength(const FlockMove& move, const FlockPoint& target, float standOff) const;
    // The length, at most the one given, of a step along the heading whose
    // way keeps two fifths more than both radii between this unit and every
    // other of its flock: their positions and the rest of the steps they are
    // taking. A unit already closer may only step without coming closer.
    float ClearStep(float heading, float length) const;

    // The flock while it lives, else null.
    FlockMgr* Flock() const { return flock.Get(); }
    void SetFlock(FlockMgr* mgr);

    int32_t unitId = 0;
    float radius = 1.0f;
    float speed[kMoves] = {0.0f, 1.5f, 3.0f};
    float turnCost[kSectors] = {0.0f, 0.5f, 11.0f, 39.0f};
    float moveCost[kMoves] = {0.0f, 0.25f, 1.0f};
    int32_t moveAction[kMoves] = {1, 1, 1};
    FlockPoint push;
    int32_t pushCount = 0;
    FlockPoint position;
    float heading = 0;
    // Where the unit's current formation step ends; its position while it
    // takes none (the brain writes both).
    FlockPoint stepEnd;
    bool following = true;
    // Weak: a flock destroyed first leaves the unit flockless.
    IObjPtrT<FlockMgr> flock;
};

class FlockMgr : public Item
{
    LUMO_SCRIPT_CLASS(FlockMgr, "FlockMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(FlockMgr, Item)

public:
    static constexpr int32_t kSeparationMs = 200;

    FlockMgr() = default;
    ~FlockMgr() override;

    // Appends the unit (no duplicate test).
    void AddUnit(FlockUnit* unit);
    // The last unit takes its place; nothing when it is not listed.
    void RemoveUnit(FlockUnit* unit);
    // The leader's position (the unit id is not used).
    FlockPoint GetTarget(int32_t unitId) const;
    // The listed unit whose id is the leader id, or null.
    const FlockUnit* Leader() const;
    // The leader's brain publishes these on its updates.
    void Publish(const FlockPoint& position, float heading, float speed);

    // The separation, once per 200 ms of the item's clock.
    void OnUpdate(unsigned long updateCount) override;
    // Lets the units go: they read as flockless from now on.
    bool OnDelete() override;

    const std::vector<FlockUnit*>& Units() const { return m_units; }
    // What the units' weak references link to.
    IBeRefObject* RefPart() { return &m_ref; }
    const IntervalTimer& Timer() const { return m_timer; }

    int32_t flockId = 0;
    int32_t leaderId = 0;
    // Zero until the leader publishes.
    FlockPoint leaderPosition;
    float leaderHeading = 0;
    float leaderSpeed = 0;

private:
    void Separate();

    std::vector<FlockUnit*> m_units;
    IBeRefObject m_ref;
    IntervalTimer m_timer{kSeparationMs};
    DeltaClock m_clock;
};

class Script_FlockUnit : public Item, public FlockUnit
{
    LUMO_SCRIPT_CLASS(Script_FlockUnit, "Script_FlockUnit", Item, Item)
    SCRIVO_MEMBER_TABLE(Script_FlockUnit, Item)

public:
    Script_FlockUnit() = default;
    ~Script_FlockUnit() override;
};
