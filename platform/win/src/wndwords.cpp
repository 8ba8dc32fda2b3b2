// Window words: styles, procedure, user data and the extra bytes.
#include <cstring>

#include "winstate.h"

using namespace platform_win::detail;

namespace
{
// These words hold pointers or handles, which a 32-bit LONG cannot carry on a 64-bit platform.
bool pointerIndex(int index)
{
    return index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT ||
           index == GWLP_USERDATA;
}

LONG_PTR getWord(HWND hwnd, int index, size_t width)
{
    State& s = state();
    // Held until return, because w points into shared state that other threads may change.
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    // A non-negative index is a byte offset into the window's extra bytes, not a slot number.
    if (index >= 0)
    {
        // The whole word must fit. With 8 extra bytes, a 4-byte word may start at offsets 0 to 4,
        // an 8-byte word only at 0.
        if (static_cast<size_t>(index) + width > w->extra.size())
        {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        if (width == 4)
        {
            // Copied with memcpy because the offset may be unaligned. The 32-bit value is
            // sign-extended on return, so stored 0xFFFFFFFF reads as -1.
            int32_t v;
            std::memcpy(&v, w->extra.data() + index, 4);
            return v;
        }
        int64_t v;
        std::memcpy(&v, w->extra.data() + index, 8);
        return static_cast<LONG_PTR>(v);
    }
    switch (index)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        // A window with a parent reports it; otherwise the owner is reported, which may be null.
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        // Going through DWORD keeps the upper half zero: a style with WS_POPUP reads as 0x80000000
        // and not as a negative 64-bit number.
        return static_cast<DWORD>(w->style);
    case GWL_EXSTYLE:
        return static_cast<DWORD>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// Returns the previous value. A 0 can be a real old value or a failure, so callers that care must
// look at the last error.
LONG_PTR setWord(HWND hwnd, int index, LONG_PTR value, size_t width)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    if (index >= 0)
    {
        if (static_cast<size_t>(index) + width > w->extra.size())
        {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        if (width == 4)
        {
            int32_t o;
            // Only the low 32 bits are stored; the neighbouring extra bytes stay as they are.
            int32_t v = static_cast<int32_t>(value);
            std::memcpy(&o, w->extra.data() + index, 4);
            std::memcpy(w->extra.data() + index, &v, 4);
            return o;
        }
        int64_t o;
        int64_t v = value;
        std::memcpy(&o, w->extra.data() + index, 8);
        std::memcpy(w->extra.data() + index, &v, 8);
        return static_cast<LONG_PTR>(o);
    }
    switch (index)
    {
    case GWLP_WNDPROC:
        // A null procedure is refused and the current one stays in place.
        if (!value)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        if (!w->parent)
            w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<DWORD>(w->style);
        w->style = static_cast<LONG>(value);
        // Threads waiting on the window thread's condition are woken to look at the new style, and
        // the desktop is told of it while the lock is still held.
        w->thread->wake.notify_all();
        desktopChangedLocked();
        return old;
    case GWL_EXSTYLE:
        old = static_cast<DWORD>(w->exStyle);
        w->exStyle = static_cast<LONG>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}
} // namespace

// The 32-bit calls refuse the pointer-valued words instead of cutting them.
LONG GetWindowLongA(HWND hwnd, int index)
{
    // Only negative indexes are refused here; extra bytes can still be read 32 bits at a time.
    if (index < 0 && pointerIndex(index))
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(getWord(hwnd, index, 4));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    if (index < 0 && pointerIndex(index))
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR v = value;
    // Converting a negative LONG directly would fill the upper 32 bits with ones; the cast through
    // DWORD leaves them zero.
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        v = static_cast<DWORD>(value);
    return static_cast<LONG>(setWord(hwnd, index, v, 4));
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    // The width matters only for the extra bytes; named words ignore it.
    return getWord(hwnd, index, sizeof(LONG_PTR));
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    return setWord(hwnd, index, value, sizeof(LONG_PTR));
}
