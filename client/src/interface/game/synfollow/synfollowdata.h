#pragma once
// SyntheticFormula ("SyntheticFormula"): the crafting pages' counters per
// formula id, a per number that accumulates and a current number that is
// overwritten. Only ids of 1 and above are kept; the scripts own every value.
// Main thread only.
#include <cstdint>
#include <map>
#include <utility>

#include "item.h"
#include "scrivomembers.h"

class SyntheticFormula : public Item
{
    LUMO_SCRIPT_CLASS(SyntheticFormula, "SyntheticFormula", Item, Item)
    SCRIVO_MEMBER_TABLE(SyntheticFormula, Item)

public:
    SyntheticFormula();
    ~SyntheticFormula() override;

    // Adds to the per number and sets the current one; inserts the id the
    // first time. Ids below 1 are ignored.
    void ManageSyn(int32_t id, int32_t add, int32_t current);
    // Sets the current number of a managed id; never inserts.
    void ChgCurNum(int32_t id, int32_t current);
    // 0 for ids below 1, -1 for ids never managed.
    int32_t GetPerNum(int32_t id) const;
    int32_t GetCurrNum(int32_t id) const;
    void ClearMap() { m_formulas.clear(); }

private:
    // id -> (per number, current number)
    std::map<int32_t, std::pair<int32_t, int32_t>> m_formulas;
};
