#pragma once
// Small items of the panels: UserPos ("UserPos") drives a minutes-and-
// seconds display through the script timer "CalculateTime" and the page's
// "SetTime"; SpecialEdit ("SpecialEdit") is an edit field whose script can
// remove one byte of the text by position.
#include <cstdint>

#include "edit.h"
#include "item.h"
#include "scrivomembers.h"

class UserPos : public Item
{
    LUMO_SCRIPT_CLASS(UserPos, "UserPos", Item, Item)
    SCRIVO_MEMBER_TABLE(UserPos, Item)

public:
    UserPos() = default;
    ~UserPos() override = default;

    // Counts "Calculate" down from seconds to 0 over that time; false, with
    // nothing started, when the milliseconds do not fit the timer's 32 bits.
    bool StartShowTime(int seconds);
    // At most every 100 ms, and "SetTime"(minutes, seconds) only when a new
    // second of the clock began.
    void Calculate(int ms);
    void Stop() { killtimer("CalculateTime"); }

    uint32_t m_dwLastTime = 0;
};

class SpecialEdit : public Edit
{
    LUMO_SCRIPT_CLASS(SpecialEdit, "SpecialEdit", Edit, Edit)
    SCRIVO_MEMBER_TABLE(SpecialEdit, Edit)

public:
    SpecialEdit() = default;
    ~SpecialEdit() override = default;

    // Removes the byte at position (from 1); a position outside the text
    // changes nothing.
    void RemoveWord(long position);
};
