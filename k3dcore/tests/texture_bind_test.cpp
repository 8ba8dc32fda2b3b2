// Binding textures through the device: the default checker, the slots,
// stages past the slots, the debug switch, background loading and the
// vertex-texture forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k3dconfig.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "wininput.h"

using k3dtest::BuiltDevice;

namespace
{
// A texture that creates a 4 x 4 Direct3D texture when restored, and notes
// how it was asked.
class SmallTexture : public k3d::_Texture
{
public:
    explicit SmallTexture(k3d::_Device* device, bool creates = true) : _Texture(device), m_creates(creates) {}
    ~SmallTexture() override { Drop(); }
    int RestoreObjects() override
    {
        ++restores;
        if (m_creates && !m_pD3DTexture)
        {
            IDirect3DTexture9* t = nullptr;
            if (SUCCEEDED(GetDevice()->GetD3DDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                                      &t, nullptr)))
            {
                m_pD3DTexture = t;
                m_dwResSize = 65;
            }
        }
        return 1;
    }
    int RestoreObjectsThread() override
    {
        ++threadRestores;
        return 1;
    }
    int InvalidateObjects() override { return 1; }
    int DeleteObjects() override
    {
        Drop();
        return 1;
    }
    void Drop()
    {
        if (m_pD3DTexture)
            m_pD3DTexture->Release();
        m_pD3DTexture = nullptr;
    }
    int restores = 0;
    int threadRestores = 0;

private:
    bool m_creates;
};

class Pool : public k3d::_TextureLoadPool
{
public:
    int PushLoadPool(k3d::_Texture* texture) override
    {
        queued.push_back(texture);
        return texture ? 1 : 0;
    }
    std::vector<k3d::_Texture*> queued;
};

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
    REF<SmallTexture> texture(new SmallTexture(&dev));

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
    REF<SmallTexture> texture(new SmallTexture(&dev));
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
    Pool pool;
    dev.set_TextureLoadPool(&pool);
    dev.m_dwBackgroundLoading = 1;
    REF<SmallTexture> fresh(new SmallTexture(&dev));
    REF<SmallTexture> loaded(new SmallTexture(&dev));
    loaded->RestoreObjects();
    ASSERT_NE(loaded->GetD3DTexture(), nullptr);

    dev.set_Texture(0, fresh);
    EXPECT_EQ(fresh->restores, 0); // not created here
    EXPECT_EQ(pool.queued, std::vector<k3d::_Texture*>{fresh.get()});
    EXPECT_EQ(dev.m_dwTexturePending, 1u);
    EXPECT_EQ(Bound(d, 0), dev.GetDefaultTexture());
    dev.set_Texture(1, loaded);
    EXPECT_EQ(Bound(d, 1), loaded->GetD3DTexture());
    EXPECT_EQ(pool.queued.size(), 1u);

    // Without background loading the texture is created on the spot; the
    // thread form leaves it to the worker and shows the checker meanwhile.
    dev.m_dwBackgroundLoading = 0;
    REF<SmallTexture> later(new SmallTexture(&dev));
    d.ClearLog();
    dev.set_TextureThread(4, later);
    EXPECT_EQ(later->threadRestores, 1);
    EXPECT_EQ(later->restores, 0);
    EXPECT_EQ(Bound(d, 4), dev.GetDefaultTexture());
    EXPECT_EQ(dev.get_Texture(4), later.get());
    dev.set_VSTextureThread(2, later);
    EXPECT_EQ(Bound(d, D3DVERTEXTEXTURESAMPLER0 + 2), nullptr);
    dev.set_Texture(4, later);
    EXPECT_EQ(later->restores, 1);
    EXPECT_EQ(Bound(d, 4), later->GetD3DTexture());
    // One that cannot be created shows the checker.
    REF<SmallTexture> broken(new SmallTexture(&dev, false));
    dev.set_Texture(5, broken);
    EXPECT_EQ(Bound(d, 5), dev.GetDefaultTexture());
    for (DWORD s : {0u, 1u, 4u, 5u})
        dev.set_Texture(s, nullptr);
    dev.set_VSTexture(2, nullptr);
    dev.set_TextureLoadPool(nullptr);
}
