#pragma once
// k3d::_GrassMesh, one piece of grass geometry (the shared _GrassData) at
// many instances: the instance list and its box, the wind and centre
// values for the effect, and the device-side instance data in the form the
// grass data chose:
// - hardware instancing: the instances as vertex stream 1, in a dynamic
//   buffer grown in blocks of 64 instances and rewritten in place while the
//   count stays within its block;
// - shader instancing: positions and decoded parameters as two arrays the
//   draw hands to the effect batch by batch (a 16-byte marker buffer says
//   they are built).
// The device data is built lazily by the next draw after a change that
// released it.
//
// Compact instance records keep x and z in one byte each (times a scale,
// low 8 bits) and param1; loading adds a jitter from a table whose cursor
// is one process-wide value shared by all meshes, and draws phase,
// rotation and scale from rand().
//
// Render thread only; the reference count is interlocked.
#include <cstdint>

#include "atlcomptr.h"
#include "d3d9.h"
#include "k3box.h"
#include "k3dinterface.h"
#include "k3dstl.h"
#include "k3shape.h"
#include "k3vector.h"
#include "model/grassdata.h"

class XbcNode;
class ID3DXEffect;
class XbcNodeWriter;

namespace k3d
{
class _Shader;
struct TimeTick;
namespace model
{
class _FrameMesh;
}

// The low 8 bits of v truncated toward zero, as the compact records and
// the placement files store bytes (0 for what is not finite).
K3DCORE_API uint8_t GrassLowByte(double v);

class K3DCORE_API _GrassMesh : public ResChain
{
public:
    struct InstanceVertex
    {
        float x, y, z;
        uint8_t phase;    // per-instance random value
        uint8_t param1;   // second parameter byte
        uint8_t rotation; // fraction of a full turn x 255
        uint8_t scale;    // scale factor x 64
    };
    static_assert(sizeof(InstanceVertex) == 16);

    // Instances a hardware instance buffer grows by.
    static constexpr uint32_t kCapacityBlock = 64;
    // The grass jitter table, k / 512 in a fixed order of k.
    static const float kJitter[64];
    // The process-wide cursor into kJitter; starts at entry 25.
    static uint32_t s_JitterCursor;

    // Throws a k3d::Exception pointer for a null device.
    explicit _GrassMesh(_Device* device, VIUnknown* outer = nullptr);
    // Copies share the data and leave the device data unbuilt.
    _GrassMesh(const _GrassMesh& src);
    _GrassMesh& operator=(const _GrassMesh& src);
    ~_GrassMesh() override;

    // No ids of its own: the outer object's answer, or null and 0.
    int QueryInterface(uint64_t iid, void** out) override;

    // Holds the data and sizes the list to count (new instances are zero). 1.
    int InitObjects(uint32_t count, _GrassData* data);
    // Appends one instance and grows the box. 1.
    int AddInstance(const InstanceVertex& instance);
    // 0 and no change for an index past the list, else 1.
    int RemoveInstance(uint32_t index);
    // Each listed index in turn from the highest; ones past the list are
    // skipped. 1.
    int RemoveInstance(const stl::qfx_vector<uint32_t>& indices);
    // The box stays. 1.
    int ClearInstance();
    // The box of all instances grown by twice the blade's box. 1.
    int FlushInstance();

    // Draws count instances from start (clamped to the list) with the
    // data's effect, technique "THW_Instancing" or "TShader_Instancing": 1,
    // or 0 without drawing (empty list, start past it, no data, device
    // data or technique).
    int Render(uint32_t start, uint32_t count);
    // Draws percent % of the instances with the caller's effect, its
    // technique 0 (hardware) or 1 (shader instancing); wind and centre are
    // the caller's. 1 for an empty list.
    int DirectRender(_Shader* shader, uint32_t percent);

    int RestoreObjects() override;
    int RestoreObjectsThread() override { return 1; }
    int InvalidateObjects() override;
    int DeleteObjects() override;
    // Device data and data released, instances emptied, out of the chain.
    int FinalCleanup() override;

    // Shuffles the instances with rand().
    void RandomPosition();
    // "IC" and 3-byte records into the writer's data body. 1.
    int SaveInstance(XbcNodeWriter* writer, float scale) const;
    // Reads "IC" and the records: 0 and the mesh emptied when the count is
    // more than the body can hold; else 1. The box is not recomputed.
    int LoadInstance(XbcNode* node, float scale);

    uint32_t GetInstanceCount() const { return uint32_t(instances.size()); }
    bool IsHardwareInstancing() const { return data && data->hardwareInstancing; }

protected:
    // Picking, with the data's box as the shape of one blade at each
    // instance position. The single forms give the nearest hit (the lowest
    // index among equals) or 0xFFFFFFFF; the collecting forms append every
    // hit and answer whether out holds any.
    uint32_t PickAsSphere(const K3Line3& line, const stl::qfx_vector<InstanceVertex>& list) const;
    int PickAsSphere(const K3Line3& line, stl::qfx_vector<uint32_t>& out,
                     const stl::qfx_vector<InstanceVertex>& list) const;
    // point holds (x, z, radius).
    uint32_t PickAsSphereByY(const K3Vector3& point, const stl::qfx_vector<InstanceVertex>& list) const;
    int PickAsSphereByY(const K3Vector3& point, stl::qfx_vector<uint32_t>& out,
                        const stl::qfx_vector<InstanceVertex>& list) const;
    uint32_t PickAsBox(const K3Line3& line, const stl::qfx_vector<InstanceVertex>& list) const;
    int PickAsBox(const K3Line3& line, stl::qfx_vector<uint32_t>& out,
                  const stl::qfx_vector<InstanceVertex>& list) const;
    // A 3D point; its y is not used.
    uint32_t PickAsBoxByY(const K3Vector3& point, const stl::qfx_vector<InstanceVertex>& list) const;
    int PickAsBoxByY(const K3Vector3& point, stl::qfx_vector<uint32_t>& out,
                     const stl::qfx_vector<InstanceVertex>& list) const;

    // The measure of the instance against the query, or false for a miss.
    template <class Test> uint32_t PickNearest(const stl::qfx_vector<InstanceVertex>& list, Test test) const;
    template <class Test>
    int PickAll(const stl::qfx_vector<InstanceVertex>& list, stl::qfx_vector<uint32_t>& out, Test test) const;

    // The device data built when missing: false when it cannot be.
    bool Ready();
    // Declaration, stream 0, indices and stage-0 texture of the data.
    void BindGeometry(IDirect3DDevice9* d3d);
    // Every pass of the begun technique over total instances from start:
    // one instanced draw per pass, or batches of the data's batch size.
    void DrawPasses(ID3DXEffect* effect, UINT passes, uint32_t start, uint32_t total);

    // Rewrites the whole hardware buffer with a discarding lock.
    void WriteInstanceBuffer();
    // After removals: rewritten while the count stays within the block,
    // else released.
    void AfterRemoval();
    // Both shader-instancing arrays from the instances.
    void DecodeAll();
    static K3Vector4 DecodePosition(const InstanceVertex& v);
    static K3Vector4 DecodeParams(const InstanceVertex& v);

public:
    // ---- members, in order ----
    K3RadiusBox3 box = K3RadiusBox3::EMPTYBOX;
    K3Vector4 windDir{0.1f, 0.1f, 0.04f, 0.04f};
    K3Vector3 center{0, 0, 0};
    float distance = 10.0f;
    REF<_GrassData> data;
    stl::qfx_vector<InstanceVertex> instances;
    stl::qfx_vector<K3Vector4> instancePositions;
    stl::qfx_vector<K3Vector4> instanceParams;
    ATL::CComPtr<IDirect3DVertexBuffer9> instanceBuffer;
    uint32_t capacity = 0;
};

// The grass mesh bound to a named frame mesh: its grass data is built from
// the frame mesh (kept animated when the frame mesh is), and it is saved
// and loaded with it. The part node holds "IC", "Name", the 16-byte
// instances as its data body and the frame mesh as child "Mesh".
class K3DCORE_API _GrassMeshEx : public _GrassMesh
{
public:
    explicit _GrassMeshEx(_Device* device, VIUnknown* outer = nullptr);
    _GrassMeshEx(const _GrassMeshEx& src);
    _GrassMeshEx& operator=(const _GrassMeshEx& src);
    ~_GrassMeshEx() override;

    // The given shared data: 0 for a null frame mesh or data, or a frame
    // mesh of more than 65,535 vertices.
    int InitObjects(model::_FrameMesh* frameMesh, _GrassData* grass, uint32_t count);
    // Data of its own built from the frame mesh ("grass_model.fx" by
    // default).
    int InitObjects(model::_FrameMesh* frameMesh, uint32_t count, const char* effectFile = nullptr);
    // A star blade ("grassplot.fx" by default), no frame mesh.
    int InitObjects(float width, float height, uint32_t count, const char* effectFile = nullptr);
    int FinalCleanup() override;
    // Data of its own built from the held frame mesh for the instances it
    // holds (the default effect unless one is named), and the box from
    // them: what a loaded part needs to draw. 0 without a frame mesh or
    // when the data cannot be built (the part is left as it was).
    int BuildData(const char* effectFile = nullptr);

    // An animated frame mesh re-evaluates the data first.
    int Render(const TimeTick& time, uint32_t start, uint32_t count);
    // 0 without data or frame mesh; else the frame mesh's save result.
    int Save(XbcNodeWriter* writer) const;
    // 0 without a "Mesh" child, or with an "IC" beyond the body (the mesh
    // then holds nothing); else the frame mesh's load result. Builds no
    // grass data.
    int Load(XbcNode* node, DWORD flags);

    // ---- members, in order ----
    qfx_singlebyte::XString name;
    REF<model::_FrameMesh> frameMesh;
};
} // namespace k3d
