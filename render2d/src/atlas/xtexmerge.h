#pragma once
// Where a block of w x h cells goes inside an atlas grid: first fit, top row
// first, left to right. Every free cell knows how many free cells follow it
// to the right and downward, every row how many cells are still free, so a
// search skips full rows and jumps over whole runs and blocks. Blocks are
// never freed one by one; the atlas resets and places everything again.
#include <cstdint>
#include <string>
#include <vector>

class xTexMerge
{
public:
    // Six bytes a cell. A used cell carries its block's width and height.
    struct Cell
    {
        uint16_t used; // only the low byte counts
        int16_t right; // free: free cells to the run's right end, itself included
        int16_t down;  // free: free cells downward, itself included
    };

    xTexMerge();
    ~xTexMerge();
    xTexMerge(const xTexMerge&) = delete;
    xTexMerge& operator=(const xTexMerge&) = delete;

    // A grid of width x height cells, all free; 0 x 0 holds no arrays.
    void init(int width, int height);
    // Every cell free again; the placed-block count back to 0.
    void Reset();
    // Places a w x h block: 1 with its first cell in X, Y, or 0 when there is
    // no room (the run-right dump and "add err tex ..." are printed) or the
    // cell state turned out corrupt (both dumps printed, nothing changed).
    int add(int w, int h, int* X, int* Y);

    // First fit; false when no run start has room.
    bool FindPlace(int w, int h, int* X, int* Y) const;
    // Marks the block used and shortens the runs left of and above it. Checks
    // everything before it writes: false (and nothing written) when the block
    // leaves the grid or covers a used cell.
    bool Occupy(int X, int Y, int w, int h);
    // The internal check: a false condition prints both dumps, breaks into an
    // attached debugger and answers false.
    bool Check(bool condition) const;
    // One text, row by row: "\r\n%3d:%3d " with the row and its free count,
    // then per cell a space when used or the last digit of its run (run down
    // when down is set, else run right).
    std::string DumpRuns(bool down) const;

    // Blocks placed since the last Reset.
    uint32_t placedBlocks() const { return m_placed; }
    int width() const { return m_width; }
    int height() const { return m_dwHeight; }
    const Cell& cell(int x, int y) const { return m_cells[size_t(y) * m_width + size_t(x)]; }
    int rowFree(int y) const { return m_rowFree[size_t(y)]; }

private:
    void _del();
    Cell& at(int x, int y) { return m_cells[size_t(y) * m_width + size_t(x)]; }

    uint16_t m_width = 0;
    uint16_t m_dwHeight = 0;
    std::vector<Cell> m_template;
    std::vector<Cell> m_cells;
    std::vector<uint16_t> m_rowFree;
    uint32_t m_placed = 0;
};
