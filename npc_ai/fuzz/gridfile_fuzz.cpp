// The collision grid file reader on arbitrary bytes: the bytes become a
// memory file of the runtime and load as "LoadCollData" loads a file, into a
// grid that already holds one. A refused file leaves the grid it had; a file that reads answers every cell
// inside its bounds and one past them, writes an image that reads back, and
// that image answers the same cells.
#include <cstdint>
#include <cstdlib>

#include "envgrid/getenvinfo.h"
#include "lumofile.h"
#include "winmsgbox.h"

namespace
{
// Every cell of a small grid, a spread of cells of a large one.
template <class F> void ForCells(const GetEnvInfo& grid, F&& f)
{
    const int64_t n = grid.CellsPerBlock();
    const int64_t cx = grid.BlockCountX() * n, cy = grid.BlockCountY() * n, cz = grid.BlockCountZ() * n;
    const int64_t sx = cx / 24 + 1, sy = cy / 24 + 1, sz = cz / 24 + 1;
    for (int64_t x = -1; x <= cx; x += sx)
        for (int64_t y = -1; y <= cy; y += sy)
            for (int64_t z = -1; z <= cz; z += sz)
                f(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const bool quiet = []
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        return true;
    }();
    (void)quiet;
    static const char* const kName = "npcmind_fuzz_grid.aicoll";
    File mem;
    mem.createFileByPointBuf(kName, data, static_cast<int>(size));
    // The grid holds a file already: two blocks, a free one and a solid
    // one, which a refused file must leave as they are.
    static const uint8_t kHeld[] = {
        'A',  'I',  'C',  'O', 'L',  'L',  'I',  'N',  'F',  'O',  ' ',  '1',  '.',  '0',  0,    2,
        0,    0,    0,    1,   0,    0,    0,    1,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,   0,    0,    0,    0,    0,    0,    0x42, 0,    0,    0x80, 0x41, 0,
        0,    0x80, 0x41, 0,   0,    0x80, 0x41, 16,   0,    0,    0,    0x49, 0xEC, 0xA3, 0x0F, 0x38,
        0xD1, 0x6F, 0x8C, 0,   0x49, 0xEC, 0xA3, 0x0F, 0x38, 0xD1, 0x6F, 0x8C, 1};
    GetEnvInfo grid;
    if (!grid.LoadFromMemory(kHeld, sizeof kHeld))
        std::abort();
    const bool ok = grid.Load(kName);
    File::removeFromeMem(kName);
    if (!ok)
    {
        if (grid.BlockCountX() != 2 || grid.IsBlockedCell(15, 15, 15) || !grid.IsBlockedCell(16, 0, 0) ||
            grid.GetCellKind(31, 15, 15) != 1 || !grid.IsBlockedCell(32, 0, 0))
            std::abort();
        return 0;
    }
    ForCells(grid,
             [&](int32_t x, int32_t y, int32_t z)
             {
                 const bool blocked = grid.IsBlockedCell(x, y, z);
                 if (grid.GetCellKind(x, y, z) < 0 && !blocked)
                     std::abort();
             });
    MemIO image;
    if (!image.Create(64) || !grid.WriteImage(image))
        std::abort();
    GetEnvInfo again;
    if (!again.LoadFromMemory(image.Data(), image.Tell()))
        std::abort();
    ForCells(grid,
             [&](int32_t x, int32_t y, int32_t z)
             {
                 if (grid.IsBlockedCell(x, y, z) != again.IsBlockedCell(x, y, z) ||
                     grid.GetCellKind(x, y, z) != again.GetCellKind(x, y, z))
                     std::abort();
             });
    int32_t steps = 0;
    (void)grid.IsLineBlocked(-1, -1, -1, grid.BlockCountX() * grid.CellsPerBlock(), 3, 5, &steps);
    return 0;
}
