#pragma once
// A growable byte buffer made by ixmalloc::createMem (xmem wraps it).
// Counted like every ixobject: it starts at 0 and belongs to its first
// reference. Pointers into it stay valid until the next call that grows it.
#include <cstddef>

#include "ixobject.h"

class ixmem : public ixobject
{
public:
    // Sets the byte count; bytes gained read as 0, 0 empties the buffer.
    // False (nothing changed) when the storage cannot be had.
    virtual bool setSize(size_t size) = 0;
    virtual size_t getSize() = 0;
    // The address of byte offset, after growing the buffer to hold at least
    // offset + len bytes; getBuf(0, 0) is the start. Null when the buffer
    // cannot grow that far.
    virtual char* getBuf(size_t offset, size_t len) = 0;
    // Appends len bytes and returns the start of the buffer; null (nothing
    // appended) when it cannot grow.
    virtual char* append(const void* data, size_t len) = 0;
};
