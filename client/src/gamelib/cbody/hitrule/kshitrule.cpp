// KsHitRule: the class, its wiring and its script vocabulary (kshitrule.h).
// The judgement itself is in kshitjudge.cpp and kshitpipe.cpp.
#include "kshitrule.h"

#include "aicontrolinterface.h"
#include "effectmanagerinterface.h"
#include "soundmanagerinterface.h"
#include "fsminterface.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "ksatttree.h"
#include "ixprobe.h"
#include "msgsendinterface.h"
#include "posmgrinterface.h"

KsHitRule::KsHitRule()
{
    m_checksItem = this;
}

KsHitRule::~KsHitRule() = default;

void KsHitRule::update()
{
    xprobescope scope(__FILE__, __LINE__, "KsHitRule::update");
    Item::update();
}

bool KsHitRule::OnDelete()
{
    // The hit records are freed before Item's own teardown runs.
    FreeHitRecords();
    return Item::OnDelete();
}

// Hands out one interface and does not ask the base class; an unknown id sets out to null. The
// static_cast matters because the caller turns the void pointer straight back into the interface,
// so it must already point at the listener part of the object.
int KsHitRule::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == IID_IPhysicsEventListener)
    {
        *out = static_cast<IPhysicsEventListener*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

// Binds the rule to a role. m_roleId, and m_share if one is given, are stored before the lookup
// and stay changed when it fails; m_dbName and m_roleState are then left as they were. A null
// share keeps the present one, which SetBodyIdMethod relies on.
bool KsHitRule::SetBodyId(int roleId, ShareDt* share)
{
    m_roleId = roleId;
    if (share)
        m_share = share;
    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &roleId, 0);
    if (!role.IsReady())
    {
        ixprobe::getInstance()->traceLevel(
            302, "ActionManager初始化,失败,库K_G_SERVER,表ROLEDT中没有[%d]记录 \n", roleId);
        return false;
    }
    const char* db = role.GetString(6);
    m_dbName = db ? db : "";
    m_roleState->Open(CGameStatic::kServerDb, "role_state", 0, &roleId, 0);
    return true;
}

// The two key lists differ in one place, 100 against 200 in the second key. The results are only
// traced, not checked, so a person has to read them.
void KsHitRule::TempTest()
{
    // Two executions of one attacker's attack: the first is new, then known;
    // the later start time replaces the branch; the stored form reads back
    // to the same size.
    AttKey keys[2][4] = {{{7, 0}, {100, 1}, {5, 0}, {9, 0}}, {{7, 0}, {200, 1}, {5, 0}, {9, 0}}};
    std::vector<AttKey*> first, later;
    for (int i = 0; i < 4; ++i)
    {
        first.push_back(&keys[0][i]);
        later.push_back(&keys[1][i]);
    }
    ksAttTree tree;
    const int32_t a = tree.MyCompare(first, 0);
    const int32_t b = tree.MyCompare(first, 0);
    const int32_t c = tree.MyCompare(later, 0);
    xmem buffer(__FILE__, __LINE__, "KsHitRule::TempTest", 64, 64);
    tree.WriteToBinary(&buffer);
    ksAttTree back;
    const int read = back.ReadFromBinary(buffer.getBuf(), int(buffer.getSize()));
    ixprobe::getInstance()->trace("KsHitRule::TempTest %d %d %d %d %d\n", a, b, c, read, back.EncodedSize());
}

// Opens m_roleState on a fixed test row, so AttTreeCheck works on that data. The member stays
// there afterwards, until SetBodyId opens the role's row again.
bool KsHitRule::TestTreeCheck(int32_t a, int32_t b, int32_t c, int32_t d)
{
    int32_t key = 1;
    m_roleState->Open("k_test.mdb", "user_sceneclient_property", 0, &key, 0);
    return AttTreeCheck(a, b, c, d);
}

// The hit boxes are the physics plug-in's class, whose type information this
// plug-in does not link: their plain fields are read without the
// sanitizer's dynamic type check, which would need it.
__attribute__((no_sanitize("vptr"))) int32_t KsHitRule::HitPartOf(const HitReport* report)
{
    return report && report->targetBox ? report->targetBox->id : 0;
}

// Returns a copy, so the matrix outlives the report. Without an attack box it is the identity,
// which leaves a transformed point where it is.
__attribute__((no_sanitize("vptr"))) D3DXMATRIX KsHitRule::AttackBoxWorld(const HitReport* report)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (report && report->attackBox)
        m = report->attackBox->world;
    return m;
}

// For a projectile the attacker is what its GetOwner answers; otherwise, or without an answer, it
// is the reported body id. IPhyEvt_OnHit finds the owner by itself after OnHit, so a change to
// this rule belongs in both places.
int KsHitRule::AttackerOf(const HitReport* report)
{
    if (!report)
        return 0;
    int attacker = report->attackerBodyId;
    if (report->hitData && report->hitData->word8 == 2 && report->attackerItem)
    {
        script::CFUNRESULT owner = report->attackerItem->scriptprc("GetOwner", script::ARGS());
        if (owner.hasValue())
            attacker = int(owner.value()->to_long());
    }
    return attacker;
}

namespace
{
using script::MemberArgs;
using script::Ret;

// The interface that the item argument hands out for the id; null for an
// argument that is no item or an item without it.
template <class T> T* InterfaceOf(MemberArgs& a, uint64_t id)
{
    Item* item = ksc::ItemArgument(a, 0);
    void* out = nullptr;
    // The cast below from void* is unchecked, so T must be the interface that the id stands for;
    // the member table pairs them.
    if (!item || !item->QueryInterface2(id, &out))
        return nullptr;
    return static_cast<T*>(out);
}

// Shared body of the wiring methods. No argument is an error and leaves the member alone; an
// argument without the interface passes null to the setter and still answers ok. The hit pipeline
// therefore tests these pointers before using them.
template <class T, void (KsHitRule::*Set)(T*)> Ret Wire(KsHitRule& r, MemberArgs& a, uint64_t id)
{
    if (a.count() < 1)
        return Ret::err();
    (r.*Set)(InterfaceOf<T>(a, id));
    return Ret::ok();
}

// With one argument the share is replaced before the role is looked up, so it changes even if ERR
// follows. With more arguments SetShare is not called. SetBodyId gets null so that it keeps either
// outcome.
Ret SetBodyIdMethod(KsHitRule& r, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The body forwards its call with its shared rows as the call's data;
    // a one-argument call keeps whatever it carries, none included.
    if (a.count() == 1)
    {
        script::CLALLFUNEXDATA* extra = a.extra();
        // The cast is unchecked: a caller that passes extra data must put a ShareDt there.
        r.SetShare(extra ? static_cast<ShareDt*>(extra->data) : nullptr);
    }
    return r.SetBodyId(int(a.toLong(0)), nullptr) ? Ret::ok() : Ret::err();
}

// Two or more arguments answer ok without turning anything. A parent holding a chatcharacter gives
// ERR, while a rule without a parent still reaches HitFaceBoss.
Ret FaceMethod(KsHitRule& r, MemberArgs& a, bool away)
{
    if (a.count() >= 2)
        return Ret::ok();
    Item* character = r.getParent();
    if (character && character->find("chatcharacter", 1))
        return Ret::err();
    r.HitFaceBoss(away);
    return Ret::ok();
}

Ret NameMethod(KsHitRule& r, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The name is stored first because SetParentVar gets the rule and not the text. The temporary
    // string lives until setName returns, so its c_str is valid for that call.
    r.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&r, 3);
    return Ret::ok();
}
} // namespace

const script::MemberTable& KsHitRule::scriptMemberTable()
{
    using M = script::Members<KsHitRule>;
    // A function-local static: built once, at the first call, and shared by all rules, so the
    // lambdas take the rule as a parameter and capture nothing.
    static const script::MemberTable t = script::MemberTable::make<KsHitRule, Item>({
        M::method("SetFsm",
                  [](KsHitRule& r, MemberArgs& a)
                  { return Wire<FsmInterface, &KsHitRule::SetFsm>(r, a, FsmInterface::kId); })
            .doc("(state machine item) the machine whose states react"),
        M::method("SetPosMgr",
                  [](KsHitRule& r, MemberArgs& a)
                  { return Wire<PosmgrInterface, &KsHitRule::SetPosMgr>(r, a, PosmgrInterface::kId); })
            .doc("(position manager item) turns the body toward or away from its attacker"),
        M::method("SetMsgSender",
                  [](KsHitRule& r, MemberArgs& a)
                  { return Wire<MsgSendInterface, &KsHitRule::SetMsgSender>(r, a, MsgSendInterface::kId); })
            .doc("(character item) sends the hits to the server"),
        M::method("SetEff",
                  [](KsHitRule& r, MemberArgs& a)
                  { return Wire<EffectManagerInterface, &KsHitRule::SetEff>(r, a, EffectManagerInterface::kId); })
            .doc("(effect manager item) shows the hit effects"),
        M::method("SetSnd",
                  [](KsHitRule& r, MemberArgs& a)
                  { return Wire<SoundManagerInterface, &KsHitRule::SetSnd>(r, a, SoundManagerInterface::kId); })
            .doc("(sound manager item) plays the hit sounds"),
        M::method("SetAI",
                  [](KsHitRule& r, MemberArgs& a)
                  { return Wire<IAIControl, &KsHitRule::SetAI>(r, a, IAIControl::kId); })
            .doc("(AI item) told of the hits the body takes"),
        M::method("SetBodyPhy",
                  [](KsHitRule& r, MemberArgs& a)
                  { return Wire<IHitBody, &KsHitRule::SetHitBody>(r, a, IID_IHitBody); })
            .doc("(the body's PhyBody) its hit boxes, for the face rule"),
        M::method("SETBODYID", SetBodyIdMethod)
            .doc("(role id) binds the role's state row and attack database; ERR without the role's rolescp row"),
        M::method("HitFaceBoss", [](KsHitRule& r, MemberArgs& a) { return FaceMethod(r, a, false); })
            .doc("() turns the body toward its last attacker; ERR for a chat character"),
        M::method("HitBackBoss", [](KsHitRule& r, MemberArgs& a) { return FaceMethod(r, a, true); })
            .doc("() turns the body away from its last attacker; ERR for a chat character"),
        M::method("GetResult",
                  [](KsHitRule&, MemberArgs&)
                  {
                      // The rows are read and dropped, and the rule is not touched. The GetResult
                      // that VictimSide calls is a different function.
                      TBDATA::CDBTable table;
                      table.Select("a001user.mdb", "select * from hit_react_def", nullptr, true);
                      return Ret::ok();
                  })
            .doc("() test aid: reads the reaction definitions once"),
        M::method("AttTreeCheck",
                  [](KsHitRule& r, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      const bool known = r.TestTreeCheck(int32_t(a.toLong(0)), int32_t(a.toLong(1)),
                                                         int32_t(a.toLong(2)), int32_t(a.toLong(3)));
                      // The answer is only traced; the script gets ok whichever way the check
                      // went.
                      ixprobe::getInstance()->trace("FUN_ATTTREECHECK  %d\n", known ? 1 : 0);
                      return Ret::ok();
                  })
            .doc("(a, b, c, d) test aid: the tree check on the test database's row 1"),
        M::method("TempTest", [](KsHitRule& r, MemberArgs&) { return r.TempTest(), Ret::ok(); })
            .doc("() test aid: the attack tree's self-test, traced"),
        M::method("name", NameMethod).doc("(text) names the rule and makes it the character's variable"),
        M::setter("name", [](KsHitRule& r, MemberArgs& a) { return NameMethod(r, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    return t;
}
