// StaticMethod over the platform layer's windows and clipboard.
#include "staticmethod.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ixprobe.h"
#include "qfxdiskname.h"
#include "winapi.h"

namespace
{
// Helpers for sizing, placing and searching windows, for clipboard text, for the program's folder
// and for reading a parameter out of a text. Work on child windows goes through EnumChildWindows
// with a small callback, which gets a pointer to the caller's local data as its LPARAM and returns
// TRUE to go on. Both clipboard readers and the length query share readClipboard, which copies the
// block out before the clipboard is closed. kFrameBits are the style bits FullScreen takes off and
// puts back.
constexpr DWORD kFrameBits = WS_DLGFRAME | WS_THICKFRAME;

BOOL resizeChild(HWND child, LPARAM size)
{
    // The SIZE lives on the stack of AdjustAllItemSizeByParent, which is valid because the
    // enumeration finishes before that method returns.
    const SIZE* s = reinterpret_cast<const SIZE*>(size);
    StaticMethod::SetWndClientSize(child, s->cx, s->cy);
    InvalidateRect(child, nullptr, TRUE);
    return TRUE;
}

// The CF_TEXT block's bytes, copied with the clipboard open; false when it
// holds no text or cannot be opened.
bool readClipboard(std::string& bytes)
{
    if (!OpenClipboard(nullptr))
        return false;
    bool found = false;
    if (HANDLE block = GetClipboardData(CF_TEXT))
    {
        const SIZE_T size = GlobalSize(block);
        const char* data = static_cast<const char*>(GlobalLock(block));
        if (data && size > 0)
        {
            // The whole block is taken, with its terminating zero and any padding GlobalSize
            // reports. "abc" stored by SetClipBoardData therefore reads back as at least 4 bytes.
            // The copy must come before the unlock, as the block belongs to the clipboard.
            bytes.assign(data, size);
            found = true;
        }
        GlobalUnlock(block);
    }
    CloseClipboard();
    return found;
}
} // namespace

void StaticMethod::GetWndClientSize(HWND hwnd, int& width, int& height)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
}

void StaticMethod::SetWndClientSize(HWND hwnd, int width, int height)
{
    RECT outer{}, client{};
    if (!GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client))
        return;
    // The frame's share is the outer size less the client size, and the wanted client size is
    // added to it. With an outer width of 816 and a client width of 800, asking for 1024 gives 16
    // + 1024 = 1040.
    const int w = (outer.right - outer.left) - (client.right - client.left) + width;
    const int h = (outer.bottom - outer.top) - (client.bottom - client.top) + height;
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StaticMethod::AdjustWndSizeByParent(HWND hwnd, HWND parent, int widthPercent, int heightPercent, int,
                                         int)
{
    int pw = 0, ph = 0;
    GetWndClientSize(parent, pw, ph);
    // Multiplying before dividing keeps the precision: 50 percent of 801 is 40050 / 100 = 400,
    // whereas 50 / 100 first would give 0. The last two parameters are not used.
    SetWndClientSize(hwnd, pw * widthPercent / 100, ph * heightPercent / 100);
}

// Gives the children the full client size of hwnd, not a share of it; the four numbers are
// ignored.
void StaticMethod::AdjustAllItemSizeByParent(HWND hwnd, int, int, int, int)
{
    SIZE size{};
    int w = 0, h = 0;
    GetWndClientSize(hwnd, w, h);
    size.cx = w;
    size.cy = h;
    EnumChildWindows(hwnd, resizeChild, reinterpret_cast<LPARAM>(&size));
}

void StaticMethod::GetWndPos(HWND hwnd, int& x, int& y)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    x = r.left;
    y = r.top;
}

void StaticMethod::SetWndPos(HWND hwnd, int x, int y)
{
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StaticMethod::centerToScreen(HWND hwnd, int width, int height)
{
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    // width and height are outer sizes. An 800 wide window on a 1920 wide screen starts at 560;
    // one wider than the screen gets a negative start, so it sticks out on both sides.
    MoveWindow(hwnd, (sw - width) / 2, (sh - height) / 2, width, height, TRUE);
}

void StaticMethod::FullScreen(HWND hwnd, int on)
{
    if (!IsWindow(hwnd))
        return;
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    if (on)
    {
        SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style & ~kFrameBits));
        ShowWindow(hwnd, SW_MAXIMIZE);
        // Read after maximizing, since the final rectangle is built from the maximized one. Edges
        // of 0 and 1920 become -1 and 1922: the start moves by 1 and the width grows by 3.
        RECT r{};
        GetWindowRect(hwnd, &r);
        // One pixel past each edge, so no line of the frame shows.
        SetWindowPos(hwnd, HWND_NOTOPMOST, r.left - 1, r.top - 1, r.right - r.left + 3, r.bottom - r.top + 3,
                     SWP_FRAMECHANGED);
    }
    else
    {
        // Both frame bits are set whatever the window had before, because no earlier style is
        // stored.
        SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style | kFrameBits));
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // The frame comes back around the restored outer rectangle.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

// Returns 1 when the style changed, else 0 without touching the window. Bits are removed before
// others are added, so a bit in both masks ends up set: 0x50 with remove 0x40 and add 0x41 gives
// 0x51. With flags 0 the new style is stored but the frame is not recalculated.
int StaticMethod::ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT flags)
{
    const DWORD old = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    const DWORD now = (old & ~remove) | add;
    if (now == old)
        return 0;
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(now));
    if (flags != 0)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return 1;
}

namespace
{
// Window texts are read into a buffer of this size: at most 1023 characters count.
constexpr int kDlgTextSize = 1024;

struct DlgCount
{
    int count = 0;
};

BOOL countChild(HWND child, LPARAM data)
{
    char text[kDlgTextSize];
    GetWindowTextA(child, text, kDlgTextSize);
    ixprobe::getInstance()->trace("txt=%s\n", text);
    ++reinterpret_cast<DlgCount*>(data)->count;
    return TRUE;
}

struct DlgSearch
{
    // Borrowed from the caller of FindInDlg for the length of the search.
    const char* text;
    HWND found = nullptr;
};

// The one buffer FindInDlg reads texts into (one caller at a time).
char g_findText[kDlgTextSize];

BOOL matchChild(HWND child, LPARAM data)
{
    auto* search = reinterpret_cast<DlgSearch*>(data);
    const int n = GetWindowTextA(child, g_findText, kDlgTextSize);
    // A longer text was cut to the buffer: it never matches.
    const bool whole = n < kDlgTextSize - 1 || GetWindowTextLengthA(child) == n;
    // An empty window text is skipped, so searching for "" finds nothing.
    if (n > 0 && whole && std::strcmp(g_findText, search->text) == 0)
    {
        search->found = child;
        // Stops the enumeration, so the first match wins.
        return FALSE;
    }
    return TRUE;
}
} // namespace

int StaticMethod::DlgGetItemCount(HWND hwnd)
{
    DlgCount count;
    if (hwnd)
        EnumChildWindows(hwnd, countChild, reinterpret_cast<LPARAM>(&count));
    return count.count;
}

HWND StaticMethod::FindInDlg(HWND hwnd, const char* text)
{
    DlgSearch search{text};
    if (hwnd && text)
        EnumChildWindows(hwnd, matchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void StaticMethod::SetClipBoardData(const char* text)
{
    if (!text)
        return;
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    const size_t size = std::strlen(text) + 1;
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size))
    {
        if (void* data = GlobalLock(block))
        {
            std::memcpy(data, text, size);
            GlobalUnlock(block);
            // A block the clipboard has taken belongs to it, so it is unlocked first and not freed
            // here.
            SetClipboardData(CF_TEXT, block);
        }
        else
            GlobalFree(block);
    }
    CloseClipboard();
}

int StaticMethod::GetClipBoardDataLen()
{
    std::string bytes;
    if (!readClipboard(bytes))
        return 0;
    return static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
}

bool StaticMethod::GetClipBoardData(char* buffer)
{
    std::string bytes;
    if (!readClipboard(bytes))
        return false;
    if (buffer)
        std::memcpy(buffer, bytes.data(), bytes.size());
    return true;
}

// Copies at most size - 1 bytes and adds a zero: "hello" into a size of 4 gives "hel". True means
// text was found, even if it was cut or no buffer was given.
bool StaticMethod::GetClipBoardData(char* buffer, int size)
{
    std::string bytes;
    if (!readClipboard(bytes))
        return false;
    if (buffer && size > 0)
    {
        const size_t n = std::min(bytes.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, bytes.data(), n);
        buffer[n] = '\0';
    }
    return true;
}

// Yields the program's folder with its trailing slash, not the file name: "/opt/app/run" gives
// "/opt/app/". Those 9 characters need a size of at least 10; if the result does not fit, the
// buffer holds an empty string.
void StaticMethod::GetModuleFileNameA(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = '\0';
    std::string path = qfx::disk::ReadLink("/proc/self/exe");
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    path.resize(slash + 1);
    if (path.size() >= static_cast<size_t>(size))
        return;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}

// A missing key and a key with an empty value both give an empty String, so a caller cannot tell
// them apart.
String StaticMethod::GetParam(const char* text, const char* key)
{
    qfx_singlebyte::XString value;
    if (!text || !key || !StringMethod::getParamValue(text, key, value))
        return String();
    return String(value);
}
