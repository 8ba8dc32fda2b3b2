#pragma once
// The runtime's decoder of protected data files (xleafprotect.h), installed
// in the file library's cache: every file the library creates passes through
// it, and protected files come out as their plain bytes.
//
// Compiled into the runtime (static library xleafprotect); the module that
// links it defines the ixleafFactory and ixmalloc getters.
#include "ixleaf.h"
#include "xobject.h"

class xleafDecode : public xobjectT<ixleafDecode>
{
public:
    // Creates one decoder and installs it in the cache of the process's file
    // library. Returns 1.
    static int _init();

    // Plain files, short ones and protected files lacking a block come back
    // as they are. A protected file comes back as a new block of the shared
    // allocator with the plain bytes and a zero byte; size becomes the plain
    // length.
    char* OnFileCreated(const char* name, char* bytes, uint32_t* size) override;
};
