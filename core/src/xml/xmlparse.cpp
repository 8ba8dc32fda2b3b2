// XmlParse: the recursive-descent reader of the dialect. One pass over text
// held in memory; no step reads at or past the end position.
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "file_2_memory.h"
#include "qfxxmlfile.h"
#include "vres2memory.h"
#include "xmlchars.h"
#include "xmlnode_internal.h"

namespace qfx
{
using namespace xml;

// The names a document repeats (element and attribute names) share one
// buffer each: a small direct-mapped table. A text of up to 16 bytes is its
// own key (two words and its length), so a lookup is a multiply and a
// compare of words. A text is held from its second sighting on, so that
// unique texts (ids, most values of a small file) cost no shared count to
// take and drop; a held text is replaced when another one meets its slot
// twice in a row.
// The table lives in the parse's stack frame. A slot counts only once its
// bit is set, so nothing is cleared up front and only the slots a document
// filled are visited at the end: a small document fills few of them.
template <class T> struct XmlNameCacheT
{
    static constexpr size_t kSlots = 256;
    static constexpr size_t kLongest = 16 / sizeof(T);

    struct Key
    {
        uint64_t a, b;
        size_t bytes;
        bool operator==(const Key&) const = default;
    };
    struct Slot
    {
        Key key;        // of the held text
        uint32_t seen;  // hash of the last text met here and not held
        uint8_t used;   // name is made
        uint8_t primed; // seen is set
        alignas(XStringT<T>) unsigned char raw[sizeof(XStringT<T>)];
        XStringT<T>& name() { return *std::launder(reinterpret_cast<XStringT<T>*>(raw)); }
    };
    uint64_t valid[kSlots / 64] = {};
    Slot table[kSlots];

    XmlNameCacheT() {}
    XmlNameCacheT(const XmlNameCacheT&) = delete;
    XmlNameCacheT& operator=(const XmlNameCacheT&) = delete;
    ~XmlNameCacheT()
    {
        for (size_t w = 0; w < kSlots / 64; ++w)
            for (uint64_t bits = valid[w]; bits; bits &= bits - 1)
            {
                Slot& slot = table[w * 64 + size_t(std::countr_zero(bits))];
                if (slot.used)
                    slot.name().~XStringT<T>();
            }
    }

    // The key of 1 to 16 bytes, from loads that overlap inside the text
    // (never past it): given the length, no two texts share one.
    static Key KeyOf(const unsigned char* p, size_t bytes)
    {
        const auto load8 = [](const unsigned char* q)
        {
            uint64_t v;
            std::memcpy(&v, q, 8);
            return v;
        };
        const auto load4 = [](const unsigned char* q)
        {
            uint32_t v;
            std::memcpy(&v, q, 4);
            return uint64_t(v);
        };
        if (bytes >= 8)
            return Key{load8(p), load8(p + bytes - 8), bytes};
        if (bytes >= 4)
            return Key{load4(p) | load4(p + bytes - 4) << 32, 0, bytes};
        return Key{uint64_t(p[0]) | uint64_t(p[bytes / 2]) << 8 | uint64_t(p[bytes - 1]) << 16, 0, bytes};
    }

    // A text past kLongest is simply made.
    XStringT<T> Get(const T* p, size_t n)
    {
        if (n > kLongest || n == 0)
            return XStringT<T>(p, static_cast<int>(n));
        const Key key = KeyOf(reinterpret_cast<const unsigned char*>(p), n * sizeof(T));
        const uint64_t h = (key.a + key.bytes) * 0x9E3779B97F4A7C15ull ^ key.b * 0xC2B2AE3D27D4EB4Full;
        const size_t i = size_t(h >> 56);
        const uint32_t seen = uint32_t(h >> 16);
        Slot& slot = table[i];
        uint64_t& word = valid[i / 64];
        const uint64_t bit = uint64_t(1) << (i % 64);
        if (!(word & bit))
        {
            word |= bit;
            slot.used = 0;
            slot.seen = seen;
            slot.primed = 1;
            return XStringT<T>(p, static_cast<int>(n));
        }
        if (slot.used && slot.key == key)
            return slot.name();
        if (!slot.primed || slot.seen != seen)
        {
            slot.seen = seen;
            slot.primed = 1;
            return XStringT<T>(p, static_cast<int>(n));
        }
        slot.primed = 0;
        slot.key = key;
        if (slot.used)
            slot.name() = XStringT<T>(p, static_cast<int>(n));
        else
        {
            new (slot.raw) XStringT<T>(p, static_cast<int>(n));
            slot.used = 1;
        }
        return slot.name();
    }
};

namespace
{
constexpr size_t kCachedValue = 16;

template <class T> bool EntityAt(const T* p, const Entity& e)
{
    for (size_t i = 0; i < e.length; ++i)
        if (p[i] != T(static_cast<unsigned char>(e.name[i])))
            return false;
    return true;
}

// Entity-decodes [b, e), which holds an '&' or a zero; the result ends at
// the first zero character. Written straight into a buffer of the raw
// length.
template <class T> [[gnu::noinline]] XStringT<T> DecodeEntities(const T* b, const T* e)
{
    XStringT<T> s;
    T* const w0 = s.GetBuffer(static_cast<int>(e - b));
    T* w = w0;
    for (const T* p = b; p < e;)
    {
        const T c = *p;
        if (c == 0)
            break;
        if (c == T('&'))
        {
            const Entity* hit = nullptr;
            for (const Entity& en : kEntities)
            {
                if (size_t(e - p - 1) >= en.length && EntityAt(p + 1, en))
                {
                    hit = &en;
                    break;
                }
            }
            if (hit)
            {
                *w++ = T(static_cast<unsigned char>(hit->ch));
                p += 1 + hit->length;
                continue;
            }
        }
        *w++ = c;
        ++p;
    }
    s.ReleaseBuffer(static_cast<int>(w - w0));
    return s;
}

// The decoded text of [b, e). plain: the caller knows it holds no '&' and
// no zero. Short values without entities come from the name cache too:
// data files repeat their "0", "1" and kind words endlessly.
template <class T>
inline XStringT<T> Decoded(const T* b, const T* e, XmlNameCacheT<T>* names = nullptr, bool plain = false)
{
    if (b == e)
        return XStringT<T>();
    if (!plain)
    {
        const T* q = b;
        while (q < e && *q != T('&') && *q != 0)
            ++q;
        if (q != e)
            return DecodeEntities(b, e);
    }
    const size_t n = size_t(e - b);
    return names && n <= kCachedValue ? names->Get(b, n) : XStringT<T>(b, static_cast<int>(n));
}

template <class T> void Decode(XStringT<T>& out, const T* b, const T* e, XmlNameCacheT<T>* names = nullptr)
{
    out = Decoded(b, e, names);
}

template <class T> XStringT<T> Name(const T* b, const T* e, XmlNameCacheT<T>* names = nullptr)
{
    if (b == e)
        return XStringT<T>();
    if (names)
        return names->Get(b, size_t(e - b));
    return XStringT<T>(b, static_cast<int>(e - b));
}

// The closing quote c in [p, end), or end; plain is cleared when a '&' or
// a zero comes before it. Values are short: one table test a character.
template <class T> const T* FindQuote(const T* p, const T* end, T c, bool& plain)
{
    for (;; ++p)
    {
        while (p < end && !Is(*p, kValueStop))
            ++p;
        if (p >= end || *p == c)
            return p;
        if (*p == T('&') || *p == 0)
            break;
    }
    plain = false;
    if constexpr (sizeof(T) == 1)
    {
        const void* hit = std::memchr(p, c, size_t(end - p));
        return hit ? static_cast<const T*>(hit) : end;
    }
    while (p < end && *p != c)
        ++p;
    return p;
}

// A value at p: quoted (to the next same quote, anything in between) or a
// bare run of name characters that ends before the end. Sets the inner
// span and whether it holds no '&' and no zero (a run of name characters
// never does); returns the position after the value, null when there is
// none.
template <class T>
[[gnu::always_inline]] inline const T* ScanValue(const T* p, const T* end, const T*& vb, const T*& ve,
                                                 bool& plain)
{
    if (p >= end)
        return nullptr;
    plain = true;
    if (Is(*p, kQuote))
    {
        const T* close = FindQuote(p + 1, end, *p, plain);
        if (close >= end)
            return nullptr;
        vb = p + 1;
        ve = close;
        return close + 1;
    }
    if (Is(*p, kName))
    {
        const T* run = SkipName(p, end);
        if (run >= end)
            return nullptr;
        vb = p;
        ve = run;
        return run;
    }
    return nullptr;
}

template <class T> struct AttribSpan
{
    const T *nb, *ne, *vb, *ve;
    bool plain; // the value holds no '&' and no zero
};

// name = value at p; null when no attribute stands there.
template <class T>
[[gnu::always_inline]] inline const T* ScanAttrib(const T* p, const T* end, AttribSpan<T>& a)
{
    a.nb = p;
    a.ne = SkipName(p, end);
    if (a.ne == a.nb)
        return nullptr;
    p = SkipSpace(a.ne, end);
    if (p >= end || *p != T('='))
        return nullptr;
    p = SkipSpace(p + 1, end);
    if (p >= end)
        return nullptr;
    return ScanValue(p, end, a.vb, a.ve, a.plain);
}

template <class T> bool StartsWith(const T* p, const T* end, const char* s)
{
    for (; *s; ++s, ++p)
        if (p >= end || *p != T(*s))
            return false;
    return true;
}

template <class T> size_t Length(const T* p)
{
    size_t n = 0;
    while (p[n])
        ++n;
    return n;
}
} // namespace

template <class T> const T* XmlNodeT<T>::_parse_attribs(const T* p, const T* end)
{
    return ParseAttribs(p, end, nullptr);
}

template <class T> const T* XmlNodeT<T>::_parse_node(const T* p, const T* end, int depth)
{
    return ParseNode(p, end, depth, nullptr);
}

template <class T> const T* XmlNodeT<T>::_parse_node_or_name(const T* p, const T* end, int depth)
{
    return ParseContent(p, end, depth, nullptr);
}

template <class T> const T* XmlNodeT<T>::ParseAttribs(const T* p, const T* end, XmlNameCacheT<T>* names)
{
    for (;;)
    {
        AttribSpan<T> a;
        const T* q = ScanAttrib(p, end, a);
        if (!q)
            return p;
        // The strings are made straight into their place in the array.
        XStringT<T> name = Name(a.nb, a.ne, names);
        GrowForParse(m_attribs);
        m_attribs.emplace_back(std::move(name), Decoded(a.vb, a.ve, names, a.plain));
        p = SkipSpace(q, end);
        if (p >= end)
            return nullptr;
        if (*p == T(','))
        {
            p = SkipSpace(p + 1, end);
            if (p >= end)
                return nullptr;
        }
    }
}

template <class T>
const T* XmlNodeT<T>::ParseNode(const T* p, const T* end, int depth, XmlNameCacheT<T>* names)
{
    p = SkipSpace(p, end);
    if (p >= end)
        return end; // no element: only the root can be absent
    if (*p != T('<'))
        return nullptr;
    const bool comment = end - p > 4 && p[1] == T('!') && p[2] == T('-') && p[3] == T('-');
    p = SkipSpace(p + 1, end);
    const T* nameEnd = SkipName(p, end);
    m_name = Name(p, nameEnd, names);
    p = SkipSpace(nameEnd, end);
    if (p >= end)
        return nullptr;

    if (comment)
    {
        p = ParseAttribs(p, end, names);
        if (!p || end - p < 5 || !StartsWith(p, end, "/-->"))
            return nullptr;
        return p + 4;
    }

    if (*p == T('>'))
    {
        if (p + 1 >= end)
            return nullptr;
    }
    else
    {
        p = ParseAttribs(p, end, names);
        if (!p)
            return nullptr;
        if (*p == T('/'))
            return p + 1 < end && p[1] == T('>') ? p + 2 : nullptr;
        if (*p != T('>'))
            return nullptr;
    }

    p = ParseContent(p + 1, end, depth, names);
    if (!p)
        return nullptr;
    // The closing tag: no white space after "</", the same name exactly.
    p = SkipSpace(p, end);
    if (end - p < 3 || p[0] != T('<') || p[1] != T('/'))
        return nullptr;
    const T* close = p + 2;
    const T* closeEnd = SkipName(close, end);
    const size_t len = size_t(closeEnd - close);
    if (len != size_t(m_name.GetLength()) ||
        std::memcmp(close, static_cast<const T*>(m_name), len * sizeof(T)) != 0)
        return nullptr;
    p = SkipSpace(closeEnd, end);
    if (p >= end || *p != T('>'))
        return nullptr;
    return p + 1;
}

template <class T>
const T* XmlNodeT<T>::ParseContent(const T* p, const T* end, int depth, XmlNameCacheT<T>* names)
{
    for (;;)
    {
        p = SkipSpace(p, end);
        if (p >= end)
            return end;
        if (*p == T('<'))
        {
            if (p + 1 >= end)
                return nullptr;
            if (p[1] == T('/'))
                return p;
            if (depth + 1 >= XML_MAX_DEPTH)
                return nullptr;
            std::unique_ptr<XmlNodeT> child(new XmlNodeT());
            const T* q = child->ParseNode(p, end, depth + 1, names);
            if (!q)
                return nullptr;
            AppendParsedNode(child.release());
            p = q;
            continue;
        }
        // A text run replaces the value: the last run wins.
        const T* b = p;
        while (p < end && Is(*p, kText))
            ++p;
        const T* e = p;
        while (e > b && Is(e[-1], kSpace))
            --e;
        if (e == b)
            return nullptr; // '>' or NUL where text must start
        Decode(m_value, b, e, names);
    }
}

template <class T> XmlParseT<T>::XmlParseT() = default;

template <class T> XmlParseT<T>::~XmlParseT() = default;

template <class T> void XmlParseT<T>::Clear()
{
    Node::Clear();
    header.Clear();
}

template <class T> const T* XmlParseT<T>::_parse_header(const T* p, const T* end, int skip)
{
    p = SkipSpace(p, end);
    if (p >= end)
        return nullptr;
    if (*p != T('<'))
        return p;
    if (p + 1 >= end)
        return nullptr;
    if (p[1] != T('?'))
        return p;
    p = SkipSpace(p + 2, end);
    const T* nameEnd = SkipName(p, end);
    if (!skip)
        header.m_name = Name(p, nameEnd);
    p = SkipSpace(nameEnd, end);
    if (p >= end)
        return nullptr;
    for (;;)
    {
        AttribSpan<T> a;
        const T* q = ScanAttrib(p, end, a);
        if (!q)
            break;
        if (!skip)
        {
            XStringT<T> name = Name(a.nb, a.ne);
            header.AppendParsedAttrib(std::move(name),
                                      Decoded(a.vb, a.ve, static_cast<XmlNameCacheT<T>*>(nullptr), a.plain));
        }
        p = SkipSpace(q, end);
        if (p >= end)
            return nullptr;
    }
    return end - p >= 2 && p[0] == T('?') && p[1] == T('>') ? p + 2 : nullptr;
}

template <class T> const T* XmlParseT<T>::_parse_DTD(const T* p, const T* end)
{
    p = SkipSpace(p, end);
    if (p >= end)
        return nullptr;
    if (*p != T('<'))
        return p;
    if (p + 1 >= end)
        return nullptr;
    if (p[1] != T('!'))
        return p;
    p += 2;
    for (int i = 0; i < 3; ++i)
    {
        p = SkipSpace(p, end);
        const T* nameEnd = SkipName(p, end);
        if (nameEnd == p || nameEnd >= end)
            return nullptr;
        dtd[i] = Name(p, nameEnd);
        p = nameEnd;
    }
    p = SkipSpace(p, end);
    const T *vb, *ve;
    bool plain;
    const T* after = ScanValue(p, end, vb, ve, plain);
    if (!after)
        return nullptr;
    // One character off each end of the value as written, quoted or not.
    if (after - p >= 2)
        Decode(dtd[3], p + 1, after - 1);
    else
        dtd[3].Empty();
    p = SkipSpace(after, end);
    if (end - p < 2 || *p != T('>'))
        return nullptr;
    return p + 1;
}

template <class T> const T* XmlParseT<T>::Parse(const T* text, unsigned count)
{
    Clear();
    if (!text)
        return nullptr;
    const size_t n = count == 0xFFFFFFFFu ? Length(text) : size_t(count);
    // Strings hold int lengths.
    if (n > size_t(INT_MAX))
        return nullptr;
    const T* p = text;
    const T* const end = text + n;
    if constexpr (sizeof(T) == 2)
    {
        if (n >= 1 && *p == T(0xFFFE))
            return nullptr; // byte-swapped text
        if (n > 1 && *p == T(0xFEFF))
            ++p;
    }

    p = _parse_header(p, end, 0);
    if (!p)
        return nullptr;
    for (;;)
    {
        const T* q = _parse_header(p, end, 1);
        if (!q)
            return nullptr;
        if (q == p)
            break;
        p = q;
    }
    if (!header.m_attribs.empty())
    {
        p = _parse_DTD(p, end);
        if (!p)
            return nullptr;
    }
    XmlNameCacheT<T> names;
    return this->ParseNode(p, end, 0, &names);
}

template <class T> int XmlParseT<T>::ParseFromFile(VRes2Memory* res)
{
    if (!res)
        return 0;
    const uint32_t bytes = res->Length();
    const void* data = res->Ptr();
    if (!data)
        return 0;
    const uint32_t count = bytes / sizeof(T);
    const T* r = nullptr;
    if (count <= uint32_t(INT_MAX))
    {
        if (reinterpret_cast<uintptr_t>(data) % alignof(T) == 0)
        {
            r = Parse(static_cast<const T*>(data), count);
        }
        else
        {
            // A window at an odd offset of a resource: read a copy.
            std::vector<T> copy(count);
            std::memcpy(copy.data(), data, size_t(count) * sizeof(T));
            r = Parse(copy.data(), count);
        }
    }
    res->Free();
    return r ? 1 : 0;
}

template <class T> int XmlParseT<T>::ParseFromFile(const char* fileName)
{
    auto* file = new VFile2Memory();
    int r = 0;
    if (fileName && file->Create(fileName, 0))
        r = ParseFromFile(static_cast<VRes2Memory*>(file));
    file->Release();
    return r;
}

template <class T> int XmlParseT<T>::ParseFromFile(const char16_t* fileName)
{
    if (!fileName)
        return 0;
    const XStringT<char> name(fileName);
    return ParseFromFile(static_cast<const char*>(name));
}

#define QFX_XML_PARSE_STEPS(T)                                                                               \
    template const T* XmlNodeT<T>::_parse_attribs(const T*, const T*);                                       \
    template const T* XmlNodeT<T>::_parse_node(const T*, const T*, int);                                     \
    template const T* XmlNodeT<T>::_parse_node_or_name(const T*, const T*, int);                             \
    template const T* XmlNodeT<T>::ParseAttribs(const T*, const T*, XmlNameCacheT<T>*);                      \
    template const T* XmlNodeT<T>::ParseNode(const T*, const T*, int, XmlNameCacheT<T>*);                    \
    template const T* XmlNodeT<T>::ParseContent(const T*, const T*, int, XmlNameCacheT<T>*);
QFX_XML_PARSE_STEPS(char)
QFX_XML_PARSE_STEPS(char16_t)
#undef QFX_XML_PARSE_STEPS

template class XmlParseT<char>;
template class XmlParseT<char16_t>;
} // namespace qfx
