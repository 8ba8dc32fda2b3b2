#pragma once
// The rank file's layout: the list's version id (int32), then the row
// block the database's row transfer writes and reads (int32 count, one int32
// size per row, the records back to back), all little-endian.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ksc::rankfile
{
struct Reading
{
    bool hasVersion = false; // at least 4 bytes
    int32_t version = 0;
    bool whole = false; // the row block that follows is complete
    std::string reason; // why the rows are not applied
};

// Reads the bytes without going past size: the version when 4 bytes are
// there, and whether the row block after it is whole (count >= 0, every
// size >= 0, count, sizes and records within the bytes).
Reading Check(const char* bytes, size_t size);
// Check, then the row block (the bytes after the version) handed to apply
// when it is whole; nothing handed otherwise.
Reading Read(const char* bytes, size_t size, const std::function<void(const char*, int32_t)>& apply);
} // namespace ksc::rankfile
