// VMemoryResPtr (a private copy of caller data) and VSubRes2Memory (a window
// into another resource).
#include "vres2memory.h"

#include <cstring>

#include "res_alloc.h"

VMemoryResPtr::VMemoryResPtr(VIUnknown* outer) : AuxIUnknown<VMemoryResPtr, VRes2Memory>(outer) {}

VMemoryResPtr::~VMemoryResPtr()
{
    res::FreeBlock(m_data);
}

// The new block is filled before the old one is freed, so a failed allocation leaves the present
// contents alone and data may point into them. Size 0 succeeds and leaves no block.
int VMemoryResPtr::Create(const char* name, const void* data, uint32_t size)
{
    if (!data && size)
        return 0;
    void* block = nullptr;
    if (size)
    {
        block = res::AllocBlock(size, "VMemoryResPtr::Create");
        if (!block)
            return 0;
        std::memcpy(block, data, size);
    }
    res::FreeBlock(m_data);
    m_data = block;
    m_length = size;
    m_name = name;
    return 1;
}

const char* VMemoryResPtr::Name()
{
    return m_name;
}

VSubRes2Memory::VSubRes2Memory(VIUnknown* outer) : AuxIUnknown<VSubRes2Memory, VRes2Memory>(outer) {}

VSubRes2Memory::VSubRes2Memory(const VSubRes2Memory& other)
    : AuxIUnknown<VSubRes2Memory, VRes2Memory>(nullptr), m_parent(other.m_parent), m_offset(other.m_offset),
      m_length(other.m_length), m_name(other.m_name)
{
    // The copy shares the parent, so it needs a reference of its own for its Detach to release.
    if (m_parent)
        m_parent->AddRef();
}

VSubRes2Memory& VSubRes2Memory::operator=(const VSubRes2Memory& other)
{
    if (this != &other)
    {
        // Going through Attach checks the range again against the parent's present length; if it
        // no longer fits, this window ends up detached but still takes the name.
        if (other.m_parent)
            Attach(other.m_parent, other.m_offset, other.m_length);
        else
            Detach();
        m_name = other.m_name;
    }
    return *this;
}

VSubRes2Memory::~VSubRes2Memory()
{
    Detach();
}

int VSubRes2Memory::Attach(VRes2Memory* parent, uint32_t offset, uint32_t length)
{
    // A window onto itself would hold its own reference and never be destroyed. This refusal
    // leaves the present window in place, unlike the failure below.
    if (parent == this)
        return 0;
    // The sum is taken in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and
    // pass.
    if (parent && uint64_t(offset) + length <= parent->Length())
    {
        // The new reference comes first because the parent may be the one already held, and Detach
        // could drop its last reference.
        parent->AddRef();
        Detach();
        m_parent = parent;
        m_offset = offset;
        m_length = length;
        return 1;
    }
    Detach();
    return 0;
}

void VSubRes2Memory::Detach()
{
    // The fields are cleared before Release, so anything the parent's destruction runs finds this
    // window already detached.
    VRes2Memory* parent = m_parent;
    m_parent = nullptr;
    m_offset = 0;
    m_length = 0;
    if (parent)
        parent->Release();
}

void VSubRes2Memory::SetName(const char* name)
{
    m_name = name;
}

const void* VSubRes2Memory::Ptr()
{
    if (!m_parent)
        return nullptr;
    // The parent's own Ptr does the work, so a parent that counts its uses counts this one. Free
    // passes the matching release on, and must come before Detach, which does not call it.
    const void* p = m_parent->Ptr();
    return p ? static_cast<const uint8_t*>(p) + m_offset : nullptr;
}

const void* VSubRes2Memory::AsynPtr()
{
    if (!m_parent)
        return nullptr;
    const void* p = m_parent->AsynPtr();
    return p ? static_cast<const uint8_t*>(p) + m_offset : nullptr;
}

int VSubRes2Memory::Free()
{
    return m_parent ? m_parent->Free() : 0;
}

const char* VSubRes2Memory::Name()
{
    return m_name;
}
