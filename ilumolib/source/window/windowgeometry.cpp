// The window's two sizes kept in step: the native client size, and a size
// that waits until the window is shown normally.
#include "window.h"

#include "ixprobe.h"
#include "staticmethod.h"
#include "winwindow.h"

bool Window::isNormalWindowShow()
{
    if (m_contrlByOther)
        return true;
    if (!IsWindow(m_hWnd) || IsIconic(m_hWnd))
        return false;
    HWND root = getRootWindow(m_hWnd);
    if (root != m_hWnd && (!IsWindow(root) || IsIconic(root)))
        return false;
    return IsWindowVisible(m_hWnd) != FALSE;
}

void Window::setWndSize(int width, int height, bool apply)
{
    if (width < 1 || height < 1)
    {
        ixprobe::getInstance()->trace("set wnd sz err %d %d\n", width, height);
        return;
    }
    if (!apply)
        return;
    StaticMethod::SetWndClientSize(m_hWnd, width, height);
    StaticMethod::SetWndClientSize(getRootWindow(m_hWnd), width, height);
    if (!isNormalWindowShow())
    {
        // A minimised or hidden window takes the size again at its first
        // frame shown normally.
        ixprobe::getInstance()->trace("wndsz,no NormalWindowShow\r\n");
        m_state->pendingWidth = width;
        m_state->pendingHeight = height;
    }
}
