#pragma once
// The launcher's browser controls: one LM2WebCtrl per shown page, living in
// a child window of class "webframewindow" inside its host window (the frame
// for the main control, a web window of its own otherwise), with its
// container site LM2WebBrowser. The page's status texts and its calls of
// window.external.jtoc reach one command entry point.
#include <functional>
#include <string>
#include <vector>

#include "launchermsg.h"
#include "pageinput.h"
#include "webhost.h"
#include "webhostsite.h"
#include "wintypes.h"
#include "xthread.h"

namespace gatehouse
{
class LM2WebBrowser;

// Browser events reach the control window as this base plus the event's
// dispatch id.
constexpr UINT kWebEventBase = 1024;

// Its thread is never started: the base gives the object's shape only.
class LM2WebCtrl : public xthread
{
public:
    ~LM2WebCtrl() override;
    virtual void ShowOwnWindow(int flag);
    virtual void SetVisible(int flag);
    virtual void Navigate(const char* address);
    virtual void SetTitle(const char* text);
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnDocumentComplete(const char* address);
    virtual void OnDownloadBegin() {}
    virtual void OnDownloadComplete() {}
    virtual void OnStatusText(const char* text);
    virtual void HandleScriptText(const char* text);
    virtual void OnNewWindow() {}
    virtual void OnBeforeNavigate(const char*) {}
    virtual void OnNewWindow3(const char*) {}

    bool closed = false;
    LM2WebBrowser* site = nullptr; // one reference, the control's
    HWND own = nullptr;
    HWND host = nullptr;
    std::string address;
    std::string title = "LM2Web";
    bool resize = true;
    // The address of the last completed document ("about:blank" aside).
    std::string documentAddress;
    // The address of the document shown now, known before it completes
    // (from a back-end that tells it): whose scripts the page's commands
    // come from.
    std::string shownAddress;
    // Characters typed into the page, put together.
    web::PageTyping typing;

private:
    friend LM2WebCtrl* CreateControlWindow(HINSTANCE instance, HWND host, const char* address);
    LM2WebCtrl() = default;
};

// The container side of one control (web::HostSite), and where its
// external object's texts arrive.
class LM2WebBrowser final : public web::HostSite, public ScriptTextTarget
{
public:
    explicit LM2WebBrowser(LM2WebCtrl* owner);
    LM2WebBrowser(const LM2WebBrowser&) = delete;
    LM2WebBrowser& operator=(const LM2WebBrowser&) = delete;

    // Creates and embeds the browser in the window; false leaves the site
    // detached with nothing held.
    bool Attach(HWND window, const RECT& rect);
    bool attached() const { return m_attached; }
    IWebBrowser2* browser() const { return m_browser; }
    // Fetches the shown document and its script window when not held;
    // refetch drops the held ones first.
    void FetchDocument(bool refetch = false);
    IHTMLWindow2* scriptWindow() const { return m_window; }
    // Closes the browser without saving and lets go of it.
    void CloseBrowser();
    // The control is going: no text or event reaches it any more.
    void Orphan();
    void SetObjectRects(const RECT& rect);

    DWORD uiFlags = 0;
    int contextMenu = 1;
    bool busy = false;
    bool cancelNewWindow = false;

    // ---- IOleInPlaceSite ----
    HRESULT GetWindow(HWND* window) override;
    HRESULT GetWindowContext(IUnknown** frame, IUnknown** document, RECT* pos, RECT* clip,
                             OLEINPLACEFRAMEINFO* frameInfo) override;

    // ---- IDispatch: the sink of the browser's events ----
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, char16_t**, unsigned, LCID, DISPID*) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, unsigned* argErr) override;

    // ---- IDocHostUIHandler ----
    HRESULT ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_FALSE; }
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT GetOptionKeyPath(char16_t** key, DWORD) override;
    HRESULT GetDropTarget(IUnknown*, IUnknown** replacement) override;
    HRESULT GetExternal(IDispatch** external) override;
    HRESULT TranslateUrl(DWORD, char16_t*, char16_t** translated) override;
    HRESULT FilterDataObject(IUnknown*, IUnknown** replacement) override;

    // ---- the external object's texts ----
    void OnScriptText(const char* text) override;

private:
    ~LM2WebBrowser() override;
    void send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void releaseDocument();

    LM2WebCtrl* m_owner;
    HWND m_hwnd = nullptr;
    bool m_attached = false;
    IOleObject* m_object = nullptr;
    IWebBrowser2* m_browser = nullptr;
    IConnectionPoint* m_point = nullptr;
    DWORD m_cookie = 0;
    IHTMLDocument2* m_document = nullptr;
    IHTMLWindow2* m_window = nullptr;
    CExtenalDispatch* m_external = nullptr;
};

// ---- the control registry ----

// Creates a control in the host window, navigating to the address's form
// when it has 2 characters or more.
LM2WebCtrl* CreateControlWindow(HINSTANCE instance, HWND host, const char* address);
// Deletes the control at once (the window procedure deletes closed ones).
void DeleteControl(LM2WebCtrl* control);
const std::vector<LM2WebCtrl*>& WebControls();
LM2WebCtrl* MainControl();
LM2WebCtrl* BorderControl();
// The shared window procedure of every "webframewindow".
LRESULT WebCtrlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- what the launcher asks of it ----

LM2WebCtrl* ShowMainPage(const char* address);
HWND CreateWebWindow(const WebWindowRequest& request);
void ShowBorderPage(const char* address, const char* x, const char* y, const char* width, const char* height);
void SetLayout(LM2WebCtrl* control, const char* x, const char* y, const char* width, const char* height);
// Runs "javascript:name(argument)" in the page (no parentheses without an
// argument); nothing without a shown document.
void RunPageScript(LM2WebCtrl* control, const char* name, const char* argument);
// Applies a border word to a host window: "yes" removes the caption, "no"
// and "thick" the caption and the sizing border (any case); others nothing.
void ApplyBorderWord(HWND window, const char* word);

// Where command texts go: every status text and every jtoc call.
using ScriptTextHandler = std::function<void(LM2WebCtrl* control, const char* text)>;
void SetScriptTextHandler(ScriptTextHandler handler);

// The instance control windows are made with (the frame's).
void SetWebInstance(HINSTANCE instance);
// Deletes every control and forgets the main and border ones (tests).
void ResetWebControls();
} // namespace gatehouse
