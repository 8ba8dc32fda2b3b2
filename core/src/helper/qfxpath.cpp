// Path functions: splitting, joining, comparing and normalising paths.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "helper/qfxpath_internal.h"
#include "qfxdiskname.h"
#include "qfxfile.h"
#include "qfxhelper.h"
#include "qfxmodule.h"

using qfx_singlebyte::XString;

namespace qfx::path
{
// The second byte of a GBK character can have the value of '\\' or of a letter, so scans move by
// this step instead of by bytes. A lead byte right before the terminator counts as 1, which keeps
// a scan from jumping over the end.
size_t Step(const char* p)
{
    return (codepage::IsDBCSLeadByte(static_cast<unsigned char>(p[0])) && p[1] != 0) ? 2 : 1;
}

// Tests a bare byte. Callers apply it at the start of a character, usually along with a step of 1,
// because a trail byte may equal '\\'.
bool IsSep(char c)
{
    return c == '\\' || c == '/';
}

size_t NetworkPrefix(const char* path)
{
    return (IsSep(path[0]) && IsSep(path[1])) ? 2 : 0;
}

// A separator that ends the path does not count, so "a/b/" gives 1, the same as "a/b". from must
// lie on a character boundary.
long LastSep(const char* path, size_t from)
{
    long last = -1;
    for (size_t i = from; path[i];)
    {
        const size_t k = Step(path + i);
        if (k == 1 && IsSep(path[i]) && path[i + 1] != 0)
            last = static_cast<long>(i);
        i += k;
    }
    return last;
}

// Scans from the front because the final byte alone does not tell a separator from the second half
// of a two-byte character.
bool EndsWithSep(const char* path)
{
    bool last = false;
    for (size_t i = 0; path[i];)
    {
        const size_t k = Step(path + i);
        last = k == 1 && IsSep(path[i]);
        i += k;
    }
    return last;
}

char SepStyle(const char* path)
{
    char style = '\\';
    for (size_t i = 0; path[i];)
    {
        const size_t k = Step(path + i);
        if (k == 1 && IsSep(path[i]))
            style = path[i];
        i += k;
    }
    return style;
}

bool SameChars(const char* a, size_t na, const char* b, size_t nb)
{
    if (na != nb)
        return false;
    // Two-byte characters must match exactly; folding their bytes would make different characters
    // equal.
    if (na == 2)
        return a[0] == b[0] && a[1] == b[1];
    if (IsSep(a[0]) && IsSep(b[0]))
        return true;
    return chars::FoldLower(a[0]) == chars::FoldLower(b[0]);
}

std::string ModuleFile(void* module)
{
    if (!module)
        return qfxGetProgramPath();
    struct link_map* map = nullptr;
    // The main program has an empty name in its link map, so it takes the same way out as a failed
    // lookup: the program's own path.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return qfxGetProgramPath();
    const std::string name = qfx::disk::NameOfDiskPath(map->l_name);
    const std::string real = qfx::disk::RealPath(name.c_str());
    // When the real path cannot be found, the name from the link map is used unresolved.
    return real.empty() ? name : real;
}
} // namespace qfx::path

using namespace qfx::path;
namespace chars = qfx::chars;

// Gives the parent folder without its separator: "C:\\a\\b" and "C:\\a\\b\\" both become "C:\\a".
// A path with no separator to cut at comes back whole, not empty, and a lone "/" stays "/".
XString _qfxFileGetRoot(const char* path)
{
    if (!path)
        return XString();
    const long sep = LastSep(path, NetworkPrefix(path));
    if (sep < 0)
        return XString(path);
    // The only separator is the leading one; it is kept, since cutting before it would turn "/a"
    // into an empty text.
    if (sep == 0)
        return XString(path, 1);
    return XString(path, static_cast<int>(sep));
}

XString _qfxFileGetName(const char* path)
{
    if (!path)
        return XString();
    const size_t prefix = NetworkPrefix(path);
    const long sep = LastSep(path, prefix);
    // Without a separator the name starts after the network prefix, so "//server" gives "server".
    const char* start = sep < 0 ? path + prefix : path + sep + 1;
    size_t n = 0;
    while (start[n])
    {
        const size_t k = Step(start + n);
        // LastSep ignores a trailing separator, so the name may still carry one: "a/b/" starts at
        // "b/" and ends here as "b".
        if (k == 1 && IsSep(start[n]))
            break;
        n += k;
    }
    return XString(start, static_cast<int>(n));
}

// Looks for the dot in the name only, so a dot in a folder name is never taken for an extension.
// "a.tar.gz" gives "gz", without the dot.
XString _qfxFileGetExt(const char* path)
{
    const XString name = _qfxFileGetName(path);
    const int dot = name.ReverseFind('.');
    return dot < 0 ? XString() : name.Mid(dot + 1);
}

// Cuts at the last dot of the name: "a.tar.gz" gives "a.tar", and ".profile" gives an empty title.
XString _qfxFileGetTitle(const char* path)
{
    const XString name = _qfxFileGetName(path);
    const int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

XString _qfxFileGetModulePath(void* module)
{
    return _qfxFileGetRoot(ModuleFile(module).c_str());
}

XString _qfxFileGetModuleName(void* module)
{
    return _qfxFileGetName(ModuleFile(module).c_str());
}

XString _qfxFileGetCurrentPath()
{
    const std::string cwd = qfx::disk::CurrentDir();
    return XString(cwd.data(), static_cast<int>(cwd.size()));
}

bool _qfxFileSetCurrentPath(const char* path)
{
    return path && qfx::disk::ChangeDir(path) == 0;
}

// Joins relative to base, taking leading "./" and "../" steps off first; such steps further inside
// relative stay as written. With base "C:\\a\\b", "../x" gives "C:\\a\\x". Null counts as empty
// for either argument.
XString _qfxFileGetFullPath(const char* base, const char* relative)
{
    if (!relative)
        relative = "";
    if (!base)
        base = "";
    // Already absolute: a Linux root, a network path, a drive letter.
    if (relative[0] == '/' || (relative[0] == '\\' && relative[1] == '\\') ||
        (relative[0] && relative[1] == ':'))
        return XString(relative);
    // A single leading backslash means the root of the base's drive: "\\x" on "C:\\a" gives
    // "C:\\x".
    if (relative[0] == '\\')
    {
        if (base[0] && base[1] == ':')
            return XString(base, 2) + relative;
        return XString(relative);
    }

    XString result(base);
    const char* rest = relative;
    for (;;)
    {
        if (rest[0] == '.' && IsSep(rest[1]))
            rest += 2;
        else if (rest[0] == '.' && rest[1] == '.' && IsSep(rest[2]))
        {
            rest += 3;
            // Once no parent is left, _qfxFileGetRoot returns its input unchanged, so surplus
            // "../" steps are swallowed: "C:" stays "C:".
            result = _qfxFileGetRoot(result);
        }
        else if (rest[0] == '.' && rest[1] == '.' && rest[2] == 0)
        {
            rest += 2;
            result = _qfxFileGetRoot(result);
        }
        else
            break;
    }
    if (*rest)
    {
        // An empty base adds no separator, which would turn a relative result into a rooted one.
        if (result.IsEmpty())
            return XString(rest);
        if (!EndsWithSep(result))
            result += SepStyle(base);
        result += rest;
    }
    return result;
}

// Walks both paths to the last separator they share, writes one ".." for each folder left in base,
// then appends the rest of target. From "C:\\a\\b" to "C:\\a\\c\\d" the shared separator is at
// index 4, one level remains, and the result is "..\\c\\d". Equal paths give an empty text.
XString _qfxFileGetRelativePath(const char* base, const char* target)
{
    if (!base || !target)
        return XString(target);
    size_t i = 0;
    long lastSep = -1;
    while (base[i] && target[i])
    {
        const size_t kb = Step(base + i);
        const size_t kt = Step(target + i);
        if (!SameChars(base + i, kb, target + i, kt))
            break;
        if (kb == 1 && IsSep(base[i]))
            lastSep = static_cast<long>(i);
        // One index serves both paths, because matching characters have the same length.
        i += kb;
    }
    // One side ended where the other has a separator: that is a common folder.
    if ((!base[i] && IsSep(target[i])) || (!target[i] && IsSep(base[i])))
        lastSep = static_cast<long>(i);
    else if (!base[i] && !target[i])
        return XString();

    const char up = SepStyle(base);
    XString result;
    const size_t from = lastSep < 0 ? 0 : static_cast<size_t>(lastSep);
    // With no shared separator, the first component of base has none in front of it for the loop
    // to count, so it is counted here: "a\\b" needs two levels.
    int levels = lastSep < 0 && base[0] ? 1 : 0;
    for (size_t j = from; base[j];)
    {
        const size_t k = Step(base + j);
        // A trailing separator opens no further folder and adds no level.
        if (k == 1 && IsSep(base[j]) && base[j + 1])
            ++levels;
        j += k;
    }
    for (int l = 0; l < levels; ++l)
    {
        result += "..";
        result += up;
    }
    const char* rest = lastSep < 0 ? target : target + lastSep;
    if (IsSep(*rest) && Step(rest) == 1)
        ++rest;
    result += rest;
    return result;
}

// Compares character by character, ignoring ASCII case. Unlike SameChars it has no rule making the
// two separators equal. Two nulls are equal, one null is not.
bool _qfxFileComparePath(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    // Equal lengths and equal steps make both texts end together, so the loop needs to test only
    // one of them.
    if (std::strlen(a) != std::strlen(b))
        return false;
    while (*a)
    {
        const size_t ka = Step(a);
        const size_t kb = Step(b);
        if (ka != kb)
            return false;
        if (ka == 2 ? (a[0] != b[0] || a[1] != b[1]) : chars::FoldLower(*a) != chars::FoldLower(*b))
            return false;
        a += ka;
        b += kb;
    }
    return true;
}

bool _qfxComparePath(const char* a, const char* b)
{
    return _qfxFileComparePath(a, b);
}

// Rewrites the text in place: backslashes become '/' and ASCII capitals become small. The length
// never changes, so the caller's buffer is always large enough.
char* _qfxNormalizePath(char* text)
{
    if (!text)
        return text;
    for (char* p = text; *p;)
    {
        // Both bytes of a two-byte character are skipped, as the second may look like a backslash
        // or a capital. A lead byte with nothing after it ends the work, since a step of 2 would
        // pass the terminator.
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(*p)))
        {
            if (!p[1])
                break;
            p += 2;
            continue;
        }
        if (*p == '\\')
            *p = '/';
        else if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
        ++p;
    }
    return text;
}

namespace
{
// Rebuilds the path with '/' and without repeated separators, letting ".." remove the component
// before it. With folding, "A\\b\\..\\C\\" becomes "a/c/".
XString FixupPath(const char* path, bool foldCase)
{
    if (!path)
        return XString();
    size_t i = 0;
    // The root: "//" for a network path, "/" for one leading separator.
    const size_t leading = (IsSep(path[0]) && IsSep(path[1])) ? 2 : IsSep(path[0]) ? 1 : 0;
    std::string out(leading, '/');
    out.reserve(std::strlen(path) + 1);
    i = leading;
    while (IsSep(path[i]))
        ++i;
    // Length of the part that ".." must not cut into and after which no separator is added.
    size_t rootLen = out.size();
    struct Component
    {
        // Offset in out where the component's text begins, after its separator.
        size_t start;
        // Marks a kept "..". A later ".." must not cancel it, so "../../x" stays as it is.
        bool up;
    };
    std::vector<Component> stack;

    while (path[i])
    {
        std::string comp;
        while (path[i])
        {
            const size_t k = Step(path + i);
            if (k == 1 && IsSep(path[i]))
                break;
            // Two-byte characters are copied whole; folding the second byte would change the
            // character.
            if (k == 2)
                comp.append(path + i, 2);
            else
                comp.push_back(foldCase ? chars::FoldLower(path[i]) : path[i]);
            i += k;
        }
        const bool sepFollows = IsSep(path[i]);
        if (!comp.empty() && comp.back() == ':' && sepFollows && IsSep(path[i + 1]))
        {
            // "scheme://" stays as written.
            if (out.size() > rootLen)
                out.push_back('/');
            out += comp;
            out += "//";
            i += 2;
            while (IsSep(path[i]))
                ++i;
            // The scheme now belongs to the root, and the emptied stack keeps a later ".." from
            // removing it.
            rootLen = out.size();
            stack.clear();
            continue;
        }
        if (comp == ".." && !stack.empty() && !stack.back().up)
        {
            const size_t start = stack.back().start;
            stack.pop_back();
            // A component past the first also loses the '/' before it: in "a/b" the "b" starts at
            // 2, so out shrinks to 1. The first component starts at the root and has no such
            // separator.
            out.resize(start > rootLen ? start - 1 : rootLen);
        }
        else
        {
            if (out.size() > rootLen)
                out.push_back('/');
            stack.push_back({out.size(), comp == ".."});
            out += comp;
        }
        if (sepFollows)
        {
            while (IsSep(path[i]))
                ++i;
            // A trailing separator survives as a single '/', but a bare root does not get a second
            // one.
            if (!path[i] && out.size() > rootLen)
                out.push_back('/');
        }
    }
    return XString(out.data(), static_cast<int>(out.size()));
}
} // namespace

XString _qfxFileFixupPath(const char* path)
{
    return FixupPath(path, true);
}

XString _qfxFileFixupPathKeepCase(const char* path)
{
    return FixupPath(path, false);
}

namespace
{
// '/'-separated absolute form with "." and ".." resolved; case kept.
std::string Normalise(const char* path)
{
    std::string full;
    const bool drive = path[0] && path[1] == ':';
    // A path with neither drive nor leading separator is taken from the current folder.
    if (!drive && !IsSep(path[0]))
    {
        full = _qfxFileGetCurrentPath();
        full.push_back('/');
    }
    full += path;
    std::vector<std::string> parts;
    std::string prefix;
    size_t i = 0;
    if (drive)
    {
        prefix.push_back(full[0]);
        prefix.push_back(full[1]);
        i = 2;
    }
    prefix.push_back('/');
    while (i < full.size())
    {
        std::string comp;
        while (i < full.size())
        {
            const size_t k = Step(full.c_str() + i);
            if (k == 1 && IsSep(full[i]))
                break;
            comp.append(full, i, k);
            i += k;
        }
        // Steps over the separator, or one past the end after the last component, which the outer
        // test allows for.
        ++i;
        if (comp.empty() || comp == ".")
            continue;
        if (comp == "..")
        {
            // A ".." at the top has nothing to remove and is dropped: "C:\\..\\a" gives "C:/a".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(comp);
    }
    std::string out = prefix;
    for (size_t p = 0; p < parts.size(); ++p)
    {
        if (p)
            out.push_back('/');
        out += parts[p];
    }
    return out;
}

// out must have room for 1024 bytes even for short text, because strncpy fills the unused part
// with zeros. It adds no terminator to longer text, hence the explicit one.
void CopyCut(char* out, const char* text)
{
    std::strncpy(out, text, 1023);
    out[1023] = 0;
}
} // namespace

// Writes the absolute form of path to out, which must hold 1024 bytes. On failure out gets path as
// given, cut to fit, or the empty text when path is null or empty.
bool _qfxFullPath(char* out, const char* path)
{
    if (!out)
        return false;
    if (!path || !*path)
    {
        out[0] = 0;
        return false;
    }
    const std::string normal = Normalise(path);
    // The volume must answer for the nearest folder that exists.
    std::string probe = normal;
    struct stat st;
    while (qfx::disk::Stat(probe.c_str(), &st) != 0)
    {
        const size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos || probe.size() <= 1)
        {
            CopyCut(out, path);
            return false;
        }
        // Drops the last component and tries again, so "/a/b" is followed by "/a" and then "/".
        // The root keeps its slash, and if even that fails the loop gives up.
        probe.resize(slash == 0 ? 1 : slash);
    }
    // Linux volumes keep case and store names as given; the name on disk is
    // the one a case-insensitive match finds, given back in the system's form.
    const std::string disk = qfx::disk::DiskPath(normal.c_str());
    const std::string name = qfx::disk::NameOfDiskPath(disk.c_str());
    // A name of 1024 bytes would leave no room for the terminator.
    if (disk.empty() || name.size() >= 1024)
    {
        CopyCut(out, path);
        return false;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// Gives the volume root with its closing separator, not the parent folder: "C:\\a" gives "C:\\"
// and "//srv/share/x" gives "//srv/share/". out stays empty when the path has too few separators.
void _qfxGetRoot(const char* path, XString& out)
{
    out.Empty();
    if (!path)
        return;
    size_t i = 0;
    int sepsWanted = 1;
    if (IsSep(path[0]) && IsSep(path[1]))
    {
        i = 2;
        sepsWanted = 2; // after the server and after the share
    }
    while (path[i])
    {
        const size_t k = Step(path + i);
        if (k == 1 && IsSep(path[i]) && --sepsWanted == 0)
        {
            out = XString(path, static_cast<int>(i + 1));
            return;
        }
        i += k;
    }
}

// Unlike _qfxFileGetName, a trailing separator leaves an empty name here, and the result is false.
// A name longer than the buffer is cut to size - 1 bytes and still counts as success.
bool _qfxGetFileName(const char* path, char* buffer, size_t size)
{
    if (!path || !buffer || size == 0)
        return false;
    const char* name = path;
    // After the last separator of any kind, trailing or not.
    for (size_t i = 0; path[i];)
    {
        const size_t k = Step(path + i);
        if (k == 1 && IsSep(path[i]))
            name = path + i + 1;
        i += k;
    }
    const size_t n = std::strlen(name);
    const size_t copy = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, name, copy);
    buffer[copy] = 0;
    return buffer[0] != 0;
}

// Returns 0 once the name is copied, otherwise the size needed with the terminator, so a call with
// a null buffer asks for the size. A null path also returns 0 and leaves buffer alone. The
// extension is kept.
unsigned _qfxGetFileTitle(const char* path, char* buffer, size_t size)
{
    if (!path)
        return 0;
    const char* name = path;
    for (size_t i = 0; path[i];)
    {
        const size_t k = Step(path + i);
        if (k == 1 && IsSep(path[i]))
            name = path + i + 1;
        i += k;
    }
    const size_t need = std::strlen(name) + 1;
    if (!buffer || size < need)
        return static_cast<unsigned>(need);
    std::memcpy(buffer, name, need);
    return 0;
}

void _qfxGetModulePath(void* module, XString& out)
{
    const std::string file = ModuleFile(module);
    // A plain byte search is enough, as '/' is never the second byte of a GBK character.
    const size_t slash = file.find_last_of('/');
    out = slash == std::string::npos ? XString() : XString(file.data(), static_cast<int>(slash + 1));
}

void _qfxGetModuleShortFileName(void* module, XString& out)
{
    const std::string file = ModuleFile(module);
    out = XString(file.data(), static_cast<int>(file.size()));
}

// Removes the leading bytes that path shares with base, without regard to component borders: base
// "/data/app" turns "/data/app/x" into "/x". The match is exact in case and separator.
void _qfxCutFilePath(const char* base, XString& path)
{
    if (!base)
        return;
    int n = 0;
    while (base[n] && n < path.GetLength() && base[n] == path[n])
        ++n;
    if (n)
        path = path.Mid(n);
}
