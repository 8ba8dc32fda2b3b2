// The browser control: one object answering the control's interfaces, with
// its page back-end behind it. The document and script window it hands out
// are small objects that keep the control alive and reach the back-end only
// while the control is open.
#include <mutex>

#include "webview.h"

namespace web
{
namespace
{
// Answered by the control of this module only: how BackendOf knows it.
constexpr IID IID_PageControl = {0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x01, 0x00}};

// Guards g_maker and g_showsPages, which SetPageBackendMaker changes together.
std::mutex g_makerLock;
BackendMaker g_maker;
bool g_showsPages = false;

std::unique_ptr<PageBackend> makeBackend()
{
    // The maker is copied under the lock and called after it is let go. The mutex is not
    // recursive, so a maker that called SetPageBackendMaker or CanShowPages while it was held
    // would lock up.
    BackendMaker maker;
    {
        std::lock_guard<std::mutex> hold(g_makerLock);
        maker = g_maker;
    }
    // Without a maker the null view stands in. A maker that returns null is passed on as null, and
    // makeControl then refuses the control.
    return maker ? maker() : MakeNullView();
}

// The text of a BSTR argument, given by value or by reference.
bool textOf(const VARIANT* v, std::u16string& out)
{
    if (!v)
        return false;
    // One level of indirection is followed: a reference to a variant is replaced by that variant,
    // which may then hold its string by value or by reference.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    if (v->vt == VT_BSTR)
    {
        // A null BSTR counts as the empty string and still succeeds. The length comes from
        // SysStringLen, so embedded zero characters survive.
        out = v->bstrVal ? std::u16string(v->bstrVal, SysStringLen(v->bstrVal)) : std::u16string();
        return true;
    }
    if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal)
    {
        out = *v->pbstrVal ? std::u16string(*v->pbstrVal, SysStringLen(*v->pbstrVal)) : std::u16string();
        return true;
    }
    return false;
}

// IDispatch's by-name half, which none of these objects offers.
#define WEB_NO_NAMES                                                                                         \
    HRESULT GetTypeInfoCount(unsigned* count) override                                                       \
    {                                                                                                        \
        if (count)                                                                                           \
            *count = 0;                                                                                      \
        return S_OK;                                                                                         \
    }                                                                                                        \
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override                                                \
    {                                                                                                        \
        return E_NOTIMPL;                                                                                    \
    }                                                                                                        \
    HRESULT GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*) override                              \
    {                                                                                                        \
        return E_NOTIMPL;                                                                                    \
    }                                                                                                        \
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned*) override    \
    {                                                                                                        \
        return E_NOTIMPL;                                                                                    \
    }

// Counted object that deletes itself on its last Release. A host normally sets the client site,
// activates through DoVerb and then navigates. Navigation and page access need m_attached, which
// DoVerb sets once the back-end accepts the window. Closing is final: m_closed is not reset, and
// DoVerb and Advise refuse from then on.
class Control final : public IOleObject,
                      public IOleInPlaceObject,
                      public IConnectionPointContainer,
                      public IConnectionPoint,
                      public IWebBrowser2,
                      public PageHost
{
public:
    // The back-end must not be null, since the methods use m_backend without testing it;
    // makeControl checks this beforehand.
    explicit Control(std::unique_ptr<PageBackend> backend) : m_backend(std::move(backend)) {}
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // The class has several IUnknown bases, so IUnknown must come from the same one each time:
        // COM callers compare these pointers to tell whether two interfaces belong to one object.
        // IDispatch is likewise answered through IWebBrowser2.
        if (riid == IID_IUnknown || riid == IID_IOleObject)
            *ppv = static_cast<IOleObject*>(this);
        else if (riid == IID_IOleInPlaceObject)
            *ppv = static_cast<IOleInPlaceObject*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IWebBrowser2 || riid == IID_IDispatch)
            *ppv = static_cast<IWebBrowser2*>(this);
        else if (riid == IID_PageControl)
            *ppv = this;
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is copied first because m_refs is gone once the object has deleted itself.
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // ---- IOleObject ----
    HRESULT SetClientSite(IOleClientSite* site) override
    {
        // The new site is counted before the old one is released, so setting the same site again
        // cannot drop its last reference in between. Null just lets the current site go.
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent, const RECT* pos) override
    {
        if (verb != OLEIVERB_INPLACEACTIVATE)
            return E_NOTIMPL;
        // Activating twice succeeds without a second Attach. Close clears m_attached, so a closed
        // control gets past this test and is refused by the next one.
        if (m_attached)
            return S_OK;
        if (!m_site || m_closed)
            return E_UNEXPECTED;
        // The container tells where the view goes.
        void* found = nullptr;
        if (FAILED(m_site->QueryInterface(IID_IOleInPlaceSite, &found)))
            return E_NOINTERFACE;
        auto* inPlace = static_cast<IOleInPlaceSite*>(found);
        HWND window = nullptr;
        HRESULT hr = inPlace->GetWindow(&window);
        // The caller's rectangle is only the starting value; GetWindowContext may replace it.
        RECT rect = pos ? *pos : RECT{};
        RECT clip{};
        IUnknown* frame = nullptr;
        IUnknown* doc = nullptr;
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof(info);
        // Frame and document window come back with a reference each. Only the rectangle is of use
        // here, so both are released at once.
        if (SUCCEEDED(hr) && SUCCEEDED(inPlace->GetWindowContext(&frame, &doc, &rect, &clip, &info)))
        {
            if (frame)
                frame->Release();
            if (doc)
                doc->Release();
        }
        inPlace->Release();
        // A site that cannot name its window is no failure yet: the parent passed to DoVerb is
        // taken instead, and only when that is null too is the call refused.
        if (FAILED(hr) || !window)
            window = parent;
        if (!window)
            return E_INVALIDARG;
        // A rectangle given earlier through SetObjectRects wins over the one found above. On
        // refusal m_attached stays false, so the host may try again.
        if (!m_backend->Attach(this, window, m_hasRect ? m_rect : rect))
            return E_FAIL;
        m_attached = true;
        return S_OK;
    }
    HRESULT Close(DWORD) override
    {
        if (m_closed)
            return S_OK;
        // Set before the teardown, so that a Close arriving from inside Detach or from a released
        // sink or site returns at once, and DoVerb and Advise already refuse.
        m_closed = true;
        if (m_attached)
            m_backend->Detach();
        m_attached = false;
        // The sink goes after Detach, when the back-end raises no more events. With no sink
        // connected this returns an error, which does not matter here.
        Unadvise(1);
        SetClientSite(nullptr);
        return S_OK;
    }

    // ---- IOleInPlaceObject ----
    HRESULT SetObjectRects(const RECT* pos, const RECT*) override
    {
        if (!pos)
            return E_INVALIDARG;
        // Kept even before activation, so that DoVerb can hand it to Attach; an attached back-end
        // is told right away. The clip rectangle is ignored.
        m_rect = *pos;
        m_hasRect = true;
        if (m_attached)
            m_backend->SetRect(*pos);
        return S_OK;
    }

    // ---- connection points: the one for the browser's events ----
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        // The control is its own connection point, so the pointer handed out shares its reference
        // count. No other event interface has one.
        if (!(riid == DIID_DWebBrowserEvents2))
            return static_cast<HRESULT>(0x80040200u); // CONNECT_E_NOCONNECTION
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        // One sink at a time: a second Advise is refused until Unadvise has let the first go. That
        // is why the cookie can be the constant 1.
        if (m_sink || m_closed)
            return static_cast<HRESULT>(0x80040202u); // CONNECT_E_ADVISELIMIT
        void* found = nullptr;
        if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, &found)))
            return static_cast<HRESULT>(0x80040202u);
        // QueryInterface has already counted this pointer; the member owns that reference and
        // Unadvise releases it.
        m_sink = static_cast<IDispatch*>(found);
        *cookie = 1;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        if (cookie != 1 || !m_sink)
            return static_cast<HRESULT>(0x80040200u);
        // The member is cleared before the release, so a sink that calls back while it goes away
        // finds no connection and is not released twice.
        IDispatch* sink = m_sink;
        m_sink = nullptr;
        sink->Release();
        return S_OK;
    }

    // ---- IWebBrowser2 ----
    WEB_NO_NAMES
    HRESULT Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override
    {
        std::u16string address;
        // Only the address is read; the other four arguments are ignored. An address that is no
        // string gives E_INVALIDARG even on a control that is not active yet.
        if (!textOf(url, address))
            return E_INVALIDARG;
        if (!m_attached)
            return E_UNEXPECTED;
        m_backend->Navigate(address);
        return S_OK;
    }
    HRESULT Stop() override
    {
        // Stopping an inactive control succeeds and does nothing.
        if (m_attached)
            m_backend->Stop();
        return S_OK;
    }
    HRESULT get_Document(IDispatch** document) override;

    // ---- PageHost ----
    void RaiseEvent(DISPID id, DISPPARAMS& params) override
    {
        if (!m_sink)
            return;
        // Both may be let go while the sink handles the event.
        IDispatch* sink = m_sink;
        sink->AddRef();
        AddRef();
        sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        // This may delete the control, so no member may be touched after it; the sink is reached
        // through the local copy.
        Release();
        sink->Release();
    }
    IDispatch* External() override
    {
        // No site, no handler interface or a failed GetExternal all give null. Otherwise the
        // reference from GetExternal passes to the caller, who must release it.
        if (!m_site)
            return nullptr;
        void* found = nullptr;
        if (FAILED(m_site->QueryInterface(IID_IDocHostUIHandler, &found)))
            return nullptr;
        auto* handler = static_cast<IDocHostUIHandler*>(found);
        // What the browser asks of its host before it shows pages.
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof(info);
        handler->GetHostInfo(&info);
        IDispatch* external = nullptr;
        if (FAILED(handler->GetExternal(&external)))
            external = nullptr;
        handler->Release();
        return external;
    }

    // For the document and window objects.
    bool isOpen() const { return m_attached && !m_closed; }
    // Callers check isOpen first. The reference is good only as long as the control lives.
    PageBackend& backend() { return *m_backend; }

private:
    // Private, so that only Release can delete the control. Closing here detaches the back-end
    // while the host pointer it was given still works; m_backend is destroyed afterwards.
    ~Control() { Close(OLECLOSE_NOSAVE); }

    // The first reference belongs to whoever made the object.
    ULONG m_refs = 1;
    std::unique_ptr<PageBackend> m_backend;
    IOleClientSite* m_site = nullptr;
    IDispatch* m_sink = nullptr;
    RECT m_rect{};
    // Tells a rectangle that was never given from one that is all zeros.
    bool m_hasRect = false;
    bool m_attached = false;
    bool m_closed = false;
};

// A counted object with one IDispatch-based interface that holds the control.
template <class Interface> class PagePart : public Interface
{
public:
    // The counted reference keeps the control alive for as long as a page object is held, even
    // when the host has released its own. It does not keep it open, so derived classes must ask
    // isOpen before using the back-end.
    explicit PagePart(Control* control) : m_control(control) { m_control->AddRef(); }
    PagePart(const PagePart&) = delete;
    PagePart& operator=(const PagePart&) = delete;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!(riid == IID_IUnknown || riid == IID_IDispatch || riid == ownIid()))
            return E_NOINTERFACE;
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    WEB_NO_NAMES

protected:
    // Virtual because Release deletes through this base. Letting go of the control may delete it
    // as well.
    virtual ~PagePart() { m_control->Release(); }
    virtual const IID& ownIid() const = 0;
    Control* m_control;

private:
    ULONG m_refs = 1;
};

// Runs scripts in the page. It can outlive the page and the control's open state, so each call
// checks both again.
class ScriptWindow final : public PagePart<IHTMLWindow2>
{
public:
    using PagePart::PagePart;
    HRESULT execScript(BSTR code, BSTR language, VARIANT* result) override
    {
        // The result is set to empty and stays so: ExecScript returns no value, and S_OK means
        // only that the script was handed over.
        if (result)
            VariantInit(result);
        if (!code)
            return E_INVALIDARG;
        // The order matters: the back-end is asked for a document only once the control is known
        // to be open.
        if (!m_control->isOpen() || !m_control->backend().HasDocument())
            return E_UNEXPECTED;
        m_control->backend().ExecScript(std::u16string(code, SysStringLen(code)),
                                        language ? std::u16string(language, SysStringLen(language))
                                                 : std::u16string(u"javascript"));
        return S_OK;
    }

private:
    const IID& ownIid() const override { return IID_IHTMLWindow2; }
};

// Leads from the control to the script window. Each request makes a new window object, with its
// first reference going to the caller, and openness is not checked until a script is run.
class Document final : public PagePart<IHTMLDocument2>
{
public:
    using PagePart::PagePart;
    HRESULT get_parentWindow(IHTMLWindow2** window) override
    {
        if (!window)
            return E_POINTER;
        *window = new ScriptWindow(m_control);
        return S_OK;
    }

private:
    const IID& ownIid() const override { return IID_IHTMLDocument2; }
};

HRESULT Control::get_Document(IDispatch** document)
{
    if (!document)
        return E_POINTER;
    *document = nullptr;
    // S_FALSE passes a SUCCEEDED test, so a caller must look at the pointer, which is null here,
    // and not only at the status.
    if (!isOpen() || !m_backend->HasDocument())
        return S_FALSE;
    *document = static_cast<IHTMLDocument2*>(new Document(this));
    return S_OK;
}

// The creation function given to the component table. The returned object carries one reference.
IUnknown* makeControl()
{
    std::unique_ptr<PageBackend> backend = makeBackend();
    if (!backend)
        return nullptr;
    return static_cast<IOleObject*>(new Control(std::move(backend)));
}
} // namespace

void RegisterWebBrowserClass()
{
    CoRegisterInprocClass(CLSID_WebBrowser, makeControl);
}

void SetPageBackendMaker(BackendMaker maker, bool showsPages)
{
    {
        std::lock_guard<std::mutex> hold(g_makerLock);
        // Worked out before the maker is moved from, as the test needs it intact. An empty maker
        // gives false whatever showsPages says, since the null view shows nothing.
        g_showsPages = maker && showsPages;
        g_maker = std::move(maker);
    }
    // Registered after the lock is released, so no component call runs while it is held.
    RegisterWebBrowserClass();
}

HRESULT CallHostJtoc(PageHost* host, const std::u16string& text, bool* result)
{
    if (result)
        *result = false;
    if (!host)
        return E_UNEXPECTED;
    IDispatch* external = host->External();
    if (!external)
        return E_NOINTERFACE;
    // An array of its own, because GetIDsOfNames takes names as writable characters.
    char16_t name[] = u"jtoc";
    char16_t* names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = external->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    // A host that does not know the name is not invoked, and its error becomes the result.
    if (SUCCEEDED(hr))
    {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = SysAllocStringLen(text.data(), unsigned(text.size()));
        DISPPARAMS params{&arg, nullptr, 1, 0};
        VARIANT answer;
        VariantInit(&answer);
        hr = external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &answer, nullptr, nullptr);
        // Only a real boolean counts: an integer 1 reads as false. This must come before the
        // answer is cleared.
        if (result)
            *result = answer.vt == VT_BOOL && answer.boolVal != VARIANT_FALSE;
        VariantClear(&answer);
        // Frees the string allocated for the argument.
        VariantClear(&arg);
    }
    external->Release();
    return hr;
}

PageBackend* BackendOf(IUnknown* control)
{
    if (!control)
        return nullptr;
    void* found = nullptr;
    if (FAILED(control->QueryInterface(IID_PageControl, &found)) || !found)
        return nullptr;
    auto* c = static_cast<Control*>(found);
    // The back-end is not counted. The caller's own reference keeps the control alive after the
    // release below, and the pointer must not be used once that is given up.
    PageBackend* backend = c->isOpen() ? &c->backend() : nullptr;
    c->Release();
    return backend;
}

bool CanShowPages()
{
    std::lock_guard<std::mutex> hold(g_makerLock);
    return g_showsPages;
}
} // namespace web
