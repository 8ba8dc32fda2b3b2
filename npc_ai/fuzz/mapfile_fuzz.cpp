// The map AI loader on arbitrary bytes as the file: the bytes become a
// memory file of the runtime and load as a map's file does (offsets from
// the table off, so only the loader runs); whatever it keeps must answer
// the lookups without a fault.
#include <cstdint>
#include <cstdlib>

#include "aiswitches.h"
#include "aiworld/aimap2.h"
#include "lumofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    AISwitches().HasNet = false;
    AISwitches().DebugChgArea = (size & 1) != 0;
    static const char* const kName = "npcmind_fuzz_map.xml";
    File mem;
    mem.createFileByPointBuf(kName, data, static_cast<int>(size));
    AIMap2 map;
    (void)map.LoadAllMapInfo(kName);
    File::removeFromeMem(kName);

    for (const auto& area : map.areas)
        for (const auto& rgn : area->validRgns)
            (void)rgn->Contains(K3Vector3(0.0f, 0.0f, 0.0f));
    const int n = static_cast<int>(map.chgAreas.size());
    for (const auto& entry : map.chgAreas)
    {
        const int found = map.FindChgAreaFrom(entry.type.c_str(), entry.from);
        if (found < 0 || found >= n || map.GetChgArea(found) == nullptr)
            std::abort();
    }
    if (map.GetChgArea(n) != nullptr)
        std::abort();
    for (const auto& [id, text] : map.idleTables)
        if (map.GetIdleTable(id) != text.c_str())
            std::abort();
    return 0;
}
