#include "lm2webbrowser.h"

#include <string>
#include <string_view>
#include <utility>

#include "codepage.h"
#include "engineview.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "trustedorigin.h"
#include "webbackend.h"
#include "winmessage.h"
#include "winwindow.h"
#include "xsharedatamap.h"

namespace
{
// The largest event text, its terminating zero included.
constexpr size_t kEventTextBytes = 2048;

template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

using web::EventArg;

// The BSTR an argument holds, directly, by reference or inside a variant
// held by reference; false when it holds none.
bool bstrOf(const VARIANT* v, const char16_t*& text)
{
    if (v && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    if (!v)
        return false;
    if (v->vt == VT_BSTR)
    {
        text = v->bstrVal;
        return true;
    }
    if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal)
    {
        text = *v->pbstrVal;
        return true;
    }
    return false;
}

// The page's text as GBK; false when there is nothing to convert or it does
// not fit the event buffer.
bool eventText(const char16_t* text, std::string& out)
{
    const size_t length = text ? SysStringLen(const_cast<BSTR>(text)) : 0;
    if (length == 0)
        return false;
    out = codepage::Utf16ToGbk(std::u16string_view(text, length));
    // A zero inside the text would end it early: it is cut there.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return !out.empty() && out.size() + 1 <= kEventTextBytes;
}

// An address the page hands over, as GBK; false when it has none or when
// GBK cannot hold it exactly: a character replaced by '?' could move where
// its host seems to end.
bool addressText(const VARIANT* v, std::string& out)
{
    const char16_t* text = nullptr;
    if (!bstrOf(v, text) || !text)
        return false;
    const std::u16string_view address(text, SysStringLen(const_cast<BSTR>(text)));
    out = codepage::Utf16ToGbk(address);
    return !address.empty() && codepage::GbkToUtf16(out) == address;
}

// Sets a by-reference cancel argument.
void cancel(VARIANT* v)
{
    if (v && v->vt == (VT_BYREF | VT_BOOL) && v->pboolVal)
        *v->pboolVal = VARIANT_TRUE;
}

template <class T> void releaseInto(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}
} // namespace

namespace
{
// Whether a test or host chose the back-end itself.
bool g_makerChosen = false;

// The back-end of the controls: the web engine when the program shows
// pages with it (it says so in the process's registry), else the null view.
void chooseBackend()
{
    if (g_makerChosen || xsharedatamap::instance()->get(web::kEngineWantedKey) == 0 || !web::LoadEngine())
    {
        web::RegisterWebBrowserClass();
        return;
    }
    web::SetPageBackendMaker(
        []() -> std::unique_ptr<web::PageBackend>
        {
            web::Engine* engine = web::LoadEngine();
            std::unique_ptr<web::PageBackend> view = engine ? engine->CreateView() : nullptr;
            return view ? std::move(view) : web::MakeNullView();
        });
}
} // namespace

void LM2WebSetPageBackendMaker(web::BackendMaker maker, bool showsPages)
{
    g_makerChosen = true;
    web::SetPageBackendMaker(std::move(maker), showsPages);
}

bool LM2WebAddressAllowed(const char* address)
{
    // The origin is read by the one address parser, which refuses a
    // double-byte character in the server part (it could hide an '@' or a
    // separator that the browser reads differently).
    return address && lumoIsTrustedOrigin(address);
}

void* LM2WebBrowser::operator new(size_t size, const char* file, int line, const char* tag) noexcept
{
    return ixmalloc::getInstance()->allocate(size, 0, file, line, tag);
}

void LM2WebBrowser::operator delete(void* block, const char* file, int line, const char* tag) noexcept
{
    ixmalloc::getInstance()->free(block, file, line, tag);
}

void LM2WebBrowser::operator delete(void* block) noexcept
{
    if (block)
        ixmalloc::getInstance()->free(block, __FILE__, __LINE__, "LM2WebBrowser::Release");
}

LM2WebBrowser::LM2WebBrowser()
{
    OleInitialize(nullptr);
}

LM2WebBrowser::~LM2WebBrowser()
{
    CloseWebBrowser();
}

bool LM2WebBrowser::CreateWebBrowser(const RECT& rect, HWND window)
{
    if (m_created || !IsWindow(window))
        return false;
    // The browser's class, chosen once: the web engine, the null view, or
    // what a test put in.
    static const bool registered = (chooseBackend(), true);
    (void)registered;
    m_frameWnd = window;
    // Held while the browser calls back into this host.
    AddRef();
    IUnknown* unknown = nullptr;
    IOleObject* object = nullptr;
    IOleInPlaceObject* inPlace = nullptr;
    IConnectionPointContainer* points = nullptr;
    IConnectionPoint* point = nullptr;
    void* found = nullptr;
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_ALL, IID_IUnknown, &found));
    if (ok)
    {
        unknown = static_cast<IUnknown*>(found);
        ok = SUCCEEDED(unknown->QueryInterface(IID_IOleObject, &found));
    }
    if (ok)
    {
        object = static_cast<IOleObject*>(found);
        ok = SUCCEEDED(object->SetClientSite(static_cast<IOleClientSite*>(this))) &&
             SUCCEEDED(unknown->QueryInterface(IID_IOleInPlaceObject, &found));
    }
    if (ok)
    {
        inPlace = static_cast<IOleInPlaceObject*>(found);
        inPlace->SetObjectRects(&rect, &rect);
        releaseInto(inPlace);
        ok = SUCCEEDED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this),
                                      0, window, &rect));
    }
    if (ok)
        ok = SUCCEEDED(unknown->QueryInterface(IID_IConnectionPointContainer, &found));
    if (ok)
    {
        points = static_cast<IConnectionPointContainer*>(found);
        DWORD cookie = 0;
        ok = SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) &&
             SUCCEEDED(point->Advise(static_cast<IDispatch*>(this), &cookie));
        releaseInto(point);
        releaseInto(points);
    }
    if (ok)
        ok = SUCCEEDED(unknown->QueryInterface(IID_IWebBrowser2, &found));
    if (ok)
    {
        m_browser = static_cast<IWebBrowser2*>(found);
        m_created = 1;
    }
    else if (object)
    {
        // The browser lets go of this host and of the sink again.
        object->Close(OLECLOSE_NOSAVE);
    }
    releaseInto(object);
    releaseInto(unknown);
    if (!ok)
        m_frameWnd = nullptr;
    Release();
    return ok;
}

web::PageCanvas* LM2WebBrowser::Canvas() const
{
    web::PageBackend* backend = m_browser ? web::BackendOf(m_browser) : nullptr;
    return backend ? backend->Canvas() : nullptr;
}

void LM2WebBrowser::CloseWebBrowser()
{
    if (m_created && m_browser)
    {
        void* found = nullptr;
        if (SUCCEEDED(m_browser->QueryInterface(IID_IOleObject, &found)))
        {
            auto* object = static_cast<IOleObject*>(found);
            object->Close(OLECLOSE_NOSAVE);
            object->Release();
        }
        releaseInto(m_browser);
    }
    m_frameWnd = nullptr;
    m_created = 0;
}

void LM2WebBrowser::NavigetTo(const char* address)
{
    if (!m_browser || !address)
        return;
    web::NavigateGbk(m_browser, address, m_downloading != 0);
}

void LM2WebBrowser::SetWebRect(const RECT& rect)
{
    if (!m_browser)
        return;
    void* found = nullptr;
    if (FAILED(m_browser->QueryInterface(IID_IOleInPlaceObject, &found)))
        return;
    auto* inPlace = static_cast<IOleInPlaceObject*>(found);
    const RECT at{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    inPlace->SetObjectRects(&at, &at);
    inPlace->Release();
}

bool LM2WebBrowser::Stop()
{
    if (!m_browser)
        return false;
    m_browser->Stop();
    return true;
}

HRESULT LM2WebBrowser::GetWindow(HWND* window)
{
    if (!window)
        return E_INVALIDARG;
    *window = m_frameWnd;
    return S_OK;
}

HRESULT LM2WebBrowser::GetWindowContext(IUnknown** frame, IUnknown** document, RECT*, RECT*,
                                        OLEINPLACEFRAMEINFO*)
{
    if (frame)
        *frame = nullptr;
    if (document)
        *document = nullptr;
    return S_OK;
}

HRESULT LM2WebBrowser::GetTypeInfo(unsigned, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return S_OK;
}

void LM2WebBrowser::send(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_frameWnd)
        SendMessageA(m_frameWnd, message, wParam, lParam);
}

HRESULT LM2WebBrowser::Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                              unsigned*)
{
    if (!m_frameWnd)
        return S_OK;
    // The control may close the browser while its window handles the event.
    AddRef();
    const UINT message = WM_USER + static_cast<UINT>(id);
    std::string text;
    const char16_t* bstr = nullptr;
    auto sendText = [&](bool ok)
    {
        if (ok)
            send(message, reinterpret_cast<WPARAM>(text.c_str()));
    };
    HRESULT hr = S_OK;
    switch (id)
    {
    case DISPID_STATUSTEXTCHANGE:
    case DISPID_TITLECHANGE:
        // A value that is no text reports an empty text.
        if (bstrOf(EventArg(params, 0), bstr))
            sendText(eventText(bstr, text));
        else
            sendText(true);
        break;
    case DISPID_DOWNLOADCOMPLETE:
        m_downloading = 0;
        send(message);
        break;
    case DISPID_DOWNLOADBEGIN:
        m_downloading = 1;
        send(message);
        break;
    case DISPID_PROGRESSCHANGE:
    {
        const VARIANT* progress = EventArg(params, 0);
        const VARIANT* maximum = EventArg(params, 1);
        send(message, progress && progress->vt == VT_I4 ? static_cast<WPARAM>(progress->lVal) : 0,
             maximum && maximum->vt == VT_I4 ? static_cast<LPARAM>(maximum->lVal) : 0);
        break;
    }
    case DISPID_BEFORENAVIGATE2:
        // The page may lead the browser anywhere; what is fetched from the
        // web loads only from a trusted origin, and an address that cannot
        // be checked not at all.
        if (!addressText(EventArg(params, 1), text) || !LM2WebAddressAllowed(text.c_str()))
        {
            trace("LM2WebCtrl untrusted origin, not loaded: [%s]\n", text.c_str());
            cancel(EventArg(params, 6));
            break;
        }
        sendText(eventText(bstrOf(EventArg(params, 1), bstr) ? bstr : nullptr, text));
        break;
    case DISPID_NEWWINDOW2:
        send(message);
        if (m_cancelNewWindow)
        {
            cancel(EventArg(params, 1));
            m_cancelNewWindow = 0;
        }
        break;
    case DISPID_DOCUMENTCOMPLETE:
        sendText(bstrOf(EventArg(params, 1), bstr) && eventText(bstr, text));
        break;
    case DISPID_NEWWINDOW3:
    {
        // Not even the browser's own window opens a page of an origin the
        // runtime does not trust.
        std::string address;
        if (!addressText(EventArg(params, 4), address) || !LM2WebAddressAllowed(address.c_str()))
            cancel(EventArg(params, 1));
        if (bstrOf(EventArg(params, 4), bstr))
            sendText(eventText(bstr, text));
        break;
    }
    default:
        hr = E_NOTIMPL;
        break;
    }
    Release();
    return hr;
}

HRESULT LM2WebBrowser::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*)
{
    return m_contextMenu ? S_FALSE : S_OK;
}

HRESULT LM2WebBrowser::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (!info)
        return E_INVALIDARG;
    info->cbSize = 20;
    info->dwFlags = m_uiFlags;
    return S_OK;
}

HRESULT LM2WebBrowser::GetOptionKeyPath(char16_t** key, DWORD)
{
    if (key)
        *key = nullptr;
    return S_OK;
}

HRESULT LM2WebBrowser::GetDropTarget(IUnknown*, IUnknown** replacement)
{
    return replaceNone(replacement);
}

HRESULT LM2WebBrowser::GetExternal(IDispatch** external)
{
    if (external)
        *external = nullptr;
    return S_OK;
}

HRESULT LM2WebBrowser::TranslateUrl(DWORD, char16_t*, char16_t** translated)
{
    if (translated)
        *translated = nullptr;
    return S_OK;
}

HRESULT LM2WebBrowser::replaceNone(IUnknown** replacement)
{
    if (replacement)
        *replacement = nullptr;
    return S_OK;
}
