#pragma once
// CNetCObject ("netCObj"): the server's way of putting one static model
// into an area. "cinit" with the command "CModFromDB" names a row of
// "SvModelParam" in game.mdb (2 area, 3 item class, 4 model file under
// "CommonModel/" of the window's "_mappath", 5 yaw, 6-8 position from the area's
// origin, 9 scale, 10 script run on the new model); the model is made
// a child of the area's scene and placed there. The scene holds the model;
// this object only takes the newest one out again when it is deleted.
//
// "cinit" is outside input: both texts must lie inside the payload, or the
// message is dropped. Main thread only.
#include <cstdint>
#include <span>

#include "item.h"
#include "scrivomembers.h"

#include "game/map/mapscene.h"

class CNetCObject : public Item
{
    LUMO_SCRIPT_CLASS(CNetCObject, "CNetCObject", Item, Item)
    SCRIVO_MEMBER_TABLE(CNetCObject, Item)

public:
    // The columns of a "SvModelParam" row this object reads.
    enum Column : int
    {
        kArea = 2,
        kClass = 3,
        kModelFile = 4,
        kYaw = 5,
        kPosX = 6,
        kPosY = 7,
        kPosZ = 8,
        kScale = 9,
        kScript = 10,
    };

    CNetCObject();
    ~CNetCObject() override;

    void OnUpdate(unsigned long) override {}
    bool OnDelete() override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    using ItemIo::netFun;
    static std::span<const int> netFunIds();

    // The model of the row with key modelId made and placed in its area's
    // scene; null when the row, its class or file, the logic map, the
    // area's scene or the item is missing.
    Item* CreateModFromDB(int32_t modelId);

    Item* Model() const { return m_pModel.get(); }
    MapScene* Scene() const { return m_pScene.get(); }

private:
    script::VREFT<Item> m_pModel;
    script::VREFT<MapScene> m_pScene;
};
