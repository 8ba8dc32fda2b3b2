#pragma once
// The client database's ArrowDefine table as the tests build it and hand it
// to TableCache, once per process: column 0 the arrow id (the key), 4 the
// direction type, 5 the hit box's shape, 6 its id, 7 to 9 its size, 10 to
// 12 its offset, 17 the gravity; the other columns as the game's table has
// them, unused here.
//   row 3:  direction 2, gravity -4.5, no box columns (0)
//   row 8:  direction 1, gravity -9
//   row 13: a box: shape 0, id 7, size (0.2, 0.3, 1.5), offset (0, 0.1, 0.4)
//   row 14: no box (id -1)
#include <gtest/gtest.h>

#include "tbdatafixture.h"

namespace arrowdefine
{
inline void defineArrows()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::vector<tbdatafixture::FieldSpec> fields;
    static const char* names[18] = {"id", "c1", "c2", "c3", "dirtype", "shape", "boxid", "sx",  "sy",
                                    "sz", "ox", "oy", "oz", "c13",     "c14",   "c15",   "c16", "G"};
    for (int i = 0; i < 18; ++i)
    {
        const bool single = i == 17 || (i >= 7 && i <= 12);
        fields.push_back({names[i], single ? int(DBTYPE_SINGLE) : int(DBTYPE_INTEGER), 4, true});
    }
    tbdatafixture::TableBuilder arrows(fields);
    arrows.row().set(0, int32_t(3)).set(4, int32_t(2)).set(17, -4.5f);
    arrows.row().set(0, int32_t(8)).set(4, int32_t(1)).set(17, -9.0f);
    arrows.row()
        .set(0, int32_t(13))
        .set(5, int32_t(0))
        .set(6, int32_t(7))
        .set(7, 0.2f)
        .set(8, 0.3f)
        .set(9, 1.5f)
        .set(10, 0.0f)
        .set(11, 0.1f)
        .set(12, 0.4f);
    arrows.row().set(0, int32_t(14)).set(5, int32_t(1)).set(6, int32_t(-1));
    // Read-only, as the game's table is: its rows stay when no row holds them.
    tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
    ASSERT_NE(store, nullptr);
    store->tables.emplace(std::make_pair(std::string("k_g_clinet.mdb"), std::string("ArrowDefine")), arrows);
    ASSERT_TRUE(tbdatafixture::defineDatabase("k_g_clinet.mdb"));
    TBDATA::GetDBSetInterface()->SetRowKey("k_g_clinet.mdb", "ArrowDefine", 0, DBUSETYPE_BUF);
}
} // namespace arrowdefine
