#pragma once
// The auction client's two tables of k_g_goods.mdb as the tests, the fuzz
// target and the benchmark build them in memory: 17 columns, c0 the 64-bit
// listing id (the key), c4 the packed item's bytes, c1, c13 and c15 64-bit,
// the others 32-bit.
#include <vector>

#include "tbdatafixture.h"

namespace auctiontables
{
inline std::vector<tbdatafixture::FieldSpec> goodsFields()
{
    static const char* const names[17] = {"c0", "c1",  "c2",  "c3",  "c4",  "c5",  "c6",  "c7", "c8",
                                          "c9", "c10", "c11", "c12", "c13", "c14", "c15", "c16"};
    std::vector<tbdatafixture::FieldSpec> fields;
    for (int i = 0; i < 17; ++i)
    {
        const bool big = i == 0 || i == 1 || i == 13 || i == 15;
        if (i == 4)
            fields.push_back({names[i], DBTYPE_VARBINARY, 256, false});
        else
            fields.push_back({names[i], big ? DBTYPE_BIGINT : DBTYPE_INTEGER, uint16_t(big ? 8 : 4), true});
    }
    return fields;
}
} // namespace auctiontables
