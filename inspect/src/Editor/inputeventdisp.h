#pragma once
// InputEventDispObj ("InputEventDisp"): polls the state of every virtual
// key (the mouse buttons included) once per update through the window
// layer's GetAsyncKeyState, whichever item has the focus, and reports to
// each registered listener, listener by listener and key by key: (0, k)
// for a key down, then (1, k) for one released and (2, k) for one pressed
// since the last poll. Code 255 is never polled.
//
// Listeners are not owned. While a report runs a listener may add or
// remove listeners: one removed gets no further call of that report, one
// added is called later in the same report. When the dispatcher is deleted
// it tells every listener still registered, so that none keeps a link to
// it. Main thread only.
#include <cstdint>
#include <vector>

#include "item.h"

class InputEventDispObj;

class InputListener
{
public:
    // type 0: the key is down; 1: released since the last poll; 2: pressed
    // since the last poll. key: the virtual-key code.
    virtual void OnKeyInput(int32_t type, int32_t key) = 0;
    // Never called by the dispatcher.
    virtual void OnInputEx(int32_t, int32_t, int32_t) {}
    virtual void OnInputEx2(int32_t, int32_t) {}
    // The dispatcher the listener is registered with is going; it has
    // forgotten the listener already.
    virtual void OnDispatcherGone(InputEventDispObj* dispatcher) { (void)dispatcher; }

protected:
    ~InputListener() = default;
};

class InputEventDispObj : public Item
{
    LUMO_SCRIPT_CLASS(InputEventDispObj, "InputEventDispObj", Item, Item)
    // No members of its own: the table keeps scripts on the direct path.
    SCRIVO_MEMBER_TABLE(InputEventDispObj, Item)

public:
    static constexpr uint8_t kDown = 1;
    static constexpr uint8_t kReleased = 2;
    static constexpr uint8_t kPressed = 4;

    InputEventDispObj() = default;
    InputEventDispObj(const InputEventDispObj&) = delete;
    InputEventDispObj& operator=(const InputEventDispObj&) = delete;
    // Tells the listeners still registered.
    ~InputEventDispObj() override;

    // Appends unless it is there already.
    void AddListener(InputListener* listener);
    // The last entry takes the removed one's place; an unknown one changes
    // nothing. During a report the place stays empty until the report ends.
    void RemoveListener(InputListener* listener);
    void PollKeys();
    bool IsKeyDown(int key) const { return State(key) & kDown; }
    bool IsKeyReleased(int key) const { return State(key) & kReleased; }
    bool IsKeyPressed(int key) const { return State(key) & kPressed; }

    void OnCreated() override { Item::OnCreated(); }
    // Tells the listeners and forgets them: a deleted item is not updated.
    bool OnDelete() override;
    // Polls and reports.
    void OnUpdate(unsigned long updateCount) override;

    // The registered listeners in order (no empty places outside a report).
    const std::vector<InputListener*>& get_Listeners() const { return m_Listeners; }

private:
    uint8_t State(int key) const { return key >= 0 && key < 256 ? m_KeyStates[key] : 0; }
    void Report();
    // Closes the places emptied during a report, as RemoveListener would
    // have.
    void Compact();
    void ForgetListeners();

    uint8_t m_KeyStates[256] = {};
    std::vector<InputListener*> m_Listeners;
    // Reports running (a listener's script may update the tree again).
    int m_nReporting = 0;
    bool m_bHoles = false;
    bool m_bGone = false;
};
