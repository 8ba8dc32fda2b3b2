// A client database whose MsHitEffect keeps its effect (column 4) as text:
// a program of its own, since a table's column types are the program's. The
// row's removal delay is read and its effect counts as 0, whatever the text
// says.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ixprobe.h"
#include "mstables.h"
#include "tbdatafixture.h"

namespace
{
TEST(MsTablesTextEffect, ATextEffectColumnReadsAsEffect0)
{
    ixprobe::getInstance();
    std::vector<tbdatafixture::FieldSpec> f;
    const char* const names[] = {"c0", "IdProps", "IdTarget", "c3", "c4"};
    for (int i = 0; i < 5; ++i)
    {
        const bool text = i == 4;
        f.push_back({names[i], text ? DBTYPE_VARCHAR : DBTYPE_INTEGER, uint16_t(text ? 255 : 4), !text});
    }
    tbdatafixture::TableBuilder hits(f);
    hits.row().set(0, int32_t(1)).set(1, int32_t(7)).set(2, int32_t(1)).set(3, int32_t(25)).text(4, "3");
    hits.row().set(0, int32_t(2)).set(1, int32_t(7)).set(2, int32_t(2)).set(3, int32_t(-1)).text(4, "spark");
    std::vector<tbdatafixture::TestTable> tables;
    tables.push_back({"MsHitEffect", hits, 0});
    ASSERT_TRUE(tbdatafixture::addTestDatabase(VMissile::kClientDb, std::move(tables)));
    // Held, as the game's table cache holds it: each select finds the rows.
    auto held = std::make_unique<TBDATA::CDBTable>(VMissile::kClientDb, "MsHitEffect", true);

    struct Case
    {
        int32_t target;
        int32_t delay;
    } cases[] = {{1, 25}, {2, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        VMissile::MsHitEffectRow row;
        row.effect = -7;
        ASSERT_TRUE(VMissile::readMsHitEffect(7, c.target, row));
        EXPECT_EQ(row.removeDelayMs, c.delay);
        EXPECT_EQ(row.effect, 0);
    }
}
} // namespace
