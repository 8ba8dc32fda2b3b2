// One-dimensional SAFEARRAYs of bytes or of VARIANTs: the shapes automation
// callers here build (binary values, schema restriction lists). The header
// and the elements are separate malloc blocks.
#include <cstdlib>
#include <cstring>

#include "comvariant.h"

namespace
{
// Turns a caller's index into a byte offset. With lower bound 1 and 3 elements, index 3 gives
// position 2 and is accepted, while index 4 gives 3 and is refused.
bool ElementOffset(SAFEARRAY* psa, const int32_t* index, size_t* offset)
{
    // The subtraction is done in 64 bits because a large index minus a negative lower bound can
    // overflow 32.
    int64_t i = static_cast<int64_t>(*index) - psa->rgsabound[0].lLbound;
    if (i < 0 || i >= static_cast<int64_t>(psa->rgsabound[0].cElements))
    {
        return false;
    }
    *offset = static_cast<size_t>(i) * psa->cbElements;
    return true;
}

// This flag is the array's only record of its element type used here; an array without it is
// treated as bytes.
bool IsVariantArray(const SAFEARRAY* psa)
{
    return (psa->fFeatures & FADF_VARIANT) != 0;
}
} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds)
{
    // Unsupported shapes and failed allocations both come back as a null pointer, so callers
    // cannot tell them apart.
    if (cDims != 1 || !bounds || (vt != VT_UI1 && vt != VT_VARIANT))
    {
        return nullptr;
    }
    size_t elementSize = vt == VT_UI1 ? 1 : sizeof(VARIANT);
    uint32_t count = bounds[0].cElements;
    // Keeps the element offsets and the block size from wrapping. It can only bite where size_t
    // has 32 bits; with 64 no 32-bit count reaches the limit.
    if (count > SIZE_MAX / elementSize / 2)
    {
        return nullptr;
    }
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!psa)
    {
        return nullptr;
    }
    // calloc: byte arrays start zeroed, variant arrays start VT_EMPTY.
    psa->pvData = std::calloc(count ? count : 1, elementSize);
    // An empty array was still given room for one element, because calloc of zero bytes may return
    // null and would look like a failure here.
    if (!psa->pvData)
    {
        std::free(psa);
        return nullptr;
    }
    psa->cDims = 1;
    psa->fFeatures = vt == VT_VARIANT ? FADF_VARIANT : 0;
    psa->cbElements = static_cast<uint32_t>(elementSize);
    psa->rgsabound[0] = bounds[0];
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count)
{
    SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

// Frees the elements, then the data block, then the header. The lock test comes first, so a
// refused array is left untouched and can be destroyed after it is unlocked.
HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa)
    {
        return S_OK;
    }
    if (psa->cLocks)
    {
        return DISP_E_ARRAYISLOCKED;
    }
    if (IsVariantArray(psa))
    {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        for (uint32_t i = 0; i < psa->rgsabound[0].cElements; ++i)
        {
            // Releases what the element owns; an element that is itself an array comes back into
            // SafeArrayDestroy from there.
            VariantClear(&items[i]);
        }
    }
    std::free(psa->pvData);
    std::free(psa);
    return S_OK;
}

// Makes an independent array with the same bounds. A null source is a success with a null result,
// and the copy starts unlocked even if the source is locked.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out)
{
    if (!out)
    {
        return E_POINTER;
    }
    *out = nullptr;
    if (!psa)
    {
        return S_OK;
    }
    VARTYPE vt;
    if (HRESULT hr = SafeArrayGetVartype(psa, &vt); FAILED(hr))
    {
        return hr;
    }
    SAFEARRAY* copy = SafeArrayCreate(vt, 1, psa->rgsabound);
    if (!copy)
    {
        return E_OUTOFMEMORY;
    }
    uint32_t count = psa->rgsabound[0].cElements;
    if (vt == VT_UI1)
    {
        std::memcpy(copy->pvData, psa->pvData, count);
    }
    else
    {
        auto* from = static_cast<VARIANT*>(psa->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (HRESULT hr = VariantCopy(&to[i], &from[i]); FAILED(hr))
            {
                // Slots not yet filled are still VT_EMPTY from calloc, so destroying a half-built
                // copy frees just the elements copied so far.
                SafeArrayDestroy(copy);
                return hr;
            }
        }
    }
    *out = copy;
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt)
{
    if (!psa || !vt)
    {
        return E_INVALIDARG;
    }
    *vt = IsVariantArray(psa) ? VT_VARIANT : VT_UI1;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, uint32_t dim, int32_t* bound)
{
    if (!psa || !bound)
    {
        return E_INVALIDARG;
    }
    if (dim != 1)
    {
        return DISP_E_BADINDEX;
    }
    *bound = psa->rgsabound[0].lLbound;
    return S_OK;
}

// The upper bound is inclusive: lower bound 1 with 3 elements gives 3. An empty array gives one
// less than its lower bound, so a loop from lower to upper runs zero times.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, uint32_t dim, int32_t* bound)
{
    if (!psa || !bound)
    {
        return E_INVALIDARG;
    }
    if (dim != 1)
    {
        return DISP_E_BADINDEX;
    }
    *bound = static_cast<int32_t>(static_cast<int64_t>(psa->rgsabound[0].lLbound) +
                                  psa->rgsabound[0].cElements - 1);
    return S_OK;
}

// The value must point to a byte for a byte array and to a VARIANT for a variant array; nothing
// here can check which was passed.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const int32_t* index, const void* value)
{
    if (!psa || !index || !value)
    {
        return E_INVALIDARG;
    }
    size_t offset;
    if (!ElementOffset(psa, index, &offset))
    {
        return DISP_E_BADINDEX;
    }
    char* slot = static_cast<char*>(psa->pvData) + offset;
    if (IsVariantArray(psa))
    {
        // The copy clears the slot's old content first and duplicates a text or array, so the
        // caller still owns and must clear the value passed in.
        return VariantCopy(reinterpret_cast<VARIANT*>(slot), static_cast<const VARIANT*>(value));
    }
    std::memcpy(slot, value, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const int32_t* index, void* value)
{
    if (!psa || !index || !value)
    {
        return E_INVALIDARG;
    }
    size_t offset;
    if (!ElementOffset(psa, index, &offset))
    {
        return DISP_E_BADINDEX;
    }
    char* slot = static_cast<char*>(psa->pvData) + offset;
    if (IsVariantArray(psa))
    {
        // The destination is taken as uninitialised, as automation does.
        auto* dest = static_cast<VARIANT*>(value);
        // VariantCopy clears its destination, so without this it would act on whatever type and
        // pointer happened to be in the memory. A destination that still owns something must be
        // cleared by the caller beforehand.
        VariantInit(dest);
        return VariantCopy(dest, reinterpret_cast<VARIANT*>(slot));
    }
    std::memcpy(value, slot, psa->cbElements);
    return S_OK;
}

// Gives direct access to the elements, not a copy. Each successful call needs one
// SafeArrayUnaccessData, since SafeArrayDestroy refuses the array while the count is above zero.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data)
{
    if (!psa || !data)
    {
        return E_INVALIDARG;
    }
    ++psa->cLocks;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa)
{
    if (!psa)
    {
        return E_INVALIDARG;
    }
    // An unmatched call is reported instead of taking the count below zero.
    if (psa->cLocks == 0)
    {
        return E_UNEXPECTED;
    }
    --psa->cLocks;
    return S_OK;
}
