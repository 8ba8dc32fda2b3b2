// The library's entry, the publication of its interface objects, the error
// box, the single-thread guard and the back-end getters.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db_test_hooks.h"
#include "dberrorbox.h"
#include "qfxmodule.h"
#include "tablecache_main.h"
#include "windebug.h"
#include "xservice.h"
#include "xsharedatamap.h"

namespace
{
DbDateTime fixedTime()
{
    // The box stamp made from this value reads "2011-1-5 9:7:3", as the tests below expect: the
    // third number and the last one are left out, and single digits get no leading zero.
    return DbDateTime{2011, 1, 3, 5, 9, 7, 3, 0};
}

// Uses the fixed local time while it lives.
struct FixedTime
{
    FixedTime() { DbSetLocalTimeSource(fixedTime); }
    // The destructor also runs when an ASSERT leaves the test early, so a failed test does not
    // pass its fixed clock on to the next one.
    ~FixedTime() { DbSetLocalTimeSource(nullptr); }
};

// Acts as interface and implementation at once in the publication test, and later as the object
// registered under a back end's name.
struct PublishedThing
{
    virtual ~PublishedThing() = default;
    virtual int id() { return 7; }
};
} // namespace

TEST(TableCacheEntry, LoadingTheLibraryPrintsTheAttachLineWithTheBuildStamp)
{
    // The capture has to start before the load, because the attach line and the registration lines
    // are printed while the library loads.
    testing::internal::CaptureStdout();
    void* library = LoadLibraryBesideProgram("TableCache.dll");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(library, nullptr);
    // Searching backwards from position 0 can match only at the very start, so this fails if
    // anything is printed ahead of the attach line.
    EXPECT_EQ(out.rfind("DLL_PROCESS_ATTACH:TableCache.dll[Fri Dec 31 15:02:06 2010]\n", 0), 0u) << out;

    xsharedatamap* map = xsharedatamap::instance();
    char line[128];

    // After it the set, the debugging object and the factory, in that order, each
    // with a copy of the interface date; a second lookup finds the same
    // object.
    size_t previous = 0;
    for (const char* iname : {"CDBSetInterface", "CDBDebugInterface", "iTableCacheFactory"})
    {
        std::string key = std::string("_system_instance_save_") + iname;
        uint64_t object = map->get(key.c_str());
        ASSERT_NE(object, 0u) << iname;
        // The expected line is rebuilt from the address stored in the shared map, so the printed
        // name, pointer and line ending must all agree with what was really published.
        std::snprintf(line, sizeof line, "reg_instance:%s %p\r\n", iname, reinterpret_cast<void*>(object));
        size_t at = out.find(line);
        ASSERT_NE(at, std::string::npos) << out;
        // The positions found may only grow from one name to the next, which is what proves the
        // order of registration.
        EXPECT_GE(at, previous) << iname;
        previous = at;
        std::string dateKey = std::string("_system_instance_save_time_") + iname;
        auto* objectDate = reinterpret_cast<const char*>(uintptr_t(map->get(dateKey.c_str())));
        ASSERT_NE(objectDate, nullptr) << iname;
        EXPECT_STREQ(objectDate, "2010-2-25");
        EXPECT_EQ(xservice::lookup(iname, "TableCache.dll", "2010-2-25", xservice::OnMissing::ReturnNull),
                  reinterpret_cast<void*>(object));
        EXPECT_EQ(xservice::lookup(iname, "TableCache.dll", "2010-2-25", xservice::OnMissing::ReturnNull),
                  reinterpret_cast<void*>(object));
    }
}

TEST(TableCacheEntry, AnInterfaceObjectIsPublishedOnceWithACopyOfTheDate)
{
    xsharedatamap* map = xsharedatamap::instance();
    testing::internal::CaptureStdout();
    PublishedThing* first = DbFetchInstance<PublishedThing, PublishedThing>("ixdbpublishtest");
    PublishedThing* second = DbFetchInstance<PublishedThing, PublishedThing>("ixdbpublishtest");
    std::string out = testing::internal::GetCapturedStdout();

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->id(), 7);
    char line[128];
    std::snprintf(line, sizeof line, "reg_instance:ixdbpublishtest %p\r\n", static_cast<void*>(first));
    EXPECT_EQ(out, line); // printed once: the second fetch publishes nothing

    // The map holds plain 64-bit numbers, so a pointer is cast to an integer to compare it and
    // back to a pointer to read through it.
    EXPECT_EQ(map->get("_system_instance_save_ixdbpublishtest"), uint64_t(uintptr_t(first)));
    auto* date =
        reinterpret_cast<const char*>(uintptr_t(map->get("_system_instance_save_time_ixdbpublishtest")));
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(date, "2010-2-25");
    EXPECT_NE(date, kTableCacheInterfaceDate); // a copy of its own
}

TEST(DbErrorBox, ANullFormatShowsNothing)
{
    BoxCapture boxes;
    DbErrorBox(nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(DbErrorBox, StampsTheMessageWithTheLocalTime)
{
    FixedTime time;
    BoxCapture boxes(IDOK);
    // The last argument is 2 to the power 40, or 1099511627776. It does not fit in 32 bits, so the
    // expected text only comes out if %I64d takes a full 64-bit argument.
    DbErrorBox("没有定义的数据表[%s] %d %I64d", "items", 12, int64_t(1) << 40);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "2011-1-5 9:7:3 没有定义的数据表[items] 12 1099511627776");
    EXPECT_EQ(boxes.boxes[0].caption, "TableCache");
    // The whole type is compared, not a masked part of it, so any icon flag added to the box would
    // fail here.
    EXPECT_EQ(boxes.boxes[0].type, UINT(MB_OKCANCEL)); // no icon
}

TEST(DbErrorBox, CancelReturnsLikeOkWithoutADebugger)
{
    BoxCapture boxes(IDCANCEL);
    DbErrorBox("%s", "bad data");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.exits.empty());
}

TEST(DbErrorBox, ALongMessageIsCutAtTheBufferEnd)
{
    FixedTime time;
    BoxCapture boxes;
    std::string longText(20000, 'x');
    DbErrorBox("%s", longText.c_str());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string& text = boxes.boxes[0].text;
    // One byte of the buffer is left for the terminating NUL.
    EXPECT_EQ(text.size(), kDbErrorBoxBytes - 1);
    EXPECT_EQ(text.rfind("2011-1-5 9:7:3 xxx", 0), 0u);
    // The stamp with its trailing space, "2011-1-5 9:7:3 ", takes 15 characters, so everything
    // from index 15 on must come from the long text.
    EXPECT_EQ(text.find_first_not_of('x', 15), std::string::npos);
}

TEST(DbErrorBox, ThreadsComposeTheirTextsApart)
{
    FixedTime time;
    std::mutex lock;
    std::vector<std::string> texts;
    platform_win::MessageBoxHook old = platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& call)
        {
            // The hook runs on whichever thread raised the box, so the shared list needs the lock.
            std::lock_guard<std::mutex> hold(lock);
            texts.emplace_back(call.text);
            return IDOK;
        });
    std::vector<std::thread> threads;
    std::set<std::string> expected;
    for (int t = 0; t < 4; ++t)
    {
        // Each thread fills its messages with a letter of its own, 'a' to 'd', so that text mixed
        // between two threads cannot match an expected entry.
        std::string filler(2000, char('a' + t));
        for (int i = 0; i < 40; ++i)
            expected.insert("2011-1-5 9:7:3 " + std::to_string(t) + ":" + std::to_string(i) + ":" + filler);
        threads.emplace_back(
            [t, filler]
            {
                for (int i = 0; i < 40; ++i)
                    DbErrorBox("%d:%d:%s", t, i, filler.c_str());
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The hook refers to this test's local lock and list, so it is taken out only after every
    // thread has been joined and before those locals go away.
    platform_win::SetMessageBoxHook(old);
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), expected);
    // The set comparison hides repeated texts; the count catches them, since 4 threads with 40
    // messages each must give exactly 160.
    EXPECT_EQ(texts.size(), expected.size());
}

TEST(DbCheckMainThread, ACallFromAnotherThreadIsReportedAndGoesOn)
{
    // Makes the thread running this test the one that later checks compare against.
    DbRecordMainThread();
    uint32_t main = DbGetMainThreadId();
    ASSERT_NE(main, 0u);

    std::mutex lock;
    std::string debugText;
    platform_win::SetDebugOutputSink(
        [&](std::string_view gbk)
        {
            std::lock_guard<std::mutex> hold(lock);
            debugText.append(gbk);
        });
    testing::internal::CaptureStderr();

    DB_CHECK_MAIN_THREAD();
    // This snapshot is taken before the worker starts, so it holds only what the check on the
    // recorded thread wrote.
    std::string fromMain = debugText;

    uint32_t other = 0;
    bool wentOn = false;
    std::thread worker(
        [&]
        {
            other = DbCurrentThreadId();
            DbCheckMainThread("DbRow.cpp", 120, "DbRow::GetInt");
            wentOn = true;
        });
    worker.join();
    testing::internal::GetCapturedStderr();
    // The sink captures local variables by reference and must be gone before they are destroyed.
    platform_win::SetDebugOutputSink({});

    EXPECT_EQ(fromMain, "");
    EXPECT_TRUE(wentOn);
    ASSERT_NE(other, main);
    // The recorded thread's id comes first and the calling thread's second.
    std::string expected = "数据库操作非单线程:" + std::to_string(main) + " " + std::to_string(other);
    EXPECT_NE(debugText.find(expected), std::string::npos) << debugText;
    EXPECT_NE(debugText.find("DbRow.cpp(120) DbRow::GetInt"), std::string::npos) << debugText;
}

TEST(DbBackEndGetters, MissingThenOlderFileDataInterface)
{
    const std::string caption = "错误报告";
    // Nothing published by earlier tests, nothing cached.
    xsharedatamap::instance()->set("_system_instance_save_CFileDataInterface", 0);
    xsharedatamap::instance()->set("_system_instance_save_time_CFileDataInterface", 0);
    // The getters keep what they have found, so clearing the map alone would not make them look
    // again.
    DbForgetBackEnds();
    {
        // No provider publishes it and none can be loaded: the missing box,
        // then the fatal end (kept alive by the hook).
        BoxCapture boxes(IDOK);
        EXPECT_EQ(DbFetchBackEnd("CFileDataInterface", "DocStoreAbsent.dll"), nullptr);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  "严重错误:\r\n  无法找到[CFileDataInterface]对象的实例，可能未正确加载相应的dll库！");
        EXPECT_EQ(boxes.boxes[0].caption, caption);
        EXPECT_EQ(boxes.boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
        ASSERT_EQ(boxes.exits.size(), 1u);
        EXPECT_NE(boxes.exits[0], 0u);
    }
    {
        // A provider of another date: Abort, Retry or Ignore; Ignore goes on
        // with the object found, which is cached from then on.
        static PublishedThing fake;
        // Static, because the map stores only the address of the date and keeps it after this
        // block has ended.
        static const char olderDate[] = "2010-2-24";
        xsharedatamap::instance()->set("_system_instance_save_time_CFileDataInterface", uintptr_t(olderDate));
        xsharedatamap::instance()->set("_system_instance_save_CFileDataInterface", uintptr_t(&fake));
        BoxCapture boxes(IDIGNORE);
        // The pointers are compared as void* only. The published object is not a
        // CFileDataInterface, so no method may be called through the returned pointer.
        EXPECT_EQ(static_cast<void*>(DbGetFileDataInterface()), static_cast<void*>(&fake));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  "严重错误:\r\n  dll[DocStore.dll]版本时间不一致[2010-2-24] [2010-2-25]！");
        EXPECT_EQ(boxes.boxes[0].caption, caption);
        EXPECT_EQ(boxes.boxes[0].type & MB_TYPEMASK, UINT(MB_ABORTRETRYIGNORE));
        EXPECT_TRUE(boxes.exits.empty());
        EXPECT_EQ(static_cast<void*>(DbGetFileDataInterface()), static_cast<void*>(&fake));
        // The box count is still 1 after the second call: the cached object is handed out without
        // checking its date again.
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}
