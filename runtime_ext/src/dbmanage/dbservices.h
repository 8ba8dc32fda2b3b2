#pragma once
// Services DbManage reaches beyond the database's own getters.
class CSQLDBSetInterface;

// The SQL back-end's set ("CSQLDBSetInterface", loaded from "RowStore.dll"
// beside the program when missing); kept after the first call.
CSQLDBSetInterface* Lumo2exSqlDbSet();
