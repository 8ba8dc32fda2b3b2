#pragma once
// Peers on loopback for the transport tests: recording callbacks, an
// accepting listener, fake clocks, and pump loops bounded in time that end on
// the condition they wait for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "xlumoimp.h"

namespace xlumotest
{
// A non-blocking datagram socket bound to a free port of 127.0.0.1, for
// tests that play a peer by hand; the port in port.
inline int loopbackDatagramSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    port = ntohs(at.sin_port);
    return fd;
}

struct FakeClock
{
    int64_t t = 1000;
    static int64_t read(void* self) { return static_cast<FakeClock*>(self)->t; }
};

// What happened, in order, across every peer of a test.
using Log = std::vector<std::string>;

class Rec : public xlumoplugcallback
{
public:
    Rec(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}

    unsigned long onRead(char* buf, unsigned long avail) override
    {
        offers.emplace_back(buf, avail);
        unsigned long used = reader ? reader(buf, avail) : avail;
        if (!reader)
            data.append(buf, avail);
        return used;
    }
    void onDisconnect() override
    {
        ++disconnects;
        if (m_log)
            m_log->push_back(m_name + " disconnect");
        if (onDisconnectHook)
            onDisconnectHook();
    }
    void onConnected() override
    {
        ++connects;
        if (m_log)
            m_log->push_back(m_name + " connected");
    }
    char* encryptOut(int word, char* buf, uint16_t* size) override
    {
        return cipherOut ? cipherOut(buf, size) : xlumoplugcallback::encryptOut(word, buf, size);
    }
    char* decryptIn(int word, char* buf, uint16_t* size) override
    {
        return cipherIn ? cipherIn(buf, size) : xlumoplugcallback::decryptIn(word, buf, size);
    }

    int connects = 0;
    int disconnects = 0;
    std::string data;                // all bytes consumed, without a reader
    std::vector<std::string> offers; // every offer of onRead, as offered
    std::function<unsigned long(char*, unsigned long)> reader;
    std::function<void()> onDisconnectHook;
    std::function<char*(char*, uint16_t*)> cipherOut, cipherIn;

private:
    Log* m_log;
    std::string m_name;
};

// Adopts every newcomer, as a listening connection does: a reference of its
// own, started at once.
class Acceptor : public xsocketscallback
{
public:
    Acceptor(xlumoctr& ctr, Log* log) : m_ctr(ctr), m_log(log) {}
    ~Acceptor() override
    {
        for (ixlumoplug* p : plugs)
        {
            p->close(0);
            p->Release(__FILE__, __LINE__, __func__);
            p->Release(__FILE__, __LINE__, __func__);
        }
    }

    ixlumoplug* onAccept(uintptr_t socket, unsigned char flag) override
    {
        if (m_log)
            m_log->push_back("accept");
        xref<Rec> rec(new Rec(m_log, "server"));
        if (prepare)
            prepare(*rec);
        ixlumoplug* plug = m_ctr.adopt(getTransportObject(), socket, flag, rec);
        if (!plug)
            return nullptr;
        adoptedRefs.push_back(plug->GetRef());
        plug->AddRef();
        plug->start(0);
        plugs.push_back(plug);
        recs.push_back(rec);
        return plug;
    }

    std::vector<ixlumoplug*> plugs;
    std::vector<xref<Rec>> recs;
    std::vector<int> adoptedRefs;
    std::function<void(Rec&)> prepare;

private:
    xlumoctr& m_ctr;
    Log* m_log;
};

// Pumps the controllers until done() holds; false after ten seconds.
inline bool pumpUntil(std::vector<xlumoctr*> ctrs, const std::function<bool()>& done, int seconds = 10)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (xlumoctr* c : ctrs)
            c->pump();
        if (done())
            return true;
        for (xlumoctr* c : ctrs)
            c->wait(1);
    }
    return done();
}

// The XIo's way to let a connection go.
inline void drop(ixlumoplug*& plug)
{
    if (!plug)
        return;
    plug->close(0);
    plug->Release(__FILE__, __LINE__, __func__);
    plug->Release(__FILE__, __LINE__, __func__);
    plug = nullptr;
}
} // namespace xlumotest
