#include "envgrid/getenvinfo.h"

#include "physscenequery.h"

bool SceneGridWorld::TestBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    return m_query && m_query->overlapsBox(min, max);
}

void SceneGridWorld::GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max)
{
    if (m_query)
        m_query->getBounds(min, max);
}

GetEnvInfo::~GetEnvInfo() { Clear(); }

void GetEnvInfo::SetWorld(IGridWorld* world) { m_world = world; }

void GetEnvInfo::SetWorld(IPhysSceneQuery* query)
{
    m_sceneWorld.SetQuery(query);
    m_world = query ? &m_sceneWorld : nullptr;
}

int32_t GetEnvInfo::Init(float, int32_t) { return 0; }
int32_t GetEnvInfo::Calc() { return 0; }
int32_t GetEnvInfo::Save(const char*) { return 0; }
bool GetEnvInfo::Load(const char*) { return false; }
bool GetEnvInfo::LoadFromMemory(const uint8_t*, size_t) { return false; }
bool GetEnvInfo::IsBlocked(const D3DXVECTOR3&) { return true; }
bool GetEnvInfo::IsBlockedCell(int32_t, int32_t, int32_t) { return true; }
int32_t GetEnvInfo::GetCellKind(int32_t, int32_t, int32_t) { return -1; }

void GetEnvInfo::WorldToCell(const D3DXVECTOR3&, int32_t& x, int32_t& y, int32_t& z) const { x = y = z = -1; }

void GetEnvInfo::CellToBox(int32_t, int32_t, int32_t, D3DXVECTOR3& min, D3DXVECTOR3& max) const
{
    min = max = m_min;
}

bool GetEnvInfo::IsValid() const { return m_nx >= 1 && m_ny >= 1 && m_nz >= 1; }
void GetEnvInfo::Clear() {}

bool GetEnvInfo::IsLineBlocked(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t* steps)
{
    if (steps)
        *steps = 0;
    return true;
}

bool GetEnvInfo::IsLineBlocked(const D3DXVECTOR3&, const D3DXVECTOR3&, int32_t* steps)
{
    if (steps)
        *steps = 0;
    return true;
}

const CompressedGrid* GetEnvInfo::Block(int32_t, int32_t, int32_t) const { return nullptr; }
