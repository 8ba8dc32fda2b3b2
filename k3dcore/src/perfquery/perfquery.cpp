// The device's query collector: named groups of occlusion queries added up
// once a frame, and the four device-wide counters.
#include <algorithm>
#include <cstring>

#include "k3ddevice.h"
#include "k3dperfquery.h"

namespace k3d
{
namespace
{
DWORD ResultSize(D3DQUERYTYPE type)
{
    switch (type)
    {
    case D3DQUERYTYPE_PIPELINETIMINGS:
        return 16;
    case D3DQUERYTYPE_INTERFACETIMINGS:
    case D3DQUERYTYPE_BANDWIDTHTIMINGS:
        return 20;
    case D3DQUERYTYPE_CACHEUTILIZATION:
        return 8;
    default: // occlusion: the visible pixel count
        return 4;
    }
}

constexpr const char kParticleGroup[] = "Particle";
} // namespace

// ---- the result block ----

_PerfQueryResult::_PerfQueryResult(D3DQUERYTYPE type) : m_Type(type), m_dwSize(ResultSize(type)) {}

uint32_t _PerfQueryResult::Count() const
{
    uint32_t count;
    std::memcpy(&count, m_Bytes, sizeof count);
    return count;
}

void _PerfQueryResult::Reset()
{
    if (m_Type == D3DQUERYTYPE_OCCLUSION)
        std::memset(m_Bytes, 0, sizeof(DWORD));
}

// ---- one query ----

_PerfQuery::_PerfQuery(D3DQUERYTYPE type) : m_Result(type), m_Type(type) {}

_PerfQuery::~_PerfQuery()
{
    if (m_pQuery)
        m_pQuery->Release();
}

void _PerfQuery::Restore()
{
    if (!m_pOwner)
        return;
    ReleaseQuery();
    m_pQuery = m_pOwner->CreateQuery(m_Type);
}

void _PerfQuery::ReleaseQuery()
{
    if (m_pQuery)
        m_pQuery->Release();
    m_pQuery = nullptr;
    m_bReady = true;
}

void _PerfQuery::Begin()
{
    if (!m_pQuery)
        Restore();
    if (m_pQuery && m_bReady)
        m_pQuery->Issue(D3DISSUE_BEGIN);
}

void _PerfQuery::End()
{
    if (m_pQuery && m_bReady)
        m_pQuery->Issue(D3DISSUE_END);
}

bool _PerfQuery::Poll()
{
    if (!m_pQuery)
        return false;
    m_bReady = false;
    const HRESULT hr = m_pQuery->GetData(m_Result.Ptr(), m_Result.Size(), 0);
    if (hr == S_OK)
    {
        m_bReady = true;
        return true;
    }
    if (hr == S_FALSE)
        return false;
    // The device was lost: the query is made again at the next Begin.
    ReleaseQuery();
    return m_bReady;
}

// ---- the collector ----

_PerfQueryMgr::_PerfQueryMgr()
{
    for (_PerfQuery* counter :
         {&m_BandwidthTimings, &m_CacheUtilization, &m_InterfaceTimings, &m_PipelineTimings})
        counter->SetOwner(this);
}

_PerfQueryMgr::~_PerfQueryMgr()
{
    m_Groups.clear();
    for (_PerfQuery* query : m_Owned)
        delete query;
    m_Owned.clear();
    // The counters release theirs as members.
}

IDirect3DQuery9* _PerfQueryMgr::CreateQuery(D3DQUERYTYPE type)
{
    IDirect3DDevice9* d3d = m_pDevice ? m_pDevice->GetD3DDevice() : nullptr;
    if (!d3d || FAILED(d3d->CreateQuery(type, nullptr)))
        return nullptr;
    IDirect3DQuery9* query = nullptr;
    if (FAILED(d3d->CreateQuery(type, &query)))
        return nullptr;
    return query;
}

_PerfQuery* _PerfQueryMgr::AddQuery(const char* group)
{
    if (!group)
        return nullptr;
    _PerfQuery* query = K3_NEW _PerfQuery(D3DQUERYTYPE_OCCLUSION);
    if (!query)
        return nullptr;
    query->SetOwner(this);
    m_Owned.insert(query);
    _PerfQueryGroup& g = m_Groups[group];
    if (g.name.empty())
        g.name = group;
    g.queries.push_back(query);
    return query;
}

bool _PerfQueryMgr::Holds(const _PerfQuery* query) const
{
    for (const auto& [name, group] : m_Groups)
        if (std::find(group.queries.begin(), group.queries.end(), query) != group.queries.end())
            return true;
    return false;
}

void _PerfQueryMgr::RemoveQuery(_PerfQuery* query)
{
    // Only what AddQuery made and nothing deleted yet: a counter, or an
    // object given back before, is not deleted (again) here.
    if (!query || !m_Owned.erase(query))
        return;
    ForgetQuery(query);
    query->ReleaseQuery();
    delete query;
}

void _PerfQueryMgr::ForgetQuery(_PerfQuery* query)
{
    for (auto it = m_Groups.begin(); it != m_Groups.end();)
    {
        std::vector<_PerfQuery*>& queries = it->second.queries;
        for (size_t i = 0; i < queries.size();)
        {
            if (queries[i] == query)
            {
                queries[i] = queries.back();
                queries.pop_back();
            }
            else
                ++i;
        }
        it = queries.empty() ? m_Groups.erase(it) : std::next(it);
    }
}

float _PerfQueryMgr::GetGroupResult(const char* group)
{
    if (!group)
        return 0.0f;
    const auto it = m_Groups.find(group);
    return it == m_Groups.end() ? 0.0f : it->second.total;
}

void _PerfQueryMgr::CollectResults()
{
    for (auto& [name, group] : m_Groups)
    {
        float total = 0.0f;
        for (_PerfQuery* query : group.queries)
        {
            query->Poll();
            total += float(query->GetData().Count());
        }
        group.total = total;
        if (name == kParticleGroup)
            m_fParticlePixels = group.total;
    }
}

void _PerfQueryMgr::RestoreQueries()
{
    for (auto& [name, group] : m_Groups)
        for (_PerfQuery* query : group.queries)
            query->Restore();
}

void _PerfQueryMgr::ReleaseQueries()
{
    // Forgotten queries too: no Direct3D query outlives its device.
    for (_PerfQuery* query : m_Owned)
        query->ReleaseQuery();
    // The counters make theirs again at their next Begin; none may outlive
    // the Direct3D device.
    for (_PerfQuery* counter :
         {&m_BandwidthTimings, &m_CacheUtilization, &m_InterfaceTimings, &m_PipelineTimings})
        counter->ReleaseQuery();
}
} // namespace k3d
