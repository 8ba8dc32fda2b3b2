// Collide and slide (collideslide.h).
//
// Each step asks the generator for the first touches on the way, advances to
// them and turns the rest of the move into a slide. The slide of the step the
// iteration limit ends is not applied: the position answered has always been
// checked against the world.
#include "collideslide.h"

#include <cmath>
#include <utility>

#include "primitives.h"
#include "system.h"

namespace NPhysUtil
{
const uint32_t uiDEF_ITERATION_MAX = 32;

namespace
{
using V = D3DXVECTOR3;

constexpr float kTouchFraction = 0.02f;
constexpr float kMinMoveSq = 1e-10f;
constexpr float kLeastPush = -0.001f;
constexpr float kCrease = 1e-5f;
constexpr uint32_t kTraceBelow = 29;

float dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A face within 60 degrees of straight up.
bool isGround(const sCollision& c)
{
    static const V down(0, -1, 0);
    return c.type == 1 && dot(c.plane.normal, down) < kCos120;
}

bool sameFaceListed(const std::vector<sCollision>& list, const SFaceId& face)
{
    for (const sCollision& c : list)
        if (c.faceId == face)
            return true;
    return false;
}
} // namespace

bool CollideAndSlide(const D3DXVECTOR3& from, const D3DXVECTOR3& to, bool stopOnReverse, float radius,
                     IContactGenerator& generator, D3DXVECTOR3& outPos, D3DXVECTOR3& outDir,
                     const D3DXVECTOR3* gravityMove, bool radiusScaledStop, ESkipType skipType,
                     uint32_t maxIterations)
{
    // Locals, so that outputs aliasing the inputs change nothing mid-way.
    V move = to - from;
    const V initialMove = move;
    V pos = from;
    bool applyGravity = gravityMove != nullptr;
    bool result = false;
    std::vector<SFaceId> ignore;
    std::vector<sCollision> current, previous;
    current.reserve(2);

    // A limit of 0 would run the unsigned count down from 0 - 1; it means
    // the same as 1: no step.
    uint32_t remaining = (maxIterations == 0 ? 1 : maxIterations) - 1;
    const float touching = kTouchFraction * radius;
    while (remaining != 0)
    {
        const V target = pos + move;
        result = generator.generateContacts(pos, target, radius, ignore, current) || result;
        if (skipType != eSkipNone)
            ignore.clear();
        if (current.empty())
        {
            pos += move;
            break;
        }

        const sCollision c0 = current.front();
        if (c0.type == 4)
        {
            // Pushed out along the normal by at least 0.001, so the next step
            // starts clear of the surface rather than on it.
            const float depth = c0.dist > kLeastPush ? kLeastPush : c0.dist;
            pos -= c0.plane.normal * depth;
            current.clear();
            --remaining;
            continue;
        }

        const float lenSq = dot(move, move);
        if (radiusScaledStop ? touching * touching > lenSq : kMinMoveSq > lenSq)
        {
            move = V(0, 0, 0);
            break;
        }

        // A plane slid along in the last step that is still in touch keeps
        // constraining the move.
        if (std::fabs(c0.dist) < touching)
            for (const sCollision& b : previous)
                if (!sameFaceListed(current, b.faceId))
                {
                    sCollision kept = b;
                    kept.dist = c0.dist;
                    current.push_back(kept);
                }

        const float inv = 1.0f / std::sqrt(lenSq);
        const V dir = move * inv;
        pos += dir * c0.dist;

        if (current.size() == 1)
        {
            const sCollision& c = current.front();
            const V& n = c.plane.normal;
            const V contactPoint = pos - n * radius;
            const V projected = target - n * (dot(n, target) + c.plane.d);
            move = projected - contactPoint;
            if (applyGravity && isGround(c))
            {
                const V u = *gravityMove * (1.0f - c.dist * inv);
                move -= u - n * dot(n, u);
                applyGravity = false;
            }
            if (stopOnReverse && dot(move, initialMove) < -kCrease)
                move = V(0, 0, 0);
            if (skipType != eSkipNone)
                ignore.push_back(c.faceId);
        }
        else
        {
            // The two records facing the move most squarely.
            size_t i1 = 0, i2 = 1;
            float k1 = dot(current[0].plane.normal, dir), k2 = dot(current[1].plane.normal, dir);
            for (size_t i = 2; i < current.size(); ++i)
            {
                const float k = dot(current[i].plane.normal, dir);
                if (k < k1 || k < k2)
                {
                    if (k1 >= k2)
                        i1 = i, k1 = k;
                    else
                        i2 = i, k2 = k;
                }
            }
            const sCollision& c1 = current[i1];
            const sCollision& c2 = current[i2];
            const V& n1 = c1.plane.normal;
            const V& n2 = c2.plane.normal;
            move = target - pos;
            const float frac = 1.0f - c1.dist * inv;
            V crease;
            const V across =
                V(n2.y * n1.z - n2.z * n1.y, n2.z * n1.x - n2.x * n1.z, n2.x * n1.y - n2.y * n1.x);
            D3DXVec3Normalize(&crease, &across);
            const V alongCrease = crease * dot(move, crease);
            const bool ground = isGround(c1) || isGround(c2);

            bool slidOnPlane = false;
            if (dot(n1, n2) > kCrease)
            {
                const V w = move - alongCrease;
                const V k(crease.y * w.z - crease.z * w.y, crease.z * w.x - crease.x * w.z,
                          crease.x * w.y - crease.y * w.x);
                const float s1 = dot(n1, k), s2 = dot(n2, k);
                if (s1 * s2 > kCrease)
                {
                    const V& pn = std::fabs(s2) > std::fabs(s1) ? n1 : n2;
                    move = alongCrease + w - pn * dot(pn, w);
                    if (applyGravity && ground)
                    {
                        const V u = *gravityMove * frac;
                        move += pn * dot(pn, u) - u;
                        applyGravity = false;
                    }
                    slidOnPlane = true;
                }
            }
            if (!slidOnPlane)
            {
                move = alongCrease;
                if (applyGravity && ground)
                {
                    const V u = *gravityMove * frac;
                    move -= crease * dot(u, crease);
                    applyGravity = false;
                }
            }
            if (stopOnReverse && dot(move, initialMove) < -kCrease)
                move = V(0, 0, 0);
            if (skipType == eSkipBoth)
            {
                ignore.push_back(c1.faceId);
                ignore.push_back(c2.faceId);
            }
        }
        std::swap(current, previous);
        current.clear();
        --remaining;
    }

    const float outSq = dot(move, move);
    outDir = outSq > 1e-8f ? move / std::sqrt(outSq) : V(0, 0, 0);
    outPos = pos;
    if (remaining < kTraceBelow)
        System::Print("【Phys】C&S(%d)！\n", static_cast<int>(remaining));
    return result;
}
} // namespace NPhysUtil
