// Protected data files.
#include "xleafprotect.h"

#include <atomic>
#include <cstring>

#include "xleafdes.h"

namespace
{
// The default key is never stored whole: two words of the code and a mask.
constexpr uint32_t kKeyHigh = 0x6F72A51D;
constexpr uint32_t kKeyLow = 0x3B9C0E47;
constexpr uint64_t kKeyMask = 0x1F2E3D4C5B6A7988;

// The initializer is a constant expression, so the key is set before any dynamic initialization
// can read or replace it.
std::atomic<uint64_t> g_key{((static_cast<uint64_t>(kKeyHigh) << 32) | kKeyLow) ^ kKeyMask};

uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Least significant byte first: key 0x0102030405060708 gives 08 07 06 05 04 03 02 01.
void keyBytes(uint64_t key, unsigned char out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(key >> (8 * i));
}

// Adds 7 and clears the low three bits: 0 stays 0, 8 stays 8, 13 becomes 16. In 64 bits a 32-bit
// length cannot wrap.
uint64_t roundUp8(uint64_t n)
{
    return (n + 7) & ~static_cast<uint64_t>(7);
}
} // namespace

namespace xleafprotect
{
uint64_t defaultKey()
{
    return ((static_cast<uint64_t>(kKeyHigh) << 32) | kKeyLow) ^ kKeyMask;
}

uint64_t key()
{
    return g_key.load();
}

void setKey(uint64_t key)
{
    g_key.store(key);
}

Kind kindOf(const unsigned char* bytes, size_t size)
{
    if (!bytes || size < kHeaderSize)
        return Kind::Plain;
    const uint32_t marker = readU32(bytes);
    if (marker == kMarkerDes)
        return Kind::Des;
    if (marker == kMarkerXor)
        return Kind::Xor;
    return Kind::Plain;
}

int64_t plainLength(const unsigned char* bytes, size_t size)
{
    if (kindOf(bytes, size) == Kind::Plain)
        return -1;
    // kindOf has made sure of a whole header, so the subtraction below cannot wrap. A length of 13
    // needs 16 data bytes, hence a size of at least 24.
    const uint32_t length = readU32(bytes + 4);
    // Every block the length needs must be there, the last one included.
    if (roundUp8(length) > size - kHeaderSize)
        return -1;
    return length;
}

int64_t decodeInPlace(unsigned char* buffer, size_t size, uint64_t key)
{
    const int64_t length = plainLength(buffer, size);
    if (length < 0)
        return -1;
    // Read before decoding, because the first plain block overwrites the marker and the length.
    const Kind kind = kindOf(buffer, size);
    const size_t blocks = static_cast<size_t>(roundUp8(static_cast<uint64_t>(length)));
    unsigned char k[8];
    keyBytes(key, k);
    if (kind == Kind::Des)
    {
        xleafdes::Schedule schedule;
        xleafdes::keySchedule(k, xleafdes::Direction::Decipher, schedule);
        // Output runs 8 bytes behind input, so each block lands on the header or on a block
        // already decoded.
        xleafdes::ecb(schedule, buffer + kHeaderSize, buffer, blocks);
    }
    else
    {
        for (size_t i = 0; i < blocks; ++i)
            buffer[i] = buffer[i + kHeaderSize] ^ k[i % 8];
    }
    // With length 13 the zero replaces the first padding byte; with length 16 it lands just after
    // the decoded blocks.
    buffer[length] = 0;
    return length;
}

std::vector<unsigned char> encode(Kind kind, const void* plain, size_t size, uint64_t key)
{
    std::vector<unsigned char> out;
    // The length field has 32 bits, which sets the limit; a null pointer is accepted only with
    // size 0.
    if ((kind != Kind::Des && kind != Kind::Xor) || size > UINT32_MAX || (!plain && size))
        return out;
    const uint32_t marker = kind == Kind::Des ? kMarkerDes : kMarkerXor;
    const size_t blocks = static_cast<size_t>(roundUp8(size));
    // Zero-filled, so the bytes between size and the next multiple of 8 are the padding. Size 0
    // gives the bare header.
    out.assign(kHeaderSize + blocks, 0);
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<unsigned char>(marker >> (8 * i));
        out[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    if (size)
        std::memcpy(out.data() + kHeaderSize, plain, size);
    unsigned char k[8];
    keyBytes(key, k);
    if (kind == Kind::Des)
    {
        xleafdes::Schedule schedule;
        xleafdes::keySchedule(k, xleafdes::Direction::Encipher, schedule);
        xleafdes::ecb(schedule, out.data() + kHeaderSize, out.data() + kHeaderSize, blocks);
    }
    else
    {
        for (size_t i = 0; i < blocks; ++i)
            out[kHeaderSize + i] ^= k[i % 8];
    }
    return out;
}
} // namespace xleafprotect
