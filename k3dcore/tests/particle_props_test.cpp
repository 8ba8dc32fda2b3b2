// The editor property sets of the particle classes: what each lists and in
// which order, angles shown in degrees, vectors and flags as text, nested
// sets fetched again when their object is replaced, and the changes that
// restart the system or place an emitter again.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "k3dparticlemodel.h"
#include "particlefixture.h"

using particletest::ParticleDevice;

namespace
{
// Gives the entries in the set's own order. A null set, or a map without the looked-up key, gives
// an empty vector, so a set that was never made shows up as a failed comparison and not as a
// crash. The pointers are raw and nothing here frees them, so keep the set alive while using them.
std::vector<PropertyDescribe*> Entries(const ATL::CComPtr<IPropertyExtraction>& set)
{
    if (!set)
        return {};
    IPropertyExtraction::PropertySet* all = set->GetPropertySet();
    auto at = all->find("");
    return at == all->end() ? std::vector<PropertyDescribe*>() : at->second;
}

// Copies the ids out in listing order, so comparing the result with a literal vector checks order
// and completeness together. The cast has no runtime check: it needs every entry to derive from
// VariableBase.
std::vector<std::string> Ids(const ATL::CComPtr<IPropertyExtraction>& set)
{
    std::vector<std::string> out;
    for (PropertyDescribe* p : Entries(set))
        out.push_back(static_cast<PropertyExtractionBase::VariableBase*>(p)->GetId());
    return out;
}

// A miss is recorded as a non-fatal failure and gives null. Get and Put test for that; a caller
// that dereferences the result directly relies on the entry being listed.
PropertyDescribe* Find(const ATL::CComPtr<IPropertyExtraction>& set, const std::string& id)
{
    for (PropertyDescribe* p : Entries(set))
        if (static_cast<PropertyExtractionBase::VariableBase*>(p)->GetId() == id)
            return p;
    ADD_FAILURE() << "no entry " << id;
    return nullptr;
}

// An id that is not listed leaves the text as it was constructed, on top of the failure Find has
// recorded. The characters are copied into the returned string before the local one goes away.
std::string Get(const ATL::CComPtr<IPropertyExtraction>& set, const std::string& id)
{
    qfx_singlebyte::XString v;
    PropertyDescribe* p = Find(set, id);
    if (p)
        p->GetValue(v);
    return static_cast<const char*>(v);
}

// Passes on what SetValue answers, which the tests expect to be 1 for an accepted text and 0 for a
// refused one. An unlisted id gives 0 too, but then Find has already failed the test, so a refusal
// and a wrong id can be told apart.
int Put(const ATL::CComPtr<IPropertyExtraction>& set, const std::string& id, const char* text)
{
    PropertyDescribe* p = Find(set, id);
    return p ? p->SetValue(text) : 0;
}
} // namespace

TEST(ParticleProperties, TheDescriptionListsItsFifteenEntriesWithAnglesInDegrees)
{
    ParticleDevice d;
    REF<k3d::_Particle> p = d.System();
    ATL::CComPtr<IPropertyExtraction> system = p->CreatePropertyExtraction();
    EXPECT_EQ(Ids(system), (std::vector<std::string>{"m_EmitInfo", "m_pEmitter", "LocationCtrl"}));
    // The child set is kept in a smart pointer with its own reference because it is read and
    // written many times below.
    ATL::CComPtr<IPropertyExtraction> info(Find(system, "m_EmitInfo")->GetChild());
    EXPECT_EQ(Ids(info),
              (std::vector<std::string>{"fLife", "fLifeAdd", "Editor_nAngle", "Editor_nAngleAdd",
                                        "Editor_nAngleSpeed", "Editor_nAngleSpeedAdd", "Editor_nAngleAcc",
                                        "Editor_nAngleAccAdd", "vSize", "vSizeAdd", "fSizeScale", "vSizeEnd",
                                        "vSizeEndAdd", "fSizeEndScale", "vEstimateSize"}));
    EXPECT_STREQ(Find(info, "vEstimateSize")->GetDescribe(), "用于粗略剪裁");
    EXPECT_EQ(Get(info, "Editor_nAngleSpeed"), "180.0"); // pi radians a second
    // Text in degrees goes into a field in radians: 90 becomes pi / 2, about 1.5708, in fAngle.
    // The tolerance covers the float conversion.
    EXPECT_EQ(Put(info, "Editor_nAngle", "90"), 1);
    EXPECT_NEAR(p->m_EmitInfo.fAngle, std::numbers::pi_v<float> / 2, 1e-6f);
    // Vectors are written with "; " between the components and read back in without the space, so
    // "2;3" is as good an input as "2; 3".
    EXPECT_EQ(Get(info, "vSize"), "0.5; 0.5");
    EXPECT_EQ(Put(info, "vSize", "2;3"), 1);
    EXPECT_EQ(p->m_EmitInfo.vSize, K3Vector2(2, 3));
    EXPECT_EQ(Put(info, "vEstimateSize", "1;2;3"), 1);
    EXPECT_EQ(Get(info, "vEstimateSize"), "1.0; 2.0; 3.0");
}

TEST(ParticleProperties, NestedSetsFollowTheObjectThatIsThereNow)
{
    ParticleDevice d;
    REF<k3d::_Particle> p = d.System();
    ATL::CComPtr<IPropertyExtraction> system = p->CreatePropertyExtraction();
    // This one entry is kept while the emitter behind it changes from none to a sphere and then to
    // a box. It must look up the object at each GetChild call; a child remembered from the first
    // call would still list the sphere's fields for the box.
    PropertyDescribe* emitter = Find(system, "m_pEmitter");
    EXPECT_EQ(emitter->GetChild(), nullptr); // empty without an emitter
    p->m_pEmitter = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdSphere);
    EXPECT_EQ(Ids(ATL::CComPtr<IPropertyExtraction>(emitter->GetChild())),
              (std::vector<std::string>{"vPos", "vPosAdd", "m_fRadius", "m_fSpeed", "m_fSpeedAdd",
                                        "m_fSpeedAcc", "m_fSpeedAccAdd", "m_vGravity", "m_fGravityAdd"}));
    p->m_pEmitter = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdBox);
    EXPECT_EQ(Ids(ATL::CComPtr<IPropertyExtraction>(emitter->GetChild())),
              (std::vector<std::string>{"vBoxSize", "vSpeed", "vSpeedAdd", "vSpeedAcc", "vSpeedAccAdd"}));
    // The test holds its own reference to the controller so that it can look at the field itself
    // after the refused write below.
    REF<k3d::_ParticlePursueLocationCtrlEx> chase(new k3d::_ParticlePursueLocationCtrlEx());
    p->LocationCtrl = chase;
    ATL::CComPtr<IPropertyExtraction> location(Find(system, "LocationCtrl")->GetChild());
    EXPECT_EQ(Ids(location), (std::vector<std::string>{"m_fAcceleration", "m_fDamp", "m_fMaxSpeed",
                                                       "m_vPosition", "m_vSpeed"}));
    // Refusal has two halves: SetValue answers 0, and the speed stays at zero instead of taking
    // the 1;1;1.
    EXPECT_EQ(Put(location, "m_vSpeed", "1;1;1"), 0); // read-only
    EXPECT_EQ(chase->m_vSpeed, K3Vector3(0, 0, 0));
}

TEST(ParticleProperties, EmitterChangesPlaceTheEmitterWithItsMatrix)
{
    // The emitter lives on the stack and its set is declared after it, so the set is released
    // first and does not outlive the object it describes.
    k3d::_ParticlePointEmitter point;
    K3Matrix4 m = K3Matrix4::IDENTITY;
    m._41 = 5;
    // The matrix has to be in place before vPos is edited, since the edit recomputes the world
    // position from the stored matrix. The translation sits in the fourth row, so (1, 2, 3) with
    // _41 = 5 gives (6, 2, 3).
    point.SetMatrix(m);
    ATL::CComPtr<IPropertyExtraction> set = point.CreatePropertyExtraction();
    EXPECT_EQ(Put(set, "vPos", "1;2;3"), 1);
    EXPECT_EQ(point.vWorldPos, K3Vector3(6, 2, 3));

    k3d::_ParticleRingEmitter ring;
    ATL::CComPtr<IPropertyExtraction> rs = ring.CreatePropertyExtraction();
    EXPECT_EQ(Ids(rs).front(), "eUprightAxis");
    EXPECT_EQ(Get(rs, "Editor_EndAngle"), "360.0");
    // 45 degrees is stored as pi / 4, about 0.7854; the end angle beside it starts as a full
    // circle.
    EXPECT_EQ(Put(rs, "Editor_StartAngle", "45"), 1);
    EXPECT_NEAR(ring.m_fStartAngle, std::numbers::pi_v<float> / 4, 1e-6f);
    // The axis in effect follows only a load.
    EXPECT_EQ(Put(rs, "eUprightAxis", "0"), 1);
    EXPECT_EQ(ring.eUprightAxis, 0u);
    EXPECT_EQ(ring.m_nAxis, 2u);
    EXPECT_STREQ(Find(rs, "eUprightAxis")->GetEditor(), "Enum");
}

TEST(ParticleProperties, TheModelListsItsEntriesAndRestartsTheSystemOnTimingChanges)
{
    ParticleDevice d;
    d.At(10);
    REF<k3d::_ParticleModel> m(new k3d::_ParticleModel(&d.device()));
    // The pool is made first, so that the timing change further down has a running system to
    // restart.
    m->m_Model.InitObjects();
    ATL::CComPtr<IPropertyExtraction> set = m->CreatePropertyExtraction();
    // The whole list is compared, so an entry added, dropped or moved in the model's set has to be
    // changed here as well. The last id has a dot in it: it is one flat id and no path into a
    // nested set.
    EXPECT_EQ(Ids(set), (std::vector<std::string>{"m_Mtl",
                                                  "EmitInfo",
                                                  "EmitterLife",
                                                  "EmitId",
                                                  "Emitter",
                                                  "Location",
                                                  "ShaderFile",
                                                  "Technique",
                                                  "TextureFile",
                                                  "AniXCount",
                                                  "AniYCount",
                                                  "ColorFile",
                                                  "DetailLevel",
                                                  "Interval",
                                                  "MaxCount",
                                                  "MatrixType",
                                                  "InitTime",
                                                  "m_bIsSmoke",
                                                  "m_bUseGroundColor",
                                                  "GroundColor",
                                                  "m_Model.m_bSaveVertex"}));
    EXPECT_EQ(Get(set, "EmitId"), "0");
    // The id is typed as hexadecimal digits without a prefix. Setting it also creates the emitter
    // of that kind, which is why the pointer is asserted before it is used, and why the Emitter
    // entry then has a child.
    EXPECT_EQ(Put(set, "EmitId", "d8a5ff8e47d0e962"), 1);
    ASSERT_TRUE(m->m_Model.m_pEmitter);
    EXPECT_EQ(m->m_Model.m_pEmitter->get_EmitId(), k3d::kEmitIdSphere);
    EXPECT_EQ(Get(set, "EmitId"), "d8a5ff8e47d0e962");
    EXPECT_NE(Find(set, "Emitter")->GetChild(), nullptr);

    EXPECT_EQ(Get(set, "m_bIsSmoke"), "True");
    // Flags read back as "True" with a capital, while lower-case "false" is accepted on input.
    EXPECT_EQ(Put(set, "m_bIsSmoke", "false"), 1);
    EXPECT_FALSE(m->m_bIsSmoke);
    EXPECT_EQ(Put(set, "m_Model.m_bSaveVertex", "True"), 1);
    EXPECT_EQ(m->m_Model.m_bSaveVertex, 1);

    // A timing change starts the system again at the clock now.
    d.At(20);
    // At clock 20 the restart drops the particle born at 9.9 and emits one batch dated one
    // interval back, 20 - 0.1 = 19.9. With a batch size of 3 that makes three live particles
    // sharing one birth time.
    EXPECT_EQ(Put(set, "MaxCount", "3;0;0"), 1);
    EXPECT_EQ(m->m_Model.m_vMaxCount, K3Vector3(3, 0, 0));
    EXPECT_EQ(m->m_Model.LiveCount(), 3u);
    for (const auto& g : particletest::Live(m->m_Model))
        EXPECT_NEAR(g.fBirth, 19.9f, 1e-4f);
    // The interval follows the level at once, without another InitObjects call here: from a tenth
    // of a second down to a hundredth.
    EXPECT_EQ(Put(set, "DetailLevel", "9"), 1);
    EXPECT_NEAR(m->m_Model.m_fInterval, 0.01f, 1e-6f);
    EXPECT_STREQ(Find(set, "DetailLevel")->GetRule(), "Min=0,Max=9");
    EXPECT_EQ(Get(set, "ShaderFile"), "default.fx"); // effect 0 until one is named
    EXPECT_EQ(Put(set, "ShaderFile", "particle.fx"), 1);
    EXPECT_EQ(Get(set, "ShaderFile"), "particle.fx");
}

TEST(ParticleProperties, EditorControllersListTheirFiles)
{
    ParticleDevice d;
    k3d::_EditorVertexLocationCtrl vertex(&d.device());
    // The temporary set lives until the end of the full expression, long enough for Ids to copy
    // the names out of it.
    EXPECT_EQ(Ids(vertex.CreatePropertyExtraction()),
              (std::vector<std::string>{"ModelFile", "SkeletonFile", "ActionFile[0]", "ActionFile[1]",
                                        "ActionFile[2]", "m_nPart", "m_nVertex"}));
    k3d::_EditorMeshLocationCtrl mesh(&d.device());
    // Only the number of entries is checked for the mesh controller, not their names or order.
    EXPECT_EQ(Ids(mesh.CreatePropertyExtraction()).size(), 6u);
    k3d::_EditorSkeletonLocationCtrl skeleton(&d.device());
    ATL::CComPtr<IPropertyExtraction> ss = skeleton.CreatePropertyExtraction();
    EXPECT_EQ(Ids(ss), (std::vector<std::string>{"ModelFile", "ActionFile[0]", "ActionFile[1]",
                                                 "ActionFile[2]", "m_nBone"}));
    EXPECT_STREQ(Find(ss, "ModelFile")->GetEditor(), "FileName");
    // The id and the displayed name are separate: the id is ModelFile here as well, but the label
    // shown for this controller says skeleton file.
    EXPECT_STREQ(Find(ss, "ModelFile")->GetName(), "骨架文件");
    k3d::_EditorTrackLocationCtrl track(&d.device());
    ATL::CComPtr<IPropertyExtraction> ts = track.CreatePropertyExtraction();
    // The text is accepted and kept even though no mesh comes of it: the entry reads back the name
    // while m_pFrameMesh stays null.
    EXPECT_EQ(Put(ts, "ModelFile", "none.k3f"), 1);
    EXPECT_EQ(Get(ts, "ModelFile"), "none.k3f");
    EXPECT_FALSE(track.m_pFrameMesh);
    // The engine's track controller has no set.
    EXPECT_FALSE(k3d::_ParticleTrackLocationCtrl().CreatePropertyExtraction());
}
