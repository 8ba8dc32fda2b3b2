#pragma once
// Window input for a page: what a control's window (or an item standing in
// for one) gets from the window layer, turned into the page's input. Keys
// that type a character arrive as their characters (WM_CHAR, GBK bytes,
// the input method's committed text among them); the others (Return,
// Backspace, the arrows, Ctrl+A ...) as keys.
#include <cstdint>

#include "engineview.h"
#include "wintypes.h"

namespace web
{
// The X keysym of a virtual key that types no character, 0 for one whose
// character comes as WM_CHAR. With Ctrl or Alt held, letters and digits are
// keys too: their characters are control codes the page does not type.
uint32_t KeysymOfKey(UINT vk, uint32_t modifiers);
// Ctrl, Shift and Alt as the thread's key state holds them now.
uint32_t HeldModifiers();

// Puts GBK character bytes back together (a lead byte waits for its trail)
// and hands each character to the page as text. Control characters are not
// typed: their keys have gone to the page already.
class PageTyping
{
public:
    void Char(PageCanvas& canvas, unsigned byte);

private:
    int m_lead = -1;
};

// Hands a window message to the page: the mouse (client coordinates of the
// window are the page's), the wheel, keys and characters. A button press
// takes the focus and the capture for the window, so keys and a drag follow
// it. True when the message was page input.
bool ForwardMessage(PageCanvas& canvas, PageTyping& typing, HWND window, UINT message, WPARAM wParam,
                    LPARAM lParam);
} // namespace web
