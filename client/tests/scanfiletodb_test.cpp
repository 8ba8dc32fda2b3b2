// ScanFileToDB: a folder listed into FileList of GameUI.mdb, the name
// matching of the system's file search, and the copy into a made folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "interface/scanfiletodb/scanfiletodb.h"
#include "tablesdb.h"
#include "widgettest.h"

namespace
{
namespace fs = std::filesystem;

// GBK in the sources' strings; UTF-8 on disk.
constexpr char kJiaGbk[] = "\xBC\xD7.txt"; // 甲.txt
// The bytes are the same character as kJiaGbk in another encoding. Files are created on disk under
// the UTF-8 name and the rows are expected to hold the GBK name, so a scan has to convert both the
// folder it opens and the names it stores.
constexpr char kJiaUtf8[] = "\xE7\x94\xB2.txt";
constexpr char kFolderGbk[] = "\xCE\xC4\xBC\xFE"; // 文件
constexpr char kFolderUtf8[] = "\xE6\x96\x87\xE4\xBB\xB6";

class FolderScan : public widgettest::WidgetTest
{
protected:
    // The table is emptied first because the scan rewrites only the keys it needs, so rows of an
    // earlier test would show up as results here. The test's name in root keeps the tests out of
    // each other's folders.
    void SetUp() override
    {
        WidgetTest::SetUp();
        tablesdb::world();
        gameuidb::emptyTable("FileList");
        root = gameuidb::world().root + "scan-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(root);
        fs::create_directories(root + kFolderUtf8);
        // An unset TZ is remembered as an empty string, which TearDown turns back into an unset
        // one. UTC is forced because the rows hold the file time as text, and the expected texts
        // must not depend on the machine's zone.
        oldTz = std::getenv("TZ") ? std::getenv("TZ") : "";
        setenv("TZ", "UTC", 1);
        tzset();
        run("s = new ScanFileToDB;");
        s = object<ScanFileToDB>("s");
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override
    {
        // The scanner goes first, then the row references kept by rowText, and only after that is
        // the table emptied.
        run("s.del();");
        held.clear();
        WidgetTest::TearDown();
        gameuidb::emptyTable("FileList");
        fs::remove_all(root);
        if (oldTz.empty())
            unsetenv("TZ");
        else
            setenv("TZ", oldTz.c_str(), 1);
        tzset();
    }
    // A file of size bytes written 2026-01-02 03:04:05 UTC plus minutes.
    void file(const std::string& diskName, size_t size, int minutes = 0)
    {
        const std::string path = root + kFolderUtf8 + "/" + diskName;
        gameuidb::writeFile(path, std::string(size, 'x'));
        struct tm when
        {
        };
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 are January 2026.
        when.tm_year = 126;
        when.tm_mon = 0;
        when.tm_mday = 2;
        when.tm_hour = 3;
        when.tm_min = 4 + minutes;
        when.tm_sec = 5;
        // timegm reads the fields as UTC. With minutes = 1 the file gets 03:05:05, which is how
        // the test tells the rows apart by time.
        const time_t t = timegm(&when);
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // The row of the key: name|size|time, "none" when missing.
    std::string rowText(int32_t key)
    {
        // A missing key still gives an object to ask, so the test is IsValid and not a null check.
        // Column 1 is the name, 3 the size and 4 the time text; a null text is shown as empty.
        xref<TBDATA::CDBRow> r = tablesdb::row(gameuidb::kDb, "FileList", key);
        if (!r->IsValid())
            return "none";
        held.push_back(r);
        const char* name = r->GetString(1);
        const char* when = r->GetString(4);
        return std::string(name ? name : "") + "|" + std::to_string(r->GetInt(3)) + "|" + (when ? when : "");
    }
    std::string pattern(const char* mask) { return root + kFolderGbk + "/" + mask; }
    // The pattern goes unescaped into a quoted script string, so it must not hold quotes or
    // backslashes.
    void init(const std::string& p) { run("s.Init(\"" + p + "\", \"GameUI.mdb\", \"FileList\");"); }

    std::string root, oldTz;
    ScanFileToDB* s = nullptr;
    std::vector<xref<TBDATA::CDBRow>> held;
};

TEST_F(FolderScan, MatchesGoIntoRowsByIndexAndALaterShorterScanRewritesOnlyItsKeys)
{
    file(kJiaUtf8, 3, 0);
    file("ab.TXT", 10, 1);
    file("c.txt", 0, 2);
    file("readme.md", 7);
    init(pattern("*.txt"));
    EXPECT_EQ(s->rowCount(), 3u);
    // Collected as a set because the order in which a folder lists its files is not fixed: the
    // keys must be 0, 1 and 2, but which file gets which key is left open.
    std::set<std::string> rows;
    for (int32_t key : {0, 1, 2})
        rows.insert(rowText(key));
    EXPECT_EQ(rows, (std::set<std::string>{std::string(kJiaGbk) + "|3|Fri Jan  2 03:04:05 2026",
                                           "ab.TXT|10|Fri Jan  2 03:05:05 2026",
                                           "c.txt|0|Fri Jan  2 03:06:05 2026"}));
    EXPECT_EQ(rowText(3), "none");
    // The next mask fits ab.TXT alone, so key 0 is rewritten while keys 1 and 2 must keep what the
    // first scan left there.
    const std::string before1 = rowText(1), before2 = rowText(2);

    init(pattern("A?.TXT"));
    EXPECT_EQ(s->rowCount(), 1u);
    EXPECT_EQ(rowText(0), "ab.TXT|10|Fri Jan  2 03:05:05 2026");
    EXPECT_EQ(rowText(1), before1);
    EXPECT_EQ(rowText(2), before2);

    // Nothing matches: no row is touched.
    init(pattern("*.none"));
    EXPECT_EQ(s->rowCount(), 0u);
    EXPECT_EQ(rowText(0), "ab.TXT|10|Fri Jan  2 03:05:05 2026");
    // A table that does not exist stops the scan.
    run("s.Init(\"" + pattern("*.*") + "\", \"GameUI.mdb\", \"NoSuchTable\");");
    EXPECT_TRUE(refused(s, "Init", script::ARGS(pattern("*").c_str())));
}

TEST(FolderScanMatch, NamesMatchAsTheSystemsFileSearchMatches)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The rows cover ignored case, "*.*" and "name.*" fitting a name without a dot, "*" fitting an
    // empty name, and "?" taking a two-byte GBK character as one.
    const Case cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", ".txt", true},
        {"A?.TXT", "ab.txt", true},
        {"A?.TXT", "a.txt", false},
        {"A?.TXT", "abc.txt", false},
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"*", "", true},
        {"?", "\xBC\xD7", true},
        {"\xBC\xD7.*", "\xBC\xD7", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"\xBC\xD7?", "\xBC\xD7\xBC\xD7", true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ScanFileToDB::Matches(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

TEST_F(FolderScan, CopyMakesTheFolderPathAndNeverOverwrites)
{
    file("src.bin", 5);
    const std::string source = root + kFolderGbk + "/src.bin";
    const std::string madeGbk = root + "a/" + kFolderGbk + "/c/";
    const std::string madeUtf8 = root + "a/" + kFolderUtf8 + "/c/";

    EXPECT_EQ(
        num("return s.CopyFile(\"" + madeGbk + "\", \"" + root + "missing.bin\", \"" + madeGbk + "x.bin\");"),
        0);
    // A missing source is noticed before any folder is made, so a failed copy leaves no empty
    // folders behind.
    EXPECT_FALSE(fs::exists(root + "a"));

    EXPECT_EQ(num("return s.CopyFile(\"" + madeGbk + "\", \"" + source + "\", \"" + madeGbk + "x.bin\");"),
              1);
    EXPECT_TRUE(fs::is_directory(madeUtf8));
    EXPECT_EQ(gameuidb::readFile(madeUtf8 + "x.bin"), "xxxxx");

    // The target exists with other bytes, so the result 0 and the unchanged content together show
    // that the copy gave way.
    gameuidb::writeFile(madeUtf8 + "keep.bin", "kept bytes");
    EXPECT_EQ(num("return s.CopyFile(\"" + madeGbk + "\", \"" + source + "\", \"" + madeGbk + "keep.bin\");"),
              0);
    EXPECT_EQ(gameuidb::readFile(madeUtf8 + "keep.bin"), "kept bytes");

    // Without a trailing separator the last part is a name, not a folder.
    EXPECT_EQ(num("return s.CopyFile(\"" + root + "d/e\", \"" + source + "\", \"" + root + "d/y.bin\");"), 1);
    EXPECT_TRUE(fs::is_directory(root + "d"));
    EXPECT_FALSE(fs::exists(root + "d/e"));

    // A missing target argument gives the answer 0 here, whereas DeleteFile without arguments is
    // refused with an error.
    EXPECT_EQ(num("return s.CopyFile(\"" + madeGbk + "\", \"" + source + "\");"), 0);

    run("s.DeleteFile(\"" + madeGbk + "x.bin\");");
    EXPECT_FALSE(fs::exists(madeUtf8 + "x.bin"));
    run("s.DeleteFile(\"" + madeGbk + "x.bin\");"); // already gone: nothing
    EXPECT_TRUE(refused(s, "DeleteFile"));
}
} // namespace
