#pragma once
// The climb checker of the player's body ("selfSpeel") as the game map and
// the state machine reach it: the map gives the scene of the current area
// and the area id; the state machine gives the body's position manager and
// physics body once, and the higher hand every frame. The item answers
// QueryInterface("SpeelCheck") with an object of this type.
struct K3Vector3;
class Item;
class MapScene;
class PosmgrInterface;

class SpeelCheckInterface
{
public:
    virtual void SetMapScene(MapScene* scene) = 0;
    // Forgets the scene when it is the current one.
    virtual void ClearMapScene(MapScene* scene) = 0;
    virtual void SetAreaId(int areaId) = 0;
    // The state machine's part.
    virtual void SetPosMgr(PosmgrInterface* posmgr) { (void)posmgr; }
    virtual void SetPhyBody(Item* body) { (void)body; }
    // Follows a climb with the higher hand's position; the state that ends
    // the climb, or -1.
    virtual int MyUpdate(float x, float y, float z, bool rightHand)
    {
        (void)x;
        (void)y;
        (void)z;
        (void)rightHand;
        return -1;
    }

    // ---- for the lead to merge (fsmnet): what the machine's script methods
    // ask of the climb checker ("CheckSpeelHei", "CheckSpeel") ----
    // Whether the climb height is followed.
    virtual void SetClimbTracking(bool on) { (void)on; }
    // The climb check at a position facing facingRad; 0 when there is
    // nothing to climb.
    virtual int CheckSpeel(const K3Vector3& pos, float facingRad)
    {
        (void)pos;
        (void)facingRad;
        return 0;
    }
    // ---- end of the block for the lead ----

    // A climb has started or is being tracked: the camera belongs to the
    // climb, so the machine's camera methods leave it alone.
    virtual bool IsBusy() const { return false; }

protected:
    ~SpeelCheckInterface() = default;
};
