// RIFF chunk walking over a stdio stream or a memory block.
#include "riffio.h"

#include "windiskname.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace
{
// The walker keeps positions and sizes in uint32_t, so this is the largest file it handles. Sums
// that could pass it are formed in uint64_t and compared before being narrowed.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// RIFF chunks start at even offsets, so an odd-sized body is followed by one byte its size leaves
// out: size 5 gives 1, size 6 gives 0.
uint32_t PadOf(uint32_t size)
{
    return size & 1u;
}
} // namespace

RiffFile::~RiffFile()
{
    Close();
}

bool RiffFile::OpenRead(const char* path)
{
    Close();
    if (!path)
        return false;
    FILE* f = platform_win::DiskFOpen(path, "rb");
    if (!f)
        return false;
    // Opening a directory for reading can succeed on POSIX systems, so the file type is checked as
    // well. The size is tested before it is narrowed to 32 bits below.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxFileSize)
    {
        std::fclose(f);
        return false;
    }
    m_file = f;
    m_fileSize = uint32_t(st.st_size);
    m_pos = 0;
    m_writable = false;
    m_ioError = false;
    return true;
}

// The block is neither copied nor freed here, so the caller must keep it alive until Close or the
// next open.
bool RiffFile::OpenMemory(const void* data, uint32_t size)
{
    Close();
    if (!data)
        return false;
    m_mem = static_cast<const uint8_t*>(data);
    m_memSize = size;
    m_pos = 0;
    m_writable = false;
    m_ioError = false;
    return true;
}

bool RiffFile::Create(const char* path)
{
    Close();
    if (!path)
        return false;
    FILE* f = platform_win::DiskFOpen(path, "w+b");
    if (!f)
        return false;
    m_file = f;
    m_fileSize = 0;
    m_pos = 0;
    m_writable = true;
    m_ioError = false;
    return true;
}

// Returns false if a seek or write failed since opening, or if fclose could not flush the last
// data. A writer should therefore check this result. Closing when nothing is open returns true.
bool RiffFile::Close()
{
    bool ok = !m_ioError;
    if (m_file)
    {
        if (std::fclose(m_file) != 0)
            ok = false;
        m_file = nullptr;
    }
    m_mem = nullptr;
    m_memSize = 0;
    m_pos = 0;
    m_fileSize = 0;
    m_writable = false;
    m_ioError = false;
    return ok;
}

uint32_t RiffFile::Size() const
{
    return m_mem ? m_memSize : m_fileSize;
}

uint32_t RiffFile::Read(void* dst, uint32_t count)
{
    if (!IsOpen() || !dst || m_pos >= Size())
        return 0;
    uint32_t n = std::min(count, Size() - m_pos);
    if (m_mem)
    {
        std::memcpy(dst, m_mem + m_pos, n);
    }
    else
    {
        // The stream is positioned from m_pos on every call, because Seek moves m_pos alone. It
        // also gives stdio the repositioning it requires between reading and writing one stream.
        if (std::fseek(m_file, long(m_pos), SEEK_SET) != 0)
        {
            m_ioError = true;
            return 0;
        }
        n = uint32_t(std::fread(dst, 1, n, m_file));
    }
    m_pos += n;
    return n;
}

uint32_t RiffFile::Write(const void* src, uint32_t count)
{
    if (!m_file || !m_writable || !src)
        return 0;
    // The count is cut so that m_pos cannot wrap past 32 bits. The cut then shows as n < count
    // below and is remembered as an error for Close.
    uint32_t n = uint32_t(std::min<uint64_t>(count, kMaxFileSize - m_pos));
    if (std::fseek(m_file, long(m_pos), SEEK_SET) != 0)
    {
        m_ioError = true;
        return 0;
    }
    n = uint32_t(std::fwrite(src, 1, n, m_file));
    if (n < count)
        m_ioError = true;
    m_pos += n;
    m_fileSize = std::max(m_fileSize, m_pos);
    return n;
}

bool RiffFile::Seek(uint32_t position)
{
    if (!IsOpen())
        return false;
    // Only a file being written may be positioned past its end; m_fileSize grows at the next
    // Write, not here.
    if (!m_writable && position > Size())
        return false;
    m_pos = position;
    return true;
}

bool RiffFile::ReadU32(uint32_t& value)
{
    uint8_t b[4];
    if (Read(b, 4) != 4)
        return false;
    value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool RiffFile::WriteU32(uint32_t value)
{
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Write(b, 4) == 4;
}

// Searches forward from the current position, among siblings only, since unmatched containers are
// skipped whole. With no find flag the first chunk matches. On success the position is at the
// chunk's data, or just after the type for RIFF and LIST. On failure ck is unchanged, but the
// position may have moved.
bool RiffFile::Descend(RIFFCHUNK& ck, const RIFFCHUNK* parent, uint32_t flags)
{
    if (!IsOpen())
        return false;
    // The end of the region the chunk must lie in.
    uint64_t end = Size();
    if (parent)
        end = std::min<uint64_t>(end, uint64_t(parent->dwDataOffset) + parent->cksize);

    const FOURCC wantId = ck.ckid;
    const FOURCC wantType = ck.fccType;
    for (;;)
    {
        uint64_t start = m_pos;
        if (start + 8 > end)
            return false;
        RIFFCHUNK found{};
        if (!ReadU32(found.ckid) || !ReadU32(found.cksize))
            return false;
        found.dwDataOffset = m_pos;
        if (uint64_t(found.dwDataOffset) + found.cksize > end)
        {
            if (!(flags & RIFF_CLAMPSIZE))
                return false;
            // With the region ending at 100 and data starting at 60, a stated size of 80 becomes
            // 40.
            found.cksize = uint32_t(end - found.dwDataOffset);
        }
        const bool isContainer = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (isContainer)
        {
            if (found.cksize < 4 || !ReadU32(found.fccType))
                return false;
        }

        bool match = true;
        if (flags & RIFF_FINDCHUNK)
            match = found.ckid == wantId;
        else if (flags & RIFF_FINDRIFF)
            match = found.ckid == FOURCC_RIFF && found.fccType == wantType;
        else if (flags & RIFF_FINDLIST)
            match = found.ckid == FOURCC_LIST && found.fccType == wantType;
        if (match)
        {
            ck = found;
            return true;
        }
        // Skip the chunk and its pad byte; a pad missing at the very end of
        // the region ends the search like any other end.
        uint64_t next = uint64_t(found.dwDataOffset) + found.cksize + PadOf(found.cksize);
        if (next > end)
            return false;
        // The cast loses nothing, as next is at most end, which is at most Size().
        m_pos = uint32_t(next);
    }
}

// A chunk from CreateChunk is dirty and ends at the current position; one from Descend has no
// flags and ends where its size says.
bool RiffFile::Ascend(RIFFCHUNK& ck)
{
    if (!IsOpen())
        return false;
    if (ck.dwFlags & RIFF_DIRTY)
    {
        if (!m_writable || m_pos < ck.dwDataOffset)
            return false;
        uint32_t size = m_pos - ck.dwDataOffset;
        if (PadOf(size))
        {
            uint8_t zero = 0;
            if (Write(&zero, 1) != 1)
                return false;
        }
        uint32_t after = m_pos;
        if (size != ck.cksize)
        {
            // The size field is the four bytes before the data. For data at 20 and a position of
            // 25, size 5 is written at 16, and the position returns to 26, after the pad.
            if (!Seek(ck.dwDataOffset - 4) || !WriteU32(size))
                return false;
            ck.cksize = size;
        }
        ck.dwFlags &= ~RIFF_DIRTY;
        return Seek(after);
    }
    uint64_t next = uint64_t(ck.dwDataOffset) + ck.cksize;
    // The pad byte may be missing at the end of the data.
    next = std::min<uint64_t>(next + PadOf(ck.cksize), std::max<uint64_t>(next, Size()));
    if (next > kMaxFileSize)
        return false;
    return Seek(uint32_t(next));
}

// Writes the header with the size ck holds now; Ascend corrects it if the data turns out
// different. The data offset is taken before the form type, so those four bytes count towards the
// size.
bool RiffFile::CreateChunk(RIFFCHUNK& ck, uint32_t flags)
{
    if (!m_file || !m_writable)
        return false;
    if (flags & RIFF_CREATERIFF)
        ck.ckid = FOURCC_RIFF;
    else if (flags & RIFF_CREATELIST)
        ck.ckid = FOURCC_LIST;
    if (!WriteU32(ck.ckid) || !WriteU32(ck.cksize))
        return false;
    ck.dwDataOffset = m_pos;
    if ((flags & (RIFF_CREATERIFF | RIFF_CREATELIST)) && !WriteU32(ck.fccType))
        return false;
    ck.dwFlags |= RIFF_DIRTY;
    return true;
}
