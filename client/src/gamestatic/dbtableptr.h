#pragma once
// Opened game tables kept alive for row lookups by key (CDBTablePtr: one
// table name, one opened table per caller-chosen key; four fixed game.mdb
// tables), and row lists written page by page into messages (PageTable).
// Main thread only; the process-wide tables and page lists are let go at the
// runtime's teardown (util/runtables.h) and opened again on their next use.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tbdata.h"

class xmem;

class CDBTablePtr
{
public:
    explicit CDBTablePtr(const char* tableName) : m_tableName(tableName ? tableName : "") {}
    // The opened tables are kept, never released here (see the source).
    ~CDBTablePtr();
    CDBTablePtr(const CDBTablePtr&) = delete;
    CDBTablePtr& operator=(const CDBTablePtr&) = delete;

    // The table cached under the key, opened on first use with all rows; null
    // when it is not cached and the database name is shorter than three
    // characters (nothing is cached then).
    xref<TBDATA::CDBTable>& GetTablePtr(xref<TBDATA::CDBTable>& out, int key, const char* dbName);
    // The row of that table whose key column equals the key value; null when
    // the table or the row is missing.
    xref<TBDATA::CDBRow>& GetRowPtr(xref<TBDATA::CDBRow>& out, int key, int keyColumn, const void* keyValue,
                                    const char* dbName);
    // Lets every cached table go: each key opens its table again on next use.
    void ReleaseTables() { m_tables.clear(); }

    // Rows of the fixed game.mdb tables.
    static xref<TBDATA::CDBRow>& GetRowPtr_Buff(xref<TBDATA::CDBRow>& out, int keyColumn, const void* keyValue);
    static xref<TBDATA::CDBRow>& GetRowPtr_CountTrigger(xref<TBDATA::CDBRow>& out, int keyColumn,
                                                        const void* keyValue);
    static xref<TBDATA::CDBRow>& GetRowPtr_CanDoEd(xref<TBDATA::CDBRow>& out, int keyColumn, const void* keyValue);
    static xref<TBDATA::CDBRow>& GetRowPtr_MapInfo(xref<TBDATA::CDBRow>& out, int keyColumn, const void* keyValue);

    // The tables the effect, attack, state and skill rules read.
    static CDBTablePtr eff_environeff;
    static CDBTablePtr eff_monstertype;
    static CDBTablePtr eff_pickup_scale;
    static CDBTablePtr eff_snd;
    static CDBTablePtr eff_weapon_dunqi;
    static CDBTablePtr effect_relation;
    static CDBTablePtr effectdef;
    static CDBTablePtr subeffect_bind;
    static CDBTablePtr subeffect_main;
    static CDBTablePtr subeffect_transform;
    static CDBTablePtr attdef;
    static CDBTablePtr parts_resistdef;
    static CDBTablePtr statedef;
    static CDBTablePtr SkillLev;

private:
    std::string m_tableName;
    std::map<int, xref<TBDATA::CDBTable>> m_tables;
};

class PageTable
{
public:
    PageTable(int pageSize, const char* database, const char* table, const uint8_t* columns, int columnCount);

    void Add(xref<TBDATA::CDBRow> row) { m_rows.push_back(row); }
    void Clear() { m_rows.clear(); }
    // Removes, in list order, at most three rows whose column 0 equals value.
    void RemoveByInt(int value);
    // Removes the first row whose 64-bit column 0 equals the key.
    void RemoveByBigInt(const int64_t* key);
    // Appends (up to three in all) the rows whose column 0 equals value.
    void FindByInt(int value, std::vector<xref<TBDATA::CDBRow>>& out) const;
    int PageCount() const;
    // Appends the page index written, the page count and the page's rows
    // restricted to the columns; a negative page is the last, one past the
    // end the first. The buffer's size, 0 for an empty list.
    int GetPage(xmem& out, int page);
    // A new row wrapper on the table's row whose column 0 (or keyColumn)
    // equals the key; not valid when none does.
    xref<TBDATA::CDBRow>& get(xref<TBDATA::CDBRow>& out, int key) const;
    xref<TBDATA::CDBRow>& getBigInt(xref<TBDATA::CDBRow>& out, const int64_t* key, int keyColumn) const;
    size_t size() const { return m_rows.size(); }

    static PageTable Pair;
    static PageTable Aid;
    static PageTable Inburst;

private:
    std::vector<xref<TBDATA::CDBRow>> m_rows;
    int m_pageSize;
    std::string m_database;
    std::string m_table;
    const uint8_t* m_columns;
    int m_columnCount;
};
