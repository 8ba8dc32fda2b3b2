#pragma once
// Skinned-model files written by the tests into a folder of their own, with
// the engine tests' builders: a two-bone skeleton ("lower" the root,
// "upper" its child with its joint at y 1, two parts), a bending action of
// 800 ms on part 1 that turns the upper bone a quarter about z, a still
// action of 800 ms on part 0, and a strip skin 0.4 wide from y 0 to y 2
// whose upper half follows the upper bone; and a chain skeleton of any
// number of bones with an action that moves them all.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/modelfixture.h"
#include "model/skinfixture.h"

namespace lm3dtest
{
inline void WriteBytes(const std::string& path, const modeltest::Bytes& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The bytes of a document read back (the skin builder gives documents).
inline modeltest::Bytes DocumentBytes(const XbcNode& doc)
{
    XbcFileWrite writer(doc);
    return modeltest::FileBytes(writer);
}

inline D3DXQUATERNION AboutZ(float angle)
{
    return D3DXQUATERNION(0, 0, std::sin(angle / 2), std::cos(angle / 2));
}

// The strip: rows at y 0, 1 and 2, the lowest following bone 0, the others
// bone 1; orange, lit by its emissive colour, both faces drawn.
inline skintest::SkinSpec StripSkin(float r = 1.0f, float g = 0.5f, float b = 0.0f)
{
    skintest::SkinSpec s;
    s.versionValue = 3;
    s.vertices = 6;
    s.uvAndColour = true;
    s.indices = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    s.subsets = {12};
    s.box = K3Box3{{-0.2f, 0, 0}, {0.2f, 2, 0}};
    s.allBone = {skintest::Translation(0, 0, 0), skintest::Translation(0, -1, 0)};
    s.palette = {0, 1};
    s.refBone = {0, 1};
    const float xs[2] = {-0.2f, 0.2f};
    for (int row = 0; row < 3; ++row)
        for (float x : xs)
        {
            k3d::model::SkinPoint p =
                skintest::Record<k3d::model::SkinPoint>(1, {row == 0 ? 0u : 1u}, {1.0f}, D3DXVECTOR3(x, float(row), 0));
            for (int j = 1; j < 8; ++j)
            {
                p.uBone[j] = 0;
                p.fWeight[j] = 0;
            }
            meshtest::Put(s.records, p);
        }
    s.recordCount = 6;
    s.map.clear();
    s.material = [r, g, b](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {r, g, b, 1};
        atom.Mtl.Emissive = {r, g, b, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        // An alpha reference and blending off, as a model file has them.
        atom.m_dwRefColor = 0xC8000000u;
        atom.Mtl.set_Alpha(false);
    };
    return s;
}

struct SkinFiles
{
    std::string dir;
    std::string skeleton, bend, still, skin, chain, chainAction;

    // The files in a new folder below the temporary folder.
    void Write(unsigned chainBones = 60)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lm3dskinXXXXXX").string();
        dir = mkdtemp(pattern.data()) ? pattern : "";
        skeleton = dir + "/two.k3ske";
        bend = dir + "/bend.k3act";
        still = dir + "/still.k3act";
        skin = dir + "/strip.k3skn";
        chain = dir + "/chain.k3ske";
        chainAction = dir + "/chain.k3act";

        modeltest::SkeletonSpec two;
        two.parts = {modeltest::Part(0), modeltest::Part(1)};
        two.bones = {modeltest::Bone(u"lower", -1), modeltest::Bone(u"upper", 0)};
        WriteBytes(skeleton, modeltest::SkeletonFile(two));

        modeltest::ActionSpec bendSpec;
        bendSpec.part = 1;
        bendSpec.keyTime = modeltest::Table({0, 800}, 800);
        bendSpec.bones = {modeltest::ActionBone{
            1, {skintest::PoseOf(AboutZ(0), {0, 1, 0}), skintest::PoseOf(AboutZ(float(M_PI) / 2), {0, 1, 0})}, {}}};
        WriteBytes(bend, modeltest::ActionFile(bendSpec));

        modeltest::ActionSpec stillSpec;
        stillSpec.part = 0;
        stillSpec.keyTime = modeltest::Table({0, 800}, 800);
        stillSpec.bones = {modeltest::ActionBone{0, {skintest::At(0, 0, 0), skintest::At(0, 0, 0)}, {}}};
        WriteBytes(still, modeltest::ActionFile(stillSpec));

        WriteBytes(skin, DocumentBytes(*skintest::SkinNode(StripSkin())));

        modeltest::SkeletonSpec c;
        c.parts = {modeltest::Part(0)};
        modeltest::ActionSpec moves;
        moves.part = 0;
        moves.keyTime = modeltest::Table({0, 500, 1000}, 1000);
        for (unsigned i = 0; i < chainBones; ++i)
        {
            c.bones.push_back(modeltest::Bone(u"b" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                                  std::u16string(1, char16_t(u'a' + i / 26)),
                                              int32_t(i) - 1));
            moves.bones.push_back(modeltest::ActionBone{
                i,
                {skintest::PoseOf(AboutZ(0), {0, 0.1f, 0}), skintest::PoseOf(AboutZ(0.05f), {0, 0.1f, 0}),
                 skintest::PoseOf(AboutZ(0.1f), {0.01f, 0.1f, 0})},
                {}});
        }
        WriteBytes(chain, modeltest::SkeletonFile(c));
        WriteBytes(chainAction, modeltest::ActionFile(moves));
    }
    ~SkinFiles()
    {
        if (!dir.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
};
} // namespace lm3dtest
