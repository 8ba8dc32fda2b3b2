// The registry's table: one entry per name, byte-wise names, a bounded size.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "trace_capture.h"
#include "xsharedatamap.h"

namespace
{
// Built by appending: g++ 12 at -O2 warns falsely on "literal" + std::string.
std::string nameOf(const char* prefix, int a, int b = -1)
{
    std::string name(prefix);
    name += std::to_string(a);
    // A negative b means there is no second number: nameOf("name", 639) gives "name639", while
    // nameOf("t", 3, 7) gives "t3_7".
    if (b >= 0)
    {
        name += '_';
        name += std::to_string(b);
    }
    return name;
}

void expectSetTwiceKeepsOne(xsharedatamap& map)
{
    // The count is compared with its earlier value because the process-wide map may already hold
    // other entries. The name itself must still be new there, or the count would not grow by one.
    uint32_t before = map.count();
    EXPECT_TRUE(map.set("regtest_twice", 1));
    // The upper half is set so that a value cut to 32 bits would come back as 2 and fail.
    EXPECT_TRUE(map.set("regtest_twice", 0xFFFFFFFF00000002ull));
    EXPECT_EQ(map.count(), before + 1);
    EXPECT_EQ(map.get("regtest_twice"), 0xFFFFFFFF00000002ull);
}
} // namespace

TEST(RegistryTable, SetTwiceKeepsOneEntryWithTheLaterValue)
{
    xsharedatamap own;
    expectSetTwiceKeepsOne(own);
    expectSetTwiceKeepsOne(*xsharedatamap::instance());
}

TEST(RegistryTable, NamesCompareByteByByte)
{
    xsharedatamap map;
    // GBK names too: "服务" and a name differing only in a trail byte.
    const struct
    {
        const char* name;
        uint64_t value;
    } entries[] = {{"Key", 1}, {"key", 2}, {"key ", 3}, {"\xb7\xfe\xce\xf1", 4}, {"\xb7\xfe\xce\x41", 5}};
    // The entries are all stored before the first is read, so two names wrongly taken as equal
    // would show up as an overwritten value.
    for (const auto& e : entries)
        ASSERT_TRUE(map.set(e.name, e.value));
    EXPECT_EQ(map.count(), 5u);
    for (const auto& e : entries)
        EXPECT_EQ(map.get(e.name), e.value) << e.name;

    EXPECT_EQ(map.get("KEY"), 0u);
    EXPECT_EQ(map.get("ke"), 0u);
    EXPECT_EQ(map.get(""), 0u);
    EXPECT_EQ(map.get(nullptr), 0u);
    EXPECT_FALSE(map.set(nullptr, 9));
    EXPECT_EQ(map.count(), 5u);
}

TEST(RegistryTable, FullTableRefusesNewNamesAndKeepsItsEntries)
{
    TraceCapture trace;
    xsharedatamap map;
    // Values start at 1 because get answers 0 for a name it does not have; a lost "name0" could
    // not be told from a stored 0.
    for (uint32_t i = 0; i < xsharedatamap::kCapacity; ++i)
        ASSERT_TRUE(map.set(nameOf("name", static_cast<int>(i)).c_str(), i + 1));
    EXPECT_TRUE(trace.text.empty());

    EXPECT_FALSE(map.set("one too many", 7));
    EXPECT_FALSE(map.set("another", 8));
    EXPECT_EQ(map.count(), xsharedatamap::kCapacity);
    EXPECT_EQ(map.get("one too many"), 0u);
    // Names already there still take new values, and nothing was lost.
    EXPECT_TRUE(map.set("name639", 1000));
    EXPECT_EQ(map.get("name639"), 1000u);
    // The last name is left out because it now holds 1000. That name is "name639" only when the
    // capacity is 640, so another capacity fails this test.
    for (uint32_t i = 0; i < xsharedatamap::kCapacity - 1; ++i)
        ASSERT_EQ(map.get(nameOf("name", static_cast<int>(i)).c_str()), i + 1);
    EXPECT_NE(trace.text.find("m_szCount<m_pArraySz"), std::string::npos) << trace.text;
}

TEST(RegistryTable, ConcurrentSettersAndReadersLoseNothing)
{
    xsharedatamap map;
    // 8 * 60 names plus "shared" make 481 entries, which fit in the table, so no set is refused
    // for lack of room.
    constexpr int kThreads = 8, kNames = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&map, t] {
            for (int i = 0; i < kNames; ++i)
            {
                std::string name = nameOf("t", t, i);
                map.set(name.c_str(), static_cast<uint64_t>(t * 1000 + i));
                map.set("shared", static_cast<uint64_t>(t));
                map.get("t0_0");
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(map.count(), static_cast<uint32_t>(kThreads * kNames + 1));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kNames; ++i)
            ASSERT_EQ(map.get(nameOf("t", t, i).c_str()),
                      static_cast<uint64_t>(t * 1000 + i));
    // Which thread writes last depends on scheduling, so only the range 0 to 7 can be checked.
    EXPECT_LT(map.get("shared"), static_cast<uint64_t>(kThreads));
}
