// The per-window value store in the window's user data.
#include "xmswnduserdata.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "winmsgbox.h"
#include "winprocess.h"
#include "winwindow.h"

namespace
{
constexpr int kEntrySize = xmswnduserdata::kNameSize + 8;
// Byte 0 is a mark, bytes 1 to 4 hold the count, then the entries follow and the last byte is a
// second mark. With 256-byte names an entry takes 264 bytes, so entry 1 starts at 269.
constexpr int kEntriesAt = 5;
static_assert(kEntriesAt + xmswnduserdata::kMaxNames * kEntrySize + 1 == xmswnduserdata::kBlockSize);

// Every block made lives as long as the process, and a user-data value is
// read as a block only when it is one of these: a window whose user data
// holds something else is left alone.
struct Blocks
{
    std::mutex lock;
    std::set<unsigned char*> known;
    ~Blocks()
    {
        for (unsigned char* b : known)
            delete[] b;
    }
};

Blocks& blocks()
{
    static Blocks b;
    return b;
}

// Callers hold the lock, because known is a plain set that setUserData inserts into.
unsigned char* blockOf(HWND window)
{
    auto* p = reinterpret_cast<unsigned char*>(GetWindowLongPtrA(window, GWL_USERDATA));
    // Membership is tested before a byte is read, since a foreign value need not be a readable
    // address.
    if (!p || !blocks().known.count(p))
        return nullptr;
    if (p[0] != 'y' || p[xmswnduserdata::kBlockSize - 1] != 'y')
        return nullptr;
    return p;
}

int32_t countOf(const unsigned char* b)
{
    int32_t n = 0;
    // The count sits at offset 1, which is not aligned for an int32_t, hence the copy.
    std::memcpy(&n, b + 1, sizeof n);
    return n;
}

unsigned char* entry(unsigned char* b, int i) { return b + kEntriesAt + i * kEntrySize; }

// An entry's name is zero-terminated within its 256 bytes.
bool nameIs(const unsigned char* e, const char* name)
{
    return std::strncmp(reinterpret_cast<const char*>(e), name, xmswnduserdata::kNameSize) == 0;
}

// A fault of the caller: shown, then the process ends.
void fatal(const char* text)
{
    MessageBoxA(nullptr, text, "err", MB_OK);
    ExitProcess(platform_win::kFatalExitCode);
}
} // namespace

void xmswnduserdata::setUserData(HWND window, const char* name, uint32_t low, uint32_t high)
{
    if (!window || !name)
        return;
    // A unique_lock, so that it can be released before fatal shows its box; other threads would
    // otherwise wait on the store while the box is open.
    std::unique_lock<std::mutex> guard(blocks().lock);
    if (GetWindowLongPtrA(window, GWL_USERDATA) == 0)
    {
        // The parentheses zero the block, so the count starts at 0.
        auto* fresh = new unsigned char[kBlockSize]();
        fresh[0] = 'y';
        fresh[kBlockSize - 1] = 'y';
        blocks().known.insert(fresh);
        SetWindowLongPtrA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(fresh));
    }
    unsigned char* b = blockOf(window);
    // The user data belongs to something else; the value is dropped without a message.
    if (!b)
        return;
    // The terminator must fit too, so the longest name is kNameSize - 1 characters.
    if (std::strlen(name) >= static_cast<size_t>(kNameSize))
    {
        guard.unlock();
        fatal("setUserData name muset<256");
        return;
    }
    const int32_t count = countOf(b);
    int at = -1;
    for (int i = 0; i < count && i < kMaxNames; ++i)
        if (nameIs(entry(b, i), name))
        {
            at = i;
            break;
        }
    if (at < 0)
    {
        if (count >= kMaxNames)
        {
            guard.unlock();
            fatal("setUserData count must<20");
            return;
        }
        // A new name takes the slot after the last one. The count is raised before the entry is
        // filled, which getUserData cannot observe because it takes the same lock.
        at = count;
        const int32_t next = count + 1;
        std::memcpy(b + 1, &next, sizeof next);
    }
    unsigned char* e = entry(b, at);
    std::memset(e, 0, kNameSize);
    std::memcpy(e, name, std::strlen(name));
    // For example, high 1 and low 2 give 0x100000002.
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    std::memcpy(e + kNameSize, &value, sizeof value);
}

int64_t xmswnduserdata::getUserData(HWND window, const char* name)
{
    if (!window || !name)
        return 0;
    std::lock_guard<std::mutex> guard(blocks().lock);
    unsigned char* b = blockOf(window);
    if (!b)
        return 0;
    const int32_t count = countOf(b);
    for (int i = 0; i < count && i < kMaxNames; ++i)
    {
        unsigned char* e = entry(b, i);
        if (nameIs(e, name))
        {
            int64_t value = 0;
            std::memcpy(&value, e + kNameSize, sizeof value);
            return value;
        }
    }
    // An absent name gives the same 0 as a stored zero, so callers cannot tell them apart.
    return 0;
}
