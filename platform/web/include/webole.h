/*
 * Declares, as abstract classes with matching ids and constants, the calls that pass between a
 * container and an embedded browser control. The container hands its site to the control through
 * IOleObject and activates it with DoVerb, after which the control calls back on the site
 * interfaces and the UI handler. Events take another path: a sink is connected through
 * IConnectionPointContainer and IConnectionPoint, and it receives the dispatch ids below. Scripts
 * are reached from IWebBrowser2 by way of the document and its parent window. Nothing here holds
 * state; lifetimes follow COM reference counts.
 */
#pragma once
// The interfaces a page host and the browser control speak: the container's
// sites and UI handler, the control's object, in-place, connection-point and
// browser interfaces, and the page's document and script window. Only what
// the launcher calls is declared.
#include "comcreate.h"
#include "comtypes.h"
#include "comvariant.h"
#include "winmessage.h"
#include "wintypes.h"

// The browser control's class.
// {8856F961-340A-11D0-A96B-00C04FD705A2}
inline constexpr CLSID CLSID_WebBrowser = {
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

// The interface ids of this layer.
inline constexpr IID IID_IOleClientSite = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x01}};
// The ids in this group differ in their last byte alone, so a new interface needs a value not yet
// taken, or a comparison of ids would mix up two interfaces.
inline constexpr IID IID_IOleInPlaceSite = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x02}};
inline constexpr IID IID_IDocHostUIHandler = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x03}};
// No class here goes with this id: the events arrive through IDispatch, and the id names the
// connection they come from.
inline constexpr IID DIID_DWebBrowserEvents2 = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x04}};
inline constexpr IID IID_IOleObject = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x05}};
inline constexpr IID IID_IOleInPlaceObject = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x06}};
inline constexpr IID IID_IConnectionPointContainer = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x08}};
inline constexpr IID IID_IWebBrowser2 = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x09}};
inline constexpr IID IID_IHTMLDocument2 = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x0A}};
inline constexpr IID IID_IHTMLWindow2 = {
    0x3B8A2E01, 0x6C1D, 0x4F70, {0x9E, 0x21, 0x5A, 0x0B, 0x7E, 0x11, 0x00, 0x0B}};

// The browser's events, as dispatch ids of DWebBrowserEvents2.
#define DISPID_STATUSTEXTCHANGE 102
#define DISPID_DOWNLOADCOMPLETE 104
#define DISPID_DOWNLOADBEGIN 106
#define DISPID_PROGRESSCHANGE 108
#define DISPID_TITLECHANGE 113
// Event arguments are stored last first. The address is argument 1 of this event's 7 (counting
// from 0), so it lies at index 7 - 1 - 1 = 5.
#define DISPID_BEFORENAVIGATE2 250
// The cancel argument comes by reference: the sink answers by writing through it, not by its
// return value.
#define DISPID_NEWWINDOW2 251
#define DISPID_NAVIGATECOMPLETE2 252
#define DISPID_DOCUMENTCOMPLETE 259
#define DISPID_NEWWINDOW3 273

// The parentheses keep the minus sign with the number wherever the macro is expanded.
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLECLOSE_NOSAVE 1

// Each flag is a bit of its own, so they combine with OR: all four together give 0x200085.
#define DOCHOSTUIFLAG_DIALOG 0x1
#define DOCHOSTUIFLAG_NO3DBORDER 0x4
#define DOCHOSTUIFLAG_FLAT_SCROLLBAR 0x80
#define DOCHOSTUIFLAG_NO3DOUTERBORDER 0x200000

// Filled in by the host during GetHostInfo. By the MSHTML contract the two strings, when not null,
// are allocated with CoTaskMemAlloc and freed by the browser, so they must not point at literals
// or members.
struct DOCHOSTUIINFO
{
    ULONG cbSize;
    DWORD dwFlags;
    DWORD dwDoubleClick;
    char16_t* pchHostCss;
    char16_t* pchHostNS;
};

struct OLEINPLACEFRAMEINFO
{
    unsigned cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    void* haccel;
    unsigned cAccelEntries;
};

// ---- the container's side ----

class IOleClientSite : public IUnknown
{
public:
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IUnknown** moniker) = 0;
    virtual HRESULT GetContainer(IUnknown** container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;

protected:
    // Protected and not virtual, here and in the other interfaces: delete through an interface
    // pointer does not compile, which leaves Release as the way to give an object up.
    ~IOleClientSite() = default;
};

// Derives from IUnknown without virtual inheritance, as its siblings do. A class that implements
// several of them holds several IUnknown bases, so a conversion to IUnknown must name one, and
// QueryInterface must give that same one each time to keep the object's identity.
class IOleInPlaceSite : public IUnknown
{
public:
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    // Frame and document are interfaces the container may offer (none here).
    virtual HRESULT GetWindowContext(IUnknown** frame, IUnknown** document, RECT* pos, RECT* clip,
                                     OLEINPLACEFRAMEINFO* frameInfo) = 0;
    virtual HRESULT Scroll(SIZE extent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(const RECT* pos) = 0;

protected:
    ~IOleInPlaceSite() = default;
};

class IDocHostUIHandler : public IUnknown
{
public:
    // S_OK tells the browser that the host has dealt with the menu, so its own does not appear;
    // S_FALSE lets it appear.
    virtual HRESULT ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object) = 0;
    virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info) = 0;
    virtual HRESULT ShowUI(DWORD id, IUnknown* active, IUnknown* target, IUnknown* frame, IUnknown* doc) = 0;
    virtual HRESULT HideUI() = 0;
    virtual HRESULT UpdateUI() = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(const RECT* border, IUnknown* window, BOOL frame) = 0;
    virtual HRESULT TranslateAccelerator(MSG* message, const GUID* group, DWORD command) = 0;
    virtual HRESULT GetOptionKeyPath(char16_t** key, DWORD reserved) = 0;
    virtual HRESULT GetDropTarget(IUnknown* target, IUnknown** replacement) = 0;
    // The object the page's scripts reach as window.external (one reference
    // for the caller).
    virtual HRESULT GetExternal(IDispatch** external) = 0;
    virtual HRESULT TranslateUrl(DWORD translate, char16_t* url, char16_t** translated) = 0;
    virtual HRESULT FilterDataObject(IUnknown* object, IUnknown** replacement) = 0;

protected:
    ~IDocHostUIHandler() = default;
};

// ---- the control's side ----

class IOleObject : public IUnknown
{
public:
    // The control keeps a reference to the site while the host keeps one to the control. Passing
    // null at teardown breaks that cycle; otherwise neither count reaches zero.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent,
                           const RECT* pos) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;

protected:
    ~IOleObject() = default;
};

class IOleInPlaceObject : public IUnknown
{
public:
    virtual HRESULT SetObjectRects(const RECT* pos, const RECT* clip) = 0;

protected:
    ~IOleInPlaceObject() = default;
};

class IConnectionPoint : public IUnknown
{
public:
    // The connection holds a reference to the sink until Unadvise is called with the cookie
    // returned here, so the host has to keep the cookie for as long as it is connected.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown
{
public:
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

class IHTMLWindow2 : public IDispatch
{
public:
    // Both strings stay the caller's to free, as with any BSTR passed in.
    virtual HRESULT execScript(BSTR code, BSTR language, VARIANT* result) = 0;

protected:
    ~IHTMLWindow2() = default;
};

class IHTMLDocument2 : public IDispatch
{
public:
    virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;

protected:
    ~IHTMLDocument2() = default;
};

class IWebBrowser2 : public IDispatch
{
public:
    // url: a BSTR (by value or by reference); the other arguments may be
    // null or empty.
    virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT* postData,
                              VARIANT* headers) = 0;
    virtual HRESULT Stop() = 0;
    // The shown document (S_FALSE and null while there is none).
    virtual HRESULT get_Document(IDispatch** document) = 0;

protected:
    ~IWebBrowser2() = default;
};
