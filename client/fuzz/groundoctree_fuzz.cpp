// The ground octree over arbitrary vertex and index arrays (NaN, infinities,
// indices outside the positions, a trailing incomplete triangle), built and
// asked with arbitrary segments. The copies handed in are blocks of exactly
// their length, so a read past them is caught; every build must end.
//
// Input: a vertex count byte, an index count byte, a minimum-node-size
// byte, then floats for the positions, 32-bit indices, and segments (six
// floats each) from whatever is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gamelib/texturecolor/phyocttree.h"

namespace
{
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T> bool take(T& out)
    {
        if (size - at < sizeof(T))
            return false;
        std::memcpy(&out, data + at, sizeof(T));
        at += sizeof(T);
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    uint8_t vertexCount = 0, indexCount = 0, minNode = 0;
    if (!in.take(vertexCount) || !in.take(indexCount) || !in.take(minNode))
        return 0;
    std::unique_ptr<K3Vector3[]> positions(new K3Vector3[vertexCount ? vertexCount : 1]);
    for (int i = 0; i < vertexCount; ++i)
        if (!in.take(positions[i].x) || !in.take(positions[i].y) || !in.take(positions[i].z))
            return 0;
    std::unique_ptr<int32_t[]> indices(new int32_t[indexCount ? indexCount : 1]);
    for (int i = 0; i < indexCount; ++i)
        if (!in.take(indices[i]))
            return 0;

    PhyOctTree tree;
    tree.m_minNodeSize = minNode / 16.0f;
    tree.SetMesh(positions.get(), vertexCount, indices.get(), indexCount);
    const bool built = tree.BuildTree();
    if (built != (tree.root() != nullptr))
        std::abort();
    K3Vector3 from, to;
    while (in.take(from.x) && in.take(from.y) && in.take(from.z) && in.take(to.x) && in.take(to.y) && in.take(to.z))
    {
        OctHit hit{};
        if (tree.SegmentQuery(from, to, hit))
        {
            // A hit names a triangle whose corners lie inside the copy.
            if (hit.triangle < 0 || size_t(hit.triangle) >= tree.records().size() ||
                !tree.records()[hit.triangle].valid)
                std::abort();
        }
    }
    return 0;
}
