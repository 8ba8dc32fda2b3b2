#pragma once
// The server's map script commands: 7-byte records, little-endian, packed
// (two bytes never read, the kind byte, the signed 32-bit key of a row of
// "SvModelParam"). The readers take the payload bytes only within their
// length: "MSInit" and "CMD" keep complete records; "MSInit2" (a signed
// 16-bit count, the records, a flag byte) keeps the records present when the
// count is negative or larger than they are, and has its flag only when the
// byte lies within the payload.
#include <cstdint>
#include <optional>
#include <vector>

namespace mapscript
{
inline constexpr int kRecordSize = 7;

struct CommandRecord
{
    uint8_t kind = 0;    // 0: place a static model
    int32_t paramId = 0; // key of "SvModelParam"
};

struct Commands
{
    std::vector<CommandRecord> records;
    std::optional<uint8_t> flag; // "MSInit2" only
};

// Every complete record ("MSInit"); at most one for "CMD" (oneOnly).
Commands ReadRecords(const uint8_t* data, int length, bool oneOnly);
// "MSInit2"; nothing at all for fewer than 2 bytes.
Commands ReadInit2(const uint8_t* data, int length);
} // namespace mapscript
