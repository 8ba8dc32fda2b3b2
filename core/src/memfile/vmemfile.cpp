// VMemFile: a stream over a memory block.
#include <cstdlib>
#include <cstring>
#include <new>

#include "qfxmemfile.h"
#include "qfxtrace.h"

namespace
{
// Presents a memory block as a file, with one position moving over either a caller's block or one
// from malloc. m_bOwned tells the two apart: only an owned block is grown, through SetLength, and
// only an owned block is freed. Position never exceeds length, and length never exceeds capacity.
// Open closes the previous block first, so one object can be opened repeatedly.
constexpr uint64_t kGrowStep = 4096;

// n rounded up to the growth step; 0 when that no longer fits 32 bits.
uint64_t RoundUp(uint64_t n)
{
    // 4096 stays 4096 and 4097 becomes 8192. The 64-bit sum lets 0xFFFFF001 reach 0x100000000 and
    // be reported as 0 instead of wrapping.
    const uint64_t r = (n + kGrowStep - 1) / kGrowStep * kGrowStep;
    return r > 0xFFFFFFFFull ? 0 : r;
}
} // namespace

VMemFile::VMemFile() : m_pMemory(nullptr), m_nLength(0), m_nCapacity(0), m_nPosition(0), m_bOwned(0) {}

VMemFile::~VMemFile()
{
    if (m_bOwned)
        std::free(m_pMemory);
}

int VMemFile::Open(void* lpBlock, uint32_t nSize)
{
    // An own block from an earlier Open would otherwise be lost.
    VMemFile::Close();
    if (lpBlock)
    {
        m_pMemory = static_cast<unsigned char*>(lpBlock);
        m_nLength = m_nCapacity = nSize;
        return 1;
    }
    const uint64_t capacity = RoundUp(nSize);
    // A capacity of 0 is an error only when bytes were asked for. With nSize 0 the stream is owned
    // but has no block until a Write or SetLength grows it.
    if (nSize && !capacity)
        return 0;
    m_pMemory = static_cast<unsigned char*>(capacity ? std::malloc(capacity) : nullptr);
    if (capacity && !m_pMemory)
        return 0;
    m_bOwned = 1;
    m_nCapacity = static_cast<uint32_t>(capacity);
    m_nLength = nSize;
    return 1;
}

int VMemFile::Open(const char* pszFileName, uint32_t nOpenFlags)
{
    // The name is not treated as a path: the pointer becomes the block and the flags its size, so
    // null opens an owned stream.
    return Open(static_cast<void*>(const_cast<char*>(pszFileName)), nOpenFlags);
}

int VMemFile::Flush()
{
    return 1;
}

void VMemFile::Close()
{
    if (m_bOwned)
        std::free(m_pMemory);
    m_pMemory = nullptr;
    m_nLength = m_nCapacity = m_nPosition = 0;
    m_bOwned = 0;
}

void VMemFile::Abort() {}

uint32_t VMemFile::Read(void* lpBuf, uint32_t nCount)
{
    if (!lpBuf || !m_pMemory || m_nPosition >= m_nLength)
        return 0;
    const uint32_t available = m_nLength - m_nPosition;
    const uint32_t n = nCount < available ? nCount : available;
    std::memcpy(lpBuf, m_pMemory + m_nPosition, n);
    m_nPosition += n;
    return n;
}

uint32_t VMemFile::Write(const void* lpBuf, uint32_t nCount)
{
    if (!lpBuf || nCount == 0)
        return 0;
    // Added in 64 bits, so a sum past 32 bits cannot wrap and slip under the capacity check.
    const uint64_t end = static_cast<uint64_t>(m_nPosition) + nCount;
    if (end > m_nCapacity && m_bOwned)
    {
        // A failed growth is traced by SetLength; what fits is still written.
        if (end <= 0xFFFFFFFFull)
            SetLength(static_cast<uint32_t>(end));
        else
            _qfxLevelTraceA(5, "VMemFile::SetLength(%Iu) failed!\r\n", static_cast<size_t>(end));
    }
    if (!m_pMemory)
    {
        _qfxLevelTraceA(5, "VMemFile::Write(%p,%Id) find m_MemStruct.memory == NULL", lpBuf,
                        static_cast<ptrdiff_t>(nCount));
        return 0;
    }
    // When the block could not grow, the write is cut at the capacity: at position 90 of 100, a
    // 20-byte write stores 10 and returns 10.
    const uint32_t room = m_nPosition < m_nCapacity ? m_nCapacity - m_nPosition : 0;
    const uint32_t n = nCount < room ? nCount : room;
    std::memcpy(m_pMemory + m_nPosition, lpBuf, n);
    m_nPosition += n;
    if (m_nPosition > m_nLength)
        m_nLength = m_nPosition;
    return n;
}

VFile_Base* VMemFile::Duplicate()
{
    auto* copy = new (std::nothrow) VMemFile;
    if (!copy)
        return nullptr;
    // An owned block is copied so that each stream frees its own. A caller's block is shared
    // instead, so writes through either stream show in both, and it must outlive both.
    if (m_bOwned && m_pMemory)
    {
        copy->m_pMemory = static_cast<unsigned char*>(std::malloc(m_nCapacity));
        if (!copy->m_pMemory)
        {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->m_pMemory, m_pMemory, m_nLength);
    }
    else
    {
        copy->m_pMemory = m_pMemory;
    }
    copy->m_nLength = m_nLength;
    copy->m_nCapacity = m_nCapacity;
    copy->m_nPosition = m_nPosition;
    copy->m_bOwned = m_bOwned;
    return copy;
}

uint32_t VMemFile::GetPosition()
{
    return m_nPosition;
}

uint32_t VMemFile::Seek(int32_t lOff, SeekPosition nFrom)
{
    const uint32_t before = m_nPosition;
    int64_t pos = m_nPosition;
    // From the end, the offset counts backwards: with length 100, an offset of 10 lands on 90. The
    // result is clamped to 0 through the length, so seeking cannot extend the stream.
    if (nFrom == begin)
        pos = lOff;
    else if (nFrom == current)
        pos = static_cast<int64_t>(m_nPosition) + lOff;
    else if (nFrom == end)
        pos = static_cast<int64_t>(m_nLength) - lOff;
    if (pos < 0)
        pos = 0;
    if (pos > m_nLength)
        pos = m_nLength;
    m_nPosition = static_cast<uint32_t>(pos);
    return before;
}

int VMemFile::SetLength(uint32_t dwNewLen)
{
    // Shrinking keeps the block and its capacity, and pulls the position back so it stays within
    // the length.
    if (dwNewLen <= m_nCapacity)
    {
        m_nLength = dwNewLen;
        if (m_nPosition > dwNewLen)
            m_nPosition = dwNewLen;
        return 1;
    }
    const uint64_t capacity = m_bOwned ? RoundUp(dwNewLen) : 0;
    // A failed realloc leaves the old block valid, so m_pMemory changes only after success. A null
    // m_pMemory makes this a plain malloc. A caller's block gets capacity 0 here and fails without
    // a trace.
    void* grown = capacity ? std::realloc(m_pMemory, capacity) : nullptr;
    if (!grown)
    {
        if (m_bOwned)
            _qfxLevelTraceA(5, "VMemFile::SetLength(%Iu) failed!\r\n", static_cast<size_t>(dwNewLen));
        return 0;
    }
    m_pMemory = static_cast<unsigned char*>(grown);
    m_nCapacity = static_cast<uint32_t>(capacity);
    m_nLength = dwNewLen;
    return 1;
}

uint32_t VMemFile::GetLength()
{
    return m_nLength;
}

uint32_t VMemFile::GetBufferPtr(BufferCommand, uint32_t, void** ppBufStart, void** ppBufMax)
{
    if (ppBufStart)
        *ppBufStart = nullptr;
    if (ppBufMax)
        *ppBufMax = nullptr;
    return 0;
}

int VMemFile::LockRange(uint32_t, uint32_t)
{
    return 1;
}

int VMemFile::UnlockRange(uint32_t, uint32_t)
{
    return 1;
}
