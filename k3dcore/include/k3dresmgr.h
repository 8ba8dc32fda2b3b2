#pragma once
// The resource managers: caches of shared resources (SharedRes) keyed by
// file name within a byte budget. A manager counts the bytes its loaded
// resources occupy (CurSize), stamps each use with its frame count, evicts
// the least recently used resources when the budget (MaxSize) is exceeded,
// grows the budget when everything in it is in use, and drops resources
// that nobody but the manager references.
//
// Every manager is a loop object of its device: BeginDraw advances the
// frame count, EndDraw enforces the budget and rebases the time stamps
// before they grow large.
//
// Threads: the render thread, the texture loader thread and the
// resource-restore worker all reach a manager. One lock per manager
// serialises its array, name map, time stamps and counters; resources are
// loaded outside it. EvictResources also holds the device's resource lock.
// Lock order: device resource lock, manager lock, a resource's own lock.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "k3dinterface.h"
#include "k3dmodelkinds.h"
#include "vres2memory.h"

namespace k3d
{
namespace model
{
class _Skeleton;
class _ActionPart;
class _MorpherAnimate;
class _FrameMesh;
class _TreeMesh;
class _SkinMesh;
class _SkinPlayer;
} // namespace model
class _RenderAble;
// The bone-particle classes, defined by their own code.
class BoneParticleRes;
class PSBoneAnimationManager;

inline constexpr uint64_t IID_ResMgr = qfxMakeId(0x1E98D116, 0x43A76757);

class K3DCORE_API _ResMgr : public LoopObject
{
public:
    // timeOut in frames: 0 or more than 536870911 gives 536870911.
    // maxSize in bytes: 0 gives 2147483647; it is also the base maximum
    // that a pass ending within budget returns MaxSize to.
    _ResMgr(_Device* device, uint32_t timeOut, uint32_t maxSize, VIUnknown* outer = nullptr);
    // FinalCleanup, then the factory.
    ~_ResMgr() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // AutoIncreate, TimeOut, CurSize and MaxSize.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // Nothing: every resource restores itself through its own chain entry.
    int RestoreObjects() override { return 1; }
    int RestoreObjectsThread() override { return 1; }
    // InvalidateResource (DeleteResource) of every resource, last to first.
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // Leaves the chain and the loop list; every resource, last to first,
    // drops its data and its registration.
    int FinalCleanup() override;
    // The frame count advances.
    int32_t BeginDraw() override;
    // The budget is enforced; the time stamps are rebased once the frame
    // count reaches 4 x TimeOut.
    int32_t EndDraw() override;
    // As FinalCleanup, staying in the chain, under the device's resource
    // lock.
    virtual int EvictResources();
    // Registers the resource under the name (see the .cpp). Null is ignored.
    virtual void AddResource(SharedRes* res, const char* name);

    // Unregisters a resource of the array: its size leaves CurSize, its name
    // the map, its data goes (DeleteResource) and its reference is
    // released. Others are left alone.
    void DelResource(SharedRes* res);
    // The resource registered under the name (ASCII case ignored), with a
    // reference for the caller; null for a null or empty name or none.
    REF<SharedRes> GetResource(const char* name);
    // Marks the resource used this frame and loads it when its size is 0:
    // 1, or 0 when the load fails (or for null).
    int UseResource(SharedRes* res);
    // As UseResource, the load queued on the resource-restore worker; 1.
    int UseResourceThread(SharedRes* res);
    // The resource's data goes; it stays registered. Null is ignored.
    void FreeResource(SharedRes* res);
    // What a device loss destroys goes (InvalidateResource).
    void MaybeFreeResource(SharedRes* res);
    // MaxSize := n (the base maximum stays), then an eviction pass; n.
    uint32_t set_MaxSize(uint32_t n);
    // The eviction pass: least recently used first, until CurSize is
    // within MaxSize and within limit (0xFFFFFFFF: no limit besides
    // MaxSize) and the next resource is within its time-out; see the .cpp.
    void CheckResource(uint32_t limit);

    // The counters, read under the lock (loads on other threads change
    // them).
    uint32_t get_TimeOut() const { return m_dwTimeOut; }
    uint32_t get_MaxSize() { return Locked(m_dwMaxSize); }
    uint32_t get_BaseMaxSize() { return Locked(m_dwBaseMaxSize); }
    uint32_t get_CurSize() { return Locked(m_dwCurSize); }
    uint32_t get_CurTime() { return Locked(m_dwCurTime); }
    int get_AutoIncreate() { return Locked(m_bAutoIncreate); }
    int set_AutoIncreate(int on)
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        return m_bAutoIncreate = on;
    }
    // The registered resources, in array order.
    size_t GetResourceCount();
    REF<SharedRes> GetResourceAt(size_t index);

    // Where resources' files are opened: CreateRes (name, 1). Replacing it
    // holds the new one; null is ignored.
    VResFactory* get_ResFactory() const { return m_pFactory.get(); }
    void set_ResFactory(VResFactory* factory);

    // The manager's lock, for callers that read several counters at once.
    std::recursive_mutex& Lock() { return m_Lock; }

    // What a video-memory resource's load enforces once it counted its
    // size: the 64 MB free texture memory rule (below 64 MB free, a pass
    // with FreeTextureMemoryLimit), then CurSize > MaxSize.
    void EnforceVideoLimits();
    // The eviction limit that frees what is missing to 64 MB of free
    // texture memory: CurSize + available - 64 MB, at least 0.
    uint32_t FreeTextureMemoryLimit();
    // The Direct3D device's available texture memory; 0xFFFFFFFF without a
    // Direct3D device (no rule applies then).
    uint32_t AvailableTextureMemory();

protected:
    friend class SharedRes;

    // The video-memory form of AddResource: after the size is counted, the
    // 64 MB free texture memory rule, then the MaxSize test.
    void AddVideoResource(SharedRes* res, const char* name);

private:
    template <class T> T Locked(const T& field)
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        return field;
    }

    struct Entry
    {
        REF<SharedRes> res;
        // The name-map key it was registered under (the map's own, whose
        // nodes stay put), or null.
        const std::string* key;
    };

    void Register(SharedRes* res, const char* name, bool video);
    // Removes the entry at index: its size leaves CurSize and its key the
    // map; the caller owns the returned reference.
    REF<SharedRes> RemoveAt(size_t index);
    // Every resource, last to first, drops its data and its registration.
    void DropAll();
    void SortByUse();
    void Sweep();
    void Rebase();
    // The resource's data goes; its size becomes 0.
    static void DropData(SharedRes* res);

    int m_bAutoIncreate = 1;
    REF<VResFactory> m_pFactory;
    std::unordered_map<std::string, SharedRes*> m_NameMap; // not counted
    std::vector<Entry> m_Resources;
    uint32_t m_dwCurTime = 1;
    uint32_t m_dwTimeOut;
    uint32_t m_dwMaxSize;
    uint32_t m_dwBaseMaxSize;
    uint32_t m_dwCurSize = 0;
    std::recursive_mutex m_Lock;
};

// The cache of animation data in system memory (skeletons, actions,
// morphers, bone particles); the plain AddResource.
//
// Each loader answers the object cached under the file name, or opens the
// file through the factory, loads a new object and registers it when it
// loaded. An object whose load failed is still the answer, unregistered,
// so the next call reads the file again. Null for a file that cannot be
// opened or read, and for a cached object of another kind.
class K3DCORE_API _MgrRAMObj : public _ResMgr
{
public:
    using _ResMgr::_ResMgr;
    ~_MgrRAMObj() override;

    REF<model::_Skeleton> LoadSkeleton(const char* name);
    REF<model::_ActionPart> LoadAction(const char* name);
    // The file is the animation's raw bytes, not an XBC file.
    REF<model::_MorpherAnimate> LoadMorpher(const char* name);
    // Through the loaders the bone-particle code registers (RamObjKind);
    // null when none is. A cached object of the loader's class is the
    // answer.
    template <class T = BoneParticleRes> REF<T> LoadBoneParticle(const char* name)
    {
        return Typed<T>(LoadRegistered(RamObjKind::BoneParticle, name));
    }
    template <class T = PSBoneAnimationManager> REF<T> LoadBoneParticleAnimation(const char* name)
    {
        return Typed<T>(LoadRegistered(RamObjKind::BoneParticleAnimation, name));
    }
    REF<SharedRes> LoadRegistered(RamObjKind kind, const char* name);

private:
    template <class T> static REF<T> Typed(REF<SharedRes> res)
    {
        T* typed = dynamic_cast<T*>(res.get());
        if (!typed)
            return nullptr;
        res.Detach();
        return REF<T>(typed);
    }
};

// The cache of mesh data in video memory: AddResource is the video-memory
// form. The meshes of model files are loaded once per file name; the
// models handed out are new objects over the cached mesh.
class K3DCORE_API _MgrVMObj : public _ResMgr
{
public:
    using _ResMgr::_ResMgr;
    ~_MgrVMObj() override;
    void AddResource(SharedRes* res, const char* name) override;

    // The typed loaders: the cached mesh of the file name (null when the
    // cached resource is of another kind), or a new one loaded with the
    // flags and registered; null when the file does not load. They do not
    // look at the file's magic.
    REF<model::_FrameMesh> LoadFrameMesh(const char* name, DWORD flags);
    REF<model::_TreeMesh> LoadTreeMesh(const char* name, DWORD flags);
    // loadMeshTex becomes the new mesh's texture switch before it loads. A
    // mesh that does not load is the answer too, unregistered, so the next
    // call reads the file again.
    REF<model::_SkinMesh> LoadSkinMesh(const char* name, bool loadMeshTex, DWORD flags);
    // The player embedded in the skin composition of the file.
    REF<model::_SkinPlayer> LoadSkinPlayer(const char* name, DWORD flags);
    // A model file of any kind, by its magic (k3dmodelkinds.h): a new
    // render-able over the cached mesh, or null.
    REF<_RenderAble> LoadModel(const char* name, DWORD flags);
};

// The lower-cased key of a name: ASCII A-Z folded to a-z, the trail bytes
// of double-byte characters left as they are.
K3DCORE_API std::string _ResNameKey(const char* name);
} // namespace k3d
