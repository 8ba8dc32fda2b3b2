#pragma once
// Shortcut keys (shortcutkeymanager.h) and the simulated key feeder.
//
// SimKeyDisposer feeds key sequences without devices: a function-key state
// fed 21 values at a time and a sequence list whose single user receives
// what fires.
#include <cstdint>
#include <memory>
#include <vector>

#include "disposelist.h"
#include "functionkeystate.h"
#include "shortcutkeymanager.h"

class Item;

class SimKeyDisposer
{
public:
    SimKeyDisposer();
    ~SimKeyDisposer();
    SimKeyDisposer(const SimKeyDisposer&) = delete;
    SimKeyDisposer& operator=(const SimKeyDisposer&) = delete;

    // A new sequence list from keydef of the database (type 0); null does
    // nothing.
    void SetDbname(const char* name);
    // The item becomes the single user.
    void SetUser(Item* item);
    // Clears the users when the item is the one.
    void RemoveUser(Item* item);
    // One update from 21 function-key values; the user receives CallGameKey
    // for every sequence that fires.
    void Feed(const bool values[kFunctionKeyCount]);
    void SetHoldDelay(int ms);
    int GetDirection8() const;

    const std::vector<InputUser>& users() const { return m_users; }
    const FunctionKeyState* state() const { return m_state.get(); }
    const DisposeList* list() const { return m_list.get(); }

private:
    uint32_t m_holdDelay = 50;
    uint32_t m_chordWindow = 30;
    InputUser m_exclusive; // stays empty
    std::vector<InputUser> m_users;
    std::unique_ptr<FunctionKeyState> m_state;
    std::unique_ptr<DisposeList> m_list;
    // Lists replaced while a Feed was inside them, and how deep Feed runs.
    std::vector<std::unique_ptr<DisposeList>> m_retired;
    int m_depth = 0;
};
