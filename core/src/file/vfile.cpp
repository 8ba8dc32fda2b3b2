// VFile over a POSIX file descriptor.
//
// Share modes become advisory whole-file locks (flock): share-exclusive (and
// every share value other than deny-write, deny-read and deny-none) takes
// the exclusive lock, the others a shared one, so an exclusive open and any
// other open of the same file by VFile exclude each other. Deny-read and
// deny-write cannot be told apart with two lock states, and programs that do
// not use the locks are not stopped.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxdiskname.h"
#include "qfxfile.h"
#include "qfxhelper.h"

namespace
{
constexpr uint32_t kSeekError = 0xFFFFFFFFu;

int AccessFlags(uint32_t nOpenFlags)
{
    switch (nOpenFlags & 3)
    {
    case VFile::modeWrite:
        return O_WRONLY;
    case VFile::modeReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

bool SharesWithOthers(uint32_t nOpenFlags)
{
    const uint32_t share = nOpenFlags & 0x70;
    return share == VFile::shareDenyWrite || share == VFile::shareDenyRead || share == VFile::shareDenyNone;
}

// Attribute byte of a file: read-only when nobody may write it, hidden for a
// dot name, directory. System and archive have no Linux counterpart.
uint8_t AttributesOf(const struct stat& st, const char* path)
{
    uint8_t attr = 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attr |= QFX_FILE_ATTRIBUTE_READONLY;
    if (S_ISDIR(st.st_mode))
        attr |= QFX_FILE_ATTRIBUTE_DIRECTORY;
    const qfx_singlebyte::XString name = _qfxFileGetName(path);
    if (name.GetLength() > 0 && name[0] == '.' && name != "." && name != "..")
        attr |= QFX_FILE_ATTRIBUTE_HIDDEN;
    return attr;
}

// Creation time where the file system records one, else modification.
struct timespec BirthTime(int fd, const struct stat& st)
{
    struct statx sx;
    const int rc = statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx);
    if (rc == 0 && (sx.stx_mask & STATX_BTIME))
        return timespec{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    return st.st_mtim;
}

void FillTimes(VFileStatus& s, int fd, const struct stat& st)
{
    // File times are UTC instants; VTime counts the same seconds.
    s.m_mtime = VTime(static_cast<int64_t>(st.st_mtim.tv_sec));
    s.m_atime = st.st_atim.tv_sec ? VTime(static_cast<int64_t>(st.st_atim.tv_sec)) : s.m_mtime;
    const struct timespec birth = BirthTime(fd, st);
    s.m_ctime = birth.tv_sec ? VTime(static_cast<int64_t>(birth.tv_sec)) : s.m_mtime;
}

bool SetAttributes(const char* name, const struct stat& st, uint8_t attr)
{
    mode_t mode = st.st_mode & 07777;
    if (attr & QFX_FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    return mode == (st.st_mode & 07777) || qfx::disk::Chmod(name, mode) == 0;
}
} // namespace

VFile_Base::~VFile_Base() = default;

VFile::VFile() : m_hFile(hFileNull), m_bCloseOnDelete(0) {}

VFile::VFile(int hFile) : m_hFile(hFile), m_bCloseOnDelete(0) {}

VFile::VFile(const char* pszFileName, uint32_t nOpenFlags) : m_hFile(hFileNull), m_bCloseOnDelete(0)
{
    Open(pszFileName, nOpenFlags);
}

VFile::~VFile()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        ::close(m_hFile);
}

int VFile::Open(const char* pszFileName, uint32_t nOpenFlags)
{
    // A descriptor this object opened would leak if it were simply forgotten.
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        ::close(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = 0;
    m_strFileName = pszFileName;
    if (!pszFileName || !*pszFileName)
    {
        errno = ENOENT;
        return 0;
    }

    const bool create = (nOpenFlags & modeCreate) != 0;
    const bool truncate = create && !(nOpenFlags & modeNoTruncate);
    const int cloexec = (nOpenFlags & modeNoInherit) ? O_CLOEXEC : 0;

    int fd;
    if ((nOpenFlags & 3) == modeNoAccess)
    {
        // No access: the file may be created and queried, never read or written.
        if (create)
        {
            const int made =
                qfx::disk::Open(pszFileName, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0) | O_CLOEXEC, 0666);
            if (made < 0)
                return 0;
            ::close(made);
        }
        fd = qfx::disk::Open(pszFileName, O_PATH | cloexec);
        if (fd < 0)
            return 0;
    }
    else
    {
        // Truncation waits until the share lock is held, so a refused open
        // never empties a file somebody else holds.
        fd = qfx::disk::Open(pszFileName, AccessFlags(nOpenFlags) | (create ? O_CREAT : 0) | cloexec, 0666);
        if (fd < 0)
            return 0;
        struct stat st;
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        {
            ::close(fd);
            errno = EISDIR;
            return 0;
        }
        const int lockOp = (SharesWithOthers(nOpenFlags) ? LOCK_SH : LOCK_EX) | LOCK_NB;
        if (flock(fd, lockOp) != 0 || (truncate && ftruncate(fd, 0) != 0))
        {
            const int err = errno;
            ::close(fd);
            errno = err == EWOULDBLOCK ? EACCES : err;
            return 0;
        }
    }
    m_hFile = fd;
    m_bCloseOnDelete = 1;
    return 1;
}

int VFile::Flush()
{
    if (m_hFile == hFileNull)
        return 0;
    // Pipes and terminals have nothing to flush.
    return (fsync(m_hFile) == 0 || errno == EINVAL) ? 1 : 0;
}

void VFile::Close()
{
    if (m_hFile != hFileNull)
        ::close(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = 0;
    m_strFileName.Empty();
}

void VFile::Abort()
{
    if (m_hFile != hFileNull)
        ::close(m_hFile);
    m_hFile = hFileNull;
    m_strFileName.Empty();
}

uint32_t VFile::Read(void* lpBuf, uint32_t nCount)
{
    if (nCount == 0 || m_hFile == hFileNull || !lpBuf)
        return 0;
    uint32_t done = 0;
    while (done < nCount)
    {
        const ssize_t n = ::read(m_hFile, static_cast<char*>(lpBuf) + done, nCount - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t VFile::Write(const void* lpBuf, uint32_t nCount)
{
    if (nCount == 0 || m_hFile == hFileNull || !lpBuf)
        return 0;
    uint32_t done = 0;
    while (done < nCount)
    {
        const ssize_t n = ::write(m_hFile, static_cast<const char*>(lpBuf) + done, nCount - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

VFile_Base* VFile::Duplicate()
{
    if (m_hFile == hFileNull)
        return nullptr;
    const int flags = fcntl(m_hFile, F_GETFD);
    const int fd = fcntl(m_hFile, (flags >= 0 && (flags & FD_CLOEXEC)) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    if (fd < 0)
        return nullptr;
    auto* copy = new (std::nothrow) VFile(fd);
    if (!copy)
    {
        ::close(fd);
        return nullptr;
    }
    copy->m_bCloseOnDelete = m_bCloseOnDelete;
    return copy;
}

uint32_t VFile::GetPosition()
{
    return Seek(0, current);
}

uint32_t VFile::Seek(int32_t lOff, SeekPosition nFrom)
{
    if (m_hFile == hFileNull)
        return kSeekError;
    const int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : -1;
    if (whence < 0)
        return kSeekError;
    const off_t pos = lseek(m_hFile, lOff, whence);
    return pos < 0 ? kSeekError : static_cast<uint32_t>(pos);
}

int VFile::SetLength(uint32_t dwNewLen)
{
    if (m_hFile == hFileNull)
        return 0;
    if (lseek(m_hFile, static_cast<off_t>(dwNewLen), SEEK_SET) < 0)
        return 0;
    return ftruncate(m_hFile, static_cast<off_t>(dwNewLen)) == 0 ? 1 : 0;
}

uint32_t VFile::GetLength()
{
    struct stat st;
    if (m_hFile == hFileNull || fstat(m_hFile, &st) != 0)
        return kSeekError;
    return static_cast<uint32_t>(st.st_size);
}

uint32_t VFile::GetBufferPtr(BufferCommand, uint32_t, void** ppBufStart, void** ppBufMax)
{
    if (ppBufStart)
        *ppBufStart = nullptr;
    if (ppBufMax)
        *ppBufMax = nullptr;
    return 0;
}

qfx_singlebyte::XString VFile::GetFileName()
{
    VFileStatus status;
    GetStatus(status);
    char name[1024];
    _qfxGetFileName(status.m_szFullName, name, sizeof name);
    return qfx_singlebyte::XString(name);
}

qfx_singlebyte::XString VFile::GetFiletitle()
{
    VFileStatus status;
    GetStatus(status);
    char title[1024];
    if (_qfxGetFileTitle(status.m_szFullName, title, sizeof title) != 0)
        return qfx_singlebyte::XString();
    return qfx_singlebyte::XString(title);
}

qfx_singlebyte::XString VFile::GetFilePath()
{
    VFileStatus status;
    GetStatus(status);
    return qfx_singlebyte::XString(status.m_szFullName);
}

void VFile::SetFilePath(const char* pszNewName)
{
    m_strFileName = pszNewName;
}

namespace
{
int RangeLock(int fd, short type, uint32_t dwPos, uint32_t dwCount)
{
    if (fd < 0)
        return 0;
    if (dwCount == 0)
        return 1; // an empty range (POSIX would read 0 as "to the end")
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(dwPos);
    fl.l_len = static_cast<off_t>(dwCount);
    if (type != F_UNLCK)
    {
        // A read-only descriptor can only hold a shared lock.
        const int acc = fcntl(fd, F_GETFL);
        if (acc >= 0 && (acc & O_ACCMODE) == O_RDONLY)
            fl.l_type = F_RDLCK;
    }
    return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 1 : 0;
}
} // namespace

int VFile::LockRange(uint32_t dwPos, uint32_t dwCount)
{
    return RangeLock(m_hFile, F_WRLCK, dwPos, dwCount);
}

int VFile::UnlockRange(uint32_t dwPos, uint32_t dwCount)
{
    return RangeLock(m_hFile, F_UNLCK, dwPos, dwCount);
}

int VFile::GetStatus(VFileStatus& rStatus)
{
    rStatus = VFileStatus{};
    std::strncpy(rStatus.m_szFullName, m_strFileName, sizeof rStatus.m_szFullName - 1);
    if (m_hFile == hFileNull)
        return 1;
    struct stat st;
    if (fstat(m_hFile, &st) != 0)
        return 0;
    rStatus.m_size = static_cast<uint32_t>(st.st_size);
    FillTimes(rStatus, m_hFile, st);
    if (m_strFileName.GetLength() > 0)
    {
        struct stat byName;
        if (qfx::disk::Stat(m_strFileName, &byName) == 0)
            rStatus.m_attribute = AttributesOf(byName, m_strFileName);
    }
    return 1;
}

int VFile::GetStatus(const char* pszFileName, VFileStatus& rStatus)
{
    rStatus = VFileStatus{};
    char full[1024];
    // A full path that does not fit the record is refused, not cut.
    if (!pszFileName || !_qfxFullPath(full, pszFileName) || std::strlen(full) >= sizeof rStatus.m_szFullName)
        return 0;
    std::strcpy(rStatus.m_szFullName, full);
    // Opened without access, so that the times come from the file found
    // and not from a second lookup of its name.
    const int fd = qfx::disk::Open(pszFileName, O_PATH | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
    {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    rStatus.m_attribute = AttributesOf(st, pszFileName) & 0x7F;
    rStatus.m_size = static_cast<uint32_t>(st.st_size);
    FillTimes(rStatus, fd, st);
    ::close(fd);
    return 1;
}

int VFile::SetStatus(const char* pszFileName, const VFileStatus& status)
{
    if (!pszFileName)
        return 0;
    struct stat st;
    if (qfx::disk::Stat(pszFileName, &st) != 0)
        return 0;
    const uint8_t current = AttributesOf(st, pszFileName);
    const bool differs = current != status.m_attribute;
    const bool readOnly = (current & QFX_FILE_ATTRIBUTE_READONLY) != 0;
    // A read-only file takes its new attributes first so its times can be set.
    if (differs && readOnly)
    {
        if (!SetAttributes(pszFileName, st, status.m_attribute))
            return 0;
        qfx::disk::Stat(pszFileName, &st);
    }
    if (status.m_mtime.GetTime() != 0)
    {
        // Linux cannot set a creation time; modification and access are set.
        struct timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[0].tv_sec = 0;
        if (status.m_atime.GetTime() != 0)
        {
            times[0].tv_sec = static_cast<time_t>(status.m_atime.GetTime());
            times[0].tv_nsec = 0;
        }
        times[1].tv_sec = static_cast<time_t>(status.m_mtime.GetTime());
        times[1].tv_nsec = 0;
        if (qfx::disk::SetTimes(pszFileName, times) != 0)
            return 0;
    }
    if (differs && !readOnly && !SetAttributes(pszFileName, st, status.m_attribute))
        return 0;
    return 1;
}

int VFile::Rename(const char* pszOldName, const char* pszNewName)
{
    if (!pszOldName || !pszNewName)
        return 0;
    return qfx::disk::Rename(pszOldName, pszNewName, RENAME_NOREPLACE) == 0 ? 1 : 0;
}

int VFile::Remove(const char* pszFileName)
{
    if (!pszFileName)
        return 0;
    return qfx::disk::Remove(pszFileName) == 0 ? 1 : 0;
}
