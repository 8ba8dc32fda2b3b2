#pragma once
// One open file: a read view of a cache entry, or a disk file being written.
#include <string>
#include <vector>

#include "ixleaf.h"
#include "xleafcache.h"
#include "xobject.h"

class xleafFile : public xobjectT<ixleaf>
{
public:
    // A read view; an empty entry is a file that cannot be read.
    xleafFile(const char* name, xref<xleafEntry> entry);
    // A file to write. The cache is told when the disk file is replaced; it
    // must outlive the object.
    xleafFile(const char* name, xleafCache* cache);
    ~xleafFile() override;

    // Write mode, released without close: the last release closes, and
    // answers -1 when the disk file could not be replaced.
    int release(const char* file, int line, const char* func) override;

    const char* getName() override { return m_name.c_str(); }
    const char* getData(uint32_t offset) override;
    int getSize() override;
    int write(const void* bytes, uint32_t count) override;
    int close() override;
    int isValid() override;

private:
    std::string m_name;
    xref<xleafEntry> m_entry;
    // Write mode.
    xleafCache* m_cache = nullptr;
    bool m_writing = false;
    std::vector<char> m_written;
};
