// List splitting and the checksum steps (dbhash.h).
#include "dbhash.h"

#include <array>
#include <cstring>

// Appends the pieces to list without clearing it and returns the list's total size, not the number
// added. For example, [ a b,"x,y",,c] adds "a b", "x,y" and "c": leading spaces and empty unquoted
// pieces are skipped.
int SplitCommaList(const char* text, std::vector<std::string>& list)
{
    if (!text)
        return int(list.size());
    char quote = 0;              // the open quote character, 0 outside quotes
    const char* start = nullptr; // the current piece's first character
    for (const char* at = text;; ++at)
    {
        char c = *at;
        if (quote)
        {
            if (c == quote || c == 0)
            {
                // Commas and spaces inside quotes belong to the piece, and an empty pair of quotes
                // adds an empty string. A missing closing quote ends the piece at the end of the
                // text.
                list.emplace_back(start, size_t(at - start));
                quote = 0;
                start = nullptr;
                if (c == 0)
                    break;
            }
            continue;
        }
        if (c == '"' || c == '\'')
        {
            // Unquoted characters collected before the quote are dropped.
            quote = c;
            start = at + 1;
            continue;
        }
        if (c == ',' || c == 0)
        {
            if (start)
                list.emplace_back(start, size_t(at - start));
            start = nullptr;
            if (c == 0)
                break;
            continue;
        }
        if (!start && c != ' ')
            start = at;
    }
    return int(list.size());
}

// Updates the running checksum in place and also returns it. Empty input returns 0 but leaves
// checksum unchanged.
uint32_t AddHashBytes(uint32_t& checksum, const void* bytes, uint32_t length)
{
    if (!bytes || length == 0)
        return 0;
    const auto* b = static_cast<const unsigned char*>(bytes);
    uint32_t s = checksum;
    uint32_t tail = 0;
    // Exactly four bytes still take the bytewise loop: from 0, bytes 1 2 3 4 give 10, while 1 2 3
    // 4 5 give 0x04030201 + 5.
    if (length > 4)
    {
        uint32_t at = 0;
        for (; at + 4 <= length; at += 4)
        {
            // Assembled low byte first, so the result doesn't depend on the machine's byte order.
            uint32_t word = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                            uint32_t(b[at + 3]) << 24;
            if (at % 8 == 0)
                s += word;
            else
                s ^= word;
        }
        tail = at;
    }
    // Tail bytes are sign-extended: 0xFF subtracts 1 instead of adding 255.
    for (uint32_t at = tail; at < length; ++at)
        s += uint32_t(int32_t(int8_t(b[at])));
    checksum = s;
    return s;
}

namespace
{
constexpr std::array<uint32_t, 256> makeReflectedCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeReflectedCrcTable();
static_assert(kCrcTable[1] == 0x77073096u, "the reflected CRC-32 table");
} // namespace

// Carries its state in hash, so hashing a key in pieces gives the same result as hashing it in one
// call.
void MixKeyBytes(uint32_t& hash, const void* bytes, uint32_t length)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    uint32_t h = hash;
    for (uint32_t i = 0; i < length; ++i)
        h = ((h << 8) | b[i]) ^ kCrcTable[h >> 24];
    hash = h;
}
