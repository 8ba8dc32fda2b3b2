#pragma once
// Streams: VFile_Base, the interface the core formats read and write
// through, and VFile over an operating-system file.
//
// Positions and lengths are 32-bit, as the stream interface has always had
// them. Paths may use '\\' or '/'; a name that does not exist is looked up
// case-insensitively in its folder before it counts as missing.
#include <cstdint>

#include "orvanecore_api.h"
#include "qfxstring.h"
#include "qfxtime.h"

// The empty stream-operator base of the stream classes.
template <class T> class QFX_IO
{
};

class ORVANECORE_API VFile_Base : public QFX_IO<VFile_Base>
{
public:
    enum SeekPosition : uint32_t
    {
        begin = 0,
        current = 1,
        end = 2,
    };
    enum BufferCommand : uint32_t
    {
        bufferRead = 0,
        bufferWrite = 1,
        bufferCommit = 2,
        bufferCheck = 3,
    };

    virtual ~VFile_Base();
    virtual int Open(const char* pszFileName, uint32_t nOpenFlags) = 0;
    virtual int Flush() = 0;
    virtual void Close() = 0;
    virtual void Abort() = 0;
    virtual uint32_t Read(void* lpBuf, uint32_t nCount) = 0;
    virtual uint32_t Write(const void* lpBuf, uint32_t nCount) = 0;
    virtual VFile_Base* Duplicate() = 0;
    virtual uint32_t GetPosition() = 0;
    virtual uint32_t Seek(int32_t lOff, SeekPosition nFrom) = 0;
    virtual int SetLength(uint32_t dwNewLen) = 0;
    virtual uint32_t GetLength() = 0;
    // Direct buffer access is not offered: both streams return 0.
    virtual uint32_t GetBufferPtr(BufferCommand nCommand, uint32_t nCount, void** ppBufStart,
                                  void** ppBufMax) = 0;
};

struct VFileStatus
{
    VTime m_ctime; // creation (Linux keeps none where the file system has no birth time: modification)
    VTime m_mtime;
    VTime m_atime;
    uint32_t m_size;
    uint8_t m_attribute;
    char m_szFullName[260];
};

// Attribute bits of VFileStatus::m_attribute.
enum : uint8_t
{
    QFX_FILE_ATTRIBUTE_READONLY = 0x01,
    QFX_FILE_ATTRIBUTE_HIDDEN = 0x02,
    QFX_FILE_ATTRIBUTE_SYSTEM = 0x04,
    QFX_FILE_ATTRIBUTE_DIRECTORY = 0x10,
    QFX_FILE_ATTRIBUTE_ARCHIVE = 0x20,
};

class ORVANECORE_API VFile : public VFile_Base
{
public:
    enum OpenFlags : uint32_t
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeNoAccess = 0x0003,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    static constexpr int hFileNull = -1;

    VFile();
    // Adopts an open descriptor; it is not closed on destruction.
    explicit VFile(int hFile);
    VFile(const char* pszFileName, uint32_t nOpenFlags);
    ~VFile() override;
    VFile(const VFile&) = delete;
    VFile& operator=(const VFile&) = delete;

    // Closes a descriptor this object owns (an adopted one is left open),
    // then opens the file. 1 on success, 0 on failure (the path is kept).
    int Open(const char* pszFileName, uint32_t nOpenFlags) override;
    int Flush() override;
    void Close() override;
    void Abort() override;
    uint32_t Read(void* lpBuf, uint32_t nCount) override;
    uint32_t Write(const void* lpBuf, uint32_t nCount) override;
    VFile_Base* Duplicate() override;
    uint32_t GetPosition() override;
    // The new position from the start, 0xFFFFFFFF on failure.
    uint32_t Seek(int32_t lOff, SeekPosition nFrom) override;
    int SetLength(uint32_t dwNewLen) override;
    uint32_t GetLength() override;
    uint32_t GetBufferPtr(BufferCommand nCommand, uint32_t nCount, void** ppBufStart,
                          void** ppBufMax) override;

    virtual qfx_singlebyte::XString GetFileName();
    virtual qfx_singlebyte::XString GetFiletitle();
    virtual qfx_singlebyte::XString GetFilePath();
    virtual void SetFilePath(const char* pszNewName);
    // Exclusive byte-range lock of this descriptor, not waiting; 1 or 0.
    virtual int LockRange(uint32_t dwPos, uint32_t dwCount);
    virtual int UnlockRange(uint32_t dwPos, uint32_t dwCount);

    int GetStatus(VFileStatus& rStatus);
    static int GetStatus(const char* pszFileName, VFileStatus& rStatus);
    static int SetStatus(const char* pszFileName, const VFileStatus& status);
    // Nonzero on success, 0 on failure (errno tells why). Rename never
    // replaces an existing file.
    static int Rename(const char* pszOldName, const char* pszNewName);
    static int Remove(const char* pszFileName);

    int GetHandle() const { return m_hFile; }

protected:
    int m_hFile;
    int m_bCloseOnDelete;
    qfx_singlebyte::XString m_strFileName;
};

// The name a path has on disk (see qfxdiskname.h): UTF-8, separators '/',
// each component that does not exist as written replaced by the entry of its
// folder that matches it case-insensitively (ASCII letters; GBK characters
// exact). Components that match nothing keep their UTF-8 form. Empty when the
// name is not valid GBK.
ORVANECORE_API qfx_singlebyte::XString _qfxDiskPath(const char* pszPath);
