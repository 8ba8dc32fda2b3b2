#pragma once
// IfKeyboard ("IfKeyboard"): the keyboard interface of a character, named
// "IFKEY" among its components. It is the character's input user of one
// input type of the game input: fired key sequences go to the state
// machine's key-sequence input, the key direction of every frame goes to
// the state machine and, turned by 180 degrees, to the position manager, and
// scripts hook one-shot key events.
//
// The state machine and the position manager are sibling items; their
// interfaces are borrowed. The items they came from are kept, so that once
// such an item is destroyed its interface counts as unset instead of being
// called through a dangling pointer. Main thread only.
#include <map>
#include <string>

#include "item.h"
#include "scrivomembers.h"

class FsmInterface;
class PosmgrInterface;

class IfKeyboard : public Item
{
    LUMO_SCRIPT_CLASS(IfKeyboard, "IfKeyboard", Item, Item)
    SCRIVO_MEMBER_TABLE(IfKeyboard, Item)

public:
    IfKeyboard();
    IfKeyboard(const IfKeyboard&) = delete;
    IfKeyboard& operator=(const IfKeyboard&) = delete;

    // The key direction, while control is on.
    void OnUpdate(unsigned long updateCount) override;
    // Leaves the game input.
    bool OnDelete() override;

    // The input type whose events it takes (-1 until set); registers with
    // the game input and hands it the database name when one is known.
    void SetKeyboardType(int type);
    // The input type and its key-sequence database at once.
    void SetDbName(int type, const char* dbName);
    // The role's database from rolescp; false when the role has no row.
    bool SetBodyId(int roleId);
    // A fired key sequence: traced, and given to the state machine while
    // control is on.
    void CallGameKey(int sequence);
    // One frame's direction: the state machine first, then the position
    // manager.
    void FeedDirection();
    // Adds a one-shot hook of a keyboard key; false when the key has one.
    bool AddKeyEvent(int key, const char* function);
    // A key went down: the key's hook runs once and is dropped. False for a
    // device other than the keyboard.
    bool OnKeyDown(int key, int device);
    // Lets the state machine take input again while function keys 5 and 6
    // are up.
    void ReleasePause();
    // Non-zero allows every function key again; 0 forbids one of 4, 5, 6.
    void DisableKey(int flag);

    // The item's interface; null when it answers none (an argument that is
    // no item keeps the one set).
    void SetFsmItem(Item* item);
    void SetPosmgrItem(Item* item);
    // The borrowed interfaces, null once their item is destroyed.
    FsmInterface* Fsm() const;
    PosmgrInterface* Posmgr() const;

    int KeyboardType() const { return m_keyboardType; }
    const std::string& DbName() const { return m_dbName; }
    bool Control() const { return m_control; }
    void SetControl(bool on) { m_control = on; }
    int Print() const { return m_print; }
    void SetPrint(int flag) { m_print = flag; }
    int UserId() const { return m_userId; }
    void SetUserId(int id) { m_userId = id; }
    bool Self() const { return m_self; }
    void SetSelf() { m_self = true; }
    bool HasKeyEvent(int key) const { return m_keyEvents.count(key) != 0; }

private:
    int m_keyboardType = -1;
    std::string m_dbName;
    int m_userId = 0;
    bool m_self = false;
    bool m_control = true;
    script::VREFT<Item> m_posmgrItem;
    PosmgrInterface* m_posmgr = nullptr;
    script::VREFT<Item> m_fsmItem;
    FsmInterface* m_fsm = nullptr;
    int m_print = 0;
    std::map<int, std::string> m_keyEvents;
};
