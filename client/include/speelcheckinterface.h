#pragma once
// The climb checker of the player's body ("selfSpeel") as the game map
// reaches it: the scene of the current area and the area id. The item
// answers QueryInterface("SpeelCheck") with an object of this type.
class MapScene;

class SpeelCheckInterface
{
public:
    virtual void SetMapScene(MapScene* scene) = 0;
    // Forgets the scene when it is the current one.
    virtual void ClearMapScene(MapScene* scene) = 0;
    virtual void SetAreaId(int areaId) = 0;

protected:
    ~SpeelCheckInterface() = default;
};
