#pragma once
// PickItemMgr ("PickItemMgr"): the loot window's rows. "SetGoods" writes one
// row per loot entry into PickItem of GameUI.mdb (key list * 1000 + place;
// column 0 entry, 3 count, 4 picked, 6 list), which the window's bound list
// shows; picked entries are marked and let go; "PickGoodsAll" hands every
// entry still open to the window's "PickItemFromNpc".
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class PickItemMgr : public Item
{
    LUMO_SCRIPT_CLASS(PickItemMgr, "PickItemMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(PickItemMgr, Item)

public:
    static constexpr const char* kTable = "PickItem";

    PickItemMgr() = default;
    ~PickItemMgr() override = default;

    // The first list and the second (empty when not given), each "entry;count;...".
    void SetGoods(const std::string& first, const std::string& second);
    // Marks the first open row of that entry and list picked and lets it go.
    void PickGoodsOk(long entry, long list);
    void PickGoodsAll(long npcId);
    long GetBroken() const { return m_broken; }
    size_t openRows() const { return m_rows.size(); }
    bool OnDelete() override;

private:
    void Fill(const std::vector<std::string>& pieces, int list);

    std::vector<xref<TBDATA::CDBRow>> m_rows;
    long m_broken = 0;
};
