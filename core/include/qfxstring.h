#pragma once
// The system's string types: qfx_singlebyte::XString (GBK text in char) and
// qfx_unicode::XString (UTF-16 in char16_t), built from one template.
//
// An XString is one pointer to its zero-terminated text. In front of the text
// lies its XStringData header; the buffer is shared copy-on-write between
// strings and comes from the core library's string pool. A negative count
// locks a buffer to one string: copies of a locked string copy the text.
// Capacity is exact: no operation reserves spare room except GetBuffer with a
// minimum and GetBufferSetLength.
//
// Bad indexes and counts are clamped, never reported. When the pool cannot
// supply a buffer the operation throws std::bad_alloc and the string stays a
// valid string.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "orvanecore_api.h"

struct XStringData
{
    int32_t nRefs;        // 1 own, >1 shared (read-only), <0 locked
    int32_t nDataLength;  // characters in use, terminator not counted
    int32_t nAllocLength; // characters that fit, terminator not counted

    void* data() { return this + 1; }
};
static_assert(sizeof(XStringData) == 12, "the header is three 32-bit fields");

namespace qfx
{
template <class T> struct XStringOther;
template <> struct XStringOther<char>
{
    using type = char16_t;
};
template <> struct XStringOther<char16_t>
{
    using type = char;
};

template <class T> class ORVANECORE_API XStringT
{
public:
    using XCHAR = T;
    using YCHAR = typename XStringOther<T>::type; // the other character type

    // Made, copied, moved and dropped by the million: inline, with the
    // pool and the locked and empty cases out of line.
    XStringT() noexcept : m_pchData(EmptyText()) {}
    XStringT(const XStringT& src) : m_pchData(src.m_pchData)
    {
        XStringData* d = src.GetData();
        if (LoadRefs(d) >= 0)
            std::atomic_ref<int32_t>(d->nRefs).fetch_add(1, std::memory_order_relaxed);
        else
            CopyUnshared(src);
    }
    XStringT(XStringT&& src) noexcept : m_pchData(src.m_pchData) { src.m_pchData = EmptyText(); }
    // A pointer value below 0x10000 is a string-resource number.
    XStringT(const T* psz);
    XStringT(const YCHAR* psz);
    XStringT(const T* pch, int nLength);
    XStringT(const YCHAR* pch, int nLength);
    XStringT(const unsigned char* psz);
    ~XStringT() { Drop(GetData()); }

    XStringT& operator=(const XStringT& src);
    XStringT& operator=(XStringT&& src) noexcept
    {
        if (this != &src)
        {
            Drop(GetData());
            m_pchData = src.m_pchData;
            src.m_pchData = EmptyText();
        }
        return *this;
    }
    XStringT& operator=(const T* psz);
    XStringT& operator=(const YCHAR* psz);
    XStringT& operator=(T ch);

    operator const T*() const { return m_pchData; }
    int GetLength() const { return GetData()->nDataLength; }
    int GetAllocLength() const { return GetData()->nAllocLength; }
    bool IsEmpty() const { return GetData()->nDataLength == 0; }
    T GetAt(int nIndex) const { return m_pchData[nIndex]; }
    T operator[](int nIndex) const { return m_pchData[nIndex]; }
    // Out-of-range indexes are ignored.
    void SetAt(int nIndex, T ch);
    static int SafeStrlen(const T* psz);

    const XStringT& operator+=(const XStringT& src)
    {
        ConcatInPlace(src.GetData()->nDataLength, src.m_pchData);
        return *this;
    }
    const XStringT& operator+=(const T* psz)
    {
        // A literal's length is known where it is appended.
        if constexpr (sizeof(T) == 1)
            ConcatInPlace(psz ? static_cast<int>(__builtin_strlen(psz)) : 0, psz);
        else
            ConcatInPlace(SafeStrlen(psz), psz);
        return *this;
    }
    const XStringT& operator+=(T ch)
    {
        ConcatInPlace(1, &ch);
        return *this;
    }

    friend XStringT operator+(const XStringT& a, const XStringT& b)
    {
        XStringT s;
        s.ConcatCopy(a.GetData()->nDataLength, a.m_pchData, b.GetData()->nDataLength, b.m_pchData);
        return s;
    }
    friend XStringT operator+(const XStringT& a, const T* b)
    {
        XStringT s;
        s.ConcatCopy(a.GetData()->nDataLength, a.m_pchData, SafeStrlen(b), b);
        return s;
    }
    friend XStringT operator+(const T* a, const XStringT& b)
    {
        XStringT s;
        s.ConcatCopy(SafeStrlen(a), a, b.GetData()->nDataLength, b.m_pchData);
        return s;
    }
    friend XStringT operator+(const XStringT& a, T ch)
    {
        XStringT s;
        s.ConcatCopy(a.GetData()->nDataLength, a.m_pchData, 1, &ch);
        return s;
    }
    friend XStringT operator+(T ch, const XStringT& b)
    {
        XStringT s;
        s.ConcatCopy(1, &ch, b.GetData()->nDataLength, b.m_pchData);
        return s;
    }

    // Code-unit comparison up to the first zero, as strcmp: <0, 0, >0.
    int Compare(const T* psz) const;
    // ASCII letters fold; a double-byte GBK character compares exactly.
    int CompareNoCase(const T* psz) const;
    bool operator==(const T* psz) const { return Compare(psz) == 0; }
    bool operator!=(const T* psz) const { return Compare(psz) != 0; }
    bool operator==(const XStringT& s) const { return Compare(s.m_pchData) == 0; }
    bool operator!=(const XStringT& s) const { return Compare(s.m_pchData) != 0; }
    bool operator<(const XStringT& s) const { return Compare(s.m_pchData) < 0; }
    friend bool operator==(const T* a, const XStringT& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const T* a, const XStringT& b) { return b.Compare(a) != 0; }

    // Searching: character indexes, -1 when absent.
    int Find(T ch) const { return Find(ch, 0); }
    int Find(const T* pszSub) const { return Find(pszSub, 0); }
    int Find(T ch, int nStart) const;
    int Find(const T* pszSub, int nStart) const;
    int ReverseFind(T ch) const;
    int FindOneOf(const T* pszCharSet) const;
    XStringT SpanIncluding(const T* pszCharSet) const;
    XStringT SpanExcluding(const T* pszCharSet) const;

    // Extraction: new strings, clamped; a whole-string result shares.
    XStringT Left(int nCount) const;
    XStringT Right(int nCount) const;
    XStringT Mid(int nFirst) const;
    XStringT Mid(int nFirst, int nCount) const;

    // Editing: each makes the buffer unshared first.
    int Insert(int nIndex, T ch);
    int Insert(int nIndex, const T* psz);
    int Delete(int nIndex, int nCount = 1);
    int Replace(T chOld, T chNew);
    int Replace(const T* pszOld, const T* pszNew);
    int Remove(T ch);
    void TrimLeft();
    void TrimRight();
    void TrimLeft(T chTarget);
    void TrimRight(T chTarget);
    void TrimLeft(const T* pszTargets);
    void TrimRight(const T* pszTargets);
    // ASCII letters only; double-byte characters stay as they are.
    void MakeUpper();
    void MakeLower();

    // printf-style formatting through the core formatter (%I64d, %Iu, ...).
    void FormatV(const T* pszFormat, va_list args);
    void Format(const T* pszFormat, ...);
    void Format(unsigned nFormatID, ...);
    void AppendFormatV(const T* pszFormat, va_list args);
    void AppendFormat(const T* pszFormat, ...);
    // Message-formatter inserts %1 .. %99 (optionally %n!printf-spec!),
    // taken from the arguments; unchanged when the format is malformed.
    void FormatMessageA(const T* pszFormat, ...);
    void FormatMessageA(unsigned nFormatID, ...);
    // The program's string resource nID; false (and empty) when absent.
    bool LoadStringA(unsigned nID);

    // Buffer access.
    T* GetBuffer();
    T* GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);
    T* GetBufferSetLength(int nNewLength);
    void FreeExtra();
    // Locks the buffer to this string (copies of it copy the text).
    T* LockBuffer();
    void UnlockBuffer();
    void Empty();

protected:
    T* m_pchData;

    XStringData* GetData() const { return reinterpret_cast<XStringData*>(m_pchData) - 1; }
    // The text of the one shared empty buffer of the class.
    [[gnu::const]] static T* EmptyText() noexcept;
    static int32_t LoadRefs(XStringData* d) noexcept
    {
        return std::atomic_ref<int32_t>(d->nRefs).load(std::memory_order_acquire);
    }
    // The copy constructor's way with a buffer that is not shared: the empty
    // one, or a locked one whose text is copied.
    void CopyUnshared(const XStringT& src);
    // Release of a buffer, inline for the cases strings meet most: a count
    // of one is ours alone (no other string can take a reference
    // meanwhile, so no locked decrement is needed), and the shared empty
    // buffer, the one buffer without room, is never counted.
    static void Drop(XStringData* d)
    {
        if (LoadRefs(d) == 1)
            FreeData(d);
        else if (d->nAllocLength != 0)
            Release(d);
    }
    bool IsSharedEmpty() const;
    void Init();
    void AllocBuffer(int nLen);
    void Release();
    static void Release(XStringData* pData);
    [[gnu::noinline]] static void FreeData(XStringData* pData);
    void CopyBeforeWrite();
    void AllocBeforeWrite(int nLen);
    void AllocCopy(XStringT& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
    void AssignCopy(int nSrcLen, const T* pszSrcData);
    void ConcatCopy(int nSrc1Len, const T* pszSrc1Data, int nSrc2Len, const T* pszSrc2Data);
    void ConcatInPlace(int nSrcLen, const T* pszSrcData);
    // True when p points into this string's own buffer.
    bool Aliases(const T* p) const;
    int InsertChars(int nIndex, const T* pch, int nInsert);
    template <class Pred> void TrimLeftIf(Pred pred);
    template <class Pred> void TrimRightIf(Pred pred);
};

extern template class XStringT<char>;
extern template class XStringT<char16_t>;
} // namespace qfx

namespace qfx_singlebyte
{
using XString = qfx::XStringT<char>;
}
namespace qfx_unicode
{
using XString = qfx::XStringT<char16_t>;
}

// String resources by number. A Linux program carries no resource section,
// so the program registers its table at start-up; XString's resource forms
// and LoadStringA look here. Texts are GBK; the wide form converts them.
struct QFX_STRINGRES
{
    unsigned id;
    const char* text;
};
// Registers (or replaces) one text; a null text removes the entry.
ORVANECORE_API void _qfxRegisterStringRes(unsigned id, const char* text);
ORVANECORE_API void _qfxRegisterStringResTable(const QFX_STRINGRES* table, size_t count);
// Copies the text of id into out; false when there is none.
ORVANECORE_API bool _qfxLookupStringRes(unsigned id, qfx_singlebyte::XString& out);
