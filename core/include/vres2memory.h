#pragma once
// Memory resources: named, reference-counted views of a block of bytes that
// loaders read in place (XBC and XML readers, sounds, the 3D engine).
#include <cstdint>

#include "qfxstring.h"
#include "vobject.h"

// Every successful Ptr is balanced by one Free.
class ORVANECORE_API VRes2Memory : public VIUnknown
{
public:
    // The first byte, or null.
    virtual const void* Ptr() = 0;
    // Releases one Ptr; nonzero.
    virtual int Free() = 0;
    virtual uint32_t Length() = 0;
    virtual const char* Name() = 0;
    // As Ptr: there is no asynchronous loading.
    virtual const void* AsynPtr() = 0;
};

class ORVANECORE_API VResFactory : public VIUnknown
{
public:
    // A new resource holding one reference, or null.
    virtual VRes2Memory* CreateRes(const char* name, int flag) = 0;
};

// A private copy of caller data.
class ORVANECORE_API VMemoryResPtr : public AuxIUnknown<VMemoryResPtr, VRes2Memory>
{
public:
    explicit VMemoryResPtr(VIUnknown* outer = nullptr);
    ~VMemoryResPtr() override;

    // Replaces the held block by a copy of size bytes of data. 0 when the
    // copy cannot be had (the old block is kept then) or data is null with
    // a nonzero size.
    int Create(const char* name, const void* data, uint32_t size);

    const void* Ptr() override { return m_data; }
    int Free() override { return 1; }
    uint32_t Length() override { return m_length; }
    const char* Name() override;
    const void* AsynPtr() override { return m_data; }

private:
    void* m_data = nullptr;
    uint32_t m_length = 0;
    qfx_singlebyte::XString m_name;
};

// A window [offset, offset + length) into another resource, which it holds
// one reference to.
class ORVANECORE_API VSubRes2Memory : public AuxIUnknown<VSubRes2Memory, VRes2Memory>
{
public:
    explicit VSubRes2Memory(VIUnknown* outer = nullptr);
    VSubRes2Memory(const VSubRes2Memory& other);
    VSubRes2Memory& operator=(const VSubRes2Memory& other);
    ~VSubRes2Memory() override;

    // 1 when the window lies wholly inside parent; otherwise 0 and the
    // window is left empty (no parent).
    int Attach(VRes2Memory* parent, uint32_t offset, uint32_t length);
    void Detach();
    void SetName(const char* name);

    const void* Ptr() override;
    int Free() override;
    uint32_t Length() override { return m_length; }
    const char* Name() override;
    const void* AsynPtr() override;

    VRes2Memory* Parent() const { return m_parent; }
    uint32_t Offset() const { return m_offset; }

private:
    VRes2Memory* m_parent = nullptr;
    uint32_t m_offset = 0;
    uint32_t m_length = 0;
    qfx_singlebyte::XString m_name;
};
