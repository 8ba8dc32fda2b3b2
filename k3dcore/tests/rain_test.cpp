// The rain belt and the rain model on the null device with the device
// clock set by the test: the drop count and its limits, the drops' places
// and restarts, the properties, and the buffers drawn, lost and rebuilt.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "k3deye.h"
#include "k3drain.h"
#include "model/framefixture.h"
#include "model/framemesh.h"
#include "particlefixture.h"

using particletest::ParticleDevice;

namespace
{
// The vector is a copy, but the PropertyDescribe pointers in it still belong to the set, so they
// are good only as long as the set lives. A set without the looked-up group gives an empty vector,
// which Find then walks without a step.
std::vector<PropertyDescribe*> Entries(IPropertyExtraction* set)
{
    IPropertyExtraction::PropertySet* all = set->GetPropertySet();
    auto at = all->find("");
    return at == all->end() ? std::vector<PropertyDescribe*>() : at->second;
}

// Compares ids and answers the first match. A missing id is recorded as a failure without stopping
// the test, so callers must cope with the null that follows. The cast is unchecked: each entry has
// to be a VariableBase.
PropertyDescribe* Find(IPropertyExtraction* set, const std::string& id)
{
    for (PropertyDescribe* p : Entries(set))
        if (static_cast<PropertyExtractionBase::VariableBase*>(p)->GetId() == id)
            return p;
    ADD_FAILURE() << "no entry " << id;
    return nullptr;
}

// Passes on SetValue's answer, 1 in the tests below when the text was taken. A missing entry gives
// 0, so an expectation of 1 fails instead of the test running into a null pointer.
int Put(IPropertyExtraction* set, const std::string& id, const char* text)
{
    PropertyDescribe* p = Find(set, id);
    return p ? p->SetValue(text) : 0;
}

std::vector<D3D9NullCall> IndexedDraws(k3dtest::BuiltDevice& d)
{
    std::vector<D3D9NullCall> out;
    for (const D3D9NullCall& c : d.logCopy())
        if (c.kind == D3D9_CALL_DRAW_INDEXED)
            out.push_back(c);
    return out;
}
} // namespace

TEST(RainModel, TheDropCountFollowsTheDetailAndStaysInsideTheLimit)
{
    ParticleDevice d;
    REF<k3d::_RainModel> rain(new k3d::_RainModel(&d.device()));
    EXPECT_EQ(rain->m_Belt.get_DropCount(), 5000u);
    struct Case
    {
        unsigned detail;
        float x, y, z;
        uint32_t drops;
    };
    // The count is x + y * detail + z * detail squared, cut to a whole number and held between 0
    // and 65536. Detail 2 with 1.5, 1, 1 gives 1.5 + 2 + 4 = 7.5, so 7 drops; detail 5 with 5000,
    // 1000, 0 gives 10000. A negative sum and a NaN both end at 0, and 1e9 or 81 * 1e30 at the
    // upper limit.
    const Case cases[] = {
        {5, 5000, 1000, 0, 10000}, {0, 5000, 1000, 0, 5000}, {2, 1.5f, 1, 1, 7}, {5, -100, 0, 0, 0},
        {9, 1e9f, 0, 0, 65536},    {9, 0, 0, 1e30f, 65536},  {3, NAN, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The fields are written directly, past the property set, so nothing is recomputed until
        // ReInit runs.
        rain->m_nDetail = c.detail;
        rain->m_fX = c.x, rain->m_fY = c.y, rain->m_fZ = c.z;
        rain->ReInit();
        EXPECT_EQ(rain->m_Belt.get_DropCount(), c.drops) << c.detail << " " << c.x;
        // Each drop takes four template vertices, so 7 drops need 28 of them, and a count of 0
        // must leave the list empty.
        EXPECT_EQ(rain->m_Belt.m_Templates.size(), size_t(c.drops) * 4);
    }
    void* out = nullptr;
    EXPECT_EQ(rain->QueryInterface(k3d::IID_RainModel, &out), 1);
    rain->Release();
}

TEST(RainModel, PropertiesRebuildTheBeltAndTheWindStaysLevel)
{
    ParticleDevice d;
    REF<k3d::_RainModel> rain(new k3d::_RainModel(&d.device()));
    ATL::CComPtr<IPropertyExtraction> set = rain->CreatePropertyExtraction();
    ASSERT_TRUE(set);
    // The model still has its default detail of 5 here, so the three numbers give 100 + 10 * 5 + 1
    // * 25 = 175. Setting the detail to 0 afterwards leaves only the first, 100. Both show that a
    // property change rebuilds the belt without a ReInit from the caller.
    EXPECT_EQ(Put(set, "MaxCount", "100;10;1"), 1);
    EXPECT_EQ(rain->m_Belt.get_DropCount(), 175u);
    EXPECT_EQ(Put(set, "DetailLevel", "0"), 1);
    EXPECT_EQ(rain->m_Belt.get_DropCount(), 100u);
    // A vertical part of 0.7 is planted first, so that the 5 in the text can be seen to be dropped
    // while x and z are taken over.
    rain->m_Belt.m_vWind = K3Vector3(0.2f, 0.7f, 0.2f);
    EXPECT_EQ(Put(set, "Wind", "1;5;2"), 1);
    EXPECT_EQ(rain->m_Belt.m_vWind.x, 1.0f);
    EXPECT_EQ(rain->m_Belt.m_vWind.y, 0.7f);
    EXPECT_EQ(rain->m_Belt.m_vWind.z, 2.0f);
    // The first drop's vertices 0 and 1 end up one unit apart, at 19 and 20, with the upper one at
    // the height asked for.
    EXPECT_EQ(Put(set, "Height", "20"), 1);
    EXPECT_EQ(rain->m_Belt.m_Templates[1].y, 20.0f);
    EXPECT_EQ(rain->m_Belt.m_Templates[0].y, 19.0f);
}

TEST(RainBelt, DropsLieInTheDiscAndRestartWhenTheyExpire)
{
    ParticleDevice d;
    d.At(10.0);
    k3d::_RainBelt belt(&d.device());
    // Range, life and speed have to be set before InitObjects, which draws each drop's place,
    // speed and start from them. Speeds spread by a fifth around -10, from -12 to -8, and starts
    // reach back one life of 2 seconds from the clock's 10, so the drops do not all expire
    // together.
    belt.m_fRange = 5.0f;
    belt.m_fLife = 2.0f;
    belt.m_fSpeed = -10.0f;
    ASSERT_EQ(belt.InitObjects(400, nullptr), 1);
    ASSERT_EQ(belt.m_Instances.size(), 1600u);
    for (size_t q = 0; q < belt.m_Instances.size(); q += 4)
    {
        const auto& drop = belt.m_Instances[q];
        EXPECT_LE(std::hypot(drop.x, drop.z), 5.0f + 1e-4f);
        EXPECT_EQ(drop.y, 0.0f);
        EXPECT_GE(drop.speed, -12.0f - 1e-4f);
        EXPECT_LE(drop.speed, -8.0f + 1e-4f);
        EXPECT_GE(drop.start, 8.0f - 1e-4f);
        EXPECT_LE(drop.start, 10.0f);
        // The four vertices of a drop must carry the same instance data byte for byte, or the
        // corners of one drop would move apart.
        for (size_t k = 1; k < 4; ++k)
            EXPECT_EQ(std::memcmp(&belt.m_Instances[q + k], &drop, sizeof(drop)), 0);
    }
    // A copy, because FlushVertex rewrites the instances in place. With starts spread over 8 to 10
    // and a life of 2, the drops begun before 9 have expired at 11, about 200 of 400; the bounds
    // of 100 and 300 leave room for chance.
    const auto before = belt.m_Instances;
    d.At(11.0);
    belt.FlushVertex(nullptr);
    size_t restarted = 0;
    for (size_t q = 0; q < before.size(); q += 4)
    {
        const auto& was = before[q];
        const auto& now = belt.m_Instances[q];
        EXPECT_EQ(now.speed, was.speed);
        EXPECT_EQ(now.life, was.life);
        if (was.start + was.life < 11.0f)
        {
            ++restarted;
            EXPECT_EQ(now.start, 11.0f);
        }
        else
            EXPECT_EQ(now.start, was.start);
    }
    // About half the drops started more than a second before.
    EXPECT_GT(restarted, 100u);
    EXPECT_LT(restarted, 300u);
}

TEST(RainBelt, TheBuffersAreDrawnLostAndRebuilt)
{
    ParticleDevice d;
    REF<k3d::_RainModel> rain(new k3d::_RainModel(&d.device()));
    // Detail 0 leaves the first number alone to set the count, so there are 300 drops, each drawn
    // as two triangles, which makes the 600 primitives expected below. ReInit fills only the
    // system-side lists; the buffers wait for the first draw.
    rain->m_nDetail = 0;
    rain->m_fX = 300;
    rain->ReInit();
    EXPECT_FALSE(rain->m_Belt.HasBuffers());
    k3d::_RenderArgument arg;
    d.d.ClearLog();
    ASSERT_EQ(rain->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg), 1);
    ASSERT_TRUE(rain->m_Belt.HasBuffers());
    auto draws = IndexedDraws(d.d);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].primitiveCount, 600u);
    EXPECT_EQ(draws[0].primitiveType, D3DPT_TRIANGLELIST);

    // A lost device takes the buffers; the next draw makes them again.
    d.device().InvalidateResChain();
    EXPECT_FALSE(rain->m_Belt.HasBuffers());
    d.d.ClearLog();
    ASSERT_EQ(rain->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg), 1);
    EXPECT_TRUE(rain->m_Belt.HasBuffers());
    EXPECT_FALSE(IndexedDraws(d.d).empty());

    // A belt of no drops draws nothing.
    rain->m_fX = 0;
    // With no drops DrawSubset answers 0, while the belt's own Render answers 1 even for a null
    // device, so it has to return before it touches the device.
    rain->ReInit();
    EXPECT_EQ(rain->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg), 0);
    EXPECT_EQ(rain->m_Belt.Render(nullptr, 0), 1);
}

// ---- the rain cone ----

TEST(RainCone, VariablesKeepTheirValuesAndTheWindStaysFlatInW)
{
    ParticleDevice d;
    REF<k3d::_RainCone> cone(new k3d::_RainCone(&d.device()));
    EXPECT_EQ(cone->get_DropSpeed(), D3DXVECTOR4(2.0f, 1.25f, 0.75f, 0.5f));
    EXPECT_EQ(cone->get_TextScale(), D3DXVECTOR4(8, 16, 32, 64));
    EXPECT_EQ(cone->m_pSpeed->m_Name, qfx_singlebyte::XString("RainConeSpeed"));
    EXPECT_EQ(cone->m_pWind->m_Name, qfx_singlebyte::XString("RainConeWind"));
    // The wind has three components but the shader variable four; w must stay 0, also when the
    // value comes in as property text further down.
    cone->set_Wind(K3Vector3(1, 2, 3));
    EXPECT_EQ(cone->m_pWind->m_vValue, D3DXVECTOR4(1, 2, 3, 0));
    ATL::CComPtr<IPropertyExtraction> set = cone->CreatePropertyExtraction();
    ASSERT_TRUE(set);
    EXPECT_EQ(Put(set, "DropSpeed", "1;2;3;4"), 1);
    EXPECT_EQ(cone->get_DropSpeed(), D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(Put(set, "Wind", "5;6;7"), 1);
    EXPECT_EQ(cone->m_pWind->m_vValue, D3DXVECTOR4(5, 6, 7, 0));
    // A successful query takes a reference, which each Release gives back; without them the cone
    // would outlive its REF.
    void* out = nullptr;
    EXPECT_EQ(cone->QueryInterface(k3d::IID_RainCone, &out), 1);
    cone->Release();
    EXPECT_EQ(cone->QueryInterface(k3d::model::IID_FrameModel, &out), 1);
    cone->Release();
}

TEST(RainCone, TheConeIsDrawnTiltedByTheCamerasMotion)
{
    ParticleDevice d;
    REF<k3d::_RainCone> cone(new k3d::_RainCone(&d.device()));
    REF<k3d::model::_FrameMesh> mesh = k3d::model::_HlpCreateFrameMesh(&d.device());
    ASSERT_EQ(mesh->Load(frametest::FrameNode(frametest::FrameSpec{}), "cone.kms", 0), 1);
    ASSERT_EQ(mesh->RestoreResource(), 1);
    cone->set_Model(mesh);

    REF<k3d::_Camera> camera(new k3d::_Camera(&d.device()));
    camera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    d.device().set_Camera(camera);
    k3d::_RenderArgument arg;
    d.At(1.0);
    d.d.ClearLog();
    cone->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg);
    EXPECT_TRUE(arg.Flags & k3d::_RenderArgument::kMaterialShader);
    EXPECT_EQ(d.device().m_vBindBoxMax, D3DXVECTOR3(1, 1, 0));
    EXPECT_FALSE(IndexedDraws(d.d).empty());
    EXPECT_EQ(k3d::g_MgrEffectAutoVar.FindAutoData("RainConeScale"), cone->m_pScale.get());

    // The camera moves along +x: the cone leans about -z, a step of 1 % of
    // the clamped speed each sample.
    const float angle = cone->m_fAngle;
    camera->SetPosLookAtUp({0.1f, 0, -10}, {0.1f, 0, 0}, {0, 1, 0}, 1);
    d.At(1.5);
    cone->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg);
    EXPECT_GT(cone->m_fAngle, angle);
    EXPECT_NEAR(cone->m_fAngle, 0.99f * angle + 0.01f * 0.2f, 1e-5f);
    EXPECT_LT(cone->m_vAxis.z, 0.0f);
    // The tilt is a rotation by the angle times the slope.
    cone->m_fSlope = 0.0f;
    EXPECT_EQ(cone->TiltMatrix(), K3Matrix4::IDENTITY);
    cone->m_fSlope = 1.0f;
    EXPECT_NE(cone->TiltMatrix(), K3Matrix4::IDENTITY);

    // The software path draws as well.
    k3d::_RenderArgument soft;
    soft.Flags = k3d::_RenderArgument::kSoftVertex;
    d.At(2.0);
    EXPECT_EQ(cone->DrawSubset(&d.device(), K3Matrix4::IDENTITY, soft), 1);
    // The camera's REF ends before the device does, being declared later, so the device is made to
    // let go of it first.
    d.device().set_Camera(nullptr);
}
