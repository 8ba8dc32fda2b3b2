// Round trips of named calls over 127.0.0.1:
//   BM_XioVsPlainEcho  100,000 calls of 64 bytes (the whole call message)
//                      from an item of a client XIo's group, batching on,
//                      16 outstanding at a time; a native item under the
//                      server answers each with one call back through the
//                      accepted connection, which the server's loop flushes
//                      after each pump. Beside it, in the same iteration, a
//                      plain client and echo server on TCP sockets move the
//                      same frames (4-byte header, 64-byte body) with the
//                      same window, both in the benchmark's thread as both
//                      XIo ends are (one poll loop). Counters: xio_msgs_per_s,
//                      plain_msgs_per_s and xio_over_plain.
//   BM_XioScriptEcho   the same calls answered by a script procedure
//                      ("fn" calling tos back); counter xio_msgs_per_s.
//   BM_XioCryptEcho    the BM_XioVsPlainEcho calls over a pair whose stream
//                      is RC4-enciphered, beside a plain pair in the same
//                      iteration. Counters: xio_msgs_per_s (plain),
//                      xio_crypt_msgs_per_s and crypt_over_plain.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "item.h"
#include "winmsgbox.h"
#include "xio.h"
#include "xkeel.h"
#include "xlumoimp.h"

// The transport reaches the base services through getters of this program.
XKEEL_DEFINE_GETTERS()

namespace
{
constexpr int kCalls = 100000;
constexpr int kMessage = 64;
// "ru," + the 4-byte id + the text and its zero.
const std::string kPayload(kMessage - 7 - 1, 'p');

using Clock = std::chrono::steady_clock;

// The client's item: counts the answers.
class Counter : public Item
{
public:
    long netFun(int, const char*, IOMSG*) override
    {
        ++answers;
        return 1;
    }
    long answers = 0;
};

// The server's native item: one call back per call, to the item of its own
// name on the connection the call came in on.
class Echo : public Item
{
public:
    long netFun(int, const char* data, IOMSG* msg) override
    {
        setIo(msg->connection);
        toc("fn", data, msg->length, nullptr, 0);
        return 1;
    }
};

// The server's item for the script case: runs the procedure named "fn"
// with the argument text, which answers with toc.
class ScriptEcho : public Item
{
public:
    long netFun(int, const char* data, IOMSG* msg) override
    {
        setIo(msg->connection);
        scriptprc("fn", script::Argument(data));
        return 1;
    }
};

// An accepted connection that hands its client a key.
class CryptIo : public XIo
{
    LUMO_SCRIPT_CLASS(CryptIo, "BenchCryptIo", XIo, XIo)

public:
    CryptIo() { setCryptSwitch(1); }
};

struct XioRig
{
    explicit XioRig(bool script, bool encrypt = false)
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        script::ScrivoObject::addClass("BenchIo", new XIo());
        script::ScrivoObject::addClass("BenchCryptIo", new CryptIo());
        XIo::setController(&ctr);
        serverRoom = new Item();
        serverRoom->setGroup(1);
        server = new XIo();
        server->setParent(serverRoom.get(), nullptr);
        server->open(encrypt ? "tcps://127.0.0.1:0;class=BenchCryptIo" : "tcps://127.0.0.1:0;class=BenchIo");
        Item* target = script ? static_cast<Item*>(new ScriptEcho()) : static_cast<Item*>(new Echo());
        target->setName("u");
        target->setParent(server.get(), nullptr);
        if (script)
            target->lml("void fn(d) { toc(\"fn\", d); }\n");
        clientRoom = new Item();
        clientRoom->setGroup(1);
        client = new XIo();
        client->setParent(clientRoom.get(), nullptr);
        counter = new Counter();
        counter->setName("u");
        counter->setParent(clientRoom.get(), nullptr);
        client->open(("tcp://127.0.0.1:" + std::to_string(server->getListenPort())).c_str());
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Enciphered pairs start once both ends hold their states.
        auto ready = [&]
        { return client->isConnected() && accepted() && (!encrypt || (client->GetCrypt(true) && accepted()->GetCrypt(true))); };
        while (!ready() && Clock::now() < deadline)
        {
            ctr.pump();
            ctr.wait(1);
        }
        if (accepted())
            accepted()->startSend();
    }
    ~XioRig()
    {
        client->del();
        server->del();
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        XIo::setController(nullptr);
    }
    XIo* accepted()
    {
        for (int i = 0; server->getChild() && i < server->getChild()->size(); ++i)
            if (auto* io = dynamic_cast<XIo*>((*server)[i]); io && io->isConnected())
                return io;
        return nullptr;
    }
    // Seconds for the calls; below 0 when the answers stopped coming (a
    // minute at most).
    double run(int calls, int window)
    {
        XIo* back = accepted();
        if (!back)
            return -1;
        const long start = counter->answers;
        const auto t0 = Clock::now();
        const auto deadline = t0 + std::chrono::minutes(1);
        for (int sent = 0; sent < calls; sent += window)
        {
            client->startSend();
            for (int i = 0; i < window; ++i)
                counter->tos("fn", kPayload.c_str(), -1, 0);
            client->flushSend();
            const long want = start + sent + window;
            while (counter->answers < want)
            {
                if (Clock::now() > deadline)
                    return -1;
                ctr.pump();
                // The server's loop sends what its frame collected.
                back->flushSend();
                back->startSend();
                // The next pump when a socket has something to read.
                if (counter->answers < want)
                    ctr.wait(1);
            }
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }

    xlumo::Controller ctr;
    script::VREFT<Item> serverRoom, clientRoom;
    script::VREFT<XIo> server, client;
    script::VREFT<Counter> counter;
};

bool writeAll(int fd, const char* data, size_t n)
{
    size_t put = 0;
    while (put < n)
    {
        const ssize_t r = ::send(fd, data + put, n - put, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        put += static_cast<size_t>(r);
    }
    return true;
}

// A plain echo on the same footing as the XIo pair, whose two ends share
// the benchmark's one thread: the client and the echo server run in this
// thread too, one poll loop over both sockets. The server answers every
// whole frame it has read, all of one read in one write; the client sends a
// window of frames and reads until all of them are back.
double plainEcho(int calls, int window)
{
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ::bind(lfd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(lfd, 1);
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&at), &len);
    const int out = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(out, reinterpret_cast<sockaddr*>(&at), sizeof at);
    const int in = ::accept(lfd, nullptr, nullptr);
    ::close(lfd);
    int one = 1;
    for (int fd : {in, out})
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    constexpr size_t kFrame = 4 + kMessage;
    std::string frames;
    for (int i = 0; i < window; ++i)
    {
        const uint32_t word = static_cast<uint32_t>(kMessage) << 4;
        frames.append(reinterpret_cast<const char*>(&word), 4);
        frames.append(kMessage, 'm');
    }
    std::vector<char> buf(1 << 16), pending, replies;
    bool failed = false;
    // The server's turn: whatever has arrived, answered.
    auto serve = [&]
    {
        const ssize_t r = ::recv(in, buf.data(), buf.size(), MSG_DONTWAIT);
        if (r <= 0)
            return;
        pending.insert(pending.end(), buf.data(), buf.data() + r);
        const size_t whole = pending.size() / kFrame * kFrame;
        replies.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
        if (!replies.empty() && !writeAll(in, replies.data(), replies.size()))
            failed = true;
    };
    const auto t0 = Clock::now();
    for (int sent = 0; sent < calls && !failed; sent += window)
    {
        if (!writeAll(out, frames.data(), frames.size()))
            break;
        size_t back = 0;
        while (back < frames.size() && !failed)
        {
            pollfd fds[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
            if (::poll(fds, 2, 1000) <= 0)
            {
                failed = true;
                break;
            }
            if (fds[0].revents & POLLIN)
                serve();
            if (fds[1].revents & POLLIN)
            {
                const ssize_t r = ::recv(out, buf.data(), std::min(buf.size(), frames.size() - back), MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN))
                    failed = true;
                else if (r > 0)
                    back += static_cast<size_t>(r);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(out);
    ::close(in);
    return failed ? -1 : seconds;
}

void BM_XioVsPlainEcho(benchmark::State& state)
{
    XioRig rig(false);
    const int window = static_cast<int>(state.range(0));
    double xio = 0, plain = 0;
    for (auto _ : state)
    {
        const double seconds = rig.run(kCalls, window);
        if (seconds < 0)
        {
            state.SkipWithError("the XIo answers stopped");
            return;
        }
        const double plainSeconds = plainEcho(kCalls, window);
        if (plainSeconds < 0)
        {
            state.SkipWithError("the plain echo stopped");
            return;
        }
        xio += seconds;
        plain += plainSeconds;
    }
    const double n = static_cast<double>(state.iterations()) * kCalls;
    state.counters["xio_msgs_per_s"] = xio > 0 ? n / xio : 0;
    state.counters["plain_msgs_per_s"] = plain > 0 ? n / plain : 0;
    state.counters["xio_over_plain"] = xio > 0 && plain > 0 ? plain / xio : 0;
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_XioVsPlainEcho)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XioScriptEcho(benchmark::State& state)
{
    XioRig rig(true);
    const int window = static_cast<int>(state.range(0));
    double xio = 0;
    for (auto _ : state)
    {
        const double seconds = rig.run(kCalls, window);
        if (seconds < 0)
        {
            state.SkipWithError("the XIo answers stopped");
            return;
        }
        xio += seconds;
    }
    const double n = static_cast<double>(state.iterations()) * kCalls;
    state.counters["xio_msgs_per_s"] = xio > 0 ? n / xio : 0;
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_XioScriptEcho)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XioCryptEcho(benchmark::State& state)
{
    XioRig plainRig(false);
    XioRig cryptRig(false, true);
    if (!cryptRig.client->GetCrypt(true))
    {
        state.SkipWithError("the key exchange did not finish");
        return;
    }
    const int window = static_cast<int>(state.range(0));
    double plain = 0, crypt = 0;
    for (auto _ : state)
    {
        const double p = plainRig.run(kCalls, window), c = cryptRig.run(kCalls, window);
        if (p < 0 || c < 0)
        {
            state.SkipWithError("the XIo answers stopped");
            return;
        }
        plain += p;
        crypt += c;
    }
    const double n = static_cast<double>(state.iterations()) * kCalls;
    state.counters["xio_msgs_per_s"] = plain > 0 ? n / plain : 0;
    state.counters["xio_crypt_msgs_per_s"] = crypt > 0 ? n / crypt : 0;
    state.counters["crypt_over_plain"] = plain > 0 && crypt > 0 ? plain / crypt : 0;
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_XioCryptEcho)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
