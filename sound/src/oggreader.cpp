// Ogg Vorbis decoding through vorbisfile, from memory with callbacks of our
// own or from a file through stdio.
#include "sxoggreader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "qfxdiskname.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

struct SX_OggReader::Decoder
{
    OggVorbis_File vf;
};

namespace
{
size_t FileRead(void* ptr, size_t size, size_t count, void* source)
{
    return std::fread(ptr, size, count, static_cast<FILE*>(source));
}

int FileSeek(void* source, ogg_int64_t offset, int origin)
{
    if (!source)
        return -1;
    return fseeko(static_cast<FILE*>(source), off_t(offset), origin);
}

int FileClose(void* source)
{
    return std::fclose(static_cast<FILE*>(source));
}

long FileTell(void* source)
{
    return long(ftello(static_cast<FILE*>(source)));
}
} // namespace

SX_OggReader::SX_OggReader() : m_decoder(new Decoder)
{
    std::memset(&m_decoder->vf, 0, sizeof(m_decoder->vf));
}

SX_OggReader::~SX_OggReader()
{
    Close();
    delete m_decoder;
}

int SX_OggReader::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_SX_OggReader)
    {
        AddRef();
        *out = this;
        return 1;
    }
    return SX_BufferReader::QueryInterface(iid, out);
}

size_t SX_OggReader::MemRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* self = static_cast<SX_OggReader*>(source);
    if (size == 0 || count == 0 || self->m_pos >= self->m_size)
        return 0;
    // Whole elements only (vorbisfile asks for bytes).
    size_t n = std::min(self->m_size - self->m_pos, size * std::min(count, SIZE_MAX / size)) / size * size;
    std::memcpy(ptr, self->m_start + self->m_pos, n);
    self->m_pos += n;
    return n / size;
}

int SX_OggReader::MemSeek(void* source, int64_t offset, int origin)
{
    auto* self = static_cast<SX_OggReader*>(source);
    int64_t base;
    switch (origin)
    {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = int64_t(self->m_pos);
        break;
    case SEEK_END:
        base = int64_t(self->m_size);
        break;
    default:
        return -1;
    }
    // A position outside the block is refused, never made.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 ||
        uint64_t(base + offset) > self->m_size)
        return -1;
    self->m_pos = size_t(base + offset);
    return int(std::min<size_t>(self->m_pos, INT_MAX));
}

int SX_OggReader::MemClose(void*)
{
    return 0;
}

long SX_OggReader::MemTell(void* source)
{
    return long(static_cast<SX_OggReader*>(source)->m_pos);
}

HRESULT SX_OggReader::Open(const void* data, uint32_t size)
{
    // The bytes may belong to the resource held: keep it alive while the old
    // state is closed.
    REF<VRes2Memory> keep = m_res;
    Close();
    if (!data || size == 0)
        return E_INVALIDARG;
    m_start = static_cast<const uint8_t*>(data);
    m_pos = 0;
    m_size = size;
    ov_callbacks callbacks{};
    callbacks.read_func = &SX_OggReader::MemRead;
    callbacks.seek_func = &SX_OggReader::MemSeek;
    callbacks.close_func = &SX_OggReader::MemClose;
    callbacks.tell_func = &SX_OggReader::MemTell;
    if (ov_open_callbacks(this, &m_decoder->vf, nullptr, 0, callbacks) != 0)
    {
        Close();
        return E_FAIL;
    }
    HRESULT hr = FillFormat();
    if (FAILED(hr))
        Close();
    return hr;
}

HRESULT SX_OggReader::OpenDirect(const char* path)
{
    Close();
    if (!path)
        return E_INVALIDARG;
    m_file = qfx::disk::FOpen(path, "rb");
    if (!m_file)
        return E_FAIL;
    ov_callbacks callbacks{};
    callbacks.read_func = &FileRead;
    callbacks.seek_func = &FileSeek;
    callbacks.close_func = &FileClose;
    callbacks.tell_func = &FileTell;
    // The stream stays ours until the decoder has taken it.
    if (ov_open_callbacks(m_file, &m_decoder->vf, nullptr, 0, callbacks) != 0)
        return E_FAIL;
    m_fileHeld = true;
    HRESULT hr = FillFormat();
    if (FAILED(hr))
        Close();
    return hr;
}

HRESULT SX_OggReader::FillFormat()
{
    vorbis_info* info = ov_info(&m_decoder->vf, -1);
    if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0 ||
        info->rate > UINT32_MAX / 510)
        return E_FAIL;
    ogg_int64_t total = ov_pcm_total(&m_decoder->vf, -1);
    if (total < 0)
        return E_FAIL;
    m_wfx = WAVEFORMATEX{};
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = uint16_t(info->channels);
    m_wfx.nSamplesPerSec = uint32_t(info->rate);
    m_wfx.wBitsPerSample = 16;
    m_wfx.nBlockAlign = uint16_t(2 * info->channels);
    m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
    m_wfx.cbSize = 0;
    // A stream too long to count in 32 bits reports the most whole frames
    // that fit, not a wrapped-around count.
    const uint64_t maxFrames = UINT32_MAX / m_wfx.nBlockAlign;
    m_dwSize = uint32_t(std::min<uint64_t>(uint64_t(total), maxFrames) * m_wfx.nBlockAlign);
    return S_OK;
}

HRESULT SX_OggReader::Read(void* dst, uint32_t size, uint32_t* read)
{
    if (!read || (!dst && size))
        return E_INVALIDARG;
    char* cursor = static_cast<char*>(dst);
    // Whole frames only: the decoder refuses a count below one frame, and
    // the frames it has decoded by then would be lost with the failure.
    const uint32_t block = m_wfx.nBlockAlign ? m_wfx.nBlockAlign : 1;
    const uint32_t whole = size - size % block;
    uint32_t wanted = whole;
    while (wanted > 0)
    {
        int stream = 0;
        long got = ov_read(&m_decoder->vf, cursor, int(std::min<uint32_t>(wanted, INT_MAX - INT_MAX % block)),
                           0, 2, 1, &stream);
        if (got < 0)
            return E_FAIL;
        if (got == 0)
            break;
        // A chained stream that changes format mid-way would be read as
        // the wrong samples.
        vorbis_info* info = ov_info(&m_decoder->vf, stream);
        if (!info || info->channels != m_wfx.nChannels || uint32_t(info->rate) != m_wfx.nSamplesPerSec)
            return E_FAIL;
        cursor += got;
        wanted -= uint32_t(got);
    }
    *read = whole - wanted;
    return S_OK;
}

HRESULT SX_OggReader::ResetFile()
{
    return ov_pcm_seek(&m_decoder->vf, 0) == 0 ? S_OK : E_FAIL;
}

HRESULT SX_OggReader::Seek(int32_t offset, int origin)
{
    if (m_wfx.nBlockAlign == 0)
        return E_FAIL;
    ogg_int64_t samples = offset / int32_t(m_wfx.nBlockAlign);
    if (origin == SX_SEEK_CURRENT)
        samples += ov_pcm_tell(&m_decoder->vf);
    else if (origin == SX_SEEK_END)
        samples = ov_pcm_total(&m_decoder->vf, -1) - samples;
    return ov_pcm_seek(&m_decoder->vf, samples) == 0 ? S_OK : E_FAIL;
}

HRESULT SX_OggReader::Close()
{
    // Closes the data source through its callback when the decoder holds it.
    ov_clear(&m_decoder->vf);
    if (m_file && !m_fileHeld)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileHeld = false;
    m_wfx = WAVEFORMATEX{};
    m_dwSize = 0;
    m_start = nullptr;
    m_pos = 0;
    m_size = 0;
    return SX_BufferReader::Close();
}
