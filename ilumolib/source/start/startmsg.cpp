// The start-up message, read by outside callers on other threads.
#include <mutex>
#include <string>

#include "runtimestart.h"

namespace
{
struct StartMsg
{
    std::mutex lock;
    std::string text;
    std::function<void(const char*)> watcher;
};

StartMsg& startMsg()
{
    static StartMsg m;
    return m;
}
} // namespace

void setStartAppMsg(const char* message)
{
    StartMsg& m = startMsg();
    std::function<void(const char*)> watcher;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        m.text = message ? message : "";
        watcher = m.watcher;
    }
    if (watcher)
        watcher(message ? message : "");
}

std::string getStartAppMsg()
{
    StartMsg& m = startMsg();
    std::lock_guard<std::mutex> hold(m.lock);
    return m.text;
}

void watchStartAppMsg(std::function<void(const char*)> watcher)
{
    StartMsg& m = startMsg();
    std::lock_guard<std::mutex> hold(m.lock);
    m.watcher = std::move(watcher);
}
