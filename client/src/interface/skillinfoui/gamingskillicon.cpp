// GamingSkillIcon: shortcut skill uses from the per-user shortcutskill table.
#include "gamingskillicon.h"

#include <cstring>

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "toolset.h"

namespace
{
constexpr char kShortcutTable[] = "shortcutskill";
constexpr char kUseMessage[] = "skillshortcutuse";

bool hasText(const char* s)
{
    return s && *s;
}

void put32(uint8_t* out, int32_t value)
{
    // The lowest byte goes first whatever the machine's byte order: 0x01020304 is stored as 04 03
    // 02 01. The unsigned cast lets negative values shift as plain bits.
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(uint32_t(value) >> (8 * i));
}
} // namespace

bool GamingSkillIcon::OnDelete()
{
    // Assigning an empty row lets go of the open one before the base class deletes the item.
    m_Row = TBDATA::CDBRow();
    return Item::OnDelete();
}

std::string GamingSkillIcon::MakeUserDBName(int number)
{
    std::string name = "a0";
    // 7 gives "a007user.mdb" and 12 gives "a012user.mdb".
    if (number < 10)
        name += "0";
    return name + std::to_string(number) + "user.mdb";
}

bool GamingSkillIcon::SetUserDB(int number)
{
    if (number == m_iUserDB)
    {
        ixprobe::getInstance()->trace("GamingSkillIcon::数据库不需要改变！\n");
        return false;
    }
    m_iUserDB = number;
    m_strDBName = MakeUserDBName(number);
    return true;
}

bool GamingSkillIcon::CheckUseCondition()
{
    // This reads m_Row as it stands, so the skill's row has to be opened first, as UseSkill does.
    const char* condition = m_Row.GetString(1);
    if (!hasText(condition))
        return true;
    CGameBody* self = CGameBody::SelfBody();
    return self && Toolset::RunGameScriptFun(self, condition) > 0;
}

script::CFUNRESULT GamingSkillIcon::UseSkill()
{
    // The name stays empty until SetUserDB accepts a number, so that call has to come before the
    // first use.
    if (m_strDBName.empty())
    {
        ixprobe::getInstance()->trace("GamingSkillIcon::不能得到数据库！\n");
        return script::CFUN_ERR;
    }
    const int32_t key = m_iSkillId;
    m_Row.Open(m_strDBName.c_str(), kShortcutTable, 0, &key, 0);
    if (!m_Row.IsValid())
    {
        ixprobe::getInstance()->trace("GamingSkillIcon::从表shortcutkill中获得数据错误！\n");
        return script::CFUN_ERR;
    }
    // Both scripts run on the own body; without one nothing runs or is sent.
    if (!CGameBody::SelfBody() || !CheckUseCondition())
        return script::CFUN_OK;
    const char* use = m_Row.GetString(2);
    // Unlike an empty condition, which counts as met, an empty use script is an error and the
    // server is not told.
    if (!hasText(use))
        return script::CFUN_ERR;
    const std::string text = use; // the script may reopen the row
    Toolset::RunGameScriptFun(CGameBody::SelfBody(), text.c_str());
    // The use script may have ended the body.
    CGameBody* self = CGameBody::SelfBody();
    if (!self)
        return script::CFUN_OK;
    uint8_t payload[8];
    // The server reads the skill id from the first four bytes and the database number from the
    // next four.
    put32(payload, m_iSkillId);
    put32(payload + 4, m_iUserDB);
    self->tos(kUseMessage, payload, int(sizeof payload), 0);
    // The name counts without its terminating zero: 16 characters and 8 payload bytes add 24.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(kUseMessage) + sizeof payload), 0);
    return script::CFUN_OK;
}

const script::MemberTable& GamingSkillIcon::scriptMemberTable()
{
    using M = script::Members<GamingSkillIcon>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<GamingSkillIcon, Item>({
        M::method("SetUserDB",
                  [](GamingSkillIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return g.SetUserDB(int(a.toLong(0))) ? Ret::ok() : Ret::err();
                  })
            .doc("(number) the user database a0NNuser.mdb whose shortcutskill rows the uses read; the "
                 "number already set is refused"),
        M::method("UseSkill",
                  [](GamingSkillIcon& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The id is stored on the icon because UseSkill takes no argument and reads
                      // it from there, for the row's key as well as the message.
                      g.m_iSkillId = int32_t(a.toLong(0));
                      return Ret(g.UseSkill());
                  })
            .doc("(skill id) runs the row's condition and use scripts on the own body and sends "
                 "skillshortcutuse (skill id, database number)"),
    });
    return t;
}
