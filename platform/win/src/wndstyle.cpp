// Window style changes and the window text as one string.
#include <strings.h>

#include <vector>

#include "winwindow.h"
#include "xmswndui.h"

// Returns 1 when the style was written and 0 when the result equals the current style. Bits are
// removed before others are added, so a bit named in both ends up set.
int changeWindowStyle(HWND window, LONG remove, LONG add, UINT refresh)
{
    const LONG old = GetWindowLongA(window, GWL_STYLE);
    const LONG style = (old & ~remove) | add;
    if (style == old)
        return 0;
    SetWindowLongA(window, GWL_STYLE, style);
    if (refresh)
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     refresh | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return 1;
}

void setWindowBorder(HWND window, const char* word)
{
    const LONG border = static_cast<LONG>(WS_CAPTION | WS_THICKFRAME);
    // A null word, or one other than "yes" in any letter case, takes the border off.
    if (word && strcasecmp(word, "yes") == 0)
        changeWindowStyle(window, 0, border, 0);
    else
        changeWindowStyle(window, border, 0, 1 | SWP_NOSIZE);
}

int xmswndui::GetWindowStrg(HWND window, std::string& out)
{
    out.clear();
    const int length = GetWindowTextLengthA(window);
    if (length <= 0)
        return 0;
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    // The size passed counts the terminator, but the returned length does not, so the string is
    // built from got characters.
    const int got = GetWindowTextA(window, text.data(), length + 1);
    if (got <= 0)
        return 0;
    out.assign(text.data(), static_cast<size_t>(got));
    return got;
}
