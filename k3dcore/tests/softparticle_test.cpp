// The soft-particle depth map on the null Direct3D device: its size in
// each stereo mode, its format and depth buffer, its restore and loss, and
// the sampling that keeps the device's pipe and eye.
#include <gtest/gtest.h>

#include <string>

#include "d3d9layer.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dsoftparticle.h"
#include "k3dtechnique.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
// Reads the description of the top level of the map's texture and gives the held reference back.
// Without a texture it returns zeros, so the caller's comparisons fail instead of crashing. The
// map itself must exist.
D3DSURFACE_DESC ColourDesc(k3d::SoftParticleHandle& handle)
{
    D3DSURFACE_DESC desc{};
    IDirect3DBaseTexture9* base = handle.get_DepthMap()->get_Texture()->HoldD3DTexture();
    EXPECT_NE(base, nullptr);
    if (base)
    {
        static_cast<IDirect3DTexture9*>(base)->GetLevelDesc(0, &desc);
        base->Release();
    }
    return desc;
}
} // namespace

TEST(SoftParticle, TheDevicesMapIsAnR32FTextureOfTheScreenWithADepthBufferAndTheDevicesPipe)
{
    BuiltDevice d(640, 480);
    k3d::SoftParticleHandle* handle = d.device().GetSoftParticleHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->get_EffectIndex(), d.device().GetShaderMgr()->RegisterFX("SoftParticleHandle.fx"));
    k3d::_RenderTexture* map = handle->get_DepthMap();
    ASSERT_NE(map, nullptr) << "made when the device was built";
    const D3DSURFACE_DESC desc = ColourDesc(*handle);
    EXPECT_EQ(desc.Format, D3DFMT_R32F);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
    ASSERT_NE(map->get_DSBuffer(), nullptr);
    EXPECT_EQ(map->get_DSBuffer()->GetDesc().Format, d.device().m_Opt.m_d3dpp.AutoDepthStencilFormat);
    // With no pipe and no eye of its own, binding the map leaves the device's pipe and eye in
    // place; the sampling test below rests on this.
    EXPECT_EQ(map->get_Pipe(), nullptr) << "drawn into the scene's pipe";
    EXPECT_FALSE(map->get_UseSelfEye());

    // The effect's depth pass compiles with its technique first.
    k3d::_Shader* shader = d.device().GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE,
                                                                0, handle->get_EffectIndex(), 0);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->m_pEffect, nullptr);
    // BeginSample names the technique and other code may go by index 0, so the name and the first
    // place have to lead to the same technique.
    EXPECT_EQ(shader->get_Technique("techBlack"), shader->get_Technique(0));
    EXPECT_NE(shader->get_Technique(0), nullptr);
    const auto& techniques = d.device().GetShaderMgr()->m_Records[handle->get_EffectIndex()].Techniques;
    ASSERT_EQ(techniques.size(), 1u);
    EXPECT_STREQ(static_cast<const char*>(techniques[0].Name), "techBlack");
}

TEST(SoftParticle, StereoModeTwoHalvesTheWidth)
{
    struct Case
    {
        DWORD mode;
        UINT width;
    };
    // Only mode 2 gives half the width, 1280 to 640. The row after it goes back to full width,
    // which shows that the size is worked out anew and not halved from the last map.
    const Case cases[] = {{0, 1280}, {1, 1280}, {2, 640}, {3, 1280}};
    BuiltDevice d(1280, 720);
    k3d::SoftParticleHandle& handle = *d.device().GetSoftParticleHandle();
    for (const Case& c : cases)
    {
        d.device().m_dwSurroundMode = c.mode;
        // Init runs again on a handle that already has a map and has to replace it, as the mode is
        // read when the map is made. The depth buffer must follow the width, since Direct3D 9 does
        // not allow one smaller than its render target.
        EXPECT_EQ(handle.Init(), 1);
        const D3DSURFACE_DESC desc = ColourDesc(handle);
        EXPECT_EQ(desc.Width, c.width) << "mode " << c.mode;
        EXPECT_EQ(desc.Height, 720u) << "mode " << c.mode;
        EXPECT_EQ(handle.get_DepthMap()->get_DSBuffer()->GetDesc().Width, c.width);
    }
    d.device().m_dwSurroundMode = 0;
}

TEST(SoftParticle, RestoreKeepsAMapInvalidateDropsItAndTheNextRestoreMakesANewOne)
{
    BuiltDevice d;
    k3d::SoftParticleHandle& handle = *d.device().GetSoftParticleHandle();
    REF<k3d::_RenderTexture> before(handle.get_DepthMap());
    ASSERT_NE(before, nullptr);
    // Gives the local pointer a reference of its own. The old map then outlives its removal from
    // the handle, and a new map cannot get the same address, which the later comparison for
    // inequality relies on.
    before->AddRef();
    // The answer 0 means that nothing had to be done, because the map is still there. Invalidate
    // and Delete likewise answer 1 only when they had a map to drop.
    EXPECT_EQ(handle.RestoreObjects(), 0);
    EXPECT_EQ(handle.get_DepthMap(), before.get());
    EXPECT_EQ(handle.InvalidateObjects(), 1);
    EXPECT_EQ(handle.get_DepthMap(), nullptr);
    EXPECT_EQ(handle.InvalidateObjects(), 0);
    EXPECT_EQ(handle.DeleteObjects(), 0);
    uint32_t index = 77;
    const char* technique = "unset";
    // Without a map, sampling is refused and the outputs are left alone, so a caller has to check
    // the answer before using the technique name.
    EXPECT_EQ(handle.BeginSample(&d.device(), &index, &technique), 0);
    EXPECT_EQ(handle.EndSample(&d.device()), 0);
    EXPECT_EQ(index, 77u);
    EXPECT_STREQ(technique, "unset");
    EXPECT_EQ(handle.RestoreObjects(), 1);
    ASSERT_NE(handle.get_DepthMap(), nullptr);
    EXPECT_NE(handle.get_DepthMap(), before.get());
    EXPECT_EQ(handle.DeleteObjects(), 1);
    EXPECT_EQ(handle.get_DepthMap(), nullptr);

    // Through the device: lost, the map goes; reset, it is there again.
    ASSERT_EQ(handle.RestoreObjects(), 1);
    // The first AutoResetDevice meets the lost device and answers 0, with the map already dropped:
    // Direct3D 9 refuses a reset while render targets are still held. The second finds the device
    // ready, resets it and brings the map back.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}));
    EXPECT_EQ(d.device().AutoResetDevice(), 0);
    EXPECT_EQ(handle.get_DepthMap(), nullptr);
    EXPECT_EQ(d.device().AutoResetDevice(), 1);
    ASSERT_NE(handle.get_DepthMap(), nullptr);
    EXPECT_EQ(ColourDesc(handle).Format, D3DFMT_R32F);
}

TEST(SoftParticle, SamplingDrawsIntoTheClearedMapWithTheDevicesPipeAndEye)
{
    BuiltDevice d(320, 240);
    k3d::_Device& dev = d.device();
    k3d::SoftParticleHandle& handle = *dev.GetSoftParticleHandle();
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&dev));
    REF<k3d::_EyeProjInfo> eye(new k3d::_EyeProjInfo(&dev));
    dev.set_RenderPipe(pipe);
    dev.set_EyeProject(eye);
    k3d::_Surface* screen = dev.GetRenderTarget(0);

    // The second round shows that EndSample leaves the handle ready for another pass and that
    // nothing of the first one stays behind.
    for (int round = 0; round < 2; ++round)
    {
        d.ClearLog();
        uint32_t index = 0;
        const char* technique = nullptr;
        ASSERT_EQ(handle.BeginSample(&dev, &index, &technique), 1);
        EXPECT_EQ(index, handle.get_EffectIndex());
        ASSERT_NE(technique, nullptr);
        EXPECT_STREQ(technique, "techBlack");
        // The pipe and the eye set before sampling must still be current inside the pass; only the
        // render target changes.
        EXPECT_EQ(dev.GetStateMachine()->get_RenderPipe(), pipe.get());
        EXPECT_EQ(dev.GetStateMachine()->get_EyeProject(), eye.get());
        EXPECT_EQ(dev.GetRenderTarget(0), handle.get_DepthMap()->get_RenderTarget());
        bool cleared = false;
        for (const D3D9NullCall& c : d.log())
            if (c.kind == D3D9_CALL_CLEAR)
            {
                cleared = true;
                // All three asked for; a depth format without stencil
                // keeps the stencil out.
                EXPECT_EQ(c.flags, DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL) &
                                       handle.get_DepthMap()->m_dwClearMask & dev.m_dwClearMask);
                EXPECT_NE(c.flags & D3DCLEAR_ZBUFFER, 0u);
                EXPECT_EQ(c.colour, 0u);
                EXPECT_EQ(c.z, 1.0f);
                EXPECT_EQ(c.stencil, 0u);
            }
        EXPECT_TRUE(cleared);
        // A nested call is refused while the pass is open and must not disturb it: the single
        // EndSample that follows still closes the pass and puts the screen back.
        EXPECT_EQ(handle.BeginSample(&dev, &index, &technique), 0) << "already drawing";
        EXPECT_EQ(handle.EndSample(&dev), 1);
        EXPECT_EQ(dev.GetRenderTarget(0), screen);
        EXPECT_EQ(dev.GetStateMachine()->get_RenderPipe(), pipe.get());
        EXPECT_EQ(dev.GetStateMachine()->get_EyeProject(), eye.get());
    }
    dev.set_RenderPipe(nullptr);
    dev.set_EyeProject(nullptr);
}

TEST(SoftParticle, FinalCleanupLeavesTheChainOnlyWithAMap)
{
    BuiltDevice d;
    // The inner block ends the handle's life before the device is destroyed.
    k3d::_Device& dev = d.device();
    {
        REF<k3d::SoftParticleHandle> handle(new k3d::SoftParticleHandle(&dev));
        EXPECT_EQ(handle->get_DepthMap(), nullptr);
        // A handle that was constructed but not initialised has no map. FinalCleanup then answers
        // 0 and the handle stays tied to its device, which is why the Init below still works.
        EXPECT_EQ(handle->FinalCleanup(), 0);
        EXPECT_EQ(handle->GetDevice(), &dev) << "nothing happens without a map";
        EXPECT_EQ(handle->Init(), 1);
        EXPECT_EQ(handle->FinalCleanup(), 1);
        EXPECT_EQ(handle->GetDevice(), nullptr);
        EXPECT_EQ(handle->get_DepthMap(), nullptr);
        // After a clean-up that did its work the handle has no device, so neither a restore nor an
        // Init can bring the map back.
        EXPECT_EQ(handle->RestoreObjects(), 0) << "no device";
        EXPECT_EQ(handle->Init(), 0) << "no device to make a map on";
    }
}
