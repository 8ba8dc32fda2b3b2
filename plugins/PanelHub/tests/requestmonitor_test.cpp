// The request monitor end to end over a real connection on 127.0.0.1: a
// user request written into a request row by the UI controller leaves the
// client as the named network message of the monitor's parent and reaches
// the server's item of that name (tos) or the server's connection (too).
#include <string>

#include "panelhubtest.h"
#include "window.h"
#include "xio.h"
#include "xiotest.h"
#include "xlumoimp.h"

using namespace panelhubtest;
using itemtest::Ref;
using xiotest::Peer;
using xiotest::Target;

namespace
{
class RequestMonitorTest : public PanelTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!script::ScrivoObject::hasClass("XioPeer"))
            script::ScrivoObject::addClass("XioPeer", new Peer());
    }
    void SetUp() override
    {
        InitAllClass(nullptr);
        PanelTest::SetUp();
        XIo::setController(&ctr);
        srvRoom = room("srv");
        server = new Peer();
        server->setParent(srvRoom.get(), nullptr);
        server->open("tcps://127.0.0.1:0;class=XioPeer");
        ASSERT_TRUE(server->isConnected());
        cliRoom = room("cli");
        cli = new Peer();
        cli->setParent(cliRoom.get(), nullptr);
        cli->open(("tcp://127.0.0.1:" + std::to_string(server->getListenPort())).c_str());
        ASSERT_TRUE(pump([&] { return cli->connects == 1 && acceptedPeer() && acceptedPeer()->connects == 1; }));
        accepted = acceptedPeer();
        // The shop on the server, and the client's shop that sends through
        // its monitor; the sentinel marks the end of what was sent.
        receiver = target(server.get(), "shop");
        sender = target(cliRoom.get(), "shop");
        sentinelRx = target(server.get(), "sentinel");
        sentinel = target(cliRoom.get(), "sentinel");
        sender->lml("var m = new RequestMonitor;", "panelhub_request.gml");
        run("var ui = new UIController;");
    }
    void TearDown() override
    {
        accepted = nullptr;
        cli->del();
        server->del();
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        receiver = sender = sentinel = sentinelRx = nullptr;
        cli = server = nullptr;
        cliRoom = srvRoom = nullptr;
        PanelTest::TearDown();
        XIo::setController(nullptr);
    }
    Target* room(const char* name)
    {
        Target* r = new Target();
        r->setName(name);
        r->setGroup(1);
        r->setParent(windowA.get(), nullptr);
        return r;
    }
    Target* target(Item* parent, const char* name)
    {
        Target* t = new Target();
        t->setName(name);
        t->setParent(parent, nullptr);
        return t;
    }
    Peer* acceptedPeer()
    {
        for (int i = 0; server->getChild() && i < server->getChild()->size(); ++i)
            if (auto* p = dynamic_cast<Peer*>((*server)[i]); p && !p->isDestroyed())
                return p;
        return nullptr;
    }
    bool pump(const std::function<bool()>& done, int seconds = 10) { return xiotest::pumpUntil(ctr, done, seconds); }
    // Sends the sentinel and waits for it: everything sent before it has
    // arrived by then.
    void settle()
    {
        const size_t before = sentinelRx->got.size();
        sentinel->tos("end", "", -1, 0);
        ASSERT_TRUE(pump([&] { return sentinelRx->got.size() > before; }));
    }
    void request(const char* function, const char* params)
    {
        run(std::string("ui.UserRequest('panelhub.mdb', 'requests', '") + function + "', '" + params + "');");
    }
    script::ScrivoObject* monitor()
    {
        VREF m = sender->getVar("m");
        return static_cast<script::ScrivoObject*>(m.get());
    }
    // The data of the calls named function that reached the server's shop.
    std::vector<std::string> shopGot(const char* function)
    {
        std::vector<std::string> out;
        for (const xiotest::Got& g : receiver->got)
            if (g.id == System::hascord(function, -1))
                out.push_back(g.data);
        return out;
    }

    xlumo::Controller ctr;
    Ref<Target> srvRoom, cliRoom, receiver, sender, sentinel, sentinelRx;
    Ref<Peer> server, cli, accepted;
};

TEST_F(RequestMonitorTest, EachUserRequestSendsTheRowAsANamedMessage)
{
    sender->lml("m.SetNetMsgMethod(2); m.SetMonitorTable('panelhub.mdb', 'requests');", "set.gml");
    request("buy", "sword,2");
    request("buy", "sword,2");
    ASSERT_TRUE(pump([&] { return shopGot("buy").size() == 2; }));
    const std::string data = std::string("sword,2") + '\0';
    EXPECT_EQ(shopGot("buy"), (std::vector<std::string>{data, data}));
    const char* className = sender->getLmlClassName();
    EXPECT_EQ(traceCount(std::string("tos发出网络消息 函数名:buy,参数:sword,2,ClassName=") + (className ? className : "") +
                         "\n"),
              2u);
    EXPECT_EQ(traceCount("tos发出网络消息 函数名:buy,参数:sword,2\n"), 2u);
    // Empty parameters send the message without data.
    request("sell", "");
    ASSERT_TRUE(pump([&] { return shopGot("sell").size() == 1; }));
    EXPECT_EQ(shopGot("sell")[0], "");
}

TEST_F(RequestMonitorTest, MethodOneSendsToTheConnectionItself)
{
    // too sends through the item's own connection.
    sender->setIo(cli.get());
    sender->lml("m.SetNetMsgMethod(1); m.SetMonitorTable('panelhub.mdb', 'requests');", "set.gml");
    request("buy", "bow");
    const int id = System::hascord("buy", -1);
    auto arrived = [&]
    {
        for (const xiotest::Got& g : accepted->got)
            if (g.id == id && g.data == std::string("bow") + '\0')
                return true;
        return false;
    };
    ASSERT_TRUE(pump(arrived));
    EXPECT_EQ(traceCount("too发出网络消息 函数名:buy,参数:bow\n"), 2u);
}

TEST_F(RequestMonitorTest, TheMethodIsTakenWhenTheTableIsSet)
{
    // Still 0 when the table was set: a later method waits for the next
    // SetMonitorTable.
    sender->lml("m.SetMonitorTable('panelhub.mdb', 'requests'); m.SetNetMsgMethod(2);", "set.gml");
    request("buy", "late");
    settle();
    EXPECT_TRUE(shopGot("buy").empty());
    sender->lml("m.SetMonitorTable('panelhub.mdb', 'requests');", "set.gml");
    request("buy", "now");
    ASSERT_TRUE(pump([&] { return shopGot("buy").size() == 1; }));
    EXPECT_EQ(shopGot("buy")[0], std::string("now") + '\0');
}

TEST_F(RequestMonitorTest, ASingleFieldChangeSendsNothing)
{
    sender->lml("m.SetNetMsgMethod(2); m.SetMonitorTable('panelhub.mdb', 'requests');", "set.gml");
    xref<TBDATA::CDBRow> row = requestRow("buy");
    row->SetString(2, "quiet");
    row->SetInt(3, row->GetInt(3) + 1);
    settle();
    EXPECT_TRUE(shopGot("buy").empty());
}

TEST_F(RequestMonitorTest, MethodsAnswerOneAndRefuseWrongCounts)
{
    script::ARGS none;
    EXPECT_TRUE(monitor()->fun("SetNetMsgMethod", none).isError());
    script::ARGS one;
    one.add("panelhub.mdb");
    EXPECT_TRUE(monitor()->fun("SetMonitorTable", one).isError());
    script::ARGS method;
    method.add(VREF(new script::LongObject(2)));
    script::CFUNRESULT r = monitor()->fun("SetNetMsgMethod", method);
    ASSERT_TRUE(r.to_scriptobject());
    EXPECT_EQ(r.to_scriptobject()->to_long(), 1);
    // Nothing was watched by the refused call.
    request("buy", "x");
    settle();
    EXPECT_TRUE(shopGot("buy").empty());
}
} // namespace
