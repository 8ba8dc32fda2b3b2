// The table of model and RAM object kinds. It is filled from static
// initialisers of any translation unit, so it is made on first use; the
// loaders themselves run outside its lock.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "k3dmodelkinds.h"

namespace k3d
{
namespace
{
// One lock guards both maps.
struct Kinds
{
    std::mutex lock;
    std::map<uint32_t, ModelKindEntry> models;
    std::map<RamObjKind, RamKindEntry> ram;
};

Kinds& Table()
{
    // A local static is constructed once even if several threads arrive together.
    static Kinds kinds;
    return kinds;
}

// Puts entry in place of the key's present one and returns the old one, so a caller can restore it
// later. An entry without load only removes: registering A returns an empty entry, and registering
// that empty entry again returns A and leaves the key free.
template <class Map, class Key, class Entry> Entry Replace(Map& map, Key key, const Entry& entry)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Entry before;
    if (auto at = map.find(key); at != map.end())
    {
        before = at->second;
        map.erase(at);
    }
    if (entry.load)
        map.emplace(key, entry);
    return before;
}

// Returns a copy, empty for an unknown key, so that callers can use it after the lock is released.
template <class Map, class Key> typename Map::mapped_type Find(Map& map, Key key)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto at = map.find(key);
    return at == map.end() ? typename Map::mapped_type() : at->second;
}
} // namespace

ModelKindEntry RegisterModelKind(uint32_t kind, const ModelKindEntry& entry)
{
    return Replace(Table().models, kind, entry);
}

ModelKindEntry FindModelKind(uint32_t kind)
{
    return Find(Table().models, kind);
}

// The entries are copied under the lock and called after it, because the mutex is not recursive
// and a callback that used the table would block itself. The first callback to return true
// decides.
bool ModelFromCached(SharedRes* cached, REF<_RenderAble>& out)
{
    std::vector<ModelKindEntry> entries;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        for (const auto& [kind, entry] : Table().models)
            if (entry.cached)
                entries.push_back(entry);
    }
    // Entries of equal order stay in ascending order of kind, as the map delivers them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ModelKindEntry& a, const ModelKindEntry& b) { return a.order < b.order; });
    for (const ModelKindEntry& entry : entries)
        if (entry.cached(cached, out))
            return true;
    return false;
}

RamKindEntry RegisterRamKind(RamObjKind kind, const RamKindEntry& entry)
{
    return Replace(Table().ram, kind, entry);
}

RamKindEntry FindRamKind(RamObjKind kind)
{
    return Find(Table().ram, kind);
}
} // namespace k3d
