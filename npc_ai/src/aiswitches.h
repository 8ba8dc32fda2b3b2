#pragma once
// The process-wide AI switches and the script class "AIConfig" that sets
// them. One record for the whole process, with its defaults from the load
// of the plug-in on, whether or not any "AIConfig" object is ever made;
// every "AIConfig" object changes the same record. Main thread only.
#include <cstdint>
#include <memory>

#include "item.h"
#include "itemclass.h"
#include "kitlog.h"
#include "scrivomembers.h"

struct AIGlobalSwitches
{
    bool HasNet = true;                  // the AI runs against a game server
    bool TargetSameArea = true;          // targets only in the NPC's own area
    bool RgnOffFromDB = true;            // area offsets from the database
    int32_t IdleSeqBase = 5000;          // first plan number of the idle sequences
    int32_t IdleSeqEnd = 5999;           // stored; read by nothing
    int32_t ChgAreaSeq = 6000;           // the plan number of an area change
    bool DebugChgArea = false;           // notes about loading the map AI file
    bool DebugPlan = false;              // AI traces, alerts and the variable dump key
    bool CheckDoAct = false;             // note when an action cannot be started
    bool LoadAIDirect = false;           // AI scripts straight from disk
    bool FacePosCheckDynaTarget = true;  // stored; read by nothing
    bool FacePosStopCurActIfComp = true; // stored; read by nothing
};
// The brain's side calls the same record by this name.
using AIGlobalConfig = AIGlobalSwitches;

// The one record of the process: constant-initialised and trivially
// destroyed, so it is there before any script object and after the last
// one; read inline, as every plan reads it several times.
extern constinit AIGlobalSwitches g_aiSwitches;
inline AIGlobalSwitches& AISwitches()
{
    return g_aiSwitches;
}

// "AIConfig": one method per switch (an integer above 0 sets a flag, 0 or
// less clears it; an integer switch takes the value as given) and
// "LogFile"(path[, level]), which replaces the log file the object holds.
// A method called without its argument answers an error and changes
// nothing.
class AIConfigGml : public Item
{
    LUMO_SCRIPT_CLASS(AIConfigGml, "AIConfigGml", Item, Item)
    SCRIVO_MEMBER_TABLE(AIConfigGml, Item)

public:
    AIConfigGml() = default;
    ~AIConfigGml() override;

    // Deletes the log file first, then the item.
    bool OnDelete() override;

    FileLog* HeldLog() const { return m_log.get(); }
    // Deletes the held log file, if any, and holds a new one.
    void OpenLog(const char* path, int level);

private:
    std::unique_ptr<FileLog> m_log;
};
