/*
 * Keeps a map from block address to allocation size and source position; every method takes the
 * one lock, so threads may record, release and report at once.
 */
#include "allocrecords.h"

#include <cstdio>

void allocrecords::add(const void* block, size_t size, const char* file, int line, const char* func)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // A null file or function is stored as an empty string, since std::string cannot be built from
    // null.
    m_blocks[block] = Record{size, file ? file : "", line, func ? func : ""};
}

bool allocrecords::remove(const void* block)
{
    if (!block)
        return true;
    std::lock_guard<std::mutex> hold(m_lock);
    return m_blocks.erase(block) != 0;
}

size_t allocrecords::live()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_blocks.size();
}

std::vector<std::string> allocrecords::report()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> lines;
    lines.reserve(m_blocks.size());
    char buf[64];
    for (const auto& [block, rec] : m_blocks)
    {
        // Only the bounded part goes through the fixed buffer; names are appended as strings.
        std::snprintf(buf, sizeof buf, "block %p size=%zu ", block, rec.size);
        lines.push_back(buf + rec.file + "(" + std::to_string(rec.line) + ") " + rec.func);
    }
    return lines;
}
