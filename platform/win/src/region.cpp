// Region arithmetic (bands of spans) and the region functions of GDI and of
// windows.
#include "region.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "windebug.h"
#include "winerror.h"
#include "winstate.h"

namespace platform_win::detail
{
namespace
{
using Spans = std::vector<std::pair<LONG, LONG>>;

// Decides whether a piece belongs to the result, given which operands cover it. No mode keeps a
// piece outside both inputs, so gaps stay gaps.
bool applies(bool inA, bool inB, int mode)
{
    switch (mode)
    {
    case RGN_AND: return inA && inB;
    case RGN_OR: return inA || inB;
    case RGN_XOR: return inA != inB;
    case RGN_DIFF: return inA && !inB;
    // RGN_COPY would land here too and give an empty region, which is why CombineRgn deals with it
    // before calling Combine.
    default: return false;
    }
}

// Every endpoint of either list cuts the line into pieces that lie wholly
// inside or outside each span, so one test per piece is enough.
Spans combineSpans(const Spans& a, const Spans& b, int mode)
{
    // For a = [0,10) and b = [5,15) the cuts are 0, 5, 10, 15. RGN_XOR keeps [0,5) and [10,15);
    // RGN_OR keeps the three pieces and joins them into [0,15).
    std::vector<LONG> xs;
    xs.reserve(2 * (a.size() + b.size()));
    for (const Spans* list : {&a, &b})
        for (const auto& s : *list)
        {
            xs.push_back(s.first);
            xs.push_back(s.second);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans out;
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k)
    {
        const LONG x0 = xs[k], x1 = xs[k + 1];
        // Both lists are sorted and disjoint and x0 grows, so the indexes just move forward. A
        // span ending at x0 is already past, because right ends are exclusive.
        while (ia < a.size() && a[ia].second <= x0)
            ++ia;
        while (ib < b.size() && b[ib].second <= x0)
            ++ib;
        const bool inA = ia < a.size() && a[ia].first <= x0;
        const bool inB = ib < b.size() && b[ib].first <= x0;
        if (!applies(inA, inB, mode))
            continue;
        // Kept pieces that touch become one span. Without this, cuts taken from the other operand
        // would stay in the result and equal regions could compare unequal.
        if (!out.empty() && out.back().second == x0)
            out.back().second = x1;
        else
            out.emplace_back(x0, x1);
    }
    return out;
}
} // namespace

// Keeps the canonical form, provided callers go from top to bottom without overlap: only the last
// band is looked at. Rows without spans are dropped, so a stored band has at least one span, which
// box() relies on.
void Region::append(LONG top, LONG bottom, Spans spans)
{
    if (spans.empty() || top >= bottom)
        return;
    if (!m_bands.empty() && m_bands.back().bottom == top && m_bands.back().spans == spans)
    {
        m_bands.back().bottom = bottom;
        return;
    }
    m_bands.push_back(Band{top, bottom, std::move(spans)});
}

// Sweeps downwards over the distinct top and bottom edges; between two neighbouring edges the set
// of covering rectangles cannot change. {0,0,10,10} and {5,5,15,15} give rows 0-5 with [0,10),
// 5-10 with [0,15) and 10-15 with [5,15).
Region Region::FromRects(const RECT* rects, size_t count)
{
    std::vector<RECT> list;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (rects[i].left < rects[i].right && rects[i].top < rects[i].bottom)
            list.push_back(rects[i]);
    std::sort(list.begin(), list.end(), [](const RECT& x, const RECT& y) { return x.top < y.top; });
    std::vector<LONG> ys;
    ys.reserve(2 * list.size());
    for (const RECT& r : list)
    {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region out;
    // Points into list, which must not grow or be reordered from here on.
    std::vector<const RECT*> active;
    size_t next = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k)
    {
        const LONG y0 = ys[k], y1 = ys[k + 1];
        while (next < list.size() && list[next].top <= y0)
            active.push_back(&list[next++]);
        // Bottoms are exclusive: a rectangle ending at y0 has no part in the row that starts
        // there.
        active.erase(std::remove_if(active.begin(), active.end(), [y0](const RECT* r) { return r->bottom <= y0; }),
                     active.end());
        Spans spans;
        spans.reserve(active.size());
        for (const RECT* r : active)
            spans.emplace_back(r->left, r->right);
        // The active rectangles are in order of their tops, but the merge below needs them by left
        // edge.
        std::sort(spans.begin(), spans.end());
        Spans merged;
        for (const auto& s : spans)
        {
            // Using <= also joins spans that merely touch: [0,5) and [5,9) become [0,9). The max
            // keeps the longer end when one span lies inside another.
            if (!merged.empty() && s.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, s.second);
            else
                merged.push_back(s);
        }
        out.append(y0, y1, std::move(merged));
    }
    return out;
}

// Cuts the rows at the band edges of both regions, so that within one strip each side has a fixed
// span list, and leaves the columns to combineSpans. append then rejoins strips that came out
// alike.
Region Region::Combine(const Region& a, const Region& b, int mode)
{
    std::vector<LONG> ys;
    ys.reserve(2 * (a.m_bands.size() + b.m_bands.size()));
    for (const Region* r : {&a, &b})
        for (const Band& band : r->m_bands)
        {
            ys.push_back(band.top);
            ys.push_back(band.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // Stands in for a region with no band at y0, so that sa and sb can be references and no span
    // list is copied.
    static const Spans none;
    Region out;
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k)
    {
        const LONG y0 = ys[k], y1 = ys[k + 1];
        while (ia < a.m_bands.size() && a.m_bands[ia].bottom <= y0)
            ++ia;
        while (ib < b.m_bands.size() && b.m_bands[ib].bottom <= y0)
            ++ib;
        const Spans& sa = ia < a.m_bands.size() && a.m_bands[ia].top <= y0 ? a.m_bands[ia].spans : none;
        const Spans& sb = ib < b.m_bands.size() && b.m_bands[ib].top <= y0 ? b.m_bands[ib].spans : none;
        out.append(y0, y1, combineSpans(sa, sb, mode));
    }
    return out;
}

int Region::kind() const
{
    if (m_bands.empty())
        return NULLREGION;
    // This test is enough because the form is canonical: a plain rectangle is one band with one
    // span, however many pieces it was built from.
    return m_bands.size() == 1 && m_bands[0].spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT Region::box() const
{
    if (m_bands.empty())
        return RECT{0, 0, 0, 0};
    // Top and bottom follow from the band order, but left and right can come from different bands,
    // hence the loop.
    RECT r{m_bands.front().spans.front().first, m_bands.front().top, m_bands.front().spans.back().second,
           m_bands.back().bottom};
    for (const Band& b : m_bands)
    {
        r.left = std::min(r.left, b.spans.front().first);
        r.right = std::max(r.right, b.spans.back().second);
    }
    return r;
}

bool Region::contains(LONG x, LONG y) const
{
    for (const Band& b : m_bands)
    {
        // Bands run downwards, so a point above this one lies in a gap or above the whole region.
        if (y < b.top)
            return false;
        if (y >= b.bottom)
            continue;
        for (const auto& s : b.spans)
            if (x >= s.first && x < s.second)
                return true;
        // Bands do not overlap, so no later one can hold this row.
        return false;
    }
    return false;
}

std::vector<RECT> Region::rects() const
{
    std::vector<RECT> out;
    for (const Band& b : m_bands)
        for (const auto& s : b.spans)
            out.push_back(RECT{s.first, b.top, s.second, b.bottom});
    return out;
}
} // namespace platform_win::detail

using namespace platform_win::detail;

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    // GDI takes the corners in either order.
    const RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return gdiAddRegion(Region::FromRect(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    if (!rect)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data)
{
    const bool identity = !xform || (xform->eM11 == 1.0f && xform->eM12 == 0.0f && xform->eM21 == 0.0f &&
                                     xform->eM22 == 1.0f && xform->eDx == 0.0f && xform->eDy == 0.0f);
    // The order matters: count must cover the header before its fields are read, and that also
    // keeps the subtraction from wrapping. The product is taken in 64 bits so a huge nCount cannot
    // wrap either. With a 32-byte header and 16-byte rectangles, a count of 64 admits at most two.
    if (!data || !identity || count < sizeof(RGNDATAHEADER) || data->rdh.dwSize != sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES ||
        uint64_t(data->rdh.nCount) * sizeof(RECT) > uint64_t(count) - sizeof(RGNDATAHEADER))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<RECT> rects(data->rdh.nCount);
    if (!rects.empty())
        std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
    return gdiAddRegion(Region::FromRects(rects.data(), rects.size()));
}

// dest must already be a region; its old content is read into scratch just to check the handle.
// The sources are read before dest is written, so dest may also be one of them. src2 is ignored
// for RGN_COPY.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    Region a, b, scratch;
    if (mode < RGN_AND || mode > RGN_COPY || !gdiGetRegion(dest, scratch) || !gdiGetRegion(src1, a) ||
        (mode != RGN_COPY && !gdiGetRegion(src2, b)))
    {
        if (mode < RGN_AND || mode > RGN_COPY)
            SetLastError(ERROR_INVALID_PARAMETER);
        return RGN_ERROR;
    }
    Region result = mode == RGN_COPY ? std::move(a) : Region::Combine(a, b, mode);
    // Taken before result is moved from.
    const int kind = result.kind();
    return gdiSetRegion(dest, std::move(result)) ? kind : RGN_ERROR;
}

// With null data nothing is written and the needed size is returned: 48 bytes for a single
// rectangle, 32 for the header and 16 for the RECT.
DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data)
{
    Region r;
    if (!gdiGetRegion(region, r))
        return 0;
    const std::vector<RECT> rects = r.rects();
    const uint64_t need = sizeof(RGNDATAHEADER) + uint64_t(rects.size()) * sizeof(RECT);
    // The size is returned as a DWORD, so a larger one could not be reported.
    if (need > UINT32_MAX)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!data || count < need)
        return DWORD(need);
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(rects.size());
    data->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
    data->rdh.rcBound = r.box();
    if (!rects.empty())
        std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return DWORD(need);
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    Region ra, rb;
    if (!gdiGetRegion(a, ra) || !gdiGetRegion(b, rb))
        return FALSE;
    return ra == rb;
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    Region r;
    return gdiGetRegion(region, r) && r.contains(x, y);
}

int GetRgnBox(HRGN region, RECT* box)
{
    Region r;
    if (!box || !gdiGetRegion(region, r))
        return RGN_ERROR;
    *box = r.box();
    return r.kind();
}

// Gives the window its own copy of the shape; a null region removes the shape. On failure the
// handle is not deleted and stays with the caller.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    std::shared_ptr<const Region> shape;
    if (region)
    {
        Region r;
        if (!gdiGetRegion(region, r))
            return 0;
        shape = std::make_shared<const Region>(std::move(r));
    }
    // The lock covers just this block. DeleteObject and InvalidateRect run after its release,
    // since std::mutex cannot be taken twice by one thread.
    bool childOnDesktop;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return 0;
        w->region = std::move(shape);
        // The desktop shows top-level windows; a child is a part of one.
        childOnDesktop = w->parent && desktopActiveLocked();
        if (!w->parent)
            desktopChangedLocked();
    }
    // The window owns the region now: the caller's handle is gone.
    if (region)
        DeleteObject(region);
    if (childOnDesktop)
    {
        // exchange lets a single caller through, so the message appears once per process even with
        // several threads.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            OutputDebugStringA("SetWindowRgn: shapes of child windows are kept but not shown on the desktop\r\n");
    }
    if (redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region)
{
    std::shared_ptr<const Region> shape;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return RGN_ERROR;
        // Sharing the pointer keeps the shape alive after the lock is released, even if another
        // thread replaces it meanwhile.
        shape = w->region;
    }
    // A window without a shape reports RGN_ERROR and leaves the caller's region as it was.
    if (!shape)
        return RGN_ERROR;
    const int kind = shape->kind();
    return gdiSetRegion(region, *shape) ? kind : RGN_ERROR;
}
