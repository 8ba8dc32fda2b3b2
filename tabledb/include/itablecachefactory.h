#pragma once
// The factory through which other libraries get the database's objects, so
// that every object is made and destroyed by TableCache's own code.
// TableCache publishes it in the service registry as "iTableCacheFactory"
// with the date "2010-2-25" when it is loaded.
#include "dbrowinterface.h"
#include "dbtableinterface.h"
#include "idatabase.h"
#include "xobject.h"

class iTableCacheFactory
{
public:
    // A new table object, not bound, held once by the result.
    virtual xref<CDBTableInterface> CreateDBTable() = 0;
    // A new row object, not bound, held once by the result.
    virtual xref<CDBRowInterface> CreateDBRow() = 0;
    // A new ODBC connection object, not connected, held once by the result.
    virtual xref<iDataBase> CreateDataBase() = 0;

    // TableCache's factory; the first call publishes it.
    static iTableCacheFactory* getInstance();

protected:
    ~iTableCacheFactory() = default;
};
