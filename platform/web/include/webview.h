#pragma once
// What shows the pages of the browser control. The control is always the
// same object (class CLSID_WebBrowser, made through CoCreateInstance); the
// back-end behind it is chosen here, in one place: the null view unless
// something else is installed. A back-end may answer page calls later, from
// its own event loop; nothing of the control relies on them completing on
// the caller's stack.
#include <functional>
#include <memory>
#include <string>

#include "webole.h"

namespace web
{
class PageCanvas;

// The browser control as its back-end sees it.
class PageHost
{
public:
    // Hands an event to the connected sink (nothing without one).
    virtual void RaiseEvent(DISPID id, DISPPARAMS& params) = 0;
    // The host's external object with one reference for the caller; null
    // when the host offers none.
    virtual IDispatch* External() = 0;

protected:
    ~PageHost() = default;
};

class PageBackend
{
public:
    virtual ~PageBackend() = default;
    // False for a back-end that never shows a page.
    virtual bool CanShowPages() const = 0;
    // Embeds the view in the window; false refuses it.
    virtual bool Attach(PageHost* host, HWND window, const RECT& rect) = 0;
    // No event or call reaches the host after this.
    virtual void Detach() = 0;
    virtual void SetRect(const RECT& rect) = 0;
    virtual void Navigate(const std::u16string& address) = 0;
    virtual void Stop() = 0;
    // True while a document is shown (page calls need one).
    virtual bool HasDocument() const = 0;
    virtual void ExecScript(const std::u16string& code, const std::u16string& language) = 0;
    // What a host draws and sends input to; null for a back-end that shows
    // nothing.
    virtual PageCanvas* Canvas() { return nullptr; }
};

// A page's call window.external.jtoc(text) on the host: the call's status;
// *result the answer read as a boolean.
HRESULT CallHostJtoc(PageHost* host, const std::u16string& text, bool* result = nullptr);

// The back-end behind a browser control of this module (any of its
// interfaces); null for anything else or a closed control.
PageBackend* BackendOf(IUnknown* control);

// Makes the back-end of one new browser control; null refuses the control.
using BackendMaker = std::function<std::unique_ptr<PageBackend>()>;
// Installs the maker (empty: the null view) and registers the control's
// class with the component table. showsPages: whether its back-ends can
// show pages.
void SetPageBackendMaker(BackendMaker maker, bool showsPages = true);
// Registers the control's class (done by SetPageBackendMaker too).
void RegisterWebBrowserClass();
// Whether controls made now can show pages.
bool CanShowPages();

// The default: embeds, lays out and navigates without showing anything; no
// document ever completes, so no event and no page call happens.
std::unique_ptr<PageBackend> MakeNullView();
} // namespace web
