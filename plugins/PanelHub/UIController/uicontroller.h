#pragma once
// UIController ("UIController"): switches page content and pops up dialogs
// as the "UI" and "DIALOG" tables of its database say, and writes user
// requests into request rows, which a RequestMonitor watching that table
// then sends to the server.
#include <string>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class UIController : public Item
{
    LUMO_SCRIPT_CLASS(UIController, "UIController", Item, Item)
    SCRIVO_MEMBER_TABLE(UIController, Item)

public:
    UIController() = default;
    ~UIController() override;

    void SetDbFilename(const char* name);
    const std::string& GetDbFilename() const { return m_dbFile; }

    // The item named in the "UI" row of the name loads the row's page.
    void LoadUI(const char* uiName);
    // The container named in the "DIALOG" row of the id is emptied and gets
    // a new object of the row's class, which then runs its procedure of the
    // class's name with the id.
    void LoadDLG(int32_t dialogId);
    // Writes the parameters into the row of the function name, raises its
    // counter and announces the whole row.
    void UserRequest(const char* dbName, const char* tableName, const char* function, const char* params);

    bool OnDelete() override;

private:
    // Opens the shared row wrapper on the row whose key column holds key;
    // whether there is such a row.
    bool openRow(const char* db, const char* table, int keyColumn, const void* key);
    bool CanSwitchForUI(const char* uiName, std::string& itemName, std::string& pageFile);
    bool CanPopUpForDlg(int32_t dialogId, std::string& container, std::string& dialogClass);

    std::string m_dbFile;
    xref<TBDATA::CDBRow> m_row;
};
