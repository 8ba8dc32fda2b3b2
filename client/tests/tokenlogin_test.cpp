// The token login, the domain connection and the game connection through
// the runtime: gml creates the connections and handles their events, the
// loopback test game server answers. The one-time-password module and its
// token are process-wide: each test starts without the token of the last.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "cryptoapi.h"
#include "cryptohotp.h"
#include "gamestatic/gamestatic.h"
#include "login/clientauth.h"
#include "login/gamesocket.h"
#include "loopbacktree.h"
#include "testgameserver.h"
#include "xlumoimp.h"
#include "xp2pctr.h"

namespace
{
using testserver::Received;
using testserver::TestGameServer;

// Fixture for the token tests. SetUp drops any leftover token and starts a server that knows one
// account, player with id 42. Tests then create connections in gml, run frames until an event
// counter changes, and compare the client's state with what the server recorded.
class TokenLogin : public loopbacktree::LoopbackTree
{
protected:
    void SetUp() override
    {
        // The base class goes first because windowA and room, used below and in make(), are
        // inherited from it.
        LoopbackTree::SetUp();
        CTokenIo::SetAcceptedServerKeys("");
        // The shared module outlives a test. With an old token in it, a new connection would have
        // to prove that token instead of being let through at once.
        if (ClientAuthControl* shared = GetClientAuthControl(0))
            shared->DropTokenForTest();
        password = testserver::RandomPassword();
        startServer();
        server->AddAccount("player", 42, password);
        ASSERT_TRUE(server->Start());
        // The window's screens and the tip manager record what they were asked.
        windowA->lml("var toLogin = 0; var toSelect = 0;\n"
                     "void GameToLogin() { toLogin = toLogin + 1; }\n"
                     "void GameToSelectRole() { toSelect = toSelect + 1; }\n");
        tips = new Item();
        tips->setName("UITipManager");
        tips->setParent(windowA.get(), nullptr);
        tips->lml("var last = 0; var count = 0;\nvoid ShowTipFromId(c) { last = c; count = count + 1; }\n");
    }
    void TearDown() override
    {
        // Connections are deleted while the tree still exists, and the references are let go
        // before the base class takes the tree down. Either pointer is null when a test made no
        // such connection.
        for (Item* c : {login.get(), game.get()})
            if (c)
                c->del();
        login = nullptr;
        game = nullptr;
        tips = nullptr;
        LoopbackTree::TearDown();
        // The accepted key list is static, so a list set by one test has to be taken back here or
        // it would reach later tests.
        CTokenIo::SetAcceptedServerKeys(nullptr);
    }

    // A connection of the class made by gml in the room, with its events
    // counted in its own variables.
    CTokenIo* make(const char* cls, const char* var)
    {
        room->lml((std::string(var) + " = new " + cls +
                   " { var ok = 0; var msg = 0; var last = 0; var lost = 0; var domainErr = 0;\n"
                   "  void OnTokenOk() { ok = ok + 1; }\n"
                   "  void OnTokenMsg(c) { msg = msg + 1; last = c; }\n"
                   "  void OnDisConnected() { lost = lost + 1; }\n"
                   "  void DomainErr() { domainErr = domainErr + 1; } };")
                      .c_str());
        // The result is null when the variable holds no object or one that is not a CTokenIo, so
        // callers can assert on it.
        return dynamic_cast<CTokenIo*>(room->getObjectOfValue(var));
    }
    // Runs code in the scope of the object, so a bare name such as "ok" reads its variable and
    // "IsIoReady()" calls its method. No value becomes -999, which no test expects, so a misspelt
    // name fails the comparison.
    long num(Item* on, const std::string& code)
    {
        script::VREF v = on->lml(code.c_str());
        return v ? v->to_long() : -999;
    }
    // A variable of the window, or of its tip manager ("tips.name").
    long windowVar(const std::string& name)
    {
        // "toLogin" is read from the window itself. "tips.last" loses its first five characters
        // and is read as last from the tip manager.
        script::ScrivoObject* on = windowA.get();
        std::string var = name;
        if (name.rfind("tips.", 0) == 0)
        {
            on = tips.get();
            var = name.substr(5);
        }
        script::VREF v = on ? script::VREF(on->getVar(var.c_str())) : script::VREF();
        return v ? v->to_long() : -999;
    }
    // Functions are counted under their names where the server knows them. The tests look for
    // other calls as "#" followed by the hash of the name in unsigned decimal.
    bool received(const std::string& function) { return server->CountOf(function) > 0; }
    // Logs in on a DomainIo named login: the token lands in the module.
    void logIn()
    {
        // The order matters: the connection has to be let through (ok is 1) before DES_TOO sends
        // account and password, parted by a tab. IsIoReady() turns 1 only once the token has
        // arrived. A failed ASSERT leaves just this helper, and the calling test runs on.
        login = make("DomainIo", "login");
        ASSERT_NE(login.get(), nullptr);
        login->lml(("open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(until([&] { return num(login.get(), "ok") == 1; }));
        login->lml(("DES_TOO(\"LoginReq\", \"player\t" + password + "\");").c_str());
        ASSERT_TRUE(until([&] { return num(login.get(), "IsIoReady()") == 1; }));
    }

    // Drawn anew for each test, and used both for the server's account and in the login text.
    std::string password;
    script::VREFT<Item> tips;
    script::VREFT<CTokenIo> login, game;
};

TEST_F(TokenLogin, AFreshProcessLogsInThenProvesTheTokenWithAOneTimeCode)
{
    login = make("DomainIo", "login");
    ASSERT_NE(login.get(), nullptr);
    login->lml(("open(\"" + address() + "\");").c_str());
    // No token yet: the connection is let through at once, but not ready.
    ASSERT_TRUE(until([&] { return num(login.get(), "ok") == 1; }));
    EXPECT_EQ(num(login.get(), "IsIoReady()"), 0);
    // Without a token the call is refused on the client and reported through OnTokenMsg with
    // -1104.
    login->lml("too(\"Hello\", \"x\");");
    EXPECT_EQ(num(login.get(), "last"), -1104);
    // Ten frames give a call that was sent after all the time to arrive, so that its absence on
    // the server means something.
    frames(10);
    EXPECT_FALSE(received("#" + std::to_string(static_cast<uint32_t>(System::hascord("Hello", -1)))));

    login->lml(("DES_TOO(\"LoginReq\", \"player\t" + password + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "IsIoReady()") == 1; }));
    EXPECT_EQ(num(login.get(), "ok"), 1);  // the token's arrival raises nothing
    EXPECT_EQ(num(login.get(), "msg"), 1); // only the refused call's report
    ASSERT_TRUE(received("_GetKey"));
    ASSERT_TRUE(last("LoginReq"));
    EXPECT_EQ(last("LoginReq")->data.size(), 256u); // 4 + 148 + 28 plain bytes: two blocks
    ClientAuthControl* module = GetClientAuthControl(0);
    ASSERT_NE(module->GetToken(), nullptr);
    const std::string token = module->GetToken();
    EXPECT_EQ(token.size(), 40u);
    // Read before the game connection opens, because the one-time code checked below is made from
    // this value and not from the advanced one.
    const uint64_t counter = module->GetCounter();
    ASSERT_TRUE(server->TokenOf(42));
    EXPECT_EQ(server->TokenOf(42)->counter, counter);

    // The game connection proves the token.
    game = make("CGameSocket", "game");
    ASSERT_NE(game.get(), nullptr);
    // The id is set before opening, since the check carries it and is not sent without one.
    game->lml("SETID = 42;");
    game->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(game.get(), "ok") == 1; }));
    EXPECT_EQ(num(game.get(), "IsIoReady()"), 1);
    // One accepted check moves the counter by one on both sides. If only one side moved, the next
    // code would not match.
    EXPECT_EQ(module->GetCounter(), counter + 1);
    EXPECT_EQ(server->TokenOf(42)->counter, counter + 1);
    const auto check = last("_Check");
    ASSERT_TRUE(check);
    // The record is 40 bytes of token, one zero byte, 4 bytes of code and 8 bytes of user id: 40 +
    // 1 + 4 + 8 = 53.
    ASSERT_EQ(check->data.size(), 53u);
    EXPECT_EQ(check->data.substr(0, 40), token);
    EXPECT_EQ(check->data[40], '\0');
    // The expected code is computed here independently, from the same token, the old counter and
    // six digits. CRYPT_VERIFYCONTEXT asks for a provider without a stored key container, so the
    // test needs no keys on the machine.
    HCRYPTPROV p = 0;
    ASSERT_TRUE(CryptAcquireContextA(&p, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    uint32_t code = 0;
    ASSERT_TRUE(
        platform_crypto::Hotp(p, reinterpret_cast<const uint8_t*>(token.data()), 40, counter, 6, code));
    CryptReleaseContext(p, 0);
    // The code travels as a number with its lowest byte first, not as digits: 123456 would be 40
    // E2 01 00.
    const std::string codeBytes = {static_cast<char>(code), static_cast<char>(code >> 8),
                                   static_cast<char>(code >> 16), static_cast<char>(code >> 24)};
    EXPECT_EQ(check->data.substr(41, 4), codeBytes);
    // 42 is 0x2a, widened to eight bytes. The explicit length is needed because the literal
    // contains zero bytes and would otherwise end after the first character.
    EXPECT_EQ(check->data.substr(45), std::string("\x2a\0\0\0\0\0\0\0", 8));
    // Verified: the script's calls go out now.
    game->lml("too(\"Hello\", \"x\");");
    EXPECT_TRUE(until(
        [&] {
            return server->CountOf("#" +
                                   std::to_string(static_cast<uint32_t>(System::hascord("Hello", -1)))) == 1;
        }));
}

// A refusal by the server comes through the same OnTokenMsg event as the client's own errors. No
// token is stored, so the connection stays open to calls but not ready.
TEST_F(TokenLogin, AWrongPasswordReportsTheServersCode)
{
    login = make("DomainIo", "login");
    login->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "ok") == 1; }));
    login->lml("DES_TOO(\"LoginReq\", \"player\twrong\");");
    ASSERT_TRUE(until([&] { return num(login.get(), "msg") == 1; }));
    EXPECT_EQ(num(login.get(), "last"), testserver::kBadAccount);
    EXPECT_EQ(num(login.get(), "IsIoReady()"), 0);
}

TEST_F(TokenLogin, WithoutAUserIdTheCheckWaits)
{
    // The login leaves a token in the shared module, so the game connection has something to prove
    // and is not let through at once.
    logIn();
    game = make("CGameSocket", "game");
    game->lml(("open(\"" + address() + "\");").c_str());
    // Waiting for the connection itself shows that the missing check is due to the missing id and
    // not to a link that never came up.
    ASSERT_TRUE(until([&] { return game->isConnected(); }));
    frames(30);
    EXPECT_FALSE(received("_Check"));
    EXPECT_EQ(num(game.get(), "ok"), 0);
    EXPECT_EQ(num(game.get(), "msg"), 0);
}

TEST_F(TokenLogin, LoginTextsUpTo784BytesGoOut)
{
    // The text shares its message with 4 + 148 other bytes. 784 + 152 = 936 fills eight blocks of
    // 117 plain bytes exactly, 128 less the 11 of PKCS#1 padding. 785 would need a ninth and gives
    // -1113. From 872, where the sum reaches 1024, the code is -1111.
    struct Case
    {
        size_t bytes; // with the terminator
        int code;     // 0: sent
    } cases[] = {{784, 0}, {785, -1113}, {871, -1113}, {872, -1111}};
    login = make("DomainIo", "login");
    login->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "ok") == 1; }));
    for (const Case& c : cases)
    {
        // Both counters keep growing through the loop, so each case is measured against their
        // values just before its call.
        const size_t before = server->CountOf("LoginReq");
        const long msgs = num(login.get(), "msg");
        // Called directly from C++ with one letter fewer than the case says, since the terminator
        // is counted in its size.
        login->DES_TOO("LoginReq", std::string(c.bytes - 1, 'a').c_str());
        if (c.code == 0)
        {
            ASSERT_TRUE(until([&] { return server->CountOf("LoginReq") == before + 1; })) << c.bytes;
            // Eight encrypted blocks of 128 bytes.
            EXPECT_EQ(last("LoginReq")->data.size(), 1024u);
            // Not an account: the server's refusal comes back.
            ASSERT_TRUE(until([&] { return num(login.get(), "msg") == msgs + 1; }));
            EXPECT_EQ(num(login.get(), "last"), testserver::kBadLoginCall);
        }
        else
        {
            ASSERT_TRUE(until([&] { return num(login.get(), "msg") == msgs + 1; })) << c.bytes;
            EXPECT_EQ(num(login.get(), "last"), c.code) << c.bytes;
            frames(5);
            EXPECT_EQ(server->CountOf("LoginReq"), before) << c.bytes;
        }
    }
}

TEST_F(TokenLogin, PendingCallsOfThreeLettersOrFewerAreNeverSent)
{
    login = make("DomainIo", "login");
    login->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "ok") == 1; }));
    login->lml("DES_TOO(\"abc\");"); // one argument: nothing
    frames(10);
    EXPECT_FALSE(received("_GetKey"));
    // The first DES_TOO asks for the server's key and holds the call back until it comes. The
    // name's length matters only when the held call is due to go out.
    login->lml("DES_TOO(\"abc\", \"player\");");
    ASSERT_TRUE(until([&] { return received("_GetKey"); }));
    frames(30);
    // The key was taken (no report), the short name not sent.
    EXPECT_EQ(num(login.get(), "msg"), 0);
    // The server would list this unknown function under its hash, so searching for "abc" itself
    // would prove nothing.
    const uint32_t abc = static_cast<uint32_t>(System::hascord("abc", -1));
    EXPECT_EQ(server->CountOf("#" + std::to_string(abc)), 0u);
    EXPECT_EQ(num(login.get(), "IsIoReady()"), 0);
}

TEST_F(TokenLogin, AnOversizedTokenMessageIsRefusedUndecrypted)
{
    login = make("DomainIo", "login");
    login->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "ok") == 1; }));
    // 1024 bytes are turned down with -1114. The 128 bytes sent next pass the size limit and fail
    // later, with the different code -1115.
    server->Send(0, ".", "_SetToken", std::string(1024, 'z'));
    ASSERT_TRUE(until([&] { return num(login.get(), "msg") == 1; }));
    EXPECT_EQ(num(login.get(), "last"), -1114);
    server->Send(0, ".", "_SetToken", std::string(128, 'z'));
    ASSERT_TRUE(until([&] { return num(login.get(), "msg") == 2; }));
    EXPECT_EQ(num(login.get(), "last"), -1115);
    // An error message without its code raises nothing.
    server->Send(0, ".", "_TokenErrMsg", "ab");
    frames(20);
    EXPECT_EQ(num(login.get(), "msg"), 2);
    // Neither bad message may leave anything behind in the module.
    EXPECT_EQ(GetClientAuthControl(0)->GetToken(), nullptr);
}

TEST_F(TokenLogin, APinnedKeyListRefusesAnotherServersKey)
{
    // The fingerprint of a key that is not the server's.
    ClientAuthControl other;
    // A second module with its own new pair supplies a well-formed key whose fingerprint cannot be
    // expected to match the server's.
    ASSERT_TRUE(other.Init(1024, 6));
    BYTE blob[256];
    // Holds the buffer's size going in and the blob's real length coming out. Only that length is
    // fingerprinted.
    DWORD n = sizeof blob;
    ASSERT_TRUE(other.ExportPublicKey(blob, &n));
    std::string list;
    for (uint8_t b : ClientAuthControl::FingerprintOf(blob, n))
    {
        // Two hex digits and the terminator for each byte.
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        list += h;
    }
    CTokenIo::SetAcceptedServerKeys(list.c_str());
    login = make("DomainIo", "login");
    login->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "ok") == 1; }));
    login->lml(("DES_TOO(\"LoginReq\", \"player\t" + password + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "msg") == 1; }));
    // The key is rejected before the login is encrypted with it, so the account and password are
    // not sent, as the check after the frames confirms.
    EXPECT_EQ(num(login.get(), "last"), -1108);
    frames(10);
    EXPECT_FALSE(received("LoginReq"));

    // Listing the server's own key lets the login through.
    const std::string serverBlob = server->PublicKeyBlob();
    list.clear();
    for (uint8_t b : ClientAuthControl::FingerprintOf(reinterpret_cast<const BYTE*>(serverBlob.data()),
                                                      static_cast<DWORD>(serverBlob.size())))
    {
        char h[3];
        // Upper-case digits here, lower-case in the list above. As this list has to match, it also
        // shows that upper case is accepted.
        std::snprintf(h, sizeof h, "%02X", b);
        list += h;
    }
    CTokenIo::SetAcceptedServerKeys(list.c_str());
    // Sent on the same connection: a rejected key does not spoil it for another try.
    login->lml(("DES_TOO(\"LoginReq\", \"player\t" + password + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(login.get(), "IsIoReady()") == 1; }));
}

TEST_F(TokenLogin, NoConfirmationWithinTenSecondsSendsThePlayerBackToRoleSelection)
{
    logIn();
    // The hook holds back just the confirmation. The check still arrives, so the client is left
    // waiting with its deadline running.
    server->SetReplyHook([](const testserver::Reply& r) { return r.function != "_CheckOK"; });
    game = make("CGameSocket", "game");
    // Registering the socket as the current one lets the test see below that the timeout removes
    // it again.
    game->lml("SETID(42); ReRegThis();");
    EXPECT_EQ(CGameStatic::GetGameSocket(), game.get());
    game->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return received("_Check"); }));
    auto* socket = dynamic_cast<CGameSocket*>(game.get());
    // The deadline is positive while the client waits for the confirmation and -1 once it is
    // cleared.
    ASSERT_GT(socket->loginDeadline(), 0);
    // 9990 ms and six frames stay short of ten seconds, and the 20 ms that follow go past them.
    frameharness::FrameHarness::advance(9990);
    frames(6);
    EXPECT_EQ(windowVar("toSelect"), 0);
    frameharness::FrameHarness::advance(20);
    // The next update tick divisible by 3 notices.
    frames(3);
    EXPECT_EQ(windowVar("toSelect"), 1);
    EXPECT_EQ(windowVar("tips.last"), 11039);
    EXPECT_EQ(CGameStatic::GetGameSocket(), nullptr);
    EXPECT_EQ(CGameSocket::Current(), nullptr);
    EXPECT_EQ(socket->loginDeadline(), -1);
}

TEST_F(TokenLogin, ServerExitMessagesReachTheWindowAndTheTipManager)
{
    logIn();
    game = make("CGameSocket", "game");
    game->lml("SETID = 42;");
    game->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(game.get(), "ok") == 1; }));
    // Each message leads to one screen and one tip. "GoOut" brings its tip code as four bytes,
    // lowest first, so 07 00 00 00 is tip 7. The other two have fixed codes.
    struct Case
    {
        const char* message;
        std::string data;
        const char* screen;
        long tip;
    } cases[] = {
        {"GoOut", std::string("\x07\0\0\0", 4), "toLogin", 7},
        {"FullUCount", "", "toSelect", 121005},
        {"_DtLock", "", "toLogin", 11040},
    };
    for (const Case& c : cases)
    {
        // Two of the cases end at the login screen, so the counter is compared with its value
        // before the message.
        const long before = windowVar(c.screen);
        server->Send(0, ".", c.message, c.data);
        ASSERT_TRUE(until([&] { return windowVar(c.screen) == before + 1; })) << c.message;
        EXPECT_EQ(windowVar("tips.last"), c.tip) << c.message;
    }
    // A "GoOut" without its code does nothing.
    const long tips = windowVar("tips.count");
    server->Send(0, ".", "GoOut", "ab");
    frames(20);
    EXPECT_EQ(windowVar("tips.count"), tips);

    // A room name shorter than three characters sends nothing.
    server->Send(0, ".", "SetRoomName", std::string("ab", 3));
    // The short name is stored all the same. Waiting for it proves that the message was handled
    // before the test looks for a missing "TOSNEW".
    ASSERT_TRUE(until([&] { return dynamic_cast<CGameSocket*>(game.get())->roomName() == "ab"; }));
    frames(10);
    EXPECT_FALSE(received("TOSNEW"));

    server->Send(0, ".", "UserDestroyed", "");
    ASSERT_TRUE(until([&] { return num(game.get(), "lost") == 1; }));
}

TEST_F(TokenLogin, LosingTheConnectionClearsTheCurrentGameSocket)
{
    game = make("CGameSocket", "game");
    game->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return num(game.get(), "ok") == 1; }));
    // No token in this process: let through at once, the deadline cleared.
    EXPECT_EQ(dynamic_cast<CGameSocket*>(game.get())->loginDeadline(), -1);
    // Makes this the current socket, so that there is something for the loss of the connection to
    // clear.
    game->lml("ReRegThis();");
    EXPECT_EQ(CGameStatic::GetGameSocket(), game.get());
    server->Stop();
    game->lml("close();");
    ASSERT_TRUE(until([&] { return CGameStatic::GetGameSocket() == nullptr; }));
    EXPECT_EQ(CGameSocket::Current(), nullptr);
}

TEST_F(TokenLogin, EntryTriesWithoutTheControllerEndWithTip11058)
{
    game = make("CGameSocket", "game");
    auto* socket = dynamic_cast<CGameSocket*>(game.get());
    // Naming the room makes the first try at once. With no peer controller in the window it cannot
    // succeed, and the next one is scheduled.
    game->lml("SetGroupName(\"room7\");");
    EXPECT_EQ(socket->entryTries(), 1);
    const int64_t start = socket->nextEntryTry();
    EXPECT_GT(start, 0);
    for (int n = 1; n < 20; ++n)
    {
        // Each round steps one millisecond past the wait set by the round before: 1 ms for n = 1,
        // 101 ms for n = 2, 1801 ms for n = 19. Three frames follow so that one of them makes the
        // try.
        frameharness::FrameHarness::advance(static_cast<uint64_t>(n - 1) * 100 + 1);
        frames(3);
        // The 3 ms of slack cover the frames that may pass between the try and this reading.
        ASSERT_EQ(socket->entryTries(), n + 1) << n;
        // The next try waits n × 100 ms.
        EXPECT_GE(socket->nextEntryTry() - game->currentTimeMillis(), static_cast<int64_t>(n) * 100 - 3);
    }
    // Twenty tries have been made, but the player is sent back only when the last wait of 1900 ms
    // is over, which the 2000 ms below exceed.
    EXPECT_EQ(windowVar("toSelect"), 0);
    frameharness::FrameHarness::advance(2000);
    frames(3);
    EXPECT_EQ(windowVar("toSelect"), 1);
    EXPECT_EQ(windowVar("tips.last"), 11058);
}

TEST_F(TokenLogin, WithItsAddressesKnownTheGameConnectionEntersTheRoom)
{
    // A server that names the room after the check and answers the peer
    // controller's hello with the client's address.
    TestGameServer::Options options;
    options.roomName = "room7";
    options.roomDesks = 0;
    options.p2pPort = 0;
    // This server takes the place of the one from SetUp, so the account has to be added again
    // before it starts.
    startServer(options);
    server->AddAccount("player", 42, password);
    ASSERT_TRUE(server->Start());
    logIn();

    script::VREFT<xp2pctr> p2p(new xp2pctr());
    p2p->setName("xp2pctr");
    p2p->setParent(windowA.get(), nullptr);
    script::ARGS loginArgs;
    loginArgs.add(42L);
    loginArgs.add("127.0.0.1");
    loginArgs.add(static_cast<long>(server->P2pPort()));
    p2p->fun("login", loginArgs);
    // The public address has to be known before the game connection opens, because the entry
    // record is built from it. A port other than 0 shows that the hello was answered.
    ASSERT_TRUE(until([&] { return p2p->getPublicAddress().port != 0; }));

    game = make("CGameSocket", "game");
    game->lml("SETID = 42;");
    game->lml(("open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return server->LastGsInit().has_value(); }));
    const std::string record = *server->LastGsInit();
    // The record holds the user id in bytes 0 to 7, the public IP from 8, its port from 12 and the
    // local IP from 16.
    ASSERT_EQ(record.size(), 24u);
    EXPECT_EQ(record.substr(0, 8), std::string("\x2a\0\0\0\0\0\0\0", 8));
    const XLUMOIPADDRESS pub = p2p->getPublicAddress(), loc = p2p->getLocalAddress();
    EXPECT_EQ(record.substr(8, 4), std::string(reinterpret_cast<const char*>(pub.ip), 4));
    // The port is sent lowest byte first. Only the low 16 bits of the address's port field are
    // compared, as the field can hold more than the port.
    EXPECT_EQ(static_cast<uint8_t>(record[12]) | static_cast<uint8_t>(record[13]) << 8, pub.port & 0xFFFF);
    EXPECT_EQ(record.substr(16, 4), std::string(reinterpret_cast<const char*>(loc.ip), 4));
    EXPECT_EQ(CGameStatic::GetGameSocket(), game.get());
    const auto gs = last("TOSNEW");
    ASSERT_TRUE(gs);
    // The prefix up to the last comma is 29 characters, and the thirtieth byte is already the
    // record's first, 0x2a for user 42.
    EXPECT_EQ(gs->data.substr(0, 30), "room7,LmlGameSUser,?,_GSInit,\x2a");
    EXPECT_EQ(gs->data.size(), 29u + 24u);
    p2p->del();
}

TEST_F(TokenLogin, DomainAddressesByTable)
{
    struct Case
    {
        const char* address; // {port} stands for the server's port
        bool connects;
        bool domainErr;
    } cases[] = {
        {"tcp://127.0.0.1:{port}", true, false},
        {"tcp://localhost:{port}", true, false},
        {"localhost:{port}", false, true},
        {"tcp://no-such-host.invalid:{port}", false, true},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A variable of its own for each case, d0 to d3, keeps the event counters apart.
        const std::string var = "d" + std::to_string(n++);
        CTokenIo* io = make("DomainIo", var.c_str());
        ASSERT_NE(io, nullptr);
        std::string a = c.address;
        a.replace(a.find("{port}"), 6, std::to_string(server->Port()));
        const int connections = server->Connections();
        io->lml(("open(\"" + a + "\");").c_str());
        // Both ends have to agree: the client reports itself connected and the server has counted
        // exactly one more connection.
        if (c.connects)
            EXPECT_TRUE(until([&] { return io->isConnected() && server->Connections() == connections + 1; }))
                << a;
        else
        {
            frames(5);
            EXPECT_FALSE(io->isConnected()) << a;
        }
        EXPECT_EQ(num(io, "domainErr"), c.domainErr ? 1 : 0) << a;
        io->del();
    }
    // Calling open with no argument is a script error returned to the caller, not a bad address,
    // so DomainErr is not raised.
    CTokenIo* io = make("DomainIo", "bare");
    EXPECT_TRUE(io->fun(script::idOf("open"), script::Argument(), nullptr).isError());
    EXPECT_EQ(num(io, "domainErr"), 0);
    io->del();
}
} // namespace
