#pragma once
// The container side of one web control's browser: its client site,
// in-place site, event sink and UI handler, with one shared count that
// starts at 1. The browser's events become synchronous messages to the
// frame window (WM_USER plus the event's dispatch id), so the control
// handles them in its window procedure.
#include <atomic>
#include <cstddef>

#include "lumo2ctrl_api.h"
#include "webole.h"

// Whether the control may show the page at address: files, packages and
// other addresses that are not fetched from the web always; web addresses
// only from an origin the runtime trusts.
LUMO2CTRL_API bool LM2WebAddressAllowed(const char* address);

class LUMO2CTRL_API LM2WebBrowser final : public IOleClientSite,
                                          public IOleInPlaceSite,
                                          public IDispatch,
                                          public IDocHostUIHandler
{
public:
    LM2WebBrowser();
    LM2WebBrowser(const LM2WebBrowser&) = delete;
    // Hosts live in the shared allocator, recorded with where they were
    // made; a failed allocation gives null.
    static void* operator new(size_t size, const char* file, int line, const char* tag) noexcept;
    static void operator delete(void* block, const char* file, int line, const char* tag) noexcept;
    static void operator delete(void* block) noexcept;
    LM2WebBrowser& operator=(const LM2WebBrowser&) = delete;

    // Creates and embeds the browser in the window; false leaves the host
    // without a browser and holding nothing.
    bool CreateWebBrowser(const RECT& rect, HWND window);
    // Closes the browser without saving and lets go of it; the window is
    // forgotten.
    void CloseWebBrowser();
    // Nothing without a browser; stops a running download first.
    void NavigetTo(const char* address);
    // Both rectangles moved to the origin; nothing without a browser.
    void SetWebRect(const RECT& rect);
    void SetContextMenu(int enable) { m_contextMenu = enable ? 1 : 0; }
    // Flags become (flags without clear) with set added.
    void ModifyUIFlags(DWORD set, DWORD clear) { m_uiFlags = (m_uiFlags & ~clear) | set; }
    void SetCancelNewWindow(int cancel) { m_cancelNewWindow = cancel ? 1 : 0; }

    // The simple browser commands: false without a browser.
    bool Stop();
    bool IsBusy() const { return m_downloading != 0; }

    IWebBrowser2* browser() const { return m_browser; }
    HWND window() const { return m_frameWnd; }
    int created() const { return m_created; }
    int contextMenu() const { return m_contextMenu; }
    DWORD uiFlags() const { return m_uiFlags; }
    int cancelNewWindow() const { return m_cancelNewWindow; }

    // ---- IUnknown (one count for all four interfaces) ----
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- IOleClientSite ----
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IUnknown** moniker) override;
    HRESULT GetContainer(IUnknown** container) override;
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return S_OK; }

    // ---- IOleInPlaceSite ----
    HRESULT GetWindow(HWND* window) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnUIActivate() override { return S_OK; }
    HRESULT GetWindowContext(IUnknown** frame, IUnknown** document, RECT* pos, RECT* clip,
                             OLEINPLACEFRAMEINFO* frameInfo) override;
    HRESULT Scroll(SIZE) override { return S_OK; }
    HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }
    HRESULT DiscardUndoState() override { return S_OK; }
    HRESULT DeactivateAndUndo() override { return S_OK; }
    HRESULT OnPosRectChange(const RECT*) override { return S_OK; }

    // ---- IDispatch: the sink of the browser's events ----
    HRESULT GetTypeInfoCount(unsigned* count) override;
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*) override { return S_OK; }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, unsigned* argErr) override;

    // ---- IDocHostUIHandler ----
    HRESULT ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT HideUI() override { return S_OK; }
    HRESULT UpdateUI() override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(const RECT*, IUnknown*, BOOL) override { return S_OK; }
    // The browser's own keyboard shortcuts never run.
    HRESULT TranslateAccelerator(MSG*, const GUID*, DWORD) override { return S_OK; }
    HRESULT GetOptionKeyPath(char16_t** key, DWORD) override;
    HRESULT GetDropTarget(IUnknown*, IUnknown** replacement) override;
    HRESULT GetExternal(IDispatch** external) override;
    HRESULT TranslateUrl(DWORD, char16_t*, char16_t** translated) override;
    HRESULT FilterDataObject(IUnknown*, IUnknown** replacement) override { return replaceNone(replacement); }

private:
    ~LM2WebBrowser();
    static HRESULT replaceNone(IUnknown** replacement);
    void send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    IWebBrowser2* m_browser = nullptr;
    std::atomic<ULONG> m_refs{1};
    HWND m_frameWnd = nullptr;
    int m_created = 0;
    int m_downloading = 0;
    int m_contextMenu = 1;
    DWORD m_uiFlags = 0;
    int m_cancelNewWindow = 0;
};
