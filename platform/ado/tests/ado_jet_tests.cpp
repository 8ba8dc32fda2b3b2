// Genuine Access (Jet 4) files, written by our fixture writer, checked first
// with the mdbtools programs as an independent reader, then read through the
// layer: schema, rows, the two statement shapes, refused writes and damaged
// files.
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ado_fixture.h"
#include "jet_game_fixture.h"
#include "values.h"

namespace
{
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard output of a command (stderr dropped); fails the test unless it
// exits 0.
std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
    {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    {
        out.append(buf, n);
    }
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed; is mdbtools installed?";
    return out;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

class JetFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = folder.File("game.mdb");
        std::string error;
        ASSERT_TRUE(jetfixture::WriteFile(path, GameJetTables(), error)) << error;
    }
    TempFolder folder;
    std::string path;
};

struct SchemaColumn
{
    std::string name;
    int type;
    int length; // -1: no CHARACTER_MAXIMUM_LENGTH
};
} // namespace

TEST_F(JetFile, MdbToolsReadTheFixtureAsWritten)
{
    std::string schema = RunTool("mdb-schema --no-relations " + Quoted(path) + " access");
    const char* const columns[] = {"[id]\t\t\tLong Integer", "[name]\t\t\tText (32)", "[note]\t\t\tMemo/Hyperlink",
                                   "[small]\t\t\tInteger",   "[tiny]\t\t\tByte",      "[flag]\t\t\tBoolean",
                                   "[ratio]\t\t\tDouble",    "[weight]\t\t\tSingle",  "[born]\t\t\tDateTime",
                                   "[data]\t\t\tOLE",        "[amount]\t\t\tNumeric (18, 2)",
                                   "[price]\t\t\tCurrency",  "[tag]\t\t\tReplication ID"};
    size_t at = schema.find("CREATE TABLE [items]");
    ASSERT_NE(at, std::string::npos) << schema;
    for (const char* c : columns)
    {
        size_t next = schema.find(c, at);
        EXPECT_NE(next, std::string::npos) << c << " in order in\n" << schema;
        at = next == std::string::npos ? at : next;
    }
    EXPECT_NE(schema.find("CREATE TABLE [empty]"), std::string::npos);

    std::string indexes = RunTool("mdb-schema --indexes --no-relations " + Quoted(path) + " mysql");
    for (const char* index : {"ALTER TABLE `items` ADD INDEX `ix_pair` (`small`, `name`);",
                              "ALTER TABLE `items` ADD PRIMARY KEY (`id`);",
                              "ALTER TABLE `items` ADD INDEX `ix_tiny` (`tiny`);"})
    {
        EXPECT_NE(indexes.find(index), std::string::npos) << index << " in\n" << indexes;
    }

    std::string rows = RunTool("mdb-export -H -d '|' -0 '<null>' -b hex -T '%Y-%m-%d %H:%M:%S' " + Quoted(path) +
                           " items");
    // The identifier goes through the binary mode as its text, grouped
    // 8-4-4-16 by mdb-export; an empty long text is printed as NULL by
    // mdb-export (the layer keeps it apart).
    std::string guidHex;
    for (char c : std::string("{03020100-0504-0706-08090A0B0C0D0E0F}"))
    {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        guidHex += two;
    }
    const std::string expected =
        "1|\"alpha\"|\"" + codepage::GbkToUtf8(kJetGbkMemo) +
        "\"|300|7|1|0.3|1.5|\"2009-06-18 15:33:25\"|\"0001FF\"|123.45|12.5000|\"" + guidHex + "\"\n"
        "2|\"" + codepage::GbkToUtf8(kJetGbkName) + "\"|<null>|-2|0|0|-0.25|<null>|<null>|<null>|-7.00|<null>|<null>\n"
        "5|\"O'Brien\"|<null>|5|255|1|5.5|-2.25|\"1998-02-03 04:05:06\"|\"35\"|0.05|-5.0000|<null>\n";
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(RunTool("mdb-export -H " + Quoted(path) + " empty"), "");
}
