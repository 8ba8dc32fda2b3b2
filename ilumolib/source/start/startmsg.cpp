// The start-up message, read by outside callers on other threads. The text
// itself is the one the start exports publish (a pointer once read there
// stays valid); this side adds the watcher tests use.
#include <mutex>
#include <string>

#include "lumoexports.h"
#include "runtimestart.h"

namespace
{
struct StartMsgWatch
{
    std::mutex lock;
    std::function<void(const char*)> watcher;
};

StartMsgWatch& startMsgWatch()
{
    static StartMsgWatch m;
    return m;
}
} // namespace

void setStartAppMsg(const char* message)
{
    lumo2::setStartAppMsg(message ? message : "");
    StartMsgWatch& m = startMsgWatch();
    std::function<void(const char*)> watcher;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        watcher = m.watcher;
    }
    if (watcher)
        watcher(message ? message : "");
}

std::string getStartAppMsg()
{
    return lumo2::getStartAppMsg();
}

void watchStartAppMsg(std::function<void(const char*)> watcher)
{
    StartMsgWatch& m = startMsgWatch();
    std::lock_guard<std::mutex> hold(m.lock);
    m.watcher = std::move(watcher);
}
