#pragma once
// Worlds of triangles for the collide-and-slide tests and benchmarks: a
// contact generator that sweeps the sphere against every triangle, and
// builders for planes and closed rooms.
#include <cmath>
#include <vector>

#include "collideslide.h"
#include "sweptsphere.h"

namespace motionkit_test
{
struct Triangle
{
    D3DXVECTOR3 a, b, c;
    PhyPlane plane;
};

// The triangle with its plane facing the side from which a, b, c run
// counter-clockwise.
inline Triangle triangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 u = b - a, v = c - a;
    D3DXVECTOR3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    D3DXVec3Normalize(&n, &n);
    return {a, b, c, PhyPlane{n, -(n.x * a.x + n.y * a.y + n.z * a.z)}};
}

// A square of two triangles about centre, facing normal, half side h.
inline void addSquare(std::vector<Triangle>& world, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal,
                      float h)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &normal);
    const D3DXVECTOR3 helper = std::fabs(n.y) < 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(1, 0, 0);
    D3DXVECTOR3 u, v;
    D3DXVec3Cross(&u, &helper, &n);
    D3DXVec3Normalize(&u, &u);
    D3DXVec3Cross(&v, &n, &u);
    const D3DXVECTOR3 p0 = centre - u * h - v * h, p1 = centre + u * h - v * h, p2 = centre + u * h + v * h,
                      p3 = centre - u * h + v * h;
    world.push_back(triangle(p0, p1, p2));
    world.push_back(triangle(p0, p2, p3));
}

// Sweeps against every triangle, each its own face (owner 1, index).
class BruteForceGenerator : public NPhysUtil::IContactGenerator
{
public:
    explicit BruteForceGenerator(const std::vector<Triangle>& world) : m_world(world) {}
    bool generateContacts(const D3DXVECTOR3& pos, const D3DXVECTOR3& target, float radius,
                          std::vector<SFaceId>& ignore, std::vector<sCollision>& contacts) override
    {
        ++calls;
        bool found = false;
        for (size_t i = 0; i < m_world.size(); ++i)
        {
            const Triangle& t = m_world[i];
            found = NCdDyn::QuIntOfSphAndTri(pos, target, radius, t.a, t.b, t.c, t.plane,
                                             SFaceId{1, static_cast<uint32_t>(i)}, ignore, contacts) ||
                    found;
        }
        return found;
    }
    int calls = 0;

private:
    const std::vector<Triangle>& m_world;
};
} // namespace motionkit_test
