#pragma once
// GameHelpFlag ("GameHelpFlag"): the layout of a player's packed help flags
// as scripts declare it, field by field ("SetGameHelpFlag"(index, width)),
// contiguous from index 0, each 1 to 32 bits wide. The packing itself is in
// helpflags.h. Main thread only.
#include "item.h"
#include "public/gamehelp/helpflags.h"
#include "scrivomembers.h"

class GameHelpFlag : public Item
{
    LUMO_SCRIPT_CLASS(GameHelpFlag, "GameHelpFlag", Item, Item)
    SCRIVO_MEMBER_TABLE(GameHelpFlag, Item)

public:
    GameHelpFlag();
    ~GameHelpFlag() override;

    void update() override;
    void OnCreated() override;

    // Appends the field (index must be the next one, its offset at most
    // 65535); alerts and adds nothing otherwise.
    void AddField(int index, int width);
    const HelpFlagLayout& Layout() const { return m_layout; }

private:
    HelpFlagLayout m_layout;
};
