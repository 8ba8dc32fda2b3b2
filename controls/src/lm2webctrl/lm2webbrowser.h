#pragma once
// The container side of one web control's browser (web::HostSite). The
// browser's events become synchronous messages to the
// frame window (WM_USER plus the event's dispatch id), so the control
// handles them in its window procedure.
#include <cstddef>

#include "engineview.h"
#include "lumo2ctrl_api.h"
#include "webhostsite.h"

// Whether the control may show the page at address: files, packages and
// other addresses that are not fetched from the web always; web addresses
// only from an origin the runtime trusts.
LUMO2CTRL_API bool LM2WebAddressAllowed(const char* address);

class LUMO2CTRL_API LM2WebBrowser final : public web::HostSite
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
    // What the page draws into and takes input from; null without a
    // browser or with a back-end that shows nothing.
    web::PageCanvas* Canvas() const;
    HWND window() const { return m_frameWnd; }
    int created() const { return m_created; }
    int contextMenu() const { return m_contextMenu; }
    DWORD uiFlags() const { return m_uiFlags; }
    int cancelNewWindow() const { return m_cancelNewWindow; }

    // ---- IOleInPlaceSite ----
    HRESULT GetWindow(HWND* window) override;
    HRESULT GetWindowContext(IUnknown** frame, IUnknown** document, RECT* pos, RECT* clip,
                             OLEINPLACEFRAMEINFO* frameInfo) override;

    // ---- IDispatch: the sink of the browser's events ----
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*) override { return S_OK; }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, unsigned* argErr) override;

    // ---- IDocHostUIHandler ----
    HRESULT ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT GetOptionKeyPath(char16_t** key, DWORD) override;
    HRESULT GetDropTarget(IUnknown*, IUnknown** replacement) override;
    HRESULT GetExternal(IDispatch** external) override;
    HRESULT TranslateUrl(DWORD, char16_t*, char16_t** translated) override;
    HRESULT FilterDataObject(IUnknown*, IUnknown** replacement) override { return replaceNone(replacement); }

private:
    ~LM2WebBrowser() override;
    static HRESULT replaceNone(IUnknown** replacement);
    void send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    IWebBrowser2* m_browser = nullptr;
    HWND m_frameWnd = nullptr;
    int m_created = 0;
    int m_downloading = 0;
    int m_contextMenu = 1;
    DWORD m_uiFlags = 0;
    int m_cancelNewWindow = 0;
};
