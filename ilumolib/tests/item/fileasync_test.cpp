// Background loads reported through timer list 1, and the listing of cached
// files with its update script.
#include <memory>
#include <string>

#include "lmlscript.h"
#include "scripttest.h"

using namespace itemtest;
using namespace scripttest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
class AsyncTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        box = new LoadBox();
        box->setParent(windowA.get(), nullptr);
        box->lml("var got = \"\";\nvoid OnLoaded(name) { got = got + name + \";\"; }\n");
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
    }
    void TearDown() override
    {
        harness.reset();
        box = nullptr;
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    std::string got() { return var(box, "got"); }

    TempDir dir;
    Ref<LoadBox> box;
    std::unique_ptr<frameharness::FrameHarness> harness;
};
} // namespace

TEST_F(AsyncTest, ACachedFileIsReportedBeforeLoadByThreadReturns)
{
    const std::string name = dir / "mem/a.txt";
    File mem;
    mem.createFileByPointBuf(name.c_str(), "abc", 3);
    EXPECT_EQ(File::FileIsLoad(name.c_str()), 1);
    EXPECT_EQ(File::LoadByThread(box, name.c_str(), "OnLoaded"), 1);
    EXPECT_EQ(got(), name + ";");
    EXPECT_TRUE(traced("downloaded " + name + " sz=3 script=OnLoaded\r\n"));
    // Called directly, nothing raised the count; the notice still lowers it.
    EXPECT_EQ(box->getDownloadingCount(), -1);
    File::removeFromeMem(name.c_str());
}

TEST_F(AsyncTest, AnUncachedFileIsReportedOnALaterPump)
{
    const std::string name = dir / "disk/b.txt";
    writeFile(name, "hello");
    EXPECT_EQ(File::FileIsLoad(name.c_str()), 0);
    const long refs = box->GetRef();
    File::LoadByThread(box, name.c_str(), "OnLoaded");
    EXPECT_EQ(got(), "");
    EXPECT_EQ(box->GetRef(), refs + 1); // the notice holds the item
    // A second notice for the same name. The background read may already have
    // finished, and then the second call finds the file cached and reports at
    // once without holding the item.
    File::LoadByThread(box, name.c_str(), "OnLoaded");
    if (got().empty())
        EXPECT_EQ(box->GetRef(), refs + 2);
    else
    {
        EXPECT_EQ(got(), name + ";");
        EXPECT_EQ(box->GetRef(), refs + 1);
    }
    ASSERT_TRUE(framesUntil(*harness, [&] { return got() == name + ";" + name + ";"; })) << got();
    EXPECT_EQ(box->GetRef(), refs);
    EXPECT_EQ(box->getDownloadingCount(), -2);
    EXPECT_EQ(File::FileIsLoad(name.c_str()), 1);
    File::removeFromeMem(name.c_str());
}

TEST_F(AsyncTest, ABackgroundLoadOfAScriptRunsItThroughOnDownload)
{
    const std::string name = dir / "ui/c.gml";
    writeFile(name, "var ran = curpath();\n");
    box->_setDownloadByThread(1);
    box->load(name.c_str(), 0);
    EXPECT_EQ(box->getDownloadingCount(), 1);
    EXPECT_EQ(var(box, "ran"), "<none>");
    ASSERT_TRUE(framesUntil(*harness, [&] { return box->getDownloadingCount() == 0; }));
    EXPECT_EQ(var(box, "ran"), dir / "ui/");
    File::removeFromeMem(name.c_str());
}

TEST_F(AsyncTest, AMissingFileEndsItsNotice)
{
    const std::string name = dir / "none/d.gml";
    ixtimerlist* list = timers()->timerList(1);
    const size_t entries = list->size();
    const long refs = box->GetRef();
    box->download(name.c_str(), "OnLoaded", 0, 0, 1);
    EXPECT_EQ(box->getDownloadingCount(), 1);
    EXPECT_EQ(list->size(), entries + 1);
    ASSERT_TRUE(framesUntil(*harness, [&] { return traced("ERR:load [" + name + "]\n"); }));
    EXPECT_EQ(box->getDownloadingCount(), 0);
    EXPECT_EQ(box->GetRef(), refs); // the notice let the item go
    EXPECT_EQ(got(), "");           // no script function for a failed load
    harness->frame();
    EXPECT_EQ(list->size(), entries);
}

namespace
{
// The cache emptied of everything nobody holds, then the given memory files.
void onlyThese(const std::vector<std::string>& names)
{
    File::releaseAllMemFile();
    fileCache()->releaseCache();
    for (const std::string& n : names)
        fileCache()->addMemFile(n.c_str(), "data", 4, 1, 0);
}

// A listing, then the clock moved on, so files added next are later than it.
void listThenTick()
{
    File::ListAllFiles();
    const int64_t listed = xcurrentTimeMillis();
    while (xcurrentTimeMillis() <= listed)
        std::this_thread::yield();
}
} // namespace

TEST(ListAllFiles, ListsTheCacheAndWritesAnUpdateScriptForNewFiles)
{
    // A listing first, so only the files added below are new.
    onlyThese({});
    listThenTick();
    onlyThese({"/game/res/ui/a.gml", "rc:/radio.tga", "/tmp/printf.txt"});
    xref<ixoneFileOfCache> held(fileCache()->find("/game/res/ui/a.gml"));
    held->release(__FILE__, __LINE__, "test"); // find's count; held keeps one
    const std::string line = "file:/game/res/ui/a.gml;0 use=2   LOADTM=0  \r\n";
    const std::string head = "LIST FILS.........................\r\n";

    EXPECT_EQ(std::string(listCachedFiles("/game/res/")),
              head + line +
                  "****************************\r\n** 版本更新文件\r\n****************************\r\n"
                  "new LoadSomeFileByThread\r\n{\r\n  var needdowncount=1;\r\n  var downloadend=0;\r\n"
                  "  void OnDownLoadEnd(filename)\r\n  {\r\n      downloadend+=1;\r\n"
                  "      loadonefile(downloadend,needdowncount,filename);\r\n"
                  "      if (downloadend==needdowncount) loadallfile();//全部下载完成，自己处理\r\n  }\r\n"
                  "  //新增加的文件\r\n"
                  "  loadbythread(\"$$/ui/a.gml\",\"OnDownLoadEnd\");\r\n"
                  "}\r\n");
    // Right after, the same files are listed and none is new.
    EXPECT_EQ(std::string(listCachedFiles("/game/res/")), head + line);
    held = nullptr;
    onlyThese({});
}

TEST(ListAllFiles, UpdateLinesNameFilesByTheBasePath)
{
    struct Case
    {
        const char* base;
        const char* written;
    };
    const Case cases[] = {
        {"/game/res/", "$$/ui/b.gml"},
        {"", "$$//game/res/ui/b.gml"},
        {"/GAME/RES/", "$$/ui/b.gml"},
        {"/other/", "/game/res/ui/b.gml"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        onlyThese({});
        listThenTick();
        onlyThese({"/game/res/ui/b.gml"});
        const std::string text(listCachedFiles(c.base));
        EXPECT_NE(text.find(std::string("  loadbythread(\"") + c.written + "\",\"OnDownLoadEnd\");\r\n"),
                  std::string::npos)
            << text;
    }
    onlyThese({});
}
