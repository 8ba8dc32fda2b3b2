#pragma once
// TempFriendCollector ("TempFriendCollector"): the recent contacts, kept as
// rows of the local table TempFriend of GameUI.mdb (column 0 the name) in
// the order they were added.
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class TempFriendCollector : public Item
{
    LUMO_SCRIPT_CLASS(TempFriendCollector, "TempFriendCollector", Item, Item)
    SCRIVO_MEMBER_TABLE(TempFriendCollector, Item)

public:
    TempFriendCollector() = default;
    ~TempFriendCollector() override = default;

    // A name not listed yet gets its row (made when missing) at the end of
    // the list.
    void Add(const char* name);
    size_t size() const { return m_rows.size(); }
    // Lets the rows go.
    bool OnDelete() override;

private:
    std::vector<xref<TBDATA::CDBRow>> m_rows;
};
