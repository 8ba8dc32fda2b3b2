// The login-server socket's fall-back: where the settings file lies, a due
// retry by table (missing entries, entries beginning with 0, a retry time
// of 0 or still ahead, a settings file in another letter case), and on
// loopback: a server nobody listens on, then the loopback test game server
// five seconds of the test clock later.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame_harness.h"
#include "game/user/logsocket.h"
#include "httpserve.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"
#include "testgameserver.h"
#include "winheadless.h"
#include "wintime.h"
#include "xlumoimp.h"

namespace
{
namespace fs = std::filesystem;

// A folder of this test's own: the program's folder "bin" in it, and
// patch.ini beside "bin".
class PatchFolder
{
public:
    PatchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "logsocket_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            root = pattern + "/";
        fs::create_directories(root + "bin");
        logSocket::SetProgramFolderForTest((root + "bin/").c_str());
    }
    ~PatchFolder()
    {
        logSocket::SetProgramFolderForTest(nullptr);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void write(const std::string& text, const char* name = "patch.ini")
    {
        for (const char* old : {"patch.ini", "Patch.INI"})
            fs::remove(root + old);
        std::ofstream(root + name) << text;
    }
    std::string root;
};

class LogSocketTest : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite() { lumo2::registerPluginClasses(ksc::builtClasses()); }
    void SetUp() override
    {
        TreeTest::SetUp();
        XIo::setController(&ctr);
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        windowA->lml("ls = new logSocket;");
        socket = dynamic_cast<logSocket*>(windowA->getObjectOfValue("ls"));
        ASSERT_NE(socket, nullptr);
    }
    void TearDown() override
    {
        socket = nullptr;
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        if (server)
            server->Stop();
        harness.reset();
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        XIo::setController(nullptr);
        TreeTest::TearDown();
    }
    // One frame of the tree, the transport pumped.
    void frame(uint64_t advance = 20)
    {
        harness->advance(advance);
        harness->frame();
        ctr.pump();
    }
    bool until(const std::function<bool()>& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            frame(0);
            if (done())
                return true;
            ctr.wait(5);
        }
        return false;
    }

    PatchFolder folder;
    xlumo::Controller ctr;
    std::unique_ptr<frameharness::FrameHarness> harness;
    std::unique_ptr<testserver::TestGameServer> server;
    script::VREFT<logSocket> socket;
};

TEST_F(LogSocketTest, TheSettingsLieInTheFolderAboveTheProgramsFolder)
{
    EXPECT_EQ(logSocket::PatchIniPath(), folder.root + "patch.ini");
    logSocket::SetProgramFolderForTest((folder.root + "bin\\").c_str());
    EXPECT_EQ(logSocket::PatchIniPath(), folder.root + "patch.ini");
    EXPECT_EQ(socket->RetryTime(), -1);
    EXPECT_EQ(socket->ServerIndex(), 2);
}

TEST_F(LogSocketTest, ADueRetryOpensTheNextConfiguredServerByTable)
{
    struct Case
    {
        const char* what;
        const char* ini;
        const char* file;
        int64_t retry; // from now; 0: a retry time of 0, -1: none
        bool opened;   // the entry of index 2 was opened
    } cases[] = {
        {"an entry", "[Info]\nLoginServerIP2=tcp://127.0.0.1:9\n", "patch.ini", -1000, true},
        {"the file in another letter case", "[Info]\nLoginServerIP2=tcp://127.0.0.1:9\n", "Patch.INI", -1000,
         true},
        {"no entry for index 2", "[Info]\nLoginServerIP3=tcp://127.0.0.1:9\n", "patch.ini", -1000, false},
        {"another section", "[Other]\nLoginServerIP2=tcp://127.0.0.1:9\n", "patch.ini", -1000, false},
        {"an entry beginning with 0", "[Info]\nLoginServerIP2=0tcp://127.0.0.1:9\n", "patch.ini", -1000,
         false},
        {"no settings file", nullptr, "patch.ini", -1000, false},
        {"a retry time of 0", "[Info]\nLoginServerIP2=tcp://127.0.0.1:9\n", "patch.ini", 0, false},
        {"a retry still ahead", "[Info]\nLoginServerIP2=tcp://127.0.0.1:9\n", "patch.ini", 1000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        windowA->lml("ls.del(); ls = new logSocket;");
        socket = dynamic_cast<logSocket*>(windowA->getObjectOfValue("ls"));
        ASSERT_NE(socket, nullptr);
        if (c.ini)
            folder.write(c.ini, c.file);
        else
            folder.write("", "none.ini");
        frame();
        const int64_t now = System::currentTimeMillis();
        const int64_t retry = c.retry == 0 ? 0 : now + c.retry;
        socket->SetRetryTime(retry);
        frame();
        EXPECT_EQ(socket->ServerIndex(), c.opened ? 3 : 2);
        EXPECT_EQ(socket->getUrl(), c.opened ? "tcp://127.0.0.1:9" : "");
        // A switch clears the retry, and the new attempt has not ended yet;
        // a retry not yet due stays as it was.
        EXPECT_EQ(socket->RetryTime(), c.retry > 0 || c.retry == 0 ? retry : -1);
    }
}

TEST_F(LogSocketTest, AScriptsCloseArmsNoRetry)
{
    folder.write("[Info]\nLoginServerIP2=tcp://127.0.0.1:9\n");
    windowA->lml("ls.open(\"tcp://127.0.0.1:9\"); ls.close();");
    frame();
    EXPECT_EQ(socket->RetryTime(), -1);
    // An address the transport cannot read ends the attempt at once.
    windowA->lml("ls.open(\"tcp://not an address\");");
    EXPECT_EQ(socket->RetryTime(), System::currentTimeMillis() + logSocket::kRetryDelay);
}

TEST_F(LogSocketTest, AFailedAttemptFallsBackToTheNextServerFiveSecondsLater)
{
    server = std::make_unique<testserver::TestGameServer>(testserver::TestGameServer::Options{});
    ASSERT_TRUE(server->Start());
    // A port nobody answers on, held to the test's end (see RefusingPort).
    const httpserve::RefusingPort dead;
    const int deadPort = dead.Port();
    ASSERT_NE(deadPort, 0);
    ASSERT_NE(deadPort, server->Port());
    folder.write("[Info]\nLoginServerIP2=tcp://127.0.0.1:" + std::to_string(deadPort) +
                 "\nLoginServerIP3=tcp://127.0.0.1:" + std::to_string(server->Port()) + "\n");
    socket->lml("var connected = 0;\nvoid OnConnected() { connected = connected + 1; }\n");

    // The first attempt goes to the server of index 2.
    socket->SetRetryTime(System::currentTimeMillis());
    frame(1);
    ASSERT_EQ(socket->ServerIndex(), 3);
    // The transport gives the attempt up on its own clock.
    ASSERT_TRUE(until([&] { return socket->RetryTime() > 0; }, 90000));
    const int64_t due = socket->RetryTime();
    EXPECT_EQ(due - System::currentTimeMillis(), logSocket::kRetryDelay);
    EXPECT_EQ(server->Connections(), 0);
    // Not yet at 5 s of the test clock.
    frame(uint64_t(logSocket::kRetryDelay));
    EXPECT_EQ(socket->ServerIndex(), 3);
    frame(1);
    EXPECT_EQ(socket->ServerIndex(), 4);
    EXPECT_EQ(socket->getUrl(), "tcp://127.0.0.1:" + std::to_string(server->Port()));
    ASSERT_TRUE(until(
        [&] { return socket->getVar("connected") && socket->getVar("connected")->to_long() == 1; }, 30000));
    EXPECT_EQ(server->Connections(), 1);
    EXPECT_EQ(socket->RetryTime(), -1);
}
} // namespace
