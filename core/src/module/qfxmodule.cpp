// Loading libraries from the program's folder.
#include "qfxmodule.h"

#include <cctype>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codepage.h"
#include "qfxdiskname.h"
#include "windebug.h"

namespace
{
// Compares two GBK names ignoring the case of ASCII letters. Double-byte
// characters compare exactly: their trail byte may look like a letter.
bool sameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (codepage::IsDBCSLeadByte(ca))
        {
            if (ca != cb || i + 1 >= a.size() || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (std::tolower(ca) != std::tolower(cb))
            return false;
    }
    return true;
}

bool endsWithIgnoringCase(const std::string& s, const char* suffix)
{
    std::string tail(suffix);
    return s.size() >= tail.size() && sameNameIgnoringCase(s.substr(s.size() - tail.size()), tail);
}

// The file dir + leaf, exactly or with the leaf in another case (the exact
// name wins when both exist).
std::string findInFolder(const std::string& dir, const std::string& leaf)
{
    qfx::disk::DirEntry found;
    if (!qfx::disk::FindEntry(dir.c_str(), leaf.c_str(), true, found))
        return {};
    return dir + found.name;
}
} // namespace

std::string qfxGetProgramPath()
{
    // The program does not move while it runs.
    static const std::string path = [] {
        return qfx::disk::ReadLink("/proc/self/exe");
    }();
    return path;
}

std::string qfxGetProgramFolder()
{
    std::string path = qfxGetProgramPath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string qfxResolveModule(const std::string& folder, const char* name)
{
    if (!name || !*name || folder.empty())
        return {};
    std::string rel(name);
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    bool driveLetter = rel.size() >= 2 && std::isalpha(static_cast<unsigned char>(rel[0])) && rel[1] == ':';
    if (rel[0] == '/' || driveLetter)
        return {};

    // Split into the subfolder part and the file name; refuse any ".." step.
    size_t start = 0;
    while (start <= rel.size())
    {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        if (rel.compare(start, end - start, "..") == 0 && end - start == 2)
            return {};
        start = end + 1;
    }
    size_t slash = rel.rfind('/');
    std::string sub = slash == std::string::npos ? std::string() : rel.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (leaf.empty())
        return {};

    std::string dir = folder;
    if (dir.back() != '/')
        dir += '/';
    dir += sub;

    std::vector<std::string> candidates;
    if (endsWithIgnoringCase(leaf, ".dll"))
    {
        std::string base = leaf.substr(0, leaf.size() - 4);
        // Plug-ins are built as "<Name>.lpl"; scripts still name them ".dll".
        candidates = {"lib" + base + ".so", base + ".so", base + ".lpl"};
    }
    else
        candidates = {leaf};

    for (const std::string& c : candidates)
    {
        std::string found = findInFolder(dir, c);
        if (!found.empty())
            return found;
    }
    return {};
}

void* LoadLibraryBesideProgram(const char* name)
{
    if (!name)
        return nullptr;
    std::string path = qfxResolveModule(qfxGetProgramFolder(), name);
    if (path.empty())
        return nullptr;
    // A full path: dlopen searches nothing else.
    void* module = qfx::disk::DlOpen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
    {
        const char* why = ::dlerror();
        std::string line = "LoadLibraryBesideProgram: " + path + ": " + (why ? why : "cannot load") + "\r\n";
        OutputDebugStringA(line.c_str());
    }
    return module;
}

void* qfxGetProcAddress(void* module, const char* symbol)
{
    if (!module || !symbol)
        return nullptr;
    return ::dlsym(module, symbol);
}

bool qfxFreeLibrary(void* module)
{
    return module && ::dlclose(module) == 0;
}
