// The skin tables as read from a skin node's data block: expanding shared
// records, keeping stored slots, refusing blocks that do not fit their own
// tables, and the skinning arithmetic of both paths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/skindata.h"

using k3d::model::SkinCounts;
using k3d::model::SkinPoint;
using k3d::model::SkinPoint_V1;
using k3d::model::SkinTables;

namespace
{
using Bytes = std::vector<uint8_t>;

template <class T> void Put(Bytes& out, const T& v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A record with n influences on bones first, first+1, ... and the slots past
// n filled with marker values a reader must either keep or clear.
template <class R> R Record(uint32_t n, uint32_t first, float x)
{
    R r;
    std::memset(&r, 0, sizeof(r));
    r.nBone = n;
    r.vPos = D3DXVECTOR3(x, 1, 2);
    r.vNormal = D3DXVECTOR3(0, 1, 0);
    for (uint32_t j = 0; j < 8; ++j)
    {
        r.uBone[j] = j < n ? first + j : 77;
        r.fWeight[j] = j < n ? 1.0f / float(n) : 9.5f;
    }
    return r;
}

struct Skin
{
    SkinCounts counts;
    Bytes block;
};

// Two initial matrices, the given records, a palette {1, 0}, one referenced
// bone, and for the shared versions the vertex map.
template <class R>
Skin Build(int32_t version, const std::vector<R>& records, const std::vector<uint32_t>& map)
{
    Skin s;
    s.counts.version = version;
    s.counts.allBone = 2;
    s.counts.skinCount = uint32_t(records.size());
    s.counts.boneCount = 2;
    s.counts.refBone = 1;
    s.counts.vertexCount = uint32_t(map.size());
    Put(s.block, Translation(-1, 0, 0));
    Put(s.block, Translation(0, -2, 0));
    for (const R& r : records)
        Put(s.block, r);
    Put(s.block, uint32_t(1));
    Put(s.block, uint32_t(0));
    Put(s.block, uint32_t(1));
    for (uint32_t m : map)
        Put(s.block, m);
    return s;
}

bool Read(const Skin& s, SkinTables& out)
{
    return k3d::model::ReadSkinTables(s.block.data(), s.block.size(), s.counts, out);
}
} // namespace

TEST(SkinData, SharedRecordsExpandAndClearUnusedSlots)
{
    std::vector<SkinPoint_V1> records = {Record<SkinPoint_V1>(1, 0, 10), Record<SkinPoint_V1>(2, 0, 20),
                                         Record<SkinPoint_V1>(0, 0, 30)};
    for (auto& r : records)
        std::memset(r.unused, 0xEE, sizeof(r.unused));
    const std::vector<uint32_t> map = {2, 0, 1, 1, 0, 2};
    for (int32_t version : {0, 1})
    {
        SCOPED_TRACE(version);
        SkinTables t;
        ASSERT_TRUE(Read(Build(version, records, map), t));
        ASSERT_EQ(t.Points.size(), 6u);
        for (size_t i = 0; i < map.size(); ++i)
        {
            const SkinPoint& p = t.Points[i];
            const SkinPoint_V1& r = records[map[i]];
            EXPECT_EQ(p.nBone, r.nBone);
            EXPECT_EQ(p.vPos, r.vPos);
            EXPECT_EQ(p.vNormal, r.vNormal);
            for (uint32_t j = 0; j < 8; ++j)
            {
                EXPECT_EQ(p.uBone[j], j < r.nBone ? r.uBone[j] : 0u) << i << " slot " << j;
                EXPECT_EQ(p.fWeight[j], j < r.nBone ? r.fWeight[j] : 0.0f) << i << " slot " << j;
            }
        }
        EXPECT_EQ(t.Palette, (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(t.RefBone, (std::vector<uint32_t>{1}));
        ASSERT_EQ(t.AllBone.size(), 2u);
        EXPECT_FLOAT_EQ(t.AllBone[1]._42, -2.0f);
    }
    // Version 2 shares 92-byte records the same way.
    SkinTables t;
    ASSERT_TRUE(Read(Build(2, std::vector<SkinPoint>{Record<SkinPoint>(1, 1, 5)}, {0, 0}), t));
    ASSERT_EQ(t.Points.size(), 2u);
    EXPECT_EQ(t.Points[1].uBone[0], 1u);
    EXPECT_EQ(t.Points[1].uBone[1], 0u);
}

TEST(SkinData, VersionThreeKeepsStoredSlots)
{
    SkinTables t;
    ASSERT_TRUE(Read(
        Build(3, std::vector<SkinPoint>{Record<SkinPoint>(1, 0, 1), Record<SkinPoint>(2, 0, 2)}, {}), t));
    ASSERT_EQ(t.Points.size(), 2u);
    EXPECT_EQ(t.Points[0].uBone[5], 77u);
    EXPECT_EQ(t.Points[1].fWeight[7], 9.5f);
    // A later version keeps no points.
    ASSERT_TRUE(Read(Build(4, std::vector<SkinPoint>{Record<SkinPoint>(1, 0, 1)}, {}), t));
    EXPECT_TRUE(t.Points.empty());
    EXPECT_EQ(t.Palette.size(), 2u);
}

TEST(SkinData, BlocksThatDoNotFitTheirTablesDoNotLoad)
{
    struct Case
    {
        const char* name;
        Skin skin;
    };
    std::vector<Case> cases;
    {
        Skin s = Build(1, std::vector<SkinPoint_V1>{Record<SkinPoint_V1>(1, 0, 1)}, {0, 0});
        s.block.pop_back();
        cases.push_back({"short shared block", s});
    }
    {
        Skin s = Build(3, std::vector<SkinPoint>{Record<SkinPoint>(1, 0, 1)}, {});
        s.block.resize(2 * 64 + 50);
        cases.push_back({"block ends inside the points", s});
    }
    {
        Skin s = Build(3, std::vector<SkinPoint>{}, {});
        s.counts.allBone = 0x04000000; // 4 GiB of matrices announced
        cases.push_back({"huge count", s});
    }
    cases.push_back({"map entry past the records",
                     Build(1, std::vector<SkinPoint_V1>{Record<SkinPoint_V1>(1, 0, 1)}, {0, 1})});
    {
        Skin s = Build(3, std::vector<SkinPoint>{Record<SkinPoint>(1, 0, 1)}, {});
        const uint32_t bad = 2;
        std::memcpy(&s.block[2 * 64 + 92], &bad, 4);
        cases.push_back({"palette entry past the initial matrices", s});
    }
    cases.push_back({"used bone past the initial matrices",
                     Build(3, std::vector<SkinPoint>{Record<SkinPoint>(2, 1, 1)}, {})});
    {
        SkinPoint_V1 r = Record<SkinPoint_V1>(1, 0, 1);
        r.nBone = 9;
        cases.push_back({"nine influences", Build(0, std::vector<SkinPoint_V1>{r}, {0})});
    }
    for (const Case& c : cases)
    {
        SkinTables t;
        t.Palette = {5};
        EXPECT_FALSE(Read(c.skin, t)) << c.name;
        EXPECT_TRUE(t.Points.empty() && t.AllBone.empty() && t.Palette.empty() && t.RefBone.empty())
            << c.name;
    }
    // A bone past the table in a slot the point does not use is no fault.
    SkinTables t;
    EXPECT_TRUE(Read(Build(3, std::vector<SkinPoint>{Record<SkinPoint>(1, 0, 1)}, {}), t));
    // Nothing announced needs no block.
    EXPECT_TRUE(k3d::model::ReadSkinTables(nullptr, 0, SkinCounts{}, t));
}

TEST(SkinData, InitMatricesForPaletteBonesWithIdentityPastTheSkeleton)
{
    SkinTables t;
    t.AllBone = {Translation(-1, 0, 0), Translation(0, -2, 0), Translation(0, 0, -3)};
    t.Palette = {2, 0};
    const D3DXMATRIX skeleton[2] = {Translation(5, 0, 0), Translation(0, 7, 0)};
    D3DXMATRIX out[3];
    const D3DXMATRIX marker = Translation(99, 99, 99);
    for (D3DXMATRIX& m : out)
        m = marker;
    EXPECT_EQ(k3d::model::ProcessInitMatrix(t, nullptr, 2, out, 3), 0);
    ASSERT_EQ(k3d::model::ProcessInitMatrix(t, skeleton, 2, out, 3), 1);
    EXPECT_FLOAT_EQ(out[0]._41, 4.0f);                // bind -1 then the bone's +5
    EXPECT_EQ(out[1], marker);                        // not in the palette
    EXPECT_EQ(out[2], D3DXMATRIX(qfxIdentityMatrix)); // the skeleton has no bone 2
    // An output shorter than the palette's bones is not written past.
    D3DXMATRIX one[1] = {marker};
    ASSERT_EQ(k3d::model::ProcessInitMatrix(t, skeleton, 2, one, 1), 1);
    EXPECT_FLOAT_EQ(one[0]._41, 4.0f);
}

TEST(SkinData, SkinnedPositionsAndNormals)
{
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 3.14159265f / 2);
    const D3DXMATRIX matrices[2] = {Translation(10, 0, 0), turn * Translation(0, 4, 0)};
    SkinPoint points[4] = {Record<SkinPoint>(0, 0, 1), Record<SkinPoint>(1, 0, 1), Record<SkinPoint>(2, 0, 1),
                           Record<SkinPoint>(1, 5, 1)};
    // Point 2: half on each bone; point 3 names a bone past the matrices.
    D3DXVECTOR3 pos[5], nrm[5];
    k3d::model::SkinVertices(points, 4, matrices, 2, nullptr, pos, nrm, 1);
    EXPECT_EQ(pos[1], points[0].vPos);
    EXPECT_EQ(nrm[1], points[0].vNormal);
    EXPECT_EQ(pos[2], D3DXVECTOR3(11, 1, 2));
    EXPECT_EQ(nrm[2], D3DXVECTOR3(0, 1, 0)); // a direction: no translation
    // (1, 1, 2) turned a quarter about z is (-1, 1, 2), then +4 in y.
    EXPECT_NEAR(pos[3].x, (11 + -1) / 2.0f, 1e-5f);
    EXPECT_NEAR(pos[3].y, (1 + 5) / 2.0f, 1e-5f);
    EXPECT_NEAR(nrm[3].x, (0 + -1) / 2.0f, 1e-5f);
    EXPECT_NEAR(nrm[3].y, (1 + 0) / 2.0f, 1e-5f);
    EXPECT_EQ(pos[4], points[3].vPos);
    // Without matrices, and from morphed positions.
    const D3DXVECTOR3 morphed[2] = {D3DXVECTOR3(3, 3, 3), D3DXVECTOR3(1, 0, 0)};
    k3d::model::SkinVertices(points, 2, matrices, 2, morphed, pos, nullptr);
    EXPECT_EQ(pos[0], morphed[0]);
    EXPECT_EQ(pos[1], D3DXVECTOR3(11, 0, 0));
    k3d::model::SkinVertices(points + 1, 1, nullptr, 0, nullptr, pos, nrm);
    EXPECT_EQ(pos[0], points[1].vPos);
}

TEST(SkinData, BoneStreamsUsePaletteSlots)
{
    SkinTables t;
    t.AllBone.resize(4);
    t.Palette = {3, 1};
    SkinPoint p = Record<SkinPoint>(3, 1, 0); // bones 1, 2, 3
    t.Points = {p};
    float idx[4], w[4];
    k3d::model::FillBoneStreams(t, idx, w);
    EXPECT_EQ(idx[0], 1.0f); // bone 1 in slot 1
    EXPECT_EQ(idx[1], 0.0f); // bone 2 is not in the palette
    EXPECT_EQ(idx[2], 0.0f); // bone 3 in slot 0
    EXPECT_EQ(idx[3], 0.0f); // unused slot of bone 77, past the table
    EXPECT_FLOAT_EQ(w[0], 1.0f / 3);
    EXPECT_EQ(w[3], 9.5f); // weights as stored
}
