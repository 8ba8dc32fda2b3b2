// The forms of update records read and written: the text form of the
// "UpdateData" message, data texts, the record file's lines and the memory
// form of "CompareDb", with the malformed pieces each reader skips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamelib/expdbupinfo/dbupdata.h"

namespace
{
using namespace ksc::dbup;
using namespace std::string_literals;

TEST(DbUpTextForm, RecordsReadAsTheyAreWrittenAndMalformedOnesAreSkipped)
{
    struct Case
    {
        const char* text;
        std::vector<DbUpData> records;
    };
    // A record needs exactly three head parts and one colon with at least one value behind it;
    // otherwise it is skipped and reading goes on with the next. Numbers are lenient: "x" counts
    // as 0 and " 12x" as 12. Names are taken as they stand, leading space included, and the last
    // record needs no closing semicolon.
    const Case cases[] = {
        {"a.mdb,t,0:1,2;;b.mdb,u,3:9;", {{"a.mdb", "t", 0, {1, 2}}, {"b.mdb", "u", 3, {9}}}},
        {"a.mdb,t:1;", {}},
        {"a.mdb,t,0:1:2;", {}},
        {"a.mdb,t,0:;", {}},
        {"a.mdb,t,0:x;", {{"a.mdb", "t", 0, {0}}}},
        // Runs of separators count as one; no empty piece at either end.
        {";;game.mdb,,buffer,,,7::101,,-2038,;", {{"game.mdb", "buffer", 7, {101, -2038}}}},
        {"a.mdb,t,0,9:1;b.mdb,u,1:2", {{"b.mdb", "u", 1, {2}}}},
        {" a.mdb,t, 12x:  5,+6,-0;", {{" a.mdb", "t", 12, {5, 6, 0}}}},
        {"", {}},
        {";;;", {}},
    };
    for (const Case& c : cases)
    {
        std::vector<DbUpData> read;
        // The return value is the number of records read, so skipped ones do not count.
        EXPECT_EQ(unpackdata(c.text, read), static_cast<int>(c.records.size())) << c.text;
        EXPECT_EQ(read, c.records) << c.text;
    }
}

TEST(DbUpTextForm, WritingGivesTheCanonicalTextWhichReadsBack)
{
    std::vector<DbUpData> read;
    ASSERT_EQ(unpackdata("a.mdb,t,0:1,2;;b.mdb,u,3:9;", read), 2);
    std::string text = "left over";
    // The old content is replaced, not added to, and the doubled semicolon of the input comes out
    // single.
    packdata(read, text);
    EXPECT_EQ(text, "a.mdb,t,0:1,2;b.mdb,u,3:9;");

    // A record without values is written as its head and ":;", which reading
    // skips; negatives and the extremes of 32 bits keep their value.
    const std::vector<DbUpData> records = {{"x.mdb", "t", -1, {}},
                                           {"y.mdb", "u", 2, {-2147483647 - 1, 2147483647, -5}}};
    packdata(records, text);
    EXPECT_EQ(text, "x.mdb,t,-1:;y.mdb,u,2:-2147483648,2147483647,-5;");
    std::vector<DbUpData> back;
    // Two records were written but only one is read: the head without values is lost on the way
    // back.
    EXPECT_EQ(unpackdata(text, back), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], records[1]);
}

TEST(DbUpDecimal, ReadsAsTheOrdinaryConversionDoes)
{
    struct Case
    {
        const char* text;
        int32_t value;
    };
    // Leading blanks and one sign are accepted, and digits count up to the first other character;
    // no digits give 0. Larger numbers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1,
    // and 2147483648 becomes the lowest negative number.
    const Case cases[] = {{"42", 42},       {"  -17", -17}, {"\t+8z", 8}, {"x1", 0},        {"", 0},
                          {"-", 0},         {"007", 7},     {"12 34", 12}, {"4294967297", 1}, {"-4294967295", 1},
                          {"2147483648", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Decimal(c.text), c.value) << c.text;
    // A number too long for 64 bits reads without overflow; the result is
    // some 32-bit value, the same every time.
    EXPECT_EQ(Decimal("99999999999999999999999"), Decimal("99999999999999999999999"));
}

TEST(DbUpDataText, KeysAndHashCodesAlternateAndATrailingKeyIsDropped)
{
    struct Case
    {
        const char* text;
        Keys keys;
    };
    // Pieces are taken in pairs, so the 9 in "5;7;9;" has no partner and is dropped. An empty
    // piece at the very start leaves nothing to read, and a repeated key keeps its last hash code,
    // as "3;1;3;2;" shows.
    const Case cases[] = {
        {"101;-2038;102;5531;", {{101, -2038}, {102, 5531}}},
        {"5;7;9;", {{5, 7}}},
        {"5;7;9", {{5, 7}}},
        // An empty piece ends the reading.
        {"1;2;;3;4;", {{1, 2}}},
        {";1;2;", {}},
        {"", {}},
        {"8;x;", {{8, 0}}},
        {"3;1;3;2;", {{3, 2}}},
    };
    for (const Case& c : cases)
    {
        Keys keys;
        ParseDataText(c.text, keys);
        EXPECT_EQ(keys, c.keys) << c.text;
    }
    // The pairs are given with 102 first and written with 101 first: the text follows the order of
    // the keys, not that of insertion.
    EXPECT_EQ(DataText({{102, 5531}, {101, -2038}}), "101;-2038;102;5531;");
    EXPECT_EQ(DataText({}), "");
}

TEST(DbUpRecordFile, LinesReadIntoHeadsAndStrayLinesAreReported)
{
    struct Case
    {
        const char* name;
        std::string text;
        Records records;
        std::vector<std::string> strays;
        bool whole;
    };
    // One character over the limit, the shortest line that stops the reader.
    const std::string longLine(kMaxLineLength + 1, '1');
    // After a head, the next line that is not empty is its data, whatever it contains; only then
    // does ".mdb" mark a new head, and other lines are strays. Thus "x.mdb" below a head is data
    // with a single piece and gives no keys. In the last case the zeros plus ";2;" make exactly
    // the longest line allowed.
    const Case cases[] = {
        {"one pair", "game.mdb buffer 0\n101;-2038;102;5531;\n", {{"game.mdb buffer 0", {{101, -2038}, {102, 5531}}}}, {}, true},
        {"empty lines and no final line feed", "\n\ngame.mdb buffer 0\n\n\n1;2;\n\nuser.mdb SkillDef 0\n7;8;",
         {{"game.mdb buffer 0", {{1, 2}}}, {"user.mdb SkillDef 0", {{7, 8}}}}, {}, true},
        {"data line without .mdb, then a stray", "a.mdb t 0\n1;2;\nstray 1;2;\nb.mdb u 1\n3;4;\n",
         {{"a.mdb t 0", {{1, 2}}}, {"b.mdb u 1", {{3, 4}}}}, {"stray 1;2;"}, true},
        {"a data line may hold .mdb", "a.mdb t 0\nx.mdb\n", {{"a.mdb t 0", {}}}, {}, true},
        {"a head seen again starts over", "a.mdb t 0\n1;2;3;4;\na.mdb t 0\n5;6;\n", {{"a.mdb t 0", {{5, 6}}}}, {}, true},
        {"a head at the end has no keys", "a.mdb t 0\n", {{"a.mdb t 0", {}}}, {}, true},
        {"a long line ends the reading", "a.mdb t 0\n1;2;\n" + longLine + "\nb.mdb u 0\n3;4;\n",
         {{"a.mdb t 0", {{1, 2}}}}, {}, false},
        {"a line at the limit is read", "a.mdb t 0\n" + std::string(kMaxLineLength - 3, '0') + ";2;\n",
         {{"a.mdb t 0", {{0, 2}}}}, {}, true},
    };
    for (const Case& c : cases)
    {
        Records records;
        std::vector<std::string> strays;
        // False means that an overlong line ended the reading; the heads read before it stay in
        // the records.
        const bool whole = ReadRecordLines(FoldLineEnds(c.text), records,
                                           [&](std::string_view line) { strays.emplace_back(line); });
        EXPECT_EQ(whole, c.whole) << c.name;
        EXPECT_EQ(records, c.records) << c.name;
        EXPECT_EQ(strays, c.strays) << c.name;
    }
}

TEST(DbUpRecordFile, WritesHeadAndDataLinesThatReadBackTheSame)
{
    const std::string file = "game.mdb buffer 0\n101;-2038;102;5531;\n";
    Records records;
    // No callback is needed here, since the text has no stray lines.
    ASSERT_TRUE(ReadRecordLines(file, records, nullptr));
    std::string written;
    ASSERT_TRUE(RecordFileText(records, written));
    EXPECT_EQ(written, file);
    // A head without keys is left out: its empty data line would make the
    // next head its data line when the file is read again.
    Records withEmpty = records;
    withEmpty["a.mdb t 0"] = {};
    // Leaving out the empty head still counts as success, unlike the overlong data line further
    // down.
    ASSERT_TRUE(RecordFileText(withEmpty, written));
    EXPECT_EQ(written, file);
    Records again;
    ASSERT_TRUE(ReadRecordLines(written, again, nullptr));
    EXPECT_EQ(again, (Records{{"game.mdb buffer 0", {{101, -2038}, {102, 5531}}}}));
    // A data line longer than the reader takes is not written at all.
    Keys many;
    for (int32_t k = 0; k < 2000; ++k)
        many[k] = -1000000000 - k;
    // 2000 pairs take 13 characters each for hash code and separators plus 6890 digits for the
    // keys, 32890 characters on one line.
    EXPECT_FALSE(RecordFileText(Records{{"game.mdb buffer 0", many}}, written));
    // CRLF line ends read as line feeds; a lone CR stays in its line.
    EXPECT_EQ(FoldLineEnds("a\r\nb\rc\r\n\r"), "a\nb\rc\n\r");
    Records fromCrlf;
    ASSERT_TRUE(ReadRecordLines(FoldLineEnds("game.mdb buffer 0\r\n101;-2038;102;5531;\r\n"), fromCrlf, nullptr));
    EXPECT_EQ(fromCrlf, records);
}

TEST(DbUpMemoryForm, HeadsAndDataTextsAlternateByPosition)
{
    const Records records = {{"game.mdb buffer 0", {{101, -2038}, {102, 5531}}}, {"user.mdb SkillDef 0", {{7, 8}}}};
    const std::string mem = MemoryForm(records);
    // The text is split after each zero because "\0101" would be read as one octal escape, and the
    // s suffix keeps the zeros that an ordinary C string would end at.
    EXPECT_EQ(mem, "game.mdb buffer 0\0"s "101;-2038;102;5531;\0"s "user.mdb SkillDef 0\0"s "7;8;\0"s);
    // What the list held before is gone, keys included.
    Records back = {{"old", {}}, {"game.mdb buffer 0", {{1, 1}, {101, 3}, {103, 4}}}, {"x", {{7, 7}, {9, 9}}}};
    // The head already in the list had 1, 101 and 103. Only 101 remains, with -2038 in place of 3,
    // and 102 is new: keys are replaced, not merged.
    ReadMemoryForm(mem, back);
    EXPECT_EQ(back, records);

    struct Case
    {
        const char* name;
        std::string bytes;
        Records records;
    };
    // Only the position tells heads from data, so an empty data text still uses up its place and
    // keeps the next head from being taken for data. A head may even be empty, and missing data
    // gives a head without keys.
    const Case cases[] = {
        {"a head with an empty data text gets no keys", "a.mdb t 0\0\0b.mdb u 0\0"s "1;2;\0"s,
         {{"a.mdb t 0", {}}, {"b.mdb u 0", {{1, 2}}}}},
        {"bytes after the last zero are a last piece", "a.mdb t 0\0"s "1;2;", {{"a.mdb t 0", {{1, 2}}}}},
        {"a head without data", "a.mdb t 0\0"s, {{"a.mdb t 0", {}}}},
        {"an empty head is a head", "\0"s "1;2;\0"s, {{"", {{1, 2}}}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases)
    {
        Records read;
        ReadMemoryForm(c.bytes, read);
        EXPECT_EQ(read, c.records) << c.name;
    }
}

TEST(DbUpHead, SplitsIntoDatabaseTableAndIndex)
{
    struct Case
    {
        const char* head;
        bool ok;
        const char* db;
        const char* table;
        int32_t index;
    };
    // The head is cut at single spaces, so two spaces in a row make an empty table name, which is
    // refused just like an empty database name. Pieces after the third are ignored, and an index
    // that is no number reads as 0.
    const Case cases[] = {
        {"game.mdb buffer 0", true, "game.mdb", "buffer", 0},
        {"game.mdb buffer 12 extra", true, "game.mdb", "buffer", 12},
        {"game.mdb buffer", false, "", "", 0},
        {"game.mdb  0", false, "", "", 0},
        {" buffer 0", false, "", "", 0},
        {"", false, "", "", 0},
        {"a b x", true, "a", "b", 0},
    };
    for (const Case& c : cases)
    {
        std::string db, table;
        // No case expects -9, so an index that was never set would show.
        int32_t index = -9;
        EXPECT_EQ(SplitHead(c.head, db, table, index), c.ok) << c.head;
        // The outputs are compared only after a success; a failed split promises nothing about
        // them.
        if (c.ok)
        {
            EXPECT_EQ(db, c.db) << c.head;
            EXPECT_EQ(table, c.table) << c.head;
            EXPECT_EQ(index, c.index) << c.head;
        }
    }
    // The opposite direction: the parts are joined with single spaces, and a negative index keeps
    // its sign.
    EXPECT_EQ(HeadOf("game.mdb", "buffer", -3), "game.mdb buffer -3");
}
} // namespace
