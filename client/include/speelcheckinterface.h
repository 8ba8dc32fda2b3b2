#pragma once
// The climb checker of the player's body ("selfSpeel") as the game map and
// the state machine reach it: the map gives the scene of the current area
// and the area id; the state machine gives the body's position manager and
// physics body once, and the higher hand every frame. The item answers
// QueryInterface("SpeelCheck") with an object of this type.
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

protected:
    ~SpeelCheckInterface() = default;
};
