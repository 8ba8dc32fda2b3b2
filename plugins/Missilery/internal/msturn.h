#pragma once
// The arithmetic of one homing step, apart from the bodies and the item tree
// so that the tracker and its benchmark share it.
#include "d3dx9math.h"

namespace VMissile
{
enum class TurnResult
{
    NoSpeed,   // the projectile hardly moves: nothing to turn
    AtTarget,  // the target sits on the projectile
    OnCourse,  // already flying straight at it
    OutOfView, // the target left the view cone: drop it
    Turned,    // *out holds the new total velocity
};

// Turns the total velocity v towards toTarget by at most maxTurn radians,
// keeping the speed. The target must lie within the cone whose half angle
// has the cosine viewCos.
TurnResult turnToward(const D3DXVECTOR3& v, const D3DXVECTOR3& toTarget, float viewCos, float maxTurn,
                      D3DXVECTOR3* out);
} // namespace VMissile
