#pragma once
// The engine object bases: counted objects found by 64-bit interface ids,
// the device resource chain (objects a device tells to invalidate, restore,
// delete and clean up), the per-frame loop objects, and the exceptions the
// engine throws when it cannot go on.
//
// Counting: a new object holds one reference. With an outer object the
// object lives inside it: AddRef and Release go to the outer object, and so
// does QueryInterface of a class without ids of its own.
//
// QueryInterface answers the null id and each id of its class with the
// object itself (one reference added); otherwise it asks the class it
// derives from, and the root stores null and answers 0.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "atlcomptr.h"
#include "comtypes.h"
#include "k3dalloc.h"
#include "k3dcore_api.h"
#include "propertyextraction.h"
#include "qfxstring.h"
#include "vobject.h"
#include "vref.h"

namespace k3d
{
class _Device;
class _ResMgr;

// Interface ids of the engine classes, as (high word, low word).
inline constexpr uint64_t IID_ResInterface = qfxMakeId(0xEC7E9CAE, 0x473819D6);
inline constexpr uint64_t IID_ResInterface2 = qfxMakeId(0x6CFDC810, 0x4192E636);
inline constexpr uint64_t IID_ResChain = qfxMakeId(0x58F94C0E, 0x43F18FDB);
inline constexpr uint64_t IID_LoopObject = qfxMakeId(0xF7A292BD, 0x43BCB066);
inline constexpr uint64_t IID_SharedRes = qfxMakeId(0x0A42A3D9, 0x41F495B6);
inline constexpr uint64_t IID_SeriesTimer = qfxMakeId(0x182ABCBE, 0x442B9673);
inline constexpr uint64_t IID_Surface = qfxMakeId(0x9DB38A31, 0x98A7F3C1);
inline constexpr uint64_t IID_RenderTarget = qfxMakeId(0xA010BD0D, 0x7E88E879);
inline constexpr uint64_t IID_DepthStencilBuffer = qfxMakeId(0xA4555C5F, 0xB4D6B598);
inline constexpr uint64_t IID_TextureSurface = qfxMakeId(0x979696E2, 0x0744947D);
inline constexpr uint64_t IID_DeviceSurface = qfxMakeId(0x97580282, 0xBFC64AD6);
inline constexpr uint64_t IID_Enumerate = qfxMakeId(0xCD39A217, 0x461B258E);
inline constexpr uint64_t IID_StateMachine = qfxMakeId(0xCD39A217, 0x461B258F);
inline constexpr uint64_t IID_StateMgr = qfxMakeId(0x8510B4CC, 0x7FCDC5F7);

class K3DCORE_API ResInterface : public VIUnknown
{
public:
    K3D_ENGINE_ALLOCATED

    explicit ResInterface(VIUnknown* outer = nullptr) : m_pOuter(outer) {}
    ResInterface(const ResInterface&) = delete;
    ResInterface& operator=(const ResInterface&) = delete;
    ~ResInterface() override;

    int QueryInterface(uint64_t iid, void** out) override;
    int AddRef() override;
    int Release() override;
    // Editable properties; none here.
    virtual ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction();

    VIUnknown* GetOuter() const { return m_pOuter; }

protected:
    // Stores this object in *out with one reference added; 1.
    int AnswerSelf(void** out);
    // What a class without ids of its own answers: the outer object's
    // answer, or null and 0 without one.
    int AskOuter(uint64_t iid, void** out);

    std::atomic<int32_t> m_nRefCount{1};
    VIUnknown* m_pOuter; // not counted
};

// A device-dependent object, linked into its device's resource chain from
// construction until FinalCleanup or destruction. Every operation returns 1
// on success.
class K3DCORE_API ResChain : public ResInterface
{
public:
    // Throws a k3d::Exception pointer for a null device.
    explicit ResChain(_Device* device, VIUnknown* outer = nullptr);
    ~ResChain() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // Re-create what InvalidateObjects released.
    virtual int RestoreObjects() = 0;
    // The part of restoring that may run on the resource-restore worker.
    virtual int RestoreObjectsThread() { return 1; }
    // Release what does not survive a device reset.
    virtual int InvalidateObjects() = 0;
    // Release every Direct3D object.
    virtual int DeleteObjects() = 0;
    // Last release before destruction: leaves the chain. Derived versions
    // call it.
    virtual int FinalCleanup();

    _Device* GetDevice() const { return m_pDevice.load(std::memory_order_acquire); }
    ResChain* GetPrevRes() const { return m_pPrevRes; }
    ResChain* GetNextRes() const { return m_pNextRes; }

private:
    friend class _Device;
    ResChain* m_pPrevRes = nullptr;
    ResChain* m_pNextRes = nullptr;
    std::atomic<_Device*> m_pDevice{nullptr}; // the owner, null while unlinked
};

// An object the device calls at the start and at the end of every frame's
// drawing, newest first.
class K3DCORE_API LoopObject : public ResChain
{
public:
    explicit LoopObject(_Device* device, VIUnknown* outer = nullptr);
    ~LoopObject() override;

    int QueryInterface(uint64_t iid, void** out) override;
    int RestoreObjects() override { return 1; }
    int RestoreObjectsThread() override { return 1; }
    int InvalidateObjects() override { return 1; }
    int DeleteObjects() override { return 1; }
    // Leaves the device's loop list, then the chain.
    int FinalCleanup() override;
    virtual int32_t BeginDraw() = 0;
    virtual int32_t EndDraw() = 0;

private:
    void Leave();
};

// A loadable resource with device data or a file behind it, kept in the
// cache of at most one resource manager (_ResMgr).
//
// Its size is the bytes its data occupies, 0 while not loaded. A resource
// changes it only through SetResSize, so that the manager whose array holds
// the resource counts exactly the sizes of its resources (its CurSize). The
// last-use time is the owning manager's frame count, 0 for "not in use".
//
// Locks: the manager's lock may be held while a resource's own operations
// run (eviction deletes data under it); a resource never takes its
// manager's lock while it holds a lock of its own.
class K3DCORE_API SharedRes : public ResChain
{
public:
    explicit SharedRes(_Device* device, VIUnknown* outer = nullptr);
    // Releases the manager without unregistering (FinalCleanup does that).
    ~SharedRes() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // With a manager: marks the resource used in the manager's current
    // frame and loads it when its size is 0 (RestoreResource); 0 when that
    // fails. Without one: RestoreResource when the size is 0. 1 otherwise.
    int RestoreObjects() override;
    // With a manager: marks it used and, when its size is 0, queues it on
    // the resource-restore worker. Without one: as RestoreObjects.
    int RestoreObjectsThread() override;
    // Drops what a device loss destroys (InvalidateResource); the size
    // becomes 0 and the last-use time 0.
    int InvalidateObjects() override;
    // Drops all data (DeleteResource); the size and the last-use time 0.
    int DeleteObjects() override;
    // Leaves the chain, then unregisters (the manager's DelResource) or,
    // without a manager, DeleteResource.
    int FinalCleanup() override;

    // The restore that runs off the render thread; nothing by default.
    virtual int RestoreResourceThread() { return 1; }
    // The file the resource came from, "" when none.
    virtual const char* GetName() { return ""; }
    // Create or load the data, reporting the size with SetResSize: 1 on
    // success, 0 on failure.
    virtual int RestoreResource() = 0;
    // Drop the data a device loss destroys.
    virtual int InvalidateResource() = 0;
    // Drop all data.
    virtual int DeleteResource() = 0;

    // Leaves the old manager (its DelResource) and joins the new one (its
    // AddResource under GetName, then held). Null only leaves. Returns mgr.
    _ResMgr* set_Mgr(_ResMgr* mgr);
    _ResMgr* get_Mgr() const { return m_pMgr.get(); }
    uint32_t set_LastTime(uint32_t time);
    uint32_t get_LastTime() const { return m_dwLastTime.load(std::memory_order_relaxed); }
    int32_t GetResSize() const { return m_nResSize.load(std::memory_order_acquire); }

protected:
    // The new size, counted by the manager that holds the resource.
    void SetResSize(int32_t size);
    // Holds the lock of the manager that counts the resource (none when
    // none does): a resource that changes its data and its size in one step
    // takes it before its own lock, keeping the lock order.
    std::unique_lock<std::recursive_mutex> LockCount();

private:
    friend class _ResMgr;
    std::atomic<uint32_t> m_dwLastTime{0};
    std::atomic<int32_t> m_nResSize{0};
    REF<_ResMgr> m_pMgr;
    // The manager whose array holds the resource (set and cleared under
    // that manager's lock), null while in none.
    std::atomic<_ResMgr*> m_pCountedBy{nullptr};
};

// What the engine throws, as a pointer to an object of the engine allocator
// (K3_NEW); the catcher reports the error and deletes the object.
class K3DCORE_API Exception
{
public:
    K3D_ENGINE_ALLOCATED

    // file and function are kept as given (constant texts); file may be null.
    Exception(const char* message, HRESULT code, const char* file, int line, const char* function);
    virtual ~Exception();
    // The formatted text to the trace output.
    virtual void ReportError();
    // "file (line) : 0xCODE message\n", or "Unknown Position : 0xCODE
    // message\n" without a file.
    virtual void FormatMessageA(qfx_singlebyte::XString& out);

    qfx_singlebyte::XString m_strMessage;
    HRESULT m_hrCode;
    const char* m_szFile;
    int m_nLine;
    const char* m_szFunction;
};

#define K3D_DERIVED_EXCEPTION(Name)                                                                          \
    class K3DCORE_API Name : public Exception                                                                \
    {                                                                                                        \
    public:                                                                                                  \
        using Exception::Exception;                                                                          \
        ~Name() override;                                                                                    \
    };
K3D_DERIVED_EXCEPTION(ArgumentException)
K3D_DERIVED_EXCEPTION(IoException)
K3D_DERIVED_EXCEPTION(MemoryException)
K3D_DERIVED_EXCEPTION(OutofRangeException)
K3D_DERIVED_EXCEPTION(OverflowException)
#undef K3D_DERIVED_EXCEPTION
} // namespace k3d
