#pragma once
// The built-in control classes ("BUTTON", "STATIC", "EDIT", "LISTBOX",
// "SysListView32", "COMBOBOX") and the dialog calls on them. A button keeps
// its check state and tells its parent of clicks (WM_COMMAND with
// BN_CLICKED): a press and release of the left button over it, or the space
// bar while it has the focus. The list view and the combo box are told in
// winlistview.h and wincombobox.h, the edit in windialog.h; a static keeps
// its text. The layer draws them all (windraw.h).
#include "platformwin_api.h"
#include "wintypes.h"

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
// Clicks the button as the mouse would.
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_TYPEMASK 0x0000000FL
// A check box or radio button drawn as a push button, pressed in while checked.
#define BS_PUSHLIKE 0x00001000L

#define BN_CLICKED 0

PLATFORMWIN_API UINT IsDlgButtonChecked(HWND dialog, int id);
PLATFORMWIN_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// The control classes always exist; there is nothing to initialise.
PLATFORMWIN_API void InitCommonControls();
