#pragma once
// Key-framed tracks: the rigid animation of one model piece. Each key holds
// a rotation, a position, a scale and a ready-made matrix; a key-time table
// places the keys in time and wraps every time into the track's cycle.
//
// A query on a key returns that key's stored values. Between two keys the
// rotation is slerped and position and scale blended; the matrix is then
// either the element-wise blend of the two stored matrices (flag bit 0) or
// rebuilt from the blended parts (scale, rotate, translate), the stored
// matrices unused.
//
// Stored forms: an XBC node with the key-time table in its child "Key" and
// key count x 104 record bytes in its data block, and the flat form (the
// table's flat form, then the records) that flat frame meshes embed. A load
// that fails leaves an empty track.
#include <cstddef>
#include <cstdint>

#include "d3dx9math.h"
#include "k3dcore_api.h"
#include "model/keytime.h"

namespace k3d::model
{
// One key, stored raw in files: 104 bytes of little-endian floats.
struct TrackNode
{
    D3DXQUATERNION Rotation; // x, y, z, w
    D3DXVECTOR3 Position;
    D3DXVECTOR3 Scale;
    D3DXMATRIX Matrix; // Direct3D order, translation in the fourth row
};
static_assert(sizeof(TrackNode) == 104);
static_assert(offsetof(TrackNode, Position) == 16 && offsetof(TrackNode, Scale) == 28 &&
              offsetof(TrackNode, Matrix) == 40);

class K3DCORE_API _TrackData
{
public:
    _TrackData() = default;
    _TrackData(const _TrackData&) = delete;
    _TrackData& operator=(const _TrackData&) = delete;
    ~_TrackData();

    int Load(XbcNode* node);
    int Load(VMemoryReader& reader);
    // 1 when the key-time table (into the child "Key") and every record
    // byte were written; an empty track writes nothing and gives 0.
    int Save(XbcNodeWriter* node) const;

    // The rotation, position and scale at the time; the matrix of out is
    // left alone. 0, out untouched, when the track has no keys.
    int GetPosQuaScale(TrackNode& out, int64_t time) const;
    // The matrix at the time; only bit 0 of flags is read. 0, out
    // untouched, when the track has no keys.
    int GetMatrix(D3DXMATRIX& out, int64_t time, uint32_t flags) const;

    void FinalCleanup();

    const _KeyTime& GetKeyTime() const { return m_KeyTime; }
    const TrackNode* GetNodes() const { return m_pNodes; }
    uint32_t GetKeyCount() const { return m_pNodes ? m_KeyTime.KeyCount : 0; }

private:
    // The keys around the time; false without records.
    bool Lookup(int64_t time, TweenParam& tween) const;

    _KeyTime m_KeyTime;
    TrackNode* m_pNodes = nullptr; // KeyCount records, or null
};
} // namespace k3d::model
