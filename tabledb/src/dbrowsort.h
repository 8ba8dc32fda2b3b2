#pragma once
// DbRowSort: keeps a list of rows ordered by one field, for ordered selects
// and live views. It has no state: both operations work on the caller's
// list, reading each row's field through a temporary accessor, so the list
// holds only counted references to the records.
//
// Key kinds by field code: boolean (false before true), unsigned tiny
// integer, small integer, integer and big integer/numeric by signed value,
// texts byte-wise as unsigned bytes up to the NUL (a field without text
// before every text), dates by year, month, day, hour, minute, second and
// milliseconds (the day of the week is not compared), single and double by
// value (NaN after every number). Rows with equal keys stand newest first,
// in both directions.
#include <cstdint>
#include <vector>

#include "memmanage.h"

struct DatasetDataDef;

using DbRowList = std::vector<xref<DbMemMgr>>;

class DbRowSort
{
public:
    // Inserts row at its place in list, ordered by field (descending when
    // descending is not 0). A negative field or an empty list appends. A
    // field code without a key kind (the binary codes) is reported with
    // "DbRowSort::AddDbRow:未支持的数据类型:%d\n" and the row appended.
    static void AddDbRow(DatasetDataDef* def, uint8_t type, DbRowList& list, DbMemMgr* row, int field,
                         int8_t descending, DbMemMgr* memMgr, int useType);
    // The first element of an ascending list whose field is not less than
    // the key: a 32-bit integer for codes 2 and 3, a 64-bit one for 20 and
    // 131, a NUL-terminated text for the text codes. Any other code is
    // reported ("DbRowSort::GetDataInIndex2:未支持的数据类型:%d\n") and,
    // like a null key, gives the list's end.
    // Orders a whole list as AddDbRow would, inserting its rows one by one
    // in list order into an empty list (rows with equal keys end up last
    // first), but in n log n. A field code without a key kind keeps the
    // order and is reported once for every row after the first.
    static void SortDbRows(DatasetDataDef* def, uint8_t type, DbRowList& list, int field, int8_t descending,
                           DbMemMgr* memMgr, int useType);
    static DbRowList::iterator GetDataInIndex2(DbRowList& list, int field, const void* key, uint8_t type,
                                               DatasetDataDef* def, DbMemMgr* memMgr, int useType);
};
