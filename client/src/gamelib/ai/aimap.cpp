// The map's regions and its queries. The table is read with the common
// library's Excel: column 3 holds the shape's numbers as the values of one
// cell.
#include "aimap.h"

#include <cstring>

#include "excel.h"

// Reads the table row by row and passes each shape through AddRound or AddRect to Add. Nothing is
// rolled back on failure, so a caller that gets false may still hold some regions. A table with no
// rows gives true and an empty map.
bool AIMap::LoadRegions(const char* file)
{
    // Clearing comes before the name check, so a null or empty name also empties the map.
    Clear();
    if (!file || !*file)
        return false;
    Excel table;
    table.setSrc(file);
    const int rows = table.getYcount();
    for (int row = 0; row < rows; ++row)
    {
        const int id = table.getInt(0, row, 0);
        const char* name = table.getString(1, row, 0);
        const char* shape = table.getString(2, row, 0);
        if (!shape)
            continue;
        const int count = table.getZcount(3, row);
        const int mode = table.getInt(4, row, 0);
        auto number = [&](int i) { return table.getFloat(3, row, i); };
        if (std::strcmp(shape, "round") == 0)
        {
            if (count != 4)
                return false;
            // The four values are centre x, y, z and the radius.
            AddRound(K3Vector3(number(0), number(1), number(2)), number(3), id, name, mode);
        }
        else if (std::strcmp(shape, "rect") == 0)
        {
            if (count != 6)
                return false;
            // The six values are centre x, y, z, width, depth and the angle in degrees.
            AddRect(K3Vector3(number(0), number(1), number(2)), number(3), number(4), number(5), id, name,
                    mode);
        }
        else
            return false;
    }
    return true;
}

// The common end of both add methods, where the region gets its id, name and generator and the
// mode decides who will see it.
void AIMap::Add(std::unique_ptr<Region> region, int id, const char* name, int mode)
{
    region->id = id;
    if (name)
        region->name = name;
    // The address of ownRand stays good for the region's life, since the map owns both and cannot
    // be copied.
    region->linkedRand = &ownRand;
    if (mode == 0)
        activeRegions.push_back(region.get());
    if (mode == 2)
        region->flag = 0;
    // This has to come last, as the move empties the local pointer. The region itself does not
    // move in memory, so the raw pointer in activeRegions stays valid while allRegions grows.
    allRegions.push_back(std::move(region));
}

void AIMap::AddRect(const K3Vector3& centre, float width, float depth, float angle, int id, const char* name,
                    int mode)
{
    auto rect = std::make_unique<RectRgn>();
    rect->centre = centre;
    rect->width = width;
    rect->depth = depth;
    rect->angle = angle;
    Add(std::move(rect), id, name, mode);
}

void AIMap::AddRound(const K3Vector3& centre, float radius, int id, const char* name, int mode)
{
    auto round = std::make_unique<RoundRgn>();
    round->centre = centre;
    round->radius = radius;
    Add(std::move(round), id, name, mode);
}

void AIMap::Clear()
{
    // The plain pointers go first, so activeRegions never refers to regions already freed.
    activeRegions.clear();
    allRegions.clear();
}

namespace
{
// Containment as the lookups ask it thousands of times a frame: the two
// final shape classes are called directly, any other kind virtually.
inline bool Holds(const Region* region, const K3Vector3& point)
{
    // The casts rely on shape() naming the real class; a different class that returned Rect or
    // Round here would cause undefined behaviour.
    switch (region->shape())
    {
    case Region::Shape::Rect:
        return static_cast<const RectRgn*>(region)->Contains(point);
    case Region::Shape::Round:
        return static_cast<const RoundRgn*>(region)->Contains(point);
    default:
        return region->Contains(point);
    }
}
} // namespace

// Where active regions overlap, the one added first wins.
int AIMap::RegionIdAt(const K3Vector3& point) const
{
    for (const Region* region : activeRegions)
        if (Holds(region, point))
            return region->id;
    return -1;
}

bool AIMap::InAnyRegion(const K3Vector3& point) const
{
    for (const Region* region : activeRegions)
        if (Holds(region, point))
            return true;
    return false;
}

// The index is a position in activeRegions, not an id and not the allRegions position that
// FindFlaggedRegion gives.
bool AIMap::InRegionAt(const K3Vector3& point, int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= activeRegions.size())
        return false;
    return activeRegions[static_cast<size_t>(index)]->Contains(point);
}

// Searches inactive regions too and returns the first match. The map keeps ownership, and the
// pointer dies with the next Clear or LoadRegions.
Region* AIMap::FindRegion(int id) const
{
    for (const auto& region : allRegions)
        if (region->id == id)
            return region.get();
    return nullptr;
}

// On false, index is left untouched.
bool AIMap::FindFlaggedRegion(const K3Vector3& point, int& index) const
{
    for (size_t i = 0; i < allRegions.size(); ++i)
        if (allRegions[i]->flag == 0 && allRegions[i]->Contains(point))
        {
            index = static_cast<int>(i);
            return true;
        }
    return false;
}

// The result counts all regions, not the changed ones: with three regions and one match it is
// still 3. Only FindFlaggedRegion looks at the flag here; activeRegions does not change.
int AIMap::SetFlag(int id, int value)
{
    for (const auto& region : allRegions)
        if (region->id == id)
            region->flag = value;
    return static_cast<int>(allRegions.size());
}

K3Vector3 AIMap::RandomPointIn(int key)
{
    const K3Vector3 none(0.0f, 0.0f, 0.0f);
    const int count = static_cast<int>(activeRegions.size());
    if (count == 0)
        return none;
    // A negative key becomes a random position: a draw of 7 with 3 regions gives 7 % 3 = 1. The
    // empty map has returned already, so count is not zero here.
    const int index = key < 0 ? Draw() % count : key;
    if (index >= count)
        return none;
    for (int i = 0; i < count; ++i)
    {
        Region* region = activeRegions[static_cast<size_t>(i)];
        // Whichever match comes first in the list wins. With ids 1 and 4 and key 1, the region at
        // position 0 is taken for its id before position 1 is reached.
        if (region->id == key || i == index)
        {
            region->linkedRand = mapRand;
            const K3Vector3 point = region->RandomPoint();
            region->linkedRand = nullptr;
            return point;
        }
    }
    return none;
}

bool AIMap::RandomPointNear(const K3Vector3& p, float d, K3Vector3& q)
{
    q = p;
    std::vector<K3Vector3> found;
    for (Region* region : activeRegions)
    {
        K3Vector3 point;
        // Each region adds at most one candidate, so the draw below chooses among regions that
        // succeeded, without regard to their size.
        if (region->RandomPointNear(p, d, point))
            found.push_back(point);
    }
    if (found.empty())
        return false;
    // The draw happens even for a single candidate, so it always uses up one number of the
    // sequence that a seeded map repeats.
    q = found[static_cast<size_t>(Draw()) % found.size()];
    return true;
}

bool AIMap::RandomPointAround(const K3Vector3& p, float d, K3Vector3& q)
{
    q = p;
    std::vector<K3Vector3> found;
    for (Region* region : activeRegions)
    {
        K3Vector3 point;
        region->linkedRand = mapRand;
        const bool got = region->RandomPointAround(p, d, point);
        region->linkedRand = nullptr;
        if (got)
            found.push_back(point);
    }
    if (found.empty())
        return false;
    // q is written only after every region has been asked, so the searches still see the original
    // p even if the caller passed the same vector for both.
    q = found[static_cast<size_t>(Draw()) % found.size()];
    return true;
}
