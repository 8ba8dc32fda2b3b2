// AIGroupCtl: the role binding, the group scripts and the server's group
// message (aigroupctl.h).
#include "aigroupctl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "toolset.h"

namespace
{
// Binds a role to its key-sequence database and runs the scripts of an AI group on the parent
// character. A group number arrives from the server through netFun or from a derived class, is
// turned into a table row, and RunGroupScripts works through that row: condition, after-script,
// notification. SetBodyId has to name the database first, since netFun ignores group numbers until
// m_strUserDb is filled.
constexpr int kSetAiGid = script::idOf("_SetAiGID");
constexpr int kIds[] = {kSetAiGid};

int payloadLength(const char* data, IOMSG* msg)
{
    if (!data)
        return 0;
    if (!msg)
        return int(std::strlen(data));
    return msg->length > 0 ? msg->length : 0;
}

int32_t i32At(const char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return int32_t(v);
}
} // namespace

// A null pointer keeps the role id already held and only looks its row up again. If the row is
// missing, the new id stays but the earlier database name is kept.
void AIGroupCtl::SetBodyId(const int32_t* roleId)
{
    if (roleId)
        m_nRoleId = *roleId;
    int32_t key = m_nRoleId;
    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
    if (role.IsValid())
    {
        char name[64];
        // Column 5 picks the file: a value of 12 gives "a12user.mdb".
        std::snprintf(name, sizeof name, "a%d%s", role.GetInt(5), "user.mdb");
        m_strUserDb = name;
    }
    ixprobe::getInstance()->traceLevel(525, "FUN_SETBODYID 角色user[%s]\n", m_strUserDb.c_str());
}

// Returns 0 after a condition has stopped the run as well as after a full one; only a missing row
// is told apart.
int AIGroupCtl::RunGroupScripts(TBDATA::CDBRow& row)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->traceLevel(525, "PlayAiGroup 执行ai\n");
    if (!row.IsValid())
        return kNoGroupRow;
    Item* character = getParent();
    script::VREFT<Item> hold(character);
    // Copies: a script may change the row under its own text.
    const char* conditionText = row.GetString(1);
    const std::string condition = conditionText ? conditionText : "";
    // Read before any script runs, so the notification names the plan the row held at the start.
    const int32_t plan = row.GetInt(2);
    probe->traceLevel(527, "条件脚本 [aid:%d][scp:%s]\n", plan, condition.c_str());
    // An empty condition counts as met. A condition that cannot run because there is no parent
    // character counts as 0 and stops.
    if (!condition.empty())
    {
        const long answer = character ? Toolset::RunGameScriptFun(character, condition.c_str()) : 0;
        probe->traceLevel(527, "条件返回[_iReturn:%d]\n", int(answer));
        if (answer == 0)
            return 0;
    }
    const char* afterText = row.GetString(3);
    const std::string after = afterText ? afterText : "";
    probe->traceLevel(527, "执行 ai后 脚本[scp:%s]\n", after.c_str());
    if (!after.empty() && character)
        Toolset::RunGameScriptFun(character, after.c_str());
    probe->traceLevel(526, "脚本 通知[OnAiGroupChg]\n");
    // The reference taken above keeps the object's memory valid, but the after-script may still
    // have destroyed the item, so that is tested before the notification.
    if (character && !character->isDestroyed())
        character->scriptprc("OnAiGroupChg", script::ARGS(long(plan)));
    return 0;
}

int AIGroupCtl::RunGroupScripts(int32_t group)
{
    TBDATA::CDBRow row(kGroupDb, kGroupTable, 0, &group, 0);
    return RunGroupScripts(row);
}

std::span<const int> AIGroupCtl::netFunIds()
{
    return kIds;
}

long AIGroupCtl::netFun(int id, const char* data, IOMSG* msg)
{
    if (id != kSetAiGid)
        return Item::netFun(id, data, msg);
    const int length = payloadLength(data, msg);
    if (length <= 0)
        return 1;
    if (length < 4)
    {
        ixprobe::getInstance()->traceLevel(527, "AIGroupCtl::netFun _SetAiGID: %d bytes, 4 needed: ignored\n",
                                           length);
        return 1;
    }
    // The hold is needed because the group's scripts may release this object before netFun
    // returns.
    if (m_strUserDb.size() > 1)
    {
        script::VREFT<AIGroupCtl> hold(this);
        RunGroupScripts(i32At(data));
    }
    return 1;
}

const script::MemberTable& AIGroupCtl::scriptMemberTable()
{
    using M = script::Members<AIGroupCtl>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<AIGroupCtl, Item>({
        M::method("SETBODYID",
                  [](AIGroupCtl& c, MemberArgs& a)
                  {
                      const int32_t role = int32_t(a.toLong(0));
                      c.SetBodyId(a.count() == 1 ? &role : nullptr);
                      return Ret::ok();
                  })
            .doc("(role id) binds the role (only with exactly one argument) and names its key-sequence "
                 "database from rolescp column 5"),
    });
    return t;
}
