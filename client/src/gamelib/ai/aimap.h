#pragma once
// AIMap: the named ground regions of one map as the NPC AI asks them: which
// region holds a point, a random point of a region, and a random point of
// some region near a point (or a given distance from it).
//
// allRegions owns every region in the order added; activeRegions, the same
// regions that the point queries look at, is the subset added with mode 0.
// Mode 1 lists a region only; mode 2 lists it with flag 0.
#include <cstdint>
#include <memory>
#include <vector>

#include "airegion.h"

class AIMap
{
public:
    AIMap() = default;
    AIMap(const AIMap&) = delete;
    AIMap& operator=(const AIMap&) = delete;
    virtual ~AIMap() = default;

    // Replaces the regions with the rows of a table file: id, name, "round"
    // or "rect", the shape's numbers (4 or 6 values in one cell), mode. A
    // row without a shape is skipped; a wrong count or another shape stops
    // with false, keeping the rows read before it. False without a name.
    bool LoadRegions(const char* file);
    void AddRect(const K3Vector3& centre, float width, float depth, float angle, int id, const char* name,
                 int mode);
    void AddRound(const K3Vector3& centre, float radius, int id, const char* name, int mode);
    void Clear();
    void Seed(uint32_t value) { ownRand.Seed(value); }
    // Draws of the map come from rand while it is set (not owned).
    void SetMapRand(Region::Rand* rand) { mapRand = rand; }

    // The id of the first active region holding the point, or -1.
    int RegionIdAt(const K3Vector3& point) const;
    bool InAnyRegion(const K3Vector3& point) const;
    bool InRegionAt(const K3Vector3& point, int index) const;
    Region* FindRegion(int id) const;
    // The first listed region with flag 0 that holds the point, and its
    // position in allRegions.
    bool FindFlaggedRegion(const K3Vector3& point, int& index) const;
    // Sets flag on every region with the id; the region count.
    int SetFlag(int id, int value);
    // A point of the active region with id key or at position key (a map
    // draw picks the position when key < 0); (0, 0, 0) without one.
    K3Vector3 RandomPointIn(int key);

    // One of the points the active regions find near p, chosen by a map
    // draw; false (q = p) when none finds one.
    virtual bool RandomPointNear(const K3Vector3& p, float d, K3Vector3& q);
    virtual bool RandomPointAround(const K3Vector3& p, float d, K3Vector3& q);

    const std::vector<std::unique_ptr<Region>>& AllRegions() const { return allRegions; }
    const std::vector<Region*>& ActiveRegions() const { return activeRegions; }

private:
    void Add(std::unique_ptr<Region> region, int id, const char* name, int mode);
    int Draw() { return mapRand ? mapRand->Next() : ownRand.Next(); }

    std::vector<std::unique_ptr<Region>> allRegions;
    std::vector<Region*> activeRegions;
    Region::Rand* mapRand = nullptr;
    Region::Rand ownRand;
};
