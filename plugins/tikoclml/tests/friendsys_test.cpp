// The friend system driven from gml through the script engine against a
// small chat server of the test's own on loopback: log-in, chat in both
// directions, received messages reaching the local tables and the script
// callbacks, friends added, coming online and deleted, and a callback that
// tears the friend system down while the stream is being dispatched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "friendsys.h"
#include "friendsysfriendpart.h"
#include "friendsysmsgpart.h"
#include "friendtestdb.h"
#include "iomsg.h"
#include "chatserver.h"
#include "streamencrypt.h"
#include "xlumo.h"

using namespace friendtables;

namespace
{
const std::string kKey = "FriendSysTestKey-0123456789abcdefghijklmnopqrs"; // 46 bytes, none reserved

using chattest::ChatServer;
using chattest::ServerConn;

// Records the whole-row notices of a table with the columns wanted, as they
// were when the notice came (the rows need not outlive the notice).
class RowLog : public TBDATA::CDBEvent
{
public:
    RowLog(const char* db, const char* table, std::string kinds)
        : m_kinds(std::move(kinds)), m_table(new TBDATA::CDBTable(db, table, false))
    {
        m_table->AddEvent(this, __FILE__, __LINE__);
    }
    ~RowLog() override { m_table->DelEvent(this); }
    void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind) override
    {
        if (kind != -1 || !row)
            return;
        std::string line;
        for (size_t i = 0; i < m_kinds.size(); ++i)
        {
            if (i)
                line += "|";
            if (m_kinds[i] == 's')
                line += row->GetString(int(i)) ? row->GetString(int(i)) : "";
            else if (m_kinds[i] == 'i')
                line += std::to_string(row->GetInt(int(i)));
            else
                line += "-";
        }
        lines.push_back(line);
    }
    std::vector<std::string> lines;

private:
    std::string m_kinds; // per column: 'i', 's', or '-' for not shown
    xref<TBDATA::CDBTable> m_table;
};

// An item that keeps the named network messages it is given.
class NetReceiver : public Item
{
public:
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        calls.push_back({id, std::string(data ? data : "", msg ? size_t(msg->length) : 0)});
        return 1;
    }
    std::vector<std::pair<int, std::string>> calls;
};

// The page: a friend system whose callbacks, and those of a script receiver
// and a jid collector, write what they were given into the page's log.
const char kPage[] = R"(
log = "";
void note(t) { log = log + t + ";"; }
fs = new FriendSys {
    void LoginOK() { note("LoginOK"); }
    void LoginErr() { note("LoginErr"); }
    void QuitToLogin(c) { note("QuitToLogin " + c); }
    void scr_OperateReport(c, t) { note("report " + c + " " + t); }
    void scr_OperateReportNew(c, t) { note("reportNew " + c + " " + t); }
    void OnTikoRecvMessage(c, b, f, t, s, col) { note("own " + c + " " + b); }
    void DisposeHornNotChat(b, g, s, f, c) { note("horn " + b + " " + s + " " + f + " " + c); }
    void MsgReturnProcess(n, t, v) { note("MsgReturnProcess " + n + " " + t + " " + v); }
    void wt_invite(a, b) { note("wt_invite " + a + " " + b); }
    void wt_info(a, b, c, d) { note("wt_info " + a + " " + b + " " + c + " " + d); }
    void scr_GetSelfInfo() { return "level 9"; }
    void scr_ReceiveFriendAllInfo(t) { note("info " + t); }
};
fs.SetJidCollector(collector);
fs.SetScriptReceiver(receiver);
fs.SetJidAndNkName("7001", "Me");
)";
const char kCollector[] = R"(void AddMap(n, i) { note("AddMap " + n + " " + i); })";
const char kReceiver[] = R"(
void OnTikoRecvMessage(c, b, f, t, s, col) { note("recv " + c + " " + b + " " + f + " " + t + " " + s + " " + col); }
void MsgReturnProcess(n, t, v) { note("receiver " + n + " " + t + " " + v); }
)";

class FriendSysTest : public testing::Test
{
protected:
    void SetUp() override
    {
        friendtestdb::define();
        server = new ChatServer(*ctr, kKey);
        slot = ctr->listen("udp://127.0.0.1:0", server);
        ASSERT_NE(slot, nullptr);
        page = new Item();
        // Children of the page, so that their code finds the page's note.
        for (auto [name, code] : {std::pair{"collector", kCollector}, std::pair{"receiver", kReceiver}})
        {
            script::VREFT<Item> child(new Item());
            page->node_append(child.get());
            child->lml(code, "friendsys_test.gml");
            page->setVar(name, child.get());
        }
        page->lml(kPage, "friendsys_test.gml");
        fs = dynamic_cast<FriendSys*>(page->getObjectOfValue("fs"));
        ASSERT_NE(fs, nullptr);
    }
    void TearDown() override
    {
        if (page)
            page->del();
        page = nullptr;
        script::ScrivoObject::collectGarbage();
        if (slot)
            slot->close();
        server = nullptr;
        ctr->pump();
    }
    std::string address() const { return "udp://127.0.0.1:" + std::to_string(slot->getPort()); }
    VREF run(const std::string& gml) { return page->lml(gml.c_str(), "friendsys_test.gml"); }
    long runLong(const std::string& gml)
    {
        VREF v = run(gml);
        return v ? long(v->to_long()) : -999;
    }
    std::string log() { return std::string(run("return log;")->to_string()); }
    void clearLog() { run("log = \"\";"); }
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            ctr->pump();
            if (done())
                return true;
            ctr->wait(1);
        }
        return done();
    }
    ServerConn* conn() { return server->conns.empty() ? nullptr : server->conns.back().get(); }
    // Sends a block from the server and pumps until the log holds the text.
    bool serverSays(const std::string& block, const std::string& logged)
    {
        conn()->send(block);
        return pumpUntil([&] { return log().find(logged) != std::string::npos; });
    }
    bool serverGets(const std::string& block)
    {
        return pumpUntil([&] { return conn() && conn()->got(block); });
    }
    // Opens, logs in and sees "LoginOK".
    void logIn(int edition)
    {
        run("fs.SetEdition(" + std::to_string(edition) + "); fs.Open(\"" + address() + "\");");
        ASSERT_TRUE(serverGets("<iq id='1' type='get'><query xmlns='jabber:iq:auth'><username>7001</username>"
                               "<nkname>Me</nkname></query></iq>"));
        ASSERT_TRUE(serverSays("<iq type='result'>0</iq>", "LoginOK;"));
        EXPECT_EQ(runLong("return fs.IsConnect();"), 1);
        EXPECT_EQ(runLong("return fs.NotConnect();"), 0);
        clearLog();
    }

    xlumoctr* ctr = xlumoctr::getInstance();
    xref<ChatServer> server;
    ixlumoslot* slot = nullptr;
    script::VREFT<Item> page;
    FriendSys* fs = nullptr;
};

TEST_F(FriendSysTest, BeforeAnEditionNothingExistsAndMethodsCheckTheirArguments)
{
    EXPECT_EQ(fs->GetConnectPart(), nullptr);
    EXPECT_EQ(runLong("return fs.IsConnect();"), 0);
    EXPECT_EQ(runLong("return fs.NotConnect();"), 1);
    // Nothing to do the work: still done.
    EXPECT_TRUE(fs->fun("SendMessage", script::ARGS("a"), nullptr).isError());
    script::ARGS three;
    three.add("a");
    three.add("b");
    three.add("c");
    EXPECT_FALSE(fs->fun("SendMessage", three, nullptr).isError());
    // SetJidAndNkName takes exactly two.
    EXPECT_TRUE(fs->fun("SetJidAndNkName", three, nullptr).isError());
    EXPECT_TRUE(fs->fun("SetJidAndNkName", script::ARGS("x"), nullptr).isError());
    EXPECT_EQ(fs->GetJid(), "7001");
    EXPECT_EQ(fs->GetNkName(), "Me");
    EXPECT_TRUE(fs->fun("OffLineU", script::ARGS(), nullptr).isError());
    EXPECT_TRUE(fs->fun("LoginU", script::ARGS("a"), nullptr).isError());
    EXPECT_TRUE(fs->fun("SendAllServerMessage", three, nullptr).isError());
    EXPECT_EQ(runLong("return fs.CheckRelation();"), -1);
    EXPECT_EQ(runLong("return fs.CheckRelation(\"nobody\");"), -1);
    EXPECT_EQ(runLong("return fs.CheckRelation(\"blocked\");"), 2);

    // Edition 1 builds the user and the connection only; 3 builds nothing.
    run("fs.SetEdition(1);");
    EXPECT_NE(fs->GetConnectPart(), nullptr);
    EXPECT_NE(fs->GetXmppUser(), nullptr);
    EXPECT_EQ(fs->GetMsgPart(), nullptr);
    EXPECT_EQ(fs->GetFillMdbPart(), nullptr);
    run("fs.SetEdition(2);");
    EXPECT_NE(fs->GetMsgPart(), nullptr);
    EXPECT_NE(fs->GetFriendPart(), nullptr);
    EXPECT_NE(fs->GetPageShowPart(), nullptr);
    EXPECT_EQ(fs->GetPageShowPart()->GetPageNum(), 9);
    run("fs.SetEdition(3);");
    EXPECT_EQ(fs->GetConnectPart(), nullptr);
    EXPECT_EQ(fs->GetXmppUser(), nullptr);
    EXPECT_EQ(fs->GetMsgPart(), nullptr);
    EXPECT_EQ(runLong("return fs.NotConnect();"), 1);
    // No item: the collector is dropped.
    run("fs.SetJidCollector(5);");
    EXPECT_EQ(fs->GetJidCollector(), nullptr);
}

TEST_F(FriendSysTest, LogsInAndChatsBothWays)
{
    RowLog chat(kServerDb, kChatReceive, "iiisisss");
    RowLog boxes(kUiDb, kMsgChatReceive, "-ssis");
    logIn(2);

    // Sending: the texts are encoded, the page tag defaults to "fr".
    run("fs.SendMessage(\"8002\", \"Me\", \"hello there\");");
    ASSERT_TRUE(serverGets("<message id='2' commtype='0' color='' from='7001' sendername='Me' to='8002' "
                           "xml:lang='en'><body> hello%Bthere</body><pg>fr</pg></message>"));
    run("fs.SendMsg(\"8002\", \"hi\", \"Me\", \"red\", 3);");
    ASSERT_TRUE(serverGets("<message id='3' commtype='3' color='red' from='7001' sendername='Me' to='8002' "
                           "xml:lang='en'><body>hi</body></message>"));
    run("fs.SendMsgForGM(\"0\", \"Me\", \"all\");");
    ASSERT_TRUE(serverGets("<message id='4' commtype='0' from='7001' sendername='Me' to='0' "
                           "xml:lang='en'><body>all</body><horn/></message>"));
    run("fs.SendToServer(\"<ping/>\");");
    ASSERT_TRUE(serverGets("<ping/>"));

    // A chat line of the page "cs": a row of chatReceive, the collector
    // learns the sender, the script receiver hears it.
    ASSERT_TRUE(serverSays("<message from='8002' to='7001' sendername='Bob' color='blue'><body>yo%Ethere</body>"
                           "<pg>cs</pg></message>",
                           "recv "));
    EXPECT_EQ(log(), "AddMap Bob 8002;recv 0 yo there 8002 7001 Bob blue;");
    ASSERT_EQ(chat.lines.size(), 1u);
    EXPECT_EQ(chat.lines[0].substr(chat.lines[0].find('|')), "|3|0|yo there|8002|Bob|Me|blue");

    // Commtype 1 and above goes to the friend system's own script too and
    // is not stored.
    clearLog();
    ASSERT_TRUE(serverSays("<message from='8002' to='7001' sendername='Bob' commtype='2' color=''>"
                           "<body>team</body></message>",
                           "recv 2"));
    EXPECT_EQ(log(), "own 2 team;recv 2 team 8002 7001 Bob ;");
    EXPECT_EQ(chat.lines.size(), 1u);

    // A blocked sender's line is not stored and teaches the collector
    // nothing; the script receiver still hears it.
    clearLog();
    ASSERT_TRUE(serverSays("<message from='501' to='7001' sendername='blocked' color='x'><body>spam</body></message>",
                           "recv 0 spam"));
    EXPECT_EQ(log().find("AddMap"), std::string::npos);
    EXPECT_EQ(chat.lines.size(), 1u);

    // Kept for an absent player: the private-message box.
    clearLog();
    ASSERT_TRUE(serverSays("<message from='8003' to='7001' sendername='Cy' commtype='-2' color='c'>"
                           "<body>later</body></message>",
                           "recv -2"));
    ASSERT_EQ(boxes.lines.size(), 1u);
    EXPECT_EQ(boxes.lines[0], "-|later|Cy|7001|8003");
    ASSERT_EQ(fs->GetMsgPart()->chatRows().size(), 1u);
    const int32_t boxKey = fs->GetMsgPart()->chatRows()[0]->GetInt(0);
    run("fs.DelMsgChatReceiveRow(" + std::to_string(boxKey) + ");");
    EXPECT_TRUE(fs->GetMsgPart()->chatRows().empty());

    // A GM broadcast takes row 1; a horn with a commtype goes to the script.
    clearLog();
    ASSERT_TRUE(serverSays("<message from='1' to='7001' sendername='GM' color='y'><body>news</body><gm roll='1'/>"
                           "</message>",
                           "AddMap GM 1"));
    EXPECT_EQ(chat.lines.back(), "1|7|0|news|1|GM||y");
    ASSERT_TRUE(serverSays("<message from='9' to='7001' sendername='Hn' commtype='3' color='y'><body>loud</body>"
                           "<horn/></message>",
                           "horn loud Hn 9 3"));
    EXPECT_EQ(chat.lines.back(), "1|7|0|news|1|GM||y");

    // A message that only says the sender is present does nothing.
    clearLog();
    conn()->send("<message from='9' to='7001' sendername='Hn'><body>x</body><present/></message>");
    run("fs.SendToServer(\"<sync/>\");");
    ASSERT_TRUE(serverGets("<sync/>"));
    ASSERT_TRUE(serverSays("<iq type='result'>-40001</iq>", "report 17"));
    EXPECT_EQ(log(), "report 17 ;");
}

TEST_F(FriendSysTest, FriendsAreAddedComeOnlineAndAreDeleted)
{
    RowLog friends(kServerDb, kFriendDT, "siiiisiiiii");
    logIn(2);

    // The friend list arrives as a table record.
    ASSERT_TRUE(serverSays("<fr type='db'><p>jiveRoster,6,ann,2,701,9,1,10,1,1000,0,1001,4</p></fr>",
                           "receiver "));
    EXPECT_EQ(log(), "AddMap ann 701;MsgReturnProcess fr db jiveRoster,6,ann,2,701,9,1,10,1,1000,0,1001,4;"
                     "receiver fr db jiveRoster,6,ann,2,701,9,1,10,1,1000,0,1001,4;");
    ASSERT_EQ(fs->GetFriendPart()->rows().size(), 1u);
    ASSERT_FALSE(friends.lines.empty());
    EXPECT_EQ(friends.lines.back(), "ann|0|0|4|0||-1|1|701|0|0");
    EXPECT_EQ(runLong("return fs.CheckRelation(\"ann\");"), 1);

    // Online: the row is marked, her information is asked for, the player
    // is told.
    clearLog();
    ASSERT_TRUE(serverSays("<n type='msg'><p>1030</p><p>ann</p></n>", "report 9 ann"));
    ASSERT_TRUE(serverGets("<presence from='7001' to='701' type='expansion'></presence>"));
    EXPECT_EQ(friends.lines.back(), "ann|0|0|0|1||-1|1|701|0|0");
    run("fs.GetAllFriendInfo();");
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            int n = 0;
            for (const std::string& b : conn()->blocks)
                n += b == "<presence from='7001' to='701' type='expansion'></presence>";
            return n == 2;
        }));

    // She asks for our information: the script's answer goes back to her.
    ASSERT_TRUE(serverSays("<presence from='701' type='expansion'></presence><iq type='result'>-40005</iq>",
                           "report 19"));
    ASSERT_TRUE(serverGets("<presence from='7001' to='701' type='expansion'> level%B9</presence>"));
    ASSERT_TRUE(serverSays("<presence from='701' type='expansion'>701,ann,5,6</presence>", "info 701,ann,5,6"));

    // Adding and deleting go out as typed stanzas.
    run("fs.AddFriend(\"bob\", 1); fs.DelFriend(\"ann\");");
    ASSERT_TRUE(serverGets("<fr id='' type='add'><p>bob</p><p>1</p></fr>"));
    ASSERT_TRUE(serverGets("<fr id='' type='delfriend'><p>ann</p><p>1</p></fr>"));

    // War-team notices go to the script; the information also fills its
    // table.
    RowLog teams(kServerDb, "jiveWarTeamINI", "iisiiii");
    clearLog();
    ASSERT_TRUE(serverSays("<wt type='invite'><p>12</p><p>Reds</p></wt>"
                           "<wt type='info'><p>0</p><p>a</p><p>b</p><p>jiveWarTeamINI,0,10,6,100</p></wt>"
                           "<wt type='info'><p>1</p><p>a</p><p>b</p><p>jiveWarTeamINI,0,11,6,200</p></wt>",
                           "wt_info"));
    EXPECT_EQ(log(), "wt_invite 12 Reds;wt_info 1 a b jiveWarTeamINI,0,11,6,200;");
    ASSERT_EQ(teams.lines.size(), 1u);
    EXPECT_EQ(teams.lines[0], "11|0||0|0|0|200");

    // Typed stanzas and the delete form of the authentication query.
    run("fs.SendTypeMessage(\"wt\", \"ask\", \"a b\", \"\", \"c\"); fs.DelUser(\"ghost\");");
    ASSERT_TRUE(serverGets("<wt id='' type='ask'><p> a%Bb</p><p></p><p>c</p></wt>"));
    ASSERT_TRUE(serverGets("<iq id='2' type='del'><query xmlns='jabber:iq:auth'><username>ghost</username>"
                           "<nkname></nkname></query></iq>"));

    // Group results are reported by their exact group name.
    clearLog();
    ASSERT_TRUE(serverSays("<iq type='result'>-20002<nkname>bob</nkname><group>friends</group></iq>"
                           "<iq type='result'>-20002<nkname>bob</nkname><group>BlackList</group></iq>",
                           "report 4 bob"));
    EXPECT_EQ(log(), "report 4 bob;");

    // The server confirms the deletion: the row is marked and leaves the
    // list.
    clearLog();
    ASSERT_TRUE(serverSays("<iq type='result'>-30002<nkname>ann</nkname></iq>", "report 15 ann"));
    EXPECT_TRUE(fs->GetFriendPart()->rows().empty());
    EXPECT_EQ(friends.lines.back(), "ann|0|0|0|1||-1|1|701|0|1");

    // Offline notices of unknown people change nothing; other notices go
    // to the script and to the report.
    clearLog();
    ASSERT_TRUE(serverSays("<n type='msg'><p>1031</p><p>nobody</p></n><n type='msg'><p>77</p><p>x</p><p>y</p></n>",
                           "reportNew"));
    EXPECT_EQ(log(), "MsgReturnProcess n msg 77;reportNew 77 x,y,;");
}

TEST_F(FriendSysTest, LoginResultsAndTheServersQuit)
{
    run("fs.SetEdition(2); fs.Open(\"" + address() + "\");");
    ASSERT_TRUE(pumpUntil([&] { return conn() && !conn()->blocks.empty(); }));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(serverSays("<iq type='result'>-10003</iq>", "LoginErr"));
    testing::internal::GetCapturedStderr();
    // -10004 sends the log-in again before it is reported.
    clearLog();
    ASSERT_TRUE(serverSays("<iq type='result'>-10004</iq>", "LoginErr"));
    ASSERT_TRUE(serverGets("<iq id='2' type='get'><query xmlns='jabber:iq:auth'><username>7001</username>"
                           "<nkname>Me</nkname></query></iq>"));
    clearLog();
    ASSERT_TRUE(serverSays("<iq type='result'>abc</iq><stream:quituid>12</stream:quituid>", "QuitToLogin 12"));
    EXPECT_EQ(log(), "LoginOK;QuitToLogin 12;");

    // Going off line as a uid user keeps everything; the plain off line
    // sends the quit stanza.
    run("fs.OffLineU(0);");
    ASSERT_TRUE(serverGets("<stream:quituid/>"));
    EXPECT_NE(fs->GetConnectPart(), nullptr);
    run("fs.OffLine();");
    ASSERT_TRUE(serverGets("<stream:quit/>"));
    EXPECT_NE(fs->GetConnectPart(), nullptr);
}

TEST_F(FriendSysTest, EditionOneSendsCustomStanzasToTheGroupReceiver)
{
    script::VREFT<NetReceiver> group(new NetReceiver);
    ASSERT_FALSE(fs->fun("SetGroupResultReceiver", script::ARGS(group.get()), nullptr).isError());
    logIn(1);
    ASSERT_TRUE(serverSays("<team type='x'><p>1</p><p>2</p></team>", "receiver team x 1"));
    ASSERT_EQ(group->calls.size(), 1u);
    EXPECT_EQ(group->calls[0].first, script::ScrivoObject::hascord("team_x", -1));
    EXPECT_EQ(group->calls[0].second, "1,2,");
    // Without the parts, chat still reaches the script receiver.
    ASSERT_TRUE(serverSays("<message from='8' to='7001' sendername='E'><body>one</body></message>", "recv 0 one"));
}

TEST_F(FriendSysTest, ACallbackMayTearTheFriendSystemDownMidStream)
{
    // The log-in callback builds everything anew while the stream that
    // carried the result is still being dispatched; the rest of that block
    // reaches nobody.
    fs->lml("void LoginOK() { note(\"LoginOK\"); SetEdition(2); }", "friendsys_test.gml");
    run("fs.SetEdition(2); fs.Open(\"" + address() + "\");");
    ASSERT_TRUE(pumpUntil([&] { return conn() && !conn()->blocks.empty(); }));
    const size_t before = server->conns.size();
    ASSERT_TRUE(serverSays("<iq type='result'>0</iq><iq type='result'>-40001</iq>", "LoginOK"));
    // The old objects go at the next update; the new connection has not
    // been opened yet.
    fs->OnUpdate(0);
    EXPECT_EQ(log(), "LoginOK;");
    EXPECT_EQ(runLong("return fs.IsConnect();"), 0);
    EXPECT_EQ(server->conns.size(), before);

    // Deleting the page sends the quit stanza before the objects go.
    run("fs.Open(\"" + address() + "\");");
    ASSERT_TRUE(pumpUntil([&] { return server->conns.size() == before + 1 && !conn()->blocks.empty(); }));
    testing::internal::CaptureStderr();
    page->del();
    page = nullptr;
    const std::string traces = testing::internal::GetCapturedStderr();
    const size_t quit = traces.find("msg:[<stream:quit/>]");
    ASSERT_NE(quit, std::string::npos);
    EXPECT_LT(quit, traces.find("~TikoConnect"));
    // The connection is gone from the client, yet the stanza reaches the
    // server: closing lets what was queued go out first.
    ASSERT_TRUE(serverGets("<stream:quit/>"));
}
// A table listener that, at the first whole-row notice after it is armed,
// runs a script on the page: what a designer's listener may do mid-update.
class ScriptOnNotice : public TBDATA::CDBEvent
{
public:
    ScriptOnNotice(const char* table, Item* page, std::string code)
        : m_page(page), m_code(std::move(code)), m_table(new TBDATA::CDBTable(friendtables::kServerDb, table, false))
    {
        m_table->AddEvent(this, __FILE__, __LINE__);
    }
    ~ScriptOnNotice() override { m_table->DelEvent(this); }
    void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind) override
    {
        if (kind != -1 || !row || !armed)
            return;
        armed = false;
        ran = true;
        m_page->lml(m_code.c_str(), "friendsys_test.gml");
    }
    bool armed = false;
    bool ran = false;

private:
    Item* m_page;
    std::string m_code;
    xref<TBDATA::CDBTable> m_table;
};

TEST_F(FriendSysTest, AScriptMethodOutlivesAListenerThatTearsTheFriendSystemDown)
{
    // Each method reaches a row update inside the parts; the listener's
    // script frees them (a new edition) or deletes the item while the
    // method is still inside them.
    struct Case
    {
        const char* table;
        const char* call;
        const char* listener;
    };
    const Case cases[] = {
        {"jiveWarTeamINI", "fs.TestTest();", "fs.SetEdition(2);"},
        {"jiveWarTeamINI", "fs.TestTest();", "fs.del();"},
        {"jiveWarTeam", "fs.FillMdb(\"jiveWarTeam,0,31,3,4\");", "fs.SetEdition(2);"},
        {"jiveWarTeam", "fs.FillMdb(\"jiveWarTeam,0,31,3,4\");", "fs.del();"},
        {"jiveWarTeam", "fs.ClearWarteam();", "fs.SetEdition(2);"},
        {"jiveWarTeam", "fs.ClearWarteam();", "fs.del();"},
        {"jiveWarTeam", "fs.ClearData();", "fs.SetEdition(1);"},
        {"jiveWarTeam", "fs.ClearData();", "fs.del();"},
        {"jiveWarTeam", "fs.OffLine();", "fs.SetEdition(2);"},
        {"jiveWarTeam", "fs.OffLine();", "fs.del();"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + " / " + c.listener);
        run(kPage);
        fs = dynamic_cast<FriendSys*>(page->getObjectOfValue("fs"));
        ASSERT_NE(fs, nullptr);
        // Two kept war-team rows, so that the clearing goes on after the
        // first notice.
        run("fs.SetEdition(2); fs.FillMdb(\"jiveWarTeam,0,31,3,4\"); fs.FillMdb(\"jiveWarTeam,0,32,3,4\");");
        ScriptOnNotice listener(c.table, page.get(), c.listener);
        listener.armed = true;
        script::VREFT<FriendSys> keep(fs);
        run(c.call);
        EXPECT_TRUE(listener.ran);
        if (keep->isDestroyed())
            continue;
        // The new edition works once the old objects are gone.
        keep->OnUpdate(0);
        EXPECT_EQ(keep->GetFillMdbPart() != nullptr, keep->GetEdition() == 2);
        const int32_t key = 40 + static_cast<int32_t>(&c - cases);
        run("fs.FillMdb(\"jiveWarTeam,0," + std::to_string(key) + ",3,4\");");
        EXPECT_EQ(friendtestdb::serverRow("jiveWarTeam", key)->IsValid(), keep->GetEdition() == 2);
    }
}

TEST(FriendSysParts, PagesAskForTheOnlineFriendsOfThePage)
{
    friendtestdb::define();
    struct Show : TikoDisposePageShowInterface
    {
        std::vector<std::string> asked;
        void SendGetFriendInfo(const char* id, const char* name) override
        {
            asked.push_back(std::string(id) + ":" + name);
        }
    } show;
    // Five friends, three of them online (the table keeps rows while they
    // are referenced).
    std::vector<xref<TBDATA::CDBRow>> rows;
    std::vector<std::string> online;
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = "page" + std::to_string(i);
        rows.push_back(OpenFriendByName(name.c_str(), true));
        ASSERT_TRUE(rows.back()->IsValid());
        rows.back()->SetInt(fdUserId, 600 + i);
        rows.back()->SetInt(fdState, i % 2 == 0 ? 1 : 0);
        if (i % 2 == 0)
            online.push_back(std::to_string(600 + i) + ":" + name);
    }
    FriendSysPageShowPart part;
    part.SetShowInterface(&show);
    part.SetPageNum(2);
    TBDATA::CDBTable all(kServerDb, kFriendDT, true);
    const int count = all.GetRowCount();
    ASSERT_GE(count, 5);
    std::vector<std::string> seen;
    for (int page = 1; (page - 1) * 2 < count; ++page)
    {
        show.asked.clear();
        part.ShowPage(page, "SELECT * FROM FriendDT");
        EXPECT_LE(show.asked.size(), 2u) << page;
        seen.insert(seen.end(), show.asked.begin(), show.asked.end());
    }
    for (const std::string& friendOnline : online)
        EXPECT_NE(std::find(seen.begin(), seen.end(), friendOnline), seen.end()) << friendOnline;
    // Past the last page, page 0, a page size of 0 and no select: nothing.
    show.asked.clear();
    part.ShowPage(count + 1, "SELECT * FROM FriendDT");
    part.ShowPage(0, "SELECT * FROM FriendDT");
    part.ShowPage(1, nullptr);
    part.SetPageNum(0);
    part.ShowPage(1, "SELECT * FROM FriendDT");
    EXPECT_TRUE(show.asked.empty());
}

TEST(FriendSysParts, ReportsNeedAnOwnerAndReportNeedsAText)
{
    script::VREFT<Item> owner(new Item());
    owner->lml("log = \"\";"
               "void scr_OperateReport(c, t) { log = log + \"r\" + c + t + \";\"; }"
               "void scr_OperateReportNew(c, t) { log = log + \"n\" + c + t + \";\"; }");
    FriendSysReportPart report;
    report.Report(1, "x"); // no owner yet
    report.SetOwner(owner.get());
    report.Report(2, nullptr);
    report.Report(3, "y");
    report.ReportNew(4, "");
    report.ReportNew(5, nullptr);
    EXPECT_EQ(std::string(owner->lml("return log;")->to_string()), "r3y;n4;n5;");
}

TEST(FriendSysParts, BroadcastsShareOneRowAndRequestsGetRunningNumbers)
{
    friendtestdb::define();
    RowLog chat(kServerDb, kChatReceive, "iiisisss");
    RowLog requests(kUiDb, kMsgRequestNew, "-sssis");
    script::VREFT<Item> owner(new Item());
    owner->lml("log = \"\"; void DisposeHornNotChat(b, g, s, f, c) { log = log + b + c + \";\"; }");
    FriendSysMsgPart part;
    part.SetOwner(owner.get());
    part.SetJidAndNkName("7001", "Me");
    part.ReceiveGMMsg("one", "gm", "1", "GM", "1", "c", 0);
    part.ReceiveGMMsg("two", "horn", "gm", "Hn", "2", "c", 5);
    part.ReceiveGMMsg("three", "horn", "", "Hn", "3", "c", 3);
    part.ReceiveGMMsg("four", "other", "", "Hn", "4", "c", 0);
    EXPECT_EQ(chat.lines, (std::vector<std::string>{"1|7|0|one|1|GM||c", "1|5|1|two|2|Hn||c"}));
    EXPECT_EQ(std::string(owner->lml("return log;")->to_string()), "three3;");

    // Item requests: blocked senders are dropped, others numbered.
    part.ReceiveRequestItem("501", "7001", "blocked", "sword", 5, "c");
    part.ReceiveRequestItem("8002", "7001", "Bob", "shield", 6, "c");
    part.ReceiveRequestItem("8003", "7001", "Cy", "bow", 3, "c");
    ASSERT_EQ(requests.lines.size(), 2u);
    EXPECT_EQ(requests.lines[0], "-|8002|Bob|c|7001|shield");
    ASSERT_EQ(part.requestRows().size(), 2u);
    const int32_t first = part.requestRows()[0]->GetInt(0);
    const int32_t second = part.requestRows()[1]->GetInt(0);
    EXPECT_GT(second, first);
    part.DelMsgRequestRow(second);
    part.DelMsgRequestRow(-5);
    ASSERT_EQ(part.requestRows().size(), 1u);
    EXPECT_EQ(part.requestRows()[0]->GetInt(0), first);
    part.ClearData();
    EXPECT_TRUE(part.requestRows().empty());
}
TEST(FriendSysParts, PresenceAndDetailLinesOfKnownFriends)
{
    friendtestdb::define();
    RowLog friends(kServerDb, kFriendDT, "siiiisiiiii");
    script::VREFT<Item> owner(new Item());
    owner->lml("log = \"\"; void scr_OperateReport(c, t) { log = log + c + t + \";\"; }");
    FriendSysReportPart report;
    report.SetOwner(owner.get());
    FriendSysFriendPart list;
    list.SetReportPart(&report);
    list.WriteSimpleFriendDt("dee", "705", "0", 1, 3);
    ASSERT_EQ(list.rows().size(), 1u);

    list.ChangeFriendStatus("dee", 1);
    list.ChangeFriendStatus("blocked", 1); // relation 2: marked, not reported
    list.ChangeFriendStatus("nobody", 1);
    list.ChangeFriendStatus("", 0);
    list.ChangeFriendStatus(nullptr, 0);
    list.ChangeFriendStatus("dee", 0);
    EXPECT_EQ(std::string(owner->lml("return log;")->to_string()), "9dee;11dee;");
    ASSERT_EQ(friends.lines.size(), 4u);
    EXPECT_EQ(friends.lines[1], "dee|0|0|0|1||-1|1|705|0|0");
    EXPECT_EQ(friends.lines[2], "blocked|0|0|0|1||-1|2|501|0|0");
    EXPECT_EQ(friends.lines[3], "dee|0|0|0|0||-1|1|705|0|0");

    // A detail line, escaped: "705,dee,5,6"; short lines and unknown ids
    // change nothing.
    list.ReceiveFriendAllInfo("705,dee,5,6");
    list.ReceiveFriendAllInfo("705,dee,5");
    list.ReceiveFriendAllInfo("4242,x,1,2");
    list.ReceiveFriendAllInfo(nullptr);
    ASSERT_EQ(friends.lines.size(), 5u);
    EXPECT_EQ(friends.lines[4], "dee|0|0|6|0||-1|1|705|5|0");
}
} // namespace
