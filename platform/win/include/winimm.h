#pragma once
// The input-method calls, keyboard layouts and code pages, and the scripted
// input method that tests drive.
//
// There is one input method for the process. On the headless back-end it is
// the scripted one: a test sets the layout, opens it, feeds compositions,
// candidate lists, reading strings and results, and the layer sends the
// WM_IME_* messages to the focus window in Win32's order. It also reacts to
// the keys the program presses (keybd_event) while it composes: a digit picks
// the candidate of that row and commits it, Left and Right move the caret;
// such keys never reach the window. On the desktop back-end the input method
// is the desktop's, through SDL's text editing: it draws its own windows, has
// no candidate lists and no file.
//
// Texts of the narrow calls are GBK (code page 936), double-byte characters
// lead byte first; the wide calls give UTF-16. A window's input context is
// its own default one unless ImmAssociateContext gave it another or none; a
// window without one gets no input-method messages. When the focus moves,
// WM_IME_SETCONTEXT tells the window it leaves (FALSE) and the one it comes
// to (TRUE), between WM_KILLFOCUS and WM_SETFOCUS.
//
// ImmLockIMC and ImmLockIMCC are not offered: no input method here keeps
// private context data a program could read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platformwin_api.h"
#include "wingdi.h"
#include "wintypes.h"

struct HIMC__;
using HIMC = HIMC__*;
struct HKL__;
using HKL = HKL__*;
using LCID = DWORD;
using LCTYPE = DWORD;

#define WM_INPUTLANGCHANGE 0x0051
#define WM_IME_CONTROL 0x0283

// WM_IME_COMPOSITION flags and ImmGetCompositionString indexes.
#define GCS_COMPREADSTR 0x0001
#define GCS_COMPREADATTR 0x0002
#define GCS_COMPREADCLAUSE 0x0004
#define GCS_COMPSTR 0x0008
#define GCS_COMPATTR 0x0010
#define GCS_COMPCLAUSE 0x0020
#define GCS_CURSORPOS 0x0080
#define GCS_DELTASTART 0x0100
#define GCS_RESULTREADSTR 0x0200
#define GCS_RESULTREADCLAUSE 0x0400
#define GCS_RESULTSTR 0x0800
#define GCS_RESULTCLAUSE 0x1000

// Composition attributes, one per byte (narrow) or UTF-16 unit (wide).
#define ATTR_INPUT 0x00
#define ATTR_TARGET_CONVERTED 0x01
#define ATTR_CONVERTED 0x02
#define ATTR_TARGET_NOTCONVERTED 0x03
#define ATTR_INPUT_ERROR 0x04

#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)

// WM_IME_NOTIFY.
#define IMN_CLOSESTATUSWINDOW 0x0001
#define IMN_OPENSTATUSWINDOW 0x0002
#define IMN_CHANGECANDIDATE 0x0003
#define IMN_CLOSECANDIDATE 0x0004
#define IMN_OPENCANDIDATE 0x0005
#define IMN_SETCONVERSIONMODE 0x0006
#define IMN_SETSENTENCEMODE 0x0007
#define IMN_SETOPENSTATUS 0x0008
#define IMN_SETCANDIDATEPOS 0x0009
#define IMN_SETCOMPOSITIONFONT 0x000A
#define IMN_SETCOMPOSITIONWINDOW 0x000B
#define IMN_PRIVATE 0x000E

// WM_IME_CONTROL.
#define IMC_CLOSESTATUSWINDOW 0x0021
#define IMC_OPENSTATUSWINDOW 0x0022

// WM_IME_SETCONTEXT lParam.
#define ISC_SHOWUICANDIDATEWINDOW 0x00000001
#define ISC_SHOWUICOMPOSITIONWINDOW 0x80000000
#define ISC_SHOWUIGUIDELINE 0x40000000
#define ISC_SHOWUIALLCANDIDATEWINDOW 0x0000000F
#define ISC_SHOWUIALL 0xC000000F

// ImmNotifyIME.
#define NI_OPENCANDIDATE 0x0010
#define NI_CLOSECANDIDATE 0x0011
#define NI_SELECTCANDIDATESTR 0x0012
#define NI_CHANGECANDIDATELIST 0x0013
#define NI_COMPOSITIONSTR 0x0015
#define CPS_COMPLETE 0x0001
#define CPS_CONVERT 0x0002
#define CPS_REVERT 0x0003
#define CPS_CANCEL 0x0004

// Conversion and sentence modes.
#define IME_CMODE_ALPHANUMERIC 0x0000
#define IME_CMODE_NATIVE 0x0001
#define IME_CMODE_KATAKANA 0x0002
#define IME_CMODE_FULLSHAPE 0x0008
#define IME_CMODE_ROMAN 0x0010
#define IME_CMODE_SOFTKBD 0x0080
#define IME_CMODE_SYMBOL 0x0400
#define IME_SMODE_NONE 0x0000
#define IME_SMODE_PHRASEPREDICT 0x0008

// Composition window styles.
#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
#define CFS_FORCE_POSITION 0x0020

// Candidate list styles.
#define IME_CAND_UNKNOWN 0x0000
#define IME_CAND_READ 0x0001

#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define CP_ACP 0
#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2
#define VER_PLATFORM_WIN32_NT 2

struct COMPOSITIONFORM
{
    DWORD dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};

// A candidate list: this header, then dwCount string offsets (from the start
// of the list), then the zero-terminated strings. dwSize is the whole size.
struct CANDIDATELIST
{
    DWORD dwSize;
    DWORD dwStyle;
    DWORD dwCount;
    DWORD dwSelection;
    DWORD dwPageStart;
    DWORD dwPageSize;
    DWORD dwOffset[1];
};

struct CPINFO
{
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES]; // pairs of ranges, ended by two zeros
};

struct OSVERSIONINFOA
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

// Input contexts.
PLATFORMWIN_API HIMC ImmGetContext(HWND hwnd);
PLATFORMWIN_API BOOL ImmReleaseContext(HWND hwnd, HIMC himc);
// Gives the window another context, or none (null), and answers the one it
// had. The focus window hears of it by WM_IME_SETCONTEXT.
PLATFORMWIN_API HIMC ImmAssociateContext(HWND hwnd, HIMC himc);
PLATFORMWIN_API BOOL ImmSetCompositionFontA(HIMC himc, const LOGFONTA* font);
PLATFORMWIN_API BOOL ImmGetCompositionFontA(HIMC himc, LOGFONTA* font);
// On the desktop the point (client coordinates of the context's window)
// becomes SDL's text-input rectangle, where the desktop shows its windows.
PLATFORMWIN_API BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form);
PLATFORMWIN_API BOOL ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form);

// The composition and the last result. Strings answer their size in bytes
// (a zero size or null buffer asks only for it), GCS_CURSORPOS the caret: in
// bytes from the narrow call, in UTF-16 units from the wide one. A buffer too
// small takes what fits. An unknown index answers IMM_ERROR_GENERAL.
PLATFORMWIN_API LONG ImmGetCompositionStringA(HIMC himc, DWORD index, LPVOID buffer, DWORD size);
PLATFORMWIN_API LONG ImmGetCompositionStringW(HIMC himc, DWORD index, LPVOID buffer, DWORD size);
// The candidate list (index 0 only) in the CANDIDATELIST layout; its size,
// 0 when no list is open or the buffer is too small.
PLATFORMWIN_API DWORD ImmGetCandidateListA(HIMC himc, DWORD index, CANDIDATELIST* list, DWORD size);
PLATFORMWIN_API DWORD ImmGetCandidateListW(HIMC himc, DWORD index, CANDIDATELIST* list, DWORD size);
// NI_COMPOSITIONSTR with CPS_CANCEL (the composition is dropped and its
// candidates closed) or CPS_COMPLETE (it becomes the result);
// NI_CLOSECANDIDATE.
PLATFORMWIN_API BOOL ImmNotifyIME(HIMC himc, DWORD action, DWORD index, DWORD value);
// True for a layout whose top four bits are 0xE (an input method's layout).
PLATFORMWIN_API BOOL ImmIsIME(HKL layout);
PLATFORMWIN_API BOOL ImmGetConversionStatus(HIMC himc, DWORD* conversion, DWORD* sentence);
// A change sends IMN_SETCONVERSIONMODE (and IMN_SETSENTENCEMODE).
PLATFORMWIN_API BOOL ImmSetConversionStatus(HIMC himc, DWORD conversion, DWORD sentence);
PLATFORMWIN_API BOOL ImmGetOpenStatus(HIMC himc);
// A change sends IMN_SETOPENSTATUS.
PLATFORMWIN_API BOOL ImmSetOpenStatus(HIMC himc, BOOL open);
// The input method's file name for the layout; its length, 0 when the layout
// has none (always on the desktop). A zero size asks only for the length.
PLATFORMWIN_API UINT ImmGetIMEFileNameA(HKL layout, LPSTR buffer, UINT size);
// The input method's own hidden window (one for the process). It takes
// WM_IME_CONTROL: IMC_OPENSTATUSWINDOW and IMC_CLOSESTATUSWINDOW.
PLATFORMWIN_API HWND ImmGetDefaultIMEWnd(HWND hwnd);
PLATFORMWIN_API BOOL ImmDisableTextFrameService(DWORD threadId);

// Layouts and code pages.
// The configured layout (platform_win::ImeSetLayout), whatever the thread.
PLATFORMWIN_API HKL GetKeyboardLayout(DWORD threadId);
// LOCALE_IDEFAULTANSICODEPAGE only: "936" for 0x0804, "950" for 0x0404,
// "932" for 0x0411, "949" for 0x0412, "1252" for any other language. Answers
// the characters written with the terminator (the size needed for size 0),
// 0 on failure.
PLATFORMWIN_API int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size);
// 936 (CP_ACP: the system code page is GBK), 950, 932, 949 and 1252.
PLATFORMWIN_API BOOL GetCPInfo(UINT codePage, CPINFO* info);
// 936 (and CP_ACP) follows the fixed GBK rule, 0x81-0xFE.
PLATFORMWIN_API BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
// UTF-16 to a code page of GetCPInfo's; length -1 converts up to and with
// the terminator. A character without a form becomes the default character
// ('?' unless given) and sets *usedDefault. Answers the bytes written (the
// size needed for size 0), 0 when they do not fit.
PLATFORMWIN_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR out,
                                        int size, LPCSTR defaultChar, BOOL* usedDefault);
PLATFORMWIN_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                                        int size);
// An NT system, version 5.1.
PLATFORMWIN_API BOOL GetVersionExA(OSVERSIONINFOA* info);

// An input method's reading-string entry points, as the input method
// exports them.
using GetReadingStringProc = UINT (*)(HIMC himc, UINT size, LPWSTR buffer, int* caret, BOOL* vertical,
                                      UINT* maximum);
using ShowReadingWindowProc = BOOL (*)(HIMC himc, BOOL show);

namespace platform_win
{
// An input method's file is not loaded here: its entry points and its file
// version come through the layer. Null and FALSE for a layout without a file
// or an entry point it does not offer.
PLATFORMWIN_API void* ImeEntryPoint(HKL layout, const char* name);
PLATFORMWIN_API BOOL ImeFileVersion(HKL layout, DWORD* versionMs, DWORD* versionLs);

// The scripted input method (headless back-end). Each call sends its
// messages synchronously to the focus window (SendMessageA) and answers
// false, sending nothing, when there is no focus window or it has no input
// context.

// The default state: layout 0xE0010804, open, IME_CMODE_NATIVE, nothing
// composed, no file, status window closed.
PLATFORMWIN_API void ImeReset();
// Sets the layout; a change sends WM_INPUTLANGCHANGE (wParam the layout's
// character set, lParam the layout).
PLATFORMWIN_API bool ImeSetLayout(HKL layout);
PLATFORMWIN_API HKL ImeLayout();
// What the layout's input method presents as its file: a name, a version
// and, when asked, the entry points "GetReadingString" and
// "ShowReadingWindow". An empty name removes the file.
struct ImeFile
{
    std::string name;
    DWORD versionMs = 0;
    DWORD versionLs = 0;
    bool readingEntryPoints = false;
};
PLATFORMWIN_API void ImeSetFile(HKL layout, const ImeFile& file);
// Open status and conversion mode, as the user changes them.
PLATFORMWIN_API bool ImeSetOpen(bool open);
PLATFORMWIN_API bool ImeSetConversion(DWORD conversion, DWORD sentence = IME_SMODE_NONE);
// The composition (GBK), one attribute a byte (missing ones are ATTR_INPUT)
// and the caret in bytes: WM_IME_STARTCOMPOSITION first when none runs, then
// WM_IME_COMPOSITION with GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS. An
// empty text ends the composition (WM_IME_COMPOSITION with no flags, then
// WM_IME_ENDCOMPOSITION).
PLATFORMWIN_API bool ImeCompose(std::string_view gbk, std::string_view attributes, int caret);
// The candidate list (GBK), the selection and the page size:
// IMN_OPENCANDIDATE the first time, IMN_CHANGECANDIDATE after.
PLATFORMWIN_API bool ImeCandidates(const std::vector<std::string>& gbk, int selection, int pageSize);
PLATFORMWIN_API bool ImeCloseCandidates();
// The reading string (GBK) offered through "GetReadingString" with its caret
// (in characters) and direction; sends IMN_PRIVATE with lParam.
PLATFORMWIN_API bool ImeReading(std::string_view gbk, int caret, bool vertical, LPARAM lParam = 1);
// A result: IMN_CLOSECANDIDATE when candidates are open, the start of a
// composition when none runs, WM_IME_COMPOSITION with GCS_RESULTSTR, then
// WM_IME_ENDCOMPOSITION.
PLATFORMWIN_API bool ImeCommit(std::string_view gbk);
// What the program asked for, read back by tests.
PLATFORMWIN_API bool ImeComposing();
PLATFORMWIN_API bool ImeCandidatesOpen();
PLATFORMWIN_API bool ImeStatusWindowOpen();
// How often "ShowReadingWindow" was called, and with what last.
PLATFORMWIN_API int ImeShowReadingWindowCalls(BOOL* lastShow);
// The text-input rectangle last set through ImmSetCompositionWindow, in the
// client coordinates of the SDL window (on the headless back-end as it
// would be).
PLATFORMWIN_API RECT ImeTextInputRect();

// Text measured in fixed cells, as the text items measure: a cell is the
// font's width (half its height when the width is 0), a double-byte
// character two cells; the height is the font's (16 when 0). No glyph is
// rasterised.
PLATFORMWIN_API SIZE TextCellExtent(const LOGFONTA& font, const char* text, int length);
// The same for a font object; zero for one that does not exist.
PLATFORMWIN_API SIZE TextCellExtent(HFONT font, const char* text, int length);
} // namespace platform_win
