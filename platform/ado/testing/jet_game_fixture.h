#pragma once
// A genuine Access (Jet 4) file written by our own fixture writer: table
// "items" with every column kind the back-ends meet, GBK texts (one with
// 0x5C trail bytes, one with a quote) and NULLs, a composite index
// (small, name), a primary key and a one-column index; table "empty" with
// no rows.
#include <string>
#include <vector>

#include "jetfixture.h"

// 2009-06-18 15:33:25 and 1998-02-03 04:05:06 as OLE dates.
inline constexpr double kJetBorn1 = 39982.0 + 56005.0 / 86400.0;
inline constexpr double kJetBorn5 = 35829.0 + 14706.0 / 86400.0;
inline const std::string kJetGbkName = "\x81\x5C\xB1\xED\x95\x5C";
inline const std::string kJetGbkMemo = "中文备注";
inline const std::string kJetGuid("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16);

inline std::vector<jetfixture::Table> GameJetTables()
{
    using jetfixture::Null;
    using jetfixture::Type;
    using S = std::string;
    jetfixture::Table items;
    items.name = "items";
    items.columns = {{"id", Type::Long},
                     {"name", Type::Text, 32},
                     {"note", Type::Memo},
                     {"small", Type::Integer},
                     {"tiny", Type::Byte},
                     {"flag", Type::Boolean},
                     {"ratio", Type::Double},
                     {"weight", Type::Single},
                     {"born", Type::DateTime},
                     {"data", Type::Ole},
                     {"amount", Type::Numeric, 0, 18, 2},
                     {"price", Type::Currency},
                     {"tag", Type::ReplicationId}};
    items.rows = {
        {int64_t{1}, S("alpha"), kJetGbkMemo, int64_t{300}, int64_t{7}, true, 0.1 + 0.2, 1.5, kJetBorn1,
         S("\x00\x01\xFF", 3), S("123.45"), int64_t{125000}, kJetGuid},
        {int64_t{2}, kJetGbkName, Null{}, int64_t{-2}, int64_t{0}, false, -0.25, Null{}, Null{}, Null{},
         S("-7"), Null{}, Null{}},
        {int64_t{5}, S("O'Brien"), S(""), int64_t{5}, int64_t{255}, true, 5.5, -2.25, kJetBorn5, S("5"),
         S("0.05"), int64_t{-50000}, Null{}},
    };
    items.indexes = {{"ix_pair", {"small", "name"}, false, false},
                     {"PrimaryKey", {"id"}, true, true},
                     {"ix_tiny", {"tiny"}, false, false}};
    jetfixture::Table empty;
    empty.name = "empty";
    empty.columns = {{"k", Type::Long}, {"v", Type::Text, 8}};
    return {items, empty};
}
