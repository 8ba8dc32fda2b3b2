#include "effect/ceffect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effect/effpool.h"
#include "ixprobe.h"
#include "system.h"
#include "winmsgbox.h"

namespace
{
// Straight down has no half-way vector: half a turn about x then.
K3Quaternion ShortestTurnOfUp(const K3Vector3& direction)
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
} // namespace

K3Quaternion TurnUpOnto(const K3Vector3& direction)
{
    // The effects of one hit turn onto the same direction: the last turn is
    // kept for the same bits (main thread only, as every effect).
    static float lastDir[3] = {0.0f, 1.0f, 0.0f};
    static K3Quaternion lastTurn(0.0f, 0.0f, 0.0f, 1.0f);
    const float dir[3] = {direction.x, direction.y, direction.z};
    if (std::memcmp(dir, lastDir, sizeof dir) == 0)
        return lastTurn;
    lastTurn = ShortestTurnOfUp(direction);
    std::memcpy(lastDir, dir, sizeof dir);
    return lastTurn;
}

CEffect::CEffect(EffUserMgr* owner, Item* manager)
    : EffUserInterface(owner), EffUserMgr(SpareRoom()),
      m_pFadeRows(owner ? owner->UserRows() : new SubEffRows()), m_pManager(manager)
{
    m_pFadeRows->Hold();
}

void* CEffect::operator new(size_t size)
{
    return EffPool<sizeof(CEffect)>::Take(size);
}

void CEffect::operator delete(void* p, size_t size)
{
    EffPool<sizeof(CEffect)>::Give(p, size);
}

CEffect::~CEffect()
{
    DeleteSubEffects();
    GiveSpareRoom();
    m_pFadeRows->Release();
}

void CEffect::AddUser(EffUserInterface* user)
{
    const size_t before = GetUsers().size();
    EffUserMgr::AddUser(user);
    if (GetUsers().size() == before)
        return;
    m_rowList.push_back(SubEffRowList::kNone);
    WakeSlots();
}

void CEffect::DeleteSubEffects()
{
    if (GetUsers().empty())
        return;
    // What RemoveUser does for each, without each finding itself in the
    // list first.
    do
    {
        const size_t last = GetUsers().size() - 1;
        uint32_t row = SubEffRowList::kNone;
        if (last < m_rowList.size())
        {
            row = m_rowList[last];
            if (last + 1 == m_rowList.size())
                m_rowList.pop_back();
            else
                m_rowList.erase(last);
        }
        EffUserInterface* user = DetachLast();
        if (row != SubEffRowList::kNone)
        {
            m_pFadeRows->Give(row);
            if (SubEffect* sub = user->AsSubEffect())
                sub->LeaveSlot();
        }
        delete user;
    } while (!GetUsers().empty());
    WakeFades();
}

SubEffSlot* CEffect::SlotOf(const EffUserInterface* user)
{
    const std::vector<EffUserInterface*>& users = GetUsers();
    for (size_t i = 0; i < users.size() && i < m_rowList.size(); ++i)
        if (users[i] == user)
            return m_rowList[i] == SubEffRowList::kNone ? nullptr : &(*m_pFadeRows)[m_rowList[i]];
    return nullptr;
}

void CEffect::RemoveUser(EffUserInterface* user)
{
    const std::vector<EffUserInterface*>& users = GetUsers();
    const auto it = std::find(users.begin(), users.end(), user);
    if (it == users.end())
        return;
    const size_t index = size_t(it - users.begin());
    const uint32_t row = m_rowList[index];
    const bool joined = row != SubEffRowList::kNone;
    RemoveUserAt(index);
    m_rowList.erase(index);
    if (joined)
        m_pFadeRows->Give(row);
    // One row fewer keeps every other window.
    WakeFades();
    // A user being destroyed is no sub-effect any more here.
    if (SubEffect* sub = joined ? user->AsSubEffect() : nullptr)
        sub->LeaveSlot();
}

// ---- the instance ----

void CEffect::UpdateUsers(int tick, unsigned now)
{
    WalkSlots(tick, now, m_pFadeRows->DoneAt(now));
}

// In Update's own body: an instance's frame is mostly this walk.
inline void CEffect::WalkSlots(int tick, unsigned now, bool done)
{
    // The walk of every owner (last to first, see effuser.h). A steady row
    // in its stage and life had its frame in the owner's loop (done), or
    // has it here, with nothing for its sub-effect to do: only the frames
    // handed to a user register the walk's position. When every row was
    // steady, Update passes the walk until the first of them ends its
    // stage or life.
    uint32_t quiet = m_rowList.size() ? UINT32_MAX : 0;
    size_t i = m_rowList.size();
    while (i > 0)
    {
        --i;
        const uint32_t row = m_rowList[i];
        if (row != SubEffRowList::kNone)
        {
            SubEffSlot& slot = (*m_pFadeRows)[row];
            if (slot.bSteady)
            {
                if (!done || slot.bDirty)
                    SubEffRows::Frame(slot, now);
                const uint32_t left = SubEffRows::FramesLeft(slot, now);
                if (left != 0)
                {
                    quiet = std::min(quiet, left);
                    continue;
                }
            }
        }
        // The stage or the life is over, or the frame is another: the
        // sub-effect's own, which may remove users (itself among them).
        quiet = 0;
        // A user takes its row at its first frame (a sub-effect made and
        // deleted before it, as in a hit, never does).
        if (row == SubEffRowList::kNone)
        {
            const uint32_t taken = m_pFadeRows->Take();
            m_rowList.set(i, taken);
            (*m_pFadeRows)[taken].bJoined = 1;
            if (SubEffect* sub = GetUsers()[i]->AsSubEffect())
                sub->JoinSlot(this);
        }
        WalkPos pos{i, nullptr};
        PushWalk(pos);
        GetUsers()[i]->Update(tick, now);
        PopWalk(pos);
        i = std::min(pos.at, m_rowList.size());
    }
    m_nQuietFrom = now;
    m_nQuietSpan = quiet;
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
    if (!dbName)
        dbName = "";
    if (!resourcePath)
        resourcePath = "";
    // Only an instance that restarts (end mode 2) makes its sub-effects
    // again later, from copies of what it was made with; the others keep
    // none.
    if (m_Def.iEndMode == 2)
    {
        if (!m_pKit)
            m_pKit = std::make_unique<RestartKit>();
        m_pKit->dbName = dbName;
        m_pKit->resPath = resourcePath;
        m_pKit->listener = listener;
        m_pKit->target = target;
    }
    else
        m_pKit.reset();
    m_nTableKey = tableKey;
    m_nOwnerKey = ownerKey;
    m_nStage = stage;
    m_nEnv = environment;
    m_nBladeOn = bladeOn;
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
        EffTools::FindEff_RelationVec(ownerKey, effId, dbName);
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
        if (!sub->CreateByRelation(ownerKey, relation, target, resourcePath, m_Trans, stage, listener,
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
    // Frames in which none of the sub-effects has anything to do but the
    // fades the owner's loop did pass them.
    const bool done = m_pFadeRows->DoneAt(now);
    if (!done || uint32_t(now - m_nQuietFrom) >= m_nQuietSpan)
        WalkSlots(tick, now, done);
    m_nSeenRun = m_pFadeRows->Runs();
    m_nElapsed = m_nStartTime == 0 ? 0 : static_cast<int>(now - m_nStartTime);
    const bool ends = m_nEndMode == 2 || (m_nEndMode == 0 && m_nDuration > 0);
    if (ends && m_nDuration < m_nElapsed)
    {
        if (m_nEndMode == 0)
            delete this;
        else if (Restart())
            m_nQuietFor = 0;
        return;
    }
    // The owner may pass the frames in which the sub-effects only fade in
    // its loop and the end is not due; an instance whose rows no loop runs
    // is visited every frame.
    uint32_t quiet = 0;
    if (done)
    {
        quiet = m_nQuietSpan - uint32_t(now - m_nQuietFrom);
        if (ends && m_nStartTime != 0)
            quiet = uint32_t(std::min<int64_t>(quiet, int64_t(m_nDuration) + 1 - m_nElapsed));
    }
    m_nQuietFor = quiet;
    m_bToldQuiet |= quiet != 0 ? 1 : 0;
}

int CEffect::GetElapsed() const
{
    // An instance its owner passed is as old as the owner's last frame.
    if (m_nStartTime == 0 || m_nSeenRun == m_pFadeRows->Runs())
        return m_nElapsed;
    return static_cast<int>(m_pFadeRows->RunAt() - m_nStartTime);
}

void CEffect::WakeInOwner()
{
    if (EffUserMgr* owner = GetOwner())
        owner->WakeUser(this);
}

bool CEffect::Restart()
{
    DeleteSubEffects();
    const EffDefInfo def = m_Def;
    const K3Vector3 pos = m_vPos;
    const K3Vector3 dir = m_vDir;
    if (!m_pKit)
        m_pKit = std::make_unique<RestartKit>();
    // Copies: Init writes the kit again.
    const std::string dbName = m_pKit->dbName;
    const std::string resPath = m_pKit->resPath;
    const HeldSoundMgr listener = m_pKit->listener;
    const script::VREFT<LM3D_SkinModel> target = m_pKit->target;
    if (!Init(m_nKey, &def, m_nEffId, m_nOwnerKey, m_nTableKey, dbName.c_str(), resPath.c_str(),
              target.get(), &pos, &dir, m_nStage, listener, 1, m_nEnv, m_fBindScale, m_fTimeScale,
              m_nBladeOn))
    {
        delete this;
        return false;
    }
    return true;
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
