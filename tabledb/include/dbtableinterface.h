#pragma once
// A table object: one user's view of one in-memory table, as every library
// of the process reaches it.
//
// A table object is bound to a table (IsReady) by BindTable or a select, and
// holds a selection: an ordered list of that table's rows. Rows are handed
// out as new row objects (dbrowinterface.h), each held once by the caller's
// reference. Listeners hear of changes of the selected rows; they are not
// counted, so whoever adds one removes it with DelEvent before it goes.
//
// An object that is not bound answers 0, null, an empty text or false to
// every operation that needs the table. Every operation belongs to the
// thread that loaded the library; a call from another thread is reported
// and still carried out.
//
// The six counting slots of ixobject come first. New slots go at the end.
#include <cstdint>

#include "ixobject.h"
#include "xobject.h"

class CDBRowInterface;
class ixcallback;

// A select's own test of a row: true keeps the row. The row object is lent
// for the call only.
using DbRowCmpFun = bool (*)(CDBRowInterface* row, void* context);

class CDBTableInterface : public ixobject
{
public:
    // Fills the selection from a select text ("SELECT * FROM t WHERE a=1 AND
    // b>='x' OR c<2 ORDER BY a DESC"); see dbselect.h for its words. Without
    // a source the object is bound to the FROM table, selects from the whole
    // table and stays live: later row updates are re-tested against the
    // conditions. With a source (a table object over the same table) it
    // filters the source's selection and is not live. With sort the rows
    // stand in the order of the ORDER BY column (else the key), else in the
    // order found. A text that does not compile selects nothing.
    virtual void Select(const char* dbName, const char* sql, CDBTableInterface* source, bool sort) = 0;
    // Binds to the table and selects the rows, of the source's selection or
    // of the whole table, that compare accepts, in that order; not live.
    virtual void SelectCmpFun(const char* dbName, const char* tableName, DbRowCmpFun compare, void* context,
                              CDBTableInterface* source) = 0;
    // Rows in the selection.
    virtual int GetRowCount() = 0;
    // The row of the whole table (selected or not) whose column holds the
    // value (a 32-bit integer for type 3, 64-bit for 20 and 131, a
    // NUL-terminated text for the texts); null when there is none.
    virtual xref<CDBRowInterface> GetDbRow(int column, const void* value) = 0;
    // The row at that place of the selection; null outside the selection.
    virtual xref<CDBRowInterface> GetDbRow(int index) = 0;
    // Keeps at most count rows from place start on. False, with nothing
    // changed, for a negative start or count or a start at or past the end.
    virtual bool KeepRange(int start, int count) = 0;
    virtual bool IsReady() = 0;
    // A name for the runtime's table registry; null stores an empty one.
    virtual void SetRegName(const char* name) = 0;
    virtual const char* GetRegName() = 0;
    // Every field of every selected row folded into one checksum; 0 for an
    // empty selection.
    virtual uint32_t GetMyhascode() = 0;
    // Tells every listener that the whole table changed (kind -2).
    virtual void UpdateTable() = 0;
    // The column's type code; 0 past the last column.
    virtual uint8_t GetFieldType(int column) = 0;
    // A listener takes the first place a removed one left, else a new place
    // at the end; one added twice hears every event twice.
    virtual void AddEvent(ixcallback* listener) = 0;
    // Empties the first place that holds the listener.
    virtual void DelEvent(ixcallback* listener) = 0;
    virtual const char* GetDbName() = 0;
    virtual const char* GetTableName() = 0;
    virtual int GetFieldCount() = 0;
    // The checksum of every row the table stores.
    virtual uint32_t GetTableHascode() = 0;
    // The column of that exact name; -1 when the table has none.
    virtual int GetFieldIndex(const char* name) = 0;
    // Appends the row's record to the selection; listeners are not told.
    virtual void AppendDbRow(CDBRowInterface* row) = 0;
    // Writes the column names and every selected row to the trace output.
    virtual void ShowTableData() = 0;
    // Binds the object to the table, keeping its selection, and orders
    // later insertions by the key column. A table the set does not define
    // leaves the object unbound. Answers IsReady().
    virtual bool BindTable(const char* dbName, const char* tableName) = 0;
    // Takes the row out of the selection (and out of a table in ordinary
    // memory when nothing else holds it); false when it was not selected.
    virtual bool DelDbRow(xref<CDBRowInterface> row) = 0;
};
