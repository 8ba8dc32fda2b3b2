#pragma once
// The device's collector of Direct3D queries (k3d::_PerfQueryMgr) and its
// query objects (k3d::_PerfQuery).
//
// Named groups of occlusion queries: a renderer asks for a query under a
// group name (AddQuery), brackets its draws with Begin and End, and after
// each Present the device has the collector add up, per group, the pixels
// that passed the depth test (CollectResults). The group "Particle" is the
// particle system's: its total is also kept as the particle pixel total
// the particle budget reads. Beside the groups the collector holds four
// device-wide counters (pipeline, interface and bandwidth timings, cache
// utilisation), used by whoever wants them.
//
// A query object answers one result at a time: Poll clears its ready flag
// until the result arrives, and Begin and End issue nothing meanwhile, so
// a slow result is never overwritten by a newer frame's. A result that has
// not arrived counts with the value it held before.
//
// Ownership: query objects belong to the collector, which deletes them
// with RemoveQuery or its own end (the destructor is not public). A query
// ForgetQuery took out of its groups is still the collector's; giving back
// an object the collector did not make, or the same one twice, does
// nothing.
//
// Device loss: the device releases every Direct3D query (ReleaseQueries)
// and recreates those of the groups after a reset (RestoreQueries); the
// objects users hold stay valid throughout.
//
// Render thread only; no locks.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "d3d9.h"
#include "k3dalloc.h"
#include "k3dcore_api.h"

namespace k3d
{
class _Device;
class _PerfQueryMgr;

// Where a query keeps its result: as many bytes as its type answers.
class K3DCORE_API _PerfQueryResult
{
public:
    explicit _PerfQueryResult(D3DQUERYTYPE type);
    void* Ptr() { return m_Bytes; }
    const void* Ptr() const { return m_Bytes; }
    DWORD Size() const { return m_dwSize; }
    // The first 32 bits as a number: an occlusion query's pixel count.
    uint32_t Count() const;
    // An occlusion count goes back to 0; the timing records stay.
    void Reset();

private:
    D3DQUERYTYPE m_Type;
    DWORD m_dwSize;
    uint8_t m_Bytes[20] = {};
};

class K3DCORE_API _PerfQuery
{
public:
    K3D_ENGINE_ALLOCATED

    explicit _PerfQuery(D3DQUERYTYPE type);
    _PerfQuery(const _PerfQuery&) = delete;
    _PerfQuery& operator=(const _PerfQuery&) = delete;

    virtual void SetOwner(_PerfQueryMgr* owner) { m_pOwner = owner; }
    // With an owner: the Direct3D query released, then a new one of the
    // object's type from the owner (null when it cannot make one).
    virtual void Restore();
    // Releases the Direct3D query; the object is ready again.
    virtual void ReleaseQuery();
    // Makes the Direct3D query when there is none and, when no result is
    // outstanding, issues its begin.
    virtual void Begin();
    // Asks for the result without flushing: true when it arrived (stored
    // in the result block) and when a lost device took the Direct3D query;
    // false while it is on its way and without a Direct3D query.
    virtual bool Poll();
    // Issues the end when there is a Direct3D query and no result is
    // outstanding.
    virtual void End();
    virtual _PerfQueryResult& GetData() { return m_Result; }

    bool IsReady() const { return m_bReady; }
    IDirect3DQuery9* GetD3DQuery() const { return m_pQuery; }
    D3DQUERYTYPE GetType() const { return m_Type; }
    _PerfQueryMgr* GetOwner() const { return m_pOwner; }

protected:
    friend class _PerfQueryMgr;
    // Releases the Direct3D query. Only the collector deletes a query.
    virtual ~_PerfQuery();

    bool m_bReady = true;
    IDirect3DQuery9* m_pQuery = nullptr; // counted
    _PerfQueryMgr* m_pOwner = nullptr;
    _PerfQueryResult m_Result;
    D3DQUERYTYPE m_Type;
};

// One named group: its total of the last collected frame and its queries
// in the order they were added (removal moves the last into the gap).
struct _PerfQueryGroup
{
    std::string name;
    float total = 0.0f;
    std::vector<_PerfQuery*> queries;
};

class K3DCORE_API _PerfQueryMgr
{
public:
    K3D_ENGINE_ALLOCATED

    // Not bound to a device; the four counters owned, without Direct3D
    // queries.
    _PerfQueryMgr();
    // Every query of the groups deleted, the counters' Direct3D queries
    // released.
    virtual ~_PerfQueryMgr();
    _PerfQueryMgr(const _PerfQueryMgr&) = delete;
    _PerfQueryMgr& operator=(const _PerfQueryMgr&) = delete;

    // After Present, after CollectResults; nothing.
    virtual void PostPresent() {}
    // Once per frame: each group's total, in name order; see the header.
    virtual void CollectResults();
    // Before Present; nothing.
    virtual void PrePresent() {}
    // A new Direct3D query of the type, or null: while not bound to a
    // device, and when the device does not offer the type.
    virtual IDirect3DQuery9* CreateQuery(D3DQUERYTYPE type);
    // Forgets the query, releases its Direct3D query and deletes it. Null
    // and objects the collector did not make or deleted already (a
    // counter, one given back before) are ignored.
    virtual void RemoveQuery(_PerfQuery* query);
    // A new occlusion query in the group of the name (made when new); null
    // for a null name.
    virtual _PerfQuery* AddQuery(const char* group);
    // The group's total of the last collected frame; 0 for a group that
    // does not exist and for a null name.
    virtual float GetGroupResult(const char* group);
    // Takes the query out of every group holding it; a group left empty is
    // erased.
    virtual void ForgetQuery(_PerfQuery* query);

    // Restore of every query of every group.
    void RestoreQueries();
    // ReleaseQuery of every query the collector made (forgotten ones too)
    // and of the counters; the objects stay.
    void ReleaseQueries();

    // The device whose Direct3D device makes the queries (not counted);
    // null unbinds.
    void SetDevice(_Device* device) { m_pDevice = device; }
    _Device* GetDevice() const { return m_pDevice; }

    // The total of the group "Particle" at the last frame it existed.
    float GetParticlePixels() const { return m_fParticlePixels; }
    const std::map<std::string, _PerfQueryGroup>& GetGroups() const { return m_Groups; }
    // Whether a group holds the query.
    bool Holds(const _PerfQuery* query) const;
    // Whether the query is one AddQuery made and RemoveQuery did not end.
    bool Owns(const _PerfQuery* query) const { return m_Owned.count(const_cast<_PerfQuery*>(query)) != 0; }

    // ---- the counters, in order ----
    _PerfQuery* GetBandwidthTimings() { return &m_BandwidthTimings; }
    _PerfQuery* GetCacheUtilization() { return &m_CacheUtilization; }
    _PerfQuery* GetInterfaceTimings() { return &m_InterfaceTimings; }
    _PerfQuery* GetPipelineTimings() { return &m_PipelineTimings; }

private:
    // The counters live in the collector: only it deletes a query.
    struct Counter : _PerfQuery
    {
        using _PerfQuery::_PerfQuery;
        ~Counter() override = default;
    };

    Counter m_BandwidthTimings{D3DQUERYTYPE_BANDWIDTHTIMINGS};
    Counter m_CacheUtilization{D3DQUERYTYPE_CACHEUTILIZATION};
    Counter m_InterfaceTimings{D3DQUERYTYPE_INTERFACETIMINGS};
    Counter m_PipelineTimings{D3DQUERYTYPE_PIPELINETIMINGS};
    // Byte-wise order of the names.
    std::map<std::string, _PerfQueryGroup> m_Groups;
    std::set<_PerfQuery*> m_Owned;
    float m_fParticlePixels = 0.0f;
    _Device* m_pDevice = nullptr;
};
} // namespace k3d
