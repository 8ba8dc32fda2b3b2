// Model files and animation data loaded by name through the device's two
// object managers, from files on disk written by the mesh classes' own
// savers: what is cached once per name, what each later load hands out,
// which files are refused, and that the files are read only when the
// cache cannot answer (a factory that counts every open).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "file_2_memory.h"
#include "framefixture.h"
#include "k3dmodelkinds.h"
#include "k3drenderable.h"
#include "k3dresmgr.h"
#include "k3dtest.h"
#include "model/action.h"
#include "model/framemodel.h"
#include "model/morpher.h"
#include "model/skeleton.h"
#include "model/tree.h"
#include "modelfixture.h"
#include "skinfixture.h"
#include "model/skinmuster.h"
#include "model/skinplayer.h"

using namespace k3d::model;
using frametest::FrameSpec;
using modeltest::Bytes;

namespace
{
// The manager's factory, counting the opens of each name.
class CountingFactory : public AuxIUnknown<CountingFactory, VResFactory>
{
public:
    // The count goes up before the real factory is asked, so an open that fails, such as that of a
    // missing file, counts too. The tests read the map to tell an answer from the cache from one
    // that went to disk.
    VRes2Memory* CreateRes(const char* name, int flag) override
    {
        // A std::string must not be built from a null pointer, so a null name is counted under the
        // empty one.
        ++opens[name ? name : ""];
        return files->CreateRes(name, flag);
    }
    std::map<std::string, int> opens;
    REF<VFile2ResFactory> files{new VFile2ResFactory()};
};

Bytes Saved(const XbcFileWrite& writer)
{
    // When the writer fails, SaveBytes leaves this vector empty and the helper still returns it.
    // The check is an EXPECT because gtest's ASSERT macros need a function that returns void; the
    // same holds for the other file builders here.
    Bytes bytes;
    EXPECT_TRUE(modeltest::SaveBytes(writer, bytes));
    return bytes;
}

// A frame mesh file as the frame mesh saves itself.
Bytes FrameFile(k3d::_Device& device, const FrameSpec& spec = FrameSpec())
{
    REF<_FrameMesh> mesh(new _FrameMesh(&device));
    EXPECT_EQ(mesh->Load(frametest::FrameNode(spec), "fixture", 0), 1);
    EXPECT_EQ(mesh->RestoreResource(), 1);
    XbcFileWrite w;
    EXPECT_EQ(mesh->Save(&w), 1);
    return Saved(w);
}

// A tree of a root and one child, as the tree saves itself.
Bytes TreeFile(k3d::_Device& device)
{
    // The hand-written node is only the source: it is loaded into a tree mesh and saved again, so
    // the bytes the tests use come from the tree's own saver.
    REF<XbcFile> source = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            w.SetMagic(frametest::MagicOf("KMS TREE"));
            w.SetValueI("Version", 1);
            XbcNodeWriter* root = w.GetNodeForce("Tree");
            root->SetMagic(frametest::MagicOf("KMS FRAM"));
            frametest::PutFrame(*root->GetNodeForce("Mesh"), FrameSpec());
            // "Count" goes with the number of "NodeN" children written below: 1 here for "Node0",
            // and 0 in that child, which ends the tree.
            root->SetValueDW("Count", 1);
            XbcNodeWriter* child = root->AddNode("Node0");
            child->SetMagic(frametest::MagicOf("KMS FRAM"));
            frametest::PutFrame(*child->GetNodeForce("Mesh"), FrameSpec());
            child->SetValueDW("Count", 0);
        });
    REF<_TreeMesh> tree(new _TreeMesh(&device));
    EXPECT_EQ(tree->Load(source, "fixture", 0), 1);
    XbcFileWrite w;
    // Save is called on the root node, not on the tree mesh that owns it.
    EXPECT_EQ(tree->GetRoot()->Save(&w), 1);
    return Saved(w);
}

// A skin mesh file as the skin mesh saves itself.
Bytes SkinFile(k3dtest::BuiltDevice& d, const skintest::SkinSpec& spec = skintest::SharedSkin())
{
    REF<_SkinMesh> mesh = skintest::Loaded(d, spec);
    EXPECT_TRUE(mesh);
    XbcFileWrite w;
    // The EXPECT above does not end the function, so a null mesh gets this far and must not be
    // dereferenced. The result is then the file of an empty root, and the test is already marked
    // as failed.
    if (mesh)
    {
        EXPECT_EQ(mesh->Save(&w), 1);
    }
    return Saved(w);
}

// A composition of a two-bone skeleton and one skin, as it saves itself.
Bytes MusterFile(k3dtest::BuiltDevice& d)
{
    REF<_SkinMuster> muster(new _SkinMuster(&d.device()));
    muster->get_Player()->set_Skeleton(skintest::TwoBones(d.device()));
    // The number of skins is set before slot 0 is filled, so that the slot exists when set_Skin is
    // given its index.
    muster->get_Player()->set_SkinCount(1);
    muster->get_Player()->set_Skin(0, skintest::Loaded(d, skintest::SharedSkin()));
    XbcFileWrite w;
    EXPECT_EQ(muster->Save(&w), 1);
    return Saved(w);
}

// A file of only a root with these values.
Bytes RootFile(const std::function<void(XbcNodeWriter&)>& fill)
{
    XbcFileWrite w;
    // Nothing is added to what the caller sets, not even a magic, which is what lets a test write
    // a root without one.
    fill(w);
    return Saved(w);
}

// What a test loader registered for a kind made.
struct Made
{
    // The counters outlive a single test, so a test that uses one assigns a fresh Made first.
    int calls = 0;
};

// A render-able of a "PART" file.
class TestParticle : public k3d::_MyRenderAble
{
};

// A bone-particle object of the tests: loads when its root has "Good".
class TestBoneParticle : public k3d::SharedRes
{
public:
    explicit TestBoneParticle(k3d::_Device* device) : SharedRes(device) {}
    // The value of "Good" is also the result, so a file decides for itself whether its load
    // succeeds. The size is reported only on success; the bone-particle test expects exactly these
    // 16 bytes in the manager's total.
    int Load(XbcNode* root, const char* name)
    {
        // Copied into a string of the object's own, so the pointer GetName returns does not depend
        // on the caller's buffer.
        m_name = name;
        int32_t good = 0;
        root->GetValueI("Good", good);
        if (good)
            SetResSize(16);
        return good;
    }
    const char* GetName() override { return m_name.c_str(); }
    int RestoreResource() override { return 1; }
    int InvalidateResource() override { return 1; }
    int DeleteResource() override
    {
        SetResSize(0);
        return 1;
    }
    std::string m_name;
};
// Because this derives from TestBoneParticle, a dynamic_cast to the base succeeds for both kinds.
// A test for "particle but not animation" therefore has to rule this class out by name.
class TestBoneAnimation : public TestBoneParticle
{
public:
    using TestBoneParticle::TestBoneParticle;
};

class ModelLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // the device and both managers without checking them.
        ASSERT_TRUE(d.built);
        std::filesystem::create_directories(folder);
        vm = d.device().GetMgrVMObj();
        ram = d.device().GetMgrRAMObj();
        // Both managers share one factory, so one map holds the opens made through either of them.
        vm->set_ResFactory(factory);
        ram->set_ResFactory(factory);
    }
    // gtest calls this before it destroys the fixture, so the device and the managers still exist
    // while the folder is removed.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::filesystem::path path = folder / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is handed to a loader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    // A name that was not opened yet gets an entry of 0 from operator[]. The names are compared
    // with their case, so two spellings of one file have separate counts.
    int Opens(const std::string& name) { return factory->opens[name]; }

    k3dtest::BuiltDevice d;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("k3dmodelload_" + std::to_string(::getpid()));
    k3d::_MgrVMObj* vm = nullptr;
    k3d::_MgrRAMObj* ram = nullptr;
    REF<CountingFactory> factory{new CountingFactory()};
};

// Registers the kind's entry for the test's length and puts back the one
// it had.
class ScopedModelKind
{
public:
    // Registering returns the entry that was there before, so one call both installs the new entry
    // and saves the old one. An empty entry can be passed to leave the kind without a loader.
    ScopedModelKind(uint32_t kind, const k3d::ModelKindEntry& entry)
        : m_kind(kind), m_before(k3d::RegisterModelKind(kind, entry))
    {
    }
    // Runs at the end of the scope, also when an ASSERT returns early, so a test's loader does not
    // stay registered for the tests after it.
    ~ScopedModelKind() { k3d::RegisterModelKind(m_kind, m_before); }

private:
    uint32_t m_kind;
    k3d::ModelKindEntry m_before;
};
// The same save and restore for the RAM manager's kinds. Two of these in one scope are undone in
// reverse order, each putting back its own kind.
class ScopedRamKind
{
public:
    ScopedRamKind(k3d::RamObjKind kind, const k3d::RamKindEntry& entry)
        : m_kind(kind), m_before(k3d::RegisterRamKind(kind, entry))
    {
    }
    ~ScopedRamKind() { k3d::RegisterRamKind(m_kind, m_before); }

private:
    k3d::RamObjKind m_kind;
    k3d::RamKindEntry m_before;
};

// Globals rather than locals, so that the loader lambdas, which capture nothing, can count their
// calls.
Made g_particles;
Made g_boneLoads;
} // namespace

TEST_F(ModelLoad, AFrameFileGivesANewFrameModelOverOneCachedMesh)
{
    const std::string name = Write("box.kms", FrameFile(d.device()));
    const uint32_t before = vm->get_CurSize();
    REF<k3d::_RenderAble> first = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(first);
    void* out = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_FrameModel, &out), 1);
    REF<_FrameModel> model(static_cast<_FrameModel*>(out));
    ASSERT_NE(model->get_Model(), nullptr);
    // What the cache holds under the name is the mesh, not the frame model that LoadModel
    // returned. The cast makes both sides pointers to the same base before they are compared.
    EXPECT_EQ(vm->GetResource(name.c_str()).get(), static_cast<k3d::SharedRes*>(model->get_Model()));
    EXPECT_EQ(model->get_Model()->RestoreObjects(), 1);
    // Read after RestoreObjects, so that whatever size the restore adds is already in the number.
    // The equality after the second load then speaks about that load alone.
    const uint32_t counted = vm->get_CurSize();
    EXPECT_GT(counted, before);

    REF<k3d::_RenderAble> second = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    // Two separate models that point at the same mesh: a caller gets its own object while the mesh
    // data is shared.
    EXPECT_EQ(second->get_Mesh(0), first->get_Mesh(0));
    EXPECT_EQ(Opens(name), 1);
    EXPECT_EQ(vm->get_CurSize(), counted);
    // The typed loader answers the cached mesh; the tree loader does not.
    EXPECT_EQ(vm->LoadFrameMesh(name.c_str(), 0).get(), model->get_Model());
    // The name is taken by a frame mesh, so the tree loader answers null. The open count checked
    // next stays at 1, so it did not go back to the file to find out.
    EXPECT_EQ(vm->LoadTreeMesh(name.c_str(), 0).get(), nullptr);
    EXPECT_EQ(Opens(name), 1);
}

TEST_F(ModelLoad, LoadModelAfterLoadFrameMeshReadsNothing)
{
    const std::string name = Write("Crate.KMS", FrameFile(d.device()));
    REF<_FrameMesh> mesh = vm->LoadFrameMesh(name.c_str(), 0);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(Opens(name), 1);
    // The cache key ignores case; the file is not opened again.
    std::string upper = name;
    // "Crate.KMS" has 9 characters, so just the file name at the end of the path is replaced; the
    // folder keeps its spelling.
    upper.replace(upper.size() - 9, 9, "CRATE.kms");
    REF<k3d::_RenderAble> model = vm->LoadModel(upper.c_str(), 0);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->get_Mesh(0), &mesh->m_Mesh);
    // The factory would count the second spelling under its own key, so both counts are added: 1
    // from LoadFrameMesh and 0 from LoadModel.
    EXPECT_EQ(Opens(name) + Opens(upper), 1);
}

TEST_F(ModelLoad, ATreeFileGivesItsRootFirstAndCopiesLater)
{
    const std::string name = Write("tree.kms", TreeFile(d.device()));
    REF<k3d::_RenderAble> first = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(first);
    REF<_TreeMesh> tree = vm->LoadTreeMesh(name.c_str(), 0);
    ASSERT_TRUE(tree);
    void* out = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_TreeFrameNode, &out), 1);
    EXPECT_EQ(static_cast<k3d::_RenderAble*>(out), first.get());
    // Gives back the reference QueryInterface added through the raw pointer; `first` keeps its
    // own.
    first->Release();
    // The first load hands out the cached tree's own root, not a copy. The loads in the loop below
    // must differ from it.
    EXPECT_EQ(dynamic_cast<_TreeNode*>(first.get()), tree->GetRoot());

    // Two rounds, so that the third load is shown to give a copy just as the second does.
    for (int i = 0; i < 2; ++i)
    {
        REF<k3d::_RenderAble> copy = vm->LoadModel(name.c_str(), 0);
        ASSERT_TRUE(copy) << i;
        EXPECT_NE(copy.get(), first.get());
        ASSERT_EQ(copy->QueryInterface(IID_TreeFrameNode, &out), 1);
        EXPECT_EQ(static_cast<k3d::_RenderAble*>(out), copy.get());
        copy->Release();
        auto* node = dynamic_cast<_TreeNode*>(copy.get());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetChildCount(), 1u);
        // The copy shares the meshes of the cached tree.
        EXPECT_EQ(copy->get_Mesh(0), first->get_Mesh(0));
    }
    // Four loads so far, three by LoadModel and one by LoadTreeMesh, for a single read of the
    // file.
    EXPECT_EQ(Opens(name), 1);
    EXPECT_EQ(vm->LoadFrameMesh(name.c_str(), 0).get(), nullptr);
}

TEST_F(ModelLoad, FilesOfOtherMagicsOrNoneGiveNull)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    FrameSpec intMagic;
    intMagic.first = [](XbcNodeWriter& w) { w.SetValueI("Magic", 0x20534D4B); };
    // The last two entries are not XBC documents at all: one begins with the letters of a valid
    // magic but has no document around them, the other has no bytes. The entries before them are
    // readable documents whose root has a wrong, mistyped or absent magic.
    const Case cases[] = {
        {"unknown kind", RootFile([](XbcNodeWriter& w) { w.SetMagic(frametest::MagicOf("KMS XXXX")); })},
        {"no KMS prefix", RootFile([](XbcNodeWriter& w) { w.SetMagic(frametest::MagicOf("KMX FRAM")); })},
        {"magic of another type",
         RootFile([](XbcNodeWriter& w) { w.SetValueF("Magic", 1.5f); })},
        {"no magic", RootFile([](XbcNodeWriter& w) { w.SetValueI("Version", 2); })},
        {"frame magic as a 32-bit value",
         RootFile([&](XbcNodeWriter& w) { frametest::PutFrame(w, intMagic); })},
        {"not an XBC file", Bytes{'K', 'M', 'S', ' ', 'F', 'R', 'A', 'M', 0, 0, 0, 0}},
        {"empty file", Bytes{}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so each case has a path of its own and cannot be
        // answered by what an earlier one left behind.
        const std::string name = Write(std::string(c.name) + ".kms", c.bytes);
        EXPECT_EQ(vm->LoadModel(name.c_str(), 0).get(), nullptr);
        EXPECT_EQ(vm->GetResource(name.c_str()).get(), nullptr);
    }
    EXPECT_EQ(vm->LoadModel((folder / "missing.kms").string().c_str(), 0).get(), nullptr);
    EXPECT_EQ(vm->LoadModel("", 0).get(), nullptr);
    EXPECT_EQ(vm->LoadModel(nullptr, 0).get(), nullptr);
    // Looks at the whole cache, so an object registered under some other key than the file's name
    // would show up here too.
    EXPECT_EQ(vm->GetResourceCount(), 0u);
}

TEST_F(ModelLoad, AMaterialValueOfAnotherTypeEndsTheMeshLoadWithNull)
{
    XbcFileWrite w;
    frametest::PutFrame(w, FrameSpec());
    // "tech" is read as a 32-bit value; a float there throws in the reader.
    XbcNodeWriter* material = w.GetNode("Mtl0");
    ASSERT_NE(material, nullptr);
    // The saved entry is removed first, so that the name is left with the float alone. Everything
    // else in the file stays loadable, which pins the failure on this one value.
    material->m_values.erase(qfx_singlebyte::XString("tech"));
    material->SetValueF("tech", 2.5f);
    const std::string name = Write("badmtl.kms", Saved(w));
    EXPECT_EQ(vm->LoadModel(name.c_str(), 0).get(), nullptr);
    EXPECT_EQ(vm->LoadFrameMesh(name.c_str(), 0).get(), nullptr);
    // One open for each of the two calls: the failed LoadModel left nothing in the cache, so
    // LoadFrameMesh had to read the file again.
    EXPECT_EQ(Opens(name), 2);
    EXPECT_EQ(vm->GetResource(name.c_str()).get(), nullptr);
}

TEST_F(ModelLoad, AParticleFileIsReadEveryTimeThroughItsRegisteredLoader)
{
    const std::string name = Write("fire.kms", RootFile(
                                                   [](XbcNodeWriter& w)
                                                   {
                                                       // The magic is made from the same kind constant the
                                                       // loader is registered under, so file and
                                                       // registration agree.
                                                       w.SetMagic(k3d::ModelMagic(k3d::kModelKindParticle));
                                                       w.SetValueI("Good", 1);
                                                   }));
    {
        // With nothing registered the kind is unknown.
        ScopedModelKind none(k3d::kModelKindParticle, {});
        EXPECT_EQ(vm->LoadModel(name.c_str(), 0).get(), nullptr);
    }
    g_particles = Made();
    ScopedModelKind part(k3d::kModelKindParticle,
                         {[](k3d::_MgrVMObj&, XbcFile* file, const char*, DWORD) -> REF<k3d::_RenderAble>
                          {
                              ++g_particles.calls;
                              int32_t good = 0;
                              file->GetValueI("Good", good);
                              return good ? REF<k3d::_RenderAble>(new TestParticle()) : nullptr;
                          }});
    // The load with nothing registered used the same name, so its opens are taken off and only
    // those of the next two loads are compared.
    const int before = Opens(name);
    REF<k3d::_RenderAble> a = vm->LoadModel(name.c_str(), 0);
    REF<k3d::_RenderAble> b = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    // Two loads give two loader calls, two opens and two objects, and nothing is cached under the
    // name: this kind is made anew on each request.
    EXPECT_EQ(g_particles.calls, 2);
    EXPECT_EQ(Opens(name) - before, 2);
    EXPECT_EQ(vm->GetResource(name.c_str()).get(), nullptr);
}

TEST_F(ModelLoad, AThrowingKindLoaderGivesNull)
{
    const std::string name =
        Write("throws.kms", RootFile([](XbcNodeWriter& w) { w.SetMagic(k3d::ModelMagic(k3d::kModelKindParticle)); }));
    ScopedModelKind part(k3d::kModelKindParticle,
                         {[](k3d::_MgrVMObj&, XbcFile* file, const char*, DWORD) -> REF<k3d::_RenderAble>
                          {
                              int32_t v = 0;
                              file->GetValueI("Magic", v); // an 8-byte value: throws
                              return REF<k3d::_RenderAble>(new TestParticle());
                          }});
    // The loader's return would give a valid object, but the throw comes before it. A null here
    // therefore means that LoadModel caught the exception and turned it into a failed load.
    EXPECT_EQ(vm->LoadModel(name.c_str(), 0).get(), nullptr);
}

// ---- the RAM object manager ----

TEST_F(ModelLoad, ASkeletonLoadsOnceAndIsCountedOnce)
{
    modeltest::SkeletonSpec s;
    s.parts = {modeltest::Part(0)};
    // The second argument is the parent's index in this list: -1 for the root, 0 for the head,
    // which hangs on the root.
    s.bones = {modeltest::Bone(u"root", -1), modeltest::Bone(u"head", 0)};
    const std::string name = Write("hero.k3ske", modeltest::SkeletonFile(s));
    const uint32_t before = ram->get_CurSize();
    REF<_Skeleton> a = ram->LoadSkeleton(name.c_str());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get_BoneCount(), 2u);
    REF<_Skeleton> b = ram->LoadSkeleton(name.c_str());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(Opens(name), 1);
    // The size is added once although the skeleton was asked for twice, because the second request
    // only returned the cached object.
    EXPECT_EQ(ram->get_CurSize(), before + uint32_t(a->GetResSize()));
    EXPECT_EQ(ram->GetResourceCount(), 1u);
    // A skeleton is no action: null, the file not read.
    EXPECT_EQ(ram->LoadAction(name.c_str()).get(), nullptr);
    EXPECT_EQ(ram->LoadMorpher(name.c_str()).get(), nullptr);
    EXPECT_EQ(Opens(name), 1);
}

TEST_F(ModelLoad, ANameCachedAsAnActionGivesNoSkeletonAndIsNotRead)
{
    modeltest::ActionSpec spec;
    // The spec's default key-time table has four times (0, 100, 200, 300), and version 1 stores
    // one pose per table key, hence four poses. The empty list at the end is for key numbers,
    // which only version 2 writes.
    spec.bones = {modeltest::ActionBone{
        0, {modeltest::Pose(0, {0, 0, 0}), modeltest::Pose(1, {0, 1, 0}), modeltest::Pose(2, {0, 1, 0}),
            modeltest::Pose(3, {0, 1, 0})},
        {}}};
    const std::string name = Write("wave.k3act", modeltest::ActionFile(spec));
    REF<_ActionPart> action = ram->LoadAction(name.c_str());
    ASSERT_TRUE(action);
    EXPECT_EQ(ram->LoadAction(name.c_str()).get(), action.get());
    EXPECT_EQ(ram->LoadSkeleton(name.c_str()).get(), nullptr);
    EXPECT_EQ(Opens(name), 1);
}

TEST_F(ModelLoad, FailedRamLoadsAnswerTheUnregisteredObjectAndReadAgain)
{
    modeltest::SkeletonSpec broken;
    broken.bones = {modeltest::Bone(u"root", -1)};
    // Drops the last byte of the bone record while "BoneCount" still says 1, so the data is
    // shorter than the header promises.
    broken.cut = 1;
    const std::string name = Write("broken.k3ske", modeltest::SkeletonFile(broken));
    REF<_Skeleton> a = ram->LoadSkeleton(name.c_str());
    // A document that can be read but does not load still gives an object, here without bones.
    // Callers cannot take a non-null result as success; what tells the difference is that the name
    // is not registered.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get_BoneCount(), 0u);
    EXPECT_EQ(ram->GetResource(name.c_str()).get(), nullptr);
    REF<_Skeleton> b = ram->LoadSkeleton(name.c_str());
    ASSERT_TRUE(b);
    // `a` is still held, so the second object cannot have been given its address and the
    // comparison is reliable.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(Opens(name), 2);
    // A missing file and one that is no XBC file give nothing.
    EXPECT_EQ(ram->LoadSkeleton((folder / "none.k3ske").string().c_str()).get(), nullptr);
    const std::string junk = Write("junk.k3act", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(ram->LoadAction(junk.c_str()).get(), nullptr);
    EXPECT_EQ(ram->GetResourceCount(), 0u);
}

TEST_F(ModelLoad, AMorpherFileIsReadAsRawBytesNotAsAnXbcFile)
{
    // One function writes the node for both files below, so the raw and the XBC file carry the
    // same animation and differ only in form.
    const auto animation = [](XbcNodeWriter& w)
    {
        w.SetMagic(0x50524F4D20534D4Bll); // "KMS MORP"
        w.SetValueI("Version", 1);
        w.SetValueDW("Channel", 2);
        modeltest::PutKeyTime(w.GetNodeForce("KeyTime"), modeltest::Table({0, 100}, 100));
        meshtest::WriteData(&w, meshtest::BytesOf(std::vector<float>{0, 1, 1, 0}));
    };
    REF<_MorpherAnimate> source = CreateMorpherAnimate(&d.device());
    ASSERT_EQ(MorpherAnimateImpl(source)->Load(meshtest::Node(animation)), 1);
    VMemFile flat;
    flat.Open(nullptr, 0);
    ASSERT_EQ(MorpherAnimateImpl(source)->Save(flat), 1);
    const std::string raw = Write("face.morph", meshtest::FileBytes(flat));
    XbcFileWrite node;
    animation(node);
    const std::string xbc = Write("face.xbc", Saved(node));

    REF<_MorpherAnimate> a = ram->LoadMorpher(raw.c_str());
    ASSERT_TRUE(a);
    float w[2] = {};
    ASSERT_EQ(a->GetWeight(25, 2, w), 1);
    // Weight 0 is 0 at time 0 and 1 at time 100, so time 25 gives 25 / 100 = 0.25.
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_EQ(ram->LoadMorpher(raw.c_str()).get(), a.get());
    EXPECT_EQ(Opens(raw), 1);
    EXPECT_EQ(ram->GetResource(raw.c_str()).get(), static_cast<k3d::SharedRes*>(MorpherAnimateImpl(a)));

    // The same animation in its XBC form is not what the loader reads.
    REF<_MorpherAnimate> notRaw = ram->LoadMorpher(xbc.c_str());
    ASSERT_TRUE(notRaw);
    // As with the broken skeleton, the answer is an object, but one with no channels and not in
    // the cache.
    EXPECT_EQ(notRaw->get_ChannelCount(), 0u);
    EXPECT_EQ(ram->GetResource(xbc.c_str()).get(), nullptr);
}

TEST_F(ModelLoad, BoneParticleKindsLoadOnceThroughTheirRegisteredLoaders)
{
    const std::string good = Write("spark.bpt", RootFile([](XbcNodeWriter& w) { w.SetValueI("Good", 1); }));
    const std::string bad = Write("dud.bpt", RootFile([](XbcNodeWriter& w) { w.SetValueI("Good", 0); }));
    {
        ScopedRamKind none1(k3d::RamObjKind::BoneParticle, {});
        ScopedRamKind none2(k3d::RamObjKind::BoneParticleAnimation, {});
        EXPECT_EQ(ram->LoadBoneParticle<TestBoneParticle>(good.c_str()).get(), nullptr);
        EXPECT_EQ(ram->LoadBoneParticleAnimation<TestBoneAnimation>(good.c_str()).get(), nullptr);
        // Here the method called already names the kind, so without a loader the request ends
        // before the file is opened. LoadModel learns the kind from the file itself.
        EXPECT_EQ(Opens(good), 0);
    }
    g_boneLoads = Made();
    // The entry has two parts. The first makes the object, reports the load result through
    // `loaded` and returns the object even when that is 0; the second tells whether a cached
    // resource is of this kind, and has to refuse the derived animation class.
    ScopedRamKind particles(k3d::RamObjKind::BoneParticle,
                            {[](k3d::_Device* device, XbcNode* root, const char* name, int& loaded) -> REF<k3d::SharedRes>
                             {
                                 ++g_boneLoads.calls;
                                 auto* p = new TestBoneParticle(device);
                                 loaded = p->Load(root, name);
                                 return REF<k3d::SharedRes>(p);
                             },
                             [](k3d::SharedRes* cached)
                             { return dynamic_cast<TestBoneParticle*>(cached) != nullptr &&
                                      dynamic_cast<TestBoneAnimation*>(cached) == nullptr; }});
    ScopedRamKind animations(k3d::RamObjKind::BoneParticleAnimation,
                             {[](k3d::_Device* device, XbcNode* root, const char* name, int& loaded) -> REF<k3d::SharedRes>
                              {
                                  auto* p = new TestBoneAnimation(device);
                                  loaded = p->Load(root, name);
                                  return REF<k3d::SharedRes>(p);
                              },
                              [](k3d::SharedRes* cached)
                              { return dynamic_cast<TestBoneAnimation*>(cached) != nullptr; }});

    REF<TestBoneParticle> a = ram->LoadBoneParticle<TestBoneParticle>(good.c_str());
    ASSERT_TRUE(a);
    REF<TestBoneParticle> b = ram->LoadBoneParticle<TestBoneParticle>(good.c_str());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(g_boneLoads.calls, 1);
    EXPECT_EQ(Opens(good), 1);
    // 16 is what TestBoneParticle reports for a good load, counted once for the two requests.
    EXPECT_EQ(ram->get_CurSize(), 16u);
    // Cached as a particle resource: no animation set, nothing read.
    EXPECT_EQ(ram->LoadBoneParticleAnimation<TestBoneAnimation>(good.c_str()).get(), nullptr);
    EXPECT_EQ(Opens(good), 1);

    // One that does not load is answered, unregistered, and read again.
    REF<TestBoneAnimation> dud = ram->LoadBoneParticleAnimation<TestBoneAnimation>(bad.c_str());
    ASSERT_TRUE(dud);
    EXPECT_EQ(ram->GetResource(bad.c_str()).get(), nullptr);
    // `dud` is kept alive across this call, so a different pointer means a new object. Its load
    // makes the second of the two opens expected next.
    EXPECT_NE(ram->LoadBoneParticleAnimation<TestBoneAnimation>(bad.c_str()).get(), dud.get());
    EXPECT_EQ(Opens(bad), 2);
}

// ---- skinned kinds ----

TEST_F(ModelLoad, TwoLoadsOfASkinFileGiveTwoPlayersOverOneMeshCountedOnce)
{
    const std::string name = Write("hero.kms", SkinFile(d));
    REF<k3d::_RenderAble> a = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(a);
    REF<_SkinMesh> mesh = vm->LoadSkinMesh(name.c_str(), true, 0);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(vm->GetResource(name.c_str()).get(), static_cast<k3d::SharedRes*>(mesh.get()));
    // Restored before the size is taken, so the later comparison shows only what the second load
    // adds, which must be nothing.
    EXPECT_EQ(mesh->RestoreObjects(), 1);
    const uint32_t counted = vm->get_CurSize();
    EXPECT_GE(counted, uint32_t(mesh->GetResSize()));
    EXPECT_GT(mesh->GetResSize(), 0);

    REF<k3d::_RenderAble> b = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(b);
    EXPECT_NE(a.get(), b.get());
    for (k3d::_RenderAble* r : {a.get(), b.get()})
    {
        auto* player = dynamic_cast<_SkinPlayer*>(r);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->get_SkinCount(), 1u);
        // Each load makes its own player, and both players hold the one cached mesh in slot 0.
        EXPECT_EQ(player->get_Skin(0), mesh.get());
    }
    EXPECT_EQ(vm->get_CurSize(), counted);
    // Only the mesh is registered; the players are not resources of the cache.
    EXPECT_EQ(vm->GetResourceCount(), 1u);
    EXPECT_EQ(Opens(name), 1);
    // A skin mesh is no frame mesh, tree or composition.
    EXPECT_EQ(vm->LoadFrameMesh(name.c_str(), 0).get(), nullptr);
    EXPECT_EQ(vm->LoadSkinPlayer(name.c_str(), 0).get(), nullptr);
    EXPECT_EQ(Opens(name), 1);
}

TEST_F(ModelLoad, EveryLoadOfACompositionGivesItsOnePlayer)
{
    const std::string name = Write("group.kms", MusterFile(d));
    REF<k3d::_RenderAble> a = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(a);
    REF<k3d::_RenderAble> b = vm->LoadModel(name.c_str(), 0);
    // Unlike a plain skin file, a composition does not get a new player per load, so callers share
    // one object and whatever state is set on it.
    EXPECT_EQ(a.get(), b.get());
    REF<_SkinPlayer> player = vm->LoadSkinPlayer(name.c_str(), 0);
    ASSERT_TRUE(player);
    EXPECT_EQ(static_cast<k3d::_RenderAble*>(player.get()), a.get());
    EXPECT_EQ(player->get_SkinCount(), 1u);
    EXPECT_NE(player->get_Skin(0), nullptr);
    EXPECT_EQ(Opens(name), 1);
    // Loaded first by the typed loader, the same player again.
    const std::string other = Write("group2.kms", MusterFile(d));
    // A second file, so that the order can be turned round: the typed loader fills the cache and
    // LoadModel has to find its player.
    REF<_SkinPlayer> first = vm->LoadSkinPlayer(other.c_str(), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(vm->LoadModel(other.c_str(), 0).get(), static_cast<k3d::_RenderAble*>(first.get()));
    EXPECT_EQ(Opens(other), 1);
}

TEST_F(ModelLoad, ASkinMeshThatDoesNotLoadIsAnsweredUnregisteredAndReadAgain)
{
    skintest::SkinSpec badMaterial = skintest::SharedSkin();
    badMaterial.material = [](k3d::_SharedMtlAtom& atom, size_t) { atom.m_uTechnique = 1; };
    XbcFileWrite wrongMaterial;
    {
        REF<_SkinMesh> mesh = skintest::Loaded(d, badMaterial);
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->Save(&wrongMaterial), 1);
        // In a skin file the materials sit below the "Mesh" node, while the frame file above has
        // "Mtl0" directly in its root.
        XbcNodeWriter* material = wrongMaterial.GetNode("Mesh")->GetNode("Mtl0");
        ASSERT_NE(material, nullptr);
        material->m_values.erase(qfx_singlebyte::XString("tech"));
        material->SetValueF("tech", 1.0f);
    }
    Bytes otherKind = SkinFile(d);
    // The same bytes under the frame magic, as a root of another kind.
    XbcFileWrite relabelled(*modeltest::ReadBack(otherKind));
    // Only the magic is replaced; the mesh data stays as the skin mesh saved it, so a refusal can
    // come from the magic alone.
    relabelled.m_values.erase(qfx_singlebyte::XString("Magic"));
    relabelled.SetMagic(frametest::MagicOf("KMS SKIX"));
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {{"material value of another type", Saved(wrongMaterial)},
                          {"another magic", Saved(relabelled)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = Write(std::string(c.name) + ".kms", c.bytes);
        REF<_SkinMesh> a = vm->LoadSkinMesh(name.c_str(), false, 0);
        ASSERT_TRUE(a);
        // The two calls pass opposite switches, and each object shows the one it was asked with,
        // since neither comes from the cache.
        EXPECT_FALSE(a->get_LoadMeshTex());
        EXPECT_EQ(vm->GetResource(name.c_str()).get(), nullptr);
        REF<_SkinMesh> b = vm->LoadSkinMesh(name.c_str(), true, 0);
        ASSERT_TRUE(b);
        EXPECT_NE(a.get(), b.get());
        EXPECT_TRUE(b->get_LoadMeshTex());
        EXPECT_EQ(Opens(name), 2);
        // For the same file the typed loader answers an unloaded mesh, but LoadModel answers null.
        // This comes after the open count because it may read the file again.
        EXPECT_EQ(vm->LoadModel(name.c_str(), 0).get(), nullptr);
    }
    EXPECT_EQ(vm->GetResourceCount(), 0u);
}

TEST_F(ModelLoad, TheMeshTextureSwitchReachesTheMaterials)
{
    skintest::SkinSpec textured = skintest::SharedSkin();
    textured.material = [](k3d::_SharedMtlAtom& atom, size_t) { atom.TextFile[0] = "skin.tga"; };
    const std::string name = Write("textured.kms", SkinFile(d, textured));
    REF<_SkinMesh> mesh = vm->LoadSkinMesh(name.c_str(), false, 0);
    ASSERT_TRUE(mesh);
    EXPECT_FALSE(mesh->get_LoadMeshTex());
    ASSERT_EQ(mesh->m_Mesh.Materials.size(), 1u);
    // With the switch off the material itself is still loaded, but its texture name stays empty.
    EXPECT_TRUE(mesh->m_Mesh.Materials[0].TextFile[0].IsEmpty());
    // Cached: the switch of the first load stays.
    EXPECT_EQ(vm->LoadSkinMesh(name.c_str(), true, 0).get(), mesh.get());
    // The first name is already cached with the switch off, so the other setting needs a file of
    // its own with the same content.
    const std::string withNames = Write("textured2.kms", SkinFile(d, textured));
    REF<_SkinMesh> named = vm->LoadSkinMesh(withNames.c_str(), true, 0);
    ASSERT_TRUE(named);
    EXPECT_STREQ(static_cast<const char*>(named->m_Mesh.Materials[0].TextFile[0]), "skin.tga");
}
