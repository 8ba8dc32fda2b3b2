// The engine's exceptions and utilities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "k3dtest.h"
#include "k3dutil.h"
#include "qfxfile.h"

namespace fs = std::filesystem;

// The file name alone decides whether a position is printed: with a null one the line number 7 is
// dropped, while with a name even -1 is shown. The code is padded to eight upper-case hex digits,
// so 5 becomes 0x00000005.
TEST(Exception, FormatsWithAndWithoutASourcePosition)
{
    struct Case
    {
        const char* file;
        int line;
        // Unsigned, because values such as 0x80004002 do not fit a signed 32-bit result; the cast
        // comes when the exception is built.
        uint32_t code;
        const char* expected;
    } const cases[] = {
        {nullptr, 0, 0x80004002u, "Unknown Position : 0x80004002 nothing found\n"},
        {nullptr, 7, 0x8876abcdu, "Unknown Position : 0x8876ABCD nothing found\n"},
        {"src/device", 12, 0x5u, "src/device (12) : 0x00000005 nothing found\n"},
        {"src/setting", -1, 0x8876086cu, "src/setting (-1) : 0x8876086C nothing found\n"},
    };
    for (const Case& c : cases)
    {
        k3d::Exception e("nothing found", static_cast<HRESULT>(c.code), c.file, c.line, "k3d::Test");
        // Filled beforehand to show that FormatMessageA replaces the text and does not append to
        // it.
        qfx_singlebyte::XString text("left over");
        e.FormatMessageA(text);
        EXPECT_STREQ(static_cast<const char*>(text), c.expected);
    }
}

TEST(Exception, ThrownAsAPointerReportedAndDeletedByTheCatcher)
{
    k3dtest::TraceCapture trace;
    try
    {
        throw K3_NEW k3d::ArgumentException("参数错误", E_INVALIDARG, "src/setting", 40, "k3d::_Enumerate::FillOpt");
    }
    catch (k3d::Exception* e)
    {
        // A handler for the base pointer also catches a pointer to a derived exception, and the
        // object keeps its real type.
        EXPECT_NE(dynamic_cast<k3d::ArgumentException*>(e), nullptr);
        e->ReportError();
        delete e;
    }
    // 0x80070057 is E_INVALIDARG. The traced line ends in \r\n, where FormatMessageA gives a bare
    // \n.
    EXPECT_NE(trace.Text().find("src/setting (40) : 0x80070057 参数错误\r\n"), std::string::npos) << trace.Text();
}

TEST(Utilities, ReportErrorReturnsTheResultAndTracesNoLevelledLine)
{
    k3dtest::TraceCapture trace;
    // Success, a positive value and two failures must all come back unchanged, so the call can be
    // wrapped around an expression without altering its result.
    for (HRESULT hr : {S_OK, HRESULT(1), E_INVALIDARG, static_cast<HRESULT>(0x88760868u)})
        EXPECT_EQ(k3d::K3_ReportErrorImpl(hr, "src/device", 3, "device->Reset(&pp)"), hr);
    EXPECT_EQ(K3_ReportError(HRESULT(7)), 7);
    // The report goes to the unlevelled trace, which writes nowhere.
    EXPECT_EQ(trace.Text(), "");
}

TEST(Utilities, LastErrorIsPerThreadAndTracedWhenSet)
{
    k3dtest::TraceCapture trace;
    // Static arrays, because K3_SetLastError keeps the pointer and not the text. The string must
    // outlive its use, and the checks compare addresses.
    static const char kMain[] = "main thread's error";
    static const char kOther[] = "other thread's error";
    k3d::K3_SetLastError(kMain);
    // Starts as something other than null, so the null found later must have been read by the
    // other thread.
    const char* seenByOther = kOther;
    const char* otherAfterSet = nullptr;
    // Joined at once, so both results can be read afterwards without a lock.
    std::thread([&] {
        seenByOther = k3d::K3_GetLastError();
        k3d::K3_SetLastError(kOther);
        otherAfterSet = k3d::K3_GetLastError();
    }).join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(otherAfterSet, kOther);
    EXPECT_EQ(k3d::K3_GetLastError(), kMain); // the pointer itself, not a copy

    // Clearing the error with null must add nothing to the trace, so the length is taken before
    // and compared after.
    const size_t before = trace.Text().size();
    k3d::K3_SetLastError(nullptr);
    EXPECT_EQ(k3d::K3_GetLastError(), nullptr);
    EXPECT_EQ(trace.Text().size(), before);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("main thread's error\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("other thread's error\r\n"), std::string::npos) << text;
}

TEST(Utilities, TimerSplitsSecondsMillisecondsAndMicroseconds)
{
    struct Case
    {
        // 10023456 ticks at 10000000 a second are 1 s with 23456 ticks over. Those are 2345.6
        // microseconds, split into 2 ms and 345; the fraction is cut off, not rounded.
        int64_t elapsed, frequency, s, ms, us;
    } const cases[] = {
        {10023456, 10000000, 1, 2, 345},          // 1.0023456 s at 10 MHz
        {1002345600, 1000000000, 1, 2, 345},      // the same in nanoseconds
        {999999, 1000000, 0, 999, 999},
        {3000000000LL * 1000, 1000000000, 3000, 0, 0},
        {0, 1000000000, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        const auto split = k3d::_TimerSamplerTrace::SplitElapsed(c.elapsed, c.frequency);
        EXPECT_EQ(split.seconds, c.s) << c.elapsed;
        EXPECT_EQ(split.milliseconds, c.ms) << c.elapsed;
        EXPECT_EQ(split.microseconds, c.us) << c.elapsed;
    }

    // The timer writes its line when it is destroyed, so the inner block has to end before the
    // trace is read.
    k3dtest::TraceCapture trace;
    {
        k3d::_TimerSamplerTrace timer("load", "k3d::_Texture");
    }
    // The class comes first and the method in brackets, the reverse of the constructor's
    // arguments. Just the 0 seconds are fixed; the other two numbers depend on the machine.
    EXPECT_TRUE(std::regex_search(trace.Text(),
                                  std::regex(R"(!!!!!\[k3d::_Texture\(load\)\] Cost Time : 0,\d+,\d+ microsecond)")))
        << trace.Text();
}

namespace
{
class FileFixture : public testing::Test
{
protected:
    void SetUp() override { fs::create_directories(m_folder); }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string Write(const char* name, const std::string& bytes)
    {
        const fs::path path = m_folder / name;
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string SaveXbc(const char* name)
    {
        XbcFileWrite w;
        w.SetValueI("Count", 42);
        const std::string path = (m_folder / name).string();
        VFile file;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // string.
        EXPECT_TRUE(file.Open(path.c_str(), VFile::modeCreate | VFile::modeWrite));
        EXPECT_TRUE(w.Save(file));
        file.Close();
        return path;
    }
    // The process id keeps test processes running side by side out of each other's folder.
    fs::path m_folder = fs::temp_directory_path() / ("k3dcore_util_" + std::to_string(getpid()));
};
} // namespace

TEST_F(FileFixture, FileAsMemory)
{
    const std::string path = Write("data.bin", "twelve bytes");
    REF<VFile2Memory> memory = k3d::_F2M(path.c_str(), 0);
    ASSERT_NE(memory.get(), nullptr);
    EXPECT_EQ(memory->Length(), 12u);
    EXPECT_EQ(k3d::_F2M(nullptr, 0).get(), nullptr);
    EXPECT_EQ(k3d::_F2M("", 0).get(), nullptr);
    EXPECT_EQ(k3d::_F2M((m_folder / "missing.bin").c_str(), 0).get(), nullptr);
}

TEST_F(FileFixture, FileAsXbcDocument)
{
    const std::string good = SaveXbc("good.xbc");
    REF<XbcFile> doc = k3d::_F2Xbc(good.c_str(), 0);
    ASSERT_NE(doc.get(), nullptr);
    // Starts at 0, so the 42 must have come from the file.
    int32_t count = 0;
    EXPECT_EQ(doc->GetValueI("Count", count), 1);
    EXPECT_EQ(count, 42);

    // Whatever fails, nothing is left behind (the leak check at exit).
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string notXbc = Write("text.xbc", "this is no XBC document at all, only text");
    // Keeps the start of a good document but drops its last six bytes, so it is a different
    // failure from plain text.
    const std::string cut = Write("cut.xbc", bytes.substr(0, bytes.size() - 6));
    for (const std::string& name : {notXbc, cut, std::string(), (m_folder / "missing.xbc").string()})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(k3d::_F2Xbc(name.c_str(), 0).get(), nullptr);
    }
    // Tested apart from the loop, since a std::string cannot be made from a null pointer.
    EXPECT_EQ(k3d::_F2Xbc(nullptr, 0).get(), nullptr);
}
