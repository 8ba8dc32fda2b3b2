#pragma once
// Relation tables (dbrelateinterface.h): the sets a row's relations lead to.
//
// A row buffer has at most one relation table: the buffer's relateTable slot
// points at it (without a reference) from its creation until its destructor
// clears the slot, so every handle on the row finds the same cache and the
// same current selection without a search. The relation table holds the
// origin row's buffer and table; a set (RelateData) holds the buffers and
// tables of its rows, so a row stays readable through a set after it left
// its table.
//
// Sums and links are built from other relations by name, and their parts may
// be defined after them, so cycles can only be seen while building: a
// relation met again while it is being built (on any row, in any database)
// contributes an empty set and is reported once per outermost build.
//
// Everything runs on the database thread; nothing here locks.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbrelateinfo.h"
#include "dbrelateinterface.h"
#include "dbtabledriver.h"

// One row of a set: its table and its buffer, both counted.
struct RelateRow
{
    xref<DbTableDriver> table;
    xref<DbMemMgr> row;
};

// Objects of this file come from the process allocator under the name of
// the operation that made them, so a leak report says who made a set.
#define DBRELATE_ALLOCATED                                                                                   \
    static void* operator new(size_t size, const char* func) noexcept;                                       \
    static void operator delete(void* block, const char* func) noexcept;                                     \
    static void operator delete(void* block) noexcept;

// One built set, rows in set order.
class RelateData : public xobject
{
public:
    DBRELATE_ALLOCATED
    std::vector<RelateRow> rows;
};

class iRelateTable : public xobjectT<CDBRelateTableInterface>
{
public:
    DBRELATE_ALLOCATED
    iRelateTable() = default;
    ~iRelateTable() override;
    iRelateTable(const iRelateTable&) = delete;
    iRelateTable& operator=(const iRelateTable&) = delete;

    int GetRelatedRows(std::vector<xref<CDBRowInterface>>& rows) override;
    xref<CDBRowInterface> GetDbRow(int index) override;
    int GetRowCount() override;
    bool SelectRelate(const char* name) override;
    const char* GetDbName() override;
    const char* GetTableName() override;
    xref<CDBRowInterface> GetOriDBRow() override;
    bool BindDbRow(int index, CDBRowInterface* handle) override;

    // The relation table of a row buffer, made on first use (count 0), bound
    // to the buffer and its table. Null for a null buffer or table, or when
    // no memory was left.
    static iRelateTable* OfRow(DbMemMgr* row, DbTableDriver* table);
    // Makes row and table the origin (references taken, old ones released).
    void SetOriDBRow(DbMemMgr* row, DbTableDriver* table);
    // Rebuilds the set of name (reset: the kept set goes first). The current
    // selection stays as it was. False for a name the origin database does
    // not define.
    bool ReSetRelate(const char* name);
    // Builds the set of name by its kind; null for an undefined name or
    // when no memory was left.
    xref<RelateData> SetRelate(const char* name, bool reset);

    // The builders. Each keeps what it built under the definition's name,
    // except a plain relation whose origin value or related table could not
    // be had: that empty set is not kept, so a later selection tries again.
    xref<RelateData> _SetRelate(const RelateInfo& info, bool reset);
    xref<RelateData> _SetRelateSum(const RelateInfo& info, bool reset);
    xref<RelateData> _SetRelateLink(const RelateInfo& info, bool reset);
    // Applies names[level ..] of a link to rows, one step after another;
    // level ends at the step reached. A row without a relation table (no
    // memory left) stops the walk with the rows of the last complete step; a
    // step name its rows' database does not define gives no rows.
    void __RelateLink(const RelateInfo& info, int& level, std::vector<RelateRow>& rows, bool reset);

    // Names of the sets kept now (tests).
    std::vector<std::string> KeptNames() const;

private:
    void keep(const std::string& name, RelateData* set);
    void forget(const std::string& name);

    std::map<std::string, xref<RelateData>, std::less<>> m_Relations; // found without a copy of the name
    xref<RelateData> m_Current;
    xref<DbMemMgr> m_OriRow;
    xref<DbTableDriver> m_OriTable;
};
