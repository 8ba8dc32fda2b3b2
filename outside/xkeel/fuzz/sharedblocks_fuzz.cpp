// Shared memory as another process may leave it: the allocator's arena
// bookkeeping (arena head, block headers, free lists) and a named block are
// set up by the allocator, then overwritten by the input, and a later
// process maps them afresh and works on: it resolves the ids it finds,
// frees, allocates, grows the named block. Whatever it finds, it never
// reaches outside what it mapped, every block it is given resolves back to
// its own id, and no two blocks it allocates overlap.
//
// Input: patches, each a target byte (bit 0: the named block's object, else
// arena 0), a 16-bit little-endian offset, a length byte and that many bytes.
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there
// (patches that rewrite what the allocator wrote, as a crash leaves it) and
// ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "xkeel.h"

XKEEL_DEFINE_GETTERS()

namespace
{
#define HERE __FILE__, __LINE__, __func__

constexpr size_t kArenaWindow = 65536; // arena 0's head and first blocks
constexpr size_t kNamedWindow = 4096;
constexpr char kNamed[] = "row handles";

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::string objectName(const char* block)
{
    char out[256];
    check(ixmalloc::getInstance()->shareObjectName(block, out, sizeof out));
    return out;
}

// A window onto a shared object, as a second mapping of this process.
struct Window
{
    explicit Window(const std::string& object, size_t bytes) : size(bytes)
    {
        int fd = shm_open(object.c_str(), O_RDWR, 0);
        if (fd < 0)
            return;
        off_t end = lseek(fd, 0, SEEK_END);
        if (end > 0)
        {
            size = std::min(size, size_t(end));
            void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            base = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
        }
        close(fd);
    }
    ~Window()
    {
        if (base)
            munmap(base, size);
    }
    unsigned char* base = nullptr;
    size_t size;
};

// What a process leaves: blocks of several size classes, one freed, and the
// named block listing their ids.
std::vector<uint64_t> leaveState()
{
    ixmalloc* m = ixmalloc::getInstance();
    std::vector<uint64_t> ids;
    for (size_t size : {16, 100, 4096, 5000, 20000, 48})
    {
        void* block = m->allocate(size, 2, HERE);
        check(block != nullptr);
        std::memset(block, 0x5A, size);
        ids.push_back(m->handleOf(block));
    }
    m->free(m->blockOf(ids[1]), HERE);
    auto* named = static_cast<uint64_t*>(m->namedBlock(512, kNamed, 2, HERE));
    check(named != nullptr);
    named[0] = uint64_t(ids.size() + 1) << 32 | 64;
    for (size_t i = 0; i < ids.size(); ++i)
        named[i + 1] = ids[i];
    return ids;
}

using Patch = std::pair<bool, std::pair<uint16_t, std::string>>; // named?, offset, bytes

std::vector<Patch> readPatches(const uint8_t* data, size_t size)
{
    std::vector<Patch> patches;
    size_t at = 0;
    while (at + 4 <= size)
    {
        const bool named = data[at] & 1;
        const uint16_t offset = uint16_t(data[at + 1] | data[at + 2] << 8);
        const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
        patches.push_back({named, {offset, std::string(reinterpret_cast<const char*>(data + at + 4), length)}});
        at += 4 + length;
    }
    return patches;
}

void apply(const std::vector<Patch>& patches)
{
    Window arena(objectName(nullptr), kArenaWindow);
    Window named(objectName(kNamed), kNamedWindow);
    for (const Patch& p : patches)
    {
        Window& w = p.first ? named : arena;
        const size_t offset = p.second.first;
        const std::string& bytes = p.second.second;
        if (!w.base || offset >= w.size)
            continue;
        std::memcpy(w.base + offset, bytes.data(), std::min(bytes.size(), w.size - offset));
    }
}

struct Held
{
    char* block;
    size_t size;
};

void hold(std::vector<Held>& held, void* block, size_t size)
{
    auto* b = static_cast<char*>(block);
    for (const Held& h : held)
        check(b + size <= h.block || h.block + h.size <= b || b == h.block);
    held.push_back({b, size});
}

// What the next process of the name does with what it finds.
void workOn(const std::vector<uint64_t>& leftIds)
{
    ixmalloc* m = ixmalloc::getInstance();
    std::vector<Held> held;
    std::vector<void*> found;
    auto* named = static_cast<const unsigned char*>(m->namedBlock(512, kNamed, 2, HERE));
    std::vector<uint64_t> ids = leftIds;
    if (named)
    {
        // Never smaller than asked for, whatever its header said.
        const size_t bytes = m->blockSize(const_cast<unsigned char*>(named));
        check(bytes >= 512);
        uint64_t head = 0;
        std::memcpy(&head, named, 8);
        const size_t count = std::min<size_t>(head >> 32, bytes / 8);
        for (size_t i = 1; i < count; ++i)
        {
            uint64_t id = 0;
            std::memcpy(&id, named + 8 * i, 8);
            ids.push_back(id);
        }
    }
    for (uint64_t id : ids)
    {
        void* block = m->blockOf(id);
        if (!block)
            continue;
        check(m->handleOf(block) == id);
        const size_t size = m->blockSize(block);
        // Every byte of it can be read and written.
        if (size)
        {
            volatile char* p = static_cast<char*>(block);
            p[0] = p[0];
            p[size - 1] = p[size - 1];
        }
        if (std::none_of(found.begin(), found.end(), [&](void* f) { return f == block; }))
            found.push_back(block);
    }
    // Fresh blocks never overlap one another, and resolve to themselves.
    for (size_t size : {16, 200, 4096, 9000, 16})
    {
        void* block = m->allocate(size, 2, HERE);
        if (!block)
            continue;
        check(m->blockSize(block) == size);
        check(m->blockOf(m->handleOf(block)) == block);
        std::memset(block, 0x33, size);
        hold(held, block, size);
    }
    if (named)
    {
        void* grown = m->resizeNamed(const_cast<unsigned char*>(named), 2048, kNamed, 2, HERE);
        if (grown)
        {
            check(m->blockSize(grown) == 2048);
            static_cast<volatile char*>(grown)[2047] = 1;
        }
    }
    for (const Held& h : held)
        m->free(h.block, HERE);
    for (void* block : found)
        m->free(block, HERE);
}

std::string processName()
{
    return "sharedblocks_fuzz_" + std::to_string(getpid());
}

void writeSeeds(const std::string& folder)
{
    ixmalloc* m = ixmalloc::getInstance();
    leaveState();
    Window arena(objectName(nullptr), kArenaWindow);
    Window named(objectName(kNamed), kNamedWindow);
    check(arena.base && named.base);
    auto patch = [](std::string& out, bool toNamed, uint16_t offset, const unsigned char* bytes, size_t n)
    {
        out += char(toNamed ? 1 : 0);
        out += char(offset & 0xFF);
        out += char(offset >> 8);
        out += char(n);
        out.append(reinterpret_cast<const char*>(bytes), n);
    };
    // The arena head as written (magic, index, count, size, top, free lists).
    std::string head;
    patch(head, false, 0, arena.base, 255);
    // The first block headers (the 64 bytes before each block).
    std::string blocks;
    for (uint16_t at : {4096, 4096 + 64 + 16, 4096 + 2 * 64 + 16 + 112})
        patch(blocks, false, at, arena.base + at, 64);
    // The named block's header and its list.
    std::string list;
    patch(list, true, 0, named.base, 64 + 8 * 7);
    const struct
    {
        const char* name;
        std::string bytes;
    } seeds[] = {{"arena_head", head}, {"block_headers", blocks}, {"named_list", list},
                 {"all", head + blocks + list}};
    for (const auto& s : seeds)
        std::ofstream(folder + "/" + s.name, std::ios::binary) << s.bytes;
    m->shareRemoveAll();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ixmalloc::getInstance()->shareUseName(processName().c_str());
    std::atexit([] { ixmalloc::getInstance()->shareRemoveAll(); });
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ixmalloc* m = ixmalloc::getInstance();
    m->shareRemoveAll();
    const std::vector<uint64_t> ids = leaveState();
    apply(readPatches(data, size));
    // Another process: everything is mapped afresh.
    m->shareUseName(processName().c_str());
    workOn(ids);
    return 0;
}
