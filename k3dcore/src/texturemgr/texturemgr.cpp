// The texture manager: finding texture files by name, loading and
// registering them once, image information, and the loader thread.
#include <sys/resource.h>

#include <cstring>

#include "codepage.h"
#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "qfxhelper.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
using XString = qfx_singlebyte::XString;

bool IsDds(const char* name)
{
    // The extension is compared without its dot and ignoring case, so "WALL.DDS" counts too.
    const XString ext = _qfxFileGetExt(name);
    return strcasecmp(ext, "dds") == 0;
}

// The name with its extension replaced by ext (".dds"): up to the last '.'
// of its file name, unless that '.' starts the file name, when the whole
// name is kept.
XString Twin(const char* name, const char* ext)
{
    const char* file = name;
    for (const char* p = name; *p; ++p)
    {
        // The second byte of a double-byte character can have the value of '\\'; skipping it keeps
        // such a byte from being taken for a separator and moving file into the middle of a name.
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(*p)) && p[1])
            ++p;
        else if (*p == '/' || *p == '\\')
            file = p + 1;
    }
    // Searching from file on keeps a dot in a directory out of it: "a.b/wall" gives
    // "a.b/wall.dds", "a.b/wall.x.tga" gives "a.b/wall.x.dds", and "a.b/.tga" gives
    // "a.b/.tga.dds".
    const char* dot = std::strrchr(file, '.');
    XString out = dot && dot != file ? XString(name, int(dot - name)) : XString(name);
    out += ext;
    return out;
}

// Absolute in the sense of the search-path lookup: a network path, a drive
// letter, or a Linux root.
bool IsAbsolute(const char* name)
{
    // The tests short-circuit, so name[1] is read only after a non-empty first character and an
    // empty name is not absolute. A single leading backslash does not count either.
    return (name[0] == '\\' && name[1] == '\\') || (name[0] && name[1] == ':') || name[0] == '/';
}

// '\\' becomes '/', the trail bytes of double-byte characters untouched.
void ForwardSlashes(XString& text)
{
    std::string s(static_cast<const char*>(text));
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
            ++i;
        else if (s[i] == '\\')
            s[i] = '/';
    }
    text = XString(s.c_str(), int(s.size()));
}
} // namespace

_MgrTexture::_MgrTexture(_Device* device, uint32_t timeOut, uint32_t maxSize, VIUnknown* outer)
    : _ResMgr(device, timeOut, maxSize, outer)
{
    // Started in the constructor's body, when the base and all members, among them the locks and
    // the event the thread waits on, are already constructed.
    m_Loader = std::thread(
        [this]
        {
            // Below normal: loading must not take the render thread's time
            // (the nice value is the thread's own on Linux).
            setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + 2);
            LoaderProc();
        });
}

_MgrTexture::~_MgrTexture()
{
    // The thread uses this object's members, so it must be joined before they go; destroying a
    // std::thread that is still joinable would also end the process.
    StopLoader();
}

void _MgrTexture::AddResource(SharedRes* res, const char* name)
{
    AddVideoResource(res, name);
}

// ---- paths ----

void _MgrTexture::set_RootPath(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(m_LoadLock);
    m_RootPath = path ? path : "";
}

XString _MgrTexture::get_RootPath()
{
    std::lock_guard<std::recursive_mutex> guard(m_LoadLock);
    return m_RootPath;
}

void _MgrTexture::set_SearchPath(int index, const char* path)
{
    if (index < 0 || index >= kSearchPaths)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_LoadLock);
    m_SearchPath[index] = path ? path : "";
}

XString _MgrTexture::get_SearchPath(int index)
{
    if (index < 0 || index >= kSearchPaths)
        return XString();
    std::lock_guard<std::recursive_mutex> guard(m_LoadLock);
    return m_SearchPath[index];
}

// ---- finding ----

REF<_Texture> _MgrTexture::FindCached(const char* text)
{
    // A resource cached under this name that is not a texture counts as no hit. On success the
    // reference obtained by QueryInterface passes to the returned REF, which takes it over without
    // adding one.
    REF<SharedRes> res = GetResource(text);
    void* texture = nullptr;
    if (!res || !res->QueryInterface(IID_Texture, &texture))
        return nullptr;
    return REF<_Texture>(static_cast<_Texture*>(static_cast<VIUnknown*>(texture)));
}

REF<VRes2Memory> _MgrTexture::Open(const char* text)
{
    VResFactory* factory = get_ResFactory();
    REF<VRes2Memory> res(factory ? factory->CreateRes(text, 1) : nullptr);
    // A file without content is treated like one that does not exist, so the lookup goes on to its
    // next candidate.
    if (res && int64_t(res->Length()) <= 0)
        return nullptr;
    return res;
}

// Opened under the name as written (on a disk that keeps case the core
// finds the file ignoring case when it must); only the cache key is folded.
XString _MgrTexture::FullPathOf(const XString& text)
{
    char full[1024];
    // When no full path can be made, the text is kept as it is, and only its slashes change.
    XString out = _qfxFullPath(full, text) ? XString(full) : text;
    ForwardSlashes(out);
    return out;
}

// Loads an opened file, or returns the texture already cached under the file's own name. On such a
// hit the size, mip, usage, format and pool arguments have no effect: the texture stays as it was
// first made.
REF<_Texture> _MgrTexture::LoadTexture(VRes2Memory* res, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                       D3DFORMAT format, D3DPOOL pool)
{
    if (!res)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_LoadLock);
    // The lookup and the load happen under one hold of m_LoadLock, so the loader thread and a
    // caller asking for the same file cannot both load it. A cached resource of another type ends
    // the call with null.
    if (REF<SharedRes> cached = GetResource(res->Name()))
    {
        void* texture = nullptr;
        if (!cached->QueryInterface(IID_Texture, &texture))
            return nullptr;
        return REF<_Texture>(static_cast<_Texture*>(static_cast<VIUnknown*>(texture)));
    }
    _Device* device = GetDevice();
    if (!device)
        return nullptr;
    REF<_Texture> texture(K3_NEW _Texture(device));
    if (!texture || FAILED(texture->LoadTexture(res, width, height, mipLevels, usage, format, pool)))
        return nullptr;
    // Reached only after a successful load; a texture that failed is released by its REF without
    // ever being given this manager.
    texture->set_Mgr(this);
    return texture;
}

// Looks in up to three stages: the name as written, the name behind the root path, and, only
// without a root path, the search paths. Null comes back for an empty name, when dbgLoadTex is
// off, when nothing is found, or when the file found does not load.
REF<_Texture> _MgrTexture::LoadTexture(const char* name, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                       D3DFORMAT format, D3DPOOL pool)
{
    if (!name || !*name || !getK3DCoreConfig()->dbgLoadTex)
        return nullptr;
    // The lock is recursive because the stages below call the other LoadTexture, which takes it
    // again on the same thread.
    std::lock_guard<std::recursive_mutex> guard(m_LoadLock);
    const bool dds = IsDds(name);
    const bool jpg = getK3DCoreConfig()->UseJpgTex;
    const XString ddsName = dds ? XString(name) : Twin(name, ".dds");
    const XString jpgName = dds ? XString(name) : Twin(name, ".jpg");
    // A ".dds" name is its own twin: each text is tried once per stage.
    std::vector<XString> names;
    // Keeps the order of first appearance, which is the order of preference. With UseJpgTex on,
    // "a.tga" gives "a.dds", "a.jpg", "a.tga", while "a.jpg" gives just "a.dds", "a.jpg".
    auto add = [&names](const XString& text)
    {
        for (const XString& n : names)
            if (std::strcmp(n, text) == 0)
                return;
        names.push_back(text);
    };
    add(ddsName);
    if (jpg)
        add(jpgName);
    add(XString(name));

    // A stage: the cache under each text, then the files; the first hit
    // wins (an opened file is loaded, whatever that gives).
    REF<_Texture> found;
    auto stage = [&](const std::vector<XString>& texts, auto cacheKey, auto openName)
    {
        // All texts are tried in the cache before any file is opened, so a cached "a.tga" wins
        // over an "a.dds" that is only on disk.
        for (const XString& n : texts)
            if ((found = FindCached(cacheKey(n))))
                return true;
        for (const XString& n : texts)
            if (REF<VRes2Memory> file = Open(openName(n)))
            {
                found = LoadTexture(file.get(), width, height, mipLevels, usage, format, pool);
                // True even when found is null: a file that opens but does not load ends the whole
                // search, with no further candidates and no trace.
                return true;
            }
        return false;
    };
    auto asWritten = [](const XString& n) { return n; };
    // The root path and the name are simply joined, so the root path has to bring its own trailing
    // separator. The cache is asked with this joined text, while the file is opened by its full
    // path.
    auto rooted = [this](const XString& n) { return m_RootPath + n; };
    auto rootedFull = [this](const XString& n) { return FullPathOf(m_RootPath + n); };
    if (stage(names, asWritten, asWritten) || stage(names, rooted, rootedFull))
        return found;
    if (m_RootPath.IsEmpty())
    {
        // Under the search paths an absolute name stands for its file name.
        std::vector<XString> underPaths;
        // The ".jpg" twin is not among the names tried under the search paths.
        std::vector<XString> twins{ddsName};
        if (std::strcmp(ddsName, name) != 0)
            twins.push_back(XString(name));
        // The name is the outer loop, so the ".dds" twin is tried under every path before the name
        // itself. With paths P and Q, "a.tga" gives P/a.dds, Q/a.dds, P/a.tga, Q/a.tga.
        for (const XString& n : twins)
            for (const XString& path : m_SearchPath)
                if (!path.IsEmpty())
                    underPaths.push_back(_qfxFileGetFullPath(path, IsAbsolute(n) ? _qfxFileGetName(n) : n));
        if (stage(underPaths, asWritten, asWritten))
            return found;
    }
    return TraceNotFound(name);
}

// Returns null in every case, so that LoadTexture can return its result directly. It reads the
// paths without locking and relies on the caller holding m_LoadLock. The formats name eight search
// paths one by one and must change together with kSearchPaths.
REF<_Texture> _MgrTexture::TraceNotFound(const char* name)
{
    if (!name[0])
        return nullptr;
    if (!m_RootPath.IsEmpty())
        _qfxLevelTraceA(5, "不能查找到纹理文件[%s]\r\n当前纹理根路径:%s\r\n", name,
                        static_cast<const char*>(m_RootPath));
    else
        _qfxLevelTraceA(5,
                        "不能查找到纹理文件[%s]\r\n当前纹理路径:\r\n\t1:%s\r\n\t2:%s\r\n\t3:%s\r\n\t4:%"
                        "s\r\n\t5:%s\r\n\t6:%"
                        "s\r\n\t7:%s\r\n\t8:%s\r\n",
                        name, static_cast<const char*>(m_SearchPath[0]),
                        static_cast<const char*>(m_SearchPath[1]), static_cast<const char*>(m_SearchPath[2]),
                        static_cast<const char*>(m_SearchPath[3]), static_cast<const char*>(m_SearchPath[4]),
                        static_cast<const char*>(m_SearchPath[5]), static_cast<const char*>(m_SearchPath[6]),
                        static_cast<const char*>(m_SearchPath[7]));
    return nullptr;
}

// Returns 1 when a file was found and 0 otherwise; the result says nothing about whether info was
// filled. Unlike LoadTexture it tries the name as written before its ".dds" twin, and uses neither
// the texture cache, the root path nor the ".jpg" twin.
int _MgrTexture::GetTextureImageInfo(D3DXIMAGE_INFO* info, const char* name)
{
    if (!name)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(m_LoadLock);
    auto find = [this](const char* text) -> REF<VRes2Memory>
    {
        if (REF<VRes2Memory> file = Open(text))
            return file;
        for (const XString& path : m_SearchPath)
            if (!path.IsEmpty())
                if (REF<VRes2Memory> file = Open(_qfxFileGetFullPath(path, text)))
                    return file;
        return nullptr;
    };
    REF<VRes2Memory> file = find(name);
    if (!file && !IsDds(name))
        file = find(Twin(name, ".dds"));
    if (!file)
    {
        if (name[0])
            _qfxLevelTraceA(
                5,
                "得到纹理信息时，不能查找到纹理文件[%s]\r\n当前纹理路径:\r\n\t1:%s\r\n\t2:%s\r\n\t3:%"
                "s\r\n\t4:%"
                "s\r\n\t5:%s\r\n\t6:%s\r\n\t7:%s\r\n\t8:%s\r\n",
                name, static_cast<const char*>(m_SearchPath[0]), static_cast<const char*>(m_SearchPath[1]),
                static_cast<const char*>(m_SearchPath[2]), static_cast<const char*>(m_SearchPath[3]),
                static_cast<const char*>(m_SearchPath[4]), static_cast<const char*>(m_SearchPath[5]),
                static_cast<const char*>(m_SearchPath[6]), static_cast<const char*>(m_SearchPath[7]));
        return 0;
    }
    if (const void* data = file->Ptr())
    {
        // A null info turns the call into a plain test for the file's existence.
        if (info)
            D3DXGetImageInfoFromFileInMemory(data, file->Length(), info);
        file->Free();
    }
    return 1;
}

// ---- the loader thread ----

int _MgrTexture::PushLoadPool(const char* name)
{
    if (!name)
        return 0;
    // An empty texture marks the entry as a load by name for LoaderProc. The 1 returned means that
    // the argument was accepted, not that anything has been loaded.
    Queue(XString(name), nullptr);
    return 1;
}

int _MgrTexture::PushLoadPool(_Texture* texture)
{
    if (!texture)
        return 0;
    // REF takes over a reference instead of adding one, so the queue's own must be added first;
    // without it the caller's reference would be released along with the entry.
    texture->AddRef();
    Queue(XString(), REF<_Texture>(texture));
    return 1;
}

// The entry goes into the pool before m_bWork is raised, so a loader woken by the flag finds it
// there. The two locks are taken one after the other and never nested. Once the loader is stopped,
// entries are silently dropped.
void _MgrTexture::Queue(XString name, REF<_Texture> texture)
{
    {
        std::lock_guard<std::mutex> guard(m_PoolLock);
        if (m_bLoaderStopped)
            return;
        m_LoadPool.push_back({std::move(name), std::move(texture)});
    }
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_bWork = true;
    m_Event.notify_all();
}

size_t _MgrTexture::GetPendingLoads()
{
    std::lock_guard<std::mutex> guard(m_PoolLock);
    // Entries the loader has already taken over in its batch are no longer counted, even if they
    // are not loaded yet.
    return m_LoadPool.size();
}

bool _MgrTexture::IsLoaderRunning()
{
    std::lock_guard<std::mutex> guard(m_PoolLock);
    // Turns false as soon as StopLoader begins, while the thread may still be finishing a texture.
    return !m_bLoaderStopped;
}

// Waits for quit or work; takes what was queued as one batch, so that
// producers append to an empty pool meanwhile; between two loads it looks
// for quit, so that stopping waits at most for the texture in hand.
void _MgrTexture::LoaderProc()
{
    std::vector<PendingLoad> batch;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_EventLock);
            m_Event.wait(lock, [this] { return m_bQuit || m_bWork; });
            if (m_bQuit)
                return;
            // Cleared before the pool is taken: an entry pushed after the swap raises the flag
            // again and is not missed. If a push falls in between, the next round merely finds an
            // empty batch.
            m_bWork = false;
        }
        {
            std::lock_guard<std::mutex> guard(m_PoolLock);
            batch.swap(m_LoadPool);
        }
        for (PendingLoad& load : batch)
        {
            {
                std::lock_guard<std::mutex> lock(m_EventLock);
                // Entries left in the batch are released as it goes out of scope, without being
                // loaded.
                if (m_bQuit)
                    return;
            }
            // An entry holds either a texture, which only needs restoring, or a name, which goes
            // through the full lookup first and may give null.
            REF<_Texture> texture = load.texture
                                        ? load.texture
                                        : LoadTexture(load.name, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT);
            if (texture)
                texture->RestoreObjects();
        }
        // Releases the batch's references before the next wait. It must also be empty at the next
        // swap, which would otherwise put finished entries back into the pool.
        batch.clear();
        std::this_thread::yield();
    }
}

// Closes the pool, ends the thread and then drops what is still queued. It may be called
// repeatedly, as the later calls find nothing to join. The caller must not hold m_LoadLock, since
// the thread being joined may need it to finish its texture, and must not be the loader thread
// itself.
void _MgrTexture::StopLoader()
{
    {
        std::lock_guard<std::mutex> guard(m_PoolLock);
        m_bLoaderStopped = true;
    }
    if (m_Loader.joinable())
    {
        {
            std::lock_guard<std::mutex> guard(m_EventLock);
            m_bQuit = true;
            m_Event.notify_all();
        }
        m_Loader.join();
    }
    // Declared before the guard and so destroyed after it: the textures are released when
    // m_PoolLock is already free.
    std::vector<PendingLoad> dropped;
    std::lock_guard<std::mutex> guard(m_PoolLock);
    dropped.swap(m_LoadPool);
}

int _MgrTexture::FinalCleanup()
{
    // The loader must be gone before the base cleans up, or it could still be loading textures
    // into the manager meanwhile.
    StopLoader();
    return _ResMgr::FinalCleanup();
}

int _MgrTexture::EvictResources()
{
    // This ends background loading for good: nothing here starts the thread again, and later
    // PushLoadPool calls queue nothing.
    StopLoader();
    return _ResMgr::EvictResources();
}

// ---- editor properties ----

namespace
{
// The base manager's whole property set as one entry.
class BaseVar : public PropertyExtractionBase::VariableBase
{
public:
    BaseVar() : VariableBase(0, "_ResMgr", nullptr, "资源管理", nullptr, nullptr, nullptr) {}
    IPropertyExtraction* GetChild() override
    {
        // The qualified call bypasses the override in _MgrTexture, which would build another
        // TextureMgrProperties instead of the base's set. The raw pointer returned stays owned by
        // m_child, until the next call replaces it.
        m_child = static_cast<_MgrTexture*>(GetOwner()->GetObject())->_ResMgr::CreatePropertyExtraction();
        return m_child.p;
    }

private:
    ATL::CComPtr<IPropertyExtraction> m_child;
};

// One search path as an editable property. Reads and writes go through the manager's accessors,
// which take m_LoadLock, so a path can be edited while the loader runs.
class PathVar : public PropertyExtractionBase::VariableBase
{
public:
    PathVar(int index, const char* id, const char* name)
        : VariableBase(0, id, "纹理路径", name, nullptr, "PathName", nullptr), m_index(index)
    {
    }
    int GetValue(qfx_singlebyte::XString& value) override
    {
        value = Mgr().get_SearchPath(m_index);
        return 1;
    }
    int SetValue(const char* value) override
    {
        // Null is refused here, although set_SearchPath would take it as a request to clear the
        // path; an empty string does clear it, and lookups then skip that slot.
        if (!value)
            return 0;
        Mgr().set_SearchPath(m_index, value);
        return 1;
    }

private:
    _MgrTexture& Mgr() { return *static_cast<_MgrTexture*>(GetOwner()->GetObject()); }
    int m_index;
};

class TextureMgrProperties : public PropertyExtractionBase
{
public:
    explicit TextureMgrProperties(_MgrTexture* mgr) : PropertyExtractionBase(mgr), m_mgr(mgr)
    {
        // Supplies the reference that m_mgr takes over and releases later; it keeps the manager
        // alive as long as its property set.
        mgr->AddRef();
        RegisterVariables(m_base, m_paths[0], m_paths[1], m_paths[2], m_paths[3], m_paths[4], m_paths[5],
                          m_paths[6], m_paths[7]);
        CollectProperties();
    }
    int GetObjectSize() override { return sizeof(*this); }

private:
    REF<_MgrTexture> m_mgr;
    BaseVar m_base;
    // One entry for each search path; the indices must stay below kSearchPaths, and each entry
    // also has to be listed in RegisterVariables above.
    PathVar m_paths[8] = {{0, "SearchPath[0]", "路径1"}, {1, "SearchPath[1]", "路径2"},
                          {2, "SearchPath[2]", "路径3"}, {3, "SearchPath[3]", "路径4"},
                          {4, "SearchPath[4]", "路径5"}, {5, "SearchPath[5]", "路径6"},
                          {6, "SearchPath[6]", "路径7"}, {7, "SearchPath[7]", "路径8"}};
};
} // namespace

ATL::CComPtr<IPropertyExtraction> _MgrTexture::CreatePropertyExtraction()
{
    ATL::CComPtr<IPropertyExtraction> set;
    // Attach adds no reference of its own. If the allocation fails, the caller gets an empty
    // pointer.
    set.Attach(new (std::nothrow) TextureMgrProperties(this));
    return set;
}
} // namespace k3d
