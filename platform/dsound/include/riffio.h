#pragma once
// RIFF chunk reading and writing over a file or a block of memory: the
// chunk walk (descend, find, ascend, create) that wave files need, in place
// of the platform's multimedia file functions.
//
// Data read from outside is not trusted: a chunk whose header or data would
// reach past its parent (or past the end of the data for a top-level chunk)
// is refused, and reads never go past the end of the data.
#include <cstdint>
#include <cstdio>

#include "platformdsound_api.h"

using FOURCC = uint32_t;

constexpr FOURCC RiffFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

inline constexpr FOURCC FOURCC_RIFF = RiffFourCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = RiffFourCC('L', 'I', 'S', 'T');

// One chunk: as MMCKINFO. dwDataOffset is the file offset of the chunk's
// data (for "RIFF" and "LIST" that is where the form type lies).
struct RIFFCHUNK
{
    FOURCC ckid;
    uint32_t cksize;
    FOURCC fccType;
    uint32_t dwDataOffset;
    uint32_t dwFlags;
};

// Descend flags.
#define RIFF_FINDCHUNK 0x0010 // the next chunk with ck.ckid
#define RIFF_FINDRIFF 0x0020  // the next "RIFF" chunk with form type ck.fccType
#define RIFF_FINDLIST 0x0040  // the next "LIST" chunk with list type ck.fccType
// A chunk that runs past the end of its parent or of the data is found with
// its size cut to the bytes present (files of streaming writers, cut files).
#define RIFF_CLAMPSIZE 0x0100
// CreateChunk flags.
#define RIFF_CREATERIFF 0x0020
#define RIFF_CREATELIST 0x0040
// Set in dwFlags of a chunk being written: Ascend fixes its size.
#define RIFF_DIRTY 0x10000000

class PLATFORMDSOUND_API RiffFile
{
public:
    RiffFile() = default;
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // Each closes what was open first. False on failure, leaving it closed.
    bool OpenRead(const char* path);
    // The bytes must stay valid while the file is open; they are not copied.
    bool OpenMemory(const void* data, uint32_t size);
    // Creates (or empties) a file for writing and reading back.
    bool Create(const char* path);
    // False when buffered writes could not be flushed.
    bool Close();
    bool IsOpen() const { return m_file != nullptr || m_mem != nullptr; }
    bool IsWritable() const { return m_writable; }

    // Reads the chunk header at the current position (with a FIND flag: the
    // first matching chunk from there on) inside parent, or at the top level
    // without one. Leaves the position at the chunk's data, past the form
    // type for "RIFF" and "LIST". False when no such chunk lies wholly
    // inside (with RIFF_CLAMPSIZE: starts inside), or the data ends early;
    // the position is then unspecified.
    bool Descend(RIFFCHUNK& ck, const RIFFCHUNK* parent, uint32_t flags);
    // Moves past the chunk's data and pad byte. A chunk made by CreateChunk
    // gets its size fixed to the bytes written and a pad byte when odd.
    bool Ascend(RIFFCHUNK& ck);
    // Writes a chunk header at the current position with ck.cksize (and the
    // form type for RIFF_CREATERIFF / RIFF_CREATELIST); marks ck dirty.
    bool CreateChunk(RIFFCHUNK& ck, uint32_t flags);

    // The byte counts moved; short only at the end of the data or on an
    // I/O error.
    uint32_t Read(void* dst, uint32_t count);
    uint32_t Write(const void* src, uint32_t count);
    // Absolute positions; false outside [0, Size()] when reading. A writable
    // file may be positioned past its end.
    bool Seek(uint32_t position);
    uint32_t Tell() const { return m_pos; }
    uint32_t Size() const;

private:
    bool ReadU32(uint32_t& value);
    bool WriteU32(uint32_t value);

    FILE* m_file = nullptr;
    const uint8_t* m_mem = nullptr;
    uint32_t m_memSize = 0;
    uint32_t m_pos = 0;
    uint32_t m_fileSize = 0;
    bool m_writable = false;
    bool m_ioError = false;
};
