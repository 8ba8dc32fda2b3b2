#pragma once
// DbManage: the script object through which scripts and pages use the
// in-memory database. Items register rows and tables with it and hear their
// changes as item function calls with the ids below.
#include <string>
#include <vector>

#include "item.h"
#include "lumo2ex_api.h"
#include "scrivomembers.h"

struct EventData;
namespace TBDATA
{
class CDBRow;
}

class LUMO2EX_API DbManage : public Item
{
    LUMO_SCRIPT_CLASS(DbManage, "DbManage", Item, Item)
    SCRIVO_MEMBER_TABLE(DbManage, Item)

public:
    // The item function ids of the change calls, interned at load; other
    // plug-ins (the controls) compare against them.
    static int FUN_DBROWCHANG;
    static int FUN_DBTABLECHANG;
    static int FUN_REGDBTABLEOK;
    static int FUN_SELECTEND;

    // The process-wide registrations, shared by every DbManage.
    static std::vector<EventData*> m_vDBRowChg;
    static std::vector<EventData*> m_vDBTableChg;

    // The first DbManage built in the process installs the network item's
    // database hooks.
    DbManage();
    ~DbManage() override;

    void update() override;
    // Created hook: deliberately empty (the item level's is not run).
    void OnCreated() override {}
    // Deleting any DbManage ends every registration of the process.
    bool OnDelete() override;
    // Ctrl then Q runs the window's "ReLoadMdbEnd" when reload names were given.
    bool OnKeyDown(int key) override;

    // 1 when both rows are given and stand for the same stored row.
    static int DBRowEqual(TBDATA::CDBRow* a, TBDATA::CDBRow* b);

    int lastKey() const { return m_nLastKey; }
    const std::vector<std::string>& reloadNames() const { return m_vReLoadMdbName; }
    bool dbUpdate() const { return m_bDBUpdate; }

    // Registrations (null or missing arguments do nothing).
    void RegDbRow(Item* item, const char* db, const char* table, int keyField, const char* key);
    void RegDbTable(Item* item, const char* db, const char* table, const char* regName);
    void GetRegDbTable(Item* item, const char* regName);
    void ReMoveRegDbRow(Item* item);
    void ReMoveRegDbTable(Item* item);
    // Hands the database its data folder: a relative folder is taken beside
    // the program; an INI file's "DAOBase"/"DbPath" names it.
    void SetAdoDbPath(const char* path);

private:
    struct Script;

    int m_nLastKey = 0;
    std::vector<std::string> m_vReLoadMdbName;
    bool m_bDBUpdate = false;
};
