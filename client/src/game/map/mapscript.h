#pragma once
// CMapScript ("CMapScript"): places the static models the server lists
// ("MSInit" when the map is entered, "MSInit2" with the scene flag that
// NPCs read from the window variable "NSPeCf_HTiotsMe", single additions by
// "CMD") into the scene of their area. Each record names a row of
// "SvModelParam" of game.mdb: 2 area, 3 item class, 4 model file under
// "CommonModel/" of the window's "_mappath", 5 yaw, 6-8 offset from the
// area's origin, 9 scale, 10 script run on the new object. The runner lives
// under the display map, finds the scenes through its logic map, and goes
// with "KsMapDel". Main thread only.
#include <cstdint>
#include <span>

#include "game/map/mapscriptrecords.h"
#include "item.h"
#include "scrivomembers.h"

class CMapScript : public Item
{
    LUMO_SCRIPT_CLASS(CMapScript, "CMapScript", Item, Item)
    SCRIVO_MEMBER_TABLE(CMapScript, Item)

public:
    CMapScript();
    ~CMapScript() override;

    void OnCreat() override;
    void OnCreated() override;
    void OnUpdate(unsigned long tick) override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    using ItemIo::netFun;

    // One record: the model it names created invisible in its area's scene.
    void RunRecord(const mapscript::CommandRecord& record);

    uint8_t SceneFlag() const { return m_nSceneFlag; }
    static std::span<const int> netFunIds();

private:
    uint8_t m_nSceneFlag = 0;
};
