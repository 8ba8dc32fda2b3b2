#pragma once
// EntrancePosMgr ("EntrancePosMgr"): where a character entering an area of
// the current map is placed and which way it faces, from the map tables of
// k_g_clinet.mdb ("mapdef" with its "myareadef" areas and their
// "myentrancepos" entrances, "mapareadef" with its "mapbirthdef" exits,
// "entranceposdef"). It remembers the current map, area and entrance; the
// lookups move the current area and entrance as they go, so the facing
// always answers for the entrance recorded last. The characters reach it
// through QueryInterface2 (0xFC85686A, 0xA10336AF). Main thread only.
#include <cstdint>

#include "item.h"
#include "k3vector.h"
#include "scrivomembers.h"
#include "tbdata.h"

class EntrancePosMgr : public Item
{
    LUMO_SCRIPT_CLASS(EntrancePosMgr, "EntrancePosMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(EntrancePosMgr, Item)

public:
    static constexpr uint64_t kId = 0xA10336AFFC85686Aull;

    EntrancePosMgr();
    ~EntrancePosMgr() override;

    int QueryInterface2(uint64_t id, void** out) override;
    void update() override;

    // Opens the map's "mapdef" row; its relations replace the current ones
    // only when the row exists.
    void SetMapById(int mapId);
    // The place of one entering `areaId` from the current area.
    bool GetAreaEntrancePos(int areaId, K3Vector3& out);
    // The world place of a numbered entrance: its offset plus the area's
    // origin (out keeps the offset when the area has no row).
    bool GetEntrPos(int areaId, int entrance, K3Vector3& out);
    // The facing of the entrance recorded last; 0 without its row.
    float GetEntranceRote();
    // The birth point leading from cur into next, or -1; next becomes the
    // current area.
    int GetBirthId(int cur, int next);
    // The area of that index within the map, its origin added to pos.
    bool GetAreaByIndex(int index, int& outArea, K3Vector3& pos);
    int GetMapId() const { return mapId; }
    int GetCurArea() const { return curArea; }
    void SetCurArea(int area) { curArea = area; }
    int GetCurEntrance() const { return curEntrance; }

private:
    TBDATA::CDBRow mapRow;
    xref<TBDATA::CRelateTable> mapRelations;
    int32_t mapId = 0;
    int32_t curArea = 0;
    int32_t curEntrance = 0;
};
