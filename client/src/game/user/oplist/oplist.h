#pragma once
// OPList ("OPList"): the HUD's operation buttons. A script gives it the
// list type and the definition id; the rows of table "OPList" in the
// definition's user database a0NNuser.mdb then name the buttons (column 2,
// a text key that also names the button item), their images or second text
// (3), two more texts (4, 5) and the states during which a button lights up
// (6, comma-separated ids). The item hands every row to its own script
// functions ("SetCommonType", "SetFightType", "CurState", "CommonTPEnd",
// "SetDefIDEnd") and to the buttons' ("SetOPImg", "Flash"), which the
// designers write. The state of the separate item "OPListBtn" ("_curState")
// is kept in the client settings between runs.
//
// Main thread only.
#include <cstdint>
#include <string>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class OPList : public Item
{
    LUMO_SCRIPT_CLASS(OPList, "OPList", Item, Item)
    SCRIVO_MEMBER_TABLE(OPList, Item)

public:
    OPList();
    ~OPList() override;

    // The button item's state from the settings.
    void OnCreated() override;
    // The button item's state into the settings, saved.
    bool OnDelete() override;

    // Binds a0NNuser.mdb (NN the id, two digits at least) and its table
    // "OPList"; an id above 100 keeps the database bound before.
    void getUserMdb(int id);
    // The rows of the common type to the script and the buttons' images.
    void SetCommonType(int type);
    // The rows of the fight type to the script.
    void SetFightType(int type);
    // Lights the button of the first row whose state list holds the state:
    // false when there is none, or no database, table or statedef row.
    bool SetCurState(int state);
    // Whether a comma-separated piece of the list, read as atoi reads it,
    // equals n (an empty piece is 0).
    static bool MatchStateList(const char* list, int n);

    int DefId() const { return m_DefId; }
    int CurComType() const { return m_CurComType; }
    int OPLType() const { return m_OPLType; }
    const std::string& UserMdb() const { return m_UserMdb; }

private:
    friend struct OPListMembers;
    // The rows of the type, selected afresh; null when not ready.
    xref<TBDATA::CDBTable> SelectType(int type) const;
    // The window's translation of the text key, empty without one.
    std::string Translate(const char* key);
    // The live button item of that name below the list, or null.
    Item* Button(const std::string& name, int depth);
    // "OPListBtn" below the window, live, or null.
    Item* ButtonItem();
    // The settings' state into the button item, which is told to show it.
    void RestoreButtonState(Item* button);

    int32_t m_DefId = 0;
    int32_t m_CurComType = 0;
    std::string m_UserMdb;
    xref<TBDATA::CDBTable> m_OPListTable;
    int32_t m_OPLType = 0;
};
