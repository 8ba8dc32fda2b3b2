// The hit pipeline of KsHitRule (kshitrule.h): what one hit report does on
// the attacker's side and on the victim's. The report and everything it
// points to are valid only during the call; a projectile sees the report
// through a handle of the process-wide native-object table that is
// withdrawn when its "OnHit" returns.
#include <cstring>

#include "aicontrolinterface.h"
#include "effectmanagerinterface.h"
#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "kscdebug.h"
#include "kshitrule.h"
#include "msgsendinterface.h"
#include "qfxnativeobjects.h"
#include "soundmanagerinterface.h"

namespace
{
constexpr int kObjPlayer = 1;
constexpr int kObjGuardNpc = 6;
constexpr int kHitPartIgnored = 16;
constexpr int kStateBladeBounce = 106;
// Value of hitData->word8 that marks a projectile's report. AttackerOf in kshitrule.cpp compares
// the same field with a literal 2, so the two must change together.
constexpr int kProjectileKind = 2;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

// An integer answer of a script method called without arguments.
bool AskInt(Item* item, const char* method, long& value)
{
    script::CFUNRESULT r = item->fun(method, script::ARGS());
    // Without an answer the caller's variable stays as it was, so callers set a default first, as
    // GetFPMem does with its zeros.
    if (!r.hasValue())
        return false;
    value = r.value()->to_long();
    return true;
}

// A report without hitData counts as a close attack, so after a true answer hitData may be read
// without another null test.
bool IsProjectile(const HitReport* report)
{
    return report->hitData && report->hitData->word8 == kProjectileKind;
}

void AddInt(xmem& buffer, int32_t v)
{
    buffer.addInt(uint32_t(v));
}

void AddFloat(xmem& buffer, float v)
{
    buffer.append(&v, sizeof v);
}
} // namespace

// The ids are not one range: 112 to 114 answer false, as does the -1 that IPhyEvt_OnHit uses when
// no state row is ready.
bool KsHitRule::IsDefenceState(int stateId)
{
    return stateId == 109 || stateId == 110 || stateId == 111 || stateId == 115 || stateId == 116;
}

// Despite the name, true means that the report may go on. It is false only when a player attacks a
// target of type 6; a missing user row, map or item also gives true.
bool KsHitRule::IsGuardedTarget(const HitReport* report)
{
    int attacker = report->attackerBodyId;
    TBDATA::CDBRow user(CGameStatic::kServerDb, "userscp", 1, &attacker, 0);
    if (!user.IsReady())
        return true;
    LogicMap* map = GetItemLogicMap(this);
    if (!map)
        return true;
    Item* a = map->FindUserByID(attacker);
    Item* t = map->FindUserByID(report->targetBodyId);
    if (!a || !t || a->getObjectType() != kObjPlayer || t->getObjectType() != kObjGuardNpc)
        return true;
    probe()->trace("[KsHitRule] 攻击方是玩家并且被攻击方是守护NPC,不执行攻击判定\n");
    return false;
}

// Packs the projectile message in a fixed order: type, area, x, y, z, attacker, hit part, attack
// id, age, level. Each false answer comes before the first write, so the buffer is then unchanged
// and must not be sent.
bool KsHitRule::GetFPMem(Item* projectile, xmem& buffer, int attacker, int32_t hitPart, int32_t attackId,
                         int32_t level)
{
    if (!projectile)
        return false;
    long type = 0, area = 0, phys = 0, age = 0;
    AskInt(projectile, "GetType", type);
    int32_t key = int32_t(type);
    // A ready row with a negative column 16 refuses the message; a type without a row passes.
    TBDATA::CDBRow def("k_g_clinet.mdb", "MsDefProps", 0, &key, 0);
    if (def.IsReady() && def.GetInt(16) < 0)
        return false;
    AskInt(projectile, "GetArea", area);
    AskInt(projectile, "GetIfPhys", phys);
    AskInt(projectile, "GetAge", age);
    D3DXVECTOR3 pos(0, 0, 0);
    // The projectile answers a handle; a stale or foreign one names no body.
    if (auto* body = static_cast<IPhysics4Game*>(qfx::NativeObjectTable::instance().find(phys, IID_IPhysics4Game)))
        body->IPhy_GetPos(&pos);
    AddInt(buffer, int32_t(type));
    AddInt(buffer, int32_t(area));
    AddFloat(buffer, pos.x);
    AddFloat(buffer, pos.y);
    AddFloat(buffer, pos.z);
    AddInt(buffer, attacker);
    AddInt(buffer, hitPart);
    AddInt(buffer, attackId);
    AddInt(buffer, int32_t(age));
    AddInt(buffer, level);
    return true;
}

// Looks in the attacker's own database, named by column 6 of its rolescp row. A missing role row,
// an empty name and a missing attdef row all give an empty reference, so callers need one test
// only.
xref<TBDATA::CDBRow> KsHitRule::AttackRow(int attacker, int32_t attackDef)
{
    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &attacker, 0);
    const char* db = role.IsReady() ? role.GetString(6) : nullptr;
    if (!db || !*db)
        return xref<TBDATA::CDBRow>();
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(db, "attdef", kAttDefKeyCol, &attackDef, 0));
    return row->IsReady() ? row : xref<TBDATA::CDBRow>();
}

// Filters the report, lets a projectile confirm its hit and name its owner, then hands over to one
// side by receiverWasHit. Scripts run on the way, so isDestroyed is asked again after them.
void KsHitRule::IPhyEvt_OnHit(const HitReport* report)
{
    if (!report || !IsGuardedTarget(report))
        return;
    ksc::DebugSwitchRecord& debug = ksc::DebugSwitches();
    if (debug.DisableHitRule)
    {
        probe()->trace("[KsHitRule] 配置文件禁止攻击判定,不执行攻击判定\n");
        return;
    }
    ++debug.CallHitRuleNum;
    probe()->trace("KsHitRule::IPhyEvt_OnHit ifbehit=%d !!!!!\n", report->receiverWasHit ? 1 : 0);
    // The script calls below may drop other references to this rule; this one lets the members
    // still be read after them.
    script::VREFT<KsHitRule> self(this);
    int attacker = report->attackerBodyId;
    Item* projectile = nullptr;
    bool projectileSent = false;
    script::VREFT<Item> holdProjectile;
    if (IsProjectile(report))
    {
        projectile = report->attackerItem;
        // The projectile is used again after its OnHit has run, here and in VictimSide, so a
        // reference is held for the whole call.
        holdProjectile = projectile;
        long hit = 0;
        {
            qfx::NativeCallHandle handle(kHitReportHandleType, const_cast<HitReport*>(report));
            script::CFUNRESULT r =
                projectile ? projectile->fun("OnHit", script::ARGS(long(handle.handle()))) : script::CFUNRESULT();
            if (r.hasValue())
                hit = r.value()->to_long();
        }
        // A null projectile, an OnHit without a value and an answer of 0 all end here, so past
        // this point the projectile is not null.
        if (hit == 0 || isDestroyed())
        {
            probe()->trace("飞行道具没有打中!\n");
            return;
        }
        long owner = 0;
        // From here on effects, messages and attack rows refer to the owner; without an answer the
        // reported body id stays.
        if (AskInt(projectile, "GetOwner", owner))
            attacker = int(owner);
        // With a negative word5 the message can go out before the sides are told apart.
        // projectileSent then keeps SendHit from sending it twice.
        if (report->hitData->word5 < 0)
        {
            int stateId = -1;
            xref<TBDATA::CDBRow> state = m_pFsm ? m_pFsm->GetCurStateRow() : xref<TBDATA::CDBRow>();
            if (state && state->IsReady())
            {
                stateId = state->GetInt(0);
                if (state->GetBOOL(17) && m_ai)
                    m_ai->OnBeHit(attacker);
            }
            probe()->trace("[KsHitRule] 攻击方是飞行道具攻击，发送飞行道具消息！prc放道具!\n");
            xmem buffer(__FILE__, __LINE__, "KsHitRule::IPhyEvt_OnHit", 64, 64);
            // In a defence state nothing is packed here; the message is left to VictimSide, which
            // can give it a defence level.
            if (!IsDefenceState(stateId) &&
                GetFPMem(projectile, buffer, attacker, HitPartOf(report), report->hitWord0, 0))
            {
                if (m_sender)
                {
                    m_sender->SendBeHitMsg("tosPropsTrigger", &buffer, attacker, m_roleId);
                    projectileSent = true;
                }
                if (m_eff)
                    m_eff->CreateAttackedEff(attacker, 1, 0, 0, &report->contactB, &report->normalB, 0,
                                             report->hitWord0);
            }
        }
    }
    if (isDestroyed())
        return;
    if (!report->receiverWasHit)
        AttackerSide(report, attacker);
    else
        VictimSide(report, attacker, projectile, projectileSent);
}

// Feedback on the attacking body; m_sender is not used. A negative HitSlowDown or a missing attack
// row ends it without effect or sound. With no state machine the rows and scripts are skipped and
// the closing effect uses state value 1.
void KsHitRule::AttackerSide(const HitReport* report, int attacker)
{
    const int32_t target = report->targetBodyId;
    const int32_t attackDef = report->hitWord5;
    if (HitSlowDown(attacker, target, report->hitWord6, attackDef, attackDef) < 0)
        return;
    const int stateValue = m_pFsm ? m_pFsm->GetStateValueA() : 1;
    if (m_pFsm)
    {
        xref<TBDATA::CDBRow> def = AttackRow(attacker, attackDef);
        if (!def)
            return;
        Item* character = Character();
        if (character && character->getObjectType() == kObjPlayer)
        {
            long n = 0;
            if (Item* buff = character->find("buff", 4))
            {
                script::CFUNRESULT r = buff->fun("GetBuffTypeNum", script::ARGS("=4.17"));
                if (r.hasValue())
                    n = r.value()->to_long();
            }
            if (CGameStatic::IsFlipBlade(attacker, stateValue, target, HitPartOf(report)) &&
                m_roleId == ownbody::RoleId())
            {
                if (m_eff)
                    m_eff->CreateEff(26, 14, 0, &report->contactA, &report->normalA, 1, 1, 1);
                // With at least one counted buff the body keeps its state and goes on to the
                // column 18 script and the ordinary effect. With none, or without a buff item, it
                // bounces: column 21 runs instead and the function returns early.
                if (n == 0)
                {
                    m_pFsm->SwitchState(kStateBladeBounce);
                    LogicMap* map = GetItemLogicMap(this);
                    // SwitchState may have destroyed the rule, so this is checked before the
                    // target's AI is told.
                    if (!map || isDestroyed())
                        return;
                    if (Item* t = map->FindUserByID(target))
                    {
                        VREF aiVar = t->getVar("_ai");
                        auto* aiItem = dynamic_cast<Item*>(aiVar.get());
                        void* out = nullptr;
                        if (aiItem && aiItem->QueryInterface2(IAIControl::kId, &out) && out)
                        {
                            AIEventInfo info;
                            info.id = 0;
                            info.name = "TanDaoAI";
                            info.target = -1;
                            static_cast<IAIControl*>(out)->PostEvent(&info, character);
                        }
                    }
                    Excute_sciprt(def->GetString(21));
                    return;
                }
            }
            Excute_sciprt(def->GetString(18));
            if (isDestroyed())
                return;
        }
    }
    if (m_eff)
        m_eff->CreateEff(stateValue, 2, 0, &report->contactA, &report->normalA, 1, 1, 1);
    if (m_snd)
        m_snd->PlaySound(5, "0", nullptr, -1, true, 0, 0, 0);
}

// Sends at most one message. A projectile never falls back to the close-combat message, even when
// GetFPMem refuses. Level is 0 for a plain hit and 1 or 2 for a defended one.
void KsHitRule::SendHit(const HitReport* report, int attacker, Item* projectile, bool projectileSent,
                        int32_t level, const char* projectileTrace, const char* closeTrace)
{
    if (!m_sender)
        return;
    const int32_t part = HitPartOf(report);
    if (projectile)
    {
        probe()->trace("%s", projectileTrace);
        xmem buffer(__FILE__, __LINE__, "KsHitRule::SendHit", 64, 64);
        if (!projectileSent && GetFPMem(projectile, buffer, attacker, part, report->hitWord0, level))
            m_sender->SendBeHitMsg("tosPropsTrigger", &buffer, attacker, m_roleId);
        return;
    }
    probe()->trace("%s", closeTrace);
    xmem buffer(__FILE__, __LINE__, "KsHitRule::SendHit", 16, 16);
    AddInt(buffer, attacker);
    AddInt(buffer, report->hitWord5);
    AddInt(buffer, part);
    AddInt(buffer, level);
    m_sender->SendBeHitMsg("_tosBehitMsg", &buffer, attacker, m_roleId);
}

// Filters and records the hit, judges it against the rows of the current state, then sends and
// shows it as defended or taken.
void KsHitRule::VictimSide(const HitReport* report, int attacker, Item* projectile, bool projectileSent)
{
    const int32_t part = HitPartOf(report);
    if (part == kHitPartIgnored)
        return;
    const int32_t start = report->hitWord6;
    const int32_t attackDef = report->hitWord5;
    // AttCheck is the left operand, so it runs for projectiles too, but its answer drops only
    // close attacks.
    if (!AttCheck(attacker, start, attackDef, attackDef) && !projectile)
    {
        OnHitDropped();
        return;
    }
    probe()->trace("ksHitRule AttCheck-----attackid:[%d],statestarttm:[%d], attdef:[%d],weaponthis:[%d] \n",
                   attacker, start, attackDef, attackDef);
    // Built fresh and assigned whole, so a report without hitData leaves nothing of an older hit
    // behind. Hits dropped further down are recorded as well.
    LastHit last;
    last.attacker = attacker;
    last.attackDef = attackDef;
    if (report->hitData)
        last.data = *report->hitData;
    last.attackPoint = report->attackCenter;
    last.hitPart = part;
    m_lastHit = last;

    // Whole degrees: the fraction is cut off and the remainder keeps its sign, so 400.7 becomes 40
    // and -400.7 becomes -40.
    const float angle = float(int(AttJudge(report)) % 360);
    probe()->trace("KsHitRule::IPhyEvt_OnHit===被攻击夹角:%f \n", double(angle));
    xref<TBDATA::CDBRow> state = m_pFsm ? m_pFsm->GetCurStateRow() : xref<TBDATA::CDBRow>();
    if (!state || !state->IsReady())
    {
        OnHitDropped();
        return;
    }
    const int stateId = state->GetInt(0);
    if (m_ai && !projectile && state->GetBOOL(17))
        m_ai->OnBeHit(attacker);
    xref<TBDATA::CRelateTable> relation = state->GetRelateTable("statehitcondition");
    if (report->hitList.empty() || !relation)
    {
        OnHitDropped();
        return;
    }
    RowList rows;
    relation->CollectRows(rows);
    int result = kResultNone;
    int32_t level = 0;
    Item* character = Character();
    Item* chat = character ? character->find("chatcharacter", 1) : nullptr;
    const bool judged = GetResult(attacker, rows, report->hitList, result, chat, angle);
    if (isDestroyed())
        return;
    const int r3 = m_share && m_share->rolescp.IsReady() ? m_share->rolescp.GetInt(3) : 0;
    const int projectileFlag = projectile ? 1 : 0;
    // Defended means judged as front and taken in a defence state. This path returns before
    // m_lastAttacker, the hit sound and the attack script.
    if (result == kResultFront && IsDefenceState(stateId))
    {
        // At 25 the level is 2, at 26 it is 1. Without a ready rolescp row r3 is 0, which gives 2.
        level = r3 <= 25 ? 2 : 1;
        SendHit(report, attacker, projectile, projectileSent, level,
                "[KsHitRule] 攻击方是飞行道具攻击，发送飞行道具消息！防御成功！\n",
                "[KsHitRule] 攻击方是近战攻击，发送近战消息！防御成功！\n");
        if (m_eff)
            m_eff->CreateAttackedEff(attacker, projectileFlag, 0, 1, &report->contactB, &report->normalB, 0,
                                     report->hitWord0);
        return;
    }
    // Without a judgement a player character takes no hit, while other characters, or a rule
    // without a character, go on to the full reaction.
    if (!judged && character && character->getObjectType() == kObjPlayer)
        return;
    m_lastAttacker = attacker;
    SendHit(report, attacker, projectile, projectileSent, 0, "[KsHitRule] 攻击方是飞行道具攻击，发送飞行道具消息！\n",
            "[KsHitRule] 攻击方是近战攻击，发送近战消息！\n");
    if (m_eff)
        m_eff->CreateAttackedEff(attacker, projectileFlag, 0, 0, &report->contactB, &report->normalB, 0,
                                 report->hitWord0);
    if (m_snd)
        m_snd->PlaySound(3, "5", nullptr, -1, true, 0, 0, 0);
    // The script comes last because it may destroy the rule; no member is used after it.
    if (m_pFsm)
        if (xref<TBDATA::CDBRow> def = AttackRow(attacker, attackDef))
            Excute_sciprt(def->GetString(19));
}
