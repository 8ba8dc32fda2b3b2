#pragma once
// k3d::_MgrTexture, the device's texture cache: a resource manager whose
// resources are textures, registered with the video-memory rule (eviction
// frees what is missing to 64 MB of free texture memory).
//
// Finding a file by name: with the engine setting UseJpgTex a name also
// stands for its ".jpg" twin, and every name for its ".dds" twin, tried
// first. Each candidate is looked up in the cache, then opened, as written
// (mode 0), then under the root path (mode 1), then, only while the root
// path is empty, by its file name under each of the eight search paths
// (mode 2).
//
// The loader thread loads what the device queues while it draws with a
// placeholder (PushLoadPool); it runs from construction until
// FinalCleanup, EvictResources or destruction stop it (flag, wake, join),
// and is not started again. The load lock serialises finding and
// registering, so that a name is registered once.
#include <condition_variable>
#include <thread>

#include "d3dx9tex.h"
#include "k3dresmgr.h"
#include "qfxstring.h"

namespace k3d
{
class _Texture;

class K3DCORE_API _MgrTexture : public _ResMgr
{
public:
    static constexpr int kSearchPaths = 8;

    // Starts the loader thread.
    _MgrTexture(_Device* device, uint32_t timeOut, uint32_t maxSize, VIUnknown* outer = nullptr);
    // Stops the loader thread first.
    ~_MgrTexture() override;

    // "_ResMgr" (the manager's own properties) and the eight search paths.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // Both stop the loader thread and drop what it had not taken yet, then
    // do what the base does.
    int FinalCleanup() override;
    int EvictResources() override;
    void AddResource(SharedRes* res, const char* name) override;

    // The texture of the resource's file: the cached one registered under
    // its name, else a new one loaded from it (LoadTexture of _Texture)
    // and registered. Null for a null resource, a cached resource that is
    // no texture, or a load that fails.
    REF<_Texture> LoadTexture(VRes2Memory* res, UINT width, UINT height, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool);
    // The texture of the named file, found as the header says; width,
    // height, mip levels and format 0 take the file's. Null (traced at
    // level 5) when nothing is found, or when the texture debug switch
    // dbgLoadTex is off.
    REF<_Texture> LoadTexture(const char* name, UINT width, UINT height, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool);
    // The image information of a texture file, without a texture: the name
    // itself, then under each search path, then the same for its ".dds"
    // twin. 1, or 0 (traced) when nothing is found.
    int GetTextureImageInfo(D3DXIMAGE_INFO* info, const char* name);
    // Queue a load for the loader thread and wake it: 0 for null, else 1
    // (nothing is queued once the thread has stopped).
    int PushLoadPool(const char* name);
    int PushLoadPool(_Texture* texture);

    // What owners set: the root path (when not empty, the search paths are
    // not used for loading) and the search paths (index 0 to 7).
    void set_RootPath(const char* path);
    qfx_singlebyte::XString get_RootPath();
    void set_SearchPath(int index, const char* path);
    qfx_singlebyte::XString get_SearchPath(int index);

    bool IsLoaderRunning();
    // Loads queued and not yet taken by the loader thread.
    size_t GetPendingLoads();

private:
    struct PendingLoad
    {
        qfx_singlebyte::XString name; // or
        REF<_Texture> texture;
    };

    // Appends the load and wakes the loader thread (nothing once stopped).
    void Queue(qfx_singlebyte::XString name, REF<_Texture> texture);
    void LoaderProc();
    void StopLoader();
    // A cache hit by the text (a texture), or null.
    REF<_Texture> FindCached(const char* text);
    // The file opened by the factory, or null (a file of length 0 counts as
    // none).
    REF<VRes2Memory> Open(const char* text);
    // Mode 1's opening form: the root path and the name, absolute, with '/'
    // separators; as it stands when it cannot be made absolute.
    qfx_singlebyte::XString FullPathOf(const qfx_singlebyte::XString& text);
    REF<_Texture> TraceNotFound(const char* name);

    qfx_singlebyte::XString m_SearchPath[kSearchPaths];
    qfx_singlebyte::XString m_RootPath;
    std::vector<PendingLoad> m_LoadPool;
    std::mutex m_PoolLock;
    std::recursive_mutex m_LoadLock;

    // The loader thread and its quit and work events (auto-reset).
    std::thread m_Loader;
    bool m_bLoaderStopped = false;
    std::mutex m_EventLock;
    std::condition_variable m_Event;
    bool m_bQuit = false;
    bool m_bWork = false;
};
} // namespace k3d
