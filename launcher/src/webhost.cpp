// Address forms, page texts and the page's external object.
#include "webhost.h"

#include <cstring>

#include "codepage.h"
#include "comvariant.h"
#include "gatehouse.h"
#include "qfxhelper.h"

namespace gatehouse
{
namespace
{
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}
} // namespace

bool PageTextToGbk(const char16_t* text, std::string& out)
{
    out = text ? codepage::Utf16ToGbk(std::u16string_view(text)) : std::string();
    if (out.size() + 1 > kPageTextBytes)
    {
        out.clear();
        return false;
    }
    return true;
}

std::string ProgramPath(const std::string& path)
{
    std::string joined = path.find(':') == std::string::npos ? ProgramFolder() + path : path;
    char full[1024];
    _qfxFullPath(full, joined.c_str());
    return _qfxNormalizePath(full);
}

std::string AddressForm(const std::string& address)
{
    // "https://" stays as it is too: putting "http://" before it made an
    // address no browser could open.
    if (startsWith(address, "http://") || startsWith(address, "https://"))
        return address;
    std::string rest;
    if (startsWith(address, "./"))
        rest = address.substr(2);
    else if (startsWith(address, "file:///") && address.find(':', 8) == std::string::npos)
        rest = address.substr(8);
    else if (startsWith(address, "file:///"))
        return address;
    else
        return "http://" + address;
    // The file is opened under its name as written: the browser has no
    // case-blind fallback, and a lower-cased name is another file here.
    std::string joined = rest.find(':') == std::string::npos ? ProgramFolder() + rest : rest;
    char full[1024];
    _qfxFullPath(full, joined.c_str());
    std::string path = full;
    // Full paths here start at the root '/', which "file:///" already holds.
    if (!path.empty() && path[0] == '/')
        path.erase(0, 1);
    return "file:///" + path;
}

// ---- the external object ----

HRESULT CExtenalDispatch::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (!(riid == IID_IDispatch))
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

ULONG CExtenalDispatch::AddRef()
{
    return ++m_refs;
}

ULONG CExtenalDispatch::Release()
{
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CExtenalDispatch::GetTypeInfoCount(unsigned*)
{
    return E_NOTIMPL;
}

HRESULT CExtenalDispatch::GetTypeInfo(unsigned, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

HRESULT CExtenalDispatch::GetIDsOfNames(REFIID, char16_t** names, unsigned count, LCID, DISPID* ids)
{
    if (count > 0 && (!names || !ids))
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (unsigned i = 0; i < count; ++i)
    {
        if (names[i] && std::u16string_view(names[i]) == u"jtoc")
        {
            ids[i] = kJtoc;
            break;
        }
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CExtenalDispatch::Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, unsigned*)
{
    if (!params || params->cArgs == 0 || !params->rgvarg)
        return E_INVALIDARG;
    if (!(flags & DISPATCH_METHOD) || id != kJtoc)
        return DISP_E_MEMBERNOTFOUND;
    if (result)
    {
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
    }
    // The first argument is the last in the array.
    const VARIANT& arg = params->rgvarg[params->cArgs - 1];
    const VARIANT* text = (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) ? arg.pvarVal : &arg;
    std::string gbk;
    if (text->vt == VT_BSTR && PageTextToGbk(text->bstrVal, gbk) && m_target)
    {
        // Held while the page's command runs: it may close the control.
        AddRef();
        m_target->OnScriptText(gbk.c_str());
        Release();
    }
    return S_OK;
}
} // namespace gatehouse
