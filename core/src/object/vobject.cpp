// VIUnknown, VObject, VIObject and their type records.
#include "vobject.h"

// Gives objects a run-time type that does not depend on C++ RTTI. Each class has a static record
// linked to its base's record, and type questions walk that chain from the record GetRuntimeClass
// returns. QueryInterface builds on the same walk and adds a reference on success.
VIUnknown::~VIUnknown() = default;

bool VRunTimeTypeInfo::IsDerivedFrom(uint64_t classId) const
{
    for (const VRunTimeTypeInfo* r = this; r; r = r->m_pBaseClass)
        if (r->m_classId == classId)
            return true;
    return false;
}

VObject* VRunTimeTypeInfoImpl_PureVirtual::CreateObject() const
{
    // Classes with this kind of record cannot be created from their identifier.
    return nullptr;
}

const VRunTimeTypeInfoImpl_PureVirtual VObject::sm_classRuntime(qfxMakeId(0x3cea1703, 0x5970c093), 0x10001,
                                                                "VObject", nullptr);
const VRunTimeTypeInfoImpl_PureVirtual VIObject::sm_classRuntime(qfxMakeId(0xa8b257c4, 0x3eb08a38), 0x20001,
                                                                 "VIObject", &VObject::sm_classRuntime);

// VObject's record first, so the registry's first two entries are in place
// before any other module's static initialisers run.
static VRTTIAutoRegister s_registerVObject(VObject::sm_classRuntime);
static VRTTIAutoRegister s_registerVIObject(VIObject::sm_classRuntime);

VObject::~VObject() = default;

const VRunTimeTypeInfo* VObject::GetRuntimeClass() const
{
    return &sm_classRuntime;
}

bool VObject::IsKindOf(const VRunTimeTypeInfo* rtti) const
{
    if (!rtti)
        return false;
    // The version must match as well as the identifier, unlike the overload below, which compares
    // identifiers alone.
    for (const VRunTimeTypeInfo* r = GetRuntimeClass(); r; r = r->m_pBaseClass)
        if (r->m_classId == rtti->m_classId && r->m_version == rtti->m_version)
            return true;
    return false;
}

bool VObject::IsKindOf(uint64_t classId) const
{
    const VRunTimeTypeInfo* r = GetRuntimeClass();
    return r && r->IsDerivedFrom(classId);
}

VIObject::~VIObject() = default;

const VRunTimeTypeInfo* VIObject::GetRuntimeClass() const
{
    return &sm_classRuntime;
}

int VIObject::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    // A void pointer keeps no type, so the cast must come first. Identifier 0 yields a VIUnknown
    // pointer; any other match yields a VIObject pointer, and callers must cast back to exactly
    // that type.
    if (iid == 0)
        *out = static_cast<VIUnknown*>(this);
    else if (iid == sm_classRuntime.m_classId || IsKindOf(iid))
        *out = this;
    else
    {
        *out = nullptr;
        return 0;
    }
    // The reference belongs to the caller, who must Release it, as ClassIdOf in viserialize.cpp
    // does.
    m_refCount.fetch_add(1, std::memory_order_relaxed);
    return 1;
}
