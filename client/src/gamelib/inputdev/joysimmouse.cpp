// The joystick-driven mouse.
#include "joysimmouse.h"

#include "wininput.h"

namespace
{
// Looks a joystick key up in the array it belongs to: 5 reads buttons[5], 130 reads pseudo[2].
// Numbers in neither range, such as the -1 of an unbound slot, match no value.
bool keyIs(int key, const int buttons[24], const int pseudo[16], int value)
{
    if (key >= 0 && key < 24)
        return buttons[key] == value;
    if (key >= 128 && key < 144)
        return pseudo[key - 128] == value;
    return false;
}
} // namespace

JoySimMouse::JoySimMouse()
{
    GetCursorPos(&m_cursor);
}

void JoySimMouse::SetKeys(const std::vector<std::pair<int, int>>& rows)
{
    // When two rows name the same slot, the later one wins.
    for (const auto& [slot, key] : rows)
        if (slot >= 0 && slot < SlotCount)
            m_keys[slot] = key;
}

void JoySimMouse::Update(const int buttonStates[24], const int pseudoStates[16], const int buttonChanges[24],
                         const int pseudoChanges[16], uint32_t tick)
{
    m_moveX = 0;
    m_moveY = 0;
    int moved[4] = {};
    for (int d = Up; d <= Right; ++d)
    {
        const int k = m_keys[d];
        if (k < 0)
            continue;
        const bool held = keyIs(k, buttonStates, pseudoStates, 1);
        Direction& dir = m_dir[d];
        // Tests the previous update, not this one. A press at tick 1000 only stamps the time; an
        // update at 1020 moves 20 * 0.1 = 2 pixels. The update that sees the release still moves
        // once, for the time up to it.
        if (dir.released == 0)
        {
            // Float steps, as the speed is: 20 ms at 0.1 is exactly 2 pixels.
            const float step = static_cast<float>(tick - dir.lastTick) * m_speed;
            // Read afresh for each direction, so that two held keys add up to a diagonal and
            // movement from a real mouse is kept.
            GetCursorPos(&m_cursor);
            switch (d)
            {
            case Up:
                m_cursor.y = static_cast<LONG>(static_cast<float>(m_cursor.y) - step);
                break;
            case Down:
                m_cursor.y = static_cast<LONG>(static_cast<float>(m_cursor.y) + step);
                break;
            case Left:
                m_cursor.x = static_cast<LONG>(static_cast<float>(m_cursor.x) - step);
                break;
            default:
                m_cursor.x = static_cast<LONG>(static_cast<float>(m_cursor.x) + step);
                break;
            }
            SetCursorPos(m_cursor.x, m_cursor.y);
            // The reported movement is three times the pixel step: 2 pixels give 6.
            moved[d] = static_cast<int>(3.0f * step);
        }
        dir.lastTick = tick;
        dir.released = held ? 0 : 1;
    }
    // Opposite keys held together cancel out.
    m_moveY = static_cast<float>(moved[Down] - moved[Up]);
    m_moveX = static_cast<float>(moved[Right] - moved[Left]);

    struct Click
    {
        int slot;
        DWORD down, up;
    };
    for (const Click& c : {Click{LeftButton, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                           Click{RightButton, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}})
    {
        const int k = m_keys[c.slot];
        // Clicks follow changes and not states, so holding the key sends one button-down and
        // letting go sends one button-up.
        if (keyIs(k, buttonChanges, pseudoChanges, 1))
            mouse_event(c.down, 0, 0, 0, 0);
        else if (keyIs(k, buttonChanges, pseudoChanges, 2))
            mouse_event(c.up, 0, 0, 0, 0);
    }
}
