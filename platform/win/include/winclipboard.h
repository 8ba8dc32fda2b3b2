#pragma once
// The clipboard and the global-memory blocks it holds. CF_TEXT blocks hold
// GBK bytes and their terminating zero.
#include "platformwin_api.h"
#include "wintypes.h"

#define CF_TEXT 1u
#define CF_OEMTEXT 7u
#define CF_UNICODETEXT 13u

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_DDESHARE 0x2000u
#define GMEM_SHARE GMEM_DDESHARE
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Blocks are handles of a table, whatever the flags: GlobalLock gives the
// bytes, GlobalSize the size asked for.
PLATFORMWIN_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
PLATFORMWIN_API LPVOID GlobalLock(HGLOBAL block);
PLATFORMWIN_API BOOL GlobalUnlock(HGLOBAL block);
PLATFORMWIN_API SIZE_T GlobalSize(HGLOBAL block);
PLATFORMWIN_API HGLOBAL GlobalFree(HGLOBAL block);

// One thread has the clipboard open at a time.
PLATFORMWIN_API BOOL OpenClipboard(HWND owner);
PLATFORMWIN_API BOOL CloseClipboard();
PLATFORMWIN_API BOOL EmptyClipboard();
// The clipboard takes the block; a CF_TEXT block without a zero byte gets one
// added, so no reader runs past its end.
PLATFORMWIN_API HANDLE SetClipboardData(UINT format, HANDLE data);
// The block stays the clipboard's; it is valid until the clipboard is emptied.
PLATFORMWIN_API HANDLE GetClipboardData(UINT format);
PLATFORMWIN_API BOOL IsClipboardFormatAvailable(UINT format);
