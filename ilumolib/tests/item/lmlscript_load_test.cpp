// Loading pages and scripts into an item: direct loads through the file
// system, download notices, the trusted-origin rule, import and its cache.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "download.h"
#include "lmlscript.h"
#include "scripttest.h"
#include "trustedorigin.h"

using namespace itemtest;
using namespace scripttest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
class LoadTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The box is held by this reference as well as by the window, so a test can use it
        // whatever its scripts do to the tree.
        box = new LoadBox();
        box->setParent(windowA.get(), nullptr);
        // The current folder is global. Setting a known one lets the tests check that a load puts
        // it back.
        File::setCurPath(start.c_str());
    }
    void TearDown() override
    {
        // The reference goes first, so that it no longer holds the box when the collector runs;
        // the list of origins is global and would otherwise carry over into the next test.
        box = nullptr;
        lumoSetTrustedOrigins(nullptr);
        // Objects the scripts touched are let go by the engine's collector.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // Must stay above start, which is initialised from it: members are built in the order of their
    // declaration.
    TempDir dir;
    const std::string start = dir / "start/";
    Ref<LoadBox> box;
};
} // namespace

TEST_F(LoadTest, AScriptLoadedWithLoadRunsInItsOwnFolder)
{
    writeFile(dir / "ui/a.gml", "var where = curpath();\n");
    // The arguments after the first are the address, the local file, its size (23 bytes here), the
    // status and the name of the function to carry out. A local file uses its own path as its
    // address.
    box->OnDownload(nullptr, (dir / "ui/a.gml").c_str(), (dir / "ui/a.gml").c_str(), 23, 100, "load");
    // The script saw its own folder while it ran, and the next check shows that the caller's
    // folder was restored afterwards.
    EXPECT_EQ(var(box, "where"), dir / "ui/");
    EXPECT_STREQ(File::getCurPath(), start.c_str());
}

TEST_F(LoadTest, OtherFilesAndOtherFunctionsAndFailures)
{
    writeFile(dir / "ui/a.gml", "var ran = 1;\n");
    // The two script functions append to one string, so a single comparison shows which of them
    // was called, in what order and with what arguments.
    box->lml("var got = \"\";\n"
             "void OnDownloaded(a, f) { got = got + \"ok:\" + a + \"|\" + f + \";\"; }\n"
             "void downloaderr(a) { got = got + \"err:\" + a + \";\"; }\n");
    // The name doesn't end in a script's extension, so nothing is run and OnDownloaded gets the
    // address and the local file.
    box->OnDownload(nullptr, "http://h/x.png", "/cache/x.png", 10, 100, "load");
    EXPECT_EQ(var(box, "got"), "ok:http://h/x.png|/cache/x.png;");
    // Another function name, or a status that is neither done nor failed.
    box->OnDownload(nullptr, (dir / "ui/a.gml").c_str(), (dir / "ui/a.gml").c_str(), 13, 100, "other");
    box->OnDownload(nullptr, (dir / "ui/a.gml").c_str(), (dir / "ui/a.gml").c_str(), 13, 50, "load");
    EXPECT_EQ(var(box, "ran"), "<none>");
    // Status -1 means failure. There is no local file then, and downloaderr is given the address
    // alone.
    box->OnDownload(nullptr, "http://h/y.gml", nullptr, 0, -1, "load");
    // The first entry is followed directly by the error, so the two ignored calls didn't reach
    // either function.
    EXPECT_EQ(var(box, "got"), "ok:http://h/x.png|/cache/x.png;err:http://h/y.gml;");
}

TEST(TrustedOrigin, SchemeHostAndPortMustEqualAListedOrigin)
{
    // Entries may be separated by a comma or a semicolon, with blanks between them.
    lumoSetTrustedOrigins("http://good.example, https://sec.example:8443;http://127.0.0.1:8080");
    struct Case
    {
        const char* address;
        bool trusted;
    };
    const Case cases[] = {
        {"http://good.example/a.gml", true},
        {"http://good.example", true},
        {"http://GOOD.Example:80/ui/a.lml?x=1", true},
        {"https://sec.example:8443/a.gml", true},
        {"http://127.0.0.1:8080/a.gml", true},
        {"http://good.example.evil.net/a.gml", false},
        {"http://good.example:8080/a.gml", false},
        {"https://good.example/a.gml", false},
        {"https://sec.example/a.gml", false},
        {"http://good.example@evil.net/a.gml", false},
        {"http://evil.net\\@good.example/a.gml", false},
        {"http://good.example:99999/a.gml", false},
        {"ftp://good.example/a.gml", false},
        // The server part ends at the first of / \\ ? #, as the HTTP client
        // reads it: these name good.example, and only good.example is asked.
        {"http://good.example?:x@evil.net/a.gml", true},
        {"http://good.example#@evil.net/a.gml", true},
        {"http://good.example\\@evil.net/a.gml", true},
        // An escape before an '@' is user information: the host is evil.net.
        {"http://good.example%2f@evil.net/a.gml", false},
        // Forms another reader could take apart differently are refused.
        {"http://good%2eexample/a.gml", false},
        {"http://good.\xD3\x5C@evil.net/a.gml", false},
        {"http://good.exa\tmple/a.gml", false},
        {"http://[::1]/a.gml", false},
        {"http://good.example:/a.gml", false},
        // A browser drops blanks in front and tabs and line ends anywhere:
        // such a text is a web address, not a file name.
        {" http://evil.net/a.gml", false},
        {"\thttp://evil.net/a.gml", false},
        {"ht\ntp://evil.net/a.gml", false},
        // Files are always trusted.
        {"/game/ui/a.gml", true},
        {"lpack</game/a.lpk>://ui/a.gml", true},
        {"rc:/radio.gml", true},
        {"file:///game/a.gml", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(lumoIsTrustedOrigin(c.address), c.trusted);
    }
    // An empty list turns every web address down but leaves file names unaffected.
    lumoSetTrustedOrigins("");
    EXPECT_FALSE(lumoIsTrustedOrigin("http://good.example/a.gml"));
    EXPECT_TRUE(lumoIsTrustedOrigin("/game/ui/a.gml"));
    // This test has no fixture to reset the global list, so it does so itself.
    lumoSetTrustedOrigins(nullptr);
}

TEST_F(LoadTest, DownloadedScriptsRunOnlyFromTrustedOrigins)
{
    // All cases use this one local copy, so only the address can decide whether it runs.
    const std::string local = dir / "webtmp/copy.gml";
    writeFile(local, "runs = runs + 1;\n");
    box->lml("var runs = 0;");
    auto runs = [&] { return std::stol(var(box, "runs")); };
    // The length of the line written above, with its line end.
    const int size = 17;

    lumoSetTrustedOrigins("http://good.example");
    struct Case
    {
        const char* address;
        bool runs;
    };
    const Case cases[] = {
        {"http://good.example/ui/copy.gml", true},
        {"http://good.example.evil.net/ui/copy.gml", false},
        {"http://good.example:8080/ui/copy.gml", false},
        {"https://good.example/ui/copy.gml", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        const long before = runs();
        box->OnDownload(nullptr, c.address, local.c_str(), size, 100, "load");
        // Compares with the count taken just before, so a wrong result in one case doesn't upset
        // the next.
        EXPECT_EQ(runs(), before + (c.runs ? 1 : 0));
    }

    // With the list empty no downloaded script runs; files always do.
    lumoSetTrustedOrigins("");
    long before = runs();
    box->OnDownload(nullptr, "http://good.example/ui/copy.gml", local.c_str(), size, 100, "load");
    EXPECT_EQ(runs(), before);
    // The same file that was just refused under its web address runs when it is loaded by name.
    box->load(local.c_str(), 0);
    EXPECT_EQ(runs(), before + 1);
    writeFile(dir / "pk/game.lpk", xleaftest::lpk3Package({{"ui/copy.gml", "runs = runs + 1;\n"}}));
    box->load(("lpack<" + (dir / "pk/game.lpk") + ">://ui/copy.gml").c_str(), 0);
    EXPECT_EQ(runs(), before + 2);
    // Neither the refused scripts nor the direct loads leave a download counted as pending.
    EXPECT_EQ(box->getDownloadingCount(), 0);
}

TEST_F(LoadTest, PackagesAndMemoryFilesLoadAndImport)
{
    writeFile(dir / "pk/game.lpk", xleaftest::lpk3Package({{"s/a.gml", "var fromLoad = 1;\n"},
                                                           {"s/b.gml", "var fromImport = 2;\n"}}));
    // A name inside a package is "lpack<", the package's path, ">://" and then the entry's path.
    const std::string pack = "lpack<" + (dir / "pk/game.lpk") + ">://";
    box->load((pack + "s/a.gml").c_str(), 0);
    box->import((pack + "s/b.gml").c_str());
    EXPECT_EQ(var(box, "fromLoad"), "1");
    EXPECT_EQ(var(box, "fromImport"), "2");

    File mem;
    // Nothing is ever written to these two paths on disk, so the content can come only from
    // memory.
    const std::string memLoad = dir / "mem/m.gml";
    const std::string memImport = dir / "mem/i.gml";
    // The sizes, 16 and 18, are the lengths of the texts without the literal's terminating zero.
    mem.createFileByPointBuf(memLoad.c_str(), "var memLoad = 3;", 16);
    mem.createFileByPointBuf(memImport.c_str(), "var memImport = 4;", 18);
    box->load(memLoad.c_str(), 0);
    box->import(memImport.c_str());
    EXPECT_EQ(var(box, "memLoad"), "3");
    EXPECT_EQ(var(box, "memImport"), "4");
    // Memory files are removed through a static call and belong to no test, so they have to be
    // taken out by name.
    File::removeFromeMem(memLoad.c_str());
    File::removeFromeMem(memImport.c_str());
}

TEST_F(LoadTest, RelativeNamesInsideALoadedScriptResolveAgainstItsFolder)
{
    // The import comes after the load on purpose: "sub/c.gml" is found only if the folder is "ui/"
    // again by then. Had it stayed at "ui/sub/", the name would lead to "ui/sub/sub/c.gml".
    writeFile(dir / "ui/main.gml", "load(\"sub/b.gml\");\nimport(\"sub/c.gml\");\nvar after = curpath();\n");
    writeFile(dir / "ui/sub/b.gml", "var inner = curpath();\n");
    writeFile(dir / "ui/sub/c.gml", "var imported = 1;\n");
    box->load((dir / "ui/main.gml").c_str(), 0);
    EXPECT_EQ(var(box, "inner"), dir / "ui/sub/");
    EXPECT_EQ(var(box, "imported"), "1");
    EXPECT_EQ(var(box, "after"), dir / "ui/"); // restored after the inner load
    EXPECT_STREQ(File::getCurPath(), start.c_str());
}

TEST_F(LoadTest, ASecondImportOfANameUsesTheEnginesCache)
{
    const std::string name = dir / "cache/v.gml";
    writeFile(name, "count = count + 1; var version = 1;\n");
    box->lml("var count = 0;");
    box->import(name.c_str());
    // The file is changed between the imports, so the version tells which text was used. A count
    // of 2 shows that the script ran twice, and version 1 shows that the second run used the text
    // kept from the first.
    writeFile(name, "count = count + 1; var version = 2;\n");
    box->import(name.c_str());
    EXPECT_EQ(var(box, "count"), "2");
    EXPECT_EQ(var(box, "version"), "1");
}

TEST_F(LoadTest, AFileThatCannotBeReadIsTracedAndCallsNothing)
{
    box->lml("var got = 0; void downloaderr(a) { got = 1; }");
    const std::string missing = dir / "none/x.gml";
    box->load(missing.c_str(), 0);
    // Told to the designer (the name relative to the game's folder when it
    // lies there), once.
    EXPECT_TRUE(keepingprobe::traced("ERR:load [") && keepingprobe::traced("none/x.gml]"));
    box->load(missing.c_str(), 0);
    EXPECT_TRUE(traced("ERR:load [" + missing + "]\n"));
    // A failed direct load doesn't call downloaderr; that is left to failures reported through
    // OnDownload.
    EXPECT_EQ(var(box, "got"), "0");
    // The engine's reads are traced too, not alerted.
    const size_t boxesBefore = boxes.size();
    box->import((dir / "none/y.gml").c_str());
    EXPECT_TRUE(traced("ERR:load [" + (dir / "none/y.gml") + "]\n"));
    EXPECT_EQ(boxes.size(), boxesBefore);
}

TEST_F(LoadTest, PrintCutsAtTheBufferSize)
{
    // Longer than print's buffer, which keeps 9999 of the 12000 characters.
    const std::string longText(12000, 'x');
    box->print("%s", longText.c_str());
    EXPECT_TRUE(traced(std::string(9999, 'x')));
    // A null format has to be accepted without a crash.
    box->print(nullptr);
}

namespace
{
// The downloader is set as a plain function, which can't carry state, so its record has to be
// global.
std::vector<std::string> g_offered;
bool takeWebAddresses(const char* address, LmlScript*, const char* function, bool useCache)
{
    g_offered.push_back(std::string(address) + "|" + function + "|" + (useCache ? "cache" : "fresh"));
    return std::string_view(address).starts_with("http://");
}
} // namespace

TEST_F(LoadTest, WebAddressesGoToTheWebDownloaderAndFilesLoadHere)
{
    writeFile(dir / "ui/a.gml", "var ran = 1;\n");
    // Without a downloader a web address is a file name that cannot be read.
    LmlScript::setWebDownloader(nullptr);
    box->download("http://good.example/a.gml", "load", 0, 0, 0);
    EXPECT_TRUE(keepingprobe::traced("ERR:load [http://good.example/a.gml]"));
    EXPECT_EQ(box->getDownloadingCount(), 0);

    // The call made without a downloader must not count, so the record starts here.
    g_offered.clear();
    LmlScript::setWebDownloader(&takeWebAddresses);
    box->download("http://good.example/a.gml", "load", 0, 0, 0);
    EXPECT_EQ(box->getDownloadingCount(), 1); // the answer comes through OnDownload
    EXPECT_EQ(var(box, "ran"), "<none>");
    box->runScriptFromeFile((dir / "ui/a.gml").c_str()); // refused by the downloader, read here
    EXPECT_EQ(var(box, "ran"), "1");
    // The downloader is shared by all objects, so the regular one is installed again before the
    // test ends.
    DownLoad::install();
    EXPECT_EQ(g_offered, (std::vector<std::string>{"http://good.example/a.gml|load|cache",
                                                   (dir / "ui/a.gml") + "|load|cache"}));
    box->_downloadok();
}

TEST(LmlScriptObject, CanReleaseWhenNothingHoldsIt)
{
    // The object lives on the stack, so letting go of its last reference must not delete it; it is
    // used again right after _DecRef.
    LmlScript object;
    EXPECT_TRUE(object.canRelease());
    object.AddRef();
    EXPECT_FALSE(object.canRelease());
    object._DecRef();
    EXPECT_TRUE(object.isGetLml());
    object.setGetLml(false);
    object._downloadstart();
    // A copy takes over both the flag and the number of running downloads, here false and 1.
    LmlScript copy(object);
    EXPECT_FALSE(copy.isGetLml());
    EXPECT_EQ(copy.getDownloadingCount(), 1);
}
