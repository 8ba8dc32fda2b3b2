#pragma once
// Installs the runtime network item's database hooks (row buffers and the
// database network messages); the first DbManage built calls it once.
void DbManageInstallNetHooks();
