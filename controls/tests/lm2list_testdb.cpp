// The list tests' tables, built in memory and loaded through the real
// TableCache. When another test of this program has published the test
// document store already, the tables join it.
#include "lm2list_testdb.h"

#include "tbdatafixture.h"

namespace lm2listtest
{
namespace
{
tbdatafixture::TableBuilder goodsTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"name", DBTYPE_VARCHAR, 32, false},
                                   {"price", DBTYPE_INTEGER, 4, true},
                                   {"slot", DBTYPE_INTEGER, 4, true},
                                   {"pos16", DBTYPE_SMALLINT, 2, true}});
    // Slots 4, 3, 2, 1, 0 in id order; prices 100 .. 500.
    for (int id = 1; id <= kGoods; ++id)
        t.row()
            .set(gId, int32_t(id))
            .text(gName, "goods" + std::to_string(id))
            .set(gPrice, int32_t(id * 100))
            .set(gSlot, int32_t(kGoods - id))
            .set(gPos16, int16_t(kGoods - id));
    return t;
}

std::vector<xref<TBDATA::CDBRow>>& heldRows()
{
    static auto* rows = new std::vector<xref<TBDATA::CDBRow>>;
    return *rows;
}
} // namespace

bool DatabaseReady()
{
    static const bool ready = []
    {
        if (!tbdatafixture::addTestDatabase(kDb, {{"goods", goodsTable(), gId}}))
            return false;
        // Rows stay in memory while a handle holds them: hold them all.
        for (int32_t id = 1; id <= kGoods; ++id)
        {
            heldRows().emplace_back(new TBDATA::CDBRow(kDb, "goods", gId, &id, 0));
            if (!heldRows().back()->IsValid())
                return false;
        }
        return true;
    }();
    return ready;
}

xref<TBDATA::CDBRow> Goods(int32_t id)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "goods", gId, &id, 0, -1, -1));
}
} // namespace lm2listtest
