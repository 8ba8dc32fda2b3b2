/*
 * Exercises date conversion, BSTR storage, variant ownership and the C++ wrappers through their
 * public functions. The date tests convert in both directions and compare fields or the number
 * itself. The ownership tests build values, copy them, clear the original and then read the copy,
 * so a shallow copy would show up as a use of freed memory. Raw VARIANTs and BSTRs have no
 * destructor, so each test must clear what it still owns, while the wrappers clean up after
 * themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "comerror.h"
#include "comvariant.h"

namespace
{
// Leaves the weekday and milliseconds at zero, which is why the table below carries the expected
// weekday separately.
SYSTEMTIME Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s)
{
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    return st;
}
} // namespace

TEST(VariantTime, DatesOfTheTable)
{
    struct Case
    {
        double date;
        SYSTEMTIME st;
        uint16_t dayOfWeek;
    };
    // The cases cover day zero, a fraction on either side of it, the 1970 epoch and the last
    // accepted day.
    const Case cases[] = {
        {0.0, Time(1899, 12, 30, 0, 0, 0), 6},     {2.5, Time(1900, 1, 1, 12, 0, 0), 1},
        {-1.25, Time(1899, 12, 29, 6, 0, 0), 5},   {25569.0, Time(1970, 1, 1, 0, 0, 0), 4},
        {36526.75, Time(2000, 1, 1, 18, 0, 0), 6}, {2958465.0, Time(9999, 12, 31, 0, 0, 0), 5},
    };
    for (const Case& c : cases)
    {
        SYSTEMTIME st;
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
        EXPECT_EQ(st.wYear, c.st.wYear) << c.date;
        EXPECT_EQ(st.wMonth, c.st.wMonth) << c.date;
        EXPECT_EQ(st.wDay, c.st.wDay) << c.date;
        EXPECT_EQ(st.wHour, c.st.wHour) << c.date;
        EXPECT_EQ(st.wMinute, c.st.wMinute) << c.date;
        EXPECT_EQ(st.wSecond, c.st.wSecond) << c.date;
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek) << c.date;
        // A value no case expects, so a conversion that succeeds without writing its result is
        // noticed.
        DATE back = -99;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &back)) << c.date;
        EXPECT_DOUBLE_EQ(back, c.date);
    }
}

TEST(VariantTime, SecondsSurviveRoundTripsBothWays)
{
    SYSTEMTIME st = Time(2009, 6, 18, 15, 33, 25);
    DATE date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
    SYSTEMTIME back;
    ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
    EXPECT_EQ(back.wYear, 2009);
    EXPECT_EQ(back.wMonth, 6);
    EXPECT_EQ(back.wDay, 18);
    EXPECT_EQ(back.wHour, 15);
    EXPECT_EQ(back.wMinute, 33);
    EXPECT_EQ(back.wSecond, 25);
    EXPECT_EQ(back.wDayOfWeek, 4);
    DATE again = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&back, &again));
    // Exact equality is right here: both calls compute from the same whole seconds, so they must
    // give the same double.
    EXPECT_EQ(again, date);

    // A time a hair before midnight rounds into the next day.
    SYSTEMTIME late;
    // This is 86399.9999 seconds, which rounds to 86400 and carries to 1899-12-31 00:00.
    ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 1e-9, &late));
    EXPECT_EQ(late.wDay, 31);
    EXPECT_EQ(late.wHour, 0);
}

TEST(VariantTime, InvalidDatesAreRefused)
{
    DATE date;
    // Each entry breaks one rule: 29 February outside a leap year, month 13, hour 24, a year below
    // 100, and day 0.
    const SYSTEMTIME bad[] = {Time(2009, 2, 29, 0, 0, 0), Time(2009, 13, 1, 0, 0, 0),
                              Time(2009, 1, 1, 24, 0, 0), Time(99, 1, 1, 0, 0, 0), Time(2009, 1, 0, 0, 0, 0)};
    for (const SYSTEMTIME& st : bad)
    {
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &date));
    }
    SYSTEMTIME st;
    // The limits are 2958466 above and -657435 below, so both numbers lie outside; the NaN after
    // them is caught by the finiteness test.
    EXPECT_FALSE(VariantTimeToSystemTime(3e6, &st));
    EXPECT_FALSE(VariantTimeToSystemTime(-7e5, &st));
    EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &st));
}

TEST(Bstr, GbkWithBackslashTrailBytesSurvivesRoundTrips)
{
    // Lead bytes followed by 0x5C, the byte of '\\', and plain ASCII around them.
    const std::string gbk = "a\x81\x5C"
                            "b\x95\x5C\\c\xD6\xD0\xCE\xC4";
    BSTR s = SysAllocStringGbk(gbk);
    ASSERT_NE(s, nullptr);
    // The 12 bytes hold four two-byte characters and four single ones, so 8 characters. Taking a
    // trail byte for a real backslash would change the count.
    EXPECT_EQ(SysStringLen(s), 8u);
    EXPECT_EQ(s[SysStringLen(s)], u'\0');
    EXPECT_EQ(SysStringToGbk(s), gbk);
    _bstr_t wrapped(gbk);
    // Both wrappers free their own text at the end of the test; only s is freed by hand.
    _bstr_t copy = wrapped;
    EXPECT_EQ(copy.gbk(), gbk);
    SysFreeString(s);
}

TEST(Bstr, LengthIsKeptWithEmbeddedZeros)
{
    const char16_t text[] = {u'a', 0, u'b'};
    // The length is passed explicitly because SysAllocString would stop after the first character.
    BSTR s = SysAllocStringLen(text, 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    VARIANT v, w;
    VariantInit(&v);
    VariantInit(&w);
    v.vt = VT_BSTR;
    // From here v owns s, so clearing v releases it and a separate SysFreeString would free it
    // twice.
    v.bstrVal = s;
    ASSERT_EQ(VariantCopy(&w, &v), S_OK);
    // Different pointers show that the text was duplicated, not shared.
    EXPECT_NE(w.bstrVal, v.bstrVal);
    EXPECT_EQ(SysStringLen(w.bstrVal), 3u);
    EXPECT_EQ(w.bstrVal[2], u'b');
    VariantClear(&v);
    VariantClear(&w);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringToGbk(nullptr), "");
}

// The sanitizer build reports any block these leave behind.
TEST(Variant, ClearFreesTextsAndNestedArrays)
{
    SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    ASSERT_NE(list, nullptr);
    _variant_t name("表名");
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    VARIANT blob;
    VariantInit(&blob);
    blob.vt = VT_ARRAY | VT_UI1;
    blob.parray = bytes;
    // Slot 0 is left VT_EMPTY on purpose of the indices chosen, so copying and clearing also meet
    // an empty element.
    for (int32_t i : {1, 2})
    {
        ASSERT_EQ(SafeArrayPutElement(list, &i, i == 1 ? static_cast<VARIANT*>(&name) : &blob), S_OK);
    }
    // The list holds its own copy of the byte array, so the original must still be released here.
    VariantClear(&blob);

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = list;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_NE(copy.parray, v.parray);
    // The original goes first, so the reads below succeed only if the copy shares nothing with it.
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    // May stay uninitialised because SafeArrayGetElement initialises it before copying.
    VARIANT element;
    int32_t at = 1;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &at, &element), S_OK);
    EXPECT_EQ(element.vt, VT_BSTR);
    EXPECT_EQ(SysStringToGbk(element.bstrVal), "表名");
    // The element is a separate copy of the text, which the array does not free.
    VariantClear(&element);
    // One past the last index of three elements counted from 0.
    at = 3;
    EXPECT_EQ(SafeArrayGetElement(copy.parray, &at, &element), DISP_E_BADINDEX);
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(Variant, LockedArraysAndUnknownTypesAreRefused)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    // The refused clear must keep the type, or v would lose track of the array and the second
    // clear could not free it.
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    SafeArrayUnaccessData(v.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);

    // Set only after v is empty, so nothing is lost when the clear refuses this type. The value
    // carries neither the array nor the by-reference flag and so reaches the plain type list.
    v.vt = 0x0FFE;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 2), nullptr);
}

TEST(Variant, BorrowedPointersAreCopiedNotOwned)
{
    int32_t target = 7;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &target;
    _variant_t copy(ref);
    EXPECT_EQ(copy.plVal, &target);
    // The target is a local variable, so an attempt to free it would fail here.
    copy.Clear();
    EXPECT_EQ(target, 7);

    // A dispatch pointer is only carried: this one would crash if called.
    auto* fake = reinterpret_cast<IDispatch*>(uintptr_t{0x10});
    _variant_t d(fake);
    // Copying and destroying both variants must not touch the pointer, as AddRef or Release would
    // go through an invalid address.
    _variant_t d2 = d;
    EXPECT_EQ(d2.vt, VT_DISPATCH);
    EXPECT_EQ(d2.pdispVal, fake);
}

TEST(Variant, WrapperMovesAndMissingArgument)
{
    _variant_t a("x");
    _variant_t b(std::move(a));
    // Reading a after the move is well defined, because the move constructor leaves it VT_EMPTY.
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(b.vt, VT_BSTR);
    // The text passes from b to raw to c without being copied; only c frees it, as Detach and
    // Attach empty the side they take from.
    VARIANT raw = b.Detach();
    EXPECT_EQ(b.vt, VT_EMPTY);
    _variant_t c;
    c.Attach(raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(SysStringToGbk(c.bstrVal), "x");
    EXPECT_EQ(vtMissing.vt, VT_ERROR);
    EXPECT_EQ(vtMissing.scode, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(_variant_t(2.5, VT_DATE).vt, VT_DATE);
    EXPECT_EQ(_variant_t(true).boolVal, VARIANT_TRUE);

    _com_error e(E_FAIL, "说明");
    EXPECT_EQ(e.Error(), E_FAIL);
    EXPECT_EQ(e.Description(), "说明");
}
