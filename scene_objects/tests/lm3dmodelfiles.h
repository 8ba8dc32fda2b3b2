#pragma once
// Engine model files for the tests of the 3D objects: written to a folder
// of the test's own by the engine's own savers (a frame mesh saves itself,
// a tree saves itself), so that the objects load them by name through the
// device's model manager as pages do. The frame specs are the engine
// tests' (k3dcore/tests/model/framefixture.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "model/framefixture.h"
#include "model/framemesh.h"
#include "model/tree.h"

namespace lm3dtest
{
using frametest::FrameSpec;
using modeltest::Bytes;

// A folder below the system's temporary one, named for the test and the
// process, removed with everything in it when the object goes.
class ModelFolder
{
public:
    explicit ModelFolder(const std::string& tag)
        : path(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~ModelFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;

    // The file's full path.
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::filesystem::path file = path / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file.string();
    }
    std::string Path(const std::string& name) const { return (path / name).string(); }

    const std::filesystem::path path;
};

inline Bytes SavedBytes(const XbcFileWrite& writer)
{
    Bytes bytes;
    EXPECT_TRUE(modeltest::SaveBytes(writer, bytes));
    return bytes;
}

// A frame model file ("KMS FRAM") in the stored form the engine's frame
// tests write; no device needed, so a page can name it before its first 3D
// object makes the device.
inline Bytes FrameFile(const FrameSpec& spec = FrameSpec())
{
    return modeltest::NodeBytes([&](XbcNodeWriter& w) { frametest::PutFrame(w, spec); });
}

// A frame model file ("KMS FRAM") as the frame mesh saves itself.
inline Bytes FrameModelFile(k3d::_Device& device, const FrameSpec& spec = FrameSpec())
{
    REF<k3d::model::_FrameMesh> mesh(new k3d::model::_FrameMesh(&device));
    EXPECT_EQ(mesh->Load(frametest::FrameNode(spec), "fixture", 0), 1);
    EXPECT_EQ(mesh->RestoreResource(), 1);
    XbcFileWrite w;
    EXPECT_EQ(mesh->Save(&w), 1);
    return SavedBytes(w);
}

// A tree file ("KMS TREE"): a root and its children, each node the spec's
// frame, as the tree saves itself.
inline Bytes TreeModelFile(k3d::_Device& device, const FrameSpec& spec = FrameSpec(), uint32_t children = 1)
{
    REF<XbcFile> source = meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(frametest::MagicOf("KMS TREE"));
            w.SetValueI("Version", 1);
            XbcNodeWriter* root = w.GetNodeForce("Tree");
            root->SetMagic(frametest::MagicOf("KMS FRAM"));
            frametest::PutFrame(*root->GetNodeForce("Mesh"), spec);
            root->SetValueDW("Count", children);
            for (uint32_t i = 0; i < children; ++i)
            {
                XbcNodeWriter* child = root->AddNode(("Node" + std::to_string(i)).c_str());
                child->SetMagic(frametest::MagicOf("KMS FRAM"));
                frametest::PutFrame(*child->GetNodeForce("Mesh"), spec);
                child->SetValueDW("Count", 0);
            }
        });
    REF<k3d::model::_TreeMesh> tree(new k3d::model::_TreeMesh(&device));
    EXPECT_EQ(tree->Load(source, "fixture", 0), 1);
    XbcFileWrite w;
    EXPECT_EQ(tree->GetRoot()->Save(&w), 1);
    return SavedBytes(w);
}

// The quad (x0, y0)-(x0 + size, y0 + size) at z = 0 that slides by
// (shift, 0) over duration milliseconds (two vertex keys), with texture
// coordinates and white vertex colours for the default effect, one
// two-sided material lit by its own colour (emissive) in the colour given.
inline FrameSpec SlidingQuad(uint32_t duration, float shift = 0, float x0 = 0, float y0 = 0, float size = 1,
                             D3DCOLORVALUE colour = {1, 1, 1, 1})
{
    FrameSpec s;
    auto quad = [&](float dx)
    {
        return std::vector<float>{x0 + dx, y0,        0, x0 + dx + size, y0,        0,
                                  x0 + dx, y0 + size, 0, x0 + dx + size, y0 + size, 0};
    };
    s.positions = {quad(0), quad(shift)};
    s.keyTimes = {0, duration};
    s.keyDuration = duration;
    s.box = K3Box3{{std::min(x0, x0 + shift), y0, -0.1f}, {std::max(x0, x0 + shift) + size, y0 + size, 0.1f}};
    s.uvAndColour = true;
    s.material = [colour](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = colour;
        atom.Mtl.Emissive = colour;
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
    };
    return s;
}
} // namespace lm3dtest
