#pragma once
// The buff tests' tables, built in memory once for the program:
// k_g_server.mdb's rolesvp (c0 the role id, c1, and the list column GBuff);
// game.mdb's buffer (columns 0-22: 3 and 5 numbers, 11, 16 and 22 script
// texts) and bufferType (columns 0-4); GameUI.mdb's skillpt (columns 0-14).
// The read tables keep their rows in one block; rolesvp rows go with their
// last holder.
//
// The scripts run on the buff manager's parent and leave their marks in
// its variables: the install script of buff 101 counts "touched", its
// removal script counts "removed" and notes in "listedAtRemoval" whether
// the buff manager ("buff") still lists it; skill 300's use script sets
// "used".
#include <mutex>
#include <string>

#include "gamecolumns.h"
#include "tbdatafixture.h"

namespace bufftables
{
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kGameDb[] = "game.mdb";
inline constexpr char kGameUiDb[] = "GameUI.mdb";

// buffer rows: id, column 3, type (column 5), install, removal and use texts.
struct BuffRow
{
    int32_t id;
    int32_t column3;
    int32_t type;
    const char* install;
    const char* removal;
    const char* use;
};
inline const BuffRow kBuffRows[] = {
    {7, 0, 1, "", "", ""},
    {101, 7, 3, "touched = touched + 1;", "removed = removed + 1; listedAtRemoval = buff.get(101);", ""},
    {102, 9, 1, "", "", ""},
    {103, 11, 2, "ab", "ab", ""},
    {104, 13, 0, "", "", ""},
    {300, 0, 0, "", "", "used = used + 1;"},
    {301, 0, 0, "", "", "abc"},
};

inline bool define()
{
    static bool ok = false;
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            using gamecolumns::columns;
            using gamecolumns::kText;
            using tbdatafixture::TableBuilder;
            tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
            CDBSetInterface* set = TBDATA::GetDBSetInterface();
            if (!store || !set)
                return;

            // The list column holds up to the row store's 64 KiB.
            std::vector<tbdatafixture::FieldSpec> role =
                columns(3, {{2, {"", DBTYPE_VARBINARY, 0xFFFF, false}}});
            role[2].name = "GBuff";
            if (!tbdatafixture::addTestDatabase(kServerDb, {{"rolesvp", TableBuilder(role), 0}}))
                return;

            TableBuilder buffer(columns(23, {{11, kText}, {16, kText}, {22, kText}}));
            for (const BuffRow& r : kBuffRows)
                buffer.row()
                    .set(0, r.id)
                    .set(3, r.column3)
                    .set(5, r.type)
                    .text(11, r.install)
                    .text(16, r.removal)
                    .text(22, r.use);
            // bufferType: column 2 and column 4 are what the conditions ask.
            TableBuilder types(columns(5));
            types.row().set(0, int32_t(101)).set(2, int32_t(1)).set(4, int32_t(0));
            types.row().set(0, int32_t(102)).set(2, int32_t(0)).set(4, int32_t(5));
            types.row().set(0, int32_t(103)).set(2, int32_t(0)).set(4, int32_t(0));
            types.row().set(0, int32_t(104)).set(2, int32_t(1)).set(4, int32_t(3));
            TableBuilder skillpt(columns(15));
            skillpt.row().set(0, int32_t(500));
            store->tables.emplace(std::make_pair(std::string(kGameDb), std::string("buffer")), buffer);
            store->tables.emplace(std::make_pair(std::string(kGameDb), std::string("bufferType")), types);
            store->tables.emplace(std::make_pair(std::string(kGameUiDb), std::string("skillpt")), skillpt);
            tbdatafixture::defineDatabase(kGameDb);
            tbdatafixture::defineDatabase(kGameUiDb);
            set->SetRowKey(kGameDb, "buffer", 0, DBUSETYPE_BUF);
            set->SetRowKey(kGameDb, "bufferType", 0, DBUSETYPE_BUF);
            set->SetRowKey(kGameUiDb, "skillpt", 0, DBUSETYPE_BUF);
            ok = true;
        });
    return ok;
}
} // namespace bufftables
