#pragma once
// A host program's frame window owned by a thread of its own, as the
// launcher's is: it keeps the texts of message 0x4B3 and the browser window
// requests of message 1201, answering each request with a window it makes
// (or none). The runtime's windows are children of it.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launchermsg.h"
#include "winmessage.h"
#include "winwindow.h"

namespace itemtest
{
class FakeHost
{
public:
    // Destroys the browser window it made last (sent, so it runs on the
    // host's thread).
    static constexpr UINT kCloseBrowser = WM_USER + 701;

    explicit FakeHost(bool answersRequests = true) : m_answers(answersRequests)
    {
        m_thread = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(m_lock);
        m_ready.wait(lock, [this] { return m_window != nullptr; });
    }
    ~FakeHost()
    {
        PostMessageA(m_window, WM_CLOSE, 0, 0);
        m_thread.join();
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    HWND window() const { return m_window; }
    // What the host received; read after the sends returned.
    std::vector<std::string> texts;
    std::vector<WebWindowRequest> requests;
    std::vector<std::thread::id> receivingThreads;
    HWND browser = nullptr;

private:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        FakeHost* self = current();
        switch (msg)
        {
        case 0x4B3:
            self->texts.emplace_back(reinterpret_cast<const char*>(lParam));
            self->receivingThreads.push_back(std::this_thread::get_id());
            return 1;
        case WM_CREATEWEB:
            if (!self->m_answers)
                break;
            {
                auto* request = reinterpret_cast<WebWindowRequest*>(lParam);
                self->requests.push_back(*request);
                self->receivingThreads.push_back(std::this_thread::get_id());
                self->browser = CreateWindowA(self->m_class.c_str(), "browser", WS_CHILD | WS_VISIBLE,
                                              request->x, request->y, request->width, request->height, hwnd,
                                              nullptr, nullptr, nullptr);
                request->result = self->browser;
            }
            return 1;
        case kCloseBrowser:
            if (self->browser)
                DestroyWindow(self->browser);
            return 1;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    static FakeHost*& current()
    {
        static thread_local FakeHost* host = nullptr;
        return host;
    }
    void run()
    {
        current() = this;
        static int n = 0;
        m_class = "lumo2fakehost" + std::to_string(n++);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &FakeHost::proc;
        wc.lpszClassName = m_class.c_str();
        RegisterClassA(&wc);
        HWND made = CreateWindowA(m_class.c_str(), "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                                  nullptr, nullptr, nullptr, nullptr);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_window = made;
        }
        m_ready.notify_all();
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            DispatchMessageA(&m);
    }

    bool m_answers;
    std::string m_class;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_ready;
    HWND m_window = nullptr;
};
} // namespace itemtest
