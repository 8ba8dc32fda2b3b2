// The chat connection against a small chat server of our own on loopback:
// the key handshake, the enciphered login, received stanzas, the immediate
// reconnect with an automatic second login, and the acceptance of blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "qfxmodule.h"
#include "chatserver.h"
#include "streamencrypt.h"
#include "tikoconnect.h"
#include "winmsgbox.h"
#include "xlumo.h"
#include "xmpp/xmppnode.h"
#include "tikotext.h"
#include "xmpp/xmppuser.h"

XLUMO_DEFINE_GETTER()

namespace
{
const std::string kKey = "k3yOfTheChatServer-0123456789abcdefghijklmnop"; // 45 bytes, none reserved

using chattest::ChatServer;
using chattest::ServerConn;

struct Handlers : TikoXmppCommunicateInterface
{
    std::vector<XmppMsgParam> messages;
    std::vector<XmppNewFriendParam> others;
    void DisposeXmppFriendsPart(XmppFriendsParam&) override {}
    void DisposeXmppMessagePart(XmppMsgParam& p) override { messages.push_back(p); }
    void DisposeXmppResultPart(XmppIqParam&) override {}
    void DisposeXmppFriendListPart(XmppFriendListParam&) override {}
    void DisposeXmppNewFriendPart(XmppNewFriendParam& p) override { others.push_back(p); }
    void QuitToLogin(int32_t) override {}
};

// A server listening on an ephemeral loopback port, and a client wired as
// the friend system wires it.
struct Fixture
{
    xlumoctr* ctr = xlumoctr::getInstance();
    xref<ChatServer> server;
    ixlumoslot* slot = nullptr;
    Handlers handlers;
    CXmppUserClient user;
    TikoConnectNotice* notice = new TikoConnectNotice;

    Fixture()
    {
        server = new ChatServer(*ctr, kKey);
        slot = ctr->listen("udp://127.0.0.1:0", server);
        user.SetCommunicate(&handlers);
        notice->SetXmppUser(&user);
        notice->SetJidAndNkName("me@chat", "Nick");
        user.SetConnectPart(notice);
    }
    ~Fixture()
    {
        delete notice;
        if (slot)
            slot->close(); // drops the reference the slot holds for itself
        server = nullptr;
        ctr->pump();
    }
    std::string address() const { return "udp://127.0.0.1:" + std::to_string(slot->getPort()); }

    // Pumps until done holds; false after ten seconds.
    bool pumpUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            ctr->pump();
            if (done())
                return true;
            ctr->wait(1);
        }
        return done();
    }
    ServerConn* conn(size_t i) { return server->conns.size() > i ? server->conns[i].get() : nullptr; }
    bool received(size_t i, size_t n) { return conn(i) && conn(i)->blocks.size() >= n; }
};

const std::string kLogin = "<iq id='1' type='get'><query xmlns='jabber:iq:auth'><username>me@chat</username>"
                           "<nkname>Nick</nkname></query></iq>";
} // namespace

TEST(ChatConnect, LoginFromTheIniFileIsSentEncipheredOnceTheKeyArrives)
{
    Fixture f;
    ASSERT_NE(f.slot, nullptr);
    // The file is read from beside the program, whatever the current folder;
    // one that is there already is put back afterwards.
    const std::filesystem::path ini = std::filesystem::path(qfxGetProgramPath()).parent_path() / "DB.ini";
    const std::filesystem::path away = std::filesystem::temp_directory_path() / ("tikochat-" + std::to_string(::getpid()) + ".ini");
    struct Restore
    {
        std::filesystem::path ini, away;
        bool kept = false;
        ~Restore()
        {
            std::error_code ec;
            std::filesystem::remove(ini, ec);
            if (kept)
                std::filesystem::rename(away, ini, ec);
        }
    } restore{ini, away, std::filesystem::exists(ini)};
    if (restore.kept)
        std::filesystem::copy_file(ini, away, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(ini) << "[GSIp]\r\nFirSvIp=" << f.address() << "\r\n";
    const auto dir = std::filesystem::temp_directory_path() / ("tikochat-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    EXPECT_EQ(f.notice->SendToSelf("<x/>", 4), kTikoRefused); // no key yet
    std::string address;
    testing::internal::CaptureStderr();
    f.notice->Login(address);
    std::filesystem::current_path(here);
    EXPECT_EQ(address, f.address());
    EXPECT_EQ(f.notice->GetHost(), "127.0.0.1");
    EXPECT_EQ(f.notice->GetPort(), f.slot->getPort());
    EXPECT_FALSE(f.notice->IsConnect());

    const bool loggedIn = f.pumpUntil([&] { return f.received(0, 1); });
    const std::string traces = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loggedIn);
    // The received key block is traced, the key itself is not.
    EXPECT_NE(traces.find("<stream:key>***</stream:key>"), std::string::npos);
    EXPECT_EQ(traces.find(kKey), std::string::npos);
    EXPECT_TRUE(f.notice->IsConnect());
    EXPECT_EQ(f.conn(0)->blocks[0], kLogin);
    EXPECT_NE(f.conn(0)->wire[0], kLogin); // it travelled enciphered
    EXPECT_EQ(f.conn(0)->wire[0].size(), kLogin.size());

    // A chat message from the server reaches the handler.
    f.conn(0)->send("<message from='a' sendername='A'><body>hi</body></message>");
    ASSERT_TRUE(f.pumpUntil([&] { return f.handlers.messages.size() == 1; }));
    EXPECT_EQ(f.handlers.messages[0].body, "hi");

    // Login again with a connection in place only sends the login again.
    std::string other = "udp://127.0.0.1:1";
    f.notice->Login(other);
    ASSERT_TRUE(f.pumpUntil([&] { return f.received(0, 2); }));
    EXPECT_EQ(f.conn(0)->blocks[1].substr(0, 9), "<iq id='2");
    EXPECT_EQ(f.notice->GetPort(), f.slot->getPort());
    EXPECT_EQ(f.server->conns.size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST(ChatConnect, AClosedConnectionReconnectsAtOnceAndLogsInAgain)
{
    Fixture f;
    ASSERT_NE(f.slot, nullptr);
    std::string address = "game/" + f.address();
    f.notice->Login(address);
    ASSERT_TRUE(f.pumpUntil([&] { return f.received(0, 1); }));
    EXPECT_EQ(f.conn(0)->blocks[0], kLogin);

    // The server ends the connection; the next one gets its key only when
    // the test says so.
    f.server->autoKey = false;
    f.server->plugs[0]->close(15);
    ASSERT_TRUE(f.pumpUntil([&] { return f.server->conns.size() == 2; }));
    EXPECT_FALSE(f.notice->IsConnect());
    EXPECT_EQ(f.notice->SendToSelf("<x/>", 4), kTikoRefused);
    f.conn(1)->sendKey();
    ASSERT_TRUE(f.pumpUntil([&] { return f.received(1, 1); }));
    EXPECT_TRUE(f.notice->IsConnect());
    // The second login carries the next id of the same user object.
    EXPECT_EQ(f.conn(1)->blocks[0].substr(0, 9), "<iq id='2");
}

TEST(ChatConnect, UidLoginSendsTheUidAloneAndMinusOneSendsNothing)
{
    {
        Fixture f;
        f.notice->SetJidAndNkName("", "");
        f.notice->LoginU(f.address().c_str(), 77);
        ASSERT_TRUE(f.pumpUntil([&] { return f.received(0, 1); }));
        EXPECT_EQ(f.conn(0)->blocks[0], "<iquid>77</iquid>");
    }
    {
        Fixture f;
        f.notice->SetJidAndNkName("", "");
        f.notice->LoginU(f.address().c_str(), -1);
        ASSERT_TRUE(f.pumpUntil([&] { return f.notice->IsConnect(); }));
        // The first thing the server sees is what we send now.
        EXPECT_EQ(f.notice->SendToSelf("<probe/>", 8), 0);
        EXPECT_EQ(f.notice->SendToSelf("<probe/>", 0), 0);
        ASSERT_TRUE(f.pumpUntil([&] { return f.received(0, 1); }));
        EXPECT_EQ(f.conn(0)->blocks[0], "<probe/>");
        EXPECT_EQ(f.notice->SendToSelf(nullptr, 3), kTikoRefused);
    }
}

TEST(ChatConnect, TheAddressIsCutBehindItsLastSlashAndItsLastColon)
{
    struct Case
    {
        const char* address;
        const char* host;
        int32_t port;
    } cases[] = {
        {"127.0.0.1:5222", "127.0.0.1", 5222},
        {"a/b//127.0.0.1:6000x", "127.0.0.1", 6000},
        {"udp://127.0.0.1:", "127.0.0.1", 0},
    };
    for (const Case& c : cases)
    {
        TikoConnectNotice notice;
        notice.LoginU(c.address, 5);
        EXPECT_EQ(notice.GetHost(), c.host) << c.address;
        EXPECT_EQ(notice.GetPort(), c.port) << c.address;
        EXPECT_NE(notice.GetConnect(), nullptr);
    }
    TikoConnectNotice none;
    none.LoginU(nullptr, 5);
    EXPECT_EQ(none.GetConnect(), nullptr);
}

TEST(ChatConnect, SetJidAndNkNameNeedsBoth)
{
    CXmppUserClient user; // outlives the notice, as the friend system keeps them
    TikoConnectNotice notice;
    notice.SetXmppUser(&user);
    notice.SetJidAndNkName("a", nullptr);
    notice.SetJidAndNkName(nullptr, "b");
    // Neither stored: a key with login enabled sends no auth iq.
    std::string address = "127.0.0.1:9";
    notice.Login(address);
    EXPECT_EQ(user.GetJid(), "");
    notice.SetKey(nullptr, 0); // no key, but the connection counts as ready
    EXPECT_TRUE(notice.IsConnect());
    EXPECT_EQ(user.GetNextMessageId(), 1);
    EXPECT_EQ(user.GetJid(), "");
}

TEST(ChatConnect, ABlockIsAcceptedOnlyWhenItEndsWithAWholeElement)
{
    struct Listener : TikoConnectCommunicateInterface
    {
        std::vector<std::string> blocks;
        void OnClose() override {}
        void OnConnected() override {}
        uint32_t OnRecv(const char* data, uint32_t length) override
        {
            blocks.emplace_back(data, length);
            EXPECT_EQ(data[length], '\0');
            return length;
        }
    } listener;
    xref<TikoConnect> connect(new TikoConnect);
    connect->SetNotice(&listener);
    std::string partial = "<a/><b>";
    std::string whole = "<a/><b>t</b>";
    std::string trailing = "<a/>\n";
    EXPECT_EQ(connect->onRead(partial.data(), partial.size()), partial.size());
    EXPECT_EQ(connect->onRead(trailing.data(), trailing.size()), trailing.size());
    EXPECT_EQ(connect->onRead(whole.data(), whole.size()), whole.size());
    EXPECT_EQ(connect->onRead(whole.data(), 0), 0u);
    std::string huge = "<a>" + std::string(TikoConnect::kMaxBlock, 'x') + "</a>";
    EXPECT_EQ(connect->onRead(huge.data(), huge.size()), huge.size());
    EXPECT_EQ(listener.blocks, (std::vector<std::string>{whole}));
    connect->SetNotice(nullptr);
    EXPECT_EQ(connect->onRead(whole.data(), whole.size()), 0u);
}

TEST(ChatConnect, AMissingServerAddressShowsTheBox)
{
    std::vector<std::string> boxes;
    platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& call)
        {
            boxes.push_back(std::string(call.text) + "|" + std::string(call.caption));
            return IDOK;
        });
    TikoConnectNotice::SetIniPathResolver([](const char*) { return std::string("/nonexistent/DB.ini"); });
    TikoConnectNotice notice;
    std::string address; // and none in the file: the box, then an attempt on the local host
    notice.Login(address);
    EXPECT_EQ(address, "");
    EXPECT_EQ(notice.GetHost(), "");
    EXPECT_EQ(notice.GetPort(), 0);
    TikoConnectNotice::SetIniPathResolver(nullptr);
    platform_win::SetMessageBoxHook({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "can not find firip!|错误");
}

TEST(ChatConnect, TheStreamKeyIsKeptOutOfTheTraceWhateverItsTagLooksLike)
{
    // Every block holds an element the parser reads as "stream:key", whose
    // text is the key that gets installed; none may show it in the trace.
    const char* const blocks[] = {
        "<stream:key>SECRETKEY</stream:key>",
        "<stream:key id='1'>SECRETKEY</stream:key>",
        "<stream:key\n>SECRETKEY</stream:key>",
        "<a/><stream:key x=\"'>\">SECRETKEY</stream:key >",
        "<stream:key>SECRETKEY</stream:kex><b/>",
    };
    for (const char* text : blocks)
    {
        SCOPED_TRACE(text);
        std::string block = text;
        CXmppNode root;
        ASSERT_EQ(ParseXmppBlock(root, block.data(), static_cast<uint32_t>(block.size())),
                  static_cast<int32_t>(block.size()));
        CXmppNode* key = root.FindChild("stream:key");
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(key->GetText(), "SECRETKEY");

        xref<TikoConnect> connect(new TikoConnect);
        testing::internal::CaptureStderr();
        EXPECT_EQ(connect->onRead(block.data(), block.size()), 0u);
        const std::string traces = testing::internal::GetCapturedStderr();
        EXPECT_NE(traces.find("xmpp_tiko::B#"), std::string::npos);
        EXPECT_EQ(traces.find("SECRETKEY"), std::string::npos) << traces;
    }
}

TEST(ChatConnect, QuotesMarkupAndAmpersandsInEveryTextOfAChatStanzaComeBackAsTheyWere)
{
    Fixture f;
    ASSERT_NE(f.slot, nullptr);
    std::string address = "game/" + f.address();
    f.notice->Login(address);
    ASSERT_TRUE(f.pumpUntil([&] { return f.received(0, 1); }));

    // Each text could end its attribute, add one, or open an element.
    const std::string hostile = "a'b\"c<d&e>f' x='1";
    const std::string sendername = "name" + hostile;
    const std::string from = "from" + hostile;
    const std::string color = "color" + hostile;
    const std::string pg = "pg" + hostile + "</pg><present/>";
    const std::string extra = "extra" + hostile + "<requestitem/>";
    f.user.SendChatMessage("you", sendername.c_str(), "body", 0, 0, color.c_str(), from.c_str(), pg.c_str(),
                           extra.c_str());
    ASSERT_TRUE(f.pumpUntil([&] { return f.received(0, 2); }));
    const std::string stanza = f.conn(0)->blocks[1];

    // The server reads one message with its own attributes and the body and
    // pg children only.
    CXmppNode root;
    ASSERT_EQ(ParseXmppBlock(root, stanza.data(), static_cast<uint32_t>(stanza.size())),
              static_cast<int32_t>(stanza.size()))
        << stanza;
    ASSERT_EQ(root.children.size(), 1u) << stanza;
    CXmppNode& message = root.children.front();
    std::vector<std::string> attributes, elements;
    for (const auto& [name, value] : message.attrs)
        attributes.push_back(name);
    for (const CXmppNode& child : message.children)
        if (child.type != CXmppNode::kText)
            elements.push_back(child.name);
    EXPECT_EQ(attributes,
              (std::vector<std::string>{"color", "commtype", "from", "id", "sendername", "to", "xml:lang"}));
    EXPECT_EQ(elements, (std::vector<std::string>{"body", "pg"}));

    // Relayed back, the client reads every text as it was sent.
    f.conn(0)->send(stanza);
    ASSERT_TRUE(f.pumpUntil([&] { return f.handlers.messages.size() == 1; }));
    const XmppMsgParam& m = f.handlers.messages[0];
    EXPECT_EQ(m.sendername, sendername);
    EXPECT_EQ(m.from, from);
    EXPECT_EQ(m.color, color);
    EXPECT_EQ(m.pg, pg);
    EXPECT_EQ(m.body, "body");
    EXPECT_EQ(m.kind, ""); // no marker came out of a text
    std::string text;
    for (const CXmppNode& child : message.children)
        if (child.type == CXmppNode::kText)
            text += child.name;
    UnEncodeInPlace(text);
    EXPECT_EQ(text, extra);
}
