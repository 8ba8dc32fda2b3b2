// Small services of the window: delayed script calls timed by a worker
// thread of the window and made on the main thread, the main-thread guard,
// the will-exit flag, host names, the two translation maps, the formatted
// message box, and starting a program with one argument.
//
// Scripts and the item tree belong to the main thread: the worker only
// takes the calls that have come due, in the order of their places in the
// pending list, and hands them over through the callback queue that the
// main loop pumps.
#include "window.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "codepage.h"
#include "item/method/oneitemthread.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxformat.h"
#include "shellopen.h"
#include "system.h"
#include "winmsgbox.h"
#include "xcallback.h"

namespace
{
constexpr int kCallThread = 4; // the item thread slot of the delayed calls

// Guards the pending lists of every window and the workers' pass counts.
std::mutex& callLock()
{
    static std::mutex m;
    return m;
}

std::condition_variable& callWake()
{
    static std::condition_variable c;
    return c;
}

std::atomic<std::thread::id> g_mainThread{};
std::atomic<int> g_willExit{0};

ixprobe* probe()
{
    return ixprobe::getInstance();
}

using CallList = std::vector<std::unique_ptr<WindowThreadCall>>;

// The calls that came due in one pass, made on the main thread in order.
class DueCalls : public xcallback
{
public:
    explicit DueCalls(CallList calls) : xcallback(nullptr, nullptr), m_calls(std::move(calls)) {}
    void run() override
    {
        for (std::unique_ptr<WindowThreadCall>& call : m_calls)
        {
            probe()->trace("thread run script %s\n", call->name.c_str());
            // The entry's reference kept a deleted item in memory; a
            // destroyed item runs no script.
            if (call->item->isDestroyed())
            {
                probe()->trace("thread script %s not run: item deleted\n", call->name.c_str());
                continue;
            }
            call->item->scriptprc(call->name.c_str());
        }
        m_calls.clear();
    }

private:
    CallList m_calls;
};

bool debuggerAttached()
{
    FILE* status = qfx::disk::FOpen("/proc/self/status", "r");
    if (!status)
        return false;
    bool traced = false;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    std::fclose(status);
    return traced;
}

// A host name as the resolver would take it: letters, digits, '-', '_' and
// dots between non-empty labels of at most 63 bytes. Anything else is never
// sent to a resolver.
bool wellFormedHost(const char* host)
{
    const size_t n = std::strlen(host);
    if (n == 0 || n > 253)
        return false;
    size_t label = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(host[i]);
        if (c == '.')
        {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        if (!(std::isalnum(c) || c == '-' || c == '_') || ++label > 63)
            return false;
    }
    return true;
}

struct TranslateMaps
{
    std::mutex lock;
    std::map<std::string, std::string> forward;
    std::map<std::string, std::string> backward;
};

TranslateMaps& maps()
{
    static TranslateMaps m;
    return m;
}

// Backslashes go, except the second byte of a double-byte character.
std::string dropBackslashes(const char* p, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (codepage::IsDBCSLeadByte(c) && i + 1 < n)
        {
            out += static_cast<char>(c);
            out += p[++i];
        }
        else if (c != '\\')
            out += static_cast<char>(c);
    }
    return out;
}

const char* lookUp(const std::map<std::string, std::string>& map, const char* text)
{
    if (!text || std::strlen(text) <= 1)
        return text;
    std::lock_guard<std::mutex> guard(maps().lock);
    auto it = map.find(text);
    // Entries are never removed, so the text stays where it is.
    return it == map.end() ? text : it->second.c_str();
}

std::mutex g_notepadLock;
std::string g_notepadProgram = "xdg-open";
} // namespace

void setMainThread()
{
    g_mainThread.store(std::this_thread::get_id());
}

bool isMainThread()
{
    const std::thread::id main = g_mainThread.load();
    return main == std::thread::id() || main == std::this_thread::get_id();
}

bool checkMainThread(const char* name)
{
    if (isMainThread())
        return true;
    const char* what = name ? name : "";
    probe()->trace("%s 不在主线程调用\n", what);
    System::Alert("%s 不在主线程调用", what);
    // A debugger stops here; without one the process goes on, and the
    // operation that asked does not run.
    if (debuggerAttached())
        std::raise(SIGTRAP);
    return false;
}

void Window::callFunByThread(Item* item, const char* name, const script::Argument*, int delay)
{
    if (!item || !name)
        return;
    WindowState& s = *m_state;
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(callLock());
        if (!s.threadStarted)
            s.threadStarted = start = true;
    }
    if (start)
        startThread(kCallThread, nullptr);

    auto call = std::make_unique<WindowThreadCall>();
    call->name = name;
    call->due = System::currentTimeMillis() + delay;
    call->item = item;
    std::lock_guard<std::mutex> guard(callLock());
    probe()->trace("window thread fun %s:%s\n", item->getClassName(), name);
    for (std::unique_ptr<WindowThreadCall>& place : s.pendingCalls)
        if (!place)
        {
            place = std::move(call);
            return;
        }
    s.pendingCalls.push_back(std::move(call));
}

void Window::run(int thread)
{
    if (thread != kCallThread)
    {
        Layer::run(thread);
        return;
    }
    WindowState& s = *m_state;
    std::unique_lock<std::mutex> lock(callLock());
    // The window's deletion (and its destructor) set the stop flag under the
    // lock and wait for this thread; the item's own state is the main
    // thread's and is not read here.
    while (!s.threadStop && !System::ISEXIT())
    {
        const int64_t now = System::currentTimeMillis();
        CallList due;
        for (std::unique_ptr<WindowThreadCall>& place : s.pendingCalls)
            if (place && place->due <= now)
                due.push_back(std::move(place));
        // Moved, never copied or freed here: the items' references are
        // counted and dropped on the main thread only.
        if (!due.empty())
            (new DueCalls(std::move(due)))->post();
        ++s.threadPasses;
        callWake().notify_all();
        callWake().wait_for(lock, std::chrono::milliseconds(15), [&s] { return s.threadStop; });
    }
    s.threadStarted = false;
    callWake().notify_all();
}

void Window::waitThreadPasses(uint64_t passes)
{
    WindowState& s = *m_state;
    std::unique_lock<std::mutex> lock(callLock());
    const uint64_t target = s.threadPasses + passes;
    callWake().wait_for(lock, std::chrono::seconds(20),
                        [&s, target] { return s.threadPasses >= target || !s.threadStarted; });
}

void Window::stopThreadCalls()
{
    {
        std::lock_guard<std::mutex> guard(callLock());
        m_state->threadStop = true;
    }
    callWake().notify_all();
    if (m_threads.size() > static_cast<size_t>(kCallThread) && m_threads[kCallThread])
        m_threads[kCallThread]->stop(this);
    // Calls not yet due are never made; their items go (on this, the main
    // thread).
    CallList dropped;
    {
        std::lock_guard<std::mutex> guard(callLock());
        dropped.swap(m_state->pendingCalls);
    }
}

int Window::IsWillExit()
{
    return g_willExit.load();
}

void Window::SetWillExit(int flag)
{
    g_willExit.store(flag);
}

std::string Window::DomainNameToIP(const char* host)
{
    if (!host || !wellFormedHost(host))
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return {};
    std::string text;
    for (addrinfo* a = found; a && text.empty(); a = a->ai_next)
        if (a->ai_family == AF_INET)
        {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
            text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                   std::to_string(b[3]);
        }
    freeaddrinfo(found);
    return text;
}

void TranslateInit(const char* text, int length)
{
    if (!text || length <= 0)
        return;
    const size_t n = strnlen(text, static_cast<size_t>(length));
    const std::string copy(text, n);
    const char* p = copy.c_str();
    TranslateMaps& m = maps();
    std::lock_guard<std::mutex> guard(m.lock);
    size_t at = 0;
    for (;;)
    {
        while (at + 1 < n && p[at] == '\r' && p[at + 1] == '\n')
            at += 2;
        if (at >= n)
            return;
        const size_t keyEnd = copy.find("\r\n", at);
        if (keyEnd == std::string::npos)
            return;
        const size_t valueStart = keyEnd + 2;
        size_t valueEnd = copy.find("\r\n", valueStart);
        if (valueEnd == std::string::npos)
            valueEnd = n;
        const std::string key = dropBackslashes(p + at, keyEnd - at);
        const std::string value = dropBackslashes(p + valueStart, valueEnd - valueStart);
        m.forward.emplace(key, value);
        m.backward.emplace(value, key);
        at = valueEnd;
    }
}

const char* translateText(const char* text)
{
    return lookUp(maps().forward, text);
}

const char* untranslateText(const char* text)
{
    return lookUp(maps().backward, text);
}

void SystemMessageBox(const char* format, ...)
{
    if (!format)
        return;
    char text[2001];
    va_list args;
    va_start(args, format);
    if (_qfxVFormatA(text, sizeof text, format, args) < 0)
        std::snprintf(text, sizeof text, "%s", format);
    va_end(args);
    MessageBoxA(nullptr, text, "system message", MB_OK);
}

int StartProcessWithArg(const char* program, const char* arg)
{
    if (!program || !*program)
        return 0;
    std::vector<std::string> args;
    const size_t length = arg ? std::strlen(arg) : 0;
    if (length > 2)
    {
        // One entry, whatever it holds; a wholly quoted argument loses its
        // outer quotes, as the program would have read it.
        std::string one(arg);
        if (one.size() >= 2 && one.front() == '"' && one.back() == '"' && one.find('"', 1) == one.size() - 1)
            one = one.substr(1, one.size() - 2);
        args.push_back(std::move(one));
    }
    // The command line had room for 1024 bytes; a longer one is refused,
    // not cut.
    if (std::strlen(program) + (length > 2 ? length + 3 : 0) > 1024)
    {
        probe()->trace("StartProcessWithArg: command line too long\n");
        return 0;
    }
    return lumo2::StartProgram(program, args) >= 0 ? 1 : 0;
}

int openInNotepad(const char* file)
{
    if (!file || !*file)
        return -1;
    bool known = false;
    for (const char* ext : {".gml", ".txt", ".cpp", ".h", ".c"})
        known = known || std::strstr(file, ext);
    if (!known)
        return -2;
    std::string program;
    {
        std::lock_guard<std::mutex> guard(g_notepadLock);
        program = g_notepadProgram;
    }
    StartProcessWithArg(program.c_str(), file);
    return 0;
}

namespace lumo2
{
std::string SetNotepadProgram(std::string program)
{
    std::lock_guard<std::mutex> guard(g_notepadLock);
    std::swap(g_notepadProgram, program);
    return program;
}
} // namespace lumo2
