// DbManage's exported data: the change ids and the two registries; and the
// interning of DbManage's other member names at load.
#include "dbmanage.h"

#include "scrivomembers.h"
#include "system.h"

// The ids hold their values from the moment the library is mapped (the id is
// a hash of the name, worked out at compile time), whatever order the
// library's static initialisers run in; the initialiser below interns them
// with the other names.
int DbManage::FUN_DBROWCHANG = script::idOf("DbRowChang");
int DbManage::FUN_DBTABLECHANG = script::idOf("DbTableChang");
int DbManage::FUN_REGDBTABLEOK = script::idOf("RegDbTableOK");
int DbManage::FUN_SELECTEND = script::idOf("SelectEnd");

std::vector<EventData*> DbManage::m_vDBRowChg;
std::vector<EventData*> DbManage::m_vDBTableChg;

namespace
{
// Interned while the library loads, the four change ids first.
const char* const kMemberNames[] = {
    "DbRowChang",
    "DbTableChang",
    "RegDbTableOK",
    "SelectEnd",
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
    DbManage::FUN_DBROWCHANG = g_memberNameIds[0];
    DbManage::FUN_DBTABLECHANG = g_memberNameIds[1];
    DbManage::FUN_REGDBTABLEOK = g_memberNameIds[2];
    DbManage::FUN_SELECTEND = g_memberNameIds[3];
    return true;
}();
} // namespace
