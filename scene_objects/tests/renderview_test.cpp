// The device's render views: the clear by the window's background, the
// side-by-side stereo size and the 2D layer's offset per eye, a paint from
// inside a paint, a reset that keeps the projection's planes, and a page
// window bigger than the frame that holds it.
#include <gtest/gtest.h>

#include <cmath>

#include "k3deye.h"
#include "k3ddevice.h"
#include "lm3dtestwindow.h"

using lm3dtest::DeviceWindow;

namespace
{
// An item of the window whose paint asks the view to paint again, as a
// window holding the view would.
class Repaint : public Item
{
public:
    explicit Repaint(LM3D_RenderView* view) : m_view(view) {}
    void paint(Graphics* g) override
    {
        ++calls;
        m_view->paint(g);
    }
    int calls = 0;

private:
    LM3D_RenderView* m_view;
};
} // namespace

class RenderViews : public DeviceWindow
{
protected:
    // The flags of the frame's clears.
    std::vector<DWORD> ClearFlags()
    {
        std::vector<DWORD> out;
        for (const D3D9NullCall& c : log())
            if (c.kind == D3D9_CALL_CLEAR)
                out.push_back(c.flags);
        return out;
    }
};

TEST_F(RenderViews, TheWindowsBackgroundDecidesWhetherTheTargetIsCleared)
{
    Open();
    struct Row
    {
        int background;
        bool target;
    };
    for (const Row& r : {Row{-1, false}, Row{0x00336699, true}, Row{0, true}})
    {
        SCOPED_TRACE(r.background);
        window->setBgcolor(r.background);
        ClearLog();
        Paint();
        const std::vector<DWORD> flags = ClearFlags();
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ((flags[0] & D3DCLEAR_TARGET) != 0, r.target);
        EXPECT_NE(flags[0] & D3DCLEAR_ZBUFFER, 0u);
        for (const D3D9NullCall& c : log())
            if (c.kind == D3D9_CALL_CLEAR && r.target)
            {
                EXPECT_EQ(c.colour, static_cast<D3DCOLOR>(r.background));
            }
    }
}

TEST_F(RenderViews, SideBySideHalvesTheViewAndShiftsTheLayerPerEye)
{
    Open(1025, 400, 1, 9.0f);
    LM3D_RenderView* main = device->get_View();
    LM3D_RenderView* right = device->get_ViewR();
    ASSERT_NE(main->get_RenderView(), nullptr);
    ASSERT_NE(right->get_RenderView(), nullptr);
    EXPECT_EQ(main->get_RenderView()->m_Viewport.Width, 512u);
    EXPECT_EQ(main->get_RenderView()->m_Viewport.X, 0u);
    // The second eye's view lies right of the first.
    EXPECT_EQ(right->get_RenderView()->m_Viewport.Width, 512u);
    EXPECT_EQ(right->get_RenderView()->m_Viewport.X, 512u);

    Paint();
    ClearLog();
    Paint();
    const int width = window->getWidth();
    EXPECT_EQ(UiOffsets(), (std::vector<int>{-4, width + 4}));
    // Each eye clears its own half.
    EXPECT_EQ(Count(D3D9_CALL_CLEAR), 2);

    int offset = 0;
    SurroundConfig other;
    other.setType(5);
    other.UiEyeDistance = 9.0f;
    EXPECT_TRUE(LM3D_RenderView::UiOffset(&other, 0, 800, &offset));
    EXPECT_EQ(offset, -4);
    EXPECT_FALSE(LM3D_RenderView::UiOffset(&other, 1, 800, &offset));
    EXPECT_FALSE(LM3D_RenderView::UiOffset(nullptr, 1, 800, &offset));
    EXPECT_TRUE(LM3D_RenderView::UiOffset(nullptr, 0, 800, &offset));
    EXPECT_EQ(offset, 0);
}

TEST_F(RenderViews, APaintFromInsideItsOwnFrameDrawsNothing)
{
    Open();
    script::VREFT<Repaint> inner(new Repaint(device->get_View()));
    inner->setParent(window.get(), nullptr);
    inner->setSize(10, 10);
    Paint();
    ClearLog();
    Paint();
    EXPECT_EQ(inner->calls, 2);
    EXPECT_FALSE(device->get_View()->IsPainting());
    // One clear and one 2D layer a frame: the inner request was ignored.
    EXPECT_EQ(Count(D3D9_CALL_CLEAR), 1);
    EXPECT_EQ(UiOffsets(), std::vector<int>{0});
    inner->del();
}

TEST_F(RenderViews, AResetKeepsThePlanesAndTakesTheNewSize)
{
    Open(640, 480);
    LM3D_RenderView* view = device->get_View();
    k3d::_EyeProjInfo* eye = view->get_EyeProject();
    ASSERT_NE(eye, nullptr);
    eye->MakePerspective(1.0f, 640.0f, 480.0f, 2.0f, 300.0f);
    ResizeClient(320, 200);
    device->ApplySet();
    ASSERT_NE(view->get_RenderView(), nullptr);
    EXPECT_EQ(view->get_EyeProject(), eye);
    EXPECT_EQ(view->get_RenderView()->get_EyeProject(), eye);
    EXPECT_FLOAT_EQ(eye->m_fFov, 1.0f);
    EXPECT_FLOAT_EQ(eye->m_fNear, 2.0f);
    EXPECT_FLOAT_EQ(eye->m_fFar, 300.0f);
    EXPECT_EQ(eye->m_nWidth, 320u);
    EXPECT_EQ(eye->m_nHeight, 200u);

    // A view that has none is not reset.
    LM3D_RenderView empty;
    EXPECT_EQ(empty.Reset(1), 0);
    EXPECT_EQ(empty.get_RenderView(), nullptr);
}

// The launcher's frame (640 x 480) holds a page window of the page's
// default size (800 x 600): the device draws a picture of the frame's size,
// and the view, its projection and the points it projects on the screen
// are of that same picture, before and after a reset.
TEST_F(RenderViews, APageWindowBiggerThanItsFrameIsDrawnAndProjectedAtTheFramesSize)
{
    InFrame(640, 480);
    Open(800, 600);
    ASSERT_NE(device, nullptr);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "as made" : "after a reset");
        EXPECT_EQ(device->get_BackBufferWidth(), 640);
        EXPECT_EQ(device->get_BackBufferHeight(), 480);
        LM3D_RenderView* view = device->get_View();
        ASSERT_NE(view->get_RenderView(), nullptr);
        EXPECT_EQ(view->get_RenderView()->m_Viewport.Width, 640u);
        EXPECT_EQ(view->get_RenderView()->m_Viewport.Height, 480u);
        EXPECT_EQ(view->get_EyeProject()->m_nWidth, 640u);
        EXPECT_EQ(view->get_EyeProject()->m_nHeight, 480u);
        Paint();
        // A point straight ahead lands in the picture's middle, one up and
        // right of it where the projection puts it in 640 x 480.
        k3d::_Device* engine = LM3D_Device::GetDevice();
        ASSERT_NE(engine, nullptr);
        REF<k3d::_Camera> camera(new k3d::_Camera(engine));
        camera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
        D3DXVECTOR3 middle, corner;
        ASSERT_EQ(engine->Trans2Screen(&middle, D3DXVECTOR3(0, 0, 0), *camera, view->get_EyeProject()), 1);
        EXPECT_NEAR(middle.x, 320, 0.5);
        EXPECT_NEAR(middle.y, 240, 0.5);
        // tan(15°) * 10 up fills half the height at the default 30° view.
        const float up = 10 * std::tan(0.5235988f / 2);
        ASSERT_EQ(
            engine->Trans2Screen(&corner, D3DXVECTOR3(up * 4 / 3, up, 0), *camera, view->get_EyeProject()),
            1);
        EXPECT_NEAR(corner.x, 640, 0.5);
        EXPECT_NEAR(corner.y, 0, 0.5);
        device->ApplySet();
    }
}
