#pragma once
// ChatConfig ("ChatConfig"): the layout of the chat window, ten frames (tabs)
// of twenty channel values and a name each, kept in "\..\chatconfig.dat"
// beside the runtime folder: 3,404 bytes of version 6, read and written
// field by field (little-endian). Without a valid file the page fills the
// defaults through its procedure "LoadDefault".
#include "chatlayout.h"
#include "item.h"
#include "scrivomembers.h"

class ChatConfig : public Item
{
    LUMO_SCRIPT_CLASS(ChatConfig, "ChatConfig", Item, Item)
    SCRIVO_MEMBER_TABLE(ChatConfig, Item)

public:
    ChatConfig() = default;
    ~ChatConfig() override = default;

    // Reads the file; a missing, short, long or foreign file leaves the
    // defaults to "LoadDefault".
    void OnCreat() override;
    void OnCreated() override;

    ChatConfigRecord& record() { return m_record; }
    // Runs "LoadDefault" when the file was not valid and it has not run yet.
    void loadDefaultsIfPending();

private:
    ChatConfigRecord m_record;
    // The page's procedure is defined only after creation (the class body or
    // block of "new" runs after OnCreat), so it runs at the object's first
    // update or first method call, whichever comes first.
    bool m_defaultsPending = false;
};
