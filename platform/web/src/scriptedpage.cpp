// The scripted test page.
#include "scriptedpage.h"

#include <algorithm>

#include "codepage.h"

namespace web
{
namespace
{
std::string gbk(const std::u16string& text)
{
    return codepage::Utf16ToGbk(text);
}

// The returned VARIANT owns a newly allocated string. Whoever receives it must clear it, directly
// or through clearAll.
VARIANT textArg(const std::string& text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringGbk(text);
    return v;
}

// VariantClear frees owned strings but leaves the target of a VT_BYREF entry alone, so lists that
// mix both kinds can be passed here.
void clearAll(std::vector<VARIANT>& args)
{
    for (VARIANT& v : args)
        VariantClear(&v);
}
} // namespace

ScriptedPage::ScriptedPage(ScriptedPages& set) : m_set(set)
{
    // As a bare pointer is stored, the set must outlive the page; the destructor removes the
    // entry.
    m_set.pages.push_back(this);
    ++m_set.made;
}

ScriptedPage::~ScriptedPage()
{
    auto& pages = m_set.pages;
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
}

bool ScriptedPage::Attach(PageHost* host, HWND window, const RECT& rect)
{
    // A refusal leaves the page without a host, so events raised on it later go nowhere.
    if (m_set.refuseAttach)
        return false;
    m_host = host;
    m_window = window;
    m_rect = rect;
    return true;
}

void ScriptedPage::Detach()
{
    // With the host gone Raise drops its events, and the page no longer has a document until a
    // DocumentComplete after a new Attach.
    m_host = nullptr;
    m_hasDocument = false;
}

void ScriptedPage::Navigate(const std::u16string& address)
{
    // Only recorded: no event follows by itself. A test plays the browser's part by calling
    // BeforeNavigate, DocumentComplete and the rest.
    m_navigations.push_back(gbk(address));
}

void ScriptedPage::ExecScript(const std::u16string& code, const std::u16string&)
{
    std::string text = gbk(code);
    // Recorded before the hook runs, so the hook already finds the script in the list. The hook
    // gets the local string, which stays valid even if it causes another ExecScript that grows the
    // list.
    m_scripts.push_back(text);
    if (m_set.onScript)
        m_set.onScript(*this, text);
}

// Arguments are expected last first, as DISPPARAMS holds them. The list stays the caller's, which
// frees its strings whether or not a host was there.
void ScriptedPage::Raise(DISPID id, std::vector<VARIANT>& args)
{
    if (!m_host)
        return;
    DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
    m_host->RaiseEvent(id, params);
}

void ScriptedPage::StatusText(const std::string& text)
{
    std::vector<VARIANT> args{textArg(text)};
    Raise(DISPID_STATUSTEXTCHANGE, args);
    clearAll(args);
}

void ScriptedPage::Title(const std::string& text)
{
    // Kept even when no host is attached to hear of the change.
    m_title = text;
    std::vector<VARIANT> args{textArg(text)};
    Raise(DISPID_TITLECHANGE, args);
    clearAll(args);
}

void ScriptedPage::DownloadBegin()
{
    std::vector<VARIANT> args;
    Raise(DISPID_DOWNLOADBEGIN, args);
}

void ScriptedPage::DownloadComplete()
{
    std::vector<VARIANT> args;
    Raise(DISPID_DOWNLOADCOMPLETE, args);
}

void ScriptedPage::Progress(int32_t progress, int32_t maximum)
{
    std::vector<VARIANT> args(2);
    args[1].vt = VT_I4; // progress, the first argument
    args[1].lVal = progress;
    args[0].vt = VT_I4;
    args[0].lVal = maximum;
    Raise(DISPID_PROGRESSCHANGE, args);
}

void ScriptedPage::BeforeNavigate(const std::string& address)
{
    // (browser, address by reference, flags, target, post data, headers, cancel)
    VARIANT url = textArg(address);
    std::vector<VARIANT> args(7);
    // Argument 1 of 7 sits at index 7 - 1 - 1 = 5. It points at the local url, which therefore
    // lives until the event returns and is cleared separately; the other entries stay empty.
    args[5].vt = VT_BYREF | VT_VARIANT;
    args[5].pvarVal = &url;
    Raise(DISPID_BEFORENAVIGATE2, args);
    VariantClear(&url);
}

bool ScriptedPage::NewWindow2(bool cancel)
{
    // (the new window's dispatch by reference, cancel by reference)
    IDispatch* created = nullptr;
    // The flag starts as the caller's choice and the host may overwrite it through the pointer;
    // what it holds after the event is the result.
    VARIANT_BOOL flag = cancel ? VARIANT_TRUE : VARIANT_FALSE;
    std::vector<VARIANT> args(2);
    args[1].vt = VT_BYREF | VT_DISPATCH;
    args[1].ppdispVal = &created;
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &flag;
    Raise(DISPID_NEWWINDOW2, args);
    return flag != VARIANT_FALSE;
}

void ScriptedPage::NewWindow3(const std::string& address)
{
    // (window, cancel, flags, referrer, address)
    IDispatch* created = nullptr;
    VARIANT_BOOL flag = VARIANT_FALSE;
    std::vector<VARIANT> args(5);
    // Five arguments held in reverse: the window, argument 0, is at index 4 and the address,
    // argument 4, at index 0.
    args[4].vt = VT_BYREF | VT_DISPATCH;
    args[4].ppdispVal = &created;
    args[3].vt = VT_BYREF | VT_BOOL;
    args[3].pboolVal = &flag;
    args[2].vt = VT_I4;
    args[1] = textArg("");
    args[0] = textArg(address);
    Raise(DISPID_NEWWINDOW3, args);
    clearAll(args);
}

void ScriptedPage::DocumentComplete(const std::string& address)
{
    // Set before the event is raised, so a host handling it already sees the document and its
    // address. Without a host neither a document nor a new address is taken on.
    m_hasDocument = m_host != nullptr;
    if (m_hasDocument)
        m_address = address;
    // (browser, address by reference)
    VARIANT url = textArg(address);
    std::vector<VARIANT> args(2);
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &url;
    Raise(DISPID_DOCUMENTCOMPLETE, args);
    VariantClear(&url);
}

HRESULT ScriptedPage::CallJtoc(const std::string& text, bool* result)
{
    // The text is given in GBK and reaches the host as UTF-16.
    return CallHostJtoc(m_host, codepage::GbkToUtf16(text), result);
}

ScriptedPages::ScriptedPages()
{
    // The maker captures this set, so the destructor must uninstall it. No earlier maker is saved,
    // so one installed before this set does not come back afterwards.
    SetPageBackendMaker(
        [this]() -> std::unique_ptr<PageBackend>
        {
            if (refuseCreate)
                return nullptr;
            return std::make_unique<ScriptedPage>(*this);
        });
}

ScriptedPages::~ScriptedPages()
{
    SetPageBackendMaker({});
}
} // namespace web
