// Profile (INI) files, read and written the system's way.
//
// A file is read whole into lines. Writing changes only the line that holds
// the key (or adds or removes lines) and writes the result to a temporary
// file beside the old one, which a rename then puts in its place: a failure
// at any step leaves the old file as it was.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codepage.h"
#include "windiskname.h"
#include "winerror.h"
#include "winprofile.h"

namespace
{
// Looks up and edits keys in INI files, with no cache: each call that names a file reads it afresh
// through readImage. Lookups find the section with findSection, classify its lines with parse, and
// fill the caller's buffer through copyOut or copyList. WritePrivateProfileStringA edits the same
// line list and hands it to replaceFile. Both sides hold one process-wide lock while they touch
// the file, and the writer keeps it from the read to the rename, so two threads cannot lose each
// other's changes.
enum class FileCall
{
    OpenRead,
    CreateNew,
    Rename,
    Remove
};

// Every call that hands a file name to the system goes through here, and on
// to the file-name layer (UTF-8 names on disk, letter case kept). Answers a descriptor for
// the opens, 0 or -1 for the others, -1 with errno on failure.
int profileFileCall(FileCall call, const std::string& name, const std::string& target = std::string())
{
    // Both separators name folders; a backslash that is a GBK trail byte is
    // part of its character.
    auto diskName = [](const std::string& gbk) { return codepage::BackslashesToSlashes(gbk); };
    switch (call)
    {
    case FileCall::OpenRead:
        return platform_win::DiskOpen(diskName(name).c_str(), O_RDONLY | O_CLOEXEC);
    case FileCall::CreateNew:
        // O_EXCL makes the open fail with EEXIST when the name is taken, which replaceFile relies
        // on to try another name.
        return platform_win::DiskOpen(diskName(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    case FileCall::Rename:
        return platform_win::DiskRename(diskName(name).c_str(), diskName(target).c_str());
    case FileCall::Remove:
        return platform_win::DiskRemove(diskName(name).c_str());
    }
    return -1;
}

// A missing folder reads the same as a missing file, and errors not listed here are reported as
// access denied.
DWORD errorFromErrno(int e)
{
    switch (e)
    {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

std::mutex& profileLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// The defaults describe a file that is not there yet: no lines, and mode 0644 for its creation.
// Lines are held without their line ends.
struct FileImage
{
    bool exists = false;
    mode_t mode = 0644;
    std::vector<std::string> lines;
};

// A missing file is a success with no lines, which lets a write create it. Other failures set the
// last error and answer false.
bool readImage(const std::string& name, FileImage& image)
{
    int fd = profileFileCall(FileCall::OpenRead, name);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? true : (SetLastError(errorFromErrno(errno)), false);
    struct stat st;
    // Kept so that replaceFile can give the new file the permissions of the old one.
    if (::fstat(fd, &st) == 0)
        image.mode = st.st_mode & 07777;
    std::string bytes;
    char buffer[65536];
    for (;;)
    {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno.
            int e = errno;
            ::close(fd);
            SetLastError(errorFromErrno(e));
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    image.exists = true;
    size_t start = 0;
    while (start < bytes.size())
    {
        size_t end = bytes.find('\n', start);
        size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos)
            end = bytes.size();
        // One carriage return before the line feed is dropped: in "a=1\r\n" end is 4 and stop is
        // 3, leaving "a=1". The test end > start keeps an empty line from looking at the byte
        // before it. A last line without a line feed is still taken.
        size_t stop = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
        image.lines.push_back(bytes.substr(start, stop - start));
        start = next;
    }
    return true;
}

std::string trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// What one line is.
struct Parsed
{
    // Other covers blank lines, comments and text without an equals sign. Writing carries such
    // lines along unchanged, apart from their line ends, unless their whole section is removed.
    enum Kind
    {
        Other,
        Section,
        Key
    } kind = Other;
    std::string name;
    std::string value;
};

Parsed parse(const std::string& line)
{
    Parsed p;
    std::string t = trim(line);
    if (t.empty() || t[0] == ';')
        return p;
    if (t[0] == '[')
    {
        size_t close = t.find(']');
        p.kind = Parsed::Section;
        // For "[ab]" close is 3, so two characters are taken. Without a closing bracket the rest
        // of the line is the name, and text after the bracket is ignored.
        p.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return p;
    }
    // The first equals sign splits the line, so "a=b=c" is key "a" with value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return p;
    p.kind = Parsed::Key;
    p.name = trim(t.substr(0, eq));
    p.value = trim(t.substr(eq + 1));
    // One matching pair of quotes is removed after trimming, so blanks inside the quotes survive.
    // The size test keeps a lone quote from counting as both ends.
    if (p.value.size() >= 2 && (p.value.front() == '"' || p.value.front() == '\'') &&
        p.value.back() == p.value.front())
        p.value = p.value.substr(1, p.value.size() - 2);
    return p;
}

// The lines [first, end) of the first section of that name; false when none.
bool findSection(const std::vector<std::string>& lines, const std::string& section, size_t& header,
                 size_t& end)
{
    std::string want = trim(section);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        Parsed p = parse(lines[i]);
        if (p.kind == Parsed::Section && codepage::EqualNoCase(p.name, want))
        {
            header = i;
            // The section runs to the next header of whatever name, or to the end of the file. The
            // header itself lies outside the key range, which is why callers start at header + 1.
            end = i + 1;
            while (end < lines.size() && parse(lines[end]).kind != Parsed::Section)
                ++end;
            return true;
        }
    }
    return false;
}

// The size must be at least 1, since size - 1 would wrap at zero; GetPrivateProfileStringA checks
// this. With size 4, "hello" is cut to "hel" and the answer is 3.
DWORD copyOut(const std::string& text, char* buffer, DWORD size)
{
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// A list of names, each ended by a zero and the list by another; cut to the
// buffer as Win32 cuts it (the answer is then size - 2).
DWORD copyList(const std::vector<std::string>& names, char* buffer, DWORD size)
{
    if (size < 2)
    {
        buffer[0] = 0;
        return 0;
    }
    size_t pos = 0;
    for (const std::string& n : names)
    {
        if (pos + n.size() + 1 > size - 1)
        {
            size_t room = size - 2 - pos;
            std::memcpy(buffer + pos, n.data(), std::min(room, n.size()));
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + pos, n.data(), n.size());
        pos += n.size();
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    // An empty list still gets both zeros, so a reader looking for the double zero finds it. The
    // answer leaves out the closing zero: "ab" and "c" give 5.
    if (pos == 0 && size >= 2)
        buffer[1] = 0;
    return static_cast<DWORD>(pos);
}

// A write may take only part of the bytes, so the loop carries on from where it stopped. On
// failure errno is left for the caller.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool replaceFile(const std::string& name, const FileImage& image)
{
    std::string bytes;
    for (const std::string& line : image.lines)
    {
        bytes += line;
        // Every line is ended this way, so a file that had bare line feeds is converted by its
        // first change.
        bytes += "\r\n";
    }
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        // Process id and counter keep writers apart, as in "a.ini.~123-0". A name that is already
        // taken moves on to the next number, for at most 100 tries; other errors stop the loop at
        // once.
        temp = name + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = profileFileCall(FileCall::CreateNew, temp);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        SetLastError(errorFromErrno(errno));
        return false;
    }
    // The order matters: contents and mode must be in place and synced before the rename makes
    // them visible under the real name. fchmod sets the mode exactly, whereas the mode given at
    // creation is subject to the umask.
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, image.mode) == 0 && ::fsync(fd) == 0;
    int e = errno;
    // A failing close counts as a failed write, but it does not replace an earlier error.
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        e = errno;
    }
    if (ok && profileFileCall(FileCall::Rename, temp, name) != 0)
    {
        ok = false;
        e = errno;
    }
    if (!ok)
    {
        profileFileCall(FileCall::Remove, temp);
        SetLastError(errorFromErrno(e));
    }
    return ok;
}

bool hasAny(const char* text, const char* chars)
{
    return text && std::strpbrk(text, chars) != nullptr;
}
} // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName)
{
    if (!buffer || size == 0)
        return 0;
    std::string fallback = defaultValue ? defaultValue : "";
    // Win32 drops the default's trailing blanks.
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t'))
        fallback.pop_back();
    FileImage image;
    // Without a file name, or when reading fails, the list of lines stays empty, so the call ends
    // in the default value or an empty list.
    if (fileName && *fileName)
    {
        std::lock_guard<std::mutex> guard(profileLock());
        if (!readImage(fileName, image))
            image.lines.clear();
    }
    // A null section asks for the names of all sections, and a null key further down for all keys
    // of one section. The default value plays no part in either.
    if (!section)
    {
        std::vector<std::string> names;
        for (const std::string& line : image.lines)
        {
            Parsed p = parse(line);
            if (p.kind == Parsed::Section)
                names.push_back(p.name);
        }
        return copyList(names, buffer, size);
    }
    size_t header = 0;
    size_t end = 0;
    bool found = findSection(image.lines, section, header, end);
    if (!key)
    {
        std::vector<std::string> names;
        for (size_t i = header + 1; found && i < end; ++i)
        {
            Parsed p = parse(image.lines[i]);
            if (p.kind == Parsed::Key)
                names.push_back(p.name);
        }
        return copyList(names, buffer, size);
    }
    std::string want = trim(key);
    // The first line with the key wins. A key with an empty value answers the empty string, not
    // the default.
    for (size_t i = header + 1; found && i < end; ++i)
    {
        Parsed p = parse(image.lines[i]);
        if (p.kind == Parsed::Key && codepage::EqualNoCase(p.name, want))
            return copyOut(p.value, buffer, size);
    }
    return copyOut(fallback, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName)
{
    char buffer[64];
    // A marker as the default tells a missing key from an empty one: the missing key gives
    // defaultValue, the empty one 0. Number text is read up to the first non-digit, so "12abc"
    // gives 12.
    const char* marker = "\x01";
    GetPrivateProfileStringA(section, key, marker, buffer, sizeof(buffer), fileName);
    // With a null section or key the buffer would hold a list of names, so the default is answered
    // instead.
    if (std::strcmp(buffer, marker) == 0 || !section || !key)
        return static_cast<UINT>(defaultValue);
    return static_cast<UINT>(std::strtol(buffer, nullptr, 10));
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (!section && !key && !value)
        return TRUE; // Win32's "flush the cache": there is none
    // Characters that would change how the line parses later are refused: a bracket would end the
    // header early, an equals sign would split the key, and a line break would start a new line.
    if (!section || !fileName || !*fileName || hasAny(section, "]\r\n") || hasAny(key, "=\r\n") ||
        hasAny(value, "\r\n") || (key && (trim(key).empty() || key[0] == '[' || key[0] == ';')))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(profileLock());
    FileImage image;
    if (!readImage(fileName, image))
        return FALSE;
    size_t header = 0;
    size_t end = 0;
    bool found = findSection(image.lines, section, header, end);
    std::vector<std::string>& lines = image.lines;
    // A null key removes the whole section, header included. If the section is not there, nothing
    // is written and the call succeeds.
    if (!key)
    {
        if (!found)
            return TRUE;
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(header),
                    lines.begin() + static_cast<ptrdiff_t>(end));
        return replaceFile(fileName, image) ? TRUE : FALSE;
    }
    std::string want = trim(key);
    if (found)
    {
        if (!value)
        {
            // Every line of the key goes, so no later duplicate shows through.
            size_t removed = 0;
            // Walking backwards means that an erase shifts only lines already visited.
            for (size_t i = end; i-- > header + 1;)
            {
                Parsed p = parse(lines[i]);
                if (p.kind == Parsed::Key && codepage::EqualNoCase(p.name, want))
                {
                    lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
                    ++removed;
                }
            }
            // When no line matched, the file is not rewritten and the call still succeeds.
            return removed == 0 || replaceFile(fileName, image) ? TRUE : FALSE;
        }
        for (size_t i = header + 1; i < end; ++i)
        {
            Parsed p = parse(lines[i]);
            if (p.kind != Parsed::Key || !codepage::EqualNoCase(p.name, want))
                continue;
            // The key keeps the spelling the file has.
            std::string t = lines[i];
            // The equals sign is sure to be found, because parse has just called this line a key.
            size_t eq = t.find('=');
            lines[i] = trim(t.substr(0, eq)) + "=" + value;
            return replaceFile(fileName, image) ? TRUE : FALSE;
        }
        // Steps back over blank lines so the new key joins its section rather than the gap after
        // it. With "[a]", "x=1", "", "[b]" the end is 3 and the key goes in at 2, right after
        // "x=1".
        size_t at = end;
        while (at > header + 1 && trim(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), std::string(key) + "=" + value);
        return replaceFile(fileName, image) ? TRUE : FALSE;
    }
    if (!value)
        return TRUE;
    // A section that is not found is added at the end of the file, with the key as its only line.
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(std::string(key) + "=" + value);
    return replaceFile(fileName, image) ? TRUE : FALSE;
}
