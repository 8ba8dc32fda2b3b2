// The test game server: one transport controller pumped on the server's
// thread, a listening object for the game port (and one for the developer
// login), a connection record per peer. Frames are cut and calls read with
// the runtime's own codec (ioframe); replies are built with it too.
//
// Everything the connections touch lives in Impl and is guarded by its lock;
// the transport objects are used on the server's thread only (requests of
// other threads wait in a queue the thread runs each round).
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "chatserver.h"
#include "cryptoapi.h"
#include "cryptohotp.h"
#include "ioframe.h"
#include "system.h"
#include "testgameserver.h"
#include "xlumoimp.h"
#include "xp2p.h"

namespace testserver
{
const char* const TestGameServer::kKnownNames[] = {"HI",
                                                   "HIOK",
                                                   "__SetCrypt",
                                                   "__OnSetCrypt",
                                                   "_GetKey",
                                                   "_PubKey",
                                                   "_Check",
                                                   "_CheckOK",
                                                   "_SetToken",
                                                   "_TokenErrMsg",
                                                   "LoginReq",
                                                   "TOSNEW",
                                                   "_GSInit",
                                                   "SetRoomName",
                                                   "GoOut",
                                                   "FullUCount",
                                                   "_DtLock",
                                                   "UserDestroyed",
                                                   "_CreateRoom",
                                                   "_JoinRoom",
                                                   "_JoinLookerOn",
                                                   "CreateRoomFinish",
                                                   "JoinRoomFinish",
                                                   "JoinLookerOnFinish",
                                                   "InCreateDesk",
                                                   "InJoinDesk",
                                                   "InLookerDesk",
                                                   "RoomDeskInit",
                                                   "login",
                                                   "TFMsg",
                                                   "AccountsOk",
                                                   "scriptprc",
                                                   "SetNetDBRow",
                                                   "Skill_Use",
                                                   // A character's pose and position sync.
                                                   "M1",
                                                   "_tosSyncPos",
                                                   "_tosSyncRotation",
                                                   // The logic map's trigger checks and contacts.
                                                   "_tosTriggerCheck",
                                                   "tosOnContact",
                                                   // Object events: bullets used and a landing.
                                                   "usebult",
                                                   "ONOBJEV",
                                                   // A character's state machine: its reports and requests.
                                                   "M0",
                                                   "_SendSkillState",
                                                   "_tosSwitchState",
                                                   "_tosAddSeries2Top",
                                                   "_tosAddScatter2Top",
                                                   // A buff manager's request for its buffs.
                                                   "_GetInitBuf",
                                                   // A skill manager's uses, requests and proofs.
                                                   "TosUseSkill",
                                                   "GetSpById",
                                                   "CheckSpecialize",
                                                   "GetSpecialize",
                                                   "AddSkillBinary",
                                                   "IsSpecializeExist",
                                                   "SkillVerify",
                                                   // The hit rule's hits: close combat and projectiles.
                                                   "_tosBehitMsg",
                                                   "tosPropsTrigger",
                                                   // A character model's rotate frame.
                                                   "_tosRotateFrame",
                                                   "RequestService",
                                                   "ServiceState",
                                                   "SetConfig",
                                                   "RequestConfig",
                                                   "AuctionState",
                                                   "SyncAuctionList",
                                                   "SyncAuction",
                                                   "FindAuction",
                                                   "FindAuctionData",
                                                   "SetAuctionData",
                                                   "SetAuctionSearchData",
                                                   "SetAuctionDataList",
                                                   "SetAuctionSearchDataList",
                                                   "SendMyJoinAuction",
                                                   "SendMyAuction",
                                                   // The item package's goods use and display settings.
                                                   "UseGoods",
                                                   "_SetDisCfg",
                                                   // The item package's tidying plan.
                                                   "TrimPackItem",
                                                   // A character's breakable parts, relayed to its group.
                                                   "_stocPartsAmount",
                                                   "_stocPartsBreaken",
                                                   "_ctosPartsBreakenRep",
                                                   "_stocPartsDel",
                                                   // A player's recorded commands, relayed to the others.
                                                   "UserCmd",
                                                   // A simple object's position from the client that owns
                                                   // it, relayed to the others.
                                                   "SyncPose",
                                                   // A character's user-data question; not answered.
                                                   "CanDoEd",
                                                   // A character's AI group, from a key sequence.
                                                   "_SetAiGID",
                                                   // The team panel's question and a join request's answer.
                                                   "AskQuest",
                                                   "RequestResult",
                                                   // The skill tree's level-up requests and the
                                                   // shortcut bar's skill uses.
                                                   "SkillLevUp",
                                                   "skillshortcutuse",
                                                   nullptr};

namespace
{
constexpr int kBlock = 128; // 1024-bit key
constexpr int kMaxFailures = 3;

int64_t monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void trace(const char* fmt, const std::string& a = {}, long long b = 0)
{
    if (std::getenv("TESTSERVER_QUIET"))
        return;
    std::fprintf(stderr, "[testserver] ");
    std::fprintf(stderr, fmt, a.c_str(), b);
    std::fputc('\n', stderr);
}

uint32_t idOf(const char* name)
{
    return static_cast<uint32_t>(System::hascord(name, -1));
}

std::string le32(int32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return out;
}
} // namespace

struct TestGameServer::Impl
{
    struct Conn;

    // The transport's callback of one connection.
    class ConnCallback : public xlumoplugcallback
    {
    public:
        ConnCallback(Impl* impl, int number) : m_impl(impl), m_number(number) {}
        unsigned long onRead(char* buf, unsigned long avail) override
        {
            return m_impl ? m_impl->onRead(m_number, buf, avail) : avail;
        }
        void onDisconnect() override
        {
            if (m_impl)
                m_impl->onDisconnect(m_number);
        }
        void detach() { m_impl = nullptr; }

    private:
        Impl* m_impl;
        int m_number;
    };

    class AcceptCallback : public xsocketscallback
    {
    public:
        AcceptCallback(Impl* impl, bool dev) : m_impl(impl), m_dev(dev) {}
        ixlumoplug* onAccept(uintptr_t socket, unsigned char flag) override
        {
            return m_impl ? m_impl->onAccept(getTransportObject(), socket, flag, m_dev) : nullptr;
        }
        void detach() { m_impl = nullptr; }

    private:
        Impl* m_impl;
        bool m_dev;
    };

    struct Conn
    {
        int number = 0;
        bool dev = false;
        bool ended = false;
        ixlumoplug* plug = nullptr;
        xref<ConnCallback> callback;
        bool checked = false;
        int64_t userId = 0;
    };

    struct Token
    {
        int64_t userId = 0;
        uint64_t counter = 0;
        int failures = 0;
        int64_t lastUsed = 0;
    };

    Options options;
    Accounts* accounts = nullptr;
    std::unique_ptr<xlumo::Controller> controller;
    ixlumoslot* gameSlot = nullptr;
    ixlumoslot* devSlot = nullptr;
    ixudp* udp = nullptr; // the relay's hello answers
    xref<AcceptCallback> gameAccept, devAccept;
    HCRYPTPROV provider = 0;
    HCRYPTKEY keyPair = 0;
    std::string publicBlob;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::map<int, Conn> conns;
    int nextConn = 0;
    int latestGameConn = 0;
    std::vector<Received> received;
    std::map<std::string, Token> tokens; // by token text
    std::optional<std::string> lastGsInit;
    int refusedGsInits = 0;
    std::function<bool(const Reply&)> replyHook;
    std::deque<std::function<void()>> queue;
    std::map<uint32_t, std::string> names;
    // The auction desks by connection (the server's thread only).
    std::map<int, std::unique_ptr<AuctionDesk>> desks;

    std::atomic<bool> stopping{false};
    std::thread thread;

    int64_t now() const { return options.clock ? options.clock() : monotonicMs(); }

    std::string nameOf(uint32_t id) const
    {
        auto it = names.find(id);
        return it != names.end() ? it->second : "#" + std::to_string(id);
    }

    ixlumoplug* onAccept(ixlumoslot* slot, uintptr_t socket, unsigned char flag, bool dev)
    {
        int number;
        xref<ConnCallback> cb;
        {
            std::lock_guard<std::mutex> g(lock);
            number = ++nextConn;
            cb = xref<ConnCallback>(new ConnCallback(this, number));
        }
        ixlumoplug* plug = controller->adopt(slot, socket, flag, cb);
        if (!plug)
            return nullptr;
        plug->AddRef();
        plug->setRecvTimeout(0);
        plug->start(0);
        std::lock_guard<std::mutex> g(lock);
        Conn& c = conns[number];
        c.number = number;
        c.dev = dev;
        c.plug = plug;
        c.callback = cb;
        if (!dev)
            latestGameConn = number;
        changed.notify_all();
        return plug;
    }

    void onDisconnect(int number)
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = conns.find(number);
        if (it != conns.end())
            it->second.ended = true;
        changed.notify_all();
    }

    unsigned long onRead(int number, char* buf, unsigned long avail)
    {
        unsigned long used = 0;
        uint32_t length = 0;
        while (ioframe::ReadHeader(buf + used, avail - used, length))
        {
            if (static_cast<unsigned long>(length) + 4 > avail - used)
                break;
            const char* body = buf + used + 4;
            ioframe::ForEachMessage(body, static_cast<int>(length),
                                    [&](const char* msg, int n)
                                    {
                                        onMessage(number, msg, n);
                                        return true;
                                    });
            used += length + 4;
        }
        return used;
    }

    void onMessage(int number, const char* msg, int n)
    {
        ioframe::Call call;
        if (!ioframe::ParseCall(msg, n, call))
            return;
        Received r;
        r.connection = number;
        r.target.assign(call.name, call.nameLength);
        r.id = call.id;
        r.function = nameOf(call.id);
        if (call.data)
            r.data.assign(call.data, static_cast<size_t>(call.length));
        bool dev = false;
        {
            std::lock_guard<std::mutex> g(lock);
            auto it = conns.find(number);
            if (it == conns.end())
                return;
            dev = it->second.dev;
            r.devPort = dev;
            received.push_back(r);
            changed.notify_all();
        }
        handle(number, dev, r);
    }

    void reply(int number, const std::string& target, const std::string& function, const std::string& data)
    {
        Reply rep{number, target, function, data};
        std::function<bool(const Reply&)> hook;
        ixlumoplug* plug = nullptr;
        {
            std::lock_guard<std::mutex> g(lock);
            hook = replyHook;
            auto it = conns.find(number);
            if (it == conns.end() || it->second.ended)
                return;
            plug = it->second.plug;
        }
        if (hook && !hook(rep))
            return;
        std::string body;
        int length = static_cast<int>(data.size());
        ioframe::BuildCall(body, target == "." ? nullptr : target.c_str(), function.c_str(),
                           data.empty() ? nullptr : data.data(), length);
        char header[4];
        ioframe::PutHeader(header, static_cast<uint32_t>(body.size()));
        if (plug->send(header, 4, 1) >= 0)
            plug->send(body.data(), static_cast<int>(body.size()), 0x100);
    }

    void handle(int number, bool dev, const Received& r)
    {
        const std::string& f = r.function;
        if (f == "HI")
        {
            reply(number, ".", "HIOK", std::string("HIOK,CONNECTED", 15));
            reply(number, ".", "__SetCrypt", "");
            return;
        }
        if (options.auction.on)
        {
            std::unique_ptr<AuctionDesk>& desk = desks[number];
            if (!desk)
                desk = std::make_unique<AuctionDesk>(options.auction);
            for (const AuctionDesk::Answer& a : desk->Call(f, r.data))
                reply(number, ".", a.function, a.data);
            return;
        }
        if (dev)
        {
            if (f == "login")
                devLogin(number, r.data);
            return;
        }
        if (f == "_stocPartsAmount" || f == "_stocPartsBreaken" || f == "_ctosPartsBreakenRep" ||
            f == "_stocPartsDel")
        {
            relayToGroup(number, r, f != "_stocPartsAmount");
            return;
        }
        if (f == "UserCmd" || f == "SyncPose")
        {
            relayToGroup(number, r, false);
            return;
        }
        if (f == "_GetKey")
            reply(number, ".", "_PubKey", publicBlob);
        else if (f == "LoginReq")
            login(number, r.data);
        else if (f == "_Check")
            check(number, r.data);
        else if (f == "TOSNEW")
            tosNew(number, r.data);
        else if (f == "_CreateRoom" || f == "_JoinRoom" || f == "_JoinLookerOn")
        {
            const std::string answer = f.substr(1) + "Finish";
            const int desk = std::atoi(r.data.c_str());
            reply(number, r.target, answer,
                  std::to_string(desk) + "," + std::to_string(options.deskResult) + std::string(1, '\0'));
        }
    }

    // A character's group call, to the same item on every game connection
    // (all of them stand in one group); the sender's own only when asked,
    // as a call to the group without the sender leaves it out.
    void relayToGroup(int number, const Received& r, bool sender)
    {
        std::vector<int> members;
        {
            std::lock_guard<std::mutex> g(lock);
            for (const auto& [n, c] : conns)
                if (!c.dev && !c.ended && (sender || n != number))
                    members.push_back(n);
        }
        for (int n : members)
            reply(n, r.target, r.function, r.data);
    }

    // The login call: whole blocks of the server's key.
    void login(int number, const std::string& data)
    {
        if (data.empty() || data.size() % kBlock || data.size() > 8 * kBlock)
        {
            reply(number, ".", "_TokenErrMsg", le32(kBadLoginCall));
            return;
        }
        std::string plain;
        BYTE block[kBlock];
        bool ok = true;
        for (size_t at = 0; at < data.size() && ok; at += kBlock)
        {
            std::memcpy(block, data.data() + at, kBlock);
            DWORD n = kBlock;
            ok = CryptDecrypt(keyPair, 0, at + kBlock >= data.size(), 0, block, &n);
            if (ok)
                plain.append(reinterpret_cast<char*>(block), n);
        }
        OPENSSL_cleanse(block, sizeof block);
        LoginCall call;
        const bool parsed =
            ok && ParseLoginCall(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), call);
        OPENSSL_cleanse(plain.data(), plain.size());
        if (!parsed)
        {
            trace("login call of %s unreadable", "connection", number);
            reply(number, ".", "_TokenErrMsg", le32(kBadLoginCall));
            return;
        }
        std::optional<int64_t> userId;
        {
            std::lock_guard<std::mutex> g(lock);
            userId = accounts->Check(call.user, call.password);
        }
        OPENSSL_cleanse(call.password.data(), call.password.size());
        if (!userId)
        {
            trace("login refused for %s", call.user);
            reply(number, ".", "_TokenErrMsg", le32(kBadAccount));
            return;
        }
        std::string token = randomToken();
        uint32_t r = 0;
        RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r);
        const uint64_t counter = 1 + (r & 0x7FFFFFFF);
        {
            std::lock_guard<std::mutex> g(lock);
            for (auto it = tokens.begin(); it != tokens.end();)
                it = it->second.userId == *userId ? tokens.erase(it) : std::next(it);
            tokens[token] = Token{*userId, counter, 0, now()};
            changed.notify_all();
        }
        std::string message(8, '\0');
        for (int i = 0; i < 8; ++i)
            message[i] = static_cast<char>(counter >> (8 * i));
        message += token;
        std::string sealed;
        if (!sealFor(call.clientBlob, message, sealed))
        {
            reply(number, ".", "_TokenErrMsg", le32(kBadLoginCall));
            return;
        }
        OPENSSL_cleanse(message.data(), message.size());
        OPENSSL_cleanse(token.data(), token.size());
        trace("token of 40 characters issued to %s", call.user);
        reply(number, ".", "_SetToken", sealed);
    }

    static std::string randomToken()
    {
        static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        std::string out;
        while (out.size() < 40)
        {
            unsigned char b = 0;
            RAND_bytes(&b, 1);
            if (b < 248) // 4 × 62: no bias
                out.push_back(alphabet[b % 62]);
        }
        return out;
    }

    // The message encrypted for the client's blob, in 117-byte pieces.
    bool sealFor(const std::string& blob, const std::string& message, std::string& out)
    {
        HCRYPTKEY key = 0;
        if (!CryptImportKey(provider, reinterpret_cast<const BYTE*>(blob.data()),
                            static_cast<DWORD>(blob.size()), 0, 0, &key))
            return false;
        DWORD block = 0;
        DWORD probe = 1;
        bool ok = CryptEncrypt(key, 0, TRUE, 0, nullptr, &probe, 0);
        block = probe;
        out.clear();
        for (size_t at = 0; ok && at < message.size();)
        {
            const size_t piece = std::min<size_t>(block - 11, message.size() - at);
            std::string buffer(block, '\0');
            std::memcpy(buffer.data(), message.data() + at, piece);
            DWORD n = static_cast<DWORD>(piece);
            ok = CryptEncrypt(key, 0, at + piece >= message.size(), 0, reinterpret_cast<BYTE*>(buffer.data()),
                              &n, block);
            out.append(buffer.data(), n);
            at += piece;
        }
        CryptDestroyKey(key);
        return ok;
    }

    void check(int number, const std::string& data)
    {
        if (data.size() < 53 || data[40] != '\0')
        {
            reply(number, ".", "_TokenErrMsg", le32(kUnknownToken));
            return;
        }
        const std::string token = data.substr(0, 40);
        const auto* p = reinterpret_cast<const uint8_t*>(data.data());
        uint32_t code = 0;
        for (int i = 3; i >= 0; --i)
            code = code << 8 | p[41 + i];
        uint64_t user = 0;
        for (int i = 7; i >= 0; --i)
            user = user << 8 | p[45 + i];
        int32_t error = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            auto it = tokens.find(token);
            if (it == tokens.end())
                error = kUnknownToken;
            else if (now() - it->second.lastUsed > options.tokenIdleMs)
            {
                tokens.erase(it);
                error = kTokenEnded;
            }
            else
            {
                Token& t = it->second;
                uint32_t expected = 0;
                const bool computed =
                    platform_crypto::Hotp(provider, reinterpret_cast<const uint8_t*>(token.data()),
                                          token.size(), t.counter, 6, expected);
                if (static_cast<int64_t>(user) != t.userId)
                    error = kWrongUser;
                else if (!computed || code != expected)
                    error = kWrongCode;
                if (error)
                {
                    if (++t.failures >= kMaxFailures)
                    {
                        tokens.erase(it);
                        error = kTokenEnded;
                    }
                }
                else
                {
                    ++t.counter;
                    t.failures = 0;
                    t.lastUsed = now();
                    Conn& c = conns[number];
                    c.checked = true;
                    c.userId = t.userId;
                }
            }
            changed.notify_all();
        }
        if (error)
        {
            trace("token check refused with %s%lld", "", error);
            reply(number, ".", "_TokenErrMsg", le32(error));
            return;
        }
        reply(number, ".", "_CheckOK", "");
        if (!options.roomName.empty())
            reply(number, ".", "SetRoomName", options.roomName + std::string(1, '\0'));
    }

    // "room,class,?,function," then the data bytes.
    void tosNew(int number, const std::string& data)
    {
        size_t at = 0;
        std::string parts[4];
        for (int i = 0; i < 4; ++i)
        {
            const size_t comma = data.find(',', at);
            if (comma == std::string::npos)
                return;
            parts[i] = data.substr(at, comma - at);
            at = comma + 1;
        }
        if (parts[3] != "_GSInit")
            return;
        bool checked;
        int64_t userId = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            checked = conns[number].checked;
            userId = conns[number].userId;
            if (!checked)
                ++refusedGsInits;
            else if (data.size() - at >= 24)
                lastGsInit = data.substr(at, 24);
            changed.notify_all();
        }
        if (!checked)
        {
            trace("_GSInit refused: %s", "the connection has no checked token");
            return;
        }
        // The client's room script hears where it is.
        reply(number, ".", "scriptprc", "OnRoomEntered," + parts[0] + std::string(1, '\0'));
        if (options.roomDesks > 0)
            reply(number, "RoomDesk", "RoomDeskInit",
                  std::to_string(options.roomDesks) + std::string(1, '\0'));
        // The player's character enters the world: its entry record, the
        // role's rows (its name, its life, where it stands), the map, then
        // the role.
        if (options.sampleRole)
        {
            const world::Role& role = *options.sampleRole;
            const std::string& self = options.selfTarget;
            reply(number, self, "SelfInit", world::SelfInit(static_cast<int32_t>(userId), role));
            reply(number, self, "SetUserInfo", world::SetUserInfo(0, world::RoleRow(role)));
            // The life before the most it can have: the client's rows hold
            // the role's defaults until then (1000 of 1000), and a maximum
            // below the life held would show a life above its maximum.
            if (role.maxLife > 0)
            {
                reply(number, self, "SetUserInfo", world::SetUserInfo(0, world::LifeRow(role)));
                reply(number, self, "SetUserInfo", world::SetUserInfo(0, world::MaxLifeRow(role)));
            }
            reply(number, self, "SetUserInfo", world::SetUserInfo(0, world::PosRow(role)));
            reply(number, self, "SetMapID", world::SetMapId(role.mapId));
            reply(number, self, "LoadRoleOk", world::LoadRoleOk(0, role.roleId));
        }
        // The other player in the room, then its walk, from now on.
        if (options.otherRole)
        {
            reply(number, options.otherTarget, "ChatInit", world::ChatInit(*options.otherRole));
            walks[number] = Walk{now(), -1, 1};
        }
        // The NPC, placed where it spawns (no map here to stand it on), and
        // thought for by this client.
        if (options.npcRole)
        {
            reply(number, options.npcTarget, "NpcInit2", world::NpcInit2(*options.npcRole));
            reply(number, options.npcTarget, "_stocSyncPos", world::NpcPlace(*options.npcRole));
            reply(number, options.npcTarget, "SelfThink", world::SelfThink(1));
        }
    }

    // Each connection's walk of the other player: the step due by the
    // clock, sent once (steps the clock passed by are skipped: the walk
    // keeps to the clock, not to a count).
    struct Walk
    {
        int64_t startMs = 0;
        int64_t step = -1; // the last step sent
        uint16_t serial = 1;
    };
    std::map<int, Walk> walks; // the server's thread only

    void walkOthers()
    {
        if (!options.otherRole || walks.empty())
            return;
        const world::Role& other = *options.otherRole;
        if (other.walkRadius <= 0 || other.walkStepMs <= 0)
            return;
        const int64_t t = now();
        for (auto it = walks.begin(); it != walks.end();)
        {
            const int number = it->first;
            Walk& w = it->second;
            bool ended;
            {
                std::lock_guard<std::mutex> g(lock);
                auto c = conns.find(number);
                ended = c == conns.end() || c->second.ended;
            }
            if (ended)
            {
                it = walks.erase(it);
                continue;
            }
            const int64_t due = (t - w.startMs) / other.walkStepMs;
            if (due != w.step)
            {
                const world::WalkPoint p = world::WalkAt(other, due);
                const std::string& target = options.otherTarget;
                // It sets off walking at the first step and stands a moment
                // at the start of each turn after it.
                if (w.step < 0)
                    reply(number, target, "M0", world::StateFrame(w.serial++, options.otherWalkState, p));
                else if (due % other.walkPoints == 0)
                {
                    reply(number, target, "M0", world::StateFrame(w.serial++, options.otherStandState, p));
                    reply(number, target, "M0", world::StateFrame(w.serial++, options.otherWalkState, p));
                }
                // Serial 0 reads as a new start on the client: skip it.
                if (w.serial == 0)
                    w.serial = 1;
                reply(number, target, "M1", world::MoveFrame(p));
                w.step = due;
            }
            ++it;
        }
    }

    void devLogin(int number, const std::string& data)
    {
        DevLogin d;
        if (!ParseDevLogin(data.data(), data.size(), d))
            return;
        reply(number, ".", "TFMsg", "welcome " + d.nickname + std::string(1, '\0'));
        reply(number, ".", "AccountsOk", "");
    }

    // A peer-to-peer hello gets the sender's address back, as the relay
    // tells each client its public address.
    void answerHellos()
    {
        if (!udp)
            return;
        char buf[512];
        XLUMOIPADDRESS from{};
        int n;
        while ((n = udp->recvFrom(buf, sizeof buf, &from)) > 0)
        {
            if (n < 24 || static_cast<int>(xp2p::readU32(buf) & 0xF) != xp2p::HELLO)
                continue;
            std::string h = xp2p::header(xp2p::HELLO, 24, 0, 0);
            std::memcpy(h.data() + 8, from.ip, 4);
            xp2p::writeU32(h.data() + 12, static_cast<uint32_t>(from.port));
            udp->sendTo(h.data(), static_cast<int>(h.size()), &from);
        }
    }

    // The chat listener: a log-in is answered, then the other player
    // speaks; the lines clients send are handed on.
    xref<chattest::ChatServer> chat;
    ixlumoslot* chatSlot = nullptr;
    struct ChatState
    {
        bool loggedIn = false;
        std::string user; // the name it logged in with
        int64_t greetedAt = 0;
        bool saidLater = false;
        size_t heard = 0; // blocks looked at
    };
    std::vector<ChatState> chatStates;

    std::string chatLine(const std::string& to, const std::string& body) const
    {
        const world::Role* other = options.otherRole ? &*options.otherRole : nullptr;
        const std::string from = other ? std::to_string(other->userId) : "0";
        const std::string name = other ? other->name : "";
        return "<message from='" + from + "' to='" + to + "' sendername='" + name + "' color='c'><body>" +
               body + "</body><pg>cs</pg></message>";
    }
    // The text between open and close in b; empty without both.
    static std::string between(const std::string& b, const char* open, const char* close)
    {
        const size_t at = b.find(open);
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + std::strlen(open);
        const size_t end = b.find(close, from);
        return end == std::string::npos ? std::string() : b.substr(from, end - from);
    }

    void chatStep()
    {
        if (!chat)
            return;
        const int64_t t = now();
        for (size_t i = 0; i < chat->conns.size(); ++i)
        {
            if (i >= chatStates.size())
                chatStates.resize(i + 1);
            ChatState& st = chatStates[i];
            chattest::ServerConn* conn = chat->conns[i].get();
            for (; st.heard < conn->blocks.size(); ++st.heard)
            {
                const std::string& b = conn->blocks[st.heard];
                if (!st.loggedIn && b.find("<query xmlns='jabber:iq:auth'>") != std::string::npos)
                {
                    conn->send("<iq type='result'>0</iq>");
                    st.loggedIn = true;
                    st.user = between(b, "<username>", "</username>");
                    st.greetedAt = t;
                    if (!options.chatGreeting.empty())
                        conn->send(chatLine(st.user, options.chatGreeting));
                    continue;
                }
                const std::string body = between(b, "<body>", "</body>");
                if (!body.empty() && options.chatHeard)
                    options.chatHeard(body);
            }
            if (st.loggedIn && !st.saidLater && !options.chatLater.empty() &&
                t - st.greetedAt >= options.chatLaterMs)
            {
                conn->send(chatLine(st.user, options.chatLater));
                st.saidLater = true;
            }
        }
    }

    void run()
    {
        while (!stopping.load())
        {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard<std::mutex> g(lock);
                work.swap(queue);
            }
            for (auto& w : work)
                w();
            controller->pump();
            answerHellos();
            walkOthers();
            chatStep();
            controller->wait(2);
        }
    }
};

TestGameServer::TestGameServer(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    m_impl->accounts = &m_accounts;
}

TestGameServer::~TestGameServer()
{
    Stop();
}

bool TestGameServer::Start()
{
    Impl& d = *m_impl;
    if (d.thread.joinable())
        return true;
    for (int i = 0; kKnownNames[i]; ++i)
        d.names[idOf(kKnownNames[i])] = kKnownNames[i];
    if (!CryptAcquireContextA(&d.provider, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) ||
        !CryptGenKey(d.provider, CALG_RSA_KEYX, 1024u << 16, &d.keyPair))
        return false;
    DWORD n = 0;
    CryptExportKey(d.keyPair, 0, PUBLICKEYBLOB, 0, nullptr, &n);
    d.publicBlob.assign(n, '\0');
    if (!CryptExportKey(d.keyPair, 0, PUBLICKEYBLOB, 0, reinterpret_cast<BYTE*>(d.publicBlob.data()), &n))
        return false;

    d.controller = std::make_unique<xlumo::Controller>(false);
    const std::string base = d.options.scheme + "://" + d.options.host + ":";
    d.gameAccept = xref<Impl::AcceptCallback>(new Impl::AcceptCallback(&d, false));
    d.gameSlot = d.controller->listen((base + std::to_string(d.options.port)).c_str(), d.gameAccept);
    if (!d.gameSlot)
        return false;
    m_port = d.gameSlot->getPort();
    if (d.options.devPort >= 0)
    {
        d.devAccept = xref<Impl::AcceptCallback>(new Impl::AcceptCallback(&d, true));
        d.devSlot = d.controller->listen((base + std::to_string(d.options.devPort)).c_str(), d.devAccept);
        if (!d.devSlot)
            return false;
        m_devPort = d.devSlot->getPort();
    }
    if (d.options.p2pPort >= 0)
    {
        d.udp = d.controller->createUdp();
        if (!d.udp)
            return false;
        m_p2pPort = d.udp->getLocalPort();
    }
    if (d.options.chatPort >= 0)
    {
        if (!chattest::KeyAccepted(d.options.chatKey))
            return false;
        d.chat = xref<chattest::ChatServer>(new chattest::ChatServer(*d.controller, d.options.chatKey));
        d.chatSlot = d.controller->listen((base + std::to_string(d.options.chatPort)).c_str(), d.chat);
        if (!d.chatSlot)
            return false;
        m_chatPort = d.chatSlot->getPort();
    }
    d.stopping = false;
    d.thread = std::thread([&d] { d.run(); });
    return true;
}

void TestGameServer::Stop()
{
    Impl& d = *m_impl;
    if (d.thread.joinable())
    {
        d.stopping = true;
        d.thread.join();
    }
    for (auto& [number, c] : d.conns)
    {
        if (c.callback)
            c.callback->detach();
        if (c.plug)
        {
            c.plug->close(0);
            c.plug->Release(__FILE__, __LINE__, __func__);
            c.plug->Release(__FILE__, __LINE__, __func__);
            c.plug = nullptr;
        }
    }
    if (d.chatSlot)
        d.chatSlot->close();
    d.chatSlot = nullptr;
    d.chat = nullptr;
    for (auto* slot : {&d.gameSlot, &d.devSlot})
        if (*slot)
        {
            (*slot)->close(); // drops the reference listen gave
            *slot = nullptr;
        }
    if (d.udp)
        d.udp->Release(__FILE__, __LINE__, __func__);
    d.udp = nullptr;
    if (d.gameAccept)
        d.gameAccept->detach();
    if (d.devAccept)
        d.devAccept->detach();
    d.controller.reset();
    if (d.keyPair)
        CryptDestroyKey(d.keyPair);
    if (d.provider)
        CryptReleaseContext(d.provider, 0);
    d.keyPair = 0;
    d.provider = 0;
}

void TestGameServer::AddAccount(const std::string& name, int64_t userId, const std::string& password)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_accounts.Add(name, userId, password);
}

std::string TestGameServer::PublicKeyBlob() const
{
    return m_impl->publicBlob;
}

std::vector<Received> TestGameServer::ReceivedCalls() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->received;
}

bool TestGameServer::WaitFor(const std::function<bool(const Received&)>& pred, int ms) const
{
    std::unique_lock<std::mutex> g(m_impl->lock);
    return m_impl->changed.wait_for(g, std::chrono::milliseconds(ms),
                                    [&]
                                    {
                                        for (const Received& r : m_impl->received)
                                            if (pred(r))
                                                return true;
                                        return false;
                                    });
}

size_t TestGameServer::CountOf(const std::string& function) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    size_t n = 0;
    for (const Received& r : m_impl->received)
        n += r.function == function;
    return n;
}

int TestGameServer::Connections() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return static_cast<int>(m_impl->conns.size());
}

void TestGameServer::Send(int connection, const std::string& target, const std::string& function,
                          const std::string& data)
{
    Impl& d = *m_impl;
    std::lock_guard<std::mutex> g(d.lock);
    d.queue.push_back(
        [&d, connection, target, function, data]
        {
            int number = connection;
            if (number == 0)
            {
                std::lock_guard<std::mutex> g2(d.lock);
                number = d.latestGameConn;
            }
            d.reply(number, target, function, data);
        });
}

void TestGameServer::SetReplyHook(std::function<bool(const Reply&)> hook)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->replyHook = std::move(hook);
}

std::optional<TestGameServer::TokenState> TestGameServer::TokenOf(int64_t userId) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    for (const auto& [text, t] : m_impl->tokens)
        if (t.userId == userId)
            return TokenState{t.userId, t.counter, t.failures};
    return std::nullopt;
}

size_t TestGameServer::TokenCount() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->tokens.size();
}

std::optional<std::string> TestGameServer::LastGsInit() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->lastGsInit;
}

int TestGameServer::RefusedGsInits() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->refusedGsInits;
}
} // namespace testserver
