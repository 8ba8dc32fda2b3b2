// StaticMethod on the SDL2 desktop back-end, on a real X display
// (tools/with-xvfb.sh): a window's client size reaches its SDL window, and
// the clipboard's GBK text goes to another X client as UTF-8 and back.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>

// The test framework first: X11's macros (None, Bool) clash with its names.
#include "wintest.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "staticmethod.h"

namespace
{
std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// Pumps messages until done() holds; false when it has not within the bound.
bool pumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        wintest::pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

SDL_Window* sdlWindow(HWND hwnd)
{
    platform_win::DesktopWindow info;
    return platform_win::DesktopWindowOf(hwnd, &info) ? static_cast<SDL_Window*>(info.sdlWindow) : nullptr;
}

// Another X client on the same display: reads the CLIPBOARD selection from
// its owner, or owns it with a text of its own.
class XPeer
{
public:
    XPeer()
    {
        m_x = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_x, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_x, "UTF8_STRING", False);
        m_targets = XInternAtom(m_x, "TARGETS", False);
        m_property = XInternAtom(m_x, "ORVANE_PEER", False);
    }
    ~XPeer()
    {
        XDestroyWindow(m_x, m_window);
        XCloseDisplay(m_x);
    }

    // The selection as UTF-8; empty when the owner refuses or does not answer
    // within the bound.
    std::optional<std::string> read()
    {
        XConvertSelection(m_x, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
        XFlush(m_x);
        XEvent e;
        while (next(&e, 10000))
        {
            if (e.type != SelectionNotify)
                continue;
            if (e.xselection.property == 0)
                return std::nullopt;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(m_x, m_window, m_property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data);
            std::string text(reinterpret_cast<const char*>(data), count);
            XFree(data);
            return text;
        }
        return std::nullopt;
    }

    // Takes the selection and answers requests for it until stop is set.
    void own(const std::string& utf8, const std::atomic<bool>& stop)
    {
        XSetSelectionOwner(m_x, m_clipboard, m_window, CurrentTime);
        XFlush(m_x);
        XEvent e;
        while (!stop)
        {
            if (!next(&e, 50) || e.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& req = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = req.requestor;
            reply.selection = req.selection;
            reply.target = req.target;
            reply.time = req.time;
            reply.property = req.property ? req.property : req.target;
            if (req.target == m_targets)
            {
                Atom offered[] = {m_targets, m_utf8};
                XChangeProperty(m_x, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(offered), 2);
            }
            else if (req.target == m_utf8)
                XChangeProperty(m_x, req.requestor, reply.property, m_utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(utf8.data()),
                                static_cast<int>(utf8.size()));
            else
                reply.property = 0;
            XSendEvent(m_x, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(m_x);
        }
    }

private:
    // The next event; false when none came within waitMs.
    bool next(XEvent* e, int waitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!XPending(m_x))
        {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(m_x), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
        XNextEvent(m_x, e);
        return true;
    }

    Display* m_x;
    Window m_window;
    Atom m_clipboard, m_utf8, m_targets, m_property;
};

class StaticMethodDesktop : public wintest::LayerTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (run through tools/with-xvfb.sh)";
        ASSERT_STREQ(platform_win::UseDesktopBackend(), "sdl");
        LayerTest::SetUp();
    }
};

TEST_F(StaticMethodDesktop, ClientSizeReachesTheSdlWindow)
{
    std::string cls = wintest::registerClass();
    HWND hwnd = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200, nullptr, 0, "size");
    ASSERT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));

    StaticMethod::SetWndClientSize(hwnd, 480, 320);
    int cw = 0, ch = 0;
    StaticMethod::GetWndClientSize(hwnd, cw, ch);
    EXPECT_EQ(cw, 480);
    EXPECT_EQ(ch, 320);
    int w = 0, h = 0;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            SDL_GetWindowSize(sdlWindow(hwnd), &w, &h);
            return w == 480 && h == 320;
        }));
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 320);
}

TEST_F(StaticMethodDesktop, ClipboardRoundTripsThroughAnotherXClient)
{
    std::string cls = wintest::registerClass();
    HWND hwnd = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 200, 100, nullptr, 0, "clipboard");
    ASSERT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));

    const std::string gbk = "位置 x=10;y=20";
    StaticMethod::SetClipBoardData(gbk.c_str());
    XPeer peer;
    std::optional<std::string> read;
    std::atomic<bool> readDone{false};
    std::thread reader(
        [&]
        {
            read = peer.read();
            readDone = true;
        });
    EXPECT_TRUE(pumpUntil([&] { return readDone.load(); }));
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, utf8(u8"位置 x=10;y=20"));

    XPeer owner;
    std::atomic<bool> stop{false};
    std::thread serving([&] { owner.own(utf8(u8"粘贴 paste"), stop); });
    const std::string want = "粘贴 paste";
    std::string got;
    pumpUntil(
        [&]
        {
            const int len = StaticMethod::GetClipBoardDataLen();
            if (len <= 0)
                return false;
            std::string buffer(static_cast<size_t>(len), 'x');
            if (!StaticMethod::GetClipBoardData(buffer.data(), len))
                return false;
            got = buffer.c_str();
            return got == want && len == static_cast<int>(want.size() + 1);
        });
    stop = true;
    serving.join();
    EXPECT_EQ(got, want);
}
} // namespace
