// The process-wide registry of type records.
//
// Plain zero-initialised storage: it is usable from any module's static
// initialisers whatever their order, and needs no destructor at exit, where
// the last unregistration releases the array.
#include <cstdlib>
#include <cstring>

#include "vobject.h"

namespace
{
// Entries are kept in ascending identifier order with each identifier at most once, and count is
// also the number of slots allocated, so every insertion has to grow the array.
VRTTIArray g_registry = {nullptr, 0};

bool IdLess(uint64_t a, uint64_t b)
{
    // The order is signed: an identifier with its top bit set sorts before zero, so
    // 0xFFFFFFFFFFFFFFFF counts as -1 and precedes 0. Insertion and lookup must share this order,
    // or the binary search misses entries.
    return int64_t(a) < int64_t(b);
}

// The first index whose identifier is not below id.
int LowerBound(uint64_t id)
{
    int lo = 0, hi = g_registry.count;
    while (lo < hi)
    {
        int mid = lo + (hi - lo) / 2;
        if (IdLess(g_registry.entries[mid].id, id))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int IndexOf(uint64_t id)
{
    int i = LowerBound(id);
    return (i < g_registry.count && g_registry.entries[i].id == id) ? i : -1;
}
} // namespace

void qfxRegisterObject(const VRunTimeTypeInfo* rtti)
{
    if (!rtti)
        return;
    int at = LowerBound(rtti->m_classId);
    if (at < g_registry.count && g_registry.entries[at].id == rtti->m_classId)
    {
        // A second record for a known identifier replaces the first only with a strictly higher
        // version; on a tie the earlier one stays.
        if (rtti->m_version > g_registry.entries[at].rtti->m_version)
            g_registry.entries[at].rtti = rtti;
        return;
    }
    auto* grown = static_cast<VRTTIEntry*>(
        std::realloc(g_registry.entries, sizeof(VRTTIEntry) * (g_registry.count + 1)));
    // A failed realloc leaves the old block intact, so the registry is unchanged and this type
    // stays unregistered.
    if (!grown)
        return;
    g_registry.entries = grown;
    // Opens a slot at the sorted position: with count 5 and at 2, entries 2 to 4 move to 3 to 5.
    std::memmove(grown + at + 1, grown + at, sizeof(VRTTIEntry) * (g_registry.count - at));
    grown[at] = {rtti->m_classId, rtti};
    ++g_registry.count;
}

void qfxUnregisterObject(const VRunTimeTypeInfo* rtti)
{
    if (!rtti)
        return;
    int at = IndexOf(rtti->m_classId);
    if (at < 0)
        return;
    std::memmove(g_registry.entries + at, g_registry.entries + at + 1,
                 sizeof(VRTTIEntry) * (g_registry.count - at - 1));
    --g_registry.count;
    if (g_registry.count == 0)
    {
        std::free(g_registry.entries);
        g_registry.entries = nullptr;
        return;
    }
    // Shrinking cannot fail in a way that loses entries: keep the old block.
    if (auto* shrunk =
            static_cast<VRTTIEntry*>(std::realloc(g_registry.entries, sizeof(VRTTIEntry) * g_registry.count)))
        g_registry.entries = shrunk;
}

const VRunTimeTypeInfo* qfxFindRTTI(uint64_t classId)
{
    int at = IndexOf(classId);
    return at < 0 ? nullptr : g_registry.entries[at].rtti;
}

// The index is a cursor the caller owns. It stays on the match, so the caller must advance it
// before asking for the next one; once the search runs out it equals count, and a further call
// returns null.
const VRunTimeTypeInfo* qfxFindRTTIEx(int& index, uint64_t classId)
{
    if (index < 0 || index >= g_registry.count)
        return nullptr;
    for (; index < g_registry.count; ++index)
        if (g_registry.entries[index].rtti->IsDerivedFrom(classId))
            return g_registry.entries[index].rtti;
    return nullptr;
}

VObject* qfxCreateObject(const VRunTimeTypeInfo* rtti)
{
    return rtti ? rtti->CreateObject() : nullptr;
}

VObject* qfxCreateObject(uint64_t classId)
{
    return qfxCreateObject(qfxFindRTTI(classId));
}

VObject* qfxCreateObject(const char* className)
{
    if (!className)
        return nullptr;
    // The array is sorted by identifier, not name, so this is a linear scan and equal names
    // resolve to the lowest identifier.
    for (int i = 0; i < g_registry.count; ++i)
    {
        const VRunTimeTypeInfo* r = g_registry.entries[i].rtti;
        if (r->m_className && std::strcmp(r->m_className, className) == 0)
            return r->CreateObject();
    }
    return nullptr;
}

// Hands out the live registry, not a snapshot: a later registration or removal may move the
// entries array.
const VRTTIArray* qfxExportRTTIArray()
{
    return &g_registry;
}
