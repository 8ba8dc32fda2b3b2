// The navigation-mesh loader on arbitrary XBC files. What must hold: no
// read outside the data block and no allocation its length cannot back; a
// refused file leaves the lists empty; a loaded mesh names only records it
// holds, saves into a file that loads again the same, and can be picked and
// searched.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// saved strip and a saved fan) and ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzprogram.h"
#include "model/pathmesh.h"
#include "modelfiles.h"
#include "xbcfile.h"

namespace
{
using modeltest::Bytes;
using PathEngine::_Mesh;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool Consistent(const _Mesh& m)
{
    for (const auto& t : m.triangles)
        for (int k = 0; k < 3; ++k)
            if (t.sides[k] >= m.sides.size() || t.verts[k] >= m.vertices.size())
                return false;
    for (const auto& s : m.sides)
    {
        for (int32_t t : s.tris)
            if (t < -1 || (t >= 0 && size_t(t) >= m.triangles.size()))
                return false;
        if (s.verts[0] >= m.vertices.size() || s.verts[1] >= m.vertices.size())
            return false;
    }
    return true;
}

// A mesh written record by record from a triangle list, as BuildMesh
// leaves it (without a device).
Bytes Saved(const std::vector<uint32_t>& indices, const std::vector<K3Vector3>& positions)
{
    _Mesh m;
    K3Vector3* v = m.BuildVertex(unsigned(positions.size()));
    for (size_t i = 0; i < positions.size(); ++i)
        v[i] = positions[i];
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        PathEngine::TriaInfo t{};
        for (int k = 0; k < 3; ++k)
            t.verts[k] = indices[i + k];
        for (int k = 0; k < 3; ++k)
        {
            uint32_t a = t.verts[k], b = t.verts[(k + 1) % 3];
            if (b < a)
                std::swap(a, b);
            size_t s = 0;
            while (s < m.sides.size() && !(m.sides[s].verts[0] == a && m.sides[s].verts[1] == b))
                ++s;
            if (s == m.sides.size())
            {
                PathEngine::SideInfo side{};
                side.tris[0] = side.tris[1] = side.tris[2] = -1;
                side.verts[0] = a;
                side.verts[1] = b;
                m.sides.push_back(side);
            }
            auto& tris = m.sides[s].tris;
            (tris[0] == -1 ? tris[0] : tris[1] == -1 ? tris[1] : tris[2]) = int32_t(m.triangles.size());
            t.sides[k] = uint32_t(s);
        }
        m.triangles.push_back(t);
    }
    m.UpdateVertex();
    XbcFileWrite writer;
    m.Save(&writer);
    Bytes out;
    modeltest::SaveBytes(writer, out);
    return out;
}

void WriteSeeds(const char* folder)
{
    modeltest::WriteSeedFiles(
        folder, {{"strip", Saved({0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5},
                                 {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {2, 0, 0}, {2, 0, 1}})},
                 {"fan", Saved({0, 1, 2, 0, 3, 1, 2, 4, 0, 0, 4, 3},
                               {{0, 0, 0}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}})}});
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    REF<XbcFile> doc = modeltest::ReadBack(Bytes(data, data + size));
    _Mesh mesh;
    const int loaded = mesh.Load(doc);
    if (!loaded)
    {
        Check(mesh.triangles.empty() && mesh.sides.empty() && mesh.vertices.empty());
        return 0;
    }
    Check(Consistent(mesh));

    XbcFileWrite writer;
    Check(mesh.Save(&writer) == 1);
    REF<XbcFile> again = modeltest::ReadBack(writer);
    _Mesh copy;
    Check(copy.Load(again) == 1);
    Check(copy.triangles.size() == mesh.triangles.size() && copy.sides.size() == mesh.sides.size() &&
          copy.vertices.size() == mesh.vertices.size());

    if (!mesh.triangles.empty())
    {
        PathEngine::LocationInfo at{0, 0, 0};
        const K3Vector3 p = mesh.GetPosition({0, 0.25f, 0.25f});
        mesh.Pick(K3Line3{{p.x, p.y + 100, p.z}, {0, -1, 0}}, at);
        Check(at.tri < mesh.triangles.size());
        const uint32_t last = uint32_t(mesh.triangles.size() - 1);
        mesh.FindPath({0, 0.3f, 0.3f}, {last, 0.3f, 0.3f});
        for (const auto& n : mesh.path)
            Check(!n.side || (n.side >= mesh.sides.data() && n.side < mesh.sides.data() + mesh.sides.size()));
        mesh.FixPath(2);
    }
    return 0;
}
