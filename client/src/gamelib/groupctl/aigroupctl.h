#pragma once
// AIGroupCtl: the role binding of a character's AI group control and the
// group scripts. A group is a row of AiGroupCtl (game.mdb): column 0 the
// group number, 1 a condition script, 2 the AI plan id, 3 a script run
// afterwards. When the server names a group ("_SetAiGID") the scripts of
// its row run on the character. Not registered under a script name of its
// own: AIGroupCtlC (aigroupctlc.h) is what scripts make.
//
// The server's payload is outside input: one shorter than its group number
// is ignored with a trace. Main thread only.
#include <cstdint>
#include <span>
#include <string>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class AIGroupCtl : public Item
{
    LUMO_SCRIPT_CLASS(AIGroupCtl, "AIGroupCtl", Item, Item)
    SCRIVO_MEMBER_TABLE(AIGroupCtl, Item)

public:
    static constexpr const char* kGroupDb = "game.mdb";
    static constexpr const char* kGroupTable = "AiGroupCtl";
    // Results of a group start.
    static constexpr int kNoUserDb = -2;
    static constexpr int kNoGroupRow = -4;

    AIGroupCtl() = default;

    long netFun(int id, const char* data, IOMSG* msg) override;
    using Item::netFun;
    // The messages netFun handles.
    static std::span<const int> netFunIds();

    // "SETBODYID": with exactly one argument the role id is taken; then the
    // role's key-sequence database name is built from the rolescp row of
    // the (new or kept) role id, when it has one.
    void SetBodyId(const int32_t* roleId);
    // The scripts of a group's row on the parent character: the condition
    // (0 stops), the after-script and "OnAiGroupChg"(plan id). 0, or -4
    // when the row is missing.
    int RunGroupScripts(TBDATA::CDBRow& row);
    // The scripts of the group of that number.
    int RunGroupScripts(int32_t group);

    int32_t CurrentPlan() const { return m_nCurPlan; }
    int32_t RoleId() const { return m_nRoleId; }
    const std::string& UserDb() const { return m_strUserDb; }

protected:
    int32_t m_nCurPlan = -1;
    int32_t m_nRoleId = 0;
    std::string m_strUserDb;
};
