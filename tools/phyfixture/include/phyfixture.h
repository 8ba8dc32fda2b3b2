#pragma once
// Scene physics files for the physics tests and benchmarks, made by our own
// code: static meshes (ground grids with a height function, walls, ramps,
// ceilings), kinematic meshes, dynamic and trigger boxes, with chosen ids and
// poses. Records are plain values: a test may set any field (a count that
// does not match the arrays, an index out of range, a value that is not a
// number) to make the file it needs.
//
// The writer fills the 8-byte header with "KPHY" and the version 1, and the
// kinematic record's reserved bytes with zeros.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace phyfixture
{
struct Vec3
{
    float x, y, z;
};

// A rotation (rows of a row-vector matrix) and a translation.
struct Pose
{
    float rows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 t{0, 0, 0};

    static Pose at(float x, float y, float z);
    // Turned by angle radians about y, then placed at (x, y, z).
    static Pose turnedY(float angle, float x, float y, float z);
};

struct MeshRecord
{
    std::string name;
    int32_t id = -1;
    // Kinematic records only.
    Pose pose;
    std::vector<Vec3> vertices;
    // Three per triangle.
    std::vector<int32_t> indices;
    // Written in place of the true counts when set (not -2).
    int32_t vertexCount = -2;
    int32_t triangleCount = -2;

    // Appends another mesh's triangles.
    MeshRecord& append(const MeshRecord& other);
};

struct BoxRecord
{
    std::string name;
    int32_t id = -1;
    Pose pose;
    // 0 a box; any other kind ends the record after it.
    int32_t shapeKind = 0;
    // Full extents.
    Vec3 size{1, 1, 1};
};

// Meshes whose triangles face the side named: up for grounds and ramps, down
// for ceilings; a wall from a to b faces (-(b - a).z, 0, (b - a).x), so a
// wall running along +x faces +z.
//
// n x n quads of side cell from (x0, z0), y by the height function.
MeshRecord groundGrid(int n, float cell, float x0, float z0,
                      const std::function<float(float, float)>& height);
// A vertical quad from a to b (their y ignored) between heights bottom and top.
MeshRecord wall(Vec3 a, Vec3 b, float bottom, float top);
// A quad of the given width across z at z0, rising from (x0, y0) to (x1, y1).
MeshRecord ramp(float x0, float y0, float x1, float y1, float z0, float width);
// A horizontal quad at y over [x0, x1] x [z0, z1], facing down.
MeshRecord ceiling(float x0, float z0, float x1, float z1, float y);

class SceneFile
{
public:
    std::vector<MeshRecord> statics;
    std::vector<MeshRecord> kinematics;
    std::vector<BoxRecord> dynamics;
    std::vector<BoxRecord> triggers;

    // The file's bytes.
    std::vector<uint8_t> bytes() const;
};
} // namespace phyfixture
