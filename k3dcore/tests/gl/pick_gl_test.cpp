// Colour-id picking drawn for real on the OpenGL back-end, headless: two
// render-ables drawn into a 64 x 64 selector are found at their pixels
// with part, subset and caller value; an empty surface answers nothing;
// the radius window is clipped at a corner and scanned in row order. The
// pick surface is written as PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deye.h"
#include "k3dpick.h"
#include "pickfixture.h"

using k3dtest::PickModel;
using k3dtest::PickPart;
using k3dtest::Quad;

namespace
{
constexpr int kSize = 64;

// The selector's surface as a frame, to look at.
Frame SurfaceFrame(k3d::_Selector& selector)
{
    Frame frame;
    frame.width = frame.height = kSize;
    IDirect3DSurface9* surface = selector.get_RenderTarget()->GetD3DSurface();
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return frame;
    frame.pixels.resize(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        std::memcpy(&frame.pixels[size_t(y) * kSize], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                    kSize * 4);
    surface->UnlockRect();
    return frame;
}

// A subset colour made visible: ids 0, 1, 2 become red, green and blue.
Frame Visible(const Frame& ids)
{
    Frame out = ids;
    const uint32_t colours[3] = {0xFFFF4040, 0xFF40FF40, 0xFF4040FF};
    for (uint32_t& p : out.pixels)
        p = (p & 0xFFFFFF) == 0xFFFFFF ? 0xFF000000 : colours[(p & 0xFFFFFF) % 3];
    return out;
}
} // namespace

class PickGL : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!d.built)
            GTEST_SKIP() << "no OpenGL device here: " << d.reason;
        selector = REF<k3d::_Selector>(new k3d::_Selector(&d.device()));
        ASSERT_EQ(selector->Resize(kSize, kSize, 0), 1);
        camera = k3d::_HlpCreateCamera(&d.device());
        camera->SetPosLookAtUp({0, 0, -5}, {0, 0, 0}, {0, 1, 0}, 1);
        d.device().set_Camera(camera);
        // The pick's eye: 90 degrees, so that z = 0 shows -5..5 on both
        // axes and a unit of x is 6.4 pixels.
        selector->get_EyeProject()->MakePerspective(float(M_PI / 2), kSize, kSize, 1, 50);
    }
    void TearDown() override
    {
        if (d.built)
            d.device().set_Camera(nullptr);
    }
    // The pixel of the point (x, y, 0).
    static int PX(float x) { return int((x / 5.0f * 0.5f + 0.5f) * kSize); }
    static int PY(float y) { return int((0.5f - y / 5.0f * 0.5f) * kSize); }

    k3dtest::GLBuiltDevice d{128, 128};
    REF<k3d::_Selector> selector;
    REF<k3d::_Camera> camera;
};

TEST_F(PickGL, TwoRenderAblesAreFoundAtTheirPixelsWithPartSubsetAndUserValue)
{
    // Left: one part, one subset. Right: a mesh-less part 0 and a part 1
    // whose two triangles are two subsets.
    REF<PickModel> left(new PickModel(d.device(), {Quad(-4, -2, -1, 2, 0)}));
    PickPart none = Quad(0, 0, 1, 1, 0);
    none.noMesh = true;
    PickPart split = Quad(1, -2, 4, 2, 0);
    split.subsets = {{0, 3}, {3, 3}};
    REF<PickModel> right(new PickModel(d.device(), {none, split}));

    ASSERT_EQ(d.device().AutoResetDevice(), 1);
    ASSERT_EQ(d.device().BeginDraw(), D3D_OK);
    ASSERT_EQ(selector->BeginDraw(), 1);
    EXPECT_EQ(selector->Push(left, K3Matrix4::IDENTITY, {}, 0, 111), 1);
    EXPECT_EQ(selector->Push(right, K3Matrix4::IDENTITY, {}, 0, 222), 1);
    EXPECT_EQ(selector->EndDraw(), 1);
    d.device().EndDraw();
    ASSERT_EQ(selector->get_PickList().size(), 3u);
    EXPECT_EQ(left->prepared, std::vector<unsigned long>{D3DFVF_XYZ | D3DFVF_TEX1});

    const Frame ids = SurfaceFrame(*selector);
    ASSERT_FALSE(ids.pixels.empty());
    EXPECT_TRUE(WriteFramePNG(Visible(ids), FramePath("PickGL_TwoRenderAbles")));

    struct Probe
    {
        float x, y;
        k3d::_RenderAble* object;
        unsigned part, subset;
        unsigned long user;
    };
    // The right quad's first triangle is its upper right half.
    const Probe probes[] = {
        {-2.5f, 0, left, 0, 0, 111},
        {3.5f, 1.5f, right, 1, 0, 222},
        {1.5f, -1.5f, right, 1, 1, 222},
    };
    for (const Probe& p : probes)
    {
        unsigned part = 99, subset = 99;
        unsigned long user = 0;
        EXPECT_EQ(selector->GetSelectedObject(PX(p.x), PY(p.y), 0, part, subset, &user), p.object)
            << p.x << "," << p.y << " pixel " << std::hex << selector->GetSelectedPixel(PX(p.x), PY(p.y), 0);
        EXPECT_EQ(part, p.part);
        EXPECT_EQ(subset, p.subset);
        EXPECT_EQ(user, p.user);
    }
    // Between the two, nothing; within a radius reaching the left quad, it.
    unsigned long user = 0;
    EXPECT_EQ(selector->GetSelectedObject(PX(-0.5f), PY(0), 0, &user), nullptr);
    EXPECT_EQ(selector->GetSelectedObject(PX(-0.5f), PY(0), 5, &user), left.get());
    EXPECT_EQ(user, 111ul);
    EXPECT_EQ(selector->GetSelectedPixel(-1, 0, 3), k3d::_Selector::kNothing);
    EXPECT_EQ(selector->GetSelectedPixel(kSize, 0, 3), k3d::_Selector::kNothing);
}

TEST_F(PickGL, AnEmptySurfaceAnswersNothingAndTheRadiusWindowIsClippedAndScannedInRowOrder)
{
    ASSERT_EQ(d.device().AutoResetDevice(), 1);
    ASSERT_EQ(d.device().BeginDraw(), D3D_OK);
    ASSERT_EQ(selector->BeginDraw(), 1);
    selector->EndDraw();
    d.device().EndDraw();
    for (int radius : {1, 4, 100})
        EXPECT_EQ(selector->GetSelectedPixel(10, 10, radius), 0xFFFFFFFFul) << radius;
    EXPECT_EQ(selector->GetSelectedPixel(10, 10, 0), 0xFFFFFFul);
    unsigned long user = 5;
    EXPECT_EQ(selector->GetSelectedObject(10, 10, 0, &user), nullptr) << "0xFFFFFF is no record";
    EXPECT_EQ(user, 5ul);

    // Two small quads near the top-left corner: one to the right of the
    // corner in the second row band, one lower but nearer the corner.
    REF<PickModel> upper(new PickModel(d.device(), {Quad(-3.9f, 3.3f, -3.3f, 3.9f, 0)}));
    REF<PickModel> nearer(new PickModel(d.device(), {Quad(-5, 2.2f, -4.4f, 2.8f, 0)}));
    ASSERT_EQ(d.device().BeginDraw(), D3D_OK);
    ASSERT_EQ(selector->BeginDraw(), 1);
    EXPECT_EQ(selector->Push(nearer, K3Matrix4::IDENTITY, {}, 0, 1), 1);
    EXPECT_EQ(selector->Push(upper, K3Matrix4::IDENTITY, {}, 0, 2), 1);
    selector->EndDraw();
    d.device().EndDraw();
    EXPECT_TRUE(WriteFramePNG(Visible(SurfaceFrame(*selector)), FramePath("PickGL_Corner")));
    // From the corner pixel with a window clipped to the surface, the
    // upper quad's rows come first even though the other lies nearer.
    unsigned long got = 0;
    EXPECT_EQ(selector->GetSelectedObject(0, 0, 14, &got), upper.get());
    EXPECT_EQ(got, 2ul);
    EXPECT_EQ(selector->GetSelectedObject(0, 0, 3, &got), nullptr) << "neither within 3 pixels";

    // A full list refuses the next render-able and draws nothing.
    selector->m_nCountBias = k3d::_Selector::kMaxRecords - 1;
    ASSERT_EQ(d.device().BeginDraw(), D3D_OK);
    ASSERT_EQ(selector->BeginDraw(), 1);
    EXPECT_EQ(selector->Push(upper, K3Matrix4::IDENTITY, {}, 0, 1), 1) << "one record left";
    EXPECT_EQ(selector->Push(nearer, K3Matrix4::IDENTITY, {}, 0, 2), 0);
    selector->EndDraw();
    d.device().EndDraw();
    EXPECT_EQ(selector->get_PickList().size(), 1u);
    EXPECT_EQ(selector->GetSelectedObject(PX(-3.6f), PY(3.6f), 0, &got), upper.get());
    EXPECT_EQ(selector->GetSelectedObject(PX(-4.7f), PY(2.5f), 0, &got), nullptr);
}
