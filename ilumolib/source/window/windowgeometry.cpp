// The window's two sizes and positions kept in step: the item's (layer
// coordinates, for the tree) and the native window's. The UI scale lies
// between the client size and the item size. Also the window's property
// writes, most of which run the method of the same name.
#include <string>
#include <vector>

#include "ixprobe.h"
#include "lmlscript.h"
#include "scrivomembers.h"
#include "staticmethod.h"
#include "window.h"
#include "winscreen.h"
#include "winwindow.h"

using script::MemberArgs;
using script::MemberEntry;

namespace
{
using M = script::Members<Window>;

template <class... A> void trace(const char* format, A... values)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, values...);
}

// These are calls, not values: the write is refused and shown as the call
// it should have been.
bool refuse(Window& w, MemberArgs& a)
{
    const char* name = a.name() ? a.name() : "";
    script::VREF value = a.value(0);
    const std::string shown = value ? std::string(value->to_string()) : std::string(" ");
    w.alert("%s 语句必须使用函数调用方式，不能直接赋值\n 正确写法 %s(%s)", name, name, shown.c_str());
    return true;
}

// The value becomes the arguments of the method of the same id, through the
// window's own dispatcher, as if the script had called it.
template <int Id, char... T> bool callThrough(Window& w, MemberArgs& a)
{
    static constexpr char kTypes[] = {T..., '\0'};
    script::ARGS* args = LmlScript::GetArgument(kTypes, a.value(0).get());
    const script::Argument list = args ? script::Argument(*args) : script::Argument();
    w.script_callfunc(Id, list, nullptr);
    LmlScript::DelArgs(args);
    return true;
}

bool centerOnWrite(Window& w, MemberArgs& a)
{
    w.centerToScreen(static_cast<int>(a.toLong(0)));
    return true;
}

#define WINDOW_CALL(name, ...) M::setter(name, &callThrough<script::idOf(name), __VA_ARGS__>)
} // namespace

// Window's property writes, added to its member table with the methods.
std::vector<MemberEntry> windowPropertyRows()
{
    return {
        M::event("CanMouseDownL", "() asked of the screen window before a left button press reaches the "
                                  "page: answer 0 to drop it (also CanMouseUpL, CanMouseDownR, CanMouseUpR)"),
        M::event(
            "OnClose",
            "() raised on the screen window when the player closes the program: answer 0 to keep it open"),
        M::event("OnDelete", "() the window is being removed: answer 0 to keep it"),
        M::event("OnLoadFile", "(file) the program was started on a file: the window loaded the gml of the "
                               "file's type, which gets the file's path"),
        M::event("OnDebugWndCreated", "() the debug window was made"),
        M::setter("opensystemwnd", &refuse).doc("not assignable: call opensystemwnd()"),
        M::setter("onlysystemwnd", &refuse).doc("not assignable: call onlysystemwnd()"),
        WINDOW_CALL("autouiscale", 's').doc("(value) as autouiscale(value): windows do not answer it"),
        WINDOW_CALL("title", 's').doc("as title(text)"),
        WINDOW_CALL("softinfo", 's').doc("(value) as softinfo(value): windows do not answer it"),
        WINDOW_CALL("wndborder", 's').doc("as wndborder(style)"),
        WINDOW_CALL("fps", 's').doc("as fps(rate)"),
        WINDOW_CALL("wndsize", 'd', 'd').doc("\"width,height\" as wndsize(width, height)"),
        M::setter("centerToScreen", &centerOnWrite).doc("(any) centres the window on the screen"),
    };
}

bool Window::script_setvalue(int id, script::ScriptObject* value, const char* name, script::ScrivoObject* owner)
{
    return Window::scriptMemberTable().set(*this, id, value, name, owner) ||
           Layer::script_setvalue(id, value, name, owner);
}

bool Window::setSize(int width, int height)
{
    return Layer::setSize(static_cast<int>(width * m_state->uiScaleX), static_cast<int>(height * m_state->uiScaleY));
}

void Window::setUiScale(float x, float y)
{
    m_state->uiScaleX = x;
    m_state->uiScaleY = y;
}

void Window::setWndSize(int width, int height, bool apply)
{
    if (width < 1 || height < 1)
    {
        trace("set wnd sz err %d %d\n", width, height);
        return;
    }
    if (!apply)
        return;
    StaticMethod::SetWndClientSize(m_hWnd, width, height);
    StaticMethod::SetWndClientSize(getRootWindow(m_hWnd), width, height);
    if (!isNormalWindowShow())
    {
        // A minimised or hidden window may not take the size; it is applied
        // again once the window shows normally.
        trace("wndsz,no NormalWindowShow\r\n");
        m_state->pendingWidth = width;
        m_state->pendingHeight = height;
    }
}

void Window::applyPendingWndSize()
{
    if (!m_state->pendingWidth && !m_state->pendingHeight)
        return;
    if (!isNormalWindowShow())
        return;
    const int width = m_state->pendingWidth;
    const int height = m_state->pendingHeight;
    setWndSize(width, height, true);
    m_state->pendingWidth = 0;
    m_state->pendingHeight = 0;
}

void Window::setPos(int x, int y)
{
    m_state->movedByProgram = true;
    Layer::setPos(x, y);
    if (HWND root = getRootWindow(m_hWnd))
        StaticMethod::SetWndPos(root, x, y);
}

void Window::centerToScreen(int)
{
    HWND root = getRootWindow(m_hWnd);
    RECT r{};
    if (!root || !GetWindowRect(root, &r))
        return;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(root, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

bool Window::isNormalWindowShow() const
{
    if (m_contrlByOther)
        return true;
    if (IsIconic(m_hWnd) || !IsWindow(m_hWnd))
        return false;
    HWND root = getRootWindow(m_hWnd);
    if (root != m_hWnd && (IsIconic(root) || !IsWindow(root)))
        return false;
    return IsWindowVisible(m_hWnd) != FALSE;
}
