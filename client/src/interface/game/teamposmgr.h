#pragma once
// TeamPosMgr ("TeamPosMgr"): the team's members in a fixed number of slots
// (the team panel's rows, the maps' teammate markers) and, apart from the
// slots, a display position per member: 0 the captain, the others 1, 2, ...
// without gaps. A member keeps its slot while it stays, so its row does not
// jump when others come and go; only positions are renumbered. The team
// panel and the big map call the operations directly.
#include <cstdint>
#include <vector>

#include "item.h"
#include "scrivomembers.h"

struct TeamSlot
{
    int32_t id = -1;  // the member's role id; -1 empty
    int32_t pos = -1; // display position; -1 none
};

class TeamPosMgr : public Item
{
    LUMO_SCRIPT_CLASS(TeamPosMgr, "TeamPosMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(TeamPosMgr, Item)

public:
    TeamPosMgr() = default;
    ~TeamPosMgr() override = default;

    // Exactly n slots (new ones empty, the last ones dropped); a negative n
    // changes nothing. A count above kMaxSlots is refused (false) and
    // changes nothing: a team has a handful of rows.
    bool InitSize(int n);
    static constexpr int kMaxSlots = 1024;
    int GetSize() const { return int(m_slots.size()); }
    // The member's slot: its own when present, else the first empty slot
    // with the smallest free position; -1 on a full table.
    int AddOne(int id);
    // Empties the member's slot and closes the gap in the positions; the
    // slot it had, or -1.
    int DelOne(int id);
    void DelAll();
    // The member takes position 0 and the captain the member's position.
    void ChangeCaptainPos(int id);
    // A copy; an empty slot for an index outside the table.
    TeamSlot GetSlot(int index) const;
    int GetIndexById(int id) const;
    int GetIndexByPos(int pos) const;
    int GetMateNum() const;
    // The member after the given one in position order, wrapping; an id not
    // in the table gives the captain; -1 on an empty table.
    int GetNextId(int id) const;
    // Appends every slot's id (-1 for empty slots), in slot order.
    void CopySlots(std::vector<int32_t>& out) const;

private:
    std::vector<TeamSlot> m_slots;
};
