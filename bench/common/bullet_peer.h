#pragma once
// Benchmarks against Bullet: our vectors and boxes as Bullet's, and the
// side-by-side run that times both on the same inputs in each iteration and
// reports both rates and ours_over_bullet (time ratio: below 1 means ours is
// faster), with what each side found so a reader can see they did the same
// work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "d3dx9math.h"

namespace bullet_peer
{
inline btVector3 toBt(const D3DXVECTOR3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// A box or pose matrix (rows 1 to 3 the axes, row 4 the position) as a
// Bullet transform: Bullet's basis holds the axes as columns.
inline btTransform toBt(const D3DXMATRIX& m)
{
    const btMatrix3x3 basis(m._11, m._21, m._31, m._12, m._22, m._32, m._13, m._23, m._33);
    return btTransform(basis, btVector3(m._41, m._42, m._43));
}

inline double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Each side runs all items once per iteration and answers what it found.
inline void sideBySide(benchmark::State& state, int64_t items, int64_t (*ours)(), int64_t (*bullet)())
{
    double oursSeconds = 0, bulletSeconds = 0;
    int64_t oursFound = 0, bulletFound = 0;
    for (auto _ : state)
    {
        const double t0 = now();
        oursFound = ours();
        const double t1 = now();
        bulletFound = bullet();
        const double t2 = now();
        oursSeconds += t1 - t0;
        bulletSeconds += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(items);
    state.counters["ours_per_second"] = oursSeconds > 0 ? n / oursSeconds : 0;
    state.counters["bullet_per_second"] = bulletSeconds > 0 ? n / bulletSeconds : 0;
    state.counters["ours_over_bullet"] = bulletSeconds > 0 ? oursSeconds / bulletSeconds : 0;
    state.counters["ours_found"] = static_cast<double>(oursFound);
    state.counters["bullet_found"] = static_cast<double>(bulletFound);
}
} // namespace bullet_peer
