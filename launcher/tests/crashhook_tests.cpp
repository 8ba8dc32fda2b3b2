// Hooking up the crash reporter: "ErrReport.ini", a pending update of the
// reporter library, and what the reporter is installed with.
#include "launchertest.h"

namespace
{
using launchertest::ProgramFolder;
using launchertest::readFile;
using launchertest::writeFile;
namespace fs = std::filesystem;

class CrashHook : public ProgramFolder
{
protected:
    std::string ini(const std::string& body)
    {
        writeFile(dir / "ErrReport.ini", body);
        return (dir / "ErrReport.ini").string();
    }
};

TEST_F(CrashHook, OptionsAreReadByTheirRules)
{
    const std::string full = "Report=1\nProduct=Game\nversion=1.2\nURL=http://r.test/\nReportApp=send\n";
    struct Case
    {
        const char* name;
        std::string body;
        bool ok;
        int dumpType;
        bool report;
    } cases[] = {
        {"mini", "[Options]\nDumpType=mini\n" + full, true, 0, true},
        {"full in capitals", "[Options]\nDumpType=FULL\n" + full, true, 2, true},
        {"Mini mixed", "[Options]\nDumpType=Mini\nReport=0\n", true, 0, false},
        {"empty dump type", "[Options]\nDumpType=\n" + full, false, 2, false},
        {"other dump type", "[Options]\nDumpType=tiny\n" + full, false, 2, false},
        {"no report key", "[Options]\nDumpType=mini\n", false, 0, false},
        {"report off reads no more", "[Options]\nDumpType=full\nReport=0\nProduct=\n", true, 2, false},
        {"no product", "[Options]\nDumpType=full\nReport=1\nversion=1\nURL=u\nReportApp=a\n", false, 2, true},
        {"no version", "[Options]\nDumpType=full\nReport=1\nProduct=p\nURL=u\nReportApp=a\n", false, 2, true},
        {"no address", "[Options]\nDumpType=full\nReport=1\nProduct=p\nversion=1\nReportApp=a\n", false, 2, true},
        {"no report program", "[Options]\nDumpType=full\nReport=1\nProduct=p\nversion=1\nURL=u\n", false, 2, true},
        {"another section", "[Other]\nDumpType=full\nReport=0\n", false, 2, false},
    };
    for (const Case& c : cases)
    {
        gatehouse::CrashOptions o;
        EXPECT_EQ(gatehouse::ReadCrashOptions(ini(c.body).c_str(), o), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(o.dumpType, c.dumpType) << c.name;
            EXPECT_EQ(o.report, c.report) << c.name;
        }
    }
    gatehouse::CrashOptions o;
    ASSERT_TRUE(gatehouse::ReadCrashOptions(ini("[Options]\nDumpType=mini\n" + full).c_str(), o));
    EXPECT_EQ(o.product, "Game");
    EXPECT_EQ(o.version, "1.2");
    EXPECT_EQ(o.url, "http://r.test/");
    EXPECT_EQ(o.reportApp, "send");
}

TEST_F(CrashHook, LetterCaseOfSectionAndKeysDoesNotMatter)
{
    gatehouse::CrashOptions exact, other;
    ASSERT_TRUE(gatehouse::ReadCrashOptions(
        ini("[Options]\r\nDumpType=mini\r\nReport=1\r\nProduct=P\r\nversion=V\r\nURL=U\r\nReportApp=A\r\n").c_str(),
        exact));
    ASSERT_TRUE(gatehouse::ReadCrashOptions(
        ini("[OPTIONS]\r\ndumptype=mini\r\nREPORT=1\r\nproduct=P\r\nVERSION=V\r\nurl=U\r\nreportapp=A\r\n").c_str(),
        other));
    EXPECT_EQ(other.dumpType, exact.dumpType);
    EXPECT_EQ(other.report, exact.report);
    EXPECT_EQ(other.product, exact.product);
    EXPECT_EQ(other.version, exact.version);
    EXPECT_EQ(other.url, exact.url);
    EXPECT_EQ(other.reportApp, exact.reportApp);
}

TEST_F(CrashHook, TheReporterIsInstalledWithTheOptionsOrTheDefaults)
{
    struct Case
    {
        const char* name;
        const char* body; // null: no file
        const char* installed;
    } cases[] = {
        {"no file", nullptr, "2|0||||"},
        {"a bad file", "[Options]\nDumpType=huge\n", "2|0||||"},
        {"report off", "[Options]\nDumpType=mini\nReport=0\n", "0|0||||"},
        {"report on", "[Options]\nDumpType=full\nReport=1\nProduct=Game\nversion=3\nURL=http://r.test/\nReportApp=send\n",
         "2|1|Game|3|send|http://r.test/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "install.txt");
        fs::remove(dir / "ErrReport.ini");
        put(GATEHOUSE_FAKE_RUNTIME, "libfaultnote.so");
        if (c.body)
            ini(c.body);
        EXPECT_TRUE(gatehouse::HookCrashReporter());
        EXPECT_EQ(readFile(dir / "install.txt"), std::string(c.installed) + "\n");
    }
}

TEST_F(CrashHook, WithoutTheReporterStartUpGoesOn)
{
    EXPECT_FALSE(gatehouse::HookCrashReporter());
    put(GATEHOUSE_FAKE_EMPTY, "libfaultnote.so"); // no entry
    EXPECT_FALSE(gatehouse::HookCrashReporter());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CrashHook, APendingUpdateReplacesTheLibraryAndIsRemoved)
{
    writeFile(dir / "libfaultnote.so", "old");
    writeFile(dir / "faultnote.dll.new", "new library");
    EXPECT_TRUE(gatehouse::ApplyPendingReporterUpdate(dir.string(), "faultnote.dll"));
    EXPECT_EQ(readFile(dir / "libfaultnote.so"), "new library");
    EXPECT_FALSE(fs::exists(dir / "faultnote.dll.new"));
    EXPECT_FALSE(fs::exists(dir / "libfaultnote.so.part"));
    // Nothing pending: nothing changes.
    EXPECT_FALSE(gatehouse::ApplyPendingReporterUpdate(dir.string(), "faultnote.dll"));
    EXPECT_EQ(readFile(dir / "libfaultnote.so"), "new library");
    // A first install puts the library where the name leads.
    fs::remove(dir / "libfaultnote.so");
    writeFile(dir / "faultnote.dll.new", "first");
    EXPECT_TRUE(gatehouse::ApplyPendingReporterUpdate(dir.string(), "faultnote.dll"));
    EXPECT_EQ(readFile(dir / "libfaultnote.so"), "first");
}

TEST_F(CrashHook, ACopyThatKeepsFailingLeavesTheOldLibrary)
{
    writeFile(dir / "libfaultnote.so", "old");
    writeFile(dir / "faultnote.dll.new", "new");
    int copies = 0;
    std::vector<unsigned> pauses;
    gatehouse::UpdateHooks hooks;
    hooks.copy = [&](const std::string& from, const std::string& to)
    {
        EXPECT_EQ(fs::path(from), dir / "faultnote.dll.new");
        EXPECT_EQ(fs::path(to), dir / "libfaultnote.so");
        ++copies;
        return false;
    };
    hooks.sleep = [&](unsigned ms) { pauses.push_back(ms); };
    EXPECT_FALSE(gatehouse::ApplyPendingReporterUpdate(dir.string(), "faultnote.dll", hooks));
    EXPECT_EQ(copies, 10);
    EXPECT_EQ(pauses, std::vector<unsigned>(9, 100));
    EXPECT_EQ(readFile(dir / "libfaultnote.so"), "old");
    EXPECT_TRUE(fs::exists(dir / "faultnote.dll.new"));

    // A copy that fails for real (its temporary file cannot be made) keeps
    // the old library whole too.
    fs::create_directories(dir / "libfaultnote.so.part" / "x");
    hooks.copy = {};
    pauses.clear();
    EXPECT_FALSE(gatehouse::ApplyPendingReporterUpdate(dir.string(), "faultnote.dll", hooks));
    EXPECT_EQ(pauses.size(), 9u);
    EXPECT_EQ(readFile(dir / "libfaultnote.so"), "old");
}
} // namespace
