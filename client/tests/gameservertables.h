#pragma once
// The role tables of k_g_server.mdb (columns c0, c1...: whole numbers but
// for the texts, bytes, flags and reals the game reads there) and its top
// lists, and the entrance tables of k_g_clinet.mdb, built in memory for
// every test of the program, with the areas and effects of k_g_clinet.mdb.
// Role rows are made by the tests; they go with their last view.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gamecolumns.h"
#include "gamestatic/gamestatic.h"

namespace gameservertables
{
using tbdatafixture::FieldSpec;
using tbdatafixture::TableBuilder;

using gamecolumns::columns;
using gamecolumns::kBool;
using gamecolumns::kByte;
using gamecolumns::kBytes;
using gamecolumns::kReal;
using gamecolumns::kText;

inline void defineTables()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        std::vector<tbdatafixture::TestTable> server;
        for (gamecolumns::RoleTable& t : gamecolumns::roleTables())
            server.push_back({t.name, TableBuilder(std::move(t.fields)), 0});
        // The two top lists kept in rank files.
        server.push_back({"TopListKill",
                          TableBuilder({{"id", DBTYPE_INTEGER, 4, true},
                                        {"name", DBTYPE_VARCHAR, 32, false},
                                        {"killnum", DBTYPE_INTEGER, 4, true}}),
                          0});
        server.push_back({"TopListExp",
                          TableBuilder({{"id", DBTYPE_INTEGER, 4, true},
                                        {"name", DBTYPE_VARCHAR, 32, false},
                                        {"AllExp", DBTYPE_INTEGER, 4, true}}),
                          0});
        ASSERT_TRUE(tbdatafixture::addTestDatabase(CGameStatic::kServerDb, std::move(server)));

        // Entrances: column 0 the area, 2 the key, 3-5 the place, 6 the facing
        // in degrees; areas: column 2 the name, 3 the area, 4-6 its origin,
        // 7 the script class of its footprints.
        TableBuilder entrances(columns(7, {{3, kReal}, {4, kReal}, {5, kReal}, {6, kReal}}));
        entrances.row().set(0, int32_t(7)).set(1, int32_t(1)).set(2, int32_t(100000)).set(3, 1.0f).set(4, 2.0f).set(5, 3.0f).set(6, 90.0f);
        entrances.row().set(0, int32_t(0)).set(1, int32_t(2)).set(2, int32_t(125)).set(3, 4.0f).set(4, 5.0f).set(5, 6.0f).set(6, 180.0f);
        TableBuilder areas(columns(8, {{2, kText}, {4, kReal}, {5, kReal}, {6, kReal}, {7, kText}}));
        areas.row().set(0, int32_t(1)).text(2, "Forest").set(3, int32_t(7)).set(4, 10.0f).set(5, 20.0f).set(6, 30.0f);
        areas.row().set(0, int32_t(2)).text(2, "Castle").set(3, int32_t(1203)).set(4, 100.0f).set(5, 0.5f).set(6, -50.0f).text(7, "KscTestStep");
        // Hit worlds: a village area that ends in 0 and a far area.
        areas.row().set(0, int32_t(3)).text(2, "Square").set(3, int32_t(120));
        areas.row().set(0, int32_t(4)).text(2, "Arena").set(3, int32_t(900000));
        // Effects: column 1 the source.
        TableBuilder effects(columns(3, {{1, kText}}));
        effects.row().set(0, int32_t(55)).text(1, "abc");
        effects.row().set(0, int32_t(56)).text(1, "spark");
        // Read-only tables in one block: their rows stay when no view holds them.
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string(CGameStatic::kClientDb), std::string("entranceposdef")), entrances);
        store->tables.emplace(std::make_pair(std::string(CGameStatic::kClientDb), std::string("mapareadef")), areas);
        store->tables.emplace(std::make_pair(std::string(CGameStatic::kClientDb), std::string("effectdef")), effects);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase(CGameStatic::kClientDb);
        set->SetRowKey(CGameStatic::kClientDb, "entranceposdef", 1, DBUSETYPE_BUF);
        set->SetRowKey(CGameStatic::kClientDb, "mapareadef", 0, DBUSETYPE_BUF);
        set->SetRowKey(CGameStatic::kClientDb, "effectdef", 0, DBUSETYPE_BUF);
    });
}

} // namespace gameservertables
