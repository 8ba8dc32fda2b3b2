// The resource factory over the runtime's file system: what it gives for
// empty names and empty files, files of packages and memory files, a file
// read in the background (held back by a fake file system), dropping and
// reading again, editor mode's copies of disk files, a file released while
// its read is pending, and the factory used from a second thread while the
// main thread works the same file system.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ixsystemTimer.h"
#include "lm3dresfile.h"
#include "lm3dresfs.h"
#include "lumofile.h"
#include "system.h"
#include "vref.h"
#include "xleaf_test_util.h"

using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
std::string Bytes(VRes2Memory* res)
{
    const void* data = res->Ptr();
    return data ? std::string(static_cast<const char*>(data), res->Length()) : "(none)";
}

// The runtime's file system with some names held back: they are not at
// hand, and their size comes from the disk without the runtime reading
// them. Every call is noted.
struct FakeFiles
{
    static inline std::mutex lock;
    static inline std::set<std::string> heldBack;
    static inline std::vector<std::string> calls;
    static inline bool startRealRead = false;

    static bool Held(const char* name)
    {
        std::lock_guard<std::mutex> guard(lock);
        return heldBack.count(name) != 0;
    }
    static void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    static int IsLoaded(const char* name)
    {
        Note(std::string("at hand? ") + name);
        return Held(name) ? 0 : File::FileIsLoad(name);
    }
    static int SizeOf(const char* name)
    {
        Note(std::string("size? ") + name);
        return Held(name) ? getDiskFileSize(name) : File::GetFileSize(name, false);
    }
    static void Background(const char* name)
    {
        Note(std::string("read ") + name);
        if (startRealRead)
            File::LoadByThread(nullptr, name, nullptr);
    }
    static inline const LM3D_ResFileSystem kFs = {&IsLoaded, &SizeOf, &Background};

    FakeFiles()
    {
        heldBack.clear();
        calls.clear();
        startRealRead = false;
        LM3D_SetResFileSystem(&kFs);
    }
    ~FakeFiles() { LM3D_SetResFileSystem(nullptr); }
    void Hold(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock);
        heldBack.insert(name);
    }
    void Release(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock);
        heldBack.erase(name);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

class ResFactory : public testing::Test
{
protected:
    void SetUp() override { GetResFactory().set_InEditor(0); }
    void TearDown() override { GetResFactory().set_InEditor(0); }
    REF<VRes2Memory> Create(const std::string& name)
    {
        return REF<VRes2Memory>(GetResFactory().CreateRes(name.c_str(), 1));
    }
    TempDir dir;
};
} // namespace

TEST_F(ResFactory, AnEmptyNameGivesNothingWithoutAskingTheFileSystem)
{
    FakeFiles fake;
    EXPECT_EQ(GetResFactory().CreateRes(nullptr, 1), nullptr);
    EXPECT_EQ(GetResFactory().CreateRes("", 1), nullptr);
    GetResFactory().set_InEditor(1);
    EXPECT_EQ(GetResFactory().CreateRes("", 1), nullptr);
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(ResFactory, MissingAndEmptyFilesAreNoResourceInGameMode)
{
    const std::string empty = dir / "empty.bin";
    writeFile(empty, "");
    // Twice: the second time the runtime has the empty file at hand.
    EXPECT_EQ(Create(empty).get(), nullptr);
    EXPECT_EQ(Create(empty).get(), nullptr);
    EXPECT_EQ(Create(dir / "missing.bin").get(), nullptr);
    File::removeFromeMem(empty.c_str());
}

TEST_F(ResFactory, FilesOfPackagesAndMemoryFilesLoadThroughTheFactory)
{
    const std::string package = dir / "data.lpk";
    writeFile(package, xleaftest::lpk3Package({{"model/a.k3s", "skin mesh bytes"}, {"b.dds", "DDS "}}));
    const std::string inPackage = "lpack<" + package + ">://model/a.k3s";
    const std::string memName = dir / "mem/c.tga";
    File mem;
    mem.createFileByPointBuf(memName.c_str(), "memory file", 11);
    const std::string disk = dir / "Disk Name.txt";
    writeFile(disk, "on disk");

    struct Case
    {
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {{inPackage, "skin mesh bytes"}, {memName, "memory file"}, {disk, "on disk"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        REF<VRes2Memory> res = Create(c.name);
        ASSERT_NE(res.get(), nullptr);
        EXPECT_STREQ(res->Name(), c.name.c_str());
        EXPECT_EQ(res->Length(), c.bytes.size());
        EXPECT_EQ(Bytes(res), c.bytes);
        EXPECT_EQ(static_cast<const char*>(res->AsynPtr()), res->Ptr());
        EXPECT_NE(dynamic_cast<LM3D_ResFile*>(res.get()), nullptr);
    }
    File::removeFromeMem(memName.c_str());
}

TEST_F(ResFactory, AFileNotAtHandIsSizedAtOnceItsDataComesWhenTheReadEndsOrWhenPtrAsks)
{
    FakeFiles fake;
    const std::string name = dir / "slow/tex.dds";
    writeFile(name, "twelve bytes");
    fake.Hold(name);

    REF<VRes2Memory> res = Create(name);
    ASSERT_NE(res.get(), nullptr);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"at hand? " + name, "size? " + name, "read " + name}));
    EXPECT_EQ(res->Length(), 12u);
    EXPECT_EQ(res->AsynPtr(), nullptr);
    EXPECT_EQ(res->AsynPtr(), nullptr);
    // Each ask goes on with the background read; the length needs no read.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"at hand? " + name, "read " + name, "at hand? " + name,
                                                      "read " + name}));

    // The read has ended: the file is in the runtime's cache.
    fake.Release(name);
    File(name.c_str(), "rb");
    ASSERT_NE(res->AsynPtr(), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(res->AsynPtr()), res->Length()), "twelve bytes");
    fake.Calls();
    // Held from here on: no more asking.
    res->AsynPtr();
    EXPECT_TRUE(fake.Calls().empty());
    File::removeFromeMem(name.c_str());

    // Ptr does not wait for the background read: it reads at once.
    const std::string now = dir / "slow/now.bin";
    writeFile(now, "wanted now");
    fake.Hold(now);
    REF<VRes2Memory> wanted = Create(now);
    ASSERT_NE(wanted.get(), nullptr);
    EXPECT_EQ(Bytes(wanted), "wanted now");
    File::removeFromeMem(now.c_str());
}

TEST_F(ResFactory, FreeDropsTheDataKeepsTheLengthAndPtrReadsAgain)
{
    const std::string name = dir / "mem/again.bin";
    File mem;
    mem.createFileByPointBuf(name.c_str(), "first", 5);
    REF<VRes2Memory> res = Create(name);
    ASSERT_NE(res.get(), nullptr);
    EXPECT_EQ(Bytes(res), "first");
    EXPECT_EQ(res->Free(), 1);

    // The file changes while the data is dropped; the old length stays
    // until it is read again.
    mem.createFileByPointBuf(name.c_str(), "second!", 7);
    EXPECT_EQ(res->Length(), 5u);
    EXPECT_STREQ(static_cast<const char*>(res->Ptr()), "second!");
    EXPECT_EQ(res->Length(), 7u);

    // A read that fails is kept until Free: null data, length 0.
    File::removeFromeMem(name.c_str());
    res->Free();
    EXPECT_EQ(res->Ptr(), nullptr);
    EXPECT_EQ(res->Length(), 0u);
    mem.createFileByPointBuf(name.c_str(), "third", 5);
    EXPECT_EQ(res->Ptr(), nullptr);
    res->Free();
    EXPECT_STREQ(static_cast<const char*>(res->Ptr()), "third");
    File::removeFromeMem(name.c_str());
}

TEST_F(ResFactory, InEditorModeGivesFullCopiesOfPlainDiskFiles)
{
    const std::string disk = dir / "editor/scene.xml";
    writeFile(disk, "<scene/>");
    const std::string memName = dir / "editor/only.mem";
    File mem;
    mem.createFileByPointBuf(memName.c_str(), "memory", 6);

    GetResFactory().set_InEditor(1);
    EXPECT_EQ(GetResFactory().get_InEditor(), 1);
    REF<VRes2Memory> res = Create(disk);
    ASSERT_NE(res.get(), nullptr);
    EXPECT_NE(dynamic_cast<VMemoryResPtr*>(res.get()), nullptr);
    EXPECT_STREQ(res->Name(), disk.c_str());
    // A copy: the disk file may go, the data stays.
    std::filesystem::remove(disk);
    EXPECT_EQ(Bytes(res), "<scene/>");
    // Only the disk counts: the runtime's memory file is not found.
    EXPECT_EQ(Create(memName).get(), nullptr);

    GetResFactory().set_InEditor(0);
    EXPECT_EQ(Bytes(Create(memName)), "memory");
    File::removeFromeMem(memName.c_str());
}

TEST_F(ResFactory, AFileReleasedWhileItsReadIsPendingIsLeftAlone)
{
    FakeFiles fake;
    FakeFiles::startRealRead = true;
    const std::string name = dir / "pending/big.bin";
    writeFile(name, std::string(1 << 20, 'x'));
    fake.Hold(name);
    ixtimerlist* notices = ixsystemTimer::getInstance()->timerList(1);
    const size_t before = notices->size();
    {
        REF<VRes2Memory> res = Create(name);
        ASSERT_NE(res.get(), nullptr);
        EXPECT_EQ(res->AsynPtr(), nullptr);
    }
    // The runtime's read goes on with no listener; once it ends its notices
    // run and go without touching the released file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((!File::FileIsLoad(name.c_str()) || notices->size() > before) &&
           std::chrono::steady_clock::now() < deadline)
    {
        notices->update(xcurrentTimeMillis() + 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(File::FileIsLoad(name.c_str()), 1);
    EXPECT_EQ(notices->size(), before);
    File::removeFromeMem(name.c_str());
}

TEST_F(ResFactory, ASecondThreadReadsThroughTheFactoryWhileTheMainThreadUsesTheFiles)
{
    const std::string memName = dir / "threads/mem.bin";
    File mem;
    mem.createFileByPointBuf(memName.c_str(), "from memory", 11);
    // Files the second thread is the first to ask for: sized, then read.
    constexpr int kFresh = 40;
    for (int i = 0; i < kFresh; ++i)
        writeFile(dir / ("threads/fresh" + std::to_string(i) + ".bin"), "fresh " + std::to_string(i));
    // A relative name means the same bytes under either current path.
    const std::string folderA = dir / "threads/a/", folderB = dir / "threads/b/";
    writeFile(folderA + "r.txt", "relative");
    writeFile(folderB + "r.txt", "relative");
    const std::string savedPath = File::getCurPath();
    File::setCurPath(folderA.c_str());

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread loader(
        [&]
        {
            auto check = [&](const std::string& name, const std::string& bytes)
            {
                REF<VRes2Memory> res(GetResFactory().CreateRes(name.c_str(), 1));
                if (!res || Bytes(res) != bytes || res->Length() != bytes.size())
                    ++wrong;
                if (res)
                    res->Free();
            };
            for (int i = 0; i < 200; ++i)
            {
                check(memName, "from memory");
                check("r.txt", "relative");
                if (i < kFresh)
                    check(dir / ("threads/fresh" + std::to_string(i) + ".bin"), "fresh " + std::to_string(i));
            }
            done = true;
        });
    // Meanwhile the main thread moves the current path, sizes and loads.
    int rounds = 0;
    while (!done)
    {
        File::setCurPath((rounds % 2 ? folderA : folderB).c_str());
        File f("r.txt", "rb");
        if (f.size() != 8)
            ++wrong;
        File::GetFileSize((dir / ("threads/fresh" + std::to_string(rounds % kFresh) + ".bin")).c_str(),
                          rounds % 3 == 0);
        ++rounds;
    }
    loader.join();
    File::setCurPath(savedPath.empty() ? "./" : savedPath.c_str());
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(rounds, 0);
    File::removeFromeMem(memName.c_str());
}
