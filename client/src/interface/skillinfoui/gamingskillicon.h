#pragma once
// GamingSkillIcon ("GamingSkillIcon"): one skill button of the shortcut
// bar. A use looks the skill up in the shortcutskill table of the per-user
// database the page chose, runs the row's condition and then its use script
// on the own body, and tells the server with "skillshortcutuse". Main
// thread only.
#include <cstdint>
#include <string>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class GamingSkillIcon : public Item
{
    LUMO_SCRIPT_CLASS(GamingSkillIcon, "GamingSkillIcon", Item, Item)
    SCRIVO_MEMBER_TABLE(GamingSkillIcon, Item)

public:
    GamingSkillIcon() = default;
    ~GamingSkillIcon() override = default;

    void OnCreated() override {}
    bool OnDelete() override;

    // False (after a trace) when the number is the one already set.
    bool SetUserDB(int number);
    // The use of m_iSkillId: CFUN_OK or CFUN_ERR.
    script::CFUNRESULT UseSkill();
    // "a0", a "0" below 10, the number, "user.mdb".
    static std::string MakeUserDBName(int number);
    // Whether the row's condition holds: none, or a script on the own body
    // that gives more than 0. Without an own body nothing runs and the
    // condition counts as not met.
    bool CheckUseCondition();

    int32_t m_iUserDB = 0;
    int32_t m_iSkillId = 0;
    std::string m_strDBName;
    TBDATA::CDBRow m_Row;
};
