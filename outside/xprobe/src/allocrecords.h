#pragma once
// Blocks that callers report as allocated and not yet released, with the
// source position of the allocation.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class allocrecords
{
public:
    // A block recorded again replaces its old record (the earlier release was
    // not reported). A null block is ignored.
    void add(const void* block, size_t size, const char* file, int line, const char* func);
    // False when the block was not recorded; a null block is ignored (true).
    bool remove(const void* block);
    size_t live();
    // One line per live block, in address order.
    std::vector<std::string> report();

private:
    struct Record
    {
        size_t size;
        std::string file;
        int line;
        std::string func;
    };
    std::mutex m_lock;
    std::map<const void*, Record> m_blocks;
};
