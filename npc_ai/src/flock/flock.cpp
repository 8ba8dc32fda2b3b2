// Flocks: the separation pass, the move choice and the script members.
#include "flock.h"

#include <algorithm>
#include <cmath>

namespace
{
using A = script::MemberArgs;
using script::Ret;

FlockPoint sub(const FlockPoint& a, const FlockPoint& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float length(const FlockPoint& p)
{
    // Height counts here, unlike in the segment helpers below, which use x and z only.
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// A zero vector stays zero.
FlockPoint normalised(const FlockPoint& p)
{
    // The exact test against zero prevents a division by zero. ChooseMove relies on the zero
    // result: a unit with no push gets no pull from the away term.
    const float l = length(p);
    if (l == 0.0f)
        return {};
    const float k = 1.0f / l;
    return {p.x * k, p.y * k, p.z * k};
}

float dot(const FlockPoint& a, const FlockPoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Ground-plane distance from p to the segment a-b.
float pointToSegment(const FlockPoint& p, const FlockPoint& a, const FlockPoint& b)
{
    // t is the place of p's projection along a-b, held to the ends. With a (0, 0), b (10, 0) and p
    // (13, 4) in x and z, t is 1.3, held to 1, and the distance is that to b: 5. A segment of no
    // length takes t = 0 and measures to a.
    const float ux = b.x - a.x, uz = b.z - a.z;
    const float len2 = ux * ux + uz * uz;
    const float t = len2 > 0.0f ? std::clamp(((p.x - a.x) * ux + (p.z - a.z) * uz) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(p.x - (a.x + t * ux), p.z - (a.z + t * uz));
}

// Which side of a-b the point c lies on: 1, -1 or 0 on the line.
int side(const FlockPoint& a, const FlockPoint& b, const FlockPoint& c)
{
    // The sign of the ground-plane cross product: with a (0, 0), b (1, 0) and c (0, 1) in x and z
    // it is 1, so the answer is 1.
    const float cross = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    return cross > 0.0f ? 1 : cross < 0.0f ? -1 : 0;
}

// Ground-plane distance between the segments a-b and c-d: 0 where they
// cross, else the nearest of an end to the other segment.
float segmentToSegment(const FlockPoint& a, const FlockPoint& b, const FlockPoint& c, const FlockPoint& d)
{
    // Both products must be negative for a true crossing. Segments that only touch, lie on one
    // line or have no length give a 0 and fall through to the end distances, which are right for
    // those cases too.
    const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    if (s1 * s2 < 0 && s3 * s4 < 0)
        return 0.0f;
    return std::min(std::min(pointToSegment(a, c, d), pointToSegment(b, c, d)),
                    std::min(pointToSegment(c, a, b), pointToSegment(d, a, b)));
}

// The candidates run from -pi in steps of 2 degrees while below pi.
constexpr float kFirstTurn = -3.1415927f;
constexpr float kTurnStep = 0.034906585f;
constexpr float kLastTurn = 3.1415927410125732f;
// The width of one turn sector: ChooseMove divides the size of a turn by it to index turnCost.
constexpr float kQuarterPi = 3.1415927410125732f / 4.0f;
constexpr float kAwayWeight = 0.6f;
constexpr float kGoalWeight = 1.0f;
// The score a candidate must beat to be taken at all.
constexpr float kNone = -10000.0f;
// A step keeps this share of both radii from the others: a walk drifts on
// a little as it turns and stops.
constexpr float kClearShare = 1.4f;

// A call with the wrong number of arguments: the unit's text, CFUN_ERR.
Ret wrongCount(Script_FlockUnit& u, const char* text)
{
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    u.alert("%s", text);
    return Ret::err();
}
} // namespace

// ---- IntervalTimer ----

bool IntervalTimer::Tick(int32_t elapsed)
{
    // An interval of 0 or less switches the timer off.
    if (m_interval < 1)
        return false;
    m_remaining -= elapsed;
    if (m_remaining > 0)
        return false;
    // The remainder starts afresh and overshoot is dropped: with an interval of 100 and 30 left,
    // an elapsed 250 fires once and leaves 100, with no second firing to catch up.
    m_remaining = m_interval;
    return true;
}

// ---- FlockUnit ----

FlockUnit::FlockUnit(const FlockUnit& other)
{
    *this = other;
}

// The copy constructor runs through here as well, so a new field must be added to this list or
// copies will lack it. The flock's unit list is not touched: a copy refers to the same flock but
// is listed only after AddUnit.
FlockUnit& FlockUnit::operator=(const FlockUnit& other)
{
    if (this == &other)
        return *this;
    unitId = other.unitId;
    radius = other.radius;
    std::copy(std::begin(other.speed), std::end(other.speed), speed);
    std::copy(std::begin(other.turnCost), std::end(other.turnCost), turnCost);
    std::copy(std::begin(other.moveCost), std::end(other.moveCost), moveCost);
    std::copy(std::begin(other.moveAction), std::end(other.moveAction), moveAction);
    push = other.push;
    pushCount = other.pushCount;
    position = other.position;
    heading = other.heading;
    stepEnd = other.stepEnd;
    following = other.following;
    SetFlock(other.Flock());
    return *this;
}

// The flock lists units by raw address, so a unit has to leave before its memory goes. Flock()
// reads null once the flock is deleted, and RemoveUnit ignores a unit that was never listed.
FlockUnit::~FlockUnit()
{
    if (FlockMgr* mgr = Flock())
        mgr->RemoveUnit(this);
}

void FlockUnit::SetFlock(FlockMgr* mgr)
{
    // The plain assignment stores the pointer, or empties the reference for null. The one below
    // binds it to the flock's reference part, so that it turns empty with the flock.
    flock = mgr;
    if (mgr)
        flock = mgr->RefPart();
}

// Tries every candidate turn with every move choice and keeps the best score: the step's pull
// towards the goal, plus 0.6 of its pull away from the neighbours, less the move and turn costs.
// With no push, a goal straight ahead, speed 2, move cost 0.5 and no turn cost, the best score is
// about 1.5.
FlockMove FlockUnit::ChooseMove(const FlockPoint& target) const
{
    FlockPoint lead;
    // The leader's velocity is added to the way to the target, so a follower aims ahead of a
    // moving leader and not at the spot it is leaving.
    if (const FlockMgr* mgr = Flock())
        lead = {std::cos(mgr->leaderHeading) * mgr->leaderSpeed, 0.0f,
                std::sin(mgr->leaderHeading) * mgr->leaderSpeed};
    const FlockPoint toTarget = sub(target, position);
    // The height difference takes part in the scaling although steps are flat: an offset of (3, 4,
    // 0) without lead gives a goal x of 0.6, which weakens the pull along the ground.
    const FlockPoint goal = normalised({toTarget.x + lead.x, toTarget.y + lead.y, toTarget.z + lead.z});
    // Only the direction of the push matters here; its size is lost.
    const FlockPoint away = normalised(push);
    float best = kNone;
    FlockMove move{-1, heading};
    for (float a = kFirstTurn; a < kLastTurn; a += kTurnStep)
    {
        const float h = a + heading;
        const float c = std::cos(h), s = std::sin(h);
        // A turn of 100 degrees gives 2.2, so sector 2. The limit is needed for the first
        // candidate, a half turn, which would land one past the last sector.
        const int sector = std::min(int(std::fabs(a) / kQuarterPi), kSectors - 1);
        for (int k = 0; k < kMoves; ++k)
        {
            const FlockPoint step{c * speed[k], 0.0f, s * speed[k]};
            const float cost = moveCost[k] + turnCost[sector];
            const float utility = kAwayWeight * dot(away, step) + kGoalWeight * dot(goal, step);
            const float score = utility * 1.0f - cost * 1.0f;
            // Strictly greater, so among equal scores the one tried first stays.
            if (score > best)
            {
                best = score;
                move = {k, h};
            }
        }
    }
    // No candidate beat kNone, as when the costs are huge. Choice 0 with the present heading keeps
    // the result a valid index.
    if (move.choice < 0)
        return {0, heading};
    return move;
}

// Gives how far to walk along the chosen heading, from 0 to kMaxStep. A target 10 ahead with a
// stand-off of 2 gives 8 before the upper limit; one behind or straight to the side gives 0. The
// speed only decides whether there is a step, not its length.
float FlockUnit::StepLength(const FlockMove& move, const FlockPoint& target, float standOff) const
{
    if (move.choice < 0 || move.choice >= kMoves || !(speed[move.choice] > 0.0f))
        return 0.0f;
    // The target's distance along the heading, less the stand-off.
    const FlockPoint to = sub(target, position);
    const float along = to.x * std::cos(move.heading) + to.z * std::sin(move.heading) - standOff;
    return std::clamp(along, 0.0f, kMaxStep);
}

// Shortens a step so that the unit keeps clear of the others' current steps, each taken as the
// segment from position to stepEnd. Without a flock the length passes unchanged, a negative one as
// 0.
float FlockUnit::ClearStep(float heading, float length) const
{
    const FlockMgr* mgr = Flock();
    if (!mgr || !(length > 0.0f))
        return std::max(length, 0.0f);
    const float c = std::cos(heading), s = std::sin(heading);
    // The least room left to the others along a step of length l; it only
    // shrinks as the step grows.
    auto room = [&](float l)
    {
        const FlockPoint end{position.x + c * l, position.y, position.z + s * l};
        float least = 1e30f;
        // The unit leaves itself out by address, so this must be called on the listed object: a
        // copy would be measured against its own original.
        for (const FlockUnit* u : mgr->Units())
            if (u != this)
                least = std::min(least, segmentToSegment(position, end, u->position, u->stepEnd) -
                                            (radius + u->radius) * kClearShare);
        return least;
    };
    // A unit already too close may still step as long as it comes no
    // closer: away from the others or along them.
    const float least = std::min(0.0f, room(0.0f) - 1e-4f);
    // Two radii of 1 ask for 2.8. At a distance of 5 the floor is 0; at 2.5 the room is already
    // -0.3 and the floor becomes -0.3001, the small margin absorbing rounding.
    if (room(length) >= least)
        return length;
    // Bisection: fits has always passed the test and fails never has. Sixteen halvings narrow a
    // length of 100 to about 0.0015, and returning the lower end keeps the result on the passing
    // side.
    float fits = 0.0f, fails = length;
    for (int i = 0; i < 16; ++i)
    {
        const float mid = 0.5f * (fits + fails);
        (room(mid) >= least ? fits : fails) = mid;
    }
    return fits;
}

// ---- FlockMgr ----

FlockMgr::~FlockMgr()
{
    // Units still listed read as flockless once the reference part goes.
    m_units.clear();
}

// Duplicates are not checked, and RemoveUnit takes out a single entry, so a unit must be added
// once only. The list does not own it.
void FlockMgr::AddUnit(FlockUnit* unit)
{
    if (unit)
        m_units.push_back(unit);
}

void FlockMgr::RemoveUnit(FlockUnit* unit)
{
    auto it = std::find(m_units.begin(), m_units.end(), unit);
    if (it == m_units.end())
        return;
    *it = m_units.back();
    // The last unit has taken the freed place, so removal changes the order and must not happen
    // while the list is being walked.
    m_units.pop_back();
}

// Every unit gets the same point; what spreads the members out is the push from Separate and the
// limit in ClearStep.
FlockPoint FlockMgr::GetTarget(int32_t /*unitId*/) const
{
    return leaderPosition;
}

// If several units share the leader's id, the first in the list wins; null while none has it.
const FlockUnit* FlockMgr::Leader() const
{
    for (const FlockUnit* u : m_units)
        if (u->unitId == leaderId)
            return u;
    return nullptr;
}

// The values stay in force until the next call. The heading is in radians, as ChooseMove takes its
// sine and cosine.
void FlockMgr::Publish(const FlockPoint& position, float heading, float speed)
{
    leaderPosition = position;
    leaderHeading = heading;
    leaderSpeed = speed;
}

void FlockMgr::OnUpdate(unsigned long /*updateCount*/)
{
    // The clock is read on every update, even when the timer does not fire, since it measures from
    // the previous reading.
    const uint32_t now = uint32_t(uint64_t(currentTimeMillis()));
    if (!m_timer.Tick(m_clock.Elapsed(now)))
        return;
    Separate();
}

// Recomputes every unit's push from scratch: clear, add up the share from each overlapping pair,
// then average. The pushes stay as they are until the next pass, and ChooseMove reads them in
// between.
void FlockMgr::Separate()
{
    for (FlockUnit* u : m_units)
    {
        u->push = {};
        u->pushCount = 0;
    }
    const size_t n = m_units.size();
    for (size_t i = 0; i < n; ++i)
    {
        FlockUnit& a = *m_units[i];
        // Starting at i + 1 visits each pair once; both units' shares are written in that one
        // visit.
        for (size_t j = i + 1; j < n; ++j)
        {
            FlockUnit& b = *m_units[j];
            const FlockPoint d = sub(a.position, b.position);
            const FlockPoint dir = normalised(d);
            const float dist = length(d);
            const float reach = a.radius + b.radius;
            if (dist > reach)
                continue;
            const float wa = a.following ? 1.0f : 0.0f;
            const float wb = b.following ? 1.0f : 0.0f;
            // Two units that do not follow are left as they are, which also keeps the division
            // below from being 0 / 0.
            if (wa + wb == 0.0f)
                continue;
            const float overlap = reach - dist;
            // The overlap is shared among the followers. With a reach of 3 and a distance of 2 the
            // overlap is 1: two followers get 0.5 each, while a follower beside a unit that does
            // not follow gets the whole 1.
            const float ka = overlap * wa / (wa + wb);
            const float kb = overlap * wb / (wa + wb);
            // dir points from b to a, hence the plus for a and the minus for b.
            a.push = {a.push.x + dir.x * ka, a.push.y + dir.y * ka, a.push.z + dir.z * ka};
            b.push = {b.push.x - dir.x * kb, b.push.y - dir.y * kb, b.push.z - dir.z * kb};
            ++a.pushCount;
            ++b.pushCount;
        }
    }
    for (FlockUnit* u : m_units)
        if (u->pushCount != 0)
        {
            // The mean, not the sum: two pushes of 0.5 the same way stay 0.5.
            const float k = 1.0f / float(u->pushCount);
            u->push = {u->push.x * k, u->push.y * k, u->push.z * k};
        }
}

bool FlockMgr::OnDelete()
{
    // The list is emptied and the reference part let go before the base deletion, so units that
    // outlive the flock read no flock and do not call RemoveUnit on it.
    m_units.clear();
    m_ref.DelSelf();
    return Item::OnDelete();
}

const script::MemberTable& FlockMgr::scriptMemberTable()
{
    using M = script::Members<FlockMgr>;
    static const script::MemberTable t = script::MemberTable::make<FlockMgr, Item>({
        M::setter("FlockID",
                  [](FlockMgr& f, A& a)
                  {
                      f.flockId = int32_t(a.toLong(0));
                      return true;
                  })
            .doc("(n) the flock's id"),
        M::method("FlockID",
                  [](FlockMgr& f, A& a)
                  {
                      f.flockId = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) the flock's id"),
        M::setter("LeaderID",
                  [](FlockMgr& f, A& a)
                  {
                      f.leaderId = int32_t(a.toLong(0));
                      return true;
                  })
            .doc("(n) the unit id of the leader, whose brain publishes its position"),
        M::method("LeaderID",
                  [](FlockMgr& f, A& a)
                  {
                      f.leaderId = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) the unit id of the leader, whose brain publishes its position"),
        // Accepted for the designers' scripts; members keep apart by their
        // radii and follow one point, whatever these say.
        M::setter("DuiXing", [](FlockMgr&, A&) { return true; }).doc("(…) accepted, no effect"),
        M::method("DuiXing", [](FlockMgr&, A&) { return Ret::ok(); }).doc("(…) accepted, no effect"),
        M::setter("UnitDistance", [](FlockMgr&, A&) { return true; }).doc("(…) accepted, no effect"),
        M::method("UnitDistance", [](FlockMgr&, A&) { return Ret::ok(); }).doc("(…) accepted, no effect"),
    });
    return t;
}

// ---- Script_FlockUnit ----

Script_FlockUnit::~Script_FlockUnit() = default;

namespace
{
// Unwraps the argument and asks it for a flock; null for a missing object or one of another kind,
// which makes SetFlock detach the unit.
FlockMgr* flockOf(A& a)
{
    script::ScriptObject* o = a.object(0);
    if (!o)
        return nullptr;
    script::VREF inner = o->exuviate();
    if (!inner)
        return nullptr;
    script::VREF asked = inner->QueryInterface("FlockMgr");
    return asked ? dynamic_cast<FlockMgr*>(asked.get()) : nullptr;
}
} // namespace

const script::MemberTable& Script_FlockUnit::scriptMemberTable()
{
    using M = script::Members<Script_FlockUnit>;
    using U = Script_FlockUnit;
    static const script::MemberTable t = script::MemberTable::make<Script_FlockUnit, Item>({
        M::setter("radius",
                  [](U& u, A& a)
                  {
                      u.radius = float(a.toDouble(0));
                      return true;
                  })
            .doc("(r) the unit's circle"),
        M::method("radius",
                  [](U& u, A& a)
                  {
                      u.radius = float(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(r) the unit's circle"),
        M::setter("unitid",
                  [](U& u, A& a)
                  {
                      u.unitId = int32_t(a.toLong(0));
                      return true;
                  })
            .doc("(n) the unit's id (the leader's is the flock's leader id)"),
        M::method("unitid",
                  [](U& u, A& a)
                  {
                      u.unitId = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) the unit's id (the leader's is the flock's leader id)"),
        M::setter("following",
                  [](U& u, A& a)
                  {
                      u.following = a.toLong(0) > 0;
                      return true;
                  })
            .doc("(n) above 0: the unit follows and is pushed apart from the others"),
        M::method("following",
                  [](U& u, A& a)
                  {
                      u.following = a.toLong(0) > 0;
                      return Ret::ok();
                  })
            .doc("(n) above 0: the unit follows and is pushed apart from the others"),
        M::setter("flockmgr",
                  [](U& u, A& a)
                  {
                      // Only the reference is set; the script unit itself does not enter the
                      // flock's list.
                      u.SetFlock(flockOf(a));
                      return true;
                  })
            .doc("(flock) the flock the copies join (null when it is no flock)"),
        M::method("flockmgr",
                  [](U& u, A& a)
                  {
                      u.SetFlock(flockOf(a));
                      return Ret::ok();
                  })
            .doc("(flock) the flock the copies join (null when it is no flock)"),
        M::method("movact",
                  [](U& u, A& a)
                  {
                      // The count is checked before anything is written, so a wrong call leaves
                      // the earlier values whole.
                      if (a.count() != 3)
                          return wrongCount(u, "ai E:kxkck");
                      for (int i = 0; i < 3; ++i)
                          u.moveAction[i] = int32_t(a.toLong(i));
                      return Ret::ok();
                  })
            .doc("(a0, a1, a2) the action value of each move choice"),
        M::method("actvel",
                  [](U& u, A& a)
                  {
                      if (a.count() != 3)
                          return wrongCount(u, "ai E:cdes");
                      // The index is the move choice: speed, moveCost and moveAction must be given
                      // in the same order, since ChooseMove returns one index for all three.
                      for (int i = 0; i < 3; ++i)
                          u.speed[i] = float(a.toDouble(i));
                      return Ret::ok();
                  })
            .doc("(s0, s1, s2) the speed of each move choice"),
        M::method("actcost",
                  [](U& u, A& a)
                  {
                      if (a.count() != 3)
                          return wrongCount(u, "ai E:actcost num!=3");
                      // Costs are subtracted from a score measured in speed, so a cost of 1
                      // cancels one unit of speed straight towards the goal.
                      for (int i = 0; i < 3; ++i)
                          u.moveCost[i] = float(a.toDouble(i));
                      return Ret::ok();
                  })
            .doc("(c0, c1, c2) the cost of each move choice"),
        M::method("rotcost",
                  [](U& u, A& a)
                  {
                      if (a.count() != 4)
                          return wrongCount(u, "ai E:rotcost num !=4");
                      // Left and right turns cost the same, as the sector comes from the size of
                      // the turn alone.
                      for (int i = 0; i < 4; ++i)
                          u.turnCost[i] = float(a.toDouble(i));
                      return Ret::ok();
                  })
            .doc("(t0, t1, t2, t3) the cost of turns below 45°, 90°, 135° and above"),
    });
    return t;
}
