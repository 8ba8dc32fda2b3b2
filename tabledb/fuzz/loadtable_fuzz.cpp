// Rows blocks and variable data from anywhere (cache files) loaded into a
// read-only table: every row that loads is found again by its key, every
// index that builds holds one entry per row, and the checksum and debug rows
// read every field without leaving the blocks; row handles read every field
// with the typed getters and as text, their checksums add up to the
// table's, and every field orders every row.
//
// Input: byte 0 picks the key column, bytes 1-2 (little-endian) the length
// of the rows block, then the rows block, then the variable data.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbrow.h"
#include "dbrowsort.h"
#include "dbtabledriver.h"
#include "tablefuzz.h"

using tablefuzz::bufferOf;
using tablefuzz::check;

namespace
{
// id int, big bigint, name varchar(32), kind tiny, flag boolean, weight
// double, note char(8); composite indexes (id, name) and (kind, flag, weight).
const std::string& definitionImage()
{
    static const std::string image = []
    {
        DatasetDataDef def;
        DatasetDataDefOper::SetFieldCount(7, def);
        DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "id");
        DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_BIGINT, 8, true, "big");
        DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_VARCHAR, 32, false, "name");
        DatasetDataDefOper::SetFieldDef(def, 3, DBTYPE_UNSIGNEDTINYINT, 1, true, "kind");
        DatasetDataDefOper::SetFieldDef(def, 4, DBTYPE_BOOLEAN, 2, true, "flag");
        DatasetDataDefOper::SetFieldDef(def, 5, DBTYPE_DOUBLE, 8, true, "weight");
        DatasetDataDefOper::SetFieldDef(def, 6, DBTYPE_CHAR, 8, false, "note");
        const int16_t first[10] = {0, 2, -1, -1, -1, -1, -1, -1, -1, -1};
        const int16_t second[10] = {3, 4, 5, -1, -1, -1, -1, -1, -1, -1};
        DatasetDataDefOper::SetIndexesDef(first, def);
        DatasetDataDefOper::SetIndexesDef(second, def);
        return tablefuzz::imageOf(def);
    }();
    return image;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (tablefuzz::quietBoxes(), true);
    (void)quiet;
    tablefuzz::TableInput input;
    if (!tablefuzz::splitTableInput(data, size, &input))
        return 0;
    const uint16_t keyColumn = uint16_t(data[0] % 8); // 7: no such field

    const std::string& image = definitionImage();
    auto* driver = new DbTableDriver("fuzz.mdb", 0, keyColumn, DBUSETYPE_BUF, "items");
    xref<DbTableDriver> hold(driver);
    bool loaded = driver->InitTable(bufferOf(image.data(), image.size()), bufferOf(input.rows, input.rowsLength),
                                    bufferOf(input.var, input.varLength));
    check(loaded == (keyColumn < 7));
    if (!loaded)
        return 0;
    check(driver->GetRowCount() <= input.rowsLength / driver->m_DataDef.rowSize);

    // Each row is found again by its own key.
    const FieldDef* key = driver->m_DataDef.fields[keyColumn];
    for (size_t i = 0; i < driver->m_DbRowVector.size(); ++i)
    {
        DbMemMgr* row = driver->m_DbRowVector[i];
        check(row != nullptr);
        DatasetDataOper oper;
        oper.Init(&driver->m_DataDef, row, driver->m_VarDataBuf, DBUSETYPE_BUF);
        uint16_t length = 0;
        char* value = oper.GetData(keyColumn, length);
        std::string text = value ? std::string(value, strnlen(value, length)) : std::string();
        const void* probe = DbIsTextType(key->adoType) ? static_cast<const void*>(text.c_str()) : value;
        check(driver->GetDataFromMap(keyColumn, probe, false).get() == row);
    }

    for (int f = 0; f < 7; ++f)
    {
        DbIndexSet* set = driver->_GetIndexDbRowArray(f);
        check(set != nullptr);
    }
    driver->_GetIndexesArray(0);
    driver->_GetIndexesArray(1);
    check(driver->IndexesMatchRows());
    // A non-key lookup of the first row's id.
    if (driver->GetRowCount() > 0 && keyColumn != 0)
    {
        int32_t id;
        std::memcpy(&id, driver->m_DbRowVector.RowBytes(0), 4);
        check(driver->GetDataFromMap(0, &id, false));
    }

    uint32_t acc = 0;
    driver->GetTableHascode(&acc);
    std::vector<std::vector<std::string>> rows;
    driver->ShowDbRows(rows);
    check(rows.size() == driver->GetRowCount());

    // Through row handles: the typed getters of every field, its text in a
    // short buffer, the row checksums in slot order folding to the table's.
    uint32_t rowSum = 0;
    xref<DbRow> handle(new DbRow);
    for (size_t i = 0; i < driver->m_DbRowVector.size(); ++i)
    {
        handle->Init(driver, driver->m_DbRowVector[i]);
        check(handle->IsValid());
        for (int f = 0; f <= 7; ++f)
        {
            uint16_t length = 0;
            handle->GetInt(f);
            handle->GetBigInt(f);
            handle->GetByte(f);
            handle->GetBOOL(f);
            handle->GetDouble(f);
            handle->GetBinary(f, &length);
            if (const char* text = handle->GetString(f))
                (void)strnlen(text, 32);
            char buf[12];
            handle->GetDataToString(f, buf, sizeof buf);
            check(std::memchr(buf, 0, sizeof buf) != nullptr);
        }
        handle->GetMyhascode(&rowSum);
    }
    handle = nullptr;
    uint32_t tableSum = 0;
    driver->GetTableHascode(&tableSum);
    check(rowSum == tableSum);

    for (int f = 0; f < 7; ++f)
        for (int8_t descending : {int8_t(0), int8_t(1)})
        {
            DbRowList list;
            for (size_t i = 0; i < driver->m_DbRowVector.size(); ++i)
                DbRowSort::AddDbRow(&driver->m_DataDef, driver->m_DataDef.fields[size_t(f)]->adoType, list,
                                    driver->m_DbRowVector[i], f, descending, driver->m_VarDataBuf,
                                    DBUSETYPE_BUF);
            check(list.size() == driver->GetRowCount());
        }
    // The driver's own reference.
    driver->release(__FILE__, __LINE__, "fuzz");
    return 0;
}
