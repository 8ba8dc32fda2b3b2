#pragma once
// The key settings panel.
//
// KeySetMgr ("KeySetMgr") owns the player's bindings while the panel is
// open: the keyboard and joystick code of the 32 input conversions, the
// keyboard value (scan code, or 10000 + 1000 * modifier + scan code with
// Alt 0, Shift 1, Ctrl 2) and joystick code of the 100 shortcuts, and the
// joystick codes of the 6 joystick-mouse functions. It loads them from the
// settings record at creation, shows them as texts in three display tables
// of GameUI.mdb (KEYSET, ShortcutKeySet1, JoySimMSet) that the page's lists
// are bound to, takes the key or button that the game input reports
// released (DI_ONKEYUP) while a cell is selected, and writes the record
// back only on Save. A key or button is bound to at most one slot of its
// device: binding it elsewhere blanks the old slot first.
//
// While a cell is selected the panel is the game input's newest exclusive
// shortcut user, so that the key being bound fires no shortcut in the game.
//
// KeyReceiver ("KeyReceiver") hands the released keys it is given to its
// own script procedure DI_ONKEYUP. Main thread only.
#include <cstdint>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class KeySetMgr : public Item
{
    LUMO_SCRIPT_CLASS(KeySetMgr, "KeySetMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(KeySetMgr, Item)

public:
    static constexpr int kInputCount = 32;
    static constexpr int kShortcutCount = 100;
    static constexpr int kJoySimMCount = 6;
    // Codes above this are refused (256 itself is taken).
    static constexpr int kMaxCode = 256;

    // Selection kinds.
    enum Kind
    {
        InputKeyboard = 0,
        InputJoystick = 1,
        ShortcutKeyboard = 2,
        ShortcutJoystick = 3,
        JoySimM = 4,
    };

    KeySetMgr();
    ~KeySetMgr() override = default;

    void OnCreat() override;
    bool OnDelete() override;

    // The selected cell; row -1 ends the selection.
    void SetSelect(int kind, int row);
    // A released key (device 0) or joystick button (device 1).
    void ChangeKey(int code, int device);
    void ResetKeyboard();
    void ResetStick();
    void ResetShortcutKey();
    // Stores every binding into the settings record, saves it and has the
    // game input read its keys again. 1.
    int Save();

    // Every slot of that device holding the value becomes -1, its text
    // blanked.
    void ClearKeyboardKey(int value);
    void ClearJoystickKey(int code);
    void StoreKeysToConfig();
    // Bank 0 the keyboard defaults, 1 the joystick defaults.
    void ResetBankFromDefaults(int bank);
    void ResetShortcutKeyData();
    void ResetJoySimM();
    void RefreshSetToList();
    void RefreshShortcutKeyToList();
    void RefreshJoySimMToList();
    void SetListColumn(int row, int code, int device);
    void SetShortcutKeyListColumn(int shortcut, int value, int device);
    void SetJoySimMColumn(int function, int code);

    int32_t m_KeyboardKeys[kInputCount];
    int32_t m_JoystickKeys[kInputCount];
    int32_t m_DefaultKeyboardKeys[kInputCount];
    int32_t m_DefaultJoystickKeys[kInputCount];
    int32_t m_ShortcutKeys[kShortcutCount];
    int32_t m_ShortcutKeys2[kShortcutCount];
    int32_t m_JoySimM[kJoySimMCount];
    int32_t m_iType = 0;
    int32_t m_iIndex = -1;
    // The display rows seeded at creation, kept until the item goes.
    std::vector<xref<TBDATA::CDBRow>> m_ShownRows;
};

class KeyReceiver : public Item
{
    LUMO_SCRIPT_CLASS(KeyReceiver, "KeyReceiver", Item, Item)
    SCRIVO_MEMBER_TABLE(KeyReceiver, Item)

public:
    KeyReceiver() = default;
    ~KeyReceiver() override = default;
};
