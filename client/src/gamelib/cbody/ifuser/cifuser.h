#pragma once
// CIfUser ("CIfUser"): a character's child through which scripts and native
// components read the role's values by "table.field" (a field of rolessvp
// without a dot), preview additions, set a value, read the digit stored for
// an id and ask the server "CanDoEd". The rows are the character's ShareDt,
// handed over as the call data of "SETBODYID" or "SetInitDt". Previews
// write nothing: the server applies real changes. Main thread only.
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"
#include "userinterface.h"

class CIfUser : public Item, public UserInterface
{
    LUMO_SCRIPT_CLASS(CIfUser, "CIfUser", Item, Item)
    SCRIVO_MEMBER_TABLE(CIfUser, Item)

public:
    CIfUser();
    CIfUser(const CIfUser&) = delete;
    CIfUser& operator=(const CIfUser&) = delete;
    ~CIfUser() override;

    // The item's frame between the trace service's enter and leave marks.
    void update() override;
    // The interface's handle goes stale with the item.
    bool OnDelete() override;

    // ---- UserInterface ----
    int32_t GetValue(const char* name) override;

    int RoleId() const { return m_iRoleId; }
    void SetRoleId(int roleId) { m_iRoleId = roleId; }
    // A later record replaces the former; null leaves it.
    void UseShareDt(ShareDt* dt);
    // The handle "GetUserInterface" answers: made on first use, valid until
    // the item is deleted (0 after that).
    int64_t UserInterfaceHandle();

    // "add"/"addambit": current + change, 0 when that is negative; nothing
    // is written.
    int64_t PreviewAdd(const char* name, int32_t change);
    // "give": the field set to the value; answers the value.
    int32_t Give(const char* name, int32_t value);
    // "GetMDiff": the digit stored for the id in rolesvp column 44; 0 when
    // none matches or there are no rows.
    int32_t GetMDiff(int32_t id);
    // "CanDoEd": the id's decimal text sent as the character's call; false
    // when there is no character to send through.
    bool SendCanDoEd(int32_t id);

private:
    int m_iRoleId = 0;
    int64_t m_handle = 0;
    bool m_deleted = false;
};
