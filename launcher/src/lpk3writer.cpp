// The LPK3 package writer (see lpk3writer.h for the space and crash-safety
// rules).
#include "lpk3writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codepage.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxhelper.h"
#include "winmsgbox.h"
#include "winprocess.h"

namespace gatehouse
{
namespace
{
// Forwards to the probe only when one exists, so the traces in this writer may be called at any
// point and do nothing without a probe.
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

PackageStepHook& stepHook()
{
    static PackageStepHook hook;
    return hook;
}

// AddFile and SaveDirectory call this between their stages: "grown" comes after the file got
// larger but before the bytes are copied, "directory written" before the file is cut. A hook
// therefore sees the package exactly as it stands at that moment.
void step(const char* name, const std::string& path)
{
    if (stepHook())
        stepHook()(name, path);
}

// A mapping failure the writer cannot go on from.
void fatal(const char* text)
{
    MessageBoxA(nullptr, text, "system msg", MB_OK | MB_ICONERROR);
    ExitProcess(platform_win::kFatalExitCode);
}

// The text is cut to 255 characters. The arguments go unchecked through snprintf, so each one must
// match its format specifier; the callers cast their 64-bit offsets to int for %d.
template <class... Args> void fatalf(const char* format, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    fatal(text);
}

// True when the byte at i leads a double-byte character.
bool leadAt(const std::string& text, size_t i)
{
    return codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
}

// The result is the smallest multiple of unit that is not below value: with unit 10, 21 becomes 30
// and 30 stays 30.
uint64_t roundUp(uint64_t value, uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The blocks an entry's bytes take: a file above one granule takes whole
// granules.
uint64_t blocksOf(uint64_t size)
{
    // This must agree with the block count Allocate takes for the same length, because mark()
    // frees and claims an entry's blocks through it. A size of 0 gives 0 blocks.
    if (size > lpk3::kGranule)
        size = roundUp(size, lpk3::kGranule);
    return (size + lpk3::kBlock - 1) / lpk3::kBlock;
}

// The normalised full path a package is known by.
std::string packageKey(const std::string& path)
{
    // Only a leading slash or backslash makes a path absolute; any other path is put under the
    // current folder first. Different spellings that normalise to the same text thus share one
    // LPK3 object, and with it one block map and one directory.
    std::string full = path;
    const bool absolute = !full.empty() && (full[0] == '/' || full[0] == '\\');
    if (!absolute)
        full = qfx::disk::CurrentDir() + "/" + full;
    return static_cast<const char*>(_qfxFileFixupPath(full.c_str()));
}

// The map owns the packages and the list holds plain pointers that record the opening order. Both
// must change together, or close() would follow a pointer to a destroyed package.
struct Packages
{
    std::map<std::string, std::unique_ptr<LPK3>> byKey;
    std::vector<LPK3*> list; // in the order they were opened
    ~Packages() { close(); }
    void close()
    {
        // The last opened goes first, as a list unwinds.
        while (!list.empty())
        {
            LPK3* p = list.back();
            list.pop_back();
            // Erasing the map entry destroys the package, and its destructor writes a changed
            // directory. Since ~Packages also calls close(), packages still open when the
            // program's statics are destroyed are saved as well.
            byKey.erase(p->Key());
        }
    }
};

Packages& packages()
{
    static Packages all;
    return all;
}
} // namespace

// ---- CMapFile ----

CMapFile::~CMapFile()
{
    close();
}

// Opening for writing creates a missing file, opening read-only does not. Anything that is not a
// regular file, such as a folder, is refused. Each failure ends in close(), so the object is then
// plainly closed and can be opened again.
bool CMapFile::open(const char* path, bool readOnly)
{
    close();
    m_readOnly = readOnly;
    const int flags = readOnly ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
    m_fd = path ? qfx::disk::Open(path, flags, 0644) : -1;
    struct stat st{};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        trace("!!!!!!!!!!!open map file err :%s\n", path ? path : "");
        close();
        return false;
    }
    m_size = static_cast<uint64_t>(st.st_size);
    // m_size has to be set before this, since resize() measures growth against it. An empty file
    // opened read-only stays at size 0 and still counts as opened.
    if (m_size == 0 && !readOnly)
    {
        // An empty file cannot be mapped.
        trace("create file[%s] set size 1\n", path);
        if (!resize(1))
        {
            trace("open map file  err2 :%s\n", path);
            close();
            return false;
        }
    }
    return true;
}

// Unmaps every view whatever its count, so pointers handed out by map() are invalid afterwards.
void CMapFile::close()
{
    for (auto& [granule, view] : m_views)
        ::munmap(view.address, view.length);
    m_views.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

// Views are keyed by the granule they start in and always cover whole granules. With a granule of
// G, offset G + 10 and length 20 give k = 1, start = G and a view of G bytes, and the caller gets
// the view's address plus 10. Each successful call needs one release().
unsigned char* CMapFile::map(uint64_t offset, uint64_t length)
{
    if (length == 0 || m_fd < 0)
        return nullptr;
    const uint64_t g = lpk3::kGranule;
    const uint64_t k = offset / g;
    const uint64_t start = k * g;
    const uint64_t viewLength = roundUp(offset + length, g) - start;
    // A range shorter than a granule must lie inside one granule. Allocate never places a small
    // file across a granule border, which is what keeps AddFile away from this fatal end.
    if (length < g && viewLength > g)
    {
        fatalf("err l1=%d len=%d\n", static_cast<int>(offset), static_cast<int>(length));
        return nullptr;
    }
    auto it = m_views.find(k);
    if (it == m_views.end())
    {
        // A view past the end of the file faults on access instead of
        // failing here: grow the file first.
        if (start + viewLength > m_size)
        {
            if (m_readOnly || !resize(start + viewLength))
            {
                fatal("MapViewOfFile err\n");
                return nullptr;
            }
            trace("add filesz=%d\n", static_cast<int>(m_size));
        }
        const int prot = m_readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
        void* address = ::mmap(nullptr, viewLength, prot, MAP_SHARED, m_fd, static_cast<off_t>(start));
        if (address == MAP_FAILED)
        {
            fatal("MapViewOfFile err\n");
            return nullptr;
        }
        it = m_views.emplace(k, View{static_cast<unsigned char*>(address), 1, viewLength}).first;
    }
    else if (it->second.length >= viewLength)
        ++it->second.count;
    else
    {
        fatalf("ma=%d len=%d %d len=%d\n", static_cast<int>(start), static_cast<int>(viewLength),
               static_cast<int>(k), static_cast<int>(it->second.length));
        return nullptr;
    }
    return it->second.address + (offset - start);
}

// Takes any address inside a view, not just its start, because map() returns addresses within the
// granule. The view is unmapped when its last user lets go.
void CMapFile::release(const void* address)
{
    const auto* a = static_cast<const unsigned char*>(address);
    for (auto it = m_views.begin(); it != m_views.end(); ++it)
    {
        View& v = it->second;
        if (a >= v.address && a < v.address + v.length)
        {
            if (--v.count <= 0)
            {
                ::munmap(v.address, v.length);
                m_views.erase(it);
            }
            return;
        }
    }
    trace("del map in file err \n");
}

// The end of the furthest view, or 0 without views. resize() refuses to go below it, as touching a
// mapped page past the end of the file would fault.
uint64_t CMapFile::mappedEnd() const
{
    uint64_t end = 0;
    for (const auto& [granule, view] : m_views)
        end = std::max(end, granule * lpk3::kGranule + view.length);
    return end;
}

// All or nothing: reaching the end of the file before count bytes are read is a failure, though
// the buffer may already be partly filled.
bool CMapFile::readAt(uint64_t offset, void* buffer, size_t count) const
{
    char* out = static_cast<char*>(buffer);
    while (count > 0)
    {
        const ssize_t n = ::pread(m_fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool CMapFile::writeAt(uint64_t offset, const void* bytes, size_t count)
{
    const char* in = static_cast<const char*>(bytes);
    while (count > 0)
    {
        const ssize_t n = ::pwrite(m_fd, in, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        in += n;
        offset += static_cast<uint64_t>(n);
        // Updated after each partial write, so m_size still matches the file when a later part
        // fails.
        m_size = std::max(m_size, offset);
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool CMapFile::resize(uint64_t size)
{
    if (m_fd < 0 || m_readOnly || size < mappedEnd())
        return false;
    // Growth takes the disk space at once: a full disk is a failure here,
    // not a fault at the first write through a view.
    const int taken = size > m_size ? ::posix_fallocate(m_fd, static_cast<off_t>(m_size),
                                                        static_cast<off_t>(size - m_size))
                                    : EOPNOTSUPP;
    // posix_fallocate returns its error number instead of setting errno. EOPNOTSUPP also stands in
    // above when the file is not growing; that value and EINVAL lead on to ftruncate, while any
    // other error, such as a full disk, ends here.
    if (taken != 0 && (taken != EOPNOTSUPP && taken != EINVAL))
        return false;
    if (taken != 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        return false;
    m_size = size;
    return true;
}

bool CMapFile::flush()
{
    return m_fd >= 0 && ::fdatasync(m_fd) == 0;
}

// ---- LPK3 ----

LPK3::LPK3(std::string key, std::string path) : m_key(std::move(key)), m_path(std::move(path)) {}

// The body runs before m_file is destroyed, so the file is still open for the directory. No result
// can be reported from here; a caller that must know whether the save worked calls SaveDirectory
// itself.
LPK3::~LPK3()
{
    if (m_dirty && m_file.isOpen())
        SaveDirectory();
}

bool LPK3::Open()
{
    if (!m_file.open(m_path.c_str(), false))
        return false;
    m_entries.clear();
    m_blocks.clear();
    const CMapFile& file = m_file;
    lpk3::Directory dir = lpk3::readDirectory([&file](uint64_t offset, void* buffer, size_t count)
                                              { return file.readAt(offset, buffer, count); },
                                              m_file.size());
    if (dir.status != lpk3::Status::Ok)
    {
        if (m_file.size() >= lpk3::kTrailerSize)
            trace("!!!!!!!!!!load lpk err,no lpk\n");
        // A file without a readable directory opens as an empty package. That is the normal case
        // for a new file, which open() has just made 1 byte long; it is too short for a trailer
        // and so brings no trace.
        return true;
    }
    if (dir.recovered)
        trace("lpk [%s] does not end in its directory; the last whole one is used\n", m_path.c_str());
    for (auto& [name, e] : dir.entries)
    {
        mark(e, 1);
        m_entries.emplace(name, e);
    }
    m_dirStart = dir.start;
    m_dirEnd = dir.end;
    return true;
}

// A tag of 1 claims the entry's blocks and grows the map as needed; 0 frees them and never grows
// it, since blocks past the map already count as free.
void LPK3::mark(const lpk3::Entry& e, uint8_t tag)
{
    const uint64_t first = e.offset / lpk3::kBlock;
    const uint64_t count = blocksOf(e.size);
    if (tag && first + count > m_blocks.size())
        m_blocks.resize(first + count, 0);
    for (uint64_t b = first; b < first + count && b < m_blocks.size(); ++b)
        m_blocks[b] = tag;
}

bool LPK3::blockFree(uint64_t block) const
{
    if (block < m_blocks.size() && m_blocks[block] != 0)
        return false;
    // The directory in use is never written over.
    const uint64_t from = block * lpk3::kBlock;
    // Half-open ranges: a block that ends exactly where the directory starts, or starts exactly
    // where it ends, is free. The test is skipped when no directory is in use.
    return !(m_dirEnd > m_dirStart && from < m_dirEnd && from + lpk3::kBlock > m_dirStart);
}

bool LPK3::runFree(uint64_t start, uint64_t count) const
{
    for (uint64_t b = start; b < start + count; ++b)
        if (!blockFree(b))
            return false;
    return true;
}

// Finds a place, claims its blocks and returns the byte offset, or kNoSpace with nothing claimed.
// Files below one granule are packed by blocks inside a granule; larger ones start on a granule
// border and take whole granules.
uint64_t LPK3::Allocate(uint64_t length)
{
    const uint64_t per = lpk3::kBlocksPerGranule;
    const uint64_t size = m_blocks.size();
    uint64_t s = 0, n = 0;
    if (length < lpk3::kGranule)
    {
        n = (length + lpk3::kBlock - 1) / lpk3::kBlock;
        bool found = false;
        for (uint64_t start = 0; start < size && !found;)
        {
            // The comparison also refuses a run that would end exactly at the granule's end. If a
            // granule had 16 blocks, a run of 4 could start at block 11 but not at 12.
            if (!blockFree(start) || start % per + n >= per)
            {
                ++start;
                continue;
            }
            uint64_t k = 0;
            while (k < n && start + k < size && blockFree(start + k))
                ++k;
            if (k == n)
            {
                s = start;
                found = true;
            }
            else if (start + k >= size)
                break; // a free run at the end that is too short
            else
                start += k + 1;
        }
        if (!found)
        {
            // Behind the block map only the directory in use can stand in
            // the way.
            for (s = size;; ++s)
            {
                // A length just under a granule can need all of its blocks, which the scan above
                // never accepts. Here such a run is moved to a granule border, where rounding
                // changes nothing more, and gets the whole granule.
                if (s % per + n >= per)
                    s = roundUp(s, per);
                if (runFree(s, n))
                    break;
            }
        }
    }
    else
    {
        n = (length + lpk3::kGranule - 1) / lpk3::kGranule * per;
        bool found = false;
        for (uint64_t start = 0; start < size; start += per)
            if (runFree(start, n))
            {
                s = start;
                found = true;
                break;
            }
        if (!found)
            for (s = roundUp(size, per); !runFree(s, n); s += per)
            {
            }
    }
    // Entries keep 32-bit offsets, so the data must end within that range. The test comes before
    // any block is claimed, leaving the caller nothing to free.
    if (s * lpk3::kBlock + length > 0xFFFFFFFFull)
        return kNoSpace;
    if (s + n > m_blocks.size())
        m_blocks.resize(s + n, 0);
    for (uint64_t b = s; b < s + n; ++b)
        m_blocks[b] = 1;
    return s * lpk3::kBlock;
}

// Returns 1 when the file is stored and 0 when it is not. The new entry exists only in memory
// until SaveDirectory writes it. Null bytes are accepted only with length 0; such a file takes no
// blocks and gets offset 0 and checksum 0.
int LPK3::AddFile(const char* name, const void* bytes, uint64_t length)
{
    const std::string key = lpk3::nameKey(name);
    if (key.empty() || !m_file.isOpen() || length > 0xFFFFFFFFull || (length && !bytes))
        return 0;
    auto old = m_entries.find(key);
    if (old != m_entries.end())
    {
        // The old blocks are freed before Allocate runs, so a replacement may land on the very
        // space it replaces.
        mark(old->second, 0);
        m_dirty = true;
    }
    auto undo = [&]
    {
        if (old != m_entries.end())
            mark(old->second, 1);
    };
    uint64_t offset = 0;
    uint32_t sum = 0;
    if (length)
    {
        offset = Allocate(length);
        if (offset == kNoSpace)
        {
            trace("lpk [%s]: no room for [%s] (%llu bytes)\n", m_path.c_str(), key.c_str(),
                  static_cast<unsigned long long>(length));
            undo();
            return 0;
        }
        const uint64_t span = length > lpk3::kGranule ? roundUp(length, lpk3::kGranule) : length;
        const uint64_t before = m_file.size();
        // Bytes that would end the file could end in a trailer of their own
        // (a stored package), which a reader would take for the package's
        // directory; one byte more leaves the file ending in no trailer, and
        // the reader looks back for the directory in use.
        const uint64_t viewEnd = roundUp(offset + span, lpk3::kGranule);
        // Only a length that is a whole multiple of the granule can fill its view to the end;
        // shorter data leaves a gap behind it.
        if (offset + length == viewEnd && viewEnd >= before && !m_file.resize(viewEnd + 1))
        {
            mark(lpk3::Entry{static_cast<uint32_t>(length), static_cast<uint32_t>(offset), 0, {}}, 0);
            undo();
            return 0;
        }
        unsigned char* view = m_file.map(offset, span);
        if (!view)
        {
            // The order matters: the new blocks may overlap the old entry's, so they are freed
            // first and undo() then claims the old ones again.
            mark(lpk3::Entry{static_cast<uint32_t>(length), static_cast<uint32_t>(offset), 0, {}}, 0);
            undo();
            return 0;
        }
        if (m_file.size() != before)
            step("grown", m_path);
        std::memcpy(view, bytes, length);
        sum = lpk3::checksum(view, length);
        // A view left mapped would raise mappedEnd() and keep SaveDirectory from cutting the file
        // below it.
        m_file.release(view);
    }
    lpk3::Entry& e = m_entries[key];
    e.size = static_cast<uint32_t>(length);
    e.offset = static_cast<uint32_t>(offset);
    e.checksum = sum;
    e.reserved[0] = 0;
    m_dirty = true;
    step("added", m_path);
    return 1;
}

bool LPK3::SaveDirectory()
{
    if (!m_file.isOpen())
        return false;
    const std::string dir = lpk3::encodeDirectory(m_entries);
    const uint64_t d = dir.size();
    uint64_t dataEnd = 0;
    for (const auto& [name, e] : m_entries)
        dataEnd = std::max(dataEnd, static_cast<uint64_t>(e.offset) + e.size);
    const uint64_t fileSize = m_file.size();
    const uint64_t mapped = m_file.mappedEnd();
    const bool hasOld = m_dirEnd > m_dirStart;
    auto overlapsOld = [&](uint64_t at) { return hasOld && at < m_dirEnd && at + d > m_dirStart; };

    uint64_t at;
    // Three places are tried: the file's end, right behind the data, and behind everything in the
    // way. With a file of 1000 bytes, the old directory at 900 to 1000, a new one of 100 and data
    // ending at 700, the end overlaps the old directory, so it goes to 700 and the file is cut to
    // 800. With data ending at 850 both overlap, so it goes to 1000 and the file grows to 1100.
    if (fileSize >= d && fileSize - d >= dataEnd && !overlapsOld(fileSize - d))
    {
        // The file keeps its size (it never shrinks for this).
        at = fileSize - d;
        if (at > dataEnd)
            trace("文件长了:%d %d\n", static_cast<int>(dataEnd + d), static_cast<int>(fileSize));
    }
    else if (!overlapsOld(dataEnd) && dataEnd + d >= mapped)
        at = dataEnd;
    else
        at = std::max({dataEnd, hasOld ? m_dirEnd : 0, mapped > d ? mapped - d : 0});
    const uint64_t end = at + d;
    if (d > 0xFFFFFFFFull)
    {
        trace("lpk [%s]: the directory does not fit the format's offsets\n", m_path.c_str());
        return false;
    }

    if (!m_file.writeAt(at, dir.data(), dir.size()))
    {
        trace("LPK3::saveFileDir() write err filesz=%d set=%d\n", static_cast<int>(fileSize),
              static_cast<int>(at));
        return false;
    }
    step("directory written", m_path);
    // The cut takes the old directory away: the new one must be on the
    // disk first. Without a cut the old one stays where it is.
    if (m_file.size() > end && !m_file.flush())
        trace("LPK3::saveFileDir() flush err %d\n", errno);
    if (m_file.size() > end && !m_file.resize(end))
    {
        // The new directory is whole but not at the end: readers find it by
        // looking back, and the next save cuts the file.
        trace("LPK3::saveFileDir() SetEndOfFile err filesz=%d set=%d\n", static_cast<int>(m_file.size()),
              static_cast<int>(end));
    }
    // From here blockFree() guards the new directory and the old one's space may be reused. A
    // failed write returns earlier, so the old directory stays guarded and the package stays
    // dirty.
    m_dirStart = at;
    m_dirEnd = end;
    m_dirty = false;
    step("saved", m_path);
    return true;
}

// An unknown name leaves out untouched, while a failed read leaves it resized. An empty file
// succeeds without touching the disk.
bool LPK3::Read(const char* name, std::string& out) const
{
    auto it = m_entries.find(lpk3::nameKey(name));
    if (it == m_entries.end())
        return false;
    out.resize(it->second.size);
    return it->second.size == 0 || m_file.readAt(it->second.offset, out.data(), out.size());
}

// ---- the open packages ----

LPK3* OpenPackage(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const std::string key = packageKey(path);
    Packages& all = packages();
    auto it = all.byKey.find(key);
    if (it != all.byKey.end())
    {
        // The package stays owned by the table: callers share this pointer, must not delete it,
        // and lose it at CloseAllPackages.
        ++it->second->refs;
        return it->second.get();
    }
    // The file is opened by its name as given (an existing file in another
    // letter case is found on disk), never by the lower-cased key.
    auto package = std::make_unique<LPK3>(key, path);
    if (!package->Open())
        return nullptr;
    LPK3* p = package.get();
    all.byKey.emplace(key, std::move(package));
    all.list.push_back(p);
    return p;
}

void CloseAllPackages()
{
    packages().close();
}

void SetPackageStepHook(PackageStepHook hook)
{
    stepHook() = std::move(hook);
}

// Makes each missing folder above the last separator, outermost first; the last part is taken as
// the file name. For "a/b/c.lpk" that is "a", then "a/b". A path without a separator, or with only
// a leading one, needs nothing.
bool MakeFoldersFor(const std::string& path)
{
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i)
    {
        // The second byte of a double-byte character can have the value of a backslash, so it is
        // skipped instead of being taken for a separator.
        if (leadAt(path, i))
            ++i;
        else if (path[i] == '/' || path[i] == '\\')
            last = i;
    }
    if (last == std::string::npos || last == 0)
        return true;
    for (size_t i = 1; i <= last; ++i)
    {
        if (leadAt(path, i))
        {
            ++i;
            continue;
        }
        if (path[i] != '/' && path[i] != '\\')
            continue;
        const std::string folder = path.substr(0, i);
        struct stat st{};
        if (qfx::disk::Stat(folder.c_str(), &st) == 0)
        {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // EEXIST means the folder appeared after the check above, for instance made by another
        // process, and counts as done.
        if (qfx::disk::MakeDir(folder.c_str()) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}
} // namespace gatehouse
