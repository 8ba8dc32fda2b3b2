#pragma once
// What the animation data tests share: builders of key-time tables, tracks,
// skeletons and actions in their stored forms (read back as files through
// modelfiles.h), and poses to fill them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "k3box.h"
#include "model/action.h"
#include "model/keytime.h"
#include "model/skeleton.h"
#include "model/track.h"
#include "modelfiles.h"

namespace modeltest
{
template <class T> void Append(Bytes& out, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}
template <class T> void AppendAll(Bytes& out, const std::vector<T>& values)
{
    for (const T& v : values)
        Append(out, v);
}

inline void Write(XbcNodeWriter* node, const Bytes& bytes)
{
    if (!bytes.empty())
    {
        ASSERT_EQ(node->m_data.Write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    }
}

// The bytes of the file the writer makes.
inline Bytes FileBytes(const XbcFileWrite& writer)
{
    Bytes bytes;
    EXPECT_TRUE(SaveBytes(writer, bytes));
    return bytes;
}

// ---- key-time tables ----

// A key-time table as stored, each field optional; the data block holds
// the times less cut bytes.
struct KeyTimeSpec
{
    std::optional<int32_t> version = 1;
    std::optional<uint32_t> duration;
    std::optional<uint32_t> frames;
    std::optional<uint32_t> keyCount; // the number of times when not given
    std::vector<uint32_t> times;
    size_t cut = 0;
};

inline void PutKeyTime(XbcNodeWriter* node, const KeyTimeSpec& s)
{
    if (s.version)
        node->SetValueI("Version", *s.version);
    if (s.duration)
        node->SetValueDW("Duration", *s.duration);
    if (s.frames)
        node->SetValueDW("FrameCount", *s.frames);
    node->SetValueDW("KeyCount", s.keyCount ? *s.keyCount : uint32_t(s.times.size()));
    Bytes data;
    AppendAll(data, s.times);
    data.resize(data.size() - std::min(s.cut, data.size()));
    Write(node, data);
}

// A table with times and a duration, as a loaded one holds them.
inline KeyTimeSpec Table(std::vector<uint32_t> times, uint32_t duration, uint32_t frames = 0)
{
    KeyTimeSpec s;
    s.duration = duration;
    s.frames = frames ? frames : uint32_t(times.size());
    s.times = std::move(times);
    return s;
}

// ---- poses ----

inline D3DXQUATERNION AxisAngle(float x, float y, float z, float angle)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle / 2) / len;
    return D3DXQUATERNION(x * s, y * s, z * s, std::cos(angle / 2));
}

inline D3DXMATRIX Transformation(const D3DXQUATERNION& q, const D3DXVECTOR3& position,
                                 const D3DXVECTOR3& scale)
{
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scale, nullptr, &q, &position);
    return m;
}

// A pose whose matrix A is its transform and whose matrix B is something
// else, so that copies of B can be told apart.
inline k3d::model::BoneNode Pose(float angle, D3DXVECTOR3 position, D3DXVECTOR3 scale = D3DXVECTOR3(1, 1, 1),
                                 float salt = 0.0f)
{
    k3d::model::BoneNode n;
    n.Rotation = AxisAngle(0.3f, 1.0f, 0.2f, angle);
    n.Position = position;
    n.PositionW = 1.0f;
    n.Scale = scale;
    n.MatrixA = Transformation(n.Rotation, n.Position, n.Scale);
    for (int i = 0; i < 16; ++i)
        n.MatrixB.m[i / 4][i % 4] = float(i) * 0.25f + salt + angle;
    return n;
}

inline k3d::model::TrackNode TrackKey(float angle, D3DXVECTOR3 position, D3DXVECTOR3 scale, float salt)
{
    k3d::model::TrackNode n;
    n.Rotation = AxisAngle(1.0f, 0.5f, 0.0f, angle);
    n.Position = position;
    n.Scale = scale;
    // Stored matrices unlike the transform, so that a test tells which one
    // a query used.
    for (int i = 0; i < 16; ++i)
        n.Matrix.m[i / 4][i % 4] = float(i) + salt;
    return n;
}

// Bytes equal (the whole record, padding-free types only).
template <class T> bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

inline void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i / 4][i % 4], b.m[i / 4][i % 4], tolerance) << "element " << i;
}

// ---- skeletons ----

inline k3d::model::SkeletonBone Bone(const std::u16string& name, int32_t parent, uint8_t salt = 0)
{
    k3d::model::SkeletonBone b{};
    std::memcpy(b.Name, name.data(), std::min<size_t>(name.size(), 64) * sizeof(char16_t));
    b.Parent = parent;
    for (int i = 0; i < 24; ++i)
        b.Reserved[i] = uint8_t(salt + i * 7 + 1);
    return b;
}

inline k3d::model::SkeletonPart Part(uint8_t salt)
{
    k3d::model::SkeletonPart p;
    for (int i = 0; i < 156; ++i)
        p.Data[i] = uint8_t(salt * 31 + i);
    return p;
}

constexpr int64_t MagicOf(const char (&text)[9])
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uint8_t(text[i]);
    return int64_t(v);
}

struct SkeletonSpec
{
    int64_t magic = MagicOf("KMS SKEL");
    std::optional<int32_t> version = 1;
    std::vector<k3d::model::SkeletonPart> parts;
    std::vector<k3d::model::SkeletonBone> bones;
    size_t cut = 0;
};

inline Bytes SkeletonFile(const SkeletonSpec& s)
{
    XbcFileWrite w;
    w.SetMagic(s.magic);
    if (s.version)
        w.SetValueI("Version", *s.version);
    w.SetValueDW("PartCount", uint32_t(s.parts.size()));
    w.SetValueDW("BoneCount", uint32_t(s.bones.size()));
    Bytes data;
    AppendAll(data, s.parts);
    AppendAll(data, s.bones);
    data.resize(data.size() - std::min(s.cut, data.size()));
    Write(&w, data);
    return FileBytes(w);
}

// ---- actions ----

// One bone of an action: its skeleton bone index and its keys. Version 1
// holds one key per table key; version 2 the stored keys and their key
// numbers.
struct ActionBone
{
    uint32_t index = 0;
    std::vector<k3d::model::BoneNode> keys;
    std::vector<uint16_t> numbers; // version 2
};

struct ActionSpec
{
    int32_t version = 1;
    int32_t part = 0;
    K3Box3 box{K3Vector3(-1, 0, -1), K3Vector3(1, 2, 1)};
    KeyTimeSpec keyTime = Table({0, 100, 200, 300}, 300);
    std::vector<ActionBone> bones;
    std::optional<uint32_t> boneCount; // bones.size() when not given
    size_t cut = 0;
};

inline Bytes ActionData(const ActionSpec& s)
{
    Bytes data;
    for (const ActionBone& b : s.bones)
        Append(data, b.index);
    for (const ActionBone& b : s.bones)
    {
        if (s.version != 2)
        {
            AppendAll(data, b.keys);
            continue;
        }
        Append(data, uint16_t(b.keys.size()));
        AppendAll(data, b.numbers);
        for (const auto& k : b.keys)
        {
            Append(data, k.Rotation);
            Append(data, k.Scale);
            Append(data, k.MatrixA);
        }
    }
    data.resize(data.size() - std::min(s.cut, data.size()));
    return data;
}

inline Bytes ActionFile(const ActionSpec& s)
{
    XbcFileWrite w;
    w.SetMagic(MagicOf("KMS ACTP"));
    w.SetValueI("Version", s.version);
    w.SetValueData("BoundBox", s.box);
    w.SetValueI("PartIndex", s.part);
    w.SetValueDW("BoneCount", s.boneCount ? *s.boneCount : uint32_t(s.bones.size()));
    PutKeyTime(w.AddNode("KeyTime"), s.keyTime);
    Write(&w, ActionData(s));
    return FileBytes(w);
}

// The pose a version 2 key record stands for once loaded: its position is
// the fourth row of matrix A, matrix B a copy of A.
inline k3d::model::BoneNode AsStored(k3d::model::BoneNode n)
{
    n.Position = D3DXVECTOR3(n.MatrixA._41, n.MatrixA._42, n.MatrixA._43);
    n.PositionW = n.MatrixA._44;
    n.MatrixB = n.MatrixA;
    return n;
}
} // namespace modeltest
