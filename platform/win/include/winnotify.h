#pragma once
// Notifications controls send their parent (WM_NOTIFY with an NMHDR first
// in the record), custom drawing, and the font messages every control
// answers.
#include "platformwin_api.h"
#include "wingdi.h"
#include "wintypes.h"

#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NOTIFY 0x004E

struct NMHDR
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

// Common notification codes.
#define NM_CLICK ((UINT)-2)
#define NM_DBLCLK ((UINT)-3)
#define NM_RCLICK ((UINT)-5)
#define NM_CUSTOMDRAW ((UINT)-12)

// Custom drawing: the control asks its parent at each stage; the answer
// (for a dialog, its DWLP_MSGRESULT) says which further stages to report.
#define CDDS_PREPAINT 0x00000001u
#define CDDS_POSTPAINT 0x00000002u
#define CDDS_ITEM 0x00010000u
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_SUBITEM 0x00020000u

#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020

#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

struct NMCUSTOMDRAW
{
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};
