/*
 * Stores bits packed in 32-bit words; SetSize and SetFromBytes fix the bit count, and Set and Test
 * refuse indexes outside it rather than growing the array.
 */
#include "bitarray.h"

#include <climits>
#include <cstring>

void BitArray::SetSize(int n)
{
    if (n < 0)
        n = 0;
    // Rounds up: 33 bits need two words.
    const size_t words = (size_t(n) + 31) / 32;
    m_Words.resize(words, 0);
    m_BitCount = n;
    // Bits past the new count must not come back when it grows again.
    if (n % 32 && !m_Words.empty())
        m_Words.back() &= (uint32_t(1) << (n % 32)) - 1;
}

bool BitArray::Set(int bit)
{
    if (bit < 0 || bit >= m_BitCount)
        return false;
    m_Words[size_t(bit) / 32] |= uint32_t(1) << (bit % 32);
    return true;
}

int BitArray::Test(int bit) const
{
    if (bit < 0 || bit >= m_BitCount)
        return 0;
    return (m_Words[size_t(bit) / 32] >> (bit % 32)) & 1;
}

bool BitArray::SetFromBytes(const void* bytes, int length)
{
    // The upper limit keeps length * 8 within int.
    if (!bytes || length < 1 || length > INT_MAX / 8)
        return false;
    // Five bytes need two words, the rest staying zero.
    std::vector<uint32_t> words(size_t(length - 1) / 4 + 1, 0);
    std::memcpy(words.data(), bytes, size_t(length));
    m_Words = std::move(words);
    m_BitCount = length * 8;
    return true;
}
