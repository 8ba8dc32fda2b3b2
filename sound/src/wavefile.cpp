// RIFF WAVE reading and writing over the RIFF chunk walker, and reading of
// raw PCM blocks.
#include "sxwavefile.h"

#include <algorithm>
#include <cstring>

#include "qfxmemmanage.h"

namespace
{
// Reads and writes wave files through a chunk walker, and serves raw sample blocks straight from
// memory. Opening goes through BeginOpen, which ends the previous state; ReadMMIO then takes the
// format and ResetFile finds the samples, while a writer runs WriteMMIO and lets ResetFile begin
// the data chunk. Two flags, m_bFromMemory and m_bIsReading, steer Read, Seek, Write and Close,
// and also tell who owns the format. While reading a file, m_ck.cksize is the count of sample
// bytes left, and m_dwSize keeps the full length. A writer's sizes are right once Close has run.
const FOURCC kWave = RiffFourCC('W', 'A', 'V', 'E');
const FOURCC kFmt = RiffFourCC('f', 'm', 't', ' ');
const FOURCC kFact = RiffFourCC('f', 'a', 'c', 't');
const FOURCC kData = RiffFourCC('d', 'a', 't', 'a');

// The 16 bytes every "fmt " chunk starts with, little-endian field by field.
void UnpackFormat(const uint8_t* b, WAVEFORMATEX& f)
{
    f.wFormatTag = uint16_t(b[0] | (b[1] << 8));
    f.nChannels = uint16_t(b[2] | (b[3] << 8));
    // Each byte is widened before its shift, because the top byte moved up by 24 bits would not
    // fit a signed int. Bytes 44 AC 00 00 (hex) give 0x0000AC44, which is 44100.
    f.nSamplesPerSec =
        uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    f.nAvgBytesPerSec =
        uint32_t(b[8]) | (uint32_t(b[9]) << 8) | (uint32_t(b[10]) << 16) | (uint32_t(b[11]) << 24);
    f.nBlockAlign = uint16_t(b[12] | (b[13] << 8));
    f.wBitsPerSample = uint16_t(b[14] | (b[15] << 8));
    // The 16 bytes hold no extra size, so it starts at 0; ReadMMIO sets it afterwards for formats
    // other than PCM.
    f.cbSize = 0;
}

// The format's header (16 bytes, or 18 with cbSize) as little-endian bytes.
void PackFormat(const WAVEFORMATEX& f, uint8_t* b, bool withExtraSize)
{
    auto put16 = [&b](size_t at, uint16_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&b](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    put16(0, f.wFormatTag);
    put16(2, f.nChannels);
    put32(4, f.nSamplesPerSec);
    put32(8, f.nAvgBytesPerSec);
    put16(12, f.nBlockAlign);
    put16(14, f.wBitsPerSample);
    if (withExtraSize)
        put16(16, f.cbSize);
}

// Header and extra bytes share one block, the extra bytes starting right at sizeof(WAVEFORMATEX).
// The result can be null, and the block goes back through DeleteFormat.
WAVEFORMATEX* AllocFormat(uint32_t extra)
{
    void* p = _qfxMemoryNew(sizeof(WAVEFORMATEX) + extra, __FILE__, __LINE__, __func__);
    return static_cast<WAVEFORMATEX*>(p);
}

void DeleteFormat(WAVEFORMATEX* f)
{
    _qfxMemoryDelete(f, __FILE__, __LINE__, __func__);
}
} // namespace

SX_WaveFile::SX_WaveFile() = default;

SX_WaveFile::~SX_WaveFile()
{
    // Close comes first because for a writer it still has to fix the sizes in the file. Its result
    // is lost here, so an owner who wants to know whether writing succeeded calls Close itself.
    Close();
    FreeFormat();
}

int SX_WaveFile::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_SX_WaveFile)
    {
        AddRef();
        *out = this;
        return 1;
    }
    return SX_BufferReader::QueryInterface(iid, out);
}

// A format given to OpenFromMemory belongs to the caller and is merely forgotten; one made by
// ReadMMIO is freed. The choice rests on m_bFromMemory, so this must run before that flag changes.
void SX_WaveFile::FreeFormat()
{
    if (m_pwfx && !m_bFromMemory)
        DeleteFormat(m_pwfx);
    m_pwfx = nullptr;
}

// Sizes that run past the end of the file are cut to the bytes present:
// streaming writers leave them unknown and files get cut, and the samples
// that are there still play.
HRESULT SX_WaveFile::ReadMMIO()
{
    m_pwfx = nullptr;
    m_ckRiff = RIFFCHUNK{};
    if (!m_riff.Descend(m_ckRiff, nullptr, RIFF_CLAMPSIZE) || m_ckRiff.ckid != FOURCC_RIFF ||
        m_ckRiff.fccType != kWave)
        return E_FAIL;

    RIFFCHUNK fmt{};
    fmt.ckid = kFmt;
    // Fewer than 16 bytes cannot fill the fixed fields that UnpackFormat reads, also when clamping
    // has cut the chunk.
    if (!m_riff.Descend(fmt, &m_ckRiff, RIFF_FINDCHUNK | RIFF_CLAMPSIZE) || fmt.cksize < 16)
        return E_FAIL;
    uint8_t head[16];
    if (m_riff.Read(head, 16) != 16)
        return E_FAIL;
    WAVEFORMATEX base{};
    UnpackFormat(head, base);
    // Readers' users divide by these: a format without them is no format.
    if (base.nChannels == 0 || base.nBlockAlign == 0 || base.nSamplesPerSec == 0)
        return E_FAIL;

    WAVEFORMATEX* f = nullptr;
    if (base.wFormatTag == WAVE_FORMAT_PCM)
    {
        // For PCM, anything after the 16 bytes is ignored: an 18-byte chunk is accepted, cbSize
        // stays 0, and the Ascend below leaves the chunk.
        f = AllocFormat(0);
        if (!f)
            return E_FAIL;
        *f = base;
    }
    else
    {
        uint8_t count[2];
        if (fmt.cksize < 18 || m_riff.Read(count, 2) != 2)
            return E_FAIL;
        // The count is checked against the chunk before it sizes the allocation. With a chunk of
        // 50 bytes a count of 32 just fits, as 18 + 32 = 50, while 33 is refused.
        uint16_t extra = uint16_t(count[0] | (count[1] << 8));
        // The extra bytes must lie inside the chunk.
        if (uint32_t(18) + extra > fmt.cksize)
            return E_FAIL;
        f = AllocFormat(extra);
        if (!f)
            return E_FAIL;
        *f = base;
        f->cbSize = extra;
        if (m_riff.Read(reinterpret_cast<uint8_t*>(f) + sizeof(WAVEFORMATEX), extra) != extra)
        {
            // The block is still held by the local pointer alone, so each failure from here on has
            // to free it.
            DeleteFormat(f);
            return E_FAIL;
        }
    }
    if (!m_riff.Ascend(fmt))
    {
        DeleteFormat(f);
        return E_FAIL;
    }
    // The member takes ownership as the last step, so after a failure m_pwfx is null and never
    // half filled.
    m_pwfx = f;
    return S_OK;
}

// A null path is refused before BeginOpen, which leaves whatever was open untouched. Any later
// failure has already closed the old state.
HRESULT SX_WaveFile::OpenDirect(const char* path)
{
    if (!path)
        return E_INVALIDARG;
    BeginOpen(true, false);
    if (!m_riff.OpenRead(path))
        return E_FAIL;
    return StartReading();
}

HRESULT SX_WaveFile::Open(const void* data, uint32_t size)
{
    if (!data || size == 0)
        return E_INVALIDARG;
    // The bytes may belong to the resource held: keep it alive while the
    // old state is closed (the caller takes the resource again on success).
    REF<VRes2Memory> keep = m_res;
    // The second flag is false although the bytes are in memory: they are a whole RIFF image, read
    // through m_riff like a file, and the format is an allocated copy. Raw samples go through
    // OpenFromMemory instead.
    BeginOpen(true, false);
    if (!m_riff.OpenMemory(data, size))
        return E_FAIL;
    return StartReading();
}

// Close and FreeFormat choose their path by the flags of the state being left, so the new flags
// are stored last. Set earlier, they would make a writer close as a reader, with its sizes never
// fixed.
void SX_WaveFile::BeginOpen(bool reading, bool fromMemory)
{
    Close();
    FreeFormat();
    m_bIsReading = reading;
    m_bFromMemory = fromMemory;
}

HRESULT SX_WaveFile::StartReading()
{
    HRESULT hr = ReadMMIO();
    if (FAILED(hr))
    {
        m_riff.Close();
        return hr;
    }
    hr = ResetFile();
    if (FAILED(hr))
        return hr;
    // The full length is noted before any Read lowers m_ck.cksize; Seek later derives the end of
    // the chunk from it.
    m_dwSize = m_ck.cksize;
    return S_OK;
}

// Neither the block nor the format is copied, so both must outlive their use here. A null block
// counts as size 0, and Read then answers CO_E_NOTINITIALIZED.
HRESULT SX_WaveFile::OpenFromMemory(const void* data, uint32_t size, WAVEFORMATEX* format)
{
    BeginOpen(true, true);
    m_pwfx = format;
    m_pbData = m_pbDataCur = static_cast<const uint8_t*>(data);
    m_ulDataSize = data ? size : 0;
    m_dwSize = m_ulDataSize;
    return S_OK;
}

// The format is packed into the file and not kept, so m_pwfx stays null while writing.
HRESULT SX_WaveFile::OpenForWrite(const char* path, const WAVEFORMATEX* format)
{
    if (!path || !format)
        return E_INVALIDARG;
    BeginOpen(false, false);
    m_dwSize = 0;
    if (!m_riff.Create(path))
        return E_FAIL;
    HRESULT hr = WriteMMIO(format);
    if (FAILED(hr))
    {
        m_riff.Close();
        return hr;
    }
    return ResetFile();
}

// Lays down RIFF, "fmt " and "fact" in that order. RIFF is left open on purpose: the data chunk
// goes inside it, and Close ascends from both.
HRESULT SX_WaveFile::WriteMMIO(const WAVEFORMATEX* format)
{
    m_ckRiff = RIFFCHUNK{};
    m_ckRiff.fccType = kWave;
    if (!m_riff.CreateChunk(m_ckRiff, RIFF_CREATERIFF))
        return E_FAIL;

    RIFFCHUNK fmt{};
    fmt.ckid = kFmt;
    fmt.cksize = 16;
    if (!m_riff.CreateChunk(fmt, 0))
        return E_FAIL;
    uint8_t head[18];
    if (format->wFormatTag == WAVE_FORMAT_PCM)
    {
        PackFormat(*format, head, false);
        if (m_riff.Write(head, 16) != 16)
            return E_FAIL;
    }
    else
    {
        PackFormat(*format, head, true);
        // The extra bytes are taken from directly behind the caller's structure, so a format that
        // is not PCM must have cbSize readable bytes there.
        const uint8_t* extra = reinterpret_cast<const uint8_t*>(format) + sizeof(WAVEFORMATEX);
        if (m_riff.Write(head, 18) != 18 || m_riff.Write(extra, format->cbSize) != format->cbSize)
            return E_FAIL;
    }
    if (!m_riff.Ascend(fmt))
        return E_FAIL;

    RIFFCHUNK fact{};
    fact.ckid = kFact;
    // Close overwrites this mark with 0 once the sizes are fixed, so a file whose writer never got
    // that far can still be told by its 0xFFFFFFFF.
    const uint8_t unknown[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (!m_riff.CreateChunk(fact, 0) || m_riff.Write(unknown, 4) != 4 || !m_riff.Ascend(fact))
        return E_FAIL;
    return S_OK;
}

HRESULT SX_WaveFile::ResetFile()
{
    if (m_bFromMemory)
    {
        m_pbDataCur = m_pbData;
        return S_OK;
    }
    if (!m_riff.IsOpen())
        return CO_E_NOTINITIALIZED;
    if (m_bIsReading)
    {
        // The RIFF chunk's data begins with its four-byte form type, and the search for chunks has
        // to start behind it: with RIFF at offset 0, the data offset is 8 and the seek goes to 12.
        if (!m_riff.Seek(m_ckRiff.dwDataOffset + 4))
            return E_FAIL;
        m_ck = RIFFCHUNK{};
        m_ck.ckid = kData;
        // Finding the chunk anew also sets m_ck.cksize back to the full count, which undoes what
        // earlier reads took off.
        return m_riff.Descend(m_ck, &m_ckRiff, RIFF_FINDCHUNK | RIFF_CLAMPSIZE) ? S_OK : E_FAIL;
    }
    m_ck = RIFFCHUNK{};
    m_ck.ckid = kData;
    return m_riff.CreateChunk(m_ck, 0) ? S_OK : E_FAIL;
}

HRESULT SX_WaveFile::Read(void* dst, uint32_t size, uint32_t* read)
{
    if (m_bFromMemory)
    {
        if (!m_pbDataCur)
            return CO_E_NOTINITIALIZED;
        if (read)
            *read = 0;
        // A request past the end is shortened and still succeeds: in a block of 10 bytes with the
        // cursor at 8, asking for 4 copies 2. At the end nothing is copied, and dst may then be
        // null.
        uint32_t left = uint32_t(m_pbData + m_ulDataSize - m_pbDataCur);
        uint32_t n = std::min(size, left);
        if (n && !dst)
            return E_INVALIDARG;
        if (n)
            std::memcpy(dst, m_pbDataCur, n);
        m_pbDataCur += n;
        if (read)
            *read = n;
        return S_OK;
    }
    if (!m_riff.IsOpen())
        return CO_E_NOTINITIALIZED;
    if (!dst || !read)
        return E_INVALIDARG;
    *read = 0;
    // With 100 bytes left, requests of 64 come out as 64, then 36, then 0, so chunks that follow
    // the samples are never handed out as sound.
    uint32_t n = std::min(size, m_ck.cksize);
    m_ck.cksize -= n;
    if (m_riff.Read(dst, n) != n)
        return E_FAIL;
    *read = n;
    return S_OK;
}

HRESULT SX_WaveFile::Seek(int32_t offset, int origin)
{
    if (m_bFromMemory)
    {
        // In offsets from the start, so that nothing points outside the block.
        int64_t at = m_pbDataCur ? int64_t(m_pbDataCur - m_pbData) : 0;
        if (origin == SX_SEEK_BEGIN)
            at = offset;
        else if (origin == SX_SEEK_CURRENT)
            at += offset;
        else if (origin == SX_SEEK_END)
            at = int64_t(m_ulDataSize) - offset;
        // An end-relative offset counts backwards: in a block of 100 bytes, 10 from the end is 90.
        // An offset of -5 from the start is held at 0.
        at = std::clamp<int64_t>(at, 0, m_ulDataSize);
        if (m_pbData)
            m_pbDataCur = m_pbData + at;
        return S_OK;
    }
    if (!m_riff.IsOpen())
        return CO_E_NOTINITIALIZED;
    if (!m_bIsReading)
        return E_NOTIMPL;
    // "data" spans [begin, end): every position is clamped into it, and the
    // count of bytes left follows the position, so reading never runs past
    // the chunk. From the end means from the chunk's end.
    const int64_t begin = m_ck.dwDataOffset;
    // With samples at 44 and a length of 1000, the end is 1044. Seeking 100 from the end goes to
    // 944 with 100 bytes left; 2000 from the start is held at 1044 with none left. The 64-bit sums
    // cannot overflow on the way.
    const int64_t end = begin + m_dwSize;
    int64_t at;
    if (origin == SX_SEEK_BEGIN)
        at = begin + offset;
    else if (origin == SX_SEEK_CURRENT)
        at = int64_t(m_riff.Tell()) + offset;
    else if (origin == SX_SEEK_END)
        at = end - offset;
    else
        return S_OK;
    at = std::clamp(at, begin, end);
    if (!m_riff.Seek(uint32_t(at)))
        return E_FAIL;
    m_ck.cksize = uint32_t(end - at);
    return S_OK;
}

HRESULT SX_WaveFile::Write(uint32_t size, const void* src, uint32_t* written)
{
    if (m_bFromMemory)
        return E_NOTIMPL;
    if (!m_riff.IsOpen())
        return CO_E_NOTINITIALIZED;
    if (!written || !src)
        return E_INVALIDARG;
    *written = 0;
    if (m_bIsReading || !m_riff.IsWritable())
        return E_NOTIMPL;
    // A short write fails, yet the caller still learns how many bytes went out.
    uint32_t n = m_riff.Write(src, size);
    *written = n;
    return n == size ? S_OK : E_FAIL;
}

// For a block in memory or a reader this just lets go and succeeds, even when repeated. A writer
// has the real work: its sizes are fixed, then the file is walked again from the start to reach
// "fact".
HRESULT SX_WaveFile::Close()
{
    SX_BufferReader::Close();
    if (m_bFromMemory)
    {
        m_pbData = m_pbDataCur = nullptr;
        m_ulDataSize = 0;
        return S_OK;
    }
    if (m_bIsReading)
    {
        m_riff.Close();
        return S_OK;
    }
    if (!m_riff.IsOpen())
        return CO_E_NOTINITIALIZED;
    // Fix the sizes of "data" and "RIFF", then mark "fact" with 0.
    bool ok = m_riff.Ascend(m_ck) && m_riff.Ascend(m_ckRiff);
    RIFFCHUNK riff{};
    riff.fccType = kWave;
    ok = ok && m_riff.Seek(0) && m_riff.Descend(riff, nullptr, RIFF_FINDRIFF);
    if (ok)
    {
        RIFFCHUNK fact{};
        fact.ckid = kFact;
        if (m_riff.Descend(fact, &riff, RIFF_FINDCHUNK))
        {
            const uint8_t zero[4] = {0, 0, 0, 0};
            ok = m_riff.Write(zero, 4) == 4 && m_riff.Ascend(fact);
        }
        ok = ok && m_riff.Ascend(riff);
    }
    // The file is closed first in this expression, so that an earlier failure cannot skip it.
    ok = m_riff.Close() && ok;
    // Whatever happened, the writer is closed; a later Close has nothing to do.
    m_bIsReading = true;
    return ok ? S_OK : E_FAIL;
}
