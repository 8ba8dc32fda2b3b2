#pragma once
// StrList ("DbgStrList"): an NPC's decision log on a debug page, one text
// item per line. The page says which item class draws a line ("ItemCls")
// and how far apart lines are ("ItemH"), then points the list at an NPC's
// proxy ("ShowNpc"); every frame the list mirrors the log lines the AI
// engine keeps for that NPC, highest score first.
//
// Line items are the list's children: surplus lines are deleted from the
// last backwards, new ones made at (0, index * height) with the class and
// height set at that moment. The proxy is held by a weak reference, so a
// proxy that goes leaves the last lines shown.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "objptr.h"
#include "scrivomembers.h"

class CAIProxy;

class StrList : public Item
{
    LUMO_SCRIPT_CLASS(StrList, "StrList", Item, Item)
    SCRIVO_MEMBER_TABLE(StrList, Item)

public:
    StrList() = default;
    StrList(const StrList&) = delete;
    StrList& operator=(const StrList&) = delete;
    ~StrList() override;

    // Mirrors the NPC's log while the NPC lives.
    void OnUpdate(unsigned long updateCount) override;

    // "ShowNpc": follows the proxy the value holds; any other value keeps
    // the NPC followed now.
    void ShowNpc(script::ScriptObject* value);
    // Sets the line count to count: deletes surplus lines from the last one
    // backwards, makes new ones as far as they can be made.
    void Resize(int count);

    CAIProxy* Npc() const { return m_npc.Get(); }
    const std::vector<script::VREFT<Item>>& Lines() const { return m_lines; }
    int LineCount() const { return m_lineCount; }

    std::string lineClass;
    int32_t lineHeight = 20;

private:
    int32_t m_lineCount = 0;
    std::vector<script::VREFT<Item>> m_lines;
    IObjPtrT<CAIProxy> m_npc;
};
