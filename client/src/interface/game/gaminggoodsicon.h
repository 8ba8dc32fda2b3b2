#pragma once
// GamingGoodsIcon ("GamingGoodsIcon"): one slot of the shortcut bars. It
// reads what its slot holds (an item, a skill or an action) from the
// player's PlayerColumn rows of k_g_goods.mdb, hands it to its page for
// drawing ("SetIconData"), keeps an item's count ("SetIconNum") and uses
// the entry: "UseGoods" to the server through the own body for an item, the
// skill's action text ("ChgAction") for a skill of the role's class, the
// page's "GamAction" for an action. Main thread only.
#include <cstdint>
#include <string>

#include "item.h"
#include "scrivomembers.h"

class GamingGoodsIcon : public Item
{
    LUMO_SCRIPT_CLASS(GamingGoodsIcon, "GamingGoodsIcon", Item, Item)
    SCRIVO_MEMBER_TABLE(GamingGoodsIcon, Item)

public:
    enum Kind : int32_t
    {
        kEmpty = 0,
        kGoods = 1,
        kSkill = 2,
        kAction = 3,
    };
    static constexpr int32_t kSkillPack = 6;
    static constexpr int32_t kActionPack = 7;

    GamingGoodsIcon() = default;
    ~GamingGoodsIcon() override = default;

    // Slots 0-7 are on the line + 100 of the bar's row.
    void SetPos(int line, int slot);
    // The slot's entry from the own role's shortcut row.
    void SetData();
    void SetItemId(const char* entryText, int packKind);
    void ReSetId(int entryId);
    // The page's data of the entry, and an item's count.
    void Refresh();
    // The count of the held item when n is 0 or its entry id.
    void RefreshCount(int n);
    void Use(int id);
    // "UseGoods" with the 4-byte id, or the 8-byte serial when one is given.
    void NoCheckUse(int32_t id, const char* serial);
    // Whether the slot holds a skill of the code's class and number.
    bool FindSkillId(int32_t code) const;
    // The SQL text of the slot's shortcut row.
    std::string ColumnSql() const;

    int32_t m_iSlot = -1;
    int32_t m_iLine = -1;
    int32_t m_iOwnerId = -1;
    int32_t m_iEntryId = -1;
    int32_t m_iKind = kEmpty;
    int32_t m_iCount = 0;
    int32_t m_iPackKind = -10000;

private:
    void UseSkill(int32_t id);
};
