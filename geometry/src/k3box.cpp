// The box constants.
#include <cmath>

#include "k3box.h"

const K3Box3 K3Box3::EMPTYBOX = {{1000000, 1000000, 1000000}, {-1000000, -1000000, -1000000}};
const K3Box3 K3Box3::FULLBOX = {{-1000000, -1000000, -1000000}, {1000000, 1000000, 1000000}};
const K3Box3 K3Box3::IDENTITY = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
const K3Box3 K3Box3::NULLBOX = {{0, 0, 0}, {0, 0, 0}};

namespace
{
// The radius is the square root of the squared half diagonal, taken at load.
K3RadiusBox3 withRadius(const K3Box3& box, float squaredRadius)
{
    return {box.min, box.max, {0, 0, 0}, std::sqrt(squaredRadius)};
}
} // namespace

const K3RadiusBox3 K3RadiusBox3::EMPTYBOX = withRadius(K3Box3::EMPTYBOX, 3e12f);
const K3RadiusBox3 K3RadiusBox3::FULLBOX = withRadius(K3Box3::FULLBOX, 3e12f);
const K3RadiusBox3 K3RadiusBox3::IDENTITY = withRadius(K3Box3::IDENTITY, 0.75f);
const K3RadiusBox3 K3RadiusBox3::NULLBOX = withRadius(K3Box3::NULLBOX, 0.0f);
