#pragma once
// Field readers and name conversions shared by the XBC readers and writer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "xbcfile.h"

namespace xbc
{
[[noreturn]] inline void Fail()
{
    throw io_exception();
}

inline uint32_t ReadU32(VMemoryReader& r)
{
    uint8_t b[4];
    if (r.Read(b, 4) != 4)
        Fail();
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Counts are 64-bit in the file; only their low halves are used.
inline uint32_t ReadCount(VMemoryReader& r)
{
    uint32_t low = ReadU32(r);
    ReadU32(r);
    return low;
}

// A string of n units of unitSize bytes plus a terminator; io_exception when
// the data cannot hold it, found before anything is allocated.
inline const uint8_t* TakeString(VMemoryReader& r, uint32_t n, uint32_t unitSize)
{
    uint64_t bytes = (uint64_t(n) + 1) * unitSize;
    if (bytes > r.Left())
        Fail();
    const uint8_t* p = r.m_base + r.m_pos;
    r.m_pos += uint32_t(bytes);
    return p;
}

// While one lives on a thread, the names ReadName reads there share one
// buffer per distinct short name: a tree repeats its few value and node
// names in every record.
class NameCacheScope
{
public:
    NameCacheScope();
    ~NameCacheScope();
    NameCacheScope(const NameCacheScope&) = delete;
    NameCacheScope& operator=(const NameCacheScope&) = delete;

    static constexpr uint32_t kSlots = 64;
    static constexpr uint32_t kLongestBytes = 32; // of UTF-16 in the file
    struct Slot
    {
        uint32_t bytes = 0;
        uint8_t raw[kLongestBytes];
        qfx_singlebyte::XString name;
    };
    Slot slots[kSlots];

private:
    NameCacheScope* m_previous;
};

// UTF-16 units in file order (little-endian, maybe unaligned) up to the
// first zero among n.
qfx_unicode::XString ReadWide(VMemoryReader& r);
// The same, converted to single-byte.
qfx_singlebyte::XString ReadName(VMemoryReader& r);
qfx_singlebyte::XString ReadNarrow(VMemoryReader& r);
// One value record into v; false when a code-8 block or a payload is cut.
bool ReadValue(VMemoryReader& r, XbcValue& v);

// A single-byte name as UTF-16 units.
qfx_unicode::XString ToWide(const qfx_singlebyte::XString& name);

// The first child of that name, byte for byte, or the list's end.
template <class Node> auto FindChild(const std::vector<Node*>& children, const char* name)
{
    XbcNameLess less;
    return std::find_if(children.begin(), children.end(),
                        [&](const Node* child) { return !less(child->m_name, name) && !less(name, child->m_name); });
}

template <class Node> void ReleaseAll(const std::vector<Node*>& children)
{
    for (Node* child : children)
        child->Release();
}

// The part of QueryInterface every XBC class shares: 0 and the class's own
// identifier give the object itself, with a reference added.
template <class Self> bool OfferSelf(Self* self, uint64_t iid, void** out)
{
    if (iid != 0 && iid != Self::IID)
        return false;
    *out = self;
    self->AddRef();
    return true;
}
} // namespace xbc
