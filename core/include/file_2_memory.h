#pragma once
// A file, or a range of one, as a memory resource over a read-only mapping.
#include <cstdint>

#include "vres2memory.h"

// Views start at a multiple of this granularity (64 KiB, or the page size
// when that is larger); the pointer handed out lies the rest of the offset in.
ORVANECORE_API uint32_t qfxAllocationGranularity();

class ORVANECORE_API VFile2Memory : public AuxIUnknown<VFile2Memory, VRes2Memory>
{
public:
    explicit VFile2Memory(VIUnknown* outer = nullptr);
    ~VFile2Memory() override;

    // Opens an existing file for reading; the resource is the whole file.
    // Nothing is mapped yet. 0 when the file cannot be opened or is 4 GiB
    // or larger. With shareWrite 0 the file is held under a shared lock
    // (flock) while this object keeps it open, so the system's writers,
    // which honour the locks, refuse to replace or empty it; 0 (EACCES)
    // when a writer holds it. Nonzero shareWrite takes no lock.
    int Create(const char* name, int shareWrite);
    // The resource is [offset, offset + length) of an open file descriptor,
    // which is duplicated. 0 for an invalid descriptor or a failed dup.
    int Create(int fd, uint32_t offset, uint32_t length);

    // Maps on the first call; later calls share the view. Null when the
    // mapping fails, when the resource is empty, or when the range reaches
    // past the end of the file (a view there would fault on access). The
    // length is checked on every call, so a file shortened by a program that
    // ignores the locks gives null rather than memory that is not backed.
    const void* Ptr() override;
    // Releases one Ptr; the last one unmaps.
    int Free() override;
    uint32_t Length() override { return m_length; }
    const char* Name() override;
    const void* AsynPtr() override { return Ptr(); }

    void Close();

    uint32_t UseCount() const { return m_useCount; }
    bool IsMapped() const { return m_view != nullptr; }

private:
    int m_fd = -1;
    void* m_view = nullptr; // the mapping's start, at a granularity boundary
    size_t m_viewSize = 0;
    const uint8_t* m_ptr = nullptr; // m_view plus the offset's remainder
    uint32_t m_length = 0;
    uint32_t m_offset = 0;
    uint32_t m_useCount = 0;
    qfx_singlebyte::XString m_name;
};

class ORVANECORE_API VFile2ResFactory : public AuxIUnknown<VFile2ResFactory, VResFactory>
{
public:
    explicit VFile2ResFactory(VIUnknown* outer = nullptr) : AuxIUnknown<VFile2ResFactory, VResFactory>(outer)
    {
    }
    // A VFile2Memory over the named file (flag: share writing), or null for
    // a null or empty name or a file that cannot be opened.
    VRes2Memory* CreateRes(const char* name, int flag) override;
};
