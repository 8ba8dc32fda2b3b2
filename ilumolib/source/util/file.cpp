// File: the runtime's file object and the name rules of its file system.
#include "lumofile.h"
#include "codepage.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filepath.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxfile.h"
#include "qfxhelper.h"
#include "system.h"
#include "xleaf.h"
#include "xleafdecode.h"

using qfx_singlebyte::XString;

XLEAF_DEFINE_GETTER()

std::atomic<int64_t> File::totalLoadMillis{0};

// When the runtime loads, the protected-file decoder goes into the file
// library, so that every file read afterwards comes out plain, and web names
// are read from the download folder beside the runtime.
static const int g_xleafDecodeInstalled = []
{
    const int installed = xleafDecode::_init();
    const std::string webFolder = std::string(File::GetLumoDllPath()) + "webtmp/";
    ixleafFactory::getInstance()->command("webpath", webFolder.c_str(), nullptr);
    return installed;
}();

namespace
{
// The file system's process-wide state. The paths are set on the main
// thread; names are resolved on any thread (the 3D engine's loaders read
// through File), so they are written and copied under pathLock. The size
// cache has a lock of its own.
std::mutex& pathLock()
{
    static std::mutex lock;
    return lock;
}

XString& curPath()
{
    static XString path;
    return path;
}

XString& basePath()
{
    static XString path("./");
    return path;
}

std::unordered_map<std::string, int>& sizeCache()
{
    static std::unordered_map<std::string, int> cache;
    return cache;
}

std::mutex& sizeCacheLock()
{
    static std::mutex lock;
    return lock;
}

bool isSep(char c)
{
    return c == '/' || c == '\\';
}

// A name the working folder does not apply to: a leading separator, a drive
// ("c:"), or a scheme ("rc:", "http:", "lpack<...>:").
bool isAbsolute(const char* name)
{
    return isSep(name[0]) || std::strchr(name, ':') != nullptr;
}

bool isDiskAbsolute(const char* name)
{
    return isSep(name[0]) || (name[0] && name[1] == ':' && (isSep(name[2]) || name[2] == 0));
}

// Folds "." and ".." steps and repeated separators of a disk path written
// with '/'; a ".." at the root stays at the root. The drive or leading '/'
// is kept.
std::string foldSteps(const std::string& path)
{
    size_t start = 0;
    std::string head;
    if (!path.empty() && path[0] == '/')
    {
        head = "/";
        start = 1;
    }
    else if (path.size() >= 2 && path[1] == ':')
    {
        head = path.substr(0, 2) + "/";
        start = 2;
    }
    std::vector<std::string> parts;
    size_t i = start;
    while (i <= path.size())
    {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        i = j + 1;
    }
    std::string out = head;
    for (size_t k = 0; k < parts.size(); ++k)
    {
        if (k)
            out.push_back('/');
        out += parts[k];
    }
    // A name that ended in a separator still names a folder.
    if (!parts.empty() && !path.empty() && path.back() == '/')
        out.push_back('/');
    return out;
}

ixCacheOfFile* cache()
{
    return ixleafFactory::getInstance()->getCache();
}

std::mutex& resourceLock()
{
    static std::mutex lock;
    return lock;
}

struct Resource
{
    const void* bytes;
    size_t size;
};

// Keyed by id and the type's key.
std::unordered_map<std::string, Resource>& resources()
{
    static std::unordered_map<std::string, Resource> table;
    return table;
}

std::string resourceKey(unsigned id, const char* type)
{
    std::string key = std::to_string(id) + ":";
    for (const char* p = type ? type : ""; *p; ++p)
        key.push_back(*p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p);
    return key;
}

} // namespace

const char* strrchrDbcs(const char* text, char c)
{
    if (!text || !*text)
        return nullptr;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto wanted = static_cast<unsigned char>(c);
    for (ptrdiff_t i = static_cast<ptrdiff_t>(std::strlen(text)) - 1; i >= 0;)
    {
        if (t[i] != wanted)
            --i;
        else if (i == 0 || !codepage::IsDBCSLeadByte(t[i - 1]))
            return text + i;
        else
            i -= 2; // the trail byte of a double-byte character
    }
    return nullptr;
}

char* File::normalizePath(char* text)
{
    // One rule for every path key of the system, kept in the core.
    return _qfxNormalizePath(text);
}

XString getFullPath(const char* name, bool folderOnly)
{
    if (!name)
        return XString();
    std::string full(name);
    for (size_t i = 0; i < full.size(); ++i)
    {
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(full[i])) && i + 1 < full.size())
            ++i;
        else if (full[i] == '\\')
            full[i] = '/';
    }
    if (!isAbsolute(name))
    {
        const std::string cwd = qfx::disk::CurrentDir();
        if (cwd.empty())
            return XString(name);
        full = cwd + "/" + full;
    }
    if (isDiskAbsolute(full.c_str()))
        full = foldSteps(full);
    if (full.size() >= PATH_MAX)
        return XString(name);
    if (folderOnly)
    {
        if (const char* slash = strrchrDbcs(full.c_str(), '/'))
            full.resize(static_cast<size_t>(slash - full.c_str()) + 1);
    }
    // Letter case is kept: "a.gml" and "A.gml" are two files on disk. The
    // file library lower-cases only its lookup keys.
    return XString(full.data(), static_cast<int>(full.size()));
}

int getDiskFileSize(const char* path)
{
    if (!path)
        return -1;
    struct stat st;
    if (qfx::disk::Stat(path, &st) != 0)
        return -1;
    return static_cast<int>(std::min<int64_t>(st.st_size, INT_MAX));
}

void lumoRegisterResource(unsigned id, const char* type, const void* bytes, size_t size)
{
    std::lock_guard<std::mutex> guard(resourceLock());
    resources()[resourceKey(id, type)] = Resource{bytes, size};
}

bool lumoFindResource(unsigned id, const char* type, const void** bytes, size_t* size)
{
    std::lock_guard<std::mutex> guard(resourceLock());
    auto it = resources().find(resourceKey(id, type));
    if (it == resources().end() || !it->second.bytes)
        return false;
    if (bytes)
        *bytes = it->second.bytes;
    if (size)
        *size = it->second.size;
    return true;
}

File::File(int) {}

File::File(const char* name, const char* mode, int)
{
    load(name, mode);
}

File::~File()
{
    free();
}

void File::free()
{
    m_file = nullptr;
    m_position = 0;
    m_data = nullptr;
}

void File::getFullFileName(XString& name)
{
    name = XString(lumopath::skipFileUrl(name));
    if (std::string_view(name).starts_with("$$/"))
    {
        std::lock_guard<std::mutex> guard(pathLock());
        name = basePath() + name.Mid(3);
    }
    if (!isAbsolute(name))
    {
        std::lock_guard<std::mutex> guard(pathLock());
        name = curPath() + name;
    }
    name = getFullPath(name, false);
}

const char* File::load(const char* name, const char*)
{
    free();
    const int64_t start = System::currentTimeMillis();
    XString full(name);
    getFullFileName(full);
    m_name = full;

    ixoneFileOfCache* entry = cache()->request(full, XLEAF_READ, nullptr, 0);
    ixleaf* file = ixleafFactory::getInstance()->open(full, XLEAF_READ, 0);
    m_file = file;
    file->release(__FILE__, __LINE__, "File::load");
    m_data = m_file->getData(0);
    if (entry)
        entry->release(__FILE__, __LINE__, "File::load");

    totalLoadMillis += System::currentTimeMillis() - start;
    return m_data;
}

int File::size()
{
    return m_file ? m_file->getSize() : -1;
}

int File::fread(void* dest, int n)
{
    if (!m_file || !m_data || n < 0)
        return -1;
    const uint32_t size = static_cast<uint32_t>(std::max(m_file->getSize(), 0));
    const uint32_t left = m_position < size ? size - m_position : 0;
    const uint32_t count = std::min(static_cast<uint32_t>(n), left);
    if (count)
        std::memcpy(dest, m_data + m_position, count);
    m_position += count;
    return static_cast<int>(count);
}

int File::__getc()
{
    if (!m_file || !m_data || m_position >= static_cast<uint32_t>(std::max(m_file->getSize(), 0)))
        return 0;
    return static_cast<unsigned char>(m_data[m_position++]);
}

uint32_t File::fseek(int32_t offset, int origin)
{
    const int64_t size = m_file ? std::max(m_file->getSize(), 0) : 0;
    int64_t pos = m_position;
    if (origin == 0)
        pos = offset;
    else if (origin == 1)
        pos += offset;
    else if (origin == 2)
        pos = size + offset;
    m_position = static_cast<uint32_t>(std::clamp<int64_t>(pos, 0, size));
    return m_position;
}

void File::createFileByPointBuf(const char* name, const void* bytes, int length)
{
    XString full(name);
    getFullFileName(full);
    m_name = full;
    if (length >= 0)
        cache()->addMemFile(full, bytes, static_cast<uint32_t>(length), 1, 0);
    load(name, "rb");
}

bool File::loadFileOfResource(const char* name, int id, const char* type, void*)
{
    XString lowered(name);
    lowered.MakeLower();
    const void* bytes = nullptr;
    size_t size = 0;
    if (!name || id < 0 || !lumoFindResource(static_cast<unsigned>(id), type, &bytes, &size) ||
        size > INT_MAX)
    {
        System::Alert("loadFileOfResource err:[%s] %d\n", name ? name : "", id);
        return false;
    }
    createFileByPointBuf(lowered, bytes, static_cast<int>(size));
    return true;
}

void File::setCurPath(const char* path)
{
    if (!path)
        return;
    std::lock_guard<std::mutex> guard(pathLock());
    XString cur = curPath();
    if (std::strncmp(path, "http:/", 6) == 0)
        cur = path;
    else
    {
        if (cur.GetLength() < 2)
            System::getFilePath(cur, true);
        // An absolute path replaces the current one; a relative one goes on
        // from it.
        if (isAbsolute(path))
            cur = path;
        else
            cur += path;
    }
    System::getFilePath(cur, true);
    curPath() = cur;
}

const char* File::getCurPath()
{
    return curPath();
}

void File::setBasePath(const char* path)
{
    if (!path)
        return;
    XString base(path);
    System::getFilePath(base, true);
    if (base.IsEmpty() || base[base.GetLength() - 1] != '/')
        base += '/';
    {
        std::lock_guard<std::mutex> guard(pathLock());
        basePath() = base;
    }
    ixprobe::getInstance()->trace("BASE PATH:[%s]\n", static_cast<const char*>(base));
}

const char* File::getBasePath()
{
    return basePath();
}

namespace
{
// The test hook's folder; empty when GetLumoDllPath answers the library's own.
XString& lumoDllPathForTest()
{
    static XString folder;
    return folder;
}
} // namespace

void File::SetLumoDllPathForTest(const char* folder)
{
    lumoDllPathForTest() = folder ? folder : "";
}

const char* File::GetLumoDllPath()
{
    if (!lumoDllPathForTest().IsEmpty())
        return lumoDllPathForTest();
    static const XString folder = []
    {
        Dl_info info;
        XString path;
        if (::dladdr(reinterpret_cast<void*>(&File::GetLumoDllPath), &info) && info.dli_fname)
        {
            const std::string name = qfx::disk::NameOfDiskPath(info.dli_fname);
            path = XString(name.data(), static_cast<int>(name.size()));
        }
        System::getFilePath(path, true);
        return path;
    }();
    return folder;
}

int File::remove(const char* name)
{
    XString full(name);
    getFullFileName(full);
    removeFromeMem(full);
    VFile::Remove(full);
    return getDiskFileSize(full) < 1 ? 1 : 0;
}

int File::removeFromeMem(const char* name)
{
    XString full(name);
    getFullFileName(full);
    return cache()->removeMemFile(full);
}

uint32_t File::getAllMemFileSize()
{
    return cache()->getMemFileSize();
}

void File::releaseAllMemFile()
{
    cache()->releaseAllMemFiles();
}

int File::GetFileSize(const char* name, bool fromCache)
{
    XString full(name);
    getFullFileName(full);
    // Keyed as the file library keys its cache: one entry for every case.
    std::string key(full);
    File::normalizePath(key.data());
    if (fromCache)
    {
        std::lock_guard<std::mutex> guard(sizeCacheLock());
        auto it = sizeCache().find(key);
        if (it != sizeCache().end())
            return it->second;
    }
    ixleaf* file = ixleafFactory::getInstance()->open(full, XLEAF_READ, 0);
    const int size = file->getSize();
    file->release(__FILE__, __LINE__, "File::GetFileSize");
    std::lock_guard<std::mutex> guard(sizeCacheLock());
    sizeCache()[key] = size;
    return size;
}
