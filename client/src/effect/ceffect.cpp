#include "effect/ceffect.h"

#include <algorithm>
#include <vector>

#include "ixprobe.h"
#include "system.h"
#include "winmsgbox.h"

// Straight down has no half-way vector: half a turn about x then.
K3Quaternion TurnUpOnto(const K3Vector3& direction)
{
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &direction);
    D3DXVECTOR3 sum = up + d;
    if (D3DXVec3LengthSq(&sum) < 1e-12f)
    {
        if (D3DXVec3LengthSq(&d) > 0.0f)
            return K3Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
        sum = up;
    }
    D3DXVECTOR3 half;
    D3DXVec3Normalize(&half, &sum);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &up, &half);
    return K3Quaternion(axis.x, axis.y, axis.z, D3DXVec3Dot(&up, &half));
}

CEffect::CEffect(EffUserMgr* owner, Item* manager) : EffUserInterface(owner), m_pManager(manager) {}

CEffect::~CEffect()
{
    while (!GetUsers().empty())
        delete GetUsers().back();
}

void CEffect::SetTransformPart(int part, float x, float y, float z)
{
    switch (part)
    {
    case 0:
        m_Trans.vPos = K3Vector3(x, y, z);
        break;
    case 1:
        m_Trans.fOther[0] = x;
        m_Trans.fOther[1] = y;
        m_Trans.fOther[2] = z;
        break;
    case 2:
        m_Trans.vScale = K3Vector3(x, y, z);
        break;
    default:
        break;
    }
}

bool CEffect::Init(int key, const EffDefInfo* def, int effId, int ownerKey, int tableKey, const char* dbName,
                   const char* resourcePath, LM3D_SkinModel* target, const K3Vector3* pos,
                   const K3Vector3* dir, int stage, const HeldSoundMgr& listener, int trace, int environment,
                   float bindScale, float timeScale, int bladeOn)
{
    m_nKind = 0;
    m_nKey = key;
    m_fTimeScale = timeScale;
    m_fBindScale = bindScale;
    if (def)
        m_Def = *def;
    m_sDbName = dbName ? dbName : "";
    m_sResPath = resourcePath ? resourcePath : "";
    m_nTableKey = tableKey;
    m_nOwnerKey = ownerKey;
    m_nStage = stage;
    m_Listener = listener;
    m_nEnv = environment;
    m_nBladeOn = bladeOn;
    m_pTarget = target;
    if (pos)
    {
        const K3Vector3 at = *pos; // pos may be the stored position itself
        m_Trans.vPos = at;
        m_vPos = at;
    }
    if (dir)
    {
        const K3Vector3 towards = *dir;
        m_vDir = towards;
        m_Trans.qRot = TurnUpOnto(towards);
    }
    m_nEffId = effId;
    m_nDuration = m_Def.iDuration;
    m_nEndMode = m_Def.iEndMode;

    const std::vector<EffRelationInfo>* found =
        EffTools::FindEff_RelationVec(ownerKey, effId, m_sDbName.c_str());
    if (!found || found->empty())
        return false;
    // The cache entry is read again when the edit switch is on: the walk
    // then goes over a copy. Otherwise cached records stay where they are.
    std::vector<EffRelationInfo> copied;
    if (EffTools::m_iEdit == 1)
        copied = *found;
    const std::vector<EffRelationInfo>& relations = EffTools::m_iEdit == 1 ? copied : *found;
    if (trace)
        ixprobe::getInstance()->trace("特效xx 分特效开始产生  \n");
    // One reading of the clock starts the instance and its sub-effects.
    const unsigned now =
        m_nGivenStart != 0 ? m_nGivenStart : static_cast<unsigned>(System::currentTimeMillis());
    m_nGivenStart = 0;
    for (const EffRelationInfo& relation : relations)
    {
        if (!relation.iFound)
            continue;
        auto* sub = new SubEffect(this, m_pManager);
        sub->SetStartClock(now);
        if (!sub->CreateByRelation(ownerKey, relation, target, m_sResPath.c_str(), m_Trans, stage, m_Listener,
                                   environment, bindScale, timeScale, bladeOn))
            delete sub;
    }
    if (trace)
        ixprobe::getInstance()->trace("特效xx 分特效产生结束  \n");
    m_nStartTime = now;
    return true;
}

void CEffect::Update(int tick, unsigned now)
{
    UpdateUsers(tick, now);
    m_nElapsed = m_nStartTime == 0 ? 0 : static_cast<int>(now - m_nStartTime);
    if (m_nEndMode == 0)
    {
        if (m_nDuration > 0 && m_nDuration < m_nElapsed)
            delete this;
        return;
    }
    if (m_nEndMode != 2 || !(m_nDuration < m_nElapsed))
        return;
    while (!GetUsers().empty())
        delete GetUsers().back();
    const EffDefInfo def = m_Def;
    const K3Vector3 pos = m_vPos;
    const K3Vector3 dir = m_vDir;
    const std::string dbName = m_sDbName;
    const std::string resPath = m_sResPath;
    const HeldSoundMgr listener = m_Listener;
    if (!Init(m_nKey, &def, m_nEffId, m_nOwnerKey, m_nTableKey, dbName.c_str(), resPath.c_str(),
              m_pTarget.get(), &pos, &dir, m_nStage, listener, 1, m_nEnv, m_fBindScale, m_fTimeScale,
              m_nBladeOn))
        delete this;
}

void CEffect::OnEffEvent(int nameId, int)
{
    if (nameId == effevent::kStopCreateEff)
    {
        if (m_nEndMode != 0)
        {
            // Meant for effects that end by themselves; the box goes through
            // the message-box service and does not hold the frame.
            const std::string text = "特效不是可以自己删除的所以不能用这个函数  " + std::to_string(m_nEffId);
            MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
        }
    }
    else if (nameId != effevent::kSwordBlood && nameId != effevent::kPrepareChangeWeapon)
        return;
    // First to last; a sub-effect may leave (and be deleted) on the event.
    const std::vector<EffUserInterface*> users = GetUsers();
    for (EffUserInterface* user : users)
    {
        const std::vector<EffUserInterface*>& now = GetUsers();
        if (std::find(now.begin(), now.end(), user) != now.end())
            user->OnEffEvent(nameId, 0);
    }
}

void CEffect::SetAlpha(float alpha)
{
    SetUsersAlpha(alpha);
}
