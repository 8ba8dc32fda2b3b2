#pragma once
// The role tables of k_g_server.mdb (columns c0, c1...: whole numbers but
// for the texts, bytes, flags and reals the game reads there) and the
// entrance tables of k_g_clinet.mdb, built in memory for the game rules'
// tests, with the areas and effects of k_g_clinet.mdb. Role rows are made
// by the tests; they go with their last view.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gamestatic/gamestatic.h"
#include "tbdatafixture.h"

namespace gameservertables
{
using tbdatafixture::FieldSpec;
using tbdatafixture::TableBuilder;

// `count` columns named c0, c1…, whole numbers unless `typed` says otherwise.
inline std::vector<FieldSpec> columns(int count, std::vector<std::pair<int, FieldSpec>> typed = {})
{
    static std::vector<std::string> names = []
    {
        std::vector<std::string> made;
        for (int i = 0; i < 64; ++i)
            made.push_back("c" + std::to_string(i));
        return made;
    }();
    std::vector<FieldSpec> fields;
    for (int i = 0; i < count; ++i)
        fields.push_back({names[size_t(i)].c_str(), DBTYPE_INTEGER, 4, true});
    for (auto& [index, spec] : typed)
        fields[size_t(index)] = {names[size_t(index)].c_str(), spec.type, spec.width, spec.isInline};
    return fields;
}

inline constexpr FieldSpec kText{"", DBTYPE_VARCHAR, 64, false};
inline constexpr FieldSpec kReal{"", DBTYPE_SINGLE, 4, true};
inline constexpr FieldSpec kByte{"", DBTYPE_UNSIGNEDTINYINT, 1, true};
inline constexpr FieldSpec kBool{"", DBTYPE_BOOLEAN, 2, true};
inline constexpr FieldSpec kBytes{"", DBTYPE_VARBINARY, 64, false};

inline void defineTables()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        std::vector<tbdatafixture::TestTable> server;
        server.push_back({"usersvp", TableBuilder(columns(20)), 0});
        server.push_back({"userssvp", TableBuilder(columns(5)), 0});
        server.push_back({"userscp", TableBuilder(columns(5)), 0});
        server.push_back({"rolesvp", TableBuilder(columns(47, {{3, kText},    {11, kText},   {33, kByte},   {17, kBytes},
                                                               {18, kBytes}, {19, kBytes}, {21, kBytes}, {32, kBytes},
                                                               {35, kBytes}, {39, kBytes}, {40, kBytes}, {41, kBytes},
                                                               {44, kBytes}})),
                          0});
        server.push_back({"rolessvp", TableBuilder(columns(45)), 0});
        server.push_back({"rolescp", TableBuilder(columns(45, {{6, kText}, {14, kBool}, {15, kBool}, {38, kText}, {40, kText}, {41, kText}})), 0});
        server.push_back({"role_show", TableBuilder(columns(30)), 0});
        server.push_back({"role_pos_rote", TableBuilder(columns(7, {{1, kReal}, {2, kReal}, {3, kReal}, {4, kReal}, {5, kReal}, {6, kReal}})), 0});
        ASSERT_TRUE(tbdatafixture::addTestDatabase(CGameStatic::kServerDb, std::move(server)));

        // Entrances: column 0 the area, 2 the key, 3-5 the place, 6 the facing
        // in degrees; areas: column 2 the name, 3 the area, 4-6 its origin.
        TableBuilder entrances(columns(7, {{3, kReal}, {4, kReal}, {5, kReal}, {6, kReal}}));
        entrances.row().set(0, int32_t(7)).set(1, int32_t(1)).set(2, int32_t(100000)).set(3, 1.0f).set(4, 2.0f).set(5, 3.0f).set(6, 90.0f);
        entrances.row().set(0, int32_t(0)).set(1, int32_t(2)).set(2, int32_t(125)).set(3, 4.0f).set(4, 5.0f).set(5, 6.0f).set(6, 180.0f);
        TableBuilder areas(columns(7, {{2, kText}, {4, kReal}, {5, kReal}, {6, kReal}}));
        areas.row().set(0, int32_t(1)).text(2, "Forest").set(3, int32_t(7)).set(4, 10.0f).set(5, 20.0f).set(6, 30.0f);
        areas.row().set(0, int32_t(2)).text(2, "Castle").set(3, int32_t(1203)).set(4, 100.0f).set(5, 0.5f).set(6, -50.0f);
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
        set->SetDBDriver("", CGameStatic::kClientDb, "Access", "", "");
        set->SetRowKey(CGameStatic::kClientDb, "entranceposdef", 1, DBUSETYPE_BUF);
        set->SetRowKey(CGameStatic::kClientDb, "mapareadef", 0, DBUSETYPE_BUF);
        set->SetRowKey(CGameStatic::kClientDb, "effectdef", 0, DBUSETYPE_BUF);
    });
}

} // namespace gameservertables
