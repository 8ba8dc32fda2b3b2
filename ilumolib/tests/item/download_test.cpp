// Web downloads against a server of the test on 127.0.0.1: cache file
// names, one task per address, answers from the cache, failures that leave
// no file, reports on the main thread at a pump, deleted items, downloaded
// scripts and their origin, and shutdown with a download under way.
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download.h"
#include "http_test_server.h"
#include "keeping_probe.h"
#include "lumofile.h"
#include "scripttest.h"
#include "trustedorigin.h"

using namespace itemtest;
using namespace scripttest;

namespace
{
// A switch the server's handler waits on until the test throws it.
class Latch
{
public:
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool isOpen()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_open;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

std::string withLength(const std::string& status, const std::string& body, const std::string& headers = "")
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The path of a request head ("GET /a HTTP/1.1...").
std::string pathOf(const std::string& request)
{
    const size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

// The site: bodies by path, a redirect, a 404 for anything else, and one
// path whose answer waits for the test.
class Site
{
public:
    Site() : server([this](httptest::Connection& c) { answer(c); }, 64, 20000) {}
    ~Site()
    {
        held.release();
        server.Finish();
    }
    std::string url(const std::string& path) const { return server.url(path); }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    // The paths requested so far; ends the server.
    std::vector<std::string> finish()
    {
        held.release();
        std::vector<std::string> paths;
        for (const std::string& r : server.Finish())
            paths.push_back(pathOf(r));
        return paths;
    }

private:
    std::promise<void> m_heldAsked;

public:
    // Resolves once the held path has been asked for.
    std::shared_future<void> heldAsked = m_heldAsked.get_future().share();
    Latch held;
    std::map<std::string, std::string> bodies;
    std::map<std::string, std::string> redirects; // path to Location
    std::string anyPath;                          // the body of every other path, when set

private:
    void answer(httptest::Connection& c)
    {
        const std::string path = pathOf(c.request());
        if (path == "/d/held.txt")
        {
            m_heldAsked.set_value();
            held.wait();
            c.Send(withLength("200 OK", "held body"));
        }
        else if (path == "/d/moved.txt")
            c.Send(withLength("302 Found", "", "Location: " + url("/d/page.txt") + "\r\n"));
        else if (auto to = redirects.find(path); to != redirects.end())
            c.Send(withLength("302 Found", "", "Location: " + to->second + "\r\n"));
        else if (auto it = bodies.find(path); it != bodies.end())
            c.Send(withLength("200 OK", it->second));
        else if (!anyPath.empty())
            c.Send(withLength("200 OK", anyPath));
        else
            c.Send(withLength("404 Not Found", "no"));
    }

public:
    httptest::Server server; // last: its thread reads the members above
};

// An item that keeps every report it gets.
class Fetcher : public LoadBox
{
    LUMO_SCRIPT_CLASS(Fetcher, "Fetcher", LoadBox, LoadBox)

public:
    struct Report
    {
        std::string address;
        std::string file;
        int size;
        int status;
        std::string function;
        std::thread::id thread;
    };
    void OnDownload(void* web, const char* address, const char* file, int size, int status,
                    const char* function) override
    {
        reports.push_back(Report{address, file, size, status, function, std::this_thread::get_id()});
        LoadBox::OnDownload(web, address, file, size, status, function);
    }
    std::vector<Report> reports;
};

std::string cacheFile(const std::string& address)
{
    return std::string(DownLoad::getLocFileName(address.c_str()));
}

bool diskExists(const std::string& name)
{
    return getDiskFileSize(name.c_str()) >= 0;
}

class DownloadTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        DownLoad::install();
        File::setCurPath(start.c_str());
        for (Fetcher*& f : fetchers)
        {
            f = new Fetcher();
            f->setParent(windowA.get(), nullptr);
        }
    }
    void TearDown() override
    {
        // Reports still posted are run, so nothing keeps the items.
        harness().frames(1);
        lumoSetTrustedOrigins(nullptr);
        m_harness.reset();
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    frameharness::FrameHarness& harness()
    {
        if (!m_harness)
            m_harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        return *m_harness;
    }
    // Frames until every fetcher in `who` has its count of reports.
    bool reportsArrive(std::vector<std::pair<Fetcher*, size_t>> who)
    {
        return framesUntil(harness(),
                           [&]
                           {
                               for (auto& [f, n] : who)
                                   if (f->reports.size() < n)
                                       return false;
                               return true;
                           });
    }
    // A fresh address of the site, with no cached copy.
    std::string fresh(Site& site, const std::string& path)
    {
        const std::string address = site.url(path);
        DownLoad::removefile(address.c_str());
        return address;
    }

    Fetcher* fetchers[2] = {};
    xleaftest::TempDir dir;
    const std::string start = dir / "start/";

private:
    std::unique_ptr<frameharness::FrameHarness> m_harness;
};
} // namespace

TEST(DownloadNames, OnlySlashAndColonChangeInTheCacheFileName)
{
    const std::string folder = std::string(File::GetLumoDllPath()) + "webtmp/";
    struct Case
    {
        const char* address;
        const char* name;
    };
    const Case cases[] = {
        {"http://h.example:8080/a/b.php?x=1&y=2", "http___h.example_8080_a_b.php?x=1&y=2"},
        {"HTTP://H.example/Up/Case.gml", "HTTP___H.example_Up_Case.gml"},
        {"http://h/%20sp ace\\back", "http___h_%20sp ace\\back"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cacheFile(c.address), folder + c.name) << c.address;

    // Too long for one name on disk: a prefix and a hash of the whole
    // address, different for addresses that differ only at their ends.
    const std::string stem = "http://h.example/q?" + std::string(300, 'k');
    const std::string a = cacheFile(stem + "=1");
    const std::string b = cacheFile(stem + "=2");
    EXPECT_NE(a, b);
    for (const std::string& name : {a, b})
    {
        const std::string leaf = name.substr(folder.size());
        EXPECT_LE(leaf.size(), 254u);
        EXPECT_EQ(leaf.rfind("http___h.example_q?kkk", 0), 0u);
        EXPECT_EQ(leaf[leaf.size() - 17], '~');
    }
    // The file system reads the cached copy under the web address, long
    // and in mixed case as it is.
    const std::string address = "http://127.0.0.1:1/Long/q?" + std::string(300, 'k') + "=Z";
    xleaftest::writeFile(cacheFile(address), "long body");
    {
        File f(address.c_str(), "rb");
        ASSERT_EQ(f.size(), 9);
        EXPECT_EQ(std::string(f.getFileBuf(), 9), "long body");
    }
    EXPECT_TRUE(DownLoad::removefile(address.c_str()));
    EXPECT_FALSE(diskExists(cacheFile(address)));

    // At the limit a name stays as built.
    const std::string edge = "http://h/" + std::string(254 - 9, 'e');
    EXPECT_EQ(cacheFile(edge), folder + "http___h_" + std::string(254 - 9, 'e'));
}

TEST(DownloadNames, OnlyTheTwoSchemeFormsAreTaken)
{
    LmlScript object;
    for (const char* address : {"Http://h/a.txt", "https://h/a.txt", "ftp://h/a", "h/a.txt", ""})
    {
        EXPECT_FALSE(DownLoad::downLoad(address, &object, "f", true)) << address;
        EXPECT_FALSE(DownLoad::removefile(address)) << address;
    }
    EXPECT_FALSE(DownLoad::downLoad(nullptr, &object, "f", true));
    // No cached copy: removing still succeeds.
    EXPECT_TRUE(DownLoad::removefile("HTTP://127.0.0.1:1/never-fetched.txt"));
    EXPECT_EQ(object.getDownloadingCount(), 0);
}

TEST_F(DownloadTest, TwoObjectsAskingBeforeTheWorkerRunsShareOneTask)
{
    Site site;
    site.bodies["/d/page.txt"] = "page body";
    const std::string held = fresh(site, "/d/held.txt");
    const std::string page = fresh(site, "/d/page.txt");
    Fetcher* first = fetchers[0];
    Fetcher* second = fetchers[1];
    // The worker is busy with the held answer while both ask.
    first->download(held.c_str(), "fetchHeld", 0, 0, 0);
    site.heldAsked.wait();
    first->download(page.c_str(), "firstFunction", 0, 0, 0);
    second->download(page.c_str(), "secondFunction", 0, 0, 0);
    EXPECT_EQ(first->getDownloadingCount(), 2);
    site.held.release();

    ASSERT_TRUE(reportsArrive({{first, 2}, {second, 1}}));
    EXPECT_EQ(site.finish(), (std::vector<std::string>{"/d/held.txt", "/d/page.txt"}));
    for (Fetcher* f : {first, second})
    {
        const Fetcher::Report& r = f->reports.back();
        EXPECT_EQ(r.address, page);
        EXPECT_EQ(r.file, cacheFile(page));
        EXPECT_EQ(r.status, 100);
        EXPECT_EQ(r.size, 9);
        EXPECT_EQ(r.function, "firstFunction");
        EXPECT_EQ(f->getDownloadingCount(), 0);
    }
    EXPECT_EQ(first->reports[0].status, 100);
    EXPECT_TRUE(keepingprobe::traced("download " + page + "\n"));
    DownLoad::removefile(held.c_str());
    DownLoad::removefile(page.c_str());
}

TEST_F(DownloadTest, ACachedCopyAnswersBeforeTheRequestReturns)
{
    Site site;
    const std::string address = site.url("/d/cached.txt");
    xleaftest::writeFile(cacheFile(address), "kept");
    Fetcher* f = fetchers[0];
    f->download(address.c_str(), "fromCache", 0, 0, 0);
    ASSERT_EQ(f->reports.size(), 1u);
    EXPECT_EQ(f->reports[0].status, 100);
    EXPECT_EQ(f->reports[0].size, 4);
    EXPECT_EQ(f->reports[0].function, "fromCache");
    EXPECT_EQ(f->getDownloadingCount(), 0);
    harness().frames(2);
    EXPECT_TRUE(site.finish().empty());
    EXPECT_TRUE(DownLoad::removefile(address.c_str()));
    EXPECT_FALSE(diskExists(cacheFile(address)));
}

TEST_F(DownloadTest, FailedAndEmptyDownloadsReportMinusOneAndLeaveNoFile)
{
    Site site;
    site.bodies["/d/empty.txt"] = "";
    site.bodies["/d/page.txt"] = "page body";
    struct Case
    {
        const char* path;
        int status;
        const char* stored;
    };
    const Case cases[] = {
        {"/d/empty.txt", -1, nullptr},
        {"/d/missing.txt", -1, nullptr},
        {"/d/moved.txt", 100, "page body"},
    };
    Fetcher* f = fetchers[0];
    f->lml("var errs = \"\";\nvoid downloaderr(a) { errs = errs + a + \";\"; }\n");
    std::string expectedErrs;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string address = fresh(site, c.path);
        const size_t before = f->reports.size();
        f->download(address.c_str(), "load", 0, 0, 0);
        ASSERT_TRUE(reportsArrive({{f, before + 1}}));
        EXPECT_EQ(f->reports.back().status, c.status);
        const std::string file = cacheFile(address);
        EXPECT_FALSE(diskExists(file + "_"));
        if (c.stored)
        {
            EXPECT_EQ(getDiskFileSize(file.c_str()), 9);
        }
        else
        {
            EXPECT_FALSE(diskExists(file));
            expectedErrs += address + ";";
        }
        DownLoad::removefile(address.c_str());
    }
    EXPECT_EQ(var(f, "errs"), expectedErrs);
    EXPECT_EQ(f->getDownloadingCount(), 0);
}

TEST_F(DownloadTest, ReportsRunOnTheMainThreadAtAPump)
{
    Site site;
    site.bodies["/d/page.txt"] = "page body";
    const std::string address = fresh(site, "/d/page.txt");
    Fetcher* f = fetchers[0];
    f->download(address.c_str(), "fetch", 0, 0, 0);
    // The worker is done once its report waits in the callback manager; no
    // report runs before the frame pumps it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ixcallbackmgr::getInstance()->pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(ixcallbackmgr::getInstance()->pending(), 0u);
    EXPECT_TRUE(f->reports.empty());
    harness().frame();
    ASSERT_EQ(f->reports.size(), 1u);
    EXPECT_EQ(f->reports[0].thread, std::this_thread::get_id());
    EXPECT_EQ(f->reports[0].status, 100);
    DownLoad::removefile(address.c_str());
}

TEST_F(DownloadTest, AnItemDeletedBeforeItsDownloadEndsIsNotCalledAndLetGo)
{
    Site site;
    const std::string address = fresh(site, "/d/held.txt");
    Fetcher* f = fetchers[0];
    Ref<Fetcher> keep = f;
    const int held = f->GetRef();
    f->download(address.c_str(), "fetch", 0, 0, 0);
    EXPECT_EQ(f->GetRef(), held + 1); // the waiting task holds it
    site.heldAsked.wait();
    f->del();
    site.held.release();
    ASSERT_TRUE(framesUntil(harness(), [&] { return f->GetRef() == held; }));
    EXPECT_TRUE(f->reports.empty());
    EXPECT_TRUE(diskExists(cacheFile(address))); // the file itself arrived
    DownLoad::removefile(address.c_str());
}

TEST_F(DownloadTest, ADownloadedScriptRunsOnlyFromATrustedOriginInItsWebFolder)
{
    Site site;
    site.bodies["/ui/main.gml"] = "var where = curpath();\nimport(\"lib.gml\");\n";
    site.bodies["/ui/lib.gml"] = "var libran = 1;\n";
    const std::string lib = fresh(site, "/ui/lib.gml");
    const std::string main = fresh(site, "/ui/main.gml");
    Fetcher* f = fetchers[0];
    // The imported script is in the cache first, where the file system reads
    // web names.
    f->download(lib.c_str(), "fetch", 0, 0, 0);
    ASSERT_TRUE(reportsArrive({{f, 1}}));

    lumoSetTrustedOrigins("");
    f->load(main.c_str(), 0);
    ASSERT_TRUE(reportsArrive({{f, 2}}));
    EXPECT_EQ(var(f, "where"), "<none>");

    lumoSetTrustedOrigins(site.origin().c_str());
    f->load(main.c_str(), 0); // answered from the cache
    ASSERT_EQ(f->reports.size(), 3u);
    EXPECT_EQ(var(f, "where"), site.url("/ui/"));
    EXPECT_EQ(var(f, "libran"), "1");
    EXPECT_STREQ(File::getCurPath(), start.c_str());
    DownLoad::removefile(lib.c_str());
    DownLoad::removefile(main.c_str());
}

// Two servers on 127.0.0.1: a trusted one, and an untrusted one that serves a
// script for every path. The trusted host and port as "G", the other's as "E".
class TrustedAndEvilSites : public DownloadTest
{
protected:
    // The class of the page's tags: an item with the script members of items.
    static void SetUpTestSuite() { script::ScrivoObject::addClass("TagBox", new LoadBox()); }
    static void TearDownTestSuite() { script::ScrivoObject::removeClass("TagBox"); }
    void SetUp() override
    {
        DownloadTest::SetUp();
        evil.anyPath = "print(\"EVIL RAN\");\n";
        good.bodies["/ok/good.gml"] = "print(\"GOOD RAN\");\n";
        good.bodies["/ok/there.gml"] = "print(\"MOVED RAN\");\n";
        good.bodies["/ok/page.lml"] = "<Text name=\"t\"/>";
        good.redirects["/ok/moved.gml"] = "/ok/there.gml";
        good.redirects["/ok/moved2.gml"] = "there.gml";
        good.redirects["/ok/moved3.gml"] = good.url("/ok/there.gml");
        good.redirects["/go/evil.gml"] = evil.url("/evil.gml");
        good.redirects["/go/evil2.gml"] = "//" + hostPort(evil) + "/evil.gml";
        good.redirects["/go/evil.lml"] = evil.url("/evil.lml");
        good.redirects["/go/hop.gml"] = good.url("/go/evil.gml");
        evil.redirects["/go/away.gml"] = "http://127.0.0.1:1/evil.gml";
        evil.redirects["/go/good.gml"] = good.url("/ok/good.gml");
        lumoSetTrustedOrigins(good.origin().c_str());
    }
    static std::string hostPort(Site& site) { return "127.0.0.1:" + std::to_string(site.server.port()); }
    // "G" and "E" in text become the two servers' host and port.
    std::string expand(const std::string& text)
    {
        std::string out;
        for (char c : text)
            out += c == 'G' ? hostPort(good) : c == 'E' ? hostPort(evil) : std::string(1, c);
        return out;
    }
    // Asks for address with "load" and waits for its report; the report's
    // status.
    int loadAndWait(Fetcher* f, const std::string& address)
    {
        DownLoad::removefile(address.c_str());
        const size_t before = f->reports.size();
        f->download(address.c_str(), "load", 0, 0, 0);
        EXPECT_TRUE(reportsArrive({{f, before + 1}})) << address;
        const int status = f->reports.size() > before ? f->reports.back().status : 0;
        DownLoad::removefile(address.c_str());
        return status;
    }

    Site good;
    Site evil;
};

TEST_F(TrustedAndEvilSites, HostileFormsAndRedirectsOffTheTrustedOriginRunNothingAndAreTraced)
{
    struct Case
    {
        const char* address; // G and E stand for the two servers
        const char* trace;   // a part of the trace the refusal leaves
    };
    const Case cases[] = {
        // Read as the trusted host by both the check and the client: the
        // client refuses what follows, or asks the trusted server for it.
        {"http://G?:x@E/evil.gml", "cannot use the address"},
        {"http://G#@E/evil.gml", "cannot use the address"},
        {"http://G\\@E/evil.gml", "err http://G\\@E/evil.gml"},
        // Read as the other host by both: fetched from it, not run.
        {"http://G@E/evil.gml", "untrusted origin, not run"},
        {"http://G%2f@E/evil.gml", "untrusted origin, not run"},
        {"HTTP://E/Bad.gml", "untrusted origin, not run"},
        {"http://E/evil.lml?G", "untrusted origin, markup only"},
        // Refused by both.
        {"http://G%2fE/evil.gml", "cannot use the address"},
        {"http://G\t@E/evil.gml", "cannot use the address"},
        {"http://[::1]:1/evil.gml", "cannot use the address"},
        // Redirects that leave the trusted origin, directly or on a later hop.
        {"http://G/go/evil.gml", "redirect leaves the trusted origins, download ended"},
        {"http://G/go/evil2.gml", "redirect leaves the trusted origins, download ended"},
        {"http://G/go/hop.gml", "redirect leaves the trusted origins, download ended"},
        {"http://G/go/evil.lml", "redirect leaves the trusted origins, download ended"},
        // From an untrusted origin a script may move to a trusted one (and is
        // still judged by the address asked for), never to a third origin.
        {"http://E/go/away.gml", "redirect to another untrusted origin, download ended"},
        {"http://E/go/good.gml", "untrusted origin, not run: [http://E/go/good.gml]"},
    };
    Fetcher* f = fetchers[0];
    for (const Case& c : cases)
    {
        const std::string address = expand(c.address);
        SCOPED_TRACE(address);
        loadAndWait(f, address);
        EXPECT_TRUE(keepingprobe::traced(expand(c.trace))) << c.trace;
    }
    EXPECT_FALSE(keepingprobe::traced("EVIL RAN"));
    EXPECT_FALSE(keepingprobe::traced("GOOD RAN"));
    // Nothing refused by the client reached either server.
    EXPECT_EQ(good.finish(),
              (std::vector<std::string>{"/@" + hostPort(evil) + "/evil.gml", "/go/evil.gml", "/go/evil2.gml",
                                        "/go/hop.gml", "/go/evil.gml", "/go/evil.lml", "/ok/good.gml"}));
    EXPECT_EQ(evil.finish(),
              (std::vector<std::string>{"//evil.gml", "//evil.gml", "//Bad.gml",
                                        "//evil.lml?" + hostPort(good), "/go/away.gml", "/go/good.gml"}));
}

TEST_F(TrustedAndEvilSites, ATrustedAddressAndRedirectsWithinItsOriginRun)
{
    Fetcher* f = fetchers[0];
    EXPECT_EQ(loadAndWait(f, good.url("/ok/good.gml")), 100);
    EXPECT_TRUE(keepingprobe::traced("GOOD RAN"));
    for (const char* path : {"/ok/moved.gml", "/ok/moved2.gml", "/ok/moved3.gml"})
    {
        SCOPED_TRACE(path);
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_traced.clear();
        }
        EXPECT_EQ(loadAndWait(f, good.url(path)), 100);
        EXPECT_TRUE(keepingprobe::traced("MOVED RAN"));
    }
}

TEST_F(TrustedAndEvilSites, AnUntrustedPagesTagsRunOnlyTrustedScripts)
{
    // The page is read as markup only; each tag asks for its own download.
    const std::string page = expand("<TagBox download(http://G?:x@E/evil3.gml,load)/>"
                                    "<TagBox download(http://G/go/evil.gml,load)/>"
                                    "<TagBox download(http://G@E/evil4.gml,load)/>"
                                    "<TagBox download(http://E/evil5.gml,load)/>"
                                    "<TagBox download(http://G/ok/good.gml,load)/>");
    evil.bodies["/p/page.lml"] = page;
    for (const char* name : {"/ok/good.gml", "/go/evil.gml"})
        DownLoad::removefile(good.url(name).c_str());
    for (const char* name : {"/evil4.gml", "/evil5.gml"})
        DownLoad::removefile(evil.url(name).c_str());
    DownLoad::removefile(expand("http://G?:x@E/evil3.gml").c_str());

    Fetcher* f = fetchers[0];
    EXPECT_EQ(loadAndWait(f, evil.url("/p/page.lml")), 100);
    EXPECT_TRUE(keepingprobe::traced("untrusted origin, markup only"));
    // The trusted script is the last to be asked for; the worker takes them
    // in turn.
    ASSERT_TRUE(framesUntil(harness(), [] { return keepingprobe::traced("GOOD RAN"); }));
    ASSERT_TRUE(framesUntil(
        harness(),
        [&]
        {
            return keepingprobe::traced("redirect leaves the trusted origins") &&
                   keepingprobe::traced("untrusted origin, not run: [" + evil.url("/evil5.gml")) &&
                   keepingprobe::traced("untrusted origin, not run: [" + expand("http://G@E/evil4.gml")) &&
                   keepingprobe::traced(expand("[http://G?:x@E/evil3.gml]"));
        }));
    EXPECT_FALSE(keepingprobe::traced("EVIL RAN"));
    for (const char* name : {"/ok/good.gml", "/go/evil.gml"})
        DownLoad::removefile(good.url(name).c_str());
}

TEST_F(DownloadTest, ShutdownWaitsForTheDownloadUnderWayAndJoinsTheWorker)
{
    Site site;
    const std::string address = fresh(site, "/d/held.txt");
    Fetcher* f = fetchers[0];
    f->download(address.c_str(), "fetch", 0, 0, 0);
    site.heldAsked.wait();
    EXPECT_TRUE(DownLoad::workerStarted());
    std::thread stopping([] { DownLoad::shutdown(); });
    site.held.release();
    stopping.join();
    EXPECT_FALSE(DownLoad::workerStarted());
    // The finished download still reports at the next pump.
    ASSERT_TRUE(reportsArrive({{f, 1}}));
    EXPECT_EQ(f->reports[0].status, 100);
    DownLoad::removefile(address.c_str());

    // A later request starts a new worker.
    site.bodies["/d/page.txt"] = "again";
    const std::string page = fresh(site, "/d/page.txt");
    f->download(page.c_str(), "fetch", 0, 0, 0);
    ASSERT_TRUE(reportsArrive({{f, 2}}));
    EXPECT_EQ(f->reports[1].status, 100);
    DownLoad::removefile(page.c_str());
}

namespace
{
class OnceThread : public Thread
{
public:
    void run() override
    {
        ran = std::this_thread::get_id();
        gate.wait();
    }
    std::thread::id ran;
    Latch gate;
};
} // namespace

TEST(DownloadThread, RunsItsWorkOnceOnItsOwnThreadAndIsJoined)
{
    OnceThread t;
    EXPECT_FALSE(t.isStarted());
    EXPECT_EQ(t.start(), 1);
    EXPECT_EQ(t.start(), 0); // one thread per object
    t.gate.release();
    t.join();
    EXPECT_FALSE(t.isStarted());
    EXPECT_NE(t.ran, std::this_thread::get_id());
    EXPECT_NE(t.ran, std::thread::id());
    // Joined, it can run again; a derived thread is joined before its own
    // part goes.
    EXPECT_EQ(t.start(), 1);
    t.join();
    EXPECT_FALSE(t.isStarted());
}
