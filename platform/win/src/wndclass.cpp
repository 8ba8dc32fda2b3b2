// Window classes: the process-wide class table and the class words.
#include <algorithm>
#include <cstring>

#include "codepage.h"
#include "winstate.h"

namespace platform_win::detail
{
namespace
{
// Keeps one table of window classes for the process and answers questions about its entries. A
// registration copies the caller's structure into a record and appends it; a window refers to its
// class record, so a class word read or set through a window handle reaches the record that other
// windows of that class share. Functions ending in Locked expect the caller to hold the state
// lock. The built-in control classes go in before a program's own class is added or looked up.
ATOM registerClass(const WNDCLASSEXA& wc)
{
    // A class atom in place of a name is refused, as the table is searched by text. The null and
    // IS_INTRESOURCE tests must stay ahead of *wc.lpszClassName, which would otherwise read
    // through null or a small number.
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !*wc.lpszClassName || !wc.lpfnWndProc ||
        wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbWndExtra > 40000)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The built-ins must come first. They are added only to an empty table, so a program's class
    // stored before them would keep them out, and a program could take the name "BUTTON" for
    // itself.
    registerSystemClassesLocked();
    if (findClassLocked(wc.lpszClassName))
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<ClassRec>();
    c->name = wc.lpszClassName;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->clsExtra = wc.cbClsExtra;
    c->wndExtra = wc.cbWndExtra;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->iconSmall = wc.hIconSm;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName))
        c->menuName = wc.lpszMenuName;
    // Added before the atom is worked out, so the size counts it: with the six built-ins in the
    // table, the next class makes seven entries and gets 0xC007.
    s.classes.push_back(c);
    // Atoms of registered classes start where Win32's do.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

} // namespace

std::shared_ptr<ClassRec> findClassLocked(LPCSTR name)
{
    if (!name || IS_INTRESOURCE(name))
        return nullptr;
    for (const auto& c : state().classes)
        if (codepage::EqualNoCase(c->name, name))
            return c;
    return nullptr;
}

void registerSystemClassesLocked()
{
    State& s = state();
    // A table with entries counts as set up, which makes repeated calls cheap and keeps the
    // built-ins from being added twice.
    if (!s.classes.empty())
        return;
    struct Builtin
    {
        const char* name;
        WNDPROC proc;
        UINT style;
    };
    const Builtin builtins[] = {
        {"BUTTON", buttonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW},
        {"STATIC", nullptr, 0},
        {"EDIT", editProc, CS_DBLCLKS},
        {"LISTBOX", listBoxProc, CS_DBLCLKS},
        {"SysListView32", listViewProc, CS_DBLCLKS},
        {"COMBOBOX", comboBoxProc, CS_DBLCLKS},
    };
    for (const Builtin& b : builtins)
    {
        auto c = std::make_shared<ClassRec>();
        c->name = b.name;
        // A built-in listed without a procedure, here STATIC, falls back to DefWindowProcA, so its
        // record has a procedure just as registered classes must.
        c->proc = b.proc ? b.proc : DefWindowProcA;
        c->style = b.style;
        s.classes.push_back(c);
    }
}

} // namespace platform_win::detail

using namespace platform_win::detail;

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The values follow the member order of WNDCLASSEXA. The last one is the small icon, which the
    // older structure lacks, so it stays null.
    WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return registerClass(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (!wc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(*wc);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<ClassRec> c = findClassLocked(className);
    if (!c)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows still refer to the record, so a class in use stays in the table and its name stays
    // taken.
    if (c->windows > 0)
    {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    s.classes.erase(std::remove(s.classes.begin(), s.classes.end(), c), s.classes.end());
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wc)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    registerSystemClassesLocked();
    std::shared_ptr<ClassRec> c = findClassLocked(className);
    if (!c || !wc)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = WNDCLASSA{c->style, c->proc,   c->clsExtra,   c->wndExtra, c->instance,
                    c->icon,  c->cursor, c->background, nullptr,     className};
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    // One byte is kept for the terminator: "BUTTON" with a size of 4 copies "BUT" and returns 3,
    // and a size of 1 gives an empty string and returns 0.
    size_t n = std::min<size_t>(w->cls->name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->cls->name.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    ClassRec& c = *w->cls;
    switch (index)
    {
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE:
        return c.style;
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA:
        return static_cast<ULONG_PTR>(c.clsExtra);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

namespace
{
// Stores a handle or procedure given as a class word, handing back the old one.
template <class T> ULONG_PTR exchangeHandle(T& field, LONG_PTR value)
{
    ULONG_PTR old = reinterpret_cast<ULONG_PTR>(field);
    field = reinterpret_cast<T>(value);
    return old;
}
} // namespace

ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    // A reference to the shared record, not a copy, so a new value shows for the other windows of
    // the class too.
    ClassRec& c = *w->cls;
    switch (index)
    {
    case GCLP_HCURSOR:
        return exchangeHandle(c.cursor, value);
    case GCLP_HICON:
        return exchangeHandle(c.icon, value);
    case GCLP_HICONSM:
        return exchangeHandle(c.iconSmall, value);
    case GCLP_HBRBACKGROUND:
        return exchangeHandle(c.background, value);
    case GCLP_WNDPROC:
        // A null procedure is refused here as it is at registration, so this call cannot leave the
        // class without one.
        if (!value)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return exchangeHandle(c.proc, value);
    case GCL_STYLE:
    {
        ULONG_PTR old = c.style;
        c.style = static_cast<UINT>(value);
        return old;
    }
    // The extra byte counts end up here: GetClassLongPtrA reads them, but they cannot be changed
    // after registration.
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}
