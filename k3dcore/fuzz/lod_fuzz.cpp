// The LOD machine's reductions on arbitrary small triangle lists. What must
// hold: collecting refuses an index not below the vertex count and nothing
// else; every reduction ends; each level is a run of whole faces inside the
// written indices, level 0 the full mesh; every written index names a
// vertex; the progressive final mesh is its last level; a multi-level
// build has exactly the levels asked for.
//
// Input: vertex count, mode (0 progressive, 1 multi-level, 2 greedy),
// target, seam flag, level count; then three signed bytes a vertex (a
// quarter unit each, so positions often coincide and make seams); the rest
// indices, one byte each, taken modulo the vertex count plus one.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there and
// ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzprogram.h"
#include "model/lodmachine.h"
#include "modelfiles.h"

namespace
{
using k3d::model::_LODMachine;
using modeltest::Bytes;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::vector<std::vector<uint32_t>> Run(const std::vector<uint32_t>& all, uint32_t start, uint32_t count)
{
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t i = start; i < start + count; i += 3)
    {
        std::vector<uint32_t> t(all.begin() + i, all.begin() + i + 3);
        std::sort(t.begin(), t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void WriteSeeds(const char* folder)
{
    // A 3 x 3 grid of squares, and a box of six sides with corners of
    // their own.
    Bytes grid{16, 0, 4, 0, 4};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            grid.insert(grid.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t((x * y) % 3)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            const uint8_t a = uint8_t(y * 4 + x), b = uint8_t(a + 1), c = uint8_t(a + 4), d = uint8_t(c + 1);
            grid.insert(grid.end(), {a, b, d, a, d, c});
        }
    Bytes box{24, 0, 1, 1, 3};
    const int c[8][3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 4}, {4, 0, 4}, {4, 4, 4}, {0, 4, 4}};
    const int sides[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    for (const auto& s : sides)
        for (int k : s)
            box.insert(box.end(), {uint8_t(c[k][0]), uint8_t(c[k][1]), uint8_t(c[k][2])});
    for (uint8_t s = 0; s < 6; ++s)
        for (uint8_t k : {0, 1, 2, 0, 2, 3})
            box.push_back(uint8_t(s * 4 + k));
    Bytes greedy = grid;
    greedy[1] = 2;
    modeltest::WriteSeedFiles(folder, {{"grid", grid}, {"box", box}, {"greedy", greedy}});
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint32_t n = std::max<uint32_t>(1, data[0] % 65);
    const uint32_t mode = data[1] % 3, target = data[2], seams = data[3] & 1, levels = data[4] % 12;
    size_t at = 5;
    if (size < at + size_t(n) * 3)
        return 0;
    std::vector<D3DXVECTOR3> positions(n);
    for (uint32_t i = 0; i < n; ++i, at += 3)
        positions[i] = {int8_t(data[at]) * 0.25f, int8_t(data[at + 1]) * 0.25f, int8_t(data[at + 2]) * 0.25f};
    std::vector<uint32_t> indices;
    for (; at < size && indices.size() < 600; ++at)
        indices.push_back(data[at] % (n + 1));
    // A trailing part of a triangle is not read.
    const uint32_t faces = uint32_t(indices.size() / 3);
    bool outside = false;
    for (uint32_t i = 0; i < faces * 3; ++i)
        outside |= indices[i] >= n;

    _LODMachine m;
    m.CollectInfo(positions.data(), n, indices.data(), uint32_t(indices.size()));
    if (outside)
    {
        Check(m.GetFaces().empty() && m.GetVertices().empty());
        return 0;
    }
    Check(m.GetFaces().size() == faces && m.GetVertices().size() == n);
    if (mode == 0)
        m.CalcPLOD(target, int(seams));
    else if (mode == 1)
        m.CalcMLOD(target, levels, int(seams));
    else
        m.CalcLOD(target, int(seams));

    const auto& lv = m.GetLevels();
    std::vector<uint32_t> all(m.BuildPIndex(static_cast<uint32_t*>(nullptr)));
    Check(m.BuildPIndex(all.data()) == all.size());
    Check(all.size() == m.GetFaces().size() * 3);
    for (uint32_t i : all)
        Check(i < n);
    for (const auto& l : lv)
        Check(l.start % 3 == 0 && l.count % 3 == 0 && uint64_t(l.start) + l.count <= all.size());
    if (faces == 0 || target == 0 || (mode == 1 && levels < 2))
    {
        Check(lv.empty());
        return 0;
    }
    if (mode != 2)
        Check(!lv.empty() && lv[0].start == 0 && lv[0].count == faces * 3);
    if (mode == 1)
        Check(lv.size() == levels);
    const uint32_t first = m.GetFirstLive() * 3;
    Check(first <= all.size());
    std::vector<uint32_t> final(m.BuildIndex(static_cast<uint32_t*>(nullptr)));
    Check(final.size() == all.size() - first);
    m.BuildIndex(final.data());
    if (mode == 0)
        Check(Run(all, first, uint32_t(final.size())) == Run(all, lv.back().start, lv.back().count));
    // The greedy form's one level is the range the single-mesh writers fill.
    if (mode == 2)
        Check(lv.size() == 1 && lv[0].start == 0 && lv[0].count == final.size());
    return 0;
}
