// Unpacking zip archives into folders and, through the page, into packages.
#include "unzipcmd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <minizip/unzip.h>
#include <sys/stat.h>

#include "codepage.h"
#include "gatehouse.h"
#include "ixprobe.h"
#include "lpk3writer.h"
#include "pagecmd.h"
#include "qfxdiskname.h"
#include "qfxformat.h"
#include "qfxsavefile.h"
#include "stringresmgr.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winprocess.h"

namespace gatehouse
{
namespace
{
// Does nothing when ixprobe has no instance, so callers trace without checking first.
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

// The launcher's string resources. A raw CR before "\n" keeps the messages'
// CR LF: the escape "\r" would give a second line feed.
const char kStrings[] = "105     解压缩失败(open)，错误码:%d,\r\\n错误原因：下载错误或杀毒软件干扰，\r\\n"
                        "请尝试关闭杀毒软件，重新启动游戏！\r\n"
                        "106     解压缩失败(UnCmpToDir)，错误码:%d,\r\\n错误原因：下载错误或杀毒软件干扰，\r\\n"
                        "请尝试关闭杀毒软件，重新启动游戏！\r\n"
                        "109     解压缩失败(%s)，错误码:%d,\r\\n错误原因：下载错误或杀毒软件干扰，\r\\n"
                        "请尝试关闭杀毒软件，重新启动游戏！\r\n"
                        "112 错误信息\r\n";

// Upper limit of one read in ExtractAll. It also keeps the narrowing of a 64-bit remainder to
// unsigned lossless there.
constexpr size_t kPiece = 4096;
// Eleven looks with a pause between them make ten pauses of 100 ms, so a missing archive is given
// up after about one second.
constexpr unsigned kArchiveChecks = 11;
constexpr unsigned kArchiveWaitMs = 100;
constexpr uint64_t kPumpEveryMs = 200;
// The cap keeps a steady stream of messages from holding up the extraction.
constexpr int kPumpMessages = 50;
constexpr unsigned kPumpPauseMs = 12;

// An empty function here means the real sleep; pause() tests for that before each use.
std::function<void(unsigned)>& sleeper()
{
    static std::function<void(unsigned)> sleep;
    return sleep;
}

void pause(unsigned ms)
{
    if (sleeper())
    {
        sleeper()(ms);
        return;
    }
    struct timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the remaining time back into t, so a pause interrupted by a signal goes on
    // for the rest instead of starting over.
    while (::nanosleep(&t, &t) != 0 && errno == EINTR)
    {
    }
}

// Shows one of the unpacking messages and ends the process with a failure.
template <class... Args> void failWith(int id, Args... args)
{
    // The string resource is itself the format, so the arguments must fit its placeholders: 105
    // and 106 take one int, 109 takes a C string and then an int.
    const std::string text = _qfxFormatStringA(LauncherString(id), args...);
    MessageBoxA(nullptr, text.c_str(), LauncherString(112), MB_OK | MB_ICONERROR);
    ExitProcess(platform_win::kFatalExitCode);
}

// One declared folder-to-package rule. folder and package hold resolved paths, prefix stands as
// the page gave it and is put before the part of the path below folder.
struct Mapping
{
    std::string folder;
    std::string prefix;
    std::string package;
};

// Kept in the order of declaration, which matters because MapToPackage takes the first rule that
// fits.
std::vector<Mapping>& mappings()
{
    static std::vector<Mapping> list;
    return list;
}

// The buffer the page may write while its callback runs.
struct CurrentBuffer
{
    // 0 goes with "no buffer": the handles given out start at 1.
    uint64_t handle = 0;
    // Not owned. It points into the running listener's m_buffer and is null outside a page
    // callback.
    const std::string* bytes = nullptr;
};

CurrentBuffer& current()
{
    static CurrentBuffer buffer;
    return buffer;
}

// Counts up before each use and is left alone by ResetUnzip, so a handle remembered by a page from
// before a reset does not name a later buffer.
uint64_t& lastHandle()
{
    static uint64_t handle = 0;
    return handle;
}

// The page's control may go while an extraction pumps messages (a web
// window closed by its user); a control that is gone is not called.
bool alive(LM2WebCtrl* control)
{
    // The pointer is compared but not dereferenced, since the control may already be destroyed.
    const std::vector<LM2WebCtrl*>& all = WebControls();
    return std::find(all.begin(), all.end(), control) != all.end();
}

// A lead byte at the very end has no trail byte and counts as a plain character, so callers may
// skip one byte ahead without passing the end.
bool lead(const std::string& text, size_t i)
{
    return codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
}

// The name with '\\' turned into '/' (a trail byte is never a separator).
std::string slashed(const std::string& name)
{
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (lead(out, i))
            ++i;
        else if (out[i] == '\\')
            out[i] = '/';
    }
    return out;
}

// False for a name that could lead out of the destination: a ".." step or
// a drive prefix.
bool safeEntryName(const std::string& name)
{
    // Expects '/' as the separator, so callers run slashed() first. A leading '/' is not refused
    // here; joined() drops it.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // With <= the last part is looked at too, even when it is empty. "a/../b" gives "a", ".." and
    // is refused at the second; "a..b" is one part and passes.
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == ".." || part.find(':') != std::string::npos)
            return false;
        start = end + 1;
    }
    return true;
}

// destination (ending in '/') and the entry name, separators not doubled.
std::string joined(const std::string& destination, const std::string& name)
{
    // Leading slashes are dropped so that an absolute entry name still lands below the
    // destination: "/x/" and "//a/b" give "/x/a/b".
    size_t skip = 0;
    while (skip < name.size() && name[skip] == '/')
        ++skip;
    return destination + name.substr(skip);
}

// A strict decimal number; false for anything else.
bool number(const std::string& text, uint64_t& out)
{
    // Nineteen digits are at most 9999999999999999999, which is below 2^64 (18446744073709551616),
    // so the sum below cannot overflow. On false, out may hold a partial value.
    if (text.empty() || text.size() > 19)
        return false;
    out = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// The current buffer's first length bytes when handle names it and length
// does not pass its end.
const std::string* checkedBuffer(const std::string& handle, const std::string& length, uint64_t& count)
{
    uint64_t h = 0;
    const CurrentBuffer& b = current();
    // The order counts: bytes is tested before it is dereferenced, and count is parsed before it
    // is compared. A length shorter than the buffer is accepted and means its beginning.
    if (!b.bytes || !number(handle, h) || h != b.handle || !number(length, count) || count > b.bytes->size())
    {
        trace("write buffer: handle [%s] length [%s] is not the current buffer's\n", handle.c_str(),
              length.c_str());
        return nullptr;
    }
    return b.bytes;
}

// Reads the archive's files through the file-name layer.
voidpf openArchiveFile(voidpf, const void* filename, int)
{
    // The mode asked for is ignored and the file is opened for reading. The result has to be a
    // stdio stream, because the other callbacks set by fill_fopen64_filefunc work on one.
    return filename ? qfx::disk::FOpen(static_cast<const char*>(filename), "rb") : nullptr;
}

// Why a file that opens is no archive, in the reader's codes: -1 when its
// end record cannot be found (a file cut short), -103 when it is there but
// what it says does not hold.
int archiveError(const std::string& path)
{
    FILE* f = qfx::disk::FOpen(path.c_str(), "rb");
    if (!f)
        return UNZ_ERRNO;
    // The end record has 22 fixed bytes and a comment of at most 0xFFFF, so it starts within the
    // last 65557 bytes of the file.
    std::vector<unsigned char> tail(0xFFFF + 22);
    int code = UNZ_ERRNO;
    if (std::fseek(f, 0, SEEK_END) == 0)
    {
        const long size = std::ftell(f);
        // A file of 100000 bytes is read from 34443 on; one no longer than the tail is read from
        // its start.
        const long from = size > static_cast<long>(tail.size()) ? size - static_cast<long>(tail.size()) : 0;
        if (size >= 22 && std::fseek(f, from, SEEK_SET) == 0)
        {
            const size_t n = std::fread(tail.data(), 1, static_cast<size_t>(size - from), f);
            // Written as i + 4 <= n because n - 4 would wrap around for a short read.
            for (size_t i = 0; i + 4 <= n; ++i)
                if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6)
                    code = UNZ_BADZIPFILE;
        }
    }
    std::fclose(f);
    return code;
}
} // namespace

const char* LauncherString(int id)
{
    static StringResMgr* strings = []
    {
        // Built at the first call and not freed, so the strings remain available while the process
        // is ending.
        auto* mgr = new StringResMgr;
        mgr->LoadStringResFromMemory(kStrings, static_cast<int>(sizeof kStrings));
        return mgr;
    }();
    return strings->GetStringRes(id);
}

// An empty function brings the real sleep back.
void SetUnzipSleep(std::function<void(unsigned ms)> sleep)
{
    sleeper() = std::move(sleep);
}

// The sleep function and the handle counter stay as they are.
void ResetUnzip()
{
    mappings().clear();
    current() = CurrentBuffer();
}

// The caller closes the result with CloseArchive. Opening the file once beforehand tells two
// failures apart: a file that cannot be opened (message 109) and one that opens but is no archive
// (message 105 with the code from archiveError).
ArchiveHandle OpenArchive(const std::string& path)
{
    FILE* probe = path.empty() ? nullptr : qfx::disk::FOpen(path.c_str(), "rb");
    if (!probe)
    {
        failWith(109, _qfxFormatStringA("unzOpen2:%s", path.c_str()).c_str(), 2);
        return nullptr;
    }
    std::fclose(probe);
    zlib_filefunc64_def io;
    // Fills in the whole table first; setting the open callback before this call would lose it.
    fill_fopen64_filefunc(&io);
    io.zopen64_file = openArchiveFile;
    unzFile archive = unzOpen2_64(path.c_str(), &io);
    if (!archive)
        failWith(105, archiveError(path));
    return archive;
}

void CloseArchive(ArchiveHandle archive)
{
    if (archive)
        unzClose(static_cast<unzFile>(archive));
}

// Returns 1 at the end of the loop, a negative reader code for a damaged archive, and 0 for a null
// handle or after a failure that failWith has already shown. A stop by the exit stamp also gives
// 1, so a caller with a listener must look at the stamp before taking 1 as complete.
int ExtractAll(ArchiveHandle handle, const std::string& destination, UnZipNotify* listener, bool strip)
{
    unzFile archive = static_cast<unzFile>(handle);
    if (!archive)
        return 0;
    std::string dest = slashed(destination);
    if (dest.empty() || dest.back() != '/')
        dest += '/';
    std::vector<char> piece(kPiece);
    for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive))
    {
        // A launcher being closed takes no further files.
        if (listener && ExitStamp().load() != 0)
            break;
        // Asked twice: the first call yields the name's length, the second fills a buffer of that
        // length plus a terminating zero.
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return UNZ_BADZIPFILE;
        std::vector<char> rawName(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(archive, &info, rawName.data(), static_cast<uLong>(rawName.size()), nullptr,
                                    0, nullptr, 0) != UNZ_OK)
            return UNZ_BADZIPFILE;
        std::string name(rawName.data());
        // Folder entries have no bytes and are passed over here, as are empty files; folders come
        // into being when a file needs them.
        if (info.uncompressed_size == 0)
            continue;
        // Checked as the archive names it: stripping could hide a step out.
        const bool safe = safeEntryName(slashed(name));
        // "game/data/a.txt" becomes "data/a.txt", while "readme.txt" has no folder and stays. The
        // search starts at 1 so that a leading slash alone does not count as a top folder.
        if (strip && name.find('/', 1) != std::string::npos)
            name = name.substr(name.find('/') + 1);
        name = slashed(name);
        if (!safe || !safeEntryName(name))
        {
            trace("unzip: entry [%s] leads out of [%s]; not written\n", rawName.data(), dest.c_str());
            continue;
        }
        // A folder name (empty once its top folder is stripped) carries no
        // file: its bytes would go to a folder's path.
        if (name.empty() || name.back() == '/')
        {
            trace("unzip: entry [%s] names no file; not written\n", rawName.data());
            continue;
        }
        const std::string path = joined(dest, name);

        // Stays null when the listener declines the file; the entry is still read and its bytes
        // still go to the listener.
        std::unique_ptr<qfx::VSaveFile> file;
        if (!listener || listener->WantFile(path.c_str()))
        {
            file = std::make_unique<qfx::VSaveFile>();
            // Folders are made only after a first Begin fails, which spares that work for files
            // whose folder exists.
            if (!file->Begin(path.c_str()) && !(MakeFoldersFor(path) && file->Begin(path.c_str())))
            {
                trace("unzip: cannot create [%s]: %d\n", path.c_str(), errno);
                failWith(106, 1);
                return 0;
            }
        }
        if (unzOpenCurrentFile(archive) != UNZ_OK)
        {
            failWith(106, 2);
            return 0;
        }
        // Reading is led by the size the archive states: 10000 bytes come as 4096, 4096 and 1808.
        uint64_t left = info.uncompressed_size;
        int error = 0;
        while (left > 0)
        {
            const unsigned want = static_cast<unsigned>(std::min<uint64_t>(left, kPiece));
            const int n = unzReadCurrentFile(archive, piece.data(), want);
            if (n <= 0)
            {
                // Zero bytes while some are still due means that the data ended before the stated
                // size, which is treated as damage.
                error = n < 0 ? n : UNZ_BADZIPFILE;
                break;
            }
            if (listener)
                listener->Data(path.c_str(), piece.data(), static_cast<uint32_t>(n));
            if (file && !file->Write(piece.data(), static_cast<size_t>(n)))
            {
                trace("unzip: cannot write [%s]: %d\n", path.c_str(), errno);
                unzCloseCurrentFile(archive);
                failWith(106, 1);
                return 0;
            }
            left -= static_cast<uint64_t>(n);
        }
        // The check sum of the entry is known only at its close.
        const int closed = unzCloseCurrentFile(archive);
        // An earlier read error is kept, as it is closer to the cause than the result of the
        // close.
        if (!error && closed != UNZ_OK)
            error = closed;
        if (error)
        {
            trace("unzip: entry [%s] of the archive is damaged: %d\n", rawName.data(), error);
            return error;
        }
        // A null piece marks the entry's end. It is sent after the check sum has held and before
        // Commit, so the page's callback runs while the file on disk is not yet committed.
        if (listener)
            listener->Data(path.c_str(), nullptr, 0);
        if (file && !file->Commit())
        {
            trace("unzip: cannot write [%s]: %d\n", path.c_str(), errno);
            failWith(106, 1);
            return 0;
        }
    }
    return 1;
}

// ---- the page listener ----

myUnZipNotify::myUnZipNotify(LM2WebCtrl* control, std::string package, std::string folder, std::string callback)
    : m_package(std::move(package)), m_folder(std::move(folder)), m_callback(std::move(callback)),
      m_control(control), m_lastPump(LauncherClock())
{
}

// Gathers an entry's pieces in m_buffer, so the whole file is held in memory, and at the end mark
// offers it to the page under a new handle. The page's commands can then fetch it through
// checkedBuffer during the callback.
void myUnZipNotify::Data(const char* path, const void* bytes, uint32_t count)
{
    if (ExitStamp().load() != 0)
        return;
    if (bytes && count)
    {
        m_buffer.append(static_cast<const char*>(bytes), count);
        return;
    }
    if (!alive(m_control))
    {
        trace("unziptolpk: the page is gone; [%s] is not handed to it\n", path ? path : "");
        // Emptied here as well, or the next entry would begin with this one's bytes.
        m_buffer.clear();
        return;
    }
    const std::string resolved = ResolveProgramPath(path ? path : "");
    std::string package, name;
    if (!m_package.empty())
    {
        package = m_package;
        const std::string folder = ProgramFolderKey();
        name = resolved.compare(0, folder.size(), folder) == 0 ? resolved.substr(folder.size()) : resolved;
    }
    else
    {
        // The result is not needed: without a fitting rule both strings are empty, and the page
        // receives "" for package and name.
        MapToPackage(resolved, package, name);
        trace("lpkname=%s     filename=%s\r\n", package.c_str(), name.c_str());
    }
    const uint64_t handle = ++lastHandle();
    // The callback's five arguments are path, handle, byte count, package and name, for example
    // "/g/ui/a.png",7,1200,"/g/ui.lpk","a.png".
    const std::string expression = QuoteForPage(resolved.c_str()) + "," + std::to_string(handle) + "," +
                                   std::to_string(m_buffer.size()) + ",\"" + ScriptStringForPage(package.c_str()) +
                                   "\",\"" + ScriptStringForPage(name.c_str()) + "\"";
    trace("zipbk:[%s]\r\n", expression.c_str());
    // The page writes the buffer from inside its callback; a nested
    // extraction has a buffer of its own, and this one comes back after.
    const CurrentBuffer outer = current();
    // m_buffer must stay unchanged until the callback returns, since the page's write commands
    // read it through this pointer.
    current() = CurrentBuffer{handle, &m_buffer};
    CallPage(m_control, m_callback.c_str(), expression.c_str());
    current() = outer;

    const uint64_t now = LauncherClock();
    if (now - m_lastPump > kPumpEveryMs)
    {
        MSG msg;
        for (int i = 0; i < kPumpMessages && ExitStamp().load() == 0 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
             ++i)
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        pause(kPumpPauseMs);
        // Taken after the pause, so the time spent pumping and pausing does not count towards the
        // next interval.
        m_lastPump = LauncherClock();
    }
    if (ExitStamp().load() != 0)
    {
        // The user closed the launcher: not a failure.
        ExitProcess(0);
    }
    m_buffer.clear();
}

// With folder "/g/data", prefix "p/" and path "/g/data/x.png" the name becomes "p/x.png". When no
// rule fits, it returns false with both outputs empty.
bool MapToPackage(const std::string& path, std::string& package, std::string& name)
{
    package.clear();
    name.clear();
    for (const Mapping& m : mappings())
    {
        trace("path:%s\r\nfile=%s\n", m.folder.c_str(), path.c_str());
        // The folder must end where a name does: "data" does not cover
        // "database/x".
        const size_t n = m.folder.size();
        if (path.compare(0, n, m.folder) != 0 ||
            (path.size() > n && path[n] != '/' && (n == 0 || m.folder[n - 1] != '/')))
            continue;
        std::string rest = path.substr(n);
        // Removes the separator left after the folder, so the prefix alone decides what stands
        // before the rest.
        while (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
        name = m.prefix + rest;
        package = m.package;
        return true;
    }
    return false;
}

// ---- the page commands ----

void ExtractToFolder(const std::string& archiveArg, const std::string& folderArg)
{
    const std::string archivePath = ResolveProgramPath(archiveArg);
    std::string folder = ResolveProgramPath(folderArg);
    if (archivePath.empty())
    {
        failWith(109, _qfxFormatStringA("unzOpen2:%s", archiveArg.c_str()).c_str(), 2);
        return;
    }
    if (folder.empty())
    {
        trace("unzip: folder [%s] is not in the program folder\n", folderArg.c_str());
        failWith(106, 1);
        return;
    }
    if (folder.back() != '/')
        folder += '/';
    MakeFoldersFor(folder);
    ArchiveHandle archive = OpenArchive(archivePath);
    if (!archive)
        return;
    // Without a listener the files go straight to disk and the exit stamp is not looked at.
    const int result = ExtractAll(archive, folder, nullptr, true);
    CloseArchive(archive);
    if (result < 0)
        failWith(106, result);
}

void ExtractThroughPage(LM2WebCtrl* control, const std::string& archiveArg, const std::string& folderArg,
                        const std::string& package, const std::string& callback)
{
    const std::string archivePath = ResolveProgramPath(archiveArg);
    const std::string folder = ResolveProgramPath(folderArg);
    // The download may still be finishing: wait for the archive a while.
    bool present = false;
    for (unsigned i = 0; i < kArchiveChecks && !archivePath.empty(); ++i)
    {
        struct stat st{};
        // A file that exists but is still empty counts as not yet arrived.
        if (qfx::disk::Stat(archivePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1)
        {
            present = true;
            break;
        }
        if (i + 1 < kArchiveChecks)
            pause(kArchiveWaitMs);
    }
    if (!present)
    {
        // An archive name that could not be resolved is shown as the page gave it.
        const std::string shown = archivePath.empty() ? archiveArg : archivePath;
        failWith(109, ("open file:" + shown).c_str(), 1);
        return;
    }
    if (folder.empty())
    {
        trace("unziptolpk: folder [%s] is not in the program folder\n", folderArg.c_str());
        failWith(109, "UnCmpToDir", 3);
        return;
    }
    // An empty package makes the listener look each file up in the declared folders instead.
    myUnZipNotify listener(control, package, folder, callback);
    ArchiveHandle archive = OpenArchive(archivePath);
    if (!archive)
        return;
    const int result = ExtractAll(archive, folder, &listener, true);
    CloseArchive(archive);
    // Looked at before the result, because an extraction cut short by closing also returns 1 and
    // must not be reported to the page as finished.
    if (ExitStamp().load() != 0)
    {
        ExitProcess(0);
        return;
    }
    if (result < 0)
    {
        failWith(109, "UnCmpToDir", 3);
        return;
    }
    // The control is checked again, since it may have gone while the last files were pumping
    // messages.
    if (result == 1 && alive(control))
        CallPage(control, "mfcsetvalue", "1");
}

void DeclarePackageFolder(const std::string& folderArg, const std::string& prefix, const std::string& packageArg)
{
    const std::string folder = ResolveProgramPath(folderArg);
    const std::string package = ResolveProgramPath(packageArg);
    // "设置lpk路径 (%s,%s)"
    trace("设置lpk路径 (%s,%s)\r\n", folderArg.c_str(), packageArg.c_str());
    if (folder.empty() || package.empty())
    {
        trace("deflpk: [%s] or [%s] is not in the program folder; no mapping\n", folderArg.c_str(),
              packageArg.c_str());
        return;
    }
    // Appended without looking for an earlier rule: when a folder is declared twice, the first
    // declaration keeps deciding.
    mappings().push_back(Mapping{folder, prefix, package});
    trace("deflpk: [%s]....[%s]\r\n", folder.c_str(), package.c_str());
}

// Works only from inside the page's callback, while handle names the current buffer; at other
// times checkedBuffer traces the refusal and nothing is written.
void WriteBufferToPackage(const std::string& name, const std::string& handle, const std::string& length,
                          const std::string& packageArg)
{
    const uint64_t begun = LauncherClock();
    uint64_t count = 0;
    const std::string* bytes = checkedBuffer(handle, length, count);
    if (!bytes)
        return;
    const std::string package = ResolveProgramPath(packageArg);
    if (package.empty() || name.empty())
    {
        trace("wtbuftolpk: package [%s] is not in the program folder\n", packageArg.c_str());
        return;
    }
    MakeFoldersFor(package);
    LPK3* pkg = OpenPackage(package.c_str());
    if (!pkg)
        return;
    trace("---------wtbuftolpk:dey=%d \r\n", static_cast<int>(LauncherClock() - begun));
    // When the file cannot be added, the package directory is not saved.
    if (!pkg->AddFile(name.c_str(), bytes->data(), count))
        return;
    trace("---------saveFileDir dey=%d \r\n", static_cast<int>(LauncherClock() - begun));
    pkg->SaveDirectory();
    trace("---------saveFileDir enddey=%d \r\n", static_cast<int>(LauncherClock() - begun));
}

// Like WriteBufferToPackage, but into a plain file. A failure, including a path that does not
// resolve, shows up as "err" in the trace and does not end the process.
void WriteBufferToFile(const std::string& fileArg, const std::string& handle, const std::string& length)
{
    uint64_t count = 0;
    const std::string* bytes = checkedBuffer(handle, length, count);
    if (!bytes)
        return;
    const std::string file = ResolveRawPath(fileArg);
    bool ok = false;
    if (!file.empty())
    {
        MakeFoldersFor(file);
        ok = qfx::SaveFileReplacing(file.c_str(), bytes->data(), count);
    }
    // "写文件 %s 文件名:%s sz%d"
    trace("写文件 %s 文件名:%s sz%d\r\n", ok ? "ok" : "err", fileArg.c_str(), static_cast<int>(count));
}
} // namespace gatehouse
