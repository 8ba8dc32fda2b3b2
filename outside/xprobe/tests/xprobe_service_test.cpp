// The trace service driven directly: levels, the log file, lines from many
// threads, time spans on a fake clock, allocation records, texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <deque>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "winapi.h"
#include "windraw.h"
#include "xmswndui.h"
#include "qfxtrace.h"
#include "qfxtraceinplace.h"
#include "xprobeimp.h"

namespace
{
std::atomic<uint64_t> g_fakeNow{0};
uint64_t fakeClock()
{
    return g_fakeNow.load();
}

// A quiet service: nothing on standard error, lines only in the print text
// (and in a log file when a test opens one).
struct QuietProbe : xprobeimp
{
    explicit QuietProbe(spanrecorder::Clock clock = nullptr) : xprobeimp(clock) { setLog(0, -1, 0); }
};

std::string tempPath(const std::string& name)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return (std::filesystem::temp_directory_path() /
            ("xprobe_" + std::to_string(::getpid()) + "_" + info->name() + "_" + name))
        .string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// One of the process's standard streams sent to a file for a test, the
// trace stream buffered as the launcher buffers it when asked, and given
// back (flushed first) by restore() or at the end of the scope.
class StreamToFile
{
public:
    StreamToFile(FILE* stream, const std::string& path, int flags, bool traceBuffered = false)
        : StreamToFile(stream, ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0600), traceBuffered)
    {
    }
    // The stream sent to an open descriptor, which it takes over.
    StreamToFile(FILE* stream, int file, bool traceBuffered)
        : m_stream(stream), m_fd(::fileno(stream)), m_buffered(traceBuffered)
    {
        if (file < 0)
            return;
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        ::dup2(file, m_fd);
        ::close(file);
        if (m_buffered)
            _qfxSetTraceBuffered(1);
    }
    ~StreamToFile() { restore(); }
    StreamToFile(const StreamToFile&) = delete;
    StreamToFile& operator=(const StreamToFile&) = delete;
    bool ok() const { return m_saved >= 0; }
    void restore()
    {
        if (m_saved < 0)
            return;
        if (m_buffered)
            _qfxSetTraceBuffered(0);
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    FILE* const m_stream;
    const int m_fd;
    const bool m_buffered;
    int m_saved = -1;
};

// Standard output, trace-buffered, into a pipe whose reader copies it to a
// file slowly (a slow disk), so that the core's writer thread is in its
// write much of the time and trace lines go beside it.
class StreamToSlowPipe
{
public:
    explicit StreamToSlowPipe(const std::string& path)
    {
        int p[2];
        if (::pipe(p) != 0)
            return;
        // One page: a write of the stream's buffer waits on the reader from
        // its first block on.
        ::fcntl(p[1], F_SETPIPE_SZ, 4096);
        m_reader = std::thread(
            [in = p[0], path]
            {
                const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                char buffer[4096];
                for (;;)
                {
                    const ssize_t n = ::read(in, buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    if (::write(out, buffer, static_cast<size_t>(n)) != n)
                        break;
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
                ::close(out);
                ::close(in);
            });
        m_out.emplace(stdout, p[1], true);
    }
    ~StreamToSlowPipe() { restore(); }
    StreamToSlowPipe(const StreamToSlowPipe&) = delete;
    StreamToSlowPipe& operator=(const StreamToSlowPipe&) = delete;
    bool ok() const { return m_out && m_out->ok(); }
    // Every byte in the file once this returns.
    void restore()
    {
        if (!m_reader.joinable())
            return;
        m_out.reset(); // the pipe's last writer gone: its reader ends
        m_reader.join();
    }

private:
    std::thread m_reader;
    std::optional<StreamToFile> m_out;
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const std::regex kStamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
} // namespace

TEST(XprobeLevels, ThresholdFiltersLevelledLinesOnly)
{
    struct Case
    {
        unsigned threshold;
        unsigned level;
        bool written;
    };
    const Case cases[] = {
        {0, 0, true},    {0, 70000, true}, {10, 4, false},           {10, 10, true},
        {56, 55, false}, {56, 57, true},   {UINT_MAX, 70000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold) + " level " + std::to_string(c.level));
        QuietProbe probe;
        probe.setTraceLevel(c.threshold);
        EXPECT_EQ(probe.getTraceLevel(), c.threshold);
        EXPECT_EQ(probe.isLevelOn(c.level), c.written ? 1 : 0);
        probe.traceLevel(c.level, "levelled %s", "line");
        probe.LevelPrintf(c.level, "forwarded %d", 7);
        probe.traceAt(c.level, "a.cpp", 12, "f", "sourced");
        // Lines without a level always pass.
        probe.trace("plain");
        std::string text = probe.getPrintText();
        std::string tag = "<";
        tag.append(std::to_string(c.level)).append("> ");
        EXPECT_EQ(contains(text, tag + "levelled line\n"), c.written);
        EXPECT_EQ(contains(text, tag + "forwarded 7\n"), c.written);
        EXPECT_EQ(contains(text, tag + "a.cpp(12) f: sourced\n"), c.written);
        EXPECT_TRUE(contains(text, "plain\n"));
    }
}

TEST(XprobeLevels, SetLogSetsTheThresholdAndNegativeKeepsIt)
{
    QuietProbe probe;
    probe.Setup(0, 56, 0);
    EXPECT_EQ(probe.getTraceLevel(), 56u);
    probe.setLog(0, -1, 0);
    EXPECT_EQ(probe.getTraceLevel(), 56u);
    probe.setLog(0, 1, 0);
    EXPECT_EQ(probe.getTraceLevel(), 1u);
}

TEST(XprobeLog, SetLogFileWritesStampedWholeLines)
{
    std::string path = tempPath("log");
    QuietProbe probe;
    ASSERT_EQ(probe.setLogFile(path.c_str()), 1);
    EXPECT_EQ(probe.trace("abc %d", 5), 5);
    probe.print("as is %d\r\n");
    probe.print("");                     // nothing
    probe.traceLevel(3, "中文 %s", "x"); // GBK bytes reach the file unchanged
    probe.flush();

    std::vector<std::string> lines = splitLines(readFile(path));
    ASSERT_EQ(lines.size(), 3u);
    const char* expected[] = {"abc 5", "as is %d\r", "<3> 中文 x"};
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch stamp;
        ASSERT_TRUE(std::regex_search(lines[i], stamp, kStamp)) << lines[i];
        EXPECT_EQ(stamp.suffix().str(), expected[i]);
    }
    std::filesystem::remove(path);
}

// Each stamp is the local time its line was written, to the millisecond,
// also after the second changes between lines.
TEST(XprobeLog, StampsFollowTheClockAcrossSeconds)
{
    const auto localNow = []
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        char text[64];
        std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d.%03ld] ", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      now.tv_nsec / 1000000);
        return std::string(text);
    };
    std::string path = tempPath("log");
    QuietProbe probe;
    ASSERT_EQ(probe.setLogFile(path.c_str()), 1);
    std::vector<std::pair<std::string, std::string>> spans;
    for (int i = 0; i < 4; ++i)
    {
        const std::string before = localNow();
        probe.trace("line %d", i);
        spans.emplace_back(before, localNow());
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
    }
    probe.flush();
    std::vector<std::string> lines = splitLines(readFile(path));
    ASSERT_EQ(lines.size(), spans.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch stamp;
        ASSERT_TRUE(std::regex_search(lines[i], stamp, kStamp)) << lines[i];
        EXPECT_LE(spans[i].first, stamp.str()) << lines[i];
        EXPECT_LE(stamp.str(), spans[i].second) << lines[i];
        EXPECT_EQ(stamp.suffix().str(), "line " + std::to_string(i));
    }
    // Four lines 450 ms apart span more than one second.
    EXPECT_NE(lines.front().substr(0, 21), lines.back().substr(0, 21));
    std::filesystem::remove(path);
}

TEST(XprobeLog, SwitchingOffStopsTheFileAndOnAppends)
{
    std::string path = tempPath("log");
    QuietProbe probe;
    ASSERT_EQ(probe.setLogFile(path.c_str()), 1);
    probe.trace("first");
    probe.setLog(0, -1, 0);
    probe.trace("while off");
    probe.setLog(1, -1, 8); // flushed after every line
    probe.trace("second");

    std::string text = readFile(path);
    EXPECT_TRUE(contains(text, "first\n"));
    EXPECT_FALSE(contains(text, "while off"));
    EXPECT_TRUE(contains(text, "second\n"));
    // Naming the file again starts it afresh.
    ASSERT_EQ(probe.setLogFile(path.c_str()), 1);
    probe.trace("third");
    probe.flush();
    EXPECT_EQ(splitLines(readFile(path)).size(), 1u);
    std::filesystem::remove(path);
}

TEST(XprobeLog, AFileThatCannotBeOpenedKeepsThePreviousOne)
{
    std::string path = tempPath("log");
    QuietProbe probe;
    ASSERT_EQ(probe.setLogFile(path.c_str()), 1);
    std::string bad = tempPath("missing-dir") + "/x.log";
    EXPECT_EQ(probe.setLogFile(bad.c_str()), 0);
    probe.trace("still here");
    probe.flush();
    EXPECT_TRUE(contains(readFile(path), "still here\n"));
    EXPECT_FALSE(std::filesystem::exists(bad));
    std::filesystem::remove(path);
}

TEST(XprobeLog, LinesFromManyThreadsNeverInterleave)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::string path = tempPath("log");
    QuietProbe probe;
    ASSERT_EQ(probe.setLogFile(path.c_str()), 1);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&probe, t]
            {
                std::string body(200, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i)
                {
                    if (i % 2)
                        probe.trace("T%d L%d %s", t, i, body.c_str());
                    else
                        probe.traceLevel(1, "T%d L%d %s", t, i, body.c_str());
                }
            });
    for (std::thread& th : threads)
        th.join();
    probe.flush();

    const std::regex line(R"(^\[[^\]]+\] (?:<1> )?T(\d) L(\d+) ([a-h])\3{199}$)");
    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines, false));
    std::vector<std::string> lines = splitLines(readFile(path));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const std::string& l : lines)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        int t = std::stoi(m[1]);
        ASSERT_EQ(m[3].str()[0], 'a' + t) << l;
        seen[t][std::stoi(m[2])] = true;
    }
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            EXPECT_TRUE(seen[t][i]) << t << " " << i;
    std::filesystem::remove(path);
}

TEST(XprobeFormat, WindowsFormsWideFormatsAndBadFormats)
{
    QuietProbe probe;
    EXPECT_EQ(probe.trace("%I64d", INT64_MIN), 20);
    EXPECT_EQ(probe.Printf("[%Iu]", static_cast<size_t>(42)), 4);
    EXPECT_EQ(probe.traceW(u"宽 %s %d", u"文本", 3), 6);
    EXPECT_EQ(probe.trace(nullptr), 0);
    std::string text = probe.getPrintText();
    EXPECT_TRUE(contains(text, "-9223372036854775808\n"));
    EXPECT_TRUE(contains(text, "[42]\n"));
    EXPECT_TRUE(contains(text, "宽 文本 3\n"));

    probe.clearPrintText();
    EXPECT_LT(probe.trace("broken %"), 0);
    EXPECT_STREQ(probe.getPrintText(), "xprobe: malformed format: broken %\n");
}

TEST(XprobeSpans, NestedSpansSumUnderTheirOpeningText)
{
    QuietProbe probe(&fakeClock);
    g_fakeNow = 100;
    probe.markBegin("w.cpp", 10, "USCREENUPDATE");
    g_fakeNow = 150;
    probe.beginSection("w.cpp", 20, "all item update");
    g_fakeNow = 180;
    probe.endSection("w.cpp", 21, "Window::_update"); // closes the inner span
    g_fakeNow = 400;
    probe.EndTiming("w.cpp", 11, "Screen::update"); // closes the outer one
    EXPECT_EQ(probe.getMarkTime("USCREENUPDATE"), 300u);
    EXPECT_EQ(probe.getMarkTime("all item update"), 30u);
    EXPECT_EQ(probe.getMarkTime("Screen::update"), 0u);

    g_fakeNow = 1000;
    probe.BeginTiming("w.cpp", 10, "USCREENUPDATE");
    g_fakeNow = 1500;
    probe.markEnd("w.cpp", 11, "Screen::update");
    EXPECT_EQ(probe.getMarkTime("USCREENUPDATE"), 800u);

    probe.markEnd("w.cpp", 99, "stray"); // no open span: ignored, counted
    probe.reportMarks();
    std::string text = probe.getPrintText();
    EXPECT_TRUE(contains(text, "xprobe: span [USCREENUPDATE] count=2 total=800us longest=500us\n"));
    EXPECT_TRUE(contains(text, "xprobe: span [all item update] count=1 total=30us longest=30us\n"));
    EXPECT_TRUE(contains(text, "span ends without a begin=1 "));
}

TEST(XprobeSpans, EachThreadClosesOnlyItsOwnSpans)
{
    QuietProbe probe(&fakeClock);
    g_fakeNow = 0;
    probe.markBegin("a.cpp", 1, "outer");
    std::thread other(
        [&probe]
        {
            probe.markBegin("b.cpp", 1, "theirs");
            g_fakeNow = 50;
            probe.markEnd("b.cpp", 2, "theirs");
            probe.markEnd("b.cpp", 3, "extra"); // must not close "outer"
        });
    other.join();
    g_fakeNow = 70;
    probe.markEnd("a.cpp", 2, "outer");
    EXPECT_EQ(probe.getMarkTime("theirs"), 50u);
    EXPECT_EQ(probe.getMarkTime("outer"), 70u);
}

TEST(XprobeSpans, SpanLinesWhenAskedFor)
{
    QuietProbe probe(&fakeClock);
    g_fakeNow = 5;
    probe.markBegin("f.cpp", 7, "load");
    g_fakeNow = 12;
    probe.markEnd("f.cpp", 9, "done");
    EXPECT_STREQ(probe.getPrintText(), "");

    probe.setLog(0, -1, 2);
    probe.markBegin("f.cpp", 7, "load");
    g_fakeNow = 20;
    probe.markEnd("f.cpp", 9, "done");
    EXPECT_STREQ(probe.getPrintText(), "span [load] -> [done] 8us f.cpp(7)\n");
}

TEST(XprobeSpans, NestingPastTheLimitIsRefusedButEndsStayPaired)
{
    QuietProbe probe(&fakeClock);
    constexpr size_t kExtra = 5;
    g_fakeNow = 0;
    probe.markBegin("d.cpp", 1, "bottom");
    for (size_t i = 1; i < spanrecorder::kMaxDepth + kExtra; ++i)
        probe.markBegin("d.cpp", 2, "deep");
    g_fakeNow = 10;
    for (size_t i = 1; i < spanrecorder::kMaxDepth + kExtra; ++i)
        probe.markEnd("d.cpp", 3, "deep");
    g_fakeNow = 25;
    probe.markEnd("d.cpp", 4, "bottom");
    EXPECT_EQ(probe.getMarkTime("bottom"), 25u);
    EXPECT_EQ(probe.getMarkTime("deep"), 10u * (spanrecorder::kMaxDepth - 1));
    probe.reportMarks();
    EXPECT_TRUE(contains(probe.getPrintText(), "without a begin=0 begins refused past depth 1024=5\n"));
}

TEST(XprobeAllocs, RecordsReleasesAndReports)
{
    QuietProbe probe;
    int a = 0, b = 0, never = 0;
    probe.traceAlloc(&a, 16, "a.cpp", 3, "makeA");
    probe.traceAlloc(&b, 32, "b.cpp", 4, "makeB");
    probe.traceAlloc(nullptr, 8, "c.cpp", 5, "ignored");
    probe.traceFree(&a, "a.cpp", 9, "dropA");
    EXPECT_EQ(probe.reportAllocs(), 1);
    std::string text = probe.getPrintText();
    EXPECT_TRUE(contains(text, "xprobe: 1 blocks recorded and not released\n"));
    EXPECT_TRUE(contains(text, " size=32 b.cpp(4) makeB\n"));
    EXPECT_FALSE(contains(text, "makeA"));

    probe.clearPrintText();
    probe.traceFree(&never, "n.cpp", 1, "dropNever");
    EXPECT_TRUE(contains(probe.getPrintText(), "release of a block never recorded "));
    EXPECT_TRUE(contains(probe.getPrintText(), " at n.cpp(1) dropNever\n"));
}

TEST(XprobeTexts, StatusTextAndDebugPagesAreKept)
{
    QuietProbe probe;
    EXPECT_STREQ(probe.getStatusText(), "");
    probe.setStatusText("fps 40 delay 3");
    EXPECT_STREQ(probe.getStatusText(), "fps 40 delay 3");
    probe.setStatusText(nullptr);
    EXPECT_STREQ(probe.getStatusText(), "");

    int instance = 0, proc = 0;
    // No template 101 in that module: the page is recorded, not made.
    EXPECT_EQ(probe.AddDebugDialog(&instance, "数据库", 101, &proc), nullptr);
    std::vector<xprobeimp::DebugPage> pages = probe.debugPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].instance, &instance);
    EXPECT_EQ(pages[0].name, "数据库");
    EXPECT_EQ(pages[0].dialogId, 101);
    EXPECT_EQ(pages[0].dialogProc, &proc);
    EXPECT_EQ(pages[0].window, nullptr);
    std::string text = probe.getPrintText();
    EXPECT_TRUE(contains(text, "debug page [数据库] dialog 101 not found"));
}

namespace
{
int g_initDialogs = 0;

// The first descendant window with that text.
HWND childTitled(HWND parent, const char* text)
{
    struct Search
    {
        const char* text;
        HWND found;
    } search{text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL
        {
            auto* s = reinterpret_cast<Search*>(data);
            char buffer[64] = {};
            GetWindowTextA(child, buffer, sizeof buffer);
            if (std::string(buffer) != s->text)
                return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
INT_PTR countingPageProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        ++g_initDialogs;
    return message == WM_INITDIALOG ? 1 : 0;
}
} // namespace

TEST(XprobeDebugWindow, OneWindowShownOrHiddenAsAskedAndMadeAgainOnceDestroyed)
{
    QuietProbe probe;
    HWND app = CreateWindowA("STATIC", "app", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
    HWND shown = static_cast<HWND>(probe.attachDebugWindow("lumo ", app, 1));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(IsWindowVisible(shown));
    char title[32] = {};
    GetWindowTextA(shown, title, sizeof title);
    EXPECT_STREQ(title, "lumo ");
    EXPECT_NE(GetWindowLongA(shown, GWL_STYLE) & static_cast<LONG>(WS_POPUP), 0);
    EXPECT_EQ(probe.attachDebugWindow("LUMO2", app, 0), shown);
    EXPECT_FALSE(IsWindowVisible(shown));
    // Closing only hides it.
    SendMessageA(shown, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(shown));
    DestroyWindow(shown);
    HWND again = static_cast<HWND>(probe.attachDebugWindow("LUMO2", app, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(IsWindow(again));
    EXPECT_FALSE(IsWindowVisible(again));
    DestroyWindow(again);
    DestroyWindow(app);
}

TEST(XprobeDebugWindow, APageIsADialogOfItsModulesTemplateFillingTheWindow)
{
    QuietProbe probe;
    static const DLGITEMDEF items[] = {{"BUTTON", "go", 7, 0, 0, 4, 4, 40, 12}};
    static const DLGTEMPLATEDEF dialog = {WS_CHILD | WS_VISIBLE, 0, 200, 100, "MS Shell Dlg", 8, items, 1};
    int module = 0;
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(&module);
    ASSERT_TRUE(RegisterDialogResource(instance, 109, &dialog));
    g_initDialogs = 0;
    HWND page = static_cast<HWND>(
        probe.addDebugPage(instance, "lumo", 109, reinterpret_cast<void*>(&countingPageProc)));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(g_initDialogs, 1);
    HWND window = static_cast<HWND>(probe.attachDebugWindow("lumo ", nullptr, 1));
    EXPECT_EQ(GetParent(page), window);
    EXPECT_NE(GetDlgItem(page, 7), nullptr);
    // Below the row of page tabs, the page fills the window.
    RECT client{}, r{};
    GetClientRect(window, &client);
    GetWindowRect(page, &r);
    POINT o{0, 0};
    ClientToScreen(window, &o);
    EXPECT_EQ(r.top - o.y, 22);
    EXPECT_EQ(r.right - o.x, client.right);
    EXPECT_EQ(r.bottom - o.y, client.bottom);
    EXPECT_TRUE(IsWindowVisible(page));
    std::vector<xprobeimp::DebugPage> pages = probe.debugPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].window, page);
    EXPECT_TRUE(platform_win::IsWindowDrawnByLayer(window));

    // A second page comes hidden behind its tab; a click on a tab shows its
    // page and hides the other.
    HWND second = static_cast<HWND>(
        probe.addDebugPage(instance, "second", 109, reinterpret_cast<void*>(&countingPageProc)));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindowVisible(second));
    HWND firstTab = childTitled(window, "lumo");
    HWND secondTab = childTitled(window, "second");
    ASSERT_NE(firstTab, nullptr);
    ASSERT_NE(secondTab, nullptr);
    EXPECT_EQ(SendMessageA(firstTab, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageA(secondTab, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowVisible(second));
    EXPECT_FALSE(IsWindowVisible(page));
    EXPECT_EQ(SendMessageA(secondTab, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(firstTab, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    applyAutoSize(window, true);
    DestroyWindow(window);
}

TEST(XprobeTexts, PrintTextKeepsTheLatestWholeLines)
{
    QuietProbe probe;
    for (int i = 0; i < 1000; ++i)
        probe.trace("line %04d %s", i, std::string(90, 'x').c_str());
    std::string text = probe.getPrintText();
    EXPECT_LE(text.size(), tracesink::kPrintTextLimit);
    EXPECT_GT(text.size(), tracesink::kPrintTextLimit - 200);
    const std::regex whole(R"(line \d{4} x{90})");
    std::vector<std::string> lines = splitLines(text);
    for (const std::string& l : lines)
        ASSERT_TRUE(std::regex_match(l, whole)) << l;
    EXPECT_NE(lines.front().substr(0, 9), "line 0000");
    EXPECT_EQ(lines.back().substr(0, 9), "line 0999");

    probe.clearPrintText();
    EXPECT_STREQ(probe.getPrintText(), "");

    // A line longer than the whole limit keeps its tail; the next line then
    // pushes it out whole.
    std::string longLine = "head" + std::string(tracesink::kPrintTextLimit, 'y') + "tail";
    probe.trace("%s", longLine.c_str());
    text = probe.getPrintText();
    EXPECT_EQ(text.size(), tracesink::kPrintTextLimit);
    EXPECT_EQ(text.substr(text.size() - 5), "tail\n");
    EXPECT_EQ(text.find("head"), std::string::npos);
    probe.trace("after");
    EXPECT_STREQ(probe.getPrintText(), "after\n");

    // Many short lines, then long ones: the kept lines are the latest whole
    // ones however many there are.
    for (int i = 0; i < 20000; ++i)
        probe.trace("%d", i % 10);
    text = probe.getPrintText();
    ASSERT_EQ(text.size(), tracesink::kPrintTextLimit);
    for (size_t i = 0; i < text.size(); i += 2)
        ASSERT_EQ(text.substr(i, 2), std::to_string((20000 - (text.size() - i) / 2) % 10) + "\n") << i;
    for (int i = 0; i < 300; ++i)
        probe.trace("wide %03d %s", i, std::string(100, 'w').c_str());
    lines = splitLines(probe.getPrintText());
    EXPECT_EQ(lines.back(), "wide 299 " + std::string(100, 'w'));
    EXPECT_EQ(lines.size(), tracesink::kPrintTextLimit / 110);
    EXPECT_EQ(lines.front(), "wide " + std::to_string(300 - lines.size()) + " " + std::string(100, 'w'));
}

// The print text against a list of the latest whole lines: lines of every
// length from one byte to past the whole limit, so that lines start, end and
// are split at every place of the kept storage, and after a clear.
TEST(XprobeTexts, PrintTextIsTheLatestLinesThatFitWhereverTheyFall)
{
    QuietProbe probe;
    std::deque<std::string> model;
    size_t modelBytes = 0;
    const auto add = [&](std::string line)
    {
        probe.trace("%s", line.c_str());
        if (line.size() > tracesink::kPrintTextLimit)
            line.erase(0, line.size() - tracesink::kPrintTextLimit);
        while (!model.empty() && modelBytes + line.size() > tracesink::kPrintTextLimit)
        {
            modelBytes -= model.front().size();
            model.pop_front();
        }
        modelBytes += line.size();
        model.push_back(std::move(line));
    };
    const auto expected = [&]
    {
        std::string all;
        for (const std::string& l : model)
            all += l;
        return all;
    };
    for (int round = 0; round < 2; ++round)
    {
        for (size_t i = 0; i < 1500; ++i)
        {
            const size_t length = i % 7 == 3 ? 1 + i * 37 % 2000 : 1 + i % 301;
            std::string line(length - 1, static_cast<char>('a' + i % 26));
            add(line + "\n");
            if (i % 500 == 499)
                add(std::string(tracesink::kPrintTextLimit + i % 3, 'L') + "\n");
            ASSERT_EQ(probe.getPrintText(), expected()) << round << " " << i;
        }
        probe.clearPrintText();
        model.clear();
        modelBytes = 0;
        EXPECT_STREQ(probe.getPrintText(), "");
    }
}

// What the terminal is given, byte for byte: ASCII as it is, GBK as UTF-8,
// a line end's return dropped; the same lines again once their characters
// are known, and short lines after a long one.
TEST(XprobeTerminal, LinesReachTheTerminalAsUtf8ByteForByte)
{
    const std::string path = tempPath("terminal");
    const std::string longText(5000, 'x');
    {
        xprobeimp probe;
        probe.setLog(0, -1, tracesink::ToStderr);
        StreamToFile toFile(stderr, path, O_TRUNC);
        ASSERT_TRUE(toFile.ok());
        for (int round = 0; round < 2; ++round)
        {
            probe.trace("abc %d\n", 5);
            probe.trace("\xA1\xBEPick\xA1\xBF Notify Click Type(%u) Obj(%s)\n", 1u, "0x10");
            probe.trace("%s", "\xD6\xD0\xCE\xC4\r\n");
            probe.trace("bad \xFF byte and \xD6\xD0\n");
            probe.trace("%s", longText.c_str());
            probe.trace("after\n");
            // A return inside a line stays; a level's prefix leads its line.
            probe.trace("ret\rurn\n");
            probe.traceLevel(7, "level %d", 1);
        }
        toFile.restore();
        // The print text keeps the system's own bytes.
        EXPECT_TRUE(contains(probe.getPrintText(), "\xA1\xBEPick\xA1\xBF Notify Click Type(1) Obj(0x10)\n"));
    }
    const std::string once = "abc 5\n"
                             "\xE3\x80\x90Pick\xE3\x80\x91 Notify Click Type(1) Obj(0x10)\n"
                             "\xE4\xB8\xAD\xE6\x96\x87\n"
                             "bad \xEF\xBF\xBD byte and \xE4\xB8\xAD\n" +
                             longText + "\nafter\nret\rurn\n<7> level 1\n";
    EXPECT_EQ(readFile(path), once + once);
    std::filesystem::remove(path);
}

// The trace stream (standard output, sent to a file as the launcher routes
// it), byte for byte, flushed per line or buffered: each traced line whole,
// GBK as UTF-8, a level's prefix in front, a line feed added where missing,
// and in order with what other code writes to the stream meanwhile.
TEST(XprobeTerminal, TheTraceStreamGetsEachLineWholeInOrderWithOtherWriters)
{
    for (int buffered = 0; buffered < 2; ++buffered)
    {
        const std::string path = tempPath(buffered ? "buffered" : "flushed");
        StreamToFile toFile(stdout, path, O_TRUNC | O_APPEND, buffered != 0);
        ASSERT_TRUE(toFile.ok());
        {
            xprobeimp probe;
            probe.setLog(0, -1, 0);
            probe.trace(
                "Weapon_P_Effect::CreateParticleFromInfo index %d , i %d , strOffsetIni %s , strComIni %s\n",
                4, 6, "", "b6.5.ini");
            std::printf("printed %d\n", 1);
            probe.trace("no line feed %u", 4000000000u);
            _qfxTraceStdout("other writer\n", 13);
            probe.traceLevel(302, "\xCE\xE4\xC6\xF7[%d] \n", -7);
            probe.trace("%s", "");
            probe.trace("%5.1f|%x|%s", 2.25, 255u, "\xD6\xD0");

            // Lines of several threads, with another writer of the stream
            // among them: each whole, each thread's in its order.
            constexpr int kThreads = 4;
            constexpr int kLines = 300;
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(
                    [&probe, t]
                    {
                        const std::string body(60 + 20 * t, static_cast<char>('a' + t));
                        for (int i = 0; i < kLines; ++i)
                            probe.trace("T%d L%d %s\n", t, i, body.c_str());
                    });
            threads.emplace_back(
                []
                {
                    for (int i = 0; i < kLines; ++i)
                    {
                        const std::string line =
                            "O L" + std::to_string(i) + " " + std::string(70, 'o') + "\n";
                        _qfxTraceStdout(line.data(), line.size());
                    }
                });
            for (std::thread& th : threads)
                th.join();
        }
        toFile.restore();

        const std::string head =
            "Weapon_P_Effect::CreateParticleFromInfo index 4 , i 6 , strOffsetIni  , strComIni b6.5.ini\n"
            "printed 1\n"
            "no line feed 4000000000\n"
            "other writer\n"
            "<302> \xE6\xAD\xA6\xE5\x99\xA8[-7] \n"
            "  2.2|ff|\xE4\xB8\xAD\n";
        const std::string all = readFile(path);
        ASSERT_EQ(all.substr(0, head.size()), head) << buffered;
        const std::regex line(R"(^(T(\d)|O) L(\d+) (.)\4+$)");
        std::vector<int> next(5, 0);
        size_t count = 0;
        for (const std::string& l : splitLines(all.substr(head.size())))
        {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << l;
            const int who = m[2].matched ? std::stoi(m[2]) : 4;
            const size_t length = who == 4 ? 70 : 60 + 20 * static_cast<size_t>(who);
            EXPECT_EQ(m[0].length() - m[0].str().find(' ', 3) - 1, length) << l;
            EXPECT_EQ(m[4].str()[0], who == 4 ? 'o' : 'a' + who) << l;
            EXPECT_EQ(std::stoi(m[3]), next[size_t(who)]++) << l;
            ++count;
        }
        EXPECT_EQ(count, 5u * 300u) << buffered;
        std::filesystem::remove(path);
    }
}

// Lines put straight into the trace stream's buffer, and the ones that are
// not (converted, without a line feed, with a prefix, longer than the stack
// buffer), in every place of the stream's buffer, between lines another
// writer prints: the trace file, byte for byte, and the print text are what
// each line alone would give, buffered and flushed per line.
TEST(XprobeTerminal, LinesAtEveryPlaceOfTheStreamBufferComeOutAsTheyWouldAlone)
{
    // Flushed per line, buffered, and buffered behind a slow file, where
    // lines are also put beside the stream while the core writes it out.
    for (int buffered = 0; buffered < 3; ++buffered)
    {
        const bool slow = buffered == 2;
        const std::string path = tempPath(slow ? "inplace_slow" : buffered ? "inplace_buffered" : "inplace_flushed");
        std::optional<StreamToFile> toFile;
        std::optional<StreamToSlowPipe> toPipe;
        if (slow)
            toPipe.emplace(path);
        else
            toFile.emplace(stdout, path, O_TRUNC | O_APPEND, buffered != 0);
        ASSERT_TRUE(slow ? toPipe->ok() : toFile->ok());
        int beside = 0;
        std::string want; // the trace file
        std::deque<std::string> kept;
        size_t keptBytes = 0;
        std::string printText;
        auto keep = [&](const std::string& line)
        {
            kept.push_back(line);
            keptBytes += line.size();
            while (keptBytes > tracesink::kPrintTextLimit)
            {
                keptBytes -= kept.front().size();
                kept.pop_front();
            }
        };
        {
            QuietProbe probe;
            for (int i = 0; i < 2400; ++i)
            {
                // Lengths that move each line's start round the buffer.
                const size_t length = i % 11 == 5 ? 500 + size_t(i) % 300 : 1 + size_t(i) * 37 % 260;
                const std::string body(length, static_cast<char>('a' + i % 26));
                const std::string tail = "|" + std::to_string(i);
                if (slow)
                {
                    int held = _qfxTraceStdoutHold();
                    beside += held == 2;
                    // Until a line has gone beside, the buffer is left for the
                    // core's writer to take once past its half (where it is
                    // asked) and looked at again while it writes: on a busy
                    // machine that thread may not run before this one has
                    // filled the buffer and written it out itself.
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (beside == 0 && held == 1 && __fpending(stdout) >= __fbufsize(stdout) * 3 / 4 &&
                           std::chrono::steady_clock::now() < giveUp)
                    {
                        _qfxTraceStdoutRelease(held);
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                        held = _qfxTraceStdoutHold();
                        beside += held == 2;
                    }
                    _qfxTraceStdoutRelease(held);
                }
                switch (i % 8)
                {
                case 0:
                case 1:
                    probe.trace("%s|%d\n", body.c_str(), i);
                    want += body + tail + "\n";
                    keep(body + tail + "\n");
                    break;
                case 2: // no line feed
                    probe.trace("%s|%d", body.c_str(), i);
                    want += body + tail + "\n";
                    keep(body + tail + "\n");
                    break;
                case 3: // GBK in the format, then in an argument
                    probe.trace("\xD6\xD0%s|%d\n", body.c_str(), i);
                    want += "\xE4\xB8\xAD" + body + tail + "\n";
                    keep("\xD6\xD0" + body + tail + "\n");
                    break;
                case 4:
                    probe.trace("%s|%d%s\n", body.c_str(), i, "\xCE\xC4");
                    want += body + tail + "\xE6\x96\x87\n";
                    keep(body + tail + "\xCE\xC4\n");
                    break;
                case 5: // a return that ends the line goes on the terminal
                    probe.trace("%s|%d%s\n", body.c_str(), i, "\r");
                    want += body + tail + "\n";
                    keep(body + tail + "\r\n");
                    break;
                case 6:
                    probe.traceLevel(5, "%s|%d\n", body.c_str(), i);
                    want += "<5> " + body + tail + "\n";
                    keep("<5> " + body + tail + "\n");
                    break;
                case 7: // another writer of the stream
                    std::printf("%s%s\n", body.c_str(), tail.c_str());
                    want += body + tail + "\n";
                    break;
                }
            }
            printText = probe.getPrintText();
        }
        // Checked once standard output is given back: a failure printed
        // before would land in the captured file.
        if (slow)
            toPipe->restore();
        else
            toFile->restore();
        std::string keptText;
        for (const std::string& l : kept)
            keptText += l;
        EXPECT_EQ(printText, keptText) << buffered;
        if (slow)
        {
            EXPECT_GT(beside, 0) << "no line was put beside the stream";
        }
        const std::string all = readFile(path);
        ASSERT_EQ(all.size(), want.size()) << buffered;
        for (size_t at = 0; at < want.size(); at += 4096)
            ASSERT_EQ(all.substr(at, 4096), want.substr(at, 4096)) << buffered << " at " << at;
        std::filesystem::remove(path);
    }
}
