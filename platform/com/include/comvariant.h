#pragma once
// Automation values: BSTR, one-dimensional SAFEARRAYs, VARIANT and the OLE
// date, with the owning wrappers _bstr_t and _variant_t.
//
// Ownership follows automation's rules: a VARIANT owns its BSTR and its array
// (VariantClear frees them, VariantCopy copies them deeply); a by-reference
// variant and a VT_DISPATCH pointer are borrowed, never freed and never called.
// BSTRs and arrays are plain malloc blocks, so a value made by one library may
// be freed by another.
#include <cstdint>
#include <string>
#include <string_view>

#include "comtypes.h"
#include "comtime.h"

using VARTYPE = uint16_t;
using SCODE = int32_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using VARIANT_BOOL = int16_t;
using DATE = double;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);

// Currency: a 64-bit count of ten-thousandths.
struct CY
{
    int64_t int64;
};

// A 96-bit magnitude (Hi32:Lo64) scaled by 10^-scale; sign is 0 or DECIMAL_NEG.
struct DECIMAL
{
    uint16_t wReserved;
    uint8_t scale;
    uint8_t sign;
    uint32_t Hi32;
    uint64_t Lo64;
};
constexpr uint8_t DECIMAL_NEG = 0x80;
static_assert(sizeof(DECIMAL) == 16);

// ---- BSTR: UTF-16, length-prefixed, always zero-terminated. A null BSTR is
// the empty text.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length); // text may be null: zero-filled
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);
// Conversions from and to the system code page (GBK).
BSTR SysAllocStringGbk(std::string_view gbk);
std::string SysStringToGbk(BSTR text);

// ---- SAFEARRAY: one dimension, of VT_UI1 or VT_VARIANT elements.
struct SAFEARRAYBOUND
{
    uint32_t cElements;
    int32_t lLbound;
};
struct SAFEARRAY
{
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;
    uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
constexpr uint16_t FADF_VARIANT = 0x0800;

// Null for an element type other than VT_UI1 or VT_VARIANT, or more than one dimension.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, uint32_t dim, int32_t* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, uint32_t dim, int32_t* bound);
// Elements are copied in and out (a VARIANT through VariantCopy).
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const int32_t* index, const void* value);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const int32_t* index, void* value);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// ---- VARIANT
struct VARIANT
{
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union
    {
        int64_t llVal;
        uint64_t ullVal;
        int32_t lVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        DECIMAL decVal;
        // VT_BYREF forms (borrowed).
        uint8_t* pbVal;
        int16_t* piVal;
        int32_t* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        DATE* pdate;
        CY* pcyVal;
        BSTR* pbstrVal;
        DECIMAL* pdecVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns and leaves it VT_EMPTY. DISP_E_BADVARTYPE for a
// type this layer does not know (the variant is left as it was).
HRESULT VariantClear(VARIANT* v);
// dest is cleared first; owned contents are copied deeply.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

// ---- OLE dates: days since 1899-12-30, the fraction is the time of day
// (for days before, the fraction counts forward from the negative day).
// Milliseconds are ignored one way and rounded to the second the other, as
// automation does. Both return 0 for an invalid or out-of-range date.
int SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date);
int VariantTimeToSystemTime(DATE date, SYSTEMTIME* st);

// ---- Owning wrappers.

// A BSTR with value semantics. Built from GBK or UTF-16 text; reads back as either.
class _bstr_t
{
public:
    _bstr_t() = default;
    _bstr_t(const char* gbk);
    _bstr_t(std::string_view gbk);
    _bstr_t(const std::string& gbk) : _bstr_t(std::string_view(gbk)) {}
    _bstr_t(const OLECHAR* text);
    _bstr_t(BSTR text, bool copy); // copy false: takes ownership
    _bstr_t(const _bstr_t& other);
    _bstr_t(_bstr_t&& other) noexcept;
    _bstr_t& operator=(const _bstr_t& other);
    _bstr_t& operator=(_bstr_t&& other) noexcept;
    ~_bstr_t();

    BSTR GetBSTR() const { return m_str; }
    uint32_t length() const { return SysStringLen(m_str); }
    std::u16string_view view() const { return {m_str ? m_str : u"", length()}; }
    // The text in the system code page.
    std::string gbk() const { return SysStringToGbk(m_str); }
    BSTR Detach();

private:
    BSTR m_str = nullptr;
};

class _variant_t : public VARIANT
{
public:
    _variant_t() { VariantInit(this); }
    _variant_t(const VARIANT& v);
    _variant_t(const _variant_t& v);
    _variant_t(_variant_t&& v) noexcept;
    _variant_t(int16_t value);
    _variant_t(int value);
    _variant_t(float value);
    _variant_t(double value, VARTYPE vtSrc = VT_R8); // VT_R8 or VT_DATE
    _variant_t(bool value);
    _variant_t(uint8_t value);
    _variant_t(const CY& value);
    _variant_t(const DECIMAL& value);
    _variant_t(const char* gbk);
    _variant_t(const _bstr_t& text);
    _variant_t(IDispatch* dispatch, bool addRef = true); // the pointer is stored, not called
    _variant_t& operator=(const VARIANT& v);
    _variant_t& operator=(const _variant_t& v) { return *this = static_cast<const VARIANT&>(v); }
    _variant_t& operator=(_variant_t&& v) noexcept;
    ~_variant_t() { VariantClear(this); }

    void Clear() { VariantClear(this); }
    // Takes over v's contents, leaving v empty.
    void Attach(VARIANT& v);
    VARIANT Detach();
    // The "parameter not given" value (VT_ERROR, DISP_E_PARAMNOTFOUND).
    static _variant_t Missing();
};

// An argument left out.
inline const _variant_t vtMissing = _variant_t::Missing();
