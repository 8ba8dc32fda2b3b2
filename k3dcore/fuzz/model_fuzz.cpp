// The XBC loaders of the animation data on generated nodes. The input is a
// small program read from the front: the first byte picks the loader (key-
// time table, track, skeleton, action), the rest says which values the node
// holds and of what kind (absent, the right kind with a typical or an
// arbitrary value, another kind), its children and its data block (raw
// bytes, or sized from the counts it declares, or for version 2 actions a
// bone table of stored keys). The node is written with our XBC writer, read
// back as a file and loaded.
//
// What must hold: no read or write outside the data, no huge allocation;
// a loaded table, track, skeleton or action answers within its ranges, and
// what loaded saves into a form that loads again with the same content.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// good node of each loader and a few near misses) and ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "codepage.h"
#include "model/action.h"
#include "model/keytime.h"
#include "model/skeleton.h"
#include "model/track.h"
#include "fuzzprogram.h"
#include "modelfiles.h"

namespace
{
using fuzzprogram::Check;
using fuzzprogram::Program;
using k3d::TimeTick;
using modeltest::Bytes;
using modeltest::ReadBack;
using namespace k3d::model;

// The program's writer, for the seeds.
struct Writer
{
    Bytes b;
    Writer& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Writer& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Writer& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
};

// A 32-bit value: kind 0 absent, 1 a text, 2 a float, 3 the typical value,
// otherwise the next four bytes.
enum : uint8_t
{
    kAbsent = 0,
    kText = 1,
    kFloat = 2,
    kTypical = 3,
    kGiven = 4,
};

// A value's kind, read before the typical value it may stand for is known.
struct IntValue
{
    uint8_t kind;
    uint32_t given;
};

IntValue ReadInt(Program& in)
{
    IntValue v{uint8_t(in.U8() % 5), 0};
    if (v.kind >= kGiven)
        v.given = in.U32();
    return v;
}

void PutValue(XbcNodeWriter* node, const char* name, IntValue v, uint32_t typical)
{
    switch (v.kind)
    {
    case kAbsent:
        break;
    case kText:
        node->SetValueS(name, qfx_singlebyte::XString("1"));
        break;
    case kFloat:
        node->SetValueF(name, 1.0f);
        break;
    case kTypical:
        node->SetValueDW(name, typical);
        break;
    default:
        node->SetValueDW(name, v.given);
        break;
    }
}

void PutInt(Program& in, XbcNodeWriter* node, const char* name, uint32_t typical)
{
    PutValue(node, name, ReadInt(in), typical);
}

// The magic: 0 the right one, 1 absent, otherwise another one.
void PutMagic(Program& in, XbcNodeWriter* node, const char (&magic)[9])
{
    int64_t v = 0;
    std::memcpy(&v, magic, 8);
    switch (in.U8() % 3)
    {
    case 0:
        node->SetMagic(v);
        break;
    case 1:
        break;
    default:
        node->SetMagic(v ^ 0x100);
        break;
    }
}

void Append(XbcNodeWriter* node, const Bytes& bytes)
{
    if (!bytes.empty())
        node->m_data.Write(bytes.data(), uint32_t(bytes.size()));
}

// A key-time table: Version, Duration, FrameCount, KeyCount, then times:
// mode 0 raw bytes (a 16-bit length), otherwise a count and 16-bit steps.
uint32_t PutKeyTime(Program& in, XbcNodeWriter* node)
{
    PutInt(in, node, "Version", 1);
    const IntValue duration = ReadInt(in);
    PutInt(in, node, "FrameCount", 8);
    const IntValue keyCount = ReadInt(in);
    Bytes data;
    uint32_t count = 0, last = 0;
    if (in.U8() % 2 == 0)
    {
        data = in.Take(in.U16() % 4097);
        count = uint32_t(data.size() / 4);
    }
    else
    {
        count = in.U8() % 64;
        uint32_t t = in.U16();
        for (uint32_t i = 0; i < count; ++i)
        {
            for (int s = 0; s < 4; ++s)
                data.push_back(uint8_t(t >> (8 * s)));
            last = t;
            t += in.U16();
        }
    }
    const uint32_t first =
        data.size() >= 4 ? uint32_t(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24) : 0;
    // Typical values: the last time relative to the first, and the count.
    PutValue(node, "Duration", duration, last - first);
    PutValue(node, "KeyCount", keyCount, count);
    Append(node, data);
    return count;
}

k3d::_Device* Device()
{
    k3d::_Device* device = modeltest::NullDevice("k3d_model_fuzz");
    Check(device != nullptr);
    if (IDirect3DDevice9* d3d = device->GetD3DDevice())
        D3D9NullClearLog(d3d);
    return device;
}

void CheckTable(const _KeyTime& t)
{
    Check(t.KeyCount >= 1 && t.Times && t.Times[0] == 0 && t.Duration <= t.Times[t.KeyCount - 1]);
    for (uint32_t i = 1; i < t.KeyCount; ++i)
        Check(t.Times[i] >= t.Times[i - 1]);
    for (int64_t time : {int64_t(0), int64_t(1), int64_t(t.Duration), int64_t(t.Duration) + 1, int64_t(-1),
                         int64_t(t.Duration / 2), INT64_MIN, INT64_MAX})
    {
        TweenParam tween;
        Check(t.GetTweenTimeParam(time, tween) == 1);
        Check(tween.from <= tween.to && tween.to < t.KeyCount);
        Check((tween.from == tween.to && tween.fraction == 1.0f) ||
              (tween.to == tween.from + 1 && tween.fraction > 0.0f && tween.fraction < 1.0f + 1e-6f));
    }
}

bool SameTable(const _KeyTime& a, const _KeyTime& b)
{
    return a.Duration == b.Duration && a.FrameCount == b.FrameCount && a.KeyCount == b.KeyCount &&
           std::memcmp(a.Times, b.Times, size_t(a.KeyCount) * 4) == 0;
}

void FuzzKeyTime(Program& in)
{
    XbcFileWrite w;
    PutKeyTime(in, &w);
    REF<XbcFile> doc = ReadBack(w);
    if (!doc)
        return;
    _KeyTime table;
    table.PreLoad(doc.get());
    if (!table.Load(doc.get()))
        return;
    CheckTable(table);
    XbcFileWrite saved;
    Check(table.Save(&saved) == 1);
    REF<XbcFile> again = ReadBack(saved);
    _KeyTime reloaded;
    Check(again && reloaded.Load(again.get()) == 1 && SameTable(table, reloaded));
    VMemFile flat;
    flat.Open(nullptr, 0);
    Check(table.Save(flat) == 1 && flat.GetLength() == 12 + 4 * uint64_t(table.KeyCount));
    VMemoryReader reader(flat.GetMemory(), flat.GetLength());
    _KeyTime fromFlat;
    Check(fromFlat.Load(reader) == 1 && SameTable(table, fromFlat));
}

void FuzzTrack(Program& in)
{
    XbcFileWrite w;
    uint32_t keys = 0;
    if (in.U8() % 4)
        keys = PutKeyTime(in, w.AddNode("Key"));
    // Records: sized from the keys (less a cut) or raw.
    const uint8_t mode = in.U8();
    Append(&w, in.Take(mode % 2 ? (keys * sizeof(TrackNode) - std::min<uint32_t>(mode / 2, keys * 104))
                                : in.U16() % 8193));
    REF<XbcFile> doc = ReadBack(w);
    if (!doc)
        return;
    _TrackData track;
    if (!track.Load(doc.get()))
    {
        D3DXMATRIX m;
        Check(track.GetMatrix(m, 0, 0) == 0 && track.GetKeyCount() == 0);
        return;
    }
    CheckTable(track.GetKeyTime());
    for (int64_t time : {int64_t(0), int64_t(7), int64_t(-1), int64_t(track.GetKeyTime().Duration) / 3})
    {
        D3DXMATRIX m;
        TrackNode node;
        Check(track.GetMatrix(m, time, 0) == 1 && track.GetMatrix(m, time, 1) == 1);
        Check(track.GetPosQuaScale(node, time) == 1);
    }
    XbcFileWrite saved;
    Check(track.Save(&saved) == 1);
    REF<XbcFile> again = ReadBack(saved);
    _TrackData reloaded;
    Check(again && reloaded.Load(again.get()) == 1 && reloaded.GetKeyCount() == track.GetKeyCount());
    Check(std::memcmp(reloaded.GetNodes(), track.GetNodes(),
                      size_t(track.GetKeyCount()) * sizeof(TrackNode)) == 0);
}

void FuzzSkeleton(Program& in)
{
    XbcFileWrite w;
    PutMagic(in, &w, "KMS SKEL");
    PutInt(in, &w, "Version", 1);
    const uint32_t parts = in.U8() % 8, bones = in.U8() % 64;
    PutInt(in, &w, "PartCount", parts);
    PutInt(in, &w, "BoneCount", bones);
    const uint8_t mode = in.U8();
    Append(&w, in.Take(mode % 2 ? (parts + bones) * 156 - std::min<uint32_t>(mode / 2, (parts + bones) * 156)
                                : in.U16() % 12289));
    REF<XbcFile> doc = ReadBack(w);
    if (!doc)
        return;
    REF<_Skeleton> skeleton(new _Skeleton(Device()));
    if (!skeleton->Load(doc.get(), "fuzz.k3ske"))
    {
        Check(skeleton->get_BoneCount() == 0 && skeleton->GetResSize() == 0);
        return;
    }
    for (uint32_t i = 0; i < skeleton->get_BoneCount() && i < 8; ++i)
    {
        // The name as stored (at most 64 units) and back: found at or before i.
        const char16_t* stored = skeleton->get_Bone(i)->Name;
        size_t length = 0;
        while (length < 64 && stored[length])
            ++length;
        const std::u16string wide(stored, length);
        const std::string name = codepage::Utf16ToGbk(wide);
        const uint32_t found = skeleton->FindBoneByName(name.c_str());
        Check(found == 0xFFFFFFFFu || found < skeleton->get_BoneCount());
        if (codepage::GbkToUtf16(name) == wide && name.find('\0') == std::string::npos)
            Check(found <= i);
    }
    XbcFileWrite saved;
    Check(skeleton->Save(&saved) == 1);
    REF<XbcFile> again = ReadBack(saved);
    REF<_Skeleton> reloaded(new _Skeleton(Device()));
    Check(again && reloaded->Load(again.get(), "again") == 1);
    Check(reloaded->get_BoneCount() == skeleton->get_BoneCount() &&
          reloaded->get_PartCount() == skeleton->get_PartCount());
    if (skeleton->get_BoneCount())
        Check(std::memcmp(reloaded->get_Bones(), skeleton->get_Bones(),
                          size_t(skeleton->get_BoneCount()) * sizeof(SkeletonBone)) == 0);
    skeleton->DeleteResource();
    Check(skeleton->RestoreObjects() == 1 && skeleton->get_BoneCount() == reloaded->get_BoneCount());
}

// A version 2 bone table: per bone an index, a count of stored keys, their
// key numbers as steps, and their records.
Bytes Version2Data(Program& in, uint32_t bones, uint32_t keys)
{
    Bytes data;
    std::vector<uint32_t> indices(bones);
    for (uint32_t& i : indices)
    {
        i = in.U8() % 80;
        for (int s = 0; s < 4; ++s)
            data.push_back(uint8_t(i >> (8 * s)));
    }
    for (uint32_t b = 0; b < bones; ++b)
    {
        const uint16_t n = uint16_t(in.U8() % (keys + 2));
        data.push_back(uint8_t(n));
        data.push_back(uint8_t(n >> 8));
        uint16_t number = uint16_t(in.U8() % 2);
        for (uint16_t j = 0; j < n; ++j)
        {
            // The last one mostly KeyCount - 1.
            const uint16_t written = (j + 1 == n && n > 1 && in.U8() % 4) ? uint16_t(keys - 1) : number;
            data.push_back(uint8_t(written));
            data.push_back(uint8_t(written >> 8));
            number = uint16_t(number + 1 + in.U8() % 3);
        }
        const Bytes records = in.Take(size_t(n) * 92);
        data.insert(data.end(), records.begin(), records.end());
    }
    return data;
}

void FuzzAction(Program& in)
{
    XbcFileWrite w;
    PutMagic(in, &w, "KMS ACTP");
    const uint8_t versionKind = in.U8() % 6;
    const int32_t version = versionKind == 5 ? int32_t(in.U32()) : 1 + versionKind % 2;
    if (versionKind != 4)
        w.SetValueI("Version", version);
    switch (in.U8() % 4)
    {
    case 0:
        w.SetValueData("BoundBox", K3Box3{K3Vector3(-1, -1, -1), K3Vector3(1, 2, 1)});
        break;
    case 1:
        break;
    case 2:
    {
        const Bytes raw = in.Take(in.U8() % 32);
        w.SetValueData("BoundBox", raw.size() >= 8 ? uint64_t(raw[0]) : uint64_t(0));
        break;
    }
    default:
        w.SetValueI("BoundBox", 3);
        break;
    }
    const uint32_t part = in.U8() % 4;
    PutInt(in, &w, "PartIndex", part);
    const uint32_t bones = in.U8() % 16;
    PutInt(in, &w, "BoneCount", bones);
    uint32_t keys = 0;
    if (in.U8() % 8)
        keys = PutKeyTime(in, w.AddNode("KeyTime"));
    const uint8_t mode = in.U8() % 4;
    if (mode == 0)
        Append(&w, in.Take(in.U16() % 16385));
    else if (mode == 1)
    {
        const uint64_t size = uint64_t(bones) * 4 + uint64_t(bones) * keys * 172;
        const uint32_t cut = in.U8() % 3;
        Append(&w, in.Take(size_t(size > cut ? size - cut : 0)));
    }
    else
    {
        Append(&w, Version2Data(in, bones, keys ? keys : 1));
    }
    REF<XbcFile> doc = ReadBack(w);
    if (!doc)
        return;
    REF<_ActionPart> action(new _ActionPart(Device()));
    if (!action->Load(doc.get(), "fuzz.k3act"))
    {
        Check(action->get_BoneCount() == 0 && action->get_PartIndex() == -1 && action->GetResSize() == 0);
        return;
    }
    CheckTable(action->get_KeyTime());

    // Played alone, and in a set over a skeleton as large as its indices.
    uint32_t highest = 0;
    for (uint32_t b = 0; b < action->get_BoneCount(); ++b)
        highest = std::max(highest, action->get_BoneIndices()[b]);
    _ActionPartInst inst;
    inst.SetActionPart(action, TimeTick{0, 0});
    const int64_t duration = action->get_KeyTime().Duration;
    for (int64_t time : {int64_t(0), duration / 2, duration, duration + 1, int64_t(-5)})
    {
        inst.setCurTime(TimeTick{time, time});
        Check(inst.get_ResultCount() == action->get_BoneCount());
    }
    if (highest < 128)
    {
        std::vector<D3DXMATRIX> out(highest + 1);
        action->SlerpBoneToResult(out.data(), 1, TweenParam{0, 1, 0.5f});
        action->SlerpBoneToResult(out.data(), 0, TweenParam{0, 0, 1.0f});
    }
    {
        XbcFileWrite skel;
        int64_t magic = 0;
        std::memcpy(&magic, "KMS SKEL", 8);
        skel.SetMagic(magic);
        skel.SetValueI("Version", 1);
        const uint32_t skeletonBones = in.U8() % 80 + 1, skeletonParts = in.U8() % 4 + 1;
        skel.SetValueDW("PartCount", skeletonParts);
        skel.SetValueDW("BoneCount", skeletonBones);
        Append(&skel, Bytes(size_t(skeletonBones + skeletonParts) * 156, 0));
        REF<XbcFile> skelDoc = ReadBack(skel);
        REF<_Skeleton> skeleton(new _Skeleton(Device()));
        Check(skelDoc && skeleton->Load(skelDoc.get(), "s") == 1);
        _ActionSet set;
        set.set_Skeleton(skeleton);
        const bool fits = action->get_PartIndex() >= 0 && uint32_t(action->get_PartIndex()) < skeletonParts &&
                          action->get_BoneCount() <= skeletonBones &&
                          (action->get_BoneCount() == 0 || highest < skeletonBones);
        Check(set.SetPart(action, TimeTick{0, 0}) == (fits ? 1 : 0));
        set.UpdateTime(TimeTick{duration / 3, 10});
    }

    XbcFileWrite saved;
    Check(action->Save(&saved) == 1);
    REF<XbcFile> again = ReadBack(saved);
    REF<_ActionPart> reloaded(new _ActionPart(Device()));
    Check(again && reloaded->Load(again.get(), "again") == 1);
    Check(reloaded->get_BoneCount() == action->get_BoneCount() && reloaded->get_Version() == 1);
    Check(SameTable(reloaded->get_KeyTime(), action->get_KeyTime()));
}

void WriteSeeds(const std::string& folder)
{
    auto keyTime = [](Writer& p, uint8_t count)
    {
        p.U8(kTypical).U8(kTypical).U8(kTypical).U8(kTypical).U8(1).U8(count).U16(0);
        for (uint8_t i = 0; i < count; ++i)
            p.U16(uint16_t(10 + i));
    };
    std::vector<std::pair<std::string, Bytes>> seeds;
    {
        Writer p;
        p.U8(0);
        keyTime(p, 5);
        seeds.push_back({"keytime", p.b});
    }
    {
        Writer p;
        // Version 1, Duration 1000, FrameCount and KeyCount typical, three
        // times from 5 in steps of 10.
        p.U8(0).U8(kTypical).U8(kGiven).U32(1000).U8(kTypical).U8(kTypical);
        p.U8(1).U8(3).U16(5).U16(10).U16(10).U16(10);
        seeds.push_back({"keytime_duration_beyond", p.b});
    }
    {
        Writer p;
        p.U8(1).U8(1);
        keyTime(p, 3);
        p.U8(1);
        for (int i = 0; i < 3 * 26; ++i)
            p.U32(0x3F800000u);
        seeds.push_back({"track", p.b});
    }
    {
        Writer p;
        p.U8(2).U8(0).U8(kTypical).U8(2).U8(5).U8(kTypical).U8(kTypical).U8(1);
        for (int i = 0; i < 7 * 156; ++i)
            p.U8(uint8_t(i * 13));
        seeds.push_back({"skeleton", p.b});
    }
    {
        Writer p;
        p.U8(3).U8(0).U8(0).U8(0).U8(1).U8(kTypical).U8(2).U8(kTypical);
        p.U8(1);
        keyTime(p, 4);
        p.U8(1).U8(0).U32(1).U32(2);
        for (int i = 0; i < 2 * 4 * 172; ++i)
            p.U8(uint8_t(i % 7 == 0 ? 0x3F : 0));
        p.U8(10).U8(1);
        seeds.push_back({"action_v1", p.b});
    }
    {
        Writer p;
        p.U8(3).U8(0).U8(1).U8(0).U8(0).U8(kTypical).U8(2).U8(kTypical);
        p.U8(1);
        keyTime(p, 6);
        p.U8(2).U8(3).U8(7);
        // Bone 1: three stored keys 0, 2, last; bone 2: one key.
        p.U8(3).U8(0).U8(1).U8(1).U8(1).U8(0);
        for (int i = 0; i < 3 * 92; ++i)
            p.U8(uint8_t(i % 11 == 0 ? 0x3F : 0));
        p.U8(1).U8(0).U8(0);
        for (int i = 0; i < 92; ++i)
            p.U8(uint8_t(i % 5 == 0 ? 0x3F : 0));
        p.U8(20).U8(2);
        seeds.push_back({"action_v2", p.b});
    }
    modeltest::WriteSeedFiles(folder, seeds);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Program in(data, size);
    switch (in.U8() % 4)
    {
    case 0:
        FuzzKeyTime(in);
        break;
    case 1:
        FuzzTrack(in);
        break;
    case 2:
        FuzzSkeleton(in);
        break;
    default:
        FuzzAction(in);
        break;
    }
    return 0;
}
