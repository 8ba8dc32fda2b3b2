#pragma once
// The database of the table editor and view-list tests: "dbedit.mdb" with
// the tables "heroes" and "bags", "dbedit_more.mdb" with "things", built in
// memory and held for the run. Saves go to an empty file of that name in a
// folder of the run's own (the database checks the file is there and
// writable; the store of the tests takes the write).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "tbdata.h"
#include "tbdatafixture.h"
#include "xsharedatamap.h"

namespace editordb
{
inline constexpr char kDb[] = "dbedit.mdb";
inline constexpr char kMoreDb[] = "dbedit_more.mdb";

// heroes: id (key), name, level, note.
enum HeroField
{
    hId,
    hName,
    hLevel,
    hNote,
};

struct Hero
{
    int32_t id;
    const char* name;
    int32_t level;
};
// The names are texts that sort differently by bytes and by length.
inline const Hero kHeroes[] = {{1, "10", 5}, {2, "9", 50}, {3, "100", 7}, {4, "09", 60}};
inline const std::string kLongNote(600, 'n');

inline tbdatafixture::TableBuilder heroesTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"name", DBTYPE_VARCHAR, 32, false},
                                   {"level", DBTYPE_INTEGER, 4, true},
                                   {"note", DBTYPE_VARCHAR, 32, false}});
    for (const Hero& h : kHeroes)
        t.row()
            .set(hId, h.id)
            .text(hName, h.name)
            .set(hLevel, h.level)
            .text(hNote, h.id == 4 ? kLongNote : "n" + std::to_string(h.id));
    return t;
}

inline tbdatafixture::TableBuilder smallTable(int32_t first)
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true}, {"weight", DBTYPE_INTEGER, 4, true}});
    t.row().set(0, first).set(1, int32_t(1));
    t.row().set(0, first + 1).set(1, int32_t(2));
    return t;
}

struct Held
{
    std::string folder;
    std::vector<xref<TBDATA::CDBTable>> tables;
};

// The folder holding the database files.
inline const Held& database()
{
    static Held* held = []
    {
        auto* h = new Held;
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        EXPECT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string(kDb), std::string("heroes")), heroesTable());
        store->tables.emplace(std::make_pair(std::string(kDb), std::string("bags")), smallTable(100));
        store->tables.emplace(std::make_pair(std::string(kMoreDb), std::string("things")), smallTable(500));

        h->folder =
            (std::filesystem::temp_directory_path() / ("dbedit_" + std::to_string(getpid()))).string() + "/";
        std::filesystem::create_directories(h->folder);
        for (const char* db : {kDb, kMoreDb})
            std::ofstream(h->folder + db).put('\0');
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetAdoDbPath(h->folder.c_str());
        set->SetDBDriver("", kDb, "Access", "", "");
        set->SetDBDriver("", kMoreDb, "Access", "", "");
        set->SetRowKey(kDb, "heroes", hId, DBUSETYPE_NORMAL);
        set->SetRowKey(kDb, "bags", 0, DBUSETYPE_NORMAL);
        set->SetRowKey(kMoreDb, "things", 0, DBUSETYPE_NORMAL);
        // Held for the run, so the rows (and the edits) stay in memory.
        h->tables.emplace_back(new TBDATA::CDBTable(kDb, "heroes", true));
        h->tables.emplace_back(new TBDATA::CDBTable(kDb, "bags", true));
        h->tables.emplace_back(new TBDATA::CDBTable(kMoreDb, "things", true));
        std::atexit([] { std::filesystem::remove_all(database().folder); });
        return h;
    }();
    return *held;
}

// The stored hero as the database holds it now.
inline xref<TBDATA::CDBRow> hero(int32_t id)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "heroes", hId, &id, 0));
}
} // namespace editordb
