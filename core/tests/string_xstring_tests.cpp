// XString: sharing, locking, exact capacity, clamping rules, GBK scanning,
// formatting and string resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qfxstring.h"

using qfx_singlebyte::XString;
using WString = qfx_unicode::XString;

namespace
{
// Steps back one XStringData from the first character, so it holds only while the header sits
// directly before the text. The cast goes through the class's own XCHAR, which makes it usable
// with the narrow and the wide string alike.
template <class S> const XStringData* Header(const S& s)
{
    return reinterpret_cast<const XStringData*>(static_cast<const typename S::XCHAR*>(s)) - 1;
}
// The raw count: 1 for a single owner, 2 for a shared pair, and negative for a locked buffer or
// the shared empty one.
int Refs(const XString& s)
{
    return Header(s)->nRefs;
}
// Takes the length from GetLength, not from the first zero, so texts with embedded zeros are
// compared whole. EXPECT_STREQ would stop at the zero.
std::string Bytes(const XString& s)
{
    return std::string(static_cast<const char*>(s), static_cast<size_t>(s.GetLength()));
}

TEST(XStringSharing, CopiesShareAndEditsSeparate)
{
    XString a("hello");
    XString b = a;
    // Equal addresses, not equal texts, are what prove the buffer is shared.
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(Refs(a), 2);

    // Writing to b has to give it a buffer of its own first. That drops a's count from 2 back to 1
    // and leaves its text alone.
    b.SetAt(0, 'j');
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "jello");
    EXPECT_EQ(Refs(a), 1);
    EXPECT_EQ(Refs(b), 1);
}

TEST(XStringSharing, LeftBeyondLengthSharesUntilEitherSideIsEdited)
{
    struct Case
    {
        const char* name;
        // Each lambda captures nothing, so it converts to this plain function pointer. It edits
        // one side of the pair and leaves the other to be checked for damage.
        void (*edit)(XString& original, XString& left);
        const char* original;
        const char* left;
    };
    const Case cases[] = {
        {"edit left", [](XString&, XString& l) { l.Insert(0, 'x'); }, "abcde", "xabcde"},
        {"edit original", [](XString& o, XString&) { o.Delete(0, 2); }, "cde", "abcde"},
        {"replace in left", [](XString&, XString& l) { l.Replace('a', 'z'); }, "abcde", "zbcde"},
        {"append to original", [](XString& o, XString&) { o += "!"; }, "abcde!", "abcde"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XString original("abcde");
        // 100 is past the 5 characters, so the result is the whole text and can share the buffer
        // instead of copying it.
        XString left = original.Left(100);
        ASSERT_EQ(static_cast<const char*>(left), static_cast<const char*>(original));
        // Fatal on purpose: unless the two share at this point, the separation checked after the
        // edit would show nothing.
        ASSERT_EQ(Refs(original), 2);
        c.edit(original, left);
        EXPECT_NE(static_cast<const char*>(left), static_cast<const char*>(original));
        EXPECT_STREQ(original, c.original);
        EXPECT_STREQ(left, c.left);
    }
}

TEST(XStringSharing, EmptyStringsUseTheOneSharedEmptyBuffer)
{
    XString a;
    XString b("");
    // The cast picks the narrow constructor, as the class can also be built from UTF-16 text.
    XString c(static_cast<const char*>(nullptr));
    XString d = a;
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(c));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(d));
    // The count is a fixed mark here: it stays -1 although several strings use the buffer.
    EXPECT_EQ(Refs(a), -1);
    EXPECT_EQ(Header(a)->nAllocLength, 0);

    XString e("abc");
    // An unlocked string lets go of its own buffer and returns to the shared empty one. A locked
    // string behaves differently, see CopyingALockedStringCopies.
    e.Empty();
    EXPECT_EQ(static_cast<const char*>(e), static_cast<const char*>(a));
    EXPECT_EQ(Refs(a), -1); // never counted
}

TEST(XStringSharing, CopyingALockedStringCopies)
{
    XString locked("secret");
    locked.LockBuffer();
    // The negative count marks the lock, and it is why the copies below get buffers of their own.
    ASSERT_LT(Refs(locked), 0);

    XString copy(locked);
    EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(locked));
    EXPECT_EQ(Refs(copy), 1);
    EXPECT_STREQ(copy, "secret");

    XString assigned("x");
    assigned = locked;
    EXPECT_NE(static_cast<const char*>(assigned), static_cast<const char*>(locked));
    EXPECT_STREQ(assigned, "secret");

    // A locked receiver keeps its own buffer and takes a copy of the text.
    XString source("other");
    // Taken before the assignment, so the address can show afterwards that the buffer was not
    // replaced. "other" needs 5 characters and the buffer made for "secret" holds 6.
    const char* lockedBuffer = locked;
    locked = source;
    EXPECT_EQ(static_cast<const char*>(locked), lockedBuffer);
    EXPECT_STREQ(locked, "other");
    // Still 1: the locked receiver copied the characters and did not join source's buffer.
    EXPECT_EQ(Refs(source), 1);

    // Emptying a locked string keeps its buffer.
    locked.Empty();
    EXPECT_EQ(static_cast<const char*>(locked), lockedBuffer);
    EXPECT_EQ(locked.GetLength(), 0);

    locked.UnlockBuffer();
    // Once unlocked, the string can be shared again, which the next copy shows.
    locked = "shared now";
    XString sharer = locked;
    EXPECT_EQ(static_cast<const char*>(sharer), static_cast<const char*>(locked));
}

TEST(XStringCapacity, IsExactAndReusedOnlyByAssignment)
{
    XString s;
    s = "abcdef";
    EXPECT_EQ(s.GetAllocLength(), 6);
    // Two characters fit the buffer of six, so it is kept and only the length changes. FreeExtra
    // then cuts the capacity from 6 to 2.
    s = "ab";
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(s.GetAllocLength(), 6);
    s.FreeExtra();
    EXPECT_EQ(s.GetAllocLength(), 2);
    EXPECT_STREQ(s, "ab");

    // Concatenation always allocates exactly.
    XString t = s + "cd";
    EXPECT_EQ(t.GetAllocLength(), 4);
    t += "e";
    EXPECT_EQ(t.GetAllocLength(), 5);

    // GetBuffer with a minimum leaves room; ReleaseBuffer recounts.
    char* p = t.GetBuffer(20);
    EXPECT_EQ(t.GetAllocLength(), 20);
    // Ten characters and the closing zero fit the 20 asked for. Writing through p does not update
    // the string's length; ReleaseBuffer has to do that.
    std::strcpy(p, "0123456789");
    t.ReleaseBuffer();
    EXPECT_EQ(t.GetLength(), 10);
    // With an argument the length is set, not counted: the text is cut to "012" while the capacity
    // stays 20.
    t.ReleaseBuffer(3);
    EXPECT_STREQ(t, "012");
    EXPECT_EQ(t.GetAllocLength(), 20);

    XString u("xy");
    // Sets the length to 5 by itself, with no ReleaseBuffer call, unlike GetBuffer above.
    u.GetBufferSetLength(5);
    EXPECT_EQ(u.GetLength(), 5);
    EXPECT_EQ(u.GetAllocLength(), 5);
}

// Appends that grow into the rest of the pool block still report the exact
// capacity, and never write into a buffer another string shares.
TEST(XStringCapacity, AppendInPlaceKeepsExactCapacityAndSharing)
{
    XString t;
    std::string expected;
    // 300 rounds of 5 characters take the text to 1500, with length and capacity compared after
    // every append.
    for (int i = 0; i < 300; ++i)
    {
        t += "piece";
        expected += "piece";
        ASSERT_EQ(t.GetLength(), int(expected.size()));
        ASSERT_EQ(t.GetAllocLength(), int(expected.size()));
    }
    EXPECT_STREQ(t, expected.c_str());

    // From here the buffer has two owners, so the next append must move t elsewhere even if there
    // is room behind the text.
    XString shared = t;
    t += "!";
    EXPECT_STREQ(shared, expected.c_str());
    EXPECT_EQ(shared.GetLength(), int(expected.size()));
    EXPECT_STREQ(t, (expected + "!").c_str());
    EXPECT_NE(static_cast<const char*>(shared), static_cast<const char*>(t));

    // Appending a string's own text to it.
    XString self("abcdefgh");
    // The source lies in the buffer that has to grow, so its characters must still be readable
    // while the result is built.
    self += static_cast<const char*>(self);
    // Starts at the fifth of 16 characters and so adds 12, which makes 28 in all.
    self += static_cast<const char*>(self) + 4;
    EXPECT_STREQ(self, "abcdefghabcdefghefghabcdefgh");
    EXPECT_EQ(self.GetAllocLength(), self.GetLength());
}

TEST(XStringExtraction, ClampsInsteadOfFailing)
{
    struct Case
    {
        const char* text;
        int first;
        int count; // -99: the one-argument Mid
        const char* expected;
    };
    // A negative start becomes 0 without shortening the count: (-2, 2) gives "ab". A count past
    // the end is cut, so (4, 10) gives "ef", and a negative count gives nothing.
    const Case mids[] = {
        {"abc", 3, -99, ""},         {"abcdef", -2, 2, "ab"},       {"abcdef", 4, 10, "ef"},
        {"abcdef", 9, 2, ""},        {"abcdef", 2, -1, ""},         {"abcdef", 0, 6, "abcdef"},
        {"abcdef", 1, -99, "bcdef"}, {"abcdef", -5, -99, "abcdef"},
    };
    for (const Case& c : mids)
    {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.first) + "," + std::to_string(c.count));
        const XString s(c.text);
        EXPECT_STREQ(c.count == -99 ? s.Mid(c.first) : s.Mid(c.first, c.count), c.expected);
    }

    const XString s("abcdef");
    EXPECT_STREQ(s.Left(-1), "");
    EXPECT_STREQ(s.Left(2), "ab");
    EXPECT_STREQ(s.Right(2), "ef");
    EXPECT_STREQ(s.Right(-3), "");
    // Asking for all 6 characters hands back the same buffer, not a copy. The temporary lives
    // until the end of the full expression, so its pointer is still valid when compared.
    EXPECT_EQ(static_cast<const char*>(s.Right(6)), static_cast<const char*>(s));
    EXPECT_EQ(static_cast<const char*>(s.Mid(0, 6)), static_cast<const char*>(s));
}

TEST(XStringEditing, DeleteInsertReplaceRemove)
{
    struct DeleteCase
    {
        int index, count;
        const char* expected;
    };
    // Index and count are clamped separately: (2, 100) removes the last four characters, and (-3,
    // 2) starts at 0 and removes "ab". An index at the end, or a count of zero or less, removes
    // nothing.
    for (const DeleteCase& c :
         {DeleteCase{2, 100, "ab"}, DeleteCase{-3, 2, "cdef"}, DeleteCase{6, 1, "abcdef"},
          DeleteCase{1, 0, "abcdef"}, DeleteCase{1, -4, "abcdef"}, DeleteCase{5, 1, "abcde"}})
    {
        XString s("abcdef");
        // The result is the length before the deletion, hence 6 in every case, even where two
        // characters remain.
        EXPECT_EQ(s.Delete(c.index, c.count), 6) << c.index << "," << c.count;
        EXPECT_STREQ(s, c.expected) << c.index << "," << c.count;
    }

    struct InsertCase
    {
        int index;
        const char* text;
        const char* expected;
        int result;
    };
    // Index 99 is taken as 3, the end, and -5 as 0. The result is the new length, so an empty or
    // null text returns the unchanged 3.
    for (const InsertCase& c :
         {InsertCase{99, "xy", "abcxy", 5}, InsertCase{-5, "xy", "xyabc", 5}, InsertCase{1, "", "abc", 3},
          InsertCase{1, nullptr, "abc", 3}, InsertCase{3, "z", "abcz", 4}})
    {
        XString s("abc");
        EXPECT_EQ(s.Insert(c.index, c.text), c.result);
        EXPECT_STREQ(s, c.expected);
    }
    XString ch("abc");
    EXPECT_EQ(ch.Insert(99, 'z'), 4);
    EXPECT_STREQ(ch, "abcz");

    struct ReplaceCase
    {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* expected;
    };
    // Matches are taken from the left without overlap, and inserted text is not searched again:
    // "aaa" has one "aa", which becomes "aaaa", and the last 'a' follows, giving five. A null
    // replacement deletes the matches.
    for (const ReplaceCase& c :
         {ReplaceCase{"aaaa", "aa", "b", 2, "bb"}, ReplaceCase{"aaaa", "", "b", 0, "aaaa"},
          ReplaceCase{"aaaa", nullptr, "b", 0, "aaaa"}, ReplaceCase{"abcabc", "bc", nullptr, 2, "aa"},
          ReplaceCase{"abc", "x", "yy", 0, "abc"}, ReplaceCase{"a.b.c", ".", "::", 2, "a::b::c"},
          ReplaceCase{"aaa", "aa", "aaaa", 1, "aaaaa"}})
    {
        XString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_STREQ(s, c.expected) << c.text;
    }

    XString r("banana");
    // Replacing a character with itself counts as 0, although "banana" holds three of them.
    EXPECT_EQ(r.Replace('a', 'a'), 0);
    EXPECT_EQ(r.Replace('a', 'o'), 3);
    EXPECT_STREQ(r, "bonono");
    EXPECT_EQ(r.Remove('o'), 3);
    EXPECT_STREQ(r, "bnn");
    EXPECT_EQ(r.GetLength(), 3);
}

TEST(XStringEditing, ReplaceNeverSpansAnEmbeddedZero)
{
    // "ab\0ab" + a match on each side of the zero, none across it.
    XString s("ab\0ba", 5);
    EXPECT_EQ(s.Replace("ab", "X"), 1);
    EXPECT_EQ(Bytes(s), std::string("X\0ba", 4));
    XString t("xab\0abx", 7);
    EXPECT_EQ(t.Replace("ab", "ABC"), 2);
    EXPECT_EQ(Bytes(t), std::string("xABC\0ABCx", 9));
    EXPECT_EQ(t.Replace("b\0a", "-"), 0);
}

TEST(XStringEditing, ArgumentsPointingIntoTheStringItself)
{
    XString s("abcdef");
    // The inserted "def" is read from the same buffer whose characters have to move to make room
    // at the front.
    s.Insert(0, static_cast<const char*>(s) + 3);
    EXPECT_STREQ(s, "defabcdef");
    XString t("abc");
    // The replacement is the string's own text, "abc", so it must be kept as it was until the
    // result is complete: 'a', "abc", 'c'.
    t.Replace("b", static_cast<const char*>(t));
    EXPECT_STREQ(t, "aabcc");
    XString u("hello");
    // Source and destination overlap here, since the new text is the tail of the old one.
    u = static_cast<const char*>(u) + 2;
    EXPECT_STREQ(u, "llo");
    XString v("ab");
    v += static_cast<const char*>(v);
    EXPECT_STREQ(v, "abab");
}

TEST(XStringEditing, Trims)
{
    XString a(" \t\r\n x y \v\f");
    a.TrimLeft();
    EXPECT_STREQ(a, "x y \v\f");
    a.TrimRight();
    EXPECT_STREQ(a, "x y");

    XString b("xxabcxx");
    b.TrimLeft('x');
    b.TrimRight('x');
    EXPECT_STREQ(b, "abc");

    XString c("-=abc=-");
    // The argument is a set of characters, not a prefix: "=-" strips the leading "-=" although the
    // order differs.
    c.TrimLeft("=-");
    EXPECT_STREQ(c, "abc=-");
    c.TrimRight("-=");
    EXPECT_STREQ(c, "abc");
    // An empty or null set strips nothing.
    c.TrimLeft("");
    c.TrimLeft(static_cast<const char*>(nullptr));
    EXPECT_STREQ(c, "abc");

    XString all("   ");
    all.TrimRight();
    EXPECT_EQ(all.GetLength(), 0);
}

TEST(XStringGbk, ScansNeverTakeATrailByteForACharacter)
{
    // 0x81 0x5C is one double-byte character whose trail byte is '\'.
    const XString path("a\x81\x5C"
                       "b\\c");
    // Positions count bytes: 'a' is 0, the double-byte character takes 1 and 2, 'b' is 3. A plain
    // byte scan would stop at 2, on the trail byte.
    EXPECT_EQ(path.Find('\\'), 4);
    EXPECT_EQ(path.ReverseFind('\\'), 4);
    EXPECT_EQ(path.Find("\\"), 4);
    EXPECT_EQ(path.FindOneOf("\\/"), 4);

    // Substring matches start on characters only, however long the run of
    // double-byte characters before them.
    EXPECT_EQ(XString("\xB0\xA1\xB0\xA1").Find("\xA1\xB0"), -1);
    // The start, 1, is the trail byte of the first character, so the first possible match is the
    // second character, at 2.
    EXPECT_EQ(XString("\xB0\xA1\xB0\xA1\xB0\xA1").Find("\xB0\xA1", 1), 2);
    EXPECT_EQ(XString("\x81\x5C\x5C").Find("\\"), 2);
    // A search text ending in a lone lead byte matches only at the end.
    EXPECT_EQ(XString("a\xB0\xA1").Find("a\xB0"), -1);
    EXPECT_EQ(XString("xa\xB0").Find("a\xB0"), 1);

    XString trailing("\x81\x5C");
    // The last byte equals '\\' but belongs to the character before it, so trimming must keep both
    // bytes.
    trailing.TrimRight('\\');
    EXPECT_EQ(trailing.GetLength(), 2);
    trailing.Replace('\\', '/');
    EXPECT_EQ(Bytes(trailing), "\x81\x5C");
    EXPECT_EQ(trailing.Remove('\\'), 0);

    // A trail byte that is an ASCII letter is not folded.
    XString letters("\x81"
                    "AB");
    // 0x81 and 'A' form one character and stay as they are; only the 'B' standing alone is
    // lowered.
    letters.MakeLower();
    EXPECT_EQ(Bytes(letters), "\x81"
                              "Ab");
    EXPECT_EQ(XString("\x81"
                      "Ab")
                  .CompareNoCase("\x81"
                                 "AB"),
              0);
    // Here the trail bytes differ as well, 'a' against 'A', which makes them different characters
    // even when case is ignored.
    EXPECT_NE(XString("\x81"
                      "ab")
                  .CompareNoCase("\x81"
                                 "AB"),
              0);

    // A search character of 0x80 or above matches only a single-byte one.
    const XString lead("\xB0\xA1");
    EXPECT_EQ(lead.Find('\xB0'), -1);
    EXPECT_EQ(XString("x\x80").Find('\x80'), 1);
}

TEST(XStringSearch, FindRules)
{
    const XString s("abc");
    EXPECT_EQ(s.Find('a', 3), -1);
    EXPECT_EQ(s.Find('c', -4), 2);
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.Find("c", 3), -1);
    EXPECT_EQ(s.Find("bc", 1), 1);
    EXPECT_EQ(s.Find("c", 4), -1);

    // Long texts (the screened search), matches at every offset near the
    // ends, near misses on the first and last byte, and a zero inside the
    // text, which ends it for the search.
    std::string text(100, 'x');
    // 94 is the last offset at which the six letters of "needle" fit into 100 characters.
    for (size_t at : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(80), size_t(94)})
    {
        std::string t = text;
        t.replace(at, 6, "needle");
        const XString x(t.c_str());
        EXPECT_EQ(x.Find("needle"), int(at)) << at;
        EXPECT_EQ(x.Find("needle", int(at) + 1), -1) << at;
        EXPECT_EQ(x.Find("needlx"), -1) << at;
        EXPECT_EQ(x.Find("keedle"), -1) << at;
        // The 'x' just before the word joins the match, so it starts one earlier. With the word at
        // 0 there is no such 'x'.
        EXPECT_EQ(x.Find("xneedl"), at == 0 ? -1 : int(at) - 1) << at;
    }
    std::string zero = text + "needle";
    zero[50] = '\0';
    const XString z(zero.data(), int(zero.size()));
    // The length covers all 106 bytes, the zero at 50 included. A search from the start ends at
    // that zero, while one from 51 lies beyond it and finds the word at 100.
    EXPECT_EQ(z.GetLength(), int(zero.size()));
    EXPECT_EQ(z.Find("needle"), -1);
    EXPECT_EQ(z.Find("needle", 51), 100);
    // A candidate starting on a trail byte is skipped in a long text too.
    const XString dbcs((std::string(40, 'a') + "\xB0\xA1\xB0\xA1" + std::string(40, 'a') + "\xA1\xB0").c_str());
    // The same two bytes also lie at 41, across two characters. The real match comes after 40 + 4
    // + 40 bytes, at 84.
    EXPECT_EQ(dbcs.Find("\xA1\xB0"), 84);
    EXPECT_STREQ(XString("aabbc").SpanIncluding("ab"), "aabb");
    EXPECT_STREQ(XString("aabbc").SpanExcluding("cb"), "aa");

    const WString w(u"abc");
    // The wide class finds an empty text at the start position, as long as that is not past the
    // end, where the narrow class returned -1 above.
    EXPECT_EQ(w.Find(u""), 0);
    EXPECT_EQ(w.Find(u"", 2), 2);
    EXPECT_EQ(w.Find(u"", 4), -1);
    EXPECT_EQ(w.Find(u'c'), 2);
}

TEST(XStringWide, SameRulesOnUtf16Units)
{
    WString s(u"\u3000 \u4F60\u597D\t\u3000");
    s.TrimLeft();
    s.TrimRight();
    EXPECT_TRUE(s == u"\u4F60\u597D");
    // Six units went in. Trimming shortens the text to two but keeps the buffer, so the capacity
    // is still 6.
    EXPECT_EQ(s.GetAllocLength(), 6);
    s += u"abc";
    EXPECT_EQ(s.Find(u"ab", 1), 2);
    EXPECT_TRUE(s.Mid(1, 2) == u"\u597Da");
    // Returns the earlier length, 5, as the narrow Delete does.
    EXPECT_EQ(s.Delete(0, 1), 5);
    EXPECT_EQ(s.Replace(u"b", u"BB"), 1);
    EXPECT_TRUE(s == u"\u597DaBBc");
    // -1 is taken as 0, so '<' goes in front and the length becomes 6. That puts the second 'B' at
    // 4.
    EXPECT_EQ(s.Insert(-1, u'<'), 6);
    EXPECT_EQ(s.ReverseFind(u'B'), 4);
    WString copy = s;
    EXPECT_EQ(static_cast<const char16_t*>(copy), static_cast<const char16_t*>(s));
    EXPECT_GT(s.Compare(u"<"), 0);
    EXPECT_LT(s.Compare(u"\u597D"), 0);
    EXPECT_EQ(WString(u"ABC").CompareNoCase(u"abc"), 0);
}

TEST(XStringFormat, FormatsThroughTheCoreFormatter)
{
    XString s;
    // The smallest 64-bit value is written as a subtraction because 9223372036854775808 does not
    // fit a long long literal.
    s.Format("%s=%I64d %Iu", "n", static_cast<long long>(-9223372036854775807LL - 1), static_cast<size_t>(7));
    EXPECT_STREQ(s, "n=-9223372036854775808 7");

    // A zero character produced by the format ends the length.
    s.Format("ab%ccd", 0);
    // The format yields five characters, 'a', 'b', zero, 'c' and 'd', yet the length stops at the
    // zero.
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_STREQ(s, "ab");

    // Arguments may come from the string being formatted.
    XString self("xyz");
    // The arguments point at the old text, so it must stay intact until the whole result has been
    // formatted.
    self.Format("[%s][%s]", static_cast<const char*>(self), static_cast<const char*>(self));
    EXPECT_STREQ(self, "[xyz][xyz]");

    std::string longText(3000, 'q');
    s.Format("%s!", longText.c_str());
    EXPECT_EQ(s.GetLength(), 3001);

    s = "n";
    s.AppendFormat("%d", 42);
    EXPECT_STREQ(s, "n42");

    WString w;
    w.Format(u"%s-%d", u"wide", 5);
    EXPECT_TRUE(w == u"wide-5");
}

TEST(XStringFormat, MessageFormatterInserts)
{
    XString s("unchanged");
    // Inserts are picked by number, not by position: %2 takes "two" although it comes first. A
    // bare insert is a string, !d! reads a number, %n gives CR LF and %% a percent sign.
    s.FormatMessageA("%2 before %1!d!%n%%", 7, "two");
    EXPECT_STREQ(s, "two before 7\r\n%");
    // One argument may be used twice with different formats: 255 padded to width 5, then in
    // hexadecimal.
    s.FormatMessageA("%1!5d!|%1!x!", 255);
    EXPECT_STREQ(s, "  255|ff");
    s.FormatMessageA("stop%0 here");
    EXPECT_STREQ(s, "stop");

    XString bad("unchanged");
    // The format after the insert lacks its closing '!', so the call fails and the old text stays.
    // A floating-point format fails the same way below.
    bad.FormatMessageA("%1!d", 5);
    EXPECT_STREQ(bad, "unchanged");
    bad.FormatMessageA("%1!f!", 1.5);
    EXPECT_STREQ(bad, "unchanged");

    WString w;
    w.FormatMessageA(u"%1 and %2", u"x", u"y");
    EXPECT_TRUE(w == u"x and y");
}

TEST(XStringResources, NumbersBelow0x10000LoadTheRegisteredTable)
{
    const QFX_STRINGRES table[] = {{5, "five"}, {6, "%d items"}, {7, "\xC4\xE3"}};
    _qfxRegisterStringResTable(table, 3);

    // The pointer carries the number 5 and is no address, so the constructor has to test its value
    // before reading through it.
    const XString five(reinterpret_cast<const char*>(5));
    EXPECT_STREQ(five, "five");
    const XString missing(reinterpret_cast<const char*>(4));
    EXPECT_EQ(missing.GetLength(), 0);

    XString s("x");
    // A failed load does not keep the old "x"; it leaves the string empty.
    EXPECT_FALSE(s.LoadStringA(4));
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.LoadStringA(5));
    // The unsigned number selects the overload that takes its format from the table, here "%d
    // items".
    s.Format(6u, 3);
    EXPECT_STREQ(s, "3 items");

    // The wide class converts the GBK text.
    WString w;
    EXPECT_TRUE(w.LoadStringA(7));
    EXPECT_TRUE(w == u"\u4F60");

    // Registering null for a number takes its entry away, so the load that worked before now
    // fails.
    _qfxRegisterStringRes(5, nullptr);
    EXPECT_FALSE(s.LoadStringA(5));
}

TEST(XStringConversion, BetweenGbkAndUtf16)
{
    const XString narrow(u"A\u4F60");
    EXPECT_EQ(Bytes(narrow), "A\xC4\xE3");
    const WString wide("A\xC4\xE3");
    EXPECT_EQ(wide.GetLength(), 2);
    EXPECT_EQ(wide[1], u'\u4F60');
    // The count of 4 reaches past the zero: the pair becomes one unit, and the zero and 'x' one
    // each, which makes 3.
    const WString counted("\xC4\xE3\0x", 4);
    EXPECT_EQ(counted.GetLength(), 3);
    XString assigned;
    assigned = u"";
    EXPECT_EQ(assigned.GetLength(), 0);
}

TEST(XStringThreads, SharedBuffersSurviveCopiesOnManyThreads)
{
    const XString original("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&original]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    XString copy = original;
                    XString second = copy;
                    // Every seventh round second leaves the shared buffer, so separating runs
                    // against the counting on other threads. copy must keep its 22 characters.
                    if (i % 7 == 0)
                        second += "!";
                    ASSERT_EQ(copy.GetLength(), 22);
                }
            });
    }
    // All threads must end before the count is read, as copies still alive would be counted too.
    for (auto& th : threads)
        th.join();
    // Back at 1 only if each of the many increments was matched by a decrement.
    EXPECT_EQ(Refs(original), 1);
    EXPECT_STREQ(original, "shared between threads");
}
} // namespace
