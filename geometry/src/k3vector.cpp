// The shared vector and plane constants. All are constant-initialised, so
// they hold their values before any other library's start-up code runs.
#include "k3vector.h"

#include <cmath>

const K3Vector3 K3Vector3::ZERO(0, 0, 0);
const K3Vector3 K3Vector3::ONE(1, 1, 1);
const K3Vector3 K3Vector3::UNIT_X(1, 0, 0);
const K3Vector3 K3Vector3::UNIT_Y(0, 1, 0);
const K3Vector3 K3Vector3::UNIT_Z(0, 0, 1);
const K3Vector3 K3Vector3::UNIT_MINUS_X(-1, 0, 0);
const K3Vector3 K3Vector3::UNIT_MINUS_Y(0, -1, 0);
const K3Vector3 K3Vector3::UNIT_MINUS_Z(0, 0, -1);

const K3Vector4 K3Vector4::ZERO(0, 0, 0, 0);
const K3Vector4 K3Vector4::ONE(1, 1, 1, 1);
const K3Vector4 K3Vector4::UNIT_X(1, 0, 0, 0);
const K3Vector4 K3Vector4::UNIT_Y(0, 1, 0, 0);
const K3Vector4 K3Vector4::UNIT_Z(0, 0, 1, 0);
const K3Vector4 K3Vector4::UNIT_W(0, 0, 0, 1);
const K3Vector4 K3Vector4::UNIT_MINUS_X(-1, 0, 0, 0);
const K3Vector4 K3Vector4::UNIT_MINUS_Y(0, -1, 0, 0);
const K3Vector4 K3Vector4::UNIT_MINUS_Z(0, 0, -1, 0);
const K3Vector4 K3Vector4::UNIT_MINUS_W(0, 0, 0, -1);

const K3Plane3 K3Plane3::X_FRONT(1, 0, 0, 0);
const K3Plane3 K3Plane3::Y_FRONT(0, 1, 0, 0);
const K3Plane3 K3Plane3::Z_FRONT(0, 0, 1, 0);
const K3Plane3 K3Plane3::X_BACK(-1, 0, 0, 0);
const K3Plane3 K3Plane3::Y_BACK(0, -1, 0, 0);
const K3Plane3 K3Plane3::Z_BACK(0, 0, -1, 0);

K3Vector2 K3Vector2::GetNormalized() const
{
    // hypot: a long vector's squares would overflow to infinity.
    const float length = std::hypot(x, y);
    if (!(length > 0.0f) || !std::isfinite(length))
        return K3Vector2(0.0f, 0.0f);
    return K3Vector2(x / length, y / length);
}

K3Vector2& K3Vector2::Normalize()
{
    *this = GetNormalized();
    return *this;
}
