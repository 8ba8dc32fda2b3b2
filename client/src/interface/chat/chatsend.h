#pragma once
// The chat input line's helpers: ChatSend ("ChatSend") keeps the history of
// sent lines and the recent private partners (table CHAT_PRIVATENAME of
// GameUI.mdb); CInputChatEdit ("InputChatEdit") is the input line, which
// takes the focus on Enter; FrameDispose ("FrameDispose") holds a number and
// an item for the chat page.
#include <string>
#include <vector>

#include "edit.h"
#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class ChatSend : public Item
{
    LUMO_SCRIPT_CLASS(ChatSend, "ChatSend", Item, Item)
    SCRIVO_MEMBER_TABLE(ChatSend, Item)

public:
    ChatSend() = default;
    ~ChatSend() override = default;

    // Appends the line unless it is in the history already; browsing starts
    // again from the newest line.
    void AddContent(const std::string& line);
    // One line older (direction non-zero) or newer (0), clamped to the
    // history; empty for an empty history.
    std::string GetPreContent(long direction);
    // The name becomes the most recent private partner.
    void AddName(const char* name);
    // The next partner in recency order; the first call after AddName gives
    // the second most recent one. Empty without partners.
    std::string GetUserName();

    const std::vector<std::string>& history() const { return m_history; }
    int cursor() const { return m_cursor; }

private:
    std::vector<std::string> m_history;
    int m_cursor = -1;
    int m_nameCounter = 0;
    int m_nameCycle = 0;
    std::vector<xref<TBDATA::CDBRow>> m_rows;
};

class CInputChatEdit : public Edit
{
    LUMO_SCRIPT_CLASS(CInputChatEdit, "CInputChatEdit", Edit, Edit)
    SCRIVO_MEMBER_TABLE(CInputChatEdit, Edit)

public:
    CInputChatEdit() = default;
    ~CInputChatEdit() override = default;

    // Created without the focus.
    void OnCreated() override;
    // Enter while the line has no focus (and the window's "_ChatController"
    // is not 1) takes the focus and goes to the key-down handling; anything
    // else is Edit's.
    bool OnKeyChar(int character) override;
    void setFocus(bool on) override;
};

class FrameDispose : public Item
{
    LUMO_SCRIPT_CLASS(FrameDispose, "FrameDispose", Item, Item)
    SCRIVO_MEMBER_TABLE(FrameDispose, Item)

public:
    FrameDispose() = default;
    ~FrameDispose() override = default;

    void SetDispose(long value)
    {
        m_flag = 0;
        m_dispose = value;
    }
    long GetDispose() const { return m_dispose; }
    int GetFlag() const { return m_flag; }
    void SetItem(Item* item) { m_item = item; }
    // Lets go of the item, which may hold this object.
    bool OnDelete() override
    {
        m_item = nullptr;
        return Item::OnDelete();
    }
    // The item kept by SetItem; null once that item was deleted.
    Item* GetItem() const { return m_item && !m_item->isDestroyed() ? m_item.get() : nullptr; }

private:
    long m_dispose = 0;
    int m_flag = 1;
    // Held, but read through the tree's destroyed test: a deleted item reads
    // as none.
    script::VREFT<Item> m_item;
};
