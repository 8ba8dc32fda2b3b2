// Key-framed tracks: the two queries and the stored forms. Record counts
// are checked against the bytes that hold them before anything is
// allocated; a refused load leaves the track empty.
#include "model/track.h"

#include <cstring>
#include <exception>

#include "model/pose.h"
#include "modelio.h"

namespace k3d::model
{
// Holds one stored TrackNode per key of m_KeyTime and answers queries for any time between keys.
// Both Load forms read the key times first, because KeyCount gives the size of the node array that
// follows. A query passes through Lookup, which turns a time into two key indices and a fraction,
// and then blends those two nodes.
_TrackData::~_TrackData()
{
    FinalCleanup();
}

void _TrackData::FinalCleanup()
{
    m_KeyTime.FinalCleanup();
    K3D_FREE_ARRAY(m_pNodes);
}

int _TrackData::Load(XbcNode* node)
{
    if (!node)
        return 0;
    FinalCleanup();
    try
    {
        if (!m_KeyTime.Load(node->GetNode("Key")))
            return 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
    // The product is taken in 64 bits so that a large key count cannot wrap to a small size and
    // pass the check below.
    const uint64_t bytes = uint64_t(m_KeyTime.KeyCount) * sizeof(TrackNode);
    io::DataBlock block(node);
    if (!block.Holds(bytes) || !(m_pNodes = K3D_ALLOC_ARRAY(TrackNode, m_KeyTime.KeyCount)))
    {
        FinalCleanup();
        return 0;
    }
    std::memcpy(static_cast<void*>(m_pNodes), block.Data(), size_t(bytes));
    return 1;
}

int _TrackData::Load(VMemoryReader& reader)
{
    FinalCleanup();
    if (!m_KeyTime.Load(reader))
    {
        FinalCleanup();
        return 0;
    }
    const uint64_t bytes = uint64_t(m_KeyTime.KeyCount) * sizeof(TrackNode);
    if (bytes > reader.Left() || !(m_pNodes = K3D_ALLOC_ARRAY(TrackNode, m_KeyTime.KeyCount)))
    {
        FinalCleanup();
        return 0;
    }
    reader.Read(m_pNodes, uint32_t(bytes));
    return 1;
}

int _TrackData::Save(XbcNodeWriter* node) const
{
    // A track without nodes is reported as a failure and writes nothing, not even the "Key" child.
    if (!node || !m_pNodes)
        return 0;
    if (!m_KeyTime.Save(node->GetNodeForce("Key")))
        return 0;
    return io::WriteAll(node->m_data, m_pNodes, uint64_t(m_KeyTime.KeyCount) * sizeof(TrackNode));
}

bool _TrackData::Lookup(int64_t time, TweenParam& tween) const
{
    if (!m_pNodes)
        return false;
    m_KeyTime.GetTweenTimeParam(time, tween);
    return true;
}

int _TrackData::GetPosQuaScale(TrackNode& out, int64_t time) const
{
    TweenParam tween;
    if (!Lookup(time, tween))
        return 0;
    const TrackNode& a = m_pNodes[tween.from];
    // Equal indices mean that one key answers alone, so its stored values are copied and the
    // fraction is not used.
    if (tween.from == tween.to)
    {
        out.Rotation = a.Rotation;
        out.Position = a.Position;
        out.Scale = a.Scale;
        return 1;
    }
    const TrackNode& b = m_pNodes[tween.to];
    D3DXQuaternionSlerp(&out.Rotation, &a.Rotation, &b.Rotation, tween.fraction);
    out.Position = Lerp(a.Position, b.Position, tween.fraction);
    out.Scale = Lerp(a.Scale, b.Scale, tween.fraction);
    return 1;
}

int _TrackData::GetMatrix(D3DXMATRIX& out, int64_t time, uint32_t flags) const
{
    TweenParam tween;
    if (!Lookup(time, tween))
        return 0;
    const TrackNode& a = m_pNodes[tween.from];
    if (tween.from == tween.to)
    {
        out = a.Matrix;
        return 1;
    }
    const TrackNode& b = m_pNodes[tween.to];
    const float t = tween.fraction;
    // Bit 0 selects a plain element-by-element mix of the stored matrices: elements 10 and 20 at t
    // = 0.25 give 12.5. Such a mix of two rotations is in general not a rotation; the path below
    // avoids that by blending the parts and building the matrix from them.
    if (flags & 1)
    {
        for (int i = 0; i < 16; ++i)
            out.m[i / 4][i % 4] = b.Matrix.m[i / 4][i % 4] * t + a.Matrix.m[i / 4][i % 4] * (1 - t);
        return 1;
    }
    D3DXQUATERNION rotation;
    D3DXQuaternionSlerp(&rotation, &a.Rotation, &b.Rotation, t);
    PoseMatrix(out, rotation, Lerp(a.Position, b.Position, t), Lerp(a.Scale, b.Scale, t));
    return 1;
}
} // namespace k3d::model
