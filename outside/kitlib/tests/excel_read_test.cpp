// Reading tables: the byte rules by table of file bytes and the cells they
// give, the two sets of accessor names on the examples designers' tables
// hold, loads that fail, and tables read from a package and a memory file.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "excel.h"
#include "kitlib_test_util.h"
#include "lumofile.h"

using kitlibtest::Fresh;
using kitlibtest::Show;
using kitlibtest::Table;
using kitlibtest::TraceCapture;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// Checks how Excel turns file bytes into rows, cells and values by writing small tables to a
// temporary directory, loading them with setSrc and comparing what comes back. The fixture's table
// writes the bytes and gives the path, and load goes on to return the parsed rows. Accessors
// starting in lower case take column, row, value, with data rows from 0 and the header at -1;
// those starting with a capital take row, column, value and refuse negative rows. Later tests
// cover failed loads, reloads, packages and memory files.
class ExcelRead : public testing::Test
{
protected:
    // A table file holding bytes; its full name.
    std::string table(const std::string& bytes)
    {
        const std::string path = dir / (Fresh("table") + ".csv");
        writeFile(path, bytes);
        return path;
    }
    Table load(const std::string& bytes)
    {
        Excel e;
        e.setSrc(table(bytes).c_str());
        return e.rows;
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files through this
    // directory.
    TempDir dir;
};

TEST_F(ExcelRead, FileBytesGiveTheseCells)
{
    const struct
    {
        const char* what;
        // A std::string, so that a case can hold zero bytes. The zero-byte case passes its length,
        // 9, because construction from a plain literal would stop at the first zero.
        std::string bytes;
        // Nested as rows, cells, values: {{"1"}, {"a", "b"}} is one row whose first cell has one
        // value and whose second has two. An empty {} among the cells is a cell that exists but
        // holds no value.
        Table rows;
    } cases[] = {
        {"CR LF ends rows", "id,name\r\n1,a;b\r\n", {{{"id"}, {"name"}}, {{"1"}, {"a", "b"}}}},
        {"a bare LF is part of a value", "a\nb,c\r\n", {{{"a\nb"}, {"c"}}}},
        {"quotes hold commas and LF, and drop CR", "\"a,b\r\nc\",d\r\n", {{{"a,b\nc"}, {"d"}}}},
        {"a doubled quote is one quote", "\"x\"\"y\"\r\n", {{{"x\"y"}}}},
        {"a semicolon splits values inside quotes", "\"a,b;c\"\r\n", {{{"a,b", "c"}}}},
        {"after the closing quote the cell is ignored", "\"a,b\";c,d\r\n", {{{"a,b"}, {"d"}}}},
        {"text after a closing quote up to CR is ignored", "\"x\"junk\r\n", {{{"x"}}}},
        {"a quote may start inside a value", "ab\"c,d\"e,f\r\n", {{{"abc,d"}, {"f"}}}},
        {"empty values are never stored", "a;;b;,;,\r\n", {{{"a", "b"}, {}, {}}}},
        {"an empty middle cell has no value", "a,,b\r\n", {{{"a"}, {}, {"b"}}}},
        {"an empty line is one cell without values", "h\r\n\r\nx\r\n", {{{"h"}}, {{}}, {{"x"}}}},
        {"a last line with a comma ending in LF is kept", "h\r\n2,c\n", {{{"h"}}, {{"2"}, {"c"}}}},
        {"a last line without a comma ending in LF is dropped", "h\r\n2\n", {{{"h"}}}},
        {"a last line without a line break is dropped", "h\r\n2,c", {{{"h"}}}},
        {"a last line ending in CR alone is dropped", "h\r\n2,c\r", {{{"h"}}}},
        {"the byte after CR is skipped whatever it is", "a\rXb\r\n", {{{"a"}}, {{"b"}}}},
        {"a value ends at its first zero byte", std::string("ab\0c,\0d\r\n", 9), {{{"ab"}, {}}}},
        {"GBK bytes are kept", "\xD6\xD0\xCE\xC4,\x95\x5C\r\n", {{{"\xD6\xD0\xCE\xC4"}, {"\x95\x5C"}}}},
    };
    for (const auto& c : cases)
    {
        const Table got = load(c.bytes);
        EXPECT_EQ(got, c.rows) << c.what << ": got " << Show(got);
    }
}

TEST_F(ExcelRead, ToolsNamesAnswerTheTwoLineExample)
{
    Excel e;
    EXPECT_EQ(e.getYcount(), -1) << "never loaded";
    e.setSrc(table("id,name\r\n1,a;b\r\n").c_str());
    // The header is not counted, so a file of two lines has one data row, while -1 above means
    // that nothing was loaded.
    EXPECT_EQ(e.getYcount(), 1);
    EXPECT_EQ(e.getInt(0, 0, 0), 1);
    EXPECT_EQ(e.getZcount(1, 0), 2);
    EXPECT_STREQ(e.getString(1, 0, 1), "b");
    EXPECT_STREQ(e.getXName(1), "name");
    EXPECT_EQ(e.getXcount(-1), 2) << "the header's cell count";
    EXPECT_EQ(e.getXcount(0), 2);
    EXPECT_EQ(e.getXIndex("name"), 1);
    EXPECT_EQ(e.getXIndex("nam"), -1);
    EXPECT_EQ(e.getYIndex("1"), 0);
    EXPECT_EQ(e.getYIndex("id"), -1) << "the header row is -1";
    EXPECT_TRUE(e.hasData(0, -1, 0)) << "y = -1 addresses the header";

    // Out of range everywhere: neutral answers.
    const struct
    {
        // Each triple breaks one bound of a table with two columns and one data row: a negative
        // column, a row above the header, a negative value index, a third column, a second data
        // row, and a third value in a cell of two.
        int x, y, z;
    } outside[] = {{-1, 0, 0}, {0, -2, 0}, {0, 0, -1}, {2, 0, 0}, {0, 1, 0}, {1, 0, 2}};
    for (const auto& c : outside)
    {
        EXPECT_FALSE(e.hasData(c.x, c.y, c.z)) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(e.getInt(c.x, c.y, c.z), 0);
        EXPECT_EQ(e.getFloat(c.x, c.y, c.z), 0.0f);
        EXPECT_EQ(e.getString(c.x, c.y, c.z), nullptr);
    }
    // A cell that does not exist has the count -1, unlike an empty cell, whose count is 0. A row
    // that does not exist has 0 cells.
    EXPECT_EQ(e.getZcount(2, 0), -1);
    EXPECT_EQ(e.getZcount(0, 1), -1);
    EXPECT_EQ(e.getXcount(1), 0);
    EXPECT_EQ(e.getXcount(-2), 0);
    EXPECT_EQ(e.getXName(5), nullptr);
}

TEST_F(ExcelRead, ReaderNamesAnswerThePhysicsExample)
{
    Excel e;
    e.setSrc(table("id,size\r\n1,0.5;0.25;2\r\n").c_str());
    EXPECT_EQ(e.GetInt(0, 0), 1);
    EXPECT_EQ(e.ValueCount(0, 1), 3);
    // The numbers are exact in binary, so plain equality is enough for the floats. Left out, the
    // value index means the first value, as in the GetString call below.
    EXPECT_EQ(e.GetFloat(0, 1, 2), 2.0f);
    EXPECT_EQ(e.GetFloat(0, 1, 1), 0.25f);
    EXPECT_EQ(e.GetFloat(0, 1, 3), 0.0f);
    EXPECT_EQ(e.ValueCount(0, 2), -1);
    EXPECT_EQ(e.ValueCount(1, 0), -1);
    EXPECT_STREQ(e.GetString(0, 1), "0.5");
    // No header access by negative rows with these names.
    EXPECT_FALSE(e.HasValue(-1, 0, 0));
    EXPECT_EQ(e.ValueCount(-1, 0), -1);
    EXPECT_EQ(e.GetString(-1, 0), nullptr);
    EXPECT_EQ(e.GetInt(-1, 0), 0);
    EXPECT_TRUE(e.HasValue(0, 1, 2));
    EXPECT_FALSE(e.HasValue(0, 1, 3));
    EXPECT_FALSE(e.HasValue(0, -1, 0));
}

TEST_F(ExcelRead, QuotedAndEmptyCellsThroughTheReaderNames)
{
    Excel e;
    // The header has one cell and the first data row three, so this also shows that a row's width
    // does not depend on the header.
    e.setSrc(table("h\r\n\"a,b;c\",\"a,b\";c,\"x\"\"y\"\r\na,,b\r\n\r\n").c_str());
    ASSERT_EQ(e.getYcount(), 3);
    EXPECT_EQ(e.ValueCount(0, 0), 2);
    EXPECT_STREQ(e.GetString(0, 0), "a,b");
    EXPECT_STREQ(e.getString(0, 0, 1), "c");
    EXPECT_EQ(e.ValueCount(0, 1), 1);
    EXPECT_STREQ(e.GetString(0, 1), "a,b");
    EXPECT_STREQ(e.GetString(0, 2), "x\"y");
    // The middle cell of a,,b is there but empty: no value and a null string, yet a count of 0 and
    // not -1.
    EXPECT_FALSE(e.HasValue(1, 1, 0));
    EXPECT_EQ(e.GetString(1, 1), nullptr);
    EXPECT_EQ(e.ValueCount(1, 1), 0);
    EXPECT_STREQ(e.GetString(1, 2), "b");
    // The empty line: one cell without values.
    EXPECT_EQ(e.getXcount(2), 1);
    EXPECT_EQ(e.ValueCount(2, 0), 0);
}

TEST_F(ExcelRead, LongValuesAreReadWhole)
{
    // Values of these lengths would come back short if any step cut them at a small fixed size.
    // Each is read as the first and second value of a plain cell, and as a quoted cell on its own
    // line.
    for (size_t n : {size_t(255), size_t(256), size_t(1000), size_t(4000)})
    {
        const std::string value(n, 'v');
        Excel e;
        e.setSrc(table("h,g\r\n1," + value + ";" + value + "\r\n\"" + value + "\"\r\n").c_str());
        ASSERT_EQ(e.getYcount(), 2) << n;
        EXPECT_EQ(e.getString(1, 0, 0), value) << n;
        EXPECT_EQ(e.getString(1, 0, 1), value) << n;
        EXPECT_EQ(e.GetString(1, 0), value) << n;
    }
}

TEST_F(ExcelRead, NumbersReadAsAtoiAndAtofInTheCLocale)
{
    Excel e;
    // One cell with eight values, so the last index below picks the text: 0 is " 12abc" and 7 is
    // "inf". Leading blanks are skipped and reading stops at the first character that does not
    // fit.
    e.setSrc(table("h\r\n 12abc;-7;0x1F;3000000000;1.5e2;  -0.25x;abc;inf\r\n").c_str());
    EXPECT_EQ(e.getInt(0, 0, 0), 12);
    EXPECT_EQ(e.getInt(0, 0, 1), -7);
    // The integer reading stops at the x and gives 0, while the float reading of the same text
    // below gives 31.
    EXPECT_EQ(e.getInt(0, 0, 2), 0);
    // Too large for an int: the expected value is the 64-bit number cut to its low 32 bits,
    // -1294967296.
    EXPECT_EQ(e.getInt(0, 0, 3), static_cast<int>(3000000000L));
    EXPECT_EQ(e.getFloat(0, 0, 4), 150.0f);
    EXPECT_EQ(e.getFloat(0, 0, 5), -0.25f);
    EXPECT_EQ(e.getFloat(0, 0, 6), 0.0f);
    EXPECT_EQ(e.getFloat(0, 0, 2), 31.0f) << "atof reads hexadecimal";
    EXPECT_TRUE(std::isinf(e.getFloat(0, 0, 7)));

    // A locale with a decimal comma changes nothing.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // The French locale is tried only if the German one is not installed, and with neither the two
    // checks are skipped. With a decimal comma, a plain atof would stop at the point and read
    // 1.5e2 as 1.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    {
        EXPECT_EQ(e.getFloat(0, 0, 4), 150.0f);
        EXPECT_EQ(e.getFloat(0, 0, 5), -0.25f);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECT and not ASSERT, so a failure still gets here.
    std::setlocale(LC_NUMERIC, old.c_str());
}

TEST_F(ExcelRead, AMissingFileTracesAndKeepsTheTable)
{
    Excel e;
    const std::string good = table("id\r\n7\r\n");
    e.setSrc(good.c_str());
    ASSERT_EQ(e.getYcount(), 1);

    const std::string missing = dir / "missing.csv";
    TraceCapture trace;
    e.setSrc(missing.c_str());
    EXPECT_NE(trace.text().find("load excel 文件[" + missing + "]不存在\n"), std::string::npos)
        << trace.text();
    EXPECT_EQ(e.getSrc(), missing) << "the source follows the name given";
    EXPECT_EQ(e.GetInt(0, 0), 7) << "the old table stays";

    // An empty file keeps the table too, without a trace.
    const std::string empty = table("");
    TraceCapture quiet;
    e.setSrc(empty.c_str());
    EXPECT_EQ(quiet.text().find("load excel"), std::string::npos);
    EXPECT_EQ(e.GetInt(0, 0), 7);

    // A loader never loaded keeps answering -1.
    Excel never;
    never.setSrc(missing.c_str());
    EXPECT_EQ(never.getYcount(), -1);
    // The result tells whether there was a source to read, not whether reading worked: the file is
    // still missing and the count stays -1.
    EXPECT_TRUE(never.reload()) << "it has a source";
    EXPECT_EQ(never.getYcount(), -1);
    Excel unnamed;
    EXPECT_FALSE(unnamed.reload());
}

TEST_F(ExcelRead, ReloadReadsTheSourceAgain)
{
    Excel e;
    const std::string path = table("id\r\n1\r\n");
    e.setSrc(path.c_str());
    writeFile(path, "id\r\n1\r\n2\r\n");
    // Drops whatever is held in memory under this path, so that the reload has to find the
    // rewritten file with its second data row.
    File::removeFromeMem(path.c_str());
    EXPECT_TRUE(e.reload());
    EXPECT_EQ(e.getYcount(), 2);
}

TEST_F(ExcelRead, TablesInAPackageAndInMemoryReadAsFromDisk)
{
    const std::string bytes = "id,name,\xC3\xFB\xD7\xD6\r\n1,\"a,b\";x,c;d\r\n2,,\"q\"\"\"\r\n";
    Excel disk;
    disk.setSrc(table(bytes).c_str());
    // Makes sure the reference table really loaded; otherwise the comparisons below could pass on
    // tables that are all empty.
    ASSERT_EQ(disk.getYcount(), 2);

    const std::string package = dir / (Fresh("tables") + ".lpk");
    writeFile(package, xleaftest::lpk3Package({{"data/npc.csv", bytes}}));
    Excel packed;
    // The source names the package file between the angle brackets and the entry inside it after
    // the slashes.
    packed.setSrc(("lpack<" + package + ">://data/npc.csv").c_str());
    EXPECT_EQ(packed.rows, disk.rows) << Show(packed.rows);

    // No file of this name is written to disk, so the rows can only come from the memory file.
    const std::string name = dir / (Fresh("memory") + ".csv");
    File mem;
    mem.createFileByPointBuf(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    Excel inMemory;
    inMemory.setSrc(name.c_str());
    EXPECT_EQ(inMemory.rows, disk.rows) << Show(inMemory.rows);
    File::removeFromeMem(name.c_str());
}

TEST_F(ExcelRead, ATableOnTheItemTreeAndAsALocal)
{
    const std::string path = table("a,b\r\n1,2\r\n");
    // The other tests keep their Excel as a local. This one is allocated with new, used through
    // the script reference and ended with del().
    script::VREFT<Excel> owned(new Excel());
    owned->setSrc(path.c_str());
    EXPECT_EQ(owned->getInt(1, 0, 0), 2);
    EXPECT_STREQ(owned->getSrc(), path.c_str());
    EXPECT_STREQ(owned->getClassName(), "Excel");
    EXPECT_TRUE(owned->QueryInterface("Excel"));
    EXPECT_TRUE(owned->QueryInterface("Item")) << "the item chain answers the rest";
    owned->del();
}
} // namespace
