// MD5 against the reference values and the launcher's word-order text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "cryptodigest.h"

namespace
{
using namespace platform_crypto;

// Bytes print in digest order as two lowercase digits each, so this text differs from Md5WordText,
// which is checked separately.
std::string hex(const Md5& d)
{
    std::string out;
    char b[3];
    for (uint8_t x : d)
    {
        std::snprintf(b, sizeof b, "%02x", x);
        out += b;
    }
    return out;
}

TEST(Md5, ReferenceValuesAndWordText)
{
    struct Case
    {
        std::string text;
        const char* hex;
        const char* words;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "d98c1dd404b2008f980980e97e42f8ec"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "98500190b04fd23c7d3f96d6727fe128"},
    };
    for (const Case& c : cases)
    {
        const Md5 d = Md5Of(c.text.data(), c.text.size());
        EXPECT_EQ(hex(d), c.hex);
        // The word text reverses the bytes within each group of four: 90 01 50 98 becomes
        // 98500190.
        EXPECT_EQ(Md5WordText(d), c.words);
    }
}

TEST(Md5, PiecesAndFilesGiveTheWholeDigest)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i * 7);
    Md5Digest d;
    // 1000 bytes are 15 blocks of 64 and 40 over, so the second Update starts mid-block. The whole
    // 3000 leave 56 over, which pushes MD5's padding into an extra block.
    d.Update(bytes.data(), 1000);
    d.Update(bytes.data() + 1000, 2000);
    const Md5 whole = Md5Of(bytes.data(), bytes.size());
    EXPECT_EQ(d.Final(), whole);

    // A writable array, because mkstemp replaces the X's in place with the name used below.
    char name[] = "/tmp/md5fileXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    std::string text;
    EXPECT_TRUE(Md5FileText(name, text));
    EXPECT_EQ(text, Md5WordText(whole));
    // With the file gone, the same path must now make Md5FileText return false.
    unlink(name);
    EXPECT_FALSE(Md5FileText(name, text));
}
} // namespace
