// The skin player: per-part actions with cross-fades, bones controlled by
// scripts, the bone hierarchy, the slots queued and drawn with the bone
// matrices; and the foot skin player.
#include "model/skinplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3deffectstate.h"
#include "k3dstate.h"
#include "wininput.h"
#include "winmsgbox.h"
#include "xbcfile.h"

namespace k3d::model
{
namespace
{
// Turns timed actions into bone matrices and draws skin slots with them. UpdateBone runs
// __SlerpAction, which gathers the parts' results into m_Poses, fades them, applies the bone
// controllers and multiplies down the hierarchy into m_CurMatrices. Slot work then turns those
// into m_SkinMatrices, a buffer shared by the slots and refilled for each one, so an evaluation
// has to come before drawing. m_byState tells how far this has come: 0 after a new skeleton, 1
// once an action was given, 2 once UpdateBone has evaluated it. The foot player shifts the world
// matrix before the same drawing path.
constexpr int kVkB = 0x42;
constexpr D3DCOLOR kSkeletonColour = 0xFF00FF00;
constexpr D3DCOLOR kParentColour = 0xFFFF0000;

// No turn, at the origin (w 1), unit scale, identity matrices.
BoneNode NeutralPose()
{
    BoneNode n = DefaultBoneNode();
    n.PositionW = 1.0f;
    return n;
}

// out = the pose from a to b by t, matrix A rebuilt. b may be out: the
// slerp copies its inputs and the blends read each field before writing
// it.
void FadeTo(BoneNode& out, const BoneNode& a, const BoneNode& b, float t)
{
    SlerpPose(out, a, b, t);
    BuildMatrixA(out);
}

// The same world matrix for the unchanged-time path: bit-identical, or
// translations closer than 0.001 and rotations within 0.001 (the fourth
// column is not compared).
bool SameWorld(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    if (std::memcmp(&a, &b, sizeof(D3DXMATRIX)) == 0)
        return true;
    // Written as a negated "less than" so that a NaN counts as different and forces an update.
    for (int c = 0; c < 3; ++c)
        if (!(std::fabs(a.m[3][c] - b.m[3][c]) < 0.001f))
            return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= 0.001f))
                return false;
    return true;
}

// out = a x b (row vectors); out may be either input. Inline: it runs per
// bone per frame.
inline void Multiply(D3DXMATRIX& out, const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    // The product is built in a local because out may be a or b; writing in place would spoil
    // elements still to be read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    out = r;
}

// A box that is set: not empty on any axis, and not the full box.
bool DrawableBox(const K3RadiusBox3& box)
{
    // A flat box, or a single point with min equal to max, is still drawable; an axis is empty
    // when its min is above its max.
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z)
        return false;
    const bool full = box.min.x == -1000000.0f && box.min.y == -1000000.0f && box.min.z == -1000000.0f &&
                      box.max.x == 1000000.0f && box.max.y == 1000000.0f && box.max.z == 1000000.0f;
    return !full;
}
} // namespace

_SkinPlayer::_SkinPlayer(VIUnknown* outer) : AuxIUnknown(outer) {}

// Controllers, matrices and poses are not taken from src: the lists get its bone count but start
// at identity and default poses, to be filled by the first evaluation.
_SkinPlayer::_SkinPlayer(const _SkinPlayer& src, VIUnknown* outer)
    : AuxIUnknown(outer), m_Skins(src.m_Skins), m_ActionSet(src.m_ActionSet),
      m_dwBlendDuration(src.m_dwBlendDuration), m_LastSetPart(src.m_LastSetPart), m_BoundBox(src.m_BoundBox),
      m_bUsedBonesDirty(src.m_bUsedBonesDirty), m_nLastClock(src.m_nLastClock)
{
    SizeLists(m_ActionSet.get_Skeleton() ? src.m_nBones : 0);
}

_SkinPlayer& _SkinPlayer::operator=(const _SkinPlayer& src)
{
    if (this == &src)
        return *this;
    m_Skins = src.m_Skins;
    m_ActionSet = src.m_ActionSet;
    m_dwBlendDuration = src.m_dwBlendDuration;
    m_LastSetPart = src.m_LastSetPart;
    m_BoundBox = src.m_BoundBox;
    m_bUsedBonesDirty = src.m_bUsedBonesDirty;
    m_nLastClock = src.m_nLastClock;
    // Controllers belong to the poses being dropped, so they go too.
    m_BoneCtrls.clear();
    // Cleared before sizing because resize fills new elements alone; without this the old matrices
    // and poses would live on under the new skeleton.
    ClearLists();
    SizeLists(m_ActionSet.get_Skeleton() ? src.m_nBones : 0);
    // Back to 0 so that SetPart does not start a fade from poses that were never evaluated.
    m_byState = 0;
    return *this;
}

_SkinPlayer::~_SkinPlayer() = default;

int _SkinPlayer::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_SkinPlayer))
    {
        // The pointer given out is the _RenderAble base, so that is the type a caller has to
        // convert back from.
        AddRef();
        *out = static_cast<_RenderAble*>(this);
        return 1;
    }
    if (_RenderAble::QueryInterface(iid, out))
        return 1;
    return AuxIUnknown::QueryInterface(iid, out);
}

void _SkinPlayer::ClearLists()
{
    m_CurMatrices.clear();
    m_SkinMatrices.clear();
    m_QueryMatrices.clear();
    m_Poses.clear();
    m_Interp.clear();
    m_nBones = 0;
}

// Sets the bone count and the lengths of the lists together; the loops over bones rely on the
// lists being at least m_nBones long. Elements already there keep their values, so callers that
// want a fresh start call ClearLists first.
void _SkinPlayer::SizeLists(uint32_t bones)
{
    m_nBones = bones;
    m_CurMatrices.resize(bones, K3Matrix4::IDENTITY);
    m_SkinMatrices.resize(bones, K3Matrix4::IDENTITY);
    m_QueryMatrices.resize(bones, K3Matrix4::IDENTITY);
    m_Poses.resize(bones, DefaultBoneNode());
    m_Interp.resize(bones);
    for (BoneInterpInfo& info : m_Interp)
        info.Duration = m_dwBlendDuration;
}

// ---- slots, skeleton, actions ----

unsigned _SkinPlayer::set_SkinCount(unsigned count)
{
    m_Skins.resize(count);
    return count;
}

// Puts a mesh into a slot, or empties the slot when mesh is null. Returns the mesh, or null for a
// slot beyond the count, so a null answer alone does not tell the two cases apart.
_SkinMesh* _SkinPlayer::set_Skin(unsigned slot, _SkinMesh* mesh)
{
    if (slot >= m_Skins.size())
        return nullptr;
    if (m_Skins[slot].get_Skin() == mesh)
        return mesh;
    if (mesh)
        mesh->RestoreObjects();
    m_Skins[slot].set_Skin(mesh);
    // The bones in use depend on the meshes held; CheckUsedBone recounts them when next called.
    m_bUsedBonesDirty = 1;
    BuildBoundBox();
    return mesh;
}

// Returns the skeleton it was given, even when the action set ends up holding none. The bone lists
// are rebuilt from what the set holds, not from the argument.
_Skeleton* _SkinPlayer::set_Skeleton(_Skeleton* skeleton)
{
    if (skeleton == m_ActionSet.get_Skeleton())
        return skeleton;
    if (skeleton)
        skeleton->RestoreObjects();
    m_ActionSet.set_Skeleton(skeleton);
    m_bUsedBonesDirty = 1;
    // No pose of the new skeleton has been shown, so the next action starts without a fade.
    m_byState = 0;
    // A skeleton without bones counts as none.
    _Skeleton* held = m_ActionSet.get_Skeleton();
    ClearLists();
    SizeLists(held ? held->get_BoneCount() : 0);
    return skeleton;
}

// Hands an action to the set and starts a cross-fade on the bones it moves. Returns 0 without a
// skeleton or an action, otherwise the set's own result.
int _SkinPlayer::SetPart(_ActionPart* action, const TimeTick& time)
{
    if (!m_ActionSet.get_Skeleton() || !action)
        return 0;
    m_LastSetPart = time;
    const int result = m_ActionSet.SetPart(action, time);
    // The fade starts from what each bone showed last, a fade half done
    // included. An action the set refused changes no pose and starts none.
    if (result == 1 && m_byState >= 2 && action->get_BoneCount() <= m_nBones)
    {
        const uint32_t* indices = action->get_BoneIndices();
        for (uint32_t b = 0; b < action->get_BoneCount(); ++b)
        {
            const uint32_t i = indices[b];
            if (i >= m_nBones)
                continue;
            m_Interp[i].Duration = m_dwBlendDuration;
            m_Interp[i].Start = time.m_CurTime;
            // A copy, since the gather step in __SlerpAction overwrites m_Poses with the new
            // action's results.
            m_Interp[i].Pose = m_Poses[i];
        }
    }
    // State 1 waits for UpdateBone, which raises it to 2 after evaluating.
    if (m_byState == 0)
        m_byState = 1;
    if (result == 1)
        BuildBoundBox();
    return result;
}

// Applies to fades already running as well: one that is 50 ms into 200 stands at 0.25, and jumps
// to 0.5 when the duration is set to 100.
unsigned _SkinPlayer::set_BlendDuration(unsigned ms)
{
    m_dwBlendDuration = ms;
    for (BoneInterpInfo& info : m_Interp)
        info.Duration = ms;
    return ms;
}

void _SkinPlayer::BuildBoundBox()
{
    bool any = false;
    K3RadiusBox3 box = K3RadiusBox3::EMPTYBOX;
    for (const _SkinInst& slot : m_Skins)
        if (_SkinMesh* mesh = slot.get_Skin())
        {
            box |= mesh->m_Mesh.BoundBox;
            any = true;
        }
    // Without a skin, the action set's box is taken whole, with its own centre and radius.
    if (!any)
    {
        m_BoundBox = m_ActionSet.get_BoundBox();
        return;
    }
    box |= m_ActionSet.get_BoundBox();
    m_BoundBox = box;
    // Centre and radius are derived again from the joined corners. For min (-1, 0, -2) and max (1,
    // 4, 2) the centre is (0, 2, 0) and the radius is sqrt(1 + 4 + 4) = 3.
    m_BoundBox.center = K3Vector3((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                                  (box.min.z + box.max.z) * 0.5f);
    const float dx = box.min.x - m_BoundBox.center.x, dy = box.min.y - m_BoundBox.center.y,
                dz = box.min.z - m_BoundBox.center.z;
    m_BoundBox.radius = std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- evaluation ----

bool _SkinPlayer::UpdateBone(const TimeTick& time, const D3DXMATRIX& world)
{
    if (!getK3DCoreConfig()->dbgUpdateAction)
        return true;
    // Kept for IB_SetBoneCtrl, which has no time argument and starts a release from this clock.
    m_nLastClock = time.m_CurTime;
    if (time.m_AniTime == m_LastUpdate.m_AniTime && time.m_CurTime == m_LastUpdate.m_CurTime)
    {
        // m_LastWorld is left alone here, so small moves add up against the last world applied.
        // With steps of 0.0004 the third makes 0.0012 and gets through.
        if (SameWorld(world, m_LastWorld))
            return false;
        // Moved only: the matrices follow the change of the world.
        D3DXMATRIX inverse, delta;
        D3DXMatrixInverse(&inverse, nullptr, &m_LastWorld);
        // The bone matrices end in the old world, so multiplying by its inverse and then the new
        // one swaps it. If the world goes from x = 10 to x = 12, delta moves by 2 and a bone at 15
        // lands at 17, without evaluating the actions.
        D3DXMatrixMultiply(&delta, &inverse, &world);
        m_LastWorld = world;
        for (K3Matrix4& m : m_CurMatrices)
            D3DXMatrixMultiply(&m, &m, &delta);
        return true;
    }
    m_LastUpdate = time;
    m_LastWorld = world;
    __SlerpAction(K3Matrix4(world), m_CurMatrices.data(), time);
    if (m_byState == 1)
        m_byState = 2;
    return true;
}

// Evaluates without UpdateBone's check for an unchanged time, so a call with a skeleton does the
// full work.
int _SkinPlayer::SlerpAction(const D3DXMATRIX& world, const TimeTick& time)
{
    if (!m_ActionSet.get_Skeleton())
        return 0;
    CheckUsedBone();
    return __SlerpAction(K3Matrix4(world), m_CurMatrices.data(), time);
}

// Evaluates the whole skeleton into out, which must have room for m_nBones matrices, with root as
// the parent of the top bones. Queries for other times come through here too and share m_Poses and
// the controllers: they overwrite the poses and can end a release. Returns 0 without a skeleton or
// an output.
int _SkinPlayer::__SlerpAction(const K3Matrix4& root, D3DXMATRIX* out, const TimeTick& time)
{
    _Skeleton* skeleton = m_ActionSet.get_Skeleton();
    if (!skeleton || !out)
        return 0;
    m_ActionSet.RestoreObjects();
    m_ActionSet.UpdateTime(time);
    const uint32_t n = m_nBones;

    // Gather: bones no action moves keep their pose.
    for (uint32_t p = 0; p < m_ActionSet.get_PartCount(); ++p)
    {
        const _ActionPartInst* inst = m_ActionSet.get_Part(p);
        const _ActionPart* action = inst->get_Action();
        if (!action || !inst->get_Results())
            continue;
        // The smaller of the two counts keeps both the index table and the results within their
        // ends.
        const uint32_t count = std::min(action->get_BoneCount(), inst->get_ResultCount());
        const uint32_t* indices = action->get_BoneIndices();
        // When two parts move the same bone, the later part wins.
        for (uint32_t b = 0; b < count; ++b)
            if (indices[b] < n)
                m_Poses[indices[b]] = inst->get_Results()[b];
    }

    // Cross-fades, and the local matrices with the root on bone 0.
    const int64_t clock = time.m_CurTime;
    // The same threshold as in SetPart: fades wait until there is a shown pose to start from.
    const bool fades = getK3DCoreConfig()->dbgSlerpAction && m_byState >= 2;
    for (uint32_t i = 0; i < n; ++i)
    {
        const BoneInterpInfo& info = m_Interp[i];
        // A duration of 0 means no fade, and testing it here also keeps the division below from
        // dividing by zero.
        if (fades && info.Duration != 0)
        {
            // With Start 1000 and Duration 200, a clock of 1050 gives w = 0.25, a quarter of the
            // way from the stored pose to the action. At 1200 w is 1 and the action shows alone. A
            // clock before Start is held at 0, which shows the stored pose.
            const int64_t elapsed = std::max<int64_t>(clock - info.Start, 0);
            const float w = float(double(elapsed) / double(info.Duration));
            // The blend goes back into m_Poses, so the list holds what is shown; an action set in
            // mid-fade can then start from there.
            if (w < 1.0f)
                FadeTo(m_Poses[i], info.Pose, m_Poses[i], w);
        }
        out[i] = m_Poses[i].MatrixA;
    }
    // Bone 0 takes the root here; the hierarchy loop below starts at 1 and does not touch it
    // again.
    if (n)
        Multiply(out[0], out[0], root);

    // Controllers being released: back to the animation (mode 1) or to no
    // offset (mode 2); removed when the release is over.
    for (size_t k = 0; k < m_BoneCtrls.size();)
    {
        BoneCtrlEntry& e = m_BoneCtrls[k];
        // A ReleaseStart of 0 marks a controller that is not being released.
        if (e.ReleaseStart > 0 && e.Bone < n)
        {
            const int64_t elapsed = clock - e.ReleaseStart;
            if (e.ReleaseDuration == 0 || elapsed >= int64_t(e.ReleaseDuration))
            {
                // e no longer refers to this entry after the erase, and the next one has moved to
                // index k, so the loop goes on without raising k.
                m_BoneCtrls.erase(m_BoneCtrls.begin() + ptrdiff_t(k));
                continue;
            }
            const float w = float(double(std::max<int64_t>(elapsed, 0)) / double(e.ReleaseDuration));
            // Fades from the copy made at release, not from e.Pose, which is overwritten on each
            // pass. With a start of 500, a duration of 400 and a clock of 600, w is 0.25; at 900
            // the entry is removed above.
            FadeTo(e.Pose, e.ReleasePose, e.Mode == 1 ? m_Poses[e.Bone] : NeutralPose(), w);
        }
        ++k;
    }
    // Runs after the releases, so removed controllers no longer count, and before the hierarchy,
    // so that child bones follow the controlled bone.
    for (const BoneCtrlEntry& e : m_BoneCtrls)
    {
        if (e.Bone >= n)
            continue;
        // Mode 1 replaces the bone's matrix; mode 2 multiplies the controller's matrix onto it as
        // an offset.
        if (e.Mode == 1)
            out[e.Bone] = e.Pose.MatrixA;
        else if (e.Mode == 2)
            Multiply(out[e.Bone], out[e.Bone], e.Pose.MatrixA);
    }

    // The hierarchy in increasing order; a parent that is not a smaller
    // index is taken as the root.
    const SkeletonBone* bones = skeleton->get_Bones();
    const uint32_t stored = skeleton->get_BoneCount();
    // Going upwards means a parent's matrix is finished before a child uses it. With parents 0 for
    // bone 1 and 1 for bone 2, bone 2 becomes its own matrix times out[1], which already holds
    // bone 0 and the root.
    for (uint32_t i = 1; i < n; ++i)
    {
        // A bone beyond the skeleton's records gets -1 and hangs directly on the root.
        const int32_t parent = bones && i < stored ? bones[i].Parent : -1;
        Multiply(out[i], out[i], (parent >= 0 && uint32_t(parent) < i) ? out[parent] : static_cast<const D3DXMATRIX&>(root));
    }
    return 1;
}

// The second argument is ignored; a part out of range reports 0.
float _SkinPlayer::getActProgress(int part, int) const
{
    if (part < 0 || uint32_t(part) >= m_ActionSet.get_PartCount())
        return 0.0f;
    return m_ActionSet.get_Part(uint32_t(part))->get_Progress();
}

// Reads the last evaluation without starting a new one. An unknown bone gives the identity rather
// than null, so callers can read through the result unchecked. The pointer holds until the bone
// lists are cleared or resized.
const K3Matrix4* _SkinPlayer::GetCurBoneMatrix(unsigned bone) const
{
    if (!m_ActionSet.get_Skeleton() || bone >= m_nBones)
        return &K3Matrix4::IDENTITY;
    return &m_CurMatrices[bone];
}

// Evaluates at the given time with no world, so the result is in model space. The pointer leads
// into m_QueryMatrices, which the next call fills again; copy what is needed before asking for
// another bone. One bone costs a pass over the whole skeleton.
const K3Matrix4* _SkinPlayer::GetBoneMatrix(unsigned bone, const TimeTick& time, unsigned long)
{
    if (bone >= m_nBones || !__SlerpAction(K3Matrix4::IDENTITY, m_QueryMatrices.data(), time))
        return nullptr;
    return &m_QueryMatrices[bone];
}

// Like GetBoneMatrix, but for the whole skeleton and into the caller's list; a null root stands
// for the identity.
void _SkinPlayer::OutBoneMatAtTm(const TimeTick& time, std::vector<K3Matrix4>& out, const K3Matrix4* root)
{
    out.resize(m_nBones, K3Matrix4::IDENTITY);
    __SlerpAction(root ? *root : K3Matrix4::IDENTITY, out.data(), time);
}

// Marks the bones that the held skins refer to. The work is done when the dirty flag is set, so
// calling it before each use costs little.
void _SkinPlayer::CheckUsedBone()
{
    if (!m_ActionSet.get_Skeleton() || !m_bUsedBonesDirty)
        return;
    m_bUsedBonesDirty = 0;
    m_ActionSet.RestoreObjects();
    // Old marks are wiped first, or bones of a removed skin would stay marked. wForced is a
    // separate field and is not touched.
    for (uint32_t i = 0; i < m_nBones; ++i)
        if (BoneAssign* a = m_ActionSet.get_BoneAssign(i))
            a->wUsedBySkin = 0;
    for (const _SkinInst& slot : m_Skins)
    {
        _SkinMesh* mesh = slot.get_Skin();
        if (!mesh)
            continue;
        mesh->RestoreObjects();
        for (uint32_t bone : mesh->m_Tables.RefBone)
            if (BoneAssign* a = m_ActionSet.get_BoneAssign(bone))
                a->wUsedBySkin = 1;
    }
}

// Sets or clears the forced mark on a bone and its ancestors, because a bone's matrix is built on
// its parents' matrices. With parents 5 to 2 and 2 to 0, forcing bone 5 marks 5, 2 and 0.
void _SkinPlayer::ForceUseBone(unsigned bone, int flag)
{
    _Skeleton* skeleton = m_ActionSet.get_Skeleton();
    if (!skeleton || bone >= m_nBones)
        return;
    m_ActionSet.RestoreObjects();
    // Up to the root; a parent that is not a smaller index ends the walk.
    for (int64_t b = bone; b >= 0;)
    {
        if (BoneAssign* a = m_ActionSet.get_BoneAssign(uint32_t(b)))
            a->wForced = flag != 0;
        const SkeletonBone* record = skeleton->get_Bone(uint32_t(b));
        const int64_t parent = record ? record->Parent : -1;
        // The index falls with every step, so the walk ends even if the parent records form a
        // loop.
        b = parent < b ? parent : -1;
    }
    if (!flag)
        m_bUsedBonesDirty = 1;
}

// The action's duration, or 0 for a part that is missing or has no action; PartDuration and its
// callers read 0 as no action.
int _SkinPlayer::get_ActDuration(unsigned part) const
{
    const _ActionPartInst* inst = m_ActionSet.get_Part(part);
    const _ActionPart* action = inst ? inst->get_Action() : nullptr;
    return action ? int(action->get_KeyTime().Duration) : 0;
}

// ---- bone controllers ----

const SkeletonBone* _SkinPlayer::IB_GetBone(int bone)
{
    _Skeleton* skeleton = m_ActionSet.get_Skeleton();
    if (!skeleton || bone < 0 || uint32_t(bone) >= m_nBones || !skeleton->get_Bone(uint32_t(bone)))
    {
        // MessageBoxA waits for the user, so a bad index halts the calling thread until the box is
        // closed.
        MessageBoxA(nullptr, "IB_GetBone(id), invalid param", "_SkinPlayer", MB_OK);
        return nullptr;
    }
    return skeleton->get_Bone(uint32_t(bone));
}

// A bone has at most one entry, as IB_SetBoneCtrl adds one after this search has failed. The
// pointer leads into the vector and does not outlast an insertion or removal.
BoneCtrlEntry* _SkinPlayer::FindCtrl(unsigned bone)
{
    for (BoneCtrlEntry& e : m_BoneCtrls)
        if (e.Bone == bone)
            return &e;
    return nullptr;
}

// The bone's pose straight from its action, before fades and controllers. The assignment names the
// part and the place in that part's results; without a usable result the neutral pose is returned.
BoneNode _SkinPlayer::ActionResult(unsigned bone) const
{
    const BoneAssign* a = m_ActionSet.get_BoneAssign(bone);
    const _ActionPartInst* inst = a && a->pAction ? m_ActionSet.get_Part(a->dwPart) : nullptr;
    if (!inst || !inst->get_Results() || a->dwBone >= inst->get_ResultCount())
        return NeutralPose();
    return inst->get_Results()[a->dwBone];
}

// Takes a bone over in mode 1 or 2, or starts its release with mode 0. Returns the mode before the
// call, 0 if the bone had no controller. The duration counts when the bone is released.
int _SkinPlayer::IB_SetBoneCtrl(unsigned bone, int mode, unsigned duration)
{
    if (bone >= m_nBones)
        return 0;
    BoneCtrlEntry* e = FindCtrl(bone);
    if (!e)
    {
        if (mode == 0)
            return 0;
        BoneCtrlEntry entry;
        entry.Bone = bone;
        entry.Mode = mode;
        // A mode 1 controller starts from the action's pose so that taking over does not make the
        // bone jump; in mode 2 the neutral pose is an offset that changes nothing.
        entry.Pose = mode == 1 ? ActionResult(bone) : NeutralPose();
        entry.ReleasePose = NeutralPose();
        entry.ReleaseDuration = duration;
        m_BoneCtrls.push_back(entry);
        return 0;
    }
    const int previous = e->Mode;
    switch (mode)
    {
    case 2:
        e->Mode = 2;
        // Taking the bone over again cancels a release in progress.
        e->ReleaseStart = 0;
        break;
    case 1:
        e->Mode = 1;
        e->Pose = ActionResult(bone);
        e->ReleaseStart = 0;
        break;
    case 0:
        // 0 would mean no release, so a clock of 0 is stored as 1. Mode stays as it was, and
        // IB_GetBoneCtrl goes on reporting it until __SlerpAction removes the entry.
        e->ReleaseStart = m_nLastClock ? m_nLastClock : 1;
        // The starting point is copied because __SlerpAction writes the blended pose into e->Pose;
        // fading from that would speed up with each evaluation.
        e->ReleasePose = e->Pose;
        break;
    default:
        // An unknown mode leaves the controller as it is, its duration included.
        return previous;
    }
    e->ReleaseDuration = duration;
    return previous;
}

int _SkinPlayer::IB_GetBoneCtrl(unsigned bone)
{
    const BoneCtrlEntry* e = FindCtrl(bone);
    return e ? e->Mode : 0;
}

// Has no effect on a bone without a controller. Angles are in radians.
void _SkinPlayer::IB_SetBoneRot(unsigned bone, float rx, float ry, float rz)
{
    if (BoneCtrlEntry* e = FindCtrl(bone))
    {
        // D3DX takes yaw, pitch, roll, which turn about y, x and z, hence the order ry, rx, rz.
        D3DXQuaternionRotationYawPitchRoll(&e->Pose.Rotation, ry, rx, rz);
        // Evaluation reads MatrixA, not the rotation, so a changed rotation shows once the matrix
        // is rebuilt.
        BuildMatrixA(e->Pose);
    }
}

void _SkinPlayer::IB_SetBonePos(unsigned bone, float x, float y, float z)
{
    if (BoneCtrlEntry* e = FindCtrl(bone))
    {
        e->Pose.Position = D3DXVECTOR3(x, y, z);
        e->Pose.PositionW = 1.0f;
        BuildMatrixA(e->Pose);
    }
}

void _SkinPlayer::IB_SetBoneMatrix(unsigned bone, const K3Matrix4& matrix)
{
    // Sets the matrix alone and leaves rotation and position as they were; a later IB_SetBoneRot
    // or IB_SetBonePos rebuilds the matrix from those and replaces this one.
    if (BoneCtrlEntry* e = FindCtrl(bone))
        e->Pose.MatrixA = matrix;
}

// ---- resources ----

int _SkinPlayer::RestoreObjects()
{
    m_ActionSet.RestoreObjects();
    for (_SkinInst& slot : m_Skins)
        if (_SkinMesh* mesh = slot.get_Skin())
            mesh->RestoreObjects();
    return 1;
}

int _SkinPlayer::FinalCleanup()
{
    m_ActionSet.FinalCleanup();
    m_Skins.clear();
    m_BoneCtrls.clear();
    // Also sets the bone count to 0, after which GetCurBoneMatrix answers with the identity and
    // GetBoneMatrix with null.
    ClearLists();
    return 1;
}

// ---- slots as parts ----

XbcNode* _SkinPlayer::get_ExtendData(unsigned part) const
{
    _SkinMesh* mesh = get_Skin(part);
    return mesh ? mesh->ForceExtendData() : nullptr;
}

// Counts the materials of the slot's own set, the ones get_Mtl returns; get_SharedMtl reads those
// of the mesh instead, which slots holding the same mesh have in common.
unsigned _SkinPlayer::get_MtlCount(unsigned part) const
{
    return get_Skin(part) ? unsigned(m_Skins[part].m_MtlSet.GetCount()) : 0;
}

_MtlAtom* _SkinPlayer::get_Mtl(unsigned part, unsigned index) const
{
    // get_Skin is asked first, so m_Skins is indexed after the slot has proved to hold a mesh.
    if (!get_Skin(part) || index >= m_Skins[part].m_MtlSet.GetCount())
        return nullptr;
    return const_cast<_MtlAtom*>(&m_Skins[part].m_MtlSet[index]);
}

_SharedMtlAtom* _SkinPlayer::get_SharedMtl(unsigned part, unsigned index) const
{
    _SkinMesh* mesh = get_Skin(part);
    if (!mesh || index >= mesh->m_Mesh.GetMaterialCount())
        return nullptr;
    return &mesh->m_Mesh.Materials[index];
}

_Mesh* _SkinPlayer::get_Mesh(unsigned part) const
{
    _SkinMesh* mesh = get_Skin(part);
    return mesh ? &mesh->m_Mesh : nullptr;
}

unsigned _SkinPlayer::get_VertexCount(unsigned part) const
{
    _SkinMesh* mesh = get_Skin(part);
    return mesh ? mesh->m_Mesh.VertexCount : 0;
}

// ---- vertices ----

int _SkinPlayer::SlotCalc(unsigned slot, float* out, unsigned first, unsigned end, unsigned long what,
                          const TimeTick& time, unsigned long flags)
{
    _SkinMesh* mesh = get_Skin(slot);
    if (!mesh)
        return 0;
    mesh->RestoreObjects();
    const D3DXMATRIX* matrices = nullptr;
    uint32_t count = 0;
    if (!(flags & _RenderArgument::kNoSkeleton))
    {
        // Fills the shared buffer for this mesh; what another slot left in it is of no use here.
        mesh->ProcessInitMatrix(m_CurMatrices.data(), m_nBones, m_SkinMatrices.data(), m_nBones);
        matrices = m_SkinMatrices.data();
        count = m_nBones;
    }
    if (!out)
        return mesh->CalcVertex(matrices, count, DWORD(what), time, DWORD(flags));
    return mesh->CalcVertex(matrices, count, out, first, end, DWORD(what), time, DWORD(flags));
}

int _SkinPlayer::CalcVertex(unsigned long what, const TimeTick& time, unsigned long flags)
{
    if (!m_ActionSet.get_Skeleton())
        flags |= _RenderArgument::kNoSkeleton;
    if (!(flags & _RenderArgument::kNoSkeleton))
    {
        CheckUsedBone();
        // The identity as world gives vertices in model space. UpdateBone remembers it, so a later
        // draw at the same time replaces it with the real world.
        UpdateBone(time, K3Matrix4::IDENTITY);
    }
    for (unsigned slot = 0; slot < m_Skins.size(); ++slot)
        SlotCalc(slot, nullptr, 0, 0, what, time, flags);
    return 1;
}

// Unlike the overload for all slots, this one does not call UpdateBone: the caller has to have
// brought the bones to the wanted time.
int _SkinPlayer::CalcVertex(unsigned slot, unsigned long what, const TimeTick& time, unsigned long flags)
{
    if (!m_ActionSet.get_Skeleton())
        flags |= _RenderArgument::kNoSkeleton;
    return SlotCalc(slot, nullptr, 0, 0, what, time, flags);
}

int _SkinPlayer::CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                            const TimeTick& time, unsigned long flags)
{
    if (!m_ActionSet.get_Skeleton())
        flags |= _RenderArgument::kNoSkeleton;
    return SlotCalc(unsigned(part), out, first, end, what, time, flags);
}

int _SkinPlayer::PrepareForMesh(unsigned part, unsigned long what, const TimeTick& time, unsigned long flags)
{
    // The largest unsigned value as part means all slots, and that path updates the bones as well.
    if (part == 0xFFFFFFFFu)
        return CalcVertex(what, time, flags);
    return CalcVertex(part, what, time, flags);
}

// Skins the meshes on the CPU with the matrices of the last evaluation; time is passed to the
// meshes and does not move the bones.
int _SkinPlayer::SoftProcessSkin(const TimeTick& time, unsigned long flags)
{
    CheckUsedBone();
    const bool bones = m_ActionSet.get_Skeleton() && !(flags & _RenderArgument::kNoSkeleton);
    for (_SkinInst& slot : m_Skins)
    {
        _SkinMesh* mesh = slot.get_Skin();
        if (!mesh)
            continue;
        mesh->RestoreObjects();
        if (bones)
        {
            mesh->ProcessInitMatrix(m_CurMatrices.data(), m_nBones, m_SkinMatrices.data(), m_nBones);
            mesh->SoftProcessSkin(m_SkinMatrices.data(), m_nBones, time, DWORD(flags));
        }
        else
            mesh->SoftProcessSkin(nullptr, 0, time, DWORD(flags));
    }
    return 1;
}

// ---- drawing ----

int _SkinPlayer::DrawSlot(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument, bool soft)
{
    _SkinMesh* mesh = get_Skin(slot);
    if (!mesh)
        return 0;
    mesh->RestoreObjects();
    _MtlSet* set = &m_Skins[slot].m_MtlSet;
    // Without bones there are no matrices to give to HardRender, so this case is drawn by
    // SoftRender whatever the caller asked for.
    if ((argument.Flags & _RenderArgument::kNoSkeleton) || m_nBones == 0)
    {
        mesh->SoftProcessSkin(nullptr, 0, argument.Time, argument.Flags);
        return mesh->SoftRender(world, argument, set);
    }
    mesh->ProcessInitMatrix(m_CurMatrices.data(), m_nBones, m_SkinMatrices.data(), m_nBones);
    if (soft)
    {
        mesh->SoftProcessSkin(m_SkinMatrices.data(), m_nBones, argument.Time, argument.Flags);
        return mesh->SoftRender(world, argument, set);
    }
    return mesh->HardRender(m_SkinMatrices.data(), m_nBones, world, argument, set);
}

int _SkinPlayer::Render(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument)
{
    return DrawSlot(slot, world, argument, (argument.Flags & _RenderArgument::kSoftSkin) != 0);
}

// Without bones DrawSlot still draws in software.
int _SkinPlayer::HardRender(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument)
{
    return DrawSlot(slot, world, argument, false);
}

int _SkinPlayer::SoftRender(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument)
{
    return DrawSlot(slot, world, argument, true);
}

// The steps shared by PipeRender and ImmediateRender: visibility test, debug boxes, then the
// bones. Returns true if the slots should be drawn; visibility is set either way and is what the
// callers report. drawMatrix is set when the answer is true.
bool _SkinPlayer::Prologue(_Device* device, const K3Matrix4& world, _RenderArgument& argument,
                           ENUM_VISUAL_TYPE& visibility, K3Matrix4& drawMatrix)
{
    visibility = VISUAL_NONE;
    if (m_Skins.empty())
        return false;
    const bool boxes = (argument.Flags & (_RenderArgument::kDrawBox | _RenderArgument::kDrawInnerBoxes)) != 0;
    // kDrawInnerBoxes asks for the skeleton and also for the outer box, through the line above.
    const bool skeleton = (argument.Flags & _RenderArgument::kDrawInnerBoxes) != 0;
    if (argument.Flags & _RenderArgument::kNoFrustumTest)
    {
        // Skipping the test reports full visibility; the tested branch gives at most VISUAL_PART.
        visibility = VISUAL_FULL;
        if (boxes)
            DrawBox(device, K3Box3{m_BoundBox.min, m_BoundBox.max}, world, kBoxColourFull);
        if (skeleton && device)
        {
            device->set_WorldMatrix(world);
            RenderSkeleton(device, kSkeletonColour);
        }
    }
    else
    {
        _StateMachine* sm = device ? device->GetStateMachine() : nullptr;
        visibility =
            sm && sm->GetEyeFrustum().Eye_MaybeVisual(m_BoundBox, world) ? VISUAL_PART : VISUAL_NONE;
        // Leaving here spares culled players the evaluation of their bones. A null device has no
        // state machine and ends here too.
        if (visibility == VISUAL_NONE)
            return false;
        if (boxes)
            DrawBox(device, K3Box3{m_BoundBox.min, m_BoundBox.max}, world, kBoxColourPart);
        if (skeleton)
            RenderSkeleton(device, kSkeletonColour);
    }
    if (argument.Flags & _RenderArgument::kBoxesOnly)
        return false;
    m_ActionSet.RestoreObjects();
    if (!m_ActionSet.get_Skeleton())
    {
        // Written into the caller's argument, so that the later DrawSlot calls take the path
        // without bones.
        argument.Flags |= _RenderArgument::kNoSkeleton;
        drawMatrix = world;
    }
    else
    {
        // The bone matrices hold the world.
        UpdateBone(argument.Time, world);
        drawMatrix = K3Matrix4::IDENTITY;
    }
    return true;
}

ENUM_VISUAL_TYPE _SkinPlayer::PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    // Skin players vanish while B is held, at a debug level above 0.
    if (getK3DCoreConfig()->PerfDbg > 0 && (GetAsyncKeyState(kVkB) & 0x8000))
        return VISUAL_NONE;
    ENUM_VISUAL_TYPE visibility;
    K3Matrix4 drawMatrix;
    if (!Prologue(device, world, argument, visibility, drawMatrix))
        return visibility;
    // The subsets share one depth, taken from the player's world matrix; what differs between them
    // is the material's dwOrder.
    const float depth = EntryDepth(device, world, argument);
    // Comparing before the decrement visits size - 1 down to 0 and stops without wrapping the
    // unsigned index; with no elements the body does not run.
    for (size_t slot = m_Skins.size(); slot-- > 0;)
    {
        _SkinInst& inst = m_Skins[slot];
        if (inst.m_bHide || !inst.get_Skin())
            continue;
        inst.get_Skin()->RestoreObjects();
        for (size_t m = inst.m_MtlSet.GetCount(); m-- > 0;)
            _PipeSubset(device, this, drawMatrix, argument, uint32_t(slot), uint32_t(m),
                        inst.m_MtlSet[m].Mtl.dwOrder, depth);
    }
    return visibility;
}

ENUM_VISUAL_TYPE _SkinPlayer::ImmediateRender(_Device* device, const K3Matrix4& world,
                                              _RenderArgument& argument)
{
    ENUM_VISUAL_TYPE visibility;
    K3Matrix4 drawMatrix;
    if (!Prologue(device, world, argument, visibility, drawMatrix))
        return visibility;
    const bool soft = (argument.Flags & _RenderArgument::kSoftSkin) != 0;
    for (size_t slot = m_Skins.size(); slot-- > 0;)
    {
        _SkinInst& inst = m_Skins[slot];
        if (inst.m_bHide || !inst.get_Skin())
            continue;
        for (size_t m = inst.m_MtlSet.GetCount(); m-- > 0;)
        {
            // Set before the callback and the draw, as both receive the argument that names the
            // subset.
            argument.Subset = uint32_t(m);
            // Held here: the callback may change the argument it is given.
            const REF<_RenderCallback> callback = argument.Callback;
            if (callback)
                callback->OnCall(device, this, drawMatrix, argument, 1);
            DrawSlot(unsigned(slot), drawMatrix, argument, soft);
            if (callback)
                callback->OnCall(device, this, drawMatrix, argument, 0);
        }
    }
    return visibility;
}

// Draws the slot named by argument.Part with the bone matrices as they stand. Returns 1 for a slot
// in range, even an empty one that draws nothing.
int _SkinPlayer::DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    if (argument.Part >= m_Skins.size())
        return 0;
    if (device)
        device->set_BindBox(m_BoundBox.min, m_BoundBox.max);
    DrawSlot(argument.Part, world, argument, (argument.Flags & _RenderArgument::kSoftSkin) != 0);
    return 1;
}

void _SkinPlayer::RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick, unsigned long colour)
{
    // An unset box, empty or at the full limits, draws nothing.
    if (DrawableBox(m_BoundBox))
        DrawBox(device, K3Box3{m_BoundBox.min, m_BoundBox.max}, world, D3DCOLOR(colour));
}

int _SkinPlayer::RenderSkeleton(_Device* device, D3DCOLOR colour)
{
    _Skeleton* skeleton = m_ActionSet.get_Skeleton();
    if (!skeleton || !device || !device->GetD3DDevice())
        return 0;
    // Opened after the early return, so that each scope begun here is closed by EndAutoRestore at
    // the end.
    _AutoRestoreScope scope = _Device::BeginAutoRestore(device);
    // The bone positions already include the world, so the device must not apply one again.
    device->set_WorldMatrix(K3Matrix4::IDENTITY);
    _StateMgr::TextStageState& stages = device->GetStateMgr()->m_TextStageState;
    stages.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    stages.Set(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    stages.Set(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Colour comes from the vertices and alpha from the texture factor, so the colour argument
    // affects the lines through its alpha alone.
    stages.Set(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->set_VertexShader(nullptr);
    device->set_PixelShader(nullptr);
    // The format has to match LineVertex below: three floats of position, then the colour.
    device->GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    struct LineVertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    const SkeletonBone* bones = skeleton->get_Bones();
    // The smaller count keeps both the records and m_CurMatrices within range.
    const uint32_t n = std::min(m_nBones, skeleton->get_BoneCount());
    for (uint32_t i = 0; i < n; ++i)
    {
        const int32_t parent = bones[i].Parent;
        // A root bone has no parent to draw a line to.
        if (parent < 0 || uint32_t(parent) >= n)
            continue;
        const K3Matrix4& a = m_CurMatrices[i];
        const K3Matrix4& b = m_CurMatrices[uint32_t(parent)];
        // The line runs from green at the bone to red at its parent, which shows the direction of
        // the hierarchy.
        const LineVertex line[2] = {{a._41, a._42, a._43, kSkeletonColour}, {b._41, b._42, b._43, kParentColour}};
        device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(LineVertex));
    }
    _Device::EndAutoRestore(scope);
    return 1;
}

// ---- the foot skin player ----

_FootSkinPlayer::_FootSkinPlayer() : _SkinPlayer(nullptr) {}

// Duration of the action that moves this bone, found through the bone's assignment; 0 if no action
// does.
int _FootSkinPlayer::PartDuration(unsigned bone) const
{
    const BoneAssign* a = m_ActionSet.get_BoneAssign(bone);
    return a && a->pAction ? get_ActDuration(a->dwPart) : 0;
}

// Sets m_vCorrection so that the bone, measured from the foot, reaches target by the given
// animation time. Does nothing without a foot bone; a time of 0 is refused because it is divided
// by.
void _FootSkinPlayer::SetEndPos(const K3Vector3& target, unsigned bone, const TimeTick& time,
                                unsigned long flags)
{
    if (m_nFootBone < 0 || time.m_AniTime == 0)
        return;
    const K3Matrix4* b = GetBoneMatrix(bone, time, flags);
    if (!b)
        return;
    // Copied now, because the next GetBoneMatrix call fills the same buffer again.
    const K3Vector3 at(b->_41, b->_42, b->_43);
    const K3Matrix4* f = GetBoneMatrix(unsigned(m_nFootBone), time, flags);
    if (!f)
        return;
    // Scales the offset up to a full run of the action; CorrectedWorld scales it down again by the
    // time passed. With durations of 1000 for both bones, an offset of 3 at time 500 is stored as
    // 6, and gives 1.5 at 250 and 3 at 500.
    const float s = float(PartDuration(bone)) / float(time.m_AniTime);
    m_vCorrection = K3Vector3((target.x - (at.x - f->_41)) * s, (target.y - (at.y - f->_42)) * s,
                              (target.z - (at.z - f->_43)) * s);
}

// Where the foot has to be for the bone to be at position, at that time. With position x 10, the
// bone at 4 and the foot at 1, the answer is 10 - (4 - 1) = 7. A missing bone gives the zero
// vector.
K3Vector3 _FootSkinPlayer::GetFootPos(const K3Vector3& position, unsigned bone, const TimeTick& time,
                                      unsigned long flags)
{
    if (m_nFootBone < 0)
        return K3Vector3(0, 0, 0);
    const K3Matrix4* b = GetBoneMatrix(bone, time, flags);
    if (!b)
        return K3Vector3(0, 0, 0);
    const K3Vector3 at(b->_41, b->_42, b->_43);
    const K3Matrix4* f = GetBoneMatrix(unsigned(m_nFootBone), time, flags);
    if (!f)
        return K3Vector3(0, 0, 0);
    return K3Vector3(position.x - (at.x - f->_41), position.y - (at.y - f->_42), position.z - (at.z - f->_43));
}

K3Matrix4 _FootSkinPlayer::CorrectedWorld(const K3Matrix4& world, const _RenderArgument& argument) const
{
    if (m_nFootBone < 0)
        return world;
    const K3Matrix4* foot = GetCurBoneMatrix(unsigned(m_nFootBone));
    D3DXMATRIX back;
    // Shifts x and z and leaves the height alone. The shift comes before world in the product, so
    // world's rotation and scale apply to it.
    D3DXMatrixTranslation(&back, -foot->_41, 0.0f, -foot->_43);
    K3Matrix4 w;
    D3DXMatrixMultiply(&w, &back, &world);
    const int duration = PartDuration(unsigned(m_nFootBone));
    // No action on the foot's part: no correction.
    if (duration > 0)
    {
        // The share of the action that has passed, which makes the correction grow evenly from 0.
        // It is added to the translation directly, along the world's axes, and in x and z alone.
        const float k = float(argument.Time.m_AniTime) / float(duration);
        w._41 += m_vCorrection.x * k;
        w._43 += m_vCorrection.z * k;
    }
    return w;
}

ENUM_VISUAL_TYPE _FootSkinPlayer::PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    // The corrected matrix serves the visibility test as well as the bones, so the box is tested
    // where the skin is drawn.
    return _SkinPlayer::PipeRender(device, CorrectedWorld(world, argument), argument);
}

ENUM_VISUAL_TYPE _FootSkinPlayer::ImmediateRender(_Device* device, const K3Matrix4& world,
                                                  _RenderArgument& argument)
{
    return _SkinPlayer::ImmediateRender(device, CorrectedWorld(world, argument), argument);
}

REF<_SkinMesh> _HlpCreateSkinMesh(_Device* device)
{
    // Without a device the answer is an empty reference, which callers have to check for.
    if (!device)
        return nullptr;
    return REF<_SkinMesh>(K3_NEW _SkinMesh(device));
}

REF<_SkinPlayer> _HlpCreateSkinPlayer()
{
    return REF<_SkinPlayer>(K3_NEW _SkinPlayer());
}
} // namespace k3d::model
