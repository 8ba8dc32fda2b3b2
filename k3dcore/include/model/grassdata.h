#pragma once
// k3d::_GrassData, the geometry an instanced grass mesh draws at every
// instance: interleaved 40-byte vertices and 16-bit indices with their
// device buffers, the grass vertex declaration, the registered effect, the
// stage-0 texture and the box of one copy.
//
// The device decides the drawing mode: vertex shader 3.0 or later draws by
// hardware instancing (one copy of the geometry, the instance stream on
// stream 1); older devices by shader instancing, where the arrays hold the
// geometry batchSize times, each copy marked with its slot in the
// position's w so that the vertex program picks its instance constants.
// The batch is 120 with 256 vertex shader constants or more, else 60.
//
// A shader-instancing mesh build never yields a batch of 0 (it is
// refused: the batch loop would make no progress; hardware instancing
// draws its one copy whatever the batch) and lowers the batch so that
// copies x vertices stay within 65,536: the copies' 16-bit indices then
// never wrap.
//
// The arrays stay in memory; RestoreObjects makes the buffers from them
// lazily, and a device reset drops only the buffers.
//
// Water tiles (_WaterTileData) are grass data of one flat quad.
//
// Render thread only; the reference count is interlocked.
#include <cstdint>

#include "atlcomptr.h"
#include "d3d9.h"
#include "k3box.h"
#include "k3dinterface.h"
#include "k3dstl.h"
#include "k3dtexture.h"

namespace k3d
{
namespace model
{
class _Mesh;
}

// Centre = the middle of the corners, radius = the distance to the minimum
// corner, as grass boxes are finished.
K3DCORE_API void FinishGrassBox(K3RadiusBox3& box);

inline constexpr uint64_t IID_GrassData = qfxMakeId(0x6A03B756, 0x494BA331);

class K3DCORE_API _GrassData : public ResChain
{
public:
    struct VVertex_Type
    {
        float x, y, z;
        float slot; // the batch copy the vertex belongs to
        float nx, ny, nz;
        D3DCOLOR diffuse;
        float u, v;
    };
    static_assert(sizeof(VVertex_Type) == 40);

    // The one declaration of every grass data object: stream 0 the
    // vertex, stream 1 the instance position and parameter bytes (bound by
    // hardware instancing only).
    static const D3DVERTEXELEMENT9 kVertexElements[7];

    // Throws a k3d::Exception pointer for a null device.
    explicit _GrassData(_Device* device, VIUnknown* outer = nullptr);
    ~_GrassData() override;

    // The null id and the grass data's id give this object.
    int QueryInterface(uint64_t iid, void** out) override;

    // The star blade: three crossed quads of 2 x width by height. 1.
    int InitObjects(float width, float height, const char* effectFile = nullptr);
    // From a static mesh at time 0: 0 for a null mesh, one of more than
    // 65,535 vertices, or a shader-instancing batch that would be 0; else
    // 1.
    int InitObjects(model::_Mesh* mesh, uint32_t maxInstances, const char* effectFile = nullptr);
    // Re-evaluates the mesh's animated position, normal and texture streams
    // into every copy (each keeps its slot): 0 and no change when the
    // arrays do not hold copies x the mesh's vertices.
    int UpdateVertex(model::_Mesh* mesh, int64_t time);

    // Declaration and buffers: 1, or 0 when a buffer cannot be made.
    int RestoreObjects() override;
    int RestoreObjectsThread() override { return 1; }
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // Everything released, arrays emptied, out of the chain.
    int FinalCleanup() override;

    // One channel of vertices [start, end) packed into out: 2 positions
    // (3 floats), 0x10 normals (3 floats), 0x100 texture coordinates
    // (2 floats); other channels write nothing. 0 for a null out or start
    // past the vertices.
    int CalcVertex(float* out, uint32_t start, uint32_t end, uint32_t channel, int64_t time, DWORD flags);

    // The copies the arrays hold: 1 by hardware instancing, else the batch.
    uint32_t GetCopyCount() const { return hardwareInstancing ? 1 : batchSize; }

    // ---- members, in order ----
    REF<_Texture> texture;
    ATL::CComPtr<IDirect3DVertexBuffer9> vertexBuffer;
    ATL::CComPtr<IDirect3DIndexBuffer9> indexBuffer;
    ATL::CComPtr<IDirect3DVertexDeclaration9> declaration;
    uint32_t effect = 0;
    const D3DVERTEXELEMENT9* elements = kVertexElements;
    stl::qfx_vector<VVertex_Type> vertices;
    stl::qfx_vector<uint16_t> indices;
    K3RadiusBox3 box = K3RadiusBox3::EMPTYBOX;
    uint32_t primitivesPerCopy = 0;
    int32_t hardwareInstancing = 0;
    uint32_t batchSize = 1;

protected:
    // Effect, mode and batch size from the device.
    void ChooseMode(const char* effectFile);
};

inline constexpr uint64_t IID_WaterTileData = qfxMakeId(0xA6D7A58E, 0x494BA36B);

// A flat quad of water surface, from its corner at the local origin to
// (sizeX, 0, sizeZ), drawn wherever grass data is, with "terrain_water.fx"
// by default.
class K3DCORE_API _WaterTileData : public _GrassData
{
public:
    using _GrassData::_GrassData;
    ~_WaterTileData() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // The tile of the colour and size, its box 0.2 thick around the plane.
    // 1.
    int InitWaterTile(D3DCOLOR colour, float sizeX, float sizeZ, const char* effectFile = nullptr);
};
} // namespace k3d
