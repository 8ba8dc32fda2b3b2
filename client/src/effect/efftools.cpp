// The effect tables, composed-effect files and side-settings files behind
// EffTools. Every cache is a process-wide map that lives until exit: row
// records are cached per (owner key, id) after every read, a missing row
// included, so each is read at most once unless the edit switch asks for a
// fresh read; whole tables are read once; the two folder maps are filled
// from the first folder asked for.
#include "efftools.h"

#include <cstdlib>
#include <list>
#include <map>
#include <new>
#include <set>

#include "effect/shadercontrol.h"
#include "gamestatic/dbtableptr.h"
#include "gamestatic/gamestatic.h"
#include "ixleaf.h"
#include "system.h"
#include "tbdata.h"
#include "util/runtables.h"
#include "winmsgbox.h"

// The lookups below test for exactly 1, so another nonzero value leaves editing off. While it is
// 1, a lookup reads its row or file again and replaces what the cache held.
int EffTools::m_iEdit = 0;

namespace
{
// Owner key first, then record id, so two owners asking for the same id get separate records. Map
// nodes don't move, so a pointer to a record stays good while others are added, until the record
// is erased or the cache cleared.
template <class Record> using RecordCache = std::map<int, std::map<int, Record>>;

RecordCache<EffDefInfo> g_effDefs;
RecordCache<std::vector<EffRelationInfo>> g_relations;
// Never destroyed: a sub-effect deleted during the process's exit still
// lets go of its record.
using MainCache = RecordCache<SubEffMainEntry>;
using MainNode = std::map<int, SubEffMainEntry>::node_type;
// Raw static storage with placement new: the map is built at start-up, but no destructor is
// registered for it, which is what keeps it usable during exit.
alignas(MainCache) unsigned char g_mainsRoom[sizeof(MainCache)];
MainCache& g_mains = *new (g_mainsRoom) MainCache();
// Held records out of the cache, until their last holder lets go.
alignas(std::list<MainNode>) unsigned char g_retiredRoom[sizeof(std::list<MainNode>)];
std::list<MainNode>& g_retiredMains = *new (g_retiredRoom) std::list<MainNode>();
RecordCache<SubEffBindInfo> g_binds;
RecordCache<SubEffTransInfo> g_transforms;

// For the tables read whole on demand, an empty map stands for "not read yet". A table that yields
// no rows is therefore opened again at the next call.
std::map<int, float> g_monsterScale;
std::map<int, EffBloodInfo> g_blood;
std::set<int> g_smallMonsters;
std::map<int, int> g_rdefIds;
std::map<int, SndNpcChatInfo> g_npcChat;
std::map<int, int> g_monsterFiles;

// Interned file name -> definition; owner key -> interned name -> definition.
std::map<int, std::vector<ComposeEffItemDef>> g_composeDir;
// Holds copies of the shared lists, so what one owner does to its list reaches neither the folder
// map nor another owner.
std::map<int, std::map<int, std::vector<ComposeEffItemDef>>> g_composeOwned;
std::map<int, EffIniInfo> g_effIniDir;

// The file maps are keyed by this number rather than by text, so storing and finding must both go
// through here with the bare file name, extension included.
int intern(const std::string& name)
{
    return System::hascord(name.c_str(), -1);
}

// The text after the last '\' or '/', or the whole path.
std::string fileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A cached record of the owner key's map, read again (through read) when it
// is absent or the edit switch is on.
template <class Record, class Read> Record* lookUp(RecordCache<Record>& cache, int ownerKey, int id, Read read)
{
    // Indexing makes the owner's inner map on first use, even when the row then turns out to be
    // missing.
    std::map<int, Record>& inner = cache[ownerKey];
    auto found = inner.find(id);
    if (found != inner.end() && EffTools::m_iEdit != 1)
        return &found->second;
    // The row is read into a local record first, so an exception in read leaves the cache as it
    // was. When read finds no row it leaves the defaults, and these are stored as the answer for
    // that id. The result is never null; callers have to look at the record itself to see whether
    // a row was found.
    Record record;
    read(record);
    // In edit mode this is the node already there: earlier pointers to the record stay valid and
    // see the new values. Pointers to elements inside a stored vector do not survive the
    // assignment.
    Record& stored = inner[id];
    stored = std::move(record);
    return &stored;
}

// A null column leaves out as it was, so a record keeps its default text.
void copyText(std::string& out, const TBDATA::CDBRow& row, int column)
{
    if (const char* text = row.GetString(column))
        out = text;
}

// Every file of the folder with the extension "ini", the weapon effect
// offsets ("weapon_p_ini") left out.
std::vector<std::string> iniFilesOf(const char* folder)
{
    // Without a factory the list is empty. The weapon offsets are recognised by a match anywhere
    // in the path, so a folder of that name is left out as well as a file.
    std::vector<std::string> paths, kept;
    if (ixleafFactory* factory = ixleafFactory::getInstance())
        factory->listFiles(folder, "ini", paths);
    for (std::string& p : paths)
        if (p.find("weapon_p_ini") == std::string::npos)
            kept.push_back(std::move(p));
    return kept;
}

// Opens the whole table (all rows, copied) and hands each valid row to use.
template <class Use> void eachRow(const char* db, const char* table, Use use)
{
    TBDATA::CDBTable all(db, table, true);
    const int count = all.GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = all.GetRow(i);
        if (row && row->IsValid())
            use(*row);
    }
}

// A held record leaves the cache for the retired list, unchanged.
void retire(std::map<int, SubEffMainEntry>& inner, std::map<int, SubEffMainEntry>::iterator at)
{
    // extract unlinks the node without moving or copying the record, so the addresses that holders
    // keep remain valid. The iterator no longer belongs to inner afterwards, so a caller that is
    // looping must take the next one beforehand.
    at->second.retired = 1;
    g_retiredMains.push_back(inner.extract(at));
}
} // namespace

// The cast turns negative types into large numbers, so they get the client database, as types from
// 1000 up do. Type 7 gives "a10007user.mdb".
std::string EffTools::EffDbName(int monsterType)
{
    if (unsigned(monsterType) < 1000u)
        return "a" + std::to_string(monsterType + 10000) + "user.mdb";
    return CGameStatic::kClientDb;
}

// Finds the record by address, as the same id may be retired more than once with different
// contents. An entry that is not on the list is ignored; one that is gets destroyed, and the
// pointer is dead afterwards.
void EffTools::FreeRetiredMain(SubEffMainEntry* entry)
{
    for (auto it = g_retiredMains.begin(); it != g_retiredMains.end(); ++it)
        if (&it->mapped() == entry)
        {
            g_retiredMains.erase(it);
            return;
        }
}

namespace
{
// The records are read from the run's tables and files: the next run reads
// its own. A record still held is kept out of the cache until let go.
[[maybe_unused]] const bool cachesReleased = ksc::releaseAtRunEnd(EffTools::ClearCaches);
// The run's script switches editing on: the next run starts without.
[[maybe_unused]] const bool editReleased = ksc::releaseAtRunEnd([] { EffTools::m_iEdit = 0; });
} // namespace

// After this, pointers handed out by the lookups are dangling, except those to main records with
// holders, which move to the retired list first. The retired list itself is not cleared here.
void EffTools::ClearCaches()
{
    g_effDefs.clear();
    g_relations.clear();
    for (auto& owned : g_mains)
        for (auto it = owned.second.begin(); it != owned.second.end();)
        {
            // Taken before retire, which removes the current node from the map being walked.
            auto next = std::next(it);
            if (it->second.holders != 0)
                retire(owned.second, it);
            it = next;
        }
    g_mains.clear();
    g_binds.clear();
    g_transforms.clear();
    g_monsterScale.clear();
    g_blood.clear();
    g_smallMonsters.clear();
    g_rdefIds.clear();
    g_npcChat.clear();
    g_monsterFiles.clear();
    g_composeDir.clear();
    g_composeOwned.clear();
    g_effIniDir.clear();
}

// dbName and tableKey matter only when a row is read and are not part of the cache key. One owner
// key must therefore stand for one database and table, or the record read first answers for the
// others too.
EffDefInfo* EffTools::FindEffDef(int ownerKey, int effId, const char* dbName, int tableKey)
{
    return lookUp(g_effDefs, ownerKey, effId,
                  [&](EffDefInfo& r)
                  {
                      xref<TBDATA::CDBRow> row;
                      const int32_t key = effId;
                      CDBTablePtr::effectdef.GetRowPtr(row, tableKey, 0, &key, dbName);
                      if (!row || !row->IsValid())
                          return;
                      // Set only for a valid row; this is how a caller tells a real record from
                      // the cached defaults of a missing one.
                      r.iFound = 1;
                      r.iDuration = row->GetInt(2);
                      r.iEndMode = row->GetInt(3);
                  });
}

std::vector<EffRelationInfo>* EffTools::FindEff_RelationVec(int ownerKey, int effId, const char* dbName)
{
    return lookUp(g_relations, ownerKey, effId,
                  [&](std::vector<EffRelationInfo>& list)
                  {
                      // One effect can have several relation rows, so this is a query rather than
                      // a single-row lookup. Effect 12 gives "SELECT * FROM effect_relation WHERE
                      // effectid=12".
                      const std::string sql = std::string("SELECT * FROM ") + "effect_relation" + " WHERE " +
                                              "effectid" + "=" + std::to_string(effId);
                      TBDATA::CDBTable table;
                      table.Select(dbName, sql.c_str(), nullptr, true);
                      const int count = table.GetRowCount();
                      for (int i = 0; i < count; ++i)
                      {
                          EffRelationInfo r;
                          xref<TBDATA::CDBRow> row = table.GetRow(i);
                          if (row && row->IsValid())
                          {
                              r.iFound = 1;
                              r.iMainId = row->GetInt(2);
                              r.iTransId = row->GetInt(3);
                              r.iShaderId = row->GetInt(4);
                              r.iBindId = row->GetInt(5);
                          }
                          // An invalid row still adds a default record, so the list has as many
                          // entries as the query had rows.
                          list.push_back(r);
                      }
                  });
}

// Does the work of lookUp by hand because main records are counted: one that still has holders
// must not be overwritten in place.
SubEffMainInfo* EffTools::FindSubEffMain(int ownerKey, int mainId)
{
    std::map<int, SubEffMainEntry>& inner = g_mains[ownerKey];
    auto found = inner.find(mainId);
    if (found != inner.end() && m_iEdit != 1)
        return &found->second;
    SubEffMainInfo record;
    xref<TBDATA::CDBRow> row;
    const int32_t key = mainId;
    CDBTablePtr::subeffect_main.GetRowPtr(row, 0, 0, &key, CGameStatic::kClientDb);
    if (row && row->IsValid())
    {
        record.iFound = 1;
        copyText(record.sFile, *row, 1);
        copyText(record.sKind, *row, 2);
        copyText(record.sShader, *row, 3);
        record.fValue = row->GetFloat(4);
        record.iValue = row->GetInt(5);
        record.iDelay = row->GetInt(6);
        record.iLife = row->GetInt(7);
    }
    // A record sub-effects still read keeps what they read.
    if (found != inner.end() && found->second.holders != 0)
    {
        // Example in edit mode: a record with two holders goes to the retired list and both go on
        // reading the old values, while a new entry under the same id serves later calls. With no
        // holders the entry stays and is overwritten below.
        retire(inner, found);
        // The iterator left the map with its node; resetting it makes the next step create a new
        // entry.
        found = inner.end();
    }
    if (found == inner.end())
        found = inner.try_emplace(mainId).first;
    // Assigns only the base part, the table's values, so the entry's own holder count and retired
    // mark are left alone.
    static_cast<SubEffMainInfo&>(found->second) = std::move(record);
    return &found->second;
}

SubEffBindInfo* EffTools::FindSubEffBind(int ownerKey, int bindId)
{
    return lookUp(g_binds, ownerKey, bindId,
                  [&](SubEffBindInfo& r)
                  {
                      xref<TBDATA::CDBRow> row;
                      const int32_t key = bindId;
                      CDBTablePtr::subeffect_bind.GetRowPtr(row, 0, 0, &key, CGameStatic::kClientDb);
                      if (!row || !row->IsValid())
                          return;
                      r.iFound = 1;
                      r.bEnable = 1;
                      copyText(r.sBone, *row, 1);
                      copyText(r.sBone2, *row, 2);
                      r.iType = row->GetInt(3);
                      r.iPart = row->GetInt(4);
                  });
}

SubEffTransInfo* EffTools::FindSubEffTransform(int ownerKey, int transId)
{
    return lookUp(g_transforms, ownerKey, transId,
                  [&](SubEffTransInfo& r)
                  {
                      xref<TBDATA::CDBRow> row;
                      const int32_t key = transId;
                      CDBTablePtr::subeffect_transform.GetRowPtr(row, 0, 0, &key, CGameStatic::kClientDb);
                      if (!row || !row->IsValid())
                          return;
                      r.iFound = 1;
                      r.vTrans2 = K3Vector3(row->GetFloat(1), row->GetFloat(2), row->GetFloat(3));
                      r.vRot = K3Vector3(row->GetFloat(4), row->GetFloat(5), row->GetFloat(6));
                      r.vScale2 = K3Vector3(row->GetFloat(7), row->GetFloat(8), row->GetFloat(9));
                  });
}

// Once the map has entries, further calls do nothing, whatever folder they name. A folder that
// yields no list leaves the map empty, and the next call scans again.
void EffTools::LoadComposeEffDir(const char* folder)
{
    if (!folder || !g_composeDir.empty())
        return;
    for (const std::string& path : iniFilesOf(folder))
    {
        std::vector<ComposeEffItemDef> list;
        if (!ParseComposeEff(path.c_str(), list))
            continue;
        const size_t cut = path.find_last_of("\\/");
        if (cut == std::string::npos)
            continue;
        // The folder is dropped from the key, so of two files with the same name the one listed
        // later wins.
        g_composeDir[intern(path.substr(cut + 1))] = std::move(list);
    }
}

// Outside edit mode the answer is null for a null path or a file the folder map lacks. In edit
// mode a non-null path always gets a list, whatever the parser reports.
std::vector<ComposeEffItemDef>* EffTools::FindComposeEff(int ownerKey, const char* path)
{
    if (!path)
        return nullptr;
    const std::string p = path;
    const size_t cut = p.find_last_of("\\/");
    // For "eff/fire.ini" this loads the folder "eff". A bare file name has no folder to load and
    // relies on the map being filled already.
    if (g_composeDir.empty() && cut != std::string::npos)
        LoadComposeEffDir(p.substr(0, cut).c_str());
    const int key = intern(fileNameOf(p));
    std::map<int, std::vector<ComposeEffItemDef>>& owned = g_composeOwned[ownerKey];
    if (m_iEdit == 1)
    {
        std::vector<ComposeEffItemDef> list;
        ParseComposeEff(path, list);
        std::vector<ComposeEffItemDef>& stored = owned[key];
        stored = std::move(list);
        return &stored;
    }
    auto mine = owned.find(key);
    if (mine != owned.end())
        return &mine->second;
    auto shared = g_composeDir.find(key);
    if (shared == g_composeDir.end())
        return nullptr;
    // The first request of an owner copies the shared list; later ones find the copy above and no
    // longer look at the folder map.
    std::vector<ComposeEffItemDef>& copy = owned[key];
    copy = shared->second;
    return &copy;
}

void EffTools::LoadEffIniDir(const char* folder)
{
    if (!folder || !g_effIniDir.empty())
        return;
    for (const std::string& path : iniFilesOf(folder))
    {
        EffIniInfo info;
        if (!ReadEffIni(path.c_str(), info))
            continue;
        const size_t cut = path.find_last_of("\\/");
        if (cut == std::string::npos)
            continue;
        g_effIniDir[intern(path.substr(cut + 1))] = std::move(info);
    }
}

// Looping is only ever switched on, so a track that already loops keeps doing so. Stages are
// numbered from 1, speed is always overwritten, and the file name changes only when the settings
// name a source.
void EffTools::ApplyEffIni(const EffIniInfo& info, std::string& fileName, ShaderControl& track, float& speed)
{
    if (info.iCircle > 0)
        track.SetLoop(true);
    for (size_t k = 0; k < info.vStages.size(); ++k)
        track.AddStage(int(k) + 1, info.vStages[k].fStart, info.vStages[k].fEnd, info.vStages[k].iLast);
    speed = info.fSpeed;
    if (!info.sSrc.empty())
        fileName = info.sSrc;
}

// A null path leaves all outputs untouched. Otherwise they start as the path itself, speed 1 and
// create 1, so each early return below still leaves usable values.
void EffTools::ResolveEffFile(const char* modelPath, std::string& outPath, uint8_t& create, ShaderControl& track,
                              float& speed)
{
    if (!modelPath)
        return;
    speed = 1.0f;
    create = 1;
    const std::string path = modelPath;
    outPath = path;
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return;
    // Keeps its trailing separator, as the file name is appended to it at the end.
    const std::string folder = path.substr(0, cut + 1);
    std::string fileName = path.substr(cut + 1);
    if (g_effIniDir.empty())
        LoadEffIniDir(folder.c_str());
    // A file named just "no" means that nothing is to be made: create goes to 0 and outPath keeps
    // the given path.
    if (fileName == "no")
    {
        create = 0;
        return;
    }
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return;
    if (m_iEdit == 1)
    {
        // The settings file beside the model is read directly and not stored, so the folder map
        // keeps its old entry for when editing is off.
        const std::string iniPath = path.substr(0, dot) + ".ini";
        EffIniInfo info;
        if (ReadEffIni(iniPath.c_str(), info))
            ApplyEffIni(info, fileName, track, speed);
    }
    else if (cut < dot)
    {
        // Traced with "eff/fire.c3": cut is 3 and dot is 8, so the stem is "fire" and the key that
        // of "fire.ini". If those settings name "smoke.c3", the result is "eff/smoke.c3". The test
        // above matters because a dot inside a folder name would make the length here wrap around.
        const std::string stem = path.substr(cut + 1, dot - cut - 1);
        auto found = g_effIniDir.find(intern(stem + ".ini"));
        if (found != g_effIniDir.end())
            ApplyEffIni(found->second, fileName, track, speed);
    }
    outPath = folder + fileName;
}

// A type without a row has scale 1, so the table needs to list only the exceptions.
float EffTools::GetMonsterScale(int monsterType)
{
    if (g_monsterScale.empty())
        eachRow(CGameStatic::kClientDb, "eff_monster_scale",
                [](const TBDATA::CDBRow& row) { g_monsterScale[row.GetInt(0)] = row.GetFloat(1); });
    auto found = g_monsterScale.find(monsterType);
    return found == g_monsterScale.end() ? 1.0f : found->second;
}

EffBloodInfo* EffTools::FindEffBlood(int bloodKey)
{
    if (g_blood.empty())
        eachRow(CGameStatic::kClientDb, "eff_blood",
                [](const TBDATA::CDBRow& row)
                {
                    // Rows without a file name are skipped, so such a key answers null just like
                    // an unknown one. Of rows with the same key the last one read stays.
                    if (const char* file = row.GetString(1))
                        g_blood[row.GetInt(0)] = EffBloodInfo{file, row.GetInt(2)};
                });
    auto found = g_blood.find(bloodKey);
    return found == g_blood.end() ? nullptr : &found->second;
}

bool EffTools::IsMonsterSmall(int monsterType)
{
    if (g_smallMonsters.empty())
        eachRow(CGameStatic::kClientDb, "eff_monstertype",
                [](const TBDATA::CDBRow& row) { g_smallMonsters.insert(row.GetInt(0)); });
    return g_smallMonsters.count(monsterType) != 0;
}

// Optional preload: GetRDefId fetches single rows without it. There is no check for a filled map,
// so each call reads the whole table again.
void EffTools::InitRDefId()
{
    eachRow(CGameStatic::kServerDb, "rolescp",
            [](const TBDATA::CDBRow& row) { g_rdefIds[row.GetInt(0)] = row.GetInt(5); });
}

int EffTools::GetRDefId(int roleId)
{
    auto found = g_rdefIds.find(roleId);
    if (found != g_rdefIds.end())
        return found->second;
    const int32_t key = roleId;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
    if (!row.IsValid())
    {
        // Unlike in the record caches, a missing row is not remembered: each call for that id
        // looks again and shows the message, then answers 0.
        const std::string text = "err EffTools::GetRDefId can not find the row iRId " + std::to_string(roleId);
        MessageBoxA(nullptr, text.c_str(), "err", MB_OK);
        return 0;
    }
    return g_rdefIds[roleId] = row.GetInt(5);
}

void EffTools::InitSndNpcChat()
{
    if (!g_npcChat.empty())
        return;
    eachRow(CGameStatic::kClientDb, "snd_npcchat",
            [](const TBDATA::CDBRow& row)
            {
                SndNpcChatInfo info;
                info.iNpcId = row.GetInt(0);
                info.iGreet = row.GetInt(1);
                info.iFarewell = row.GetInt(2);
                // An empty column is replaced by the NPC id as text, while a null one leaves
                // sFolder empty for GetSndNpcChat to replace.
                if (const char* folder = row.GetString(3))
                    info.sFolder = *folder ? folder : std::to_string(info.iNpcId);
                g_npcChat[info.iNpcId] = info;
            });
}

// Does not load the table itself: before InitSndNpcChat has run, every NPC gets the defaults of 3
// greetings, 3 farewells and its id as the folder.
void EffTools::GetSndNpcChat(int npcId, int& greetings, int& farewells, std::string& folder)
{
    greetings = 3;
    farewells = 3;
    folder = std::to_string(npcId);
    auto found = g_npcChat.find(npcId);
    if (found == g_npcChat.end())
        return;
    greetings = found->second.iGreet;
    farewells = found->second.iFarewell;
    if (!found->second.sFolder.empty())
        folder = found->second.sFolder;
}

void EffTools::InitEffMonsterFile()
{
    if (!g_monsterFiles.empty())
        return;
    // Both columns are cut to their last three digits: a row of 10123 and 10045 is stored as 123
    // -> 45. Ids that differ by a multiple of 1000 share an entry, and the later row wins.
    eachRow(CGameStatic::kClientDb, "eff_monsterfile",
            [](const TBDATA::CDBRow& row) { g_monsterFiles[row.GetInt(0) % 1000] = row.GetInt(1) % 1000; });
}

// Expects an id already reduced below 1000, as the keys are; an id without an entry stands for
// itself.
int EffTools::GetEffMonsterFile(int monsterId)
{
    InitEffMonsterFile();
    auto found = g_monsterFiles.find(monsterId);
    return found == g_monsterFiles.end() ? monsterId : found->second;
}

int EffTools::GetEffFileId(int roleDefId)
{
    // With the entry 123 -> 45, role 10123 gives 45 + 10000 = 10045; without one it stays 10123.
    // Ids up to 9999 skip the table and keep the remainder by 50, so 1234 gives 34.
    if (roleDefId > 9999)
        return GetEffMonsterFile(roleDefId % 1000) + 10000;
    return roleDefId % 50;
}
