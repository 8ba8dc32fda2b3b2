#pragma once
// TableCacheFactory: the one factory object of the library (see
// itablecachefactory.h). It keeps no state; what it makes is governed by the
// objects' own reference counts.
#include "itablecachefactory.h"

class TableCacheFactory : public iTableCacheFactory
{
public:
    xref<CDBTableInterface> CreateDBTable() override;
    xref<CDBRowInterface> CreateDBRow() override;
    xref<iDataBase> CreateDataBase() override;
};
