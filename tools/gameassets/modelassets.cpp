// The sample game's 3D assets in the engine's own formats: each is built as
// the stored XBC node its loader reads, loaded by the engine's resource
// (skeleton, action, frame mesh, skin mesh on the null device), and written
// out by that resource's own save, so a file the engine would refuse is
// never written.
//   ground.tga   the checker the ground shows (16 x 16 cells of 8 pixels)
//   ground.kfm   a flat ground 16 x 16 about the origin at height 0, facing
//                up, the checker once over it: a cell is one unit
//   figure.k3ske a figure's two bones: "lower" (the root) and "upper" with
//                its joint at height 0.9
//   walk.k3act   the walk loop: 1000 ms of the upper body swaying left and
//                right over the standing legs
//   figure_blue.k3skn, figure_red.k3skn
//                the figure: two crossed upright quads 0.6 wide and 1.8
//                high (seen from any side), the lower half on bone 0, the
//                upper on bone 1, lit by its own colour
//   figure_guard.k3skn
//                the guard NPC's figure, with a spear held level in front
//                of it (an upright quad along -z, the way the character
//                faces, on bone 0, so the walk's sway leaves it still):
//                which way the guard faces shows
// The colours are flat where the end-to-end test probes them.
#include "modelassets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "imagewriters.h"
#include "k3box.h"
#include "k3dmaterial.h"
#include "model/action.h"
#include "model/framemesh.h"
#include "model/lodindex.h"
#include "model/mesh.h"
#include "modelfiles.h"
#include "model/skeleton.h"
#include "model/skindata.h"
#include "model/skinmesh.h"

namespace gameassets
{
namespace
{
using modeltest::Bytes;

template <class T> void put(Bytes& out, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}
template <class T> void putAll(Bytes& out, const std::vector<T>& values)
{
    for (const T& v : values)
        put(out, v);
}
void writeData(XbcNodeWriter* node, const Bytes& bytes)
{
    if (!bytes.empty())
        node->m_data.Write(bytes.data(), uint32_t(bytes.size()));
}
int64_t magicOf(const char (&text)[9])
{
    int64_t v = 0;
    std::memcpy(&v, text, 8);
    return v;
}

void putKeyTime(XbcNodeWriter* node, const std::vector<uint32_t>& times, uint32_t duration)
{
    node->SetValueI("Version", 1);
    node->SetValueDW("Duration", duration);
    node->SetValueDW("FrameCount", uint32_t(times.size()));
    node->SetValueDW("KeyCount", uint32_t(times.size()));
    Bytes data;
    putAll(data, times);
    writeData(node, data);
}

void putStream(XbcNodeWriter* node, uint32_t vertices, uint32_t stride, const std::vector<float>& values)
{
    node->SetValueDW("FVF", 0);
    node->SetValueDW("Slerp", 0);
    node->SetValueDW("VertexCount", vertices);
    node->SetValueDW("SlotCount", 1);
    node->SetValueDW("Stride", stride);
    Bytes data;
    putAll(data, values);
    writeData(node, data);
}

// A one-key mesh of one subset: positions, normals, texture coordinates
// and white vertex colours (as the default effect reads them).
struct MeshSpec
{
    std::vector<float> positions; // three a vertex
    std::vector<float> normals;   // three a vertex
    std::vector<float> uv;        // two a vertex
    std::vector<uint16_t> indices;
    K3Box3 box;
    std::function<void(k3d::_SharedMtlAtom&)> material;
};

void putFrame(XbcNodeWriter& w, const MeshSpec& s)
{
    const auto vertices = uint32_t(s.positions.size() / 3);
    w.SetMagic(magicOf("KMS FRAM"));
    w.SetValueI("Version", 2);
    w.SetValueData("BoundBox", s.box);
    w.SetValueDW("MtlCount", 1);
    k3d::_SharedMtlAtom atom;
    k3d::model::SetSubsetRange(atom, 0, uint32_t(s.indices.size()));
    atom.Mtl.Diffuse = {1, 1, 1, 1};
    atom.Mtl.dwOrder = 0x87;
    s.material(atom);
    atom.Save(w.GetNodeForce("Mtl0"));
    w.SetValueDW("IndexCount", uint32_t(s.indices.size()));
    w.SetValueDW("VertexCount", vertices);
    XbcNodeWriter* index = w.GetNodeForce("Index");
    const auto total = uint32_t(s.indices.size());
    index->SetValueDW("Total", total);
    index->SetValueDW("Original", total);
    index->SetValueDW("Level", 1);
    index->SetValueData("Format", uint32_t(D3DFMT_INDEX16));
    Bytes indexData;
    put(indexData, k3d::model::_LODIndexBuffer::LevelDesc{0, total});
    putAll(indexData, s.indices);
    writeData(index, indexData);
    putKeyTime(w.GetNodeForce("KeyTime"), {0}, 0);
    putStream(w.GetNodeForce("Position"), vertices, 12, s.positions);
    putStream(w.GetNodeForce("Normal"), vertices, 12, s.normals);
    putStream(w.GetNodeForce("Texture0"), vertices, 8, s.uv);
    std::vector<float> colour(vertices);
    const uint32_t white = 0xFFFFFFFFu;
    for (float& c : colour)
        std::memcpy(&c, &white, 4);
    putStream(w.GetNodeForce("Diffuse"), vertices, 4, colour);
}

// The node as its loader gets it: written, then read back as a document.
REF<XbcFile> asDocument(const std::function<void(XbcNodeWriter&)>& fill)
{
    XbcFileWrite writer;
    fill(writer);
    return modeltest::ReadBack(writer);
}

// What a resource's save writes, as a file's bytes.
template <class Save> bool saved(Save save, Bytes& out)
{
    XbcFileWrite writer;
    return save(&writer) == 1 && modeltest::SaveBytes(writer, out) && !out.empty();
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    return writeBytes(path, bytes);
}

// ---- the ground ----

constexpr int kCells = 16, kCellPixels = 8;
constexpr float kGroundHalf = 8.0f;

bool writeGroundTexture(const std::string& path)
{
    return writeTga(path, kCells * kCellPixels, kCells * kCellPixels,
                    [](int x, int y)
                    {
                        const bool light = ((x / kCellPixels) + (y / kCellPixels)) % 2 == 0;
                        return light ? (0xFF000000u | kGroundLight) : (0xFF000000u | kGroundDark);
                    });
}

bool writeGround(k3d::_Device& device, const std::string& path)
{
    MeshSpec s;
    const float h = kGroundHalf;
    s.positions = {-h, 0, -h, h, 0, -h, -h, 0, h, h, 0, h};
    s.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    s.uv = {0, 1, 1, 1, 0, 0, 1, 0};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.box = K3Box3{{-h, -0.1f, -h}, {h, 0.1f, h}};
    // The texture lights itself: its cells show their own colours.
    s.material = [](k3d::_SharedMtlAtom& atom)
    {
        atom.Mtl.Emissive = {1, 1, 1, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.dwTextureStage = 1;
        atom.TextFile[0] = "ground.tga";
    };
    REF<XbcFile> doc = asDocument([&](XbcNodeWriter& w) { putFrame(w, s); });
    REF<k3d::model::_FrameMesh> mesh(new k3d::model::_FrameMesh(&device));
    Bytes bytes;
    return doc && mesh->Load(doc.get(), "ground.kfm", 0) == 1 && mesh->RestoreResource() == 1 &&
           saved([&](XbcNodeWriter* w) { return mesh->Save(w); }, bytes) && writeFile(path, bytes);
}

// ---- the figure ----

constexpr float kJoint = 0.9f, kHeight = 1.8f, kHalfWidth = kFigureHalfWidth;

k3d::model::BoneNode pose(float swayAboutZ, D3DXVECTOR3 at)
{
    k3d::model::BoneNode n = k3d::model::DefaultBoneNode();
    n.Rotation = D3DXQUATERNION(0, 0, std::sin(swayAboutZ / 2), std::cos(swayAboutZ / 2));
    n.Position = at;
    n.PositionW = 1.0f;
    k3d::model::BuildMatrixA(n);
    n.MatrixB = n.MatrixA;
    return n;
}

bool writeSkeleton(k3d::_Device& device, const std::string& path)
{
    std::vector<k3d::model::SkeletonBone> bones(2);
    std::memset(bones.data(), 0, bones.size() * sizeof(bones[0]));
    const std::u16string names[2] = {u"lower", u"upper"};
    for (int i = 0; i < 2; ++i)
    {
        std::memcpy(bones[i].Name, names[i].data(), names[i].size() * sizeof(char16_t));
        bones[i].Parent = i - 1;
    }
    k3d::model::SkeletonPart part;
    std::memset(part.Data, 0, sizeof part.Data);
    REF<XbcFile> doc = asDocument(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(magicOf("KMS SKEL"));
            w.SetValueI("Version", 1);
            w.SetValueDW("PartCount", 1);
            w.SetValueDW("BoneCount", uint32_t(bones.size()));
            Bytes data;
            put(data, part);
            putAll(data, bones);
            writeData(&w, data);
        });
    REF<k3d::model::_Skeleton> skeleton(new k3d::model::_Skeleton(&device));
    Bytes bytes;
    return doc && skeleton->Load(doc.get(), "figure.k3ske") == 1 &&
           saved([&](XbcNodeWriter* w) { return skeleton->Save(w); }, bytes) && writeFile(path, bytes);
}

bool writeWalk(k3d::_Device& device, const std::string& path)
{
    // The legs stand; the upper body leans a quarter radian to each side
    // and back, a loop of one second.
    const std::vector<uint32_t> times = {0, 250, 500, 750, 1000};
    const float sway[] = {0, 0.25f, 0, -0.25f, 0};
    std::vector<k3d::model::BoneNode> lower, upper;
    for (size_t i = 0; i < times.size(); ++i)
    {
        lower.push_back(pose(0, D3DXVECTOR3(0, 0, 0)));
        upper.push_back(pose(sway[i], D3DXVECTOR3(0, kJoint, 0)));
    }
    REF<XbcFile> doc = asDocument(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(magicOf("KMS ACTP"));
            w.SetValueI("Version", 1);
            w.SetValueData("BoundBox", K3Box3{K3Vector3(-1, 0, -1), K3Vector3(1, 2, 1)});
            w.SetValueI("PartIndex", 0);
            w.SetValueDW("BoneCount", 2);
            putKeyTime(w.AddNode("KeyTime"), times, 1000);
            Bytes data;
            put(data, uint32_t(0));
            put(data, uint32_t(1));
            putAll(data, lower);
            putAll(data, upper);
            writeData(&w, data);
        });
    REF<k3d::model::_ActionPart> action(new k3d::model::_ActionPart(&device));
    Bytes bytes;
    return doc && action->Load(doc.get(), "walk.k3act") == 1 &&
           saved([&](XbcNodeWriter* w) { return action->Save(w); }, bytes) && writeFile(path, bytes);
}

bool writeFigure(k3d::_Device& device, const std::string& path, uint32_t rgb, bool spear = false)
{
    // Two upright quads crossed at the figure's axis, rows at 0, the joint
    // and the top; each quad's vertex n is row n / 2, side n % 2.
    MeshSpec s;
    const float rows[3] = {0, kJoint, kHeight};
    Bytes records;
    for (int plane = 0; plane < 2; ++plane)
        for (int row = 0; row < 3; ++row)
            for (int side = 0; side < 2; ++side)
            {
                const float across = side ? kHalfWidth : -kHalfWidth;
                const D3DXVECTOR3 at =
                    plane == 0 ? D3DXVECTOR3(across, rows[row], 0) : D3DXVECTOR3(0, rows[row], across);
                const D3DXVECTOR3 normal = plane == 0 ? D3DXVECTOR3(0, 0, -1) : D3DXVECTOR3(-1, 0, 0);
                s.positions.insert(s.positions.end(), {at.x, at.y, at.z});
                s.normals.insert(s.normals.end(), {normal.x, normal.y, normal.z});
                s.uv.insert(s.uv.end(), {float(side), 1.0f - rows[row] / kHeight});
                k3d::model::SkinPoint p;
                std::memset(&p, 0, sizeof p);
                p.nBone = 1;
                p.vPos = at;
                p.vNormal = normal;
                p.uBone[0] = row == 0 ? 0 : 1;
                p.fWeight[0] = 1;
                put(records, p);
            }
    for (uint16_t base : {uint16_t(0), uint16_t(6)})
        for (uint16_t i : {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5})
            s.indices.push_back(uint16_t(base + i));
    if (spear)
    {
        // Vertex n: height n / 2, reach n % 2.
        for (int n = 0; n < 4; ++n)
        {
            const D3DXVECTOR3 at(0, n / 2 ? kSpearHigh : kSpearLow, n % 2 ? -kSpearReach : 0);
            const D3DXVECTOR3 normal(-1, 0, 0);
            s.positions.insert(s.positions.end(), {at.x, at.y, at.z});
            s.normals.insert(s.normals.end(), {normal.x, normal.y, normal.z});
            s.uv.insert(s.uv.end(), {float(n % 2), float(1 - n / 2)});
            k3d::model::SkinPoint p;
            std::memset(&p, 0, sizeof p);
            p.nBone = 1;
            p.vPos = at;
            p.vNormal = normal;
            p.uBone[0] = 0;
            p.fWeight[0] = 1;
            put(records, p);
        }
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            s.indices.push_back(uint16_t(12 + i));
    }
    s.box = K3Box3{{-kHalfWidth, 0, spear ? -kSpearReach : -kHalfWidth}, {kHalfWidth, kHeight, kHalfWidth}};
    const float r = float((rgb >> 16) & 255) / 255, g = float((rgb >> 8) & 255) / 255,
                b = float(rgb & 255) / 255;
    s.material = [r, g, b](k3d::_SharedMtlAtom& atom)
    {
        atom.Mtl.Diffuse = {r, g, b, 1};
        atom.Mtl.Emissive = {r, g, b, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.m_dwRefColor = 0xC8000000u;
        atom.Mtl.set_Alpha(false);
    };
    // The bind pose: bone 0 at the origin, bone 1 at the joint.
    D3DXMATRIX bind[2];
    D3DXMatrixTranslation(&bind[0], 0, 0, 0);
    D3DXMatrixTranslation(&bind[1], 0, -kJoint, 0);
    const uint32_t vertices = uint32_t(s.positions.size() / 3);
    REF<XbcFile> doc = asDocument(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(magicOf("KMS SKIN"));
            w.SetValueI("Version", 3);
            putFrame(*w.GetNodeForce("Mesh"), s);
            w.SetValueDW("AllBone", 2);
            w.SetValueDW("SkinCount", vertices);
            w.SetValueDW("BoneCount", 2);
            w.SetValueDW("RefBone", 2);
            Bytes data;
            put(data, bind[0]);
            put(data, bind[1]);
            data.insert(data.end(), records.begin(), records.end());
            for (uint32_t v : {0u, 1u}) // the palette
                put(data, v);
            for (uint32_t v : {0u, 1u}) // the bones referred to
                put(data, v);
            writeData(&w, data);
        });
    REF<k3d::model::_SkinMesh> mesh(new k3d::model::_SkinMesh(&device));
    Bytes bytes;
    return doc && mesh->Load(doc.get(), "figure.k3skn", 0) == 1 && mesh->RestoreResource() == 1 &&
           saved([&](XbcNodeWriter* w) { return mesh->Save(w); }, bytes) && writeFile(path, bytes);
}
} // namespace

bool writeModels(const std::string& folder)
{
    k3d::_Device* device = modeltest::NullDevice("gameassets_device");
    if (!device)
    {
        std::fprintf(stderr, "gameassets: no engine device on the null back-end\n");
        return false;
    }
    struct Job
    {
        const char* name;
        std::function<bool(const std::string&)> write;
    };
    const Job jobs[] = {
        {"ground.tga", writeGroundTexture},
        {"ground.kfm", [&](const std::string& p) { return writeGround(*device, p); }},
        {"figure.k3ske", [&](const std::string& p) { return writeSkeleton(*device, p); }},
        {"walk.k3act", [&](const std::string& p) { return writeWalk(*device, p); }},
        {"figure_blue.k3skn", [&](const std::string& p) { return writeFigure(*device, p, kFigureBlue); }},
        {"figure_red.k3skn", [&](const std::string& p) { return writeFigure(*device, p, kFigureRed); }},
        {"figure_guard.k3skn",
         [&](const std::string& p) { return writeFigure(*device, p, kFigureGuard, true); }},
    };
    bool ok = true;
    for (const Job& job : jobs)
        if (!job.write(folder + job.name))
        {
            std::fprintf(stderr, "gameassets: cannot write %s%s\n", folder.c_str(), job.name);
            ok = false;
        }
    return ok;
}
} // namespace gameassets
