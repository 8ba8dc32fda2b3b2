// AIMap::LoadRegions on arbitrary table bytes: the bytes become a memory
// file of the runtime and load as a region table does; the regions it
// keeps must be whole (a known kind, only active regions in the active
// list), and the point queries on them must answer without a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "aimap.h"
#include "lumofile.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static const char* const kName = "aimap_fuzz_regions.csv";
    File mem;
    mem.createFileByPointBuf(kName, data, static_cast<int>(size));
    AIMap map;
    map.Seed(static_cast<uint32_t>(size));
    (void)map.LoadRegions(kName);
    File::removeFromeMem(kName);

    Check(map.ActiveRegions().size() <= map.AllRegions().size());
    for (const auto& region : map.AllRegions())
        Check(region->Kind() == 0 || region->Kind() == 1);
    const K3Vector3 probes[] = {{0, 0, 0}, {10, 0, -10}, {-250, 3, 77}};
    for (const K3Vector3& p : probes)
    {
        const int id = map.RegionIdAt(p);
        if (!map.InAnyRegion(p))
            Check(id == -1);
        int index = -1;
        if (map.FindFlaggedRegion(p, index))
            Check(index >= 0 && static_cast<size_t>(index) < map.AllRegions().size());
        K3Vector3 q;
        (void)map.RandomPointNear(p, 12.5f, q);
        (void)map.RandomPointAround(p, 7.0f, q);
        (void)map.RandomPointIn(-1);
        (void)map.RandomPointIn(1);
    }
    return 0;
}
