// Downloads against an HTTP server the test starts on 127.0.0.1: the task
// list and its worker (statuses, files, request heads, failures), the page
// commands "download" and "checkdownload" with their queue, and the ping
// command's reply form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "download.h"
#include "httpserve.h"
#include "launchertest.h"
#include "pagecmd.h"
#include "qfxhelper.h"
#include "scriptedpage.h"
#include "webctrl.h"
#include "xudp.h"

namespace
{
using namespace gatehouse;
using httpserve::Answer;
using httpserve::Reply;
using httpserve::Server;
using launchertest::readFile;
using launchertest::writeFile;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kLimit(20);

std::string bytes(size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return s;
}

class Download : public launchertest::ProgramFolder
{
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        // Downloads take the proxy of the environment; these tests choose it.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            if (const char* v = std::getenv(name))
            {
                savedEnv[name] = v;
                unsetenv(name);
            }
        ResetPageCommands();
        StopDownloads();
        ASSERT_NE(CreateFrameWindow(nullptr), nullptr);
        InstallPageCommands();
        main = ShowMainPage("./default.html");
        ASSERT_NE(main, nullptr);
        for (web::ScriptedPage* p : pages.pages)
            if (p->window() == main->own)
                page = p;
        ASSERT_NE(page, nullptr);
        char full[1024];
        _qfxFullPath(full, (dir.string() + "/").c_str());
        std::string base = std::string("file:///") + (_qfxNormalizePath(full) + 1);
        page->DocumentComplete(base + (base.back() == '/' ? "" : "/") + "default.html");
    }
    void TearDown() override
    {
        StopDownloads();
        ResetPing();
        ResetWebControls();
        ResetPageCommands();
        unsetenv("http_proxy");
        for (const auto& [name, value] : savedEnv)
            setenv(name.c_str(), value.c_str(), 1);
        ProgramFolder::TearDown();
    }

    std::vector<std::string> run(const std::string& command)
    {
        const size_t before = page->scripts().size();
        page->CallJtoc(std::to_string(++serial) + "#SCRIPT#" + command);
        return {page->scripts().begin() + static_cast<long>(before), page->scripts().end()};
    }
    static std::string onDownLoad(const std::string& url, const std::string& data, int percent)
    {
        return "javascript:onDownLoad(\"" + url + "\",\"" + data + "\"," + std::to_string(percent) + ")";
    }
    // The task 1 once it has ended.
    static DownTaskRecord ended()
    {
        EXPECT_TRUE(Downloads().WaitEnded(1, kLimit));
        auto r = GetTaskStatus(Downloads(), 1);
        return r ? *r : DownTaskRecord{-1, -1, 0, 0, "", "", ""};
    }
    // The status that task 1 ends with for this address.
    int32_t endOf(const std::string& url, const std::string& file = "f.bin")
    {
        run("download#" + url + "#" + file + "#d");
        const int32_t status = ended().status;
        run("checkdownload");
        return status;
    }
    static bool tracedWith(const std::string& part)
    {
        for (const std::string& l : launchertest::TraceLines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::map<std::string, std::string> savedEnv;
    web::ScriptedPages pages;
    LM2WebCtrl* main = nullptr;
    web::ScriptedPage* page = nullptr;
    int serial = 0;
};

// Every report of a task, in order.
struct Reports
{
    std::mutex lock;
    std::vector<DownTaskStatus> seen;
    static void Add(const DownTaskStatus& s, void* user)
    {
        auto* r = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> guard(r->lock);
        r->seen.push_back(s);
    }
};

DownTaskRequest request(int id, const std::string& url, const std::string& path, uint32_t offset = 0,
                        uint32_t length = 0)
{
    DownTaskRequest r;
    r.id = id;
    std::snprintf(r.url, sizeof r.url, "%s", url.c_str());
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    r.offset = offset;
    r.length = length;
    r.data = "data";
    return r;
}

TEST_F(Download, AnAnswerWithALengthPassesTwoThreeAndEndsAtFourWithTheBodyInTheFile)
{
    const std::string body = bytes(3000);
    Server server([&](const std::string&) { return Reply(200, body); });
    Reports reports;
    const std::string file = (dir / "a.bin").string();
    ASSERT_EQ(AddTask(Downloads(), request(7, server.Url("/a.bin"), file), Reports::Add, &reports), 1);
    ASSERT_TRUE(Downloads().WaitEnded(7, kLimit));
    std::vector<std::pair<int32_t, uint32_t>> seen;
    for (const DownTaskStatus& s : reports.seen)
    {
        EXPECT_EQ(s.id, 7);
        EXPECT_EQ(s.total, 3000u);
        seen.emplace_back(s.status, s.done);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, uint32_t>>{
                        {2, 0}, {3, 1024}, {3, 2048}, {3, 3000}, {4, 3000}}));
    EXPECT_EQ(readFile(file), body);
    auto record = GetTaskStatus(Downloads(), 7);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, kDownComplete);
    EXPECT_EQ(record->data, "data");
    EXPECT_EQ(TaskCount(Downloads()), 1u);
    RemoveTask(Downloads(), 7);
    EXPECT_EQ(TaskCount(Downloads()), 0u);
}

TEST_F(Download, ThePageDownloadsAndCheckdownloadReportsTheEndOnceWithItsTextsEscaped)
{
    const std::string body = bytes(5000, 2);
    Server server([&](const std::string&) { return Reply(200, body); });
    const std::string url = server.Url("/pack/a.zip");
    EXPECT_TRUE(run("download#" + url + "#dl/sub/a.zip#say \"hi\" c:\\x").empty());
    EXPECT_EQ(ended().status, kDownComplete);
    EXPECT_EQ(readFile(dir / "dl/sub/a.zip"), body);
    EXPECT_EQ(run("checkdownload"),
              (std::vector<std::string>{onDownLoad(url, "say \\\"hi\\\" c:\\\\x", 100)}));
    EXPECT_EQ(TaskCount(Downloads()), 0u);
    EXPECT_TRUE(run("checkdownload").empty());
    EXPECT_TRUE(tracedWith("Add download task [" + url + "] succeeded!!"));
    EXPECT_TRUE(tracedWith("downloadlist.empty() \"" + url + "\""));
}

TEST_F(Download, AServerErrorEndsWith133AndIsReportedAsMinusOne)
{
    Server server([](const std::string&) { return Reply(404, "not here"); });
    const std::string url = server.Url("/none.zip");
    run("download#" + url + "#n.zip#x");
    const DownTaskRecord r = ended();
    EXPECT_EQ(r.status, kDownHttpStatus);
    EXPECT_EQ(run("checkdownload"), (std::vector<std::string>{onDownLoad(url, "x", -1)}));
    EXPECT_EQ(TaskCount(Downloads()), 0u);
}

TEST_F(Download, ABodyShorterThanItsLengthEndsWith134AndOneWithoutALengthCompletes)
{
    Server shortBody(
        [](const std::string&)
        {
            Answer a = Reply(200, "only forty bytes of a hundred..........");
            a.head = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n";
            return a;
        });
    EXPECT_EQ(endOf(shortBody.Url("/s")), kDownRead);

    const std::string body = bytes(2500, 3);
    Server noLength([&](const std::string&) { return Reply(200, body, false); });
    const std::string url = noLength.Url("/n");
    run("download#" + url + "#n.bin#d");
    const DownTaskRecord r = ended();
    EXPECT_EQ(r.status, kDownComplete);
    EXPECT_EQ(r.done, 2500u);
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(run("checkdownload"), (std::vector<std::string>{onDownLoad(url, "d", 100)}));
    EXPECT_EQ(readFile(dir / "n.bin"), body);
}

TEST_F(Download, WithoutALengthTheShareIsZeroWhileRunningAndStoppingAbandonsAStalledTransfer)
{
    Server server(
        [](const std::string&)
        {
            Answer a = Reply(200, "0123456789", false);
            a.hold = true; // the body stalls here until the server stops
            return a;
        });
    const std::string url = server.Url("/stall");
    run("download#" + url + "#stall.bin#d");
    ASSERT_TRUE(Downloads().WaitFor(
        1, [](const DownTaskRecord& r) { return r.done == 10; }, kLimit));
    EXPECT_EQ(run("checkdownload"), (std::vector<std::string>{onDownLoad(url, "d", 0)}));
    EXPECT_EQ(TaskCount(Downloads()), 1u);
    // The worker is joined while the server still holds the connection.
    Downloads().Stop();
    const auto r = GetTaskStatus(Downloads(), 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kDownRead);
}

TEST_F(Download, ANewDownloadLeavesNothingOfALongerOldFileButAResumeKeepsItsFront)
{
    writeFile(dir / "over.bin", std::string(10000, 'x'));
    Server server(
        [](const std::string& head)
        {
            if (head.find("Range:") != std::string::npos)
            {
                Answer a = Reply(206, "RANGE");
                return a;
            }
            return Reply(200, "new");
        });
    EXPECT_EQ(endOf(server.Url("/over"), "over.bin"), kDownComplete);
    EXPECT_EQ(readFile(dir / "over.bin"), "new");

    writeFile(dir / "resume.bin", "0123456789");
    const std::string file = (dir / "resume.bin").string();
    ASSERT_EQ(AddTask(Downloads(), request(2, server.Url("/r"), file, 3, 5), nullptr, nullptr), 1);
    ASSERT_TRUE(Downloads().WaitEnded(2, kLimit));
    EXPECT_EQ(GetTaskStatus(Downloads(), 2)->status, kDownComplete);
    EXPECT_EQ(readFile(dir / "resume.bin"), "012RANGE89");
}

TEST_F(Download, TheServerReceivesTheRequestLinePragmaAgentAndRangeAsWritten)
{
    Server server([](const std::string&) { return Reply(206, "part"); });
    struct Case
    {
        uint32_t offset, length;
        const char* range; // null: no range header
    } cases[] = {{0, 0, nullptr},
                 {5, 10, "Range:bytes=5-14\r\n"},
                 {7, 0, "Range:bytes=7-\r\n"},
                 {0, 1, "Range:bytes=0-0\r\n"}};
    int id = 10;
    for (const Case& c : cases)
    {
        ASSERT_EQ(
            AddTask(Downloads(),
                    request(++id, server.Url("/get/it?x=1"), (dir / "r.bin").string(), c.offset, c.length),
                    nullptr, nullptr),
            1);
        ASSERT_TRUE(Downloads().WaitEnded(id, kLimit));
        EXPECT_EQ(GetTaskStatus(Downloads(), id)->status, kDownComplete);
    }
    const auto heads = server.Requests();
    ASSERT_EQ(heads.size(), std::size(cases));
    for (size_t i = 0; i < heads.size(); ++i)
    {
        const std::string& h = heads[i];
        EXPECT_EQ(h.rfind("GET /get/it?x=1 HTTP/1.0\r\n", 0), 0u) << h;
        EXPECT_NE(h.find("\r\nPragma: no-cache\r\n"), std::string::npos) << h;
        EXPECT_NE(h.find("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n"),
                  std::string::npos)
            << h;
        if (cases[i].range)
            EXPECT_NE(h.find(std::string("\r\n") + cases[i].range), std::string::npos) << h;
        else
            EXPECT_EQ(h.find("Range"), std::string::npos) << h;
    }
}

TEST_F(Download, ASecondDownloadWaitsForTheCheckThatSeesTheFirstEnd)
{
    Server first(
        [](const std::string&)
        {
            Answer a = Reply(200, "first", false);
            a.hold = true;
            return a;
        });
    Server second([](const std::string&) { return Reply(200, "second"); });
    run("download#" + first.Url("/1") + "#one.bin#a");
    ASSERT_TRUE(Downloads().WaitFor(
        1, [](const DownTaskRecord& r) { return r.done == 5; }, kLimit));
    run("download#" + second.Url("/2") + "#two.bin#b");
    EXPECT_EQ(DownloadQueue().size(), 1u);
    EXPECT_EQ(run("checkdownload"), (std::vector<std::string>{onDownLoad(first.Url("/1"), "a", 0)}));
    EXPECT_EQ(DownloadQueue().size(), 1u);
    EXPECT_TRUE(second.Requests().empty());

    first.Release();
    EXPECT_EQ(ended().status, kDownComplete);
    EXPECT_TRUE(second.Requests().empty());
    // This check reports the first one's end and starts the second.
    EXPECT_EQ(run("checkdownload"), (std::vector<std::string>{onDownLoad(first.Url("/1"), "a", 100)}));
    EXPECT_TRUE(DownloadQueue().empty());
    EXPECT_EQ(ended().status, kDownComplete);
    EXPECT_EQ(run("checkdownload"), (std::vector<std::string>{onDownLoad(second.Url("/2"), "b", 100)}));
    EXPECT_EQ(readFile(dir / "one.bin"), "first");
    EXPECT_EQ(readFile(dir / "two.bin"), "second");
    EXPECT_EQ(second.Requests().size(), 1u);
}

TEST_F(Download, SchemesRefusalsAndAddressesThatDoNotFitEndWithTheirCodes)
{
    const httpserve::RefusingPort refused;
    ASSERT_NE(refused.Port(), 0);
    struct Case
    {
        std::string url;
        int32_t status;
    } cases[] = {
        {"ftp://127.0.0.1:1/x.zip", kDownFtp},
        {"gizmo://127.0.0.1:1/x.zip", kDownRead},
        {refused.Url("/x.zip"), kDownNoRequest},
        {"not an address", kDownNoRequest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(endOf(c.url), c.status) << c.url;
    EXPECT_EQ(TaskCount(Downloads()), 0u);

    // Page texts are shorter than the longest address; a queued command is
    // not. What does not fit is not cut into another address or path.
    const std::string longUrl = "http://127.0.0.1:1/" + std::string(2066, 'a');
    const std::string path = (dir / "long.bin").string();
    for (const auto& [url, local] : {std::pair{longUrl, path}, std::pair{std::string("http://127.0.0.1:1/x"),
                                                                         path + std::string(260, 'p')}})
    {
        PageDownload({"download", url, "long.bin", "d"}, local);
        EXPECT_EQ(ended().status, kDownNoRequest) << url.size() << " " << local.size();
        EXPECT_EQ(run("checkdownload").size(), 1u);
    }
    EXPECT_FALSE(fs::exists(path));

    // A local file that cannot be opened: a folder.
    fs::create_directories(dir / "folder.bin");
    Server server([](const std::string&) { return Reply(200, "x"); });
    EXPECT_EQ(endOf(server.Url("/x"), "folder.bin"), kDownFileOpen);

    // A local file outside the program folder is refused.
    run("download#http://127.0.0.1:1/x#../outside.bin#d");
    EXPECT_EQ(ended().status, kDownFileOpen);
    EXPECT_FALSE(fs::exists(dir.parent_path() / "outside.bin"));
}

TEST_F(Download, UserInformationIsMaskedInEveryTrace)
{
    Server server([](const std::string&) { return Reply(200, "x"); });
    const std::string url = "http://me:secret@127.0.0.1:" + std::to_string(server.Port()) + "/x";
    run("download#" + url + "#m.bin#d");
    EXPECT_EQ(ended().status, kDownComplete);
    EXPECT_EQ(run("checkdownload"), (std::vector<std::string>{onDownLoad(url, "d", 100)}));
    EXPECT_TRUE(tracedWith("Add download task [http://***@127.0.0.1:"));
    EXPECT_TRUE(tracedWith("downloadlist.empty() \"http://***@127.0.0.1:"));
    for (const std::string& l : launchertest::TraceLines())
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    // The server was asked with the credentials.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("Authorization: Basic bWU6c2VjcmV0"), std::string::npos);

    EXPECT_EQ(MaskUserInfo("http://h/a@b"), "http://h/a@b");
    EXPECT_EQ(MaskUserInfo("https://u@h:1/"), "https://***@h:1/");
    EXPECT_EQ(MaskUserInfo("plain"), "plain");
    EXPECT_EQ(MaskUserInfo("f(\"ftp://a:b@h\",\"http://c@i/x\")"), "f(\"ftp://***@h\",\"http://***@i/x\")");
}

TEST_F(Download, RedirectsAreFollowed)
{
    Server server(
        [](const std::string& head)
        {
            if (head.rfind("GET /old", 0) == 0)
            {
                Answer a = Reply(302, "moved");
                a.head = "HTTP/1.0 302 Found\r\nLocation: /new.zip\r\nContent-Length: 5\r\n\r\n";
                return a;
            }
            return Reply(200, "the new body");
        });
    EXPECT_EQ(endOf(server.Url("/old.zip"), "r.zip"), kDownComplete);
    EXPECT_EQ(readFile(dir / "r.zip"), "the new body");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].rfind("GET /new.zip HTTP/1.0\r\n", 0), 0u);
}

TEST_F(Download, TheProxyOfTheEnvironmentReceivesTheRequest)
{
    Server proxy([](const std::string&) { return Reply(200, "via proxy"); });
    // The origin answers nobody: only the proxy can.
    const httpserve::RefusingPort origin;
    ASSERT_NE(origin.Port(), 0);
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    const std::string url = origin.Url("/p.zip");
    EXPECT_EQ(endOf(url), kDownComplete);
    EXPECT_EQ(readFile(dir / "f.bin"), "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].rfind("GET " + url + " HTTP/1.0\r\n", 0), 0u) << proxy.Requests()[0];
}

TEST_F(Download, PingRepliesAreTwoArguments)
{
    EXPECT_EQ(run("GetPingAndUserCount#1#nocolon"),
              (std::vector<std::string>{"javascript:mfcsetvalue(-1,-1)"}));
    EXPECT_EQ(PingObject(), nullptr);
    EXPECT_EQ(run("GetPingAndUserCount#3#127.0.0.1:9"),
              (std::vector<std::string>{"javascript:mfcsetvalue(-2,-2)"}));
}
} // namespace
