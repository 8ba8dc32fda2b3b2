// Window shapes (SetWindowRgn) on the desktop. An X window takes its shape
// through the X Shape extension; on other desktops, and on an X server
// without the extension, shapes stay kept by the window only, which the
// debug output says once.
#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "desktopstate.h"
#include "region.h"

// Last: X11's macros (None, Bool, Status) clash with names of the layer.
#include <SDL_syswm.h>
#include <X11/extensions/shape.h>

namespace platform_win::detail
{
namespace
{
// The X window behind an SDL window; false on other desktops.
bool xWindowOf(SDL_Window* win, Display** display, Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return *display && *window;
}

bool shapeExtensionLocked(Display* display)
{
    // One display connection for the life of the desktop: asked once.
    static int known = -1;
    if (known < 0)
    {
        int event = 0, error = 0;
        known = XShapeQueryExtension(display, &event, &error) ? 1 : 0;
    }
    return known == 1;
}

void keptOnly(const char* line)
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        OutputDebugStringA(line);
}

// The shape in the SDL window's coordinates (the client area), cut to it:
// the region is in window coordinates, which start at the frame's corner.
std::vector<XRectangle> clientRects(const Region& shape, const RECT& insets, LONG width, LONG height)
{
    const RECT client{insets.left, insets.top, insets.left + width, insets.top + height};
    std::vector<XRectangle> out;
    for (const RECT& r : Region::Combine(shape, Region::FromRect(client), RGN_AND).rects())
    {
        XRectangle x;
        x.x = static_cast<short>(r.left - insets.left);
        x.y = static_cast<short>(r.top - insets.top);
        x.width = static_cast<unsigned short>(r.right - r.left);
        x.height = static_cast<unsigned short>(r.bottom - r.top);
        out.push_back(x);
    }
    return out;
}
} // namespace

void syncShapeLocked(const WindowRec& w, Shown& sh)
{
    const SIZE size = clientSizeLocked(w);
    const bool same = w.region == sh.shape && size.cx == sh.shapeSize.cx && size.cy == sh.shapeSize.cy &&
                      w.insets.left == sh.shapeInsets.left && w.insets.top == sh.shapeInsets.top;
    if (same)
        return;
    sh.shape = w.region;
    sh.shapeSize = size;
    sh.shapeInsets = w.insets;
    // A window never shaped has nothing to take back.
    if (!w.region && !sh.shaped)
        return;
    Display* display = nullptr;
    Window window = 0;
    if (!xWindowOf(sh.window, &display, &window) || !shapeExtensionLocked(display))
    {
        keptOnly("SetWindowRgn: window shapes are kept but not shown on this desktop\r\n");
        return;
    }
    if (w.region)
    {
        // X keeps coordinates and sizes in 16 bits.
        const LONG width = std::min<LONG>(size.cx, SHRT_MAX);
        const LONG height = std::min<LONG>(size.cy, SHRT_MAX);
        std::vector<XRectangle> rects = clientRects(*w.region, w.insets, width, height);
        // The region's rectangles come in bands, top to bottom, left to right.
        XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                                ShapeSet, YXBanded);
        sh.shaped = true;
    }
    else
    {
        XShapeCombineMask(display, window, ShapeBounding, 0, 0, 0 /* no mask: the shape goes */, ShapeSet);
        sh.shaped = false;
    }
    XFlush(display);
}
} // namespace platform_win::detail
