// Bones, their rule and key controllers, and animation sets with their
// file form.
//
// A set file's root holds "AnimationNum", the bone ids in the data block of
// "BoneHaveAnimationInfo", and one child per id named by the id in decimal:
// "AnimationType", "BoneID", "KeyNum" and the 96-byte rule block or the
// 68-byte key records (time, matrix) in its data block.
//
// Counts from files are checked against their blocks in 64 bits before
// anything is copied; a negative count is a short block.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "k3dboneparticle.h"
#include "model/modelio.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// Drives bones from shared controllers, which hold either time-ordered key matrices or one rule of
// speeds and limits. Each bone keeps its own clock, key cursor and rule progress, so one
// controller can serve several bones. Per frame a bone takes its local matrix from the controller
// or, failing that, its stored one, and multiplies it by its parent's world matrix, so parents
// should be updated before children. An animation set maps bone ids to controllers and reads them
// from a node it keeps; a resource size of 0 means the data must be read again.
constexpr uint32_t kKeyRecord = 68;
// The rule struct goes to and from files as raw bytes, so a change to its members changes the file
// form.
constexpr uint32_t kRuleBytes = sizeof(PSBoneRule);

bool AnyNonZero(const D3DXVECTOR3& v)
{
    return v.x != 0 || v.y != 0 || v.z != 0;
}
bool AnyAbove0(const D3DXVECTOR3& v)
{
    return v.x > 0 || v.y > 0 || v.z > 0;
}
// One axis is enough, so RuleStep goes on scaling until every axis has reached its limit.
bool AnyGreater(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x > b.x || a.y > b.y || a.z > b.z;
}

// With row vectors, row n is where axis n ends up, so scaling a row scales that axis before the
// rotation. The fourth column is left alone.
void ScaleRow(D3DXMATRIX& m, int row, float s)
{
    m.m[row][0] *= s;
    m.m[row][1] *= s;
    m.m[row][2] *= s;
}

float RowLength(const D3DXMATRIX& m, int row)
{
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

struct Decomposed
{
    D3DXVECTOR3 scale;
    D3DXVECTOR3 pos;
    D3DXQUATERNION rot;
};

// The scale of an axis is the length of its row: a row (0, 3, 4) gives 5 and is divided by 5
// before the rotation is read.
void Decompose(const D3DXMATRIX& m, Decomposed& d)
{
    d.scale = D3DXVECTOR3(RowLength(m, 0), RowLength(m, 1), RowLength(m, 2));
    d.pos = D3DXVECTOR3(m.m[3][0], m.m[3][1], m.m[3][2]);
    D3DXMATRIX r = m;
    const float s[3] = {d.scale.x, d.scale.y, d.scale.z};
    // The quaternion call expects a pure rotation, so the scale is divided out first. A row of
    // length 0 is left as it is, which avoids dividing by zero.
    for (int row = 0; row < 3; ++row)
        if (s[row] != 0)
            ScaleRow(r, row, 1.0f / s[row]);
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0;
    D3DXQuaternionRotationMatrix(&d.rot, &r);
    D3DXQuaternionNormalize(&d.rot, &d.rot);
}

// The 32-bit integer under the name as a count; false for a negative one.
// A value of another type throws (the caller's catch).
bool ReadCount(const XbcNode* node, const char* name, uint64_t& n)
{
    int32_t v = 0;
    node->GetValueI(name, v);
    if (v < 0)
        return false;
    n = uint64_t(v);
    return true;
}
} // namespace

// ---- controller ----

PSBoneController::PSBoneController(int boneId, int type) : m_nType(type), m_nBoneID(boneId)
{
    // Only a rule controller gets a rule block. It starts zeroed, and zero speeds leave RuleStep's
    // angles, scale and offset at rest.
    if (type == kRule)
        m_pRule = new PSBoneRule{};
}

PSBoneController::~PSBoneController()
{
    delete m_pRule;
}

// Without a rule block nothing is stored and false is returned. The progress of the bones isn't
// touched, so new limits act from where each bone now is.
bool PSBoneController::SetRuleContrlloerMove(const D3DXVECTOR3& speed, const D3DXVECTOR3& max,
                                             const D3DXVECTOR3& min, bool flag)
{
    if (!m_pRule)
        return false;
    m_pRule->MoveSpeed = speed;
    m_pRule->MoveMax = max;
    m_pRule->MoveMin = min;
    m_pRule->MoveFlag = flag;
    return true;
}

bool PSBoneController::SetRuleContrlloerRotation(float x, float y, float z, bool flag)
{
    if (!m_pRule)
        return false;
    m_pRule->RotationSpeed = D3DXVECTOR3(x, y, z);
    m_pRule->RotationFlag = flag;
    return true;
}

bool PSBoneController::SetRuleContrlloerScale(const D3DXVECTOR3& speed, const D3DXVECTOR3& max,
                                              const D3DXVECTOR3& min, bool flag)
{
    if (!m_pRule)
        return false;
    m_pRule->ScaleSpeed = speed;
    m_pRule->ScaleMax = max;
    m_pRule->ScaleMin = min;
    m_pRule->ScaleFlag = flag;
    return true;
}

// A scale component of 0 or below means unscaled: s = (2, 0, 1) doubles x and leaves y and z at
// length 1.
bool PSBoneController::AddKeyValues(int time, const D3DXVECTOR3& r, const D3DXVECTOR3& s, const D3DXVECTOR3& p)
{
    K3Matrix4 m;
    // D3DX takes yaw, pitch and roll, the turns about y, x and z, hence the order of the
    // components.
    D3DXMatrixRotationYawPitchRoll(&m, r.y, r.x, r.z);
    if (s.x > 0)
        ScaleRow(m, 0, s.x);
    if (s.y > 0)
        ScaleRow(m, 1, s.y);
    if (s.z > 0)
        ScaleRow(m, 2, s.z);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1;
    return AddKeyValues(time, m);
}

// A key already at this time is overwritten. The generation isn't raised, as cursors are expected
// to outlive an insert, unlike an erase.
bool PSBoneController::AddKeyValues(int time, const K3Matrix4& m)
{
    m_Keys[time] = m;
    return true;
}

bool PSBoneController::FindKeyValues(int time, K3Matrix4& out) const
{
    auto it = m_Keys.find(time);
    if (it == m_Keys.end())
        return false;
    out = it->second;
    return true;
}

// Stamps the cursor with its controller and generation, so that one from another controller or
// from before an erase can be told apart.
void PSBoneController::Point(PSBoneKeyCursor& cursor, KeyMap::const_iterator at) const
{
    cursor.owner = this;
    cursor.generation = m_nGeneration;
    cursor.at = at;
}

// Finds the keys on both sides of time and the blend factor, searching on from the cursor so that
// steady playback need not start at the first key. With keys at 0, 100 and 200, time 150 gives the
// keys at 100 and 200 and t = 0.5. False means there are no keys to show.
bool PSBoneController::FindKeyValues(long& time, K3Matrix4& a, K3Matrix4& b, float& t,
                                     PSBoneKeyCursor& cursor) const
{
    if (m_Keys.empty())
        return false;
    if (!Valid(cursor) || cursor.at == m_Keys.end())
        Point(cursor, m_Keys.begin());

    // The upper key K at or after T, its lower key, and the factor.
    auto answer = [&](KeyMap::const_iterator k, long at)
    {
        b = k->second;
        KeyMap::const_iterator lower = k;
        if (k != m_Keys.begin())
            lower = std::prev(k);
        a = lower->second;
        // The cursor rests on the lower key, so a next time between the same two keys is still at
        // or after it.
        Point(cursor, lower);
        // In double: key times from a file may lie a whole int range apart.
        t = lower == k ? 0.0f
                       : float((double(at) - double(lower->first)) / (double(k->first) - double(lower->first)));
    };

    // Keys before the cursor's are earlier than time here, so the first match from the cursor on
    // is the first in the whole map. A time past the last key falls through to the wrap.
    if (time >= cursor.at->first)
    {
        for (auto k = cursor.at; k != m_Keys.end(); ++k)
            if (k->first >= time)
            {
                answer(k, time);
                return true;
            }
    }

    // Wrap into one period of the last key's time. A last key at 0 or
    // before has no period: the first key is shown.
    const long period = m_Keys.rbegin()->first;
    if (period <= 0)
    {
        a = b = m_Keys.begin()->second;
        t = 0;
        Point(cursor, m_Keys.begin());
        return true;
    }
    // With a last key at 200, time 450 becomes 50. A time behind the cursor but within the period
    // stays as it is and is searched from the first key. The result is below the last key's time,
    // so the loop finds a key.
    const long wrapped = time % period;
    for (auto k = m_Keys.begin(); k != m_Keys.end(); ++k)
        if (k->first >= wrapped)
        {
            answer(k, wrapped);
            time = wrapped;
            return true;
        }
    a = b = K3Matrix4::IDENTITY;
    t = 0;
    return false;
}

bool PSBoneController::RemoveKeyValues(int time)
{
    auto it = m_Keys.find(time);
    if (it == m_Keys.end())
        return false;
    m_Keys.erase(it);
    // A bone's cursor may rest on the erased key; the new generation marks such cursors as stale.
    ++m_nGeneration;
    return true;
}

int PSBoneController::GetMaxKey() const
{
    return m_Keys.empty() ? 0 : m_Keys.rbegin()->first;
}

// Keys and rule block both survive a change of type. Setting the current type again does nothing,
// not even making a missing rule block.
void PSBoneController::SetAnimationType(int type)
{
    if (type == m_nType)
        return;
    m_nType = type;
    if (type == kRule && !m_pRule)
        m_pRule = new PSBoneRule{};
}

// Type and bone id stay. Bones that still hold the controller then find no keys and no rule and
// use their own local matrix.
bool PSBoneController::_CleanUp()
{
    delete m_pRule;
    m_pRule = nullptr;
    m_Keys.clear();
    ++m_nGeneration;
    m_dwLoadedSize = 0;
    return true;
}

int PSBoneController::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetValueI("AnimationType", m_nType);
    node->SetValueI("BoneID", m_nBoneID);
    node->SetValueI("KeyNum", int32_t(m_Keys.size()));
    if (m_nType == kRule)
    {
        // A rule controller emptied by _CleanUp still writes a full block, of zeros, since Load
        // refuses a shorter one.
        PSBoneRule zero{};
        const PSBoneRule& rule = m_pRule ? *m_pRule : zero;
        return model::io::WriteAll(node->m_data, &rule, kRuleBytes) ? 1 : 0;
    }
    if (m_nType == kKey)
    {
        for (const auto& [time, m] : m_Keys)
        {
            uint8_t record[kKeyRecord];
            const int32_t t = time;
            std::memcpy(record, &t, 4);
            std::memcpy(record + 4, &m.m[0][0], 64);
            if (!model::io::WriteAll(node->m_data, record, kKeyRecord))
                return 0;
        }
    }
    return 1;
}

// Returns 0 for a null node, a short block or an exception. The node's "BoneID" isn't read: the id
// given to the constructor stays.
int PSBoneController::Load(XbcNode* node)
{
    if (!node)
        return 0;
    _CleanUp();
    try
    {
        int32_t type = 0;
        node->GetValueI("AnimationType", type);
        SetAnimationType(type);
        // SetAnimationType returns early if the type was kRule already, and _CleanUp has just
        // deleted the block, so it is made here.
        if (m_nType == kRule && !m_pRule)
            m_pRule = new PSBoneRule{};
        model::io::DataBlock block(node);
        if (m_nType == kRule)
        {
            if (!block.Holds(kRuleBytes))
                return 0;
            std::memcpy(static_cast<void*>(m_pRule), block.Data(), kRuleBytes);
            m_dwLoadedSize += kRuleBytes;
            return 1;
        }
        if (m_nType == kKey)
        {
            uint64_t n = 0;
            // The largest count, 2147483647, times 68 is 146028887996, which would wrap in 32 bits
            // and could pass the check.
            if (!ReadCount(node, "KeyNum", n) || !block.Holds(n * kKeyRecord))
                return 0;
            m_dwLoadedSize += uint32_t(n * kKeyRecord);
            for (uint64_t i = 0; i < n; ++i)
            {
                const uint8_t* record = block.Data() + i * kKeyRecord;
                int32_t time;
                K3Matrix4 m;
                std::memcpy(&time, record, 4);
                std::memcpy(&m.m[0][0], record + 4, 64);
                // Records need no order in the file. Of several with one time the last wins,
                // though the loaded size counts them all.
                m_Keys[time] = m;
            }
        }
        return 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// Scale and position blend linearly and the rotation by slerp. Mixing matrix elements directly
// would shrink the axes between two rotations; this way, halfway between 0 and 90 degrees about
// one axis is 45 degrees at full scale.
void PSBoneController::Interpolate(const K3Matrix4& a, const K3Matrix4& b, float t, K3Matrix4& out)
{
    Decomposed da, db;
    Decompose(a, da);
    Decompose(b, db);
    const D3DXVECTOR3 scale = da.scale + (db.scale - da.scale) * t;
    const D3DXVECTOR3 pos = da.pos + (db.pos - da.pos) * t;
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &da.rot, &db.rot, t);
    // This writes the whole matrix, so scale and position must follow it.
    D3DXMatrixRotationQuaternion(&out, &q);
    ScaleRow(out, 0, scale.x);
    ScaleRow(out, 1, scale.y);
    ScaleRow(out, 2, scale.z);
    out.m[3][0] = pos.x;
    out.m[3][1] = pos.y;
    out.m[3][2] = pos.z;
    out.m[3][3] = 1;
}

// ---- bone ----

PSBone::PSBone(int id, const qfx_singlebyte::XString& name, PSBone* parent)
    : m_matLocal(K3Matrix4::IDENTITY), m_matWorld(K3Matrix4::IDENTITY), m_strName(name), m_nID(id)
{
    m_pParent = parent;
}

PSBone::~PSBone() = default;

// Overwrites the whole local matrix, scale and position included, so it must come before SetScale
// and SetPos.
void PSBone::SetRotation(const D3DXVECTOR3& v)
{
    D3DXMatrixRotationYawPitchRoll(&m_matLocal, v.y, v.x, v.z);
}

// Multiplies the present rows, so calls add up: scaling by 2 twice gives 4.
void PSBone::SetScale(const D3DXVECTOR3& v)
{
    ScaleRow(m_matLocal, 0, v.x);
    ScaleRow(m_matLocal, 1, v.y);
    ScaleRow(m_matLocal, 2, v.z);
}

void PSBone::SetPos(const D3DXVECTOR3& v)
{
    m_matLocal.m[3][0] = v.x;
    m_matLocal.m[3][1] = v.y;
    m_matLocal.m[3][2] = v.z;
}

// Null detaches. The cursor goes to the first key, but the bone's clock runs on, so a new
// controller is entered at the time already reached.
void PSBone::SetController(PSBoneController* controller)
{
    if (controller != m_pController.get())
        m_pController = controller;
    if (m_pController && !m_pController->m_Keys.empty())
        m_pController->Point(m_Cursor, m_pController->m_Keys.begin());
}

void PSBone::RuleStep(const PSBoneRule& rule, long elapsed, K3Matrix4& out)
{
    // Speeds are per 1000 units of elapsed time: a speed of 2 with elapsed 16 gives a step of
    // 0.032.
    const float k = float(elapsed) * 0.001f;
    if (AnyNonZero(rule.RotationSpeed))
        m_vRuleAngles += rule.RotationSpeed * k;
    // One direction serves all axes, and the limit is tested before the step. From 1.0 on each
    // axis, with limits 0.5 and 1.05 and steps of 0.1, the scale goes 1.1, 1.1, 1.0: the call that
    // turns round doesn't move.
    if (AnyAbove0(rule.ScaleSpeed))
    {
        const D3DXVECTOR3 d = rule.ScaleSpeed * k;
        if (m_bScaleGrowing)
        {
            if (AnyGreater(rule.ScaleMax, m_vRuleScale))
                m_vRuleScale += d;
            else
                m_bScaleGrowing = false;
        }
        else
        {
            if (AnyGreater(m_vRuleScale, rule.ScaleMin))
                m_vRuleScale -= d;
            else
                m_bScaleGrowing = true;
        }
    }
    if (AnyAbove0(rule.MoveSpeed))
    {
        const float speed[3] = {rule.MoveSpeed.x, rule.MoveSpeed.y, rule.MoveSpeed.z};
        const float max[3] = {rule.MoveMax.x, rule.MoveMax.y, rule.MoveMax.z};
        const float min[3] = {rule.MoveMin.x, rule.MoveMin.y, rule.MoveMin.z};
        float* offset[3] = {&m_vRuleOffset.x, &m_vRuleOffset.y, &m_vRuleOffset.z};
        // Each axis has its own direction here and is tested after the step. With a maximum of 5
        // and steps of 2, an offset of 4 goes to 6, turns at once and comes back to 4, without
        // clamping.
        for (int i = 0; i < 3; ++i)
        {
            if (!(speed[i] > 0))
                continue;
            const float d = speed[i] * k;
            if (m_bMovingUp[i])
            {
                *offset[i] += d;
                if (*offset[i] > max[i])
                    m_bMovingUp[i] = false;
            }
            else
            {
                *offset[i] -= d;
                if (min[i] > *offset[i])
                    m_bMovingUp[i] = true;
            }
        }
    }
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, m_vRuleAngles.y, m_vRuleAngles.x, m_vRuleAngles.z);
    ScaleRow(r, 0, m_vRuleScale.x);
    ScaleRow(r, 1, m_vRuleScale.y);
    ScaleRow(r, 2, m_vRuleScale.z);
    r.m[3][0] = m_vRuleOffset.x;
    r.m[3][1] = m_vRuleOffset.y;
    r.m[3][2] = m_vRuleOffset.z;
    // The left matrix acts first on row vectors, so the rule moves the bone within its own local
    // frame.
    D3DXMatrixMultiply(&out, &r, &m_matLocal);
}

// Keys replace the local matrix wholly, while a rule is laid over it.
bool PSBone::Upate(long elapsed, const K3Matrix4& effectWorld)
{
    K3Matrix4 local = m_matLocal;
    PSBoneController* c = m_pController.get();
    if (c && c->m_nType == PSBoneController::kKey)
    {
        K3Matrix4 a, b;
        float t = 0;
        // The pose is taken before the clock moves on. The call may wrap m_nAnimTime, which keeps
        // a looping clock from growing without end.
        if (c->FindKeyValues(m_nAnimTime, a, b, t, m_Cursor))
            PSBoneController::Interpolate(a, b, t, local);
        m_nAnimTime += elapsed;
    }
    else if (c && c->m_nType == PSBoneController::kRule && c->m_pRule)
    {
        RuleStep(*c->m_pRule, elapsed, local);
    }
    // The parent's matrix is read as it stands: a parent updated later in the frame still gives
    // its previous one.
    const K3Matrix4& base = m_pParent ? m_pParent->m_matWorld : effectWorld;
    D3DXMatrixMultiply(&m_matWorld, &local, &base);
    return true;
}

// ---- animation set ----

PSBoneAnimationManager::PSBoneAnimationManager(_Device* device, bool edit, VIUnknown* outer)
    : SharedRes(device, outer), m_bEdit(edit)
{
}

PSBoneAnimationManager::~PSBoneAnimationManager()
{
    FinalCleanup();
}

int PSBoneAnimationManager::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_PSBoneAnimationManager)
        return AnswerSelf(out);
    return SharedRes::QueryInterface(iid, out);
}

int PSBoneAnimationManager::FinalCleanup()
{
    // The manager may hold the last reference: the data goes first.
    m_Controllers.clear();
    m_pNode = nullptr;
    SharedRes::FinalCleanup();
    return 1;
}

// There is one controller per bone id; a later one replaces the earlier.
bool PSBoneAnimationManager::AddController(PSBoneController* controller)
{
    if (!controller)
        return false;
    m_Controllers[controller->GetBoneID()] = controller;
    return true;
}

PSBoneController* PSBoneAnimationManager::FindController(int boneId) const
{
    auto it = m_Controllers.find(boneId);
    return it == m_Controllers.end() ? nullptr : it->second.get();
}

// The controllers stay in the map, emptied. Size 0 is what RestoreResource and
// BoneParticle::update take as the sign to read again.
bool PSBoneAnimationManager::_CleanUp()
{
    for (auto& [id, controller] : m_Controllers)
        controller->_CleanUp();
    SetResSize(0);
    return true;
}

// Data added in edit mode may have no node to be read back from, so it is kept.
int PSBoneAnimationManager::DeleteResource()
{
    if (!m_bEdit)
        _CleanUp();
    return 1;
}

int PSBoneAnimationManager::InvalidateResource()
{
    return DeleteResource();
}

int PSBoneAnimationManager::Save(XbcNodeWriter* root) const
{
    if (!root)
        return 0;
    root->SetValueI("AnimationNum", int32_t(m_Controllers.size()));
    XbcNodeWriter* ids = root->GetNodeForce("BoneHaveAnimationInfo");
    if (!ids)
        return 0;
    for (const auto& [id, controller] : m_Controllers)
    {
        const int32_t v = id;
        if (!model::io::WriteAll(ids->m_data, &v, 4))
            return 0;
    }
    for (const auto& [id, controller] : m_Controllers)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%d", id);
        controller->Save(root->GetNodeForce(name));
    }
    return 1;
}

// The node is kept for reading again after DeleteResource. Without the clean-up a size above 0
// would make RestoreResource return before reading.
int PSBoneAnimationManager::Load(XbcNode* root)
{
    if (!root)
        return 0;
    m_pNode = root;
    _CleanUp();
    return RestoreObjects();
}

// A failure leaves the size at 0, so a later call tries again.
int PSBoneAnimationManager::RestoreResource()
{
    if (GetResSize() != 0)
        return 1;
    if (!m_pNode)
        return 0;
    try
    {
        uint64_t n = 0;
        if (!ReadCount(m_pNode, "AnimationNum", n))
            return 0;
        model::io::DataBlock block(m_pNode->GetNode("BoneHaveAnimationInfo"));
        if (!block.Holds(n * 4))
            return 0;
        uint64_t size = n * 4;
        for (uint64_t i = 0; i < n; ++i)
        {
            int32_t id;
            std::memcpy(&id, block.Data() + i * 4, 4);
            char name[16];
            std::snprintf(name, sizeof name, "%d", id);
            REF<PSBoneController> controller(new PSBoneController(id, PSBoneController::kUnread));
            // A child that fails to load is left out; the others still count and the set returns
            // 1.
            if (controller->Load(m_pNode->GetNode(name)) != 1)
                continue;
            AddController(controller);
            size += controller->GetLoadedSize();
        }
        // A set of no controllers still counts as loaded.
        SetResSize(model::io::ResSize(size ? size : 1));
        return 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}
} // namespace k3d
