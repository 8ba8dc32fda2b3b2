// The launcher's browser controls, their site and their windows.
#include "webctrl.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "download.h"
#include "gatehouse.h"
#include "ixprobe.h"
#include "wincursor.h"
#include "winmessage.h"
#include "webpaint.h"
#include "winwindow.h"
#include "xmswndui.h"

namespace gatehouse
{
namespace
{
struct Registry
{
    std::vector<LM2WebCtrl*> controls;
    LM2WebCtrl* main = nullptr;
    LM2WebCtrl* border = nullptr;
    HINSTANCE instance = nullptr;
    ScriptTextHandler handler;
};

Registry& registry()
{
    static Registry r;
    return r;
}

template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

const char kCtrlClass[] = "webframewindow";
// The system menu colour, as a class background gives it.
constexpr int kColorMenu = 4;

void registerCtrlClass(HINSTANCE instance, HWND host)
{
    WNDCLASSA existing{};
    if (GetClassInfoA(instance, kCtrlClass, &existing))
        return;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WebCtrlWndProc;
    wc.hInstance = instance;
    if (host)
        wc.hIcon = reinterpret_cast<HICON>(GetClassLongPtrA(host, GCLP_HICON));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(kColorMenu + 1));
    wc.lpszClassName = kCtrlClass;
    RegisterClassA(&wc);
}

// The runtime's web control names its windows' class alike, and classes
// are the process's: whichever module registered it first, a window made
// here gets this module's procedure.
void ownProcedure(HWND window)
{
    if (window)
        SetWindowLongPtrA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&WebCtrlWndProc));
}

// Converts an event's text argument; false when there is none to send.
bool eventText(const VARIANT* v, std::string& out)
{
    if (v && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    const char16_t* text = nullptr;
    if (v && v->vt == VT_BSTR)
        text = v->bstrVal;
    else if (v && v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal)
        text = *v->pbstrVal;
    return PageTextToGbk(text, out);
}

bool isString(const VARIANT* v)
{
    if (v && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    return v && (v->vt == VT_BSTR || v->vt == (VT_BYREF | VT_BSTR));
}

RECT clientRect(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return r;
}
} // namespace

// ---- LM2WebCtrl ----

LM2WebCtrl::~LM2WebCtrl()
{
    if (site)
    {
        site->CloseBrowser();
        site->Orphan();
        site->Release();
        site = nullptr;
    }
}

void LM2WebCtrl::ShowOwnWindow(int flag)
{
    if (own)
        ShowWindow(own, flag ? SW_SHOW : SW_HIDE);
    // The host shows what is left (or, once the runtime covers the frame,
    // its painter goes).
    PaintHost(host);
}

void LM2WebCtrl::SetVisible(int flag)
{
    if (own != host)
    {
        ShowOwnWindow(flag);
        return;
    }
    // The browser fills the host: the browser's window is what shows.
    HWND inPlace = nullptr;
    if (site && SUCCEEDED(site->GetWindow(&inPlace)) && inPlace)
        ShowWindow(inPlace, flag ? SW_SHOW : SW_HIDE);
}

void LM2WebCtrl::Navigate(const char* to)
{
    const char* text = to ? to : "";
    trace("NavigetTo %s\n", text);
    address = text;
    if (!site || !site->attached())
        return;
    web::NavigateGbk(site->browser(), address, site->busy);
}

void LM2WebCtrl::SetTitle(const char* text)
{
    if (!text || std::strlen(text) < 2)
        return;
    title = text;
    if (host)
        SetWindowTextA(host, text);
}

LRESULT LM2WebCtrl::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The page takes the window's input, and shows its pointer.
    if (web::PageCanvas* canvas = CanvasOf(this))
    {
        if (web::ForwardMessage(*canvas, typing, window, message, wParam, lParam))
        {
            if (message == WM_MOUSEMOVE)
                SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT);
            return 0;
        }
        if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT)
        {
            const web::PageCursor shape = canvas->cursor();
            SetCursor(LoadCursorA(nullptr, shape == web::PageCursor::Hand    ? IDC_HAND
                                           : shape == web::PageCursor::IBeam ? IDC_IBEAM
                                                                             : IDC_ARROW));
            return TRUE;
        }
    }
    const char* text = reinterpret_cast<const char*>(wParam);
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        // The host's painter draws every page of the host at once.
        PaintHost(host);
        return 0;
    }
    case kWebEventBase + 101:
        return 0;
    case kWebEventBase + DISPID_STATUSTEXTCHANGE:
        OnStatusText(text);
        return 0;
    case kWebEventBase + DISPID_DOWNLOADCOMPLETE:
    case kWebEventBase + DISPID_DOWNLOADBEGIN:
    case kWebEventBase + DISPID_PROGRESSCHANGE:
    case kWebEventBase + DISPID_BEFORENAVIGATE2:
    case kWebEventBase + DISPID_NEWWINDOW2:
    case kWebEventBase + DISPID_NEWWINDOW3:
        return 0;
    case kWebEventBase + DISPID_TITLECHANGE:
        if (text && strcasecmp(text, "about:blank") != 0)
            SetTitle(text);
        return 0;
    case kWebEventBase + DISPID_DOCUMENTCOMPLETE:
        OnDocumentComplete(text);
        return 0;
    case kWebEventBase + DISPID_NAVIGATECOMPLETE2:
        shownAddress = text ? text : "";
        return 0;
    case WM_SIZE:
        if (site && site->attached() && resize)
        {
            RECT r = clientRect(own);
            site->SetObjectRects(RECT{0, 0, r.right - r.left, r.bottom - r.top});
        }
        break;
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void LM2WebCtrl::OnDocumentComplete(const char* completed)
{
    if (!completed || std::strcmp(completed, "about:blank") == 0)
        return;
    documentAddress = completed;
    // A new document: calls from now on reach it, not the one before.
    if (site)
        site->FetchDocument(true);
    if (host && !IsWindowVisible(host))
        ShowWindow(host, SW_SHOW);
    HWND frame = FrameWindow();
    if (frame && !IsWindowVisible(frame))
        ShowWindow(frame, SW_SHOW);
}

void LM2WebCtrl::OnStatusText(const char* text)
{
    HandleScriptText(text);
}

void LM2WebCtrl::HandleScriptText(const char* text)
{
    // A copy: the handler may be replaced while it runs.
    ScriptTextHandler handler = registry().handler;
    if (handler)
        handler(this, text ? text : "");
}

// ---- LM2WebBrowser ----

LM2WebBrowser::LM2WebBrowser(LM2WebCtrl* owner) : m_owner(owner)
{
    OleInitialize(nullptr);
}

LM2WebBrowser::~LM2WebBrowser()
{
    CloseBrowser();
    if (m_external)
    {
        m_external->Detach();
        m_external->Release();
    }
}

bool LM2WebBrowser::Attach(HWND window, const RECT& rect)
{
    if (m_attached || !window)
        return m_attached;
    m_hwnd = window;
    // Held while the browser calls back into this site.
    AddRef();
    void* found = nullptr;
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_ALL, IID_IOleObject, &found));
    m_object = static_cast<IOleObject*>(found);
    ok = ok && SUCCEEDED(m_object->SetClientSite(static_cast<IOleClientSite*>(this)));
    IOleInPlaceObject* inPlace = nullptr;
    if (ok && SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, &found)))
    {
        inPlace = static_cast<IOleInPlaceObject*>(found);
        inPlace->SetObjectRects(&rect, &rect);
        inPlace->Release();
    }
    ok = ok && inPlace &&
         SUCCEEDED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0,
                                    window, &rect));
    IConnectionPointContainer* points = nullptr;
    if (ok && SUCCEEDED(m_object->QueryInterface(IID_IConnectionPointContainer, &found)))
    {
        points = static_cast<IConnectionPointContainer*>(found);
        ok = SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &m_point)) &&
             SUCCEEDED(m_point->Advise(static_cast<IDispatch*>(this), &m_cookie));
        points->Release();
    }
    ok = ok && points && SUCCEEDED(m_object->QueryInterface(IID_IWebBrowser2, &found));
    if (ok)
    {
        m_browser = static_cast<IWebBrowser2*>(found);
        m_attached = true;
    }
    else
    {
        CloseBrowser();
        m_hwnd = nullptr;
    }
    Release();
    return m_attached;
}

void LM2WebBrowser::releaseDocument()
{
    if (m_window)
        m_window->Release();
    if (m_document)
        m_document->Release();
    m_window = nullptr;
    m_document = nullptr;
}

void LM2WebBrowser::FetchDocument(bool refetch)
{
    if (refetch)
        releaseDocument();
    if (m_document || !m_browser)
        return;
    IDispatch* doc = nullptr;
    if (FAILED(m_browser->get_Document(&doc)) || !doc)
        return;
    void* found = nullptr;
    if (SUCCEEDED(doc->QueryInterface(IID_IHTMLDocument2, &found)))
    {
        m_document = static_cast<IHTMLDocument2*>(found);
        if (FAILED(m_document->get_parentWindow(&m_window)))
            m_window = nullptr;
    }
    doc->Release();
}

void LM2WebBrowser::CloseBrowser()
{
    releaseDocument();
    if (m_point)
    {
        if (m_cookie)
            m_point->Unadvise(m_cookie);
        m_point->Release();
    }
    m_point = nullptr;
    m_cookie = 0;
    if (m_browser)
        m_browser->Release();
    m_browser = nullptr;
    if (m_object)
    {
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->Release();
    }
    m_object = nullptr;
    m_attached = false;
}

void LM2WebBrowser::Orphan()
{
    m_owner = nullptr;
    m_hwnd = nullptr;
}

void LM2WebBrowser::SetObjectRects(const RECT& rect)
{
    void* found = nullptr;
    if (m_object && SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, &found)))
    {
        auto* inPlace = static_cast<IOleInPlaceObject*>(found);
        inPlace->SetObjectRects(&rect, &rect);
        inPlace->Release();
    }
}

HRESULT LM2WebBrowser::GetWindow(HWND* window)
{
    if (!window)
        return E_INVALIDARG;
    *window = m_hwnd;
    return S_OK;
}

HRESULT LM2WebBrowser::GetWindowContext(IUnknown** frame, IUnknown** document, RECT* pos, RECT* clip,
                                        OLEINPLACEFRAMEINFO* frameInfo)
{
    if (frame)
        *frame = nullptr;
    if (document)
        *document = nullptr;
    RECT r = clientRect(m_hwnd);
    if (pos)
        *pos = r;
    if (clip)
        *clip = r;
    if (frameInfo)
    {
        frameInfo->fMDIApp = 0;
        frameInfo->hwndFrame = m_hwnd;
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT LM2WebBrowser::GetTypeInfo(unsigned, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT LM2WebBrowser::GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*)
{
    return E_NOTIMPL;
}

void LM2WebBrowser::send(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_owner && m_owner->own)
        SendMessageA(m_owner->own, message, wParam, lParam);
}

HRESULT LM2WebBrowser::Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                              unsigned*)
{
    if (!m_hwnd)
        return S_OK;
    // The control may go while its window handles the event.
    AddRef();
    std::string text;
    const UINT message = kWebEventBase + static_cast<UINT>(id);
    auto sendText = [&](bool ok)
    {
        if (ok)
            send(message, reinterpret_cast<WPARAM>(text.c_str()));
    };
    HRESULT hr = S_OK;
    switch (id)
    {
    case DISPID_STATUSTEXTCHANGE:
        sendText(eventText(isString(web::EventArg(params, 0)) ? web::EventArg(params, 0) : nullptr, text));
        break;
    case DISPID_DOWNLOADCOMPLETE:
        busy = false;
        send(kWebEventBase + DISPID_DOWNLOADCOMPLETE);
        break;
    case DISPID_DOWNLOADBEGIN:
        busy = true;
        send(kWebEventBase + DISPID_DOWNLOADCOMPLETE);
        break;
    case DISPID_PROGRESSCHANGE:
    {
        const VARIANT* progress = web::EventArg(params, 0);
        const VARIANT* maximum = web::EventArg(params, 1);
        send(message, progress && progress->vt == VT_I4 ? progress->lVal : 0,
             maximum && maximum->vt == VT_I4 ? maximum->lVal : 0);
        break;
    }
    case DISPID_TITLECHANGE:
        sendText(eventText(web::EventArg(params, 0), text));
        break;
    case DISPID_BEFORENAVIGATE2:
    case DISPID_NAVIGATECOMPLETE2:
    case DISPID_DOCUMENTCOMPLETE:
        sendText(eventText(web::EventArg(params, 1), text));
        break;
    case DISPID_NEWWINDOW2:
    {
        send(message);
        const VARIANT* cancel = web::EventArg(params, 1);
        if (cancelNewWindow && cancel && cancel->vt == (VT_BYREF | VT_BOOL) && cancel->pboolVal)
        {
            *cancel->pboolVal = VARIANT_TRUE;
            cancelNewWindow = false;
        }
        break;
    }
    case DISPID_NEWWINDOW3:
        if (isString(web::EventArg(params, 4)) && eventText(web::EventArg(params, 4), text) && !text.empty())
            send(message, reinterpret_cast<WPARAM>(text.c_str()));
        break;
    default:
        hr = E_NOTIMPL;
        break;
    }
    Release();
    return hr;
}

HRESULT LM2WebBrowser::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (!info)
        return E_INVALIDARG;
    info->dwFlags = uiFlags;
    info->dwDoubleClick = 0;
    return S_OK;
}

HRESULT LM2WebBrowser::GetOptionKeyPath(char16_t** key, DWORD)
{
    if (key)
        *key = nullptr;
    return S_FALSE;
}

HRESULT LM2WebBrowser::GetDropTarget(IUnknown*, IUnknown** replacement)
{
    if (replacement)
        *replacement = nullptr;
    return S_FALSE;
}

HRESULT LM2WebBrowser::GetExternal(IDispatch** external)
{
    if (!external)
        return E_INVALIDARG;
    if (!m_external)
    {
        m_external = new CExtenalDispatch(this);
        m_external->AddRef(); // the site's own
    }
    m_external->AddRef();
    *external = m_external;
    return S_OK;
}

HRESULT LM2WebBrowser::TranslateUrl(DWORD, char16_t*, char16_t** translated)
{
    if (translated)
        *translated = nullptr;
    return S_FALSE;
}

HRESULT LM2WebBrowser::FilterDataObject(IUnknown*, IUnknown** replacement)
{
    if (replacement)
        *replacement = nullptr;
    return S_FALSE;
}

void LM2WebBrowser::OnScriptText(const char* text)
{
    if (m_owner)
        m_owner->HandleScriptText(text);
}

// ---- the registry and the windows ----

LM2WebCtrl* CreateControlWindow(HINSTANCE instance, HWND host, const char* address)
{
    Registry& r = registry();
    r.instance = instance;
    trace("create web %d\n", static_cast<int>(reinterpret_cast<intptr_t>(host)));
    // The page engine when the program asked for it (loaded now if not yet).
    WebEngineReady();
    registerCtrlClass(instance, host);
    RECT area = clientRect(host);
    auto* control = new LM2WebCtrl;
    control->host = host;
    control->address = address ? address : "";
    r.controls.push_back(control);
    control->own =
        CreateWindowExA(0, kCtrlClass, "", WS_CHILD | WS_CLIPCHILDREN, 0, 0, area.right - area.left,
                        area.bottom - area.top, host, nullptr, instance, nullptr);
    ownProcedure(control->own);
    control->site = new LM2WebBrowser(control);
    control->site->uiFlags =
        (DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_FLAT_SCROLLBAR | DOCHOSTUIFLAG_NO3DOUTERBORDER) &
        ~static_cast<DWORD>(DOCHOSTUIFLAG_DIALOG);
    if (control->own)
        control->site->Attach(control->own, area);
    // Each new frame of the page asks for its window to be painted; a
    // window gone by then takes no notice.
    if (web::PageCanvas* canvas = CanvasOf(control))
        canvas->SetFrameListener([own = control->own] { InvalidateRect(own, nullptr, FALSE); });
    if (control->address.size() >= 2)
        control->Navigate(AddressForm(control->address).c_str());
    if (control->own)
        ShowWindow(control->own, SW_SHOW);
    return control;
}

void DeleteControl(LM2WebCtrl* control)
{
    Registry& r = registry();
    auto it = std::find(r.controls.begin(), r.controls.end(), control);
    if (it == r.controls.end())
        return;
    r.controls.erase(it);
    if (r.main == control)
        r.main = nullptr;
    if (r.border == control)
        r.border = nullptr;
    ForgetControl(control);
    delete control;
}

const std::vector<LM2WebCtrl*>& WebControls()
{
    return registry().controls;
}

LM2WebCtrl* MainControl()
{
    return registry().main;
}

LM2WebCtrl* BorderControl()
{
    return registry().border;
}

LRESULT WebCtrlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Registry& r = registry();
    for (LM2WebCtrl* c : r.controls)
    {
        if (c->closed)
        {
            DeleteControl(c);
            break;
        }
    }
    if (msg == WM_SIZE && wParam != SIZE_MINIMIZED && !IsIconic(hwnd))
        applyAutoSize(hwnd, false);
    for (LM2WebCtrl* c : r.controls)
        if (c->own == hwnd)
            return c->HandleMessage(hwnd, msg, wParam, lParam);
    // A web window itself: its painter shows its control's page.
    if (msg == WM_PAINT)
    {
        PAINTSTRUCT paint{};
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        PaintHost(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY)
        ForgetPainter(hwnd);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LM2WebCtrl* ShowMainPage(const char* address)
{
    Registry& r = registry();
    if (r.main)
    {
        r.main->Navigate(address);
        return r.main;
    }
    r.main = CreateControlWindow(r.instance, FrameWindow(), address);
    SetLayout(r.main, "0", "0", "100%", "100%");
    return r.main;
}

void ApplyBorderWord(HWND window, const char* word)
{
    if (!window || !word)
        return;
    LONG style = GetWindowLongA(window, GWL_STYLE);
    if (strcasecmp(word, "yes") == 0)
        style &= ~static_cast<LONG>(WS_CAPTION);
    else if (strcasecmp(word, "no") == 0 || strcasecmp(word, "thick") == 0)
        style &= ~static_cast<LONG>(WS_CAPTION | WS_THICKFRAME);
    else
        return;
    SetWindowLongA(window, GWL_STYLE, style);
    // The frame follows the style at once, so the client area is what it
    // leaves.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

HWND CreateWebWindow(const WebWindowRequest& request)
{
    char address[sizeof request.address + 1];
    std::memcpy(address, request.address, sizeof request.address);
    address[sizeof request.address] = '\0';
    if (request.width == 0 && request.height == 0)
    {
        LM2WebCtrl* main = ShowMainPage(address);
        return main ? main->own : nullptr;
    }
    Registry& r = registry();
    HWND frame = FrameWindow();
    // The item's place is in the runtime's window, which fills the frame's
    // client area: the frame's outer corner would put the window a caption
    // too high.
    POINT at{0, 0};
    if (frame)
        ClientToScreen(frame, &at);
    registerCtrlClass(r.instance, frame);
    HWND window = CreateWindowExA(0, kCtrlClass, "", WS_OVERLAPPEDWINDOW, at.x + request.x, at.y + request.y,
                                  request.width, request.height, frame, nullptr, r.instance, nullptr);
    if (!window)
        return nullptr;
    ownProcedure(window);
    char border[sizeof request.border + 1];
    std::memcpy(border, request.border, sizeof request.border);
    border[sizeof request.border] = '\0';
    ApplyBorderWord(window, border);
    ShowWindow(window, SW_HIDE);
    LM2WebCtrl* control = CreateControlWindow(r.instance, window, address);
    SetLayout(control, "0", "0", "100%", "100%");
    return control->own;
}

void ShowBorderPage(const char* address, const char* x, const char* y, const char* width, const char* height)
{
    Registry& r = registry();
    if (r.main)
        SetLayout(r.main, x, y, width, height);
    const std::string form = AddressForm(address ? address : "");
    if (r.border)
    {
        r.border->Navigate(form.c_str());
        return;
    }
    // Creating the control takes the address form itself: a form of the form
    // would put the program folder in front of a full path twice.
    r.border = CreateControlWindow(r.instance, FrameWindow(), address ? address : "");
    SetLayout(r.border, "0", "0", "100%", "100%");
}

void SetLayout(LM2WebCtrl* control, const char* x, const char* y, const char* width, const char* height)
{
    if (control && control->own)
        xmswndui::SetWndAutoRect(control->own, x, y, width, height);
}

void RunPageScript(LM2WebCtrl* control, const char* name, const char* argument)
{
    if (!control || !control->site)
        return;
    control->site->FetchDocument();
    IHTMLWindow2* window = control->site->scriptWindow();
    if (!window)
        return;
    std::string script = std::string("javascript:") + (name ? name : "");
    if (argument)
        script += std::string("(") + argument + ")";
    trace("jscript:%s\n", MaskUserInfo(script).c_str());
    BSTR code = SysAllocStringGbk(script);
    BSTR language = SysAllocString(u"javascript");
    VARIANT result;
    VariantInit(&result);
    // Held: the page may close the control from inside the script.
    window->AddRef();
    window->execScript(code, language, &result);
    window->Release();
    VariantClear(&result);
    SysFreeString(language);
    SysFreeString(code);
}

void SetScriptTextHandler(ScriptTextHandler handler)
{
    registry().handler = std::move(handler);
}

void SetWebInstance(HINSTANCE instance)
{
    registry().instance = instance;
}

void ResetWebControls()
{
    Registry& r = registry();
    while (!r.controls.empty())
        DeleteControl(r.controls.back());
    r.main = nullptr;
    r.border = nullptr;
    r.handler = nullptr;
}
} // namespace gatehouse
