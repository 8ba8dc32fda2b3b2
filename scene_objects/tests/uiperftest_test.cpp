// The UI performance test on the null Direct3D device: the layout, the
// script settings, each mode's draw calls as the device logs them, and the
// buffers released with the item.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "k3ddevice.h"
#include "lm3dnames.h"
#include "lm3dtestwindow.h"
#include "scriptvalue.h"
#include "texfixture.h"
#include "uiperftest.h"

namespace
{
// Fixture with a 640 by 480 window. Items from Make are listed in made and deleted by TearDown; a
// test that deletes such an item itself must empty the list first.
class UIPerf : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override { Open(640, 480); }
    void TearDown() override
    {
        // The items go before the base closes the window, since they are its children and hold
        // buffers of its device.
        for (Item* item : made)
            item->del();
        made.clear();
        DeviceWindow::TearDown();
    }
    // A test item in the window, the script text run on it before it is
    // created.
    UIPerfTest* Make(const char* settings = "")
    {
        auto* p = new UIPerfTest();
        // The parent must be set before OnCreat, which works on the item's window and gives it a
        // 3D device if it has none.
        p->setParent(window.get(), nullptr);
        made.push_back(p);
        if (*settings)
            p->scripttxt(settings, "uiperf.gml");
        // Creation lays out the rectangles and makes the buffers from the settings in force, so
        // "rectnum(3);" run above yields 3 buffers instead of the default 1000.
        p->OnCreat();
        p->OnCreated();
        return p;
    }
    // Reduces the device log to draws and buffer locks in their order, so a test can compare the
    // sequence without the state and texture calls in between.
    std::vector<D3D9_NULL_CALL> Draws()
    {
        std::vector<D3D9_NULL_CALL> out;
        for (const D3D9NullCall& c : log())
            if (c.kind == D3D9_CALL_DRAW_INDEXED || c.kind == D3D9_CALL_DRAW_INDEXED_UP || c.kind == D3D9_CALL_LOCK)
                out.push_back(c.kind);
        return out;
    }
    void Paint(UIPerfTest* p)
    {
        // Drops the calls logged during creation, so that what follows belongs to this one paint.
        ClearLog();
        p->paint(&graphics);
    }
    std::vector<Item*> made;
};

constexpr D3D9_NULL_CALL kIndexed = D3D9_CALL_DRAW_INDEXED;
constexpr D3D9_NULL_CALL kFromMemory = D3D9_CALL_DRAW_INDEXED_UP;
constexpr D3D9_NULL_CALL kRefill = D3D9_CALL_LOCK; // a refused buffer lock
} // namespace

TEST_F(UIPerf, ThousandRectanglesOf19Lay32ARowIn640Pixels)
{
    UIPerfTest* p = Make();
    ASSERT_EQ(p->get_RectCount(), 1000);
    const auto& v = p->get_Vertices();
    // Four corners for a rectangle, so rectangle i starts at vertex 4 * i.
    ASSERT_EQ(v.size(), 4000u);
    // Rectangle 0, corner by corner, with its texture coordinates.
    const UIPerfTest::Vertex first[4] = {{0, 0, 0, 1, 0, 0}, {19, 0, 0, 1, 1, 0}, {19, 19, 0, 1, 1, 1}, {0, 19, 0, 1, 0, 1}};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(v[k].x, first[k].x);
        EXPECT_FLOAT_EQ(v[k].y, first[k].y);
        EXPECT_FLOAT_EQ(v[k].z, 0);
        EXPECT_FLOAT_EQ(v[k].rhw, 1);
        EXPECT_FLOAT_EQ(v[k].u, first[k].u);
        EXPECT_FLOAT_EQ(v[k].v, first[k].v);
    }
    struct Place
    {
        int rect;
        float x, y;
    };
    // The step is 21 across and 20 down, with 32 in a row. Rectangle 31 thus starts at 31 * 21 =
    // 651, beyond the window's right edge. 999 is 31 * 32 + 7, which gives column 7 and row 31, so
    // y is 31 * 20 = 620.
    const Place places[] = {{1, 21, 0}, {2, 42, 0}, {31, 651, 0}, {32, 0, 20}, {33, 21, 20}, {64, 0, 40}, {999, 7 * 21, 620}};
    for (const Place& c : places)
    {
        SCOPED_TRACE(c.rect);
        EXPECT_FLOAT_EQ(v[size_t(c.rect) * 4].x, c.x);
        EXPECT_FLOAT_EQ(v[size_t(c.rect) * 4].y, c.y);
    }
    // One buffer a rectangle, 96 bytes each, and six 32-bit indices.
    ASSERT_EQ(p->get_BufferCount(), 1000);
    D3DVERTEXBUFFER_DESC vd{};
    ASSERT_EQ(p->get_VB(0)->GetDesc(&vd), D3D_OK);
    // Four vertices of six floats, 24 bytes apiece.
    EXPECT_EQ(vd.Size, 96u);
    EXPECT_EQ(vd.Usage, DWORD(D3DUSAGE_WRITEONLY));
    D3DINDEXBUFFER_DESC id{};
    ASSERT_EQ(p->get_IB()->GetDesc(&id), D3D_OK);
    EXPECT_EQ(id.Format, D3DFMT_INDEX32);
    // Six indices of 4 bytes, two triangles. The indices are the same for whichever rectangle is
    // drawn, so one index buffer serves them.
    EXPECT_EQ(id.Size, 24u);
    void* bits = nullptr;
    // Buffer 32 belongs to rectangle 32, whose vertices start at 32 * 4 = 128 in the list.
    ASSERT_EQ(p->get_VB(32)->Lock(0, 96, &bits, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(bits, &v[128], 96), 0);
    p->get_VB(32)->Unlock();
}

TEST_F(UIPerf, SizesAndCountsFromScriptsAndRectanglesWiderThanTheWindow)
{
    UIPerfTest* wide = Make("rectsize(700, 10); rectnum(3);");
    const auto& v = wide->get_Vertices();
    ASSERT_EQ(wide->get_RectCount(), 3);
    // A rectangle of 700 does not fit into 640, yet a row still takes one. Vertices 4 and 8 are
    // the first corners of rectangles 1 and 2, at y = 10 + 1 and twice that.
    EXPECT_FLOAT_EQ(v[4].x, 0);
    EXPECT_FLOAT_EQ(v[4].y, 11);
    EXPECT_FLOAT_EQ(v[8].y, 22);
    EXPECT_FLOAT_EQ(v[2].x, 700);

    // Sizes and counts that cannot be laid out are refused, the old kept.
    UIPerfTest* kept = Make("rectsize(-1, 5); rectnum(-4); rectnum(2000000); rectsize(5, 70000); rectnum(2);");
    ASSERT_EQ(kept->get_RectCount(), 2);
    // Vertex 2 is the lower right corner, so its x is the width. It would be 5 if rectsize(5,
    // 70000) had been taken by half.
    EXPECT_FLOAT_EQ(kept->get_Vertices()[2].x, 19);
    UIPerfTest* none = Make("rectnum(0);");
    EXPECT_EQ(none->get_RectCount(), 0);
    Paint(none);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(UIPerf, TexNeedsTwoFiles)
{
    k3dtest::TempDir folder{"lumo3d_uiperf"};
    const std::string red = folder.Write("red.tga", k3dtest::SolidTga(4, 4, 0xFFFF0000));
    const std::string blue = folder.Write("blue.tga", k3dtest::SolidTga(4, 4, 0xFF0000FF));
    UIPerfTest* p = Make();
    // The paths reach the script as variables of the item, which spares quoting them inside the
    // script text.
    p->setVar("a", red.c_str());
    p->setVar("b", blue.c_str());
    p->scripttxt("tex(a, b);", "uiperf.gml");
    k3d::_Texture* first = p->get_Texture(0);
    k3d::_Texture* second = p->get_Texture(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    p->scripttxt("tex(b);", "uiperf.gml");
    // One file is too few: both textures stay as they were, and the first is not replaced.
    EXPECT_EQ(p->get_Texture(0), first);
    EXPECT_EQ(p->get_Texture(1), second);

    // Alternating: rectangle i binds texture i mod 2.
    UIPerfTest* cross = Make("rectnum(3); CrossTex(1);");
    cross->setVar("a", red.c_str());
    cross->setVar("b", blue.c_str());
    cross->scripttxt("tex(a, b);", "uiperf.gml");
    Paint(cross);
    std::vector<const void*> bound;
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_SET_TEXTURE && c.stage == 0)
            bound.push_back(c.texture);
    // The log records Direct3D's own texture pointers, so the comparison needs those and not the
    // engine's wrappers.
    const void* t0 = cross->get_Texture(0)->GetD3DTexture();
    const void* t1 = cross->get_Texture(1)->GetD3DTexture();
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(bound, (std::vector<const void*>{t0, t1, t0}));
}

TEST_F(UIPerf, EachModeDrawsAsItSays)
{
    struct Case
    {
        const char* what;
        const char* settings;
        std::vector<D3D9_NULL_CALL> draws;
        int buffers;
    };
    // Refilling three buffers before each of three draws gives 3 * (3 + 1) = 12 entries; merged,
    // one lock and one draw remain.
    const Case cases[] = {
        {"one indexed draw a rectangle", "rectnum(3);", {kIndexed, kIndexed, kIndexed}, 3},
        {"merged: one draw", "rectnum(3); merge(1);", {kIndexed}, 1},
        {"from memory: no buffers", "rectnum(3); DrawUp(1);", {kFromMemory, kFromMemory, kFromMemory}, 0},
        {"merged from memory: one draw from memory", "rectnum(3); merge(1); DrawUp(1);", {kFromMemory}, 0},
        // Every buffer again before every draw.
        {"refill", "rectnum(3); UpdateVB(1);",
         {kRefill, kRefill, kRefill, kIndexed, kRefill, kRefill, kRefill, kIndexed, kRefill, kRefill, kRefill, kIndexed},
         3},
        {"merged refill", "rectnum(3); UpdateVB(1); merge(1);", {kRefill, kIndexed}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIPerfTest* p = Make(c.settings);
        // Read before the paint: drawing from memory must leave the item without buffers right
        // from its creation.
        EXPECT_EQ(p->get_BufferCount(), c.buffers);
        // Refills show as the buffer locks the device refuses.
        D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, -1);
        Paint(p);
        // Lifts the fault before the next case, whose creation has to lock its buffers to fill
        // them. The log is still read afterwards.
        D3D9NullReset();
        EXPECT_EQ(Draws(), c.draws);
        for (const D3D9NullCall& d : log())
        {
            if (d.kind == D3D9_CALL_DRAW_INDEXED)
            {
                // Three merged rectangles of two triangles make 6 primitives in one call;
                // unmerged, a call draws 2.
                EXPECT_EQ(d.primitiveCount, p->get_MergedBuffers() ? 6u : 2u);
            }
            if (d.kind == D3D9_CALL_DRAW_INDEXED_UP)
            {
                EXPECT_EQ(d.stride, 24u);
                // Nothing is merged into buffers when drawing from memory, so the settings text
                // tells whether the case merges.
                EXPECT_EQ(d.primitiveCount, std::string(c.settings).find("merge") != std::string::npos ? 6u : 2u);
            }
            if (d.kind == D3D9_CALL_SET_FVF)
            {
                // D3DFVF_XYZRHW with D3DFVF_TEX1: screen positions of four floats and one pair of
                // texture coordinates, matching the 24-byte stride.
                EXPECT_EQ(d.fvf, 0x104u);
            }
        }
    }
}

TEST_F(UIPerf, TheBuffersGoWithTheItem)
{
    // This reference keeps the object alive after del(), so its getters can still be asked.
    script::VREFT<UIPerfTest> p(Make("rectnum(2);"));
    // The test deletes the item itself, and TearDown must not do so a second time.
    made.clear();
    IDirect3DVertexBuffer9* vb = p->get_VB(1);
    IDirect3DIndexBuffer9* ib = p->get_IB();
    // Own references keep both buffers valid after the item is gone. Release returns the count
    // that remains, so 0 at the end means the item let go of its share.
    vb->AddRef();
    ib->AddRef();
    p->del();
    EXPECT_EQ(p->get_BufferCount(), 0);
    EXPECT_EQ(p->get_RectCount(), 0);
    EXPECT_EQ(p->get_Texture(0), nullptr);
    p = nullptr;
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
}

class UIPerfNoDevice : public lm3dtest::DeviceWindow
{
protected:
    // The last argument opens the window without a 3D device, which the test confirms first.
    void SetUp() override { Open(640, 480, -1, 0, false); }
};

TEST_F(UIPerfNoDevice, CreationGivesTheWindowA3DDevice)
{
    EXPECT_EQ(window->getD3D(), nullptr);
    script::VREFT<UIPerfTest> p(new UIPerfTest());
    p->setParent(window.get(), nullptr);
    // Creation alone has to supply the device; nothing has been painted yet.
    p->OnCreat();
    ASSERT_NE(window->getD3D(), nullptr);
    EXPECT_EQ(window->getD3D(), LM3D_Device::GetLM3DDevice());
    // This fixture keeps no list of items, so the test deletes its own before the window closes.
    p->del();
}
