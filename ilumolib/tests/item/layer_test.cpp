// Layers: coordinate conversions by the scale factors, the script members
// setScale and setZ (from C++ and from gml), and painting under the layer's
// depth, scale and transparency with everything put back afterwards.
#include <string>
#include <vector>

#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "layer.h"
#include "scripttest.h"

using namespace itemtest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// An item that fills its box, so the drawing state it saw is recorded.
class Fill : public Item
{
    LUMO_SCRIPT_CLASS(Fill, "LayerFill", Item, Item)
};

// Each row multiplies the logical point by the factors and drops the fraction: 3 x 0.5 = 1.5 gives
// 1, and -3 x 1.5 = -4.5 gives -4, where rounding down would give -5.
struct ConvCase
{
    double sx, sy;
    int lx, ly; // logical
    int px, py; // physical (integer forms)
};

TEST(LayerConversion, IntegerAndFloatFormsFollowTheFactorsAndTruncateTowardZero)
{
    const ConvCase cases[] = {
        {2, 2, 10, 15, 20, 30},
        {0.5, 0.5, 3, 3, 1, 1},
        {1.5, 1.5, -3, -3, -4, -4},
        {1, 4, 7, -2, 7, -8},
    };
    for (const ConvCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " " << c.lx << "," << c.ly);
        Ref<Layer> l = new Layer();
        // The centre takes no part in the conversions.
        l->setScale(100, -50, c.sx, c.sy);

        int ix = c.lx, iy = c.ly;
        l->LtoPI(ix, iy);
        EXPECT_EQ(ix, c.px);
        EXPECT_EQ(iy, c.py);
        long lx = c.lx, ly = c.ly;
        l->LtoPL(lx, ly);
        EXPECT_EQ(lx, c.px);
        EXPECT_EQ(ly, c.py);
        // The float forms keep the fraction, so PtoLF can bring the point back. After the integer
        // forms that would fail: 3 becomes 1 at a factor of 0.5, and 1 / 0.5 is 2.
        float fx = static_cast<float>(c.lx), fy = static_cast<float>(c.ly);
        l->LtoPF(fx, fy);
        EXPECT_FLOAT_EQ(fx, static_cast<float>(c.lx * c.sx));
        EXPECT_FLOAT_EQ(fy, static_cast<float>(c.ly * c.sy));
        l->PtoLF(fx, fy);
        EXPECT_FLOAT_EQ(fx, static_cast<float>(c.lx));
        EXPECT_FLOAT_EQ(fy, static_cast<float>(c.ly));
    }

    Ref<Layer> l = new Layer();
    l->setScale(0, 0, 2, 2);
    int x = 20, y = 30;
    l->PtoLI(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 15);
    l->setScale(0, 0, 1.5, 4);
    long px = -5, py = 7;
    l->PtoLL(px, py); // -3.33 and 1.75
    EXPECT_EQ(px, -3);
    EXPECT_EQ(py, 1);
}

TEST(LayerConversion, ScaleKeepsCentreAndSinglePrecisionAndRotationIsInert)
{
    Ref<Layer> l = new Layer();
    // Preset to values that differ from the defaults, so the checks pass only if getScale really
    // writes all four.
    int cx = -1, cy = -1;
    double sx = 0, sy = 0;
    l->getScale(cx, cy, sx, sy);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, 0);
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);

    l->setScale(3, 4, 0.1, 2.5);
    l->getScale(cx, cy, sx, sy);
    EXPECT_EQ(cx, 3);
    EXPECT_EQ(cy, 4);
    // 0.1 has no exact binary form, and the layer hands back the single-precision value, which is
    // not equal to the double 0.1. 2.5 is exact in both and comes back unchanged.
    EXPECT_EQ(sx, static_cast<double>(0.1f));
    EXPECT_EQ(sy, 2.5);

    l->setZ(0.1);
    EXPECT_EQ(l->getZ(), static_cast<double>(0.1f));

    // Nothing is kept from this call. getRotate leaves its arguments alone, so the 11, 12 and 13
    // put in beforehand are still there.
    l->setRotate(5, 6, 90);
    int rx = 11, ry = 12;
    double angle = 13;
    l->getRotate(rx, ry, angle);
    EXPECT_EQ(rx, 11);
    EXPECT_EQ(ry, 12);
    EXPECT_EQ(angle, 13);
}

class LayerTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        g.setFlatrender(&rec);
        g.setSize(800, 600);
        layer = new Layer();
        layer->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        // The order matters: the fixture's own reference goes first so that the collector can take
        // the layer, and the base class is torn down last.
        layer = nullptr;
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Alpha is a transparency in percent, so 0 makes the box fully opaque. The background colour
    // is what makes the item paint a fillRect for the recorder.
    Fill* fill(Item* parent, int x, int y, int w, int h)
    {
        Fill* f = new Fill();
        f->setParent(parent, nullptr);
        f->setPos(x, y);
        f->setSize(w, h);
        f->setBgcolor(0x102030);
        f->setAlpha(0);
        return f;
    }
    script::CFUNRESULT call(const char* member, const script::ARGS& args)
    {
        return layer->script_callfunc(script::idOf(member), args, nullptr);
    }
    void scaleOf(Layer* l, double& sx, double& sy)
    {
        int cx = 0, cy = 0;
        l->getScale(cx, cy, sx, sy);
    }

    ixgraphicsrecord rec;
    Graphics g;
    Ref<Layer> layer;
};

TEST_F(LayerTest, ScriptSetScaleNeedsFourArgumentsAndSetZNeedsOne)
{
    script::ARGS four;
    four.add(1L);
    four.add(2L);
    four.add(2.5);
    four.add(0.5);
    script::CFUNRESULT r = call("setScale", four);
    EXPECT_TRUE(r.IsCall());
    EXPECT_FALSE(r.isError());
    int cx = 0, cy = 0;
    double sx = 0, sy = 0;
    layer->getScale(cx, cy, sx, sy);
    EXPECT_EQ(cx, 1);
    EXPECT_EQ(cy, 2);
    EXPECT_EQ(sx, 2.5);
    EXPECT_EQ(sy, 0.5);

    // A call that is one argument short must fail before it stores anything, so the centre and
    // factors of the first call are still in place.
    script::ARGS three;
    three.add(7L);
    three.add(8L);
    three.add(9.0);
    EXPECT_TRUE(call("setScale", three).isError());
    layer->getScale(cx, cy, sx, sy);
    EXPECT_EQ(cx, 1);
    EXPECT_EQ(sx, 2.5);

    script::ARGS depth;
    depth.add(0.25);
    r = call("setZ", depth);
    EXPECT_TRUE(r.IsCall());
    EXPECT_FALSE(r.isError());
    EXPECT_EQ(layer->getZ(), 0.25);
    EXPECT_TRUE(call("setZ", script::ARGS()).isError());
    EXPECT_EQ(layer->getZ(), 0.25);

    // Other names go on to the item.
    EXPECT_FALSE(call("noSuchLayerMember", script::ARGS()).IsCall());
}

// A subclass's override runs when a script sets the scale.
class CountingLayer : public Layer
{
    LUMO_SCRIPT_CLASS(CountingLayer, "CountingLayer", Layer, Layer)

public:
    void setScale(int cx, int cy, double x, double y) override
    {
        // Counts and then hands on to the base class, so the values are stored as usual and
        // getScale can be checked too.
        ++calls;
        Layer::setScale(cx, cy, x, y);
    }
    int calls = 0;
};

TEST_F(LayerTest, ScriptsSetScaleAndDepthThroughTheVirtualOperation)
{
    Ref<CountingLayer> l = new CountingLayer();
    l->setParent(windowA.get(), nullptr);
    TempDir dir;
    writeFile(dir / "t.gml", "setScale(4, 5, 1.5, 3);\nsetZ(2.5);\n");
    ASSERT_TRUE(l->runScriptFromeFile((dir / "t.gml").c_str()));
    // Exactly one call shows that the script member goes through the virtual function and does not
    // write the factors itself.
    EXPECT_EQ(l->calls, 1);
    int cx = 0, cy = 0;
    double sx = 0, sy = 0;
    l->getScale(cx, cy, sx, sy);
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cy, 5);
    EXPECT_EQ(sx, 1.5);
    EXPECT_EQ(sy, 3.0);
    EXPECT_EQ(l->getZ(), 2.5);
}

TEST_F(LayerTest, FullTransparencyOrHiddenDrawsNothingAndTouchesNoState)
{
    fill(layer.get(), 0, 0, 10, 10);
    // The scale is set so that a paint which applied it before testing the alpha would leave a
    // scaleAt call in the log.
    layer->setScale(0, 0, 2, 2);
    layer->setAlpha(100);
    const GfxState before = rec.state();
    layer->paint(&g);
    EXPECT_TRUE(rec.calls().empty()) << testing::PrintToString(rec.texts());
    EXPECT_TRUE(rec.restoredTo(before));

    layer->setAlpha(0);
    layer->setVisible(false);
    layer->paint(&g);
    EXPECT_TRUE(rec.calls().empty()) << testing::PrintToString(rec.texts());
}

TEST_F(LayerTest, NestedLayersComposeAndPutEveryStateBack)
{
    layer->setPos(10, 20);
    layer->setSize(400, 300);
    layer->setScale(5, 6, 2, 2);
    layer->setZ(0.5);
    layer->setAlpha(50);
    Ref<Layer> inner = new Layer();
    inner->setParent(layer.get(), nullptr);
    inner->setPos(1, 2);
    inner->setSize(100, 100);
    inner->setScale(0, 0, 3, 3);
    inner->setZ(0.75);
    inner->setAlpha(20);
    fill(inner.get(), 3, 4, 8, 8);

    // The recorder starts from a depth and an alpha that are not the usual ones, so a layer that
    // put back fixed defaults instead of the earlier values would be caught.
    rec.setZ(0.125);
    rec.setAlpha(0.9f);
    rec.clearLog();
    const GfxState before = rec.state();
    layer->paint(&g);

    const auto fills = rec.callsOf("fillRect");
    ASSERT_EQ(fills.size(), 1u);
    // The factors of the nested layers multiply, 2 x 3 = 6, while the depth does not combine: the
    // inner layer's 0.75 simply replaces 0.5.
    EXPECT_FLOAT_EQ(fills[0].state.scaleX, 6.0f);
    EXPECT_FLOAT_EQ(fills[0].state.scaleY, 6.0f);
    EXPECT_EQ(fills[0].state.z, 0.75);
    // 0.9 x 0.5 x 0.8 in force when the child paints; its own alpha is 0.
    EXPECT_NEAR(fills[0].state.alpha, 0.36f, 1e-5);
    // The recorded origin is the plain sum of the positions, 14 and 26. The scale is kept apart
    // and does not stretch these offsets.
    EXPECT_EQ(fills[0].state.originX, 10 + 1 + 3);
    EXPECT_EQ(fills[0].state.originY, 20 + 2 + 4);

    // Each layer scales once going in and once coming out. The outer one opens and closes the
    // sequence, and its undo takes the negated centre and the reciprocal factors, 1 / 2 = 0.5.
    const auto scales = rec.callsOf("scaleAt");
    ASSERT_EQ(scales.size(), 4u);
    EXPECT_EQ(scales[0].text(), "scaleAt(5, 6, 2, 2)");
    EXPECT_EQ(scales[3].text(), "scaleAt(-5, -6, 0.5, 0.5)");
    EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));
    EXPECT_EQ(rec.state().z, 0.125);
    inner = nullptr;
}

TEST_F(LayerTest, AWindowPaintsItsChildrenRelativeToItself)
{
    windowA->setPos(30, 40);
    windowA->setSize(200, 100);
    Ref<Layer> keep = layer; // stays where it is, at (0, 0)
    fill(windowA.get(), 5, 7, 4, 4);
    rec.clearLog();
    const GfxState before = rec.state();
    windowA->paint(&g);
    const auto fills = rec.callsOf("fillRect");
    ASSERT_FALSE(fills.empty());
    // The window's own position, 30 and 40, does not show up in the origin. The last fill is the
    // child's, as anything the window fills for itself comes earlier.
    EXPECT_EQ(fills.back().state.originX, 5);
    EXPECT_EQ(fills.back().state.originY, 7);
    EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));
}
} // namespace
