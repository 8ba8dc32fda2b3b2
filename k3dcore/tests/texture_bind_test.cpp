// Binding textures through the device: the default checker, the slots,
// stages past the slots, the debug switch, background loading through the
// texture manager's loader and the vertex-texture forms.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "k3dconfig.h"
#include "k3drestoreworker.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"
#include "wininput.h"

using k3dtest::BuiltDevice;

namespace
{
// A 4 x 4 texture made empty (a created texture), as render targets are.
REF<k3d::_Texture> Created(k3d::_Device& device)
{
    REF<k3d::_Texture> t(new k3d::_Texture(&device));
    EXPECT_EQ(t->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    return t;
}

// A texture of the device's texture manager on the data, not made yet.
REF<k3d::_Texture> FromData(k3d::_Device& device, const char* name, const std::vector<uint8_t>& data)
{
    REF<VMemoryResPtr> file(new VMemoryResPtr());
    file->Create(name, data.data(), uint32_t(data.size()));
    return device.GetMgrTexture()->LoadTexture(file.get(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
}

// Waits up to five seconds for the texture's Direct3D texture.
bool Made(k3d::_Texture& texture)
{
    for (int i = 0; i < 5000 && !texture.GetD3DTexture(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return texture.GetD3DTexture() != nullptr;
}

// The texture bound at a sampler by the last SetTexture of the log.
const IDirect3DBaseTexture9* Bound(BuiltDevice& d, DWORD sampler, bool* found = nullptr)
{
    const IDirect3DBaseTexture9* t = nullptr;
    bool seen = false;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_TEXTURE && c.stage == sampler)
        {
            t = c.texture;
            seen = true;
        }
    if (found)
        *found = seen;
    return t;
}

// Holds T down (for any thread) while alive.
struct TKeyHeld
{
    TKeyHeld() { keybd_event(0x54, 0, 0, 0); }
    ~TKeyHeld() { keybd_event(0x54, 0, KEYEVENTF_KEYUP, 0); }
};
} // namespace

TEST(TextureBinding, PixelAndVertexFormsByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    const IDirect3DBaseTexture9* checker = dev.GetDefaultTexture();
    ASSERT_NE(checker, nullptr);
    REF<k3d::_Texture> texture = Created(dev);

    struct Case
    {
        const char* name;
        bool vertex;
        DWORD stage;
        bool withTexture;
        DWORD sampler;        // where Direct3D sees it
        bool boundIsTexture;  // else: the fallback
        bool answered;        // the texture comes back
        bool held;            // and is held in the slot
    };
    const Case cases[] = {
        {"pixel 3 null", false, 3, false, 3, false, false, false},
        {"pixel 3", false, 3, true, 3, true, true, true},
        {"pixel 15", false, 15, true, 15, true, true, true},
        {"pixel 20", false, 20, true, 20, true, false, false},
        {"vertex 0 null", true, 0, false, D3DVERTEXTEXTURESAMPLER0, false, false, false},
        {"vertex 1", true, 1, true, D3DVERTEXTEXTURESAMPLER0 + 1, true, true, true},
        {"vertex 7", true, 7, true, D3DVERTEXTEXTURESAMPLER0 + 7, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        d.ClearLog();
        k3d::_Texture* arg = c.withTexture ? texture.get() : nullptr;
        k3d::_Texture* answer = c.vertex ? dev.set_VSTexture(c.stage, arg) : dev.set_Texture(c.stage, arg);
        EXPECT_EQ(answer, c.answered ? arg : nullptr);
        bool found = false;
        const IDirect3DBaseTexture9* bound = Bound(d, c.sampler, &found);
        EXPECT_TRUE(found);
        if (c.boundIsTexture)
            EXPECT_EQ(bound, texture->GetD3DTexture());
        else
            EXPECT_EQ(bound, c.vertex ? nullptr : checker); // the vertex forms bind nothing
        if (c.stage < (c.vertex ? 8u : 16u))
        {
            EXPECT_EQ(c.vertex ? dev.get_VSTexture(c.stage) : dev.get_Texture(c.stage),
                      c.held ? static_cast<VIUnknown*>(arg) : nullptr);
        }
    }
    EXPECT_NE(texture->GetD3DTexture(), nullptr);
    // Stage 20 left the slots alone.
    EXPECT_EQ(dev.get_Texture(20), nullptr);
    EXPECT_EQ(dev.get_Texture(3), texture.get());
    // A null texture empties the slot it was held in.
    dev.set_Texture(3, nullptr);
    EXPECT_EQ(dev.get_Texture(3), nullptr);
    dev.set_Texture(15, nullptr);
    dev.set_VSTexture(1, nullptr);
    dev.set_VSTexture(7, nullptr);
}

TEST(TextureBinding, TheDebugSwitchWithTHeldShowsTheChecker)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    REF<k3d::_Texture> texture = Created(dev);
    const int32_t was = getK3DCoreConfig()->PerfDbg;
    getK3DCoreConfig()->PerfDbg = 1;
    {
        TKeyHeld t;
        EXPECT_EQ(dev.set_Texture(2, texture), texture.get());
        EXPECT_EQ(Bound(d, 2), dev.GetDefaultTexture());
        EXPECT_EQ(dev.get_Texture(2), texture.get());
    }
    // Released, the real texture shows.
    d.ClearLog();
    dev.set_Texture(2, texture);
    EXPECT_NE(Bound(d, 2), dev.GetDefaultTexture());
    EXPECT_EQ(Bound(d, 2), texture->GetD3DTexture());
    // T alone, without the switch, changes nothing.
    getK3DCoreConfig()->PerfDbg = 0;
    {
        TKeyHeld t;
        d.ClearLog();
        dev.set_Texture(2, texture);
        EXPECT_EQ(Bound(d, 2), texture->GetD3DTexture());
    }
    getK3DCoreConfig()->PerfDbg = was;
    dev.set_Texture(2, nullptr);
}

TEST(TextureBinding, BackgroundLoadingQueuesWhatWasNeverLoaded)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr);
    const std::vector<uint8_t> tga = k3dtest::SolidTga(8, 8, 0xFF204060);
    dev.m_dwBackgroundLoading = 1;
    REF<k3d::_Texture> fresh = FromData(dev, "fresh.tga", tga);
    REF<k3d::_Texture> loaded = FromData(dev, "loaded.tga", tga);
    ASSERT_TRUE(fresh && loaded);
    loaded->RestoreObjects();
    ASSERT_NE(loaded->GetD3DTexture(), nullptr);

    // Not made here: the checker is bound meanwhile, and the loader thread
    // makes it.
    dev.set_Texture(0, fresh);
    EXPECT_EQ(dev.m_dwTexturePending, 1u);
    EXPECT_EQ(Bound(d, 0), dev.GetDefaultTexture());
    EXPECT_TRUE(Made(*fresh));
    d.ClearLog();
    dev.set_Texture(0, fresh);
    EXPECT_EQ(Bound(d, 0), fresh->GetD3DTexture());
    dev.set_Texture(1, loaded);
    EXPECT_EQ(Bound(d, 1), loaded->GetD3DTexture());

    // A texture whose load started (its size is not 0) is not queued again.
    REF<k3d::_Texture> failed = FromData(dev, "failed.tga", {1, 2, 3});
    ASSERT_TRUE(failed);
    failed->RestoreObjects(); // no picture: the provisional size stays
    ASSERT_EQ(failed->GetResSize(), 1);
    dev.set_Texture(2, failed);
    EXPECT_EQ(dev.GetMgrTexture()->GetPendingLoads(), 0u);
    EXPECT_EQ(Bound(d, 2), dev.GetDefaultTexture());

    // Without background loading the texture is made on the spot; the
    // thread form leaves it to the resource-restore worker and shows the
    // checker meanwhile.
    dev.m_dwBackgroundLoading = 0;
    REF<k3d::_Texture> later = FromData(dev, "later.tga", tga);
    d.ClearLog();
    // The worker held back, so that the bind certainly comes first.
    k3d::_RestoreWorker* worker = k3d::_RestoreWorker::Instance();
    worker->StopThread();
    dev.set_TextureThread(4, later);
    EXPECT_EQ(Bound(d, 4), dev.GetDefaultTexture());
    EXPECT_EQ(dev.get_Texture(4), later.get());
    EXPECT_EQ(later->GetD3DTexture(), nullptr);
    worker->StartThread();
    EXPECT_TRUE(Made(*later));
    dev.set_VSTextureThread(2, later);
    EXPECT_EQ(Bound(d, D3DVERTEXTEXTURESAMPLER0 + 2), later->GetD3DTexture());
    REF<k3d::_Texture> now = FromData(dev, "now.tga", tga);
    dev.set_Texture(5, now);
    EXPECT_NE(now->GetD3DTexture(), nullptr);
    EXPECT_EQ(Bound(d, 5), now->GetD3DTexture());
    // One that cannot be made shows the checker.
    REF<k3d::_Texture> broken = FromData(dev, "broken.tga", {9, 9, 9, 9});
    dev.set_Texture(6, broken);
    EXPECT_EQ(broken->GetD3DTexture(), nullptr);
    EXPECT_EQ(Bound(d, 6), dev.GetDefaultTexture());
    for (DWORD s : {0u, 1u, 2u, 4u, 5u, 6u})
        dev.set_Texture(s, nullptr);
    dev.set_VSTexture(2, nullptr);
}
