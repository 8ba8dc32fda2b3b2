#pragma once
// A growable byte buffer over the allocator's memory object (ixmem). Callers
// build it with their own source position, which tags the storage for leak
// reports. Pointers into the buffer stay valid until the next call that
// grows it.
#include <cstdint>
#include <cstring>

#include "ixmalloc.h"
#include "ixmem.h"
#include "xobject.h"

class xmem : public xobject
{
public:
    xmem(const char* file, int line, const char* func, size_t initialSize, uint16_t growStep)
        : m_mem(ixmalloc::getInstance()->createMem(file, line, func, initialSize, growStep))
    {
    }

    // 0 empties the buffer; false when the storage cannot be had.
    virtual bool setSize(size_t size) { return m_mem && m_mem->setSize(size); }
    virtual size_t getSize() { return m_mem ? m_mem->getSize() : 0; }

    size_t size() { return getSize(); }
    bool isEmpty() { return getSize() == 0; }

    // The address of byte offset (growing the buffer to offset + len); (0, 0)
    // is the start. Null when it cannot grow that far.
    char* getBuf(size_t offset = 0, size_t len = 0) { return m_mem ? m_mem->getBuf(offset, len) : nullptr; }

    // The appends return the start of the buffer, null when it cannot grow.
    char* append(const void* data, size_t len) { return m_mem ? m_mem->append(data, len) : nullptr; }
    // A zero-terminated text, without its terminator.
    char* append(const char* text) { return text ? append(text, std::strlen(text)) : getBuf(); }
    char* addByte(uint8_t value) { return append(&value, 1); }
    // 16- and 32-bit values in memory order.
    char* addShort(uint16_t value) { return append(&value, sizeof value); }
    char* addInt(uint32_t value) { return append(&value, sizeof value); }

private:
    xref<ixmem> m_mem;
};
