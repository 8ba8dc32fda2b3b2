// The library as the runtime meets it: loaded from the program's folder, its
// object published while it loads, the version check of its export, and the
// timer stopped once when it goes away.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "ixgraphics.h"
#include "ixmalloc.h"
#include "qfxformat.h"
#include "qfxmodule.h"
#include "windebug.h"
#include "xsharedatamap.h"

namespace fs = std::filesystem;

namespace
{
const char kObjectKey[] = "_system_instance_save_ixgraphics";
const char kDateKey[] = "_system_instance_save_time_ixgraphics";

void* loadFlatrender()
{
    return LoadLibraryBesideProgram("flatrender.dll");
}

flatrender_create_fn createExport()
{
    void* lib = loadFlatrender();
    return lib ? reinterpret_cast<flatrender_create_fn>(qfxGetProcAddress(lib, FLATRENDER_CREATE_NAME))
               : nullptr;
}

// Collects the debug output (where error reports go) while it lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        m_old = platform_win::SetDebugOutputSink(
            [this](std::string_view gbk)
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_text.append(gbk);
            });
    }
    ~DebugCapture() { platform_win::SetDebugOutputSink(m_old); }

    std::string take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_text, {});
    }

private:
    std::mutex m_lock;
    std::string m_text;
    platform_win::DebugOutputSink m_old;
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

struct ChildRun
{
    int status = -1;
    std::string output;
    std::map<std::string, std::string> facts;

    const std::string& operator[](const std::string& key) { return facts[key]; }
};

// Runs the load probe found in folder in a process of its own.
ChildRun runProbe(const fs::path& folder, const char* mode, const std::string& image = "")
{
    ChildRun run;
    std::string command = "'" + (folder / "flatrender_loadprobe").string() + "' " + mode;
    if (!image.empty())
        command += " '" + image + "'";
    command += " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        run.output.append(buf, n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            run.facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

// A program folder of its own: the probe and the program folder's
// libraries, all but the ones named. Hard links where the file system allows.
class ScratchFolder
{
public:
    explicit ScratchFolder(std::initializer_list<std::string> without)
    {
        const fs::path bin = qfxGetProgramFolder();
        m_path = bin.parent_path().parent_path() / ("flatrender-scratch-" + std::to_string(::getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
        for (const fs::directory_entry& e : fs::directory_iterator(bin))
        {
            const std::string name = e.path().filename().string();
            const bool library = name.rfind("lib", 0) == 0 && e.path().extension() == ".so";
            if (!(library || name == "flatrender_loadprobe") || !e.is_regular_file())
                continue;
            if (std::find(without.begin(), without.end(), name) != without.end())
                continue;
            std::error_code ec;
            fs::create_hard_link(e.path(), m_path / name, ec);
            if (ec)
                fs::copy_file(e.path(), m_path / name);
        }
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};
} // namespace

TEST(FlatrenderLibrary, LoadingPublishesTheObjectAndItsDateBeforeAnyExportIsCalled)
{
    ASSERT_NE(loadFlatrender(), nullptr);
    xsharedatamap* map = xsharedatamap::instance();
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(map->get(kObjectKey)));
    const char* date = reinterpret_cast<const char*>(static_cast<uintptr_t>(map->get(kDateKey)));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(date, FLATRENDER_BUILD_DATE);
    EXPECT_EQ(std::strlen(date), 20u); // GBK bytes

    // The object is a block of the shared allocator, tagged with the entry.
    ixmalloc* heap = ixmalloc::getInstance();
    EXPECT_GT(heap->blockSize(object), 0u);
    {
        DebugCapture capture;
        heap->reportLeaks();
        const std::string listing = capture.take();
        const std::string line = _qfxFormatStringA("ixmalloc leak %p: ", object);
        const size_t at = listing.find(line);
        ASSERT_NE(at, std::string::npos) << listing;
        const std::string entry = listing.substr(at, listing.find('\n', at) - at);
        EXPECT_NE(entry.find(" DllMain"), std::string::npos) << entry;
    }

    // The date copy stays readable and in place for the life of the process.
    ASSERT_NE(createExport(), nullptr);
    createExport()(FLATRENDER_BUILD_DATE);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(map->get(kDateKey))), date);
    EXPECT_STREQ(date, FLATRENDER_BUILD_DATE);
}

TEST(FlatrenderLibrary, CreateReportsAVersionMismatchOnceAndStillAnswersTheObject)
{
    flatrender_create_fn create = createExport();
    ASSERT_NE(create, nullptr);
    ixgraphics* object =
        reinterpret_cast<ixgraphics*>(static_cast<uintptr_t>(xsharedatamap::instance()->get(kObjectKey)));
    ASSERT_NE(object, nullptr);

    struct Case
    {
        const char* what;
        const char* version;
        size_t reports;
    } cases[] = {
        {"the same text", FLATRENDER_BUILD_DATE, 0},
        {"empty", "", 1},
        {"another time", "2010年2月9日11:07:05", 1},
        {"another date", "2010年2月10日11:07:04", 1},
        {"null", nullptr, 1},
    };
    DebugCapture capture;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(create(c.version), object);
        const std::string text = capture.take();
        EXPECT_EQ(count(text, "flatrender_create [-1]: "), c.reports) << text;
        if (c.reports)
        {
            // The library's date first, the caller's second.
            const std::string message = _qfxFormatStringA(
                "(49) flatrender_create [-1]: flatrender.dll flatrender_create 版本不对:\r\n"
                "目前本版本标记:[%s]\r\n您传入的版本号: [%s]\r\n",
                FLATRENDER_BUILD_DATE, c.version ? c.version : "");
            EXPECT_NE(text.find(message), std::string::npos) << text;
        }
    }
}

TEST(FlatrenderLibrary, TheObjectIsOneAndAnswersAsTheEngine)
{
    flatrender_create_fn create = createExport();
    ASSERT_NE(create, nullptr);
    ixgraphics* g = create(FLATRENDER_BUILD_DATE);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(create(FLATRENDER_BUILD_DATE), g);
    EXPECT_EQ(g->reservedC(1, 2, 3, 4, 5), 1);
    EXPECT_EQ(g->reservedB(1, 2, 3, 4, 5, 6), 0);
    g->setGrayFont(1, 2, 3, 4, 5, 6, 7);
    g->reservedA(1, 2, 3, 4, 5, 6);
    RECT r{};
    // The engine hands back the clip it had (the full clip of a fresh object)
    // and narrows its own.
    g->resetState();
    EXPECT_EQ(g->intersectClip(&r, 1, 2, 3, 4), &r);
    EXPECT_EQ(r.right, 1000000);
    RECT now{};
    g->getClip(&now);
    EXPECT_EQ(now.right, 3);
    g->setClip(r.left, r.top, r.right, r.bottom);
    DrawStats stats;
    std::memset(&stats, 0x5A, sizeof stats);
    g->getStats(&stats);
    EXPECT_EQ(stats.images | stats.chars | stats.linesAndFills | stats.drawCalls, 0);
}

TEST(FlatrenderLibrary, AFreshProcessLoadsTheBaseServicesFromInsideTheLoad)
{
    ChildRun run = runProbe(qfxGetProgramFolder(), "load");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run["ixmalloc-before"], "0");
    EXPECT_EQ(run["loaded"], "1");
    EXPECT_EQ(run["date"], FLATRENDER_BUILD_DATE);
    EXPECT_EQ(run["create-same"], "1");
    EXPECT_EQ(run["reservedC"], "1");
    // The publication trace names the object.
    EXPECT_NE(run.output.find("reg_instance:ixgraphics " + run["object"] + "\n"), std::string::npos)
        << run.output;
    // Output is timed through the debug library, loaded for it on first use.
    EXPECT_EQ(run["xprobe-before-render"], "0");
    EXPECT_EQ(run["xprobe"], "1");
}

TEST(FlatrenderLibrary, TheLibrarysImageTableNamesItsFilesThroughTheRegistry)
{
    // A 3 x 2 picture; the library's own table and texture manager load it by
    // the name the engine registered.
    std::string folder = (fs::temp_directory_path() / "flatrender-lib-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/pic.tga";
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 3;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = 0x28;
    tga.append(3 * 2 * 4, '\x7F');
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(tga.data(), 1, tga.size(), f);
        std::fclose(f);
    }
    ChildRun run = runProbe(qfxGetProgramFolder(), "load", path);
    std::error_code ec;
    fs::remove_all(folder, ec);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run["image-id"], "1");
    EXPECT_EQ(run["image-name-same"], "1");
    EXPECT_EQ(run["image-info"], "1 3x2");
}

TEST(FlatrenderLibrary, WithoutTheDebugLibraryTheLibraryLoadsAndWorks)
{
    ScratchFolder folder({"libxprobe.so"});
    ASSERT_TRUE(fs::exists(folder.path() / "flatrender_loadprobe"));
    ASSERT_FALSE(fs::exists(folder.path() / "libxprobe.so"));
    ChildRun run = runProbe(folder.path(), "load");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run["loaded"], "1");
    EXPECT_EQ(run["create-same"], "1");
    // The marks went to the do-nothing probe: nothing was published. No
    // driver is bound, so nothing was drawn either; the answer is still 1.
    EXPECT_EQ(run["render"], "1");
    EXPECT_EQ(run["xprobe"], "0");
    EXPECT_EQ(run["end"], "1");
}

TEST(FlatrenderLibrary, AFailedAllocationPublishesNothingAndCreateAnswersNull)
{
    ChildRun run = runProbe(qfxGetProgramFolder(), "noalloc");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run["loaded"], "1");
    EXPECT_EQ(run["published"], "0");
    EXPECT_EQ(run["create-null"], "1");
    EXPECT_EQ(run.output.find("reg_instance:"), std::string::npos) << run.output;
    EXPECT_EQ(run["end"], "1");
}

TEST(FlatrenderLibrary, TheTimerIsStoppedOnceWhenTheLibraryGoesAway)
{
    // An unload may be put off until the process ends (a thread's objects
    // still hold the library); either way the timer is stopped exactly once.
    for (const char* mode : {"unload", "exit"})
    {
        SCOPED_TRACE(mode);
        ChildRun run = runProbe(qfxGetProgramFolder(), mode);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run["loaded"], "1");
        EXPECT_EQ(run["end"], "1");
        EXPECT_EQ(count(run.output, "timer-stop\n"), 1u) << run.output;
    }
}
