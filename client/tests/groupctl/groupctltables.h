#pragma once
// The AI group tests' tables, built in memory once for the program: the
// groups of AiGroupCtl (game.mdb) and the key sequences of the role's
// key-sequence database a12user.mdb, beside the role tables of
// k_g_server.mdb and the game input's own tables.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "gamecolumns.h"
#include "gameservertables.h"
#include "inputtables.h"

namespace groupctltables
{
inline constexpr char kGroupDb[] = "game.mdb";
inline constexpr char kUserDb[] = "a12user.mdb";
// The rolescp column 5 that names kUserDb.
inline constexpr int32_t kUserDbNumber = 12;

// Groups: 7 runs plan 70 when the character's "allow" is set and counts
// "after"; 8 (plan 80) has neither script; 9 (plan 90) has an after-script
// only. Key sequences: function key 0 (W) fires 7, key 4 (J) fires 8.
inline void define()
{
    gameservertables::defineTables();
    inputtables::define();
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            using gamecolumns::columns;
            using gamecolumns::kText;
            using tbdatafixture::TableBuilder;
            TableBuilder groups(columns(4, {{1, kText}, {3, kText}}));
            groups.row()
                .set(0, int32_t(7))
                .text(1, "return allow;")
                .set(2, int32_t(70))
                .text(3, "after = after + 1;");
            groups.row().set(0, int32_t(8)).text(1, "").set(2, int32_t(80)).text(3, "");
            groups.row().set(0, int32_t(9)).text(1, "").set(2, int32_t(90)).text(3, "after = after + 10;");
            // keydef: key text, timing text, priority, block time, number, -, -,
            // long-press time.
            TableBuilder keydef(columns(8, {{0, kText}, {1, kText}}));
            for (auto [keys, number] : {std::pair{"0a", 7}, std::pair{"4a", 8}})
                keydef.row()
                    .text(0, keys)
                    .text(1, "")
                    .set(2, int32_t(0))
                    .set(3, int32_t(0))
                    .set(4, int32_t(number))
                    .set(7, int32_t(0));
            tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
            ASSERT_NE(store, nullptr);
            // Read tables keep their rows in one block.
            store->tables.emplace(std::make_pair(std::string(kGroupDb), std::string("AiGroupCtl")), groups);
            store->tables.emplace(std::make_pair(std::string(kUserDb), std::string("keydef")), keydef);
            tbdatafixture::defineDatabase(kGroupDb);
            tbdatafixture::defineDatabase(kUserDb);
            TBDATA::GetDBSetInterface()->SetRowKey(kGroupDb, "AiGroupCtl", 0, DBUSETYPE_BUF);
            TBDATA::GetDBSetInterface()->SetRowKey(kUserDb, "keydef", 4, DBUSETYPE_BUF);
        });
}

// The rolescp row of a role whose key-sequence database is a<number>user.mdb;
// the row lives as long as a view of it does.
inline std::unique_ptr<TBDATA::CDBRow> roleRow(int32_t role, int32_t number = kUserDbNumber)
{
    auto row = std::make_unique<TBDATA::CDBRow>(CGameStatic::kServerDb, "rolescp", 0, &role, 1);
    EXPECT_TRUE(row->SetInt(5, number));
    return row;
}
} // namespace groupctltables
