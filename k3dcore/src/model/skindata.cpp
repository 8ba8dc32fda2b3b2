// Reading and checking the skin tables, and the skinning arithmetic shared
// by the software path and the vertex queries.
#include "model/skindata.h"

#include <cstring>

#include "k3dalloc.h"

namespace k3d::model
{
namespace
{
// A bone number past the matrices gets the identity, so its share of a vertex stays in the bind
// place: bone 7 of 5 matrices does not read matrices[7]. With a count of 0 the pointer is not read
// at all.
const D3DXMATRIX& SkinMatrix(const D3DXMATRIX* matrices, uint32_t count, uint32_t bone)
{
    return bone < count ? matrices[bone] : static_cast<const D3DXMATRIX&>(qfxIdentityMatrix);
}

// Sequential reads of whole arrays; false once the block is too short.
class BlockReader
{
public:
    // Null data counts as an empty block whatever the length says, so a Take of more than 0 bytes
    // fails.
    BlockReader(const uint8_t* data, uint64_t length) : m_data(data), m_left(data ? length : 0) {}
    bool Take(void* dest, uint64_t n)
    {
        if (n > m_left)
            return false;
        // The data pointer of an empty array may be null, which memcpy must not be given even for
        // 0 bytes.
        if (n)
            std::memcpy(dest, m_data, n);
        m_data += n;
        m_left -= n;
        return true;
    }

private:
    const uint8_t* m_data;
    uint64_t m_left;
};
} // namespace

void SkinTables::Clear()
{
    AllBone.clear();
    Points.clear();
    Palette.clear();
    RefBone.clear();
}

// FillBoneStreams copies four slots of a point whatever its nBone, so leftovers behind the used
// ones would reach the device. An nBone above the limit enters no loop, which lets this run before
// CheckSkinIndices.
void ClearUnusedSlots(SkinPoint* points, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        for (uint32_t j = points[i].nBone; j < kSkinMaxInfluences; ++j)
        {
            points[i].uBone[j] = 0;
            points[i].fWeight[j] = 0.0f;
        }
}

bool CheckSkinIndices(const SkinTables& tables)
{
    const size_t bones = tables.AllBone.size();
    for (uint32_t b : tables.Palette)
        if (b >= bones)
            return false;
    for (const SkinPoint& p : tables.Points)
    {
        // Must come before the loop below, which indexes uBone up to nBone.
        if (p.nBone > kSkinMaxInfluences)
            return false;
        for (uint32_t j = 0; j < p.nBone; ++j)
            if (p.uBone[j] >= bones)
                return false;
    }
    return true;
}

// The block holds the bone matrices, the skin records, the palette, the reference bones and, for
// versions 0 to 2, one record number per vertex. On failure out is left empty.
bool ReadSkinTables(const uint8_t* data, uint64_t length, const SkinCounts& counts, SkinTables& out)
{
    out.Clear();
    BlockReader reader(data, length);
    const bool shared = counts.version >= 0 && counts.version <= 2;
    // The size sum is done in 64 bits so that large counts cannot wrap. With 2 palette entries, 1
    // reference bone and 10 vertices, the last term is 13 * 4 = 52 bytes in version 2 but 12 in
    // version 3, which has no vertex map.
    const bool v1 = counts.version == 0 || counts.version == 1;
    // Every array must be there before anything is sized by its count.
    uint64_t need = uint64_t(counts.allBone) * sizeof(K3Matrix4) +
                    uint64_t(counts.skinCount) * (v1 ? sizeof(SkinPoint_V1) : sizeof(SkinPoint)) +
                    (uint64_t(counts.boneCount) + counts.refBone + (shared ? counts.vertexCount : 0)) * 4;
    if (!data && need)
        return false;
    if (need > length)
        return false;

    // The check above covers all the reads that follow, so the results of Take are not tested.
    out.AllBone.resize(counts.allBone);
    reader.Take(out.AllBone.data(), uint64_t(counts.allBone) * sizeof(K3Matrix4));
    std::vector<SkinPoint_V1> oldRecords;
    std::vector<SkinPoint> records;
    if (counts.version == 3)
    {
        out.Points.resize(counts.skinCount);
        reader.Take(out.Points.data(), uint64_t(counts.skinCount) * sizeof(SkinPoint));
    }
    else if (v1)
    {
        oldRecords.resize(counts.skinCount);
        reader.Take(oldRecords.data(), uint64_t(counts.skinCount) * sizeof(SkinPoint_V1));
    }
    else
    {
        records.resize(counts.skinCount);
        reader.Take(records.data(), uint64_t(counts.skinCount) * sizeof(SkinPoint));
    }
    out.Palette.resize(counts.boneCount);
    reader.Take(out.Palette.data(), uint64_t(counts.boneCount) * 4);
    out.RefBone.resize(counts.refBone);
    reader.Take(out.RefBone.data(), uint64_t(counts.refBone) * 4);

    if (shared)
    {
        std::vector<uint32_t> map(counts.vertexCount);
        reader.Take(map.data(), uint64_t(counts.vertexCount) * 4);
        out.Points.resize(counts.vertexCount);
        // Shared records are spread out to one point per vertex: a map of 0, 0, 1 gives three
        // points, the first two equal.
        for (size_t i = 0; i < map.size(); ++i)
        {
            if (map[i] >= counts.skinCount)
            {
                out.Clear();
                return false;
            }
            SkinPoint& p = out.Points[i];
            if (v1)
            {
                const SkinPoint_V1& r = oldRecords[map[i]];
                p.nBone = r.nBone;
                p.vPos = r.vPos;
                p.vNormal = r.vNormal;
                std::memcpy(p.uBone, r.uBone, sizeof(p.uBone));
                std::memcpy(p.fWeight, r.fWeight, sizeof(p.fWeight));
            }
            else
                p = records[map[i]];
        }
        ClearUnusedSlots(out.Points.data(), out.Points.size());
    }
    if (!CheckSkinIndices(out))
    {
        out.Clear();
        return false;
    }
    return true;
}

// The results are indexed by bone number, not by place in the palette, and entries of out that the
// palette does not name stay as they were. Each product applies the mesh's own bone matrix first,
// then the skeleton's.
int ProcessInitMatrix(const SkinTables& tables, const D3DXMATRIX* skeleton, uint32_t skeletonCount,
                      D3DXMATRIX* out, uint32_t outCount)
{
    if (!skeleton)
        return 0;
    for (uint32_t b : tables.Palette)
    {
        if (b >= outCount)
            continue;
        if (b < skeletonCount && b < tables.AllBone.size())
            D3DXMatrixMultiply(&out[b], &tables.AllBone[b], &skeleton[b]);
        else
            out[b] = qfxIdentityMatrix;
    }
    return 1;
}

void BlendSkinMatrix(const SkinPoint& point, const D3DXMATRIX* matrices, uint32_t matrixCount,
                     D3DXMATRIX& out)
{
    const uint32_t n = point.nBone < kSkinMaxInfluences ? point.nBone : kSkinMaxInfluences;
    // The first influence overwrites out, so callers may pass it uninitialised; the others add to
    // it. Weights 0.75 and 0.25 give 0.75 * M0 + 0.25 * M1.
    Multiply(out, SkinMatrix(matrices, matrixCount, point.uBone[0]), point.fWeight[0]);
    for (uint32_t j = 1; j < n; ++j)
        MulAdd(out, SkinMatrix(matrices, matrixCount, point.uBone[j]), point.fWeight[j]);
}

// Inputs are read from index 0, while results are written from index first. Either output may be
// null and is then skipped.
void SkinVertices(const SkinPoint* points, size_t count, const D3DXMATRIX* matrices, uint32_t matrixCount,
                  const D3DXVECTOR3* basePositions, D3DXVECTOR3* positions, D3DXVECTOR3* normals,
                  size_t first)
{
    for (size_t i = 0; i < count; ++i)
    {
        const SkinPoint& p = points[i];
        const D3DXVECTOR3& bind = basePositions ? basePositions[i] : p.vPos;
        if (p.nBone == 0 || !matrices)
        {
            if (positions)
                positions[first + i] = bind;
            if (normals)
                normals[first + i] = p.vNormal;
            continue;
        }
        D3DXMATRIX m;
        BlendSkinMatrix(p, matrices, matrixCount, m);
        if (positions)
            D3DXVec3TransformCoord(&positions[first + i], &bind, &m);
        if (normals)
            D3DXVec3TransformNormal(&normals[first + i], &p.vNormal, &m);
    }
}

void FillBoneStreams(const SkinTables& tables, float* indices, float* weights)
{
    // The shader numbers bones by palette place, so this inverts the palette. A palette of 5, 2
    // gives slot[5] = 0 and slot[2] = 1; a point on bones 2 and 5 then stores 1 and 0. Bones
    // outside the palette map to 0, and of a duplicate the last place wins.
    std::vector<uint32_t> slot(tables.AllBone.size(), 0);
    for (size_t p = 0; p < tables.Palette.size(); ++p)
        if (tables.Palette[p] < slot.size())
            slot[tables.Palette[p]] = uint32_t(p);
    for (size_t i = 0; i < tables.Points.size(); ++i)
    {
        const SkinPoint& p = tables.Points[i];
        for (uint32_t j = 0; j < 4; ++j)
        {
            indices[i * 4 + j] = float(p.uBone[j] < slot.size() ? slot[p.uBone[j]] : 0);
            weights[i * 4 + j] = p.fWeight[j];
        }
    }
}
} // namespace k3d::model
