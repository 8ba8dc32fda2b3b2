// The caret of editable texts, and the input-method hooks texts call.
#include "textcaret.h"

#include "screen.h"
#include "text.h"
#include "window.h"

namespace
{
// Blinks the caret of an editable text and passes input-method calls on to the text's window.
// Texts and the caret fetch the hook table from current(); its default entries do nothing for a
// window that is not a Screen, null included. While enabled, the caret toggles when its delay is
// up, reports its place to the input method and follows its owner, or removes itself once it has
// none.
Screen* screenOf(Window* window)
{
    return dynamic_cast<Screen*>(window);
}

void imeEnable(Window* w, int on)
{
    if (Screen* s = screenOf(w))
        s->Ime_Enable(on);
}
void imeFocusIn(Window* w, RECT* rect)
{
    if (Screen* s = screenOf(w))
        s->Ime_OnFocusIn(rect);
}
void imeSetFont(Window* w, int width, int height, int weight, int italic, int underline, const char* face,
                int border, unsigned long colour, int antialias)
{
    if (Screen* s = screenOf(w))
        s->Ime_SetFont(width, height, weight, italic, underline, face, border, colour, antialias);
}
void imeFocusOut(Window* w)
{
    if (Screen* s = screenOf(w))
        s->Ime_OnFocusOut();
}
void imeSetPosition(Window* w, long x, long y)
{
    if (Screen* s = screenOf(w))
        s->Ime_SetPosition(x, y);
}
bool imeIsHideCaret(Window* w)
{
    Screen* s = screenOf(w);
    return s && s->Ime_IsHideCaret();
}
} // namespace

const TextImeHooks& TextImeHooks::screenHooks()
{
    static const TextImeHooks hooks{&imeEnable,   &imeFocusIn,     &imeSetFont,
                                    &imeFocusOut, &imeSetPosition, &imeIsHideCaret};
    return hooks;
}

TextImeHooks& TextImeHooks::current()
{
    static TextImeHooks hooks = screenHooks();
    return hooks;
}

Cursor::Cursor() : m_state(new CaretState())
{
    // Placed by its own coordinates, not by the flow.
    setPossitionType(2);
    setObjectType(5);
}

Cursor::~Cursor()
{
    delete m_state;
}

void Cursor::OnCreated()
{
    Item::OnCreated();
    setBgcolor(0);
    setVisible(false);
}

void Cursor::setBlinkEnabled(bool on)
{
    // Turning it off hides the caret at once, since OnUpdate returns early from then on and would
    // not hide it.
    m_state->enabled = on;
    setVisible(on);
}

void Cursor::setOffset(int x, int y)
{
    m_state->offsetX = x;
    m_state->offsetY = y;
    Text* owner = m_state->owner;
    // The offset is added to the owner's own position, both being siblings: an owner at 40,10 and
    // an offset of 6,2 put the caret at 46,12.
    if (owner && !owner->isDestroyed())
        setPos(owner->getX() + x, owner->getY() + y);
}

void Cursor::OnUpdate(unsigned long updateCount)
{
    (void)updateCount;
    CaretState& s = *m_state;
    if (!s.enabled || s.blinkDelay == 0)
        return;
    Window* window = getWindow();
    const TextImeHooks& ime = TextImeHooks::current();
    const int64_t now = currentTimeMillis();
    // The first update after enabling toggles at once: the last toggle
    // starts with all bits set.
    if (s.lastToggle == -1 || now - s.lastToggle >= s.blinkDelay)
    {
        s.lastToggle = now;
        s.phase = !s.phase;
        // The phase keeps running while the input method hides the caret, so blinking resumes in
        // step.
        setVisible(s.phase && !ime.isHideCaret(window));
    }
    int x = 0, y = 0;
    getPosOfWindow(x, y);
    ime.setPosition(window, x, y);
    if (!s.owner)
    {
        del();
        return;
    }
    // A destroyed owner is only let go here; the next update finds none and removes the caret.
    if (s.owner->isDestroyed())
    {
        s.owner = nullptr;
        return;
    }
    setPos(s.owner->getX() + s.offsetX, s.owner->getY() + s.offsetY);
}
