// The collision grid file: the bytes a saved grid makes, files made by hand
// for each encoding's payload, and the files the reader refuses (leaving the
// grid it had as it was).
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "envgrid/getenvinfo.h"
#include "npchooks.h"
#include "npcmindstart.h"
#include "npctexts.h"

namespace
{
namespace fs = std::filesystem;
using V = D3DXVECTOR3;
using Bytes = std::vector<uint8_t>;

// In the table of refused files below, only the file of nine bytes is expected to show another
// text.
constexpr char kBadFile[] = "ai SaveCollisionInfo Error";

// A grid file written field by field, little-endian.
struct FileBytes
{
    // Each writer returns the object, so a whole record can be written as one chain in file order.
    // Nothing is checked here, because the refusal tests need broken records too.
    FileBytes& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first: 300 is 0x012C and becomes 2C 01.
    FileBytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    FileBytes& i32(int32_t v)
    {
        // The value is shifted as unsigned, so a negative count is cut into bytes without relying
        // on signed shifts: -1 gives four bytes FF.
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    FileBytes& f32(float f)
    {
        // The bits are copied, not converted, so a NaN gets into the file as well. 16.0f is
        // 0x41800000 and becomes 00 00 80 41.
        int32_t v;
        std::memcpy(&v, &f, 4);
        return i32(v);
    }
    FileBytes& vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    // The low half goes first, so the identifier 0x1234 is written as 34 12 and six zero bytes.
    FileBytes& u64(uint64_t v) { return i32(static_cast<int32_t>(v)).i32(static_cast<int32_t>(v >> 32)); }
    FileBytes& text(const char* t)
    {
        // The + 1 takes the closing zero along. The 14 characters of the header thus make 15
        // bytes, and the x count starts at byte 15.
        bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
        return *this;
    }
    // The head of a grid of nx x ny x nz blocks of 16 cells of edge 1.
    FileBytes& head(int32_t nx, int32_t ny, int32_t nz, float B = 16.0f, int32_t n = 16)
    {
        // 15 bytes of text, 12 of counts, 24 of corners and 8 for the block size and cell count
        // make a head of 59 bytes. The maximum corner is worked out from the counts, so a test
        // that spoils a count does not have to give corners too.
        return text("AICOLLINFO 1.0")
            .i32(nx)
            .i32(ny)
            .i32(nz)
            .vec(0, 0, 0)
            .vec(nx * B, ny * B, nz * B)
            .f32(B)
            .i32(n);
    }
    Bytes bytes;
};

// The world a grid is calculated from: a plain list of solid boxes inside settable bounds. Tests
// declare it ahead of the grid that gets its address, so it outlives that grid.
struct BoxWorld : IGridWorld
{
    bool TestBox(const V& min, const V& max) override
    {
        // The comparisons are strict, so boxes that only share a face do not overlap: a floor from
        // y 2 to 3 is not met by a query from 3 to 4. With <= the floor would also block its
        // neighbours.
        for (const auto& [lo, hi] : boxes)
            if (min.x < hi.x && lo.x < max.x && min.y < hi.y && lo.y < max.y && min.z < hi.z && lo.z < max.z)
                return true;
        return false;
    }
    void GetBounds(V& min, V& max) override
    {
        min = boundsMin;
        max = boundsMax;
    }
    std::vector<std::pair<V, V>> boxes;
    V boundsMin{0, 0, 0};
    // With blocks of edge 16 these bounds give 2 x 1 x 1 blocks, the grid of the 77-byte file.
    V boundsMax{32, 16, 16};
};

// Gives each test a folder of its own, removed with the fixture, and a fresh record of the message
// boxes shown. The process id and the test name in the folder's name keep tests running side by
// side apart.
struct GridFile : ::testing::Test
{
    GridFile()
    {
        dir = fs::temp_directory_path() / ("npcmind_grid_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a run that was cut off may have left a folder of this
        // name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~GridFile() override { fs::remove_all(dir); }
    void SetUp() override
    {
        // The tests compare boxes with NpcMindText(12) and (13), so the texts must be there first.
        // This is done in SetUp because a fatal assertion cannot be used in a constructor.
        ASSERT_TRUE(LoadNpcMindTexts());
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = dir / name;
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the path goes to a reader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }
    Bytes Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string Path(const std::string& name) { return (dir / name).string(); }

    // A grid of 4 x 2 x 3 blocks of 8 cells with every kind Calc makes: a
    // floor one cell thick (layers), walls (raw copies), a solid block and
    // open air (uniform).
    void BuildMixed(GetEnvInfo& grid, BoxWorld& world)
    {
        // 32 x 16 x 24 in blocks of edge 8 gives the 4 x 2 x 3 blocks, with cells of edge 1.
        world.boundsMin = V(0, 0, 0);
        world.boundsMax = V(32, 16, 24);
        world.boxes.push_back({V(0, 2, 0), V(32, 3, 24)});
        world.boxes.push_back({V(3, 0, 0), V(4, 16, 24)});
        // Fills block (2, 1, 1) exactly, from one block border to the next on each axis, which
        // makes it the solid one.
        world.boxes.push_back({V(16, 8, 8), V(24, 16, 16)});
        // Its edges lie off the cell borders on purpose: it overlaps cell 10 on x, cells 11 to 13
        // on y and cells 17 to 22 on z, some of them only in part.
        world.boxes.push_back({V(10.5f, 11, 17), V(11, 13.5f, 23)});
        // The order matters: the grid needs the world first, Init then lays out the blocks, and
        // Calc fills them. A grid saved between the last two has a head but no records.
        grid.SetWorld(&world);
        ASSERT_GT(grid.Init(8, 8), 0);
        ASSERT_GT(grid.Calc(), 0);
    }

    // Compares two grids by what they answer, not by how they store it. The counts are asserted
    // first because the loops below take their limits from the first grid alone.
    void ExpectSameCells(GetEnvInfo& a, GetEnvInfo& b)
    {
        ASSERT_EQ(a.BlockCountX(), b.BlockCountX());
        ASSERT_EQ(a.BlockCountY(), b.BlockCountY());
        ASSERT_EQ(a.BlockCountZ(), b.BlockCountZ());
        ASSERT_EQ(a.CellsPerBlock(), b.CellsPerBlock());
        EXPECT_EQ(a.CellSize(), b.CellSize());
        const int n = a.CellsPerBlock();
        int differ = 0;
        // The loops start one cell before the grid and end one cell past it, so the answers
        // outside are compared too. Differences are added up, so that a bad grid gives one failure
        // and not thousands.
        for (int x = -1; x <= a.BlockCountX() * n; ++x)
            for (int y = -1; y <= a.BlockCountY() * n; ++y)
                for (int z = -1; z <= a.BlockCountZ() * n; ++z)
                    differ += a.IsBlockedCell(x, y, z) != b.IsBlockedCell(x, y, z) ||
                              a.GetCellKind(x, y, z) != b.GetCellKind(x, y, z);
        EXPECT_EQ(differ, 0);
    }

    NpcHooks hooks;
    fs::path dir;
};

// Two open blocks make the smallest records: 59 bytes of head and twice 8 bytes of identifier plus
// 1 of payload, 77 in all. The bytes are spelled out so that a writer and a reader that are wrong
// in the same way cannot hide it.
TEST_F(GridFile, TwoFreeBlocksMakeTheSeventySevenByteFile)
{
    BoxWorld world;
    GetEnvInfo grid;
    grid.SetWorld(&world);
    ASSERT_GT(grid.Init(16, 16), 0);
    EXPECT_EQ(grid.Calc(), 2);
    const std::string path = Path("two.aicoll");
    EXPECT_EQ(grid.Save(path.c_str()), 77);
    const Bytes expected = {
        'A',  'I',  'C',  'O',  'L',  'L',  'I',  'N',  'F', 'O', ' ',  '1',  '.', '0', 0, // header
        2,    0,    0,    0,    1,    0,    0,    0,    1,   0,   0,    0,                 // x, y, z
        0,    0,    0,    0,    0,    0,    0,    0,    0,   0,   0,    0,                 // minimum
        0,    0,    0,    0x42, 0,    0,    0x80, 0x41, 0,   0,   0x80, 0x41,              // maximum
        0,    0,    0x80, 0x41, 16,   0,    0,    0,                                       // B, n
        0x49, 0xEC, 0xA3, 0x0F, 0x38, 0xD1, 0x6F, 0x8C, 0,                                 // uniform, free
        0x49, 0xEC, 0xA3, 0x0F, 0x38, 0xD1, 0x6F, 0x8C, 0,
    };
    EXPECT_EQ(Read(path), expected);
    // Saving must leave no .part file beside the finished one.
    EXPECT_FALSE(fs::exists(path + ".part"));
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST_F(GridFile, ACalcGridReadsBackCellForCell)
{
    BoxWorld world;
    GetEnvInfo grid;
    BuildMixed(grid, world);
    // Every kind Calc makes is in the file.
    bool kinds[14] = {};
    // The kind is used as an index, so it must stay below 14, the size of the array; 13 is the
    // layer kind.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                kinds[grid.Block(i, j, k)->GetType()] = true;
    EXPECT_TRUE(kinds[0] && kinds[1] && kinds[13]);
    const std::string path = Path("mixed.aicoll");
    const int32_t bytes = grid.Save(path.c_str());
    EXPECT_EQ(bytes, static_cast<int32_t>(fs::file_size(path)));
    // This grid never gets a world: the file alone must be enough to answer queries.
    GetEnvInfo loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_TRUE(hooks.boxes.empty());
    ExpectSameCells(grid, loaded);
    EXPECT_EQ(loaded.MinCorner().x, 0.0f);
    EXPECT_EQ(loaded.MaxCorner().z, 24.0f);
    EXPECT_EQ(loaded.BlockSize(), 8.0f);
    // The column at x 10.7, z 18.2 runs from below the grid through the floor and the off-border
    // box and out at the top, so point queries meet open, blocked and outside places.
    for (float y = -1.0f; y < 17.0f; y += 0.7f)
        EXPECT_EQ(loaded.IsBlocked(V(10.7f, y, 18.2f)), grid.IsBlocked(V(10.7f, y, 18.2f))) << y;
    // And the loaded grid saves the same bytes again.
    const std::string again = Path("again.aicoll");
    EXPECT_EQ(loaded.Save(again.c_str()), bytes);
    // Equal bytes show more than equal cells do: each block also kept its encoding and its payload
    // through the load.
    EXPECT_EQ(Read(again), Read(path));

    // A grid saved over a file already loaded is what the next load reads.
    BoxWorld open;
    // The same bounds as the mixed grid give the same counts, so only the records differ, and a
    // block left over from the first load would show up as a difference.
    open.boundsMax = V(32, 16, 24);
    GetEnvInfo empty;
    empty.SetWorld(&open);
    ASSERT_GT(empty.Init(8, 8), 0);
    empty.Calc();
    ASSERT_GT(empty.Save(path.c_str()), 0);
    ASSERT_TRUE(loaded.Load(path.c_str()));
    ExpectSameCells(empty, loaded);
}

// Without Calc there are no records, so Save writes just the 59 bytes. The head still promises two
// blocks, and that makes it unreadable until its x count is set to 0.
TEST_F(GridFile, ASaveRightAfterInitIsTheHeadAlone)
{
    BoxWorld world;
    GetEnvInfo grid;
    grid.SetWorld(&world);
    ASSERT_GT(grid.Init(16, 16), 0);
    const std::string path = Path("head.aicoll");
    EXPECT_EQ(grid.Save(path.c_str()), 59);
    GetEnvInfo loaded;
    EXPECT_FALSE(loaded.Load(path.c_str()));
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], kBadFile);
    // A head with a count of 0 has no records to miss.
    Bytes head = Read(path);
    // Byte 15 is the low byte of the x count, just after the header's zero byte. It held 2 and the
    // other three bytes are 0, so the count becomes 0.
    head[15] = 0;
    hooks.Reset();
    EXPECT_TRUE(loaded.Load(Write("empty.aicoll", head).c_str()));
    EXPECT_TRUE(hooks.boxes.empty());
    // Reading a grid without blocks succeeds, but the grid is not valid and answers blocked for
    // its cells.
    EXPECT_FALSE(loaded.IsValid());
    EXPECT_TRUE(loaded.IsBlockedCell(0, 0, 0));
    // Nor does one whose other counts are as large as they come.
    const Bytes flat = FileBytes().head(INT32_MAX, 0, INT32_MAX, 16, 1).bytes;
    EXPECT_TRUE(loaded.LoadFromMemory(flat.data(), flat.size()));
    EXPECT_FALSE(loaded.IsValid());
}

TEST_F(GridFile, ARawPayloadTakesItsCountsFromItsCornersAndCellSize)
{
    const struct
    {
        float spanY, spanZ;
        int32_t countY, countZ;
    } cases[] = {{16.0f, 16.0f, 16, 16}, {15.6f, 15.4f, 16, 15}, {15.4f, 15.6f, 15, 16}};
    // The counts are the spans divided by the cell size and rounded to the nearest: 15.6 gives 16
    // and 15.4 gives 15. The last two cases swap the axes, so mixing up y and z is noticed.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.spanY << " x " << c.spanZ);
        // Rows are rounded up to whole bytes: 16 cells and 15 cells both take 2, and with 15 the
        // top bit of the second byte belongs to no cell.
        const int32_t bytesPerRow = (c.countZ + 7) / 8;
        FileBytes f;
        f.head(1, 1, 1).u64(kGridIdRaw).vec(0, 0, 0).vec(16.0f, c.spanY, c.spanZ).f32(1.0f);
        // Byte b of row (x, y), b outermost then y then x: cell (x, y, z)
        // blocked where x + y + z is a multiple of 3.
        for (int b = 0; b < bytesPerRow; ++b)
            for (int y = 0; y < c.countY; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    // Bit number bit of byte b stands for z = 8 * b + bit, lowest bit first. For x
                    // 1, y 0, b 1 the sums run from 9 to 16, so bits 0, 3 and 6 are set and the
                    // byte is 0x49.
                    uint8_t byte = 0;
                    for (int bit = 0; bit < 8; ++bit)
                        if ((x + y + 8 * b + bit) % 3 == 0)
                            byte |= 1 << bit;
                    f.u8(byte);
                }
        GetEnvInfo grid;
        ASSERT_TRUE(grid.LoadFromMemory(f.bytes.data(), f.bytes.size()));
        const auto* raw = dynamic_cast<const CompressedGrid0*>(grid.Block(0, 0, 0));
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->raw.CountX(), 16);
        EXPECT_EQ(raw->raw.CountY(), c.countY);
        EXPECT_EQ(raw->raw.CountZ(), c.countZ);
        EXPECT_EQ(raw->raw.ByteCount(), bytesPerRow);
        int wrong = 0;
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 16; ++y)
                for (int z = 0; z < 16; ++z)
                {
                    // A cell past the payload's own counts is blocked.
                    const bool inside = y < c.countY && z < c.countZ;
                    // The block still has 16 cells an axis, whatever the payload holds. With 15
                    // rows, y = 15 is in the block but not in the payload and must be blocked.
                    wrong += grid.IsBlockedCell(x, y, z) != (inside ? (x + y + z) % 3 == 0 : true);
                }
        EXPECT_EQ(wrong, 0);
    }
}

// The two bytes after width and depth are switches: the first picks 16-bit entries, the second
// makes the named layer the free one instead of the blocked one. Entries follow with x running
// fastest, then z.
TEST_F(GridFile, ALayerPayloadIn16BitModeIsLowByteFirst)
{
    FileBytes f;
    f.head(1, 1, 1).u64(kGridIdLayerY).u16(16).u16(16).u8(1).u8(0);
    for (int z = 0; z < 16; ++z)
        for (int x = 0; x < 16; ++x)
        {
            // 261 is 0x0105. A reader that dropped the high byte would block y = 5 in this column,
            // which must stay open from bottom to top.
            if (x == 4 && z == 5)
                f.u8(0x05).u8(0x01); // layer 261: nothing of this block
            else
                f.u8(static_cast<uint8_t>((x + z) % 16)).u8(0);
        }
    GetEnvInfo grid;
    ASSERT_TRUE(grid.LoadFromMemory(f.bytes.data(), f.bytes.size()));
    EXPECT_EQ(grid.GetCellKind(0, 0, 0), 13);
    int wrong = 0;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 16; ++z)
                wrong += grid.IsBlockedCell(x, y, z) != (!(x == 4 && z == 5) && y == (x + z) % 16);
    EXPECT_EQ(wrong, 0);

    // Byte mode, free layers, and a payload narrower than the block: its
    // columns past width and depth are blocked.
    FileBytes narrow;
    narrow.head(1, 1, 1).u64(kGridIdLayerY).u16(4).u16(2).u8(0).u8(1);
    for (int c = 0; c < 8; ++c)
        narrow.u8(static_cast<uint8_t>(c));
    ASSERT_TRUE(grid.LoadFromMemory(narrow.bytes.data(), narrow.bytes.size()));
    // Entry 5 of a payload 4 wide belongs to x = 1, z = 1, as 1 * 4 + 1 = 5. Its value is 5 too,
    // so only y = 5 is free there.
    EXPECT_FALSE(grid.IsBlockedCell(1, 5, 1)) << "the free layer of column 5";
    EXPECT_TRUE(grid.IsBlockedCell(1, 4, 1));
    EXPECT_TRUE(grid.IsBlockedCell(4, 0, 0));
    EXPECT_TRUE(grid.IsBlockedCell(0, 0, 2));
}

TEST_F(GridFile, RunAndHeightPayloadsRead)
{
    FileBytes f;
    f.head(2, 1, 1).u64(kGridIdRuns).u16(16).u16(16);
    // Every column: 3 free, 2 blocked, then free to the top (run bytes
    // end early: the rest of the column is free).
    for (int c = 0; c < 256; ++c)
        f.i32(2).u8(0x03).u8(0x82);
    // The second record starts right after the last run byte, without padding. It is read in the
    // right place only if the first one took exactly its own bytes.
    f.u64(kGridIdHeightY).u16(16).u16(16).u8(1);
    for (int c = 0; c < 256; ++c)
        f.u8(static_cast<uint8_t>(c % 16));
    GetEnvInfo grid;
    ASSERT_TRUE(grid.LoadFromMemory(f.bytes.data(), f.bytes.size()));
    EXPECT_EQ(grid.GetCellKind(0, 0, 0), 3);
    EXPECT_EQ(grid.GetCellKind(16, 0, 0), 10);
    for (int y = 0; y < 16; ++y)
    {
        EXPECT_EQ(grid.IsBlockedCell(7, y, 7), y == 3 || y == 4) << y;
        // Height h of column (x, z) = (16 z + x) mod 16 = x: below it blocked.
        EXPECT_EQ(grid.IsBlockedCell(16 + 9, y, 3), y < 9) << y;
    }
}

// The same loaded grid goes through each bad file and is compared with the calculated one after
// each, so a reader that changes the grid before the whole file has passed is caught at the case
// that did it.
TEST_F(GridFile, ARefusedFileLeavesTheLoadedGridAsItWas)
{
    BoxWorld world;
    GetEnvInfo grid;
    BuildMixed(grid, world);
    const std::string goodPath = Path("good.aicoll");
    ASSERT_GT(grid.Save(goodPath.c_str()), 0);
    const Bytes good = Read(goodPath);

    GetEnvInfo loaded;
    ASSERT_TRUE(loaded.Load(goodPath.c_str()));

    // Returns the builder by value, so each case can add its own record. The chain ends in a copy
    // of bytes, which stays after the temporary is gone.
    auto withHead = [](int32_t nx, int32_t ny, int32_t nz, float B, int32_t n)
    { return FileBytes().head(nx, ny, nz, B, n); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string thirteen = NpcMindText(13);
    ASSERT_FALSE(thirteen.empty());
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::string box;
    };
    std::vector<Case> cases;
    cases.push_back({"nine bytes", Bytes(good.begin(), good.begin() + 9), thirteen});
    {
        Bytes b = good;
        // Index 13 is the last character of the header text, so 1.0 becomes 1.1 and nothing else
        // changes.
        b[13] = '1';
        cases.push_back({"header 1.1", b, kBadFile});
    }
    cases.push_back({"header without its zero byte", Bytes(good.begin(), good.begin() + 14), kBadFile});
    cases.push_back(
        {"cut in the middle of the records", Bytes(good.begin(), good.begin() + good.size() / 2), kBadFile});
    // All records but the last are whole here, so this one fails at the latest possible moment.
    cases.push_back({"the last payload cut short", Bytes(good.begin(), good.end() - 1), kBadFile});
    cases.push_back({"negative count", withHead(-1, 1, 1, 16, 16).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    cases.push_back({"counts past the bytes",
                     withHead(1000, 1000, 1000, 16, 16).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    // 2^21 * 2^21 * 2^22 is 2^64, which is 0 in 64 bits. A wrapped product would look like a grid
    // without blocks, and that is a file the reader accepts.
    cases.push_back({"counts wrapping 64 bits",
                     withHead(1 << 21, 1 << 21, 1 << 22, 16, 1).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    // 65536 * 65536 is 2^32, which is 0 when multiplied in 32 bits.
    cases.push_back({"counts wrapping 32 bits",
                     withHead(65536, 65536, 1, 16, 16).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    cases.push_back({"block size 0", withHead(1, 1, 1, 0, 16).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    // NaN compares false with everything, so a plain test for B <= 0 does not stop it.
    cases.push_back({"block size NaN", withHead(1, 1, 1, nan, 16).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    cases.push_back(
        {"negative block size", withHead(1, 1, 1, -16, 16).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    cases.push_back({"no cells a block", withHead(1, 1, 1, 16, 0).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    cases.push_back(
        {"257 cells a block", withHead(1, 1, 1, 16, 257).u64(kGridIdUniform).u8(0).bytes, kBadFile});
    cases.push_back({"an unknown identifier", withHead(1, 1, 1, 16, 16).u64(0x1234).u8(0).bytes, kBadFile});
    // A small number that is a kind's index must not pass for one of the 64-bit identifiers.
    cases.push_back(
        {"a placeholder's index as identifier", withHead(1, 1, 1, 16, 16).u64(2).u8(0).bytes, kBadFile});
    cases.push_back({"raw cell size 0",
                     withHead(1, 1, 1, 16, 16).u64(kGridIdRaw).vec(0, 0, 0).vec(16, 16, 16).f32(0).bytes,
                     kBadFile});
    // A span of 300 at cell size 1 asks for 300 cells on x.
    cases.push_back({"raw counts past 256",
                     withHead(1, 1, 1, 16, 16).u64(kGridIdRaw).vec(0, 0, 0).vec(300, 1, 1).f32(1).u8(0).bytes,
                     kBadFile});
    cases.push_back({"raw corner NaN",
                     withHead(1, 1, 1, 16, 16).u64(kGridIdRaw).vec(nan, 0, 0).vec(1, 1, 1).f32(1).u8(0).bytes,
                     kBadFile});
    // 16 x 16 rows of 2 bytes need 512 bytes, and one is there.
    cases.push_back(
        {"raw bits missing",
         withHead(1, 1, 1, 16, 16).u64(kGridIdRaw).vec(0, 0, 0).vec(16, 16, 16).f32(1).u8(0).bytes,
         kBadFile});
    // 65535 x 65535 entries of 2 bytes are 8589672450 bytes, more than 32 bits can hold, so the
    // size check has to be done in a wider type.
    cases.push_back(
        {"layer entries missing",
         withHead(1, 1, 1, 16, 16).u64(kGridIdLayerY).u16(0xFFFF).u16(0xFFFF).u8(1).u8(0).u8(0).bytes,
         kBadFile});
    cases.push_back({"height entries missing",
                     withHead(1, 1, 1, 16, 16).u64(kGridIdHeightY).u16(300).u16(300).u8(1).u8(0).bytes,
                     kBadFile});
    // The first column is whole, with one run byte; the count of the second is already missing.
    cases.push_back({"run column counts missing",
                     withHead(1, 1, 1, 16, 16).u64(kGridIdRuns).u16(0xFFFF).u16(0xFFFF).i32(1).u8(0x90).bytes,
                     kBadFile});
    cases.push_back({"run bytes missing",
                     withHead(1, 1, 1, 16, 16).u64(kGridIdRuns).u16(1).u16(1).i32(0x7FFFFFFF).u8(0x90).bytes,
                     kBadFile});
    // Taken as unsigned, -1 would be a count of 4294967295 bytes, so the sign has to be looked at
    // as well.
    cases.push_back({"negative run byte count",
                     withHead(1, 1, 1, 16, 16).u64(kGridIdRuns).u16(1).u16(1).i32(-1).u8(0x90).bytes,
                     kBadFile});
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the boxes of the case before, so the one box counted below belongs to this file.
        hooks.Reset();
        EXPECT_FALSE(loaded.Load(Write("bad" + std::to_string(++file) + ".aicoll", c.bytes).c_str()));
        ASSERT_EQ(hooks.boxes.size(), 1u);
        EXPECT_EQ(hooks.boxes[0], c.box);
        EXPECT_EQ(hooks.captions[0], "Note");
        ExpectSameCells(grid, loaded);
        hooks.Reset();
        // The same bytes read from memory into an empty grid must be refused too, and must not
        // leave it half filled.
        GetEnvInfo fresh;
        EXPECT_FALSE(fresh.LoadFromMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(fresh.IsValid());
    }
    // A missing file is no file at all: false without a box.
    hooks.Reset();
    EXPECT_FALSE(loaded.Load(Path("missing.aicoll").c_str()));
    EXPECT_TRUE(hooks.boxes.empty());
    ExpectSameCells(grid, loaded);
    // Bytes after the last record are ignored.
    Bytes longer = good;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_TRUE(loaded.Load(Write("longer.aicoll", longer).c_str()));
    ExpectSameCells(grid, loaded);
}

// Counts that promise no records (an axis without blocks) read none, however
// large the other counts are: the reader never walks the empty axes.
TEST_F(GridFile, AnAxisWithoutBlocksHasNoRecordsWhateverTheOtherCounts)
{
    // The 0 stands on each axis in turn, so whichever axis the reader's outer loop takes, some
    // case puts the huge count there.
    const struct
    {
        int32_t nx, ny, nz;
    } cases[] = {{100000000, 0, 1}, {1, 100000000, 0}, {0, 1, 100000000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " x " << c.nz);
        const Bytes file = FileBytes().head(c.nx, c.ny, c.nz).bytes;
        GetEnvInfo grid;
        ASSERT_TRUE(grid.LoadFromMemory(file.data(), file.size()));
        // The counts are kept as the head gave them, although no block exists.
        EXPECT_EQ(grid.BlockCountX(), c.nx);
        EXPECT_EQ(grid.BlockCountY(), c.ny);
        EXPECT_TRUE(grid.IsBlockedCell(0, 0, 0)) << "no block holds a cell";
    }
    EXPECT_TRUE(hooks.boxes.empty());
}

// Covers both ways a save can fail: the file cannot be made at all, which is silent, and the
// finished file cannot be put in place, which shows a box. Both answer 0.
TEST_F(GridFile, ASaveThatCannotBeWrittenAnswersZeroAndLeavesNothing)
{
    BoxWorld world;
    GetEnvInfo grid;
    grid.SetWorld(&world);
    ASSERT_GT(grid.Init(16, 16), 0);
    grid.Calc();
    const std::string path = Path("no/such/folder/grid.aicoll");
    EXPECT_EQ(grid.Save(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(Path("no")));
    EXPECT_EQ(grid.Save(nullptr), 0);
    EXPECT_EQ(grid.Save(""), 0);
    EXPECT_TRUE(hooks.boxes.empty()) << "a file that cannot be made has no box";

    // The image is written but cannot take the target's place (a folder
    // stands there): message 12, and nothing is left beside it.
    const fs::path folder = dir / "taken.aicoll";
    // The folder has something in it, so neither a rename over it nor a plain remove can clear it
    // away.
    fs::create_directories(folder / "inside");
    EXPECT_EQ(grid.Save(folder.string().c_str()), 0);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], NpcMindText(12));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_FALSE(fs::exists(folder.string() + ".part"));
}

TEST_F(GridFile, TheMemoryStreamChecksEveryWidth)
{
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 0};
    MemIO io;
    io.Attach(bytes, sizeof bytes);
    int32_t i = 0;
    ASSERT_TRUE(io.ReadInt(i));
    EXPECT_EQ(i, 0x04030201);
    uint64_t wide = 0;
    // A read that does not fit takes nothing: the position stays at 4, and the two bytes left can
    // still be read as a 16-bit value.
    EXPECT_FALSE(io.ReadU64(wide)) << "two bytes left";
    EXPECT_EQ(io.Tell(), 4u);
    uint16_t s = 0;
    EXPECT_TRUE(io.ReadU16(s));
    EXPECT_EQ(s, 5);
    uint8_t b = 9;
    EXPECT_FALSE(io.ReadU8(b));
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(b, 9);
    EXPECT_FALSE(io.WriteU8(1)) << "a borrowed buffer is not written";

    MemIO text;
    // The length of 2 leaves out the literal's own zero byte, which lies just behind. Finding it
    // would mean that the reader looked past its end.
    text.Attach(reinterpret_cast<const uint8_t*>("AB"), 2);
    char out[8];
    EXPECT_FALSE(text.ReadText(out, sizeof out)) << "no zero byte within the bytes";
    EXPECT_EQ(text.Tell(), 0u);

    MemIO own;
    ASSERT_TRUE(own.Create(2));
    for (int k = 0; k < 1000; ++k)
        ASSERT_TRUE(own.WriteInt(k));
    EXPECT_EQ(own.Tell(), 4000u);
    // The last value, 999, is 0x03E7 and starts at byte 3996, so E7 comes first and 03 after it.
    EXPECT_EQ(own.Data()[4 * 999], 999 & 0xFF);
    EXPECT_EQ(own.Data()[4 * 999 + 1], 999 >> 8);
}
} // namespace
