// The desktop back-end without a display: the key table and the choice.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "winapi.h"

namespace
{
// Checks the translation from SDL's two codes to one Win32 virtual key. It needs no window or
// display, since the function under test takes both codes as arguments.
TEST(DesktopKeys, EveryMappedSdlKeyGivesItsVirtualKey)
{
    // The scancode names a place on the keyboard and the keycode what the current layout puts
    // there. Both are needed because letters go by the second and fall back on the first.
    struct Row
    {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        // Zero stands for a key that has no virtual key here.
        int vk;
    };
    // Virtual keys of letters and digits are their capital ASCII codes, hence 'A' and '1'. The
    // place of Q with keycode a gives 'A', so the layout wins; the place of 2 with keycode 0xE9
    // still gives '2', so the place decides when the keycode is no use. Return and keypad Enter
    // share VK_RETURN, and left and right modifiers keep separate codes.
    const Row rows[] = {
        {SDL_SCANCODE_A, SDLK_a, 'A'},
        {SDL_SCANCODE_Z, SDLK_z, 'Z'},
        // Letters follow the layout: the key left of W on a French keyboard.
        {SDL_SCANCODE_Q, SDLK_a, 'A'},
        // A key that gives no Latin letter keeps its place.
        {SDL_SCANCODE_S, 0x0441, 'S'},
        {SDL_SCANCODE_1, SDLK_1, '1'},
        {SDL_SCANCODE_0, SDLK_0, '0'},
        {SDL_SCANCODE_2, 0xE9, '2'},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, VK_RETURN},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, VK_ESCAPE},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, VK_BACK},
        {SDL_SCANCODE_TAB, SDLK_TAB, VK_TAB},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, VK_SPACE},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, VK_OEM_MINUS},
        {SDL_SCANCODE_EQUALS, SDLK_EQUALS, VK_OEM_PLUS},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, VK_OEM_4},
        {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, VK_OEM_6},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, VK_OEM_5},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, VK_OEM_1},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, VK_OEM_7},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, VK_OEM_3},
        {SDL_SCANCODE_COMMA, SDLK_COMMA, VK_OEM_COMMA},
        {SDL_SCANCODE_PERIOD, SDLK_PERIOD, VK_OEM_PERIOD},
        {SDL_SCANCODE_SLASH, SDLK_SLASH, VK_OEM_2},
        {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, VK_CAPITAL},
        {SDL_SCANCODE_F1, SDLK_F1, VK_F1},
        {SDL_SCANCODE_F4, SDLK_F4, VK_F4},
        {SDL_SCANCODE_F10, SDLK_F10, VK_F10},
        {SDL_SCANCODE_F12, SDLK_F12, VK_F12},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, VK_SNAPSHOT},
        {SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, VK_SCROLL},
        {SDL_SCANCODE_PAUSE, SDLK_PAUSE, VK_PAUSE},
        {SDL_SCANCODE_INSERT, SDLK_INSERT, VK_INSERT},
        {SDL_SCANCODE_HOME, SDLK_HOME, VK_HOME},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, VK_PRIOR},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, VK_DELETE},
        {SDL_SCANCODE_END, SDLK_END, VK_END},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, VK_NEXT},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, VK_LEFT},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, VK_RIGHT},
        {SDL_SCANCODE_UP, SDLK_UP, VK_UP},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, VK_DOWN},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, VK_NUMLOCK},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, VK_DIVIDE},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, VK_MULTIPLY},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, VK_SUBTRACT},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, VK_ADD},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, VK_NUMPAD0},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, VK_NUMPAD0 + 1},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, VK_NUMPAD9},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, VK_DECIMAL},
        {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, VK_APPS},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, VK_LCONTROL},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_RCONTROL},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, VK_LSHIFT},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, VK_RSHIFT},
        {SDL_SCANCODE_LALT, SDLK_LALT, VK_LMENU},
        {SDL_SCANCODE_RALT, SDLK_RALT, VK_RMENU},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, VK_LWIN},
        {SDL_SCANCODE_RGUI, SDLK_RGUI, VK_RWIN},
        // Keys the layer does not map.
        {SDL_SCANCODE_F13, SDLK_F13, 0},
        {SDL_SCANCODE_MUTE, SDLK_MUTE, 0},
        {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0},
    };
    for (const Row& r : rows)
    {
        // A failure then names the key, which the two numbers alone would not show.
        SCOPED_TRACE(SDL_GetScancodeName(r.scancode));
        EXPECT_EQ(platform_win::VirtualKeyOfSdl(r.scancode, r.keycode), r.vk);
    }
}

// The extended mark tells apart keys that share a virtual key: Return and keypad Enter both give
// VK_RETURN, but only keypad Enter is extended. The marks go by scancode alone, so the layout
// plays no part.
TEST(DesktopKeys, ExtendedKeysAreThoseWin32MarksExtended)
{
    // The arrows and the block above them count as extended because the keypad has the same
    // functions. Of the right-hand modifiers, Control and Alt belong here but Shift does not.
    const SDL_Scancode extended[] = {
        SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_KP_DIVIDE, SDL_SCANCODE_INSERT,       SDL_SCANCODE_DELETE,
        SDL_SCANCODE_HOME,     SDL_SCANCODE_END,       SDL_SCANCODE_PAGEUP,       SDL_SCANCODE_PAGEDOWN,
        SDL_SCANCODE_LEFT,     SDL_SCANCODE_RIGHT,     SDL_SCANCODE_UP,           SDL_SCANCODE_DOWN,
        SDL_SCANCODE_RCTRL,    SDL_SCANCODE_RALT,      SDL_SCANCODE_NUMLOCKCLEAR,
    };
    for (SDL_Scancode s : extended)
        EXPECT_TRUE(platform_win::IsExtendedSdlKey(s)) << SDL_GetScancodeName(s);
    // These are the near neighbours of the keys above, such as left Control and the keypad's 7 and
    // period, so a table that marks too much fails here.
    const SDL_Scancode plain[] = {
        SDL_SCANCODE_RETURN, SDL_SCANCODE_A,    SDL_SCANCODE_KP_7,   SDL_SCANCODE_KP_PERIOD,
        SDL_SCANCODE_LCTRL,  SDL_SCANCODE_LALT, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT,
    };
    for (SDL_Scancode s : plain)
        EXPECT_FALSE(platform_win::IsExtendedSdlKey(s)) << SDL_GetScancodeName(s);
}

// The variable wins over the program's request, display or not.
TEST(DesktopChoice, EnvironmentForcesHeadlessEvenWhenTheProgramAsks)
{
    const char* display = std::getenv("DISPLAY");
    // The value is copied because changing the environment may invalidate the text getenv
    // returned. The pointer is still needed afterwards, but only to tell whether the variable was
    // set.
    const std::string saved = display ? display : "";
    setenv("ORVANE_WINDOW", "headless", 1);
    // With a display named, the headless choice cannot be explained by a missing one. The last
    // argument of 1 overwrites a value that is already there.
    setenv("DISPLAY", ":0", 1);
    EXPECT_STREQ(platform_win::UseDesktopBackend(), "headless");
    // The returned name and the name asked for afterwards must agree on the same back-end.
    EXPECT_STREQ(platform_win::BackendName(), "headless");
    unsetenv("ORVANE_WINDOW");
    // A variable that was set but empty is set to empty again, while one that was not set is
    // removed; the saved string alone could not tell these two apart.
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
} // namespace
