// 3D layers and render textures on the null device: the clip view clipped
// to the window and following the item, the depth clear of the layer's
// rectangle, the self-paint queued with the 2D renderer, the eye query;
// the render texture's target made, resized, dropped and rebuilt, its
// clears, formats, eye flag and image-object handle; the marker items
// that stop drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images.h"
#include "lm3dcamera.h"
#include "lm3dlayer.h"
#include "lm3dtestwindow.h"
#include "lm3dtexture.h"
#include "lm3duirender.h"
#include "scriptvalue.h"
#include "uiimageobjects.h"

namespace
{
// Counts its paints and updates.
class Probe : public Item
{
public:
    // Does not call Item::paint, so the count covers this item alone and children of a probe would
    // not be painted from here.
    void paint(Graphics*) override { ++paints; }
    void update() override
    {
        ++updates;
        // The base update still runs, so counting leaves the normal update behaviour in place.
        Item::update();
    }
    int paints = 0;
    int updates = 0;
};

class Views : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override { Open(); }
    void TearDown() override
    {
        // Script variables may name items in made, so they are tidied while those items still
        // exist. The base TearDown comes last because the items live under its window.
        if (window)
            window->_tidyVar();
        for (Item* i : made)
            i->del();
        made.clear();
        lm3dtest::DeviceWindow::TearDown();
    }
    // Makes an item ready for use: parent first, then place and size, then OnCreat. An item
    // without a given parent goes under the window and is recorded in made for TearDown. A child
    // is not recorded and is left to its parent. Because setSize is called here, a test that needs
    // an item before it has a size must build it by hand.
    template <class T> T* Make(int x, int y, int w, int h, Item* parent = nullptr)
    {
        T* t = new T();
        t->setParent(parent ? parent : window.get(), nullptr);
        t->setPos(x, y);
        t->setSize(w, h);
        t->OnCreat();
        if (!parent)
            made.push_back(t);
        return t;
    }
    // Scripts run on the window, so they see the names given with window->setVar, and Var reads
    // back what they assign.
    void Run(const char* text) { window->scripttxt(text); }
    VREF Var(const char* name) { return window->getOwnVar(name); }
    // The clears of the log, in order.
    std::vector<D3D9NullCall> Clears()
    {
        // The calls are copied, so the result stays valid after a later ClearLog.
        std::vector<D3D9NullCall> out;
        for (const D3D9NullCall& c : log())
            if (c.kind == D3D9_CALL_CLEAR)
                out.push_back(c);
        return out;
    }
    // Items directly under the window, in order of creation. A test that deletes one of them
    // itself must take it out first, or TearDown would call del on it again.
    std::vector<Item*> made;
};
} // namespace

// Follows one layer through paint, which queues its UI texture, and PaintSelf, which the test
// calls in place of the 2D renderer. The viewport is compared after each PaintSelf.
TEST_F(Views, ALayerPartlyOutsideTheWindowDrawsIntoAClippedViewThatFollowsIt)
{
    // The layer would reach to 700 by 550. The expected view of 40 by 30 is what remains inside a
    // window of 640 by 480: 640 - 600 = 40 and 480 - 450 = 30.
    auto* layer = Make<LM3D_Layer>(600, 450, 100, 100);
    ASSERT_NE(layer->get_View(), nullptr);
    auto* child = Make<Probe>(0, 0, 10, 10, layer);
    layer->paint(&graphics);
    ASSERT_EQ(eng.callsOf("drawImageObject").size(), 1u) << "queued as a self-painting texture";
    EXPECT_TRUE(layer->get_UITexture()->IsPaintSelf());
    EXPECT_FALSE(layer->get_UITexture()->IsART());
    layer->get_UITexture()->PaintSelf();
    // A reference, not a copy: the checks after setPos and setSize read the same viewport again,
    // so they also rely on the layer keeping its view object.
    const D3DVIEWPORT9& v = layer->get_View()->m_Viewport;
    EXPECT_EQ(v.X, 600u);
    EXPECT_EQ(v.Y, 450u);
    EXPECT_EQ(v.Width, 40u);
    EXPECT_EQ(v.Height, 30u);
    EXPECT_EQ(child->paints, 1);

    // Now wholly inside the window, so the view gets its full 100 by 100 back. No new paint is
    // needed, since PaintSelf alone brings the viewport up to date.
    layer->setPos(10, 20);
    layer->get_UITexture()->PaintSelf();
    EXPECT_EQ(v.X, 10u);
    EXPECT_EQ(v.Y, 20u);
    EXPECT_EQ(v.Width, 100u);
    EXPECT_EQ(v.Height, 100u);
    layer->setSize(50, 60);
    layer->get_UITexture()->PaintSelf();
    EXPECT_EQ(v.Width, 50u);
    EXPECT_EQ(v.Height, 60u);
    EXPECT_EQ(layer->get_UITexture()->GetWidth(), 50);
    // PaintSelf must leave the view closed again, or the next drawing would start inside an open
    // one.
    EXPECT_FALSE(layer->get_View()->IsDrawing());

    // The children project with the layer's eye, the view's own.
    EXPECT_EQ(GetEyeProjFromItem(child), layer->get_Eye());
    EXPECT_EQ(layer->get_Eye()->get_EyeProject(), layer->get_View()->get_EyeProject());
}

TEST_F(Views, ClearZClearsOnlyTheLayersRectangleOfDepth)
{
    auto* layer = Make<LM3D_Layer>(30, 40, 200, 100);
    layer->paint(&graphics);
    // Drops what paint logged, so that the clears counted below come from PaintSelf alone.
    ClearLog();
    layer->get_UITexture()->PaintSelf();
    EXPECT_TRUE(Clears().empty()) << "ClearZ 0 keeps the depth";

    window->setVar("l", layer);
    Run("l.ClearZ = 1; z = l.ClearZ;");
    EXPECT_EQ(Var("z")->to_long(), 1);
    ClearLog();
    layer->get_UITexture()->PaintSelf();
    const std::vector<D3D9NullCall> clears = Clears();
    ASSERT_EQ(clears.size(), 1u);
    // Depth is the sole flag, so the colours already drawn behind the layer stay.
    EXPECT_EQ(clears[0].flags, DWORD(D3DCLEAR_ZBUFFER));
    EXPECT_FLOAT_EQ(clears[0].z, 1.0f);
    ASSERT_EQ(clears[0].rects.size(), 1u);
    // The clear takes corners, not a size: 30 + 200 = 230 and 40 + 100 = 140.
    EXPECT_EQ(clears[0].rects[0].x1, 30);
    EXPECT_EQ(clears[0].rects[0].y1, 40);
    EXPECT_EQ(clears[0].rects[0].x2, 230);
    EXPECT_EQ(clears[0].rects[0].y2, 140);
}

TEST_F(Views, TheRenderTargetIsMadeAtTheFirstPaintAndKeptWhenChildrenAreNotPainted)
{
    // Built by hand because Make sets a size, and a size change would already make the target. The
    // checks below need the state before that.
    auto* rt = new LM3D_RenderTexture();
    rt->setParent(window.get(), nullptr);
    rt->OnCreat();
    made.push_back(rt);
    auto* child = Make<Probe>(0, 0, 10, 10, rt);
    window->setVar("r", rt);
    // With no target the eye flag reads as 1 even after 0 was written. The written value is kept
    // all the same and appears once the target exists.
    Run("r.UseSelfEye = 0; u = r.UseSelfEye; p = r.PaintChild; d = r.DeferRender;");
    EXPECT_EQ(Var("u")->to_long(), 1) << "no target yet";
    EXPECT_EQ(Var("p")->to_long(), 1);
    EXPECT_EQ(Var("d")->to_long(), 1);
    EXPECT_EQ(rt->get_View(), nullptr);

    rt->setSize(64, 32); // a size change makes the target too
    ASSERT_NE(rt->get_View(), nullptr);
    rt->paint(&graphics);
    ASSERT_NE(rt->get_View(), nullptr);
    EXPECT_EQ(rt->get_View()->m_d3dpp.BackBufferWidth, 64u);
    EXPECT_EQ(rt->get_View()->m_d3dpp.BackBufferHeight, 32u);
    EXPECT_FALSE(rt->get_View()->get_UseSelfEye()) << "the flag set before is written into the target";
    Run("u = r.UseSelfEye;");
    EXPECT_EQ(Var("u")->to_long(), 0);
    EXPECT_EQ(child->paints, 1);
    EXPECT_EQ(GetEyeProjFromItem(child), rt->get_Eye());
    // The texture object given to materials and the target must share one device texture, or users
    // of the item would sample an old image.
    EXPECT_EQ(rt->get_Texture()->GetTexture(), rt->get_View()->get_Texture());

    Run("r.PaintChild = 0; p = r.PaintChild;");
    EXPECT_EQ(Var("p")->to_long(), 0);
    // Remembered to show that a paint with PaintChild 0 keeps the same target and does not replace
    // it, while the child's count stays at 1.
    k3d::_RenderTexture* target = rt->get_View();
    rt->paint(&graphics);
    EXPECT_EQ(rt->get_View(), target);
    EXPECT_EQ(child->paints, 1);

    rt->setSize(80, 40);
    Run("r.PaintChild = 1;");
    rt->paint(&graphics);
    EXPECT_EQ(rt->get_View()->m_d3dpp.BackBufferWidth, 80u);
    EXPECT_EQ(rt->get_UITexture()->GetWidth(), 80);
    // After the resize the texture object must again point at the target's current texture.
    EXPECT_EQ(rt->get_Texture()->GetTexture(), rt->get_View()->get_Texture());
}

TEST_F(Views, TheClearFollowsTheBackgroundAndTheDepthFormat)
{
    struct Row
    {
        const char* dsfmt;
        int background;
        DWORD flags; // 0: no clear at all
    };
    // A background of -1 means no colour clear, and the format "unknown" means no depth buffer, so
    // the first row clears nothing. d24s8 adds depth and stencil. d16 has depth but no stencil, so
    // its row expects the stencil flag to be gone.
    const Row rows[] = {
        {"unknown", -1, 0},
        {"unknown", 0x00FF00, D3DCLEAR_TARGET},
        {"d24s8", -1, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
        {"d16", 0x123456, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
    };
    for (const Row& r : rows)
    {
        // A new item for each row, so no format or target carries over. The earlier ones stay in
        // made until TearDown.
        auto* rt = Make<LM3D_RenderTexture>(0, 0, 16, 16);
        rt->setBgcolor(r.background);
        window->setVar("r", rt);
        Run((std::string("r.dsfmt = \"") + r.dsfmt + "\";").c_str());
        // Cleared after the script has set the format, so that the log holds just the clears of
        // this paint.
        ClearLog();
        rt->paint(&graphics);
        ASSERT_NE(rt->get_View(), nullptr) << r.dsfmt;
        const std::vector<D3D9NullCall> clears = Clears();
        if (r.flags == 0)
        {
            EXPECT_TRUE(clears.empty()) << r.dsfmt << " " << r.background;
        }
        else
        {
            ASSERT_EQ(clears.size(), 1u) << r.dsfmt << " " << r.background;
            // The view drops the stencil of a depth format without one.
            EXPECT_EQ(clears[0].flags, r.flags) << r.dsfmt << " " << r.background;
            if (r.flags & D3DCLEAR_TARGET)
            {
                // The background goes into the clear unchanged, so its top byte stays 0.
                EXPECT_EQ(clears[0].colour, D3DCOLOR(r.background));
            }
        }
        EXPECT_EQ(rt->get_View()->m_d3dpp.EnableAutoDepthStencil != 0, std::string(r.dsfmt) != "unknown");
    }
}

TEST_F(Views, FormatsDropTheTargetAndTheNextPaintMakesItInTheNewFormat)
{
    auto* rt = Make<LM3D_RenderTexture>(0, 0, 32, 32);
    window->setVar("r", rt);
    rt->paint(&graphics);
    ASSERT_NE(rt->get_View(), nullptr);
    Run("r.rtfmt = \"R5G6B5\"; f = r.rtfmt;");
    // The name is stored as its Direct3D code, and D3DFMT_R5G6B5 is 23.
    EXPECT_EQ(Var("f")->to_long(), 23);
    // Setting the format frees the target and empties the texture object at once. The size is
    // kept, so the next paint makes the target 32 wide again.
    EXPECT_EQ(rt->get_View(), nullptr);
    EXPECT_EQ(rt->get_Texture()->GetTexture(), nullptr);
    rt->paint(&graphics);
    ASSERT_NE(rt->get_View(), nullptr);
    EXPECT_EQ(rt->get_View()->m_d3dpp.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(rt->get_View()->m_d3dpp.BackBufferWidth, 32u);

    // Unknown names change nothing; integers are taken as they are; the
    // script setter drops the target even for the same code.
    Run("r.rtfmt = \"bogus\"; f = r.rtfmt;");
    EXPECT_EQ(Var("f")->to_long(), 23);
    EXPECT_NE(rt->get_View(), nullptr);
    Run("r.rtfmt = 23;");
    EXPECT_EQ(rt->get_View(), nullptr);
    // An integer and a name both end as a Direct3D code: 75 is D3DFMT_D24S8 and 82 is
    // D3DFMT_D32F_LOCKABLE.
    Run("r.dsfmt = 75; d = r.dsfmt; r.dsfmt = \"D32F_LOCKABLE\"; e = r.dsfmt;");
    EXPECT_EQ(Var("d")->to_long(), 75);
    EXPECT_EQ(Var("e")->to_long(), 82);
    EXPECT_EQ(rt->set_RTFmt(D3DFMT_A8R8G8B8), D3DFMT_A8R8G8B8);
    EXPECT_EQ(rt->get_RTFmt(), D3DFMT_A8R8G8B8);
}

TEST_F(Views, HidingOutsideAPaintFreesTheTargetAndTheNextVisiblePaintRebuildsIt)
{
    auto* rt = Make<LM3D_RenderTexture>(0, 0, 32, 32);
    rt->paint(&graphics);
    ASSERT_NE(rt->get_View(), nullptr);
    // Kept across the hiding to show that this object survives and is merely emptied.
    LM3D_Texture* texture = rt->get_Texture();
    ASSERT_NE(texture->GetTexture(), nullptr);
    rt->setVisible(false);
    EXPECT_EQ(rt->get_View(), nullptr);
    EXPECT_EQ(texture->GetTexture(), nullptr);
    EXPECT_TRUE(rt->isVisible()) << "the flag is not this operation's";
    rt->paint(&graphics);
    ASSERT_NE(rt->get_View(), nullptr);
    EXPECT_EQ(rt->get_Texture()->GetTexture(), rt->get_View()->get_Texture());

    // A paint that finds the item hidden frees them at its end.
    rt->Item::setVisible(false);
    rt->paint(&graphics);
    EXPECT_EQ(rt->get_View(), nullptr);
}

TEST_F(Views, TheUITextureIsAHandleTheImageTableResolvesUntilTheItemGoes)
{
    auto* rt = Make<LM3D_RenderTexture>(0, 0, 24, 16);
    window->setVar("r", rt);
    rt->paint(&graphics);
    Run("a = r.UITexture; b = r.UITexture;");
    const long handle = Var("a")->to_long();
    EXPECT_GT(handle, 0);
    // Reading the property twice gives one number, so a page may read it as often as it likes
    // without using up handles.
    EXPECT_EQ(Var("b")->to_long(), handle);
    UITexture* object = UIImageObjects::instance().find(static_cast<int>(handle));
    ASSERT_EQ(object, rt->get_UITexture());
    // True here, whereas a layer's UI texture answers false and paints itself.
    EXPECT_TRUE(object->IsART());
    EXPECT_EQ(object->GetWidth(), 24);
    EXPECT_EQ(object->GetHeight(), 16);
    EXPECT_EQ(rt->get_UITexture()->GetEngineTexture(), rt->get_View()->get_Texture());
    EXPECT_LT(handle, 1L << 31) << "a small number, not an address";

    // A page's picture drawn from the number draws the target's image.
    auto* picture = new Images();
    picture->setParent(window.get(), nullptr);
    made.push_back(picture);
    window->setVar("pic", picture);
    Run("pic.src(r.UITexture);");
    eng.clearLog();
    picture->paint(&graphics);
    std::vector<GfxCall> draws = eng.callsOf("drawImageObject");
    ASSERT_EQ(draws.size(), 1u);
    // The draw receives the very object behind the number, not a copy.
    EXPECT_EQ(draws[0].args[0].ptr, rt->get_UITexture());

    // The render texture was made first, so it is the first entry. It is taken out because the
    // next line deletes it.
    made.erase(made.begin());
    rt->del();
    EXPECT_EQ(UIImageObjects::instance().find(static_cast<int>(handle)), nullptr);
    eng.clearLog();
    // The picture still holds the old number, so this paint must find that it no longer resolves.
    picture->paint(&graphics);
    EXPECT_TRUE(eng.callsOf("drawImageObject").empty()) << "a stale number draws nothing";
}

TEST_F(Views, ItemsUnderTheMarkersAreUpdatedButNeverDrawn)
{
    for (int kind = 0; kind < 2; ++kind)
    {
        // The casts give both branches of the conditional one type, since the two markers are
        // different classes.
        Item* marker = kind == 0 ? static_cast<Item*>(Make<StopScale>(0, 0, 100, 100))
                                 : static_cast<Item*>(Make<DefScale>(0, 0, 100, 100));
        auto* child = Make<Probe>(0, 0, 10, 10, marker);
        // A probe beside the marker. Its count shows that the window did paint, without which a
        // child count of 0 would prove nothing.
        auto* plain = Make<Probe>(0, 0, 10, 10);
        Paint();
        // Updates are driven straight from the marker, so the child's count shows that the marker
        // passes them on.
        marker->update();
        EXPECT_EQ(child->paints, 0) << kind;
        EXPECT_GT(plain->paints, 0) << kind;
        EXPECT_GT(child->updates, 0) << kind;
    }
    EXPECT_EQ(std::string(StopScale().getClassName()), "StopScale");
    EXPECT_EQ(std::string(DefScale().getClassName()), "DefScale");
}
