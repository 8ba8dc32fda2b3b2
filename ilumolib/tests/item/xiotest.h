#pragma once
// Helpers of the connection tests: a transport controller that only records
// (no traffic), its connection and listening objects, a connection class
// that records its events and the calls addressed to it, byte fixtures
// written as hex, and pump loops over a real controller bounded in time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iotest.h"
#include "system.h"
#include "xio.h"
#include "xlumo.h"

namespace xiotest
{
// A connection object that keeps every part it is handed, with its flags.
class FakePlug : public ixlumoplug
{
public:
    explicit FakePlug(xlumoplugcallback* callback) : cb(callback) {}
    ~FakePlug() override = default;

    int AddRef() override { return ++refs; }
    int GetRef() override { return refs; }
    int Release(const char*, int, const char*) override { return --refs; }
    void start(int mode) override { starts.push_back(mode); }
    void setRecvTimeout(int ms) override { recvTimeout = ms; }
    void close(int mode) override
    {
        closes.push_back(mode);
        // The transport lets its callback go at close.
        cb = nullptr;
    }
    void setUdpCheckLostDelay(int ms) override { checkLost = ms; }
    void setHelloDelay(int ms) override { hello = ms; }
    int getPing() override { return 17; }
    int64_t getServerTime() override { return 0x123456789LL; }
    int send(const char* data, int length, int flags) override
    {
        if (!closes.empty())
            return -1;
        parts.emplace_back(std::string(data, static_cast<size_t>(length)), flags);
        return length;
    }
    xlumoplugcallback* getCallback() override { return cb.get(); }
    XLUMOIPADDRESS getPeerAddress() override { return peer; }
    void setTap(Tap, void*) override {}
    bool isAlive() override { return closes.empty(); }

    // The blocks handed over (flag 1 opens one, 0x100 ends it), joined.
    std::vector<std::string> blocks() const
    {
        std::vector<std::string> out;
        for (const auto& [bytes, flags] : parts)
        {
            if (flags & 1)
                out.emplace_back();
            if (!out.empty())
                out.back() += bytes;
        }
        return out;
    }
    // The transport's side of the callbacks.
    void connected()
    {
        cb->setTransportObject(this);
        cb->onConnected();
    }
    void lost()
    {
        xref<xlumoplugcallback> hold(cb);
        if (hold)
            hold->onDisconnect();
    }

    int refs = 1;
    std::vector<int> starts;
    std::vector<int> closes;
    std::vector<std::pair<std::string, int>> parts;
    int recvTimeout = -1, checkLost = -1, hello = -1;
    XLUMOIPADDRESS peer{};
    xref<xlumoplugcallback> cb;
};

class FakeSlot : public ixlumoslot
{
public:
    explicit FakeSlot(xsocketscallback* callback) : cb(callback) { cb->setTransportObject(this); }
    int AddRef() override { return ++refs; }
    int Release(const char*, int, const char*) override { return --refs; }
    void close() override
    {
        ++closes;
        cb = nullptr;
    }
    xsocketscallback* getCallback() override { return cb.get(); }
    int getPort() override { return 7000; }

    int refs = 1;
    int closes = 0;
    xref<xsocketscallback> cb;
};

// Records the addresses it is asked for; makes fake objects.
class RecordingController : public xlumoctr
{
public:
    ixlumoslot* listen(const char* address, xsocketscallback* callback) override
    {
        listens.emplace_back(address);
        if (refuseListen)
            return nullptr;
        slots.push_back(std::make_unique<FakeSlot>(callback));
        return slots.back().get();
    }
    ixlumoplug* adopt(ixlumoslot*, uintptr_t socket, unsigned char, xlumoplugcallback* callback) override
    {
        adopted.push_back(socket);
        plugs.push_back(std::make_unique<FakePlug>(callback));
        return plugs.back().get();
    }
    ixlumoplug* connect(const char* address, xlumoplugcallback* callback) override
    {
        connects.emplace_back(address);
        plugs.push_back(std::make_unique<FakePlug>(callback));
        return plugs.back().get();
    }
    ixudp* createUdp() override { return nullptr; }
    int pump() override { return 0; }
    void wait(int) override {}
    void setClock(Clock, void*) override {}
    void setMaxPacketSize(size_t) override {}
    void setMaxPerAddress(size_t n) override { perAddress = n; }
    size_t getMaxPacketSize() override { return kDefaultMaxPacket; }

    std::vector<std::string> listens;
    std::vector<std::string> connects;
    std::vector<uintptr_t> adopted;
    std::vector<std::unique_ptr<FakePlug>> plugs;
    std::vector<std::unique_ptr<FakeSlot>> slots;
    bool refuseListen = false;
    size_t perAddress = 0;
};

// One call that reached a connection or a member.
struct Got
{
    int id;
    std::string data;
    bool dataNull;
    std::string name;
    std::string raw;
    Item* connection;
    bool from;
    int flag;
};

inline Got gotOf(int id, const char* data, IOMSG* m)
{
    return Got{id,
               data ? std::string(data, static_cast<size_t>(m->length)) : std::string(),
               data == nullptr,
               m->name ? m->name : "",
               std::string(m->raw, static_cast<size_t>(m->rawLength)),
               m->connection,
               m->from != nullptr,
               m->flag};
}

// A connection that records its events and the calls addressed to it.
class Peer : public XIo
{
    LUMO_SCRIPT_CLASS(Peer, "XioPeer", XIo, XIo)

public:
    using ItemIo::netFun;
    void OnDisConnected() override { ++disconnects; }
    void OnConnected() override { ++connects; }
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        if (msg && msg->raw)
            got.push_back(gotOf(id, data, msg));
        if (answer)
            answer(*this, id, data, msg);
        return XIo::netFun(id, data, msg);
    }
    // Makes the connection look connected on the given transport object
    // (fixtures that feed bytes by hand).
    int disconnects = 0;
    int connects = 0;
    std::vector<Got> got;
    std::function<void(Peer&, int, const char*, IOMSG*)> answer;
};

// A member item that records the calls it receives.
class Target : public Item
{
    LUMO_SCRIPT_CLASS(Target, "XioTarget", Item, Item)

public:
    using ItemIo::netFun;
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        if (msg && msg->raw)
            got.push_back(gotOf(id, data, msg));
        if (answer)
            answer(*this, id, data, msg);
        return 1;
    }
    std::vector<Got> got;
    std::function<void(Target&, int, const char*, IOMSG*)> answer;
};

// Hex text ("10 00 00 00 72 ...") to bytes; the word ID stands for the four
// id bytes of the function "fn".
inline std::string hex(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == ' ')
        {
            ++i;
            continue;
        }
        if (text.compare(i, 2, "ID") == 0)
        {
            const uint32_t id = static_cast<uint32_t>(System::hascord("fn", -1));
            for (int k = 0; k < 4; ++k)
                out.push_back(static_cast<char>((id >> (8 * k)) & 0xFF));
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// A frame: the header word with the length in bits 4-29, then the body.
inline std::string frame(const std::string& body)
{
    const uint32_t word = static_cast<uint32_t>(body.size()) << 4;
    std::string out;
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((word >> (8 * k)) & 0xFF));
    return out + body;
}

// Pumps the controller until done() holds; false after ten seconds.
inline bool pumpUntil(xlumoctr& ctr, const std::function<bool()>& done, int seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        ctr.pump();
        if (done())
            return true;
        ctr.wait(1);
    }
    return done();
}
} // namespace xiotest
