#pragma once
// The launcher's LPK3 package writer: opening or creating a package, adding
// or replacing a named file, keeping track of free space, and rewriting the
// directory (the format and the reader it shares: lpk3format.h).
//
// Space. The data area is handed out in blocks of 2048 bytes within granules
// of 64 KiB. A file below 64 KiB takes the first run of free blocks that
// stays inside one granule; a larger file takes whole granules from a
// granule boundary. Bytes are copied through views of whole granules
// (CMapFile): the file is grown before a view reaches past its end, and is
// never cut under a mapped view. Space freed by a replaced file is reused
// first-fit; its old bytes stay as dead space.
//
// Crash safety. A crash or kill at any point loses at most the file being
// added, because the directory in use (the one whose trailer ends the file
// when the package was last saved) stays whole until its successor is:
// - new data never goes over it: the blocks it covers count as used until
//   the next directory is written;
// - the new directory is written where it overlaps neither the old one nor
//   any stored file: at the end of the file when that leaves room, else
//   right after the data when that fits before the old directory, else
//   behind the old directory (the file grows by at most one directory);
// - when the file is to end before the old directory's end, the new one is
//   flushed to the disk first, and only then is the file cut to end at the
//   new trailer (never under a mapped view);
// - a stored file never ends the file: bytes that end exactly at a granule
//   boundary get one byte after them, so a stored package's own trailer is
//   never taken for the package's.
// Until the new directory is written, the file may end in bytes that are
// no trailer (a file grown for new data, a directory half written); both
// readers then look back for the last whole directory whose entries match
// their checksums and use it. The writer's open does the same, so the next
// save keeps every file saved before.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lpk3format.h"

namespace gatehouse
{
// A package file opened for mapping.
class CMapFile
{
public:
    CMapFile() = default;
    ~CMapFile();
    CMapFile(const CMapFile&) = delete;
    CMapFile& operator=(const CMapFile&) = delete;

    // Opens (and, unless read-only, creates) the file; an empty file is
    // given one byte. False when it cannot be opened.
    bool open(const char* path, bool readOnly);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // The address of offset in a view of the whole granules around
    // [offset, offset + length); null for a length of 0. A range below one
    // granule that crosses a granule boundary, or a view that cannot be
    // made, ends the process with a box (null when a test hook keeps the
    // process).
    unsigned char* map(uint64_t offset, uint64_t length);
    // Gives back an address map answered.
    void release(const void* address);

    uint64_t size() const { return m_size; }
    // The end of the furthest view still mapped; 0 when none is.
    uint64_t mappedEnd() const;
    bool readAt(uint64_t offset, void* buffer, size_t count) const;
    bool writeAt(uint64_t offset, const void* bytes, size_t count);
    // Sets the file's size; a cut under a mapped view is refused.
    bool resize(uint64_t size);
    // Flushes the file's bytes to the disk.
    bool flush();

private:
    struct View
    {
        unsigned char* address = nullptr;
        int count = 0;
        uint64_t length = 0;
    };
    int m_fd = -1;
    bool m_readOnly = false;
    uint64_t m_size = 0;
    std::map<uint64_t, View> m_views; // by granule number
};

// One open package.
class LPK3
{
public:
    // Where Allocate finds no room (the format's offsets are 32-bit).
    static constexpr uint64_t kNoSpace = ~0ull;

    LPK3(std::string key, std::string path);
    // Saves the directory when it has changed.
    ~LPK3();
    LPK3(const LPK3&) = delete;
    LPK3& operator=(const LPK3&) = delete;

    // Opens the file (creating it) and reads its directory. False when the
    // file cannot be opened.
    bool Open();

    // Stores the bytes under the name (normalised), replacing a file of the
    // same name: 1, or 0 when the name is empty or there is no room.
    int AddFile(const char* name, const void* bytes, uint64_t length);
    // Writes the directory and trailer as described above. False when it
    // could not be written (the directory before it stays in use).
    bool SaveDirectory();
    // The offset of room for length bytes, its blocks marked used.
    uint64_t Allocate(uint64_t length);

    const std::string& Key() const { return m_key; }
    const std::string& Path() const { return m_path; }
    const std::map<std::string, lpk3::Entry>& Entries() const { return m_entries; }
    // The file's bytes as stored; false when the name is not in the package.
    bool Read(const char* name, std::string& out) const;
    bool Dirty() const { return m_dirty; }
    int refs = 1;

private:
    void mark(const lpk3::Entry& e, uint8_t tag);
    bool blockFree(uint64_t block) const;
    bool runFree(uint64_t start, uint64_t count) const;

    std::string m_key;  // the normalised full path
    std::string m_path; // the path as given, opened on disk
    CMapFile m_file;
    std::map<std::string, lpk3::Entry> m_entries;
    std::vector<uint8_t> m_blocks; // owner tag per block, 0 = free
    // The directory in use: new data stays off these bytes.
    uint64_t m_dirStart = 0, m_dirEnd = 0;
    bool m_dirty = false;
};

// The open package of the path (its key: the normalised full path),
// opened on first use and kept until the process ends; each further open
// counts a reference. Null when the file cannot be opened.
LPK3* OpenPackage(const char* path);
// Saves and closes every open package (the end of the process, tests).
void CloseAllPackages();

// Tests: called between the writer's steps ("grown", "added", "directory
// written", "saved") with the package file's path.
using PackageStepHook = std::function<void(const char* step, const std::string& path)>;
void SetPackageStepHook(PackageStepHook hook);

// Creates every folder along path up to its last separator (the name after
// it is a file). False when one cannot be made.
bool MakeFoldersFor(const std::string& path);
} // namespace gatehouse
