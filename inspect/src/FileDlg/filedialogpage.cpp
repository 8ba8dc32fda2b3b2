// The file dialog's page and its window (filedialogpage.h).
#include "FileDlg/filedialogpage.h"

#include "FileDlg/filedialog.h"
#include "ixkeel.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "qfxtrace.h"
#include "screen.h"
#include "text.h"
#include "Ui/listui.h"
#include "edit.h"
#include "wincursor.h"
#include "wininput.h"
#include "winmessage.h"
#include "winscreen.h"
#include "wintime.h"
#include "winwindow.h"
#include "xevent.h"

namespace
{
// The page: the handlers only tell the dialog item what was clicked or
// typed; the item moves the chooser and fills the page again.
const char kPage[] = R"GML(<lml>
class FdText Text {
    font = "WenQuanYi Zen Hei,-1,14";
    color = "#000000";
    ycenter(1);
}
class FdButton FdText {
    bgcolor = "#D4D0C8";
    xcenter(1);
    void OnMouseOver() { bgcolor("#E8E4DC"); }
    void OnMouseOut() { bgcolor("#D4D0C8"); }
}
class FdEntry FdText {
    void SetVal(t) { src(t); }
    void OnClick() { filedlg.pagepick(src); }
    void OnLBDClick() { filedlg.pageopen(src); }
}
class FdType FdText {
    void SetVal(t) { src(t); }
    void OnClick() { filedlg.pagetype(src); }
}
</lml>
<Item name=fdback pos="0,0" size="100%,100%" bgcolor=#ECE9D8>
<FdText pos="10,8" size="70,22" src="查找范围:"></FdText>
<FdText name=fdfolder pos="80,8" size="270,22" bgcolor=#FFFFFF></FdText>
<FdButton name=fdup pos="360,8" size="70,22" src="上一级" OnClick="filedlg.pageup();"></FdButton>
<DataList name=fdentries pos="10,38" size="420,180" bgcolor=#FFFFFF SetScrollCls(MyScrollBar) SetUIFieldH(20)
          SetUIFieldInfo(name,FdEntry,396,0)></DataList>
<FdText pos="10,228" size="70,22" src="文件名:"></FdText>
<Edit name=fdname pos="80,228" size="270,22" bgcolor=#FFFFFF font="WenQuanYi Zen Hei,-1,14" color=#000000></Edit>
<FdButton name=fdok pos="360,228" size="70,22" src="打开" OnClick="filedlg.pageok();"></FdButton>
<FdText pos="10,258" size="70,22" src="文件类型:"></FdText>
<DataList name=fdtypes pos="80,258" size="270,40" bgcolor=#FFFFFF SetScrollCls(MyScrollBar) SetUIFieldH(20)
          SetUIFieldInfo(type,FdType,250,0)></DataList>
<FdButton name=fdcancel pos="360,258" size="70,22" src="取消" OnClick="filedlg.pagecancel();"></FdButton>
</Item>
)GML";

// The size leaves out the literal's closing zero, so the resource is the page's text alone. Open
// loads it by the same number and type.
const LumoResource g_page(FileDialogPage::kPageResource, "GML", kPage, sizeof kPage - 1);

constexpr char kClassName[] = "InspectKitFileDlg";
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU;
// The selected file type's mark.
constexpr char kSelected[] = "● ";

// The format needs exactly one %s, which the text fills. Without a probe the message is dropped.
void Trace(const char* format, const char* text)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, text);
}

// Beneath the window item's procedure. A close has already deleted the
// window item (Run then cancels); the native window stays until TearDown.
LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // DefWindowProcA would answer a close by destroying the window; returning 0 keeps m_hwnd
    // standing until TearDown destroys it.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool RegisterOnce()
{
    // The static is set on the first call only, so the class is registered once per process. A
    // failure is remembered as well, and every later Open then fails at once.
    static const bool registered = []
    {
        WNDCLASSA wc{};
        // Without this style Windows sends no double-click messages to the window.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DialogProc;
        wc.hInstance = Window::gethInstance();
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        return RegisterClassA(&wc) != 0;
    }();
    return registered;
}

bool IsInput(UINT message)
{
    // Keys, mouse and title-bar mouse messages count as input. Paint and timer messages fall
    // outside the three ranges, so the other windows still receive them while the dialog is up.
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

bool IsPress(UINT message)
{
    // Moves, releases and the wheel are left out, so passing the mouse over another window does
    // not pull the dialog to the front.
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN;
}
} // namespace

// Both are kept as references, so the item and the chooser must outlive the page.
FileDialogPage::FileDialogPage(FileDialog& item, FileChooser& chooser) : m_item(item), m_chooser(chooser) {}

FileDialogPage::~FileDialogPage()
{
    // Covers a page that was opened but never run; after Run this finds nothing left to do.
    TearDown();
}

Window* FileDialogPage::PageWindow() const
{
    return m_window.get();
}

Item* FileDialogPage::PageItem(const char* name) const
{
    // Null before Open has made the window and after TearDown has dropped it, as well as for an
    // unknown name, so callers test the result.
    return m_window ? m_window->find(name, 8) : nullptr;
}

bool FileDialogPage::Open()
{
    if (!RegisterOnce())
    {
        Trace("file dialog: %s cannot be registered\n", kClassName);
        return false;
    }
    // Centred over the owner's window, else on the screen.
    Window* owner = m_item.getWindow();
    HWND ownerTop = owner && owner->getHWnd() ? getRootWindow(owner->getHWnd()) : nullptr;
    RECT frame{0, 0, kWidth, kHeight};
    // Grows the 440 x 300 client area by caption and borders. The left and top edges can turn
    // negative, so the outer size is taken as a difference of edges.
    AdjustWindowRect(&frame, kStyle, FALSE);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (ownerTop)
        GetWindowRect(ownerTop, &area);
    // With an area from 0 to 1920 and a width of 446, x is (1920 - 446) / 2 = 737. Over an owner
    // at 0 that is only 300 wide it would be -73, which the call below raises to 0.
    const int x = area.left + (area.right - area.left - w) / 2, y = area.top + (area.bottom - area.top - h) / 2;
    // No owner: the window is a top-level window of its own (an owner would
    // answer as its parent, and the window item would take the owner's
    // frame for its own).
    m_hwnd = CreateWindowExA(0, kClassName, "打开", kStyle, x < 0 ? 0 : x, y < 0 ? 0 : y, w, h, nullptr, nullptr,
                             Window::gethInstance(), nullptr);
    if (!m_hwnd)
    {
        Trace("file dialog: %s window cannot be made\n", kClassName);
        return false;
    }
    // Both are noted while the new window is still hidden, so they name what was in use before the
    // dialog; TearDown puts them back.
    m_previousMain = Window::MAINHWND;
    m_previousForeground = GetForegroundWindow();

    // A child of the dialog item: the window keeps the owner's renderer
    // bound (a window without a parent would bind it to itself) and goes
    // with the item.
    m_window = new Window();
    m_window->setParent(&m_item, nullptr);
    if (owner)
        m_window->setGraph(owner->getGraph());
    m_window->init(m_hwnd, "", 0, 1);
    // Whatever init did to the main window handle, it names the previous window again while the
    // dialog runs.
    Window::MAINHWND = m_previousMain;
    SetWindowTextA(m_hwnd, "打开");
    // Set before the page is loaded, so that handlers such as filedlg.pageup() find the dialog
    // item.
    m_window->setVar("filedlg", &m_item);

    File file;
    const bool found = file.loadFileOfResource(kPageName, kPageResource, "GML", nullptr);
    if (!found || file.size() < 2 || !file.getFileBuf())
    {
        TearDown();
        return false;
    }
    // The copy is made by length and gets its own closing zero, so lml receives a terminated text
    // however the buffer ends.
    const std::string text(file.getFileBuf(), size_t(file.size()));
    m_window->lml(text.c_str(), kPageName, false);
    // The list and the name box stand for the whole page: if either is absent, the page text did
    // not load as expected and the half-made window is taken down.
    if (!PageItem("fdentries") || !PageItem("fdname"))
    {
        Trace("file dialog: %s makes no page\n", kPageName);
        TearDown();
        return false;
    }
    m_window->setVisible(true);
    ShowWindow(m_hwnd, SW_SHOW);
    SetForegroundWindow(m_hwnd);
    SetFocus(m_hwnd);
    if (auto* name = dynamic_cast<Edit*>(PageItem("fdname")))
        name->setHot(true);
    // Comes after the load, because it fills items that the page text creates.
    Show();
    return true;
}

// Each pass empties the message queue, then runs one frame. Handlers called on the way only set
// m_closed and m_chosen, so the window is never destroyed beneath a running handler, and the
// answer survives TearDown.
bool FileDialogPage::Run(const Watcher& watcher)
{
    while (!m_closed)
    {
        if (ixkeel* keel = ixkeel::getInstance(); keel && keel->isStopping())
        {
            Close(false);
            break;
        }
        MSG m;
        bool quit = false;
        // The null window asks for messages of all this thread's windows, which is what lets the
        // loop hold back input meant for the others.
        while (!quit && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            if (m.message == WM_QUIT)
            {
                // The runtime's own loop still has to see it.
                PostQuitMessage(int(m.wParam));
                // Ends the draining too: otherwise the next peek would take the quit message just
                // posted, and the loop would post it again without end.
                quit = true;
                break;
            }
            const bool ours = m.hwnd && getRootWindow(m.hwnd) == m_hwnd;
            // Input for the other windows is dropped: the dialog is modal,
            // and a press elsewhere brings it back to the front.
            if (IsInput(m.message) && m.hwnd && !ours)
            {
                if (IsPress(m.message))
                    SetForegroundWindow(m_hwnd);
                continue;
            }
            // Enter opens and Escape cancels wherever the keyboard is, as
            // in a dialog of the system.
            if (ours && m.message == WM_KEYDOWN && (m.wParam == VK_RETURN || m.wParam == VK_ESCAPE))
            {
                // Accept may leave the dialog open, for example after a typed folder. The key is
                // swallowed either way and is not passed on to the name box.
                if (m.wParam == VK_RETURN)
                    Accept();
                else
                    Cancel();
                continue;
            }
            // 27 is the Escape character. The key presses above skip TranslateMessage, so this
            // stops such characters arriving by another route.
            if (ours && m.message == WM_CHAR && (m.wParam == '\r' || m.wParam == 27))
                continue;
            // The close box (the window item takes no system commands).
            if (ours && ((m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE) || m.message == WM_CLOSE))
            {
                // Windows uses the low four bits of a system command itself, hence the mask:
                // 0xF063 becomes 0xF060, which is SC_CLOSE.
                Cancel();
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        // A message has closed the dialog, so neither another frame nor the watcher runs.
        if (m_closed)
            break;
        // A quit, a deleted window item or a lost native window all end as a cancellation, before
        // update could touch a window that is gone.
        if (quit || !m_window || m_window->isDestroyed() || !IsWindow(m_hwnd))
        {
            Close(false);
            break;
        }
        m_window->update();
        ++m_frames;
        _qfxFlushTrace();
        // A watcher sets its own pace. Otherwise the 15 ms pause keeps the loop below about 67
        // frames a second instead of using a whole processor core.
        if (watcher)
            watcher(*this);
        else
            Sleep(15);
    }
    // The page's handlers have returned: the window can go.
    TearDown();
    return m_chosen;
}

void FileDialogPage::Close(bool chosen)
{
    // The first close decides: a later cancel cannot undo a choice already made.
    if (m_closed)
        return;
    m_closed = true;
    m_chosen = chosen;
}

void FileDialogPage::TearDown()
{
    // Set even when there is nothing to destroy, so the page members do nothing after a failed
    // Open.
    m_closed = true;
    if (!m_window && !m_hwnd)
        return;
    ItemEvent::__popDragItem();
    if (m_window)
    {
        // Holds the window item through the steps below while m_window is already null, so
        // PageItem finds nothing during the deletion.
        script::VREFT<Window> going(m_window.get());
        m_window = nullptr;
        // Its variable names the dialog item, its parent: let it go first.
        going->_tidyVar();
        // A close message may have deleted the item already; it must not be deleted twice.
        if (!going->isDestroyed())
            going->del();
    }
    if (m_hwnd)
    {
        if (IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
    Window::MAINHWND = m_previousMain;
    // The earlier foreground window may itself have been closed while the dialog was up.
    if (m_previousForeground && IsWindow(m_previousForeground))
        SetForegroundWindow(m_previousForeground);
    m_previousForeground = nullptr;
}

std::string FileDialogPage::EntryText(const FileChooser::Entry& e)
{
    // A folder "maps" shows as "maps/". Clicks come back as this same text, so EntryOf and
    // OpenEntry compare against it.
    return e.isFolder ? e.name + "/" : e.name;
}

std::string FileDialogPage::TypeText(size_t index) const
{
    const auto& filters = m_chooser.Filters();
    if (index >= filters.size())
        return std::string();
    std::string patterns;
    for (const std::string& p : filters[index].patterns)
        patterns += (patterns.empty() ? "" : ";") + p;
    // The index counts from 0, the chooser's from 1: row 0 is selected when FilterIndex is 1. A
    // selected "Maps" with *.map and *.bin reads "● Maps (*.map;*.bin)".
    const bool selected = int(index) + 1 == m_chooser.FilterIndex();
    return (selected ? kSelected : "") + filters[index].description + " (" + patterns + ")";
}

void FileDialogPage::SetText(const char* name, const std::string& text)
{
    if (Item* i = PageItem(name))
        i->setSrc(text.c_str());
}

void FileDialogPage::Show()
{
    // To be called after each change of folder or file type. The lists are cleared and refilled
    // from the chooser, so no rows of the old state remain.
    if (!m_window)
        return;
    SetText("fdfolder", m_chooser.Folder());
    if (auto* list = dynamic_cast<UIListUI*>(PageItem("fdentries")))
    {
        list->ClearData();
        const auto& entries = m_chooser.Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            list->AddData(int(i), {EntryText(entries[i])});
        // A new folder shows from its first entry.
        if (UIScrollBar* bar = list->get_ScrollBar())
        {
            bar->get_Model().SetValue(0);
            bar->LayoutThumb();
        }
        list->OnScroll(0);
    }
    if (auto* types = dynamic_cast<UIListUI*>(PageItem("fdtypes")))
    {
        types->ClearData();
        for (size_t i = 0; i < m_chooser.Filters().size(); ++i)
            types->AddData(int(i), {TypeText(i)});
    }
}

// The pointer leads into the chooser's own listing, so use it before the folder or file type
// changes. Null when no row has this text.
const FileChooser::Entry* FileDialogPage::EntryOf(const std::string& shown) const
{
    for (const FileChooser::Entry& e : m_chooser.Entries())
        if (EntryText(e) == shown)
            return &e;
    return nullptr;
}

void FileDialogPage::Up()
{
    if (m_closed)
        return;
    if (m_chooser.Up())
        Show();
}

void FileDialogPage::Pick(const std::string& shown)
{
    if (m_closed)
        return;
    // Only the name box changes here; the chooser learns of the name in Accept. A click on a
    // folder leaves the typed name alone.
    const FileChooser::Entry* e = EntryOf(shown);
    if (!e || e->isFolder)
        return;
    if (!e->choosable)
    {
        Trace("file dialog: %s has no GBK name and cannot be chosen\n", e->name.c_str());
        return;
    }
    SetText("fdname", e->name);
}

void FileDialogPage::OpenEntry(const std::string& shown)
{
    if (m_closed)
        return;
    // Searched by hand rather than with EntryOf, because ChooseEntry needs the position.
    const auto& entries = m_chooser.Entries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (EntryText(entries[i]) != shown)
            continue;
        if (m_chooser.ChooseEntry(i))
            Close(true);
        else
            Show(); // a folder was entered, or nothing changed
        // The search must stop here: entering a folder can replace the listing being walked.
        return;
    }
}

void FileDialogPage::SelectType(const std::string& shown)
{
    if (m_closed)
        return;
    // The clicked text carries the mark if its row was selected, so it is compared with TypeText
    // before the selection moves. Row 0 is filter 1. Show then redraws the mark.
    for (size_t i = 0; i < m_chooser.Filters().size(); ++i)
        if (TypeText(i) == shown && m_chooser.SelectFilter(int(i) + 1))
        {
            Show();
            return;
        }
}

void FileDialogPage::Accept()
{
    if (m_closed)
        return;
    Item* box = PageItem("fdname");
    // A missing box or a null text counts as an empty name.
    const char* typed = box ? box->getSrc() : nullptr;
    const std::string name = typed ? typed : "";
    // A copy, since Choose may change the folder it is compared with. If the folder stays the
    // same, the dialog remains open with the typed text untouched.
    const std::string before = m_chooser.Folder();
    if (m_chooser.Choose(name))
    {
        Close(true);
        return;
    }
    // A typed folder was entered: the box is cleared for the next name.
    if (m_chooser.Folder() != before)
    {
        SetText("fdname", "");
        Show();
    }
}

void FileDialogPage::Cancel()
{
    if (m_closed)
        return;
    // The chooser is told before the loop is ended, so both agree on the cancellation.
    m_chooser.Cancel();
    Close(false);
}
