// The game library's process-wide tables, rows and caches across a restart
// of the runtime in one process: a first run defines its databases (files of
// this test's own in a folder of that run) and reads through every kind of
// keeper, the runtime's teardown runs (the library's release and the
// database set's, in either order), a second run defines the same databases
// from another folder whose rows differ, and every keeper reads the second
// run's rows. Each run in a child process: the teardown empties the database
// set the whole program shares.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "effect/shadercontrol.h"
#include "gamelib/action/ksaction.h"
#include "gamelib/gamebuffmgr/gamebuffmgr.h"
#include "../dbtablelist.h"
#include "dataset.h"
#include "gamestatic/dbtableptr.h"
#include "gamestatic/gamefightlines.h"
#include "gamestatic/gamestatic3d.h"
#include "screen.h"
#include "tbdata.h"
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
bool startRun(const std::string& folder, int mark)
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
        stage + ");\n";
    const std::string ui =
        "CREATE TABLE FightInfoRole (linekey INTEGER, textkey TEXT(32), slot INTEGER, n INTEGER PRIMARY "
        "KEY);\n"
        "INSERT INTO FightInfoRole VALUES (1, 'hit', " +
        slot +
        ", 1);\n"
        "CREATE TABLE LoadMap (id INTEGER PRIMARY KEY, mapid INTEGER, name TEXT(64), shown BIT, third "
        "INTEGER);\n"
        "CREATE TABLE AchieveData (id BIGINT PRIMARY KEY, achieve INTEGER, owner INTEGER, value INTEGER,"
        " done BIT);\n";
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

INSTANTIATE_TEST_SUITE_P(Orders, RunEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "LibraryFirst" : "DatabaseFirst"; });
} // namespace
