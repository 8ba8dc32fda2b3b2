// The particle model and the particle file: material defaults and the
// "Mtl" child, the ground colour, SetVariable, the bound-box type, the
// effect saved without its folder, a file of every key written, read and
// written again byte for byte, LoadModel through the model manager, and
// the editor location controllers with files of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "file_2_memory.h"
#include "k3dparticlemodel.h"
#include "k3dresmgr.h"
#include "k3dshadermgr.h"
#include "model/meshfixture.h"
#include "model/modelfixture.h"
#include "model/skeleton.h"
#include "model/skinplayer.h"
#include "particlefixture.h"
#include "xbcfile.h"

using particletest::ParticleDevice;

namespace
{
REF<k3d::_ParticleModel> NewModel(ParticleDevice& d)
{
    return REF<k3d::_ParticleModel>(new k3d::_ParticleModel(&d.device()));
}

// Flattens a saved model into plain bytes, so that two saves can be compared whole or read back
// through a new node.
modeltest::Bytes Saved(const k3d::_ParticleModel& m)
{
    XbcFileWrite w;
    EXPECT_EQ(m.Save(&w), 1);
    modeltest::Bytes bytes;
    EXPECT_TRUE(modeltest::SaveBytes(w, bytes));
    return bytes;
}

// A particle file with every key of the system, the ring emitter, the
// model and the material, written by hand.
REF<XbcFile> EveryKey()
{
    return meshtest::Node(
        [](XbcNodeWriter& w)
        {
            // Plain floats without padding, so writing them raw gives the 8 and 12 bytes of a
            // two-part or three-part vector.
            struct V2
            {
                float x, y;
            };
            struct V3
            {
                float x, y, z;
            };
            w.SetMagic(k3d::kParticleMagic);
            // The id is stored as a signed 64-bit value; the cast keeps its bits. It also decides
            // which emitter type reads the child node, so the keys below are those of a ring.
            w.SetValueI64("EmitId", int64_t(k3d::kEmitIdRing));
            XbcNodeWriter* e = w.AddNode("Emitter");
            e->SetValueF("Radius", 2);
            // The width of the argument is part of what is written, so the casts here and on the
            // uint8_t flags below must stay. The loader refuses values of another type.
            e->SetValueData("UprightAxis", uint32_t(1));
            e->SetValueData("Pos", V3{1, 2, 3});
            e->SetValueData("PosAdd", V3{0.5f, 0, 0});
            e->SetValueF("Speed", 1);
            e->SetValueF("SpeedAdd", 0.5f);
            e->SetValueF("SpeedAcc", 0.25f);
            e->SetValueF("SpeedAccAdd", 0.125f);
            e->SetValueData("Gravity", V3{0, -1, 0});
            e->SetValueF("GravityAdd", 0.5f);
            e->SetValueI("DisplaceAngle", 1);
            e->SetValueF("StartAngle", 0.5f);
            e->SetValueF("EndAngle", 1.5f);
            w.SetValueF("ei.fAngle", 0.1f);
            w.SetValueF("ei.fAngleAdd", 0.2f);
            w.SetValueF("ei.fAngleSpeed", 0.3f);
            w.SetValueF("ei.fAngleSpeedAdd", 0.4f);
            w.SetValueF("ei.fAngleAcc", 0.5f);
            w.SetValueF("ei.fAngleAccAdd", 0.6f);
            w.SetValueData("ei.vSize", V2{1, 2});
            w.SetValueData("ei.vSizeAdd", V2{0.1f, 0.2f});
            w.SetValueF("ei.fSizeScale", 0.7f);
            w.SetValueData("ei.vSizeEnd", V2{3, 4});
            w.SetValueData("ei.vSizeEndAdd", V2{0.3f, 0.4f});
            w.SetValueF("ei.fSizeEndScale", 0.8f);
            w.SetValueF("ei.fLife", 1.5f);
            w.SetValueF("ei.fLifeAdd", 0.5f);
            w.SetValueData("ei.vEstimateSize", V3{2, 2, 2});
            w.SetValueF("InitTime", 0.25f);
            w.SetValueData("Interval", V3{0.05f, 0, 0});
            w.SetValueF("EmitterLife", 10);
            w.SetValueData("MaxCount", V3{2, 1, 0});
            w.SetValueDW("DetailLevel", 1);
            w.SetValueDW("AniXCount", 4);
            w.SetValueDW("AniYCount", 2);
            w.SetValueDW("MatrixType", 1);
            w.SetValueI("SaveVertex", 0);
            w.SetValueS("TextureFile", qfx_singlebyte::XString("smoke.dds"));
            w.SetValueS("ColorFile", qfx_singlebyte::XString("smoke_colour.dds"));
            w.SetValueS("ShaderFile", qfx_singlebyte::XString("particle.fx"));
            w.SetValueDW("Technique", 0);
            w.SetValueData("IsSmoke", uint8_t(1));
            w.SetValueData("UseGroundColor", uint8_t(0));
            XbcNodeWriter* mtl = w.AddNode("Mtl");
            mtl->SetValueDW("ColorRef", 0x80112233);
            mtl->SetValueF("Fresnel", 2.5f);
            mtl->SetValueF("outscale", 1.25f);
            k3d::MtlDesc desc;
            desc.Diffuse = {1, 0.5f, 0.25f, 1};
            desc.Power = 3;
            desc.dwOrder = 0x305;
            desc.dwSwitch = 0x81;
            // The description goes into the node's data block, not under a key, and its length is
            // kBytes and not the size of the struct.
            mtl->m_data.Write(&desc, k3d::MtlDesc::kBytes);
        });
}
} // namespace

TEST(ParticleModel, AFileWithoutMaterialKeepsTheParticleDefaults)
{
    ParticleDevice d;
    REF<k3d::_ParticleModel> m = NewModel(d);
    // A node with nothing but the magic loads, and every field falls back to its default.
    ASSERT_EQ(m->Load(meshtest::Node([](XbcNodeWriter& w) { w.SetMagic(k3d::kParticleMagic); })), 1);
    const k3d::MtlDesc& desc = m->m_Mtl.Mtl;
    // 0x307 is 3 times 256 plus 7, which agrees with the layer of 3 and the priority of 7 read
    // below.
    EXPECT_EQ(desc.dwOrder, 0x307u);
    EXPECT_TRUE(desc.get_Alpha());
    EXPECT_EQ(desc.get_Priority(), 7u);
    EXPECT_EQ(desc.get_Layer(), 3u);
    EXPECT_TRUE(desc.get_DoubleFace());
    EXPECT_EQ(desc.get_ZWrite(), 2u);
    EXPECT_TRUE(m->m_bIsSmoke == false); // absent reads false
    // A wrong magic is an ordinary refusal with a return of 0, unlike a value of the wrong type,
    // which throws.
    EXPECT_EQ(m->Load(meshtest::Node([](XbcNodeWriter& w) { w.SetMagic(0x42); })), 0);
}

TEST(ParticleModel, RenderFlagsWithBit31LoadAsTheParticleDefaults)
{
    ParticleDevice d;
    REF<k3d::_ParticleModel> m = NewModel(d);
    REF<XbcFile> node = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            w.SetMagic(k3d::kParticleMagic);
            k3d::MtlDesc desc;
            // Bit 31 is set, so the loader has to drop the whole value, including the low bits
            // 0x12. The power of 9 shows that the rest of the description is still taken from the
            // file.
            desc.dwOrder = 0x80000012;
            desc.Power = 9;
            w.AddNode("Mtl")->m_data.Write(&desc, k3d::MtlDesc::kBytes);
        });
    ASSERT_EQ(m->Load(node), 1);
    EXPECT_EQ(m->m_Mtl.Mtl.dwOrder, 0x307u);
    EXPECT_EQ(m->m_Mtl.Mtl.Power, 9.0f);
}

TEST(ParticleModel, TheGroundColourStartsAtZeroAndOnlyANewOneRecolours)
{
    ParticleDevice d;
    d.At(5);
    REF<k3d::_ParticleModel> m = NewModel(d);
    ASSERT_EQ(m->Load(meshtest::Node(
                  [](XbcNodeWriter& w)
                  {
                      w.SetMagic(k3d::kParticleMagic);
                      w.SetValueF("ei.fLife", 2);
                      w.SetValueF("EmitterLife", -1);
                      w.SetValueData("Interval", D3DVECTOR{0.1f, 0, 0});
                      w.SetValueData("MaxCount", D3DVECTOR{1, 0, 0});
                      w.SetValueData("UseGroundColor", uint8_t(1));
                  })),
              1);
    EXPECT_EQ(m->GroundColor, 0u);
    // The particles are there without a call to InitObjects, so Load itself has started the
    // system. The assertion also keeps the colour loops from passing on an empty list.
    ASSERT_GT(m->m_Model.LiveCount(), 0u);
    for (const auto& g : particletest::Live(m->m_Model))
        EXPECT_EQ(g.dwColor, 0u);
    // Particles already alive are recoloured at once, without an update in between.
    m->set_GroundColor(0xFF336699);
    for (const auto& g : particletest::Live(m->m_Model))
        EXPECT_EQ(g.dwColor, 0xFF336699u);
    // Cleared by hand, so that the flag can only be set again by the next call. Setting the same
    // colour must not mark the particles as changed.
    m->m_Model.m_bChanged = 0;
    m->set_GroundColor(0xFF336699);
    EXPECT_EQ(m->m_Model.m_bChanged, 0);

    // Off: only stored.
    m->m_bUseGroundColor = false;
    m->set_GroundColor(0xFF000001);
    EXPECT_EQ(m->GroundColor, 0xFF000001u);
    // The system keeps the last colour it was given while the switch was on.
    EXPECT_EQ(m->m_Model.m_dwColor, 0xFF336699u);
}

TEST(ParticleModel, SetVariableWithZerosOnlyChangesTheColourTexture)
{
    ParticleDevice d;
    REF<k3d::_ParticleModel> m = NewModel(d);
    m->set_EmitId(k3d::kEmitIdSphere);
    // Borrowed from the model, which owns the emitter. It is valid only until the next set_EmitId.
    auto* sphere = static_cast<k3d::_ParticleSphereEmitter*>(m->m_Model.m_pEmitter.get());
    ASSERT_NE(sphere, nullptr);
    sphere->m_fRadius = 1.5f;
    // A copy, not a reference, so that the comparison below sees the values from before the call.
    const k3d::_ParticleEmitInfo before = m->m_Model.m_EmitInfo;
    // A zero size, end size or radius means that the present value is kept, so SetVariable cannot
    // be used to set any of them to zero.
    m->SetVariable({0, 0}, {0, 0}, 0, qfx_singlebyte::XString("fire_colour.dds"));
    EXPECT_STREQ(static_cast<const char*>(m->get_ColorFile()), "fire_colour.dds");
    EXPECT_EQ(m->m_Model.m_EmitInfo.vSize, before.vSize);
    EXPECT_EQ(m->m_Model.m_EmitInfo.vSizeEnd, before.vSizeEnd);
    EXPECT_EQ(sphere->m_fRadius, 1.5f);
    m->SetVariable({2, 3}, {4, 5}, 6, qfx_singlebyte::XString());
    EXPECT_EQ(m->m_Model.m_EmitInfo.vSize, K3Vector2(2, 3));
    EXPECT_EQ(m->m_Model.m_EmitInfo.vSizeEnd, K3Vector2(4, 5));
    EXPECT_EQ(sphere->m_fRadius, 6.0f);
    // Without an emitter the radius is left alone.
    m->set_EmitId(0x77);
    EXPECT_FALSE(m->m_Model.m_pEmitter);
    // Passes if the call returns: a radius of 3 has no emitter to go to and must not be written
    // through the null pointer.
    m->SetVariable({0, 0}, {0, 0}, 3, qfx_singlebyte::XString());
}

TEST(ParticleModel, TheBoundBoxTypeFollowsTheMatrixType)
{
    ParticleDevice d;
    REF<k3d::_ParticleModel> m = NewModel(d);
    // The numbers do not map one to one: 0 and 1 change places, 2 stays, and a type outside the
    // known ones, such as 7, gives 0 like type 1.
    const std::pair<uint32_t, int> table[] = {{0, 1}, {1, 0}, {2, 2}, {7, 0}};
    for (const auto& [type, box] : table)
    {
        m->m_Model.m_dwMatrixType = type;
        EXPECT_EQ(m->get_BoundBoxType(), box) << "matrix type " << type;
    }
}

TEST(ParticleModel, TheEffectIsSavedWithoutItsFolder)
{
    ParticleDevice d;
    REF<k3d::_ParticleModel> m = NewModel(d);
    // Mixes both separators, so the name has to be cut after the last one of either kind. The
    // folder is dropped only on saving; the model in memory keeps the full path.
    m->set_ShaderFile(qfx_singlebyte::XString("effects\\sub/glow.fx"));
    EXPECT_STREQ(static_cast<const char*>(m->get_ShaderFile()), "effects\\sub/glow.fx");
    REF<XbcFile> node = modeltest::ReadBack(Saved(*m));
    ASSERT_TRUE(node);
    qfx_singlebyte::XString shader;
    node->GetValueS("ShaderFile", shader);
    EXPECT_STREQ(static_cast<const char*>(shader), "glow.fx");
}

TEST(ParticleModel, AFileOfEveryKeyIsWrittenAgainByteForByte)
{
    ParticleDevice d;
    d.At(3);
    REF<k3d::_ParticleModel> m = NewModel(d);
    ASSERT_EQ(m->Load(EveryKey()), 1);
    // These checks tie the loaded model to the values written by hand. The byte comparison below
    // cannot do that, as it only compares one save with the next.
    EXPECT_EQ(m->m_Model.m_dwAniXCount, 4u);
    EXPECT_EQ(m->m_Model.m_EmitInfo.fLifeAdd, 0.5f);
    EXPECT_EQ(m->m_Mtl.m_dwRefColor, 0x80112233u);
    EXPECT_EQ(m->m_Mtl.Mtl.dwOrder, 0x305u);
    EXPECT_TRUE(m->m_bIsSmoke);
    ASSERT_TRUE(m->m_Model.m_pEmitter);
    EXPECT_EQ(static_cast<k3d::_ParticleRingEmitter*>(m->m_Model.m_pEmitter.get())->m_fEndAngle, 1.5f);
    const modeltest::Bytes first = Saved(*m);
    REF<k3d::_ParticleModel> again = NewModel(d);
    ASSERT_EQ(again->Load(modeltest::ReadBack(first)), 1);
    // The second model knows nothing but the bytes of the first save, so equal bytes mean that no
    // saved value is lost or altered by a load.
    EXPECT_EQ(Saved(*again), first);
}

TEST(ParticleModel, AValueOfAnotherTypeIsRefusedByTheLoaderAndLeavesTheModel)
{
    ParticleDevice d;
    REF<XbcFile> bad = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            w.SetMagic(k3d::kParticleMagic);
            // The loader expects a string here and finds a float.
            w.SetValueF("TextureFile", 1.0f);
        });
    // The helper turns the exception into an empty reference, while a direct call to Load lets it
    // reach the caller.
    EXPECT_FALSE(k3d::_HlpLoadParticleModel(&d.device(), bad));
    REF<k3d::_ParticleModel> m = NewModel(d);
    // Gives the model a value of its own, so that a load which fails halfway would be seen to
    // overwrite it.
    m->set_TextureFile(qfx_singlebyte::XString("keep.dds"));
    EXPECT_THROW(m->Load(bad), std::exception);
    EXPECT_STREQ(static_cast<const char*>(m->get_TextureFile()), "keep.dds");
    // A bad system key behind good model keys: nothing of either taken.
    REF<XbcFile> badSystem = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            w.SetMagic(k3d::kParticleMagic);
            w.SetValueS("TextureFile", qfx_singlebyte::XString("other.dds"));
            w.SetValueF("ei.fLife", 7);
            w.SetValueF("AniXCount", 2.0f);
        });
    EXPECT_THROW(m->Load(badSystem), std::exception);
    // The texture name and the life stand in the file as good values, yet neither is taken. Load
    // therefore has to read every key before it assigns the first one.
    EXPECT_STREQ(static_cast<const char*>(m->get_TextureFile()), "keep.dds");
    // 2 is the default life; the file asked for 7.
    EXPECT_EQ(m->m_Model.m_EmitInfo.fLife, 2.0f);
}

// ---- through the model manager, and the editor controllers ----

class ParticleFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        // Both managers get the same file factory, so the names passed to them are paths on disk.
        d.device().GetMgrVMObj()->set_ResFactory(files);
        d.device().GetMgrRAMObj()->set_ResFactory(files);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // when the path is returned.
    std::string Write(const std::string& name, const modeltest::Bytes& bytes)
    {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }

    ParticleDevice d;
    // The process id keeps test runs that go on at the same time out of each other's folder, which
    // TearDown deletes whole.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("k3dparticle_" + std::to_string(::getpid()));
    REF<VFile2ResFactory> files{new VFile2ResFactory()};
};

TEST_F(ParticleFiles, LoadModelGivesANewParticleModelAtEveryCall)
{
    REF<k3d::_ParticleModel> source = NewModel(d);
    ASSERT_EQ(source->Load(EveryKey()), 1);
    const std::string name = Write("smoke.kms", Saved(*source));
    k3d::_MgrVMObj* vm = d.device().GetMgrVMObj();
    REF<k3d::_RenderAble> a = vm->LoadModel(name.c_str(), 0);
    // The same name again must give a second object: each model carries its own running particle
    // system, so a shared one would tie two effects together.
    REF<k3d::_RenderAble> b = vm->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    void* out = nullptr;
    ASSERT_EQ(a->QueryInterface(k3d::IID_ParticleModel, &out), 1);
    auto* model = static_cast<k3d::_ParticleModel*>(out);
    EXPECT_EQ(model->m_Model.m_dwAniXCount, 4u);
    // Gives back the reference that the query added. The object lives on through the first
    // LoadModel result, so the pointer can still be used below.
    model->Release();
    // The embedded system answers for the model.
    out = nullptr;
    ASSERT_EQ(model->m_Model.QueryInterface(k3d::IID_Particle, &out), 1);
    // The query returns the address of the member itself, not of a separate object. The Release
    // after it balances that reference.
    EXPECT_EQ(out, &model->m_Model);
    model->m_Model.Release();

    // The magic is right but one value has the wrong type. The manager has to answer with null and
    // not let the exception out.
    const std::string bad = Write("bad.kms", modeltest::NodeBytes(
                                                 [](XbcNodeWriter& w)
                                                 {
                                                     w.SetMagic(k3d::kParticleMagic);
                                                     w.SetValueS("EmitterLife", qfx_singlebyte::XString("x"));
                                                 }));
    EXPECT_EQ(vm->LoadModel(bad.c_str(), 0).get(), nullptr);
}

TEST_F(ParticleFiles, EditorControllersPoseAtTheTimeSinceTheirFileOrTheirReset)
{
    REF<k3d::_ParticleModel> source = NewModel(d);
    const std::string name = Write("any.kms", Saved(*source));
    d.At(10);
    k3d::_EditorVertexLocationCtrl c(&d.device());
    // Setting the file starts the controller's clock at 10 seconds. At 10.25 the animation time is
    // therefore 250 ms, while the current time stays the absolute 10250 ms.
    c.set_ModelFile(qfx_singlebyte::XString(name.c_str()));
    EXPECT_STREQ(static_cast<const char*>(c.get_ModelFile()), name.c_str());
    ASSERT_TRUE(c.m_pModel);
    d.At(10.25);
    c.Update(0);
    EXPECT_EQ(c.m_Tick.m_AniTime, 250);
    EXPECT_EQ(c.m_Tick.m_CurTime, 10250);
    d.At(12);
    // Restarts the animation time from the device clock, now 12, and not from the argument of 0. A
    // tenth of a second later it reads 100 ms.
    c.Reset(0);
    d.At(12.1);
    c.Update(0);
    EXPECT_EQ(c.m_Tick.m_AniTime, 100);

    // A file that cannot be loaded leaves no model.
    c.set_ModelFile(qfx_singlebyte::XString("missing.kms"));
    EXPECT_FALSE(c.m_pModel);
    // This controller has no skeleton or action, and its getters answer with empty names.
    EXPECT_TRUE(c.get_SkeletonFile().IsEmpty());
    EXPECT_TRUE(c.get_ActionFile(0).IsEmpty());

    k3d::_EditorMeshLocationCtrl mesh(&d.device());
    d.At(20);
    mesh.set_ModelFile(qfx_singlebyte::XString(name.c_str()));
    mesh.Reset(3.0f);
    // The mesh controller does keep the argument of Reset, as the time of its last update,
    // although the device clock stands at 20.
    EXPECT_EQ(mesh.m_fLastUpdate, 3.0f);
}

TEST_F(ParticleFiles, TheSkeletonControllerPlaysActionsWhereverTheSlotSays)
{
    modeltest::SkeletonSpec skeleton;
    skeleton.parts = {modeltest::Part(0)};
    skeleton.bones = {modeltest::Bone(u"root", -1), modeltest::Bone(u"head", 0)};
    const std::string skeletonName = Write("hero.k3ske", modeltest::SkeletonFile(skeleton));
    modeltest::ActionSpec spec;
    // Four keys on bone 0 raise it by one unit each, which gives the action a length above zero.
    spec.bones = {modeltest::ActionBone{0,
                                        {modeltest::Pose(0, {0, 0, 0}), modeltest::Pose(1, {0, 1, 0}),
                                         modeltest::Pose(2, {0, 2, 0}), modeltest::Pose(3, {0, 3, 0})},
                                        {}}};
    const std::string actionName = Write("wave.k3act", modeltest::ActionFile(spec));

    d.At(1);
    k3d::_EditorSkeletonLocationCtrl c(&d.device());
    c.set_ModelFile(qfx_singlebyte::XString(skeletonName.c_str()));
    ASSERT_TRUE(c.m_pSkinPlayer);
    // The skeleton must be loaded before an action is set, so the test stops here if either is
    // missing.
    ASSERT_TRUE(c.m_pSkinPlayer->get_Skeleton());
    const unsigned slots = c.m_pSkinPlayer->get_ActCount();
    ASSERT_GE(slots, 1u);
    EXPECT_TRUE(c.get_ActionFile(0).IsEmpty());
    // Valid slots end at the count minus one; the count itself must give an empty name and not
    // read past the slots.
    EXPECT_TRUE(c.get_ActionFile(slots).IsEmpty()); // past the count
    // The slot number is not used for storing: the action given for slot 2 is played in slot 0,
    // and slot 2 stays empty.
    c.set_ActionFile(2, qfx_singlebyte::XString(actionName.c_str()));
    EXPECT_STREQ(static_cast<const char*>(c.get_ActionFile(0)), actionName.c_str());
    EXPECT_TRUE(c.get_ActionFile(2).IsEmpty());
    c.m_nBone = 1;
    d.At(1.5);
    c.Update(0);
    // The half second since the file, wrapped into the action.
    const int duration = c.m_pSkinPlayer->get_ActDuration(0);
    // Guards the remainder below, which is undefined for a duration of zero.
    ASSERT_GT(duration, 0);
    // The action was set at 1 second and the clock now shows 1.5. A duration of 400 ms would leave
    // 100, and one above 500 ms would leave 500 as it is.
    EXPECT_EQ(c.m_Tick.m_AniTime, 500 % duration);
}
