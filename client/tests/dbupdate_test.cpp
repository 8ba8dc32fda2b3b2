// The row update exchange end to end on loopback: a serving tool on this
// runtime in a process of its own (dbupserve, with the server's rows) keeps
// an update record list that a download task recorded, and serves a
// DbUpDate under each client connection; the client is this process's tree
// with the client's rows, its DbUpDate under its connection to the tool.
// gml drives both ends. Rows missing or different on the client come as
// "SetNetDBRow" and the runtime extension applies them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbuptables.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/expdbupinfo/dbupdate.h"
#include "gamelib/expdbupinfo/expdbupinfo.h"
#include "http_test_server.h"
#include "lumofile.h"
#include "xio.h"
#include "loopbacktree.h"
#include "system.h"
#include "tablesdb.h"
#include "window.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;

using gameuidb::readFile;
using gameuidb::writeFile;

// The serving tool in a child process: its output lines as they come; it
// ends when its input is closed.
class ServingTool
{
public:
    ServingTool(const std::string& folder, const std::string& script)
    {
        writeFile(folder + "serve.gml", script);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string program = KSC_DBUPSERVE;
        const std::string scriptFile = folder + "serve.gml";
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                                   const_cast<char*>(scriptFile.c_str()), const_cast<char*>("60"), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_reader = std::thread(
            [this, fd = out[0]]
            {
                std::string pending;
                char buf[4096];
                ssize_t n;
                while ((n = read(fd, buf, sizeof buf)) > 0)
                {
                    pending.append(buf, size_t(n));
                    size_t end;
                    while ((end = pending.find('\n')) != std::string::npos)
                    {
                        std::lock_guard<std::mutex> hold(m_lock);
                        m_lines.push_back(pending.substr(0, end));
                        pending.erase(0, end + 1);
                    }
                }
                close(fd);
            });
    }
    ~ServingTool() { stop(); }

    // The tool's exit status once its input is closed (-1 when it did not
    // end normally).
    int stop()
    {
        if (m_input >= 0)
        {
            close(m_input);
            m_input = -1;
        }
        if (m_pid > 0)
        {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
        return m_status;
    }
    // The listening port, once said (0 until then).
    int port() const
    {
        for (const std::string& l : lines())
            if (l.rfind("port ", 0) == 0)
                return std::atoi(l.c_str() + 5);
        return 0;
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    size_t count(const std::string& part) const
    {
        const std::vector<std::string> all = lines();
        return size_t(std::count_if(all.begin(), all.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    bool saw(const std::string& part) const { return count(part) > 0; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_status = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The tool's script: the list item with its download task (none when keys
// is empty), the room that hears of a recorded task, and a DbUpDate for each
// connection, which starts the exchange.
std::string toolScript(const std::string& url, const std::string& dest, const std::string& keys)
{
    std::string s = "load(\"lumo2ex.lpl\");\nvar db = new DbManage;\nvar tool = this;\nvar serving = null;\n"
                    "var up = new ExpDbUpInfo;\nup.name(\"ExpDbUpInfo\");\n"
                    "var room = new Item { name(\"ROOMGROUP1\"); var told = new Item { void StartUpDb() { "
                    "print(\"records written\"); } }; };\n"
                    "up.SetDownLoadURL(\"" + url + "\");\nup.SetDestPath(\"" + dest + "\");\n";
    if (!keys.empty())
        s += "up.AddUpRecord(\"dbup.mdb\", \"buffer\", 0, \"" + keys + "\");\n";
    s += "class Peer XIo { void OnConnected() { var d = new DbUpDate; d.name(\"dbup\"); tool.serving = d; "
         "d.OutShareOk(); } };\n"
         "var server = new XIo;\nserver.open(\"tcps://127.0.0.1:0;class=Peer\");\n";
    return s;
}

class DbUpExchange : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        static const bool defined = dbuptables::define(dbuptables::Side::Client);
        ASSERT_TRUE(defined);
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        // Each exchange starts from the client's own rows.
        ASSERT_TRUE(dbuptables::restore(dbuptables::Side::Client));
        root = (fs::temp_directory_path() / ("ksc-dbupdate-" + std::to_string(getpid()))).string() + "/";
        fs::remove_all(root);
        for (const char* sub : {"runtime", "server", "server/dest"})
            fs::create_directories(root + sub);
        // The plug-ins load from the runtime's folder. The folder of the
        // tests before is given back after.
        const std::string plugin = gameuidb::programFolder() + "lumo2ex.lpl";
        fs::create_symlink(plugin, root + "runtime/lumo2ex.lpl");
        fs::create_symlink(plugin, root + "server/lumo2ex.lpl");
        oldLumoDllPath = File::GetLumoDllPath();
        File::SetLumoDllPathForTest((root + "runtime/").c_str());
        // The client's settings, with no saved version yet.
        Myconfig::DropInstance();
        Myconfig record{};
        record.m_iVersion = Myconfig::kVersion;
        record.m_iClientVersion = -1;
        uint8_t bytes[Myconfig::kFileSize];
        record.Encode(bytes);
        writeFile(settingsFile(), std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
        ExpDbUpInfo::Reset();
        InitAllClass(windowA.get());
        windowA->lml("load(\"lumo2ex.lpl\");\nvar db = new DbManage;\n");
        view = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(dbuptables::kDb, "buffer", false));
        view->AddEvent(&ear);
        site.bodies["/up/dbup.pelt"] = "the server's new cache of dbup.mdb";
        tablesdb::clearTraces();
    }
    void TearDown() override
    {
        if (tool)
        {
            EXPECT_EQ(tool->stop(), 0);
        }
        tool.reset();
        if (game)
            game->del();
        game = nullptr;
        up = nullptr;
        view->DelEvent(&ear);
        view = nullptr;
        ear.rows.clear();
        LoopbackTree::TearDown();
        Myconfig::DropInstance();
        ExpDbUpInfo::Reset();
        File::SetLumoDllPathForTest(oldLumoDllPath.c_str());
        fs::remove_all(root);
    }
    std::string settingsFile() const { return root + "ksconfig.dat"; }
    // The tool with its task recorded (keys empty: no task, no record file).
    void serve(const std::string& keys)
    {
        tool = std::make_unique<ServingTool>(root + "server/",
                                             toolScript(site.server.url("/up/"), root + "server/dest/", keys));
        ASSERT_TRUE(until([&] { return tool->port() > 0; }, 20000));
        if (!keys.empty())
        {
            ASSERT_TRUE(until([&] { return tool->saw("trace records written"); }, 20000));
        }
    }
    // The client's connection with its DbUpDate "dbup"; ask is what its
    // CompareVec handler does with the version v.
    void connect(const std::string& ask)
    {
        // What the handlers see is kept in the room: the item goes when it is done.
        room->lml(("var watch = this; var saw = 0; var got = 0; var ended = 0;\n"
                   "game = new XIo { var up = new DbUpDate { name(\"dbup\");\n"
                   " void CompareVec(v) { watch.saw = watch.saw + 1; watch.got = v; " +
                   ask +
                   " }\n void ClientUpdateEnd() { watch.ended = watch.ended + 1; } }; };\n"
                   "game.open(\"tcp://127.0.0.1:" + std::to_string(tool->port()) + "\");")
                      .c_str());
        game = dynamic_cast<XIo*>(room->getObjectOfValue("game"));
        ASSERT_NE(game.get(), nullptr);
        up = dynamic_cast<DbUpDate*>(game->getObjectOfValue("up"));
        ASSERT_NE(up.get(), nullptr);
    }
    long var(const char* name)
    {
        script::VREF v = room->getVar(name);
        return v ? v->to_long() : -999;
    }
    std::string buffer(int32_t id)
    {
        xref<TBDATA::CDBRow> r = tablesdb::row(dbuptables::kDb, "buffer", id);
        if (!r->IsValid())
            return "none";
        return std::string(r->GetString(1) ? r->GetString(1) : "") + "/" + std::to_string(r->GetInt(2));
    }
    int32_t serverVersion() const
    {
        const std::string file = readFile(root + "server/ExpDbUp.ini");
        return System::hascord2(file.data(), int(file.size()));
    }

    struct Site
    {
        std::map<std::string, std::string> bodies;
        httptest::Server server{[this](httptest::Connection& c)
                                {
                                    const std::string& r = c.request();
                                    const size_t from = r.find(' ') + 1;
                                    const auto found = bodies.find(r.substr(from, r.find(' ', from) - from));
                                    if (found == bodies.end())
                                        c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                                    else
                                        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                               std::to_string(found->second.size()) + "\r\n\r\n" + found->second);
                                },
                                8, 30000};
    } site;
    std::string root;
    std::string oldLumoDllPath;
    std::unique_ptr<ServingTool> tool;
    script::VREFT<XIo> game;
    script::VREFT<DbUpDate> up;
    xref<TBDATA::CDBTable> view;
    tablesdb::TableEar ear;
};

TEST_F(DbUpExchange, RowsMissingOrDifferentArriveAndTheVersionIsSaved)
{
    serve("101;102;103");
    EXPECT_EQ(readFile(root + "server/dest/dbup.pelt"), "the server's new cache of dbup.mdb");
    ASSERT_EQ(buffer(102), "shield/25");
    ASSERT_EQ(buffer(103), "none");
    connect("SetVec(v);");
    ASSERT_TRUE(until([&] { return up->isDestroyed(); }));
    ASSERT_TRUE(until([&] { return tool->saw("serving item deleted"); }));

    EXPECT_EQ(var("saw"), 1);
    EXPECT_EQ(var("got"), serverVersion());
    EXPECT_EQ(var("ended"), 0);
    EXPECT_EQ(buffer(101), "sword/10");
    EXPECT_EQ(buffer(102), "shield/20");
    EXPECT_EQ(buffer(103), "helm/30");
    // Two rows were sent, the equal one was not asked for.
    EXPECT_EQ(tool->count("trace 同步数据库数据"), 2u);
    EXPECT_TRUE(tool->saw("trace 进入ServerUpdateEnd(),服务器端自行删除"));
    // The version is kept in the settings and written to their file.
    ASSERT_NE(Myconfig::GetInstance(), nullptr);
    EXPECT_EQ(Myconfig::GetInstance()->m_iClientVersion, serverVersion());
    Myconfig saved{};
    ASSERT_EQ(ReadSettingsFile(settingsFile().c_str(), saved), 1);
    EXPECT_EQ(saved.m_iClientVersion, serverVersion());
    EXPECT_FALSE(tablesdb::tracesWith("发送消息ServerUpdateEnd").empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DbUpExchange, EqualRowsRunTheClientsOwnEndAndSendNothing)
{
    serve("101");
    connect("SetVec(v);");
    ASSERT_TRUE(until([&] { return var("ended") == 1; }));
    frames(30);
    EXPECT_EQ(var("saw"), 1);
    EXPECT_FALSE(up->isDestroyed());
    EXPECT_EQ(up->Pending(), 1);
    EXPECT_FALSE(tool->saw("进入UpdateData"));
    EXPECT_FALSE(tool->saw("serving item deleted"));
    EXPECT_EQ(Myconfig::GetInstance()->m_iClientVersion, -1);
}

TEST_F(DbUpExchange, TwoRequestsDeleteTheClientOnlyAfterTheSecondEnd)
{
    serve("101;102;103");
    connect("SetVec(v); SetVec(v);");
    ASSERT_TRUE(until([&] { return up->isDestroyed(); }));
    ASSERT_TRUE(until([&] { return tool->saw("serving item deleted"); }));
    const std::vector<std::string> order = tablesdb::traces();
    std::vector<std::string> steps;
    for (const std::string& l : order)
        if (l.find("进入ClientUpdateEnd") != std::string::npos)
            steps.push_back("end");
        else if (l.find("发送消息ServerUpdateEnd") != std::string::npos)
            steps.push_back("server end");
    EXPECT_EQ(steps, (std::vector<std::string>{"end", "end", "server end"}));
    EXPECT_EQ(tool->count("trace 进入NeedUpdate"), 2u);
    EXPECT_EQ(tool->count("trace 进入ServerUpdateEnd"), 1u);
    EXPECT_EQ(buffer(103), "helm/30");
}

TEST_F(DbUpExchange, AMissingRecordFileSendsNothingAndDeletesTheServingItem)
{
    serve("");
    connect("SetVec(v);");
    ASSERT_TRUE(until([&] { return tool->saw("serving item deleted"); }));
    EXPECT_TRUE(tool->saw("box ExpDbUpInfo::read_vec no this file"));
    EXPECT_TRUE(tool->saw("trace 没有更新,退出OutShareOk()"));
    frames(30);
    EXPECT_EQ(var("saw"), 0);
    EXPECT_FALSE(tool->saw("CompareVec"));
    EXPECT_FALSE(up->isDestroyed());
}

TEST_F(DbUpExchange, AClientGetsNothingOfWhatTheServerDoesNotOffer)
{
    serve("101;102;103");
    // A client that hands the server a list of its own to compare (which
    // would replace the list the server offers), then asks for a table and a
    // key the server's list does not hold, beside one it does.
    connect("tos(\"CompareDb\", \"dbup.mdb secret 0\");"
            "tos(\"UpdateData\", \"dbup.mdb,secret,0:1;dbup.mdb,buffer,0:3,102;k_g_server.mdb,rolesvp,0:1;\");");
    ASSERT_TRUE(until([&] { return !tablesdb::tracesWith("进入ClientUpdateEnd").empty(); }));
    // The tool's lines come through a pipe and a reader thread, behind the
    // client's own: the last one it writes before its answer is waited for,
    // and with it every line before.
    ASSERT_TRUE(until([&] { return tool->saw("trace 发送消息ClientUpdateEnd"); }));
    EXPECT_EQ(buffer(102), "shield/20");
    EXPECT_EQ(buffer(3), "none");
    const int32_t one = 1;
    TBDATA::CDBRow secret(dbuptables::kDb, "secret", 0, &one, 0);
    ASSERT_TRUE(secret.IsValid());
    EXPECT_STREQ(secret.GetString(1), dbuptables::secretText(dbuptables::Side::Client));
    EXPECT_EQ(tool->count("trace 同步数据库数据"), 1u);
    EXPECT_TRUE(tool->saw("UpdateData: dbup.mdb secret 0 is not offered, skipped"));
    EXPECT_TRUE(tool->saw("UpdateData: key 3 of dbup.mdb buffer is not offered, skipped"));
    EXPECT_TRUE(tool->saw("UpdateData: k_g_server.mdb rolesvp 0 is not offered, skipped"));
    EXPECT_TRUE(tool->saw("DbUpDate: a client's message"));
    EXPECT_FALSE(tool->saw("进入CompareDb"));
}
} // namespace
