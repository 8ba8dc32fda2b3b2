#pragma once
// One observer that sees every key and mouse event the layer routes, injected
// or from the desktop, before any window takes it. The device layer beside
// this one (raw keyboard and mouse state) is built on it.
#include <functional>

#include "platformwin_api.h"
#include "wintypes.h"

namespace platform_win
{
struct InputEvent
{
    enum class Kind
    {
        Key,
        PointerMove,
        Button,
        Wheel
    };
    Kind kind = Kind::Key;
    // Key: the virtual key as given, its set-1 scan code and the extended bit.
    BYTE vk = 0;
    UINT scan = 0;
    bool extended = false;
    // Key and Button: pressed or released.
    bool down = false;
    // PointerMove: the pointer on the screen and how far it moved from where
    // the last event left it (SetCursorPos moves it without a delta).
    POINT pos{};
    int dx = 0;
    int dy = 0;
    // Button: 0 left, 1 right, 2 middle.
    int button = 0;
    // Wheel: 120 a notch, positive away from the user.
    int wheel = 0;
};

// The observer runs on the thread that routes the event with the layer's lock
// held: it must not call back into the window layer. An empty one removes it;
// returns the one it replaces.
using InputObserver = std::function<void(const InputEvent&)>;
PLATFORMWIN_API InputObserver SetInputObserver(InputObserver observer);
} // namespace platform_win
