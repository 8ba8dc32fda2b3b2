// Growable memory objects.
#include "xmem_imp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "qfxformat.h"
#include "winmsgbox.h"
#include "winprocess.h"

namespace xkeel
{
xmemImp::xmemImp(ixmalloc& alloc, const char* file, int line, const char* func, size_t initialSize,
                 uint16_t growStep)
    : m_alloc(alloc), m_file(file), m_line(line), m_func(func), m_step(growStep ? growStep : 1)
{
    if (initialSize)
        reserve(initialSize);
}

xmemImp::~xmemImp()
{
    m_alloc.free(m_data, m_file, m_line, m_func);
}

void xmemImp::setReleaseFlag()
{
    m_releaseFlag = 1;
}

int xmemImp::getReleaseFlag()
{
    return m_releaseFlag;
}

int xmemImp::AddRef()
{
    return ++m_count;
}

int xmemImp::getref()
{
    return m_count;
}

int xmemImp::release(const char* file, int line, const char* func)
{
    int n = --m_count;
    if (n > 0)
        return n;
    if (n == 0)
    {
        delete this;
        return 0;
    }
    // Released more often than referenced: put the count back and keep the
    // object alive for whoever still uses it.
    ++m_count;
    reportOverRelease(file, line, func);
    return 0;
}

bool xmemImp::reserve(size_t needed)
{
    if (needed <= m_capacity)
        return true;
    // Grow by half again at least, so long runs of appends stay linear, and
    // keep the capacity a multiple of the step.
    size_t want = needed;
    if (m_capacity <= SIZE_MAX / 3 * 2)
        want = std::max(needed, m_capacity + m_capacity / 2);
    if (want > SIZE_MAX - (m_step - 1))
        return false;
    want = (want + m_step - 1) / m_step * m_step;
    void* grown = m_alloc.reallocate(m_data, want, 0, m_file, m_line, m_func);
    if (!grown)
        return false;
    m_data = static_cast<char*>(grown);
    m_capacity = want;
    return true;
}

bool xmemImp::setSize(size_t size)
{
    if (size > m_size)
    {
        if (!reserve(size))
            return false;
        std::memset(m_data + m_size, 0, size - m_size);
    }
    m_size = size;
    return true;
}

size_t xmemImp::getSize()
{
    return m_size;
}

char* xmemImp::getBuf(size_t offset, size_t len)
{
    if (len > SIZE_MAX - offset)
        return nullptr;
    size_t end = offset + len;
    if (end > m_size && !setSize(end))
        return nullptr;
    // Even an empty buffer has a start to hand out.
    if (!m_data && !reserve(1))
        return nullptr;
    return m_data + offset;
}

char* xmemImp::append(const void* data, size_t len)
{
    // Bytes of this very buffer may be appended: find them again after the
    // buffer moves.
    const char* src = static_cast<const char*>(data);
    uintptr_t at = reinterpret_cast<uintptr_t>(src), base = reinterpret_cast<uintptr_t>(m_data);
    bool inside = m_data && at >= base && at < base + m_capacity;
    size_t srcOffset = inside ? at - base : 0;
    if (len > SIZE_MAX - m_size || !reserve(m_size + len))
        return nullptr;
    if (!m_data && !reserve(1))
        return nullptr;
    if (inside)
        src = m_data + srcOffset;
    if (len)
        std::memmove(m_data + m_size, src, len);
    m_size += len;
    return m_data;
}

void reportOverRelease(const char* file, int line, const char* func)
{
    char text[1024];
    _qfxFormatA(text, sizeof text, "严重错误:\r\n  对象Release超界！\r\n  文件：%s\r\n  函数：%s\r\n  行号：%d",
                file ? file : "", func ? func : "", line);
    if (MessageBoxA(nullptr, text, "错误报告", MB_ABORTRETRYIGNORE | MB_ICONERROR) == IDRETRY)
        ExitProcess(platform_win::kFatalExitCode);
}
} // namespace xkeel
