// VMemFile: own blocks that grow, caller blocks that never overflow, and the
// memory file's own Seek convention.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "qfxmemfile.h"
#include "qfxtrace.h"

namespace
{
// Drives VMemFile through its two ways of opening: a null pointer makes it allocate a block of its
// own, a caller's pointer makes it work in place on that memory. Own blocks grow in steps of 4096
// bytes as Write and SetLength need room, while a caller's block cuts a write short at its
// capacity. Each call starts at the position the one before it left, so the checks within a test
// depend on their order. Every test builds its own files on the stack.
TEST(VMemFileTest, OwnBlockGrowsInPageSteps)
{
    VMemFile f;
    ASSERT_EQ(f.Open(nullptr, 100), 1);
    EXPECT_TRUE(f.IsOwned());
    EXPECT_EQ(f.GetCapacity(), 4096u);
    EXPECT_EQ(f.GetLength(), 100u);
    EXPECT_EQ(f.GetPosition(), 0u);

    // From position 0 the 5000 bytes outgrow one page, so the capacity rounds up to 2 * 4096 =
    // 8192. The length rises from 100 to 5000, the end of the write.
    const std::vector<char> data(5000, 'x');
    EXPECT_EQ(f.Write(data.data(), 5000), 5000u);
    EXPECT_EQ(f.GetCapacity(), 8192u);
    EXPECT_EQ(f.GetLength(), 5000u);
    EXPECT_EQ(f.GetPosition(), 5000u);

    // Writing inside the length does not extend it.
    f.Seek(0, VFile_Base::begin);
    EXPECT_EQ(f.Write("abc", 3), 3u);
    EXPECT_EQ(f.GetLength(), 5000u);

    // 10000 rounds up to 3 * 4096 = 12288. Cutting the length to 2 afterwards keeps that block and
    // moves only the length and the position.
    EXPECT_EQ(f.SetLength(10000), 1);
    EXPECT_EQ(f.GetCapacity(), 12288u);
    EXPECT_EQ(f.SetLength(2), 1);
    EXPECT_EQ(f.GetPosition(), 2u); // pulled back from 3
    EXPECT_EQ(f.GetCapacity(), 12288u);

    f.Close();
    EXPECT_EQ(f.GetMemory(), nullptr);
    EXPECT_EQ(f.GetLength(), 0u);
}

TEST(VMemFileTest, SeekReturnsThePreviousPositionAndClamps)
{
    VMemFile f;
    ASSERT_EQ(f.Open(nullptr, 100), 1);
    struct Case
    {
        // `from` is a plain number and not the enum, so that the last row can pass 9, an origin
        // the enum does not name.
        uint32_t start;
        int32_t offset;
        uint32_t from;
        uint32_t after;
    };
    // The length is 100 throughout. From the end the new position is length minus offset: 100 - 10
    // = 90, while 100 + 10 is clamped to 100 and 100 - 200 to 0.
    const Case cases[] = {
        {0, 10, VFile_Base::end, 90}, // from the end a positive offset moves back
        {50, -10, VFile_Base::end, 100},
        {50, 200, VFile_Base::end, 0},
        {50, 5, VFile_Base::current, 55},
        {50, -80, VFile_Base::current, 0},
        {50, 300, VFile_Base::begin, 100},
        {50, -1, VFile_Base::begin, 0},
        {50, 7, 9, 50}, // any other origin only clamps
    };
    for (const Case& c : cases)
    {
        f.Seek(static_cast<int32_t>(c.start), VFile_Base::begin);
        // The result is the position before the move, so it must equal `start` whatever the
        // offset; where the seek landed has to be asked for separately.
        EXPECT_EQ(f.Seek(c.offset, static_cast<VFile_Base::SeekPosition>(c.from)), c.start)
            << c.offset << " from " << c.from;
        EXPECT_EQ(f.GetPosition(), c.after) << c.offset << " from " << c.from;
    }
}

TEST(VMemFileTest, ReadStopsAtTheLength)
{
    char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    VMemFile f;
    // The file is told of 5 of the 8 bytes, so 'f', 'g' and 'h' must stay out of reach. After 3
    // bytes are read, a request for 8 gets the remaining 2.
    ASSERT_EQ(f.Open(block, 5), 1);
    EXPECT_FALSE(f.IsOwned());
    char out[8] = {};
    EXPECT_EQ(f.Read(out, 3), 3u);
    EXPECT_EQ(f.Read(out, 8), 2u);
    EXPECT_EQ(std::string(out, 2), "de");
    EXPECT_EQ(f.Read(out, 8), 0u);
}

TEST(VMemFileTest, CallerBlockIsNeverWrittenPastItsCapacity)
{
    // A guard after the caller's 8 bytes must survive any write.
    char block[12];
    std::memset(block, '.', sizeof block);
    VMemFile f;
    ASSERT_EQ(f.Open(block, 8), 1);
    f.Seek(5, VFile_Base::begin);
    // Position 5 in a block of 8 leaves room for 3 of the 6 bytes; the short count is the only
    // sign of the cut.
    EXPECT_EQ(f.Write("123456", 6), 3u);
    EXPECT_EQ(std::string(block, 12), ".....123....");
    EXPECT_EQ(f.GetPosition(), 8u);
    EXPECT_EQ(f.GetLength(), 8u);
    EXPECT_EQ(f.Write("z", 1), 0u);
    // A caller's block cannot grow, so 9 is refused and the length stays 8; a shorter length is
    // accepted.
    EXPECT_EQ(f.SetLength(9), 0);
    EXPECT_EQ(f.GetLength(), 8u);
    EXPECT_EQ(f.SetLength(4), 1);
    EXPECT_EQ(f.GetLength(), 4u);
    f.Close();
    EXPECT_EQ(std::string(block, 12), ".....123...."); // the caller's memory is not freed or cleared
}

TEST(VMemFileTest, FailuresWriteNothingAndAreTraced)
{
    _qfxSetTraceLevel(0);
    testing::internal::CaptureStdout();
    VMemFile unopened;
    EXPECT_EQ(unopened.Write("abc", 3), 0u);
    EXPECT_EQ(unopened.GetLength(), 0u);

    // A length past 32 bits once rounded up cannot be had: nothing changes.
    VMemFile own;
    ASSERT_EQ(own.Open(nullptr, 10), 1);
    EXPECT_EQ(own.SetLength(0xFFFFFFFFu), 0);
    EXPECT_EQ(own.GetLength(), 10u);
    EXPECT_EQ(own.GetCapacity(), 4096u);

    const std::string out = testing::internal::GetCapturedStdout();
    // regex_match must cover the whole output, so one extra message would fail the test. The Write
    // message has no line end, which is why the second follows it directly; its number is
    // 0xFFFFFFFF printed as unsigned.
    EXPECT_TRUE(std::regex_match(out, std::regex("VMemFile::Write\\([^,]+,3\\) find m_MemStruct\\.memory == NULL"
                                                 "VMemFile::SetLength\\(4294967295\\) failed!\r\n")))
        << out;
}

TEST(VMemFileTest, DuplicateCopiesOwnBlocksAndSharesCallerBlocks)
{
    VMemFile own;
    own.Open(nullptr, 0);
    own.Write("hello", 5);
    // Duplicate hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<VFile_Base> copy(own.Duplicate());
    ASSERT_TRUE(copy);
    auto* mem = static_cast<VMemFile*>(copy.get());
    EXPECT_NE(mem->GetMemory(), own.GetMemory());
    EXPECT_EQ(mem->GetLength(), 5u);
    EXPECT_EQ(mem->GetPosition(), 5u);
    // Changing the original after the copy was made shows that the blocks are separate: the copy
    // must still read "hello", not "Jello".
    own.Seek(0, VFile_Base::begin);
    own.Write("J", 1);
    mem->Seek(0, VFile_Base::begin);
    char out[6] = {};
    mem->Read(out, 5);
    EXPECT_STREQ(out, "hello");

    char block[4] = {'w', 'x', 'y', 'z'};
    VMemFile caller;
    caller.Open(block, 4);
    std::unique_ptr<VFile_Base> shared(caller.Duplicate());
    EXPECT_EQ(static_cast<VMemFile*>(shared.get())->GetMemory(), block);
    EXPECT_FALSE(static_cast<VMemFile*>(shared.get())->IsOwned());
}

TEST(VMemFileTest, ReopeningReleasesTheOwnBlock)
{
    // Under the leak checker an own block lost by a second Open would fail.
    VMemFile f;
    f.Open(nullptr, 10000);
    // The first block had grown to 12288 bytes; a capacity of 4096 now shows that the second Open
    // starts afresh and does not keep the larger block.
    f.Open(nullptr, 10);
    EXPECT_EQ(f.GetCapacity(), 4096u);
    char block[2];
    f.Open(block, 2);
    EXPECT_EQ(f.GetMemory(), block);
}
} // namespace
