#pragma once
// The buffer readers: the interface through which sounds pull PCM data,
// whatever the file format, with its ways of opening (a path, a resource in
// memory, an open file), and the whole-file resource. REF comes from the core.
#include <cstddef>
#include <cstdint>

#include "dsound.h"
#include "orvanesound_api.h"
#include "vobject.h"
#include "vref.h"
#include "vres2memory.h"

class VFile_Base;

// Origins of SX_BufferReader::Seek.
enum
{
    SX_SEEK_BEGIN = 0,
    SX_SEEK_CURRENT = 1,
    SX_SEEK_END = 2,
};

inline constexpr uint64_t IID_SX_BufferReader = qfxMakeId(0x44AF1A0C, 0x484F764E);

class ORVANESOUND_API SX_BufferReader : public VIUnknown
{
public:
    SX_BufferReader();
    ~SX_BufferReader() override;

    // Answers 0 and IID_SX_BufferReader with itself, adding a reference.
    int QueryInterface(uint64_t iid, void** out) override;

    // Parses data in place: the bytes must stay valid while the reader is
    // open. Opening again closes what was open first.
    virtual HRESULT Open(const void* data, uint32_t size) = 0;
    // Releases the resource held; every reader's Close ends here.
    virtual HRESULT Close();
    // The PCM format Read delivers.
    virtual WAVEFORMATEX* GetFormat() = 0;
    // PCM bytes in the data, in that format.
    virtual uint32_t GetSize() = 0;
    // The next Read starts at the first PCM byte.
    virtual HRESULT ResetFile() = 0;
    // A byte offset from SX_SEEK_BEGIN, SX_SEEK_CURRENT, or back from
    // SX_SEEK_END.
    virtual HRESULT Seek(int32_t offset, int origin) = 0;
    virtual HRESULT Read(void* dst, uint32_t size, uint32_t* read) = 0;

    // A file mapped into memory for shared reading. E_INVALIDARG for a null
    // path, E_FAIL when it cannot be opened, else the reader's result.
    HRESULT Open(const char* path);
    // A resource's memory; the resource is held while the reader is open.
    HRESULT Open(VRes2Memory* res);
    // The whole of an open file from its current position, read into memory.
    HRESULT Open(VFile_Base& file);

    // The resource whose memory the reader reads, or null.
    VRes2Memory* get_Res() const { return m_res; }

protected:
    REF<VRes2Memory> m_res;
};

// A whole file read into a buffer of its own.
class ORVANESOUND_API VWholeFileResPtr : public AuxIUnknown<VWholeFileResPtr, VRes2Memory>
{
public:
    // Reads GetLength bytes from the file's current position. A short read
    // keeps what was read; a failed allocation leaves the resource empty.
    explicit VWholeFileResPtr(VFile_Base& file);
    ~VWholeFileResPtr() override;

    const void* Ptr() override { return m_data; }
    int Free() override { return 1; }
    uint32_t Length() override { return m_length; }
    const char* Name() override { return ""; }
    const void* AsynPtr() override { return m_data; }

private:
    void* m_data = nullptr;
    uint32_t m_length = 0;
};
