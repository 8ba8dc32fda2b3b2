#pragma once
// Database workspaces: an item that selects its workspace before it updates
// and tidies. This database has one workspace, so selecting changes nothing.
#include "item.h"
#include "lumo2ex_api.h"

// Selects the workspace of that index: nothing to select here; false.
bool DbSelectWorkSpace(int index);

class LUMO2EX_API DBWorkSpaceItem : public Item
{
    LUMO_SCRIPT_CLASS(DBWorkSpaceItem, "DBWorkSpaceItem", Item, Item)
    SCRIVO_MEMBER_TABLE(DBWorkSpaceItem, Item)

public:
    DBWorkSpaceItem() = default;

    void update() override;
    bool __tidy() override;

    int workSpaceIndex() const { return m_nWorkSpaceIndex; }

private:
    int m_nWorkSpaceIndex = 0;
};
