// The database factory (tablecachefactory.h).
#include "tablecachefactory.h"

#include <new>

#include "dbrow.h"
#include "dbtable.h"
#include "cdatabase.h"
#include "tablecache_main.h"

iTableCacheFactory* iTableCacheFactory::getInstance()
{
    return DbFetchInstance<TableCacheFactory, iTableCacheFactory>("iTableCacheFactory");
}

// Counted objects are freed by their last release with delete, so they are
// made with new; a failed allocation gives a null reference.

xref<CDBTableInterface> TableCacheFactory::CreateDBTable()
{
    return xref<CDBTableInterface>(new (std::nothrow) DbTable);
}

xref<CDBRowInterface> TableCacheFactory::CreateDBRow()
{
    return xref<CDBRowInterface>(new (std::nothrow) DbRow);
}

xref<iDataBase> TableCacheFactory::CreateDataBase()
{
    return xref<iDataBase>(new (std::nothrow) CDataBase);
}
