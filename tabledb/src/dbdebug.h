#pragma once
// The debugging object DBDebug behind CDBDebugInterface
// (dbdebuginterface.h): no state of its own; the library publishes one.
#include "dbdebuginterface.h"

class DBDebug : public CDBDebugInterface
{
public:
    bool GetTableData(const char* database, const char* table, TextList& titles, TextRows& rows) override;
    void GetTableFields(const char* database, const char* table, const char* where, TextList& titles,
                        TextRows& rows) override;
    void ShowTableData(const char* database, const char* table) override;
    void _InitTableData(const char* database, const char* table) override;
};
