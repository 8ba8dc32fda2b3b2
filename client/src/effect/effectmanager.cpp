/*
 * Turns hits, actions, ground and area changes and anger into visual effects on one bound body. A
 * request is packed into m_iLastEffId, the definition for that id is looked up, and a CEffect is
 * started from it; single and blood effects skip the id and start a SubEffect directly. Each
 * effect carries a kind and a key, by which the later delete and stop calls find it in the user
 * list. SETBODYID reads the role's rows and sets the weapon or monster type that goes into the
 * ids, so it belongs before the first request. OnUpdate refreshes the ground code as the body
 * moves and then drives the listed effects.
 */
#include "effect/effectmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "effect/ceffect.h"
#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/effectid.h"
#include "effect/efftools.h"
#include "effect/subeffect.h"
#include "gamelib/config/myconfig.h"
#include "gamestatic/dbtableptr.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "inireader.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "kscdebug.h"
#include "lm3drenderable.h"
#include "lm3dskinmodel.h"
#include "lumofile.h"
#include "scripttools/scripttools.h"
#include "system.h"
#include "util/runtables.h"
#include "winmsgbox.h"

int32_t EffectManager::sm_nUpdateEnvByPos = 1;
// -1 means not read yet; the first hit reported to CreateAttackedEff reads the flag, and it then
// holds until the run ends.
int32_t EffectManager::sm_nPeace = -1;

namespace
{
// The run's: its script sets the switch, the settings files beside the
// runtime give the peace flag and the blood colour. The next run starts
// from the defaults and reads the files again (the launcher may have
// patched them in between).
[[maybe_unused]] const bool runValuesReleased = ksc::releaseAtRunEnd(
    []
    {
        EffectManager::sm_nUpdateEnvByPos = 1;
        EffectManager::sm_nPeace = -1;
        EffectColor() = 0;
    });
} // namespace
EffectManager::ScreenPosFn EffectManager::sm_pScreenPos = &ScriptTools::ScreenPosOfWorldPos;

namespace
{
constexpr int kActionKeyFactor = 100;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

bool HitEffectsDisabled()
{
    return ksc::DebugSwitches().DisableHitEffect;
}

// Without a configuration the level is 0, which the create paths treat as effects switched off.
int EffectLevel()
{
    Myconfig* config = Myconfig::GetInstance();
    return config ? config->m_iEffectLv : 0;
}

// Types stay below the factor of 100, so the pairs cannot collide: action 3 of type 14 gives 314.
// The ground and the weapon are not part of the key, so an effect is found again even after either
// has changed.
int ActionKey(int action, int type)
{
    return type + action * kActionKeyFactor;
}

K3Vector3 Vec(const D3DXVECTOR3& v)
{
    return K3Vector3(v.x, v.y, v.z);
}

} // namespace

EffectManager::EffectManager() = default;

EffectManager::~EffectManager()
{
    // OnDelete normally ran; a manager destroyed without it still lets its
    // rows and users go.
    StopListening();
    DeleteUsers(-1, 0);
}

// A null out is allowed and just asks whether the interface is supported. Any id but this one
// gives 0 and clears out.
int EffectManager::QueryInterface2(uint64_t id, void** out)
{
    if (id == EffectManagerInterface::kId)
    {
        if (out)
            *out = static_cast<EffectManagerInterface*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

// ---- life ----

void EffectManager::OnCreat()
{
    Item::OnCreat();
    TBDATA::CDBTable areas(CGameStatic::kClientDb, "eff_environeff", true);
    const int count = areas.GetRowCount();
    // Column 0 is the area code and column 1 the action of its type 12 effect, as SetAreaCode uses
    // them. Where two rows have the same code the later one wins.
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = areas.GetRow(i);
        if (row && row->IsValid())
            m_areaEffects[row->GetInt(0)] = row->GetInt(1);
    }
    // Zero stands for a colour not read yet, so once a nonzero value is stored later managers
    // leave the file alone. The text is read as hexadecimal, and a missing entry gives ffffffff.
    if (EffectColor() == 0)
    {
        const char* folder = File::GetLumoDllPath();
        std::string path = folder ? folder : "";
        path += "\\..\\gameconfig.con";
        const IniReader ini(path.c_str());
        const std::string text = ini.GetString("gameconfig", "effcolor", "ffffffff");
        EffectColor() = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
    }
}

void EffectManager::OnCreated()
{
    Item::OnCreated();
}

bool EffectManager::OnDelete()
{
    // The rows hold this object as their listener, so it is taken off them before the item goes.
    // The users are deleted while the manager is still whole, since each leaves its list on the
    // way out.
    StopListening();
    m_attrRow = nullptr;
    DeleteUsers(-1, 0);
    EffectGroup::spPickColor = nullptr;
    return Item::OnDelete();
}

void EffectManager::OnUpdate(unsigned long tick)
{
    // The ground texture may appear later than the manager, or be replaced, so the search is
    // repeated each frame until a live one is held.
    if (!m_TexInfo.GetItem() || !m_TexInfo)
    {
        Item* group = getGroup();
        Item* texture = group ? group->find("TextrueInfo", 0) : nullptr;
        m_TexInfo = HeldFace<TextureInfoInterface>::Query(texture);
    }
    if (PosmgrInterface* posmgr = m_Posmgr.get())
    {
        K3Vector3 pos;
        posmgr->GetPos(&pos.x, &pos.y, &pos.z);
        // The comparison is with the position of the last refresh, not of the last frame, so slow
        // movement adds up: steps of 0.04 along one axis trigger on the third, at 0.12.
        if (std::fabs(pos.x - m_vLastPos.x) > 0.1f || std::fabs(pos.y - m_vLastPos.y) > 0.1f ||
            std::fabs(pos.z - m_vLastPos.z) > 0.1f)
        {
            m_vLastPos = pos;
            RefreshEnvironment(pos);
        }
    }
    // Runs after the ground refresh, so users updated in this frame follow the newest ground code.
    UpdateUsers(int(tick), unsigned(System::currentTimeMillis()));
    Item::OnUpdate(tick);
}

// ---- own operations ----

bool EffectManager::SetFsm(Item* item)
{
    // A null item is refused and the state machine set before stays in use.
    if (!item)
        return false;
    m_Fsm = HeldFace<FsmInterface>::Query(item);
    return true;
}

bool EffectManager::SetWeapon(int weaponClass)
{
    // The type 14 effect with action 3 belongs to the previous weapon and goes even when the new
    // class is then refused.
    DelEff(3, effid::kBoss);
    // The unsigned comparison turns away negative classes along with those above 11.
    if (unsigned(weaponClass) >= unsigned(effid::kWeaponClasses))
        return false;
    m_iWeapon = weaponClass;
    if (weaponClass == 2 || weaponClass == 3)
        SetTDAnger(2);
    return true;
}

bool EffectManager::SetMen(int monster)
{
    // Resets the scale divisor as well, so SetMonsterType must come after this call or its scale
    // is lost.
    m_bMonster = monster != 0;
    m_fScaleDivisor = 1.0f;
    return true;
}

bool EffectManager::SetMonsterType(int type)
{
    m_iMonsterType = type;
    m_fScaleDivisor = EffTools::GetMonsterScale(type);
    return true;
}

void EffectManager::SetSndMgr(Item* item)
{
    m_SndMgr = HeldFace<SoundManagerInterface>::Query(item);
}

bool EffectManager::SetWeaponByString(const char* name)
{
    // An unknown name becomes class 0, which SetWeapon accepts as a valid class.
    return SetWeapon(effid::WeaponOfName(name));
}

void EffectManager::SetEnvironmentByString(const char* name)
{
    // Sets the code directly: unlike SetEnvironment it does not pass the change on to the sound
    // manager.
    m_iEnvironment = effid::EnvironmentOfName(name);
}

// ---- EffectManagerInterface ----

bool EffectManager::SetEnvironment(int code)
{
    // The sound manager is told before the range check, so it also receives codes that the effects
    // refuse.
    if (SoundManagerInterface* sound = m_SndMgr.get())
        sound->SetEnvironment(unsigned(code));
    if (unsigned(code) >= unsigned(effid::kEnvironments))
        return false;
    m_iEnvironment = code;
    return true;
}

bool EffectManager::SetPosmgr(Item* posmgr)
{
    if (!posmgr)
        return false;
    m_Posmgr = HeldFace<PosmgrInterface>::Query(posmgr);
    return true;
}

bool EffectManager::SetBindObj(LM3D_RenderAble* object)
{
    if (!object)
        return false;
    // The object is kept together with its Item side, because the item is what tells GetBindObj
    // whether the body has been destroyed. An object that is not an Item is accepted here, but
    // GetBindObj then gives null.
    m_pBindObj = object;
    m_pBindItem = dynamic_cast<Item*>(object);
    return true;
}

LM3D_RenderAble* EffectManager::GetBindObj() const
{
    if (!m_pBindItem || m_pBindItem->isDestroyed())
        return nullptr;
    return m_pBindObj;
}

LM3D_SkinModel* EffectManager::Target() const
{
    // Null when nothing is bound, when the body is destroyed, or when the bound object is not a
    // skinned model.
    return dynamic_cast<LM3D_SkinModel*>(GetBindObj());
}

float EffectManager::TimeScale() const
{
    FsmInterface* fsm = m_Fsm.get();
    return fsm ? fsm->GetActBlend() : 1.0f;
}

const char* EffectManager::CreateEff(int action, int type, int filter, const D3DXVECTOR3* pos,
                                     const D3DXVECTOR3* target, float scaleX, float scaleY, float scaleZ)
{
    if (HitEffectsDisabled())
        return "";
    // Must come before CreateEffMain, which takes the id from m_iLastEffId and not as an argument.
    MakeEffId(action, type, filter, m_iEnvironment);
    CreateEffMain(action, type, filter, pos, target, scaleX, scaleY, scaleZ);
    return "";
}

void EffectManager::CreateEffById(int effectId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target)
{
    if (HitEffectsDisabled())
        return;
    m_iLastEffId = effectId;
    int type = 0, environment = 0, action = 0, weapon = 0;
    // Only type and action are used from the split. If the id has no definition, the search over
    // other grounds builds its ids from the manager's own weapon and monster type.
    SplitEffId(effectId, type, environment, action, weapon);
    CreateEffMain(action, type, 0, pos, target, 1.0f, 1.0f, 1.0f);
}

std::string EffectManager::EffDb(int type, int& tableKey) const
{
    // Monster types 0-999 have their definitions in a database of their own, and the type is also
    // the table key. A type outside that range, negative ones included, falls back to the client
    // database with key 0.
    if ((type == effid::kMonsterAct || type == effid::kMonsterActNoEnv) && unsigned(m_iMonsterType) < 1000u)
    {
        tableKey = m_iMonsterType;
        return EffTools::EffDbName(m_iMonsterType);
    }
    tableKey = 0;
    return CGameStatic::kClientDb;
}

void EffectManager::CreateEffMain(int action, int type, int filter, const D3DXVECTOR3* pos,
                                  const D3DXVECTOR3* target, float scaleX, float scaleY, float scaleZ)
{
    if (HitEffectsDisabled())
        return;
    ++ksc::DebugSwitches().CreateEffNum;
    const int level = EffectLevel();
    if (level <= 0)
    {
        probe()->traceLevel(kEffectTraceLevel, "特效 m_iEffectLv %d <0不产生\n", level);
        return;
    }
    // Types 14 and 11 are still made while m_bCreate is off.
    if (!m_bCreate && type != effid::kBoss && type != effid::kMonsterActNoEnv)
    {
        probe()->traceLevel(kEffectTraceLevel, "特效 m_bCreate 为false \n");
        return;
    }
    // Weapon class 4 with a type 2 action notifies the effects already listed, before the new one
    // is made and even if no definition is found for it.
    if (type == effid::kWeaponActNoEnv && m_iWeapon == 4)
        EventToUsers(-1, 0, effevent::kSwordBlood);

    int tableKey = 0;
    const std::string db = EffDb(type, tableKey);
    if (EffTrace::On())
        probe()->traceLevel(kEffectTraceLevel,
                            "特效 EffectManager iType %d iAct %d iFilerType %d finalnum %d strMdb %s \n",
                            type, action, filter, m_iLastEffId, db.c_str());
    const int ownerKey = OwnerKey();
    EffDefInfo* def = EffTools::FindEffDef(ownerKey, m_iLastEffId, db.c_str(), tableKey);
    // Grounds 0 and 7 get no substitute; for the others the remaining codes are tried from 0
    // upwards and the first one with a definition is taken.
    if ((!def || !def->iFound) && m_iEnvironment != 0 && m_iEnvironment != 7)
    {
        // Another ground's effect stands in for a ground without its own.
        for (int j = 0; j < effid::kEnvironments; ++j)
        {
            if (j == m_iEnvironment)
                continue;
            const int before = m_iLastEffId;
            MakeEffId(action, type, filter, j);
            // An unchanged id means that the type or the filter leaves the ground out, so no other
            // ground can help. With action 5 and weapon 2 on ground 3, type 1 goes from 526945 to
            // 526849 at ground 0 and the search goes on; type 2 gives the same id again and ends
            // here.
            if (m_iLastEffId == before)
                return;
            def = EffTools::FindEffDef(ownerKey, m_iLastEffId, db.c_str(), tableKey);
            if (def && def->iFound)
            {
                probe()->traceLevel(kEffectTraceLevel, "特效 EffectManager 找到其他环境的 finalid %d\n",
                                    m_iLastEffId);
                break;
            }
        }
    }
    if (!def || !def->iFound)
        return;
    // Only types 1 and 10, the actions that depend on the ground, follow the speed of the state
    // machine; the rest run at 1.
    const float timeScale = (type == effid::kWeaponAct || type == effid::kMonsterAct) ? TimeScale() : 1.0f;
    StartEffect(ActionKey(action, type), def, ownerKey, tableKey, db, pos, target, scaleX, scaleY, scaleZ,
                timeScale);
}

void EffectManager::StartEffect(int key, const EffDefInfo* def, int ownerKey, int tableKey,
                                const std::string& db, const D3DXVECTOR3* pos, const D3DXVECTOR3* target,
                                float scaleX, float scaleY, float scaleZ, float timeScale)
{
    auto* effect = new CEffect(this, this);
    // Zero outside a hit; during CreateAttackedEff it is the one clock reading shared by the
    // effects of that hit.
    effect->SetStartClock(m_nHitClock);
    // Kind 0 marks effects keyed by action and type, which DelEff and StopCreateEff look for; kind
    // 1 marks SubEffects keyed by their main id.
    effect->m_nKind = 0;
    effect->m_nKey = key;
    effect->SetTransformPart(2, scaleX, scaleY, scaleZ);
    K3Vector3 p, t;
    if (pos)
        p = Vec(*pos);
    if (target)
        t = Vec(*target);
    // A missing position or target is passed on as null, so that Init can tell it from the world's
    // origin. An effect that fails to start is deleted at once; one that starts is reached
    // afterwards through the user list.
    if (!effect->Init(key, def, m_iLastEffId, ownerKey, tableKey, db.c_str(), m_sResPath.c_str(), Target(),
                      pos ? &p : nullptr, target ? &t : nullptr, m_iStage, m_SndMgr, m_bPrint, m_iEnvironment,
                      GetBindScale(), timeScale, m_nBladeOn))
        delete effect;
}

// Settles ownership after a create call: a SubEffect that failed is deleted here, so callers must
// not touch their pointer afterwards without looking at the result.
SubEffect* EffectManager::KeepSubEffect(SubEffect* made, bool ok)
{
    if (ok)
        return made;
    delete made;
    return nullptr;
}

void EffectManager::CreateFlyEndEff(int effectId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target)
{
    if (HitEffectsDisabled())
        return;
    if (!pos || !target)
    {
        probe()->traceLevel(kEffectTraceLevel, "特效 CreateFlyEndEff iId pPos or pPoint is NULL \n",
                            effectId);
        return;
    }
    // The projectile's end takes the ground at the point of impact, not the one under the body.
    // The code stays in m_iEnvironment afterwards, including the 6 that replaces 0 below.
    RefreshEnvironment(Vec(*pos));
    if (m_iEnvironment == 0)
        m_iEnvironment = 6;
    probe()->traceLevel(kEffectTraceLevel, "特效 CreateFlyEndEff 产生飞镖特效 iId %d , Environment %d \n",
                        effectId, m_iEnvironment);
    // The id given is used as the action of type 6, so it has to lie in 0-511; Make answers
    // anything else with -1.
    CreateEff(effectId, effid::kProjectile, 0, pos, target, 1.0f, 1.0f, 1.0f);
}

void EffectManager::CreateSingleEff(int mainId, int transId, int bindId, int envFlag)
{
    if (HitEffectsDisabled())
        return;
    const int level = EffectLevel();
    if (level <= 0)
    {
        probe()->traceLevel(kEffectTraceLevel, "特效 CreateSingleEff not create m_iEffectLv %d\n", level);
        return;
    }
    if (!m_bCreate)
    {
        probe()->traceLevel(kEffectTraceLevel, "特效 CreateSingleEff m_bCreate 为false \n");
        return;
    }
    probe()->traceLevel(kEffectTraceLevel,
                        "特效 CreateSingleEff iMain %d , iTransform %d , iBind %d benviron %d \n", mainId,
                        transId, bindId, envFlag);
    auto* sub = new SubEffect(this, this);
    sub->m_nKind = 1;
    // Kind 1 with the main id as key is what DelSubEff searches for.
    sub->m_nKey = mainId;
    EffTransInfo transform;
    KeepSubEffect(sub, sub->CreateById(OwnerKey(), mainId, transId, bindId, Target(), m_sResPath.c_str(),
                                       transform, m_iStage, m_SndMgr, envFlag, m_iEnvironment, GetBindScale(),
                                       TimeScale(), m_nBladeOn));
}

bool EffectManager::PlayAttributeEff(int kind, int roleId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target)
{
    if (kind != 3)
        return false;
    // The last attacker's row stays bound: a fight's hits come from few
    // attackers, and a bound row reads the server's changes as they land.
    bool valid = roleId == m_iAttrRole && m_attrRow && m_attrRow->IsValid();
    if (!valid)
    {
        const int32_t key = roleId;
        m_attrRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "rolescp", 0, &key, 0));
        m_iAttrRole = roleId;
        valid = m_attrRow->IsValid();
    }
    if (!valid)
        return false;
    // Column 12 gives the attribute, and values below 1 mean no effect. Bodies that are not
    // monsters use a second set 100 higher: attribute 3 becomes action 103, whose type 5 id is 5 +
    // 103*512 = 52741.
    int attribute = m_attrRow->GetInt(12);
    if (attribute < 1)
        return false;
    if (!m_bMonster)
        attribute += 100;
    CreateEff(attribute, effid::kAttribute, 0, pos, target, 1.0f, 1.0f, 1.0f);
    return true;
}

// ---- deleting and events ----

void EffectManager::DeleteUsers(int kind, int key)
{
    // A deleted user leaves the list: walk a copy (on the stack for the few
    // effects a body usually has).
    const std::vector<EffUserInterface*>& listed = GetUsers();
    EffUserInterface* few[16];
    std::vector<EffUserInterface*> many;
    EffUserInterface** users = few;
    const size_t count = listed.size();
    if (count > std::size(few))
    {
        many = listed;
        users = many.data();
    }
    else
        std::copy(listed.begin(), listed.end(), few);
    // A negative kind matches every user and the key is then ignored. The copied pointers are not
    // checked again against the list, so the destructor of one user must not delete another.
    for (size_t i = 0; i < count; ++i)
        if (kind < 0 || (users[i]->m_nKind == kind && users[i]->m_nKey == key))
            delete users[i];
}

void EffectManager::EventToUsers(int kind, int key, int nameId)
{
    // Walks a copy because a handler may add or delete users. Users added during the event do not
    // receive it.
    const std::vector<EffUserInterface*> users = GetUsers();
    for (EffUserInterface* user : users)
    {
        // An earlier user's event may have deleted this one.
        bool listed = false;
        for (EffUserInterface* still : GetUsers())
            listed = listed || still == user;
        if (listed && (kind < 0 || (user->m_nKind == kind && user->m_nKey == key)))
            user->OnEffEvent(nameId, 0);
    }
}

bool EffectManager::DelEff(int action, int type)
{
    if (m_bPrint)
        probe()->traceLevel(kEffectTraceLevel, "特效 EffectManager::DelEff iact %d itype %d\n", action, type);
    // Removes all effects of that action and type, whatever ground or weapon they were made for,
    // and the result is true even when none matched.
    DeleteUsers(0, ActionKey(action, type));
    return true;
}

void EffectManager::DelSubEff(int mainId)
{
    if (m_bPrint)
        probe()->traceLevel(kEffectTraceLevel, "特效 EffectManager::DelSubEff iMain %d\n", mainId);
    // Blood effects of hits carry key 0, so a main id of 0 removes those too.
    DeleteUsers(1, mainId);
}

void EffectManager::StopCreateEff(int action, int type)
{
    if (m_bPrint)
        probe()->traceLevel(kEffectTraceLevel, "特效 EffectManager::StopCreateEff iact %d itype %d\n", action,
                            type);
    // The matching effects are only told to stop and are not deleted here.
    EventToUsers(0, ActionKey(action, type), effevent::kStopCreateEff);
}

void EffectManager::PrepareChangeWeapon()
{
    EventToUsers(-1, 0, effevent::kPrepareChangeWeapon);
}

void EffectManager::SetAlpha(float alpha)
{
    SetUsersAlpha(alpha);
}

// ---- ground, area and self ----

void EffectManager::RefreshEnvironment(const K3Vector3& pos)
{
    TextureInfoInterface* info = m_TexInfo.get();
    if (!info || !sm_nUpdateEnvByPos)
        return;
    // A position without a record keeps the previous ground code.
    if (TextureInfo* record = info->GetTextureInfo(pos))
        SetEnvironment(int(record->info0));
}

void EffectManager::ResolveSelf()
{
    // The answer is found once and kept: 0 is undecided, 1 the player's own character, 2 any
    // other. The parent and its selfcharacter child must therefore be in place before the first
    // SETBODYID or SetAreaCode.
    if (m_iSelfState != 0)
        return;
    Item* parent = getParent();
    const bool self = parent && parent->find("selfcharacter", 0);
    m_iSelfState = self ? 1 : 2;
    setVar("isself", VREF(new script::LongObject(self ? 1 : 0)).get());
}

void EffectManager::SetAreaCode(int code)
{
    ResolveSelf();
    if (m_iSelfState != 1)
        return;
    auto found = m_areaEffects.find(code);
    if (found != m_areaEffects.end())
    {
        const int n = found->second;
        // m_iCurAreaEff is -1 while no area effect runs. If two areas share effect 4, walking from
        // one into the other leaves it running; a different number replaces it, and an area
        // without an entry ends it.
        if (m_iCurAreaEff == -1)
            CreateEff(n, effid::kEnvironment, 0, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
        else if (n != m_iCurAreaEff)
        {
            DelEff(m_iCurAreaEff, effid::kEnvironment);
            CreateEff(n, effid::kEnvironment, 0, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
        }
        m_iCurAreaEff = n;
    }
    else if (m_iCurAreaEff != -1)
    {
        DelEff(m_iCurAreaEff, effid::kEnvironment);
        m_iCurAreaEff = -1;
    }
}

// ---- boss and long-sword effects ----

void EffectManager::SetTDAnger(int stage)
{
    if (stage < 1 || stage > 3)
        return;
    m_iStage = stage;
    // Deleting first keeps repeated calls from stacking the effect. Of the three stages only 3
    // with weapon class 2 makes it again; otherwise the stage is just remembered and handed to
    // effects started later.
    DelEff(3, effid::kBoss);
    if (stage == 3 && m_iWeapon == 2)
        CreateEff(3, effid::kBoss, 0, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
}

void EffectManager::SetMonsterAnger(int flag)
{
    // Zero ends both eye effects whatever the eye switches say; any other value starts those of
    // the eyes switched on.
    if (flag == 0)
    {
        DelEff(1, effid::kBoss);
        DelEff(2, effid::kBoss);
        return;
    }
    if (m_iEye[0])
        CreateEff(1, effid::kBoss, 0, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
    if (m_iEye[1])
        CreateEff(2, effid::kBoss, 0, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
}

void EffectManager::SetMonsterEye(int eye, int on)
{
    // Any nonzero eye means the second one. Switching an eye on only records it, and its effect
    // waits for the next SetMonsterAnger; switching it off ends the effect at once.
    const int which = eye != 0 ? 2 : 1;
    m_iEye[which - 1] = on;
    if (on == 0)
        DelEff(which, effid::kBoss);
}

void EffectManager::AngerWatch()
{
    if (m_iWeapon != 3)
        return;
    probe()->traceLevel(kEffectTraceLevel, "特效 settdanger changeanger %d \n", m_iAnger);
    // With a maximum of 100, anger 99 gives stage 2 and anger 100 gives stage 3. As this runs for
    // weapon class 3 only, SetTDAnger makes no effect here and just records the stage.
    SetTDAnger(m_iAnger >= m_iAngerMax ? 3 : 2);
}

// ---- binding to a body ----

void EffectManager::StopListening()
{
    // The flag is set only after both rows have taken the listener, so removals match additions
    // and a second call does nothing.
    if (m_bListening)
    {
        if (m_rolescp)
            m_rolescp->DelEvent(this);
        if (m_rolessvp)
            m_rolessvp->DelEvent(this);
    }
    m_bListening = false;
}

bool EffectManager::SETBODYID(int roleId)
{
    m_iBodyId = roleId;
    ResolveSelf();
    // Must run while the old rows are still held; once they are replaced the listener could no
    // longer be taken off them.
    StopListening();
    const int32_t key = roleId;
    auto role = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "rolescp", 0, &key, 0));
    if (!role->IsValid())
    {
        probe()->traceLevel(kEffectTraceLevel,
                            "EffectManager初始化,失败,库K_G_SERVER,表ROLEDT中没有[%d]记录 \n", roleId);
        m_rolescp = nullptr;
        m_rolessvp = nullptr;
        return false;
    }
    m_rolescp = role;
    const int d = role->GetInt(5);
    if (IsMonsterRoleDef(d))
    {
        // SetMen comes first because it resets the scale divisor that SetMonsterType then fills
        // in. Monsters return here without listening to any row.
        SetMen(1);
        SetMonsterType(MonsterTypeOfRoleDef(d));
        return true;
    }
    SetMen(0);
    const int roleClass = CGameStatic::ClassIndex(d);
    if (roleClass < 0)
    {
        const std::string text = "k_g_server rolescp roledefid 不对，值为" + std::to_string(roleClass);
        MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
        return false;
    }
    // The weapon has to be known before the field calls below, because AngerWatch ignores every
    // class but 3.
    SetWeapon(WeaponIndexOfRoleClass(roleClass));
    m_rolessvp = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "rolessvp", 0, &key, 0));
    if (m_rolessvp->IsValid())
    {
        m_rolescp->AddEvent(this, __FILE__, __LINE__);
        m_rolessvp->AddEvent(this, __FILE__, __LINE__);
        m_bListening = true;
        // Loads the current values by hand instead of waiting for a change. The first call still
        // compares with the previous maximum; the second brings in the new one and settles the
        // stage.
        OnFieldDataChang(m_rolescp.get(), 7);
        OnFieldDataChang(m_rolessvp.get(), 11);
    }
    return true;
}

void EffectManager::OnFieldDataChang(TBDATA::CDBRow* row, int field)
{
    if (!row)
        return;
    // One listener serves both rows, so the row decides the meaning: field 7 of rolescp is the
    // anger, field 11 of rolessvp its maximum. Other fields return before the stage is worked out.
    if (m_rolescp && row->IsSameRow(m_rolescp.get()))
    {
        if (field != 7)
            return;
        m_iAnger = row->GetInt(7);
    }
    else if (m_rolessvp && row->IsSameRow(m_rolessvp.get()))
    {
        if (field != 11)
            return;
        m_iAngerMax = row->GetInt(11);
    }
    else
        return;
    AngerWatch();
}

// ---- effect ids ----

void EffectManager::MakeEffId(int action, int type, int filter, int environment)
{
    // Both the weapon and the monster type are passed, and Make picks by effect type which of them
    // goes into the id.
    m_iLastEffId = effid::Make(action, type, filter, environment, m_iWeapon, m_iMonsterType);
}

void EffectManager::SplitEffId(int id, int& type, int& environment, int& action, int& weapon)
{
    const effid::Parts p = effid::Split(uint32_t(id));
    type = p.type;
    environment = p.environment;
    action = p.action;
    weapon = p.weapon;
}

void EffectManager::ExplainEffId(int id, std::string& out)
{
    // Explain appends, so the text of an earlier call has to go first.
    out.clear();
    effid::Explain(id, out);
}

int EffectManager::ComposeEffId(const char* weapon, const char* environment, int action, int type,
                                const char* monster, int monsterType)
{
    // Composing an id overwrites the manager's own weapon, ground and monster settings, which
    // later requests then use. Names that are not known give 0, and an action or type out of range
    // gives -1.
    m_iWeapon = effid::WeaponOfName(weapon);
    m_iEnvironment = effid::EnvironmentOfName(environment);
    m_bMonster = monster && std::string(monster) == "兽";
    m_iMonsterType = monsterType;
    MakeEffId(action, type, 0, m_iEnvironment);
    return m_iLastEffId;
}

// ---- hits ----

void EffectManager::CreateAttackedEff(int attackerRoleId, uint8_t projectile, uint8_t weakPoint,
                                      uint8_t defended, const D3DXVECTOR3* pos, const D3DXVECTOR3* target,
                                      uint8_t bounce, int action)
{
    if (sm_pScreenPos)
        sm_pScreenPos(attackerRoleId, pos, m_iBodyId);
    if (sm_nPeace < 0)
        sm_nPeace = ReadPeaceFlag();
    // The trace service is asked once for every report of the hit.
    const EffTrace::Scope traced;
    if (EffTrace::On())
        probe()->traceLevel(
            kEffectTraceLevel,
            "特效::CreateAttackedEff iAttackRId %d, feibiao %d , weak %d , defendok %d iPeace %d attackedid "
            "%d bTandao %d iAct %d\n",
            attackerRoleId, projectile, weakPoint, defended, sm_nPeace, m_iBodyId, bounce, action);
    // A peace flag of 1, a projectile, a bounce or monster type 724 ends the hit here, before the
    // clock is read or an effect made.
    if (sm_nPeace == 1 || projectile || bounce || m_iMonsterType == 724)
        return;
    // The effects of one hit start at one reading of the clock.
    struct HitClock
    {
        explicit HitClock(unsigned& at) : kept(at)
        {
            at = static_cast<unsigned>(System::currentTimeMillis());
        }
        // The destructor puts the clock back to 0 on each way out of the function, so effects made
        // outside a hit do not inherit an old start time.
        ~HitClock() { kept = 0; }
        unsigned& kept;
    } hitClock(m_nHitClock);
    const int d = EffTools::GetRDefId(attackerRoleId);
    const bool monsterAttacker = IsMonsterRoleDef(d);

    if (!monsterAttacker)
    {
        // The key joins role class and action: definition 53 with action 12 gives 3*10000 + 12 =
        // 30012. A blood entry replaces the whole standard reaction, so the attribute, hit-part
        // and blunt effects below are not made.
        if (EffBloodInfo* blood = EffTools::FindEffBlood((d % 50) * 10000 + action))
        {
            SubEffMainInfo main;
            main.iFound = 1;
            main.sFile = blood->sFile;
            main.sKind = "compose";
            main.iLife = blood->iLife;
            EffTransInfo transform;
            if (pos)
                transform.vPos = Vec(*pos);
            // Without a target the rotation keeps its default; with one it is turned so that up
            // points along the target vector.
            if (target)
                transform.qRot = TurnUpOnto(Vec(*target));
            auto* sub = new SubEffect(this, this);
            sub->m_nKind = 1;
            sub->m_nKey = 0;
            sub->SetStartClock(m_nHitClock);
            KeepSubEffect(sub, sub->CreateByData(OwnerKey(), &main, -1, -1, Target(), m_sResPath.c_str(),
                                                 transform, m_iStage, m_SndMgr, 0, m_iEnvironment,
                                                 GetBindScale(), TimeScale(), m_nBladeOn));
            return;
        }
    }

    int code = effid::kDefended;
    // A defended hit shows the defended code alone, without the attacker's attribute effect. The
    // weak point matters only when a player hits a monster, which gives code 4 and, as type 3, the
    // id 3 + 4*512 = 2051.
    if (!defended)
    {
        PlayAttributeEff(3, attackerRoleId, pos, target);
        if (monsterAttacker)
            code = EffTools::IsMonsterSmall(MonsterTypeOfRoleDef(d)) ? effid::kHitBySmallMonster
                                                                     : effid::kHitByMonster;
        else if (!m_bMonster)
            code = effid::kPlayerHitsPlayer;
        else
            code = weakPoint ? effid::kPlayerHitsWeakPoint : effid::kPlayerHitsMonster;
    }
    CreateEff(code, effid::kHitPart, 0, pos, target, 1.0f, 1.0f, 1.0f);

    // Definitions below 100 are reduced to their class by the remainder of 50, so 7 and 57 read
    // the same row. A valid row adds a second hit-part effect on top of the one above, even for a
    // defended hit.
    if (d < 100)
    {
        xref<TBDATA::CDBRow> blunt;
        const int32_t roleClass = d % 50;
        CDBTablePtr::eff_weapon_dunqi.GetRowPtr(blunt, 0, 0, &roleClass, CGameStatic::kClientDb);
        if (blunt && blunt->IsValid())
            CreateEff(m_bMonster ? effid::kBluntOnMonster : effid::kBluntOnPlayer, effid::kHitPart, 0, pos,
                      target, 1.0f, 1.0f, 1.0f);
    }
}
