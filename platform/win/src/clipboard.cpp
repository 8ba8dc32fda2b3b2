// The clipboard and global-memory blocks.
#include <algorithm>
#include <cstring>

#include "winclipboard.h"
#include "winstate.h"

using namespace platform_win::detail;

namespace
{
// Helpers ending in Locked expect the caller to hold state().lock and must not take it themselves,
// because std::mutex can't be locked twice by one thread. A null handle gives null here without a
// lookup.
GlobalBlock* blockLocked(HGLOBAL h)
{
    return h ? state().blocks.find(raw(h)) : nullptr;
}

// The clipboard owns the blocks in its table, so their handles and any pointers from GlobalLock
// are dead after this.
void emptyLocked()
{
    State& s = state();
    for (auto& entry : s.clipboard)
        s.blocks.remove(raw(entry.second));
    s.clipboard.clear();
}

// Zero means nobody has the clipboard open, so it is ruled out before the thread ids are compared.
bool openByMeLocked()
{
    State& s = state();
    return s.clipboardOpenBy != 0 && s.clipboardOpenBy == currentThreadId();
}

HGLOBAL newBlockLocked(const void* bytes, size_t size)
{
    auto b = std::make_unique<GlobalBlock>();
    // Room for a terminating zero the clipboard may add, so adding it never
    // moves bytes a caller still holds a pointer to.
    b->bytes.reserve(size + 1);
    // Sets the visible size and zeroes it, so a block made without source bytes reads as zeros.
    // GlobalSize reports this size, not the reserved one.
    b->bytes.assign(size, 0);
    if (bytes && size)
        std::memcpy(b->bytes.data(), bytes, size);
    return reinterpret_cast<HGLOBAL>(state().blocks.add(std::move(b)));
}

std::string textOfLocked()
{
    State& s = state();
    auto it = s.clipboard.find(CF_TEXT);
    GlobalBlock* b = it == s.clipboard.end() ? nullptr : blockLocked(it->second);
    if (!b)
        return {};
    // Text ends at the first zero, or at the end of the block if it has none. Missing text and
    // empty text both come back as an empty string.
    return std::string(b->bytes.begin(), std::find(b->bytes.begin(), b->bytes.end(), 0));
}

// Text another program put on the desktop's clipboard replaces what is here.
void pullDesktopLocked()
{
    std::optional<std::string> text = desktopClipboardGetLocked();
    // Equal text is left alone; otherwise each pull would throw away the other formats stored
    // beside it and free blocks whose handles were given out.
    if (!text || *text == textOfLocked())
        return;
    emptyLocked();
    // The extra byte copies the terminating zero of c_str().
    if (HGLOBAL h = newBlockLocked(text->c_str(), text->size() + 1))
        state().clipboard[CF_TEXT] = h;
}
} // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    HGLOBAL h = newBlockLocked(nullptr, bytes);
    if (!h)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

// The pointer is used after the state lock is released. It stays good until the block is freed, by
// GlobalFree or by the clipboard dropping it.
LPVOID GlobalLock(HGLOBAL block)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    GlobalBlock* b = blockLocked(block);
    if (!b)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // As Win32: a zero-byte block has no memory to lock.
    return b->bytes.empty() ? nullptr : b->bytes.data();
}

// The result is FALSE in both cases; only a bad handle sets the last error.
BOOL GlobalUnlock(HGLOBAL block)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!blockLocked(block))
        SetLastError(ERROR_INVALID_HANDLE);
    // No lock count: the block stays where it is.
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL block)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    GlobalBlock* b = blockLocked(block);
    return b ? b->bytes.size() : 0;
}

// Follows Win32 in returning null on success and the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL block)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& entry : s.clipboard)
    {
        // The clipboard's own blocks are freed by emptying it.
        if (entry.second == block)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return block;
        }
    }
    if (!s.blocks.remove(raw(block)))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    return nullptr;
}

BOOL OpenClipboard(HWND owner)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    DWORD me = currentThreadId();
    // The thread that already holds the clipboard may open it again. Opens are not counted, so a
    // single CloseClipboard ends them all.
    if (s.clipboardOpenBy != 0 && s.clipboardOpenBy != me)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    currentQueueLocked(); // the thread's end closes the clipboard
    s.clipboardOpenBy = me;
    // Pulled before the caller can ask for data, so it sees the desktop's current text.
    pullDesktopLocked();
    // An unknown or null window still opens the clipboard, just without an owner.
    s.clipboardOwner = findLocked(owner) ? owner : nullptr;
    return TRUE;
}

BOOL CloseClipboard()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!openByMeLocked())
    {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    s.clipboardOpenBy = 0;
    return TRUE;
}

BOOL EmptyClipboard()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!openByMeLocked())
    {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    emptyLocked();
    return TRUE;
}

// On success the block belongs to the clipboard: GlobalFree refuses it from then on, while on
// failure the caller still owns it.
HANDLE SetClipboardData(UINT format, HANDLE data)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!openByMeLocked())
    {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    GlobalBlock* b = blockLocked(data);
    if (!b)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (format == CF_TEXT || format == CF_OEMTEXT)
    {
        // Text readers stop at a zero, so one is added if the block has none: 5 bytes of "hello"
        // become 6, and GlobalSize grows with them.
        if (std::find(b->bytes.begin(), b->bytes.end(), 0) == b->bytes.end())
            b->bytes.push_back(0);
    }
    auto it = s.clipboard.find(format);
    // Setting the same handle again must not free it, or the table would keep a handle to a
    // removed block.
    if (it != s.clipboard.end() && it->second != data)
        s.blocks.remove(raw(it->second));
    s.clipboard[format] = data;
    // Only CF_TEXT is passed on to the desktop, cut at its first zero. It must follow the table
    // update, since textOfLocked reads the new entry from there.
    if (format == CF_TEXT)
        desktopClipboardSetLocked(textOfLocked());
    return data;
}

// The handle stays the clipboard's property: the caller may lock and read it but not free it.
HANDLE GetClipboardData(UINT format)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!openByMeLocked())
    {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto it = s.clipboard.find(format);
    return it == s.clipboard.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Needs no open clipboard. While some thread has it open the pull is skipped, as it could free
    // blocks that thread is still reading.
    if (s.clipboardOpenBy == 0)
        pullDesktopLocked();
    return s.clipboard.count(format) ? TRUE : FALSE;
}

namespace platform_win
{
// Works without opening the clipboard and reads only what is stored here, with no pull from the
// desktop. Unlike textOfLocked it tells missing text (nullopt) from empty text.
std::optional<std::string> ClipboardText()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.clipboard.find(CF_TEXT);
    GlobalBlock* b = it == s.clipboard.end() ? nullptr : blockLocked(it->second);
    if (!b)
        return std::nullopt;
    auto end = std::find(b->bytes.begin(), b->bytes.end(), 0);
    return std::string(b->bytes.begin(), end);
}

void SetClipboardText(std::string_view gbk)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    emptyLocked();
    // A string_view need not end in a zero, so the copy supplies the one that size() + 1 takes
    // along.
    std::string bytes(gbk);
    HGLOBAL h = newBlockLocked(bytes.c_str(), bytes.size() + 1);
    if (h)
        s.clipboard[CF_TEXT] = h;
}
} // namespace platform_win
