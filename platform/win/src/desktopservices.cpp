// The desktop's pointer, clipboard and message boxes.
#include "desktopstate.h"
#include "winmsgbox.h"

namespace platform_win::detail
{
// SDL's clipboard is touched on the driving thread only. From another thread the text is parked in
// clipboardOut and the driving thread is woken; a newer text replaces one still waiting.
void desktopClipboardSetLocked(std::string_view gbk)
{
    if (!desktopActiveLocked())
        return;
    std::string utf8 = codepage::GbkToUtf8(gbk);
    if (onDriverLocked())
        SDL_SetClipboardText(utf8.c_str());
    else
    {
        desktop().clipboardOut = utf8;
        desktopWake();
    }
}

// An empty result sends the caller to the layer's own copy. That includes the time when
// clipboardOut still waits, as the system clipboard is then older than the layer's.
std::optional<std::string> desktopClipboardGetLocked()
{
    // Read on the driving thread only; elsewhere the layer's copy answers.
    if (!onDriverLocked() || desktop().clipboardOut || !SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::nullopt;
    std::string gbk = codepage::Utf8ToGbk(text);
    // SDL allocated the text, so SDL must free it, and only after the conversion has read it.
    SDL_free(text);
    return gbk;
}

bool desktopCursorPosLocked(POINT* pt)
{
    if (!onDriverLocked())
        return false;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *pt = POINT{x, y};
    // The shared pointer is refreshed too, so later readers see the same position as the caller.
    state().pointer = *pt;
    return true;
}

// The return value says whether the desktop dealt with the call, and *done whether the request
// succeeded. On false, *done is left unset.
bool desktopSetCursorPosLocked(POINT pt, bool* done)
{
    if (!desktopActiveLocked())
        return false;
    Desktop& d = desktop();
    POINT now = state().pointer;
    if (onDriverLocked())
        desktopCursorPosLocked(&now);
    // A request for the present position succeeds without a warp, even outside the process's
    // windows.
    if (now.x == pt.x && now.y == pt.y)
    {
        *done = true;
        return true;
    }
    // Only inside a window of the process; the top-most one holding the point.
    for (HWND h : state().topLevel)
    {
        auto it = d.shown.find(h);
        if (it == d.shown.end())
            continue;
        const Shown& sh = it->second;
        // Right and bottom edges lie outside: a client area from 100 to 900 holds x = 899 but not
        // 900.
        if (!sh.visible || sh.minimized || pt.x < sh.client.left || pt.y < sh.client.top ||
            pt.x >= sh.client.right || pt.y >= sh.client.bottom)
            continue;
        // SDL warps in window coordinates: (150, 80) in a client area at (100, 50) becomes (50,
        // 30).
        Warp warp{sh.window, pt.x - sh.client.left, pt.y - sh.client.top};
        if (onDriverLocked())
            SDL_WarpMouseInWindow(warp.window, warp.x, warp.y);
        else
        {
            d.pendingWarp = warp;
            desktopWake();
        }
        *done = true;
        return true;
    }
    *done = false;
    return true;
}

// Returns false, with *answer untouched, if the desktop is not active or SDL cannot show the box.
// The lock is released before the box blocks, so other threads can go on using the state.
bool desktopMessageBox(const MessageBoxCall& call, const std::vector<std::pair<int, const char*>>& buttons,
                       int* answer)
{
    SDL_Window* parent = nullptr;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!desktopActiveLocked())
            return false;
        // A parent only from the driving thread, which owns the SDL windows.
        if (onDriverLocked())
        {
            auto it = desktop().shown.find(topLevelOfLocked(call.owner));
            if (it != desktop().shown.end())
                parent = it->second.window;
        }
    }
    const std::string title = codepage::GbkToUtf8(call.caption);
    const std::string text = codepage::GbkToUtf8(call.text);
    // MB_DEFBUTTON2 is 0x100 and gives index 1. An index beyond the last button falls back to the
    // first one below.
    const size_t defaultIndex = (call.type & MB_DEFMASK) >> 8;
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        Uint32 flags = 0;
        if (i == (defaultIndex < buttons.size() ? defaultIndex : 0))
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape means Cancel, or No in a box of two buttons. With Yes, No and Cancel, only Cancel
        // gets the flag.
        if (buttons[i].first == IDCANCEL || (buttons[i].first == IDNO && buttons.size() == 2))
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].first, buttons[i].second});
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    switch (call.type & MB_ICONMASK)
    {
    case MB_ICONHAND:
        flags = SDL_MESSAGEBOX_ERROR;
        break;
    case MB_ICONEXCLAMATION:
        flags = SDL_MESSAGEBOX_WARNING;
        break;
    default:
        break;
    }
    SDL_MessageBoxData box{flags,       parent, title.c_str(), text.c_str(), static_cast<int>(data.size()),
                           data.data(), nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0)
        return false;
    // Closing the box answers as its escape button would.
    if (pressed < 0)
        pressed = buttons.size() == 1 ? buttons[0].first : IDCANCEL;
    *answer = pressed;
    return true;
}
} // namespace platform_win::detail
