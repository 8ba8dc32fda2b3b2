// DES against the published known-answer values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xleafdes.h"

namespace
{
// Checks the DES routines against known answers written as hex text, which fromHex and toHex turn
// into bytes and back. A key is first expanded into a schedule for one direction, and the same
// block and ecb calls then encipher or decipher depending on the schedule they are given.
void fromHex(const char* hex, unsigned char out[8])
{
    // Takes two digits per byte, so hex must hold at least 16 digits. For "0123456789ABCDEF", i =
    // 1 reads "23" and stores 0x23.
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
}

std::string toHex(const unsigned char* bytes, size_t n)
{
    // Upper case, because results are compared as text with the upper-case constants in the tests.
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i)
    {
        // High half first: 0x4E becomes "4" and then "E".
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}
} // namespace

TEST(XleafDes, EnciphersAndDeciphersTheKnownAnswers)
{
    struct Case
    {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        // Variable plaintext, variable key and S-box tests of NIST SP 800-17.
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
        {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    };
    for (const Case& c : cases)
    {
        unsigned char key[8], plain[8], out[8];
        fromHex(c.key, key);
        fromHex(c.plain, plain);
        xleafdes::Schedule enc, dec;
        xleafdes::keySchedule(key, xleafdes::Direction::Encipher, enc);
        xleafdes::keySchedule(key, xleafdes::Direction::Decipher, dec);
        xleafdes::block(enc, plain, out);
        EXPECT_EQ(toHex(out, 8), c.cipher) << c.key << " " << c.plain;
        // Source and destination are the same buffer, so this also checks that a block can be
        // worked in place.
        xleafdes::block(dec, out, out);
        EXPECT_EQ(toHex(out, 8), c.plain) << c.key << " " << c.cipher;
    }
}

TEST(XleafDes, TheParityBitsOfTheKeyDoNotMatter)
{
    unsigned char key[8], flipped[8], plain[8] = {1, 2, 3, 4, 5, 6, 7, 8}, a[8], b[8];
    fromHex("0123456789ABCDEF", key);
    // The lowest bit of each key byte is its parity bit, which is not among the 56 bits DES uses.
    for (int i = 0; i < 8; ++i)
        flipped[i] = key[i] ^ 1;
    xleafdes::Schedule s1, s2;
    xleafdes::keySchedule(key, xleafdes::Direction::Encipher, s1);
    xleafdes::keySchedule(flipped, xleafdes::Direction::Encipher, s2);
    xleafdes::block(s1, plain, a);
    xleafdes::block(s2, plain, b);
    EXPECT_EQ(toHex(a, 8), toHex(b, 8));
}

TEST(XleafDes, EcbWorksBlockByBlockAlsoIntoTheBytesBefore)
{
    unsigned char key[8];
    fromHex("0123456789ABCDEF", key);
    xleafdes::Schedule enc, dec;
    xleafdes::keySchedule(key, xleafdes::Direction::Encipher, enc);
    xleafdes::keySchedule(key, xleafdes::Direction::Decipher, dec);

    // "Now is the time for all " in three blocks, each on its own (no
    // chaining), and a remainder that stays as it is.
    unsigned char buffer[8 + 24 + 3];
    std::memcpy(buffer + 8, "Now is the time for all abc", 27);
    // 27 bytes are three blocks of 8 and a remainder of 3. The first block, "Now is t", gives the
    // same cipher text as the second known answer above.
    xleafdes::ecb(enc, buffer + 8, buffer + 8, 27);
    EXPECT_EQ(toHex(buffer + 8, 24), "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53");
    EXPECT_EQ(std::memcmp(buffer + 32, "abc", 3), 0);

    // Deciphered to 8 bytes before the source, as protected files are.
    xleafdes::ecb(dec, buffer + 8, buffer, 24);
    // The block read from bytes 16 to 23 was written over 8 to 15, which the block before had
    // already used up. This overlap only works from front to back.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 24), "Now is the time for all ");
}
