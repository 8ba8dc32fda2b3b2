#pragma once
// The relation table of one row, as every library of the process reaches it.
//
// A relation is a named way from a row to a set of rows: the database set
// keeps the definitions (CDBSetInterface::SetRelation, SetRelateSum,
// SetRelateLink); a row hands out its relation table
// (CDBRowInterface::GetRelateTable), the caller selects a relation by name
// and reads the rows of its set by index, each as a new row handle.
//
// All handles on one row share one relation table: one cache of built sets
// and one current selection. A set is built the first time its name is
// selected and kept; rows added to or removed from the related table show
// only after CDBRowInterface::ReSetRelate rebuilt it and SelectRelate picked
// it again. Values written into the rows of a kept set show at once.
//
// The slot order below is the order every user of the interface relies on:
// the six counting slots of ixobject come first.
#include <vector>

#include "ixobject.h"
#include "xobject.h"

class CDBRowInterface;

class CDBRelateTableInterface : public ixobject
{
public:
    // Empties rows (releasing what it held), then appends GetDbRow of every
    // index of the current set; answers the count.
    virtual int GetRelatedRows(std::vector<xref<CDBRowInterface>>& rows) = 0;
    // A new row handle on the row at index of the current set; null before
    // any selection and outside 0 .. GetRowCount() - 1.
    virtual xref<CDBRowInterface> GetDbRow(int index) = 0;
    // Rows of the current set; 0 before any selection.
    virtual int GetRowCount() = 0;
    // Makes the set of that name current, building it when none is kept.
    // False, with the selection as it was, for a name the row's database
    // does not define.
    virtual bool SelectRelate(const char* name) = 0;
    // Database and table of the row the relation table belongs to.
    virtual const char* GetDbName() = 0;
    virtual const char* GetTableName() = 0;
    // A new row handle on the row the relation table belongs to.
    virtual xref<CDBRowInterface> GetOriDBRow() = 0;
    // Points handle, a row handle of this database that nobody else holds,
    // at the row at index of the current set, as GetDbRow would make it:
    // a list read again and again keeps its handles. False, with the handle
    // as it was, outside the set or for a handle of another kind.
    virtual bool BindDbRow(int index, CDBRowInterface* handle) = 0;
};
