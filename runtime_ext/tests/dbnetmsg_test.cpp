// The byte forms of the database network messages, read from a peer's bytes:
// the row array buffer, the select end reply and the field list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbmanage/dbnetmsg.h"

namespace
{
// Goes through the library's own PutU32, so the buffers built here have the byte order the library
// writes, and a parse test checks that reader and writer agree.
std::string u32(uint32_t v)
{
    std::string s;
    dbnet::PutU32(s, v);
    return s;
}

TEST(DbNetRowArray, WellFormedBuffersGiveEachRecordsPlace)
{
    // The count comes first, then one length per record, then the record bytes back to back. Here
    // the four numbers take 16 bytes, so "ab" starts at 16 and "xyz" at 18, with the empty record
    // between them taking no data bytes.
    const std::string buf = u32(3) + u32(2) + u32(0) + u32(3) + "ab" + "xyz";
    std::vector<dbnet::RecordSpan> records;
    ASSERT_TRUE(dbnet::ParseRowArrayBuf(buf.data(), buf.size(), records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(buf.substr(records[0].offset, records[0].length), "ab");
    // A record of length zero still keeps its entry, so the index of a later record matches its
    // place in the length list.
    EXPECT_EQ(records[1].length, 0u);
    EXPECT_EQ(buf.substr(records[2].offset, records[2].length), "xyz");

    // No rows: the count alone.
    const std::string none = u32(0);
    // The vector still holds the three records of the first call, so finding it empty shows that
    // parsing replaces old content and does not append to it.
    EXPECT_TRUE(dbnet::ParseRowArrayBuf(none.data(), none.size(), records));
    EXPECT_TRUE(records.empty());
}

TEST(DbNetRowArray, CountsAndLengthsThatRunPastTheDataAreRefusedWhole)
{
    // Sizes must be checked without 32-bit wrap. The lengths 0xFFFFFFFF and 2 add up to 1 in 32
    // bits, which would seem to fit in "ab"; a count of 0xFFFFFFFF gives a header of 4 + 4 * count
    // bytes, which wraps to 0. In the case where the second runs past, the lengths need 6 bytes
    // and only 3 follow, so the first record is not handed out either.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"count cut short", std::string("\x01\x00\x00", 3)},
        {"count without its lengths", u32(2) + u32(1)},
        {"huge count", u32(0xFFFFFFFFu) + u32(1) + "a"},
        {"first fits, second runs past", u32(2) + u32(1) + u32(5) + "a" + "bc"},
        {"one length past the end", u32(1) + u32(4) + "abc"},
        {"lengths that wrap when added", u32(2) + u32(0xFFFFFFFFu) + u32(2) + "ab"},
    };
    for (const auto& c : cases)
    {
        // Starts with one entry, so the check for an empty vector proves that a refused buffer
        // clears the caller's list and leaves no stale spans in it.
        std::vector<dbnet::RecordSpan> records{{0, 1}};
        EXPECT_FALSE(dbnet::ParseRowArrayBuf(c.bytes.data(), c.bytes.size(), records)) << c.what;
        EXPECT_TRUE(records.empty()) << c.what;
    }
    std::vector<dbnet::RecordSpan> records;
    // A null pointer is refused even though the size given with it is not zero.
    EXPECT_FALSE(dbnet::ParseRowArrayBuf(nullptr, 8, records));
}

TEST(DbNetSelectEnd, TheReplyCarriesBothNamesAndTheSignedCode)
{
    const std::string reply = dbnet::BuildSelectEndReply("game.mdb", "heroes", -5);
    // The length 16 is spelled out because the text holds zeros: 8 + 1 for the first name and 6 +
    // 1 for the second. The code follows as four bytes, -5 being written as 0xFFFFFFFB.
    EXPECT_EQ(reply, std::string("game.mdb\0heroes\0", 16) + u32(uint32_t(-5)));
    std::string db, table;
    int32_t code = 0;
    ASSERT_TRUE(dbnet::ParseSelectEndReply(reply.data(), reply.size(), db, table, code));
    EXPECT_EQ(db, "game.mdb");
    EXPECT_EQ(table, "heroes");
    EXPECT_EQ(code, -5);
    // Bytes after the code are not read.
    const std::string longer = reply + "tail";
    ASSERT_TRUE(dbnet::ParseSelectEndReply(longer.data(), longer.size(), db, table, code));
    EXPECT_EQ(code, -5);
}

TEST(DbNetSelectEnd, RepliesWithoutTwoTextsAndFourBytesAreRefused)
{
    // Both names need their closing zero within the given size. In the case with one text only,
    // the 15 bytes stop right after "heroes", and the terminator std::string keeps behind them
    // lies outside the size and must not count. "code cut short" has 7 bytes where two one-letter
    // names and a code need 8.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no zero at all", "game.mdb"},
        {"one text only", std::string("game.mdb\0heroes", 15)},
        {"code cut short", std::string("a\0b\0\x01\x02\x03", 7)},
        {"no code", std::string("a\0b\0", 4)},
    };
    for (const auto& c : cases)
    {
        std::string db, table;
        // A value no case would produce by chance, so the check below shows that a refused reply
        // leaves the caller's code as it was.
        int32_t code = 7;
        EXPECT_FALSE(dbnet::ParseSelectEndReply(c.bytes.data(), c.bytes.size(), db, table, code)) << c.what;
        EXPECT_EQ(code, 7) << c.what;
    }
    std::string db, table;
    int32_t code = 0;
    EXPECT_FALSE(dbnet::ParseSelectEndReply(nullptr, 12, db, table, code));
}

TEST(DbNetFieldList, EmptyEntriesAreSkippedAndQuotedOnesLoseTheirQuotes)
{
    // Only entries with no text are skipped; "x" is kept and becomes 0. The number 260 keeps its
    // low byte, 260 - 256 = 4, and -1 becomes 255. The quoted "1,2" is not split at its comma, and
    // reading it as a number stops there, which gives 1.
    const struct
    {
        const char* text;
        std::vector<uint8_t> fields;
    } cases[] = {
        {"0,3,,'5'", {0, 3, 5}},
        {"", {}},
        {",,,", {}},
        {"\"1,2\",4", {1, 4}},     // a quoted part is one entry, read as a number
        {"'7", {7}},               // the text ends inside quotes
        {"x,260,-1", {0, 4, 255}}, // as atoi, kept as one byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbnet::ParseFieldList(c.text), c.fields) << c.text;
    EXPECT_TRUE(dbnet::ParseFieldList(nullptr).empty());
}

TEST(DbNetMsg, ARemoteSelectRequestIsWrittenAsItsValuesWithQuotesWhereAValueNeedsThem)
{
    // Arguments left out at the end write nothing at all, not even their commas.
    EXPECT_EQ(dbnet::BuildNetSelectRequest(-7, "a.mdb", "t", "b.mdb", "SELECT * FROM x"),
              "-7,a.mdb,t,b.mdb,SELECT * FROM x");
    EXPECT_EQ(dbnet::BuildNetSelectRequest(1, "a.mdb", "t", "b.mdb", "SELECT * FROM x", 10, 5),
              "1,a.mdb,t,b.mdb,SELECT * FROM x,10,5");
    // A comma inside a value forces quotes around it, or the reader would split it. The field list
    // gets double quotes, while the SQL text already contains double quotes and so gets single
    // ones.
    EXPECT_EQ(dbnet::BuildNetSelectRequest(1, "a.mdb", "t", "b.mdb", "SELECT * FROM x WHERE n=\"a,b\"", 0, 2, "1,2"),
              "1,a.mdb,t,b.mdb,'SELECT * FROM x WHERE n=\"a,b\"',0,2,\"1,2\"");
    // A null name and an empty one both leave an empty place between commas, so later values keep
    // their position. An empty field list that is passed still writes its comma, unlike one that
    // is left out.
    EXPECT_EQ(dbnet::BuildNetSelectRequest(1, nullptr, "", "b.mdb", "s", 0, 0, ""), "1,,,b.mdb,s,0,0,");
}
} // namespace
