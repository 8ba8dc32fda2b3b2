// Scene physics files for tests and benchmarks (phyfixture.h).
#include "phyfixture.h"

#include <cmath>
#include <cstring>

namespace phyfixture
{
namespace
{
// The bytes are copied in the host's own order, so a little-endian machine writes 1 as 01 00 00
// 00.
void putInt(std::vector<uint8_t>& out, int32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

void putFloat(std::vector<uint8_t>& out, float v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// The field is 64 bytes whatever the name's length: shorter names are padded with zeros, longer
// ones are cut to 63 bytes so that the last byte stays zero.
void putName(std::vector<uint8_t>& out, const std::string& name)
{
    uint8_t field[64] = {};
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), 63));
    out.insert(out.end(), field, field + 64);
}

// The rotation column by column, then the translation.
void putPose(std::vector<uint8_t>& out, const Pose& pose)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            putFloat(out, pose.rows[r][c]);
    putFloat(out, pose.t.x);
    putFloat(out, pose.t.y);
    putFloat(out, pose.t.z);
}

// An override changes only the number written, as putArrays still writes the arrays in full.
// Without one, 7 indices count as 2 triangles, yet all 7 are written.
void putCounts(std::vector<uint8_t>& out, const MeshRecord& m)
{
    putInt(out, m.vertexCount != -2 ? m.vertexCount : static_cast<int32_t>(m.vertices.size()));
    putInt(out, m.triangleCount != -2 ? m.triangleCount : static_cast<int32_t>(m.indices.size() / 3));
}

void putArrays(std::vector<uint8_t>& out, const MeshRecord& m)
{
    for (const Vec3& v : m.vertices)
    {
        putFloat(out, v.x);
        putFloat(out, v.y);
        putFloat(out, v.z);
    }
    for (int32_t i : m.indices)
        putInt(out, i);
}

// Takes 132 bytes for kind 0, or 120 for any other kind, where the size is left out.
void putBox(std::vector<uint8_t>& out, const BoxRecord& b)
{
    putName(out, b.name);
    putInt(out, b.id);
    putPose(out, b.pose);
    putInt(out, b.shapeKind);
    if (b.shapeKind == 0)
    {
        putFloat(out, b.size.x);
        putFloat(out, b.size.y);
        putFloat(out, b.size.z);
    }
}

// Two triangles over the corners in order, facing the side from which they
// run counter-clockwise.
MeshRecord quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
{
    MeshRecord m;
    m.vertices = {a, b, c, d};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}
} // namespace

Pose Pose::at(float x, float y, float z)
{
    Pose p;
    p.t = {x, y, z};
    return p;
}

Pose Pose::turnedY(float angle, float x, float y, float z)
{
    Pose p = at(x, y, z);
    const float c = std::cos(angle), s = std::sin(angle);
    // The row-vector rotation about y.
    p.rows[0][0] = c;
    // At a quarter turn row 0 becomes (0, 0, -1) and row 2 (1, 0, 0), so +x turns to -z and +z to
    // +x.
    p.rows[0][2] = -s;
    p.rows[2][0] = s;
    p.rows[2][2] = c;
    return p;
}

MeshRecord& MeshRecord::append(const MeshRecord& other)
{
    // Taken before the vertices are added, so it is the index of the first new one: onto a mesh of
    // 4 vertices, the other's index 0 becomes 4. The other's name, id, pose and count overrides
    // are not carried over.
    const int32_t base = static_cast<int32_t>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (int32_t i : other.indices)
        indices.push_back(base + i);
    return *this;
}

MeshRecord groundGrid(int n, float cell, float x0, float z0, const std::function<float(float, float)>& height)
{
    MeshRecord m;
    if (n < 1)
        return m;
    // Neighbouring quads share vertices, so n quads need n + 1 along a side.
    const int side = n + 1;
    m.vertices.reserve(size_t(side) * side);
    for (int i = 0; i < side; ++i)
        for (int k = 0; k < side; ++k)
        {
            const float x = x0 + cell * i, z = z0 + cell * k;
            m.vertices.push_back({x, height ? height(x, z) : 0.0f, z});
        }
    m.indices.reserve(size_t(n) * n * 6);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
        {
            // Vertices were stored with z running fastest, so +1 steps along z and +side along x.
            // For n = 2 the first quad has a = 0, b = 1, c = 3, d = 4.
            const int32_t a = i * side + k, b = a + 1, c = a + side, d = c + 1;
            // Along +z then +x faces up.
            m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
        }
    return m;
}

MeshRecord wall(Vec3 a, Vec3 b, float bottom, float top)
{
    return quad({a.x, bottom, a.z}, {b.x, bottom, b.z}, {b.x, top, b.z}, {a.x, top, a.z});
}

MeshRecord ramp(float x0, float y0, float x1, float y1, float z0, float width)
{
    // Faces up only while x1 > x0 and width is positive; reversing one of them turns it over.
    return quad({x0, y0, z0}, {x0, y0, z0 + width}, {x1, y1, z0 + width}, {x1, y1, z0});
}

MeshRecord ceiling(float x0, float z0, float x1, float z1, float y)
{
    return quad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1});
}

// Each of the four lists is preceded by its count even when empty, so an empty scene gives 24
// bytes. Nothing is checked, and a static mesh's pose is not written.
std::vector<uint8_t> SceneFile::bytes() const
{
    std::vector<uint8_t> out = {'K', 'P', 'H', 'Y'};
    putInt(out, 1);
    putInt(out, static_cast<int32_t>(statics.size()));
    for (const MeshRecord& m : statics)
    {
        putName(out, m.name);
        putInt(out, m.id);
        putCounts(out, m);
        putArrays(out, m);
    }
    putInt(out, static_cast<int32_t>(kinematics.size()));
    for (const MeshRecord& m : kinematics)
    {
        putName(out, m.name);
        putInt(out, m.id);
        // The reserved bytes sit between the id and the pose.
        out.insert(out.end(), 64, 0);
        putPose(out, m.pose);
        putCounts(out, m);
        putArrays(out, m);
    }
    putInt(out, static_cast<int32_t>(dynamics.size()));
    for (const BoxRecord& b : dynamics)
        putBox(out, b);
    putInt(out, static_cast<int32_t>(triggers.size()));
    for (const BoxRecord& b : triggers)
        putBox(out, b);
    return out;
}
} // namespace phyfixture
