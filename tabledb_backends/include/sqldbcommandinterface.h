#pragma once
// RowStore's SQL command service, as the in-memory database's SQL worker
// uses it: select a (database, table) pair, add parameters, run a query and
// get its rows laid out by the table's definition; or write a record field by
// field through an edit recordset. Published in the service registry as
// "CSQLDBCommandInterface" with the date "2010-2-25". Used from one thread at
// a time; the object lives as long as the process, so there is no public
// destructor.
#include <cstdint>

#include "comvariant.h"
#include "sqldbrecordset.h"

class AdoDataBase;

class CSQLDBCommandInterface
{
public:
    // Makes the database's connection current and answers the pair's table
    // id (from 1; the same pair keeps its id; 0 for a missing name).
    virtual int SetDbTable(const char* database, const char* table) = 0;
    // The database's connection, made current; null when its first open failed.
    virtual AdoDataBase* GetAdoDataBase(const char* database) = 0;
    // Appends a parameter to the current connection's command; value is cleared.
    virtual void AddParameter(const char* name, int adoType, int size, int direction, VARIANT value) = 0;
    // Runs text with the parameters added so far. Always a recordset: status
    // -1001 when the command failed, -1003 when no result or no definition
    // could be read, -1004 when a value could not be read whole.
    virtual xref<CSQLDBRecordsetInterface> CallSQLParameter(const char* sql) = 0;
    virtual void ClearParameters() = 0;
    virtual bool GetRecord(const char* sql) = 0;
    virtual int GetEditRecordCount() = 0;
    virtual void AddNew() = 0;
    virtual bool SetFieldData(int field, const void* data, int length) = 0;
    virtual bool Update() = 0;
    virtual bool BeginTrans() = 0;
    virtual bool CommitTrans() = 0;
    virtual bool RollbackTrans() = 0;
    // The buffer debug registry's list and count, to the trace and the console.
    virtual void ShowBuffers() = 0;
    virtual void ShowBufferCount() = 0;

protected:
    ~CSQLDBCommandInterface() = default;
};
