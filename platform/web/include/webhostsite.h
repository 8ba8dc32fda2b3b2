#pragma once
// The container side of one hosted browser: client site, in-place site,
// event sink and UI handler behind one count that starts at 1. It answers
// what every host answers alike; the host gives its window, its window
// context, the events and the UI handler's choices.
#include <atomic>
#include <string_view>

#include "webole.h"

namespace web
{
class HostSite : public IOleClientSite, public IOleInPlaceSite, public IDispatch, public IDocHostUIHandler
{
public:
    HostSite(const HostSite&) = delete;
    HostSite& operator=(const HostSite&) = delete;

    // ---- IUnknown (one count for all four interfaces; the last Release
    // deletes the host) ----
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
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnUIActivate() override { return S_OK; }
    HRESULT Scroll(SIZE) override { return S_OK; }
    HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }
    HRESULT DiscardUndoState() override { return S_OK; }
    HRESULT DeactivateAndUndo() override { return S_OK; }
    HRESULT OnPosRectChange(const RECT*) override { return S_OK; }

    // ---- IDispatch: the sink of the browser's events ----
    HRESULT GetTypeInfoCount(unsigned* count) override;

    // ---- IDocHostUIHandler ----
    HRESULT ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*) override { return S_OK; }
    HRESULT HideUI() override { return S_OK; }
    HRESULT UpdateUI() override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(const RECT*, IUnknown*, BOOL) override { return S_OK; }
    // The browser's own keyboard shortcuts never run.
    HRESULT TranslateAccelerator(MSG*, const GUID*, DWORD) override { return S_OK; }

protected:
    HostSite() = default;
    // The host's own destructor (and its operator delete) run on the last
    // Release.
    virtual ~HostSite() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// The argument at position n (0: the first) of a browser event; the list
// holds them last first. Null when there is no such argument.
VARIANT* EventArg(const DISPPARAMS* params, unsigned n);
// Leads the browser to a GBK address, stopping a running download first
// when busy is set.
void NavigateGbk(IWebBrowser2* browser, std::string_view address, bool busy);
} // namespace web
