#pragma once
// What the developer tools see of the in-memory tables: listings of a whole
// table or of the rows a WHERE text selects, a trace of every row, and a
// reload of a table's values from its Access file while the game runs.
// TableCache publishes it in the service registry as "CDBDebugInterface"
// with the date "2010-2-25".
//
// A listing's titles are "引用计数" (the row's reference count), "序号" (its
// number in the listing), then the field names; each row is a list of texts
// in that order. The out lists are appended to.
#include <string>
#include <vector>

class CDBDebugInterface
{
public:
    using TextList = std::vector<std::string>;
    using TextRows = std::vector<TextList>;

    // Every row the table's driver holds, in its order. True; nothing is
    // appended for a table the set does not hold.
    virtual bool GetTableData(const char* database, const char* table, TextList& titles, TextRows& rows) = 0;
    // The rows of "SELECT * FROM table WHERE where"; an empty value is "NA".
    // Nothing for a table the set does not hold.
    virtual void GetTableFields(const char* database, const char* table, const char* where, TextList& titles,
                                TextRows& rows) = 0;
    // Every row as one line to the trace and the standard output.
    virtual void ShowTableData(const char* database, const char* table) = 0;
    // Reads every record of the table's Access file into the row of its key
    // (made when missing and the table can make rows). The rows written stay
    // referenced until the library unloads. Nothing for a table the set
    // does not hold.
    virtual void _InitTableData(const char* database, const char* table) = 0;

    // Found through the service registry (provider "TableCache.dll");
    // TableCache's own first call publishes it.
    static CDBDebugInterface* getInstance();

protected:
    ~CDBDebugInterface() = default;
};
