// The test game server on loopback, driven by a bare client of the
// transport that speaks the runtime's frame format: key exchange, login,
// token checks with their failures and expiry, the room entry, the
// developer login; the accounts file; the program's own life.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "cryptoapi.h"
#include "cryptohotp.h"
#include "ioframe.h"
#include "streamencrypt.h"
#include "system.h"
#include "testgameserver.h"
#include "xkeel.h"
#include "xlumoimp.h"

// Runs a TestGameServer in the test's own process and talks to it over loopback. A Link sends
// framed calls and pumps the transport until a wanted answer has come; its Client collects what
// arrives, in order, so tests can compare bytes and sequence. The fixtures fill the server's
// options first and then hand on to TestServer::SetUp, which starts it. The room tests log in for
// a token, prove it on a second connection and then enter the room. In those fixtures server time
// is a settable clock, while waiting runs on real time. Other tests take files, parsers and the
// program as a child process.
XKEEL_DEFINE_GETTERS()

using namespace testserver;

namespace
{
// A client end: frames out with ioframe, calls in collected by name id.
class Client : public xlumoplugcallback
{
public:
    // Takes as many whole frames as the buffer holds and returns the bytes used; a frame whose
    // body has not fully come is not counted. A frame is a 4-byte header with the body's length,
    // then a body that may hold several calls. A body length of 16 therefore uses 20 bytes, and
    // the loop looks at what follows them.
    unsigned long onRead(char* buf, unsigned long avail) override
    {
        unsigned long used = 0;
        uint32_t length = 0;
        while (ioframe::ReadHeader(buf + used, avail - used, length) && length + 4 <= avail - used)
        {
            ioframe::ForEachMessage(buf + used + 4, static_cast<int>(length),
                                    [&](const char* msg, int n)
                                    {
                                        ioframe::Call c;
                                        // The strings are copied out of the read buffer, since got
                                        // is read long after this call returns. A call without
                                        // data is stored with an empty string, so a test cannot
                                        // tell the two apart.
                                        if (ioframe::ParseCall(msg, n, c))
                                            got.push_back(
                                                {std::string(c.name, c.nameLength), c.id,
                                                 c.data ? std::string(c.data, c.length) : std::string()});
                                        return true;
                                    });
            used += length + 4;
        }
        return used;
    }
    void onConnected() override { connected = true; }
    void onDisconnect() override { lost = true; }

    struct Call
    {
        std::string target;
        uint32_t id;
        std::string data;
    };
    std::vector<Call> got;
    bool connected = false, lost = false;
};

uint32_t idOf(const char* name)
{
    return static_cast<uint32_t>(System::hascord(name, -1));
}

class Link
{
public:
    // Returns once connected, or after ten seconds without saying so; a connection that failed
    // then shows up as an empty await in the test.
    explicit Link(int port)
    {
        cb = xref<Client>(new Client);
        plug = ctr.connect(("udp://127.0.0.1:" + std::to_string(port)).c_str(), cb);
        plug->AddRef();
        plug->start(0);
        pumpUntil([&] { return cb->connected; });
    }
    ~Link()
    {
        plug->close(0);
        // Two releases: one for the AddRef in the constructor, one for the reference that came
        // with the plug from connect.
        plug->Release(__FILE__, __LINE__, __func__);
        plug->Release(__FILE__, __LINE__, __func__);
    }
    void send(const char* function, const std::string& data, const char* target = nullptr)
    {
        std::string body;
        int n = static_cast<int>(data.size());
        // n goes in as the data's length and is used below as the body's; empty data is passed as
        // null. Header and body go out as two sends, the header carrying the body's size.
        ioframe::BuildCall(body, target, function, data.empty() ? nullptr : data.data(), n);
        char header[4];
        ioframe::PutHeader(header, static_cast<uint32_t>(body.size()));
        plug->send(header, 4, 1);
        plug->send(body.data(), n, 0x100);
    }
    bool pumpUntil(const std::function<bool()>& done, int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            // The condition is looked at after a pump, so calls that were already waiting count.
            // The deadline runs on real time, not on the server's settable clock: with a condition
            // that stays false this simply pumps for ms milliseconds.
            ctr.pump();
            if (done())
                return true;
            ctr.wait(2);
        }
        return false;
    }
    // The data of the first call of that name, waiting for it.
    std::optional<std::string> await(const char* function, int ms = 10000)
    {
        const uint32_t id = idOf(function);
        std::optional<std::string> out;
        pumpUntil(
            [&]
            {
                // The search begins at the oldest call kept, so an answer from an earlier exchange
                // satisfies it at once. Call forget before asking for the same function a second
                // time. With a short ms, an empty result serves as the check that nothing came in
                // that time.
                for (const Client::Call& c : cb->got)
                    if (c.id == id)
                    {
                        out = c.data;
                        return true;
                    }
                return false;
            },
            ms);
        return out;
    }
    void forget() { cb->got.clear(); }

    // Declared first and so destroyed last: the controller outlives the reference to the callback
    // it served.
    xlumo::Controller ctr;
    xref<Client> cb;
    ixlumoplug* plug = nullptr;
};

// The client's key and crypto, as the game's module does them.
struct ClientKeys
{
    ClientKeys()
    {
        // A context without a stored key container, so the pair made below lives no longer than
        // this object.
        CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
        // The upper 16 bits of the flags are the key length: 1024 bits, which gives the 128-byte
        // blocks that open expects.
        CryptGenKey(provider, CALG_RSA_KEYX, 1024u << 16, &key);
        DWORD n = 0;
        CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &n);
        blob.resize(n);
        CryptExportKey(key, 0, PUBLICKEYBLOB, 0, reinterpret_cast<BYTE*>(blob.data()), &n);
    }
    ~ClientKeys()
    {
        CryptDestroyKey(key);
        CryptReleaseContext(provider, 0);
    }
    std::string loginCall(const std::string& serverBlob, const std::string& text)
    {
        // The plain text is the blob's length in four little-endian bytes, the blob, then the
        // login text with a closing zero. RSA with this padding takes at most 117 bytes for a
        // 128-byte block, so longer text is cut: 250 bytes go as 117, 117 and 16 and come out as
        // three blocks, 384 bytes.
        std::string plain(4, '\0');
        for (int i = 0; i < 4; ++i)
            plain[i] = static_cast<char>(blob.size() >> (8 * i));
        plain += blob + text + std::string(1, '\0');
        HCRYPTKEY server = 0;
        EXPECT_TRUE(CryptImportKey(provider, reinterpret_cast<const BYTE*>(serverBlob.data()),
                                   static_cast<DWORD>(serverBlob.size()), 0, 0x40, &server));
        std::string out;
        for (size_t at = 0; at < plain.size(); at += 117)
        {
            std::string block(128, '\0');
            const size_t piece = std::min<size_t>(117, plain.size() - at);
            std::memcpy(block.data(), plain.data() + at, piece);
            // In: the bytes of this piece; out: the cipher's length. Each piece is encrypted as a
            // final one, so the blocks can be opened one by one.
            DWORD n = static_cast<DWORD>(piece);
            EXPECT_TRUE(CryptEncrypt(server, 0, TRUE, 0, reinterpret_cast<BYTE*>(block.data()), &n, 128));
            out += block;
        }
        CryptDestroyKey(server);
        return out;
    }
    // Counter and token of a "_SetToken".
    bool open(const std::string& sealed, uint64_t& counter, std::string& token)
    {
        // The sealed text is one block. Opened with the private key it must give 48 bytes: the
        // counter in 8, little-endian, and the 40 of the token. When it does not, counter and
        // token stay as they were.
        if (sealed.size() != 128)
            return false;
        std::string block = sealed;
        DWORD n = 128;
        if (!CryptDecrypt(key, 0, TRUE, 0, reinterpret_cast<BYTE*>(block.data()), &n) || n != 48)
            return false;
        counter = 0;
        for (int i = 7; i >= 0; --i)
            counter = counter << 8 | static_cast<uint8_t>(block[i]);
        token = block.substr(8, 40);
        return true;
    }
    std::string check(const std::string& token, uint64_t counter, int64_t user, int codeDelta = 0)
    {
        // The code is a six-digit HOTP keyed with the token itself, so both sides get the same
        // number as long as they agree on token and counter. codeDelta spoils it on purpose. With
        // a 40-byte token the call is 53 bytes: token, a zero, 4 of code and 8 of user.
        uint32_t code = 0;
        EXPECT_TRUE(platform_crypto::Hotp(provider, reinterpret_cast<const uint8_t*>(token.data()),
                                          token.size(), counter, 6, code));
        code += static_cast<uint32_t>(codeDelta);
        std::string out = token + std::string(1, '\0');
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(code >> (8 * i)));
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>(static_cast<uint64_t>(user) >> (8 * i)));
        return out;
    }
    HCRYPTPROV provider = 0;
    HCRYPTKEY key = 0;
    std::string blob;
};

int32_t codeOf(const std::optional<std::string>& data)
{
    // A missing or short answer reads as 0, so a timeout turns up in the comparison as a code that
    // does not match.
    if (!data || data->size() < 4)
        return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>((*data)[i]);
    return static_cast<int32_t>(v);
}

// Starts a fresh server for each test with one account, user 42. A derived fixture has to set its
// options before calling this SetUp: the server is built from them here and started at once.
struct TestServer : testing::Test
{
    void SetUp() override
    {
        password = RandomPassword();
        ASSERT_EQ(password.size(), 20u);
        // The server's time is this counter, which starts at 1000 and moves when a test adds to
        // it; expiry and walking steps need no real waiting.
        options.clock = [this] { return clock.load(); };
        options.roomName = "room7";
        options.roomDesks = 3;
        options.devPort = 0;
        server = std::make_unique<TestGameServer>(options);
        server->AddAccount("player", 42, password);
        ASSERT_TRUE(server->Start());
        ASSERT_GT(server->Port(), 0);
    }
    // Logs in on a fresh connection: the token and counter received.
    void login(ClientKeys& keys, std::string& token, uint64_t& counter)
    {
        // The connection closes on return and the token still holds: tests use it on another one.
        // An ASSERT that fails here leaves just this helper, and the caller goes on with the token
        // and counter it passed in.
        Link link(server->Port());
        link.send("HI", std::string("HI,CONNECTED", 13));
        ASSERT_TRUE(link.await("HIOK"));
        link.send("_GetKey", "");
        const auto blob = link.await("_PubKey");
        ASSERT_TRUE(blob);
        EXPECT_EQ(*blob, server->PublicKeyBlob());
        link.send("LoginReq", keys.loginCall(*blob, "player\t" + password));
        const auto sealed = link.await("_SetToken");
        ASSERT_TRUE(sealed);
        ASSERT_TRUE(keys.open(*sealed, counter, token));
    }

    // Declared before server, so it outlives it: the server's clock function reads this member.
    // Atomic, because a test moves it while the server runs.
    std::atomic<int64_t> clock{1000};
    TestGameServer::Options options;
    std::unique_ptr<TestGameServer> server;
    std::string password;
};

TEST_F(TestServer, LoginGivesATokenThatOneCheckPerCounterProves)
{
    ClientKeys keys;
    std::string token;
    uint64_t counter = 0;
    login(keys, token, counter);
    EXPECT_GE(counter, 1u);
    EXPECT_EQ(token.size(), 40u);
    ASSERT_TRUE(server->TokenOf(42));
    EXPECT_EQ(server->TokenOf(42)->counter, counter);

    Link game(server->Port());
    // Room entry before the check is refused.
    game.send("TOSNEW", "room7,LmlGameSUser,?,_GSInit," + std::string(24, '\1'));
    EXPECT_TRUE(game.pumpUntil([&] { return server->RefusedGsInits() == 1; }));

    game.send("_Check", keys.check(token, counter, 42));
    ASSERT_TRUE(game.await("_CheckOK"));
    const auto room = game.await("SetRoomName");
    ASSERT_TRUE(room);
    EXPECT_EQ(*room, std::string("room7", 6));
    // A good check moves the expected counter on by one, which is what makes a code good for one
    // use.
    EXPECT_EQ(server->TokenOf(42)->counter, counter + 1);

    std::string record(24, '\0');
    record[0] = 42;
    record[8] = 127;
    record[11] = 1;
    game.send("TOSNEW", "room7,LmlGameSUser,?,_GSInit," + record);
    const auto desks = game.await("RoomDeskInit");
    ASSERT_TRUE(desks);
    EXPECT_EQ(*desks, std::string("3", 2));
    ASSERT_TRUE(server->LastGsInit());
    EXPECT_EQ(*server->LastGsInit(), record);

    // The same code again is a replay: the counter has moved on.
    Link again(server->Port());
    again.send("_Check", keys.check(token, counter, 42));
    EXPECT_EQ(codeOf(again.await("_TokenErrMsg")), kWrongCode);
    again.forget();
    // The refused replay has neither moved the counter nor ended the token, so the code for
    // counter + 1 is still taken.
    again.send("_Check", keys.check(token, counter + 1, 42));
    EXPECT_TRUE(again.await("_CheckOK"));
}

// A server with a sample role: once the room is entered, the role's five
// entry messages (its position among them) go to the character "self", in
// order.
struct WorldServer : TestServer
{
    void SetUp() override
    {
        // y and z keep their defaults, which the position row shows as 0. No life is set, and so
        // the two life rows are not sent.
        world::Role role;
        role.roleId = 7001;
        role.name = "Aria";
        role.level = 12;
        role.mapId = 3;
        role.mapType = 2;
        role.areaId = 301;
        role.teamId = 9;
        role.x = 1.5f;
        role.dir = 0.25f;
        options.sampleRole = role;
        TestServer::SetUp();
    }
};

// The same role with its life: two rows more before the map.
struct LivingWorldServer : TestServer
{
    void SetUp() override
    {
        world::Role role;
        role.roleId = 7001;
        role.name = "Aria";
        role.mapId = 3;
        role.areaId = 301;
        role.life = 70;
        role.maxLife = 300;
        options.sampleRole = role;
        TestServer::SetUp();
    }
};

// Checks no bounds: data must reach to at + 4. The offset need not be aligned, since it goes byte
// by byte; the map id at 33 of SelfInit relies on that.
int32_t i32At(const std::string& data, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(data[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

TEST_F(WorldServer, TheSampleRoleEntersTheWorldAfterTheRoomEntry)
{
    ClientKeys keys;
    std::string token;
    uint64_t counter = 0;
    login(keys, token, counter);
    Link game(server->Port());
    game.send("_Check", keys.check(token, counter, 42));
    ASSERT_TRUE(game.await("_CheckOK"));
    // Nothing of the world before the room is entered.
    EXPECT_FALSE(game.await("SelfInit", 200));
    game.send("TOSNEW", "room7,LmlGameSUser,?,_GSInit," + std::string(24, '\0'));
    // LoadRoleOk closes the sequence, so once it is here the four messages before it are too and
    // can be counted.
    ASSERT_TRUE(game.await("LoadRoleOk"));

    std::vector<Client::Call> world;
    for (const Client::Call& c : game.cb->got)
        if (c.target == "self")
            world.push_back(c);
    ASSERT_EQ(world.size(), 5u);
    EXPECT_EQ(world[0].id, idOf("SelfInit"));
    EXPECT_EQ(world[1].id, idOf("SetUserInfo"));
    EXPECT_EQ(world[2].id, idOf("SetUserInfo"));
    EXPECT_EQ(world[3].id, idOf("SetMapID"));
    EXPECT_EQ(world[4].id, idOf("LoadRoleOk"));

    // The entry record: user, role, entry parameter, team, position,
    // direction, the byte, then map, map type and area unaligned.
    const std::string& entry = world[0].data;
    // Eight values of 4 bytes make 32, the display byte 33, five more values 53. That byte is why
    // map, map type and area sit at 33, 37 and 41.
    ASSERT_EQ(entry.size(), 53u);
    EXPECT_EQ(i32At(entry, 0), 42);
    EXPECT_EQ(i32At(entry, 4), 7001);
    EXPECT_EQ(i32At(entry, 8), 0);
    EXPECT_EQ(i32At(entry, 12), 9);
    float x = 0, dir = 0;
    std::memcpy(&x, entry.data() + 16, 4);
    std::memcpy(&dir, entry.data() + 28, 4);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(dir, 0.25f);
    EXPECT_EQ(i32At(entry, 33), 3);
    EXPECT_EQ(i32At(entry, 37), 2);
    EXPECT_EQ(i32At(entry, 41), 301);

    // The row: a value, then the rolesvp row keyed by field 0 with the
    // name (its zero included) and the level.
    std::string row = std::string("\0\0\0\0", 4) + std::string("k_g_server.mdb\0rolesvp\0", 23) +
                      std::string("\0\0\0\0\4\0\0\0", 8);
    row += std::string("\x59\x1B\0\0", 4); // 7001
    // Two entries, each a field number, a length and the value. Field 3 has length 5 for the four
    // letters and the zero; field 5 has length 4. The escapes are octal, so \14 is level 12. The
    // explicit string lengths keep the zeros inside.
    row += std::string("\2\0", 2) + std::string("\3\5Aria\0", 7) + std::string("\5\4\14\0\0\0", 6);
    EXPECT_EQ(world[1].data, row);
    // Where it enters: its role_pos_rote row with x, y, z and the
    // direction as floats.
    std::string pos = std::string("\0\0\0\0", 4) + std::string("k_g_server.mdb\0role_pos_rote\0", 29) +
                      std::string("\0\0\0\0\4\0\0\0", 8) + std::string("\x59\x1B\0\0", 4) +
                      std::string("\4\0", 2);
    // Fields 1, 2, 3 and 5, each with length 4 and the float's own bytes. Copying them as they lie
    // in memory matches the message on a little-endian host.
    for (const auto& [field, value] :
         {std::pair{1, 1.5f}, std::pair{2, 0.0f}, std::pair{3, 0.0f}, std::pair{5, 0.25f}})
    {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        pos += std::string(1, char(field)) + std::string("\4", 1) + std::string(bytes, 4);
    }
    EXPECT_EQ(world[2].data, pos);
    EXPECT_EQ(world[3].data, std::string("\3\0\0\0", 4));
    EXPECT_EQ(i32At(world[4].data, 4), 7001);
    EXPECT_EQ(world[4].data.size(), 8u);
}

TEST_F(LivingWorldServer, TheRolesLifeComesInItsRowsAfterItsNameAndBeforeTheMap)
{
    ClientKeys keys;
    std::string token;
    uint64_t counter = 0;
    login(keys, token, counter);
    Link game(server->Port());
    game.send("_Check", keys.check(token, counter, 42));
    ASSERT_TRUE(game.await("_CheckOK"));
    game.send("TOSNEW", "room7,LmlGameSUser,?,_GSInit," + std::string(24, '\0'));
    ASSERT_TRUE(game.await("LoadRoleOk"));
    std::vector<Client::Call> world;
    for (const Client::Call& c : game.cb->got)
        if (c.target == "self")
            world.push_back(c);
    // The five of a role without life plus the two life rows, which stand at 2 and 3 and push the
    // position row to 4.
    ASSERT_EQ(world.size(), 7u);
    EXPECT_EQ(world[1].id, idOf("SetUserInfo"));
    EXPECT_EQ(world[4].id, idOf("SetUserInfo"));
    EXPECT_EQ(world[5].id, idOf("SetMapID"));
    // One whole number each, keyed by the role: the life (70) in rolescp
    // field 2, then the maximum (300) in rolessvp field 6, the full life.
    // Life first: the client holds its role defaults (1000 of 1000) until
    // then, and a maximum sent first would stand below that life.
    const std::string head = std::string("\0\0\0\0", 4) + std::string("k_g_server.mdb\0", 15);
    const std::string key = std::string("\0\0\0\0\4\0\0\0", 8) + std::string("\x59\x1B\0\0", 4);
    // One entry: field 2, length 4, value 0x46, which is 70. The maximum below is field 6 with the
    // bytes 2C 01, 0x12C or 300.
    EXPECT_EQ(world[2].data, head + std::string("rolescp\0", 8) + key + std::string("\1\0\2\4\x46\0\0\0", 8));
    EXPECT_EQ(world[3].data,
              head + std::string("rolessvp\0", 9) + key + std::string("\1\0\6\4\x2C\1\0\0", 8));
}

// The other player of the room: made known with "ChatInit" after the
// sample role, then walked round its circle on the server's clock.
struct WalkingServer : WorldServer
{
    void SetUp() override
    {
        // Sets the second player and leaves the rest to WorldServer, so both roles are in the
        // options before the server starts. Eight points at 2000 ms each make a turn of 16000 ms
        // on the server's clock.
        world::Role other;
        other.roleId = 7002;
        other.userId = 43;
        other.name = "Bo";
        other.mapId = 3;
        other.mapType = 2;
        other.areaId = 301;
        other.x = 1;
        other.z = 2;
        other.dir = 0.5f;
        other.walkRadius = 3;
        other.walkStepMs = 2000;
        other.walkPoints = 8;
        options.otherRole = other;
        WorldServer::SetUp();
    }
};

struct Halves
{
    float v[6] = {};
};
Halves halvesOf(const std::string& data, size_t at, size_t n)
{
    Halves h;
    // Two bytes a value, low byte first. Both are made unsigned before they are joined, or a low
    // byte of 0x80 and above would set the bits of the high one. n may be at most 6, the room in
    // Halves.
    for (size_t i = 0; i < n; ++i)
        h.v[i] = fsm::HalfToFloat(static_cast<uint16_t>(static_cast<uint8_t>(data[at + 2 * i]) |
                                                        static_cast<uint8_t>(data[at + 2 * i + 1]) << 8));
    return h;
}

TEST_F(WalkingServer, TheOtherPlayerIsMadeKnownThenWalksItsCircleStepByStep)
{
    ClientKeys keys;
    std::string token;
    uint64_t counter = 0;
    login(keys, token, counter);
    Link game(server->Port());
    game.send("_Check", keys.check(token, counter, 42));
    ASSERT_TRUE(game.await("_CheckOK"));
    EXPECT_FALSE(game.await("ChatInit", 200)) << "nobody else before the room is entered";
    game.send("TOSNEW", "room7,LmlGameSUser,?,_GSInit," + std::string(24, '\0'));
    const auto chat = game.await("ChatInit");
    ASSERT_TRUE(chat);

    // The record: map type, two empty peer addresses, then the share: user,
    // name, an empty text, role, seven values, the display byte, position
    // and direction, 25 looks (a village is no battle map: nothing more).
    const std::string& r = *chat;
    // Added up from the parts named above: 174 bytes. The name is 3 with its zero, the empty text
    // 1. Map type 3 would put a flag byte after the addresses, and a battle map two values before
    // the display byte; type 2 has neither.
    ASSERT_EQ(r.size(), 1u + 16 + 4 + 3 + 1 + 4 + 28 + 1 + 16 + 100);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r.substr(1, 16), std::string(16, '\0'));
    EXPECT_EQ(i32At(r, 17), 43);
    EXPECT_EQ(r.substr(21, 4), std::string("Bo\0\0", 4));
    EXPECT_EQ(i32At(r, 25), 7002);
    // It stands where its walk begins: point 0 of the circle of radius 3
    // round its position (1, 0, 2), facing along the circle.
    float pos[4];
    // Offset 58: the role id at 25 ends at 29, then come the seven values and the display byte.
    // These are full floats, not the half floats of the moves.
    std::memcpy(pos, r.data() + 29 + 28 + 1, 16);
    EXPECT_EQ(pos[0], 4.0f);
    EXPECT_EQ(pos[2], 2.0f);
    // The tangent at angle 0 is a quarter turn; the role's own dir of 0.5 would stand here if it
    // had no walk.
    EXPECT_NEAR(pos[3], M_PI / 2, 1e-6);
    // Sent after the player's own entry, to the other player's item.
    size_t selfAt = 0, chatAt = 0;
    for (size_t i = 0; i < game.cb->got.size(); ++i)
    {
        if (game.cb->got[i].id == idOf("LoadRoleOk"))
            selfAt = i;
        if (game.cb->got[i].id == idOf("ChatInit"))
        {
            chatAt = i;
            EXPECT_EQ(game.cb->got[i].target, "other");
        }
    }
    EXPECT_LT(selfAt, chatAt);

    auto frames = [&](const char* name)
    {
        // Collected anew at each use, so the result follows got as it grows; the index is the
        // frame's place among those of its name.
        std::vector<std::string> out;
        for (const Client::Call& c : game.cb->got)
            if (c.id == idOf(name))
            {
                EXPECT_EQ(c.target, "other") << name;
                out.push_back(c.data);
            }
        return out;
    };
    auto waitForMoves = [&](size_t n) { return game.pumpUntil([&] { return frames("M1").size() >= n; }); };
    // On the circle of radius 3 round (1, 0, 2), point n of 8.
    auto expectAt = [&](const std::string& m1, int n)
    {
        SCOPED_TRACE("point " + std::to_string(n));
        ASSERT_EQ(m1.size(), 10u);
        const Halves h = halvesOf(m1, 0, 5);
        const double a = 2 * M_PI * n / 8;
        // The moves carry half floats, whose steps between 4 and 8 are 1/256, so positions are
        // near, not equal. Point 1 is at 45 degrees: x about 3.12, z about 4.12.
        EXPECT_NEAR(h.v[0], 1 + 3 * std::cos(a), 0.01);
        EXPECT_NEAR(h.v[1], 0, 0.01);
        EXPECT_NEAR(h.v[2], 2 + 3 * std::sin(a), 0.01);
        // Facing along the circle, anticlockwise.
        EXPECT_NEAR(std::cos(h.v[3]), -std::sin(a), 0.01);
        // Cosine and sine are compared in place of the angle, since two angles a full turn apart
        // mean the same direction.
        EXPECT_NEAR(std::sin(h.v[3]), std::cos(a), 0.01);
        EXPECT_EQ(h.v[3], h.v[4]);
    };

    // It sets off walking from point 0 at once.
    ASSERT_TRUE(waitForMoves(1));
    expectAt(frames("M1")[0], 0);
    ASSERT_EQ(frames("M0").size(), 1u);
    const std::string walk = frames("M0")[0];
    ASSERT_EQ(walk.size(), 12u);
    EXPECT_EQ(walk.substr(0, 4), std::string("\1\0\1\0", 4)) << "serial 1, the walking state";
    EXPECT_NEAR(halvesOf(walk, 4, 1).v[0], 4, 0.01);

    // Nothing more until the next step is due, then one frame a step.
    clock += 1999;
    // One millisecond short of the step of 2000: 200 ms of real pumping must bring no second move.
    // The one added next makes it due.
    EXPECT_FALSE(game.pumpUntil([&] { return frames("M1").size() > 1; }, 200));
    clock += 1;
    ASSERT_TRUE(waitForMoves(2));
    expectAt(frames("M1")[1], 1);
    clock += 2000;
    ASSERT_TRUE(waitForMoves(3));
    expectAt(frames("M1")[2], 2);
    EXPECT_EQ(frames("M0").size(), 1u) << "no state switch within the turn";

    // Steps the clock passed by are skipped; at the turn's end it stands
    // a moment and walks on from point 0.
    clock += 6 * 2000;
    // From step 2 six more make step 8, and 8 % 8 is point 0. Points 3 to 7 send nothing: the
    // fourth M1 is already the one of the new turn.
    ASSERT_TRUE(waitForMoves(4));
    expectAt(frames("M1")[3], 0);
    const auto states = frames("M0");
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1].substr(0, 4), std::string("\2\0\0\0", 4)) << "serial 2, standing";
    EXPECT_EQ(states[2].substr(0, 4), std::string("\3\0\1\0", 4)) << "serial 3, walking";
}

// The chat listener, driven by a bare client of the chat stream: the key
// comes in the clear, then both ways are enciphered with it.
class ChatClient : public xlumoplugcallback
{
public:
    unsigned long onRead(char* buf, unsigned long avail) override
    {
        // Takes the whole buffer as one block, so nothing is left over. The key is recognised when
        // its two marks come in the same block with the first at the start; once keyed, what looks
        // like a key is kept as an ordinary block.
        const std::string block(buf, avail);
        const std::string open = "<stream:key>", close = "</stream:key>";
        if (!keyed && block.rfind(open, 0) == 0 && block.find(close) != std::string::npos)
        {
            const std::string key = block.substr(open.size(), block.find(close) - open.size());
            const auto* k = reinterpret_cast<const unsigned char*>(key.data());
            // Two contexts from one key: the cipher's state moves with each byte, so the two
            // directions have to advance apart. If either refuses the key, keyRefused ends the
            // test's wait at once instead of by timeout.
            keyed = CStreamEncrypt_Arc4::CreateCtx(&in, k, key.size()) != 0 &&
                    CStreamEncrypt_Arc4::CreateCtx(&out, k, key.size()) != 0;
            keyRefused = !keyed;
        }
        else
            blocks.push_back(block);
        return avail;
    }
    void onConnected() override { connected = true; }
    char* encryptOut(int, char* buf, uint16_t* size) override
    {
        // Works in place and leaves the size as it is, the stream cipher giving a byte for a byte.
        // Until the key is known the data passes unchanged.
        if (keyed)
            CStreamEncrypt_Arc4::Encrypt(&out, reinterpret_cast<unsigned char*>(buf), *size);
        return buf;
    }
    char* decryptIn(int, char* buf, uint16_t* size) override
    {
        // Kept before deciphering, so the test can look for a text in what really travelled. The
        // block with the key is not deciphered, as keyed is still false then.
        wire.append(buf, *size);
        if (keyed)
            CStreamEncrypt_Arc4::Decrypt(&in, reinterpret_cast<unsigned char*>(buf), *size);
        return buf;
    }
    bool got(const std::string& part) const
    {
        return std::any_of(blocks.begin(), blocks.end(),
                           [&](const std::string& b) { return b.find(part) != std::string::npos; });
    }
    std::vector<std::string> blocks;
    std::string wire; // as it came off the wire
    bool connected = false, keyed = false, keyRefused = false;

private:
    Ctx_ARC4_t in{}, out{};
};

TEST(ChatListener, ALogInIsAnsweredTheOtherPlayerSpeaksAndTheClientsLinesAreHeard)
{
    TestGameServer::Options options;
    world::Role other;
    other.roleId = 7002;
    other.userId = 2001;
    other.name = "Bo";
    options.otherRole = other;
    options.chatPort = 0;
    options.chatKey = "ChatListenerKey-0123456789abcdefghijklmnopqrst";
    options.chatGreeting = "Hi%E#wave";
    options.chatLater = "Look%E%L$#@[sword*1*blue*1]";
    options.chatLaterMs = 300;
    // Both are declared before the server and so outlive it, as its callback writes to them. The
    // lock lets the callback run on a thread other than the one that reads heard below.
    std::mutex heardLock;
    std::vector<std::string> heard;
    options.chatHeard = [&](const std::string& line)
    {
        std::lock_guard<std::mutex> g(heardLock);
        heard.push_back(line);
    };
    TestGameServer server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_GT(server.ChatPort(), 0);

    xlumo::Controller ctr;
    xref<ChatClient> cb(new ChatClient);
    ixlumoplug* plug = ctr.connect(("udp://127.0.0.1:" + std::to_string(server.ChatPort())).c_str(), cb);
    ASSERT_NE(plug, nullptr);
    plug->AddRef();
    plug->start(0);
    auto pumpUntil = [&](const std::function<bool()>& done, int ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            ctr.pump();
            if (done())
                return true;
            ctr.wait(2);
        }
        return false;
    };
    auto say = [&](const std::string& text) { plug->send(text.data(), int(text.size()), 0x101); };
    ASSERT_TRUE(pumpUntil([&] { return cb->keyed || cb->keyRefused; }));
    ASSERT_TRUE(cb->keyed) << "the chat key is one the stream refuses";
    // Nothing is said before the log-in.
    EXPECT_FALSE(pumpUntil([&] { return !cb->blocks.empty(); }, 200));
    say("<iq type='set' id='auth'><query xmlns='jabber:iq:auth'><username>7001</username>"
        "<password>x</password></query></iq>");
    ASSERT_TRUE(pumpUntil([&] { return cb->got("<iq type='result'>0</iq>"); }));
    ASSERT_TRUE(pumpUntil([&] { return cb->got("<body>Hi%E#wave</body>"); }));
    // The sender is the other role's userId, not its roleId 7002; the receiver is the user name
    // given in the log-in.
    EXPECT_TRUE(cb->got("<message from='2001' to='7001' sendername='Bo' color='c'><body>Hi%E#wave</body>"));
    // chatLaterMs holds this line back for 300 ms, so it must not be here yet.
    EXPECT_FALSE(cb->got("sword"));
    EXPECT_NE(cb->wire.find("<stream:key>"), std::string::npos);
    EXPECT_EQ(cb->wire.find("Hi%E#wave"), std::string::npos) << "the greeting came in the clear";
    say("<message to='2001' type='chat'><body>hello</body></message>");
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            std::lock_guard<std::mutex> g(heardLock);
            return heard == std::vector<std::string>{"hello"};
        }));
    // The later line after its time, once.
    ASSERT_TRUE(pumpUntil([&] { return cb->got("<body>Look%E%L$#@[sword*1*blue*1]</body>"); }));
    // The condition is never true: this pumps for 400 ms, longer than the delay of 300, so that a
    // second copy would have time to come.
    pumpUntil([] { return false; }, 400);
    EXPECT_EQ(std::count_if(cb->blocks.begin(), cb->blocks.end(),
                            [](const std::string& b) { return b.find("sword") != std::string::npos; }),
              1);
    plug->close(0);
    plug->Release(__FILE__, __LINE__, __func__);
    plug->Release(__FILE__, __LINE__, __func__);
    server.Stop();
}

// A chat key the chat stream refuses (it takes 40 to 256 bytes) would leave
// the sample's chat in the clear: the server does not start with one.
TEST(ChatListener, StartsOnlyWithAKeyTheChatStreamTakes)
{
    struct Case
    {
        size_t length;
        bool starts;
    };
    // Both limits from either side, 39 and 40, 256 and 257, and the empty key as well.
    for (const Case& c : {Case{0, false}, Case{20, false}, Case{39, false}, Case{40, true}, Case{256, true},
                          Case{257, false}})
    {
        TestGameServer::Options options;
        options.chatPort = 0;
        options.chatKey = std::string(c.length, 'k');
        TestGameServer server(options);
        EXPECT_EQ(server.Start(), c.starts) << c.length;
        if (c.starts)
        {
            EXPECT_GT(server.ChatPort(), 0) << c.length;
        }
    }
}

// An NPC of the room: made known with "NpcInit2" after the other players,
// placed, and this client made its agent.
struct NpcServer : WorldServer
{
    void SetUp() override
    {
        world::Role guard;
        guard.roleId = 7301;
        guard.objectId = 30;
        guard.name = "Guard";
        guard.mapId = 3;
        guard.areaId = 301;
        // 2, -1.5 and 0.25 fit a half float exactly, so the test may compare them for equality.
        guard.x = 2;
        guard.z = -1.5f;
        guard.dir = 0.25f;
        options.npcRole = guard;
        WorldServer::SetUp();
    }
};

TEST_F(NpcServer, TheNpcIsPlacedAfterThePlayerAndThoughtForByTheClient)
{
    ClientKeys keys;
    std::string token;
    uint64_t counter = 0;
    login(keys, token, counter);
    Link game(server->Port());
    game.send("_Check", keys.check(token, counter, 42));
    ASSERT_TRUE(game.await("_CheckOK"));
    EXPECT_FALSE(game.await("NpcInit2", 200)) << "no NPC before the room is entered";
    game.send("TOSNEW", "room7,LmlGameSUser,?,_GSInit," + std::string(24, '\0'));
    const auto init = game.await("NpcInit2");
    ASSERT_TRUE(init);
    const auto place = game.await("_stocSyncPos");
    ASSERT_TRUE(place);
    ASSERT_TRUE(game.await("SelfThink"));

    // Placed at once where it spawns (a map would stand it on the ground).
    ASSERT_EQ(place->size(), 13u);
    float at[3];
    std::memcpy(at, place->data(), 12);
    EXPECT_EQ(at[0], 2.0f);
    EXPECT_EQ(at[1], 0.0f);
    EXPECT_EQ(at[2], -1.5f);
    EXPECT_EQ((*place)[12], 0) << "mode 0: set at once";

    // The head: no name keys, shown; then the record as the client reads it.
    const std::string& r = *init;
    // A head of 13, three values and the shown byte, then 36: object and role id 8, four half
    // floats 8, data id 2, area 4, two floats 8, scale 2 and four single bytes.
    ASSERT_EQ(r.size(), 13u + 36);
    EXPECT_EQ(i32At(r, 0), -1);
    EXPECT_EQ(i32At(r, 4), 0);
    EXPECT_EQ(i32At(r, 8), 0);
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(i32At(r, 13), 30);
    EXPECT_EQ(i32At(r, 17), 7301);
    const Halves spawn = halvesOf(r, 21, 4);
    EXPECT_EQ(spawn.v[0], 2.0f);
    EXPECT_EQ(spawn.v[1], 0.0f);
    EXPECT_EQ(spawn.v[2], -1.5f);
    EXPECT_EQ(spawn.v[3], 0.25f);
    EXPECT_EQ(r.substr(29, 2), std::string("\xFF\xFF", 2)) << "no data id";
    EXPECT_EQ(i32At(r, 31), 301);
    float values[2];
    std::memcpy(values, r.data() + 35, 8);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 100.0f) << "alive";
    EXPECT_EQ(halvesOf(r, 43, 1).v[0], 1.0f);
    EXPECT_EQ(r.substr(45, 4), std::string(4, '\0')) << "mode 0, no flags, no init script";

    size_t selfAt = 0, initAt = 0, placeAt = 0, thinkAt = 0;
    for (size_t i = 0; i < game.cb->got.size(); ++i)
    {
        const Client::Call& c = game.cb->got[i];
        if (c.id == idOf("LoadRoleOk"))
            selfAt = i;
        if (c.id == idOf("NpcInit2"))
            initAt = i;
        if (c.id == idOf("_stocSyncPos"))
            placeAt = i;
        if (c.id == idOf("SelfThink"))
        {
            thinkAt = i;
            EXPECT_EQ(c.data, std::string("\1\0\0\0", 4)) << "the agent's role";
        }
        if (c.id == idOf("NpcInit2") || c.id == idOf("_stocSyncPos") || c.id == idOf("SelfThink"))
        {
            EXPECT_EQ(c.target, "npccharacter");
        }
    }
    EXPECT_LT(selfAt, initAt);
    EXPECT_LT(initAt, placeAt);
    EXPECT_LT(placeAt, thinkAt);
}

TEST(WorldRole, FilesAreReadWholeOrNotAtAll)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // Each refused row spoils one thing in an otherwise full file, so the cause of a failure is
    // plain. The long name has 34 bytes where 31 is the most; life=5 alone fails since the maximum
    // stays 0.
    const Case cases[] = {
        {"# the sample\nname=Aria\nrole=7001\nmap=3\nmaptype=2\narea=301\nlevel=12\ndir=1.5\n", true},
        {"name=Aria\r\nrole=7001\r\nmap=3\r\narea=301\r\n", true},
        {"role=7001\nmap=3\narea=301\n", false},             // no name
        {"name=Aria\nmap=3\narea=301\n", false},             // no role
        {"name=Aria\nrole=0\nmap=3\narea=301\n", false},     // no role id
        {"name=Aria\nrole=7001\nmap=3x\narea=301\n", false}, // not a number
        {"name=Aria\nrole=7001\nmap=3\narea=99999999999\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nmaptype=5\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\ncolour=red\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nlevel\n", false},
        {"name=0123456789012345678901234567890123\nrole=7001\nmap=3\narea=301\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nuserid=43\nwalkradius=3\nwalkstep=2000\nwalkpoints=8\n",
         true},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nwalkradius=-3\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nwalkradius=nan\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nwalkstep=-1\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nwalkpoints=0\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nlife=70\nmaxlife=100\n", true},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nlife=100\nmaxlife=100\n", true},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nlife=101\nmaxlife=100\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nlife=-1\nmaxlife=100\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nlife=5\n", false}, // above the maximum 0
        {"name=Aria\nrole=7001\nmap=3\narea=301\ngreeting=Hi%E#wave\nlater=Look%E%L$#@[a*1*b*1]\n", true},
        {"name=Aria\nrole=7001\nmap=3\narea=301\ngreeting=<b>Hi</b>\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nlater=it's\n", false},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nobjectid=30\n", true},
        {"name=Aria\nrole=7001\nmap=3\narea=301\nobjectid=-2\n", false},
    };
    const std::string path = testing::TempDir() + "worldrole.txt";
    for (const Case& c : cases)
    {
        // The temporary stream closes at the end of this statement, so the text is written out
        // before LoadRole opens the file.
        std::ofstream(path, std::ios::binary) << c.text;
        world::Role role;
        // A mark to see that a refused file leaves the caller's role alone: LoadRole fills a role
        // of its own and copies it over at the end.
        role.name = "before";
        std::string error;
        EXPECT_EQ(world::LoadRole(path, role, error), c.ok) << c.text << error;
        if (c.ok)
        {
            EXPECT_EQ(role.name, "Aria");
            EXPECT_EQ(role.roleId, 7001);
            EXPECT_EQ(role.mapId, 3);
            EXPECT_EQ(role.areaId, 301);
        }
        else
        {
            EXPECT_EQ(role.name, "before") << c.text;
            EXPECT_FALSE(error.empty());
        }
    }
    world::Role role;
    std::string error;
    EXPECT_FALSE(world::LoadRole(path + ".none", role, error));
    std::remove(path.c_str());
}

TEST_F(TestServer, WrongPasswordsAndUnreadableCallsGetTheirCodes)
{
    ClientKeys keys;
    Link link(server->Port());
    link.send("_GetKey", "");
    const auto blob = link.await("_PubKey");
    ASSERT_TRUE(blob);
    // A wrong password and an unknown user get the same code, so the answer does not tell which
    // names exist. The third opens but has no tab. Of the last two, one has the size of a block
    // but was not sealed, and 100 bytes are no whole block.
    struct Case
    {
        std::string payload;
        int32_t code;
    } cases[] = {
        {keys.loginCall(*blob, "player\twrong"), kBadAccount},
        {keys.loginCall(*blob, "nobody\t" + password), kBadAccount},
        {keys.loginCall(*blob, "no tab here"), kBadLoginCall},
        {std::string(128, 'x'), kBadLoginCall},
        {std::string(100, 'x'), kBadLoginCall},
    };
    for (const Case& c : cases)
    {
        // Needed each round: await would find the previous round's error first.
        link.forget();
        link.send("LoginReq", c.payload);
        EXPECT_EQ(codeOf(link.await("_TokenErrMsg")), c.code);
    }
    EXPECT_EQ(server->TokenCount(), 0u);
}

TEST_F(TestServer, ThreeFailedChecksEndTheTokenAndIdleTokensExpire)
{
    ClientKeys keys;
    std::string token;
    uint64_t counter = 0;
    login(keys, token, counter);
    Link game(server->Port());
    // The order matters. Wrong user and wrong code are the token's first two failures; the unknown
    // token is no failure of this one, so the fourth row is the third and gets kTokenEnded in
    // place of kWrongCode. The last row would be right in itself, but the token is gone.
    struct Case
    {
        std::string payload;
        int32_t code;
    } cases[] = {
        {keys.check(token, counter, 43), kWrongUser},
        {keys.check(token, counter, 42, 1), kWrongCode},
        {keys.check(std::string(40, 'Z'), counter, 42), kUnknownToken},
        {keys.check(token, counter + 1, 42), kTokenEnded}, // the third failure of the token
        {keys.check(token, counter, 42), kUnknownToken},
    };
    for (const Case& c : cases)
    {
        game.forget();
        game.send("_Check", c.payload);
        EXPECT_EQ(codeOf(game.await("_TokenErrMsg")), c.code);
    }
    EXPECT_FALSE(server->TokenOf(42));

    login(keys, token, counter);
    // The clock is moved one millisecond past the idle time, after which even a correct code is
    // refused.
    clock += options.tokenIdleMs + 1;
    game.forget();
    game.send("_Check", keys.check(token, counter, 42));
    EXPECT_EQ(codeOf(game.await("_TokenErrMsg")), kTokenEnded);
}

TEST_F(TestServer, DeveloperLoginAndDeskRequestsAreAnswered)
{
    Link dev(server->DevPort());
    // A fixed record of 48 bytes; the name at 4 ends at the zeros it is filled with.
    std::string record(48, '\0');
    record[0] = 12;
    std::memcpy(record.data() + 4, "tester", 6);
    record[36] = 5;
    dev.send("login", record);
    const auto text = dev.await("TFMsg");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::string("welcome tester", 15));
    EXPECT_TRUE(dev.await("AccountsOk"));
    const auto calls = server->ReceivedCalls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const Received& r)
                            { return r.function == "login" && r.devPort && r.data.size() == 48; }));

    Link game(server->Port());
    // Sent without a check first. The reply holds the first two parts of the request and goes to
    // the target it named.
    game.send("_JoinRoom", std::string("7,0,x", 6), "desk");
    const auto reply = game.await("JoinRoomFinish");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string("7,0", 4)); // a text with its zero
    EXPECT_EQ(game.cb->got.back().target, "desk");
}

TEST_F(TestServer, TheReplyHookHoldsRepliesBack)
{
    // False holds a reply back, true lets it through; here just _PubKey is stopped. Null takes the
    // hook away again.
    server->SetReplyHook([](const Reply& r) { return r.function != "_PubKey"; });
    Link link(server->Port());
    link.send("_GetKey", "");
    EXPECT_FALSE(link.await("_PubKey", 300));
    server->SetReplyHook(nullptr);
    link.send("_GetKey", "");
    EXPECT_TRUE(link.await("_PubKey"));
}

TEST(AuctionService, TheRoleGetsTheStateAndListsComePageByPage)
{
    TestGameServer::Options options;
    options.auction.on = true;
    options.auction.state = 2;
    options.auction.clock = 1700000000;
    // Five listings with a first page of two: the batches below are 2, then the 2 asked for, then
    // the one left.
    options.auction.firstPage = 2;
    for (int64_t id = 1; id <= 5; ++id)
    {
        AuctionListing l;
        l.id = id;
        l.item = "item" + std::to_string(id);
        options.auction.listings.push_back(l);
    }
    options.auction.config = {{"speed", 1.5f}};
    TestGameServer server(options);
    ASSERT_TRUE(server.Start());
    Link link(server.Port());
    std::string role(8, '\0');
    role[0] = 7;
    link.send("RequestService", role);
    const auto state = link.await("ServiceState");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->size(), 12u);
    int32_t s = 0;
    int64_t clock = 0;
    std::memcpy(&s, state->data(), 4);
    std::memcpy(&clock, state->data() + 4, 8);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(clock, 1700000000);

    // A batch: count, more flag, the records of 56 bytes and the item.
    auto head = [](const std::string& batch)
    {
        int32_t n = 0, more = 0;
        std::memcpy(&n, batch.data(), 4);
        std::memcpy(&more, batch.data() + 4, 4);
        return std::make_pair(n, more);
    };
    link.send("SyncAuctionList", std::string("all", 4));
    auto first = link.await("SetAuctionDataList");
    ASSERT_TRUE(first);
    EXPECT_EQ(head(*first), std::make_pair(2, 1));
    // 8 bytes of head, then 56 of record and 5 of item name twice: 130.
    EXPECT_EQ(first->size(), 8 + 2 * (56 + 5));
    EXPECT_EQ(first->substr(8, 56 + 5), AuctionRecord(options.auction.listings[0]));
    link.forget();
    // The text gives how many are wanted at most, and the server goes on where the last batch
    // ended: two come, one is left, so the more flag is 1.
    link.send("FindAuctionData", std::string("2", 2));
    auto second = link.await("SetAuctionDataList");
    ASSERT_TRUE(second);
    EXPECT_EQ(head(*second), std::make_pair(2, 1));
    link.forget();
    link.send("FindAuctionData", std::string("20", 3));
    auto last = link.await("SetAuctionDataList");
    ASSERT_TRUE(last);
    EXPECT_EQ(head(*last), std::make_pair(1, 0));
    // The list is over: a further follow-up gets nothing; one listing and
    // the settings are answered.
    link.forget();
    link.send("FindAuctionData", std::string("20", 3));
    link.send("SyncAuction", std::string("4", 2));
    const auto one = link.await("SetAuctionData");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, AuctionRecord(options.auction.listings[3]));
    link.send("RequestConfig", "");
    const auto config = link.await("SetConfig");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->substr(0, 6), std::string("speed", 6));
    // Counted after SetConfig, the answer to a later request than the follow-up, so the server has
    // had its chance to send a batch.
    EXPECT_EQ(std::count_if(link.cb->got.begin(), link.cb->got.end(),
                            [](const Client::Call& c) { return c.id == idOf("SetAuctionDataList"); }),
              0);
    EXPECT_EQ(server.CountOf("RequestService"), 1u);
}

TEST(Accounts, FilesHoldHashesOnlyAndBadFilesLoadNothing)
{
    Accounts a;
    const std::string pw = RandomPassword();
    // Refused are an empty name and one with a tab, the character that parts the fields of the
    // file.
    EXPECT_FALSE(a.Add("", 1, pw));
    EXPECT_FALSE(a.Add("a\tb", 1, pw));
    ASSERT_TRUE(a.Add("player", 42, pw));
    EXPECT_EQ(a.Check("player", pw), std::optional<int64_t>(42));
    EXPECT_FALSE(a.Check("player", pw + "x"));
    EXPECT_FALSE(a.Check("other", pw));

    // An array, not a pointer to a literal: mkdtemp writes the real name over the X letters.
    char dir[] = "/tmp/accountsXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/accounts.txt";
    ASSERT_TRUE(a.Save(path));
    struct stat st
    {
    };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(pw), std::string::npos);
    Accounts b;
    ASSERT_TRUE(b.Load(path));
    EXPECT_EQ(b.Check("player", pw), std::optional<int64_t>(42));

    std::ofstream(path) << "player\t42\t20000\tzz\t00\n";
    EXPECT_FALSE(b.Load(path));
    EXPECT_EQ(b.Size(), 1u); // kept what it had
    unlink(path.c_str());
    rmdir(dir);
}

TEST(LoginCall, PartsAreReadWithinTheData)
{
    auto make = [](uint32_t blobLength, const std::string& blob, const std::string& text)
    {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>(blobLength >> (8 * i));
        return out + blob + text;
    };
    // The explicit lengths decide whether the closing zero is part of the data: the text of three
    // characters has it when built with 4, the plain literal has not.
    struct Case
    {
        std::string bytes;
        bool ok;
    } cases[] = {
        {make(3, "abc", std::string("u\tp", 4)), true},
        {make(3, "abc", "u\tp"), false},                   // no terminator
        {make(300, "abc", std::string("u\tp", 4)), false}, // blob beyond the data
        {make(0, "", std::string("u\tp", 4)), false},
        {make(3, "abc", std::string("\tp", 3)), false}, // no user
        {make(3, "abc", std::string("up", 3)), false},  // no tab
    };
    for (const Case& c : cases)
    {
        LoginCall call;
        EXPECT_EQ(ParseLoginCall(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), call),
                  c.ok);
        if (c.ok)
        {
            EXPECT_EQ(call.clientBlob, "abc");
            EXPECT_EQ(call.user, "u");
            EXPECT_EQ(call.password, "p");
        }
    }
}

// The program: makes the account once, keeps the password only in the
// player's settings file, ends when its parent's pipe closes.
TEST(Program, AddsTheAccountOnceAndEndsWithItsParentsPipe)
{
    char dir[] = "/tmp/tgsXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string accounts = std::string(dir) + "/accounts.txt",
                      settings = std::string(dir) + "/player.ini";
    // Starts the program, reads its output for as long as firstLine does not begin with "port ",
    // then closes the watched pipe. The child may already be ending when the pid is returned, and
    // the caller has to wait for it.
    auto run = [&](std::string& firstLine) -> pid_t
    {
        int out[2], watch[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(watch), 0);
        const pid_t pid = fork();
        if (pid == 0)
        {
            dup2(out[1], 1);
            close(out[0]);
            // The child must not keep the writing end: while a copy is open anywhere, the read end
            // sees no end of file and the program would not notice its parent going.
            close(watch[1]);
            const std::string fd = std::to_string(watch[0]);
            execl(TESTGAMESERVER, TESTGAMESERVER, "--accounts", accounts.c_str(), "--add-account", "player",
                  "--settings", settings.c_str(), "--watch-fd", fd.c_str(), nullptr);
            // Reached if execl fails. _exit skips the exit handlers and buffers the forked copy
            // took over from the test; 127 then fails the status check.
            _exit(127);
        }
        // With this copy closed, a child that dies makes the read below return 0 instead of
        // blocking.
        close(out[1]);
        close(watch[0]);
        // The line "port ..." (the libraries' traces may come first).
        for (int lines = 0; lines < 20 && firstLine.rfind("port ", 0) != 0; ++lines)
        {
            char buf[256] = {};
            size_t n = 0;
            // One byte at a time, so nothing of the next line is swallowed, and at most 255 to a
            // line.
            while (n < sizeof buf - 1 && read(out[0], buf + n, 1) == 1 && buf[n] != '\n')
                ++n;
            firstLine.assign(buf, n);
            if (n == 0)
                break;
        }
        close(out[0]);
        // Closing our end of the watched pipe is the parent going away.
        close(watch[1]);
        return pid;
    };
    std::string line;
    const pid_t pid = run(line);
    EXPECT_EQ(line.rfind("port ", 0), 0u) << line;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    struct stat st
    {
    };
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(settings);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const size_t at = s.find("password=");
    ASSERT_NE(at, std::string::npos);
    // at + 9 skips "password=", and 9 is taken off the length again, so the value runs to the end
    // of its line.
    const std::string pw = s.substr(at + 9, s.find('\n', at) - at - 9);
    EXPECT_EQ(pw.size(), 20u);
    Accounts a;
    ASSERT_TRUE(a.Load(accounts));
    EXPECT_TRUE(a.Check("player", pw));

    // A second start keeps the account and the password.
    const pid_t second = run(line);
    ASSERT_EQ(waitpid(second, &status, 0), second);
    std::ifstream again(settings);
    std::stringstream text2;
    text2 << again.rdbuf();
    // Compared up to "[server]" alone; what follows that heading is left out.
    EXPECT_EQ(text2.str().substr(0, text2.str().find("[server]")), s.substr(0, s.find("[server]")));
    unlink(accounts.c_str());
    unlink(settings.c_str());
    rmdir(dir);
}
} // namespace

TEST(StateMachineSide, OrdersAreLittleEndianAndReportsAreReadByTheirExactLength)
{
    // The number goes low byte first, then the text and its zero. The escape \x01 is followed by
    // R, no hex digit, and so ends there.
    EXPECT_EQ(testserver::fsm::AIEvent(0x01020304, "Run"), std::string("\x04\x03\x02\x01Run\0", 8));
    EXPECT_EQ(testserver::fsm::FaceTo(-56), std::string("-56\0", 4));
    EXPECT_EQ(testserver::fsm::TriggerTime(1, 2, 3, 4).size(), 16u);
    EXPECT_EQ(testserver::fsm::Short(testserver::fsm::CreateEff(1, 2), 7).size(), 7u);

    struct Half
    {
        uint16_t bits;
        float value;
    };
    // 0x3C00 is 1, 0xC000 has the sign bit, 0x0001 is the smallest subnormal, 2^-24, 0x7BFF the
    // largest finite value and 0x7C00 infinity. 0x55A0 has exponent 21 - 15 = 6 and fraction
    // 416/1024: 64 * 1.40625 = 90.
    for (const Half& h :
         {Half{0x3C00, 1.0f}, Half{0xC000, -2.0f}, Half{0x0001, 5.9604645e-8f}, Half{0x7BFF, 65504.0f},
          Half{0x7C00, std::numeric_limits<float>::infinity()}, Half{0x55A0, 90.0f}})
        EXPECT_EQ(testserver::fsm::HalfToFloat(h.bits), h.value) << h.bits;

    // Six little-endian fields of 2 bytes: 34 12 is sequence 0x1234, 05 00 index 5, then the half
    // floats 1, -2, 0 and 90.
    const std::string player("\x34\x12\x05\x00\x00\x3C\x00\xC0\x00\x00\xA0\x55", 12);
    auto r = testserver::fsm::ReadSyncRecord(player);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sequence, 0x1234);
    EXPECT_EQ(r->index, 5);
    EXPECT_EQ(r->x, 1.0f);
    EXPECT_EQ(r->y, -2.0f);
    EXPECT_EQ(r->yaw, 90.0f);
    EXPECT_FALSE(r->npc);
    // The length tells the kinds apart: 12 bytes are a player, 16 with two more half floats an
    // NPC. 0x3800 is 0.5. One byte less or more than 12 is refused.
    auto npc = testserver::fsm::ReadSyncRecord(player + std::string("\x00\x38\x00\x3C", 4));
    ASSERT_TRUE(npc);
    EXPECT_TRUE(npc->npc);
    EXPECT_EQ(npc->factor1, 0.5f);
    EXPECT_EQ(npc->factor2, 1.0f);
    EXPECT_FALSE(testserver::fsm::ReadSyncRecord(player.substr(0, 11)));
    EXPECT_FALSE(testserver::fsm::ReadSyncRecord(player + "x"));

    // 2 bytes of signed index, FE FF being -2, then key and group in 4 each: 10 bytes, and 9 are
    // refused.
    auto skill =
        testserver::fsm::ReadSkillReport(std::string("\xFE\xFF\x44\x33\x22\x11\x07\x00\x00\x00", 10));
    ASSERT_TRUE(skill);
    EXPECT_EQ(skill->index, -2);
    EXPECT_EQ(skill->key, 0x11223344);
    EXPECT_EQ(skill->group, 7);
    EXPECT_FALSE(testserver::fsm::ReadSkillReport(std::string(9, '\0')));
}
