// The little map (littlemap.h).
#include "littlemap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "ixmalloc.h"

// IMap_CreateMapItem picks from these at random. The list must have kPaletteSize entries; missing
// ones would be zero.
const uint32_t LittleMap::kPalette[kPaletteSize] = {
    0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFFF000, 0x00FF88, 0x00F0FF,
    0x1661FF, 0x777777, 0xAAAAAA, 0xFFFFFF, 0x00AA00, 0x0000AA, 0xAAAA00, 0xAA00AA, 0x007700,
    0x000077, 0x777700, 0x770077, 0x123456, 0x654321, 0x5A5A00, 0x005A5A,
};

namespace
{
const char kMarkerTag[] = "LittleMap::IMap_CreateMapItem";
} // namespace

LittleMap::LittleMap()
{
    // The two setters below replace both identities at once: 200 x 200 gives a screen scale and
    // offset of 100, and 300 x 300 a world scale of 2/300.
    D3DXMatrixIdentity(&m_WorldTransform);
    D3DXMatrixIdentity(&m_ScreenTransform);
    IMap_SetMapSize(200, 200);
    IMap_SetWorldSize(300, 300);
}

LittleMap::~LittleMap()
{
    for (MapItem* m : m_Markers)
    {
        // Markers are built inside blocks from ixmalloc, so each is destroyed by hand and its
        // block returned there; delete would not match.
        m->~MapItem();
        ixmalloc::getInstance()->free(m, __FILE__, __LINE__, "LittleMap::~LittleMap");
    }
}

// The map owns the marker. Its address stays good while the list grows, until IMap_DeleteMapItem
// or the map's end. Null when no memory is left.
MapItem* LittleMap::IMap_CreateMapItem()
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(MapItem), 0, __FILE__, __LINE__, kMarkerTag);
    if (!block)
        return nullptr;
    MapItem* m = new (block) MapItem();
    m->color = kPalette[std::rand() % kPaletteSize];
    m_Markers.push_back(m);
    return m;
}

// A pointer the map does not hold, null included, is ignored. The last marker fills the gap, so
// the order changes: removing B from A, B, C, D leaves A, D, C.
void LittleMap::IMap_DeleteMapItem(MapItem* item)
{
    auto it = std::find(m_Markers.begin(), m_Markers.end(), item);
    if (it == m_Markers.end())
        return;
    *it = m_Markers.back();
    m_Markers.pop_back();
    item->~MapItem();
    ixmalloc::getInstance()->free(item, __FILE__, __LINE__, "LittleMap::IMap_DeleteMapItem");
}

void LittleMap::IMap_SetMapSize(float width, float height)
{
    m_MapSize = D3DXVECTOR3(width, 0, height);
    UpdateScreenTransform();
}

// Written as !(sx > 0) because a comparison with NaN is false and so is refused too. A refused
// size keeps the former one.
void LittleMap::IMap_SetWorldSize(float sx, float sz)
{
    // The transform divides by the size: a size of nothing (or not a
    // number) would make every position infinite.
    if (!(sx > 0) || !(sz > 0) || !std::isfinite(sx) || !std::isfinite(sz))
        return;
    m_WorldSize = D3DXVECTOR3(sx, 0, sz);
    UpdateWorldTransform();
}

void LittleMap::IMap_SetWorldCenter(float x, float y, float z)
{
    m_WorldCenter = D3DXVECTOR3(x, y, z);
    UpdateWorldTransform();
}

void LittleMap::SetMapPos(float x, float y)
{
    m_MapPos = D3DXVECTOR3(x, 0, y);
    UpdateScreenTransform();
}

void LittleMap::UpdateWorldTransform()
{
    D3DXMATRIX t, s;
    D3DXMatrixTranslation(&t, -m_WorldCenter.x, -m_WorldCenter.y, -m_WorldCenter.z);
    D3DXMatrixScaling(&s, 2.0f / m_WorldSize.x, 1.0f, 2.0f / m_WorldSize.z);
    // Move first, then scale: with centre x 100 and size 300, world x 250 becomes 150 * 2/300 = 1,
    // the right edge.
    D3DXMatrixMultiply(&m_WorldTransform, &t, &s);
}

void LittleMap::UpdateScreenTransform()
{
    const float w = m_MapSize.x, h = m_MapSize.z;
    // Map v grows up, screen y down.
    D3DXMatrixScaling(&m_ScreenTransform, w / 2, 1.0f, -h / 2);
    // The fourth row is the offset. For 200 x 200 at (10, 20), map (1, 1) lands at x 100 + 110 =
    // 210 and y -100 + 120 = 20, the top right corner.
    m_ScreenTransform._41 = m_MapPos.x + w / 2;
    m_ScreenTransform._42 = 0;
    m_ScreenTransform._43 = m_MapPos.z + h / 2;
}

// With the starting sizes, world (75, 0, 75) is map (0.5, 0.5) and screen (150, 50). Positions
// outside the shown world are not clipped.
D3DXVECTOR3 LittleMap::WorldToScreen(const D3DXVECTOR3& world) const
{
    D3DXVECTOR3 map, screen;
    D3DXVec3TransformCoord(&map, &world, &m_WorldTransform);
    D3DXVec3TransformCoord(&screen, &map, &m_ScreenTransform);
    return screen;
}

int LittleMap::QueryInterface2(uint64_t id, void** out)
{
    // Only the marker interface: the item chain's other interfaces are not
    // offered through the map.
    if (id != kInterfaceId || !out)
        return 0;
    *out = static_cast<ILittleMap*>(this);
    return 1;
}

bool LittleMap::OnSetPos(int& x, int& y)
{
    // The base goes first because it may change x and y through the references; the map takes the
    // values it leaves, whatever it answers.
    const bool r = Item::OnSetPos(x, y);
    SetMapPos(static_cast<float>(x), static_cast<float>(y));
    return r;
}

bool LittleMap::OnSize(int& width, int& height)
{
    const bool r = Item::OnSize(width, height);
    IMap_SetMapSize(static_cast<float>(width), static_cast<float>(height));
    return r;
}

const script::MemberTable& LittleMap::scriptMemberTable()
{
    using M = script::Members<LittleMap>;
    static const script::MemberTable t = script::MemberTable::make<LittleMap, Item>({
        M::method("WorldSize",
                  [](LittleMap& m, script::MemberArgs& a) -> script::Ret
                  {
                      // Fewer than two sizes is a script error, whereas a refused size still
                      // answers ok.
                      if (a.count() < 2)
                          return script::Ret::err();
                      m.IMap_SetWorldSize(static_cast<float>(a.toDouble(0)),
                                          static_cast<float>(a.toDouble(1)));
                      return script::Ret::ok();
                  })
            .doc("(across, up) the world extent the map shows, centred on its world centre; sizes of 0 or "
                 "below are refused"),
    });
    return t;
}
