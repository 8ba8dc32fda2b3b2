#pragma once
// The tables of a skinned mesh ("KMS SKIN"): the initial (inverse bind)
// matrix of every skeleton bone, one skin point per vertex naming up to
// eight bones with weights, the palette of bones the hardware path sends to
// the shader, and the bones the skin needs evaluated.
//
// Versions 0 to 2 store shared records and a vertex map; they are expanded
// into one point per vertex when read. Skin files name bones by index, so
// every index is checked against its table when the data is read: a file
// that does not fit its own tables does not load.
//
// The skinning helpers take the count of skin matrices they are given and
// use the identity for a bone past it, so a skin drawn with a smaller
// skeleton keeps those vertices in their bind pose.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "k3dcore_api.h"
#include "k3matrix.h"

namespace k3d::model
{
inline constexpr uint32_t kSkinMaxInfluences = 8;

// One vertex's influences, as stored in version 2 and 3 files.
struct SkinPoint
{
    uint32_t nBone; // influences used, 0 to 8
    D3DXVECTOR3 vPos;
    D3DXVECTOR3 vNormal;
    uint32_t uBone[kSkinMaxInfluences];
    float fWeight[kSkinMaxInfluences];
};
static_assert(sizeof(SkinPoint) == 92, "stored layout");

// The shared record of version 0 and 1 files.
struct SkinPoint_V1
{
    uint32_t nBone;
    D3DXVECTOR3 vPos;
    D3DXVECTOR3 vNormal;
    uint8_t unused[12];
    uint32_t uBone[kSkinMaxInfluences];
    float fWeight[kSkinMaxInfluences];
};
static_assert(sizeof(SkinPoint_V1) == 104, "stored layout");

// The counts a skin node announces for its data block.
struct SkinCounts
{
    int32_t version = 3;
    uint32_t allBone = 0;
    uint32_t skinCount = 0;
    uint32_t boneCount = 0;
    uint32_t refBone = 0;
    uint32_t vertexCount = 0; // versions 0 to 2
};

struct SkinTables
{
    std::vector<K3Matrix4> AllBone;
    std::vector<SkinPoint> Points;
    std::vector<uint32_t> Palette;
    std::vector<uint32_t> RefBone;

    void Clear();
};

// The arrays of a skin node's data block: true when the block holds every
// array its counts announce and every index names an entry of its table
// (map entries below the record count, palette bones and the bones of used
// influences below the initial-matrix count, at most 8 influences). On
// false the tables are left empty. Versions above 3 keep no skin points.
K3DCORE_API bool ReadSkinTables(const uint8_t* data, uint64_t length, const SkinCounts& counts,
                                SkinTables& out);

// The stored slots from each point's influence count up to 7 set to bone 0
// and weight 0.
K3DCORE_API void ClearUnusedSlots(SkinPoint* points, size_t count);

// true when every point's used influences and the palette fit the
// initial-matrix count.
K3DCORE_API bool CheckSkinIndices(const SkinTables& tables);

// out[b] = AllBone[b] x skeleton[b] for every palette bone b below
// outCount; the identity when b is not below skeletonCount. 0 for a null
// skeleton, else 1.
K3DCORE_API int ProcessInitMatrix(const SkinTables& tables, const D3DXMATRIX* skeleton,
                                  uint32_t skeletonCount, D3DXMATRIX* out, uint32_t outCount);

// The weighted sum of the point's influence matrices (n > 0).
K3DCORE_API void BlendSkinMatrix(const SkinPoint& point, const D3DXMATRIX* matrices, uint32_t matrixCount,
                                 D3DXMATRIX& out);

// Skinned positions (as points) and normals (as directions, not
// normalised) of the points; a point with 0 influences keeps its bind
// values. basePositions, when given, replaces the bind positions (the
// morphed ones). Either output may be null.
K3DCORE_API void SkinVertices(const SkinPoint* points, size_t count, const D3DXMATRIX* matrices,
                              uint32_t matrixCount, const D3DXVECTOR3* basePositions, D3DXVECTOR3* positions,
                              D3DXVECTOR3* normals, size_t first = 0);

// The hardware streams: four palette slots (as floats) and four weights per
// point. A bone that is not in the palette takes slot 0.
K3DCORE_API void FillBoneStreams(const SkinTables& tables, float* indices, float* weights);
} // namespace k3d::model
