#pragma once
// What the world reads of the game input (GameInput): the left mouse
// button's held state (button slot 0). The game input object installs its
// reader while it lives; without one the button reads as not held.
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
} // namespace gameinput
