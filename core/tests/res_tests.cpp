// Memory resources: mapped files, private copies and windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_2_memory.h"
#include "vres2memory.h"

namespace
{
uint8_t PatternByte(size_t i)
{
    // i * 7 alone repeats every 256 bytes, so data read from a wrong 64 KiB boundary would look
    // right. The slowly growing i / 251 breaks that: byte 0 is 0, but byte 65536 is 0 + 261, which
    // is 5 in eight bits.
    return uint8_t(i * 7 + i / 251);
}

// A scratch file of n pattern bytes, removed with the fixture.
class ResFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/res_testsXXXXXX";
        m_dir = mkdtemp(tmpl);
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the files recorded by Make have to go first.
        for (const std::string& f : m_files)
            std::remove(f.c_str());
        rmdir(m_dir.c_str());
    }
    std::string Make(const char* name, size_t n)
    {
        std::string path = m_dir + "/" + name;
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = PatternByte(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (n)
            std::fwrite(bytes.data(), 1, n, f);
        std::fclose(f);
        m_files.push_back(path);
        return path;
    }
    std::string m_dir;
    std::vector<std::string> m_files;
};
} // namespace

TEST_F(ResFile, ViewStartsAtTheGranularityBoundaryBelowTheOffset)
{
    ASSERT_EQ(qfxAllocationGranularity() % 65536, 0u);
    std::string path = Make("big.bin", 200000);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto* res = new VFile2Memory();
    // The offset is deliberately not on a boundary, and the range ends at 71000, well inside the
    // 200000 bytes, so only the alignment is under test.
    ASSERT_EQ(res->Create(fd, 70000, 1000), 1);
    close(fd); // the resource holds a duplicate
    EXPECT_EQ(res->Length(), 1000u);

    auto* p = static_cast<const uint8_t*>(res->Ptr());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], PatternByte(70000));
    EXPECT_EQ(p[999], PatternByte(70999));
    // The view begins 4464 bytes before the pointer, at file offset 65536.
    const uint8_t* view = p - 4464;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % uintptr_t(sysconf(_SC_PAGESIZE)), 0u);
    // This byte lies before the requested range but inside the mapping, so it can be read only
    // until Free drops the view.
    EXPECT_EQ(view[0], PatternByte(65536));
    // Free ends the use begun by Ptr, and Release gives up the reference to the object itself. The
    // two are counted separately.
    res->Free();
    res->Release();
}

TEST_F(ResFile, UsersShareOneViewAndTheLastFreeUnmaps)
{
    std::string path = Make("shared.bin", 5000);
    auto* res = new VFile2Memory();
    ASSERT_EQ(res->Create(path.c_str(), 0), 1);
    EXPECT_EQ(res->Length(), 5000u);
    EXPECT_STREQ(res->Name(), path.c_str());
    EXPECT_FALSE(res->IsMapped()); // nothing is mapped before the first Ptr

    const void* a = res->Ptr();
    // AsynPtr counts as a use just as Ptr does, so two Free calls are needed before the view goes:
    // the first takes the count from 2 to 1 and keeps the mapping.
    const void* b = res->AsynPtr();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(res->UseCount(), 2u);
    EXPECT_EQ(res->Free(), 1);
    EXPECT_TRUE(res->IsMapped());
    EXPECT_EQ(res->Free(), 1);
    EXPECT_FALSE(res->IsMapped());
    EXPECT_EQ(res->Free(), 1); // an unbalanced Free changes nothing
    EXPECT_EQ(res->UseCount(), 0u);

    // A later Ptr maps again.
    auto* again = static_cast<const uint8_t*>(res->Ptr());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[4999], PatternByte(4999));
    res->Free();
    res->Release();
}

TEST_F(ResFile, RangesPastTheEndOfTheFileAreRefused)
{
    std::string path = Make("short.bin", 100000);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct Case
    {
        uint32_t offset, length;
        // A range fits when offset + length is at most 100000: 99999 + 1 does, 70000 + 40000 =
        // 110000 does not. 0xFFFFFFF0 + 0x20 would come out as 0x10 in 32 bits and seem to fit.
        bool mapped;
    } cases[] = {
        {0, 100000, true},     {99999, 1, true},           {0, 100001, false},
        {70000, 40000, false}, {0xFFFFFFF0u, 0x20, false}, // the end wraps in 32 bits
        {100000, 0, false},                                // empty: nothing to map
    };
    for (const Case& c : cases)
    {
        VFile2Memory res;
        // Create succeeds even for the bad ranges; they are refused only when Ptr tries to map
        // them.
        ASSERT_EQ(res.Create(fd, c.offset, c.length), 1);
        const void* p = res.Ptr();
        EXPECT_EQ(p != nullptr, c.mapped) << c.offset << "+" << c.length;
        if (p)
            res.Free();
    }
    close(fd);

    // A file cut after Create: touching the missing pages would fault.
    auto* res = new VFile2Memory();
    ASSERT_EQ(res->Create(path.c_str(), 0), 1);
    // Create saw 100000 bytes and half of them are now gone, so Ptr has to go by the file's
    // present size, not the one found earlier.
    ASSERT_EQ(truncate(path.c_str(), 50000), 0);
    EXPECT_EQ(res->Ptr(), nullptr);
    res->Release();
}

TEST_F(ResFile, FactoryOpensExistingFilesOnly)
{
    std::string path = Make("data.bin", 10);
    VFile2ResFactory factory;
    EXPECT_EQ(factory.CreateRes("", 0), nullptr);
    EXPECT_EQ(factory.CreateRes(nullptr, 0), nullptr);
    EXPECT_EQ(factory.CreateRes((m_dir + "/missing.bin").c_str(), 0), nullptr);
    EXPECT_EQ(factory.CreateRes(m_dir.c_str(), 0), nullptr); // a folder is no resource

    // A name in another case finds the file on disk.
    VRes2Memory* upper = factory.CreateRes((m_dir + "/DATA.BIN").c_str(), 0);
    ASSERT_NE(upper, nullptr);
    // Release returns the number of references left, so 0 shows that the caller held the only one.
    EXPECT_EQ(upper->Release(), 0);

    // Backslashes separate as slashes do.
    std::string windowsStyle = m_dir + "\\data.bin";
    VRes2Memory* res = factory.CreateRes(windowsStyle.c_str(), 1);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->Length(), 10u);
    auto* p = static_cast<const uint8_t*>(res->Ptr());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[9], PatternByte(9));
    res->Free();
    EXPECT_EQ(res->Release(), 0);
}

TEST(MemoryResPtr, HoldsAPrivateCopy)
{
    std::vector<uint8_t> data = {1, 2, 3, 4};
    auto* res = new VMemoryResPtr();
    ASSERT_EQ(res->Create("copy", data.data(), 4), 1);
    // Changing the source after Create exposes a resource that merely kept the pointer: it would
    // read 99 instead of 1.
    data[0] = 99;
    auto* p = static_cast<const uint8_t*>(res->Ptr());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(res->Length(), 4u);
    EXPECT_STREQ(res->Name(), "copy");
    EXPECT_EQ(res->Free(), 1);
    EXPECT_EQ(res->Ptr(), p); // Free does not release the block

    // Null data with a size is refused and the old block kept.
    EXPECT_EQ(res->Create("bad", nullptr, 10), 0);
    EXPECT_EQ(res->Length(), 4u);
    // Null data is accepted when the size is 0. This replaces the old block with an empty one, so
    // Ptr then has nothing to return.
    EXPECT_EQ(res->Create("empty", nullptr, 0), 1);
    EXPECT_EQ(res->Length(), 0u);
    EXPECT_EQ(res->Ptr(), nullptr);
    res->Release();
}

TEST(SubRes2Memory, WindowMustLieInsideItsParent)
{
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    auto* parent = new VMemoryResPtr();
    ASSERT_EQ(parent->Create("parent", data.data(), 100), 1);

    struct Case
    {
        uint32_t offset, length;
        // The end may touch the parent's end: 90 + 10 = 100 fits, 95 + 10 = 105 does not. An empty
        // window may start at 100 but not at 101. 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and
        // must still be refused.
        bool attached;
    } cases[] = {
        {95, 10, false}, {90, 10, true},          {100, 0, true},
        {101, 0, false}, {0xFFFFFFFFu, 2, false}, {0, 100, true},
    };
    for (const Case& c : cases)
    {
        VSubRes2Memory sub;
        sub.Attach(parent, 0, 5); // a previous window to be replaced
        EXPECT_EQ(sub.Attach(parent, c.offset, c.length), c.attached ? 1 : 0) << c.offset << "+" << c.length;
        // A refused Attach does not fall back to the earlier window of 5 bytes: the parent becomes
        // null, and length and offset become 0.
        EXPECT_EQ(sub.Parent(), c.attached ? parent : nullptr);
        EXPECT_EQ(sub.Length(), c.attached ? c.length : 0u);
        EXPECT_EQ(sub.Offset(), c.attached ? c.offset : 0u);
    }
    VSubRes2Memory sub;
    // A window holds a reference to its parent, so one attached to itself would keep itself alive.
    EXPECT_EQ(sub.Attach(&sub, 0, 0), 0);
    EXPECT_EQ(sub.Attach(nullptr, 0, 0), 0);
    EXPECT_EQ(sub.Ptr(), nullptr);
    EXPECT_EQ(sub.Free(), 0);
    parent->Release();
}

TEST(SubRes2Memory, HoldsItsParentAlive)
{
    std::vector<uint8_t> data = {10, 11, 12, 13, 14, 15};
    auto* parent = new VMemoryResPtr();
    ASSERT_EQ(parent->Create("p", data.data(), uint32_t(data.size())), 1);
    auto* sub = new VSubRes2Memory();
    // The window covers bytes 2 to 4 of the parent, which are 12, 13 and 14; the reads below
    // expect 12 first and 14 last.
    ASSERT_EQ(sub->Attach(parent, 2, 3), 1);
    sub->SetName("window");
    EXPECT_EQ(parent->Release(), 1); // the window's reference is left

    // The copy takes a reference of its own, so the parent's count goes from 1 to 2 and the block
    // outlives sub.
    VSubRes2Memory copy(*sub);
    EXPECT_EQ(copy.Length(), 3u);
    EXPECT_STREQ(copy.Name(), "window");
    auto* p = static_cast<const uint8_t*>(sub->Ptr());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 12);
    EXPECT_EQ(sub->Free(), 1);
    sub->Release();

    VSubRes2Memory assigned;
    assigned = copy;
    // The assignment added a reference as well, so detaching the copy leaves the parent with one,
    // and assigned can still read the window.
    copy.Detach();
    auto* q = static_cast<const uint8_t*>(assigned.Ptr());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[2], 14);
    assigned.Free();
    // assigned holds the last reference; its destructor frees the parent
    // (ASan reports a leak otherwise).
}
