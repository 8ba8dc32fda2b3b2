// The movement controller (movcontrol.h): the simulation step, the end of
// the frame with its events, and the bounding volumes.
//
// What a frame may run into: OnMove calls the body (which calls its parent's
// script) and the listeners, and any of them may delete the body, this
// controller or a listener's item. OnMove therefore holds the controller,
// the body and the movement record for its length, and stops as soon as the
// body has let go of the controller.
#include "movcontrol.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "body/testbody.h"
#include "facing.h"
#include "ixprobe.h"
#include "movcontactgen.h"
#include "movestate.h"
#include "phymgr.h"
#include "phyworld/thephymgr.h"
#include "physbody.h"
#include "posemath.h"

namespace
{
constexpr unsigned kWarn = 70000;

float length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}
} // namespace

MovControl::MovControl()
{
    D3DXMatrixIdentity(&coarseBox);
}

MovControl::~MovControl()
{
    // The body is told while the pointer is still set, since Unbind clears it. After OnDelete the
    // pointer is already null and this is skipped.
    if (body)
        body->UnbindControl(this);
    Unbind();
}

void MovControl::OnCreated()
{
    Item::OnCreated();
    // A controller that already has its movement record is not bound a second time.
    if (moveState)
        return;
    Item* parent = getParent();
    if (!parent)
        return;
    void* item = nullptr;
    void* state = nullptr;
    void* data = nullptr;
    parent->QueryInterface2(IID_PhyBodyItem, &item);
    parent->QueryInterface2(IID_MoveState, &state);
    parent->QueryInterface2(IID_BodyData, &data);
    // The parent answers these ids only when it is a physics body.
    body = static_cast<CTestBody*>(item);
    // The answers are void pointers, so each cast must name exactly the type its id stands for;
    // nothing checks this at run time.
    moveState = static_cast<MoveState*>(state);
    contactSink = static_cast<BodyData*>(data);
    if (body)
        body->BindControl(this);
}

bool MovControl::OnDelete()
{
    if (body)
        body->UnbindControl(this);
    Unbind();
    // The entries hold their items, so they are let go at deletion rather than when the controller
    // is destroyed.
    ClearListeners();
    return true;
}

// A null moveState is also the signal by which OnMove and Events notice, after a callback, that
// the body has let go.
void MovControl::Unbind()
{
    weakTarget.DelSelf();
    body = nullptr;
    moveState = nullptr;
    contactSink = nullptr;
}

int MovControl::bodyIdForTrace() const
{
    return contactSink ? contactSink->bodyId : 0;
}

void MovControl::AdvSim(float dt)
{
    // The time is stored before any return because Move uses it for the gravity part and Events
    // for the contact timers.
    stepTime = dt;
    if (!moveState)
        return;
    MoveState& s = *moveState;
    stepStart = TranslationOf(s.pose);
    // An attached body is placed by what it is attached to.
    if (s.attachParent && s.attached)
    {
        // Resetting the fall keeps an old falling speed from coming back once the body is
        // detached.
        s.fallVelocity = D3DXVECTOR3(0, 0, 0);
        return;
    }
    // Gravity is added before the displacement is taken, so it acts within the same step: from
    // rest, gravity -10 and dt 0.1 give a speed of -1 and a move of -0.1.
    s.fallVelocity += s.gravity * dt;
    // pendingOffset is a distance, not a speed, so it is not scaled by time: a total velocity of 2
    // over 0.5 seconds with an offset of 3 moves 4.
    const D3DXVECTOR3 m = (s.extraVelocity + s.fallVelocity + s.controlVelocity) * dt + s.pendingOffset;
    motion = m;
    if (length(m) > 20)
        ixprobe::getInstance()->traceLevel(kWarn, "【Phys】AdvSim(%f,%f,%f)(%f,%f,%f)(%i)\n", m.x, m.y, m.z,
                                           s.controlVelocity.x, s.controlVelocity.y, s.controlVelocity.z,
                                           bodyIdForTrace());
    s.lastMotion = m;
    // The offset applies once; left in place it would be added again each step.
    s.pendingOffset = D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 newPos = Move(m);
    // The bound on the squared length skips moves of 0.0001 or less, which give no usable
    // direction. FacingMatrix rewrites the whole pose with a zero position, so the translation
    // must be set after it.
    if (s.facingMode == 2 && m.x * m.x + m.y * m.y + m.z * m.z > 1e-8f)
        FacingMatrix(m, D3DXVECTOR3(0, 0, 0), s.pose);
    SetTranslation(s.pose, newPos);
}

// Needs a bound moveState, which AdvSim has checked. It returns the new position and leaves the
// pose to the caller.
D3DXVECTOR3 MovControl::Move(const D3DXVECTOR3& m)
{
    MoveState& s = *moveState;
    const D3DXVECTOR3 from = TranslationOf(s.pose);
    D3DXVECTOR3 target = from + m;
    float* t = &target.x;
    const float* lo = &s.limitMin.x;
    const float* hi = &s.limitMax.x;
    for (int axis = 0; axis < 3; ++axis)
    {
        // Equal limits mean the axis is free, so 0 and 0 restrict nothing.
        if (hi[axis] - lo[axis] == 0)
            continue;
        if (t[axis] > hi[axis])
            t[axis] = hi[axis];
        // The lower limit is applied last and wins when the two are reversed: limits 5 and 2 turn
        // 3 into 2, then 5.
        if (lo[axis] > t[axis])
            t[axis] = lo[axis];
    }
    // The second row's length is the pose's vertical scale, so a radius of 0.5 at scale 2 sweeps
    // as 1.
    const float r = length(D3DXVECTOR3(s.pose._21, s.pose._22, s.pose._23)) * s.radius;
    // Without a usable radius the body goes straight to the clamped target, and the contact flags
    // keep their earlier values.
    if (r <= 1e-5f)
        return target;
    // The contact generator only ever sets these bytes, so old contacts would persist without
    // this.
    contactFlags.touching = contactFlags.ground = contactFlags.wall = contactFlags.ceiling = 0;
    // This is the share of the whole move that comes from falling, handed to the slide separately.
    const D3DXVECTOR3 gravityMove = s.fallVelocity * stepTime;
    return Sweep(from, target, r, &gravityMove);
}

D3DXVECTOR3 MovControl::Sweep(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float radius,
                              const D3DXVECTOR3* gravityMove)
{
    // The generator writes to contactFlags by reference, so after the slide the flags describe
    // what the sweep met.
    MovContactGenerator generator(*this, ThePhyMgr(), contactFlags);
    D3DXVECTOR3 reached = from;
    NPhysUtil::CollideAndSlide(from, to, true, radius, generator, reached, slideDirection, gravityMove, false,
                               NPhysUtil::eSkipBoth, 32);
    return reached;
}

void MovControl::OnMove(const D3DXVECTOR3& startPosition, const ContactFlags& startFlags)
{
    if (!moveState)
        return;
    script::VREFT<MovControl> self(this);
    script::VREFT<CTestBody> b(body);
    MoveState* s = moveState;
    s->AddRef();
    // A copy, because the callbacks below could change the storage behind the reference.
    const ContactFlags prev = startFlags;
    const D3DXVECTOR3 p = TranslationOf(s->pose);
    if (length(p - startPosition) > 20)
        ixprobe::getInstance()->traceLevel(kWarn, "【Phys】OnMove(%f,%f,%f)(%f,%f,%f)(%u)(%i)\n",
                                           startPosition.x, startPosition.y, startPosition.z, p.x, p.y, p.z,
                                           static_cast<unsigned>(collisionOn), bodyIdForTrace());
    if (b)
        b->AfterMove();
    // AfterMove may have unbound the controller or bound it anew; comparing with the held record
    // catches both.
    if (moveState == s)
        Events(prev);
    if (moveState == s)
    {
        // The straight distance from the frame's start to its end, taken last so that changes to
        // the pose by AfterMove or a receiver count too.
        moved = length(TranslationOf(s->pose) - startPosition);
        s->travelled += moved;
    }
    s->Release();
}

void MovControl::Events(const ContactFlags& prev)
{
    MoveState* s = moveState;
    ContactFlags& cur = contactFlags;
    // The timers advance first and a change then zeroes its own, so a state that began this frame
    // reads 0.
    cur.groundTime += stepTime;
    cur.wallTime += stepTime;
    cur.ceilingTime += stepTime;
    // Each change is its own event; a receiver may end the body between
    // them, and then nothing more is sent or stopped.
    if (cur.ground != prev.ground)
    {
        cur.groundTime = 0;
        cur.airborneSent = 0;
        OnContactChange(4);
    }
    if (moveState != s)
        return;
    if (cur.wall != prev.wall)
    {
        cur.wallTime = 0;
        OnContactChange(2);
    }
    if (moveState != s)
        return;
    if (cur.ceiling != prev.ceiling)
    {
        cur.ceilingTime = 0;
        OnContactChange(3);
    }
    if (moveState != s)
        return;
    // Only the start of touching is reported; its end sends nothing.
    if (cur.touching && !prev.touching)
        OnContactChange(5);
    if (moveState != s)
        return;
    // With a delay of 0.25 and steps of 0.1, the frame that loses the ground reads 0, the next
    // ones 0.1, 0.2 and 0.3, and the last sends the event.
    if (!cur.ground && cur.groundTime > airborneDelay && !cur.airborneSent)
    {
        OnContactChange(1);
        cur.airborneSent = 1;
    }
    if (moveState != s)
        return;
    // This runs on every frame, not just on a change, and the strongest contact decides: standing
    // bodies lose all three velocities, so a walking one needs controlVelocity set again for each
    // step.
    if (cur.ground)
    {
        s->extraVelocity = D3DXVECTOR3(0, 0, 0);
        s->controlVelocity = D3DXVECTOR3(0, 0, 0);
        s->fallVelocity = D3DXVECTOR3(0, 0, 0);
    }
    else if (cur.wall)
        s->extraVelocity = D3DXVECTOR3(0, 0, 0);
    else if (cur.ceiling)
        s->extraVelocity.y = 0;
}

void MovControl::OnContactChange(int kind)
{
    const ContactFlags& f = contactFlags;
    // Ground and wall together give 1 + 2 = 3. The bits are stored in the body's data before any
    // event goes out, so a receiver reads the current state there.
    const int bits = (f.ceiling ? 4 : 0) + (f.wall ? 2 : 0) + (f.ground ? 1 : 0);
    if (contactSink)
        contactSink->contactBits = bits;
    switch (kind)
    {
    case 1:
        MovEvent(2, bits);
        break;
    case 2:
        MovEvent(f.wall ? 3 : 4, bits);
        break;
    case 3:
        MovEvent(f.ceiling ? 5 : 6, bits);
        break;
    case 4:
        // Only landing is announced here; leaving the ground is reported later, by kind 1 once the
        // airborne delay has passed.
        if (f.ground)
            MovEvent(1, bits);
        break;
    case 5:
        MovEvent(7, bits);
        break;
    default:
        break;
    }
}

void MovControl::MovEvent(int code, int bits)
{
    ixprobe::getInstance()->trace("【Phys】MovEvent(%i, %i)\n", code, bits);
    script::VREFT<MovControl> self(this);
    // By index: a listener may set the list anew.
    for (size_t i = 0; i < listeners.size(); ++i)
    {
        // The copy keeps the item held during the call even when the listener clears the list.
        const Listener entry = listeners[i];
        if (entry.listener && entry.item && !entry.item->isDestroyed())
            entry.listener->IPhyEvt_OnCollision(code, bits);
    }
}

void MovControl::ClearListeners()
{
    listeners.clear();
}

void MovControl::AddListener(Item* item, IPhysicsEventListener* listener)
{
    // Duplicates are not filtered, so a listener added twice is called twice per event.
    if (item && listener)
        listeners.push_back(Listener{listener, script::VREFT<Item>(item)});
}

std::vector<IPhysicsEventListener*> MovControl::Listeners() const
{
    std::vector<IPhysicsEventListener*> out;
    for (const Listener& l : listeners)
        out.push_back(l.listener);
    return out;
}

void MovControl::GetBodyFrame(D3DXMATRIX* out)
{
    // The caller gets identity when there is no body or the body cannot supply a frame.
    if (out && !(body && body->FrameAtRefPoint(*out)))
        D3DXMatrixIdentity(out);
}

int MovControl::AddCbv(const D3DXMATRIX& pose, const D3DXVECTOR3& halfSize)
{
    // The default is the index a newly appended slot will get. Otherwise the first free slot is
    // reused: with slots 0 to 2 and 1 removed, the next box gets 1 and the one after it 3.
    size_t index = cbvSlots.size();
    if (cbvInUse.size() == cbvSlots.size())
        cbvSlots.emplace_back();
    else
        for (size_t i = 0; i < cbvSlots.size(); ++i)
            if (!std::binary_search(cbvInUse.begin(), cbvInUse.end(), &cbvSlots[i], std::less<>()))
            {
                index = i;
                break;
            }
    SBox& box = cbvSlots[index];
    box.transform = pose;
    box.halfSize = halfSize;
    box.normalize();
    // Inserting at the lower bound keeps the pointers sorted, which the searches here and in
    // RemoveCbv rely on. The slots must not move in memory while the container grows, as these
    // pointers refer to them.
    cbvInUse.insert(std::lower_bound(cbvInUse.begin(), cbvInUse.end(), &box, std::less<>()), &box);
    return static_cast<int>(index);
}

void MovControl::RemoveCbv(uint32_t index)
{
    if (index >= cbvSlots.size())
        return;
    // The slot itself stays, so the other boxes keep their indices, and removing the same index
    // twice does nothing.
    SBox* box = &cbvSlots[index];
    auto it = std::lower_bound(cbvInUse.begin(), cbvInUse.end(), box, std::less<>());
    if (it != cbvInUse.end() && *it == box)
        cbvInUse.erase(it);
}

void MovControl::ClearCbv()
{
    // The pointers go before the slots they refer to; every index handed out earlier is void
    // afterwards.
    cbvInUse.clear();
    cbvSlots.clear();
}

void MovControl::UpdateCbvPose(uint32_t index, const D3DXMATRIX& pose)
{
    // Only existence of the slot is checked. A pose written to a removed box has no lasting
    // effect, since AddCbv overwrites it on reuse.
    if (index < cbvSlots.size())
        cbvSlots[index].transform = pose;
}
