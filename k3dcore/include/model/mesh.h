#pragma once
// The static mesh, the geometry core of every model resource: material
// subsets, six vertex streams, one index buffer holding the draw ranges of
// all subsets (each material's first index and index count), optional
// per-subset detail levels, a vertex key-time table, a morpher and a bound
// box. Frame meshes, skinned meshes, grass and navigation meshes hold one,
// load and save it inside their own files and call its services: a stream
// blended to a time, the morpher applied to the blended positions, the
// index buffer and range of a subset at a detail level, empty buffers for
// a mesh built in code, and the bound box rebuilt. Render draws one subset
// through its effect; its caller blends the streams and begins the passes.
//
// The owners load the position and normal streams themselves (their forms
// differ by owner); the mesh saves them when asked.
//
// Stored forms. XBC: the mesh's items lie in the owner's node ("BoundBox",
// "MtlCount", "Mtl%d", "PType", "IndexCount", "VertexCount", "Index",
// "LOD" with "Index%d", "KeyTime", "Diffuse", "Texture0", "Tangent",
// "Morpher"). Flat: the box, the materials as 1632-byte records (the
// 92-byte description and twelve UTF-16 texture names of 128 bytes), the
// counts, the index buffer, the detail flag and buffers, the key times, the
// diffuse and texture streams and the morpher. A node without "BoundBox"
// gives the empty box; a material count above what the record can hold
// does not load.
//
// Sizes: DeviceSize counts the bytes of the index buffers and streams the
// mesh made, MemorySize those of its material records, key times and
// morpher, each plus 1; the owner adds them to its resource size.
//
// Render thread only; the reference count is interlocked.
#include <cstdint>

#include "d3d9.h"
#include "k3box.h"
#include "k3dalloc.h"
#include "k3dcore_api.h"
#include "k3dmaterial.h"
#include "k3drenderarg.h"
#include "k3dstl.h"
#include "model/keytime.h"
#include "model/lodindex.h"
#include "model/morpher.h"
#include "model/stream.h"
#include "vobject.h"

class XbcNode;
class XbcNodeWriter;
class VFile_Base;
struct VMemoryReader;

namespace k3d
{
class _Device;
}

namespace k3d::model
{
inline constexpr uint64_t IID_Mesh = qfxMakeId(0x152B2112, 0x441C246F);

// The draw range of a subset, kept in its material's description.
inline uint32_t SubsetStart(const _MtlAtom& atom)
{
    return atom.Mtl.dwReserved[0];
}
inline uint32_t SubsetIndexCount(const _MtlAtom& atom)
{
    return atom.Mtl.dwReserved[1];
}
inline void SetSubsetRange(_MtlAtom& atom, uint32_t start, uint32_t count)
{
    atom.Mtl.dwReserved[0] = start;
    atom.Mtl.dwReserved[1] = count;
}

// Primitives drawn from n indices or vertices, and the indices p primitives
// take, by primitive type.
K3DCORE_API uint32_t PrimitiveCount(D3DPRIMITIVETYPE type, uint32_t n);
K3DCORE_API uint32_t IndexCountOf(D3DPRIMITIVETYPE type, uint32_t primitives);

class K3DCORE_API _Mesh : public AuxIUnknown<_Mesh, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    // The bytes of one material record of the flat form.
    static constexpr uint32_t kFlatMaterialBytes = 1632;

    explicit _Mesh(VIUnknown* outer = nullptr);
    ~_Mesh() override;

    // The null id and the mesh's id; never the outer object.
    int QueryInterface(uint64_t iid, void** out) override;

    // DeleteObjects, then materials, key times and morpher emptied.
    void FinalCleanup();
    // The device objects only: index buffers, streams, the detail buffers,
    // the counts and both sizes.
    void DeleteObjects();

    // The header: box, materials built on the device, the key times'
    // duration and frame count. False when a value of another type broke
    // the reading off (the header stays as far as it was read).
    bool PreLoad(_Device* device, XbcNode* node);
    void PreLoad(_Device* device, VMemoryReader& reader);
    // Everything the mesh loads, device buffers included; options are the
    // D3DX mesh options the buffers are made with.
    // False when the material header is refused (more materials than the
    // stored form holds): nothing else is read.
    bool Load(_Device* device, XbcNode* node, DWORD options);
    bool Load(_Device* device, VMemoryReader& reader, DWORD options);
    // 1, whatever the parts report.
    int Save(XbcNodeWriter* node, int withPositionNormal) const;
    int Save(VFile_Base& file, int withPositionNormal) const;
    // Every atom reloads its textures. 1.
    int RestoreMtl(_Device* device);

    // One of the mesh's streams at a time: its current buffer, or vertices
    // [first, end) into memory (packed, or outStride bytes apart).
    int __CalcVertecis(_StreamPair& stream, int64_t time, int normalise);
    int __CalcVertecis(float* out, uint32_t first, uint32_t end, _StreamPair& stream, int64_t time,
                       int normalise);
    int __CalcVertecis(uint32_t outStride, float* out, uint32_t first, uint32_t end, _StreamPair& stream,
                       int64_t time, int normalise);
    // Adds the morpher's targets to the stream's current buffer, locked for
    // reading and writing, over as many positions as it holds.
    static int ApplyMorpher(_StreamPair& stream, DWORD options, _Morpher& morpher);

    // Draws the argument's subset with its effect's technique: 1, or 0
    // without drawing (subset out of range, no positions, no effect or
    // technique, a range beyond the index buffer).
    int Render(const D3DXMATRIX& world, _RenderArgument& argument, unsigned long reserved = 0);

    // The index buffer, first index and count of a subset at a level
    // (clamped to the coarsest); a subset without levels gives its material
    // range in the main buffer. Null for a subset not below the material
    // count or a buffer that holds none.
    IDirect3DIndexBuffer9* GetPLODIndexBuffer(uint32_t subset, uint32_t level, uint32_t& start, uint32_t& count);
    // By detail: 1 the finest level, 0 the coarsest.
    IDirect3DIndexBuffer9* GetPLODIndexBufferF(uint32_t subset, float detail, uint32_t& start, uint32_t& count);

    // Detail levels made by edge collapse down to `target` faces, for the
    // whole mesh (subset 0xFFFFFFFF: each subset gets its share of the
    // whole mesh's coarsest level) or one subset, from the positions' current
    // buffer and the main index buffer. Mode 1 ten evenly spaced levels,
    // mode 2 one reduced mesh, any other one level per collapse; format 0
    // picks the index size. A target not below the main buffer's faces
    // removes every subset's levels. 1, or 0 without subsets or device, for
    // a subset out of range or positions that cannot be read.
    int _BuildPLOD(_Device* device, unsigned subset, unsigned target, int seams, unsigned mode, D3DFORMAT format);

    // Empty one-slot streams for the format, one index buffer over the
    // indices of the primitives and one subset covering them: 1, or 0 when
    // a buffer cannot be made (the ones made stay).
    int CreateStaticMesh(_Device* device, uint32_t primitives, D3DPRIMITIVETYPE type, uint32_t vertexCount,
                         DWORD format, DWORD options);
    // The box of every position slot: 1, or 0 at an empty or unreadable
    // slot.
    int BuildBoundBox();

    bool get_LoadMeshTex() const { return LoadMeshTex; }
    void set_LoadMeshTex(bool on) { LoadMeshTex = on; }
    D3DPRIMITIVETYPE set_PrimitiveType(D3DPRIMITIVETYPE type) { return PrimitiveType = type; }
    uint32_t GetMaterialCount() const { return uint32_t(Materials.size()); }

    // ---- members, in order ----
    stl::qfx_vector<_SharedMtlAtom> Materials;
    _KeyTime KeyTime;
    _Morpher Morpher;
    K3RadiusBox3 BoundBox;
    _StreamPair Position;
    _StreamPair Normal;
    _StreamPair Diffuse;  // colour 0
    _StreamPair Specular; // colour 1, never stored
    _StreamPair Texture0;
    _StreamPair Tangent;
    uint32_t IndexCount = 0; // 0: drawn without indices
    _LODIndexBuffer Index;
    _LODIndexBuffer* LOD = nullptr; // one per subset, or null
    uint32_t LODCount = 0;
    uint32_t VertexCount = 0;
    uint32_t DeviceSize = 0;
    uint32_t MemorySize = 0;
    DWORD Options = 0;
    D3DPRIMITIVETYPE PrimitiveType = D3DPT_TRIANGLELIST;
    _Device* Device = nullptr; // not counted
    bool LoadMeshTex = true;

private:
    void FreeLOD();
    bool MakeLOD(uint32_t count);
    // The buffer a subset draws from at a level, with its range.
    const _LODIndexBuffer* Choose(uint32_t subset, int64_t level, bool byDetail, float detail, uint32_t& start,
                                  uint32_t& count) const;
    // Resizes the materials and reads each from its "Mtl%d" child: false
    // when the node cannot hold that many.
    bool LoadMaterials(XbcNode* node);
    // The box (the empty one when the node has none), then the materials.
    bool LoadHeader(XbcNode* node);
    bool ReadMaterials(VMemoryReader& reader);
    // The one subset of a mesh stored without materials.
    void DefaultSubset(uint32_t indexCount);
    IDirect3DDevice9* D3D() const;
};
} // namespace k3d::model
