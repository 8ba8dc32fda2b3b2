#pragma once
// The ODBC connection object that the database factory hands out to
// callers outside the database. Its operations follow the six counting
// slots of ixobject; they are declared together with the object.
#include "ixobject.h"

class iDataBase : public ixobject
{
};
