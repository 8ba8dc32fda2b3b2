#pragma once
// What the world reads of the game input (GameInput): the left mouse
// button's held state (button slot 0). The game input object installs its
// reader while it lives; without one the button reads as not held. Also the
// function keys forbidden to a keyboard user (ForbidUserKey), which does
// nothing while no game input object has installed its handler.
class Item;

namespace gameinput
{
using LeftHeldFn = bool (*)();
namespace detail
{
inline LeftHeldFn g_leftHeld = nullptr;
}
inline void SetLeftHeldReader(LeftHeldFn fn)
{
    detail::g_leftHeld = fn;
}
inline bool LeftButtonHeld()
{
    return detail::g_leftHeld && detail::g_leftHeld();
}

// Mode 0 forbids the user's key, 1 allows it again, 2 allows every key, any
// other mode forbids all of them.
using ForbidKeyFn = void (*)(Item* user, int key, int mode);
namespace detail
{
inline ForbidKeyFn g_forbidKey = nullptr;
}
inline void SetForbidKeyHandler(ForbidKeyFn fn)
{
    detail::g_forbidKey = fn;
}
inline void ForbidUserKey(Item* user, int key, int mode)
{
    if (detail::g_forbidKey)
        detail::g_forbidKey(user, key, mode);
}
} // namespace gameinput
