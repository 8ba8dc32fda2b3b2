#pragma once
// VMemFile: a stream over a block of memory, either the caller's (fixed) or
// its own (grown in 4096-byte steps).
//
// Seek here returns the position before the move and counts a positive
// offset from the end backwards; VFile's Seek returns the new position. The
// two conventions are relied on by their callers.
#include <cstddef>
#include <cstdint>

#include "orvanecore_api.h"
#include "qfxfile.h"

class ORVANECORE_API VMemFile : public VFile_Base
{
public:
    VMemFile();
    ~VMemFile() override;
    VMemFile(const VMemFile&) = delete;
    VMemFile& operator=(const VMemFile&) = delete;

    // Works on the caller's block of size bytes, or with null takes an own
    // block of size rounded up to 4096 (length size, contents undefined).
    int Open(void* lpBlock, uint32_t nSize);
    int Open(std::nullptr_t, uint32_t nSize) { return Open(static_cast<void*>(nullptr), nSize); }
    // The stream interface's Open: on a memory file the "name" is the block
    // and the flags are its size, as Open (block, size).
    int Open(const char* pszFileName, uint32_t nOpenFlags) override;
    int Flush() override;
    void Close() override;
    void Abort() override;
    uint32_t Read(void* lpBuf, uint32_t nCount) override;
    // Grows an own block as needed. A caller's block is never written past
    // its capacity: what fits is written and the short count returned.
    uint32_t Write(const void* lpBuf, uint32_t nCount) override;
    VFile_Base* Duplicate() override;
    uint32_t GetPosition() override;
    // From the start: offset; from the current position: position + offset;
    // from the end: length - offset. Clamped to 0 .. length. Returns the
    // position before the move.
    uint32_t Seek(int32_t lOff, SeekPosition nFrom) override;
    // 1, or 0 when the length does not fit a caller's block or an own block
    // cannot grow (the length then stays).
    int SetLength(uint32_t dwNewLen) override;
    uint32_t GetLength() override;
    uint32_t GetBufferPtr(BufferCommand nCommand, uint32_t nCount, void** ppBufStart,
                          void** ppBufMax) override;
    virtual int LockRange(uint32_t dwPos, uint32_t dwCount);
    virtual int UnlockRange(uint32_t dwPos, uint32_t dwCount);

    // The block (null before Open), its capacity and whether it is owned.
    void* GetMemory() const { return m_pMemory; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    bool IsOwned() const { return m_bOwned != 0; }

protected:
    unsigned char* m_pMemory;
    uint32_t m_nLength;
    uint32_t m_nCapacity;
    uint32_t m_nPosition;
    int m_bOwned;
};
