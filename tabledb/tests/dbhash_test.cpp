// List splitting and the two checksum steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbhash.h"

// Pins down the text splitting and the two checksum steps by input and expected result. Splitting
// appends to the caller's list and returns the list's full size, not the number of pieces added.
// Both checksum steps update a running value that the caller passes in, so the start value counts.
TEST(SplitCommaList, SplitsAsTheRelationDefinitionsNeed)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Leading blanks go and trailing ones stay ("b "). Empty pieces are dropped unless quoted,
    // text before an opening quote is lost, and an unclosed quote runs to the end.
    const Case cases[] = {
        {"", {}},
        {"x", {"x"}},
        {"a, b ,c", {"a", "b ", "c"}},
        {",,x", {"x"}},
        {"a,,b,", {"a", "b"}},
        {"'a,b',c", {"a,b", "c"}},
        {"\"\",x", {"", "x"}},
        {"'it\"s',y", {"it\"s", "y"}},
        {"pre'quoted'", {"quoted"}},
        {"a,'open, to the end", {"a", "open, to the end"}},
        {"   ", {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> list;
        EXPECT_EQ(SplitCommaList(c.text, list), int(c.pieces.size())) << c.text;
        EXPECT_EQ(list, c.pieces) << c.text;
    }
}

TEST(SplitCommaList, AppendsToWhatTheListHeld)
{
    std::vector<std::string> list = {"old"};
    EXPECT_EQ(SplitCommaList("a,b", list), 3);
    EXPECT_EQ(list, (std::vector<std::string>{"old", "a", "b"}));
    EXPECT_EQ(SplitCommaList(nullptr, list), 3);
}

TEST(AddHashBytes, FoldsWordsAndSignedTailBytes)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        uint32_t start;
        uint32_t result;
    };
    // The last case wraps: 0x80000000 + 0x80000000 is 0, the zero word XORs nothing in, and the
    // tail byte 0xFE adds -2.
    const Case cases[] = {
        {{1, 0, 0, 0, 2}, 0, 3},
        {{255}, 0, 0xFFFFFFFFu},
        {{1, 2, 3, 4}, 10, 20}, // four bytes are still added one by one
        // words at 0 and 8 are added, the word at 4 XORed
        {{1, 0, 0, 0, 0xF0, 0, 0, 0, 2, 0, 0, 0}, 0, (1u ^ 0xF0u) + 2u},
        {{0, 0, 0, 0x80, 0, 0, 0, 0, 0xFE}, 0x80000000u, 0xFFFFFFFEu},
    };
    for (const Case& c : cases)
    {
        uint32_t sum = c.start;
        EXPECT_EQ(AddHashBytes(sum, c.bytes.data(), uint32_t(c.bytes.size())), c.result);
        EXPECT_EQ(sum, c.result);
    }
    uint32_t sum = 42;
    // No data or no length returns 0 and leaves the sum at 42; that 0 is not the sum.
    EXPECT_EQ(AddHashBytes(sum, nullptr, 4), 0u);
    EXPECT_EQ(AddHashBytes(sum, "abc", 0), 0u);
    EXPECT_EQ(sum, 42u);
}

TEST(MixKeyBytes, RunsTheReflectedTableMostSignificantByteFirst)
{
    auto mix = [](std::vector<unsigned char> bytes)
    {
        uint32_t hash = 0;
        MixKeyBytes(hash, bytes.data(), uint32_t(bytes.size()));
        return hash;
    };
    EXPECT_EQ(mix({0}), 0u);
    EXPECT_EQ(mix({1}), 1u);
    EXPECT_EQ(mix({1, 0}), 0x100u);
    // The bytes are the integer 1 and then 3014 in eight bytes, low byte first: the key the
    // composite index test expects for id 1 and name "abc".
    EXPECT_EQ(mix({0x01, 0x00, 0x00, 0x00, 0xC6, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), 1128303141u);
    // Feeding in two steps is the same as one.
    uint32_t hash = 0;
    const unsigned char bytes[] = {0x01, 0x00, 0x00, 0x00, 0xC6, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    MixKeyBytes(hash, bytes, 4);
    MixKeyBytes(hash, bytes + 4, 8);
    EXPECT_EQ(hash, 1128303141u);
}
