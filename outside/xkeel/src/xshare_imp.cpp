// Shared blocks of ixmalloc over POSIX shared memory: arenas of blocks with
// their bookkeeping inside, and named blocks of their own (see ixmalloc.h).
#include "xshare_imp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ixkeel.h"
#include "qfxdiskname.h"
#include "qfxformat.h"
#include "windebug.h"
#include "xkeel_services.h"

namespace xkeel
{
namespace
{
constexpr uint64_t kArenaMagic = 0x3141524165766f4full;
constexpr uint64_t kLiveTag = 0x31485342656c6576ull;
constexpr uint64_t kFreeTag = 0x30485342656c6576ull;
constexpr uint64_t kNamedTag = 0x314d414e656c6576ull;
constexpr size_t kArenaSize = size_t(64) << 20;
constexpr size_t kArenaHeadBytes = 4096;
constexpr size_t kHeaderBytes = 64;
constexpr size_t kSmallLimit = 4096;
constexpr int kSmallClasses = int(kSmallLimit / 16);
constexpr int kLargeShiftFirst = 13; // 8 KiB
constexpr int kLargeShiftLast = 25;  // 32 MiB, the largest block
constexpr int kClasses = kSmallClasses + kLargeShiftLast - kLargeShiftFirst + 1;
constexpr uint32_t kMaxArenas = 1024;
constexpr size_t kNameLimit = 64;

struct ArenaHead
{
    uint64_t magic;
    uint32_t index;
    uint32_t arenaCount; // meaningful in arena 0
    uint64_t size;
    uint64_t top; // offset of the first byte never handed out
    uint64_t freeHead[kClasses];
};
static_assert(sizeof(ArenaHead) <= kArenaHeadBytes, "arena head fits its page");

struct BlockHead
{
    uint64_t tag; // first, where the private blocks keep theirs
    uint64_t size;
    uint64_t capacity;
    uint64_t id;
    uint64_t nextFree; // offset of the next free header of the class
    uint64_t spare[3];
};
static_assert(sizeof(BlockHead) == kHeaderBytes, "block header size");

struct NamedHead
{
    uint64_t tag;
    uint64_t size;
    uint64_t spare[6];
};
static_assert(sizeof(NamedHead) == kHeaderBytes, "named header size");

struct NamedMap
{
    int fd = -1;
    char* base = nullptr;
    size_t mapped = 0;
};

uint64_t hashOf(const char* text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        h = (h ^ *p) * 0x100000001b3ull;
    return h;
}

// The size class of a request and the capacity it gets; -1 when too large.
int classOf(size_t size, size_t& capacity)
{
    size_t bytes = size ? (size + 15) & ~size_t(15) : 16;
    if (bytes <= kSmallLimit)
    {
        capacity = bytes;
        return int(bytes / 16) - 1;
    }
    for (int shift = kLargeShiftFirst; shift <= kLargeShiftLast; ++shift)
        if (bytes <= (size_t(1) << shift))
        {
            capacity = size_t(1) << shift;
            return kSmallClasses + shift - kLargeShiftFirst;
        }
    return -1;
}

void report(const char* format, const char* name, int error)
{
    char text[512];
    _qfxFormatA(text, sizeof text, format, name, error);
    OutputDebugStringA(text);
}

// The one place that lists the shared objects by name: Linux shows them in
// /dev/shm. Object names are plain ASCII, so the disk name is the name.
std::vector<std::string> listSharedObjects(const std::string& prefixWithoutSlash)
{
    std::vector<std::string> names;
    std::vector<qfx::disk::DirEntry> entries;
    if (!qfx::disk::List("/dev/shm", entries))
        return names;
    for (const qfx::disk::DirEntry& entry : entries)
        if (entry.diskName.compare(0, prefixWithoutSlash.size(), prefixWithoutSlash) == 0)
            names.push_back("/" + entry.diskName);
    return names;
}

// Opens or creates an object; an existing one must be this user's, mode
// 0600, a regular object of at least minSize bytes. created tells which.
// -1 when refused or failed.
int openChecked(const std::string& name, bool create, size_t minSize, bool& created, off_t& size)
{
    created = false;
    int fd = -1;
    if (create)
    {
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            created = true;
            // The creation mode passed the umask; make it exactly 0600.
            fchmod(fd, 0600);
            size = 0;
            return fd;
        }
        if (errno != EEXIST)
        {
            report("ixmalloc: shared object %s cannot be created (%d)\r\n", name.c_str(), errno);
            return -1;
        }
    }
    fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
    {
        if (errno != ENOENT)
            report("ixmalloc: shared object %s cannot be opened (%d)\r\n", name.c_str(), errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0600 || size_t(st.st_size) < minSize)
    {
        report("ixmalloc: shared object %s refused: not this user's own of mode 0600 and its size (%d)\r\n",
               name.c_str(), int(st.st_uid));
        close(fd);
        return -1;
    }
    size = st.st_size;
    return fd;
}

class ShareSpace
{
    // Held by every operation that reads or writes the shared bookkeeping:
    // the cross-process lock, then the process's own mutex.
    class Guard
    {
    public:
        explicit Guard(ShareSpace& space) : m_space(space), m_hold((space.crossLock(), space.m_lock)) {}
        ~Guard()
        {
            m_hold.unlock();
            m_space.crossUnlock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ShareSpace& m_space;
        std::unique_lock<std::mutex> m_hold;
    };

public:
    // The lock between the processes of one process name: an advisory
    // lock (flock) on an object of its own beside the arenas. The kernel
    // drops it when its holder ends, however it ends, so a process that dies
    // holding it never blocks the next. Taken again by the thread that holds
    // it, it only counts.
    void crossLock()
    {
        m_crossThread.lock();
        if (m_crossDepth++ > 0)
            return;
        int fd = -1;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_lockFd < 0)
                openLockObject();
            fd = m_lockFd;
        }
        // Waited for without m_lock: only the holder of m_crossThread
        // touches the lock object (detach runs under it too).
        if (fd >= 0)
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }
    void crossUnlock()
    {
        if (--m_crossDepth == 0 && m_lockFd >= 0)
            flock(m_lockFd, LOCK_UN);
        m_crossThread.unlock();
    }

    bool owns(const void* block)
    {
        // Every free of the process asks: while nothing is mapped the answer
        // needs no lock.
        if (!m_mapped.load(std::memory_order_acquire))
            return false;
        std::lock_guard<std::mutex> hold(m_lock);
        return arenaOf(block) >= 0 || namedOf(block) != m_named.end();
    }

    void* allocate(size_t size)
    {
        Guard hold(*this);
        size_t capacity = 0;
        int cls = classOf(size, capacity);
        if (cls < 0 || !attach())
            return nullptr;
        ArenaHead* first = head(0);
        for (uint32_t a = 0; a < first->arenaCount && a < kMaxArenas; ++a)
            if (void* block = takeFrom(a, cls, size, capacity))
                return block;
        while (first->arenaCount < kMaxArenas)
        {
            uint32_t a = first->arenaCount;
            if (!mapArena(a, true))
                return nullptr;
            first->arenaCount = a + 1;
            if (void* block = takeFrom(a, cls, size, capacity))
                return block;
        }
        return nullptr;
    }

    void free(void* block)
    {
        Guard hold(*this);
        auto named = namedOf(block);
        if (named != m_named.end())
        {
            std::string object = objectName(named->first);
            unmapNamed(named->second);
            shm_unlink(object.c_str());
            m_named.erase(named);
            return;
        }
        int a = arenaOf(block);
        BlockHead* h = liveHead(a, block);
        if (!h)
        {
            report("ixmalloc::free: %s is not a live shared block (%d)\r\n", "block", a);
            return;
        }
        size_t capacity = 0;
        int cls = classOf(h->capacity, capacity);
        if (cls < 0 || capacity != h->capacity)
            return;
        ArenaHead* ah = head(uint32_t(a));
        h->tag = kFreeTag;
        h->id = 0;
        h->nextFree = ah->freeHead[cls];
        ah->freeHead[cls] = uint64_t(reinterpret_cast<char*>(h) - m_arenas[size_t(a)]);
    }

    void* reallocate(void* block, size_t size)
    {
        size_t old = 0;
        {
            Guard hold(*this);
            BlockHead* h = liveHead(arenaOf(block), block);
            if (!h)
                return nullptr;
            old = h->size;
            if (size <= h->capacity)
            {
                if (size > old)
                    std::memset(static_cast<char*>(block) + old, 0, size - old);
                h->size = size;
                return block;
            }
        }
        void* moved = allocate(size);
        if (!moved)
            return nullptr;
        std::memcpy(moved, block, old);
        free(block);
        return moved;
    }

    uint64_t idOf(void* block)
    {
        Guard hold(*this);
        BlockHead* h = liveHead(arenaOf(block), block);
        return h ? h->id : 0;
    }

    void* blockOf(uint64_t id)
    {
        Guard hold(*this);
        if (!(id & kShareIdBit) || !attach())
            return nullptr;
        uint64_t a = (id >> 32) & 0x7FFFFFFFu;
        uint64_t offset = (id & 0xFFFFFFFFu) << 4;
        if (a >= head(0)->arenaCount || a >= kMaxArenas || offset < kArenaHeadBytes + kHeaderBytes ||
            offset >= kArenaSize || !mapArena(uint32_t(a), false))
            return nullptr;
        char* block = m_arenas[a] + offset;
        BlockHead* h = liveHead(int(a), block);
        return h && h->id == id ? block : nullptr;
    }

    size_t blockSize(void* block)
    {
        Guard hold(*this);
        auto named = namedOf(block);
        if (named != m_named.end())
        {
            // Of the mapping as this process has it: the caller holds that
            // address.
            auto* h = reinterpret_cast<NamedHead*>(named->second.base);
            return std::min<size_t>(h->size, named->second.mapped - kHeaderBytes);
        }
        BlockHead* h = liveHead(arenaOf(block), block);
        return h ? h->size : 0;
    }

    void* namedBlock(size_t size, const char* name)
    {
        Guard hold(*this);
        if (!name || !attachName())
            return nullptr;
        auto found = m_named.find(name);
        if (found != m_named.end())
            return follow(found->second) ? atLeast(found->second, size) : nullptr;
        std::string object = objectName(name);
        bool created = false;
        off_t bytes = 0;
        int fd = openChecked(object, true, kHeaderBytes, created, bytes);
        if (fd < 0)
            return nullptr;
        if (created)
        {
            bytes = off_t(kHeaderBytes + size);
            if (ftruncate(fd, bytes) != 0)
            {
                close(fd);
                shm_unlink(object.c_str());
                return nullptr;
            }
        }
        void* base = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED)
        {
            close(fd);
            return nullptr;
        }
        auto* h = static_cast<NamedHead*>(base);
        if (created)
        {
            h->tag = kNamedTag;
            h->size = size;
        }
        else if (h->tag != kNamedTag)
        {
            report("ixmalloc: shared object %s refused: not a named block (%d)\r\n", object.c_str(), 0);
            munmap(base, size_t(bytes));
            close(fd);
            return nullptr;
        }
        // A size beyond the object is never believed.
        if (h->size > size_t(bytes) - kHeaderBytes)
            h->size = size_t(bytes) - kHeaderBytes;
        NamedMap& map = m_named[name] = NamedMap{fd, static_cast<char*>(base), size_t(bytes)};
        m_mapped.store(true, std::memory_order_release);
        return atLeast(map, size);
    }

    void* resizeNamed(void* block, size_t size, const char* name)
    {
        Guard hold(*this);
        auto found = name ? m_named.find(name) : m_named.end();
        if (found == m_named.end() || found->second.base + kHeaderBytes != block)
            return nullptr;
        NamedMap& map = found->second;
        if (!follow(map))
            return nullptr;
        return setNamedSize(map, size);
    }

    size_t removeAll()
    {
        Guard hold(*this);
        std::string prefix = m_prefix.empty() ? prefixOf(currentName()) : m_prefix;
        detach();
        size_t removed = 0;
        // The lock object goes too, uncounted: it holds no blocks.
        const std::string lock = prefix + ".lock";
        for (const std::string& object : listSharedObjects(prefix.substr(1) + "."))
            if (shm_unlink(object.c_str()) == 0 && object != lock)
                ++removed;
        return removed;
    }

    void useName(const char* name)
    {
        // Nothing shared is touched: no cross-process lock (which would
        // leave a lock object behind under the old name), but no holder of
        // it in this process either while its lock object is closed.
        std::lock_guard<std::recursive_mutex> thread(m_crossThread);
        std::lock_guard<std::mutex> hold(m_lock);
        detach();
        m_override = name ? name : "";
    }

    bool objectNameOf(const char* blockName, char* out, size_t capacity)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::string prefix = m_prefix.empty() ? prefixOf(currentName()) : m_prefix;
        std::string name = blockName ? prefix + qfxHexName(blockName) : prefix + ".a0";
        if (!out || name.size() >= capacity)
            return false;
        std::memcpy(out, name.c_str(), name.size() + 1);
        return true;
    }

private:
    static std::string qfxHexName(const char* blockName)
    {
        return _qfxFormatStringA(".n%016llx", static_cast<unsigned long long>(hashOf(blockName)));
    }

    std::string currentName()
    {
        if (!m_override.empty())
            return m_override;
        const char* name = keelService().lookup("processname");
        return name ? name : "";
    }

    static std::string prefixOf(const std::string& process)
    {
        std::string kept;
        for (char c : process)
        {
            if (kept.size() >= kNameLimit)
                break;
            bool plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            kept += plain ? c : '_';
        }
        return _qfxFormatStringA("/orvane-%u-%s-%016llx", unsigned(geteuid()), kept.c_str(),
                                 static_cast<unsigned long long>(hashOf(process.c_str())));
    }

    std::string objectName(const std::string& blockName) const
    {
        return m_prefix + qfxHexName(blockName.c_str());
    }

    bool attachName()
    {
        if (m_prefix.empty())
            m_prefix = prefixOf(currentName());
        return true;
    }

    // Maps arena 0, creating it for a new process name.
    bool attach()
    {
        if (!m_arenas.empty() && m_arenas[0])
            return true;
        attachName();
        return mapArena(0, true);
    }

    ArenaHead* head(uint32_t a) { return reinterpret_cast<ArenaHead*>(m_arenas[a]); }

    bool mapArena(uint32_t a, bool create)
    {
        if (a < m_arenas.size() && m_arenas[a])
            return true;
        if (m_failed.count(a))
            return false;
        std::string object = m_prefix + _qfxFormatStringA(".a%u", a);
        bool created = false;
        off_t bytes = 0;
        int fd = openChecked(object, create, kArenaSize, created, bytes);
        if (fd < 0)
        {
            m_failed[a] = true;
            return false;
        }
        if (created && ftruncate(fd, off_t(kArenaSize)) != 0)
        {
            close(fd);
            shm_unlink(object.c_str());
            return false;
        }
        void* base = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (base == MAP_FAILED)
            return false;
        auto* h = static_cast<ArenaHead*>(base);
        if (created)
        {
            h->magic = kArenaMagic;
            h->index = a;
            h->arenaCount = a == 0 ? 1 : 0;
            h->size = kArenaSize;
            h->top = kArenaHeadBytes;
        }
        else if (h->magic != kArenaMagic || h->index != a || h->size != kArenaSize ||
                 h->top < kArenaHeadBytes || h->top > kArenaSize ||
                 (a == 0 && (h->arenaCount == 0 || h->arenaCount > kMaxArenas)))
        {
            report("ixmalloc: shared object %s refused: not an arena (%d)\r\n", object.c_str(), int(a));
            munmap(base, kArenaSize);
            m_failed[a] = true;
            return false;
        }
        if (m_arenas.size() <= a)
            m_arenas.resize(size_t(a) + 1, nullptr);
        m_arenas[a] = static_cast<char*>(base);
        m_mapped.store(true, std::memory_order_release);
        return true;
    }

    void* takeFrom(uint32_t a, int cls, size_t size, size_t capacity)
    {
        if (!mapArena(a, false))
            return nullptr;
        char* base = m_arenas[a];
        ArenaHead* ah = head(a);
        uint64_t at = ah->freeHead[cls];
        if (at)
        {
            // The offset is checked before it becomes an address, and
            // without a sum that could wrap.
            bool sound = at >= kArenaHeadBytes && at % 16 == 0 && at <= kArenaSize &&
                         kArenaSize - at >= kHeaderBytes + capacity;
            auto* h = sound ? reinterpret_cast<BlockHead*>(base + at) : nullptr;
            sound = sound && h->tag == kFreeTag && h->capacity == capacity;
            if (sound)
            {
                ah->freeHead[cls] = h->nextFree;
                return handOut(a, h, size);
            }
            // A damaged free list is dropped rather than followed.
            ah->freeHead[cls] = 0;
        }
        // The top as another process may have left it since this one mapped
        // the arena.
        if (ah->top < kArenaHeadBytes || ah->top % 16 != 0 || ah->top > kArenaSize ||
            kArenaSize - ah->top < kHeaderBytes + capacity)
            return nullptr;
        auto* h = reinterpret_cast<BlockHead*>(base + ah->top);
        ah->top += kHeaderBytes + capacity;
        h->capacity = capacity;
        return handOut(a, h, size);
    }

    void* handOut(uint32_t a, BlockHead* h, size_t size)
    {
        char* block = reinterpret_cast<char*>(h + 1);
        std::memset(block, 0, h->capacity);
        h->tag = kLiveTag;
        h->size = size;
        h->nextFree = 0;
        h->id = kShareIdBit | (uint64_t(a) << 32) | (uint64_t(block - m_arenas[a]) >> 4);
        return block;
    }

    int arenaOf(const void* block) const
    {
        auto* p = static_cast<const char*>(block);
        for (size_t a = 0; a < m_arenas.size(); ++a)
            if (m_arenas[a] && p >= m_arenas[a] + kArenaHeadBytes + kHeaderBytes &&
                p < m_arenas[a] + kArenaSize)
                return int(a);
        return -1;
    }

    BlockHead* liveHead(int a, const void* block)
    {
        if (a < 0)
            return nullptr;
        auto* p = static_cast<const char*>(block);
        size_t offset = size_t(p - m_arenas[size_t(a)]);
        if (offset % 16 != 0)
            return nullptr;
        auto* h = reinterpret_cast<BlockHead*>(m_arenas[size_t(a)] + offset) - 1;
        if (h->tag != kLiveTag || h->capacity > kArenaSize - offset || h->size > h->capacity)
            return nullptr;
        return h;
    }

    std::unordered_map<std::string, NamedMap>::iterator namedOf(const void* block)
    {
        for (auto it = m_named.begin(); it != m_named.end(); ++it)
            if (it->second.base + kHeaderBytes == block)
                return it;
        return m_named.end();
    }

    // The named block at size bytes, its bytes kept and new ones zero; its
    // address may change. Null, the block unchanged, when it cannot grow.
    char* setNamedSize(NamedMap& map, size_t size)
    {
        auto* h = reinterpret_cast<NamedHead*>(map.base);
        size_t old = h->size;
        size_t bytes = kHeaderBytes + size;
        if (bytes > map.mapped)
        {
            // The object only ever grows: another process may hold it larger.
            struct stat st;
            if (fstat(map.fd, &st) != 0)
                return nullptr;
            if (size_t(st.st_size) < bytes && ftruncate(map.fd, off_t(bytes)) != 0)
                return nullptr;
            void* moved = mremap(map.base, map.mapped, bytes, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED)
                return nullptr;
            map.base = static_cast<char*>(moved);
            map.mapped = bytes;
            h = reinterpret_cast<NamedHead*>(map.base);
        }
        if (size > old)
            std::memset(map.base + kHeaderBytes + old, 0, size - old);
        h->size = size;
        return map.base + kHeaderBytes;
    }

    // A block found smaller than the caller asks for (left so by another
    // process) is grown to that size first: a caller never reaches past the
    // bytes it asked for.
    char* atLeast(NamedMap& map, size_t size)
    {
        if (reinterpret_cast<NamedHead*>(map.base)->size >= size)
            return map.base + kHeaderBytes;
        return setNamedSize(map, size);
    }

    // Maps the whole object again when another process grew it; the header
    // then tells the block's size. False when the mapping is gone.
    bool follow(NamedMap& map)
    {
        auto* h = reinterpret_cast<NamedHead*>(map.base);
        if (h->size <= map.mapped - kHeaderBytes)
            return true;
        struct stat st;
        if (fstat(map.fd, &st) != 0 || size_t(st.st_size) <= map.mapped)
        {
            // A size beyond the object is never believed.
            h->size = map.mapped - kHeaderBytes;
            return true;
        }
        void* moved = mremap(map.base, map.mapped, size_t(st.st_size), MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return false;
        map.base = static_cast<char*>(moved);
        map.mapped = size_t(st.st_size);
        h = reinterpret_cast<NamedHead*>(map.base);
        if (h->size > map.mapped - kHeaderBytes)
            h->size = map.mapped - kHeaderBytes;
        return true;
    }

    // Called with m_lock held.
    void openLockObject()
    {
        attachName();
        bool created = false;
        off_t bytes = 0;
        m_lockFd = openChecked(m_prefix + ".lock", true, 0, created, bytes);
    }

    static void unmapNamed(NamedMap& map)
    {
        munmap(map.base, map.mapped);
        close(map.fd);
    }

    void detach()
    {
        for (char* base : m_arenas)
            if (base)
                munmap(base, kArenaSize);
        m_arenas.clear();
        for (auto& entry : m_named)
            unmapNamed(entry.second);
        m_named.clear();
        m_failed.clear();
        m_prefix.clear();
        // Another name, another lock; a hold still open goes with it.
        if (m_lockFd >= 0)
        {
            flock(m_lockFd, LOCK_UN);
            close(m_lockFd);
        }
        m_lockFd = -1;
    }

    std::recursive_mutex m_crossThread; // the thread that holds the cross lock
    int m_crossDepth = 0;               // under m_crossThread
    int m_lockFd = -1;                  // the lock object; changed under both locks
    std::mutex m_lock;
    std::atomic<bool> m_mapped{false}; // set once anything was mapped
    std::string m_override;
    std::string m_prefix; // set while attached
    std::vector<char*> m_arenas;
    std::unordered_map<uint32_t, bool> m_failed; // arenas refused in this attachment
    std::unordered_map<std::string, NamedMap> m_named;
};

ShareSpace& space()
{
    // Never destroyed: other modules free blocks from their static destructors.
    static ShareSpace* const s = new ShareSpace;
    return *s;
}
} // namespace

bool shareOwns(const void* block)
{
    return block && space().owns(block);
}
void* shareAllocate(size_t size)
{
    return space().allocate(size);
}
void shareFree(void* block)
{
    space().free(block);
}
void* shareReallocate(void* block, size_t size)
{
    return space().reallocate(block, size);
}
uint64_t shareIdOf(void* block)
{
    return space().idOf(block);
}
void* shareBlockOf(uint64_t id)
{
    return space().blockOf(id);
}
size_t shareBlockSize(void* block)
{
    return space().blockSize(block);
}
void* shareNamedBlock(size_t size, const char* name)
{
    return space().namedBlock(size, name);
}
void* shareResizeNamed(void* block, size_t size, const char* name)
{
    return space().resizeNamed(block, size, name);
}
size_t shareRemoveAll()
{
    return space().removeAll();
}
void shareUseName(const char* name)
{
    space().useName(name);
}
bool shareObjectName(const char* blockName, char* out, size_t capacity)
{
    return space().objectNameOf(blockName, out, capacity);
}
void shareLock()
{
    space().crossLock();
}
void shareUnlock()
{
    space().crossUnlock();
}
} // namespace xkeel
