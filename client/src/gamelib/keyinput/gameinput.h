#pragma once
// GameInput ("GameInput"): the one place where the game reads the keyboard,
// the mouse and the joystick. The game's scripts make one; its set-up opens
// the three devices on the game's top-level window, and from then on it runs
// once a frame while that window is in front. Three input types (0, 1, 2)
// each have a function-key state and a key-sequence list; type 0 is the
// player's own keys (custom bindings), types 1 and 2 use the conversion
// table's two keyboard columns. Device key changes go to the input users as
// DI_ONKEYDOWN / DI_ONKEYUP, fired sequences as CallGameKey, shortcuts to
// the shortcut users as DI_ShortcutKey. Other game code reaches the live
// instance through the static functions, which do nothing (or answer their
// "missing" value) while there is none.
//
// Users and shortcut users are held counted and read through the item
// tree's destroyed test: a user destroyed without being removed receives
// nothing, and its record is dropped at the next frame. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "dinput.h"
#include "disposelist.h"
#include "functionkeystate.h"
#include "item.h"
#include "joysimmouse.h"
#include "scrivomembers.h"
#include "shortcutkey.h"

// The devices' states as the function-key state reads them.
FkJoyState ToFkJoyState(const DIJOYSTATE2& joy);
FkMouseState ToFkMouseState(const DIMOUSESTATE2& mouse);

class GameInput : public Item
{
    LUMO_SCRIPT_CLASS(GameInput, "GameInput", Item, Item)
    SCRIVO_MEMBER_TABLE(GameInput, Item)

public:
    static constexpr int kTypes = 3;
    static constexpr int kKeySetCount = 21;

    GameInput();
    ~GameInput() override;

    // Set-up, when the script makes the item: a second instance deletes
    // itself; the first opens the devices and reads the tables.
    void OnCreat() override;
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;
    void update() override;

    // inputconvers: the default, alternative and joystick codes of each
    // function key, and the chord window. False when the table is missing.
    bool getInputConverse();
    // Type 0's codes: the player's bindings, else the defaults; state 0 is
    // made again from them.
    void getSelfInputConverse();
    // Stores the type's sequence database (type 0-2 with a name), then Init.
    bool SetDbname(int type, const char* name);
    // Makes the type's state when missing and a new sequence list.
    bool Init(int type);
    // One key event to the users (or the exclusive user only).
    void callUserKeyChange(int key, bool down, int type, int device);

    bool addUser(Item* user, int type);
    bool DeleteUser(Item* user);
    void SetUserOnUse(Item* user, bool enabled);
    void SetExclusiveUser(Item* user, bool enable, int type);
    void setForbidKeyOnUser(Item* user, int key, int mode);

    void AddShortcutUser(Item* item);
    void DelShortcutUser(Item* item);
    void AddExclusiveShortcutUser(Item* item);
    void DelExclusiveShortcutUser(Item* item);
    // Mode 0 adds the id, 1 removes it, 2 clears, 3 forbids every entry's id.
    void SetForbidShortcutKey(int id, int mode);

    // A simulated press (down) or release of function key f, straight to the
    // sequence lists: a simulated down counts as a press and a release.
    void SimulateKeyDownOrUp(int f, bool down);
    // The mouse deltas read now (the next regular read reuses them); the
    // joystick mouse's movement while the real mouse is still.
    D3DXVECTOR3 GetMouseMove();
    // The mouse move of the check, kept and published as the screen's
    // g_Mouse_MoveX / g_Mouse_MoveY.
    void CheckMouseDis();
    void StartCheckMouseDis();
    // The key name of the own keyboard key that KEYSET names; "" otherwise.
    std::string GetDefineKeyByStr(const char* name) const;
    // The game's top-level window: the root of the item's window handle.
    HWND gameWindow();

    // ---- for other game code ----
    static GameInput* s_GetInstance();
    static bool s_addUser(Item* user, int type);
    static bool s_DeleteUser(Item* user);
    static void s_SetExclusiveUser(Item* user, bool enable, int type);
    static void s_SetUserOnUse(Item* user, bool enabled);
    static void ForbidUserKey(Item* user, int key, int mode);
    static void s_SetForbidShortcutKey(int id, int mode);
    static void s_AddShortcutUser(Item* item);
    static void s_DelShortcutUser(Item* item);
    static void s_AddExclusiveShortcutUser(Item* item);
    static void s_DelExclusiveShortcutUser(Item* item);
    static void s_SetOnUse(bool on);
    static void s_SetDirOnUse(bool on);
    static void s_SetMouseOnUse(bool on);
    static void s_SetDbname(int type, const char* name);
    static void s_SetJoyMouseSpeed(float speed);
    static void s_SimulateKeyDownOrUp(int f, bool down);
    static void s_SimulateAllKeysUp();
    // 0-7, or 8 when there is no direction (or no instance, a bad type, or
    // input, direction, conversion or the devices are off).
    static int GetGameInputSlotState(int type);
    // Degrees, 361 for none under the same conditions.
    static float s_GetDirectionAngle(int type);
    // Milliseconds since function key f went down; -1 when up or unknown.
    static int GetKeyDownTime(int f, int type);
    static bool s_IsMouseButtonDown(int button);
    static bool s_IsModifierDown(int modifier);
    static D3DXVECTOR3 s_GetMouseMove();
    static const int* s_GetOwnKeyTable();
    static const int* s_GetOwnJoyTable();
    static void ReloadCustomKeys();

    // The key names by scan code ("" for a code without one).
    static const char* KeyName(int code);

    // Read by tests and the debug pages.
    const std::vector<InputUser>& users() const { return m_users; }
    const InputUser& exclusiveUser() const { return m_exclusive; }
    const std::vector<script::VREFT<Item>>& shortcutUsers() const { return m_shortcutUsers; }
    const std::vector<script::VREFT<Item>>& exclusiveShortcutUsers() const
    {
        return m_exclusiveShortcutUsers;
    }
    const std::vector<int>& forbiddenShortcuts() const { return m_forbiddenShortcuts; }
    FunctionKeyState* state(int type) const
    {
        return type >= 0 && type < kTypes ? m_states[type].get() : nullptr;
    }
    DisposeList* list(int type) const { return type >= 0 && type < kTypes ? m_lists[type].get() : nullptr; }
    ShortcutKeyManager* shortcuts() const { return m_shortcuts.get(); }
    JoySimMouse& joySimMouse() { return m_joySimMouse; }
    const DIMOUSESTATE2& mouseState() const { return m_mouseState; }

    bool m_bOnUse = true;
    bool m_bKeyboard = false;
    bool m_bJoystick = false;
    bool m_bMouse = false;
    bool m_bConverseLoaded = false;

private:
    void makeState(int type);
    // Drops the records of users destroyed without being removed.
    void dropDestroyedUsers();
    void deliverShortcut(int id);
    void readMouse();

    std::unique_ptr<FunctionKeyState> m_states[kTypes];
    std::unique_ptr<DisposeList> m_lists[kTypes];
    std::unique_ptr<ShortcutKeyManager> m_shortcuts;
    JoySimMouse m_joySimMouse;
    std::string m_dbNames[kTypes];
    InputUser m_exclusive;

public:
    int m_defaultKeys[kFunctionKeyCount] = {};
    int m_altKeys[kFunctionKeyCount] = {};
    int m_ownKeys[kFunctionKeyCount] = {};
    int m_defaultJoyKeys[kFunctionKeyCount];
    int m_ownJoyKeys[kFunctionKeyCount];
    int m_chordWindow = 30;

private:
    std::vector<InputUser> m_users;
    std::vector<script::VREFT<Item>> m_shortcutUsers;
    std::vector<script::VREFT<Item>> m_exclusiveShortcutUsers;
    std::vector<int> m_forbiddenShortcuts;

public:
    int m_holdDelay = 50;
    struct KeySetEntry
    {
        int index = -1;
        std::string name;
    };
    KeySetEntry m_keySet[kKeySetCount];
    int m_dirOnUse = 1;
    int m_mouseOnUse = 1;
    int m_mouseKeys[2] = {-1, -1};
    int m_effectiveMouseKeys[2] = {-1, -1};
    int m_mouseKeyForbidden[2] = {0, 0};

private:
    DIMOUSESTATE2 m_mouseState{};
    uint32_t m_mouseCheckStart = 0;
    D3DXVECTOR3 m_lastMouseMove{0, 0, 0};

    // States and lists replaced or dropped while a frame or a user's call
    // may still be inside them; freed at the next frame.
    std::vector<std::unique_ptr<FunctionKeyState>> m_retiredStates;
    std::vector<std::unique_ptr<DisposeList>> m_retiredLists;
    std::unique_ptr<ShortcutKeyManager> m_retiredShortcuts;
};
