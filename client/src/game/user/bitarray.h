#pragma once
// BitArray: a bit count and 32-bit words, bit i being bit (i mod 32) of word
// i / 32. The player's completed tasks: filled from the role's stored bytes,
// grown when the server reports a task beyond the known bits.
#include <cstddef>
#include <cstdint>
#include <vector>

class BitArray
{
public:
    // n bits; the words that still fit keep their bits, new ones are zero.
    void SetSize(int n);
    // False for a bit outside the array.
    bool Set(int bit);
    // 1 for a set bit inside the array, else 0.
    int Test(int bit) const;
    // The bytes as the array (length × 8 bits); false for no bytes, and
    // the array is then unchanged.
    bool SetFromBytes(const void* bytes, int length);

    int BitCount() const { return m_BitCount; }
    int WordCount() const { return int(m_Words.size()); }
    const uint32_t* Words() const { return m_Words.data(); }

private:
    int m_BitCount = 0;
    std::vector<uint32_t> m_Words;
};
