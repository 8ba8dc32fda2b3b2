// Window and Screen as the item tree sees them: a window is its own window
// and the group of its subtree; the screen is the root. Without a native
// window (the headless runtime and tests) the handle is null.
#include "window.h"

#include "screen.h"
#include "ixgraphics.h"
#include "system.h"
#include "xevent.h"

#include <mutex>

// The item tree's clock starts at the process clock of the load.
int64_t Window::CURTIME = System::currentTimeMillis();
Screen* Screen::screen = nullptr;

Window::Window() : m_state(new WindowState())
{
    // Items below a window belong to it unless a nearer group claims them.
    setGroup(1);
    createFont();
    setName("window");
    m_cursor = "arrow";
    setSize(800, 600);
    m_prevFrameTime = System::currentTimeMillis();
    CURTIME = m_prevFrameTime;
}

Window::~Window()
{
    stopThreadCalls();
    m_cursorItem = nullptr;
    delete m_state;
    delete m_ownGraph;
}

bool Window::OnEvent(uint32_t message, Event* e)
{
    bool taken = Layer::OnEvent(message, e);
    // A window change of an outer subtree stops here: the items below this
    // window keep it as their window. Its later siblings still see the
    // record.
    if (e && message == Event::EVENT_CHGWND)
        e->toChild = false;
    return taken;
}

void Window::setConnectCursorItem(Item* item)
{
    if (item != m_cursorItem.get())
        m_cursorItem = item;
}

Item* Window::getConnectCursorItem() const { return m_cursorItem.get(); }

Screen::~Screen()
{
    if (screen == this)
        screen = nullptr;
}
