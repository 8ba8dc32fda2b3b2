#pragma once
// The combo box control ("COMBOBOX") as a drop-down list: entries (texts),
// kept in order, sorted on insertion with CBS_SORT (ASCII letters without
// case, other bytes by value), and one selected entry (-1 for none). The
// window's text is the selected entry's, so GetWindowTextA reads the choice.
// The arrow keys, Home and End move the selection as a user does and tell
// the parent (WM_COMMAND with CBN_SELCHANGE); CB_SETCURSEL does not.
#include "platformwin_api.h"
#include "wintypes.h"

#define WC_COMBOBOXA "COMBOBOX"

#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0003
#define CBS_AUTOHSCROLL 0x0040
#define CBS_SORT 0x0100

#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// Copies the whole entry and its NUL: the caller sizes the buffer with
// CB_GETLBTEXTLEN first.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_FINDSTRINGEXACT 0x0158

#define CB_OKAY 0
#define CB_ERR (-1)

#define CBN_SELCHANGE 1

// The drop list a click opens shows at most eight entries below the box,
// each this many pixels high; the window itself is as high as the box (the
// height it was created with is the room of its drop list).
#define COMBOBOX_ITEM_HEIGHT 16
