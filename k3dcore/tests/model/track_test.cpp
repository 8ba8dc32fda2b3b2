// Key-framed tracks: queries on keys, between keys and past the cycle in
// both matrix modes, loading both forms with their checks, and saving.
#include <gtest/gtest.h>

#include "model/track.h"
#include "modelfixture.h"

using k3d::model::_TrackData;
using k3d::model::TrackNode;
using modeltest::Bytes;

namespace
{
// A track file: the key-time table in "Key", the records in the data
// block, less cut bytes.
Bytes TrackFile(const std::vector<uint32_t>& times, uint32_t duration, const std::vector<TrackNode>& keys,
                size_t cut = 0, bool withKey = true)
{
    // Leaving the table out with withKey false still writes the records, so the file differs from
    // a good one only in the missing "Key" node.
    XbcFileWrite w;
    if (withKey)
        modeltest::PutKeyTime(w.AddNode("Key"), modeltest::Table(times, duration));
    Bytes data;
    modeltest::AppendAll(data, keys);
    // The cut comes off the end, so the last record is the one left incomplete. cut must not
    // exceed the size of the records, because the unsigned subtraction would wrap.
    data.resize(data.size() - cut);
    modeltest::Write(&w, data);
    return modeltest::FileBytes(w);
}

// Returns what Load returned, or -1 when the file itself could not be read back, so a broken
// fixture is not mistaken for a refused load, which gives 0. The track is the caller's and may
// already hold keys.
int LoadTrack(_TrackData& track, const Bytes& file)
{
    REF<XbcFile> doc = modeltest::ReadBack(file);
    EXPECT_TRUE(doc);
    return doc ? track.Load(doc.get()) : -1;
}

// The two keys differ in rotation, position, scale and stored matrix, so a result taken from the
// wrong key or the wrong part shows up. The last argument marks the matrix: the first test reads
// its 99 back from _11.
const std::vector<TrackNode> kTwo = {
    modeltest::TrackKey(0.2f, D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 1, 1), 10.0f),
    modeltest::TrackKey(1.4f, D3DXVECTOR3(5, -2, 7), D3DXVECTOR3(2, 0.5f, 3), 50.0f),
};
} // namespace

// With one key there is nothing to interpolate, so the time does not matter, not even a negative
// one or one past the duration of 0, and both flag values give the stored matrix byte for byte.
TEST(Track, OneKeyGivesItsStoredValuesAtEveryTime)
{
    _TrackData track;
    ASSERT_EQ(LoadTrack(track, TrackFile({0}, 0, {kTwo[1]})), 1);
    for (int64_t time : {int64_t(0), int64_t(5), int64_t(1000), int64_t(-3)})
        for (uint32_t flags : {0u, 1u})
        {
            SCOPED_TRACE(std::to_string(time) + "/" + std::to_string(flags));
            D3DXMATRIX m;
            ASSERT_EQ(track.GetMatrix(m, time, flags), 1);
            EXPECT_TRUE(modeltest::SameBytes(m, kTwo[1].Matrix));
            // The 99 marks a matrix that GetPosQuaScale must leave alone, while the zero position
            // and scale must be overwritten.
            TrackNode out = modeltest::TrackKey(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), 99.0f);
            ASSERT_EQ(track.GetPosQuaScale(out, time), 1);
            EXPECT_TRUE(modeltest::SameBytes(out.Rotation, kTwo[1].Rotation));
            EXPECT_TRUE(modeltest::SameBytes(out.Position, kTwo[1].Position));
            EXPECT_TRUE(modeltest::SameBytes(out.Scale, kTwo[1].Scale));
            // The matrix of the output is not the query's.
            EXPECT_EQ(out.Matrix._11, 99.0f);
        }
}

TEST(Track, QueriesByTable)
{
    _TrackData track;
    ASSERT_EQ(LoadTrack(track, TrackFile({0, 100}, 100, kTwo)), 1);
    const TrackNode& a = kTwo[0];
    const TrackNode& b = kTwo[1];
    // Time 50 lies midway between the keys at 0 and 100, so the fraction is 0.5. The rotation is
    // slerped, while position and scale are linear: (3, 0, 5) and (1.5, 0.75, 2).
    D3DXQUATERNION halfway;
    D3DXQuaternionSlerp(&halfway, &a.Rotation, &b.Rotation, 0.5f);
    const D3DXVECTOR3 pos((a.Position.x + b.Position.x) / 2, (a.Position.y + b.Position.y) / 2,
                          (a.Position.z + b.Position.z) / 2);
    const D3DXVECTOR3 scale((a.Scale.x + b.Scale.x) / 2, (a.Scale.y + b.Scale.y) / 2,
                            (a.Scale.z + b.Scale.z) / 2);
    const D3DXMATRIX rebuilt = modeltest::Transformation(halfway, pos, scale);
    // The blending mode averages the stored matrices element by element, which in general is not
    // the matrix rebuilt from the interpolated parts. That difference is what tells the two modes
    // apart.
    D3DXMATRIX mean;
    for (int i = 0; i < 16; ++i)
        mean.m[i / 4][i % 4] = (a.Matrix.m[i / 4][i % 4] + b.Matrix.m[i / 4][i % 4]) / 2;

    struct Case
    {
        const char* what;
        int64_t time;
        uint32_t flags;
        D3DXMATRIX want;
    };
    // Bit 0 of the flags picks the mode: set blends, clear rebuilds. The cycle is duration + 1 =
    // 101 long, so time 101 becomes 0 and time 151 becomes 50. 0xFFFFFFFE sets the other bits but
    // not bit 0, and so rebuilds.
    const Case cases[] = {
        {"on the first key, rebuilding", 0, 0, a.Matrix},
        {"on the first key, blending", 0, 1, a.Matrix},
        {"on the last key, blending", 100, 1, b.Matrix},
        {"duration + 1 is time 0", 101, 0, a.Matrix},
        {"duration + 1 is time 0, blending", 101, 1, a.Matrix},
        {"halfway, blending the stored matrices", 50, 1, mean},
        {"halfway, rebuilt from the slerped parts", 50, 0, rebuilt},
        {"halfway one cycle on, other flag bits ignored", 151, 0xFFFFFFFEu, rebuilt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        D3DXMATRIX m;
        ASSERT_EQ(track.GetMatrix(m, c.time, c.flags), 1);
        modeltest::ExpectNear(m, c.want);
    }

    TrackNode out{};
    ASSERT_EQ(track.GetPosQuaScale(out, 50), 1);
    EXPECT_NEAR(out.Rotation.x, halfway.x, 1e-6f);
    EXPECT_NEAR(out.Rotation.w, halfway.w, 1e-6f);
    EXPECT_NEAR(out.Position.y, pos.y, 1e-6f);
    EXPECT_NEAR(out.Scale.z, scale.z, 1e-6f);
    // A time that wraps onto a key returns the key's own values, hence the exact comparison here
    // and the tolerance for the halfway values above.
    ASSERT_EQ(track.GetPosQuaScale(out, 101), 1);
    EXPECT_TRUE(modeltest::SameBytes(out.Position, a.Position));
}

TEST(Track, RefusedLoadsLeaveAnEmptyTrack)
{
    struct Case
    {
        const char* what;
        Bytes file;
    };
    // The last case differs from the table that loads only in its duration, 101 where the last key
    // stands at 100.
    const Case cases[] = {
        {"records one byte short", TrackFile({0, 100}, 100, kTwo, 1)},
        {"records one key short", TrackFile({0, 100}, 100, {kTwo[0]})},
        {"no key-time table", TrackFile({0, 100}, 100, kTwo, 0, false)},
        {"a broken key-time table", TrackFile({0, 100}, 101, kTwo)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        _TrackData track;
        // A good load comes first, so the checks below also prove that a refused load drops the
        // keys the track held before.
        ASSERT_EQ(LoadTrack(track, TrackFile({0}, 0, {kTwo[0]})), 1);
        EXPECT_EQ(LoadTrack(track, c.file), 0);
        EXPECT_EQ(track.GetKeyCount(), 0u);
        EXPECT_EQ(track.GetKeyTime().KeyCount, 0u);
        // The outputs start with known values, because a query on an empty track must return 0 and
        // leave them as they were.
        D3DXMATRIX m = kTwo[1].Matrix;
        EXPECT_EQ(track.GetMatrix(m, 0, 0), 0);
        EXPECT_TRUE(modeltest::SameBytes(m, kTwo[1].Matrix));
        TrackNode out = kTwo[1];
        EXPECT_EQ(track.GetPosQuaScale(out, 0), 0);
        EXPECT_TRUE(modeltest::SameBytes(out, kTwo[1]));
    }
    // The cast picks the node overload of Load, since a bare nullptr names no type. A null node is
    // refused with 0.
    _TrackData track;
    EXPECT_EQ(track.Load(static_cast<XbcNode*>(nullptr)), 0);
}

TEST(Track, SaveLoadsBackAndAnEmptyTrackWritesNothing)
{
    _TrackData track;
    ASSERT_EQ(LoadTrack(track, TrackFile({0, 100}, 100, kTwo)), 1);
    XbcFileWrite w;
    ASSERT_EQ(track.Save(&w), 1);
    // Only the records go into the data block; the key times are kept in the "Key" node.
    EXPECT_EQ(w.DataLength(), 2 * sizeof(TrackNode));
    _TrackData again;
    ASSERT_EQ(LoadTrack(again, modeltest::FileBytes(w)), 1);
    ASSERT_EQ(again.GetKeyCount(), 2u);
    EXPECT_TRUE(modeltest::SameBytes(again.GetNodes()[0], kTwo[0]));
    EXPECT_TRUE(modeltest::SameBytes(again.GetNodes()[1], kTwo[1]));
    EXPECT_EQ(again.GetKeyTime().Duration, 100u);

    // Saving an empty track fails before anything reaches the writer: no records and no "Key"
    // node.
    _TrackData empty;
    XbcFileWrite nothing;
    EXPECT_EQ(empty.Save(&nothing), 0);
    EXPECT_EQ(nothing.DataLength(), 0u);
    EXPECT_EQ(nothing.GetNode("Key"), nullptr);
    EXPECT_EQ(track.Save(nullptr), 0);
}

// The flat form is the saved key-time table followed directly by the raw records, with no nodes
// around them.
TEST(Track, FlatFormLoadsAndAShortStreamDoesNot)
{
    k3d::model::_KeyTime keys;
    keys.__SetDurationFrame(100, 2);
    uint32_t* times = keys.CreateTimes(2);
    times[0] = 0;
    times[1] = 100;
    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(keys.Save(file), 1);
    ASSERT_EQ(file.Write(kTwo.data(), uint32_t(2 * sizeof(TrackNode))), 2 * sizeof(TrackNode));
    const auto* bytes = static_cast<const uint8_t*>(file.GetMemory());

    for (uint32_t cut : {0u, 1u})
    {
        SCOPED_TRACE(cut);
        // The reader is given a pointer into file's memory, so file has to outlive it. A cut of 1
        // leaves the second record one byte short, and then not even the complete first key is
        // kept.
        VMemoryReader reader(bytes, file.GetLength() - cut);
        _TrackData track;
        EXPECT_EQ(track.Load(reader), cut ? 0 : 1);
        EXPECT_EQ(track.GetKeyCount(), cut ? 0u : 2u);
        if (!cut)
        {
            EXPECT_EQ(reader.Left(), 0u);
            EXPECT_TRUE(modeltest::SameBytes(track.GetNodes()[1], kTwo[1]));
        }
    }
}
