#pragma once
// Reading LPK3 packages.
//
// A package is a data area followed by its directory, which ends with a
// 16-byte trailer at the very end of the file: entry count, directory size
// (entries plus trailer), the signature "LPK3.1" with its zero byte, and '*'.
// Each entry is size, offset, checksum and three reserved words (32-bit,
// little-endian) and a zero-terminated name. Everything read from the file
// is checked before use: the directory must lie inside the file, every name
// must end inside the directory, and every entry's bytes must lie inside the
// data area; an entry that fails is left out, a directory that fails leaves
// the package without entries.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "xleafbytes.h"

namespace lpk3
{
constexpr uint32_t kTrailerSize = 16;
constexpr uint32_t kEntryFixedSize = 24;
constexpr char kSignature[] = "LPK3.1"; // compared with its zero byte

// The checksum the package writer stores for an entry's bytes.
uint32_t checksum(const void* bytes, size_t size);

struct Entry
{
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t checksum = 0;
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
};

// Reads the directory of a package file of fileSize bytes.
Directory readDirectory(const ReadAt& read, uint64_t fileSize);

// One package file, opened for reading. Reads may come from any thread.
class Package
{
public:
    explicit Package(std::string diskPath);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Reads the file stored under the key into out. The directory is read
    // again when the file has changed on disk since it was last read. False
    // when the package or the entry is missing, the entry is left out, or its
    // bytes do not match their checksum.
    bool read(const std::string& key, xleafBytes& out);
    // Whether the package holds an entry of the key.
    bool contains(const std::string& key);

private:
    // Opens the file and reads its directory when it is new or has changed.
    // Called with m_lock held.
    bool refresh();

    std::mutex m_lock;
    std::string m_path;
    int m_fd = -1;
    // What identified the file when its directory was read.
    uint64_t m_device = 0, m_inode = 0, m_size = 0;
    int64_t m_mtimeNs = 0;
    Directory m_directory;
};
} // namespace lpk3
