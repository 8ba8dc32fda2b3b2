// AIGroupCtlC: group starts from key sequences and scripts (aigroupctlc.h).
#include "aigroupctlc.h"

#include "gamelib/keyinput/gameinput.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"

namespace
{
// Starts AI groups on the player's side, from scripts or recognised key sequences. PlayAiGroup
// first asks the character's AI object whether a plan is still running, then runs the row's
// scripts through the base class, starts the row's plan and reports the group number to the
// server. SetControl registers the object for key input, and OnDelete takes it out again. The AI
// object is cached in m_pAI, while m_nCurPlan remembers the plan last started here.
constexpr char kSetAiGid[] = "_SetAiGID";
} // namespace

// The key input registration goes first, so that no key sequence is delivered to an object already
// being torn down.
bool AIGroupCtlC::OnDelete()
{
    GameInput::s_DeleteUser(this);
    m_pAI = nullptr;
    return AIGroupCtl::OnDelete();
}

// Null when there is no parent, when the parent has no "_ai", or when that value is not a script
// object. The lookup repeats on later calls as long as nothing is cached.
script::ScrivoObject* AIGroupCtlC::AiObject()
{
    // A kept AI item that has been destroyed is looked up again.
    if (auto* item = dynamic_cast<Item*>(m_pAI.get()); item && item->isDestroyed())
        m_pAI = nullptr;
    if (!m_pAI)
        if (Item* parent = getParent())
            m_pAI = parent->getVar("_ai");
    return dynamic_cast<script::ScrivoObject*>(m_pAI.get());
}

int AIGroupCtlC::PlayAiGroup(int32_t n)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->traceLevel(525, "PlayAiGroup 键盘序列[%d]\n", n);
    script::VREFT<AIGroupCtlC> hold(this);
    script::ScrivoObject* ai = AiObject();
    // A second reference to the AI, because a script run below may clear or replace m_pAI while ai
    // is still in use.
    VREF holdAi(m_pAI);
    // A missing AI only raises the alert: the scripts still run and the server is still told, and
    // just RunPlan is left out.
    if (!ai)
        alert("找不到ai!!!!!");
    // The AI is asked only if a plan was started from here before. An answer of 0 or more is a
    // running plan and is returned as the result; a failed call or no value becomes -1 and lets
    // the new group start.
    if (m_nCurPlan > 0 && ai)
    {
        const script::CFUNRESULT plan = ai->script_getvalue(script::idOf("CurPlan"));
        const int running = plan.IsCall() && plan.hasValue() ? int(plan.to_scriptobject()->to_long()) : -1;
        probe->traceLevel(527, "当前是否正在执行的ai[%d]\n", running);
        if (running >= 0)
            return running;
    }
    probe->traceLevel(527, "dbname[%s]\n", m_strUserDb.c_str());
    if (m_strUserDb.empty())
        return kNoUserDb;
    TBDATA::CDBRow row(kGroupDb, kGroupTable, 0, &n, 0);
    const int checked = RunGroupScripts(row);
    probe->traceLevel(527, "检查数据库[%d]\n", checked);
    if (checked != 0)
        return checked;
    m_nCurPlan = row.GetInt(2);
    probe->traceLevel(527, "Ai序列号[%d]\n", m_nCurPlan);
    if (ai)
    {
        probe->traceLevel(527, "RunPlan [%d]\n", m_nCurPlan);
        ai->fun(script::idOf("RunPlan"), script::ARGS(long(m_nCurPlan)));
    }
    probe->traceLevel(526, "发送到服务器!\n");
    // The scripts and RunPlan may have destroyed this object, so its state is tested before
    // sending.
    if (Item* character = getParent(); character && !isDestroyed())
    {
        // The group number is sent, not the plan id, low byte first: 300 goes out as 2C 01 00 00
        // (hex), the order in which the base class reads the same message.
        const uint32_t v = uint32_t(n);
        const char payload[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                                 char(v >> 24)};
        character->tos(kSetAiGid, payload, int(sizeof payload), 0);
        // sizeof counts the name's closing zero, hence the -1: 9 characters plus 4 payload bytes
        // make 13.
        CGameStatic::FlowStatAdd(uint32_t(sizeof kSetAiGid - 1 + sizeof payload), 0);
    }
    return 0;
}

void AIGroupCtlC::SetControl(bool on)
{
    if (!on)
    {
        GameInput::s_DeleteUser(this);
        return;
    }
    // Input user type 0 is used for both calls. The database name is handed over as it stands now;
    // a later SETBODYID does not pass its new name on, so control has to be set again after it.
    GameInput::s_addUser(this, 0);
    GameInput::s_SetDbname(0, m_strUserDb.c_str());
}

const script::MemberTable& AIGroupCtlC::scriptMemberTable()
{
    using M = script::Members<AIGroupCtlC>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<AIGroupCtlC, AIGroupCtl>({
        M::method("SetAiGID",
                  [](AIGroupCtlC& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(kNoArgument);
                      return Ret::integer(c.PlayAiGroup(int32_t(a.toLong(0))));
                  })
            .doc("(group number) starts the AI group: 0 started, the running plan while one runs, -1 without "
                 "argument, -2 without key-sequence database, -4 without the group's row"),
        M::method("CallGameKey",
                  [](AIGroupCtlC& c, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          c.PlayAiGroup(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(key-sequence number) a recognised key sequence: starts the group of that number"),
        M::method("SetControl",
                  [](AIGroupCtlC& c, MemberArgs& a)
                  {
                      // The argument count is tested first, so object(0) is not read on an empty
                      // call. An argument that is not an Item turns control off.
                      const bool item = a.count() >= 1 && dynamic_cast<Item*>(a.object(0)) != nullptr;
                      c.SetControl(item);
                      return Ret::ok();
                  })
            .doc("(item) takes the key sequences of the role's database as an input user of type 0; without "
                 "an item gives them up"),
    });
    return t;
}
