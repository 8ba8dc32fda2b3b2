#pragma once
// SX_WaveFile: the buffer reader for RIFF WAVE data ("fmt ", "data"), which
// also reads a caller's raw PCM block and writes new wave files.
#include <cstdint>

#include "qfxsavefile.h"
#include "riffio.h"
#include "sxiodef.h"

inline constexpr uint64_t IID_SX_WaveFile = qfxMakeId(0x82381EE2, 0x48508447);

class ORVANESOUND_API SX_WaveFile : public AuxIUnknown<SX_WaveFile, SX_BufferReader>
{
public:
    SX_WaveFile();
    ~SX_WaveFile() override;

    // Answers IID_SX_WaveFile, then as SX_BufferReader.
    int QueryInterface(uint64_t iid, void** out) override;

    using SX_BufferReader::Open;
    // Reads a wave file from disk.
    HRESULT OpenDirect(const char* path);
    // Reads a whole wave file held in memory.
    HRESULT Open(const void* data, uint32_t size) override;
    // Reads a block of raw PCM in the given format. The format stays the
    // caller's and must outlive the reader's use of it.
    HRESULT OpenFromMemory(const void* data, uint32_t size, WAVEFORMATEX* format);
    // Creates a wave file: "RIFF"/"WAVE" with "fmt ", "fact" and "data";
    // Write appends samples and Close fixes the sizes. The samples go to a
    // temporary file beside path, which replaces the file only when Close
    // succeeds; until then, and after any failure, an old file at path stays
    // as it was (see qfxsavefile.h).
    HRESULT OpenForWrite(const char* path, const WAVEFORMATEX* format);

    // The format of the data: 18 bytes plus cbSize extra bytes.
    WAVEFORMATEX* GetFormat() override { return m_pwfx; }
    // The size of "data" found when the file was opened (or of the raw block).
    uint32_t GetSize() override { return m_dwSize; }
    HRESULT ResetFile() override;
    // Positions are clamped into "data", and reading goes on from there up
    // to the chunk's end. E_NOTIMPL while writing.
    HRESULT Seek(int32_t offset, int origin) override;
    HRESULT Read(void* dst, uint32_t size, uint32_t* read) override;
    HRESULT Write(uint32_t size, const void* src, uint32_t* written);
    HRESULT Close() override;

protected:
    // Finds "RIFF"/"WAVE" and reads "fmt " into a new format.
    HRESULT ReadMMIO();
    // Writes "RIFF"/"WAVE", "fmt " and "fact".
    HRESULT WriteMMIO(const WAVEFORMATEX* format);

private:
    // Frees the format unless it is the caller's (after OpenFromMemory).
    void FreeFormat();
    // Closes what was open and frees its format before the next open.
    void BeginOpen(bool reading, bool fromMemory);
    // Once the RIFF source is open: reads the header (closing the source
    // again when it is no wave) and stands at the start of the data.
    HRESULT StartReading();

    WAVEFORMATEX* m_pwfx = nullptr;
    RiffFile m_riff;
    // While writing: the temporary file that Close puts in place.
    qfx::VSaveFile m_save;
    // The chunk read or written; while reading its cksize counts the bytes
    // of "data" not yet read.
    RIFFCHUNK m_ck{};
    RIFFCHUNK m_ckRiff{};
    uint32_t m_dwSize = 0;
    bool m_bIsReading = true;
    bool m_bFromMemory = false;
    const uint8_t* m_pbData = nullptr;
    const uint8_t* m_pbDataCur = nullptr;
    uint32_t m_ulDataSize = 0;
};
