#pragma once
// The joystick-driven mouse: four bound joystick keys move the pointer and
// two click its buttons, through the window layer's SetCursorPos and
// mouse_event (inside the game's own windows on Linux).
#include <cstdint>
#include <utility>
#include <vector>

#include "wintypes.h"

class JoySimMouse
{
public:
    enum Slot
    {
        Up,
        Down,
        Left,
        Right,
        LeftButton,
        RightButton,
        SlotCount
    };

    JoySimMouse();

    // The six keys from the player's joystick-mouse keys when there are
    // custom bindings, else from the rows of JoySimM (k_g_clinet.mdb).
    // Defined with the game input, which has the settings and the tables.
    void Init();

    // Binds slots from (slot, joystick key) rows in order; rows with a slot
    // outside 0-5 are skipped and slots not named keep their key.
    void SetKeys(const std::vector<std::pair<int, int>>& rows);
    // Joystick keys are buttons 0-23 or pseudo keys 128-143; states are 1
    // while down, changes 1 for a press and 2 for a release.
    void Update(const int buttonStates[24], const int pseudoStates[16], const int buttonChanges[24],
                const int pseudoChanges[16], uint32_t tick);
    void SetSpeed(float speed) { m_speed = speed; }

    float movementX() const { return m_moveX; }
    float movementY() const { return m_moveY; }
    int key(int slot) const { return slot >= 0 && slot < SlotCount ? m_keys[slot] : -1; }
    float speed() const { return m_speed; }

private:
    struct Direction
    {
        int released = 1;
        uint32_t lastTick = 0;
    };

    float m_speed = 0.1f;
    POINT m_cursor{};
    Direction m_dir[4];
    float m_moveX = 0;
    float m_moveY = 0;
    int m_keys[SlotCount] = {-1, -1, -1, -1, -1, -1};
};
