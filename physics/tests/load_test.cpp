// MotionKit2 as the runtime loads it: through the plug-in loader, its start
// run once; a second load by name runs nothing; the hit tests and the
// primitives are found in it by their names, and GetPhyMgr by its C name, as
// the game library finds it; its classes are made by their script names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <utility>

#include "qfxmodule.h"
#include "runtimestart.h"
#include "scrivoobject.h"

namespace
{
TEST(MotionKit2Load, TheLoaderRunsTheStartOnceAndASecondLoadNothing)
{
    setPluginFolder(qfxGetProgramFolder().c_str());
    HMODULE module = loadDll("MotionKit2.lpl");
    ASSERT_NE(module, nullptr);
    auto starts = reinterpret_cast<int (*)()>(dlsym(module, "MotionKit2StartCount"));
    ASSERT_NE(starts, nullptr);
    EXPECT_EQ(starts(), 1);

    EXPECT_EQ(loadDll("MotionKit2.lpl"), nullptr); // already loaded
    EXPECT_EQ(starts(), 1);

    // Found through the plug-in by name: its own exports, and the geometry
    // library's tests that it hands on under the same names.
    const char* const names[] = {
        "_ZN6NCdDyn16QuIntOfSphAndTriERK11D3DXVECTOR3S2_fS2_S2_S2_RK8PhyPlaneRK7SFaceIdRKSt6vectorIS6_SaIS6_"
        "EERS9_"
        "I10sCollisionSaISE_EE",
        "_ZN9NPhysUtil15CollideAndSlideERK11D3DXVECTOR3S2_bfRNS_17IContactGeneratorERS0_S5_PS1_bNS_"
        "9ESkipTypeEj",
        "_ZN9NPhysUtil19uiDEF_ITERATION_MAXE",
        "_ZN9NPhysUtil9CWinTimer10getElapsedEv",
        "_ZN4SBox9normalizeEv",
        "_Z11Seg_Tri_HitR11D3DXVECTOR3S0_S0_S0_S0_S0_fRfb",
        "_Z11Ln_AABB_HitRK11D3DXVECTOR3S1_S1_S1_RfS2_",
        "_Z11Seg_OBB_HitRK11D3DXVECTOR3S1_S1_RK10D3DXMATRIXRfRS_b",
        "_Z12Seg_AABB_HitRK11D3DXVECTOR3S1_S1_S1_RS_Rfb",
        "_Z16Seg_AABB_HitTestRK11D3DXVECTOR3S1_S1_S1_",
        "_Z14Sphere_OBB_HitRK11D3DXVECTOR3fS1_RK10D3DXMATRIX",
    };
    for (const char* name : names)
        EXPECT_NE(dlsym(module, name), nullptr) << name;

    // The manager the start made: initialised, its scene empty, and the
    // same one on every call.
    auto getPhyMgr = reinterpret_cast<void* (*)()>(dlsym(module, "GetPhyMgr"));
    ASSERT_NE(getPhyMgr, nullptr);
    void* const* manager = static_cast<void* const*>(getPhyMgr());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(getPhyMgr(), manager);
    EXPECT_NE(manager[1], nullptr); // the SDK
    EXPECT_NE(manager[2], nullptr); // the scene

    // The classes its start registered, made by their script names.
    for (auto [name, cls] :
         {std::pair{"PhyBody", "CTestBody"}, std::pair{"MovControl", "MovControl"},
          std::pair{"HitBoxMgr", "CPhyHitWorld"}, std::pair{"HitBoxRec", "CHBxRec"},
          std::pair{"HitBody", "HitBody"}, std::pair{"Physics", "CPhyMgrObj"},
          std::pair{"modelpose", "ObjectPose"}, std::pair{"PhysVaCollisionSys", "CVaCollisionSys"}})
    {
        script::VREFT<script::ScrivoObject> made(
            script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, name, nullptr));
        ASSERT_TRUE(made) << name;
        EXPECT_STREQ(made->getClassName(), cls);
    }
    setPluginFolder(nullptr);
}
} // namespace
