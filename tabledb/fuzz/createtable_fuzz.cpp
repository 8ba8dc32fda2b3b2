// Rows blocks and variable data from anywhere (cache files) handed to the
// database set for tables that keep value addresses (use types 5 and 0):
// the rows are copied into records of their own, and the copy answers the
// same rows, values and checksum as the blocks read in place.
//
// Input as for the table load target: byte 0 picks the key column, bytes 1-2
// (little-endian) the length of the rows block, then the rows block, then
// the variable data.
#include <cstdint>
#include <cstring>
#include <string>

#include "dbset.h"
#include "dbtabledriver.h"
#include "tablefuzz.h"

using tablefuzz::bufferOf;
using tablefuzz::check;

namespace
{

// id int, name varchar(32), kind tiny, note char(8), big bigint.
const std::string& definitionImage()
{
    static const std::string image = []
    {
        DatasetDataDef def;
        DatasetDataDefOper::SetFieldCount(5, def);
        DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "id");
        DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_VARCHAR, 32, false, "name");
        DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_UNSIGNEDTINYINT, 1, true, "kind");
        DatasetDataDefOper::SetFieldDef(def, 3, DBTYPE_CHAR, 8, false, "note");
        DatasetDataDefOper::SetFieldDef(def, 4, DBTYPE_BIGINT, 8, true, "big");
        return tablefuzz::imageOf(def);
    }();
    return image;
}

// The two tables, one per key column and use type, defined once.
const char* tableOf(uint16_t keyColumn, uint8_t useType)
{
    static DbSet set;
    static bool defined = []
    {
        tablefuzz::quietBoxes();
        set.SetRowKey("GameUI.mdb", "KEYSET", 0, DBUSETYPE_SPECIAL);
        set.SetRowKey("GameUI.mdb", "selfdt", 1, DBUSETYPE_SPECIAL);
        set.SetRowKey("fuzz.mdb", "by_id", 0, DBUSETYPE_NORMAL);
        set.SetRowKey("fuzz.mdb", "by_name", 1, DBUSETYPE_NORMAL);
        return true;
    }();
    (void)defined;
    if (useType == DBUSETYPE_SPECIAL)
        return keyColumn == 0 ? "KEYSET" : "selfdt";
    return keyColumn == 0 ? "by_id" : "by_name";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tablefuzz::TableInput input;
    if (!tablefuzz::splitTableInput(data, size, &input))
        return 0;
    const uint16_t keyColumn = uint16_t(data[0] % 2);
    const uint8_t useType = (data[0] & 2) ? DBUSETYPE_SPECIAL : DBUSETYPE_NORMAL;

    const std::string& image = definitionImage();
    xref<DbMemMgr> definition = bufferOf(image.data(), image.size());
    xref<DbMemMgr> rows = bufferOf(input.rows, input.rowsLength);
    xref<DbMemMgr> var = bufferOf(input.var, input.varLength);

    const char* database = useType == DBUSETYPE_SPECIAL ? "GameUI.mdb" : "fuzz.mdb";
    const char* table = tableOf(keyColumn, useType);
    DbSet set;
    check(set.CreateTable(database, table, definition, rows, var));
    DbTableDriver* copy = DbSet::GetTableDriver(DbSet::GetTableNo(database, table));
    check(copy != nullptr && copy->m_DbUseType == useType);

    // The blocks read in place.
    xref<DbTableDriver> source(new DbTableDriver(database, 0, keyColumn, DBUSETYPE_BUF, table));
    check(source->InitTable(definition, rows, var));
    check(copy->GetRowCount() == source->GetRowCount());
    uint32_t a = 0, b = 0;
    copy->GetTableHascode(&a);
    source->GetTableHascode(&b);
    check(a == b);

    DatasetDataOper from, to;
    for (size_t i = 0; i < source->m_DbRowVector.size(); ++i)
    {
        DbMemMgr* row = source->m_DbRowVector[i];
        from.Init(&source->m_DataDef, row, source->m_VarDataBuf, DBUSETYPE_BUF);
        uint16_t length = 0;
        char* key = from.GetData(keyColumn, length);
        std::string text = key ? std::string(key, strnlen(key, length)) : std::string();
        const void* probe = keyColumn == 1 ? static_cast<const void*>(text.c_str()) : key;
        xref<DbMemMgr> found = copy->GetDataFromMap(keyColumn, probe, false);
        check(found && !found->parent);
        to.Init(&copy->m_DataDef, found, nullptr, useType);
        for (int f = 0; f < 5; ++f)
        {
            uint16_t la = 0, lb = 0;
            char* va = from.GetData(f, la);
            char* vb = to.GetData(f, lb);
            check(la == lb && (la == 0 || std::memcmp(va, vb, la) == 0));
        }
    }
    source->release(__FILE__, __LINE__, "fuzz");
    return 0;
}
