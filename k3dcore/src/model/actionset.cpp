// Action sets and the part instances in them: binding a skeleton, setting
// an action on its part, and the per-frame playback.
//
// The per-bone table is sized by the skeleton's bone count when it was
// bound, the per-part tables by its part count; an action is taken only
// when its part and every bone it names fit them.
#include <algorithm>
#include <cstring>
#include <new>

#include "k3dconfig.h"
#include "model/action.h"
#include "modelio.h"

namespace k3d::model
{
// ---- _ActionPartInst ----

_ActionPartInst::_ActionPartInst() : m_fMaxActError(getK3DCoreConfig()->MaxActErrorForBlend) {}

_ActionPartInst::~_ActionPartInst()
{
    FinalCleanup();
}

// Leaves the record count at 0, the value setCurTime compares with the action's bone count before
// it writes any pose.
void _ActionPartInst::FreeResults()
{
    K3D_FREE_ARRAY(m_pResults);
    K3D_FREE_ARRAY(m_pScratch);
    m_dwResultCount = 0;
}

int _ActionPartInst::FinalCleanup()
{
    m_pAction = nullptr;
    FreeResults();
    return 1;
}

void _ActionPartInst::SetActionPart(_ActionPart* action, const TimeTick& time)
{
    if (!action)
        return;
    m_fProgress = 0.0f;
    // The action is restored before its bone count is read below. A null action has already
    // returned, leaving the current one playing.
    action->RestoreObjects();
    REF<_ActionPart> hold;
    hold = action;
    const uint32_t bones = action->get_BoneCount();
    // The records are reused when the bone count is unchanged, so going from one 30-bone action to
    // another keeps the last poses in place, while going from 30 to 45 bones allocates afresh. The
    // test looks at the action being replaced, so m_pAction must not change before it.
    if (m_dwResultCount != bones || !m_pAction || !m_pAction->get_BoneIndices())
    {
        FreeResults();
        m_pResults = K3D_ALLOC_ARRAY(BoneNode, bones);
        m_pScratch = K3D_ALLOC_ARRAY(BoneNode, bones);
        if (m_pResults && m_pScratch)
        {
            std::fill(m_pResults, m_pResults + bones, DefaultBoneNode());
            std::memset(static_cast<void*>(m_pScratch), 0, size_t(bones) * sizeof(BoneNode));
            m_dwResultCount = bones;
        }
        else
        {
            // Without records nothing plays (setCurTime checks the count).
            FreeResults();
        }
    }
    m_pAction = std::move(hold);
    m_nStartTime = time.m_CurTime;
}

void _ActionPartInst::setCurTime(const TimeTick& time)
{
    _ActionPart* action = m_pAction;
    if (!action)
        return;
    // A negative start time means the clock has not been started yet; the first update then
    // supplies it.
    if (m_nStartTime < 0)
        m_nStartTime = time.m_CurTime;
    const _KeyTime& keys = action->get_KeyTime();
    const int32_t duration = int32_t(keys.Duration);
    if (duration <= 0)
        return;
    // Progress is the animation time as a share of the clip: 500 in a clip of 2000 gives 0.25. It
    // is not clamped here, and a duration of 0 or less has returned above.
    m_fProgress = float(double(time.m_AniTime) / double(duration));
    TweenParam tween;
    keys.GetTweenTimeParam(time.m_AniTime, tween);
    // The keys are kept within the frames the clip was authored with.
    const int64_t last = int64_t(keys.FrameCount) - 1;
    // With 10 frames the last key is 9, so a from of 12 becomes 9, and a to of 3 is then raised to
    // 9 because it may not lie before from. A frame count of 0 makes last -1, and both keys end up
    // 0.
    const int64_t from = std::max<int64_t>(std::min<int64_t>(tween.from, last), 0);
    const int64_t to = std::max<int64_t>(std::min<int64_t>(tween.to, last), from);
    // An action reloaded with other bones than it was set with plays
    // nothing until it is set again.
    if (action->get_BoneCount() > m_dwResultCount)
        return;
    action->GetPoses(m_pResults, uint32_t(from), uint32_t(to), tween.fraction, m_nInterpMode);
}

void _ActionPartInst::setActBlend(int duration, SlerpMethod method)
{
    m_nBlendDuration = duration;
    m_eSlerpMethod = method;
}

// ---- _ActionSet ----

_ActionSet::_ActionSet(VIUnknown* outer) : ResInterface(outer)
{
    m_BoundBox = K3RadiusBox3::EMPTYBOX;
}

// The base is built afresh with the given outer object; only the content of the source is copied.
_ActionSet::_ActionSet(const _ActionSet& src, VIUnknown* outer) : ResInterface(outer)
{
    m_BoundBox = K3RadiusBox3::EMPTYBOX;
    CopyFrom(src);
}

_ActionSet& _ActionSet::operator=(const _ActionSet& src)
{
    if (this != &src)
        CopyFrom(src);
    return *this;
}

void _ActionSet::CopyFrom(const _ActionSet& src)
{
    // The skeleton comes first because binding it creates the tables filled below. If that fails
    // the part count is 0, the minimum is 0 and both loops do nothing.
    set_Skeleton(src.m_pSkeleton);
    const uint32_t parts = std::min(m_dwPartCount, src.m_dwPartCount);
    for (uint32_t p = 0; p < parts; ++p)
        SetPart(src.m_pParts[p].get_Action(), src.m_pPartTimes[p]);
    for (uint32_t p = 0; p < parts; ++p)
        m_pPartMatrices[p] = src.m_pPartMatrices[p];
    // Copied last, since each successful SetPart above has rebuilt the box.
    m_BoundBox = src.m_BoundBox;
}

_ActionSet::~_ActionSet()
{
    __Cleanup();
}

int _ActionSet::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_ActionSet))
        return AnswerSelf(out);
    return ResInterface::QueryInterface(iid, out);
}

int _ActionSet::RestoreObjects()
{
    if (m_pSkeleton)
        m_pSkeleton->RestoreObjects();
    for (uint32_t p = 0; p < m_dwPartCount; ++p)
        if (_ActionPart* action = m_pParts[p].get_Action())
            action->RestoreObjects();
    return 1;
}

int _ActionSet::FinalCleanup()
{
    __Cleanup();
    return 1;
}

void _ActionSet::__Cleanup()
{
    if (m_pParts)
    {
        // The instances were built by placement new in a raw block, so their destructors are run
        // by hand before the block is freed. This needs the part count, which is cleared only
        // further down.
        for (uint32_t p = 0; p < m_dwPartCount; ++p)
            m_pParts[p].~_ActionPartInst();
        _EngineFree(m_pParts, __FILE__, __LINE__, __func__);
        m_pParts = nullptr;
    }
    K3D_FREE_ARRAY(m_pBoneAssign);
    K3D_FREE_ARRAY(m_pPartTimes);
    K3D_FREE_ARRAY(m_pPartMatrices);
    m_pSkeleton = nullptr;
    m_dwBoneCount = 0;
    m_dwPartCount = 0;
    m_BoundBox = K3RadiusBox3::EMPTYBOX;
}

// Binds a skeleton and sizes the tables by it. The argument is returned in every case, even when
// an allocation fails, so the return value does not tell whether the binding worked.
_Skeleton* _ActionSet::set_Skeleton(_Skeleton* skeleton)
{
    if (!skeleton || skeleton->get_BoneCount() == 0)
    {
        __Cleanup();
        return skeleton;
    }
    // Binding the same skeleton again keeps the tables and the actions already set in them.
    if (skeleton == m_pSkeleton)
        return skeleton;
    // The reference is taken before the cleanup, which drops the old skeleton and the actions and
    // might otherwise release the last hold on the new one.
    REF<_Skeleton> hold;
    hold = skeleton;
    __Cleanup();
    const uint32_t bones = skeleton->get_BoneCount();
    const uint32_t parts = skeleton->get_PartCount();
    m_pBoneAssign = K3D_ALLOC_ARRAY(BoneAssign, bones);
    if (parts)
    {
        m_pPartTimes = K3D_ALLOC_ARRAY(TimeTick, parts);
        m_pPartMatrices = K3D_ALLOC_ARRAY(K3Matrix4, parts);
        m_pParts = static_cast<_ActionPartInst*>(
            _EngineAlloc(size_t(parts) * sizeof(_ActionPartInst), __FILE__, __LINE__, __func__));
    }
    if (!m_pBoneAssign || (parts && (!m_pPartTimes || !m_pPartMatrices || !m_pParts)))
    {
        // No instance has been constructed yet, so the block is freed without destructors. The
        // pointer is cleared so that __Cleanup does not free it a second time.
        _EngineFree(m_pParts, __FILE__, __LINE__, __func__);
        m_pParts = nullptr;
        __Cleanup();
        return skeleton;
    }
    std::memset(static_cast<void*>(m_pBoneAssign), 0, size_t(bones) * sizeof(BoneAssign));
    for (uint32_t p = 0; p < parts; ++p)
    {
        new (m_pParts + p) _ActionPartInst();
        m_pPartTimes[p] = TimeTick{};
        m_pPartMatrices[p] = K3Matrix4::IDENTITY;
    }
    // The skeleton and the counts are set only once the tables are filled, so a failed binding
    // leaves a set with no bones and no parts.
    m_pSkeleton = std::move(hold);
    m_dwBoneCount = bones;
    m_dwPartCount = parts;
    return skeleton;
}

// Returns 1 when the action is taken and 0 when it is refused. The checks are finished before the
// first table is written, so a refused action leaves the tables as they were.
int _ActionSet::SetPart(_ActionPart* action, const TimeTick& time)
{
    if (!m_pSkeleton || !action)
        return 0;
    action->RestoreObjects();
    const int32_t part = action->get_PartIndex();
    const uint32_t bones = action->get_BoneCount();
    if (part < 0 || uint32_t(part) >= m_dwPartCount || bones > m_dwBoneCount)
        return 0;
    const uint32_t* indices = action->get_BoneIndices();
    if (bones && !indices)
        return 0;
    for (uint32_t b = 0; b < bones; ++b)
        if (indices[b] >= m_dwBoneCount)
            return 0;
    m_pParts[part].SetActionPart(action, time);
    m_pPartTimes[part] = time;
    for (uint32_t b = 0; b < bones; ++b)
    {
        // The action's bone b drives skeleton bone indices[b]: with indices {4, 7}, the entry of
        // bone 7 gets dwBone 1. A bone named by two parts belongs to the one set last.
        BoneAssign& assign = m_pBoneAssign[indices[b]];
        assign.pAction = action;
        assign.dwBone = b;
        assign.dwPart = uint32_t(part);
    }
    BuildBoundBox();
    return 1;
}

void _ActionSet::BuildBoundBox()
{
    // The box is rebuilt from the empty box instead of being grown, so the extent of a replaced
    // action does not linger.
    K3Vector3 lo = K3RadiusBox3::EMPTYBOX.min, hi = K3RadiusBox3::EMPTYBOX.max;
    for (uint32_t p = 0; p < m_dwPartCount; ++p)
    {
        const _ActionPart* action = m_pParts[p].get_Action();
        if (!action)
            continue;
        const K3RadiusBox3& box = action->get_BoundBox();
        lo = K3Vector3(std::min(lo.x, box.min.x), std::min(lo.y, box.min.y), std::min(lo.z, box.min.z));
        hi = K3Vector3(std::max(hi.x, box.max.x), std::max(hi.y, box.max.y), std::max(hi.z, box.max.z));
    }
    m_BoundBox.min = lo;
    m_BoundBox.max = hi;
    io::CompleteBox(m_BoundBox);
}

void _ActionSet::UpdateTime(const TimeTick& time)
{
    for (uint32_t p = 0; p < m_dwPartCount; ++p)
        m_pParts[p].setCurTime(time);
}

int _ActionSet::GetBoneMatrix(D3DXMATRIX&, uint32_t bone, int64_t, uint32_t, const D3DXMATRIX*) const
{
    return m_pSkeleton && bone < m_dwBoneCount;
}

int _ActionSet::GetBoneMatrix(D3DXMATRIX&, uint32_t bone, int64_t, uint32_t, const _ActionSet*,
                              uint32_t) const
{
    return m_pSkeleton && bone < m_dwBoneCount;
}

const BoneAssign* _ActionSet::get_BoneAssign(uint32_t bone) const
{
    // With no skeleton bound the count is 0, so any bone gives null.
    return bone < m_dwBoneCount ? m_pBoneAssign + bone : nullptr;
}

BoneAssign* _ActionSet::get_BoneAssign(uint32_t bone)
{
    return bone < m_dwBoneCount ? m_pBoneAssign + bone : nullptr;
}
} // namespace k3d::model
