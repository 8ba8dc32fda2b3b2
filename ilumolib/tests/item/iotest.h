#pragma once
// Helpers of the network item tests: a connection item that records what it
// is asked to send and what reaches its netFun, a member item with the
// built-in call targets it needs, and a loopback pair of connections whose
// receiving side follows the connection's receiving rule and delivers at the
// next pump of the timer lists (never inside send).
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ixsystemTimer.h"
#include "system.h"
#include "unititem.h"
#include "xcallback.h"
#include "xkeel.h"
#include "xservice.h"

namespace iotest
{
using itemtest::Ref;

// The call message a peer expects: "r", the target, ",", the id, the bytes.
inline std::string call(const std::string& target, const char* function, const std::string& args = "")
{
    const uint32_t id = static_cast<uint32_t>(System::hascord(function, -1));
    std::string m = "r" + target + ",";
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
    return m + args;
}

// A connection item: a group (as connections are), connected until told
// otherwise, itself its io. What it sends is kept (and handed to onSend);
// every call that reaches netFun is kept before the item's own handling.
class Wire : public Item
{
    LUMO_SCRIPT_CLASS(Wire, "Wire", Item, Item)

public:
    explicit Wire(std::string t = "") : tag(std::move(t)) { setGroup(1); }

    using ItemIo::netFun;
    bool isConnected() override { return connected; }
    Item* getIo() override { return this; }
    void send(const void* data, int length, IPADDRESS* address) override
    {
        if (!data || length <= 0)
            return;
        std::string bytes(static_cast<const char*>(data), static_cast<size_t>(length));
        sent.push_back(bytes);
        addresses.push_back(address);
        if (onSend)
            onSend(*this, bytes);
    }
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        const int length = msg ? msg->length : 0;
        received.emplace_back(id, data ? std::string(data, static_cast<size_t>(length)) : std::string());
        return Item::netFun(id, data, msg);
    }

    std::string tag;
    bool connected = true;
    std::vector<std::string> sent;
    std::vector<IPADDRESS*> addresses;
    std::vector<std::pair<int, std::string>> received;
    std::function<void(Wire&, const std::string&)> onSend;
};

// A member: records what the built-in calls and a child call did to it;
// answers one call id of the test's choosing with a fixed result.
class Member : public Item
{
    LUMO_SCRIPT_CLASS(Member, "Member", Item, Item)

public:
    using ItemIo::netFun;
    void setSrc(const char* text) override { srcs.emplace_back(text ? text : "(null)"); }
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        if (answerId != 0 && id == answerId)
        {
            ++answered;
            answeredData.emplace_back(data ? std::string(data, static_cast<size_t>(msg ? msg->length : 0)) : "");
            return answer;
        }
        return Item::netFun(id, data, msg);
    }
    // The share payloads of a class with native share functions.
    bool getShare(xmem* buffer) override
    {
        if (share.empty())
            return false;
        buffer->append(share.data(), share.size());
        return true;
    }
    bool getSelfShare(xmem* buffer) override
    {
        if (selfShare.empty())
            return false;
        buffer->append(selfShare.data(), selfShare.size());
        return true;
    }

    std::string kind; // the class a share record made it as
    std::vector<std::string> srcs;
    std::vector<std::string> answeredData;
    int answerId = 0;
    long answer = 0;
    int answered = 0;
    std::string share;
    std::string selfShare;
};

inline ixtimerlist* pumpList()
{
    auto* timers = static_cast<ixsystemTimer*>(
        xservice::lookup("ixsystemTimer", XKEEL_PROVIDER, ixsystemTimer::buildDate, xservice::OnMissing::Fatal));
    return timers->timerList(3);
}

// Two connections joined back to back. A message sent on one end waits
// until the timer lists are next pumped and then arrives at the other end:
//  'r': the target (up to ","; "." the receiving end itself, else the item of
//       that name below the end) gets netFun with the id, the argument bytes
//       (null when none) and an IOMSG naming the end;
//  'c': the fields after it (room, name, class, function, the raw rest) make
//       an item of the class (made by the test's factory) under the end,
//       named and bound to it, after an item of that name was deleted; a
//       named function is called by name with the rest;
//  'P': refused, kept in refused.
class LoopbackPair
{
public:
    using Factory = std::function<Item*(const std::string& className)>;

    LoopbackPair(Item* clientParent, Item* serverParent, Factory factory)
        : client(new Wire("client")), server(new Wire("server")), m_factory(std::move(factory)),
          m_pump(new Pump(this))
    {
        client->setParent(clientParent, nullptr);
        if (serverParent)
            server->setParent(serverParent, nullptr);
        client->onSend = [this](Wire&, const std::string& m) { m_queue.emplace_back(server.get(), m); };
        server->onSend = [this](Wire&, const std::string& m) { m_queue.emplace_back(client.get(), m); };
        pumpList()->schedule(m_pump, 0, 0, 0);
    }
    // The ends may outlive the pair (items still hold them): they stop
    // forwarding.
    ~LoopbackPair()
    {
        client->onSend = nullptr;
        server->onSend = nullptr;
        m_pump->pair = nullptr;
        pumpList()->remove(m_pump);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    size_t waiting() const { return m_queue.size(); }

    Ref<Wire> client;
    Ref<Wire> server;
    std::vector<std::string> refused;

private:
    class Pump : public xcallback
    {
    public:
        explicit Pump(LoopbackPair* p) : xcallback(nullptr, nullptr), pair(p) {}
        void run() override
        {
            if (pair)
                pair->deliver();
        }
        LoopbackPair* pair;
    };

    void deliver()
    {
        std::vector<std::pair<Wire*, std::string>> now;
        now.swap(m_queue);
        for (auto& [to, bytes] : now)
            receive(to, bytes);
    }

    void receive(Wire* end, const std::string& m)
    {
        Ref<Wire> hold(end);
        if (m.size() < 2)
            return;
        if (m[0] == 'P')
        {
            refused.push_back(m);
            return;
        }
        if (m[0] == 'r')
        {
            const size_t comma = m.find(',', 1);
            if (comma == std::string::npos || m.size() < comma + 5)
                return;
            const std::string name = m.substr(1, comma - 1);
            Ref<Item> target(name == "." ? static_cast<Item*>(end) : end->find(name.c_str(), 1000));
            if (!target)
                return;
            uint32_t id = 0;
            for (int i = 0; i < 4; ++i)
                id |= static_cast<uint32_t>(static_cast<uint8_t>(m[comma + 1 + i])) << (8 * i);
            const std::string args = m.substr(comma + 5);
            IOMSG msg;
            msg.data = args.empty() ? nullptr : args.data();
            msg.length = static_cast<int32_t>(args.size());
            msg.connection = end;
            msg.raw = m.data();
            msg.rawLength = static_cast<int32_t>(m.size());
            target->netFun(static_cast<int>(id), msg.data, &msg);
            return;
        }
        if (m[0] == 'c')
        {
            std::vector<std::string> fields;
            size_t at = 1;
            while (fields.size() < 4)
            {
                const size_t comma = m.find(',', at);
                if (comma == std::string::npos)
                    break;
                fields.push_back(m.substr(at, comma - at));
                at = comma + 1;
            }
            fields.push_back(m.substr(at));
            if (fields.size() < 3)
                return;
            if (Item* old = end->find(fields[1].c_str(), 0))
                old->del();
            Ref<Item> made(m_factory(fields[2]));
            if (!made)
                return;
            made->setName(fields[1].c_str());
            made->setParent(end, nullptr);
            made->setIo(end);
            if (fields.size() >= 4 && !fields[3].empty())
            {
                const std::string rest = fields.size() == 5 ? fields[4] : std::string();
                IOMSG msg;
                msg.data = rest.empty() ? nullptr : rest.data();
                msg.length = static_cast<int32_t>(rest.size());
                msg.connection = end;
                made->ItemIo::netFun(fields[3].c_str(), msg);
            }
        }
    }

    Factory m_factory;
    Pump* m_pump;
    std::vector<std::pair<Wire*, std::string>> m_queue;
};
} // namespace iotest
