#pragma once
// MovControl ("MovControl"): moves its parent physics body through the scene
// once per simulation frame. The frame driver remembers each controller's
// position and contact flags, calls AdvSim on every controller, runs the
// body-against-body pass, then OnMove with what it remembered. AdvSim turns
// the body's velocities into the frame's motion, keeps the target inside
// the limit box and sweeps the body's sphere there by collide-and-slide;
// OnMove lets the body follow, turns contact changes into movement events
// for the listeners and stops the velocities the contacts forbid.
//
// The controller works on three things of its body: the body item, its
// movement record and its BodyData, taken when it is created. The body
// takes them back when it lets go of its parts, and from then on the
// controller does nothing, as before it was created.
//
// It also keeps the body's collision bounding volumes, the coarse box round
// them, a collision group and the collision switch, which the
// body-against-body pass reads.
#include <cstdint>
#include <deque>
#include <vector>

#include "contactflags.h"
#include "d3dx9math.h"
#include "item.h"
#include "objptr.h"
#include "phyobjects.h"
#include "sbox.h"
#include "scrivomembers.h"

class BodyData;
class CTestBody;
class IPhysicsEventListener;
class MoveState;

class MovControl : public Item, public IPhySweepBody
{
    LUMO_SCRIPT_CLASS(MovControl, "MovControl", Item, Item)
    SCRIVO_MEMBER_TABLE(MovControl, Item)

public:
    MovControl();
    ~MovControl() override;

    // Binds to the parent body when not bound yet.
    void OnCreated() override;
    // Lets go of the body and the listeners.
    bool OnDelete() override;
    void OnUpdate(unsigned long) override {}

    // One simulation step of dt seconds.
    void AdvSim(float dt);
    // The end of the frame: the body follows, events go out, velocities
    // stop; startPosition and startFlags as they were before AdvSim.
    void OnMove(const D3DXVECTOR3& startPosition, const ContactFlags& startFlags);
    // Sends the event of a contact change: 1 airborne too long, 2 wall,
    // 3 ceiling, 4 ground, 5 first contact after none.
    virtual void OnContactChange(int kind);
    // Traces the event and hands it to every listener whose item lives.
    void MovEvent(int code, int bits);

    // The target of motion m, clamped by the limit box; swept there unless
    // the scaled radius is 1e-5 or less (then the contact flags stay).
    D3DXVECTOR3 Move(const D3DXVECTOR3& m);
    // The sweep of a sphere of the radius from `from` to `to` through the
    // physics manager's scene, the contact flags set by what it touches:
    // where it ends.
    D3DXVECTOR3 Sweep(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float radius,
                      const D3DXVECTOR3* gravityMove);

    // The body's centre frame with its reference point as translation; the
    // identity without a body.
    void GetBodyFrame(D3DXMATRIX* out);

    // Bounding volumes in the body frame. An index names a volume for as
    // long as it is in use; freed indices are reused, lowest first.
    int AddCbv(const D3DXMATRIX& pose, const D3DXVECTOR3& halfSize);
    void RemoveCbv(uint32_t index);
    void ClearCbv();
    void UpdateCbvPose(uint32_t index, const D3DXMATRIX& pose);
    size_t CbvSlotCount() const { return cbvSlots.size(); }
    SBox& CbvSlot(uint32_t index) { return cbvSlots[index]; }

    // The listeners of movement events, each remembered with its item.
    void ClearListeners();
    void AddListener(Item* item, IPhysicsEventListener* listener);
    std::vector<IPhysicsEventListener*> Listeners() const;

    // The body takes its parts back (it is going).
    void Unbind();
    MoveState* GetMoveState() const { return moveState; }
    CTestBody* GetBody() const { return body; }

    uint32_t getCollisionGroup() const override { return collisionGroup; }

    // The body's bodyId for traces, 0 without a body.
    int bodyIdForTrace() const;

    MoveState* moveState = nullptr;
    BodyData* contactSink = nullptr;
    D3DXVECTOR3 stepStart{0, 0, 0};
    float stepTime = 0;
    D3DXVECTOR3 slideDirection{0, 0, 0};
    int32_t ignoreFaceFirst = -1;
    int32_t ignoreFaceLast = -1;
    ContactFlags contactFlags;
    D3DXVECTOR3 motion{0, 0, 0};
    float moved = 0;
    float airborneDelay = 0.2f;
    D3DXMATRIX coarseBox;
    D3DXVECTOR3 coarseHalfSize{500, 500, 500};
    // Elements never move while they exist; cbvInUse is sorted by address.
    std::deque<SBox> cbvSlots;
    std::vector<SBox*> cbvInUse;
    uint32_t collisionGroup = 0;
    CTestBody* body = nullptr;
    uint8_t collisionOn = 1;
    uint8_t sensorOnly = 0;
    // What weak links to the controller hold; emptied when it loses its
    // body.
    IBeRefObject weakTarget;

private:
    struct Listener
    {
        IPhysicsEventListener* listener;
        // Held so that a deleted item is recognised (and skipped) rather
        // than called.
        script::VREFT<Item> item;
    };
    void Events(const ContactFlags& prev);
    std::vector<Listener> listeners;
};
