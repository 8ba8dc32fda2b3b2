#pragma once
// The database rows the NPC brain reads: the engine event a creator makes
// ("AIEEventData" of "AIPack.mdb") and an NPC's logic script ("npcdeftb"
// and "npclogicdef" of "npcdef.mdb"). Read-only; main thread.
#include <cstdint>
#include <string>

// The id (column 0) of the engine event that the creator makes in the
// NPC's area (code / 10 the map, code % 10 the area), else of the one it
// makes on every map (mapid -1). False when neither exists or the first
// row cannot be read; each failure, and a select of several rows (the
// first is used), is written to the log.
bool FindAIEEventId(int32_t areaCode, int32_t creatorType, int32_t creatorId, int32_t& eventId);

// The logic script file of an NPC definition: its "npcdeftb" row's logic
// number (column 2), then that "npclogicdef" row's file (column 1). False,
// file unchanged, when either row is missing.
bool FindNpcLogicFile(int32_t npcDefId, std::string& file);
