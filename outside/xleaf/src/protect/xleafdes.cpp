// DES (FIPS PUB 46-3). The tables are the standard's, numbered from 1 with
// bit 1 the most significant bit. The S-boxes and P are merged into eight
// lookup tables, built once.
#include "xleafdes.h"

#include <cstring>

namespace
{
const unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

const unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The eight S-boxes, four rows of sixteen each.
// clang-format off
const unsigned char kS[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11},
};
// clang-format on

// Bit n (1-based, from the most significant) of a width-bit value.
inline uint64_t bitOf(uint64_t v, int n, int width)
{
    return (v >> (width - n)) & 1;
}

// out bit i = in bit table[i], for a table of count entries.
uint64_t permute(uint64_t in, int inWidth, const unsigned char* table, int count)
{
    uint64_t out = 0;
    for (int i = 0; i < count; ++i)
        out = (out << 1) | bitOf(in, table[i], inWidth);
    return out;
}

struct Tables
{
    // sp[j][v]: S-box j of the 6-bit group v, placed in its nibble and sent
    // through P.
    uint32_t sp[8][64];
    unsigned char fp[64]; // the inverse of IP

    Tables()
    {
        for (int j = 0; j < 8; ++j)
            for (int v = 0; v < 64; ++v)
            {
                const int row = ((v >> 4) & 2) | (v & 1);
                const int col = (v >> 1) & 15;
                const uint32_t s = static_cast<uint32_t>(kS[j][row * 16 + col]) << (28 - 4 * j);
                sp[j][v] = static_cast<uint32_t>(permute(s, 32, kP, 32));
            }
        for (int i = 0; i < 64; ++i)
            fp[kIP[i] - 1] = static_cast<unsigned char>(i + 1);
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

uint64_t load64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void store64(uint64_t v, unsigned char* p)
{
    for (int i = 7; i >= 0; --i)
    {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// The cipher function f(R, K): E(R) as eight 6-bit groups, each XOR-ed with
// its subkey group and looked up in the merged S-box and P tables.
uint32_t feistel(const Tables& t, uint32_t r, const uint32_t* subkey)
{
    // E's group j is bits 4j .. 4j + 5 of R (1-based, bit 0 standing for bit
    // 32): R rotated right by one, doubled to wrap the last group.
    const uint32_t x = (r >> 1) | (r << 31);
    const uint64_t wide = (static_cast<uint64_t>(x) << 32) | x;
    uint32_t f = 0;
    for (int j = 0; j < 8; ++j)
    {
        const unsigned group = static_cast<unsigned>(wide >> (58 - 4 * j)) & 0x3F;
        const unsigned k = (subkey[j / 4] >> (24 - 8 * (j % 4))) & 0x3F;
        f ^= t.sp[j][group ^ k];
    }
    return f;
}
} // namespace

namespace xleafdes
{
void keySchedule(const unsigned char key[8], Direction direction, Schedule& schedule)
{
    const uint64_t cd = permute(load64(key), 64, kPC1, 56);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
    uint32_t subkeys[16][2];
    for (int i = 0; i < 16; ++i)
    {
        for (int s = 0; s < kShifts[i]; ++s)
        {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const uint64_t k = permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2, 48);
        uint32_t w[2] = {0, 0};
        for (int j = 0; j < 8; ++j)
            w[j / 4] |= static_cast<uint32_t>((k >> (42 - 6 * j)) & 0x3F) << (24 - 8 * (j % 4));
        subkeys[i][0] = w[0];
        subkeys[i][1] = w[1];
    }
    for (int i = 0; i < 16; ++i)
    {
        const int from = direction == Direction::Encipher ? i : 15 - i;
        schedule.words[2 * i] = subkeys[from][0];
        schedule.words[2 * i + 1] = subkeys[from][1];
    }
}

void block(const Schedule& schedule, const unsigned char in[8], unsigned char out[8])
{
    const Tables& t = tables();
    const uint64_t ip = permute(load64(in), 64, kIP, 64);
    uint32_t l = static_cast<uint32_t>(ip >> 32);
    uint32_t r = static_cast<uint32_t>(ip);
    for (int i = 0; i < 16; ++i)
    {
        const uint32_t next = l ^ feistel(t, r, schedule.words + 2 * i);
        l = r;
        r = next;
    }
    // The halves go out swapped: R16 L16.
    const uint64_t preout = (static_cast<uint64_t>(r) << 32) | l;
    store64(permute(preout, 64, t.fp, 64), out);
}

void ecb(const Schedule& schedule, const unsigned char* in, unsigned char* out, size_t length)
{
    unsigned char buffer[8];
    for (size_t i = 0; i + 8 <= length; i += 8)
    {
        std::memcpy(buffer, in + i, 8);
        block(schedule, buffer, buffer);
        std::memcpy(out + i, buffer, 8);
    }
}
} // namespace xleafdes
