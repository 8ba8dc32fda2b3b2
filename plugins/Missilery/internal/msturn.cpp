#include "msturn.h"

#include "mscommon.h"

#include <algorithm>
#include <cmath>

namespace VMissile
{
TurnResult turnToward(const D3DXVECTOR3& v, const D3DXVECTOR3& toTarget, float viewCos, float maxTurn,
                      D3DXVECTOR3* out)
{
    const float speedSq = D3DXVec3LengthSq(&v);
    if (speedSq < 1e-8f)
        return TurnResult::NoSpeed;
    const float speed = std::sqrt(speedSq);
    const D3DXVECTOR3 dir = v / speed;

    if (D3DXVec3LengthSq(&toTarget) < 1e-8f)
        return TurnResult::AtTarget;
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &toTarget);

    const float k = D3DXVec3Dot(&d, &dir);
    if (std::fabs(k - 1.0f) < 0.00001f)
        return TurnResult::OnCourse;
    if (viewCos > k)
        return TurnResult::OutOfView;

    // A dot product of unit vectors may land a rounding step beyond +-1,
    // where acos gives not-a-number.
    float angle = std::acos(std::clamp(k, -1.0f, 1.0f));
    angle = std::min(angle, maxTurn);

    // A target straight behind (possible with a 180 degree cone) gives no
    // axis: any perpendicular one turns the projectile round.
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &dir, &d);
    if (D3DXVec3LengthSq(&axis) < 1e-12f)
        axis = perpendicularOf(dir);

    D3DXMATRIX r;
    D3DXMatrixRotationAxis(&r, &axis, angle);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &dir, &r);
    *out = turned * speed;
    return TurnResult::Turned;
}
} // namespace VMissile
