#pragma once
// The built-in control classes ("BUTTON", "STATIC", "EDIT", "LISTBOX",
// "SysListView32", "COMBOBOX") and the dialog calls on them. A button keeps
// its check state and tells its parent of clicks (WM_COMMAND with
// BN_CLICKED); the list view and the combo box are told in winlistview.h and
// wincombobox.h; the other controls are plain windows that keep their text.
#include "platformwin_api.h"
#include "wintypes.h"

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001

#define BS_PUSHBUTTON 0x00000000L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL

#define BN_CLICKED 0

PLATFORMWIN_API UINT IsDlgButtonChecked(HWND dialog, int id);
PLATFORMWIN_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// The control classes always exist; there is nothing to initialise.
PLATFORMWIN_API void InitCommonControls();
