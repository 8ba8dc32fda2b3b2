// Saving tables: what Save writes reads back as the same rows, a failed save
// leaves the old file byte for byte, and values no table file can keep are
// refused before anything is written.
#include <gtest/gtest.h>

#include <string>

#include "excel.h"
#include "kitlib_test_util.h"
#include "lumofile.h"
#include "qfxsavefile.h"
#include "small_disk.h"

using kitlibtest::Fresh;
using kitlibtest::ReadBytes;
using kitlibtest::Show;
using kitlibtest::Table;
using kitlibtest::TraceCapture;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// Each table is written by one Excel and read by a second, so the comparison goes through the file
// and not through the rows the writer still holds.
TEST(ExcelSave, WhatIsSavedReadsBackAsTheSameRows)
{
    TempDir dir;
    const struct
    {
        const char* what;
        Table rows;
        std::string bytes; // empty: not checked
    } cases[] = {
        {"plain cells and several values", {{{"id"}, {"name"}}, {{"1"}, {"a", "b"}}}, "id,name\r\n1,a;b\r\n"},
        {"commas", {{{"h"}}, {{"a,b"}, {"c"}}}, "h\r\n\"a,b\",c\r\n"},
        {"quotes", {{{"h"}}, {{"say \"hi\""}, {"\""}}}, "h\r\n\"say \"\"hi\"\"\",\"\"\"\"\r\n"},
        {"a quoted value among plain ones", {{{"h"}}, {{"x", "a,b", "y"}}}, "h\r\n\"x;a,b;y\"\r\n"},
        {"empty cells", {{{"a"}, {}, {"b"}}, {{}, {}, {}}}, "a,,b\r\n,,\r\n"},
        {"line feeds in values", {{{"h"}}, {{"one\ntwo"}}}, "h\r\n\"one\ntwo\"\r\n"},
        {"GBK text", {{{"\xC3\xFB\xD7\xD6"}}, {{"\xD6\xD0\xCE\xC4", "\x95\x5C"}}}, ""},
        {"a value written by the data sources", {{{"ID"}, {"speed"}}, {{"5"}, {"\"3\""}}}, ""},
        {"a long value", {{{"h"}}, {{std::string(5000, 'z')}}}, ""},
    };
    for (const auto& c : cases)
    {
        // Every case gets its own file name, because the runtime caches the files it has read and
        // a reused name could answer with the rows of an earlier case.
        const std::string path = dir / (Fresh("save") + ".csv");
        Excel out;
        out.setSrc(path.c_str()); // names the file; it does not exist yet
        out.rows = c.rows;
        ASSERT_TRUE(out.Save()) << c.what;
        // Cases without expected bytes are judged by the round trip alone.
        if (!c.bytes.empty())
        {
            EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
        }
        Excel in;
        in.setSrc(path.c_str());
        EXPECT_EQ(in.rows, c.rows) << c.what << ": got " << Show(in.rows);
    }
}

TEST(ExcelSave, CellsTheQuoteRuleNamesAreWrittenInQuotesAndReadBackBare)
{
    TempDir dir;
    const std::string path = dir / "quoted.csv";
    Excel out;
    out.setSrc(path.c_str());
    out.rows = {{{"ID"}, {"speed"}}, {{"5"}, {"3"}}, {{"6"}, {"say \"hi\""}}, {{"7"}, {"a", "b"}}, {{"8"}, {}}};
    // Rows and cells count from 0, so this rule spares the header row and the ID column and names
    // every speed cell, the empty one included.
    out.quoteCell = [](size_t row, size_t cell) { return row > 0 && cell > 0; };
    ASSERT_TRUE(out.Save());
    // The two values of row 7 are joined first and quoted as one text, "a;b". The quotes inside
    // row 6 are doubled, and the cell without values in row 8 still gets its pair of quotes.
    EXPECT_EQ(ReadBytes(path), "ID,speed\r\n5,\"3\"\r\n6,\"say \"\"hi\"\"\"\r\n7,\"a;b\"\r\n8,\"\"\r\n");
    Excel in;
    in.setSrc(path.c_str());
    EXPECT_EQ(in.rows, out.rows) << Show(in.rows);
}

TEST(ExcelSave, EmptyValuesAreLeftOutAsTheReaderDropsThem)
{
    TempDir dir;
    const std::string path = dir / "empty_values.csv";
    Excel out;
    out.setSrc(path.c_str());
    out.rows = {{{"a", "", "b"}, {""}}};
    ASSERT_TRUE(out.Save());
    // The empty value goes together with its separator, giving a;b and not a;;b. A cell holding
    // only an empty value becomes an empty cell, so nothing follows the comma.
    EXPECT_EQ(ReadBytes(path), "a;b,\r\n");
}

TEST(ExcelSave, ASavedTableReplacesTheCachedCopy)
{
    TempDir dir;
    const std::string path = dir / "cached.csv";
    writeFile(path, "id\r\n1\r\n");
    Excel e;
    // Reading the old file first puts it in the runtime's cache; without this the test could not
    // tell a dropped copy from one that never existed.
    e.setSrc(path.c_str());
    ASSERT_EQ(e.getYcount(), 1);
    e.rows.push_back({{"2"}});
    ASSERT_TRUE(e.Save());
    Excel again;
    again.setSrc(path.c_str());
    EXPECT_EQ(again.getYcount(), 2) << "the runtime's copy of the old file was dropped";
    // GetInt leaves out the header, so its row 1 is the pushed row, which is rows[2].
    EXPECT_EQ(again.GetInt(1, 0), 2);
}

TEST(ExcelSave, ValuesNoTableFileCanKeepAreRefused)
{
    TempDir dir;
    const std::string path = dir / "refused.csv";
    const std::string old = "id\r\n1\r\n";
    // A semicolon separates values, so "a;b" would read back as two. The third string needs its
    // length of 3, since a plain literal would end at the zero byte.
    for (const std::string& bad : {std::string("a;b"), std::string("a\rb"), std::string("a\0b", 3)})
    {
        writeFile(path, old);
        Excel e;
        e.setSrc(path.c_str());
        // Index 1 in rows is the first row after the header, and the trace message counts the same
        // way.
        e.rows[1][0] = {bad};
        TraceCapture trace;
        EXPECT_FALSE(e.Save());
        EXPECT_NE(trace.text().find("row 1 cell 0"), std::string::npos) << trace.text();
        EXPECT_EQ(ReadBytes(path), old);
    }
    // Without setSrc there is no file name to save to.
    Excel unnamed;
    unnamed.rows = {{{"a"}}};
    EXPECT_FALSE(unnamed.Save());
}

TEST(ExcelSave, AReadOnlyFolderAnswersFalseAndKeepsTheOldFile)
{
    smalldisk::Disk disk;
    ASSERT_TRUE(disk.Ok());
    const std::string path = disk.Path("npc.csv");
    const std::string old = "ID,speed\r\n5,\"3\"\r\n";
    smalldisk::WriteAll(path, old);
    Excel e;
    e.setSrc(path.c_str());
    // The table is read while the folder is still writable, so a cached copy exists before the
    // save fails.
    ASSERT_EQ(e.getYcount(), 1);
    if (!disk.MakeReadOnly())
        GTEST_SKIP() << "root without a mount ignores a folder's permission bits";
    e.rows.push_back({{"6"}, {"4"}});
    EXPECT_FALSE(e.Save());
    EXPECT_EQ(smalldisk::ReadAll(path), old);
    EXPECT_EQ(smalldisk::Names(disk.Folder()), std::set<std::string>{"npc.csv"}) << "no temporary left";
    Excel again;
    again.setSrc(path.c_str());
    EXPECT_EQ(again.getYcount(), 1) << "the cached copy was kept";
    EXPECT_TRUE(disk.MakeWritable());
}

TEST(ExcelSave, AFailedRenameKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir / "rename.csv";
    const std::string old = "id\r\n1\r\n";
    writeFile(path, old);
    Excel e;
    e.setSrc(path.c_str());
    e.rows.push_back({{"2"}});
    qfx::qfxSaveFileFailStepForTest(2);
    const bool saved = e.Save();
    // The fail step outlives the call, so it is set back before the checks and later saves run
    // normally.
    qfx::qfxSaveFileFailStepForTest(0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(path), old);
}
} // namespace
