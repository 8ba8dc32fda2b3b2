// XString: copy-on-write strings over the string pool.
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codepage.h"
#include "mem/memmanage.h"
#include "qfxformat.h"
#include "qfxmemmanage.h"
#include "qfxstring.h"
#include "string/xstring_chars.h"
#include "string/xstring_internal.h"

namespace qfx
{
namespace
{
// The shared empty buffer: count -1, length 0, capacity 0, one zero. It is
// never counted, written or freed.
template <class T> struct EmptyBuffer
{
    XStringData header;
    T text[1];
};
// The text must follow the header with no padding, as it does in a pool buffer, because a string
// holds only the text pointer and reaches the header from it.
static_assert(offsetof(EmptyBuffer<char>, text) == sizeof(XStringData));
static_assert(offsetof(EmptyBuffer<char16_t>, text) == sizeof(XStringData));

EmptyBuffer<char> g_emptyA = {{-1, 0, 0}, {0}};
EmptyBuffer<char16_t> g_emptyW = {{-1, 0, 0}, {0}};

// The optimiser is kept from tracing a string to these buffers: it would
// follow the inline destructor into the pool on a path their count of -1
// rules out, and warn of reads in front of them.
template <class T> T* Opaque(T* p)
{
    // The empty asm emits no instruction but declares p as modified, so the compiler must forget
    // where it came from.
    asm("" : "+r"(p));
    return p;
}

template <class T> T* EmptyBufferText();
template <> char* EmptyBufferText<char>()
{
    return Opaque(g_emptyA.text);
}
template <> char16_t* EmptyBufferText<char16_t>()
{
    return Opaque(g_emptyW.text);
}

void AddRef(XStringData* d)
{
    // Relaxed order is enough: the caller reaches the buffer through a string that already holds a
    // reference, so it cannot be freed meanwhile.
    std::atomic_ref<int32_t>(d->nRefs).fetch_add(1, std::memory_order_relaxed);
}
// Drops one reference; true when the buffer is to be freed. A count of one
// is ours alone (no other string can take a reference to it meanwhile), so
// the buffer is freed without the locked decrement most strings would pay.
bool DropRef(XStringData* d)
{
    std::atomic_ref<int32_t> refs(d->nRefs);
    if (refs.load(std::memory_order_acquire) == 1)
        return true;
    // True when the count falls to 0 or below. A locked buffer goes from -1 to -2 and is therefore
    // freed with its string. The shared empty buffer would pass as well, which is why Release
    // filters it out before coming here.
    return refs.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1;
}

template <class T> void CopyChars(T* dst, const T* src, size_t n)
{
    // The count is in characters, not bytes. The ranges may overlap, which the in-place edits such
    // as Insert and Delete rely on, and a count of zero lets the source be null.
    if (n)
        std::memmove(dst, src, n * sizeof(T));
}

// Into a fresh buffer (no overlap). Most texts made are names and short
// values: up to 16 bytes go as two overlapping word moves, not a call.
template <class T> void CopyFresh(T* dst, const T* src, size_t n)
{
    const size_t bytes = n * sizeof(T);
    auto* d = reinterpret_cast<unsigned char*>(dst);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (bytes > 16)
    {
        std::memcpy(d, s, bytes);
        return;
    }
    // The second argument only supplies the word type and serves as scratch space; its value is
    // overwritten at once.
    const auto move = [&](size_t at, auto word)
    {
        std::memcpy(&word, s + at, sizeof(word));
        std::memcpy(d + at, &word, sizeof(word));
    };
    // The two moves overlap when the size is not exactly 16: 11 bytes are copied as bytes 0 to 7
    // and then 3 to 10. The 4-byte case works alike, so 7 bytes go as 0 to 3 and 3 to 6.
    if (bytes >= 8)
    {
        move(0, uint64_t());
        move(bytes - 8, uint64_t());
    }
    else if (bytes >= 4)
    {
        move(0, uint32_t());
        move(bytes - 4, uint32_t());
    }
    else
        for (size_t i = 0; i < bytes; ++i)
            d[i] = s[i];
}

int VFormat(char* buf, size_t size, const char* fmt, va_list args)
{
    return _qfxVFormatA(buf, size, fmt, args);
}
int VFormat(char16_t* buf, size_t size, const char16_t* fmt, va_list args)
{
    return _qfxVFormatW(buf, size, fmt, args);
}

// Formats into the caller's stack buffer, or into heap when the text does
// not fit it. Returns the text (null for a malformed format) and its length.
// Nothing is written to any string here, so the arguments may point into
// the string being formatted.
template <class T>
const T* FormatToTemp(T (&local)[512], std::basic_string<T>& heap, int& n, const T* fmt, va_list args)
{
    if (!fmt)
        fmt = EmptyBufferText<T>();
    va_list copy;
    // Formatting uses up a va_list, and a long text needs a second pass, so each pass works on its
    // own copy.
    va_copy(copy, args);
    n = VFormat(local, 512, fmt, copy);
    va_end(copy);
    if (n < 0)
        return nullptr;
    // The returned length leaves out the terminator: 511 characters still fit the local buffer,
    // while 512 need a 513th slot and go to the heap.
    if (n < 512)
        return local;
    heap.assign(static_cast<size_t>(n) + 1, T(0));
    va_copy(copy, args);
    VFormat(heap.data(), heap.size(), fmt, copy);
    va_end(copy);
    return heap.data();
}

// The unnamed pointer parameter is never read; its type picks the direction, so template code can
// ask for the conversion into its own character type.
std::basic_string<char> Convert(const char16_t* p, size_t n, char*)
{
    return codepage::Utf16ToGbk(std::u16string_view(p, n));
}
std::basic_string<char16_t> Convert(const char* p, size_t n, char16_t*)
{
    return codepage::GbkToUtf16(std::string_view(p, n));
}
} // namespace

template <class T> int XStringT<T>::SafeStrlen(const T* psz)
{
    return psz ? static_cast<int>(chars::Length(psz)) : 0;
}

template <class T> bool XStringT<T>::IsSharedEmpty() const
{
    return m_pchData == XStringT<T>::EmptyText();
}

// Tells whether p points into this string's own buffer, which a reallocation or an in-place move
// would spoil as a source. The upper bound is inclusive because the slot at nAllocLength holds the
// terminator.
template <class T> bool XStringT<T>::Aliases(const T* p) const
{
    if (!p || IsSharedEmpty())
        return false;
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto lo = reinterpret_cast<uintptr_t>(m_pchData);
    const auto hi = reinterpret_cast<uintptr_t>(m_pchData + GetData()->nAllocLength);
    return a >= lo && a <= hi;
}

template <class T> void XStringT<T>::Init()
{
    m_pchData = XStringT<T>::EmptyText();
}

// Every buffer but the shared empty one has room for at least one
// character (Drop tells them apart by it).
template <class T> void XStringT<T>::AllocBuffer(int nLen)
{
    if (nLen <= 0)
    {
        Init();
        return;
    }
    // The limit keeps header, characters and terminator together within INT32_MAX bytes, so the
    // size computed below cannot overflow.
    constexpr size_t kMaxChars = (INT32_MAX - sizeof(XStringData)) / sizeof(T) - 1;
    if (static_cast<size_t>(nLen) > kMaxChars)
        throw std::bad_alloc();
    const size_t bytes = sizeof(XStringData) + (static_cast<size_t>(nLen) + 1) * sizeof(T);
    auto* pData = static_cast<XStringData*>(QfxStringAlloc(bytes));
    if (!pData)
        throw std::bad_alloc();
    pData->nRefs = 1;
    pData->nDataLength = nLen;
    pData->nAllocLength = nLen;
    T* text = static_cast<T*>(pData->data());
    text[nLen] = 0;
    m_pchData = text;
}

// Out of line, so that Release stays small enough to be built into the
// assignments that call it.
template <class T> void XStringT<T>::FreeData(XStringData* pData)
{
    QfxStringFree(pData);
}

template <class T> void XStringT<T>::Release(XStringData* pData)
{
    // The empty buffer is static and must never reach the pool; it is recognised by address, since
    // a locked buffer has the same count of -1.
    if (static_cast<void*>(pData->data()) == XStringT<T>::EmptyText())
        return;
    if (DropRef(pData))
        FreeData(pData);
}

template <class T> void XStringT<T>::Release()
{
    Release(GetData());
    Init();
}

template <class T> void XStringT<T>::CopyBeforeWrite()
{
    XStringData* pOld = GetData();
    // Only a count above 1 means other sharers. A count of 1 or a locked -1 belongs to this string
    // alone and is written in place.
    if (LoadRefs(pOld) > 1)
    {
        // Copy first, then drop the old reference: the other sharers may free
        // it the moment our count is gone.
        const int nLen = pOld->nDataLength;
        AllocBuffer(nLen);
        CopyChars(m_pchData, static_cast<T*>(pOld->data()), static_cast<size_t>(nLen) + 1);
        Release(pOld);
    }
}

// Makes room for nLen characters and may throw the old text away, so it suits only callers that
// overwrite everything. A private buffer that is large enough is kept with its capacity.
template <class T> void XStringT<T>::AllocBeforeWrite(int nLen)
{
    XStringData* d = GetData();
    if (LoadRefs(d) > 1 || nLen > d->nAllocLength)
    {
        Release();
        AllocBuffer(nLen);
    }
}

// Fills dest with nCopyLen characters from nCopyIndex and leaves nExtraLen more for the caller to
// write. The dest must not own a buffer, as its pointer is overwritten without a release.
template <class T>
void XStringT<T>::AllocCopy(XStringT& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const
{
    const int64_t nNewLen = static_cast<int64_t>(nCopyLen) + nExtraLen;
    if (nNewLen == 0)
    {
        dest.Init();
        return;
    }
    if (nNewLen > INT32_MAX)
        throw std::bad_alloc();
    dest.AllocBuffer(static_cast<int>(nNewLen));
    CopyChars(dest.m_pchData, m_pchData + nCopyIndex, static_cast<size_t>(nCopyLen));
}

template <class T> void XStringT<T>::AssignCopy(int nSrcLen, const T* pszSrcData)
{
    // The source may lie inside this string, as when a string is assigned its own tail.
    // AllocBeforeWrite could free that buffer before the copy, so the text goes through a
    // temporary first.
    if (nSrcLen > 0 && Aliases(pszSrcData))
    {
        XStringT tmp(pszSrcData, nSrcLen);
        AssignCopy(nSrcLen, tmp.m_pchData);
        return;
    }
    AllocBeforeWrite(nSrcLen);
    // Reached with length 0 when there is no private buffer. The shared empty text already is the
    // result and must not be written.
    if (IsSharedEmpty())
        return;
    CopyChars(m_pchData, pszSrcData, static_cast<size_t>(nSrcLen));
    GetData()->nDataLength = nSrcLen;
    m_pchData[nSrcLen] = 0;
}

// Builds the joined text in a new buffer and leaves the old one unreleased, because the source
// pointers may refer to it. If both lengths are 0, the string is left as it was.
template <class T>
void XStringT<T>::ConcatCopy(int nSrc1Len, const T* pszSrc1Data, int nSrc2Len, const T* pszSrc2Data)
{
    const int64_t nNewLen = static_cast<int64_t>(nSrc1Len) + nSrc2Len;
    if (nNewLen == 0)
        return;
    if (nNewLen > INT32_MAX)
        throw std::bad_alloc();
    AllocBuffer(static_cast<int>(nNewLen));
    CopyChars(m_pchData, pszSrc1Data, static_cast<size_t>(nSrc1Len));
    CopyChars(m_pchData + nSrc1Len, pszSrc2Data, static_cast<size_t>(nSrc2Len));
}

// Appends in one of three ways: within the present capacity, by raising the capacity inside the
// same pool block, or by a new buffer. Adding "de" to an unshared "abc" of capacity 3 needs 5; if
// the block also holds the header and 6 characters, the capacity becomes 5 and the text stays
// where it is. Otherwise ConcatCopy joins both parts elsewhere.
template <class T> void XStringT<T>::ConcatInPlace(int nSrcLen, const T* pszSrcData)
{
    if (nSrcLen <= 0)
        return;
    XStringData* d = GetData();
    const int64_t nNewLen = static_cast<int64_t>(d->nDataLength) + nSrcLen;
    if (nNewLen > d->nAllocLength && !IsSharedEmpty() && LoadRefs(d) == 1 && nNewLen <= INT32_MAX &&
        sizeof(XStringData) + (static_cast<size_t>(nNewLen) + 1) * sizeof(T) <= CMemManage::StringBlockBytes(d))
    {
        // The pool block has room: the buffer grows into it, reporting the
        // same capacity a new buffer of exactly this length would.
        d->nAllocLength = static_cast<int>(nNewLen);
    }
    if (LoadRefs(d) > 1 || nNewLen > d->nAllocLength)
    {
        // ConcatCopy reads the old text (which pszSrcData may point into)
        // before the old buffer is released.
        ConcatCopy(d->nDataLength, m_pchData, nSrcLen, pszSrcData);
        Release(d);
    }
    else
    {
        CopyChars(m_pchData + d->nDataLength, pszSrcData, static_cast<size_t>(nSrcLen));
        d->nDataLength += nSrcLen;
        m_pchData[d->nDataLength] = 0;
    }
}

// ---- construction and assignment ----

template <class T> T* XStringT<T>::EmptyText() noexcept
{
    return EmptyBufferText<T>();
}

// Always copies the characters, even where assignment would share the buffer. Init comes first
// because AssignCopy inspects the current buffer.
template <class T> void XStringT<T>::CopyUnshared(const XStringT& src)
{
    Init();
    if (!src.IsSharedEmpty())
        AssignCopy(src.GetData()->nDataLength, src.m_pchData);
}

template <class T> XStringT<T>::XStringT(const T* psz)
{
    Init();
    const auto value = reinterpret_cast<uintptr_t>(psz);
    // A pointer value below 0x10000 is taken as a string resource number, as with MAKEINTRESOURCE:
    // the value 101 loads string 101. It must not be read as text.
    if (psz && value < 0x10000)
    {
        LoadStringA(static_cast<unsigned>(value));
        return;
    }
    const int nLen = SafeStrlen(psz);
    if (nLen)
    {
        AllocBuffer(nLen);
        CopyChars(m_pchData, psz, static_cast<size_t>(nLen));
    }
}

template <class T> XStringT<T>::XStringT(const YCHAR* psz)
{
    Init();
    if (psz && *psz)
        *this = psz;
}

// The given length is trusted, so zero characters inside it are kept and count towards the length.
// Null or a length below 1 gives the empty string.
template <class T> XStringT<T>::XStringT(const T* pch, int nLength)
{
    if (pch && nLength > 0)
    {
        AllocBuffer(nLength);
        CopyFresh(m_pchData, pch, static_cast<size_t>(nLength));
    }
    else
        Init();
}

template <class T> XStringT<T>::XStringT(const YCHAR* pch, int nLength)
{
    Init();
    if (pch && nLength > 0)
    {
        // Here nLength counts units of the source encoding, so the result may have a different
        // length. Converted zeros are kept, unlike in the assignment from a terminated text, which
        // cuts at the first.
        const auto text = Convert(pch, static_cast<size_t>(nLength), static_cast<T*>(nullptr));
        AssignCopy(static_cast<int>(text.size()), text.data());
    }
}

template <class T> XStringT<T>::XStringT(const unsigned char* psz)
{
    // The assignment below examines and may release the current buffer, so m_pchData has to be
    // valid first.
    Init();
    // Unsigned bytes are single-byte text; the wide class converts them.
    *this = reinterpret_cast<const char*>(psz);
}

template <class T> XStringT<T>& XStringT<T>::operator=(const XStringT& src)
{
    // Equal text pointers cover self-assignment and two strings that already share a buffer.
    if (m_pchData == src.m_pchData)
        return *this;
    // A locked buffer, count -1, may be written through a raw pointer and must not be shared, so a
    // lock on either side forces a copy. The shared empty buffer has the same count: as the target
    // it is exempt, so an empty string can still take a shared buffer; as the source it goes to
    // AssignCopy with length 0.
    const bool thisLocked = LoadRefs(GetData()) < 0 && !IsSharedEmpty();
    if (thisLocked || LoadRefs(src.GetData()) < 0)
    {
        AssignCopy(src.GetData()->nDataLength, src.m_pchData);
    }
    else
    {
        AddRef(src.GetData());
        Release();
        m_pchData = src.m_pchData;
    }
    return *this;
}

template <class T> XStringT<T>& XStringT<T>::operator=(const T* psz)
{
    // Assigning the string's own text pointer does nothing. A pointer further into the buffer is
    // dealt with by AssignCopy.
    if (psz != m_pchData)
        AssignCopy(SafeStrlen(psz), psz);
    return *this;
}

template <class T> XStringT<T>& XStringT<T>::operator=(const YCHAR* psz)
{
    if (!psz || !*psz)
    {
        AssignCopy(0, nullptr);
        return *this;
    }
    const auto text = Convert(psz, chars::Length(psz), static_cast<T*>(nullptr));
    AssignCopy(static_cast<int>(text.size()), text.data());
    // A converted zero ends the text.
    if (!IsSharedEmpty())
        GetData()->nDataLength = SafeStrlen(m_pchData);
    return *this;
}

template <class T> XStringT<T>& XStringT<T>::operator=(T ch)
{
    AssignCopy(1, &ch);
    return *this;
}

// ---- comparison ----

template <class T> int XStringT<T>::Compare(const T* psz) const
{
    using U = std::make_unsigned_t<T>;
    const T* a = m_pchData;
    const T* b = psz ? psz : XStringT<T>::EmptyText();
    while (*a && *a == *b)
        ++a, ++b;
    // The difference is taken on unsigned values, so bytes from 0x80 up sort after ASCII. The sign
    // gives the order: "abc" against "abd" yields -1. The walk ends at a zero, so text behind an
    // embedded zero is not compared.
    return static_cast<int>(static_cast<U>(*a)) - static_cast<int>(static_cast<U>(*b));
}

template <class T> int XStringT<T>::CompareNoCase(const T* psz) const
{
    using U = std::make_unsigned_t<T>;
    const T* a = m_pchData;
    const T* b = psz ? psz : XStringT<T>::EmptyText();
    for (;;)
    {
        const size_t na = chars::CharLen(a, 2);
        const size_t nb = chars::CharLen(b, 2);
        // Case is folded only for characters of one unit; for a double-byte character the lead
        // byte is compared as it stands. "Abc" against "aBD" folds to 'c' against 'd' and gives
        // -1.
        const int ca = static_cast<U>(na == 1 ? chars::FoldLower(*a) : *a);
        const int cb = static_cast<U>(nb == 1 ? chars::FoldLower(*b) : *b);
        if (ca != cb)
            return ca - cb;
        if (!ca)
            return 0;
        if (na == 2 || nb == 2)
        {
            // Same lead byte: a double-byte character compares exactly.
            const int ta = static_cast<U>(na == 2 ? a[1] : T(0));
            const int tb = static_cast<U>(nb == 2 ? b[1] : T(0));
            if (ta != tb)
                return ta - tb;
        }
        a += na;
        b += nb;
    }
}

// ---- searching ----

template <class T> int XStringT<T>::Find(T ch, int nStart) const
{
    const int nLen = GetData()->nDataLength;
    if (nStart < 0)
        nStart = 0;
    // A character cannot be found at the end of the text, so a start equal to the length fails
    // here, while the text search below accepts it. Results count from the start of the whole
    // string, not from nStart.
    if (nStart >= nLen)
        return -1;
    const T* p = chars::FindChar(m_pchData + nStart, ch);
    return p ? static_cast<int>(p - m_pchData) : -1;
}

template <class T> int XStringT<T>::Find(const T* pszSub, int nStart) const
{
    const int nLen = GetData()->nDataLength;
    if (nStart < 0)
        nStart = 0;
    if (nStart > nLen || !pszSub)
        return -1;
    const T* p = chars::FindText(m_pchData + nStart, m_pchData + nLen, pszSub, m_pchData);
    return p ? static_cast<int>(p - m_pchData) : -1;
}

// Walks forward and remembers the last match. Going backwards could not tell a trail byte from a
// character: in GBK a trail byte may be 0x5C, the code of a backslash. Only one-unit characters
// can match.
template <class T> int XStringT<T>::ReverseFind(T ch) const
{
    int found = -1;
    const size_t nLen = chars::Length(m_pchData);
    for (size_t i = 0; i < nLen;)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        if (k == 1 && m_pchData[i] == ch)
            found = static_cast<int>(i);
        i += k;
    }
    return found;
}

template <class T> int XStringT<T>::FindOneOf(const T* pszCharSet) const
{
    // The length is measured to the first zero, so this scan and the two span methods ignore
    // whatever follows an embedded zero.
    const size_t nLen = chars::Length(m_pchData);
    for (size_t i = 0; i < nLen;)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        if (chars::SetHas(pszCharSet, m_pchData + i, k))
            return static_cast<int>(i);
        i += k;
    }
    return -1;
}

template <class T> XStringT<T> XStringT<T>::SpanIncluding(const T* pszCharSet) const
{
    const size_t nLen = chars::Length(m_pchData);
    size_t i = 0;
    while (i < nLen)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        if (!chars::SetHas(pszCharSet, m_pchData + i, k))
            break;
        i += k;
    }
    // The index i lies on a character boundary, so the cut never splits a double-byte character.
    // If the whole text qualifies, Left returns a copy of the full string.
    return Left(static_cast<int>(i));
}

template <class T> XStringT<T> XStringT<T>::SpanExcluding(const T* pszCharSet) const
{
    const size_t nLen = chars::Length(m_pchData);
    size_t i = 0;
    while (i < nLen)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        if (chars::SetHas(pszCharSet, m_pchData + i, k))
            break;
        i += k;
    }
    return Left(static_cast<int>(i));
}

// ---- extraction ----

template <class T> XStringT<T> XStringT<T>::Left(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    // A count covering the whole text returns the string itself by copy construction instead of
    // extracting characters; a shorter one goes into a buffer of exactly that length.
    if (nCount >= GetData()->nDataLength)
        return *this;
    XStringT dest;
    AllocCopy(dest, nCount, 0, 0);
    return dest;
}

template <class T> XStringT<T> XStringT<T>::Right(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    const int nLen = GetData()->nDataLength;
    if (nCount >= nLen)
        return *this;
    XStringT dest;
    AllocCopy(dest, nCount, nLen - nCount, 0);
    return dest;
}

template <class T> XStringT<T> XStringT<T>::Mid(int nFirst) const
{
    // The count is what remains after nFirst: for length 5, Mid(3) asks for 2. A start of 9 gives
    // -4, which the other overload turns into 0.
    return Mid(nFirst, GetData()->nDataLength - (nFirst < 0 ? 0 : nFirst));
}

template <class T> XStringT<T> XStringT<T>::Mid(int nFirst, int nCount) const
{
    const int nLen = GetData()->nDataLength;
    if (nFirst < 0)
        nFirst = 0;
    if (nCount < 0)
        nCount = 0;
    // The 64-bit sum keeps a huge nCount from overflowing. With length 5, Mid(3, 10) is cut to 2
    // characters. A start past the end makes the count negative here, and the next test resets it
    // to 0.
    if (static_cast<int64_t>(nFirst) + nCount > nLen)
        nCount = nLen - nFirst;
    if (nFirst > nLen)
        nCount = 0;
    if (nFirst == 0 && nCount == nLen)
        return *this;
    XStringT dest;
    AllocCopy(dest, nCount, nFirst, 0);
    return dest;
}

// ---- editing ----

template <class T> int XStringT<T>::Insert(int nIndex, T ch)
{
    return InsertChars(nIndex, &ch, 1);
}

template <class T> int XStringT<T>::Insert(int nIndex, const T* psz)
{
    const int n = SafeStrlen(psz);
    if (n == 0)
        return GetData()->nDataLength;
    // InsertChars shifts the tail and may free the buffer, so text taken from this string is
    // copied out first.
    if (Aliases(psz))
    {
        const XStringT tmp(psz, n);
        return InsertChars(nIndex, tmp.m_pchData, n);
    }
    return InsertChars(nIndex, psz, n);
}

// The source must not lie in this string's buffer. The index is clamped to 0 and the length, and
// the result is the new length. Inserting "XY" at 2 into "abcd" moves "cd" and its terminator from
// 2 to 4, then writes the new text at 2 and 3.
template <class T> int XStringT<T>::InsertChars(int nIndex, const T* pch, int nInsert)
{
    CopyBeforeWrite();
    const int nLen = GetData()->nDataLength;
    if (nIndex < 0)
        nIndex = 0;
    if (nIndex > nLen)
        nIndex = nLen;
    const int64_t nNewLen64 = static_cast<int64_t>(nLen) + nInsert;
    if (nNewLen64 > INT32_MAX)
        throw std::bad_alloc();
    const int nNewLen = static_cast<int>(nNewLen64);
    if (GetData()->nAllocLength < nNewLen)
    {
        XStringData* pOld = GetData();
        AllocBuffer(nNewLen);
        CopyChars(m_pchData, static_cast<T*>(pOld->data()), static_cast<size_t>(nLen) + 1);
        Release(pOld);
    }
    CopyChars(m_pchData + nIndex + nInsert, m_pchData + nIndex, static_cast<size_t>(nLen - nIndex) + 1);
    CopyChars(m_pchData + nIndex, pch, static_cast<size_t>(nInsert));
    GetData()->nDataLength = nNewLen;
    return nNewLen;
}

template <class T> int XStringT<T>::Delete(int nIndex, int nCount)
{
    const int nOldLen = GetData()->nDataLength;
    if (nIndex < 0)
        nIndex = 0;
    if (nCount < 1 || nIndex >= nOldLen)
        return nOldLen;
    CopyBeforeWrite();
    // Comparing with the remaining length avoids adding nIndex and nCount, which could overflow
    // for a count meant as "to the end".
    if (nCount > nOldLen - nIndex)
        nCount = nOldLen - nIndex;
    // The tail includes the terminator: deleting 2 characters at 1 from "abcdef" moves 6 - 3 + 1 =
    // 4 units, "def" and the zero.
    const int nTail = nOldLen - (nIndex + nCount) + 1;
    CopyChars(m_pchData + nIndex, m_pchData + nIndex + nCount, static_cast<size_t>(nTail));
    GetData()->nDataLength = nOldLen - nCount;
    return nOldLen;
}

template <class T> int XStringT<T>::Replace(T chOld, T chNew)
{
    if (chOld == chNew)
        return 0;
    CopyBeforeWrite();
    const size_t nLen = static_cast<size_t>(GetData()->nDataLength);
    int nCount = 0;
    for (size_t i = 0; i < nLen;)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        // Only one-unit characters qualify, so half of a double-byte character that happens to
        // equal chOld is left alone.
        if (k == 1 && m_pchData[i] == chOld)
        {
            m_pchData[i] = chNew;
            ++nCount;
        }
        i += k;
    }
    return nCount;
}

template <class T> int XStringT<T>::Replace(const T* pszOld, const T* pszNew)
{
    const int nSourceLen = SafeStrlen(pszOld);
    if (nSourceLen == 0)
        return 0;
    const int nReplacementLen = SafeStrlen(pszNew);
    // The rewrite would change or free patterns that lie inside this text, so the work is repeated
    // with private copies, which can no longer alias it.
    if (Aliases(pszOld) || Aliases(pszNew))
    {
        const XStringT oldCopy(pszOld, nSourceLen);
        const XStringT newCopy(pszNew, nReplacementLen);
        return Replace(oldCopy.m_pchData, newCopy.m_pchData);
    }
    if (!pszNew)
        pszNew = XStringT<T>::EmptyText();

    // First pass: count, piece by piece (a match never spans a zero).
    int nCount = 0;
    {
        const T* start = m_pchData;
        const T* end = m_pchData + GetData()->nDataLength;
        while (start < end)
        {
            const T* target;
            while ((target = chars::FindText(start, pszOld, m_pchData)) != nullptr)
            {
                ++nCount;
                // The search resumes behind each match, so matches do not overlap: "aa" is counted
                // twice in "aaaa". The second pass must find the same matches, since the buffer
                // size rests on this count.
                start = target + nSourceLen;
            }
            // Steps over the zero that ended this piece, so text behind an embedded zero is
            // searched as well.
            start += chars::Length(start) + 1;
        }
    }
    if (nCount == 0)
        return 0;

    CopyBeforeWrite();
    int nCurLen = GetData()->nDataLength;
    // Length 10 with 3 matches of 2 characters replaced by 5 gives 10 + 3 * 3 = 19; a shorter
    // replacement makes the term negative.
    const int64_t nNewLen64 = nCurLen + static_cast<int64_t>(nReplacementLen - nSourceLen) * nCount;
    if (nNewLen64 > INT32_MAX)
        throw std::bad_alloc();
    const int nNewLen = static_cast<int>(nNewLen64);
    // The buffer grows once, to the final length, so the second pass can shift text in place and
    // its pointers stay valid. They are therefore taken only after this block.
    if (GetData()->nAllocLength < nNewLen)
    {
        XStringData* pOld = GetData();
        AllocBuffer(nNewLen);
        CopyChars(m_pchData, static_cast<T*>(pOld->data()), static_cast<size_t>(nCurLen) + 1);
        Release(pOld);
    }

    T* start = m_pchData;
    while (start < m_pchData + nCurLen)
    {
        T* target;
        while ((target = const_cast<T*>(chars::FindText(start, pszOld, m_pchData))) != nullptr)
        {
            // The text behind the match is shifted by the length difference. For "xay" with "a"
            // replaced by "bc", the balance is 3 - 2 = 1, so "y" moves from 2 to 3 and "bc" lands
            // at 1.
            const int nBalance = nCurLen - static_cast<int>(target - m_pchData + nSourceLen);
            CopyChars(target + nReplacementLen, target + nSourceLen, static_cast<size_t>(nBalance));
            CopyChars(target, pszNew, static_cast<size_t>(nReplacementLen));
            // Continuing behind the replacement keeps it from being matched again, so replacing
            // "a" with "aa" comes to an end.
            start = target + nReplacementLen;
            nCurLen += nReplacementLen - nSourceLen;
            // The shift does not carry the terminator along, and the next FindText needs one at
            // the new end.
            m_pchData[nCurLen] = 0;
        }
        start += chars::Length(start) + 1;
    }
    GetData()->nDataLength = nNewLen;
    return nCount;
}

template <class T> int XStringT<T>::Remove(T ch)
{
    CopyBeforeWrite();
    const size_t nLen = static_cast<size_t>(GetData()->nDataLength);
    // Kept characters are packed towards the front. The write position never passes the read
    // position, so the text compacts in place.
    size_t out = 0;
    for (size_t i = 0; i < nLen;)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        if (!(k == 1 && m_pchData[i] == ch))
        {
            for (size_t j = 0; j < k; ++j)
                m_pchData[out++] = m_pchData[i + j];
        }
        i += k;
    }
    const int nRemoved = static_cast<int>(nLen - out);
    // Also keeps the shared empty buffer from being written: its length is 0, so nothing can have
    // been removed.
    if (nRemoved)
    {
        m_pchData[out] = 0;
        GetData()->nDataLength = static_cast<int>(out);
    }
    return nRemoved;
}

namespace
{
// Length of the leading run of characters that satisfy pred.
template <class T, class Pred> size_t LeadingRun(const T* p, size_t nLen, Pred pred)
{
    size_t i = 0;
    while (i < nLen)
    {
        const size_t k = chars::CharLen(p + i, nLen - i);
        if (!pred(p + i, k))
            break;
        i += k;
    }
    return i;
}
// Start of the trailing run of characters that satisfy pred (walking forward
// so that a trail byte is never taken for a character).
template <class T, class Pred> size_t TrailingRunStart(const T* p, size_t nLen, Pred pred)
{
    size_t runStart = nLen;
    bool inRun = false;
    for (size_t i = 0; i < nLen;)
    {
        const size_t k = chars::CharLen(p + i, nLen - i);
        if (pred(p + i, k))
        {
            if (!inRun)
                runStart = i;
            inRun = true;
        }
        else
        {
            inRun = false;
            // A character that fails the test cancels the run. With blanks, "ab  " returns 2,
            // while " a" starts a run at 0, drops it at "a" and returns the length 2, meaning
            // nothing to trim.
            runStart = nLen;
        }
        i += k;
    }
    return runStart;
}
} // namespace

template <class T> template <class Pred> void XStringT<T>::TrimLeftIf(Pred pred)
{
    CopyBeforeWrite();
    const size_t nLen = static_cast<size_t>(GetData()->nDataLength);
    const size_t n = LeadingRun(m_pchData, nLen, pred);
    if (n && !IsSharedEmpty())
    {
        CopyChars(m_pchData, m_pchData + n, nLen - n + 1);
        GetData()->nDataLength = static_cast<int>(nLen - n);
    }
}

template <class T> template <class Pred> void XStringT<T>::TrimRightIf(Pred pred)
{
    CopyBeforeWrite();
    const size_t nLen = static_cast<size_t>(GetData()->nDataLength);
    const size_t start = TrailingRunStart(m_pchData, nLen, pred);
    if (start < nLen && !IsSharedEmpty())
    {
        m_pchData[start] = 0;
        GetData()->nDataLength = static_cast<int>(start);
    }
}

template <class T> void XStringT<T>::TrimLeft()
{
    TrimLeftIf([](const T* c, size_t k) { return k == 1 && chars::IsSpace(*c); });
}

template <class T> void XStringT<T>::TrimRight()
{
    TrimRightIf([](const T* c, size_t k) { return k == 1 && chars::IsSpace(*c); });
}

template <class T> void XStringT<T>::TrimLeft(T chTarget)
{
    TrimLeftIf([chTarget](const T* c, size_t k) { return k == 1 && *c == chTarget; });
}

template <class T> void XStringT<T>::TrimRight(T chTarget)
{
    TrimRightIf([chTarget](const T* c, size_t k) { return k == 1 && *c == chTarget; });
}

template <class T> void XStringT<T>::TrimLeft(const T* pszTargets)
{
    if (SafeStrlen(pszTargets) == 0)
        return;
    // The set is copied because pszTargets may point into this very text, which the trim may
    // release or alter while the set is still in use. TrimRight does the same.
    const XStringT set(pszTargets);
    TrimLeftIf([&set](const T* c, size_t k) { return chars::SetHas(set.m_pchData, c, k); });
}

template <class T> void XStringT<T>::TrimRight(const T* pszTargets)
{
    if (SafeStrlen(pszTargets) == 0)
        return;
    const XStringT set(pszTargets);
    TrimRightIf([&set](const T* c, size_t k) { return chars::SetHas(set.m_pchData, c, k); });
}

template <class T> void XStringT<T>::SetAt(int nIndex, T ch)
{
    // Indexes outside the text are ignored, so the terminator cannot be overwritten. Storing a
    // zero inside the text leaves the recorded length as it was.
    if (nIndex < 0 || nIndex >= GetData()->nDataLength)
        return;
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

template <class T> void XStringT<T>::MakeUpper()
{
    CopyBeforeWrite();
    const size_t nLen = static_cast<size_t>(GetData()->nDataLength);
    for (size_t i = 0; i < nLen;)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        // Double-byte characters are stepped over whole, as changing a trail byte that looks like
        // a letter would turn them into other characters. MakeLower follows the same rule.
        if (k == 1)
            m_pchData[i] = chars::FoldUpper(m_pchData[i]);
        i += k;
    }
}

template <class T> void XStringT<T>::MakeLower()
{
    CopyBeforeWrite();
    const size_t nLen = static_cast<size_t>(GetData()->nDataLength);
    for (size_t i = 0; i < nLen;)
    {
        const size_t k = chars::CharLen(m_pchData + i, nLen - i);
        if (k == 1)
            m_pchData[i] = chars::FoldLower(m_pchData[i]);
        i += k;
    }
}

// ---- formatting and resources ----

template <class T> void XStringT<T>::FormatV(const T* pszFormat, va_list args)
{
    T local[512];
    std::basic_string<T> heap;
    int n = 0;
    // The text is complete before GetBuffer touches this string, so arguments may point into its
    // old contents. A malformed format leaves the string unchanged.
    const T* text = FormatToTemp(local, heap, n, pszFormat, args);
    if (!text)
        return;
    GetBuffer(n);
    if (IsSharedEmpty())
        return;
    CopyChars(m_pchData, text, static_cast<size_t>(n));
    m_pchData[n] = 0;
    // A formatted zero character ends the text.
    GetData()->nDataLength = SafeStrlen(m_pchData);
}

template <class T> void XStringT<T>::Format(const T* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

template <class T> void XStringT<T>::Format(unsigned nFormatID, ...)
{
    XStringT fmt;
    // An unknown identifier leaves fmt empty, so the result is an empty string. FormatMessageA
    // with an identifier differs: it returns without changing anything.
    fmt.LoadStringA(nFormatID);
    va_list args;
    va_start(args, nFormatID);
    FormatV(fmt.m_pchData, args);
    va_end(args);
}

template <class T> void XStringT<T>::AppendFormatV(const T* pszFormat, va_list args)
{
    T local[512];
    std::basic_string<T> heap;
    int n = 0;
    const T* text = FormatToTemp(local, heap, n, pszFormat, args);
    // The length is measured anew, so a formatted zero character ends what is appended.
    if (text)
        ConcatInPlace(SafeStrlen(text), text);
}

template <class T> void XStringT<T>::AppendFormat(const T* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

template <class T> void XStringT<T>::FormatMessageA(const T* pszFormat, ...)
{
    if (!pszFormat)
        return;
    std::basic_string<T> text;
    va_list args;
    va_start(args, pszFormat);
    const bool ok = detail::FormatMessageText(text, pszFormat, args);
    va_end(args);
    // The message is built in a separate text, so arguments may refer to this string, and a
    // failure leaves its contents in place.
    if (ok)
        AssignCopy(static_cast<int>(text.size()), text.c_str());
}

template <class T> void XStringT<T>::FormatMessageA(unsigned nFormatID, ...)
{
    XStringT fmt;
    if (!fmt.LoadStringA(nFormatID))
        return;
    std::basic_string<T> text;
    va_list args;
    va_start(args, nFormatID);
    const bool ok = detail::FormatMessageText(text, fmt.m_pchData, args);
    va_end(args);
    if (ok)
        AssignCopy(static_cast<int>(text.size()), text.c_str());
}

// A missing resource empties the string and returns false. A registered but empty text also
// returns false, so the result means "there is text" rather than "the number is known".
template <class T> bool XStringT<T>::LoadStringA(unsigned nID)
{
    qfx_singlebyte::XString text;
    if (!_qfxLookupStringRes(nID, text))
    {
        AssignCopy(0, nullptr);
        return false;
    }
    if constexpr (std::is_same_v<T, char>)
        *this = text;
    else
        *this = static_cast<const char*>(text);
    return GetLength() > 0;
}

// ---- buffer access ----

template <class T> T* XStringT<T>::GetBuffer()
{
    CopyBeforeWrite();
    return m_pchData;
}

// Gives a private buffer of at least the asked capacity and never cuts the text: asking for 2 on a
// shared string of length 5 allocates 5.
template <class T> T* XStringT<T>::GetBuffer(int nMinBufLength)
{
    if (nMinBufLength < 0)
        nMinBufLength = 0;
    XStringData* d = GetData();
    if (LoadRefs(d) > 1 || nMinBufLength > d->nAllocLength)
    {
        const int nOldLen = d->nDataLength;
        if (nMinBufLength < nOldLen)
            nMinBufLength = nOldLen;
        AllocBuffer(nMinBufLength);
        if (!IsSharedEmpty())
        {
            CopyChars(m_pchData, static_cast<T*>(d->data()), static_cast<size_t>(nOldLen) + 1);
            // AllocBuffer recorded the full capacity as the length, so the real text length has to
            // be put back.
            GetData()->nDataLength = nOldLen;
        }
        Release(d);
    }
    return m_pchData;
}

template <class T> void XStringT<T>::ReleaseBuffer(int nNewLength)
{
    CopyBeforeWrite();
    if (IsSharedEmpty())
        return;
    const int nAlloc = GetData()->nAllocLength;
    // A length of -1 means up to the first zero, searched no further than the capacity, so a
    // caller that filled the whole buffer without a terminator stays in bounds. Other negative
    // values become 0, and larger ones are cut to the capacity.
    if (nNewLength == -1)
    {
        int n = 0;
        while (n < nAlloc && m_pchData[n])
            ++n;
        nNewLength = n;
    }
    if (nNewLength < 0)
        nNewLength = 0;
    if (nNewLength > nAlloc)
        nNewLength = nAlloc;
    GetData()->nDataLength = nNewLength;
    m_pchData[nNewLength] = 0;
}

template <class T> T* XStringT<T>::GetBufferSetLength(int nNewLength)
{
    if (nNewLength < 0)
        nNewLength = 0;
    GetBuffer(nNewLength);
    if (!IsSharedEmpty())
    {
        // Only the length and terminator are set; when the text gets longer, the characters
        // between the old and the new end are undefined until the caller writes them.
        GetData()->nDataLength = nNewLength;
        m_pchData[nNewLength] = 0;
    }
    return m_pchData;
}

template <class T> void XStringT<T>::FreeExtra()
{
    XStringData* d = GetData();
    if (d->nDataLength < d->nAllocLength)
    {
        const int nLen = d->nDataLength;
        // Allocates exactly the text length. For length 0 this selects the shared empty buffer and
        // nothing is copied. The terminator need not be copied, as AllocBuffer has written it.
        AllocBuffer(nLen);
        CopyChars(m_pchData, static_cast<T*>(d->data()), static_cast<size_t>(nLen));
        Release(d);
    }
}

template <class T> T* XStringT<T>::LockBuffer()
{
    // GetBuffer(0) first separates the string from other sharers, so the count being replaced by
    // -1 belongs to this string alone. An empty string on the shared buffer cannot be locked and
    // is returned as it is.
    T* p = GetBuffer(0);
    if (!IsSharedEmpty())
        std::atomic_ref<int32_t>(GetData()->nRefs).store(-1, std::memory_order_release);
    return p;
}

template <class T> void XStringT<T>::UnlockBuffer()
{
    // Setting the count to 1 is right because assignment copies a locked buffer instead of sharing
    // it, leaving this string as its one owner.
    if (!IsSharedEmpty())
        std::atomic_ref<int32_t>(GetData()->nRefs).store(1, std::memory_order_release);
}

template <class T> void XStringT<T>::Empty()
{
    XStringData* d = GetData();
    if (d->nDataLength == 0)
        return;
    // A locked buffer stays in place, since its raw pointer may be in use, and is only cut to
    // length 0. Otherwise the reference is dropped and the string returns to the shared empty
    // buffer.
    if (LoadRefs(d) >= 0)
    {
        Release();
    }
    else
    {
        d->nDataLength = 0;
        m_pchData[0] = 0;
    }
}

// The member definitions are in this source file, so other files link against these two explicit
// instantiations.
template class XStringT<char>;
template class XStringT<char16_t>;
} // namespace qfx
