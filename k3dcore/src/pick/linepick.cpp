// Line picking of render-ables: the part's triangles, posed at the tick by
// the render-able's CalcVertex, against a line. One scratch array per part
// serves positions, then normals and texture coordinates of the hit.
//
// Indices come from the mesh's own buffer, which a file filled: an index
// at or beyond the part's vertex count skips its triangle rather than read
// past the scratch.
#include <cfloat>
#include <cstring>
#include <memory>

#include "d3dx9math.h"
#include "k3dpick.h"
#include "k3intersect.h"
#include "model/mesh.h"

namespace k3d
{
namespace
{
// No-overwrite is only valid on a dynamic buffer; a static one is read
// with the other three.
constexpr DWORD kReadLock = D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE;

DWORD ReadLockOf(const D3DINDEXBUFFER_DESC& desc)
{
    return (desc.Usage & D3DUSAGE_DYNAMIC) ? kReadLock | D3DLOCK_NOOVERWRITE : kReadLock;
}

struct PartHit
{
    unsigned triangle = 0;
    K3Vector2 barycentric{0, 0};
    float distance = FLT_MAX;
    K3Vector3 point{0, 0, 0};
    K3Vector3 normal{0, 0, 0};
    K3Vector2 texcoord{0, 0};
};

const D3DXVECTOR3& At(const float* scratch, uint32_t i)
{
    return *reinterpret_cast<const D3DXVECTOR3*>(scratch + size_t(i) * 3);
}

// The nearest triangle in front of the origin among count triangles whose
// corners index(k) gives: its first corner's position in the sequence and
// its corners, or false when none is hit.
template <class Index>
bool Nearest(const K3Line3& line, const float* scratch, uint32_t n, uint32_t count, Index index,
             uint32_t& best, uint32_t corners[3], float& bestT)
{
    constexpr uint32_t kNone = ~0u;
    // Locals, so that the loop keeps them in registers: the outputs could
    // alias the line's floats.
    const K3Line3 ray = line;
    float nearest = FLT_MAX;
    uint32_t found = kNone;
    for (uint32_t k = 0; k + 2 < count; k += 3)
    {
        const uint32_t a = index(k), b = index(k + 1), c = index(k + 2);
        if ((a >= n) | (b >= n) | (c >= n))
            continue;
        float t;
        if (IntersectTriangleLineInline(At(scratch, a), At(scratch, b), At(scratch, c), ray, nullptr, &t) &&
            t >= 0.0f && t < nearest)
        {
            nearest = t;
            found = k;
        }
    }
    bestT = nearest;
    if (found == kNone)
        return false;
    best = found;
    corners[0] = index(found);
    corners[1] = index(found + 1);
    corners[2] = index(found + 2);
    return true;
}

template <int N, class V> V Blend(const float* scratch, const uint32_t corners[3], const K3Vector2& w)
{
    const float* a = scratch + size_t(corners[0]) * N;
    const float* b = scratch + size_t(corners[1]) * N;
    const float* c = scratch + size_t(corners[2]) * N;
    V out{};
    float* o = reinterpret_cast<float*>(&out);
    for (int i = 0; i < N; ++i)
        o[i] = a[i] + w.x * (b[i] - a[i]) + w.y * (c[i] - a[i]);
    return out;
}

// One part with a mesh: 1 and the hit, or 0.
int PickPart(const K3Line3& line, _RenderAble* r, unsigned part, PartHit& hit, bool wantNormal,
             bool wantTexcoord, const TimeTick& tick, unsigned long flags)
{
    model::_Mesh* mesh = r->get_Mesh(part);
    const uint32_t n = r->get_VertexCount(part);
    if (!mesh || n == 0)
        return 0;
    // Not cleared: every value read is one CalcVertex wrote. Positions it
    // cannot give make no triangle (as all-zero ones would not).
    std::unique_ptr<float[]> buffer(new (std::nothrow) float[size_t(n) * 3]);
    float* scratch = buffer.get();
    if (!scratch)
        return 0;
    r->RestoreObjects();
    if (!r->CalcVertex(part, scratch, 0, n, D3DFVF_XYZ, tick, flags))
        return 0;

    uint32_t first = 0, corners[3] = {0, 0, 0};
    float t = FLT_MAX;
    bool found = false;
    IDirect3DIndexBuffer9* indices = mesh->IndexCount ? mesh->Index.IndexBuffer.p : nullptr;
    if (!indices)
        found = Nearest(
            line, scratch, n, n, [](uint32_t k) { return k; }, first, corners, t);
    else
    {
        D3DINDEXBUFFER_DESC desc{};
        void* bytes = nullptr;
        if (FAILED(indices->GetDesc(&desc)) || FAILED(indices->Lock(0, 0, &bytes, ReadLockOf(desc))) ||
            !bytes)
            return 0;
        if (desc.Format == D3DFMT_INDEX32)
        {
            const uint32_t* i32 = static_cast<const uint32_t*>(bytes);
            found = Nearest(
                line, scratch, n, desc.Size / 4, [i32](uint32_t k) { return i32[k]; }, first, corners, t);
        }
        else
        {
            const uint16_t* i16 = static_cast<const uint16_t*>(bytes);
            found = Nearest(
                line, scratch, n, desc.Size / 2, [i16](uint32_t k) { return uint32_t(i16[k]); }, first,
                corners, t);
        }
        indices->Unlock();
    }
    if (!found)
        return 0;

    K3Vector2 w{0, 0};
    IntersectTriangleLine(At(scratch, corners[0]), At(scratch, corners[1]), At(scratch, corners[2]), line, &w,
                          nullptr);
    hit.triangle = first / 3;
    hit.barycentric = w;
    hit.distance = t;
    hit.point = Blend<3, K3Vector3>(scratch, corners, w);
    if (wantNormal)
    {
        if (!r->CalcVertex(part, scratch, 0, n, D3DFVF_NORMAL, tick, flags))
            std::memset(scratch, 0, size_t(n) * 12);
        hit.normal = Blend<3, K3Vector3>(scratch, corners, w);
    }
    if (wantTexcoord)
    {
        if (!r->CalcVertex(part, scratch, 0, n, D3DFVF_TEX1, tick, flags))
            std::memset(scratch, 0, size_t(n) * 8);
        hit.texcoord = Blend<2, K3Vector2>(scratch, corners, w);
    }
    return 1;
}

template <class T> void Put(T* out, const T& value)
{
    if (out)
        *out = value;
}

// A hit's values into the outputs that are given.
void PutHit(const PartHit& hit, unsigned* reserved, unsigned* triangle, K3Vector2* barycentric,
            float* distance, K3Vector3* point, K3Vector3* normal, K3Vector2* texcoord)
{
    Put(reserved, 0u);
    Put(triangle, hit.triangle);
    Put(barycentric, hit.barycentric);
    Put(distance, hit.distance);
    Put(point, hit.point);
    Put(normal, hit.normal);
    Put(texcoord, hit.texcoord);
}
} // namespace

int K3_PickMesh(const K3Line3& line, _RenderAble* renderable, unsigned part, unsigned* reserved,
                unsigned* triangle, K3Vector2* barycentric, float* distance, K3Vector3* point,
                K3Vector3* normal, K3Vector2* texcoord, const TimeTick& tick, unsigned long flags)
{
    if (!renderable)
        return 0;
    renderable->RestoreObjects();
    if (!renderable->get_Mesh(part))
        return 0;
    PartHit hit;
    if (!PickPart(line, renderable, part, hit, normal != nullptr, texcoord != nullptr, tick, flags))
        return 0;
    PutHit(hit, reserved, triangle, barycentric, distance, point, normal, texcoord);
    return 1;
}

int K3_PickRenderAble(const K3Line3& line, _RenderAble* renderable, unsigned* part, unsigned* reserved,
                      unsigned* triangle, K3Vector2* barycentric, float* distance, K3Vector3* point,
                      K3Vector3* normal, K3Vector2* texcoord, const TimeTick& tick, unsigned long flags)
{
    if (!renderable)
        return 0;
    renderable->RestoreObjects();
    PartHit best;
    bool found = false;
    unsigned bestPart = 0;
    const unsigned parts = renderable->get_PartCount();
    for (unsigned p = 0; p < parts; ++p)
    {
        if (!renderable->get_Mesh(p))
            continue;
        PartHit hit;
        if (PickPart(line, renderable, p, hit, normal != nullptr, texcoord != nullptr, tick, flags) &&
            hit.distance < best.distance)
        {
            best = hit;
            bestPart = p;
            found = true;
        }
    }
    if (!found)
        return 0;
    Put(part, bestPart);
    PutHit(best, reserved, triangle, barycentric, distance, point, normal, texcoord);
    return 1;
}

int K3_PickRenderAble(const K3Line3& line, _RenderAble* renderable, const K3Matrix4& world, unsigned* part,
                      unsigned* reserved, unsigned* triangle, K3Vector2* barycentric, float* distance,
                      K3Vector3* point, K3Vector3* normal, K3Vector2* texcoord, const TimeTick& tick,
                      unsigned long flags)
{
    if (!renderable)
        return 0;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        return 0;
    // The end point moves with the origin, so the direction keeps the line
    // parameter: a hit lies at the same t in both spaces.
    const D3DXVECTOR3 end = line.origin + line.direction;
    D3DXVECTOR3 origin, endModel;
    D3DXVec3TransformCoord(&origin, &line.origin, &inverse);
    D3DXVec3TransformCoord(&endModel, &end, &inverse);
    K3Line3 model;
    model.origin = origin;
    model.direction = endModel - origin;
    return K3_PickRenderAble(model, renderable, part, reserved, triangle, barycentric, distance, point,
                             normal, texcoord, tick, flags);
}
} // namespace k3d
