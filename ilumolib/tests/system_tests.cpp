// System: name ids and the watch, alerts, trace print, the clock, number
// text, tagged buffers, the exit flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ixmalloc.h"
#include "keeping_probe.h"
#include "qfxformat.h"
#include "scrivoobject.h"
#include "system.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xservice.h"

// Exercises the System functions through two recorders: message boxes land in the fixture's list
// through a hook, and printed lines in g_traced, with g_lock guarding both. The fixture installs
// the hook before each test, then puts the former one back and resets the hascord watch. Other
// process-wide state, such as the clock source and the exit flag, is put back by the test that
// changes it.
XKEEL_DEFINE_GETTERS()

using keepingprobe::g_lock;
using keepingprobe::g_traced;

namespace
{
// Holds its own copies of the texts, so a box can be checked after the call that showed it has
// returned.
struct Box
{
    std::string text;
    std::string caption;
    UINT type;
};

class SystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The hook captures this fixture, so it must be out again before the fixture is destroyed;
        // the former hook is kept for that.
        m_old = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                std::lock_guard<std::mutex> guard(g_lock);
                boxes.push_back(Box{std::string(call.text), std::string(call.caption), call.type});
                return IDOK;
            });
        // The trace list outlives a single test; emptying it lets a test count its own lines from
        // index 0.
        std::lock_guard<std::mutex> guard(g_lock);
        g_traced.clear();
    }
    void TearDown() override
    {
        platform_win::SetMessageBoxHook(m_old);
        System::setHascordWatch(-1);
    }
    std::vector<Box> boxes;

private:
    platform_win::MessageBoxHook m_old;
};

TEST_F(SystemTest, HascordGivesTheEnginesIds)
{
    EXPECT_EQ(System::hascord(nullptr, -1), 0);
    // The id is a signed int: 0xbf9cf968 has its top bit set, so the expected value is negative
    // and needs the cast.
    EXPECT_EQ(System::hascord("foobar", -1), static_cast<int>(0xbf9cf968u));
    EXPECT_EQ(System::hascord("foobar", -1), script::ScrivoObject::hascord("foobar"));
    // A length of 6 takes just "foobar" out of "foobarXX", while -1 reads up to the terminating
    // zero.
    EXPECT_EQ(System::hascord("foobarXX", 6), System::hascord("foobar", -1));
    EXPECT_EQ(System::hascord2("name", -1), script::ScrivoObject::hascord2("name"));
    // Asking for the name of an id: the runtime keeps none.
    EXPECT_EQ(System::hascord("anything", -5), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SystemTest, TheWatchFiresOnce)
{
    int id = System::hascord("watched", -1);
    System::setHascordWatch(id);
    System::hascord("other", -1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(System::hascord("watched", -1), id);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "[watched] hascord [" + std::to_string(id) + "]");
    EXPECT_EQ(boxes[0].caption, "system message");
    // The mask leaves the button set alone, so icon or other flags do not matter here.
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OK);
    // Firing sets the watch back to 0, which is why hashing the same string again adds no second
    // box.
    EXPECT_EQ(System::getHascordWatch(), 0);
    System::hascord("watched", -1);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(SystemTest, AlertSplitsTitleAndMessage)
{
    // The split is at the first "@@", so "A@@B@@C" keeps "B@@C" as its message. Without a
    // separator a default caption is used, but a separator at the very start gives an empty
    // caption instead.
    const struct
    {
        const char* text;
        const char* caption;
        const char* message;
    } cases[] = {
        {"Title@@Body", "Title", "Body"},
        {"A@@B@@C", "A", "B@@C"},
        {"just a message", "提示", "just a message"},
        {"@@no title", "", "no title"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        boxes.clear();
        System::Alert("%s", c.text);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].type, MB_OK);
    }
    boxes.clear();
    System::Alert(nullptr);
    EXPECT_TRUE(boxes.empty());
    // 1 << 40 needs more than 32 bits, so the full number appears only if %I64d reads a 64-bit
    // argument.
    System::Alert("%I64d", static_cast<long long>(1) << 40);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "1099511627776");
    // Long texts are cut to the buffer.
    boxes.clear();
    System::Alert("%s", std::string(20000, 'x').c_str());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.size(), 8999u);
}

TEST_F(SystemTest, AlertsComeOneAtATime)
{
    // open counts the hook calls running at this moment, most the highest count noted.
    std::atomic<int> open{0};
    std::atomic<int> most{0};
    // Replaces the fixture's recording hook and captures locals by reference, so it is taken out
    // before they go, after the threads are joined.
    platform_win::MessageBoxHook old = platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall&)
        {
            int now = ++open;
            most = std::max(most.load(), now);
            // Holding the box open for a while gives the other threads time to run into it if
            // nothing keeps them out.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --open;
            return IDOK;
        });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 10; ++i)
                    System::Alert("box %d", i);
            });
    for (auto& t : threads)
        t.join();
    platform_win::SetMessageBoxHook(old);
    EXPECT_EQ(most.load(), 1);
}

TEST_F(SystemTest, PrintKeepsPercentSigns)
{
    // The argument's own percent signs must come through untouched; a second formatting pass would
    // look for a value for its %d.
    System::Print("%s", "100% done %d");
    System::Print("%d%%", 50);
    // Null adds no line, so four calls leave three entries.
    System::Print(nullptr);
    System::Print("%s", std::string(3000, 'y').c_str());
    std::lock_guard<std::mutex> guard(g_lock);
    ASSERT_EQ(g_traced.size(), 3u);
    EXPECT_EQ(g_traced[0], "100% done %d");
    EXPECT_EQ(g_traced[1], "50%");
    EXPECT_EQ(g_traced[2].size(), 1023u);
}

// The clock source is a plain function without captures, so the time it reports sits in a global.
int64_t g_fakeNow = 0;
int64_t fakeClock()
{
    return g_fakeNow;
}

TEST_F(SystemTest, TheClockIs64BitAndMonotonic)
{
    int64_t a = System::currentTimeMillis();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int64_t b = System::currentTimeMillis();
    // Allows one millisecond less than the 5 slept.
    EXPECT_GE(b - a, 4);
    // Past the 32-bit millisecond range, where a 32-bit counter would wrap.
    g_fakeNow = (int64_t{1} << 32) + 7;
    xsetClockSource(fakeClock);
    EXPECT_EQ(System::currentTimeMillis(), (int64_t{1} << 32) + 7);
    // Null brings the real clock back, so the next reading can be compared with b again.
    xsetClockSource(nullptr);
    EXPECT_GE(System::currentTimeMillis(), b);
}

TEST_F(SystemTest, MyitoaWritesDecimalIntoOneBuffer)
{
    // Written as a subtraction because 2147483648 does not fit an int.
    const char* first = System::myitoa(-2147483647 - 1);
    EXPECT_STREQ(first, "-2147483648");
    const char* second = System::myitoa(42);
    // Both calls return the same address, so the first text is overwritten: a caller must copy the
    // result before the next call.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "42");
}

TEST_F(SystemTest, BuffersComeFromTheTaggedAllocator)
{
    ixmalloc* heap = ixmalloc::getInstance();
    // Counts are compared with this starting value, since other blocks may already be live in the
    // process.
    size_t before = heap->liveBlocks();
    void* block = System::newbuf(100);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 100);
    EXPECT_EQ(heap->liveBlocks(), before + 1);
    EXPECT_EQ(heap->blockSize(block), 100u);
    System::deletebuf(block);
    EXPECT_EQ(heap->liveBlocks(), before);
    System::deletebuf(nullptr);
    // A negative size yields null and, as the count below shows, leaves no block behind.
    EXPECT_EQ(System::newbuf(-1), nullptr);
    EXPECT_EQ(heap->liveBlocks(), before);
}

TEST_F(SystemTest, TheExitFlagStaysSet)
{
    // The flag is process-wide; a repeated run starts from a clear one.
    System::SYSTEMWILLEXIT = 0;
    EXPECT_EQ(System::ISEXIT(), 0);
    System::WILLEXIT();
    EXPECT_EQ(System::SYSTEMWILLEXIT, 1);
    EXPECT_NE(System::ISEXIT(), 0);
    // The flag is set, not counted: a second call leaves it at 1.
    System::WILLEXIT();
    EXPECT_EQ(System::SYSTEMWILLEXIT, 1);
    System::SYSTEMWILLEXIT = 0; // for the tests of a repeated run
}
} // namespace
