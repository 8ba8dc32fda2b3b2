// VARIANT lifetime: what a variant owns (a BSTR, an array) is freed by
// VariantClear and copied deeply by VariantCopy; everything else is a value
// or a borrowed pointer and is copied as it stands.
#include <cstring>

#include "comvariant.h"

namespace
{
// Lists the types accepted without an array or by-reference flag. VT_BSTR is among them although
// it owns memory; VT_VARIANT is not, as it is valid only behind one of those flags.
bool KnownScalar(VARTYPE vt)
{
    switch (vt)
    {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// Decides which types may be cleared or copied. The by-reference test comes first because borrowed
// data is never freed or duplicated, so more types can pass: VT_BYREF | VT_ARRAY | VT_I4 is
// accepted, VT_ARRAY | VT_I4 is not.
bool Known(VARTYPE vt)
{
    if (vt & VT_BYREF)
    {
        VARTYPE base = vt & ~VT_BYREF;
        return KnownScalar(base & ~VT_ARRAY) || base == VT_VARIANT;
    }
    if (vt & VT_ARRAY)
    {
        VARTYPE element = vt & ~VT_ARRAY;
        // An owned array must be one SafeArrayCreate can build, because copying it goes through
        // that function.
        return element == VT_UI1 || element == VT_VARIANT;
    }
    return KnownScalar(vt);
}

// Clears the whole structure, not just the type, so that no stale pointer stays behind.
void SetEmpty(VARIANT* v)
{
    std::memset(v, 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}
} // namespace

void VariantInit(VARIANT* v)
{
    SetEmpty(v);
}

// Frees what the variant owns and leaves it VT_EMPTY. The argument must have been initialised,
// since its type decides what is freed.
HRESULT VariantClear(VARIANT* v)
{
    if (!v)
    {
        return E_INVALIDARG;
    }
    if (!Known(v->vt))
    {
        // The variant is left as it was, because how to free an unknown type cannot be told.
        return DISP_E_BADVARTYPE;
    }
    // The exact comparison leaves out VT_BYREF | VT_BSTR, whose text belongs to someone else.
    if (v->vt == VT_BSTR)
    {
        SysFreeString(v->bstrVal);
    }
    else if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF))
    {
        if (HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr))
        {
            // A locked array stays in the variant with its type, so the caller can unlock it and
            // clear again.
            return hr;
        }
    }
    SetEmpty(v);
    return S_OK;
}

// The source is checked before the destination is cleared, so a bad source type costs the
// destination nothing. If allocation fails later, the destination is already VT_EMPTY.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
    {
        return E_INVALIDARG;
    }
    // Clearing the destination would otherwise free the very value about to be copied.
    if (dest == src)
    {
        return S_OK;
    }
    if (!Known(src->vt))
    {
        return DISP_E_BADVARTYPE;
    }
    if (HRESULT hr = VariantClear(dest); FAILED(hr))
    {
        return hr;
    }
    if (src->vt == VT_BSTR)
    {
        // A null text stays null instead of becoming an empty one. The length comes from the
        // count, so embedded zeros are kept.
        dest->bstrVal = src->bstrVal ? SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal)) : nullptr;
        if (src->bstrVal && !dest->bstrVal)
        {
            return E_OUTOFMEMORY;
        }
        // The type is set only once the text exists, so a failed copy never claims to own one.
        dest->vt = VT_BSTR;
        return S_OK;
    }
    if ((src->vt & VT_ARRAY) && !(src->vt & VT_BYREF))
    {
        SAFEARRAY* copy = nullptr;
        if (HRESULT hr = SafeArrayCopy(src->parray, &copy); FAILED(hr))
        {
            return hr;
        }
        dest->parray = copy;
        dest->vt = src->vt;
        return S_OK;
    }
    // By-reference and dispatch pointers are copied as bits, with no AddRef, so the target must
    // outlive both variants.
    std::memcpy(dest, src, sizeof(VARIANT));
    return S_OK;
}

// ---- _variant_t

_variant_t::_variant_t(const VARIANT& v)
{
    // Must precede VariantCopy, which clears its destination and would otherwise read an
    // indeterminate type.
    VariantInit(this);
    VariantCopy(this, &v);
}

_variant_t::_variant_t(const _variant_t& v) : _variant_t(static_cast<const VARIANT&>(v)) {}

_variant_t::_variant_t(_variant_t&& v) noexcept
{
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&v), sizeof(VARIANT));
    // Emptying the source leaves one owner, so its destructor frees nothing.
    SetEmpty(&v);
}

_variant_t::_variant_t(int16_t value)
{
    VariantInit(this);
    vt = VT_I2;
    iVal = value;
}

_variant_t::_variant_t(int value)
{
    VariantInit(this);
    vt = VT_I4;
    lVal = value;
}

_variant_t::_variant_t(float value)
{
    VariantInit(this);
    vt = VT_R4;
    fltVal = value;
}

_variant_t::_variant_t(double value, VARTYPE vtSrc)
{
    VariantInit(this);
    // Any other requested type falls back to VT_R8.
    vt = vtSrc == VT_DATE ? VT_DATE : VT_R8;
    dblVal = value;
}

_variant_t::_variant_t(bool value)
{
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(uint8_t value)
{
    VariantInit(this);
    vt = VT_UI1;
    bVal = value;
}

_variant_t::_variant_t(const CY& value)
{
    VariantInit(this);
    vt = VT_CY;
    cyVal = value;
}

_variant_t::_variant_t(const DECIMAL& value)
{
    VariantInit(this);
    vt = VT_DECIMAL;
    decVal = value;
}

_variant_t::_variant_t(const char* gbk)
{
    VariantInit(this);
    vt = VT_BSTR;
    // A null pointer becomes an empty text here, whereas the _bstr_t constructor from const char*
    // keeps it null.
    bstrVal = SysAllocStringGbk(gbk ? gbk : "");
}

_variant_t::_variant_t(const _bstr_t& text)
{
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.GetBSTR(), text.length());
}

// The bool is ignored and no reference is taken, so the caller must keep the object alive.
_variant_t::_variant_t(IDispatch* dispatch, bool)
{
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = dispatch;
}

_variant_t& _variant_t::operator=(const VARIANT& v)
{
    if (&v != this)
    {
        VariantCopy(this, &v);
    }
    return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& v) noexcept
{
    if (&v != this)
    {
        VariantClear(this);
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&v), sizeof(VARIANT));
        SetEmpty(&v);
    }
    return *this;
}

void _variant_t::Attach(VARIANT& v)
{
    VariantClear(this);
    std::memcpy(static_cast<VARIANT*>(this), &v, sizeof(VARIANT));
    SetEmpty(&v);
}

// The caller receives a plain VARIANT that nothing clears automatically; it must go to
// VariantClear or Attach.
VARIANT _variant_t::Detach()
{
    VARIANT out;
    std::memcpy(&out, static_cast<VARIANT*>(this), sizeof(VARIANT));
    SetEmpty(this);
    return out;
}

// VT_ERROR with this code is the automation convention for an optional argument that was left out.
_variant_t _variant_t::Missing()
{
    _variant_t v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}
