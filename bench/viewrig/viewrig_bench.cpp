// The camera against its peers, in the same iterations (paired.h).
//
// BM_ClipByStatic: 1,000 enabled static limit boxes, turned and scattered
// around the focus-eye line, twenty of them holding the eye. CLimitMgr's
// ClipByStatic (each box: the eye into the box's frame, the extents; for
// a box holding the eye the focus too, the segment test, the vertical line
// test and the eye pulled in) against the same work with Bullet: the point
// into each box's frame by btTransform::invXform, btRayAabb on the segment
// and on the vertical both ways. Reports ours_over_bullet (aim <= 1.5).
//
// BM_Smooth: CCcBase::Smooth of a target pose 40 degrees and 3 units from
// the camera's, at a fraction of 1/6, against the same steps written with
// glm (glm::slerp from the identity, glm::rotate of the direction).
// Reports ours_over_glm (aim <= 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btTransform.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "ccbase.h"
#include "k3d_null_device.h"
#include "k3deye.h"
#include "limitmgr.h"
#include "paired.h"

namespace
{
constexpr int kBoxes = 1000;
constexpr int kHolding = 20;

struct BoxSet
{
    std::vector<SBox> boxes;
    std::vector<btTransform> frames;
    std::vector<btVector3> halves;
};

// Boxes turned about a random axis; the first kHolding around the eye.
BoxSet MakeBoxes(const D3DXVECTOR3& eye)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-1, 1);
    BoxSet set;
    for (int i = 0; i < kBoxes; ++i)
    {
        D3DXVECTOR3 axis(u(random), u(random), u(random));
        D3DXVec3Normalize(&axis, &axis);
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &axis, u(random) * 3);
        const D3DXVECTOR3 at = i < kHolding ? eye + D3DXVECTOR3(u(random), u(random), u(random)) * 0.2f
                                            : D3DXVECTOR3(u(random) * 40, u(random) * 40, u(random) * 40);
        m._41 = at.x;
        m._42 = at.y;
        m._43 = at.z;
        const D3DXVECTOR3 half(0.8f + 0.2f * u(random), 0.8f + 0.2f * u(random), 0.8f + 0.2f * u(random));
        set.boxes.emplace_back(m, half);
        const SBox& b = set.boxes.back();
        // Bullet's basis takes the axes as columns.
        const D3DXVECTOR3& x = b.getAxisRef(0);
        const D3DXVECTOR3& y = b.getAxisRef(1);
        const D3DXVECTOR3& z = b.getAxisRef(2);
        btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
        set.frames.emplace_back(basis, btVector3(at.x, at.y, at.z));
        set.halves.emplace_back(b.halfSize.x, b.halfSize.y, b.halfSize.z);
    }
    return set;
}

// What ClipByStatic does, with Bullet's frame change and ray-box test.
float BulletClip(const BoxSet& set, const btVector3& focus, btVector3& eye, float minDist)
{
    float q = 1;
    for (size_t i = 0; i < set.frames.size(); ++i)
    {
        const btTransform& tr = set.frames[i];
        const btVector3& half = set.halves[i];
        const btVector3 p = tr.invXform(eye);
        if (!(std::fabs(p.x()) <= half.x() && std::fabs(p.y()) <= half.y() && std::fabs(p.z()) <= half.z()))
            continue;
        const btVector3 f = tr.invXform(focus);
        btScalar t = 1;
        btVector3 normal;
        if (!btRayAabb(f, p, -half, half, t, normal))
            t = 0; // the focus inside: from the start
        const btVector3 up = tr.getBasis().transpose() * btVector3(0, 1, 0);
        btScalar upT = 1, downT = 1;
        const btVector3 reach = up * 1e4f;
        btRayAabb(p + reach, p, -half, half, upT, normal);
        btRayAabb(p - reach, p, -half, half, downT, normal);
        const float r = (1 - upT) * 1e4f < (1 - downT) * 1e4f ? (1 - upT) * 1e4f : -(1 - downT) * 1e4f;
        if (std::fabs(r) < 0.00001f)
            continue;
        q = std::max(std::min(q, float(t)), 0.00001f);
        eye = focus + q * (eye - focus);
        if ((eye - focus).length() < minDist)
            break;
    }
    return q;
}

void BM_ClipByStatic(benchmark::State& state)
{
    const D3DXVECTOR3 focus(0, 1.4f, 0), eye(0, 1.9f, 5);
    const BoxSet set = MakeBoxes(eye);
    VViewRig::CLimitMgr limits;
    limits.m_fMinDist = 0.5f;
    for (int i = 0; i < kBoxes; ++i)
    {
        limits.AddStatic(i, &set.boxes[size_t(i)], 1);
        limits.SwitchStatic(i, true);
    }
    const btVector3 bFocus(focus.x, focus.y, focus.z), bEye(eye.x, eye.y, eye.z);
    D3DXVECTOR3 oursEye;
    btVector3 bulletEye;
    benchpaired::Paired(
        state, "ours", "bullet",
        [&]
        {
            oursEye = eye;
            benchmark::DoNotOptimize(limits.ClipByStatic(focus, oursEye));
            benchmark::DoNotOptimize(oursEye);
        },
        [&]
        {
            bulletEye = bEye;
            benchmark::DoNotOptimize(BulletClip(set, bFocus, bulletEye, 0.5f));
            benchmark::DoNotOptimize(bulletEye);
        });
    state.counters["ours_eye_z"] = oursEye.z;
    state.counters["bullet_eye_z"] = bulletEye.z();
    if (!(oursEye.z < eye.z) || std::fabs(oursEye.z - bulletEye.z()) > 0.05f)
        state.SkipWithError("the two did not clip the eye alike");
}
BENCHMARK(BM_ClipByStatic);

// A mode that only smooths.
class SmoothOnly : public VViewRig::CCcBase
{
public:
    using CCcBase::CCcBase;
    script::Ret processCmd(script::MemberArgs&) override { return script::Ret::norun(); }
    bool Compute(float, D3DXVECTOR3&, D3DXVECTOR3&, D3DXVECTOR3&, float&) override { return false; }
};

// The same steps as Smooth.
void GlmSmooth(const glm::vec3& camPos, const glm::vec3& camDir, glm::vec3& focus, glm::vec3& eye, float fraction)
{
    glm::vec3 d = glm::normalize(focus - eye);
    const glm::vec3 c = camDir;
    if (glm::dot(c, d) < std::cos(0.00065449852f))
    {
        const glm::vec3 h = glm::normalize(c + d);
        const glm::quat q = glm::normalize(glm::quat(glm::dot(c, h), glm::cross(c, h)));
        const glm::quat part = glm::normalize(glm::slerp(glm::quat(1, 0, 0, 0), q, fraction));
        d = glm::rotate(part, c);
    }
    const glm::vec3 off = eye - camPos;
    if (glm::dot(off, off) > 0.00005625f)
        eye = camPos + fraction * off;
    focus = eye + d;
}

void BM_Smooth(benchmark::State& state)
{
    static const benchk3d::Bench device = benchk3d::MakeNullDevice("viewrig_bench");
    if (!device.device)
    {
        state.SkipWithError("no null device");
        return;
    }
    REF<k3d::_Camera> eyeObject = k3d::_HlpCreateCamera(device.device);
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera(eyeObject.get()));
    camera->MakePosDirUp(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    SmoothOnly mode(nullptr, camera.get(), nullptr);
    const float a = 40 * 3.14159265f / 180;
    const D3DXVECTOR3 targetEye(3, 0, -5), targetFocus = targetEye + D3DXVECTOR3(std::sin(a), 0, std::cos(a)) * 4;
    const glm::vec3 gPos(0, 0, -5), gDir(0, 0, 1);
    D3DXVECTOR3 f, e;
    glm::vec3 gf, ge;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            f = targetFocus;
            e = targetEye;
            mode.Smooth(f, e, 1.0f / 6);
            benchmark::DoNotOptimize(f);
            benchmark::DoNotOptimize(e);
        },
        [&]
        {
            gf = glm::vec3(targetFocus.x, targetFocus.y, targetFocus.z);
            ge = glm::vec3(targetEye.x, targetEye.y, targetEye.z);
            GlmSmooth(gPos, gDir, gf, ge, 1.0f / 6);
            benchmark::DoNotOptimize(gf);
            benchmark::DoNotOptimize(ge);
        });
    if (std::fabs(f.x - gf.x) > 1e-4f || std::fabs(f.z - gf.z) > 1e-4f)
        state.SkipWithError("the two smoothed differently");
}
BENCHMARK(BM_Smooth);
} // namespace
BENCHMARK_MAIN();
