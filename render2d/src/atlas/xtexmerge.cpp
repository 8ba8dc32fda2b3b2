// The atlas cell allocator.
#include "xtexmerge.h"

#include <cstdio>

#include "windebug.h"
#include "xassert.h"

// Allocates blocks of grid cells by first fit, using run lengths kept in the free cells. init
// builds a template of the empty grid, and Reset copies it over the working cells before a new
// round. add lets FindPlace search without changing anything, then has Occupy write the block and
// shorten the runs that now end at it. m_rowFree must stay in step with the used cells, because
// the search skips rows by it.
xTexMerge::xTexMerge()
{
    init(0, 0);
}

xTexMerge::~xTexMerge()
{
    _del();
    m_rowFree.clear();
}

void xTexMerge::_del()
{
    m_template.clear();
    m_template.shrink_to_fit();
    m_cells.clear();
    m_cells.shrink_to_fit();
}

void xTexMerge::init(int width, int height)
{
    _del();
    m_width = uint16_t(width);
    m_dwHeight = uint16_t(height);
    m_placed = 0;
    if (m_width == 0)
    {
        m_rowFree.clear();
        return;
    }
    m_template.resize(size_t(m_width) * m_dwHeight);
    m_cells.resize(m_template.size());
    m_rowFree.assign(m_dwHeight, 0);
    // In an empty grid the runs end at the border: with 128 x 128 cells, (0, 0) gets 128 both ways
    // and (127, 127) gets 1.
    for (int y = 0; y < m_dwHeight; ++y)
        for (int x = 0; x < m_width; ++x)
            m_template[size_t(y) * m_width + size_t(x)] = Cell{0, int16_t(m_width - x), int16_t(m_dwHeight - y)};
    Reset();
}

void xTexMerge::Reset()
{
    m_rowFree.assign(m_dwHeight, m_width);
    m_cells = m_template;
    m_placed = 0;
}

bool xTexMerge::FindPlace(int w, int h, int* X, int* Y) const
{
    *X = -1;
    *Y = -1;
    if (w < 0 || h < 0)
        return false;
    for (int y = 0; y < m_dwHeight; ++y)
    {
        // The count covers the whole row, not one run, so it can rule a row out but not in.
        if (m_rowFree[size_t(y)] < w)
            continue;
        int x = 0;
        // x moves from run to run: a free cell steps to the end of its run, a used one over its
        // block's width. A free run is therefore tried only at its first cell.
        while (x < m_width)
        {
            const Cell& c = cell(x, y);
            // A run or block is at least one cell wide; guard anyway so a
            // corrupt zero never loops.
            const int step = c.right > 0 ? c.right : 1;
            if ((c.used & 0xFF) || c.right < w || c.down < h)
            {
                x += step;
                continue;
            }
            bool fits = true;
            // c.right has shown the top row free for w cells; if each of them also has h free
            // cells downward, the block is free without reading the lower rows.
            for (int i = 0; i < w && fits; ++i)
                fits = cell(x + i, y).down >= h;
            if (fits)
            {
                *X = x;
                *Y = y;
                return true;
            }
            *X = -1;
            x += step;
        }
    }
    return false;
}

std::string xTexMerge::DumpRuns(bool down) const
{
    std::string text;
    text.reserve(size_t(m_dwHeight) * (m_width + 12));
    char head[32];
    for (int y = 0; y < m_dwHeight; ++y)
    {
        std::snprintf(head, sizeof head, "\r\n%3d:%3d ", y, int(m_rowFree[size_t(y)]));
        text += head;
        for (int x = 0; x < m_width; ++x)
        {
            const Cell& c = cell(x, y);
            if (c.used & 0xFF)
                text += ' ';
            else
            {
                const int run = down ? c.down : c.right;
                text += char('0' + (run < 0 ? -run : run) % 10);
            }
        }
    }
    return text;
}

bool xTexMerge::Check(bool condition) const
{
    if (condition)
        return true;
    std::printf("%s\r\n", DumpRuns(false).c_str());
    std::printf("%s\r\n", DumpRuns(true).c_str());
    std::fflush(stdout);
    if (IsDebuggerPresent())
        DebugBreak();
    return false;
}

bool xTexMerge::Occupy(int X, int Y, int w, int h)
{
    if (!Check(X >= 0 && Y >= 0 && w >= 0 && h >= 0 && X + w <= m_width && Y + h <= m_dwHeight))
        return false;
    // Everything is checked before the first write, so a refusal leaves the
    // cells as they were.
    for (int r = Y; r < Y + h; ++r)
    {
        if (!Check(m_rowFree[size_t(r)] >= w))
            return false;
        for (int x = X; x < X + w; ++x)
            if (!Check(!(cell(x, r).used & 0xFF)))
                return false;
    }
    for (int r = Y; r < Y + h; ++r)
    {
        m_rowFree[size_t(r)] = uint16_t(m_rowFree[size_t(r)] - w);
        for (int x = X; x < X + w; ++x)
            at(x, r) = Cell{1, int16_t(w), int16_t(h)};
    }
    // Renumbers the free run that now ends at X: with X = 5 in an empty row of 128, cells 0 to 4
    // go from 128..124 to 5..1. A place from FindPlace starts a run, so this finds work only for
    // other positions.
    if (X > 0)
    {
        for (int r = Y; r < Y + h; ++r)
        {
            int c = 0;
            for (int x = X - 1; x >= 0 && !(cell(x, r).used & 0xFF); --x)
                ++c;
            for (int i = 0; i < c; ++i)
                at(X - c + i, r).right = int16_t(c - i);
        }
    }
    // The same upward: with Y = 3 and free cells above, their down values become 3, 2, 1. Runs
    // right of and below the block keep their ends and need no change.
    if (Y > 0)
    {
        for (int x = X; x < X + w; ++x)
        {
            int c = 0;
            for (int r = Y - 1; r >= 0 && !(cell(x, r).used & 0xFF); --r)
                ++c;
            for (int i = 0; i < c; ++i)
                at(x, Y - c + i).down = int16_t(c - i);
        }
    }
    return true;
}

int xTexMerge::add(int w, int h, int* X, int* Y)
{
    xassert(true, "type!=0", __FILE__, __LINE__);
    xassert(h < m_dwHeight, "h<m_dwHeight", __FILE__, __LINE__);
    int x = -1, y = -1;
    if (!FindPlace(w, h, &x, &y))
    {
        std::printf("%s\r\n", DumpRuns(false).c_str());
        std::printf("add err tex w=%d h=%d\r\n", w, h);
        std::fflush(stdout);
        return 0;
    }
    // X and Y are written only after Occupy has succeeded, so a failed add leaves the caller's
    // values alone.
    if (!Occupy(x, y, w, h))
        return 0;
    ++m_placed;
    if (X)
        *X = x;
    if (Y)
        *Y = y;
    return 1;
}
