// DbManage's exported data: the change ids and the two registries.
#include "dbmanage.h"

#include "system.h"

int DbManage::FUN_DBROWCHANG = System::hascord("DbRowChang", -1);
int DbManage::FUN_DBTABLECHANG = System::hascord("DbTableChang", -1);
int DbManage::FUN_REGDBTABLEOK = System::hascord("RegDbTableOK", -1);
int DbManage::FUN_SELECTEND = System::hascord("SelectEnd", -1);

std::vector<EventData*> DbManage::m_vDBRowChg;
std::vector<EventData*> DbManage::m_vDBTableChg;
