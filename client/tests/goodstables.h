#pragma once
// PlayerItems of k_g_goods.mdb, built in memory for every test of the
// program that reads it: column 0 the item's 64-bit serial (the key), 1 the
// entry id, 2 the 64-bit owner, 3 the 16-bit count, then state, pack type,
// pack id, num and the equipped position. A read-only table in one block.
//
// The goods queries' rows belong to owners 9 and 10. Serials 1 to 4 are the
// goods listener's: owner 4294967295 has all its low 32 bits set, 7 and
// 4294967303 differ only in the upper 32 bits; their entry ids are what the
// listener reports.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "tbdatafixture.h"

namespace goodstables
{
inline constexpr char kDb[] = "k_g_goods.mdb";

inline void definePlayerItems()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        using tbdatafixture::TableBuilder;
        TableBuilder items({{"serial", DBTYPE_BIGINT, 8, true},  {"entryId", DBTYPE_INTEGER, 4, true},
                            {"ownerId", DBTYPE_BIGINT, 8, true}, {"count", DBTYPE_SMALLINT, 2, true},
                            {"state", DBTYPE_INTEGER, 4, true},   {"packType", DBTYPE_INTEGER, 4, true},
                            {"packId", DBTYPE_INTEGER, 4, true},  {"num", DBTYPE_INTEGER, 4, true},
                            {"equippos", DBTYPE_INTEGER, 4, true}});
        struct Item
        {
            int64_t serial;
            int32_t entry;
            int64_t owner;
            int16_t count;
            int32_t state, type, pack, num, equip;
        } rows[] = {
            {1, 5, 4294967295, 0, 0, 0, 0, 0, 0},   {2, 6, 7, 0, 0, 0, 0, 0, 0},
            {3, 8, 4294967303, 0, 0, 0, 0, 0, 0},   {4, 9, 8, 0, 0, 0, 0, 0, 0},
            {5000000001, 5, 9, 2, 1, 2, 4, 1, 0},  {5000000002, 5, 9, 3, 1, 2, 1, 1, 3}, // equipped
            {5000000003, 5, 9, 4, 1, 1, 4, 1, 0},  {5000000004, 5, 9, 5, 0, 2, 4, 1, 0}, // not live
            {5000000005, 5, 9, 6, 1, 2, 9, 1, 0},  {5000000006, 5, 9, 7, 1, 2, 4, 0, 0}, // num 0
            {5000000007, 6, 9, 8, 1, 2, 4, 1, 0},  {5000000008, 5, 10, 9, 1, 2, 4, 1, 0},
            {5000000009, 5, 9, -1, 1, 2, 8, 1, 0},
        };
        for (const Item& r : rows)
            items.row().set(0, r.serial).set(1, r.entry).set(2, r.owner).set(3, r.count).set(4, r.state)
                .set(5, r.type).set(6, r.pack).set(7, r.num).set(8, r.equip);
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string(kDb), std::string("PlayerItems")), items);
        ASSERT_TRUE(tbdatafixture::defineDatabase(kDb));
        TBDATA::GetDBSetInterface()->SetRowKey(kDb, "PlayerItems", 0, DBUSETYPE_BUF);
    });
}
} // namespace goodstables
