#pragma once
// What RowStore (SQL Server through ODBC or OLE DB) offers the database set:
// the data sources of its databases. Published in the service registry as
// "CSQLDBSetInterface" with the date "2010-2-25"; the interface has no
// destructor of its own.
#include <cstdint>

#include "comvariant.h"
#include "xobject.h"

// A connection of RowStore of its own, counted. Operations answer false (or
// -1) on failure.
class iDataBaseAdo : public ixobject
{
public:
    // Opens the named database with the server, user and password of its
    // data source.
    virtual bool OpenByName(const char* database) = 0;
    virtual bool OpenSqlServer(const char* server, const char* database, const char* user,
                               const char* password) = 0;
    // A stored procedure and its parameters.
    virtual bool ExecuteProc(const char* procedure) = 0;
    virtual bool AddParameter(const char* name, int adoType, int size, int direction, VARIANT value) = 0;
    // Drops the command object and its parameters.
    virtual void ReleaseCommand() = 0;
    // Fills out with the value of parameter index and answers it.
    virtual VARIANT& GetParameterValue(VARIANT& out, int index) = 0;
    virtual int GetParameterCount() = 0;
    virtual bool ExecuteText(const char* sql) = 0;
    virtual int GetRecordCount() = 0;
    virtual bool MoveNext() = 0;
    // length becomes the field's data length; false, copying nothing, when
    // that exceeds room.
    virtual bool GetFieldData(int field, void* buffer, int room, int& length) = 0;
    // Closes the record set, then the connection.
    virtual void Close() = 0;
    virtual bool IsConnected() = 0;
};

class CSQLDBSetInterface
{
public:
    // Keeps the data source of database unless it has one already (then
    // "SetDBDriver::同一个数据库被定义成了不同的数据源[%s]" and the first one
    // stays). kind: "Sql" (1) or "OLEDBSql" (2), compared without case; any
    // other text is kept as kind 0. The password is kept and handed to the
    // connection, never shown.
    virtual void SetDBDriver(const char* server, const char* database, const char* kind, const char* user,
                             const char* password) = 0;
    // A new connection object with a connection of its own, referenced once
    // for the caller.
    virtual xref<iDataBaseAdo> CreateDataBaseAdo() = 0;
    // How connection errors are reported: 0 time-stamped trace, 1 error box,
    // 2 plain trace, 3 console, other values not at all.
    virtual void SetErrorMode(uint8_t mode) = 0;

protected:
    ~CSQLDBSetInterface() = default;
};
