// Select and WHERE texts from anywhere (scripts, the network) through the two
// splitters, the condition compiler and the select itself over a fixed
// table. A WHERE text that compiles must select exactly the rows its
// conditions accept, each once, whichever index served the candidates;
// sorted, in the order that inserting the rows it finds one by one at their
// sorted places gives.
//
// Input: the text, read up to its first NUL. An input starting with 'S' is
// taken as a whole select text (its FROM may name any table); any other as
// a WHERE text over the fixed table; its length picks sorted or found order.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbrow.h"
#include "dbrowsort.h"
#include "dbselect.h"
#include "dbset.h"
#include "dbtable.h"
#include "tablecache_main.h"
#include "tablefuzz.h"

using tablefuzz::bufferOf;
using tablefuzz::check;

namespace
{
const char* const kDb = "select.mdb";

// id int (key), kind tiny, name varchar(16), price int, flag boolean, weight
// double, big bigint, size single, stamp date; composite indexes (kind,
// price) and (name, big). Its rows stay held for the run; enough of them
// that indexes and sorts take their bulk paths.
void defineTable()
{
    static DbSet set;
    static std::vector<xref<DbRow>> rows;
    static bool defined = []
    {
        tablefuzz::quietBoxes();
        DbRecordMainThread();
        DatasetDataDef def;
        DatasetDataDefOper::SetFieldCount(9, def);
        DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "id");
        DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_UNSIGNEDTINYINT, 1, true, "kind");
        DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_VARCHAR, 16, false, "name");
        DatasetDataDefOper::SetFieldDef(def, 3, DBTYPE_INTEGER, 4, true, "price");
        DatasetDataDefOper::SetFieldDef(def, 4, DBTYPE_BOOLEAN, 2, true, "flag");
        DatasetDataDefOper::SetFieldDef(def, 5, DBTYPE_DOUBLE, 8, true, "weight");
        DatasetDataDefOper::SetFieldDef(def, 6, DBTYPE_BIGINT, 8, true, "big");
        DatasetDataDefOper::SetFieldDef(def, 7, DBTYPE_SINGLE, 4, true, "size");
        DatasetDataDefOper::SetFieldDef(def, 8, DBTYPE_DATE, 16, true, "stamp");
        const int16_t first[10] = {1, 3, -1, -1, -1, -1, -1, -1, -1, -1};
        const int16_t second[10] = {2, 6, -1, -1, -1, -1, -1, -1, -1, -1};
        DatasetDataDefOper::SetIndexesDef(first, def);
        DatasetDataDefOper::SetIndexesDef(second, def);
        std::string image = tablefuzz::imageOf(def);
        set.SetRowKey(kDb, "t", 0, DBUSETYPE_NORMAL);
        check(set.CreateTable(kDb, "t", bufferOf(image.data(), image.size()), nullptr, nullptr));
        const char* names[] = {"", "a", "m", "ma", "n3", "Sword", "\xB0\xA1", "x y"};
        for (int32_t id = 0; id < 320; ++id)
        {
            xref<DbRow> row(new DbRow);
            row->Open(kDb, "t", 0, &id, 1);
            check(row->IsValid());
            row->SetByte(1, uint8_t(id * 37));
            row->SetString(2, names[id % 8]);
            row->SetInt(3, (id % 5) * 50 - 50);
            row->SetBOOL(4, id % 3 == 0);
            row->SetDouble(5, id * 0.5);
            row->SetBigInt(6, int64_t(id % 4) << 31);
            row->SetFloat(7, float(id) / 3);
            rows.push_back(row);
        }
        return true;
    }();
    (void)defined;
}

std::vector<DbMemMgr*> selectionOf(DbTable* table)
{
    std::vector<DbMemMgr*> out;
    for (int i = 0; i < table->GetRowCount(); ++i)
        out.push_back(table->GetDbRow(i)->GetRowMem());
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    defineTable();
    // An exact copy, so that a read past the text's NUL is caught.
    size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), data, length);
    text[length] = 0;
    const bool sort = length % 2 == 0;

    DbSelectWords words;
    SplitSelectWords(text.get(), words);
    check(words.where.find("  ") == std::string::npos);
    check(words.where.empty() || (words.where.front() != ' ' && words.where.back() != ' '));

    std::vector<DbWhereGroup> groups;
    SplitWhereWords(text.get(), groups);
    check(!groups.empty());
    for (const DbWhereGroup& g : groups)
        for (const DbWhereWord& w : g)
            check(w.isOperator ? w.text.size() == 1 : !w.text.empty());

    xref<DbTable> table(new DbTable);
    if (text[0] == 'S')
    {
        table->Select(kDb, text.get(), nullptr, sort);
        if (!table->IsReady())
            check(table->GetRowCount() == 0);
        return 0;
    }

    check(table->BindTable(kDb, "t"));
    int code = table->_initSelectWords(text.get());
    check(code == 0 || code == -1 || code == -2 || code == -3);
    if (code == 0)
    {
        check(table->GetConditionGroups().size() == groups.size());
        for (const DbConditionGroup& g : table->GetConditionGroups())
            check(!g.empty());
    }

    // The text as the WHERE clause of a select; it may hold keywords of its
    // own (another FROM, an ORDER BY).
    std::string sql = std::string("SELECT * FROM t WHERE ") + text.get();
    DbSelectWords asSelect;
    SplitSelectWords(sql.c_str(), asSelect);
    table->Select(kDb, sql.c_str(), nullptr, sort);
    std::vector<DbMemMgr*> selected = selectionOf(table);
    std::set<DbMemMgr*> chosen(selected.begin(), selected.end());
    check(chosen.size() == selected.size());
    if (!table->IsReady())
    {
        check(selected.empty());
        return 0;
    }
    const bool compiled = !table->GetConditionGroups().empty();
    if (!compiled && !asSelect.where.empty() && asSelect.where != "NOCOPY")
        check(selected.empty()); // a text that did not compile selects nothing
    if (!compiled)
        return 0;
    if (sort)
    {
        // Sorted, the rows stand as inserting the found rows one by one at
        // their sorted places puts them, whichever index gave them.
        xref<DbTable> found(new DbTable);
        found->Select(kDb, sql.c_str(), nullptr, false);
        DbTableDriver* driver = DbSet::GetTableDriver(DbSet::GetTableNo(kDb, "t"));
        check(driver != nullptr);
        int column = asSelect.orderColumn.empty() ? 0 : table->GetFieldIndex(asSelect.orderColumn.c_str());
        check(column >= 0);
        DbRowList expected;
        for (DbMemMgr* row : selectionOf(found))
            DbRowSort::AddDbRow(&driver->m_DataDef, driver->m_DataDef.fields[size_t(column)]->adoType, expected,
                                row, column, asSelect.desc ? 1 : 0, driver->m_VarDataBuf, driver->m_DbUseType);
        check(expected.size() == selected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            check(expected[i].get() == selected[i]);
    }
    // What the select chose, against every row tested by the live matcher.
    xref<DbTable> all(new DbTable);
    all->Select(kDb, "SELECT * FROM t", nullptr, false);
    for (int i = 0; i < all->GetRowCount(); ++i)
    {
        xref<CDBRowInterface> row = all->GetDbRow(i);
        check(table->CheckDbRow(row.get(), true) == (chosen.count(row->GetRowMem()) != 0));
    }
    return 0;
}
