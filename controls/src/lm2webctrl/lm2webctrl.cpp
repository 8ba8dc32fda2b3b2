/*
 * A script item that shows a web page inside its own box. A hidden top-level window carries the
 * browser's events: the host sends them there as synchronous messages, S_WebWndProc finds the
 * control by window handle, and WebWndProc passes them to handlers, most of which raise script
 * events. The picture takes another way: the page's canvas reports a new frame, and paintTo copies
 * it into an image and draws it, while mouse and key input goes back to the same canvas. OnCreat
 * has to build window and host before OnCreated can load the remembered address.
 */
#include "lm2webctrl.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "codepage.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "ixprobe.h"
#include "lm2webbrowser.h"
#include "scrivomembers.h"
#include "system.h"
#include "uirenderor.h"
#include "window.h"
#include "xevent.h"
#include "winmessage.h"
#include "wincursor.h"
#include "winwindow.h"

namespace
{
using script::idOf;

const char kFrameClass[] = "webframewindow";
// WS_OVERLAPPEDWINDOW without its minimise box: a captioned, sizable
// top-level window. Not WS_VISIBLE: the page shows in the item's box, the
// window only carries the browser's notices.
constexpr DWORD kFrameStyle = 0x10CB0000u & ~WS_VISIBLE;

struct UiFlag
{
    const char* name;
    DWORD bit;
};
// The bit stands beside each name because it does not follow from the position in the table:
// 0x4000 is followed by 0x10000, with no entry for 0x8000.
const UiFlag kUiFlags[] = {
    {"DOCHOSTUIFLAG_DIALOG", 0x1},
    {"DOCHOSTUIFLAG_DISABLE_HELP_MENU", 0x2},
    {"DOCHOSTUIFLAG_NO3DBORDER", 0x4},
    {"DOCHOSTUIFLAG_SCROLL_NO", 0x8},
    {"DOCHOSTUIFLAG_DISABLE_SCRIPT_INACTIVE", 0x10},
    {"DOCHOSTUIFLAG_OPENNEWWIN", 0x20},
    {"DOCHOSTUIFLAG_DISABLE_OFFSCREEN", 0x40},
    {"DOCHOSTUIFLAG_FLAT_SCROLLBAR", 0x80},
    {"DOCHOSTUIFLAG_DIV_BLOCKDEFAULT", 0x100},
    {"DOCHOSTUIFLAG_ACTIVATE_CLIENTHIT_ONLY", 0x200},
    {"DOCHOSTUIFLAG_OVERRIDEBEHAVIORFACTORY", 0x400},
    {"DOCHOSTUIFLAG_CODEPAGELINKEDFONTS", 0x800},
    {"DOCHOSTUIFLAG_URL_ENCODING_DISABLE_UTF8", 0x1000},
    {"DOCHOSTUIFLAG_URL_ENCODING_ENABLE_UTF8", 0x2000},
    {"DOCHOSTUIFLAG_ENABLE_FORMS_AUTOCOMPLETE", 0x4000},
    {"DOCHOSTUIFLAG_ENABLE_INPLACE_NAVIGATION", 0x10000},
    {"DOCHOSTUIFLAG_IME_ENABLE_RECONVERSION", 0x20000},
    {"DOCHOSTUIFLAG_THEME", 0x40000},
    {"DOCHOSTUIFLAG_NOTHEME", 0x80000},
    {"DOCHOSTUIFLAG_NOPICS", 0x100000},
    {"DOCHOSTUIFLAG_NO3DOUTERBORDER", 0x200000},
};

// The control's vocabulary, interned when the plug-in loads.
const bool g_interned = []
{
    for (const char* name :
         {"navigetto", "wintitle", "modifywebui", "newwebclass", "newwebmode", "wndstyle", "enablermenu"})
        System::hascord(name, -1);
    for (const UiFlag& flag : kUiFlags)
        System::hascord(flag.name, -1);
    // OnBefoueNewWindow tests CUR_LM2WEB, NEW_LM2WEB and NON. DEFAULT_IE matches none of them, so
    // an allowed address is then left to the browser's own new window.
    for (const char* name : {"CUR_LM2WEB", "NEW_LM2WEB", "NON", "DEFAULT_IE", "WS_NORMAL", "WS_NOBORDER",
                             "WS_NORMAL_SIZE", "WS_NOBORDER_SIZE"})
        System::hascord(name, -1);
    // The value itself carries nothing; initialising the constant is what makes the loops above
    // run at load time.
    return true;
}();

// The controls that window messages can be delivered to, as bare pointers: the default constructor
// enters a control and the destructor takes it out. Being local to the function, the list exists
// at its first use, whatever the order of static initialisation.
std::vector<LM2WebCtrl*>& webList()
{
    static std::vector<LM2WebCtrl*> list;
    return list;
}

// Shared by all controls. It turns false once a registration succeeds; after a failure it stays
// true, so the next control tries again.
bool g_registerClass = true;

// Without a probe instance the message is dropped.
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

// Copies text into a fixed buffer, cut to the buffer less its zero; a
// double-byte character is never split.
void keep(char (&buffer)[LM2WebCtrl::kTextSize], const char* text)
{
    // n moves by whole characters. With room for 5 bytes, four letters followed by a double-byte
    // character stop at n = 4, because 4 + 2 is past the limit.
    size_t n = 0;
    const size_t limit = LM2WebCtrl::kTextSize - 1;
    while (text[n] && n < limit)
    {
        // A lead byte directly before the terminating zero counts as one byte; counting two would
        // step over the zero and read past the text.
        const size_t width =
            codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[n])) && text[n + 1] ? 2 : 1;
        if (n + width > limit)
            break;
        n += width;
    }
    // The text may be the buffer itself: OnCreated hands m_lastAddress to NavigetTo, which keeps
    // it in m_lastAddress again. memcpy would not be allowed there.
    std::memmove(buffer, text, n);
    buffer[n] = '\0';
}

// The native window the item lives in, or the program's main window while the item has none.
HWND mainWindowOf(Item* item)
{
    Window* window = item->getWindow();
    HWND hwnd = window ? window->getHWnd() : nullptr;
    return hwnd ? hwnd : Window::MAINHWND;
}
} // namespace

LM2WebCtrl::LM2WebCtrl()
{
    webList().push_back(this);
}

// A copy shares the host but not the duty to end it: m_madeHost and m_madeWnd are not copied, so
// destroying a copy neither closes the browser nor destroys the window.
LM2WebCtrl::LM2WebCtrl(const LM2WebCtrl& other)
    : Item(), m_browser(other.m_browser), m_webWnd(other.m_webWnd), m_newWindowMode(other.m_newWindowMode)
{
    // The host is counted: a copy may outlive its source without pointing
    // at a host that is gone.
    if (m_browser)
        m_browser->AddRef();
    std::memcpy(m_lastAddress, other.m_lastAddress, sizeof m_lastAddress);
    std::memcpy(m_title, other.m_title, sizeof m_title);
    std::memcpy(m_newWindowClass, other.m_newWindowClass, sizeof m_newWindowClass);
}

LM2WebCtrl& LM2WebCtrl::operator=(const LM2WebCtrl& other)
{
    // memcpy must not be given overlapping buffers, so a self-assignment leaves before the copies
    // below.
    if (this == &other)
        return *this;
    // The new host gains its count before the old one loses one, so a host that both controls
    // share stays alive throughout.
    if (other.m_browser)
        other.m_browser->AddRef();
    if (m_browser)
        m_browser->Release();
    m_browser = other.m_browser;
    m_webWnd = other.m_webWnd;
    std::memcpy(m_lastAddress, other.m_lastAddress, sizeof m_lastAddress);
    std::memcpy(m_title, other.m_title, sizeof m_title);
    m_newWindowMode = other.m_newWindowMode;
    std::memcpy(m_newWindowClass, other.m_newWindowClass, sizeof m_newWindowClass);
    return *this;
}

LM2WebCtrl::~LM2WebCtrl()
{
    std::vector<LM2WebCtrl*>& list = webList();
    // From here on S_WebWndProc no longer finds this control, so the WM_DESTROY sent by
    // DestroyWindow below goes to DefWindowProcA and cannot call del() on an object being
    // destroyed.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (web::PageCanvas* page = canvas())
        page->SetFrameListener({});
    delete m_image;
    // The control that made the host closes the browser even if copies still hold the host. Theirs
    // is then a host without a browser, whose commands return without doing anything. m_madeHost
    // and m_browser each hold a count, so each is released.
    if (m_madeHost)
    {
        m_madeHost->CloseWebBrowser();
        m_madeHost->Release();
    }
    if (m_browser)
        m_browser->Release();
    // Out of the list first: the window's last messages find no control.
    if (m_madeWnd && IsWindow(m_madeWnd))
        DestroyWindow(m_madeWnd);
}

// This is the live list, not a snapshot: making or destroying a control changes it, so a caller
// must not do either while iterating.
const std::vector<LM2WebCtrl*>& LM2WebCtrl::webCtrls()
{
    return webList();
}

void LM2WebCtrl::raise(const char* event, const char* text)
{
    scriptprc(event, script::ARGS(text));
}

void LM2WebCtrl::NavigetTo(const char* address)
{
    if (!address)
        return;
    trace("NavigetTo %s\n", address);
    // The address is kept before it is checked, so m_lastAddress may hold a refused one. That does
    // no more than repeat the refusal, since OnCreated loads it through this same method.
    keep(m_lastAddress, address);
    if (!LM2WebAddressAllowed(address))
    {
        trace("LM2WebCtrl untrusted origin, not loaded: [%s]\n", address);
        return;
    }
    if (m_browser)
        m_browser->NavigetTo(address);
}

// Both the script's wintitle and the page's own title change end here, so either raises
// OnChgTitle. The window gets the copy cut to the buffer, the handlers get the whole title. A
// title set before the window exists is kept and used by CreateWebWnd.
void LM2WebCtrl::SetWebWindowTitle(const char* title)
{
    if (!title)
        return;
    keep(m_title, title);
    if (m_webWnd)
        SetWindowTextA(m_webWnd, m_title);
    OnTitleChg(title);
    raise("OnChgTitle", title);
}

void LM2WebCtrl::OnDocComplete(const char* address)
{
    // CreateWebWnd loads about:blank to start the browser; scripts are not told of that page.
    if (address && std::strcmp(address, "about:blank") != 0)
        raise("OnDocComplete", address);
}

void LM2WebCtrl::OnDownLoadBegin()
{
    scriptprc("OnDownLoadBegin");
}

void LM2WebCtrl::OnDownLoadComplete()
{
    scriptprc("OnDownLoadComplete");
}

void LM2WebCtrl::OnStateTextChg(const char* text)
{
    if (text)
        raise("OnStatusTextChg", text);
}

// A notice only: what the script handler returns is not read. The host has already made its own
// check of the address and cancelled the navigation if it was refused, in which case no message
// comes here.
void LM2WebCtrl::OnBeforeNaviget2(const char* address)
{
    if (address)
        raise("OnBeforeNaviget2", address);
}

void LM2WebCtrl::OnBefoueNewWindow(const char* address)
{
    if (!address)
        return;
    // The page's address is outside input: a control never opens an origin
    // the runtime does not trust on the page's behalf.
    const bool allowed = LM2WebAddressAllowed(address);
    const int mode = m_newWindowMode;
    if (mode == idOf("CUR_LM2WEB") || mode == idOf("NEW_LM2WEB") || mode == idOf("NON") || !allowed)
    {
        // This sets a one-shot flag on the host. The next NEWWINDOW2 event cancels the browser's
        // own window because of it and clears it again.
        if (m_browser)
            m_browser->SetCancelNewWindow(1);
    }
    if (!allowed)
        trace("LM2WebCtrl untrusted origin, no window: [%s]\n", address);
    else if (mode == idOf("CUR_LM2WEB"))
        NavigetTo(address);
    else if (mode == idOf("NEW_LM2WEB"))
    {
        // Keeps the new control referenced while it navigates and while the script's OnNewLM2Web
        // handler runs.
        script::VREFT<Item> made;
        if (Item* parent = getParent())
        {
            // The parent is the new control's owner: it becomes its child.
            if (m_newWindowClass[0])
                made = parent->__NEW(__FILE__, __LINE__, m_newWindowClass, parent, true);
            if (!made)
            {
                // The fallback when no class was set or the named one could not be made: the
                // control's own class, or LM2WebCtrl if that name is empty. Only this fallback
                // takes over position and size; a control of the class the script named keeps what
                // it set itself.
                const char* own = getLmlClassName();
                made = parent->__NEW(__FILE__, __LINE__, own && *own ? own : "LM2WebCtrl", parent, true);
                if (made)
                {
                    made->setPos(getX(), getY());
                    made->setSize(getWidth(), getHeight());
                }
            }
        }
        if (made)
        {
            // The class named by the script need not be a web control itself. Any other item is
            // asked through its script method navigetto instead.
            if (auto* web = dynamic_cast<LM2WebCtrl*>(made.get()))
                web->NavigetTo(address);
            else
                made->fun("navigetto", script::ARGS(address));
            scriptprc("OnNewLM2Web", script::ARGS(static_cast<script::ScriptObject*>(made.get())));
        }
    }
    // Raised in every mode, and for a refused address too, after the window request has been dealt
    // with.
    raise("BefoueNewWidnow", address);
}

// An empty name removes the earlier choice: OnBefoueNewWindow then goes straight to the control's
// own class.
void LM2WebCtrl::SetNewWebGmlClass(const char* name)
{
    if (name)
        keep(m_newWindowClass, name);
}

// The host answers ShowContextMenu with S_FALSE when enabled, which lets the browser show its
// menu, and with S_OK when disabled, which tells it the host has taken care of the menu. Without a
// host the call is not remembered.
void LM2WebCtrl::EnableRMenu(int enable)
{
    if (m_browser)
        m_browser->SetContextMenu(enable ? 1 : 0);
}

// Names are compared by interned id, and an unknown one changes nothing. With flags at 0x4, adding
// DOCHOSTUIFLAG_SCROLL_NO (0x8) gives 0xC and removing it gives 0x4 again. The browser learns the
// result when it asks the host through GetHostInfo.
void LM2WebCtrl::ModifyWebUI(const char* name, bool add)
{
    if (!m_browser || !name)
        return;
    const int id = System::hascord(name, -1);
    for (const UiFlag& flag : kUiFlags)
    {
        if (idOf(flag.name) != id)
            continue;
        if (add)
            m_browser->ModifyUIFlags(flag.bit, 0);
        else
            m_browser->ModifyUIFlags(0, flag.bit);
        return;
    }
}

// Any name is accepted. One that OnBefoueNewWindow does not test leaves an allowed new window to
// the browser.
void LM2WebCtrl::SetNewWebMode(const char* name)
{
    if (name)
        m_newWindowMode = System::hascord(name, -1);
}

void LM2WebCtrl::OnCreat()
{
    Item::OnCreat();
    // Must come before CreateWebWnd, which reads the item's size for both the window and the page.
    setSize(50, 50);
    // A copied control already shares a host and gets no second one.
    if (!m_browser)
        CreateWebWnd();
}

void LM2WebCtrl::OnCreated()
{
    Item::OnCreated();
    // After CreateWebWnd this is about:blank, unless another navigation came between the two
    // calls; a copied control loads the address it took from its source.
    if (m_browser)
        NavigetTo(m_lastAddress);
}

// Makes the carrier window first and the browser second, because the host sends its events to that
// window and S_WebWndProc recognises the control by m_webWnd. Messages sent while CreateWindowExA
// is still running find no match yet and get the default handling.
void LM2WebCtrl::CreateWebWnd()
{
    const HINSTANCE instance = Window::gethInstance();
    const HWND owner = mainWindowOf(this);
    if (g_registerClass)
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = S_WebWndProc;
        wc.hInstance = instance;
        // The carrier window borrows the icons of the program's window class.
        if (owner)
        {
            wc.hIcon = reinterpret_cast<HICON>(GetClassLongPtrA(owner, GCLP_HICON));
            wc.hIconSm = reinterpret_cast<HICON>(GetClassLongPtrA(owner, GCLP_HICONSM));
        }
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        // Win32 takes a system colour as a class brush when it is given as the colour's index plus
        // one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = kFrameClass;
        if (RegisterClassExA(&wc))
            g_registerClass = false;
    }
    int x = 0, y = 0;
    getPosOfWindow(x, y);
    m_webWnd = CreateWindowExA(0, kFrameClass, m_title, kFrameStyle, x, y, getWidth(), getHeight(), owner,
                               nullptr, instance, nullptr);
    // The launcher names its browser windows' class alike, and classes are
    // the process's: whichever module registered it first, this window gets
    // the control's procedure.
    if (m_webWnd)
        SetWindowLongPtrA(m_webWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&S_WebWndProc));
    // m_webWnd is the window in use and is passed on to copies; m_madeWnd marks the one this
    // control made and has to destroy.
    m_madeWnd = m_webWnd;
    // The host's operator new is noexcept and gives null on failure, so the constructor is skipped
    // and the test below is needed. The control then has a window but no browser.
    m_browser = new (__FILE__, __LINE__, "LM2WebCtrl::CreateWebWnd") LM2WebBrowser();
    if (!m_browser)
        return;
    m_madeHost = m_browser;
    // A count for m_madeHost besides the one m_browser holds; the destructor gives back both.
    m_madeHost->AddRef();
    // The page is as large as the item.
    const RECT box{0, 0, std::max(1, getWidth()), std::max(1, getHeight())};
    // If this fails, the host stays without a browser: canvas() returns null, painting and input
    // fall back to Item, and navigation has no effect.
    m_browser->CreateWebBrowser(box, m_webWnd);
    // A new frame of the page: the next frame of the window draws it.
    if (web::PageCanvas* page = canvas())
        page->SetFrameListener(
            [notice = m_notice]
            {
                // The callback holds the notice and not the control, so it never reaches through a
                // control pointer.
                notice->fresh = true;
                // There is no drawing engine until the first paintTo has stored one; a frame
                // arriving earlier is only marked as fresh.
                if (notice->eng)
                    notice->eng->redrawNext();
            });
    // This also makes about:blank the remembered address.
    NavigetTo("about:blank");
}

LRESULT LM2WebCtrl::S_WebWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A handler may create or delete controls and so change the list. Returning straight from the
    // match means the loop does not go on with an invalid iterator.
    for (LM2WebCtrl* control : webList())
        if (control->m_webWnd == hwnd)
            return control->WebWndProc(hwnd, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT LM2WebCtrl::WebWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A script the event runs may delete the control.
    script::VREFT<Item> hold;
    if (GetRef() > 0)
        hold = this;
    // For the text messages this points into a string that lives in the host's Invoke, valid only
    // until this call returns. A handler that needs the text later has to copy it, as keep does.
    const char* text = reinterpret_cast<const char*>(wParam);
    switch (message)
    {
    case WM_USER + DISPID_STATUSTEXTCHANGE:
        OnStateTextChg(text);
        return 0;
    case WM_USER + DISPID_DOWNLOADCOMPLETE:
        OnDownLoadComplete();
        return 0;
    case WM_USER + DISPID_DOWNLOADBEGIN:
        OnDownLoadBegin();
        return 0;
    // The host sends progress and maximum as numbers; they are swallowed here without a script
    // event.
    case WM_USER + DISPID_PROGRESSCHANGE:
    case WM_USER + 101:
        return 0;
    case WM_USER + DISPID_TITLECHANGE:
        SetWebWindowTitle(text);
        return 0;
    case WM_USER + DISPID_BEFORENAVIGATE2:
        OnBeforeNaviget2(text);
        return 0;
    case WM_USER + DISPID_NEWWINDOW2:
        // The host looks at its cancel flag after this message returns, so a cancel set during the
        // call still takes effect.
        OnNewWindow();
        return 0;
    case WM_USER + DISPID_DOCUMENTCOMPLETE:
        OnDocComplete(text);
        return 0;
    case WM_USER + DISPID_NEWWINDOW3:
        OnBefoueNewWindow(text);
        return 0;
    case WM_DESTROY:
        // The window is going: no message reaches this control any more.
        m_webWnd = nullptr;
        // Cleared so that the destructor does not try to destroy a window that is already going.
        m_madeWnd = nullptr;
        del();
        return 0;
    case WM_SIZE:
        // The page keeps the item's size, whatever the carrier window's is.
        if ((wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) && m_browser)
            m_browser->SetWebRect(RECT{0, 0, std::max(1, getWidth()), std::max(1, getHeight())});
        return 0;
    case WM_PAINT:
    {
        // Nothing is drawn, but the pair marks the window as painted; without it Windows would
        // keep sending WM_PAINT.
        PAINTSTRUCT paint{};
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool LM2WebCtrl::OnSetPos(int& x, int& y)
{
    if (m_webWnd)
    {
        // The new place is stored already while this runs.
        int wx = 0, wy = 0;
        getPosOfWindow(wx, wy);
        // Only the place changes: the flags leave size, stacking order and activation alone.
        SetWindowPos(m_webWnd, nullptr, wx, wy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return Item::OnSetPos(x, y);
}

bool LM2WebCtrl::OnSize(int& width, int& height)
{
    if (m_webWnd)
        SetWindowPos(m_webWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Resizing the window above can send WM_SIZE at once, and that handler sizes the page from
    // getWidth and getHeight. This later call makes the size being set now the last word. A side
    // of zero becomes 1, so 0 by 20 gives a page of 1 by 20.
    if (m_browser)
        m_browser->SetWebRect(RECT{0, 0, std::max(1, width), std::max(1, height)});
    return Item::OnSize(width, height);
}

// The carrier window stays hidden: the item's visibility is the page's.
void LM2WebCtrl::setVisible(bool on)
{
    Item::setVisible(on);
}

// Goes through m_madeHost and not m_browser: the control that made the host draws the page and
// feeds it input, while a copy sharing it gets null and behaves as a plain Item.
web::PageCanvas* LM2WebCtrl::canvas()
{
    return m_madeHost ? m_madeHost->Canvas() : nullptr;
}

void LM2WebCtrl::paintTo(Graphics* g)
{
    Item::paintTo(g);
    ixgraphics* eng = g ? g->getEng() : nullptr;
    web::PageCanvas* page = canvas();
    if (!eng || !page)
        return;
    // Stored at every paint, so that the frame listener asks the engine last drawn with for the
    // next redraw.
    m_notice->eng = eng;
    const web::PageFrame& frame = page->frame();
    // Serial 0 stands for no frame yet, so there is nothing to draw.
    if (frame.serial == 0)
        return;
    const int fw = int(frame.width), fh = int(frame.height);
    // The image has to match the frame exactly, as the copy below fills it at the frame's size; a
    // resized page therefore gets a new one.
    if (m_image && (m_image->GetWidth() != fw || m_image->GetHeight() != fh))
    {
        delete m_image;
        m_image = nullptr;
    }
    if (!m_image)
    {
        m_image = eng->createImageObject(fw, fh);
        // Frames that get this far have a serial other than 0, so a new image is sure to be filled
        // below.
        m_imageSerial = 0;
        if (!m_image)
            return;
    }
    // An unchanged serial means the image already holds this frame, and a repaint for another
    // reason costs no copy.
    if (m_imageSerial != frame.serial)
    {
        void* bits = nullptr;
        int pitch = 0;
        if (SUCCEEDED(m_image->Lock(nullptr, &bits, &pitch)) && bits)
        {
            page->CopyFrame(bits, pitch, fw, fh);
            // Noted only after a copy, so a failed lock is tried again at the next paint.
            m_imageSerial = frame.serial;
        }
        m_image->Unlock();
    }
    m_notice->fresh = false;
    // A frame behind a resize shows what it has, never past the box.
    const int w = std::min(getWidth(), fw), h = std::min(getHeight(), fh);
    // Source and target have the same size, so nothing is scaled: a frame of 300 by 200 in an item
    // of 250 by 220 draws 250 by 200.
    if (w > 0 && h > 0)
        eng->drawImageObject(m_image, 0, 0, w, h, 0, 0, w, h, nullptr);
}

// Returns false without a canvas, which makes the callers hand the event to Item; otherwise the
// page takes it and Item does not see it.
bool LM2WebCtrl::mouse(int x, int y, web::MouseButton button, bool pressed)
{
    web::PageCanvas* page = canvas();
    if (!page)
        return false;
    // A drag that leaves the box stays the page's until the button is up.
    setCaptureMouse(pressed);
    page->MouseButtonEvent(x, y, button, pressed, web::HeldModifiers());
    return true;
}

bool LM2WebCtrl::OnMouseMove(MouseEvent* e, int x, int y)
{
    web::PageCanvas* page = canvas();
    if (!page)
        return Item::OnMouseMove(e, x, y);
    page->MouseMove(x, y, web::HeldModifiers());
    // The page's pointer, as it found it at the last move.
    const web::PageCursor shape = page->cursor();
    // Shapes other than the hand and the text beam are shown as the arrow.
    setCursor(shape == web::PageCursor::Hand ? "hand" : shape == web::PageCursor::IBeam ? "edit" : "arrow");
    return true;
}

bool LM2WebCtrl::OnMouseDownL(MouseEvent* e, int x, int y)
{
    return mouse(x, y, web::MouseButton::Left, true) || Item::OnMouseDownL(e, x, y);
}

bool LM2WebCtrl::OnMouseUpL(MouseEvent* e, int x, int y)
{
    return mouse(x, y, web::MouseButton::Left, false) || Item::OnMouseUpL(e, x, y);
}

bool LM2WebCtrl::OnMouseDownR(MouseEvent* e, int x, int y)
{
    return mouse(x, y, web::MouseButton::Right, true) || Item::OnMouseDownR(e, x, y);
}

bool LM2WebCtrl::OnMouseUpR(MouseEvent* e, int x, int y)
{
    return mouse(x, y, web::MouseButton::Right, false) || Item::OnMouseUpR(e, x, y);
}

// The second press of a double click is a press for the page too.
bool LM2WebCtrl::OnLBDClick(MouseEvent* e, int x, int y)
{
    return mouse(x, y, web::MouseButton::Left, true) || Item::OnLBDClick(e, x, y);
}

bool LM2WebCtrl::OnMouseWhell(MouseEvent* e, int x, int y)
{
    web::PageCanvas* page = canvas();
    if (!page || !e)
        return Item::OnMouseWhell(e, x, y);
    // The wheel's turn is the signed high word of wParam: 0xFF880000 gives 0xFF88, which as
    // int16_t is -120. Without the cast it would read as 65416.
    page->Wheel(getMouseX(), getMouseY(), static_cast<int16_t>((e->wParam >> 16) & 0xFFFF), web::HeldModifiers());
    return true;
}

bool LM2WebCtrl::pageKey(int key, bool down)
{
    web::PageCanvas* page = canvas();
    const uint32_t modifiers = web::HeldModifiers();
    // Zero without a canvas, without the focus, or for a key that KeysymOfKey does not translate.
    // The key then goes to Item, while typed characters reach the page through OnKeyChar.
    const uint32_t keysym = page && isFocus() ? web::KeysymOfKey(UINT(key), modifiers) : 0;
    if (!keysym)
        return false;
    page->Key(keysym, down, modifiers);
    return true;
}

bool LM2WebCtrl::OnKeyDown(int key)
{
    return pageKey(key, true) || Item::OnKeyDown(key);
}

bool LM2WebCtrl::OnKeyUp(int key)
{
    return pageKey(key, false) || Item::OnKeyUp(key);
}

bool LM2WebCtrl::OnKeyChar(int character)
{
    web::PageCanvas* page = canvas();
    if (!page || !isFocus())
        return Item::OnKeyChar(character);
    // With Ctrl or Alt the key went to the page already.
    if (web::HeldModifiers() & (web::kModControl | web::kModAlt))
        return true;
    // A double-byte character comes whole: its lead byte low, its trail
    // byte above.
    m_typing.Char(*page, unsigned(character) & 0xFF);
    // A value of 0xA1B0 sends 0xB0 and then 0xA1, while 0x41 is sent once. The lead byte has to
    // come first, since m_typing receives the bytes one at a time.
    if (character > 0xFF)
        m_typing.Char(*page, (unsigned(character) >> 8) & 0xFF);
    return true;
}

const script::MemberTable& LM2WebCtrl::scriptMemberTable()
{
    using M = script::Members<LM2WebCtrl>;
    using script::MemberArgs;
    using script::Ret;
    // Built at the first call and shared by all controls; the handlers get their control as an
    // argument and hold no state. Those that take arguments return an error on a wrong count
    // before touching the control.
    static const script::MemberTable t = script::MemberTable::make<LM2WebCtrl, Item>({
        M::event("OnChgTitle", "(title) the page's title changed"),
        M::event("OnDocComplete", "(address) a page finished loading"),
        M::event("OnDownLoadBegin", "() the browser began fetching"),
        M::event("OnDownLoadComplete", "() the browser finished fetching"),
        M::event("OnStatusTextChg", "(text) the browser's status text changed"),
        M::event("OnBeforeNaviget2", "(address) the browser is about to go to the address"),
        M::event("OnNewLM2Web", "(control) a new-window request made a new web control (newwebmode NEW_LM2WEB)"),
        M::event("BefoueNewWidnow", "(address) the page asked for a new window on the address"),
        M::method("navigetto",
                  [](LM2WebCtrl& w, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      // The temporary string supplies the terminating zero and lives until the
                      // call is over; NavigetTo copies the part it keeps.
                      w.NavigetTo(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(address) shows the page at the address (only from origins the runtime trusts)"),
        M::method("wintitle",
                  [](LM2WebCtrl& w, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      w.SetWebWindowTitle(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(title) the title of the control's window (raises OnChgTitle)"),
        M::method("modifywebui",
                  [](LM2WebCtrl& w, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      w.ModifyWebUI(std::string(a.text(0)).c_str(), a.text(1) == "add");
                      return Ret::ok();
                  })
            .doc("(flag, how) sets (\"add\") or clears (anything else) one of the browser's decoration flags, "
                 "by its name"),
        M::method("newwebclass",
                  [](LM2WebCtrl& w, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      w.SetNewWebGmlClass(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(class) the class of the control a new-window request makes"),
        M::method("newwebmode",
                  [](LM2WebCtrl& w, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      w.SetNewWebMode(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(mode) what a page's new-window request does: CUR_LM2WEB opens it in this control, "
                 "NEW_LM2WEB in a new control, NON nowhere"),
        M::method("wndstyle", [](LM2WebCtrl&, MemberArgs&) { return Ret::ok(); }).doc("(style) does nothing"),
        M::method("enablermenu",
                  [](LM2WebCtrl& w, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      w.EnableRMenu(a.text(0) == "true" ? 1 : 0);
                      return Ret::ok();
                  })
            .doc("(on) the browser's right-button menu: \"true\" shows it, anything else hides it"),
    });
    return t;
}

const script::MemberTable* LM2WebCtrl::script_memberTable()
{
    return &LM2WebCtrl::scriptMemberTable();
}

script::CFUNRESULT LM2WebCtrl::script_callfunc(int id, const script::Argument& args,
                                               script::CLALLFUNEXDATA* extra)
{
    script::CFUNRESULT r;
    // The control's own members come first; an id the table does not handle goes on to Item.
    if (LM2WebCtrl::scriptMemberTable().call(*this, id, args, extra, r))
        return r;
    return Item::script_callfunc(id, args, extra);
}

bool LM2WebCtrl::script_setvalue(int id, script::ScriptObject* value, const char* name,
                                 script::ScrivoObject* owner)
{
    // Only a trace: the assignment itself is left to Item. A null name becomes an empty text
    // because %s must not be given a null pointer.
    trace("LM2WebCtrl不支持旧的脚本格式 funname=%s\n", name ? name : "");
    return Item::script_setvalue(id, value, name, owner);
}
