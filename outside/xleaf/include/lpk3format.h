#pragma once
// The LPK3 package format, shared by the runtime's reader (xleaf) and the
// launcher's writer, so that both read a directory the same way.
//
// A package is a data area followed by its directory, which ends with a
// 16-byte trailer: entry count, directory size (entries plus trailer), the
// signature "LPK3.1" with its zero byte, and '*'. Each entry is size, offset,
// checksum and three reserved words (32-bit, little-endian) and a
// zero-terminated name. Everything read from the file is checked before use:
// the directory must lie inside the file, every name must end inside the
// directory, and every entry's bytes must lie before the directory; an entry
// that fails is left out, a directory that fails leaves the package without
// entries.
//
// The directory in use is the one whose trailer ends the file. A writer that
// was stopped between adding a file and writing the new directory leaves the
// last complete directory somewhere before the end (see the writer); when the
// file does not end in a valid trailer, the reader looks back for the last
// trailer whose directory is whole and whose entries match their checksums.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace lpk3
{
constexpr uint32_t kTrailerSize = 16;
constexpr uint32_t kEntryFixedSize = 24;
constexpr char kSignature[] = "LPK3.1"; // compared with its zero byte
// Space is handed out in blocks of 2048 bytes within granules of 64 KiB.
constexpr uint32_t kGranule = 65536;
constexpr uint32_t kBlock = 2048;
constexpr uint32_t kBlocksPerGranule = kGranule / kBlock;

// The checksum the package writer stores for an entry's bytes.
uint32_t checksum(const void* bytes, size_t size);

// The form names are stored and looked up in: ASCII letters in lower case,
// '\\' turned into '/', double-byte characters kept whole.
std::string nameKey(const char* name);

struct Entry
{
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t checksum = 0;
    // Kept as read; the writer sets them as the format says.
    uint32_t reserved[3] = {0, 0, 0};
};

enum class Status
{
    Ok,
    // Shorter than a trailer, or no signature: a package with no files.
    Empty,
    // A signature with a directory that does not fit the file: no files.
    Corrupt,
};

// Reads count bytes at offset into buffer; false when they cannot be read.
using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t count)>;

struct Directory
{
    Status status = Status::Empty;
    // Keyed by the entry's normalised name.
    std::unordered_map<std::string, Entry> entries;
    // Entries left out because their bytes lie outside the data area.
    uint32_t rejected = 0;
    // Why the directory failed (Corrupt), for the trace.
    std::string error;
    // Where the directory in use lies: its first entry and the end of its
    // trailer. Both 0 when the package has none.
    uint64_t start = 0;
    uint64_t end = 0;
    // The file did not end in a valid trailer; this directory was found
    // by looking back.
    bool recovered = false;
};

// Reads the directory of a package file of fileSize bytes.
Directory readDirectory(const ReadAt& read, uint64_t fileSize);

// The bytes of a directory of these entries (in this order) and its trailer.
std::string encodeDirectory(const std::map<std::string, Entry>& entries);
// The size encodeDirectory gives.
uint64_t directorySize(const std::map<std::string, Entry>& entries);
} // namespace lpk3
