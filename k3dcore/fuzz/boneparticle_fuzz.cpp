// The bone particle resource and the animation set loaders on arbitrary
// XBC documents (the first byte chooses which, and how many frames run).
//
// What must hold: no read outside a data block whatever the counts say, no
// huge allocation, no exception out of a load; every name kept fits its
// field; what loaded saves into a document that loads again with the same
// counts; an effect built over the loaded records and driven by the loaded
// set updates its bones without faults.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// particle file and an animation set, written by hand) and ends.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bonefixture.h"
#include "fuzzprogram.h"
#include "k3dboneparticle.h"
#include "modelfiles.h"

namespace
{
using fuzzprogram::Check;
using modeltest::Bytes;

k3d::_Device* Device()
{
    static k3d::_Device* device = modeltest::NullDevice("k3d_boneparticle_fuzz");
    return device;
}

// A bone the effect does not take stays ours to release.
void Add(k3d::BoneParticle& effect, k3d::PSBone* bone)
{
    const size_t before = effect.GetBones().size();
    effect.AddBone(bone);
    if (effect.GetBones().size() == before)
        bone->Release();
}

void FuzzParticle(XbcNode* node, uint8_t frames)
{
    REF<k3d::BoneParticleRes> res(new k3d::BoneParticleRes(Device(), false));
    const int loaded = res->Load(node);
    for (const k3d::BoneTempStruct& b : res->GetBones())
        Check(std::memchr(b.Name, 0, sizeof b.Name) != nullptr);
    for (const k3d::RenderAbleInfo& r : res->GetRenderAbles())
        Check(r.File.GetLength() <= 64 && r.Type.GetLength() <= 64 && r.BoneName.GetLength() <= 64);
    if (loaded != 1)
        return;
    const Bytes saved = modeltest::NodeBytes([&](XbcNodeWriter& w) { Check(res->Save(&w) == 1); });
    REF<XbcFile> back = modeltest::ReadBack(saved);
    Check(back);
    REF<k3d::BoneParticleRes> again(new k3d::BoneParticleRes(Device(), false));
    Check(again->Load(back) == 1);
    Check(again->GetBones().size() == res->GetBones().size());
    Check(again->GetRelations().size() == res->GetRelations().size());
    Check(again->GetRenderAbles().size() == res->GetRenderAbles().size());

    // The bones as an effect builds them, linked by the relations.
    REF<k3d::BoneParticle> effect(new k3d::BoneParticle(Device()));
    effect->SetIsEditMode(true);
    for (const k3d::BoneTempStruct& b : res->GetBones())
        Add(*effect, new k3d::PSBone(b.ID, k3d::BoneNameFromField(b.Name), nullptr));
    for (const k3d::BoneRelation& r : res->GetRelations())
        effect->AddBoneRelation(r);
    effect->RefurbishBone();
    for (uint8_t i = 0; i < frames; ++i)
        effect->update(16 * i, K3Matrix4::IDENTITY);
}

void FuzzAnimation(XbcNode* node, uint8_t frames)
{
    REF<k3d::PSBoneAnimationManager> set(new k3d::PSBoneAnimationManager(Device(), false));
    if (set->Load(node) != 1)
        return;
    const Bytes saved = modeltest::NodeBytes([&](XbcNodeWriter& w) { Check(set->Save(&w) == 1); });
    REF<XbcFile> back = modeltest::ReadBack(saved);
    Check(back);
    REF<k3d::PSBoneAnimationManager> again(new k3d::PSBoneAnimationManager(Device(), false));
    Check(again->Load(back) == 1);
    Check(again->GetControllers().size() <= set->GetControllers().size());

    REF<k3d::BoneParticle> effect(new k3d::BoneParticle(Device()));
    for (const auto& [id, controller] : set->GetControllers())
        Add(*effect, new k3d::PSBone(id, std::to_string(id).c_str(), nullptr));
    effect->SetAnimation(set);
    for (uint8_t i = 0; i < frames; ++i)
        effect->update(long(i) * 97 - 50, K3Matrix4::IDENTITY);
}

void WriteSeeds(const std::string& folder)
{
    bonetest::ParticleDoc particle;
    particle.bones = {{"root", 1}, {"tip", 2}};
    particle.relations = {{1, 2}};
    particle.attached = {{"fire.pt", "particle", "tip"}};
    bonetest::AnimationDoc animation;
    bonetest::Controller keys = bonetest::Ctl(1, 1);
    keys.keys = {{0, bonetest::Translation(0, 0, 0)}, {500, bonetest::Translation(1, 2, 3)}};
    bonetest::Controller rules = bonetest::Ctl(2, 0);
    for (int i = 0; i < 21; ++i)
        rules.rule[i] = float(i % 4);
    animation.controllers = {keys, rules};
    auto seed = [](uint8_t first, const Bytes& file)
    {
        Bytes bytes(1, first);
        bytes.insert(bytes.end(), file.begin(), file.end());
        return bytes;
    };
    modeltest::WriteSeedFiles(
        folder, {{"particle", seed(0x10, modeltest::NodeBytes([&](XbcNodeWriter& w) { particle.Write(w); }))},
                 {"animation", seed(0x11, modeltest::NodeBytes([&](XbcNodeWriter& w) { animation.Write(w); }))}});
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || !Device())
        return 0;
    REF<XbcFile> node = modeltest::ReadBack(Bytes(data + 1, data + size));
    if (!node)
        return 0;
    const uint8_t frames = uint8_t((data[0] >> 1) % 16);
    if (data[0] & 1)
        FuzzAnimation(node, frames);
    else
        FuzzParticle(node, frames);
    return 0;
}
