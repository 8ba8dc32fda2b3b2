// The HTTP client's name lookups, bounded by its time-out.
//
// The system's lookup takes no time-out, so each one runs on a thread of its
// own and the request waits for it no longer than the time-out. A lookup
// that outlives it fails the request; its thread is kept, never detached
// (its code lives in this library), and joined once it ends: at a later
// lookup, or when the library goes. Only a few may be late at once, so a
// page asking for many slow names cannot pile up threads.
#include "httpresolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "httpfile.h"
#include "ixprobe.h"

namespace
{
constexpr size_t kLateLimit = 8;

struct Lookup
{
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool ok = false;
    std::string dotted;
};

struct Resolvers
{
    std::mutex lock;
    HttpResolver resolver; // empty: the system's
    std::vector<std::pair<std::thread, std::shared_ptr<Lookup>>> late;

    ~Resolvers()
    {
        for (auto& [thread, lookup] : late)
            thread.join();
    }
};

Resolvers& resolvers()
{
    static Resolvers r;
    return r;
}

bool SystemLookup(const char* host, std::string& dotted)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    char text[INET_ADDRSTRLEN];
    const bool ok = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text,
                              sizeof text) != nullptr;
    freeaddrinfo(found);
    if (ok)
        dotted = text;
    return ok;
}

// Joins the late lookups that have ended; r.lock is held.
void JoinEnded(Resolvers& r)
{
    for (auto it = r.late.begin(); it != r.late.end();)
    {
        bool ended;
        {
            std::lock_guard<std::mutex> guard(it->second->lock);
            ended = it->second->finished;
        }
        if (ended)
        {
            it->first.join();
            it = r.late.erase(it);
        }
        else
            ++it;
    }
}
} // namespace

void HttpSetResolver(HttpResolver resolver)
{
    Resolvers& r = resolvers();
    std::lock_guard<std::mutex> guard(r.lock);
    r.resolver = std::move(resolver);
}

bool HttpResolveHost(const char* host, int timeout, std::string& dotted)
{
    Resolvers& r = resolvers();
    HttpResolver resolve;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        JoinEnded(r);
        if (r.late.size() >= kLateLimit)
        {
            ixprobe::getInstance()->trace("HttpConnect: %d name lookups are still late, [%s] not looked up\n",
                                          static_cast<int>(r.late.size()), host);
            return false;
        }
        resolve = r.resolver ? r.resolver : HttpResolver(&SystemLookup);
    }
    auto lookup = std::make_shared<Lookup>();
    std::thread worker;
    try
    {
        worker = std::thread(
            [lookup, resolve, name = std::string(host)]
            {
                std::string found;
                const bool ok = resolve(name.c_str(), found);
                {
                    std::lock_guard<std::mutex> guard(lookup->lock);
                    lookup->ok = ok;
                    lookup->dotted = std::move(found);
                    lookup->finished = true;
                }
                lookup->changed.notify_all();
            });
    }
    catch (const std::system_error&)
    {
        ixprobe::getInstance()->trace("HttpConnect: no thread to look up [%s]\n", host);
        return false;
    }
    bool finished;
    bool ok = false;
    {
        std::unique_lock<std::mutex> wait(lookup->lock);
        finished = lookup->changed.wait_for(wait, std::chrono::milliseconds(timeout),
                                            [&lookup] { return lookup->finished; });
        if (finished)
        {
            ok = lookup->ok;
            dotted = lookup->dotted;
        }
    }
    if (finished)
    {
        worker.join();
        if (!ok)
            ixprobe::getInstance()->trace("HttpConnect: cannot resolve [%s]\n", host);
        return ok;
    }
    ixprobe::getInstance()->trace("HttpConnect: the name lookup of [%s] took longer than %d ms\n", host,
                                  timeout);
    std::lock_guard<std::mutex> guard(r.lock);
    r.late.emplace_back(std::move(worker), std::move(lookup));
    return false;
}
