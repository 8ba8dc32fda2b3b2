// ObjPoseBase (objposebase.h): the conversions between the representations
// of a pose, the parent's world matrix and the bound model.
#include "body/objposebase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ixprobe.h"
#include "lm3danictrl.h"
#include "lm3dmovable.h"
#include "lm3dskinmodel.h"
#include "model/skeleton.h"
#include "model/skinplayer.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

float RowLength(const D3DXMATRIX& m, int row)
{
    const float* r = &m._11 + row * 4;
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

D3DXVECTOR3 RowLengths(const D3DXMATRIX& m)
{
    // Lengths lose the sign: a scale of -2 put into a matrix is read back as 2.
    return D3DXVECTOR3(RowLength(m, 0), RowLength(m, 1), RowLength(m, 2));
}

D3DXQUATERNION QuatOf(const D3DXMATRIX& m)
{
    // D3DXQuaternionRotationMatrix expects a pure rotation, so the scale in the rows has to go
    // first.
    const D3DXMATRIX n = PoseMath::NormalizedAxes(m);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &n);
    return q;
}
} // namespace

namespace PoseMath
{
D3DXMATRIX NormalizedAxes(const D3DXMATRIX& m)
{
    D3DXMATRIX n = m;
    for (int row = 0; row < 3; ++row)
    {
        float* r = &n._11 + row * 4;
        const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // A row scaled to zero has no direction, and dividing by its length would give values that
        // are not numbers. Other rows are brought to length 1: (0, 3, 4) has length 5 and becomes
        // (0, 0.6, 0.8).
        if (len == 0.0f)
        {
            r[0] = r[1] = r[2] = 0.0f;
            r[row] = 1.0f;
        }
        else
        {
            r[0] /= len;
            r[1] /= len;
            r[2] /= len;
        }
    }
    n._41 = n._42 = n._43 = 0.0f;
    n._44 = 1.0f;
    return n;
}

D3DXVECTOR3 MatrixToAngles(const D3DXMATRIX& m)
{
    // Rounding leaves a unit element a hair past 1 at times; acos of that
    // is not a number and would spread through every cached pose.
    float pitch = std::acos(std::clamp(m._32, -1.0f, 1.0f)) - kHalfPi;
    // _32 is minus the sine of the pitch, so -0.5 gives about 0.5236 above, but acos alone cannot
    // tell this from its mirror across the right angle. A _22 of 0 or less selects the mirror,
    // 2.618. A matrix made with a roll of pi alone thus comes back as pitch pi, yaw pi and roll 0,
    // the same rotation in other angles.
    if (m._22 <= 0.0f)
        pitch = pitch < 0.0f ? -kPi - pitch : kPi - pitch;
    float yaw;
    if (m._31 * m._31 + m._33 * m._33 < 0.000001f)
    {
        yaw = -std::atan2(m._13, m._11);
        ixprobe::getInstance()->trace("矩阵转旋转，如果发生旋转后的z与up重叠的情况还没有想好\n");
    }
    else
    {
        yaw = std::atan2(m._31, m._33);
        // Past a right angle the cosine of the pitch is negative and flips both arguments of
        // atan2, so half a turn is added to undo it.
        if (pitch > kHalfPi || pitch < -kHalfPi)
            yaw += kPi;
    }
    // This turns the X row back by yaw and pitch, which leaves (cos roll, sin roll, 0), and atan2
    // reads the roll from that.
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float roll = std::atan2(std::sin(pitch) * (sy * m._11 + cy * m._13) + std::cos(pitch) * m._12,
                                  cy * m._11 - sy * m._13);
    return D3DXVECTOR3(pitch, yaw, roll);
}

D3DXMATRIX Compose(const D3DXVECTOR3* ypr, const D3DXQUATERNION& q, const D3DXVECTOR3& scale,
                   const D3DXVECTOR3& pos)
{
    D3DXMATRIX m;
    if (ypr)
    {
        // D3DXMatrixRotationYawPitchRoll written out (roll about Z, then
        // pitch about X, then yaw about Y) with the scale of each row:
        // poses are composed for every hit box of every sub-step, and the
        // product of three rotation matrices costs several times as much.
        const float sp = std::sin(ypr->x), cp = std::cos(ypr->x);
        const float sy = std::sin(ypr->y), cy = std::cos(ypr->y);
        const float sr = std::sin(ypr->z), cr = std::cos(ypr->z);
        const float sx = scale.x, sY = scale.y, sz = scale.z;
        m._11 = (cr * cy + sr * sp * sy) * sx;
        m._12 = sr * cp * sx;
        m._13 = (sr * sp * cy - cr * sy) * sx;
        m._21 = (cr * sp * sy - sr * cy) * sY;
        m._22 = cr * cp * sY;
        m._23 = (sr * sy + cr * sp * cy) * sY;
        m._31 = cp * sy * sz;
        m._32 = -sp * sz;
        m._33 = cp * cy * sz;
    }
    else
    {
        // The rows are scaled as in the other branch, so both give the same matrix, up to
        // rounding, for the same rotation. Scaling rows means that the scale acts along the
        // object's own axes, before the rotation.
        D3DXMatrixRotationQuaternion(&m, &q);
        const float s[3] = {scale.x, scale.y, scale.z};
        for (int row = 0; row < 3; ++row)
        {
            float* r = &m._11 + row * 4;
            r[0] *= s[row];
            r[1] *= s[row];
            r[2] *= s[row];
        }
    }
    m._14 = m._24 = m._34 = 0;
    m._41 = pos.x;
    m._42 = pos.y;
    m._43 = pos.z;
    m._44 = 1;
    return m;
}
} // namespace PoseMath

// No valid flag is set, so the first getter turns to the model, and FLT_MAX makes the first pose
// differ from what was last reported.
ObjPoseBase::ObjPoseBase()
    : localMatrix(Identity()), worldMatrix(Identity()), reportedPos(FLT_MAX, FLT_MAX, FLT_MAX),
      reportedYpr(FLT_MAX, FLT_MAX, FLT_MAX)
{
}

ObjPoseBase::~ObjPoseBase() = default;

uint8_t ObjPoseBase::SetUserFlag(uint8_t flag)
{
    const uint8_t before = userFlag;
    userFlag = flag;
    return before;
}

D3DXMATRIX ObjPoseBase::ParentWorldMatrix()
{
    if (!ParentAlive())
        return Identity();
    D3DXMATRIX m;
    if (!boneName.empty())
    {
        const int bone = parent->FindBone(boneName.c_str());
        // FindBone answers below 0 when the parent has no skinned model or no skeleton; the
        // parent's own world matrix then stands in for the bone's. The time -1 asks for the bone's
        // current matrix.
        if (bone >= 0)
            return *parent->GetBoneWorldMatrix(&m, bone, -1);
    }
    return *parent->GetWorldMatrix(&m);
}

bool ObjPoseBase::ReadFromModel()
{
    if (!movable)
        return false;
    worldMatrix = movable->get_WorldMatrix();
    if (ParentAlive())
    {
        const D3DXMATRIX p = ParentWorldMatrix();
        D3DXMATRIX inv;
        // World is local times parent, so local is world times the parent's inverse: world x 15
        // under an unrotated, unscaled parent at x 10 gives local x 5. A parent with a zero scale
        // has no inverse, and local is then set equal to world.
        if (!D3DXMatrixInverse(&inv, nullptr, &p))
            D3DXMatrixIdentity(&inv);
        D3DXMatrixMultiply(&localMatrix, &worldMatrix, &inv);
    }
    else
        localMatrix = worldMatrix;
    return true;
}

bool ObjPoseBase::Compose()
{
    // Position, scale and one of the two rotations must all be known; a pose with only some of
    // them has to be filled from the model first.
    if (!posValid || !scaleValid || (!yprValid && !quatValid))
        return false;
    localMatrix = PoseMath::Compose(yprValid ? &yprCache : nullptr, quatCache, scaleCache, posCache);
    localValid = true;
    return true;
}

void ObjPoseBase::SetYPR(const D3DXVECTOR3& a)
{
    quatValid = localValid = false;
    yprCache = a;
    yprValid = true;
    // The push below may read the model's matrix back, when position or scale is not known yet, so
    // the model gets the angles first. The vector passed on has yaw before pitch, while the cache
    // holds pitch first.
    if (movable)
        movable->set_YPR(K3Vector3(a.y, a.x, a.z));
    ApplyToModel(0);
}

D3DXVECTOR3* ObjPoseBase::GetYPR(D3DXVECTOR3* out)
{
    if (!yprValid)
    {
        if (quatValid)
        {
            D3DXMATRIX r;
            D3DXMatrixRotationQuaternion(&r, &quatCache);
            yprCache = PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(r));
        }
        else if (localValid || ReadFromModel())
            yprCache = PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(localMatrix));
        else
        {
            *out = yprCache;
            // Without a source the cache goes out as it is and yprValid stays false, so a later
            // call tries again, for example once a model is bound.
            return out;
        }
        yprValid = true;
    }
    *out = yprCache;
    return out;
}

bool ObjPoseBase::SetQuat(const D3DXQUATERNION& q)
{
    quatCache = q;
    quatValid = true;
    yprValid = localValid = false;
    return false;
}

D3DXQUATERNION* ObjPoseBase::GetQuat(D3DXQUATERNION* out)
{
    if (!quatValid)
    {
        if (yprValid)
            D3DXQuaternionRotationYawPitchRoll(&quatCache, yprCache.y, yprCache.x, yprCache.z);
        else if (localValid || ReadFromModel())
            quatCache = QuatOf(localMatrix);
        else
        {
            *out = quatCache;
            return out;
        }
        quatValid = true;
    }
    *out = quatCache;
    return out;
}

void ObjPoseBase::SetPos(const D3DXVECTOR3& p)
{
    // d has to be taken before localMatrix changes. It holds the distance from local to world:
    // with local x 1 and world x 11, a new x of 3 gives world x 13. The position is also patched
    // into localMatrix, so a valid local matrix stays valid and localValid is not touched.
    const D3DXVECTOR3 d = Translation(worldMatrix) - Translation(localMatrix);
    posCache = p;
    posValid = true;
    localMatrix._41 = p.x;
    localMatrix._42 = p.y;
    localMatrix._43 = p.z;
    worldMatrix._41 = p.x + d.x;
    worldMatrix._42 = p.y + d.y;
    worldMatrix._43 = p.z + d.z;
    if (movable)
        movable->set_Matrix(K3Matrix4(worldMatrix));
}

D3DXVECTOR3* ObjPoseBase::GetPos(D3DXVECTOR3* out)
{
    if (!posValid)
    {
        if (localValid || ReadFromModel())
        {
            posCache = Translation(localMatrix);
            posValid = true;
        }
    }
    *out = posCache;
    return out;
}

void ObjPoseBase::SetScale(const D3DXVECTOR3& s)
{
    scaleCache = s;
    scaleValid = true;
    localValid = false;
}

D3DXVECTOR3* ObjPoseBase::GetScale(D3DXVECTOR3* out)
{
    if (!scaleValid)
    {
        if (localValid || ReadFromModel())
        {
            scaleCache = RowLengths(localMatrix);
            scaleValid = true;
        }
    }
    *out = scaleCache;
    return out;
}

bool ObjPoseBase::SetLocalMatrix(const D3DXMATRIX& m)
{
    localMatrix = m;
    localValid = true;
    const D3DXMATRIX p = ParentWorldMatrix();
    D3DXMatrixMultiply(&worldMatrix, &localMatrix, &p);
    posValid = scaleValid = yprValid = quatValid = false;
    return false;
}

D3DXMATRIX* ObjPoseBase::GetLocalMatrix(D3DXMATRIX* out)
{
    if (!localValid && !Compose())
        ReadFromModel();
    *out = localMatrix;
    return out;
}

void ObjPoseBase::SetWorldMatrix(const D3DXMATRIX& m)
{
    if (movable)
        movable->set_Matrix(K3Matrix4(m));
    // With all flags down the next getter reads the model's matrix, and the components are derived
    // from it again.
    localValid = posValid = yprValid = quatValid = scaleValid = false;
}

D3DXMATRIX* ObjPoseBase::GetWorldMatrix(D3DXMATRIX* out)
{
    if (localValid)
    {
        // Without a live parent the local matrix is the world matrix: a
        // local matrix composed since the last world matrix must not leave
        // the old one in place.
        if (ParentAlive())
        {
            const D3DXMATRIX p = ParentWorldMatrix();
            D3DXMatrixMultiply(&worldMatrix, &localMatrix, &p);
        }
        else
            worldMatrix = localMatrix;
    }
    else if (Compose())
    {
        if (ParentAlive())
        {
            const D3DXMATRIX p = ParentWorldMatrix();
            D3DXMatrixMultiply(&worldMatrix, &localMatrix, &p);
        }
        else
            worldMatrix = localMatrix;
    }
    else if (ReadFromModel())
    {
        // This must be worked out before the flags are raised below. A component set earlier, say
        // a scale of 2 on a model at scale 1, is kept while the others come from the model; the
        // local matrix just read lacks that scale, so it stays invalid and the next call composes
        // it from the components.
        localValid = !yprValid && !quatValid && !scaleValid && !posValid;
        if (!scaleValid)
            scaleCache = RowLengths(localMatrix);
        if (!posValid)
            posCache = Translation(localMatrix);
        if (!yprValid)
            yprCache = PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(localMatrix));
        if (!quatValid)
            quatCache = QuatOf(localMatrix);
        scaleValid = posValid = yprValid = quatValid = true;
    }
    *out = worldMatrix;
    return out;
}

void ObjPoseBase::Attach(IObjPoseMgr* parentPose, IBeRefObject* parentOwner, const char* bone,
                         const D3DXMATRIX& localOffset)
{
    // The offset becomes the only valid source, so the next GetWorldMatrix multiplies it by the
    // new parent's matrix.
    SetLocalMatrix(localOffset);
    parent = parentPose;
    parentRef = static_cast<IBeRefObject*>(nullptr);
    parentRef = parentOwner;
    if (bone)
        boneName = bone;
}

int ObjPoseBase::FindBone(const char* name)
{
    if (!skinModel)
        return -1;
    k3d::model::_SkinPlayer* player = skinModel->get_SkinPlayer();
    k3d::model::_Skeleton* skeleton = player ? player->get_Skeleton() : nullptr;
    if (!skeleton)
        return -2;
    return static_cast<int>(skeleton->FindBoneByName(name ? name : ""));
}

int ObjPoseBase::SetBoneCtrl(int a, int b, int c)
{
    return skinModel ? skinModel->set_BoneCtrl(a, b, static_cast<unsigned>(c)) : 0;
}

int ObjPoseBase::GetBoneCtrl(int a)
{
    return skinModel ? skinModel->get_BoneCtrl(a) : 0;
}

void ObjPoseBase::SetBonePos(int bone, float x, float y, float z)
{
    if (skinModel)
        skinModel->SetBonePos(bone, x, y, z);
}

void ObjPoseBase::SetBoneRot(int bone, float x, float y, float z)
{
    if (skinModel)
        skinModel->SetBoneRot(bone, x, y, z);
}

D3DXMATRIX* ObjPoseBase::GetBoneWorldMatrix(D3DXMATRIX* out, int bone, int time)
{
    GetWorldMatrix(out);
    if (bone >= 0 && skinModel)
    {
        // A negative time takes the bone's current matrix as the whole answer, while the matrix
        // for a given time is multiplied by the pose's world matrix. If the model gives no matrix,
        // out keeps the pose's own world matrix.
        if (time < 0)
        {
            if (const K3Matrix4* m = skinModel->get_CurBoneMatrix(bone))
                *out = *m;
        }
        else if (const K3Matrix4* m = skinModel->get_BoneMatrix(bone, int64_t(time)))
        {
            const D3DXMATRIX world = *out;
            D3DXMatrixMultiply(out, m, &world);
        }
    }
    return out;
}

void ObjPoseBase::ApplyToModel(uint32_t context)
{
    applyContext = context;
    if (movable)
    {
        // The result is written into the member itself, so worldMatrix and the matrix handed to
        // the model are the same.
        GetWorldMatrix(&worldMatrix);
        movable->set_Matrix(K3Matrix4(worldMatrix));
    }
}
