#pragma once
// Dialogs made from dialog templates of our own format. A module registers
// its templates by number (its resources); CreateDialogParamA builds the
// dialog window and its controls from one and sends WM_INITDIALOG. The
// dialog procedure answers a message with non-zero when it handled it; an
// unhandled message goes on to DefWindowProcA.
//
// Dialog units become pixels with the base units of an 8-point dialog font
// (6 x 13): x * 6 / 4 and y * 13 / 8.
//
// Keyboard navigation, as a dialog manager does it: a key message for a
// window inside a dialog is offered to the nearest dialog holding it when
// it is dispatched. Tab and Shift+Tab move the focus through the dialog's
// visible, enabled controls with WS_TABSTOP (an edit reached so selects its
// text); Enter presses the default button (BS_DEFPUSHBUTTON), else tells
// the dialog IDOK, unless the focus is a multi-line edit that wants
// returns; Escape tells the dialog IDCANCEL. A pressed button's click is a
// WM_COMMAND with BN_CLICKED from that button.
#include "platformwin_api.h"
#include "wintypes.h"

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// The dialog window class.
#define WC_DIALOG "#32770"

// The dialog's window words: the answer of a message the dialog procedure
// handled (it returns non-zero and sets DWLP_MSGRESULT; WM_INITDIALOG
// answers TRUE), and one word for the procedure's own use.
#define DWLP_MSGRESULT 0
#define DWLP_USER 16
#define DLGWINDOWEXTRA 48

// Template styles (accepted; the font comes from the template's fields).
#define DS_FIXEDSYS 0x0008L
#define DS_SETFONT 0x0040L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Static and edit control styles, as the layer draws them.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define ES_LEFT 0x0000L
#define ES_MULTILINE 0x0004L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L

// An edit's text changed by the user (typing, deleting).
#define EN_CHANGE 0x0300

// Edit controls: the selection (start, end in bytes; -1 as start removes it,
// an end of -1 reaches the end of the text). EM_GETSEL writes start and end
// through wParam and lParam when they are not null and answers
// MAKELONG(start, end).
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
// The top line a multi-line edit shows (the wheel, its scroll bar and the
// caret scroll it).
#define EM_GETFIRSTVISIBLELINE 0x00CE

// List boxes: entries (texts) and the one selected entry (-1 for none).
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_ERR (-1)

#define LBN_SELCHANGE 1

// One control of a template, in dialog units.
struct DLGITEMDEF
{
    const char* className; // "BUTTON", "STATIC", "EDIT", "LISTBOX" ...
    const char* text;
    int id;
    DWORD style; // WS_CHILD | WS_VISIBLE are added
    DWORD exStyle;
    short x, y, cx, cy;
};

struct DLGTEMPLATEDEF
{
    DWORD style;
    DWORD exStyle;
    short cx, cy; // dialog units
    const char* fontName;
    int pointSize;
    const DLGITEMDEF* items;
    int itemCount;
};

// Registers (or replaces) the template of a module under a number. The
// template is kept by reference: it must outlive the registration.
PLATFORMWIN_API BOOL RegisterDialogResource(HINSTANCE instance, int id, const DLGTEMPLATEDEF* dialog);
// The template registered for the module under the number, null when none.
PLATFORMWIN_API const DLGTEMPLATEDEF* FindDialogResource(HINSTANCE instance, int id);
// A modeless dialog from a registered template (the name MAKEINTRESOURCEA(id)).
// With a parent and WS_CHILD in the template it is a child of that parent.
// Null, with ERROR_RESOURCE_NAME_NOT_FOUND, when no such template exists.
PLATFORMWIN_API HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                                        LPARAM initParam);
PLATFORMWIN_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
PLATFORMWIN_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
