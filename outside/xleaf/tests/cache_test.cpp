// The cache: memory files, cached files, background loads and the decoder
// hook, on a factory of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "ixmalloc.h"
#include "xleaffactory.h"
#include "xleaf_test_util.h"
#include "xleafname.h"

using namespace xleaftest;

namespace
{
// Drives a factory's file cache through its public calls and checks the bytes, sizes and callbacks
// that come back. Each test gets a factory and a temporary folder of its own, so cached entries do
// not pass from one test to the next. Tests that need an entry to count as in use keep an xref to
// it, while readThrough copies the bytes and lets go at once. Idle-time tests replace the clock
// with fakeClock and move g_now by hand. Background tests block the loader inside GateDecoder,
// queue requests, open the gate and then pump the callback manager to run the notices.
std::atomic<int64_t> g_now{1000000};
// Passed to setClock as a plain function, so the time has to live in a global. Tests only add to
// g_now and never set it back, so only differences between readings may be relied on.
int64_t fakeClock()
{
    return g_now.load();
}

std::string contents(ixoneFileOfCache* e)
{
    return e ? std::string(e->getData(), static_cast<size_t>(e->getSize())) : "<none>";
}

std::string readThrough(ixleafFactory& f, const std::string& name, int mode = XLEAF_READ)
{
    xref<ixleaf> file;
    ixleaf* raw = f.open(name.c_str(), mode, 0);
    file = raw;
    // open hands over a reference of its own, and the xref has taken another. Without this release
    // the entry would count as held for good, and the size and idle tests would fail.
    raw->release(__FILE__, __LINE__, "readThrough");
    if (!file->getData(0))
        return "<none>";
    // The zero sits one past the counted size, so text can be used as a C string. EXPECT is needed
    // here because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(file->getData(0)[file->getSize()], '\0') << name;
    return std::string(file->getData(0), static_cast<size_t>(file->getSize()));
}

// A decoder that upper-cases files starting with "up:" into a block of the
// shared allocator, refuses files starting with "refuse", and leaves the
// rest alone.
class TestDecoder : public xobjectT<ixleafDecode>
{
public:
    // The returned pointer decides the outcome: null refuses the file, the same pointer keeps the
    // bytes, and a new block replaces them with its length written back through size. "up:shout"
    // comes in with size 8 and leaves as "SHOUT" with size 5.
    char* OnFileCreated(const char*, char* bytes, uint32_t* size) override
    {
        ++calls;
        // The length is compared first so that memcmp does not read past the end of a short file.
        if (*size >= 6 && std::memcmp(bytes, "refuse", 6) == 0)
            return nullptr;
        if (*size < 3 || std::memcmp(bytes, "up:", 3) != 0)
            return bytes;
        auto* out =
            static_cast<char*>(ixmalloc::getInstance()->allocate(*size + 1, 0, __FILE__, __LINE__, "test"));
        for (uint32_t i = 3; i < *size; ++i)
            out[i - 3] = static_cast<char>(std::toupper(static_cast<unsigned char>(bytes[i])));
        *size -= 3;
        return out;
    }
    // Atomic because a decoder can be called on the loader's thread while the test reads the count
    // on its own.
    std::atomic<int> calls{0};
};

// A decoder that holds the thread loading a file that starts with "gate"
// until the test opens the gate, and counts the loads of each key. It lets a
// test queue requests while the loader is known to be busy.
class GateDecoder : public xobjectT<ixleafDecode>
{
public:
    // Counts the load before it may block, so a held load is already included. Waiting releases
    // m_lock, which lets waitHeld, open and loads run meanwhile. Once the gate is open the
    // condition holds at once and later "gate" files pass straight through.
    char* OnFileCreated(const char* name, char* bytes, uint32_t* size) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_loads[name];
        if (*size >= 4 && std::memcmp(bytes, "gate", 4) == 0)
        {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        return bytes;
    }
    // Waits until a load is held at the gate; false after a minute without.
    bool waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // m_held is never cleared, so a load that reached the gate before this call is still
        // noticed.
        return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_held; });
    }
    // The gate stays open once opened, so the second call made by OpenAtEnd after a test has
    // opened it itself changes nothing.
    void open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Expects the normalised key, since that is the name the decoder is given. A key that was not
    // loaded gives 0.
    int loads(const std::string& key)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_loads[key];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, int> m_loads;
    bool m_held = false;
    bool m_open = false;
};

// Opens the gate when the test ends, however it ends, so the loader can be
// stopped.
struct OpenAtEnd
{
    // Declare the OpenAtEnd after the xref that owns the decoder: locals are destroyed in reverse
    // order, so the gate is then still alive when it is opened. The fixture's factory outlives
    // both.
    GateDecoder& gate;
    ~OpenAtEnd() { gate.open(); }
};

class XleafCache : public ::testing::Test
{
protected:
    xleafFactoryImp factory;
    // Bound to the factory above, so it has to be declared after it.
    ixCacheOfFile& cache = *factory.getCache();
    TempDir tmp;
};
} // namespace

TEST_F(XleafCache, MemoryFilesAreCopiedFoundByAnyCaseAndReplaced)
{
    char block[] = "first";
    ASSERT_EQ(cache.addMemFile("RC:/UI/Radio.TGA", block, 5, 1, 0), 1);
    block[0] = 'X'; // the cache holds its own copy
    // Case and backslashes are folded into one key, so this spelling and the one used for adding
    // both lead to "rc:/ui/radio.tga".
    EXPECT_EQ(readThrough(factory, "rc:\\ui\\radio.tga"), "first");

    xref<ixoneFileOfCache> entry;
    ixoneFileOfCache* raw = cache.find("Rc:/ui/RADIO.tga");
    entry = raw;
    raw->release(__FILE__, __LINE__, "test");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->isMemFile(), 1);
    EXPECT_STREQ(entry->getName(), "rc:/ui/radio.tga");
    EXPECT_EQ(entry->getCount(), 1);

    EXPECT_EQ(cache.addMemFile("rc:/ui/radio.tga", "second!", 7, 1, 0), 1);
    EXPECT_EQ(readThrough(factory, "RC:/ui/radio.tga"), "second!");
    // Only the new 7 bytes count. The replaced 5 are no longer in the table, although the xref
    // still keeps them alive.
    EXPECT_EQ(cache.getMemFileSize(), 7u);
    // The replaced entry keeps its bytes while it is held.
    EXPECT_EQ(contents(entry), "first");

    EXPECT_EQ(cache.addMemFile(nullptr, "x", 1, 1, 0), 0);
    EXPECT_EQ(cache.addMemFile("rc:/null", nullptr, 1, 1, 0), 0);
    EXPECT_EQ(cache.removeMemFile("RC:/UI/RADIO.TGA"), 1);
    EXPECT_EQ(cache.removeMemFile("RC:/UI/RADIO.TGA"), 0);
    EXPECT_EQ(readThrough(factory, "rc:/ui/radio.tga"), "<none>");
    EXPECT_EQ(cache.getMemFileSize(), 0u);
}

TEST_F(XleafCache, AMemoryFileHidesTheDiskFileUntilRemoved)
{
    const std::string path = tmp / "a.txt";
    writeFile(path, "disk");
    EXPECT_EQ(readThrough(factory, path), "disk");
    cache.addMemFile(path.c_str(), "memory", 6, 1, 0);
    EXPECT_EQ(readThrough(factory, path), "memory");
    // The memory file took over the key, so the 4 bytes cached from disk left the total.
    EXPECT_EQ(cache.getCacheSize(), 0u); // the cached disk copy went
    cache.removeMemFile(path.c_str());
    EXPECT_EQ(readThrough(factory, path), "disk");
}

TEST_F(XleafCache, CachedFilesStayUntilRemovedWhileDirectReadsSeeTheDisk)
{
    const std::string path = tmp / "data.txt";
    writeFile(path, "old");
    EXPECT_EQ(readThrough(factory, path), "old");
    writeFile(path, "new bytes");
    EXPECT_EQ(readThrough(factory, path), "old");
    // A direct read goes past the cached copy but does not refresh it, hence the "old" on the next
    // line and a cache size of 3 instead of 9.
    EXPECT_EQ(readThrough(factory, path, XLEAF_READ_DIRECT), "new bytes");
    EXPECT_EQ(readThrough(factory, path), "old"); // a direct read fills nothing
    EXPECT_EQ(cache.getCacheSize(), 3u);

    // What a file watch does when the file changes.
    EXPECT_EQ(cache.removeMemFile(path.c_str()), 1);
    EXPECT_EQ(readThrough(factory, path), "new bytes");

    std::vector<xref<ixoneFileOfCache>> files;
    cache.list(files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->isMemFile(), 0);
    EXPECT_EQ(files[0]->getSize(), 9);
    EXPECT_EQ(files[0]->getref(), 2); // the table's and the list's
}

TEST_F(XleafCache, ReleasingTheCacheKeepsHeldFilesAndMemoryFiles)
{
    writeFile(tmp / "held.txt", "held");
    writeFile(tmp / "loose.txt", "loose");
    cache.addMemFile("rc:/m", "m", 1, 1, 0);
    xref<ixleaf> held;
    {
        ixleaf* raw = factory.open((tmp / "held.txt").c_str(), XLEAF_READ, 0);
        held = raw;
        raw->release(__FILE__, __LINE__, "test");
    }
    readThrough(factory, tmp / "loose.txt");
    // "held" is 4 bytes and "loose" is 5. The memory file is counted separately, and releaseCache
    // then leaves just the 4 that are still referenced.
    EXPECT_EQ(cache.getCacheSize(), 9u);

    cache.releaseCache();
    EXPECT_EQ(cache.getCacheSize(), 4u);
    EXPECT_EQ(cache.getMemFileSize(), 1u);
    EXPECT_STREQ(held->getData(0), "held");

    cache.releaseAll();
    EXPECT_EQ(cache.getMemFileSize(), 0u);
}

TEST_F(XleafCache, TheAutoFreeTimeDropsOnlyUnheldFilesLeftIdle)
{
    // Set before anything is loaded, so that the entries' times and the later idle checks come
    // from the same clock.
    factory.cache().setClock(&fakeClock);
    writeFile(tmp / "a.txt", "aaaa");
    // The fourth argument makes the difference between these two: with 1 the file survives the
    // idle clean-up, with 0 it may be dropped.
    cache.addMemFile("rc:/kept", "k", 1, 1, 0);
    cache.addMemFile("rc:/loose", "l", 1, 0, 0);
    readThrough(factory, tmp / "a.txt");
    xref<ixleaf> held;
    {
        writeFile(tmp / "b.txt", "bb");
        ixleaf* raw = factory.open((tmp / "b.txt").c_str(), XLEAF_READ, 0);
        held = raw;
        raw->release(__FILE__, __LINE__, "test");
    }
    cache.setAutoFreeTime(60000);

    g_now += 59000; // not idle long enough
    // Opening an absent name goes through the cache without using any of the four entries, so
    // their idle time keeps running.
    readThrough(factory, "rc:/nothing");
    std::vector<xref<ixoneFileOfCache>> files;
    cache.list(files);
    EXPECT_EQ(files.size(), 4u);
    // The list holds a reference to each entry. Without this clear all four would count as held
    // and the next step would drop nothing.
    files.clear();

    // 59000 + 2000 = 61000, now past the limit of 60000. a.txt and rc:/loose go, b.txt stays
    // because it is held, and rc:/kept stays because of its flag.
    g_now += 2000;
    readThrough(factory, "rc:/nothing");
    cache.list(files);
    std::vector<std::string> names;
    for (auto& f : files)
        names.push_back(f->getName());
    std::sort(names.begin(), names.end());
    const std::string heldKey = xleafname::key((tmp / "b.txt").c_str());
    EXPECT_EQ(names, (std::vector<std::string>{heldKey, "rc:/kept"}));
    factory.cache().setClock(nullptr);
}

TEST_F(XleafCache, ReleasingUnusedMemoryFilesDropsOnlyIdleUnheldLooseOnes)
{
    factory.cache().setClock(&fakeClock);
    writeFile(tmp / "disk.txt", "disk");
    readThrough(factory, tmp / "disk.txt");
    cache.addMemFile("rc:/kept", "k", 1, 1, 0);
    cache.addMemFile("rc:/idle", "i", 1, 0, 0);
    cache.addMemFile("rc:/held", "h", 1, 0, 0);
    xref<ixleaf> held;
    {
        ixleaf* raw = factory.open("rc:/held", XLEAF_READ, 0);
        held = raw;
        raw->release(__FILE__, __LINE__, "test");
    }
    // With the first files added at T, rc:/recent arrives at T + 30000 and the release runs at T +
    // 60000. The disk file is just as idle as rc:/idle but stays, since this call drops memory
    // files only.
    g_now += 30000;
    cache.addMemFile("rc:/recent", "r", 1, 0, 0);
    g_now += 30000;

    // Exactly 60 s idle counts as unused; the recent one is 30 s idle.
    EXPECT_EQ(cache.releaseUnusedMemFiles(60000), 1);
    std::vector<std::string> names;
    std::vector<xref<ixoneFileOfCache>> files;
    cache.list(files);
    for (auto& f : files)
        names.push_back(f->getName());
    std::sort(names.begin(), names.end());
    const std::string diskKey = xleafname::key((tmp / "disk.txt").c_str());
    EXPECT_EQ(names, (std::vector<std::string>{diskKey, "rc:/held", "rc:/kept", "rc:/recent"}));
    EXPECT_EQ(cache.releaseUnusedMemFiles(60000), 0);
    factory.cache().setClock(nullptr);
}

TEST_F(XleafCache, BackgroundLoadsCompleteAndNotifyOnTheMainThread)
{
    writeFile(tmp / "gate.txt", "gate");
    writeFile(tmp / "one.txt", "one");
    xref<GateDecoder> gate(new GateDecoder);
    OpenAtEnd openAtEnd{*gate};
    cache.setDecoder(gate);
    xref<RecordingCallback> held(new RecordingCallback), first(new RecordingCallback),
        second(new RecordingCallback), missing(new RecordingCallback), again(new RecordingCallback);

    // The loader is kept busy at the gate while the requests below queue.
    EXPECT_EQ(cache.request((tmp / "gate.txt").c_str(), XLEAF_BACKGROUND, held, 0), nullptr);
    // From here the loader's thread is stuck inside the decoder, so the requests that follow can
    // only queue and the counts below do not depend on timing.
    ASSERT_TRUE(gate->waitHeld());
    EXPECT_EQ(cache.request((tmp / "one.txt").c_str(), XLEAF_BACKGROUND, first, 0), nullptr);
    // The same file asked for twice before it arrives: one load, two notices.
    EXPECT_EQ(cache.request((tmp / "ONE.TXT").c_str(), XLEAF_BACKGROUND, second, 0), nullptr);
    EXPECT_EQ(cache.request((tmp / "none.txt").c_str(), XLEAF_BACKGROUND, missing, 0), nullptr);
    // The load held at the gate, one.txt and none.txt. The two requests for one.txt differ only in
    // case and share one pending load.
    EXPECT_EQ(factory.cache().pendingLoads(), 3u);
    ixcallbackmgr::getInstance()->pump();
    EXPECT_EQ(first->runs + second->runs + missing->runs + held->runs, 0);
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return held->runs && first->runs && second->runs && missing->runs; }));
    // The notice carries the size of the file in bytes, or -1 when it could not be loaded.
    EXPECT_EQ(held->value, 4);
    EXPECT_EQ(first->value, 3);
    EXPECT_EQ(second->value, 3);
    EXPECT_EQ(missing->value, -1);
    EXPECT_EQ(gate->loads(xleafname::key((tmp / "one.txt").c_str())), 1);

    xref<ixoneFileOfCache> found;
    ixoneFileOfCache* raw = cache.find((tmp / "one.txt").c_str());
    found = raw;
    ASSERT_TRUE(found);
    raw->release(__FILE__, __LINE__, "test");
    EXPECT_EQ(contents(found), "one");
    // A failed load leaves no entry behind, so there is no reference to release here.
    EXPECT_EQ(cache.find((tmp / "none.txt").c_str()), nullptr);

    // Already cached: the entry comes back and the notice is posted at once.
    raw = cache.request((tmp / "one.txt").c_str(), XLEAF_BACKGROUND, again, 0);
    ASSERT_NE(raw, nullptr);
    raw->release(__FILE__, __LINE__, "test");
    EXPECT_EQ(again->runs, 0); // runs at the next pump, on the pumping thread
    ixcallbackmgr::getInstance()->pump();
    EXPECT_EQ(again->runs, 1);

    // Many files queued at once all arrive.
    std::vector<xref<RecordingCallback>> many;
    // File i is i bytes long, so the value each callback receives shows that it belongs to its own
    // file. File 0 is empty and must report 0, not -1.
    for (int i = 0; i < 50; ++i)
    {
        const std::string name = tmp / ("many/" + std::to_string(i) + ".txt");
        writeFile(name, std::string(static_cast<size_t>(i), 'm'));
        many.emplace_back(new RecordingCallback);
        cache.request(name.c_str(), XLEAF_BACKGROUND, many.back(), 0);
    }
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            for (auto& cb : many)
                if (!cb->runs)
                    return false;
            return true;
        }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(many[static_cast<size_t>(i)]->value, i);
    EXPECT_EQ(factory.cache().pendingLoads(), 0u);
}

TEST_F(XleafCache, AfterTheLoaderStopsBackgroundRequestsLoadAtOnce)
{
    writeFile(tmp / "late.txt", "late");
    factory.cache().stopLoader();
    xref<RecordingCallback> cb(new RecordingCallback);
    // With no loader left, the calling thread does the load and gets the entry back with a
    // reference to release. The notice is still posted and waits for the pump.
    ixoneFileOfCache* raw = cache.request((tmp / "late.txt").c_str(), XLEAF_BACKGROUND, cb, 0);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(contents(raw), "late");
    raw->release(__FILE__, __LINE__, "test");
    ixcallbackmgr::getInstance()->pump();
    EXPECT_EQ(cb->value, 4);
}

TEST_F(XleafCache, TheDecoderSeesEveryCreatedFile)
{
    xref<TestDecoder> decoder(new TestDecoder);
    cache.setDecoder(decoder);
    writeFile(tmp / "plain.txt", "plain");
    writeFile(tmp / "coded.txt", "up:shout");
    writeFile(tmp / "bad.txt", "refuse me");

    EXPECT_EQ(readThrough(factory, tmp / "plain.txt"), "plain");
    EXPECT_EQ(readThrough(factory, tmp / "coded.txt"), "SHOUT");
    EXPECT_EQ(readThrough(factory, tmp / "bad.txt"), "<none>");
    cache.addMemFile("rc:/coded", "up:mem", 6, 1, 0);
    EXPECT_EQ(readThrough(factory, "rc:/coded"), "MEM");
    // Three disk files and one memory file; the refused one counts too.
    EXPECT_EQ(decoder->calls.load(), 4);

    // A cached file is decoded once.
    EXPECT_EQ(readThrough(factory, tmp / "coded.txt"), "SHOUT");
    EXPECT_EQ(decoder->calls.load(), 4);

    cache.setDecoder(nullptr);
    // The cache gave up its reference, and only the test's xref remains.
    EXPECT_EQ(decoder->getref(), 1);
    // Read directly because the cache still holds the decoded "SHOUT".
    EXPECT_EQ(readThrough(factory, tmp / "coded.txt", XLEAF_READ_DIRECT), "up:shout");
}
