// The process-wide services this plug-in finds through the registry.
#include "dbmanage/dbservices.h"
#include "sqldbsetinterface.h"
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

// Defines the plug-in's getters for shared services; the SQL set getter asks the registry by name,
// library and version date.
XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()
CSQLDBSetInterface* Lumo2exSqlDbSet()
{
    // A function-local static, so the lookup runs on the first call only and later calls reuse its
    // pointer.
    static CSQLDBSetInterface* const set = static_cast<CSQLDBSetInterface*>(
        xservice::lookup("CSQLDBSetInterface", "RowStore.dll", "2010-2-25", xservice::OnMissing::Fatal));
    return set;
}
