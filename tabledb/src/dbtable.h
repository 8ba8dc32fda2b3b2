#pragma once
// DbTable: the table object behind CDBTableInterface (dbtableinterface.h).
//
// A bound object holds a counted reference to its table's driver and is in
// the driver's list of attached tables for exactly as long; the two change
// together (bind). The selection holds one counted reference to each
// selected record, the driver its own, so a record that only the table and
// this selection hold can be told apart from one that a row object or
// another selection still keeps: the destructor and DelDbRow drop only the
// former from a table in ordinary memory.
//
// Listeners are plain pointers; a removed one leaves a null place, so an
// event walking the list by index is not upset by a listener that adds or
// removes listeners while it runs.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbrowsort.h"
#include "dbselect.h"
#include "dbtabledriver.h"
#include "dbtableinterface.h"
#include "xobject.h"

class DbTable : public xobjectT<CDBTableInterface>, public DbAttachedTable
{
public:
    DbTable();
    ~DbTable() override;
    DbTable(const DbTable&) = delete;
    DbTable& operator=(const DbTable&) = delete;

    void Select(const char* dbName, const char* sql, CDBTableInterface* source, bool sort) override;
    void SelectCmpFun(const char* dbName, const char* tableName, DbRowCmpFun compare, void* context,
                      CDBTableInterface* source) override;
    int GetRowCount() override;
    xref<CDBRowInterface> GetDbRow(int column, const void* value) override;
    xref<CDBRowInterface> GetDbRow(int index) override;
    bool KeepRange(int start, int count) override;
    bool IsReady() override;
    void SetRegName(const char* name) override;
    const char* GetRegName() override;
    uint32_t GetMyhascode() override;
    void UpdateTable() override;
    uint8_t GetFieldType(int column) override;
    void AddEvent(ixcallback* listener) override;
    void DelEvent(ixcallback* listener) override;
    const char* GetDbName() override;
    const char* GetTableName() override;
    int GetFieldCount() override;
    uint32_t GetTableHascode() override;
    int GetFieldIndex(const char* name) override;
    void AppendDbRow(CDBRowInterface* row) override;
    void ShowTableData() override;
    bool BindTable(const char* dbName, const char* tableName) override;
    bool DelDbRow(xref<CDBRowInterface> row) override;

    // The driver this object is bound to; null when unbound.
    xref<DbTableDriver> GetDriver() { return m_pDriver; }

    // What the driver asks of an attached table.
    bool IsLive() override { return m_bLive; }
    // Kind -1 (the whole row was updated) re-tests the row and brings the
    // selection into line, telling the listeners -1 when the row matches and
    // 2 when it does not; any other kind is passed on as it is.
    void OnRowChanged(CDBRowInterface* row, int kind) override;
    // Whether the row matches this object's conditions; unless testOnly, a
    // matching row is put into the selection at its sorted place and one
    // that does not match is taken out.
    bool CheckDbRow(CDBRowInterface* row, bool testOnly);

    // Compiles a WHERE text into the condition groups against the bound
    // table: 0, or -1 (not whole triples, a bad operator), -2 (a quoted text
    // of two characters or fewer), -3 (a column the table lacks or of a type
    // without comparators). On an error no group is kept and no row matches.
    int _initSelectWords(const char* where);
    const std::vector<DbConditionGroup>& GetConditionGroups() const { return m_Groups; }

    // Runs every listener, in list order, with result code 1, this table as
    // object 0, row (when given) as object 1 and kind as the value.
    void SendEvent(int kind, CDBRowInterface* row);

private:
    // Binds to the set's table of that name (see BindTable); false when the
    // set has no such table, the object then being unbound.
    bool bind(const char* dbName, const char* tableName);
    // Detaches from the driver and lets it go.
    void unbind();
    // The place of the record in the selection, -1 when absent. With the
    // key as sort column the binary search is tried first.
    int findRow(DbMemMgr* record, CDBRowInterface* row);
    // Whether the row meets the condition groups; the selects fill them.
    bool matchesConditions(CDBRowInterface* row);

    // Drops the conditions; noMatch makes later row updates match nothing
    // (after a failed select) instead of everything.
    void clearConditions(bool noMatch);
    // Whether the row bytes meet every condition of the group but the proven
    // one (one its index already answered; kNoCondition for none), read as
    // a row accessor of the table reads them.
    static constexpr size_t kNoCondition = size_t(-1);
    bool testGroup(const DbConditionGroup& group, char* row, size_t proven = kNoCondition);
    // Selects the rows of one group from the whole table, through the
    // indexes where they order the group's values. When the rows came in
    // the order of the index of column orderBy, runs receives where each run
    // of rows under one key starts in the selection, and true is returned.
    bool gatherGroup(const DbConditionGroup& group, bool checkDuplicates, int orderBy = -1,
                     std::vector<size_t>* runs = nullptr);
    // Appends a found row; with checkDuplicates a row this select already
    // took is skipped.
    void addRow(DbMemMgr* row, bool checkDuplicates);
    // The start of every select: empties the selection and its conditions,
    // splits sql into words and binds the table they name, sorted by its key
    // until an ORDER BY says otherwise. False when the table cannot be bound.
    bool beginSelect(const char* dbName, const char* sql, DbSelectWords& words);
    // With the saved-select switch on, a use type 1 table first asks the
    // store of saved results: true when an entry gave the selection.
    bool takeSavedResult(const char* dbName, const char* sql);
    // Splits and compiles the WHERE text, tracing a failure; false ends the
    // select.
    bool compileWhere(const char* dbName, const char* sql, const char* where);
    // Sets the sort column from an ORDER BY name; false for a name the table
    // lacks (traced like a failed compile).
    bool applyOrder(const char* dbName, const char* sql, const DbSelectWords& words);

    xref<DbTableDriver> m_pDriver;
    std::vector<DbConditionGroup> m_Groups;
    bool m_bNoMatch = false;
    std::unordered_set<DbMemMgr*> m_Added; // rows of the running select
    DbRowList m_DbRows;
    bool m_bLive = true;
    std::string m_RegName;
    std::vector<ixcallback*> m_Events;
    uint16_t m_SortColumn = 0;
    bool m_bDesc = false;
};
