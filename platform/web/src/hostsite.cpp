/*
 * Host side of an embedded browser control: one counted object answers as client site, in-place
 * site, event sink and UI handler, and two free helpers read event arguments and start navigation
 * from GBK text.
 */
#include "webhostsite.h"

namespace web
{
HRESULT HostSite::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    // IUnknown and IOleClientSite share one pointer, which keeps the object's COM identity
    // constant.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite)
        *ppv = static_cast<IOleClientSite*>(this);
    else if (riid == IID_IOleInPlaceSite)
        *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (riid == DIID_DWebBrowserEvents2)
        *ppv = static_cast<IDispatch*>(this);
    else if (riid == IID_IDocHostUIHandler)
        *ppv = static_cast<IDocHostUIHandler*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG HostSite::AddRef()
{
    return ++m_refs;
}

ULONG HostSite::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT HostSite::GetMoniker(DWORD, DWORD, IUnknown** moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT HostSite::GetContainer(IUnknown** container)
{
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT HostSite::GetTypeInfoCount(unsigned* count)
{
    if (count)
        *count = 0;
    return S_OK;
}

VARIANT* EventArg(const DISPPARAMS* params, unsigned n)
{
    if (!params || !params->rgvarg || n >= params->cArgs)
        return nullptr;
    // Arguments are stored last first. With cArgs 7, argument 0 is rgvarg[6] and argument 6 is
    // rgvarg[0].
    return &params->rgvarg[params->cArgs - 1 - n];
}

void NavigateGbk(IWebBrowser2* browser, std::string_view address, bool busy)
{
    if (busy)
        browser->Stop();
    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocStringGbk(address);
    VARIANT empty;
    VariantInit(&empty);
    browser->Navigate2(&url, &empty, &empty, &empty, &empty);
    // The string is freed once Navigate2 returns; the empty variants own nothing.
    VariantClear(&url);
}
} // namespace web
