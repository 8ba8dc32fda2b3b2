#pragma once
// Cursor: the caret of an editable text. A small filled rectangle beside the
// text in the tree (a sibling, so it paints over it) that blinks while its
// text has the focus, follows the text's moves and tells the input method
// where the caret stands. Only Text makes one; it is no script class.
//
// TextImeHooks: the screen's input-method hooks as texts and their caret
// call them, on the window they are shown in. The calls reach the screen's
// hooks when that window is the screen; a test may watch them instead.
#include <cstdint>

#include "item.h"
#include "wintypes.h"

class Text;
class Window;

struct LUMO2_API TextImeHooks
{
    void (*enable)(Window* window, int on);
    void (*focusIn)(Window* window, RECT* rect);
    void (*setFont)(Window* window, int width, int height, int weight, int italic, int underline,
                    const char* face, int borderColour, unsigned long textColour, int antialias);
    void (*focusOut)(Window* window);
    void (*setPosition)(Window* window, long x, long y);
    bool (*isHideCaret)(Window* window);

    // The hooks in use; the defaults call the screen's.
    static TextImeHooks& current();
    static const TextImeHooks& screenHooks();
};

// The caret's blink and placement.
struct CaretState
{
    int blinkDelay = 500;    // ms between changes; 0: neither blinks nor follows
    int64_t lastToggle = -1; // all bits set: the first update toggles at once
    bool enabled = false;
    bool phase = false;           // true: shown
    int width = 2, height = 2;    // nominal; the real size is the client size the text sets
    Text* owner = nullptr;        // not held: the text holds the caret
    int offsetX = 0, offsetY = 0; // relative to the owner's position
};

class LUMO2_API Cursor : public Item
{
    LUMO_SCRIPT_CLASS(Cursor, "Cursor", Item, Item)

public:
    Cursor();
    ~Cursor() override;

    void OnCreated() override;
    // Blinks, hands its place to the input method and follows its owner;
    // deletes itself once it has none.
    void OnUpdate(unsigned long updateCount) override;

    // Shown and blinking, or hidden.
    void setBlinkEnabled(bool on);
    bool isBlinkEnabled() const { return m_state->enabled; }
    void setBlinkDelay(int ms) { m_state->blinkDelay = ms; }
    int getBlinkDelay() const { return m_state->blinkDelay; }
    void setOwner(Text* owner) { m_state->owner = owner; }
    Text* getOwner() const { return m_state->owner; }
    // Moves to the owner's place plus the offset at once when it has one.
    void setOffset(int x, int y);
    const CaretState& state() const { return *m_state; }

private:
    CaretState* m_state;
};
