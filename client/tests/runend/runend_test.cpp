// The game library's process-wide tables, rows and caches across a restart
// of the runtime in one process: a first run defines its databases (files of
// this test's own in a folder of that run) and reads through every kind of
// keeper, the runtime's teardown runs (the library's release and the
// database set's, in either order), a second run defines the same databases
// from another folder whose rows differ, and every keeper reads the second
// run's rows. Each run in a child process: the teardown empties the database
// set the whole program shares.
//
// The same for the library's handles that are not tables (the items it
// holds, the run's own states): a second run sees none of the first run's
// until it sets its own, and the first run's items are let go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/effectmanager.h"
#include "effect/efffillmdb.h"
#include "effect/efftools.h"
#include "effect/shadercontrol.h"
#include "excel.h"
#include "game/npc/ksnesimple.h"
#include "game/user/ksself.h"
#include "gamelib/action/ksaction.h"
#include "gamelib/action/playerbody.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/expdbupinfo/expdbupinfo.h"
#include "gamelib/fsm/ksstatebase.h"
#include "gamelib/gamebuffmgr/gamebuffmgr.h"
#include "gamelib/smallmap/csmallmap.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "../dbtablelist.h"
#include "dataset.h"
#include "gamestatic/dbtableptr.h"
#include "gamestatic/gamefightlines.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "interface/game/distancechecker.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "screen.h"
#include "scripttools/scripttools.h"
#include "tbdata.h"
#include "util/objdefine.h"
#include "util/runtables.h"

namespace
{
namespace fs = std::filesystem;

constexpr char kGameDb[] = "game.mdb";
constexpr char kClinetDb[] = "k_g_clinet.mdb";
constexpr char kUiDb[] = "GameUI.mdb";

using dbtablelist::kFixed;
using dbtablelist::kPointers;
using Pointer = dbtablelist::Named;
using Fixed = dbtablelist::Fixed;

// One value a keeper reads; in a run whose mark is m it reads m plus the
// keeper's place in the list, so that every keeper and every run differ.
struct Probe
{
    std::string what;
    std::function<int()> read;
};

int valueOf(const xref<TBDATA::CDBRow>& row)
{
    return row && row->IsValid() ? row->GetInt(1) : -1;
}

std::vector<Probe> probes()
{
    static const int32_t one = 1;
    std::vector<Probe> list;
    for (const Pointer& p : kPointers)
        list.push_back({p.table, [p]
                        {
                            xref<TBDATA::CDBRow> row;
                            return valueOf(p.ptr->GetRowPtr(row, 0, 0, &one, kGameDb));
                        }});
    for (const Fixed& f : kFixed)
        list.push_back({f.table, [f]
                        {
                            xref<TBDATA::CDBRow> row;
                            return valueOf(f.get(row, 0, &one));
                        }});
    list.push_back({"bufferType", []
                    {
                        // A manager's binding opens the type table the first time in a run.
                        script::VREFT<CGameBuffMgr> buffs(new CGameBuffMgr());
                        buffs->SetBodyId(9);
                        TBDATA::CDBTable* types = CGameBuffMgr::BufferTypeTable();
                        return types ? valueOf(types->GetDbRow(0, &one)) : -1;
                    }});
    list.push_back({"parts", []
                    {
                        ksAction::CreatePartsDB();
                        const ksaction::PartDef* part = ksaction::findPart(101);
                        return part ? part->kind : -1;
                    }});
    list.push_back({"modeldef", []
                    {
                        ksAction::CreatePartsDB();
                        const ksaction::ModelDef* def = ksaction::findModelDef(1);
                        return def && def->folder.size() > 1 ? std::atoi(def->folder.c_str() + 1) : -1;
                    }});
    list.push_back({"shadercontrol", []
                    {
                        ShaderControl control;
                        return control.Init(5) && !control.Stages().empty() ? control.Stages()[0].iDuration
                                                                            : -1;
                    }});
    list.push_back({"FightInfoRole", []
                    {
                        CGameStatic_3d::InitAllInfo();
                        std::string line;
                        return fightinfo::FillLine(1, "", ',', line);
                    }});
    return list;
}

bool writeDatabase(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
    char* error = nullptr;
    ok = ok &&
         sqlite3_exec(db, ("BEGIN;\n" + sql + "\nCOMMIT;").c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error)
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// The run's three databases in a folder of its own, the probes' rows marked
// with the run's mark, and the set told of them as a start script tells it.
// More tables by database, for the handles' cases.
using MoreTables = std::map<std::string, std::string>;

bool startRun(const std::string& folder, int mark, const MoreTables& more = {})
{
    fs::create_directories(folder);
    const std::vector<Probe> list = probes();
    std::string game;
    int place = 0;
    const auto table = [&](const char* name)
    {
        game += std::string("CREATE TABLE ") + name + " (id INTEGER PRIMARY KEY, v INTEGER);\n";
        game += std::string("INSERT INTO ") + name + " VALUES (1, " + std::to_string(mark + place++) + ");\n";
    };
    for (const Pointer& p : kPointers)
        table(p.table);
    for (const Fixed& f : kFixed)
        table(f.table);
    table("bufferType");
    game +=
        "CREATE TABLE Campaign (id INTEGER PRIMARY KEY, v INTEGER);\nINSERT INTO Campaign VALUES (1, 0);\n";
    const auto moreOf = [&](const char* db)
    {
        const auto at = more.find(db);
        return at == more.end() ? std::string() : at->second;
    };
    game += moreOf(kGameDb);
    const std::string parts = std::to_string(mark + place++), folderMark = std::to_string(mark + place++),
                      stage = std::to_string(mark + place++), slot = std::to_string(mark + place++);
    const std::string clinet =
        "CREATE TABLE parts (id INTEGER PRIMARY KEY, skin TEXT(64), texture TEXT(64), slot INTEGER,"
        " kind INTEGER, highlight TEXT(64), modeldef INTEGER);\n"
        "INSERT INTO parts VALUES (101, 'head.k3skn', 'skin.tga', 0, " +
        parts +
        ", 'skin_h.tga', 1);\n"
        "CREATE TABLE modeldef (id INTEGER PRIMARY KEY, c1 INTEGER, folder TEXT(64), skeleton TEXT(64),"
        " act TEXT(64), linkbone TEXT(64), visible YESNO);\n"
        "INSERT INTO modeldef VALUES (1, 0, 'f" +
        folderMark +
        "', 'body.k3skl', 'body.act', '', 1);\n"
        "CREATE TABLE shadercontrol (sckey INTEGER PRIMARY KEY, id INTEGER, stage INTEGER, startv SINGLE,"
        " endv SINGLE, duration INTEGER);\n"
        "INSERT INTO shadercontrol VALUES (1, 5, 1, 0, 1, " +
        stage + ");\n" + moreOf(kClinetDb);
    const std::string ui =
        "CREATE TABLE FightInfoRole (linekey INTEGER, textkey TEXT(32), slot INTEGER, n INTEGER PRIMARY "
        "KEY);\n"
        "INSERT INTO FightInfoRole VALUES (1, 'hit', " +
        slot +
        ", 1);\n"
        "CREATE TABLE LoadMap (id INTEGER PRIMARY KEY, mapid INTEGER, name TEXT(64), shown BIT, third "
        "INTEGER);\n"
        "CREATE TABLE AchieveData (id BIGINT PRIMARY KEY, achieve INTEGER, owner INTEGER, value INTEGER,"
        " done BIT);\n" +
        moreOf(kUiDb);
    if (place != int(list.size()) || !writeDatabase(folder + kGameDb, game) ||
        !writeDatabase(folder + kClinetDb, clinet) || !writeDatabase(folder + kUiDb, ui))
        return false;

    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    if (!set)
        return false;
    set->SetAdoDbPath(folder.c_str());
    for (const char* db : {kGameDb, kClinetDb, kUiDb})
        set->SetDBDriver("", db, "Access", "", "");
    for (const Pointer& p : kPointers)
        set->SetRowKey(kGameDb, p.table, 0, DBUSETYPE_BUF);
    for (const Fixed& f : kFixed)
        set->SetRowKey(kGameDb, f.table, 0, DBUSETYPE_BUF);
    set->SetRowKey(kGameDb, "bufferType", 0, DBUSETYPE_BUF);
    set->SetRowKey(kGameDb, "Campaign", 0, DBUSETYPE_BUF);
    set->SetRowKey(kUiDb, "CHAT_COMMAND", 0, DBUSETYPE_BUF);
    set->SetRowKey(kUiDb, "KeyName", 0, DBUSETYPE_BUF);
    set->SetRowKey(kGameDb, "BrokenPartRId", 0, DBUSETYPE_BUF);
    set->SetRowKey(kClinetDb, "eff_monster_scale", 0, DBUSETYPE_BUF);
    for (const char* name : {"parts", "modeldef", "shadercontrol"})
        set->SetRowKey(kClinetDb, name, 0, DBUSETYPE_BUF);
    set->SetRowKey(kUiDb, "FightInfoRole", 3, DBUSETYPE_BUF);
    // The rows the game makes: each leaves its table with its last reference.
    set->SetRowKey(kUiDb, "LoadMap", 0, DBUSETYPE_NORMAL);
    set->SetRowKey(kUiDb, "AchieveData", 0, DBUSETYPE_NORMAL);
    return true;
}

struct Checks
{
    int failures = 0;
    void operator()(bool ok, const std::string& what)
    {
        if (!ok)
        {
            std::fprintf(stderr, "failed: %s\n", what.c_str());
            ++failures;
        }
    }
};

void readRun(Checks& check, int mark, const char* run)
{
    const std::vector<Probe> list = probes();
    for (size_t n = 0; n < list.size(); ++n)
    {
        const int value = list[n].read();
        check(value == mark + int(n),
              std::string(run) + " reads " + list[n].what + ": " + std::to_string(value));
    }
}

// The rows the game makes and keeps for a run: the loading screen's row and
// one achievement of owner 5, and a row of a paged list.
void makeKeptRows(Checks& check)
{
    check(CGameStatic_3d::StartLoadMap(12, "Harbour", 3), "the loading screen's row is made");
    uint8_t message[12] = {5, 0, 0, 0, 7, 0, 0, 0, 11, 0, 0, 0};
    check(ApplyAchieveData(message, sizeof message) == 7, "the achievement row is made");
    const int32_t one = 1;
    PageTable::Pair.Add(xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kGameDb, "buffer", 0, &one, 0)));
}

bool loadMapRowThere()
{
    const int32_t key = 0;
    return TBDATA::CDBRow(kUiDb, "LoadMap", 0, &key, 0).IsValid();
}

bool achieveRowThere()
{
    const int64_t key = 5 + (int64_t(7) << 32);
    return TBDATA::CDBRow(kUiDb, "AchieveData", 0, &key, 0).IsValid();
}

class RunEnd : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        root = (fs::temp_directory_path() / ("ksc-runend-" + std::to_string(getpid()))).string() + "/";
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};

// The parameter: the library's release runs before the database set's (the
// order of a runtime that loaded the game before the database), else after.
TEST_P(RunEnd, ASecondRunReadsItsOwnRowsThroughEveryKeeper)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool libraryFirst = GetParam();
    const std::string folder = root;
    EXPECT_EXIT(
        {
            Checks check;
            check(startRun(folder + "run1/", 100), "the first run starts");
            readRun(check, 100, "the first run");
            makeKeptRows(check);
            check(loadMapRowThere() && achieveRowThere(), "the first run keeps its made rows");
            if (libraryFirst)
            {
                ksc::EndRun();
                // Nothing holds the made rows any more: they left their tables.
                check(!loadMapRowThere(), "the teardown lets the loading screen's row go");
                check(!achieveRowThere(), "the teardown lets the achievement row go");
                check(KeptAchieveRowCount() == 0, "no achievement row is kept");
                check(PageTable::Pair.size() == 0, "the paged list is emptied");
                releasePluginMemory();
            }
            else
            {
                releasePluginMemory();
                ksc::EndRun();
                check(KeptAchieveRowCount() == 0 && PageTable::Pair.size() == 0, "the kept rows go");
            }
            check(startRun(folder + "run2/", 200), "the second run starts");
            readRun(check, 200, "the second run");
            makeKeptRows(check);
            check(loadMapRowThere() && achieveRowThere(), "the second run makes its own rows");
            std::fprintf(stderr, "failures=%d\n", check.failures);
            std::_Exit(check.failures == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "failures=0");
}

// An item of a run with its mark; the live ones by address, so that a
// handle left with the address of a deleted one is told apart without
// reading through it.
class Marked : public Item
{
public:
    explicit Marked(int mark) { live()[this] = mark; }
    ~Marked() override { live().erase(this); }
    static std::map<const void*, int>& live()
    {
        static std::map<const void*, int> marks;
        return marks;
    }
};

constexpr int kDead = -2;

int markOf(const void* item)
{
    if (!item)
        return 0;
    const auto at = Marked::live().find(item);
    return at == Marked::live().end() ? kDead : at->second;
}

// What a run holds itself (its window tree): let go at its teardown.
struct RunTree
{
    explicit RunTree(std::string folder) : folder(std::move(folder)) {}
    std::string folder;
    std::vector<script::VREFT<Item>> items;
    Item* made(int mark)
    {
        items.emplace_back(new Marked(mark));
        return items.back().get();
    }
};

script::CFUNRESULT callTools(const char* method, const script::ARGS& args)
{
    script::VREFT<ScriptTools> tools(new ScriptTools());
    return tools->script_callfunc(script::idOf(method), args, nullptr);
}

// A handle the library keeps for the whole process: the run gives it a value
// (its mark), read answers what it holds; before that it answers what it
// answered at the first run's start. A table's case gives the rows of its
// table in the run's database instead.
struct Handle
{
    enum Kind
    {
        Given, // the run's value is its mark
        Flag,  // the run's value is 1, whatever the mark
        Table, // the run's table holds the mark: read at once, set gives nothing
    };
    using Set = std::function<void(RunTree&, int mark)>;
    using Read = std::function<int()>;
    using Rows = std::function<std::string(int mark)>;
    Handle(const char* what, Set set, Read read, Kind kind = Given)
        : what(what), set(std::move(set)), read(std::move(read)), kind(kind)
    {
    }
    Handle(const char* what, Read read, const char* db, Rows rows)
        : what(what), set([](RunTree&, int) {}), read(std::move(read)), kind(Table), db(db),
          rows(std::move(rows))
    {
    }
    const char* what;
    Set set;
    Read read;
    Kind kind;
    const char* db = nullptr;
    Rows rows;
};

const char kChatCommand[] = "/mark";

// A ground's pick colour of a run: answers the run's mark and is counted
// with the run's items.
class MarkedPick : public AuxIUnknown<MarkedPick, k3d::_IPickColor>
{
public:
    explicit MarkedPick(int mark) : m_mark(mark) { Marked::live()[this] = mark; }
    ~MarkedPick() override { Marked::live().erase(this); }
    uint32_t PickColor(const D3DXVECTOR3&) override { return uint32_t(m_mark); }

private:
    int m_mark;
};

// An update list whose downloads never answer: the run ends while its task
// is still being fetched.
class UnansweredUpdate : public ExpDbUpInfo
{
public:
    void DownloadCurFile() override {}
};

std::vector<Handle> handles()
{
    return {
        {"the game UI", [](RunTree& run, int mark) { CGameStatic_3d::SetGameUI(run.made(mark)); },
         [] { return markOf(CGameStatic_3d::GetGameUI()); }},
        {"the player's body", [](RunTree& run, int mark) { ksaction::SetPlayerBody(run.made(mark)); },
         [] { return markOf(ksaction::PlayerBody()); }},
        {"the role registry", [](RunTree& run, int mark) { CGameStatic::RoleMapSet(1, run.made(mark)); },
         [] { return markOf(CGameStatic::RoleMapFind(1)); }},
        {"the campaign states",
         [](RunTree&, int mark)
         {
             script::VREFT<ksSelf> self(new ksSelf());
             self->CampaignChg(1, mark);
         },
         [] { return ksSelf::CampaignState(1); }},
        {"the object definitions",
         [](RunTree& run, int mark)
         {
             const std::string file = run.folder + "objdef.csv";
             std::ofstream(file, std::ios::binary) << "id,v\r\n" << mark << ",1\r\n";
             script::VREFT<ObjDefine> define(new ObjDefine());
             define->LoadObjDef(file.c_str());
         },
         []
         {
             Excel& reader = ksc::ObjDefReader();
             return reader.getYcount() > 0 ? reader.getInt(0, 0, 0) : 0;
         }},
        {"the server id",
         [](RunTree& run, int mark)
         {
             Item* window = run.made(0);
             window->setVar("SvID", std::to_string(mark).c_str());
             CGameStatic::GetSvID(window);
         },
         [] { return CGameStatic::GetSvID(nullptr); }},
        {"the NPC models' folder",
         [](RunTree&, int mark) { ksNeSimple::InitComCfg(std::to_string(mark).c_str()); },
         [] { return std::atoi(ksNeSimple::ModelFolder().c_str()); }},
        {"the own role id", [](RunTree&, int mark) { callTools("SetSelfId", script::ARGS(long(mark))); },
         [] { return ScriptTools::SelfRoleId(); }},
        {"the GM messages",
         [](RunTree&, int mark)
         {
             // Two: the run's own read takes one, the other is left at its end.
             script::ARGS message(std::to_string(mark).c_str());
             message.add(1L);
             for (int n = 0; n < 2; ++n)
                 callTools("AddGmMsg", message);
         },
         []
         {
             script::CFUNRESULT r = callTools("GetGmMsg", script::ARGS(1L));
             const char* text = r.hasValue() ? r.value()->to_string() : nullptr;
             return text ? std::atoi(text) : 0;
         }},
        {"the chat commands' table",
         []
         {
             const char* translated = ScriptTools::TransChatCommand(kChatCommand);
             return translated ? std::atoi(translated) : 0;
         },
         kUiDb,
         [](int mark)
         {
             return "CREATE TABLE CHAT_COMMAND (command TEXT(32) PRIMARY KEY, translation TEXT(32));\n"
                    "INSERT INTO CHAT_COMMAND VALUES ('" +
                    std::string(kChatCommand) + "', '" + std::to_string(mark) + "');\n";
         }},
        {"the key names' table", [] { return std::atoi(ScriptCommand::GetKeyName(7).c_str()); }, kUiDb,
         [](int mark)
         {
             return "CREATE TABLE KeyName (id INTEGER PRIMARY KEY, name TEXT(32));\n"
                    "INSERT INTO KeyName VALUES (7, '" +
                    std::to_string(mark) + "');\n";
         }},
        {"the broken parts' table",
         []
         {
             // The part listed is the run's mark: the mark of either run.
             for (const int mark : {100, 200})
                 for (int place = 0; place < 20; ++place)
                     if (ScriptCommand::JudgeBroken(mark + place))
                         return mark + place;
             return 0;
         },
         kGameDb,
         [](int mark)
         {
             return "CREATE TABLE BrokenPartRId (id INTEGER PRIMARY KEY);\n"
                    "INSERT INTO BrokenPartRId VALUES (" +
                    std::to_string(mark) + ");\n";
         }},
        {"the effects' monster scales", [] { return int(EffTools::GetMonsterScale(3)); }, kClinetDb,
         [](int mark)
         {
             return "CREATE TABLE eff_monster_scale (id INTEGER PRIMARY KEY, scale SINGLE);\n"
                    "INSERT INTO eff_monster_scale VALUES (3, " +
                    std::to_string(mark) + ");\n";
         }},
        {"the farewells due",
         [](RunTree&, int mark)
         {
             script::VREFT<DistanceChecker> checker(new DistanceChecker());
             checker->SetNpcRid(mark);
             checker->del();
         },
         []
         {
             const auto& due = DistanceChecker::shared().farewells;
             return due.empty() ? 0 : due.begin()->first;
         }},
        {"the chat bubbles' count limit", [](RunTree&, int mark) { CGameStatic_3d::SetViewMaxNum(mark); },
         [] { return CGameStatic_3d::GetDEConfit().countLimit; }},
        {"the small maps' size",
         [](RunTree&, int)
         {
             script::VREFT<CSmallMap> map(new CSmallMap());
             map->SetMaxMap(1);
         },
         [] { return int(CSmallMap::shared().enlarged); }, Handle::Flag},
        {"the effect tables' load switch",
         [](RunTree&, int mark)
         {
             script::VREFT<EffItemMgr> pool(new EffItemMgr());
             pool->script_callfunc(script::idOf("SetLoadData"), script::ARGS(long(mark)), nullptr);
         },
         [] { return int(EffectGroup::sm_nLoadData); }},
        {"the ground's pick colour",
         [](RunTree&, int mark)
         {
             // Found by a group's update: the group's deletion leaves it.
             MarkedPick* pick = new MarkedPick(mark);
             EffectGroup::spPickColor = pick;
             pick->Release();
         },
         [] { return EffectGroup::spPickColor ? int(EffectGroup::spPickColor->PickColor({})) : 0; }},
        {"the ground-by-position switch",
         [](RunTree&, int mark)
         {
             script::VREFT<EffectManager> manager(new EffectManager());
             manager->script_callfunc(script::idOf("SetUpdateEnvByPos"), script::ARGS(long(mark)), nullptr);
         },
         [] { return int(EffectManager::sm_nUpdateEnvByPos); }},
        // As the run's first hit and first manager read them from the files.
        {"the peace flag", [](RunTree&, int mark) { EffectManager::sm_nPeace = mark; },
         [] { return int(EffectManager::sm_nPeace); }},
        {"the blood colour", [](RunTree&, int mark) { EffectColor() = uint32_t(mark); },
         [] { return int(EffectColor()); }},
        {"the effects' edit switch",
         [](RunTree&, int mark) { callTools("SetEffTools_Edit", script::ARGS(long(mark))); },
         [] { return EffTools::m_iEdit; }},
        {"the states' relation refresh",
         [](RunTree&, int)
         {
             script::VREFT<EffFillMdb> tool(new EffFillMdb());
             tool->script_callfunc(script::idOf("RefreshDBRelation"), script::ARGS(), nullptr);
         },
         [] { return int(KsStateBase::RelationRefresh()); }, Handle::Flag},
        {"the player's settings",
         // A change the run does not save.
         [](RunTree&, int mark) { Myconfig::GetInstance()->m_iSaveName = mark; },
         [] { return int(Myconfig::GetInstance()->m_iSaveName); }},
        {"the last ground picked", [](RunTree&, int mark) { MapCTexture::sm_LastInfo = uint32_t(mark); },
         [] { return int(MapCTexture::sm_LastInfo); }},
        {"the watched teammate", [](RunTree&, int mark) { g_ViewBattleRoleId = mark; },
         [] { return g_ViewBattleRoleId; }},
        {"the update list's download",
         [](RunTree& run, int)
         {
             // Its item stays in the run's tree, its download unanswered.
             ExpDbUpInfo::AddTask(kGameDb, "buffer", 0, "1");
             script::VREFT<UnansweredUpdate> list(new UnansweredUpdate());
             run.items.emplace_back(list.get());
             list->OnUpdate(1);
         },
         // The run's one task is the one being fetched.
         [] { return int(ExpDbUpInfo::Busy() && ExpDbUpInfo::TaskCount() == 1); }, Handle::Flag},
    };
}

// The tables' cases: each table of the run holds the mark of its case.
MoreTables handleTables(int mark)
{
    const std::vector<Handle> list = handles();
    MoreTables more;
    for (size_t n = 0; n < list.size(); ++n)
        if (list[n].kind == Handle::Table)
            more[list[n].db] += list[n].rows(mark + int(n));
    return more;
}

// Each handle's value in the run of the mark: its own.
void useHandles(Checks& check, RunTree& run, int mark, const char* name)
{
    const std::vector<Handle> list = handles();
    for (size_t n = 0; n < list.size(); ++n)
    {
        const int own = list[n].kind == Handle::Flag ? 1 : mark + int(n);
        list[n].set(run, mark + int(n));
        const int value = list[n].read();
        check(value == own, std::string(name) + " sets " + list[n].what + ": " + std::to_string(value));
    }
}

TEST(RunEndHandles, ASecondRunSeesNoneOfTheFirstRunsHandlesUntilItSetsItsOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder =
        (fs::temp_directory_path() / ("ksc-runend-handles-" + std::to_string(getpid()))).string() + "/";
    fs::remove_all(folder);
    EXPECT_EXIT(
        {
            Checks check;
            RunTree first(folder + "run1/");
            check(startRun(first.folder, 100, handleTables(100)), "the first run starts");
            // What each handle answers before a run gives it anything.
            const std::vector<Handle> list = handles();
            std::vector<int> fresh;
            for (const Handle& handle : list)
                fresh.push_back(handle.kind == Handle::Table ? 0 : handle.read());
            useHandles(check, first, 100, "the first run");

            ksc::EndRun();
            releasePluginMemory();
            first.items.clear();
            check(Marked::live().empty(), "the teardown lets every item of the first run go: " +
                                              std::to_string(Marked::live().size()) + " held");

            RunTree second(folder + "run2/");
            check(startRun(second.folder, 200, handleTables(200)), "the second run starts");
            for (size_t n = 0; n < list.size(); ++n)
            {
                const int value = list[n].read();
                check(value == (list[n].kind == Handle::Table ? 200 + int(n) : fresh[n]),
                      std::string("the second run finds ") + list[n].what +
                          " before it sets one: " + std::to_string(value));
            }
            useHandles(check, second, 200, "the second run");
            std::fprintf(stderr, "failures=%d\n", check.failures);
            std::_Exit(check.failures == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "failures=0");
    fs::remove_all(folder);
}

// An item that says so when it is deleted.
class Telling : public Item
{
public:
    explicit Telling(const char* what) : m_what(what) {}
    ~Telling() override { std::fprintf(stderr, "deleted: %s\n", m_what); }

private:
    const char* m_what;
};

// The items the library holds by a counted reference (the game UI, the
// player's body) outlive the process's static destructors.
TEST(RunEndHandles, NoItemTheLibraryHoldsIsReleasedByAStaticDestructorAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process ends without a teardown: whatever the handles hold then is
    // never deleted (the script engine may be gone before static destructors).
    EXPECT_EXIT(
        {
            CGameStatic_3d::SetGameUI(new Telling("the game UI"));
            ksaction::SetPlayerBody(new Telling("the player's body"));
            std::fprintf(stderr, "exiting\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::AllOf(testing::HasSubstr("exiting"), testing::Not(testing::HasSubstr("deleted"))));
}

INSTANTIATE_TEST_SUITE_P(Orders, RunEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "LibraryFirst" : "DatabaseFirst"; });
} // namespace
