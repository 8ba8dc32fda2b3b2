#pragma once
// TextAni ("TextAni"): reveals a text character by character, as if typed.
// Each step hands the part shown so far to the page's "ShowTxt"; at the end,
// or when the page ends it early, the whole text is shown and the page's
// "ShowBtn" runs. A double-byte GBK character is revealed whole.
#include <cstdint>
#include <string>

#include "item.h"
#include "scrivomembers.h"

class TextAni : public Item
{
    LUMO_SCRIPT_CLASS(TextAni, "TextAni", Item, Item)
    SCRIVO_MEMBER_TABLE(TextAni, Item)

public:
    TextAni() = default;
    ~TextAni() override = default;

    // From the first character again.
    void Start();
    // Only while running: the whole text, then "ShowBtn".
    void Complete();
    void OnUpdate(unsigned long updateCount) override;

    int m_bRunning = 0;
    int m_iInterval = 300;
    std::string m_strText;
    int m_iShownBytes = 0;
    uint32_t m_dwLastTick = 0;
};
