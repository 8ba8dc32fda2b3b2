#pragma once
// UIStrList ("strlist"): the newest lines of a text log, each in its own
// colour, newest at the bottom, one "text" row every 18 pixels. Lines come
// from "push" and from the game: the list registers with the game's event
// hub for the debug-text kind 10000. "SendDbgCmd" sends a debug command the
// other way (kind 18), "save" writes the lines to a text file and opens it.
//
// The hub is found by position (the child at index 1 of the list's group,
// answering "getevtmgr" with a handle) and resolved at each use, so a hub
// that has gone is never called. The hub holds the list by a weak reference
// linked to the list's referable part, emptied when the list is deleted, so
// it skips a deleted list.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ieventmgr.h"
#include "item.h"
#include "objptr.h"
#include "ringbuffer.h"

struct StrLine
{
    int32_t color = 0;
    std::string text;
};

class UIStrList : public Item, public EventListener, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(UIStrList, "UIStrList", Item, Item)
    SCRIVO_MEMBER_TABLE(UIStrList, Item)

public:
    // The item's count, not the referable part's link (IObjPtr reaches that
    // through its own base).
    using Item::AddRef;

    static constexpr int kRowPitch = 18;
    // A line keeps at most this many bytes of its text.
    static constexpr size_t kMaxLineLength = 1023;
    static constexpr int kMaxLines = 1 << 16;
    static constexpr int kMaxRows = 4096;

    UIStrList() = default;
    UIStrList(const UIStrList&) = delete;
    UIStrList& operator=(const UIStrList&) = delete;
    ~UIStrList() override;

    // Finds the hub and registers for kind 10000.
    void OnCreated() override;
    // Deletes the rows and ends the hub's references.
    bool OnDelete() override;

    // ---- EventListener ----
    ListenPos GetListenPos() override { return {}; }
    // Kind 10000 adds its text in its colour; every event answers true.
    bool OnListenEvent(GameEventRec* e) override;

    void SetCapacity(int n);
    // n black "text" rows (negative: none) at (0, 18 k).
    void BuildRows(int n);
    // The text is taken as it is (never read as a format), cut to
    // kMaxLineLength bytes.
    void AddLine(int32_t color, const char* text);
    // Fires one kind-18 event with the text through the hub, if there is
    // one. False without a hub.
    bool SendDbgCmd(const char* command);
    // One line of text per held line, oldest first; then the file is
    // opened. False when the file cannot be written.
    bool Save(const char* fileName);

    // The hub while it lives, else null.
    IEventMgr* get_EventMgr() const;
    int64_t get_EventMgrHandle() const { return m_nEvtMgr; }
    const RingBuffer<StrLine>& get_Lines() const { return m_Lines; }
    const std::vector<script::VREFT<Item>>& get_Rows() const { return m_Rows; }

private:
    void DeleteRows();
    void Redraw();

    int64_t m_nEvtMgr = 0;
    RingBuffer<StrLine> m_Lines;
    std::vector<script::VREFT<Item>> m_Rows;
};
