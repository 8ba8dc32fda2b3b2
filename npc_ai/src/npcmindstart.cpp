// The start's steps: message texts, seed, class registration.
#include "npcmindstart.h"

#include "aidata/datadefine.h"
#include "aidata/datasource.h"
#include "aidata/editordata.h"
#include "aiproxy/aiproxy.h"
#include "aiswitches.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "brain/newai4.h"
#include "debugview/dbgstrlist.h"
#include "event/aieventobj.h"
#include "flock/aiengeventitem.h"
#include "flock/aiengworld.h"
#include "flock/flock.h"
#include "kitlog.h"
#include "npcrand.h"
#include "system.h"
#include "test/aitest.h"

namespace
{
constexpr char kStringsFile[] = "StringRes/NpcMind.txt";
// The program path was read into a buffer of 256 characters: a longer path
// counts as not had.
constexpr size_t kPathBuffer = 256;

// The engine seeds each new world from the runtime's clock, so a fake
// runtime clock makes the engine's draws repeat.
uint32_t RuntimeSeedClock()
{
    return static_cast<uint32_t>(xcurrentTimeMillis());
}

template <class T>
constexpr NpcMindClassRow built(const char* name, lumo2::SourcePlace where = lumo2::SourcePlace::here())
{
    return {name, lumo2::pluginClass<T>(name, where)};
}

const NpcMindClassRow kRows[] = {
    built<NewAI4>("AI"),
    built<CAIProxy>("AIProxy"),
    built<AIWorldInfo>("AIWorldInfo"),
    built<AIMapInfo>("AIMapInfo"),
    built<AIEventObj>("AIEvent"),
    built<AIConfigGml>("AIConfig"),
    built<EditorDataObj>("EditorData"),
    built<DataDesc>("DataDesc"),
    built<AIEng_Event>("AIE_Event"),
    built<AIEng_World>("AIE_World"),
    built<Script_FlockUnit>("FlockUnit"),
    built<FlockMgr>("FlockMgr"),
    built<ScriptObjDataDefine>("ScriptDataDefine"),
    built<ItemDataRW>("ItemData"),
    built<CSVDB>("CSVDB"),
    built<MDBDB>("MDBDB"),
    built<StrList>("DbgStrList"),
    built<AITest>("AITest"),
};
} // namespace

StringResMgr& NpcMindStrings()
{
    static StringResMgr strings;
    return strings;
}

const char* NpcMindText(int id)
{
    return NpcMindStrings().GetStringRes(id);
}

std::string NpcMindStringsPath(const std::string& programPath)
{
    if (programPath.empty() || programPath.size() >= kPathBuffer)
        return kStringsFile;
    const size_t slash = programPath.find_last_of("/\\");
    if (slash == std::string::npos)
        return kStringsFile;
    return programPath.substr(0, slash + 1) + kStringsFile;
}

std::span<const NpcMindClassRow> NpcMindClassRows()
{
    return kRows;
}

void NpcMindLoadTexts(StringResMgr& strings, const std::string& programPath)
{
    const std::string path = NpcMindStringsPath(programPath);
    if (!strings.LoadStringRes(path.c_str()))
        Log("NpcMind: no message texts in %s", path.c_str());
}

void NpcMindStart(const std::string& programPath, lumo2::PluginAddClass add)
{
    // Without the file every message text is empty and the plug-in works on.
    NpcMindLoadTexts(NpcMindStrings(), programPath);
    npcmind::SeedRandom(static_cast<uint32_t>(xcurrentTimeMillis()));
    AIManager::SetSeedClock(&RuntimeSeedClock);
    for (const NpcMindClassRow& row : kRows)
        if (row.cls.make)
            add(row.name, row.cls.make(row.cls.file, row.cls.line));
}
