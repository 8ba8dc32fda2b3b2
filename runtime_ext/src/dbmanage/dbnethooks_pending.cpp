// Stands in for the network item's database hooks until they are built.
#include "dbnethooks.h"

void DbManageInstallNetHooks() {}
