#pragma once
// SX_OggReader: the buffer reader for Ogg Vorbis data, decoding to 16-bit
// signed little-endian PCM, from memory or from a file.
#include <cstdint>
#include <cstdio>

#include "sxiodef.h"

inline constexpr uint64_t IID_SX_OggReader = qfxMakeId(0x3BBA2B1C, 0x48508454);

class ORVANESOUND_API SX_OggReader : public AuxIUnknown<SX_OggReader, SX_BufferReader>
{
public:
    SX_OggReader();
    ~SX_OggReader() override;

    // Answers IID_SX_OggReader, then as SX_BufferReader.
    int QueryInterface(uint64_t iid, void** out) override;

    using SX_BufferReader::Open;
    HRESULT Open(const void* data, uint32_t size) override;
    // Decodes a file from disk; the file stays open until Close.
    HRESULT OpenDirect(const char* path);

    WAVEFORMATEX* GetFormat() override { return &m_wfx; }
    uint32_t GetSize() override { return m_dwSize; }
    HRESULT ResetFile() override;
    // Whole frames: the offset is divided by the block align, truncating
    // toward zero.
    HRESULT Seek(int32_t offset, int origin) override;
    // Decodes until size bytes are delivered or the stream ends.
    HRESULT Read(void* dst, uint32_t size, uint32_t* read) override;
    HRESULT Close() override;

private:
    struct Decoder;
    HRESULT FillFormat();
    static size_t MemRead(void* ptr, size_t size, size_t count, void* source);
    static int MemSeek(void* source, int64_t offset, int origin);
    static int MemClose(void* source);
    static long MemTell(void* source);

    Decoder* m_decoder; // the vorbisfile state, zeroed when closed
    FILE* m_file = nullptr;
    bool m_fileHeld = false; // the decoder closes m_file
    alignas(4) WAVEFORMATEX m_wfx{};
    uint32_t m_dwSize = 0;
    const uint8_t* m_start = nullptr;
    size_t m_pos = 0;
    size_t m_size = 0;
};
