// VFile2Memory: a file range mapped read-only on demand, and the file-based
// resource factory.
#include "file_2_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "res_open.h"

uint32_t qfxAllocationGranularity()
{
    static const uint32_t granularity = []
    {
        long page = sysconf(_SC_PAGESIZE);
        return page > 65536 ? uint32_t(page) : 65536u;
    }();
    return granularity;
}

VFile2Memory::VFile2Memory(VIUnknown* outer) : AuxIUnknown<VFile2Memory, VRes2Memory>(outer)
{
    qfxAllocationGranularity();
}

VFile2Memory::~VFile2Memory()
{
    Close();
}

int VFile2Memory::Create(const char* name, int shareWrite)
{
    Close();
    int fd = res::OpenForReading(name);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > UINT32_MAX)
    {
        ::close(fd);
        return 0;
    }
    // Denying writers: the shared lock keeps the system's writers (VFile,
    // the savers) from emptying the pages this object may map.
    if (!shareWrite && flock(fd, LOCK_SH | LOCK_NB) != 0)
    {
        const int err = errno;
        ::close(fd);
        errno = err == EWOULDBLOCK ? EACCES : err;
        return 0;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    m_offset = 0;
    m_length = uint32_t(st.st_size);
    m_name = name;
    return 1;
}

int VFile2Memory::Create(int fd, uint32_t offset, uint32_t length)
{
    Close();
    if (fd < 0)
        return 0;
    int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return 0;
    m_fd = dup;
    m_offset = offset;
    m_length = length;
    return 1;
}

const void* VFile2Memory::Ptr()
{
    if (m_fd < 0 || m_length == 0)
        return nullptr;
    // Pages of a mapping beyond the end of the file raise SIGBUS when
    // touched, so a range the file no longer holds is refused here, also
    // when the view already exists.
    struct stat st;
    if (fstat(m_fd, &st) != 0 || uint64_t(m_offset) + m_length > uint64_t(st.st_size))
        return nullptr;
    if (!m_view)
    {
        const uint32_t granularity = qfxAllocationGranularity();
        const uint64_t start = m_offset - m_offset % granularity;
        const size_t size = size_t(uint64_t(m_offset) + m_length - start);
        void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, m_fd, off_t(start));
        if (view == MAP_FAILED)
            return nullptr;
        m_view = view;
        m_viewSize = size;
        m_ptr = static_cast<const uint8_t*>(view) + (m_offset - start);
        m_useCount = 0;
    }
    ++m_useCount;
    return m_ptr;
}

int VFile2Memory::Free()
{
    if (m_useCount > 0 && --m_useCount == 0 && m_view)
    {
        munmap(m_view, m_viewSize);
        m_view = nullptr;
        m_viewSize = 0;
        m_ptr = nullptr;
    }
    return 1;
}

const char* VFile2Memory::Name()
{
    return m_name;
}

void VFile2Memory::Close()
{
    if (m_view)
        munmap(m_view, m_viewSize);
    m_view = nullptr;
    m_viewSize = 0;
    m_ptr = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_length = 0;
    m_offset = 0;
    m_useCount = 0;
}

VRes2Memory* VFile2ResFactory::CreateRes(const char* name, int flag)
{
    if (!name || !*name)
        return nullptr;
    auto* res = new VFile2Memory();
    if (!res->Create(name, flag))
    {
        res->Release();
        return nullptr;
    }
    return res;
}
