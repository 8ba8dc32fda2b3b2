// The printf front-end: Windows C runtime forms, narrow (GBK) and wide
// (UTF-16) output, counting pass and truncation.
#include "qfxformat.h"
#include "qfxformatplain.h"

#include "codepage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Formats through every entry point and checks that they agree: the counting
// pass gives the exact length the full buffer receives.
std::string Fmt(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int counted = _qfxVFormatA(nullptr, 0, fmt, copy);
    va_end(copy);
    EXPECT_GE(counted, 0) << fmt;
    std::string buf(counted < 0 ? 1 : static_cast<size_t>(counted) + 1, '\x7F');
    va_copy(copy, args);
    const int written = _qfxVFormatA(buf.data(), buf.size(), fmt, copy);
    va_end(copy);
    EXPECT_EQ(written, counted) << fmt;
    EXPECT_EQ(buf.back(), '\0') << fmt;
    buf.pop_back();
    EXPECT_EQ(_qfxVFormatStringA(fmt, args), buf) << fmt;
    va_end(args);
    return buf;
}

std::u16string FmtW(const char16_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int counted = _qfxVFormatW(nullptr, 0, fmt, copy);
    va_end(copy);
    EXPECT_GE(counted, 0);
    std::u16string buf(counted < 0 ? 1 : static_cast<size_t>(counted) + 1, u'\x7F');
    va_copy(copy, args);
    const int written = _qfxVFormatW(buf.data(), buf.size(), fmt, copy);
    va_end(copy);
    EXPECT_EQ(written, counted);
    EXPECT_EQ(buf.back(), u'\0');
    buf.pop_back();
    EXPECT_EQ(_qfxVFormatStringW(fmt, args), buf);
    va_end(args);
    return buf;
}

struct NarrowCase
{
    std::string got;
    std::string want;
};

TEST(Format, Integers)
{
    const NarrowCase cases[] = {
        {Fmt("%d|%i|%u", 42, -42, 7u), "42|-42|7"},
        {Fmt("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42), "   42|42   |-0042|+42| 42"},
        {Fmt("%.3d|%.0d|%5.0d|%08.3d", 7, 0, 0, 7), "007||     |     007"},
        {Fmt("%x|%X|%#x|%#X|%o|%#o|%#x|%#o", 255, 255, 255, 255, 8, 8, 0, 0), "ff|FF|0xff|0XFF|10|010|0|0"},
        {Fmt("%u", -1), "4294967295"},
        {Fmt("%hd|%hu|%hhd|%hhu", 70000, 70000, 200, 300), "4464|4464|-56|44"},
        {Fmt("%ld|%lu", LONG_MIN, ULONG_MAX), "-9223372036854775808|18446744073709551615"},
        {Fmt("%lld|%llx", LLONG_MIN, 0x123456789abcdefULL), "-9223372036854775808|123456789abcdef"},
        {Fmt("%jd|%zu|%td", INTMAX_MIN, SIZE_MAX, static_cast<ptrdiff_t>(-3)),
         "-9223372036854775808|18446744073709551615|-3"},
        {Fmt("%*d|%-*d|%*d|%.*d|%.*d", 6, 42, 4, 1, -4, 7, 3, 5, -1, 5), "    42|1   |7   |005|5"},
    };
    for (const NarrowCase& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// The plain %d, %i, %u and %s take a shorter path than the forms with flags,
// width, precision or length: byte for byte what the C library gives, over
// the values where digits and signs change, narrow and wide, whole and cut.
TEST(Format, PlainFormsMatchTheCLibrary)
{
    const int ints[] = {0,    1,     -1,     9,         10,         -10,     99,      100,
                        -100, 12345, -54321, 999999999, 1000000000, INT_MAX, INT_MIN, INT_MIN + 1};
    for (int v : ints)
    {
        char want[64];
        std::snprintf(want, sizeof want, "[%d|%i|%u]", v, v, static_cast<unsigned>(v));
        EXPECT_EQ(Fmt("[%d|%i|%u]", v, v, static_cast<unsigned>(v)), want) << v;
        std::u16string wide;
        for (const char* c = want; *c; ++c)
            wide.push_back(static_cast<char16_t>(*c));
        EXPECT_EQ(FmtW(u"[%d|%i|%u]", v, v, static_cast<unsigned>(v)), wide) << v;
        // A plain conversion beside one with flags reads its own argument.
        std::snprintf(want, sizeof want, "%d%+d%05u%d", v, v, 7u, v / 2);
        EXPECT_EQ(Fmt("%d%+d%05u%d", v, v, 7u, v / 2), want) << v;
    }
    const unsigned uints[] = {0u, 1u, 4294967295u, 2147483648u, 4000000000u};
    for (unsigned v : uints)
    {
        char want[32];
        std::snprintf(want, sizeof want, "%u", v);
        EXPECT_EQ(Fmt("%u", v), want) << v;
    }
    const char* nullText = nullptr;
    const NarrowCase strings[] = {
        {Fmt("%s|%s|%s", "", "abc", nullText), "|abc|(null)"},
        {Fmt("%s=%d", "\xD6\xD0\xCE\xC4", -3), "\xD6\xD0\xCE\xC4=-3"},
        {Fmt("%s%s", "\xA1\xBE%d", "%s"), "\xA1\xBE%d%s"}, // an argument's '%' is text
    };
    for (const NarrowCase& c : strings)
        EXPECT_EQ(c.got, c.want);
    // A short buffer cuts a plain argument as it cuts any other, never
    // inside a double-byte character, and still counts the whole length.
    char small[6];
    EXPECT_EQ(_qfxFormatA(small, sizeof small, "%d", -123456789), 10);
    EXPECT_STREQ(small, "-1234");
    EXPECT_EQ(_qfxFormatA(small, sizeof small, "ab%s", "c\xD6\xD0x"), 6);
    EXPECT_STREQ(small, "abc\xD6\xD0");
    EXPECT_EQ(_qfxFormatA(small, 5, "ab%s", "c\xD6\xD0x"), 6);
    EXPECT_STREQ(small, "abc");
}

// Plain formats are written straight into a buffer with room for them: for
// every buffer size, from none to more than enough, with strings that fit
// and strings that do not, the text, the count and the bytes past the
// terminator are what the C library's formatter gives and leaves.
TEST(Format, PlainFormatsMatchTheCLibraryAtEveryBufferSize)
{
    // Each takes an int, an unsigned and two strings, in that order.
    const char* const formats[] = {
        "Weapon_P_Effect::CreateParticleFromInfo index %d , i %u , strOffsetIni %s , strComIni %s\n",
        "%d%u%s%s",
        "%i|%u|%s|%s|",
        "[%d]%u%s-%s",
    };
    const int ints[] = {0, -1, 7, INT_MIN, INT_MAX};
    const unsigned uints[] = {0u, 10u, 4294967295u};
    const std::string longText(120, 'q');
    const char* const strings[] = {"", "b6.5.ini", longText.c_str(), nullptr};
    char want[512];
    char got[512];
    for (const char* fmt : formats)
        for (int d : ints)
            for (unsigned u : uints)
                for (const char* s1 : strings)
                    for (const char* s2 : strings)
                    {
                        const int full = std::snprintf(nullptr, 0, fmt, d, u, s1, s2);
                        ASSERT_LT(full + 2, static_cast<int>(sizeof want));
                        for (size_t size = 0; size <= static_cast<size_t>(full) + 2; ++size)
                        {
                            std::memset(want, '#', sizeof want);
                            std::memset(got, '#', sizeof got);
                            const int n = std::snprintf(size ? want : nullptr, size, fmt, d, u, s1, s2);
                            ASSERT_EQ(_qfxFormatA(size ? got : nullptr, size, fmt, d, u, s1, s2), n)
                                << fmt << " " << size;
                            ASSERT_EQ(std::memcmp(got, want, sizeof want), 0)
                                << fmt << " " << d << " " << u << " " << size << " [" << got << "]";
                        }
                    }
}

int FmtPlain(char* buf, size_t size, int* plain, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = _qfxVFormatPlainA(buf, size, fmt, args, plain);
    va_end(args);
    return n;
}

// _qfxVFormatPlainA formats exactly as _qfxVFormatA at every buffer size,
// and says a text is plain terminal text (ASCII without '\r') only when it
// is; with room to spare, a format of plain conversions always says which
// it is. Strings carry a high byte or a return at every place of
// every short length, and lengths past the short checks.
TEST(Format, TheTraceFormSaysPlainOnlyOfPlainText)
{
    auto check = [](const char* fmt, const char* s1, const char* s2, bool plainConversions)
    {
        const int full = _qfxFormatA(nullptr, 0, fmt, 7, s1, s2);
        ASSERT_GE(full, 0) << fmt;
        std::vector<char> want(size_t(full) + 8), got(size_t(full) + 8);
        for (size_t size = 0; size <= size_t(full) + 2; ++size)
        {
            std::fill(want.begin(), want.end(), '#');
            std::fill(got.begin(), got.end(), '#');
            const int n = _qfxFormatA(size ? want.data() : nullptr, size, fmt, 7, s1, s2);
            int plain = -1;
            ASSERT_EQ(FmtPlain(size ? got.data() : nullptr, size, &plain, fmt, 7, s1, s2), n)
                << fmt << " " << size;
            ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0) << fmt << " " << size;
            ASSERT_TRUE(plain == 0 || plain == 1) << fmt;
            std::string whole(size_t(full), '\0');
            _qfxFormatA(whole.data(), whole.size() + 1, fmt, 7, s1, s2);
            const bool isPlain = codepage::IsTerminalPlain(whole);
            if (plain == 1)
                ASSERT_TRUE(isPlain && size > size_t(full)) << fmt << " [" << whole << "] " << size;
        }
        // With room to spare (the trace service's buffers), it is known.
        if (plainConversions)
        {
            std::vector<char> roomy(size_t(full) + 64);
            int plain = -1;
            ASSERT_EQ(FmtPlain(roomy.data(), roomy.size(), &plain, fmt, 7, s1, s2), full);
            ASSERT_EQ(plain == 1, codepage::IsTerminalPlain(std::string_view(roomy.data(), size_t(full))))
                << fmt << " [" << roomy.data() << "]";
        }
    };
    const char* const formats[] = {
        "index %d , strOffsetIni %s , strComIni %s\n",
        "%d%s%s",
        "\xCE\xE4\xC6\xF7[%d] %s%s\n",
        "ret\r%d%s%s",
    };
    std::vector<std::string> strings = {"", "b6.5.ini", std::string(40, 'p'), std::string(300, 'q')};
    for (size_t length = 1; length <= 20; ++length)
        for (size_t at = 0; at < length; ++at)
            for (char bad : {'\r', '\xD6', '\x80'})
            {
                std::string s(length, 'a');
                s[at] = bad;
                strings.push_back(s);
            }
    for (const char* fmt : formats)
        for (size_t i = 0; i < strings.size(); ++i)
        {
            check(fmt, strings[i].c_str(), strings[(i * 7 + 1) % strings.size()].c_str(), true);
            check(fmt, "plain", strings[i].c_str(), true);
        }
    // Forms past the plain ones may or may not be worked out, but are never
    // called plain when they are not.
    check("%d %5s|%-3s\n", "\xD6\xD0", "x", false);
    check("%x%s%s", "a", "\r", false);
    check("%d%s%s", nullptr, "b", true);
}

// A format is taken apart once and its parts kept by address: a format
// rewritten in place, formats of every length and more formats than are
// kept give what they say now.
TEST(Format, FormatsKeptByAddressFollowTheirText)
{
    char fmt[400];
    const struct
    {
        const char* text;
        std::string want;
    } rewrites[] = {
        {"a%db", "a7b"}, {"a%sb", "a(null)b"}, {"a%5db", "a    7b"},      {"a%ub", "a7b"},
        {"a%d", "a7"},   {"%d%%", "7%"},       {"\x81%d|%d", "\x81%d|7"},
    };
    for (const auto& r : rewrites)
    {
        std::strcpy(fmt, r.text);
        if (std::strchr(r.text, 's'))
            EXPECT_EQ(Fmt(fmt, static_cast<const char*>(nullptr)), r.want) << r.text;
        else
            EXPECT_EQ(Fmt(fmt, 7), r.want) << r.text;
    }
    // Longer than what is kept, and more conversions than are kept.
    const std::string longText(300, 'x');
    std::snprintf(fmt, sizeof fmt, "%s%%d", longText.c_str());
    EXPECT_EQ(Fmt(fmt, -5), longText + "-5");
    std::string many, manyWant;
    for (int i = 0; i < 40; ++i)
    {
        many += "%d,";
        manyWant += std::to_string(i % 3) + ",";
    }
    EXPECT_EQ(Fmt(many.c_str(), 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
                  2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0),
              manyWant);
    // More formats in turn than there is room for, each twice.
    std::vector<std::string> formats;
    for (int i = 0; i < 64; ++i)
        formats.push_back("f" + std::to_string(i) + "=%d|%s");
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < formats.size(); ++i)
            ASSERT_EQ(Fmt(formats[i].c_str(), int(i) - 3, "v"),
                      "f" + std::to_string(i) + "=" + std::to_string(int(i) - 3) + "|v");
}

// Each thread keeps the formats it met on its own; a thread that ends gives
// them back (the leak check of the sanitizer build sees any it kept), and a
// format written from a thread-local object's destructor after that still
// comes out whole.
TEST(Format, ThreadsKeepTheirFormatsAndGiveThemBackWhenTheyEnd)
{
    struct LastWords
    {
        std::string* out = nullptr;
        ~LastWords()
        {
            if (out)
                *out = Fmt("bye %d from %s", 42, "thread");
        }
    };
    constexpr int kThreads = 6;
    std::vector<std::string> last(kThreads);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t, &last, &wrong]
            {
                // Made before the thread's first format, so destroyed after
                // the thread's kept formats.
                thread_local LastWords words;
                words.out = &last[size_t(t)];
                const std::string own = "t" + std::to_string(t) + "=%d|%s";
                for (int i = 0; i < 200; ++i)
                    if (Fmt(own.c_str(), i, "x") != "t" + std::to_string(t) + "=" + std::to_string(i) + "|x")
                        ++wrong[size_t(t)];
            });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
        EXPECT_EQ(last[size_t(t)], "bye 42 from thread") << "thread " << t;
    }
}

TEST(Format, WindowsLengthPrefixes)
{
    const NarrowCase cases[] = {
        {Fmt("%I64d", INT64_MIN), "-9223372036854775808"},
        {Fmt("%I64u", UINT64_MAX), "18446744073709551615"},
        {Fmt("%I64i|%I64x|%I64X", INT64_C(-1), UINT64_C(0xDEADBEEFCAFE), UINT64_C(0xDEADBEEFCAFE)),
         "-1|deadbeefcafe|DEADBEEFCAFE"},
        {Fmt("%I32d|%I32u", INT_MIN, UINT_MAX), "-2147483648|4294967295"},
        // %I is pointer-sized: 64 bits here.
        {Fmt("%Id|%Iu", static_cast<intptr_t>(-(INT64_C(1) << 40)), static_cast<size_t>(1) << 40),
         "-1099511627776|1099511627776"},
        {Fmt("%Ix", SIZE_MAX), "ffffffffffffffff"},
        {Fmt("%p", reinterpret_cast<void*>(0x12AB)), "00000000000012AB"},
        {Fmt("[%20p]", static_cast<void*>(nullptr)), "[    0000000000000000]"},
        {Fmt("%s=%I64d", "id", INT64_C(9876543210)), "id=9876543210"},
    };
    for (const NarrowCase& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, NarrowStringsAndCharacters)
{
    const char* nullText = nullptr;
    const char16_t* nullWide = nullptr;
    const NarrowCase cases[] = {
        {Fmt("[%s][%6s][%-6s]", "abc", "abc", "abc"), "[abc][   abc][abc   ]"},
        {Fmt("[%.2s][%.0s][%.10s]", "abcdef", "abc", "abc"), "[ab][][abc]"},
        {Fmt("%s", nullText), "(null)"},
        {Fmt("%ls", nullWide), "(null)"},
        {Fmt("中文%d", 5), "中文5"},
        // A precision never ends inside a double-byte character.
        {Fmt("[%.1s][%.3s][%.4s]", "中文", "中文", "中文"), "[][中][中文]"},
        // Wide arguments convert to GBK.
        {Fmt("%ls|%S|%ws|%hs", u"中文", u"abc", u"x\u20AC", "n"), "中文|abc|x\x80|n"},
        {Fmt("[%.3ls]", u"中文"), "[中]"},
        {Fmt("[%c][%3c][%-3c]", 'A', 'b', 'c'), "[A][  b][c  ]"},
        {Fmt("%lc|%C|%hc", u'中', u'\u20AC', 'z'), "中|\x80|z"},
        {Fmt("100%%"), "100%"},
    };
    for (const NarrowCase& c : cases)
        EXPECT_EQ(c.got, c.want);
    // %c of 0 writes a zero character that the length counts.
    EXPECT_EQ(Fmt("a%cb", 0), std::string("a\0b", 3));
}

TEST(Format, FloatingPoint)
{
    const NarrowCase cases[] = {
        {Fmt("%f|%.2f|%10.3f|%-8.1f|", 3.14159, 3.14159, -3.14159, 2.5),
         "3.141590|3.14|    -3.142|2.5     |"},
        {Fmt("%010.2f|%+.1f|% .1f|%#.0f|%.0f", -3.5, 1.25, 1.25, 3.0, 2.5), "-000003.50|+1.2| 1.2|3.|2"},
        {Fmt("%e|%E|%.2e", 12345.678, 12345.678, 0.0), "1.234568e+04|1.234568E+04|0.00e+00"},
        {Fmt("%g|%G|%g|%#g", 0.0001, 1e-10, 100000.0, 1.5), "0.0001|1E-10|100000|1.50000"},
        {Fmt("%Lf|%.3Le", 1.5L, 1234.5L), "1.500000|1.234e+03"},
        {Fmt("[%05f][%-5f][%5F]", INFINITY, -INFINITY, NAN), "[  inf][-inf ][  NAN]"},
        {Fmt("%a", 1.0), "0x1p+0"},
        {Fmt("%*.*f", 8, 2, 1.0), "    1.00"},
    };
    for (const NarrowCase& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, HugePrecisionAndWidthAreExact)
{
    // Precisions past the digits a double (or long double) holds are built
    // from zeros; the result must still be the C library's, digit for digit.
    const char* formats[] = {"%.1500f", "%.1500e", "%#.1500E", "%.1500g", "%#.1500g", "%.1500a", "%+#.1500f"};
    const double values[] = {0.5, 1e-10, 0x1p-1074, 1e300, -2.5, 0.0};
    for (const char* f : formats)
        for (double v : values)
        {
            std::string want(static_cast<size_t>(snprintf(nullptr, 0, f, v)), '\0');
            snprintf(want.data(), want.size() + 1, f, v);
            EXPECT_EQ(Fmt(f, v), want) << f << " " << v;
        }
    const long double tiny = 0x1p-16445L;
    std::string want(static_cast<size_t>(snprintf(nullptr, 0, "%.17000Lf", tiny)), '\0');
    snprintf(want.data(), want.size() + 1, "%.17000Lf", tiny);
    EXPECT_EQ(Fmt("%.17000Lf", tiny), want);

    EXPECT_EQ(Fmt("%3000d", 1), std::string(2999, ' ') + "1");
    EXPECT_EQ(Fmt("%.3000d", 1), std::string(2999, '0') + "1");
    EXPECT_EQ(Fmt("%-3000s|", "x"), "x" + std::string(2999, ' ') + "|");
    EXPECT_EQ(Fmt("%02000.1f", 1.5), std::string(1997, '0') + "1.5");
}

TEST(Format, WideFormats)
{
    const char* nullText = nullptr;
    const char16_t* nullWide = nullptr;
    struct Case
    {
        std::u16string got;
        std::u16string want;
    } cases[] = {
        {FmtW(u"%s|%ls|%ws", u"中文", u"a", u"b"), u"中文|a|b"},
        // Narrow arguments are GBK and convert to UTF-16.
        {FmtW(u"%hs|%S", "中文", "x\x80"), u"中文|x\u20AC"},
        {FmtW(u"[%.1hs][%4.1hs][%.1s]", "中文", "中文", u"中文"), u"[中][   中][中]"},
        {FmtW(u"%s|%hs", nullWide, nullText), u"(null)|(null)"},
        {FmtW(u"%c|%hc|%C|%lc", u'中', 'A', '\x80', u'x'), u"中|A|\u20AC|x"},
        {FmtW(u"%I64d|%I64u|%Id|%Iu", INT64_MIN, UINT64_MAX, static_cast<intptr_t>(-1), SIZE_MAX),
         u"-9223372036854775808|18446744073709551615|-1|18446744073709551615"},
        {FmtW(u"%05d|%-4x|%.2f|%p", -7, 255, 2.5, reinterpret_cast<void*>(0xABC)),
         u"-0007|ff  |2.50|0000000000000ABC"},
        {FmtW(u"%*s|%-*s|", 4, u"ab", 4, u"ab"), u"  ab|ab  |"},
        {FmtW(u"[%.1s]", u"\U0001F600"), u"[]"}, // a precision never splits a surrogate pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// Plain text between conversions is copied as it stands, whatever its
// length; a double-byte character is taken whole, so a lead byte followed by
// '%' holds that '%' as its trail byte and no conversion starts there.
TEST(Format, TextAroundConversions)
{
    const NarrowCase cases[] = {
        {Fmt("Weapon_P_Effect::CreateParticleFromInfo index %d , i %d , strOffsetIni %s , strComIni %s\n", 3,
             6, "", "b6.5.ini"),
         "Weapon_P_Effect::CreateParticleFromInfo index 3 , i 6 , strOffsetIni  , strComIni b6.5.ini\n"},
        {Fmt("%d%d%%%s", 1, 2, "x"), "12%x"},
        {Fmt("no conversion at all, longer than a word"), "no conversion at all, longer than a word"},
        {Fmt("\xCE\xE4\xC6\xF7%d\xB8\xF6", 3), "\xCE\xE4\xC6\xF7"
                                               "3\xB8\xF6"},
        {Fmt("\x81%d|%d", 5), "\x81%d|5"},
        {Fmt("abcdefg\x81%d|%d", 5), "abcdefg\x81%d|5"},
        {Fmt("abcdefgh\x81%d|%d", 5), "abcdefgh\x81%d|5"},
        {Fmt("abcdefghijklmnop\x81%s|%d", 5), "abcdefghijklmnop\x81%s|5"},
        {Fmt("a%db\xD6\xD0"
             "c%sd",
             1, "e"),
         "a1b\xD6\xD0"
         "ced"},
        {Fmt("tail lead byte\x81"), "tail lead byte\x81"},
    };
    for (const NarrowCase& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, MalformedFormatsAreRefused)
{
    int target = 1234;
    const char* bad[] = {"%", "abc%", "%y", "%I6d", "%99999999999d", "%.99999999999d", "%1$d", "%k"};
    for (const char* fmt : bad)
    {
        char buf[16];
        std::memset(buf, 'x', sizeof(buf));
        EXPECT_LT(_qfxFormatA(buf, sizeof(buf), fmt, 1, 2), 0) << fmt;
        EXPECT_EQ(buf[0], '\0') << fmt;
        EXPECT_EQ(_qfxFormatStringA(fmt, 1, 2), "") << fmt;
    }
    // %n never writes through its argument.
    char buf[16];
    EXPECT_LT(_qfxFormatA(buf, sizeof(buf), "ab%n", &target), 0);
    EXPECT_EQ(target, 1234);
    char16_t wbuf[8];
    EXPECT_LT(_qfxFormatW(wbuf, 8, u"ab%n", &target), 0);
    EXPECT_EQ(target, 1234);
    EXPECT_EQ(wbuf[0], u'\0');
    EXPECT_LT(_qfxFormatW(wbuf, 8, u"%\u4E2D", 1), 0);
    EXPECT_LT(_qfxFormatA(buf, sizeof(buf), nullptr), 0);
    // A result longer than an int can count is refused too.
    EXPECT_LT(_qfxFormatA(nullptr, 0, "%2147483647d%2147483647d", 1, 2), 0);
}

TEST(Format, TruncationAlwaysTerminates)
{
    char buf[8];
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(_qfxFormatA(buf, 5, "%s", "abcdefgh"), 8);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'x');
    EXPECT_EQ(_qfxFormatA(buf, 1, "%d", 12345), 5);
    EXPECT_STREQ(buf, "");
    buf[0] = 'q';
    EXPECT_EQ(_qfxFormatA(buf, 0, "%d", 12345), 5);
    EXPECT_EQ(buf[0], 'q');
    // The cut drops a lead byte whose trail byte did not fit.
    EXPECT_EQ(_qfxFormatA(buf, 4, "%s", "中文"), 4);
    EXPECT_STREQ(buf, "中");
    EXPECT_EQ(_qfxFormatA(buf, 5, "a%s", "中文"), 5);
    EXPECT_STREQ(buf, "a中");

    char16_t wbuf[4];
    EXPECT_EQ(_qfxFormatW(wbuf, 4, u"%d", 123456), 6);
    EXPECT_EQ(std::u16string(wbuf), u"123");
    EXPECT_EQ(_qfxFormatW(wbuf, 4, u"ab%s", u"\U0001F600"), 4);
    EXPECT_EQ(std::u16string(wbuf), u"ab");
}

TEST(Format, LongResultsGrowTheString)
{
    std::string s = _qfxFormatStringA("%s-%5000d", "head", 7);
    EXPECT_EQ(s.size(), 5005u);
    EXPECT_EQ(s.substr(0, 5), "head-");
    EXPECT_EQ(s.back(), '7');
    std::u16string w = _qfxFormatStringW(u"%-3000hs|", "中");
    EXPECT_EQ(w.size(), 3001u);
    EXPECT_EQ(w.front(), u'中');
}
} // namespace
