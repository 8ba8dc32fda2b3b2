#pragma once
// KsHitRule ("ksCIfRule", conventionally the body's child "bodyrule"): the
// hit judge of one body. The physics reports every overlap of an attack box
// with a body box to the listeners of both bodies; on the attacker's side
// the rule gives the hit stop, the blade bounce and the hit effect, on the
// victim's side it filters repeats, measures from which side the blow came,
// picks the current state's reaction rows and tells the server.
//
// Every interface it holds is borrowed from the body's other components and
// never released; a missing one skips the steps that need it. A missing
// table row ends the judgement quietly at that step. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "hitchecks.h"
#include "ihitbody.h"
#include "item.h"
#include "physbody.h"
#include "scrivomembers.h"
#include "tbdata.h"
#include "xmem.h"

class FsmInterface;
class PosmgrInterface;
class MsgSendInterface;
class IAIControl;
class EffectManagerInterface;
class SoundManagerInterface;
struct ShareDt;

// Column 22 of attdef: the angle mode (with an offset for mode 2), the face
// mode and, for face mode 2, the attacker's boxes that stand for attack
// boxes.
struct AttAngleRule
{
    struct BoxPiece
    {
        std::vector<int> attackBoxes;
        int bodyBox = 0;
    };
    int angleMode = 3;
    // The numbers of the mode piece ("2,30": 2); mode 2 needs two.
    int modeNumbers = 0;
    float offsetDeg = 0;
    int faceMode = 0;
    // Added to the attacker's rotation as it stands (the tables' numbers
    // are tuned to that).
    float rotationAdd = 0;
    std::vector<BoxPiece> boxes;

    static AttAngleRule Parse(const char* text);
};

class KsHitRule : public Item, public IPhysicsEventListener, public KsHitChecks
{
    LUMO_SCRIPT_CLASS(KsHitRule, "KsHitRule", Item, Item)
    SCRIVO_MEMBER_TABLE(KsHitRule, Item)

public:
    // Result codes of the reaction rows.
    static constexpr int kResultNone = -1;
    static constexpr int kResultFront = 6;
    static constexpr int kResultBack = 7;

    using RowList = std::vector<xref<TBDATA::CDBRow>>;

    KsHitRule();
    KsHitRule(const KsHitRule&) = delete;
    KsHitRule& operator=(const KsHitRule&) = delete;
    ~KsHitRule() override;

    void update() override;
    void OnCreated() override {}
    // Frees the repeat registries, then the item's own.
    bool OnDelete() override;
    // The listener part for its id; nothing for any other.
    int QueryInterface2(uint64_t id, void** out) override;

    // ---- IPhysicsEventListener ----
    void IPhyEvt_OnHit(const HitReport* report) override;
    void IPhyEvt_OnCollision(int, int) override {}
    void IPhyEvt_OnEnd() override {}

    // ---- judgement hooks ----
    // A hit that was not judged.
    virtual void OnHitDropped() {}
    // Inserts the row by its priority (column 2) unless a listed row names
    // that priority in its column 3; then drops the listed rows the new one
    // names.
    virtual void InsertHitCondition(RowList& list, const xref<TBDATA::CDBRow>& row);
    // Picks the rows answering one of the conditions and runs their
    // reactions (unless the body is a chat character); false, after
    // OnHitDropped, when none answers.
    virtual bool GetResult(int attacker, const RowList& rows, const std::vector<int32_t>& conditions, int& result,
                           Item* chat, float angle);
    // Runs the reaction text piece by piece on the character.
    virtual void Excute_sciprt(const char* text);
    virtual void ReservedHook(int32_t, int32_t, int32_t) {}
    // The reaction text of one row for the angle; result 6 front or checks
    // passed, 7 back or checks failed, -1 for no row.
    virtual std::string GetResultStr(const xref<TBDATA::CDBRow>& row, float angle, int& result, int attacker);

    // Degrees between the body's facing and the blow, by the mode that the
    // attack definition's column 22 names.
    float AttJudge(const HitReport* report);
    // The blow's direction on the ground from where the hit point of the box
    // was at the start of the attack; leaves the face-boss angle.
    D3DXVECTOR2 GetBoxAttackDir(const HitData& data, const D3DXMATRIX& boxNow, const D3DXVECTOR3& hitPoint);
    // Both scripts pass (an absent one passes); false without the
    // attacker's item.
    bool RunCheckScripts(int attacker, const char* attackerScript, const char* ownScript);
    // The yaw in radians that faces the last attacker by the face rule;
    // false, the angle unset, when a row, the position manager or the
    // direction is missing.
    bool GetClamp(float& radians);
    // Turns the body to (away from) the last attacker; nothing when
    // GetClamp fails.
    void HitFaceBoss(bool away);

    // ---- wiring ----
    void SetFsm(FsmInterface* fsm) { m_pFsm = fsm; }
    void SetPosMgr(PosmgrInterface* p) { m_posmgr = p; }
    void SetMsgSender(MsgSendInterface* s) { m_sender = s; }
    void SetAI(IAIControl* ai) { m_ai = ai; }
    void SetEff(EffectManagerInterface* e) { m_eff = e; }
    void SetSnd(SoundManagerInterface* s) { m_snd = s; }
    void SetHitBody(IHitBody* h) { m_hitBody = h; }
    // The script's test aid: the attack tree's answers to two executions of
    // one attack, and its stored form read back, traced.
    void TempTest();
    // The script's test aid: the tree check on row 1 of the test database.
    bool TestTreeCheck(int32_t a, int32_t b, int32_t c, int32_t d);
    // Binds the role's rows (the role state row, the attack database); a
    // share given replaces the shared role rows.
    bool SetBodyId(int roleId, ShareDt* share);
    void SetShare(ShareDt* share) { m_share = share; }

    int RoleId() const { return m_roleId; }
    int LastAttacker() const { return m_lastAttacker; }
    void SetLastAttacker(int id) { m_lastAttacker = id; }
    const std::string& Database() const { return m_dbName; }
    float FaceBossAngle() const { return m_faceBossAngle; }
    const D3DXVECTOR3& BoxAttackPoint() const { return m_boxAttackPoint; }
    const D3DXVECTOR3& HitPoint() const { return m_hitPoint; }
    const D3DXVECTOR3& AttackDir() const { return m_attackDir; }

    // What the last judged hit left: its attacker, attack definition, a
    // copy of its attack data, its attack point and hit part.
    struct LastHit
    {
        int attacker = 0;
        int attackDef = 0;
        HitData data;
        D3DXVECTOR3 attackPoint{0, 0, 0};
        int32_t hitPart = 0;
    };
    const LastHit& GetLastHit() const { return m_lastHit; }
    void SetLastHit(const LastHit& h) { m_lastHit = h; }

    // False (the hit is not judged) for a player's blow on a guard NPC.
    bool IsGuardedTarget(const HitReport* report);
    static bool IsDefenceState(int stateId);
    // The projectile hit for the server (40 bytes); false without the
    // projectile or when its definition forbids the message.
    bool GetFPMem(Item* projectile, xmem& buffer, int attacker, int32_t hitPart, int32_t attackId, int32_t level);

    // The attacker of a report: its role id, or the owner of a projectile.
    static int AttackerOf(const HitReport* report);
    static int32_t HitPartOf(const HitReport* report);
    // The attacking box's transform now; the identity without the box.
    static D3DXMATRIX AttackBoxWorld(const HitReport* report);

private:
    void AttackerSide(const HitReport* report, int attacker);
    void VictimSide(const HitReport* report, int attacker, Item* projectile, bool projectileSent);
    // Sends the hit: the projectile's message unless it went already, else
    // the close-combat one.
    void SendHit(const HitReport* report, int attacker, Item* projectile, bool projectileSent, int32_t level,
                 const char* projectileTrace, const char* closeTrace);
    // The attack definition row of an attacker; null when its role, its
    // database or the row is missing.
    static xref<TBDATA::CDBRow> AttackRow(int attacker, int32_t attackDef);

    // The character this rule belongs to and the logic map's item of a role.
    Item* Character() { return getParent(); }
    Item* RoleItem(int roleId) { return FindRoleItem(roleId); }
    bool IsChatCharacter();

    // The state machine, the role state row and the database name are the
    // checks' (KsHitChecks).
    PosmgrInterface* m_posmgr = nullptr;
    MsgSendInterface* m_sender = nullptr;
    EffectManagerInterface* m_eff = nullptr;
    SoundManagerInterface* m_snd = nullptr;
    int m_roleId = 0;
    IAIControl* m_ai = nullptr;
    ShareDt* m_share = nullptr;
    int m_lastAttacker = 0;
    LastHit m_lastHit;
    IHitBody* m_hitBody = nullptr;
    D3DXVECTOR3 m_boxAttackPoint{0, 0, 0};
    D3DXVECTOR3 m_hitPoint{0, 0, 0};
    D3DXVECTOR3 m_attackDir{0, 0, 0};
    float m_faceBossAngle = -1;
};
