// DbManage's exported data: the change ids and the two registries; and the
// interning of DbManage's other member names at load.
#include "dbmanage.h"

#include "system.h"

int DbManage::FUN_DBROWCHANG = System::hascord("DbRowChang", -1);
int DbManage::FUN_DBTABLECHANG = System::hascord("DbTableChang", -1);
int DbManage::FUN_REGDBTABLEOK = System::hascord("RegDbTableOK", -1);
int DbManage::FUN_SELECTEND = System::hascord("SelectEnd", -1);

std::vector<EventData*> DbManage::m_vDBRowChg;
std::vector<EventData*> DbManage::m_vDBTableChg;

namespace
{
// Interned while the library loads, after the four change ids, so the ids
// are known before any class is registered.
const char* const kMemberNames[] = {
    "PrintTime",
    "RegDbRow",
    "RegDbTable",
    "GetRegDbTable",
    "ReMoveRegDbRow",
    "ReMoveRegDbTable",
    "SetRowKey",
    "SetAdoDbPath",
    "SetDBDriver",
    "SetDBDriverByIni",
    "Mdb2Pelt",
    "SelectByRegDbTable",
    "ReadDataToMem",
    "SetRelation",
    "SetRelateSum",
    "SetRelateLink",
    "ShowTableData",
    "ShowTableDataByRegDbTable",
    "DBTest",
    "SetReLoadMdbName",
    "SetDBWorkSpaceCount",
    "SetCurrDBWorkSpace",
    "SetWorkSpaceMode",
    "SetDbNetConnect",
    "SetNetDB",
    "SetDBUpdate",
    "SetShareTable",
    "GetAllDBHascode",
    "Gethascode",
    "SetDBRelate",
    "_InitTableData",
    "SetMessageType",
};
int g_memberNameIds[sizeof kMemberNames / sizeof kMemberNames[0]];

const bool g_memberNamesInterned = []
{
    for (size_t i = 0; i < sizeof kMemberNames / sizeof kMemberNames[0]; ++i)
        g_memberNameIds[i] = System::hascord(kMemberNames[i], -1);
    return true;
}();
} // namespace
