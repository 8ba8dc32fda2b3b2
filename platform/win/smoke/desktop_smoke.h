#pragma once
// Shared pieces of the desktop back-end's smoke tests on a real X display:
// a fixture that needs DISPLAY and the SDL back-end, a message pump with a
// bound, and another X client that reads or owns the clipboard.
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

namespace desktoptest
{
inline std::string utf8(const char8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text));
}

// Pumps messages until done() holds; false when it has not within the bound.
inline bool pumpUntil(const std::function<bool()>& done)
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

// The SDL window showing hwnd; null until the back-end has made it.
inline SDL_Window* sdlWindow(HWND hwnd)
{
    platform_win::DesktopWindow info;
    return platform_win::DesktopWindowOf(hwnd, &info) ? static_cast<SDL_Window*>(info.sdlWindow) : nullptr;
}

// The layer fixture on the SDL back-end; skipped when there is no X display.
class DesktopTest : public wintest::LayerTest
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
    XPeer(const XPeer&) = delete;
    XPeer& operator=(const XPeer&) = delete;

    // The selection as UTF-8; empty when the owner refuses or does not answer
    // within the bound.
    std::optional<std::string> read()
    {
        // The layer's request for the selection leaves with its next pump, so
        // a reader started at once can find no owner yet; asked then, the
        // server refuses at once.
        if (!waitForOwner(10000))
            return std::nullopt;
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
    // False when nobody owns the selection within waitMs.
    bool waitForOwner(int waitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (XGetSelectionOwner(m_x, m_clipboard) == 0)
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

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

// The clipboard as another X client reads it, as UTF-8; this thread pumps
// messages meanwhile, as the layer answers the request from them.
inline std::optional<std::string> peerReadsClipboard()
{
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
    return read;
}

// Another X client owning the clipboard with a UTF-8 text, answering
// requests on a thread of its own for as long as this object lives.
class PeerOwnsClipboard
{
public:
    explicit PeerOwnsClipboard(std::string utf8)
        : m_text(std::move(utf8)), m_serving([this] { m_owner.own(m_text, m_stop); })
    {
    }
    ~PeerOwnsClipboard()
    {
        m_stop = true;
        m_serving.join();
    }
    PeerOwnsClipboard(const PeerOwnsClipboard&) = delete;
    PeerOwnsClipboard& operator=(const PeerOwnsClipboard&) = delete;

private:
    XPeer m_owner;
    std::atomic<bool> m_stop{false};
    std::string m_text;
    std::thread m_serving;
};
} // namespace desktoptest
