#pragma once
// The handles "getdata" gives scripts for an NPC's data objects: entries of
// the native-object table typed as game data or AI data. Objects that take
// such a handle resolve it here; a stale or foreign handle answers null.
#include <cstdint>

#include "aivars/aidata2.h"
#include "aivars/gamedata.h"
#include "qfxnativeobjects.h"

namespace npcmind
{
inline constexpr uint64_t kGameDataHandleType = 0x4E504347616D6544ull; // "NPCGameD"
inline constexpr uint64_t kAIDataHandleType = 0x4E50434149446174ull;   // "NPCAIDat"

inline GameData* GameDataFromHandle(int64_t handle)
{
    void* p = qfx::NativeObjectTable::instance().find(handle, kGameDataHandleType);
    return p ? static_cast<GameData*>(static_cast<IDataBase*>(p)) : nullptr;
}

inline AIData2* AIDataFromHandle(int64_t handle)
{
    void* p = qfx::NativeObjectTable::instance().find(handle, kAIDataHandleType);
    return p ? static_cast<AIData2*>(static_cast<IDataBase*>(p)) : nullptr;
}
} // namespace npcmind
