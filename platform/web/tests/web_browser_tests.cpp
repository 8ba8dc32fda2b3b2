// The browser control made through the component table: embedding, events
// to the connected sink, the document and its script window, closing, and
// the choice of back-end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scriptedpage.h"
#include "webview.h"

namespace
{
// A host with the least a browser needs: an in-place site giving its window
// and an event sink recording the dispatch ids.
class Host final : public IOleClientSite, public IOleInPlaceSite, public IDispatch
{
public:
    // Each base carries its own IUnknown part, so the casts choose which one the caller gets.
    // IUnknown is answered through IOleClientSite each time, which keeps the object's identity
    // stable. An unknown id leaves null in *ppv.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *ppv = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleInPlaceSite)
            *ppv = static_cast<IOleInPlaceSite*>(this);
        else if (riid == DIID_DWebBrowserEvents2)
            *ppv = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        // The pointer handed out carries a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    // The count starts at 0 because the test's own hold is not counted. Back at 0 at the end, it
    // shows that the control kept neither site nor sink.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; } // lives on the test's stack
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetContainer(IUnknown**) override { return E_NOINTERFACE; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return S_OK; }
    HRESULT GetWindow(HWND* w) override
    {
        *w = window;
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnUIActivate() override { return S_OK; }
    // Gives no frame or document window, and the same 320 x 240 rectangle for position and clip
    // that embed passes to DoVerb.
    HRESULT GetWindowContext(IUnknown** f, IUnknown** d, RECT* pos, RECT* clip, OLEINPLACEFRAMEINFO*) override
    {
        *f = nullptr;
        *d = nullptr;
        *pos = *clip = RECT{0, 0, 320, 240};
        return S_OK;
    }
    HRESULT Scroll(SIZE) override { return S_OK; }
    HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }
    HRESULT DiscardUndoState() override { return S_OK; }
    HRESULT DeactivateAndUndo() override { return S_OK; }
    HRESULT OnPosRectChange(const RECT*) override { return S_OK; }
    HRESULT GetTypeInfoCount(unsigned*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    // Keeps only the id and ignores the arguments, so tests compare which events came and in what
    // order.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned*) override
    {
        events.push_back(id);
        return S_OK;
    }

    ULONG refs = 0;
    // A made-up handle, used only to compare with what the page was attached to; no window stands
    // behind it.
    HWND window = reinterpret_cast<HWND>(uintptr_t{0x42});
    std::vector<DISPID> events;
};

// Makes, embeds and connects a control; null when it cannot be made.
IOleObject* embed(Host& host, HRESULT* verb = nullptr)
{
    void* found = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_ALL, IID_IOleObject, &found)))
        return nullptr;
    auto* object = static_cast<IOleObject*>(found);
    // The site is set before the verb, since in-place activation gets its parent window from the
    // site.
    object->SetClientSite(&host);
    RECT r{0, 0, 320, 240};
    HRESULT hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &host, 0, nullptr, &r);
    // A failed activation is reported here but does not stop the embedding: the sink is still
    // connected and the object returned, so a test can look at a control without an attached page.
    if (verb)
        *verb = hr;
    void* points = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, &points)))
    {
        IConnectionPoint* point = nullptr;
        static_cast<IConnectionPointContainer*>(points)->FindConnectionPoint(DIID_DWebBrowserEvents2, &point);
        DWORD cookie = 0;
        // Connected after activation, so the host records only events raised from here on.
        point->Advise(static_cast<IDispatch*>(&host), &cookie);
        // Only the local references to the point and its container are dropped. The caller is left
        // with the one on the returned object.
        point->Release();
        static_cast<IConnectionPointContainer*>(points)->Release();
    }
    return object;
}

IWebBrowser2* browserOf(IOleObject* object)
{
    void* found = nullptr;
    // The query adds a reference, so the caller must release the browser before the object's last
    // Release can answer 0.
    object->QueryInterface(IID_IWebBrowser2, &found);
    return static_cast<IWebBrowser2*>(found);
}

HRESULT navigate(IWebBrowser2* browser, const char16_t* address)
{
    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(address);
    HRESULT hr = browser->Navigate2(&url, nullptr, nullptr, nullptr, nullptr);
    // Frees the string held by the variant, so the address lives only for the length of the call.
    VariantClear(&url);
    return hr;
}

TEST(WebBrowser, TheNullViewEmbedsAndNavigatesButNeverHasADocument)
{
    // An empty maker leaves no back-end able to show pages, whatever ran before.
    web::SetPageBackendMaker({});
    EXPECT_FALSE(web::CanShowPages());
    Host host;
    // Starts as a failure, so S_OK below can only have come from DoVerb.
    HRESULT verb = E_FAIL;
    IOleObject* object = embed(host, &verb);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(verb, S_OK);
    IWebBrowser2* browser = browserOf(object);
    EXPECT_EQ(navigate(browser, u"http://h/p"), S_OK);
    // Starts non-null to show that get_Document clears it. S_FALSE passes SUCCEEDED, so a caller
    // has to look at the pointer as well.
    IDispatch* doc = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(browser->get_Document(&doc), S_FALSE);
    EXPECT_EQ(doc, nullptr);
    EXPECT_TRUE(host.events.empty());
    browser->Release();
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(host.refs, 0u); // site and sink let go
}

TEST(WebBrowser, ScriptedPagesRaiseEventsAndRunScriptsInTheShownDocument)
{
    // Outlives the control in this scope, so the list of pages can still be read after the control
    // is freed.
    web::ScriptedPages pages;
    EXPECT_TRUE(web::CanShowPages());
    Host host;
    IOleObject* object = embed(host);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(pages.pages.size(), 1u);
    // A reference into an object that goes away with the control: do not use it after the final
    // object->Release().
    web::ScriptedPage& page = *pages.pages[0];
    EXPECT_TRUE(page.attached());
    EXPECT_EQ(page.window(), host.window);
    IWebBrowser2* browser = browserOf(object);
    EXPECT_EQ(navigate(browser, u"http://h/\u4E2D"), S_OK);
    // U+4E2D arrives as the GBK bytes D6 D0: the wide address is converted on its way to the page.
    EXPECT_EQ(page.navigations(), std::vector<std::string>{"http://h/\xD6\xD0"});

    page.StatusText("s");
    page.DocumentComplete("http://h/p");
    EXPECT_EQ(host.events, (std::vector<DISPID>{DISPID_STATUSTEXTCHANGE, DISPID_DOCUMENTCOMPLETE}));

    IDispatch* doc = nullptr;
    ASSERT_EQ(browser->get_Document(&doc), S_OK);
    void* found = nullptr;
    ASSERT_EQ(doc->QueryInterface(IID_IHTMLDocument2, &found), S_OK);
    auto* document = static_cast<IHTMLDocument2*>(found);
    IHTMLWindow2* window = nullptr;
    ASSERT_EQ(document->get_parentWindow(&window), S_OK);
    BSTR code = SysAllocString(u"javascript:f(1)");
    EXPECT_EQ(window->execScript(code, nullptr, nullptr), S_OK);
    // The script arrives whole, with its "javascript:" prefix still on.
    EXPECT_EQ(page.scripts(), std::vector<std::string>{"javascript:f(1)"});

    // Closed: the page is let go; the held window reaches nothing.
    object->Close(OLECLOSE_NOSAVE);
    // Close detaches the page but does not destroy it, so it can still be asked here.
    EXPECT_FALSE(page.attached());
    EXPECT_EQ(window->execScript(code, nullptr, nullptr), E_UNEXPECTED);
    SysFreeString(code);
    // The held interfaces go first; only then must the object's own Release answer 0.
    window->Release();
    document->Release();
    doc->Release();
    browser->Release();
    EXPECT_EQ(object->Release(), 0u); // the last holder frees the control and its page
    EXPECT_TRUE(pages.pages.empty());
    EXPECT_EQ(host.refs, 0u);
}

TEST(WebBrowser, ARefusedPageFailsCreationOrEmbedding)
{
    web::ScriptedPages pages;
    Host host;
    pages.refuseCreate = true;
    // Creation itself fails, so embed returns before it touches the host.
    EXPECT_EQ(embed(host), nullptr);
    EXPECT_EQ(pages.made, 0);
    pages.refuseCreate = false;
    pages.refuseAttach = true;
    // Starts as S_OK, so that E_FAIL must come from the refused attach.
    HRESULT verb = S_OK;
    IOleObject* object = embed(host, &verb);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(verb, E_FAIL);
    IWebBrowser2* browser = browserOf(object);
    // The control exists but has no attached page, so navigating fails and the page records no
    // address.
    EXPECT_EQ(navigate(browser, u"http://h/p"), E_UNEXPECTED);
    EXPECT_TRUE(pages.pages[0]->navigations().empty());
    browser->Release();
    // Closing after a failed activation must still let go of the site and the sink, as the count
    // below checks.
    object->Close(OLECLOSE_NOSAVE);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(host.refs, 0u);
}
} // namespace
