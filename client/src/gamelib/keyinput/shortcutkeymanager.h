#pragma once
// Shortcut keys: one key press, optionally with Alt, Shift or Ctrl held, or
// one joystick press, bound to a numbered interface action (a skill bar
// slot, a window). ShortcutKeyManager holds the bindings (the player's
// custom keys, else table shortcutkey of k_g_clinet.mdb) and picks, once a
// frame, the shortcut the player pressed. Plain code over the frame's keys;
// only Init reads the settings and the table.
#include <cstdint>
#include <vector>

#include "functionkeystate.h"

struct ShortcutKeyEntry
{
    int modifier = -1; // -1 none, 0 Alt, 1 Shift, 2 Ctrl
    int key = -1;      // keyboard scan code
    int id = -1;       // the shortcut id
    int joyKey = -1;   // joystick button 0-23 or pseudo key 128-143
};

class ShortcutKeyManager
{
public:
    enum Modifier
    {
        Alt,
        Shift,
        Ctrl
    };

    // Reloads every entry: the player's bindings when there are custom keys,
    // else the rows of shortcutkey. True.
    bool Init();
    // The shortcut pressed this frame, or -1: the keyboard's states and
    // changes, the joystick button and pseudo-key changes of a function-key
    // state. A forbidden id never wins.
    int Process(const KeyboardKeys& keyboard, const int joyChanges[24], const int pseudoChanges[16],
                const std::vector<int>& forbidden);
    // The binding's key code as the player's settings keep it (the key alone,
    // else key + modifier * 1000 + 10000), or -1 when no entry has the id.
    int GetKeyCode(int id) const;
    // Whether Alt (0), Shift (1) or Ctrl (2) was held at the last Process.
    bool IsModifierDown(int modifier) const;

    // An entry from a player binding: key code c and joystick key g (-1
    // each for none).
    static ShortcutKeyEntry FromKeyCode(int id, int c, int g);
    // An entry from a shortcutkey row: "key" or "modifier&key".
    static ShortcutKeyEntry FromKeyText(int id, const char* text, int joyKey);

    std::vector<ShortcutKeyEntry>& entries() { return m_entries; }
    const std::vector<ShortcutKeyEntry>& entries() const { return m_entries; }
    uint32_t modifierBits() const { return m_modifiers; }

private:
    std::vector<ShortcutKeyEntry> m_entries;
    uint32_t m_modifiers = 0; // 1 Alt, 2 Shift, 4 Ctrl
};
