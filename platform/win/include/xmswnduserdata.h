#pragma once
// A small store of named 64-bit values per window, kept in the window's
// user data: windows of every deliverable keep their object and their
// previous window procedure there. At most 20 names of fewer than 256 bytes
// per window; going past either limit is a programming fault that ends the
// process.
#include <cstdint>

#include "platformwin_api.h"
#include "wintypes.h"

class PLATFORMWIN_API xmswnduserdata
{
public:
    // The block kept in a window's user data: 'y', the entry count, 20
    // entries of a 256-byte name and a 64-bit value (low half first), 'y'.
    static constexpr int kBlockSize = 5286;
    static constexpr int kMaxNames = 20;
    static constexpr int kNameSize = 256;

    // Stores value under name; the block is made on the first store. A null
    // window or name, or user data that is not such a block, stores nothing.
    static void setUserData(HWND window, const char* name, uint32_t low, uint32_t high);
    // The value stored under name; 0 when there is none.
    static int64_t getUserData(HWND window, const char* name);
};
