#pragma once
// The object model: reference-counted interfaces with 64-bit identifiers, a
// run-time type record per class and the process-wide registry of records
// that creates objects by identifier or by name.
#include <atomic>
#include <cstdint>

#include "orvanecore_api.h"

// A 64-bit interface or class identifier from its high and low halves.
constexpr uint64_t qfxMakeId(uint32_t high, uint32_t low)
{
    return (uint64_t(high) << 32) | low;
}

class ORVANECORE_API VIUnknown
{
public:
    VIUnknown() {}
    virtual ~VIUnknown();
    // Nonzero when the object offers iid; *out then holds it with one
    // reference added. Zero with *out cleared otherwise.
    virtual int QueryInterface(uint64_t iid, void** out) = 0;
    // Both return the count after the change.
    virtual int AddRef() = 0;
    virtual int Release() = 0;
};

// The reference counting of a class T over one of its interfaces I (which
// derives from VIUnknown). A new object holds one reference, its creator's.
// With an outer object every call is forwarded there and the outer object
// owns the lifetime (aggregation).
template <class T, class I> class AuxIUnknown : public I
{
public:
    explicit AuxIUnknown(VIUnknown* outer = nullptr) : m_refCount(1), m_pOuter(outer) {}
    AuxIUnknown(const AuxIUnknown&) = delete;
    AuxIUnknown& operator=(const AuxIUnknown&) = delete;

    int QueryInterface(uint64_t iid, void** out) override
    {
        if (m_pOuter)
            return m_pOuter->QueryInterface(iid, out);
        if (out)
            *out = nullptr;
        return 0;
    }
    int AddRef() override
    {
        if (m_pOuter)
            return m_pOuter->AddRef();
        return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    int Release() override
    {
        if (m_pOuter)
            return m_pOuter->Release();
        int n = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
        {
            delete this;
            return 0;
        }
        return n;
    }

protected:
    std::atomic<int32_t> m_refCount;
    VIUnknown* m_pOuter;
};

class VObject;

// The type record of a run-time typed class.
class ORVANECORE_API VRunTimeTypeInfo
{
public:
    constexpr VRunTimeTypeInfo(uint64_t classId, int32_t version, const char* className,
                               const VRunTimeTypeInfo* base)
        : m_classId(classId), m_version(version), m_className(className), m_pBaseClass(base)
    {
    }
    // A new object holding its creator's reference, or null.
    virtual VObject* CreateObject() const = 0;

    // True when this record or one of its bases carries classId.
    bool IsDerivedFrom(uint64_t classId) const;

    uint64_t m_classId;
    int32_t m_version;
    const char* m_className;
    const VRunTimeTypeInfo* m_pBaseClass;

protected:
    ~VRunTimeTypeInfo() = default;
};

// The record of a class that cannot be created.
class ORVANECORE_API VRunTimeTypeInfoImpl_PureVirtual : public VRunTimeTypeInfo
{
public:
    using VRunTimeTypeInfo::VRunTimeTypeInfo;
    VObject* CreateObject() const override;
};

// The record of a default-constructible class T.
template <class T> class VRunTimeTypeInfoImpl : public VRunTimeTypeInfo
{
public:
    using VRunTimeTypeInfo::VRunTimeTypeInfo;
    VObject* CreateObject() const override { return new T(); }
};

class ORVANECORE_API VObject
{
public:
    VObject() {}
    virtual ~VObject();
    virtual const VRunTimeTypeInfo* GetRuntimeClass() const;

    // Identifier and version of rtti equal those of this object's record or
    // one of its bases.
    bool IsKindOf(const VRunTimeTypeInfo* rtti) const;
    // The identifier alone, version not compared.
    bool IsKindOf(uint64_t classId) const;

    static const VRunTimeTypeInfoImpl_PureVirtual sm_classRuntime;
};

class ORVANECORE_API VIObject : public VObject, public AuxIUnknown<VIObject, VIUnknown>
{
public:
    explicit VIObject(VIUnknown* outer = nullptr) : AuxIUnknown<VIObject, VIUnknown>(outer) {}
    ~VIObject() override;

    const VRunTimeTypeInfo* GetRuntimeClass() const override;
    // Answers 0 (the VIUnknown part), VIObject's identifier and every
    // identifier the object is a kind of. Never asks the outer object.
    int QueryInterface(uint64_t iid, void** out) override;

    static const VRunTimeTypeInfoImpl_PureVirtual sm_classRuntime;
};

// The registry, sorted by identifier compared as signed 64-bit numbers.
struct VRTTIEntry
{
    uint64_t id;
    const VRunTimeTypeInfo* rtti;
};
struct VRTTIArray
{
    VRTTIEntry* entries;
    int count;
};

// Adds rtti; an already registered identifier is replaced only by a higher
// version. Registration happens in static initialisers and takes no lock.
ORVANECORE_API void qfxRegisterObject(const VRunTimeTypeInfo* rtti);
// Removes whatever record is registered under rtti's identifier.
ORVANECORE_API void qfxUnregisterObject(const VRunTimeTypeInfo* rtti);
ORVANECORE_API const VRunTimeTypeInfo* qfxFindRTTI(uint64_t classId);
// Enumerates the records that are of classId or derived from it: returns the
// first such record at or after index and leaves index at it (the caller
// steps past it to go on); null with index at the count when none is left,
// and null for an index outside the registry.
ORVANECORE_API const VRunTimeTypeInfo* qfxFindRTTIEx(int& index, uint64_t classId);
ORVANECORE_API VObject* qfxCreateObject(const VRunTimeTypeInfo* rtti);
ORVANECORE_API VObject* qfxCreateObject(uint64_t classId);
// The first record in identifier order whose name matches exactly.
ORVANECORE_API VObject* qfxCreateObject(const char* className);
ORVANECORE_API const VRTTIArray* qfxExportRTTIArray();

// Registers a record for the life of the module that holds it: declare one
// at namespace scope beside the class's record.
class VRTTIAutoRegister
{
public:
    explicit VRTTIAutoRegister(const VRunTimeTypeInfo& rtti) : m_rtti(rtti) { qfxRegisterObject(&m_rtti); }
    ~VRTTIAutoRegister() { qfxUnregisterObject(&m_rtti); }
    VRTTIAutoRegister(const VRTTIAutoRegister&) = delete;
    VRTTIAutoRegister& operator=(const VRTTIAutoRegister&) = delete;

private:
    const VRunTimeTypeInfo& m_rtti;
};
