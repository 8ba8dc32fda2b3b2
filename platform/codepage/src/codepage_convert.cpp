// Conversions between GBK (code page 936), UTF-16 and UTF-8.
//
// GBK goes through iconv's "CP936" table, which maps 0x80 to the euro sign as
// the system's code page does. UTF-8 and UTF-16 are converted here directly so
// that the replacement rules are ours and not the C library's.
#include "codepage.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace codepage
{
namespace
{
constexpr char16_t kReplacement16 = 0xFFFD;
constexpr char kReplacementGbk = '?';

bool IsGbkTrailByte(unsigned char c)
{
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// One iconv descriptor per direction and thread: a descriptor carries shift
// state and must not be shared between threads.
class IconvHandle
{
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get()
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return m_cd;
    }

private:
    iconv_t m_cd;
};

IconvHandle& GbkToUtf16Handle()
{
    thread_local IconvHandle h("UTF-16LE", "CP936");
    return h;
}

IconvHandle& Utf16ToGbkHandle()
{
    thread_local IconvHandle h("CP936", "UTF-16LE");
    return h;
}

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
} // namespace

std::u16string GbkToUtf16(std::string_view gbk)
{
    std::u16string out;
    out.reserve(gbk.size());
    IconvHandle& h = GbkToUtf16Handle();
    if (!h.valid())
    {
        // No table: ASCII passes, everything else is replaced character-wise.
        for (size_t i = 0; i < gbk.size(); ++i)
        {
            unsigned char c = static_cast<unsigned char>(gbk[i]);
            if (c < 0x80)
                out.push_back(c);
            else
            {
                if (IsDBCSLeadByte(c) && i + 1 < gbk.size() && IsGbkTrailByte(gbk[i + 1]))
                    ++i;
                out.push_back(kReplacement16);
            }
        }
        return out;
    }

    iconv_t cd = h.get();
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char16_t chunk[256];
    while (inLeft > 0)
    {
        char* outp = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof(chunk);
        size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
        out.append(chunk, (sizeof(chunk) - outLeft) / sizeof(char16_t));
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // An unmapped or malformed character: one replacement. A lead byte
        // takes a well-formed trail byte with it; anything else (ASCII above
        // all) is left for the next round.
        unsigned char c = static_cast<unsigned char>(*in);
        size_t skip = 1;
        if (IsDBCSLeadByte(c) && inLeft > 1 && IsGbkTrailByte(static_cast<unsigned char>(in[1])))
            skip = 2;
        out.push_back(kReplacement16);
        in += skip;
        inLeft -= skip;
        cd = h.get();
    }
    return out;
}

std::string Utf16ToGbk(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    IconvHandle& h = Utf16ToGbkHandle();
    if (!h.valid())
    {
        for (size_t i = 0; i < text.size(); ++i)
        {
            char16_t c = text[i];
            if (c < 0x80)
                out.push_back(static_cast<char>(c));
            else
            {
                if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
                    ++i;
                out.push_back(kReplacementGbk);
            }
        }
        return out;
    }

    iconv_t cd = h.get();
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    char chunk[512];
    while (inLeft > 0)
    {
        char* outp = chunk;
        size_t outLeft = sizeof(chunk);
        size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
        out.append(chunk, sizeof(chunk) - outLeft);
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // Unmappable, a lone surrogate, or a pair cut at the end: one '?' per
        // character, a surrogate pair counting as one.
        char16_t c;
        std::memcpy(&c, in, sizeof(c));
        size_t skip = sizeof(char16_t);
        if (IsHighSurrogate(c) && inLeft >= 2 * sizeof(char16_t))
        {
            char16_t next;
            std::memcpy(&next, in + sizeof(char16_t), sizeof(next));
            if (IsLowSurrogate(next))
                skip = 2 * sizeof(char16_t);
        }
        out.push_back(kReplacementGbk);
        in += skip;
        inLeft -= skip;
        cd = h.get();
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    size_t i = 0;
    auto byteAt = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
    while (i < n)
    {
        unsigned char c = byteAt(i);
        if (c < 0x80)
        {
            out.push_back(c);
            ++i;
            continue;
        }
        // Decode one sequence; a malformed one gives one replacement for its
        // longest valid prefix (at least one byte).
        size_t len = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
        {
            len = 2;
            cp = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            len = 3;
            cp = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            len = 4;
            cp = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        else
        {
            out.push_back(kReplacement16);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len; ++k)
        {
            if (i + k >= n)
                break;
            unsigned char t = byteAt(i + k);
            if (t < lo || t > hi)
                break;
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (k < len)
        {
            out.push_back(kReplacement16);
            i += k;
            continue;
        }
        i += len;
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(cp));
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t cp = text[i];
        if (IsHighSurrogate(text[i]))
        {
            if (i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            else
                cp = kReplacement16;
        }
        else if (IsLowSurrogate(text[i]))
            cp = kReplacement16;

        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string GbkToUtf8(std::string_view gbk)
{
    return Utf16ToUtf8(GbkToUtf16(gbk));
}

std::string Utf8ToGbk(std::string_view utf8)
{
    return Utf16ToGbk(Utf8ToUtf16(utf8));
}
} // namespace codepage

namespace codepage
{
namespace
{
bool IsAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Converts all of in with a fresh descriptor state; false on any character
// the table refuses (iconv stops there with EILSEQ or EINVAL).
bool ConvertWhole(IconvHandle& h, std::string_view in, std::string& out)
{
    out.clear();
    if (!h.valid())
        return false;
    iconv_t cd = h.get();
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char chunk[512];
    while (left > 0)
    {
        char* dst = chunk;
        size_t room = sizeof(chunk);
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(chunk, sizeof(chunk) - room);
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno != E2BIG)
        {
            out.clear();
            return false;
        }
    }
    // Stateful encodings would flush here; neither side has shift state.
    return true;
}

IconvHandle& GbkToUtf8Handle()
{
    thread_local IconvHandle h("UTF-8", "CP936");
    return h;
}

IconvHandle& Utf8ToGbkHandle()
{
    thread_local IconvHandle h("CP936", "UTF-8");
    return h;
}
} // namespace

bool IsValidUtf8(std::string_view text)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        else
            return false;
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k)
        {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if (t < lo || t > hi)
                return false;
            lo = 0x80;
            hi = 0xBF;
        }
        i += len;
    }
    return true;
}

bool IsValidGbk(std::string_view text)
{
    std::string ignored;
    return IsAscii(text) || ConvertWhole(GbkToUtf8Handle(), text, ignored);
}

bool GbkToUtf8Strict(std::string_view gbk, std::string& out)
{
    if (IsAscii(gbk))
    {
        out.assign(gbk);
        return true;
    }
    return ConvertWhole(GbkToUtf8Handle(), gbk, out);
}

bool Utf8ToGbkStrict(std::string_view utf8, std::string& out)
{
    if (IsAscii(utf8))
    {
        out.assign(utf8);
        return true;
    }
    if (!IsValidUtf8(utf8) || !ConvertWhole(Utf8ToGbkHandle(), utf8, out))
    {
        out.clear();
        return false;
    }
    // Several characters can share one GBK form; only the one that comes
    // back as itself can be asked for again by its GBK name.
    std::string back;
    if (!ConvertWhole(GbkToUtf8Handle(), out, back) || back != utf8)
    {
        out.clear();
        return false;
    }
    return true;
}
namespace
{
// The UTF-8 form of every two-byte GBK character met so far, shared by all
// threads: the mapping is fixed, so a race writes the same value twice.
// An entry holds the form's length in its top byte and up to three bytes
// below; 0 is not yet known, kUnclean a pair the table does not map cleanly.
constexpr uint32_t kUnclean = 1;
constexpr size_t kTrails = 0xFE - 0x40 + 1;
std::atomic<uint32_t> g_pairForms[(0xFE - 0x81 + 1) * kTrails];

uint32_t PairForm(unsigned char lead, unsigned char trail)
{
    std::atomic<uint32_t>& slot = g_pairForms[size_t(lead - 0x81) * kTrails + (trail - 0x40)];
    uint32_t form = slot.load(std::memory_order_relaxed);
    if (form != 0)
        return form;
    // Kept only when the strict table and the general conversion agree:
    // then a line of such pairs converts to the concatenation of theirs.
    const char pair[2] = {char(lead), char(trail)};
    std::string strict;
    const std::string general = GbkToUtf8(std::string_view(pair, 2));
    form = kUnclean;
    if (GbkToUtf8Strict(std::string_view(pair, 2), strict) && strict == general && !general.empty() &&
        general.size() <= 3)
    {
        form = uint32_t(general.size()) << 24;
        for (size_t i = 0; i < general.size(); ++i)
            form |= uint32_t(static_cast<unsigned char>(general[i])) << (8 * i);
    }
    slot.store(form, std::memory_order_relaxed);
    return form;
}

// GBK to UTF-8 from the pair forms, without iconv, in one pass into out's
// storage; false (out undefined) for a line with a byte or pair that must go
// the general way.
bool GbkToUtf8ByPairs(std::string_view gbk, std::string& out)
{
    const size_t n = gbk.size();
    // A pair of two bytes gives at most three; the three bytes of a form are
    // stored whole, so three more keep the last store inside.
    out.resize(n + n / 2 + 3);
    char* to = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
    size_t i = 0;
    while (i < n)
    {
        const unsigned char c = in[i];
        if (c < 0x80)
        {
            // A run of ASCII goes across as it is.
            size_t end = i + 1;
            while (end < n && in[end] < 0x80)
                ++end;
            std::memcpy(to, in + i, end - i);
            to += end - i;
            i = end;
            continue;
        }
        if (!IsDBCSLeadByte(c) || i + 1 >= n || !IsGbkTrailByte(in[i + 1]))
            return false;
        const uint32_t form = PairForm(c, in[i + 1]);
        if (form == kUnclean)
            return false;
        to[0] = char(form & 0xFF);
        to[1] = char((form >> 8) & 0xFF);
        to[2] = char((form >> 16) & 0xFF);
        to += form >> 24;
        i += 2;
    }
    out.resize(size_t(to - out.data()));
    return true;
}
} // namespace

std::string GbkToTerminal(std::string_view gbk)
{
    std::string out;
    GbkToTerminal(gbk, out);
    return out;
}

bool IsTerminalPlain(std::string_view gbk)
{
    const char* s = gbk.data();
    const size_t n = gbk.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time: a byte with its high bit or equal to '\r'
    // sets its mark. The last block overlaps the one before, so no byte is
    // left over.
    if (n >= 16)
    {
        const __m128i cr = _mm_set1_epi8('\r');
        const auto marked = [cr](const char* at)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, cr))) != 0;
        };
        for (size_t i = 0; i + 16 < n; i += 16)
            if (marked(s + i))
                return false;
        return !marked(s + n - 16);
    }
#endif
    // Eight bytes at a time: any byte with its high bit, or equal to '\r'
    // (a zero byte of the word xor "\r\r\r...").
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kCr = kOnes * '\r';
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, s + i, sizeof word);
        const uint64_t cr = word ^ kCr;
        if ((word & kHigh) || ((cr - kOnes) & ~cr & kHigh))
            return false;
    }
    for (; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0x80) || s[i] == '\r')
            return false;
    return true;
}

void GbkToTerminal(std::string_view gbk, std::string& out)
{
    if (IsTerminalPlain(gbk))
    {
        out.assign(gbk.data(), gbk.size());
        return;
    }
    // Most trace lines are ASCII, which GBK and UTF-8 write alike; most of
    // the others hold a few characters met before.
    if (!GbkToUtf8ByPairs(gbk, out))
        out = GbkToUtf8(gbk);
    if (out.find('\r') == std::string::npos)
        return;
    size_t to = 0;
    for (size_t from = 0; from < out.size(); ++from)
    {
        if (out[from] == '\r' && from + 1 < out.size() && out[from + 1] == '\n')
            continue;
        out[to++] = out[from];
    }
    out.resize(to);
}
} // namespace codepage
