#pragma once
// Message boxes, the one service every box of the system goes through.
//
// Headless by default: the caption and text go to the debug output (standard
// error as UTF-8, and the log sink as GBK) and the box answers its default
// button at once. Tests install a hook that sees the GBK bytes and picks the
// answer.
#include <functional>
#include <string_view>

#include "platformwin_api.h"
#include "wintypes.h"

// Buttons (the low four bits of the type).
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu

// Icons.
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u

// Default button: the n-th button of the box, counted from 1.
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u

// Modality and placement; accepted, meaningless without a desktop.
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

// Answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Shows a box with GBK texts; answers the ID* of the button chosen. A null
// text is empty, a null caption is "Error".
PLATFORMWIN_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
// The same with UTF-16 texts.
PLATFORMWIN_API int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

namespace platform_win
{
// What a box was asked to show. Texts are GBK; a MessageBoxW call is seen with
// its texts converted to GBK and wide set.
struct MessageBoxCall
{
    HWND owner;
    std::string_view text;
    std::string_view caption;
    UINT type;
    bool wide;
};

// Answers the box in place of the headless back-end. An empty hook restores
// the default. Returns the hook it replaces.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
PLATFORMWIN_API MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The answer the headless back-end gives: the MB_DEFBUTTONn button, or the
// first button when the box has fewer buttons than n.
PLATFORMWIN_API int DefaultMessageBoxAnswer(UINT type);
} // namespace platform_win
