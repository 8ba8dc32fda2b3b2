// Window messages into a page's input.
#include "pageinput.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>

#include "codepage.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

namespace web
{
namespace
{
// Signed on purpose: while the mouse is captured, a point left of the window has a negative x, so
// 0xFFFF must read as -1 and not 65535.
int16_t lowWord(LPARAM l)
{
    return static_cast<int16_t>(l & 0xFFFF);
}
int16_t highWord(LPARAM l)
{
    return static_cast<int16_t>((l >> 16) & 0xFFFF);
}

// The high bit of GetKeyState means down; the low bit is only the toggle state.
bool held(int vk)
{
    return (GetKeyState(vk) & 0x8000) != 0;
}
} // namespace

uint32_t HeldModifiers()
{
    return (held(VK_CONTROL) ? kModControl : 0u) | (held(VK_SHIFT) ? kModShift : 0u) |
           (held(VK_MENU) ? kModAlt : 0u);
}

uint32_t KeysymOfKey(UINT vk, uint32_t modifiers)
{
    switch (vk)
    {
    case VK_BACK:
        return XKB_KEY_BackSpace;
    case VK_TAB:
        // Shift+Tab has a keysym of its own in xkb.
        return (modifiers & kModShift) ? XKB_KEY_ISO_Left_Tab : XKB_KEY_Tab;
    case VK_RETURN:
        return XKB_KEY_Return;
    case VK_ESCAPE:
        return XKB_KEY_Escape;
    case VK_PRIOR:
        return XKB_KEY_Page_Up;
    case VK_NEXT:
        return XKB_KEY_Page_Down;
    case VK_END:
        return XKB_KEY_End;
    case VK_HOME:
        return XKB_KEY_Home;
    case VK_LEFT:
        return XKB_KEY_Left;
    case VK_UP:
        return XKB_KEY_Up;
    case VK_RIGHT:
        return XKB_KEY_Right;
    case VK_DOWN:
        return XKB_KEY_Down;
    case VK_INSERT:
        return XKB_KEY_Insert;
    case VK_DELETE:
        return XKB_KEY_Delete;
    default:
        break;
    }
    // Both ranges are consecutive, so the offset carries over: VK_F5 is VK_F1 + 4 and gives
    // XKB_KEY_F1 + 4.
    if (vk >= VK_F1 && vk <= VK_F12)
        return XKB_KEY_F1 + (vk - VK_F1);
    // Letters and digits count as keys only with Ctrl or Alt. Ctrl+C gives XKB_KEY_c, in lower
    // case even with Shift held. Without these modifiers they return 0 and reach the page as text.
    if (modifiers & (kModControl | kModAlt))
    {
        if (vk >= 'A' && vk <= 'Z')
            return XKB_KEY_a + (vk - 'A');
        if (vk >= '0' && vk <= '9')
            return XKB_KEY_0 + (vk - '0');
    }
    return 0;
}

// Turns GBK bytes that arrive one at a time into UTF-8 text. For example, 0xD6 is kept in m_lead
// and nothing is sent; 0xD0 then completes the pair, and one character goes to the page.
void PageTyping::Char(PageCanvas& canvas, unsigned byte)
{
    byte &= 0xFF;
    std::string gbk;
    // A waiting lead byte is tested first, because a second byte may itself lie in the lead range
    // or look like ASCII.
    if (m_lead >= 0)
    {
        gbk = {char(m_lead), char(byte)};
        m_lead = -1;
    }
    else if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(byte)))
    {
        m_lead = int(byte);
        return;
    }
    else if (byte < 0x20 || byte == 0x7F)
        return;
    else
        gbk = std::string(1, char(byte));
    const std::string utf8 = codepage::GbkToUtf8(gbk);
    if (!utf8.empty())
        canvas.Text(utf8);
}

// Returns true when the message was dealt with here and false when it is left to the caller.
bool ForwardMessage(PageCanvas& canvas, PageTyping& typing, HWND window, UINT message, WPARAM wParam,
                    LPARAM lParam)
{
    const int x = lowWord(lParam), y = highWord(lParam);
    auto press = [&](MouseButton button, bool down)
    {
        if (down)
        {
            if (GetFocus() != window)
                SetFocus(window);
            // Capture brings the button's release back to this window even when the pointer has
            // left it, so the page does not miss the end of a drag.
            SetCapture(window);
        }
        else if (GetCapture() == window)
            ReleaseCapture();
        canvas.MouseButtonEvent(x, y, button, down, HeldModifiers());
    };
    switch (message)
    {
    case WM_MOUSEMOVE:
        canvas.MouseMove(x, y, HeldModifiers());
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        press(MouseButton::Left, true);
        return true;
    case WM_LBUTTONUP:
        press(MouseButton::Left, false);
        return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        press(MouseButton::Right, true);
        return true;
    case WM_RBUTTONUP:
        press(MouseButton::Right, false);
        return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        press(MouseButton::Middle, true);
        return true;
    case WM_MBUTTONUP:
        press(MouseButton::Middle, false);
        return true;
    case WM_MOUSEWHEEL:
    {
        // The wheel's point is on the screen.
        POINT at{x, y};
        ScreenToClient(window, &at);
        // The wheel distance is the signed high word: 0xFF88 is -120, one notch towards the user.
        canvas.Wheel(at.x, at.y, static_cast<int16_t>((wParam >> 16) & 0xFFFF), HeldModifiers());
        return true;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        const uint32_t modifiers = HeldModifiers();
        const uint32_t keysym = KeysymOfKey(UINT(wParam), modifiers);
        // Keys that only produce text are left to the caller; the text itself comes with WM_CHAR.
        if (!keysym)
            return false;
        canvas.Key(keysym, message == WM_KEYDOWN || message == WM_SYSKEYDOWN, modifiers);
        return true;
    }
    case WM_CHAR:
        // With Ctrl or Alt the key went to the page already.
        if (HeldModifiers() & (kModControl | kModAlt))
            return true;
        typing.Char(canvas, unsigned(wParam));
        return true;
    default:
        return false;
    }
}
} // namespace web
