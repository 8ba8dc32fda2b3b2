#pragma once
// The list view control ("SysListView32") in report view: columns with a
// header, rows of texts (one per column), sorting by a comparison of the
// caller's, hit tests and item rectangles, and the notifications a parent
// handles (clicks and double clicks on cells, clicks on column headers,
// custom drawing of rows).
//
// Geometry: the header row is LISTVIEW_HEADER_HEIGHT pixels high (none
// with LVS_NOCOLUMNHEADER), then one row of LISTVIEW_ROW_HEIGHT pixels per
// item from the first row in view (LVM_GETTOPINDEX). Column c starts after
// the widths of the columns before it, less the pixels scrolled out on the
// left. Scroll bars, 16 pixels wide, take the right and bottom edges of the
// client area while rows or columns are out of view; the wheel scrolls three
// rows a notch, their arrows a row (or 20 pixels), their tracks a page.
//
// Mouse: a press on a row selects it (with Ctrl it toggles) and focuses it,
// and the list takes the keyboard focus; the arrow keys, Page Up/Down, Home
// and End move the selection and scroll it into view. A button release in
// the header reports LVN_COLUMNCLICK for the column under it (the layer
// draws an arrow in the header clicked last: up, then down on a second
// click); elsewhere NM_CLICK, and a double click NM_DBLCLK, with the item
// and column hit (iItem -1 below the last row). Painting sends
// NM_CUSTOMDRAW: the pre-paint stage, then, when the parent asked for
// CDRF_NOTIFYITEMDRAW, the item pre-paint stage of each row, whose
// clrText/clrTextBk the parent may change; the colours each row was drawn
// with are kept (ListViewDrawnColors).
#include "platformwin_api.h"
#include "wingdi.h"
#include "winnotify.h"
#include "wintypes.h"

#define WC_LISTVIEWA "SysListView32"

#define LISTVIEW_HEADER_HEIGHT 20
#define LISTVIEW_ROW_HEIGHT 17

// Styles.
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOCOLUMNHEADER 0x4000

// Extended styles.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_FULLROWSELECT 0x00000020

// Messages.
#define LVM_FIRST 0x1000
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_SORTITEMSEX (LVM_FIRST + 81)

// Notifications.
#define LVN_FIRST ((UINT)-100)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)

// Item fields (LVITEMA::mask).
#define LVIF_TEXT 0x0001
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008

// Item states (LVITEMA::state) and what LVM_GETNEXTITEM looks for.
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

// Column fields (LVCOLUMNA::mask) and header alignment.
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

// Item rectangle parts.
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

// Hit-test results.
#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010

struct LVCOLUMNA
{
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};

struct LVITEMA
{
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};

struct LVHITTESTINFO
{
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};

struct NMLISTVIEW
{
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};

struct NMITEMACTIVATE
{
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};

struct NMLVCUSTOMDRAW
{
    NMCUSTOMDRAW nmcd;
    COLORREF clrText;
    COLORREF clrTextBk;
    int iSubItem;
};

// The comparison of LVM_SORTITEMS (the items' lParam values) and of
// LVM_SORTITEMSEX (the items' indexes before the sort): negative when the
// first goes before the second, positive when after, 0 when equal (equal
// items keep their order). It may read the items through messages.
using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);

namespace platform_win
{
struct ListViewRowColors
{
    COLORREF text;
    COLORREF textBk;
};
// The colours the last paint drew the row with (the defaults unless custom
// drawing changed them); false when the row was not painted since it was
// inserted or the list was last emptied.
PLATFORMWIN_API bool ListViewDrawnColors(HWND list, int row, ListViewRowColors* out);
} // namespace platform_win

// The default colours of a row: black text on the window colour.
#define LISTVIEW_TEXT_COLOR 0x00000000u
#define LISTVIEW_TEXTBK_COLOR 0x00FFFFFFu
