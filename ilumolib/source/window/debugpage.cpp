// The developer page that the trace service's debug window holds: its start
// (the refresh timer and the controls' position rules), its buttons (item,
// memory and file reports, search, open a source file, clear the caches,
// two switches) and the refresh tick that picks the file named on the
// output box's caret line.
#include <string>
#include <vector>

#include "codepage.h"
#include "itemdiag.h"
#include "ixleaf.h"
#include "ixprobe.h"
#include "screen.h"
#include "window.h"
#include "wincontrols.h"
#include "windialog.h"
#include "wininput.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "xevent.h"
#include "xmswndui.h"

namespace
{
HWND g_page = nullptr;

enum Control
{
    kActivity = 2033,
    kMemory = 2034,
    kFiles = 2035,
    kOutput = 2036,
    kVisible = 2037,
    kOpenFile = 2040,
    kInput = 2041,
    kClearCache = 2042,
    kSearch = 2043,
    kProfileAll = 2045,
    kIoPerformance = 2046,
};

// The controls that follow the page's size: id, x, y, width, height.
struct PlacedControl
{
    int id;
    const char* rule[4];
};

const PlacedControl kPlaced[] = {
    {2036, {"0", "23", "100%", "100%-50"}},      // output box
    {2033, {"10", "100%-29", "36", "20"}},       // activity
    {2037, {"51", "100%-29", "36", "20"}},       // visible
    {2034, {"93", "100%-29", "36", "20"}},       // memory
    {2035, {"136", "100%-29", "36", "20"}},      // files
    {2045, {"187", "100%-29", "100", "20"}},     // profile all
    {2046, {"280", "100%-29", "100", "20"}},     // IO performance
    {2042, {"100%-100", "100%-29", "80", "20"}}, // clear the file cache
};

std::string controlText(HWND page, int id, int limit)
{
    std::vector<char> buffer(static_cast<size_t>(limit) + 1, 0);
    GetDlgItemTextA(page, id, buffer.data(), limit);
    return buffer.data();
}

std::string windowText(HWND window)
{
    const int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

void showOutput(HWND page, const char* text)
{
    SetDlgItemTextA(page, kOutput, text ? text : "");
}

// Byte offset of the character after the one at at (double-byte characters
// are not split).
size_t nextChar(const std::string& text, size_t at)
{
    if (at >= text.size())
        return text.size();
    return at + (codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1);
}

// The next match from one character after the selection's start, selected.
void search(HWND page)
{
    const std::string what = controlText(page, kInput, 1024);
    HWND output = GetDlgItem(page, kOutput);
    if (!what.empty() && output)
    {
        DWORD start = 0;
        SendMessageA(output, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
        const std::string text = windowText(output);
        // Matches start on character boundaries only.
        size_t at = 0;
        while (at < text.size() && at <= start)
            at = nextChar(text, at);
        for (; at < text.size(); at = nextChar(text, at))
            if (text.compare(at, what.size(), what) == 0)
            {
                SendMessageA(output, EM_SETSEL, at, static_cast<LPARAM>(at + what.size()));
                break;
            }
    }
    if (output)
        SetFocus(output);
}

void openFile(HWND page)
{
    const std::string name = controlText(page, kInput, 260);
    if (openInNotepad(name.c_str()) < 0)
        MessageBoxA(page, "无法打开此文件！", "错误", MB_ICONSTOP);
}

void clearCaches()
{
    if (ixleafFactory* files = ixleafFactory::getInstance())
        if (ixCacheOfFile* cache = files->getCache())
            cache->releaseCache();
    if (Screen::screen)
        Screen::screen->import(nullptr);
    ixprobe::getInstance()->print("1:清除文件缓存;\n2:清除import缓存。\n");
}

int checkOf(HWND page, int id)
{
    HWND box = GetDlgItem(page, id);
    return box ? static_cast<int>(SendMessageA(box, BM_GETCHECK, 0, 0)) : 0;
}

// The item tree's description (all items, or the visible ones) and the
// count of each class, which reading resets.
void describeTree(HWND page, bool visibleOnly)
{
    qfx_singlebyte::XString out;
    if (Screen::screen)
    {
        Event e(Event::EVENT_SAVEXML, reinterpret_cast<uintptr_t>(&out), 0);
        e.x = 0;
        e.result = visibleOnly ? -1 : 0;
        e.toChild = true;
        Screen::screen->outEvent(&e, true, false);
    }
    out += "*******************************\r\n";
    out += "********类数量统计*************\r\n";
    out += "*******************************\r\n";
    listClassCounts(out, true);
    showOutput(page, out);
}

// The files the file library holds: name, size and whether it is a memory
// file, one a line.
std::string fileReport()
{
    std::string out = "文件缓存:\r\n";
    ixleafFactory* files = ixleafFactory::getInstance();
    ixCacheOfFile* cache = files ? files->getCache() : nullptr;
    if (!cache)
        return out;
    std::vector<xref<ixoneFileOfCache>> list;
    cache->list(list);
    for (auto& f : list)
    {
        if (!f)
            continue;
        out += f->getName() ? f->getName() : "";
        out += " " + std::to_string(f->getSize());
        out += f->isMemFile() ? " mem\r\n" : "\r\n";
    }
    out += "cache=" + std::to_string(cache->getCacheSize()) + " mem=" + std::to_string(cache->getMemFileSize()) +
           "\r\n";
    return out;
}

// The page and every parent shown, not minimised and alive.
bool pageShowing(HWND page)
{
    for (HWND w = page; w; w = GetParent(w))
        if (!IsWindow(w) || !IsWindowVisible(w) || IsIconic(w))
            return false;
    return true;
}

// While the left button is down on the output box, the "file:…;" text of
// the caret's line goes into the input box.
void pickCaretFile(HWND page)
{
    HWND output = GetDlgItem(page, kOutput);
    if (!output || !pageShowing(page) || GetFocus() != output || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000))
        return;
    DWORD caret = 0;
    SendMessageA(output, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    const std::string text = windowText(output);
    const size_t at = caret < text.size() ? caret : text.size();
    const size_t lineFeed = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const size_t lineStart = lineFeed == std::string::npos ? 0 : lineFeed + 1;
    const size_t mark = text.find("file:", lineStart);
    if (mark == std::string::npos)
        return;
    const size_t end = text.find(';', mark + 5);
    if (end == std::string::npos)
        return;
    SetDlgItemTextA(page, kInput, text.substr(mark + 5, end - mark - 5).c_str());
}

void command(HWND page, WPARAM wParam)
{
    const int id = LOWORD(wParam);
    const bool plain = HIWORD(wParam) == 0;
    switch (id)
    {
    case kOpenFile:
        openFile(page);
        break;
    case kSearch:
        search(page);
        break;
    case kClearCache:
        clearCaches();
        break;
    case kProfileAll:
        ItemSystem::ANALYSEALLUPDATE = checkOf(page, kProfileAll);
        ixprobe::getInstance()->trace("设置分析所有对象update开销:%d\n", ItemSystem::ANALYSEALLUPDATE);
        break;
    case kIoPerformance:
        Window::IOPERFORMANCE = checkOf(page, kIoPerformance);
        break;
    case kActivity:
    case kVisible:
        if (plain)
            describeTree(page, id == kVisible);
        break;
    case kMemory:
        if (plain)
            showOutput(page, ShowAllItemInMem());
        break;
    case kFiles:
        if (plain)
            showOutput(page, fileReport().c_str());
        break;
    default:
        break;
    }
}
} // namespace

HWND getDebugPage()
{
    return g_page;
}

LRESULT lumoDebugPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
        // The refresh tick picks the file under the output box's caret.
        SetTimer(page, 1, 100, nullptr);
        g_page = page;
        for (const PlacedControl& c : kPlaced)
            if (HWND control = GetDlgItem(page, c.id))
                xmswndui::SetWndAutoRect(control, c.rule[0], c.rule[1], c.rule[2], c.rule[3]);
        return 1;
    case WM_COMMAND:
        command(page, wParam);
        return 0;
    case WM_TIMER:
        pickCaretFile(page);
        return 0;
    default:
        return 0;
    }
}
