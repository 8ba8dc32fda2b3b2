// Key-time tables: the lookup on built and loaded tables, the XBC loader's
// checks, PreLoad, saving in both forms, and building tables.
#include <gtest/gtest.h>

#include <limits>

#include "allocwatch.h"
#include "model/keytime.h"
#include "modelfixture.h"

using k3d::model::_KeyTime;
using k3d::model::TweenParam;
using modeltest::KeyTimeSpec;
using modeltest::Table;

namespace
{
// Sets the duration before the keys, then writes the times into the array CreateTimes hands back.
// FrameCount is given the number of keys, so {0, 40, 40, 90} gets 4 frames, which the save tests
// rely on. None of the loaders' checks run here, so a test can build a table that Load would
// refuse.
_KeyTime Built(const std::vector<uint32_t>& times, uint32_t duration)
{
    _KeyTime table;
    table.__SetDurationFrame(duration, uint32_t(times.size()));
    uint32_t* keys = table.CreateTimes(uint32_t(times.size()));
    for (size_t i = 0; i < times.size(); ++i)
        keys[i] = times[i];
    return table;
}

// The table stored as the root of a file and loaded from it: its result.
int LoadSpec(_KeyTime& table, const KeyTimeSpec& spec)
{
    XbcFileWrite w;
    modeltest::PutKeyTime(&w, spec);
    REF<XbcFile> doc = modeltest::ReadBack(w);
    EXPECT_TRUE(doc);
    // The -1 stands apart from Load's own 0 and 1, so a file that could not be read back cannot
    // pass for a refused table.
    return doc ? table.Load(doc.get()) : -1;
}

// An absent array becomes an empty list, so a table left without keys by a refused load compares
// equal to {}.
std::vector<uint32_t> TimesOf(const _KeyTime& table)
{
    return table.Times ? std::vector<uint32_t>(table.Times, table.Times + table.KeyCount)
                       : std::vector<uint32_t>();
}
} // namespace

TEST(KeyTime, LookupsByTable)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> times;
        uint32_t duration;
        int64_t time;
        uint32_t from, to;
        float fraction;
    };
    // Times wrap modulo duration + 1, here 301, because the duration itself is still a time of the
    // table. 350 becomes 49, which is 0.49 of the way from the key at 0 to the key at 100; -2
    // becomes 299, or 199 of the 200 steps from 100 to 300. The most negative time becomes 216,
    // giving (216 - 100) / 200 = 0.58, and it cannot be wrapped by negating it, since int64_t has
    // no positive counterpart for it.
    const std::vector<uint32_t> three = {0, 100, 300};
    // A hit on a key answers from == to with a fraction of 1. In the last row duration + 1 is
    // 0x100000000, which would be 0 in 32 bits and could not serve as a divisor, so the wrap has
    // to be worked out in 64 bits.
    const Case cases[] = {
        {"between the first two", three, 300, 50, 0, 1, 0.5f},
        {"on a key", three, 300, 100, 1, 1, 1.0f},
        {"between the last two", three, 300, 200, 1, 2, 0.5f},
        {"on the last key, the duration", three, 300, 300, 2, 2, 1.0f},
        {"one past the duration wraps to 0", three, 300, 301, 0, 0, 1.0f},
        {"350 wraps to 49", three, 300, 350, 0, 1, 0.49f},
        {"-1 is the duration", three, 300, -1, 2, 2, 1.0f},
        {"-2 is one before it", three, 300, -2, 1, 2, 199.0f / 200.0f},
        {"-301 is 0", three, 300, -301, 0, 0, 1.0f},
        {"the most negative time wraps to 216", three, 300, std::numeric_limits<int64_t>::min(), 1, 2, 0.58f},
        {"equal times: the first of them is hit", {0, 100, 100, 200}, 200, 100, 1, 1, 1.0f},
        {"equal times: after them", {0, 100, 100, 200}, 200, 150, 2, 3, 0.5f},
        {"one key", {0}, 0, 77, 0, 0, 1.0f},
        {"one key of a built table with a duration", {0}, 100, 50, 0, 0, 1.0f},
        {"duration 0", {0, 10}, 0, 5, 0, 0, 1.0f},
        {"a duration of all bits wraps in 64 bits", {0, 0xFFFFFFFFu}, 0xFFFFFFFFu, 0x100000000ll, 0, 0, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const _KeyTime table = Built(c.times, c.duration);
        // Start values that no row expects, so a field the lookup leaves unwritten fails its
        // comparison.
        TweenParam tween{99, 99, -1.0f};
        EXPECT_EQ(table.GetTweenTimeParam(c.time, tween), 1);
        EXPECT_EQ(tween.from, c.from);
        EXPECT_EQ(tween.to, c.to);
        EXPECT_FLOAT_EQ(tween.fraction, c.fraction);
    }
}

TEST(KeyTime, BuiltTablesOutsideTheLoadRulesStayInside)
{
    // A caller-built table whose duration passes its last key, or whose
    // first key is late, answers an end key rather than indexing past.
    const _KeyTime late = Built({10, 20}, 100);
    // Time 5 comes before the key at 10 and answers key 0. Time 60 is inside the duration of 100,
    // so it is not wrapped, but it lies past the key at 20 and answers key 1.
    TweenParam tween;
    late.GetTweenTimeParam(5, tween);
    EXPECT_EQ(tween.from, 0u);
    EXPECT_EQ(tween.to, 0u);
    late.GetTweenTimeParam(60, tween);
    EXPECT_EQ(tween.from, 1u);
    EXPECT_EQ(tween.to, 1u);
    EXPECT_FLOAT_EQ(tween.fraction, 1.0f);
}

TEST(KeyTime, XbcLoaderCasesByTable)
{
    struct Case
    {
        const char* what;
        KeyTimeSpec spec;
        int result;
        uint32_t duration, frames;
        std::vector<uint32_t> times;
    };
    auto with = [](KeyTimeSpec s, auto change)
    {
        change(s);
        return s;
    };
    // The duration equals the last time, the highest value accepted: 301 against a last time of
    // 300 is refused. The cut in the rows below is in bytes, so 4 drops one whole key and 1 leaves
    // the third key incomplete.
    const KeyTimeSpec good = Table({0, 100, 300}, 300, 7);
    const Case cases[] = {
        {"a good table", good, 1, 300, 7, {0, 100, 300}},
        {"version 2", with(good, [](KeyTimeSpec& s) { s.version = 2; }), 0, 0, 0, {}},
        {"no version", with(good, [](KeyTimeSpec& s) { s.version.reset(); }), 0, 0, 0, {}},
        {"KeyCount 0", with(good, [](KeyTimeSpec& s) { s.keyCount = 0; }), 0, 0, 0, {}},
        {"a duration beyond the last time",
         with(good, [](KeyTimeSpec& s) { s.duration = 301; }),
         0,
         0,
         0,
         {}},
        {"a duration equal to the last time", good, 1, 300, 7, {0, 100, 300}},
        {"a data block one key short", with(good, [](KeyTimeSpec& s) { s.cut = 4; }), 0, 0, 0, {}},
        {"a data block one byte short", with(good, [](KeyTimeSpec& s) { s.cut = 1; }), 0, 0, 0, {}},
        {"no Duration and no FrameCount",
         with(good,
              [](KeyTimeSpec& s)
              {
                  // Both values may be missing: they count as 0 and the table still loads, while a
                  // missing Version or KeyCount refuses it.
                  s.duration.reset();
                  s.frames.reset();
              }),
         1,
         0,
         0,
         {0, 100, 300}},
        {"a first time of 5 is made 0",
         with(good,
              [](KeyTimeSpec& s) {
                  // The first time is taken off all of them, so 5, 105, 305 become 0, 100, 300.
                  // This works for a rising list alone: with 5, 3, 305 the subtraction 3 - 5 would
                  // wrap in unsigned arithmetic, and that row is refused.
                  s.times = {5, 105, 305};
              }),
         1,
         300,
         7,
         {0, 100, 300}},
        {"descending times",
         with(good,
              [](KeyTimeSpec& s) {
                  s.times = {0, 300, 100};
              }),
         0,
         0,
         0,
         {}},
        {"a first time above a later one",
         with(good,
              [](KeyTimeSpec& s) {
                  s.times = {5, 3, 305};
              }),
         0,
         0,
         0,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        _KeyTime table;
        EXPECT_EQ(LoadSpec(table, c.spec), c.result);
        EXPECT_EQ(table.Duration, c.duration);
        EXPECT_EQ(table.FrameCount, c.frames);
        EXPECT_EQ(TimesOf(table), c.times);
    }
}

TEST(KeyTime, NoKeyCountDoesNotLoad)
{
    XbcFileWrite w;
    w.SetValueI("Version", 1);
    w.SetValueDW("Duration", 0);
    REF<XbcFile> doc = modeltest::ReadBack(w);
    ASSERT_TRUE(doc);
    _KeyTime table;
    EXPECT_EQ(table.Load(doc.get()), 0);
    EXPECT_EQ(table.Load(static_cast<XbcNode*>(nullptr)), 0);
    EXPECT_EQ(table.KeyCount, 0u);
}

TEST(KeyTime, AValueOfAnotherKindDoesNotLoad)
{
    XbcFileWrite w;
    // The text "1" is not converted to the number 1. A Version stored as another kind counts as
    // unreadable, for Load and PreLoad alike.
    w.SetValueS("Version", qfx_singlebyte::XString("1"));
    w.SetValueDW("KeyCount", 1);
    REF<XbcFile> doc = modeltest::ReadBack(w);
    ASSERT_TRUE(doc);
    _KeyTime table;
    EXPECT_EQ(table.Load(doc.get()), 0);
    EXPECT_EQ(table.PreLoad(doc.get()), 0);
}

TEST(KeyTime, ARefusedLoadKeepsTheTableItReplaces)
{
    _KeyTime table;
    ASSERT_EQ(LoadSpec(table, Table({0, 100, 300}, 300, 7)), 1);
    // The refused spec has a duration and times of its own, so anything stored before the short
    // block is noticed would show below. The checks have to come before the old array is given up.
    KeyTimeSpec bad = Table({0, 50}, 10);
    bad.cut = 4;
    EXPECT_EQ(LoadSpec(table, bad), 0);
    EXPECT_EQ(table.Duration, 300u);
    EXPECT_EQ(TimesOf(table), (std::vector<uint32_t>{0, 100, 300}));
}

TEST(KeyTime, AHugeKeyCountWithAShortBlockIsRefusedBeforeAllocating)
{
    KeyTimeSpec huge = Table({0, 100}, 100);
    // 0x80000000 keys of 4 bytes make 2^33 bytes, which is 0 in 32 bits, so a size worked out that
    // narrowly would seem to fit the 8-byte block. The count has to be held against the data
    // before an array is made.
    huge.keyCount = 0x80000000u;
    XbcFileWrite w;
    modeltest::PutKeyTime(&w, huge);
    REF<XbcFile> doc = modeltest::ReadBack(w);
    ASSERT_TRUE(doc);
    _KeyTime table;
    if (!modeltest::AllocWatch::Available())
    {
        EXPECT_EQ(table.Load(doc.get()), 0);
        GTEST_SKIP() << "allocations are counted in sanitizer builds only";
    }
    {
        // The watch sees the table's own allocation when one is made.
        XbcFileWrite small;
        modeltest::PutKeyTime(&small, Table({0, 100}, 100));
        REF<XbcFile> smallDoc = modeltest::ReadBack(small);
        // Started after the file is read back, so it counts what Load allocates and not the
        // reading. The enclosing block ends it before the next watch begins.
        modeltest::AllocWatch watch;
        EXPECT_EQ(table.Load(smallDoc.get()), 1);
        EXPECT_GT(watch.Count(), 0u);
    }
    modeltest::AllocWatch watch;
    EXPECT_EQ(table.Load(doc.get()), 0);
    EXPECT_LT(watch.Largest(), 4096u);
    EXPECT_EQ(table.KeyCount, 2u); // the table it had stays

    // The flat form alike.
    const uint32_t flat[4] = {100, 2, 0x80000000u, 0};
    VMemoryReader reader(flat, sizeof flat);
    modeltest::AllocWatch flatWatch;
    EXPECT_EQ(table.Load(reader), 0);
    EXPECT_LT(flatWatch.Largest(), 4096u);
}

TEST(KeyTime, PreLoadKeepsTheKeys)
{
    _KeyTime table;
    ASSERT_EQ(LoadSpec(table, Table({0, 100, 300}, 300, 7)), 1);
    // The address is kept to show that PreLoad neither replaces nor refills the array: it takes
    // over the duration and frame count and ignores the file's times 0 and 5. Afterwards the
    // duration of 5 lies below the last key at 300, so the two no longer fit together.
    const uint32_t* keys = table.Times;
    XbcFileWrite w;
    modeltest::PutKeyTime(&w, Table({0, 5}, 5, 9));
    REF<XbcFile> doc = modeltest::ReadBack(w);
    ASSERT_TRUE(doc);
    EXPECT_EQ(table.PreLoad(doc.get()), 1);
    EXPECT_EQ(table.Duration, 5u);
    EXPECT_EQ(table.FrameCount, 9u);
    EXPECT_EQ(table.Times, keys);
    EXPECT_EQ(TimesOf(table), (std::vector<uint32_t>{0, 100, 300}));

    KeyTimeSpec v2 = Table({0}, 0);
    v2.version = 2;
    XbcFileWrite w2;
    modeltest::PutKeyTime(&w2, v2);
    REF<XbcFile> doc2 = modeltest::ReadBack(w2);
    EXPECT_EQ(table.PreLoad(doc2.get()), 0);
    EXPECT_EQ(table.PreLoad(static_cast<XbcNode*>(nullptr)), 0);

    const uint32_t flat[2] = {40, 3};
    VMemoryReader reader(flat, sizeof flat);
    EXPECT_EQ(table.PreLoad(reader), 1);
    EXPECT_EQ(table.Duration, 40u);
    EXPECT_EQ(table.FrameCount, 3u);
    EXPECT_EQ(table.Times, keys);
}

TEST(KeyTime, XbcSaveLoadsBackEqual)
{
    // Two equal times are allowed, as the order need not be strictly rising, and they must come
    // back as two keys.
    const _KeyTime saved = Built({0, 40, 40, 90}, 90);
    XbcFileWrite w;
    ASSERT_EQ(saved.Save(&w), 1);
    int32_t version = 0;
    REF<XbcFile> doc = modeltest::ReadBack(w);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetValueI("Version", version), 1);
    EXPECT_EQ(version, 1);
    _KeyTime loaded;
    ASSERT_EQ(loaded.Load(doc.get()), 1);
    EXPECT_EQ(loaded.Duration, 90u);
    EXPECT_EQ(loaded.FrameCount, 4u);
    EXPECT_EQ(TimesOf(loaded), TimesOf(saved));
    EXPECT_EQ(saved.Save(static_cast<XbcNodeWriter*>(nullptr)), 0);
}

TEST(KeyTime, FlatFormIsTwelveBytesAndTheTimes)
{
    for (const std::vector<uint32_t>& times : {std::vector<uint32_t>{0}, std::vector<uint32_t>{0, 7, 9, 30}})
    {
        SCOPED_TRACE(times.size());
        const _KeyTime saved = Built(times, times.back());
        VMemFile file;
        file.Open(nullptr, 0);
        ASSERT_EQ(saved.Save(file), 1);
        // Three words of header, then 4 bytes for each time: 16 bytes for one key and 28 for four.
        // Words 1 and 2, the frame count and the key count, are equal here because Built sets as
        // many frames as keys.
        ASSERT_EQ(file.GetLength(), 12 + 4 * times.size());
        const auto* words = static_cast<const uint32_t*>(file.GetMemory());
        EXPECT_EQ(words[0], times.back());
        EXPECT_EQ(words[1], uint32_t(times.size()));
        EXPECT_EQ(words[2], uint32_t(times.size()));

        VMemoryReader reader(file.GetMemory(), file.GetLength());
        _KeyTime loaded;
        ASSERT_EQ(loaded.Load(reader), 1);
        EXPECT_EQ(reader.Left(), 0u);
        EXPECT_EQ(loaded.Duration, saved.Duration);
        EXPECT_EQ(loaded.FrameCount, saved.FrameCount);
        EXPECT_EQ(TimesOf(loaded), times);
    }
}

TEST(KeyTime, FlatLoaderCasesByTable)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
        size_t cut;
        int result;
        std::vector<uint32_t> times;
    };
    // The cut takes bytes off the end, so a cut of 1 turns the 24-byte record into 23 bytes and
    // spoils its last time. This form has no version word, and the header alone needs 12 bytes.
    const Case cases[] = {
        {"good", {300, 3, 3, 0, 100, 300}, 0, 1, {0, 100, 300}},
        {"times cut short", {300, 3, 3, 0, 100, 300}, 1, 0, {}},
        {"no keys", {0, 0, 0}, 0, 0, {}},
        {"a header cut short", {300, 3}, 0, 0, {}},
        {"a duration beyond the last time", {301, 3, 3, 0, 100, 300}, 0, 0, {}},
        {"a first time of 5", {300, 3, 3, 5, 105, 305}, 0, 1, {0, 100, 300}},
        {"descending", {300, 3, 3, 0, 300, 100}, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        modeltest::Bytes bytes;
        modeltest::AppendAll(bytes, c.words);
        bytes.resize(bytes.size() - c.cut);
        VMemoryReader reader(bytes.data(), uint32_t(bytes.size()));
        _KeyTime table;
        EXPECT_EQ(table.Load(reader), c.result);
        EXPECT_EQ(TimesOf(table), c.times);
    }
}

TEST(KeyTime, CreateTimesWithThePresentCountKeepsTheArray)
{
    _KeyTime table = Built({0, 5, 9}, 9);
    // Asking for the present count hands back the same array with its old keys, so a caller who
    // wants new times has to overwrite them all.
    uint32_t* first = table.Times;
    EXPECT_EQ(table.CreateTimes(3), first);
    EXPECT_EQ(TimesOf(table), (std::vector<uint32_t>{0, 5, 9}));
    uint32_t* other = table.CreateTimes(5);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(table.KeyCount, 5u);
    EXPECT_EQ(table.CreateTimes(0), nullptr);
    EXPECT_EQ(table.KeyCount, 0u);
}

TEST(KeyTime, CopiesOwnTheirTimesAndCleanupKeepsOrDropsTheDuration)
{
    // Each copy needs an array of its own, as a and b are emptied separately below while the
    // others still hold keys.
    _KeyTime a = Built({0, 5, 9}, 9);
    _KeyTime b(a);
    EXPECT_NE(b.Times, a.Times);
    EXPECT_EQ(TimesOf(b), TimesOf(a));
    _KeyTime c;
    c = a;
    // Self-assignment must keep the keys: an operator that freed its own array before copying
    // would have nothing left to copy.
    c = c;
    EXPECT_EQ(TimesOf(c), TimesOf(a));
    EXPECT_EQ(c.Duration, 9u);

    a.DeleteObjects();
    EXPECT_EQ(a.KeyCount, 0u);
    EXPECT_EQ(a.Times, nullptr);
    EXPECT_EQ(a.Duration, 9u);
    EXPECT_EQ(a.FrameCount, 3u);
    b.FinalCleanup();
    EXPECT_EQ(b.Duration, 0u);
    EXPECT_EQ(b.FrameCount, 0u);
    EXPECT_EQ(b.Times, nullptr);
}
