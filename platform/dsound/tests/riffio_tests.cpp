// RIFF chunk I/O: writing with sizes fixed on ascent, the chunk walk over
// files and memory, and refusal of chunks that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "riffio.h"

namespace
{
std::string TempPath(const char* name)
{
    // The process id keeps test processes that run at the same time from using one another's
    // files.
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so the size is asserted before anything
    // is indexed.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    // Little-endian whatever the host; at + 3 must lie inside b, as nothing is checked.
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void PutId(std::vector<uint8_t>& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

const FOURCC kWave = RiffFourCC('W', 'A', 'V', 'E');
const FOURCC kFmt = RiffFourCC('f', 'm', 't', ' ');
const FOURCC kData = RiffFourCC('d', 'a', 't', 'a');
const FOURCC kJunk = RiffFourCC('J', 'U', 'N', 'K');

// RIFF/WAVE with an odd-sized JUNK chunk (padded), "fmt " and "data".
std::vector<uint8_t> SampleFile()
{
    // Offsets the tests rely on: RIFF size at 4, form type at 8, JUNK at 12 with its size at 16,
    // "fmt " at 24, "data" at 36 with its size at 40 and its bytes at 44 to 49.
    std::vector<uint8_t> b;
    PutId(b, "RIFF");
    Put32(b, 0); // fixed below
    PutId(b, "WAVE");
    PutId(b, "JUNK");
    Put32(b, 3);
    // Three bytes and a pad; the pad is not counted in the size of 3, but the next chunk starts
    // after it.
    b.insert(b.end(), {1, 2, 3, 0});
    PutId(b, "fmt ");
    Put32(b, 4);
    b.insert(b.end(), {10, 11, 12, 13});
    PutId(b, "data");
    Put32(b, 6);
    b.insert(b.end(), {20, 21, 22, 23, 24, 25});
    // The id and the size field do not count themselves: 50 - 8 = 42.
    uint32_t riff = uint32_t(b.size() - 8);
    std::memcpy(&b[4], &riff, 4);
    return b;
}
} // namespace

TEST(RiffFile, WritingFixesSizesAndPadsOddChunks)
{
    std::string path = TempPath("riff_write.wav");
    RiffFile f;
    ASSERT_TRUE(f.Create(path.c_str()));
    RIFFCHUNK riff{};
    riff.fccType = kWave;
    ASSERT_TRUE(f.CreateChunk(riff, RIFF_CREATERIFF));
    RIFFCHUNK data{};
    data.ckid = kData;
    ASSERT_TRUE(f.CreateChunk(data, 0));
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(5u, f.Write(bytes, 5));
    // Inner chunk first: its ascent settles the size and the pad byte that the RIFF size must then
    // include.
    ASSERT_TRUE(f.Ascend(data));
    EXPECT_EQ(5u, data.cksize);
    ASSERT_TRUE(f.Ascend(riff));
    // Form type 4, data header 8, then 5 bytes and their pad; data.cksize itself stays 5, without
    // the pad.
    EXPECT_EQ(4u + 8u + 6u, riff.cksize);
    ASSERT_TRUE(f.Close());

    std::vector<uint8_t> b = ReadAll(path);
    ASSERT_EQ(26u, b.size());
    EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
    EXPECT_EQ(18u, U32(b, 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 8, "WAVEdata", 8));
    EXPECT_EQ(5u, U32(b, 16));
    EXPECT_EQ(0, b[25]) << "the pad byte";
    std::filesystem::remove(path);
}

TEST(RiffFile, FindsChunksInsideTheirParentFromFileAndMemory)
{
    std::vector<uint8_t> bytes = SampleFile();
    std::string path = TempPath("riff_read.wav");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    for (int fromFile = 0; fromFile < 2; ++fromFile)
    {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        RiffFile f;
        ASSERT_TRUE(fromFile ? f.OpenRead(path.c_str()) : f.OpenMemory(bytes.data(), uint32_t(bytes.size())));
        RIFFCHUNK riff{};
        riff.fccType = kWave;
        ASSERT_TRUE(f.Descend(riff, nullptr, RIFF_FINDRIFF));
        // The data offset counts from the form type, while the cursor already stands behind it;
        // hence the + 4 in the seeks below, which lead to the first child chunk at 12.
        EXPECT_EQ(8u, riff.dwDataOffset);
        EXPECT_EQ(12u, f.Tell()) << "past the form type";

        RIFFCHUNK ck{};
        ck.ckid = kData;
        // From 12 the walk passes JUNK (8 + 3 + 1 bytes) to 24 and fmt (8 + 4) to 36, where data
        // begins.
        ASSERT_TRUE(f.Descend(ck, &riff, RIFF_FINDCHUNK)) << "skips JUNK with its pad and fmt";
        EXPECT_EQ(6u, ck.cksize);
        uint8_t got[8] = {};
        EXPECT_EQ(6u, f.Read(got, 6));
        EXPECT_EQ(25, got[5]);
        EXPECT_EQ(0u, f.Read(got, 1)) << "the end of the data";

        // From the start of RIFF's data: fmt is found, a missing id is not.
        ASSERT_TRUE(f.Seek(riff.dwDataOffset + 4));
        ck.ckid = kFmt;
        ASSERT_TRUE(f.Descend(ck, &riff, RIFF_FINDCHUNK));
        EXPECT_EQ(4u, ck.cksize);
        // Ascending moves to the end of fmt, so a descent without a search flag takes whatever
        // chunk comes next.
        ASSERT_TRUE(f.Ascend(ck));
        RIFFCHUNK next{};
        ASSERT_TRUE(f.Descend(next, &riff, 0));
        EXPECT_EQ(kData, next.ckid);
        ASSERT_TRUE(f.Seek(riff.dwDataOffset + 4));
        ck.ckid = RiffFourCC('f', 'a', 'c', 't');
        EXPECT_FALSE(f.Descend(ck, &riff, RIFF_FINDCHUNK));
        EXPECT_FALSE(f.Seek(uint32_t(bytes.size()) + 1));
    }
    std::filesystem::remove(path);
}

TEST(RiffFile, ChunksThatDoNotFitAreRefused)
{
    struct Case
    {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // What the spoilers hit in the 50 bytes: b[4] turns the RIFF size from 42 to 43, b[40] the
    // data size from 6 to 7, and b[16] starts the JUNK size. Cutting 12 bytes leaves 38, which
    // ends inside the data header.
    const Case cases[] = {
        {"RIFF larger than the data", [](std::vector<uint8_t>& b) { b[4] += 1; }},
        {"data larger than RIFF", [](std::vector<uint8_t>& b) { b[b.size() - 10] = 7; }},
        {"huge JUNK", [](std::vector<uint8_t>& b) { std::memset(&b[16], 0xFF, 4); }},
        {"header cut off", [](std::vector<uint8_t>& b) { b.resize(b.size() - 12); }},
        {"RIFF too small for a form type",
         [](std::vector<uint8_t>& b)
         {
             b.resize(8);
             std::memset(&b[4], 0, 4);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = SampleFile();
        c.spoil(b);
        RiffFile f;
        ASSERT_TRUE(f.OpenMemory(b.data(), uint32_t(b.size())));
        RIFFCHUNK riff{};
        riff.fccType = kWave;
        bool found = f.Descend(riff, nullptr, RIFF_FINDRIFF);
        if (found)
        {
            RIFFCHUNK ck{};
            ck.ckid = kData;
            found = f.Descend(ck, &riff, RIFF_FINDCHUNK);
        }
        EXPECT_FALSE(found);
    }
    // The unspoilt file passes the same walk.
    std::vector<uint8_t> b = SampleFile();
    RiffFile f;
    ASSERT_TRUE(f.OpenMemory(b.data(), uint32_t(b.size())));
    RIFFCHUNK riff{};
    riff.fccType = kWave;
    ASSERT_TRUE(f.Descend(riff, nullptr, RIFF_FINDRIFF));
    RIFFCHUNK ck{};
    ck.ckid = kData;
    EXPECT_TRUE(f.Descend(ck, &riff, RIFF_FINDCHUNK));
    // A different form type is not found.
    ASSERT_TRUE(f.Seek(0));
    // The first walk left the cursor inside RIFF, hence the seek back to 0; the file says WAVE, so
    // JUNK as form type has no match.
    riff.fccType = kJunk;
    EXPECT_FALSE(f.Descend(riff, nullptr, RIFF_FINDRIFF));
}

// With RIFF_CLAMPSIZE the same spoilt sizes are cut to what is there; a
// chunk that must be skipped past the end still ends the search.
TEST(RiffFile, ClampedSizesStopAtTheBytesPresent)
{
    struct Case
    {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
        bool found;
        uint32_t dataSize;
    };
    // Expected sizes follow from where the data bytes start: 50 - 44 = 6 when whole, 48 - 44 = 4
    // when two are cut. A huge JUNK is cut to the end of RIFF, which leaves no room for a data
    // chunk behind it.
    const Case cases[] = {
        {"RIFF larger than the data", [](std::vector<uint8_t>& b) { b[4] += 1; }, true, 6},
        {"RIFF size unknown", [](std::vector<uint8_t>& b) { std::memset(&b[4], 0xFF, 4); }, true, 6},
        {"data larger than RIFF", [](std::vector<uint8_t>& b) { b[b.size() - 10] = 7; }, true, 6},
        {"data cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }, true, 4},
        {"huge JUNK", [](std::vector<uint8_t>& b) { std::memset(&b[16], 0xFF, 4); }, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = SampleFile();
        c.spoil(b);
        RiffFile f;
        ASSERT_TRUE(f.OpenMemory(b.data(), uint32_t(b.size())));
        RIFFCHUNK riff{};
        riff.fccType = kWave;
        ASSERT_TRUE(f.Descend(riff, nullptr, RIFF_FINDRIFF | RIFF_CLAMPSIZE));
        // In every case the RIFF size ends at the last byte present: 42, or 40 for the file cut to
        // 48 bytes.
        EXPECT_EQ(uint32_t(b.size() - 8), riff.cksize);
        RIFFCHUNK ck{};
        ck.ckid = kData;
        ASSERT_EQ(c.found, f.Descend(ck, &riff, RIFF_FINDCHUNK | RIFF_CLAMPSIZE));
        if (!c.found)
            continue;
        EXPECT_EQ(c.dataSize, ck.cksize);
        uint8_t data[16];
        EXPECT_EQ(c.dataSize, f.Read(data, sizeof(data)));
        EXPECT_TRUE(f.Ascend(ck));
        // data is the last chunk and its size is even in each case, so ascending lands on the end
        // of the bytes.
        EXPECT_EQ(b.size(), f.Tell());
    }
}

TEST(RiffFile, OpeningFailuresLeaveItClosed)
{
    RiffFile f;
    EXPECT_FALSE(f.OpenRead(nullptr));
    EXPECT_FALSE(f.OpenRead(TempPath("does_not_exist.wav").c_str()));
    EXPECT_FALSE(f.IsOpen());
    // On Linux a folder can be opened for reading and only the reads fail, so this differs from a
    // missing path.
    EXPECT_FALSE(f.OpenRead(std::filesystem::temp_directory_path().c_str())) << "a folder";
    EXPECT_FALSE(f.OpenMemory(nullptr, 4));
    EXPECT_FALSE(f.IsOpen());
    uint8_t b[4];
    EXPECT_EQ(0u, f.Read(b, 4));
    RIFFCHUNK ck{};
    EXPECT_FALSE(f.Descend(ck, nullptr, 0));
    EXPECT_FALSE(f.CreateChunk(ck, 0)) << "not writable";
}
