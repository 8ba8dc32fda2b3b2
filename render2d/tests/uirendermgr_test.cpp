// The UI render manager: queueing, quads per kind, batching by texture and
// shader, the frame counters, and a frame on the built-in driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "UIRImp.h"
#include "UIRenderMgr2d.h"
#include "d3d9layer.h"
#include "flatrender_ok.h"
#include "texmgr_fixtures.h"

using namespace texmgrtest;

namespace
{
class UIRender : public testing::Test
{
protected:
    UIRender()
    {
        g_now = 1000;
        UIRenderMgr::ResetBound();
        renderer.base = &ui.quads();
        image64 = files.image(64, 32);
        big = files.image(600, 401);
    }
    ~UIRender() override { UIRenderMgr::ResetBound(); }

    static DrawCommand base(uint8_t kind, float x = 10, float y = 20)
    {
        DrawCommand c;
        c.kind = kind;
        c.x = x;
        c.y = y;
        c.alpha = 1.0f;
        c.clipRight = c.clipBottom = 4096;
        return c;
    }
    void glyph(const char* ch = "A\0\0", const char* shader = "", DrawCommand c = base(2))
    {
        std::strncpy(c.shader, shader, sizeof c.shader - 1);
        ui.AddWord(c, 0, &font, ch, -1, 0xFFFFFF, 1.0f);
    }
    void image(int id, int mode = 0, uint8_t kind = 1)
    {
        DrawCommand c = base(kind);
        c.imageId = id;
        ui.AddImage(c, mode, &renderer);
    }
    void fill(uint32_t colour = 0x102030)
    {
        DrawCommand c = base(4);
        c.destWidth = 30;
        c.destHeight = 12;
        c.srcWidth = c.srcHeight = 8;
        c.colour = colour;
        ui.AddFill(c);
    }
    void object(UITexture* t, uint8_t kind = 11)
    {
        DrawCommand c = base(kind);
        c.texture = t;
        c.srcWidth = 32;
        c.srcHeight = 16;
        ui.AddCommand(c);
    }
    // One frame: the drawing calls in order (textures, shaders, batches,
    // objects, present).
    std::vector<std::string> render(int xOffset = 0)
    {
        renderer.log.clear();
        testing::internal::CaptureStdout();
        ui.OnRender(&counters, &renderer, xOffset);
        testing::internal::GetCapturedStdout();
        return renderer.only({"SetShader", "SetTexture", "RenderData", "PaintSelf", "Present"});
    }
    // Lays out and uploads once so queued entries have their atlas texture.
    void warmUp()
    {
        glyph();
        glyph("B\0\0");
        image(image64);
        fill();
        render();
        ui.BeginFrame();
    }

    RecRenderer renderer;
    ImageFiles files;
    TextureMgr mgr{&files.table, fakeClock};
    UIRenderMgr ui{&mgr};
    DrawCounters counters;
    LOGFONTA font = mono();
    int image64 = 0, big = 0;
};

std::vector<std::string> drawsOnly(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind("RenderData", 0) == 0 || e.rfind("PaintSelf", 0) == 0)
            out.push_back(e);
    return out;
}

TEST_F(UIRender, FramesBatchByTextureAndShader)
{
    RecTexture self(&renderer, 90, 1, 1, 0);
    RecTexture caller(&renderer, 91, 32, 16, 0);
    struct Case
    {
        const char* frame; // g glyph, i atlas image, 3 own-texture image, f fill, o object drawing itself, c caller texture
        std::vector<std::string> draws;
        int drawCalls;
    };
    const Case cases[] = {
        {"gggi", {"RenderData 0 4"}, 1},
        {"g3g", {"RenderData 0 1", "RenderData 1 1", "RenderData 2 1"}, 3},
        {"ggog", {"RenderData 0 2", "PaintSelf t90", "RenderData 2 1"}, 3},
        {"fgfi", {"RenderData 0 4"}, 1},
        {"gcg", {"RenderData 0 1", "RenderData 1 1", "RenderData 2 1"}, 3},
        {"og", {"PaintSelf t90", "RenderData 0 1"}, 2},
    };
    warmUp();
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.frame);
        ui.BeginFrame();
        for (const char* p = k.frame; *p; ++p)
            switch (*p)
            {
            case 'g': glyph(); break;
            case 'i': image(image64); break;
            case '3': image(image64, 3); break;
            case 'f': fill(); break;
            case 'o': object(&self); break;
            case 'c': object(&caller, 10); break;
            }
        ASSERT_EQ(ui.commandCount(), std::strlen(k.frame));
        const auto log = render();
        EXPECT_EQ(drawsOnly(log), k.draws);
        EXPECT_EQ(counters.counters().drawCalls, k.drawCalls);
        EXPECT_EQ(log.back(), "Present");
    }
}

TEST_F(UIRender, AFrameWithoutCommandsOnlyPresentsAndAnEmptyPoolDoesNotPresent)
{
    EXPECT_EQ(render(), (std::vector<std::string>{"Present"}));
    EXPECT_EQ(ui.pool().size(), 1u);
    // every pool texture is restored each frame
    EXPECT_EQ(renderer.only({"Restore"}), (std::vector<std::string>{"Restore t1", "Restore t1"}));
    render();
    EXPECT_EQ(renderer.only({"Restore"}), (std::vector<std::string>{"Restore t1"}));
}

TEST(UIRenderPool, AnEmptyTexturePoolEndsTheFrameWithoutPresenting)
{
    UIRenderMgr::ResetBound();
    RecRenderer renderer;
    ImageFiles files;
    TextureMgr mgr{&files.table, fakeClock};
    UIRenderMgr ui{&mgr};
    renderer.failCreate = true;
    DrawCommand c;
    c.kind = 4;
    ui.AddFill(c);
    testing::internal::CaptureStdout();
    ui.OnRender(nullptr, &renderer, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(renderer.log, (std::vector<std::string>{"Create 2048 2048"}));
}

TEST_F(UIRender, ThreeHundredCommandsGrowTheArraysInTheirSteps)
{
    EXPECT_EQ(ui.quads().size(), 256u);
    EXPECT_EQ(ui.commandCapacity(), 0u);
    for (int i = 0; i < 300; ++i)
        fill(uint32_t(i));
    EXPECT_EQ(ui.commandCapacity(), 512u);
    EXPECT_EQ(drawsOnly(render()), (std::vector<std::string>{"RenderData 0 300"}));
    EXPECT_EQ(ui.quads().size(), 300u);
    EXPECT_EQ(ui.quads()[299].v[0].color & 0xFFFFFF, 299u);
    ui.BeginFrame();
    EXPECT_EQ(ui.commandCount(), 0u);
    EXPECT_EQ(ui.commandCapacity(), 512u); // kept
    fill();
    render();
    EXPECT_EQ(ui.quads().size(), 300u); // never shrunk
}

TEST_F(UIRender, TheLastShaderStaysBoundIntoTheNextFrame)
{
    warmUp();
    struct Case
    {
        std::vector<const char*> shaders; // one glyph each
        std::vector<std::string> calls;
    };
    // The warm-up frame bound the atlas texture with the default shader.
    const Case frames[] = {
        {{""}, {"SetTexture t1", "RenderData 0 1", "Present"}},
        {{"glow.fx", "glow.fx"},
         {"SetShader glow.fx", "SetTexture t1", "SetTexture t1", "RenderData 0 2", "Present"}},
        {{"glow.fx"}, {"SetTexture t1", "RenderData 0 1", "Present"}},
        {{"", "glow.fx"},
         {"SetShader UIRender.fx", "SetTexture t1", "RenderData 0 1", "SetShader glow.fx", "SetTexture t1",
          "RenderData 1 1", "Present"}},
    };
    for (const Case& f : frames)
    {
        ui.BeginFrame();
        for (const char* s : f.shaders)
            glyph("A\0\0", s);
        EXPECT_EQ(render(), f.calls);
    }
    EXPECT_STREQ(UIRenderMgr::boundShader(), "glow.fx");
    ui.BeginFrame();
    glyph();
    render();
    EXPECT_STREQ(UIRenderMgr::boundShader(), "");
}

TEST_F(UIRender, AnXOffsetMovesEveryQuadAfterClippingAndTransformation)
{
    warmUp();
    auto queue = [&] {
        ui.BeginFrame();
        DrawCommand c = base(1, 0, 0);
        c.imageId = image64;
        c.clipRight = 40; // cuts the 64-wide image
        Matrix3::Translate(c.transform, 100, 50);
        ui.AddImage(c, 0, &renderer);
        glyph();
        fill();
    };
    queue();
    render(0);
    std::vector<UIQuad> plain(ui.quads().begin(), ui.quads().begin() + 3);
    queue();
    render(5);
    for (int q = 0; q < 3; ++q)
        for (int v = 0; v < 6; ++v)
        {
            EXPECT_FLOAT_EQ(ui.quads()[size_t(q)].v[v].x, plain[size_t(q)].v[v].x + 5) << q << " " << v;
            EXPECT_FLOAT_EQ(ui.quads()[size_t(q)].v[v].y, plain[size_t(q)].v[v].y);
        }
    // clipped near 40 first (not at 63.5), then moved 100 by the transform, then 5
    const float right = std::max(ui.quads()[0].v[2].x, ui.quads()[0].v[5].x);
    EXPECT_LE(right, 40.0f + 100 + 5);
    EXPECT_GE(right, 38.0f + 100 + 5);
}

bool sameQuad(const UIQuad& a, const UIQuad& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(UIRender, BuildQuadTakesItsValuesByKind)
{
    warmUp();
    UITexture* page = mgr.atlases()[0]->texture();
    ASSERT_NE(page, nullptr);
    ImageSect* atlasImage = mgr.PushFile(image64, 0);
    ImageSect* fillCell = mgr.GetFillImage();
    ASSERT_NE(atlasImage->cellX + atlasImage->cellY, 0); // placed away from the fill cell
    Matrix3 turn = Matrix3::Rotation(0.3f);
    const RECT clip{0, 0, 4096, 4096};

    auto expect = [&](const DrawCommand& c, int imgW, int imgH, int pageW, int pageH, float cellX, float cellY,
                      float srcX, float srcY, uint32_t colour) {
        UIQuad want{};
        BuildImageQuad(c.x, c.y, c.destWidth, c.destHeight, c.srcWidth, c.srcHeight, imgW, imgH, pageW, pageH,
                       cellX, cellY, srcX, srcY, c.alpha, &want, c.z, &c.transform, colour);
        ClipQuad(RECT{c.clipLeft, c.clipTop, c.clipRight, c.clipBottom}, &want);
        TransformQuads(1, &want, c.transform);
        UIQuad got{};
        ui.BuildQuad(c, &got);
        EXPECT_TRUE(sameQuad(got, want));
    };

    // Fill: the white cell's inner 8 x 8, the command's colour.
    DrawCommand f = base(4);
    f.destWidth = 30;
    f.destHeight = 10;
    f.srcWidth = f.srcHeight = 8;
    f.colour = 0x336699;
    f.alpha = 0.5f;
    f.transform = turn;
    f.image = fillCell;
    expect(f, 8, 8, 2048, 2048, float(fillCell->cellX + 4), float(fillCell->cellY + 4), 0, 0, 0x336699);

    // Tile: the part within the image, the cell plus the source offset.
    DrawCommand t = base(5);
    t.image = atlasImage;
    t.srcX = 10.7f;
    t.srcY = 4;
    t.srcWidth = 64;
    t.srcHeight = 32;
    t.partWidth = t.partHeight = 100;
    expect(t, 54, 28, 2048, 2048, float(atlasImage->cellX) + 10.7f, float(atlasImage->cellY) + 4, 0, 0,
           0xFFFFFFFF);
    t.partWidth = 20;
    expect(t, 20, 28, 2048, 2048, float(atlasImage->cellX) + 10.7f, float(atlasImage->cellY) + 4, 0, 0,
           0xFFFFFFFF);

    // Atlas image: its cell and the command's source offset.
    DrawCommand i = base(1);
    i.image = atlasImage;
    i.srcX = 3;
    i.srcWidth = 40;
    i.srcHeight = 32;
    expect(i, 64, 32, 2048, 2048, float(atlasImage->cellX), float(atlasImage->cellY), 3, 0, 0xFFFFFFFF);

    // Own texture: the image is its own page.
    i.kind = 3;
    expect(i, 64, 32, 64, 32, 0, 0, 3, 0, 0xFFFFFFFF);

    // Caller texture: the source size is image and page; none builds nothing.
    RecTexture caller(&renderer, 91, 32, 16, 0);
    DrawCommand c = base(10);
    c.texture = &caller;
    c.srcWidth = 32;
    c.srcHeight = 16;
    expect(c, 32, 16, 32, 16, 0, 0, 0, 0, 0xFFFFFFFF);
    c.texture = nullptr;
    UIQuad untouched;
    std::memset(static_cast<void*>(&untouched), 0x5A, sizeof untouched);
    UIQuad q = untouched;
    ui.BuildQuad(c, &q);
    EXPECT_TRUE(sameQuad(q, untouched));

    // Glyph under a scale of 2: the transform keeps its direction only and
    // the clip is scaled up by 2, so a clip at 20 reaches 40.
    ui.BeginFrame();
    glyph();
    DrawCommand g = ui.command(0);
    g.x = 30;
    g.clipRight = 20;
    Matrix3::Scale(g.transform, 2.0f);
    g.transform.m[8] = 1;
    UIQuad got{};
    ui.BuildQuad(g, &got);
    DrawCommand unit = g;
    unit.transform = Matrix3();
    unit.clipRight = 40;
    UIQuad want{};
    BuildImageQuad(g.x, g.y, g.destWidth, g.destHeight, g.srcWidth, g.srcHeight, g.image->width, g.image->height,
                   2048, 2048, float(g.image->cellX), float(g.image->cellY), 0, 0, 1.0f, &want, 0, &g.transform,
                   0xFFFFFFFF);
    ClipQuad(RECT{0, 0, 40, 4096}, &want);
    EXPECT_TRUE(sameQuad(got, want));
    EXPECT_GT(got.v[2].x, 30.0f); // kept: 30 lies inside the scaled clip
    EXPECT_EQ(ui.command(0).clipRight, 4096); // the queued command is not changed
    (void)clip;
}

TEST_F(UIRender, TheCountersOfTheDrawingObjectComeBackThroughGetStats)
{
    flatrender_ok graphics;
    ixgraphics* g = &graphics;
    graphics.counters().reserved = 77;
    glyph();
    glyph("B\0\0");
    image(image64);
    renderer.log.clear();
    testing::internal::CaptureStdout();
    ui.OnRender(&graphics, &renderer, 0);
    testing::internal::GetCapturedStdout();
    DrawStats stats;
    std::memset(&stats, 0x5A, sizeof stats);
    g->getStats(&stats);
    UniteImage2d* atlas = mgr.atlases().back();
    EXPECT_GT(stats.atlasUsedHeight, 0);
    EXPECT_EQ(stats.atlasUsedHeight, atlas->usedHeight());
    EXPECT_EQ(stats.drawCalls, 1);
    EXPECT_EQ(stats.atlasBlocks, 4); // fill cell, image, two glyphs
    EXPECT_EQ(stats.reserved, 0);
    EXPECT_EQ(stats.images | stats.chars | stats.linesAndFills, 0);

    // A frame without commands leaves the words as they were.
    ui.BeginFrame();
    render();
    g->getStats(&stats);
    EXPECT_EQ(stats.drawCalls, 1);
}

TEST_F(UIRender, ARetiredAtlasGoesWhenTheNextFrameStarts)
{
    // Three atlases, then a tidy: the frame that retires the last still
    // draws its queued glyphs; the next frame's start destroys it.
    std::vector<int> big500;
    for (int i = 0; i < 17; ++i)
        big500.push_back(files.image(500, 500));
    for (int id : big500)
        image(id);
    render();
    ASSERT_EQ(mgr.atlases().size(), 2u);
    ui.BeginFrame();
    g_now += 30000;
    glyph();
    image(big500[0]);
    EXPECT_EQ(drawsOnly(render()).size(), 1u);
    EXPECT_EQ(mgr.atlases().size(), 1u);
    EXPECT_EQ(mgr.retired().size(), 1u);
    EXPECT_EQ(mgr.current(), mgr.atlases()[0]);
    ui.BeginFrame();
    EXPECT_TRUE(mgr.retired().empty());
    image(big500[0]);
    EXPECT_EQ(drawsOnly(render()), (std::vector<std::string>{"RenderData 0 1"}));
}

TEST_F(UIRender, GlyphsOfARetiredAtlasStillDrawInTheFrameThatRetiresIt)
{
    // Fill the first page's images and glyphs so that new glyphs come from
    // the second atlas's glyph cache.
    for (int i = 0; i < 15; ++i)
        image(files.image(500, 500));
    const LOGFONTA big = mono(28);
    auto word = [&](uint32_t colour) { ui.AddWord(base(2), 0, &big, "W\0\0", -1, colour, 1.0f); };
    for (uint32_t colour = 1; colour <= 600; ++colour)
        word(colour);
    render();
    ASSERT_EQ(mgr.atlases().size(), 2u);
    ASSERT_TRUE(mgr.atlases()[0]->wordsFull());

    ui.BeginFrame();
    word(1000);
    ASSERT_EQ(ui.commandCount(), 1u);
    ImageSect* second = ui.command(0).image;
    render();
    const auto& listed = mgr.atlases()[1]->words();
    ASSERT_NE(std::find(listed.begin(), listed.end(), second), listed.end());
    UITexture* secondPage = mgr.atlases()[1]->texture();

    // The tidy frame: the command still points at the second atlas's glyph,
    // and the atlas leaves the list but lives until the next frame starts.
    ui.BeginFrame();
    g_now += 30000;
    word(1000);
    EXPECT_EQ(ui.command(0).image, second);
    ui.RedrawNext(); // it shows what is shown: drawn only when asked to
    const auto calls = render();
    EXPECT_EQ(drawsOnly(calls), (std::vector<std::string>{"RenderData 0 1"}));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetTexture " + RecRenderer::name(secondPage)), calls.end());
    EXPECT_EQ(mgr.atlases().size(), 1u);
    EXPECT_EQ(mgr.retired().size(), 1u);
    EXPECT_EQ(mgr.current(), mgr.atlases()[0]);

    // Next frame: the atlas is gone and the glyph is made again in the first.
    ui.BeginFrame();
    EXPECT_TRUE(mgr.retired().empty());
    word(1000);
    ASSERT_EQ(ui.commandCount(), 1u);
    const auto again = render();
    const auto& first = mgr.atlases()[0]->words();
    EXPECT_NE(std::find(first.begin(), first.end(), ui.command(0).image), first.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "SetTexture t1"), again.end());
}

// A binding replaced (a new runtime start makes the device again): the old
// renderer's textures go, and the next frame makes them through the new one
// with every atlas copied whole, though nothing new was placed since.
TEST_F(UIRender, AfterTheRendererIsReplacedTheAtlasesAndOwnTexturesAreMadeAgainThroughTheNewOne)
{
    warmUp();
    image(image64, 3);
    render();
    ASSERT_EQ(renderer.live.size(), 2u); // the pool's page and the image's own texture
    UniteImage2d* atlas = mgr.current();
    ASSERT_NE(atlas, nullptr);
    const int used = atlas->usedHeight();
    ASSERT_GT(used, 0);

    ui.ForgetTextures();
    EXPECT_TRUE(renderer.live.empty());
    EXPECT_TRUE(ui.pool().empty());
    EXPECT_EQ(atlas->texture(), nullptr);
    EXPECT_EQ(UIRenderMgr::boundTexture(), nullptr);

    RecRenderer fresh;
    fresh.base = &ui.quads();
    ui.BeginFrame();
    glyph();
    DrawCommand own = base(1);
    own.imageId = image64;
    ui.AddImage(own, 3, &fresh);
    testing::internal::CaptureStdout();
    ui.OnRender(&counters, &fresh, 0);
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> made = fresh.only({"Create"});
    EXPECT_EQ(made, (std::vector<std::string>{"Create 64 32", "Create 2048 2048"}));
    ASSERT_EQ(ui.pool().size(), 1u);
    auto* page = dynamic_cast<RecTexture*>(ui.pool()[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(atlas->texture(), page);
    EXPECT_EQ(fresh.only({"Lock t2"}),
              (std::vector<std::string>{"Lock t2 0 0 2048 " + std::to_string(used)}));
    bool same = true;
    for (int row = 0; row < used && same; ++row)
        same = std::memcmp(page->bytes.data() + size_t(row) * size_t(page->pitchBytes),
                           atlas->GetPixels() + size_t(row) * 2048, 2048 * 4) == 0;
    EXPECT_TRUE(same) << "the new page does not hold the atlas's pixels";
    EXPECT_EQ(fresh.log.back(), "Present");
    ui.ForgetTextures(); // the fixture's renderer outlives fresh's textures otherwise
}

// An idle page costs no drawing: a frame that shows what the window shows is
// neither drawn nor presented, and any change to what is shown draws again.
TEST_F(UIRender, AFrameThatShowsWhatIsShownAlreadyIsNeitherDrawnNorPresented)
{
    RecTexture self(&renderer, 90, 1, 1, 0);
    warmUp();
    const auto frame = [&](const std::function<void()>& queue)
    {
        ui.BeginFrame();
        queue();
        return render();
    };
    const auto page = [&]
    {
        glyph();
        fill();
    };
    EXPECT_FALSE(frame(page).empty());
    const uint64_t presented = ui.presentedFrames();
    EXPECT_TRUE(frame(page).empty());
    EXPECT_TRUE(frame(page).empty());
    EXPECT_EQ(ui.presentedFrames(), presented);
    EXPECT_EQ(ui.unchangedFrames(), 2u);

    struct Case
    {
        const char* what;
        std::function<void()> queue;
    };
    const Case changes[] = {
        {"a glyph moved",
         [&]
         {
             glyph("A\0\0", "", base(2, 11));
             fill();
         }},
        {"another glyph",
         [&]
         {
             glyph("C\0\0");
             fill();
         }},
        {"a fill in another colour",
         [&]
         {
             glyph();
             fill(0x302010);
         }},
        {"one draw fewer", [&] { glyph(); }},
        {"another shader",
         [&]
         {
             glyph("A\0\0", "Gray.fx");
             fill();
         }},
    };
    for (const Case& c : changes)
    {
        SCOPED_TRACE(c.what);
        frame(page); // back to the page
        const uint64_t before = ui.presentedFrames();
        const auto calls = frame(c.queue);
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Present"), calls.end());
        EXPECT_EQ(ui.presentedFrames(), before + 1);
        EXPECT_TRUE(frame(c.queue).empty()) << "unchanged after the change";
    }

    // Asked to, or with something that paints itself, it draws every time.
    frame(page);
    ui.RedrawNext();
    EXPECT_FALSE(frame(page).empty());
    EXPECT_TRUE(frame(page).empty());
    const auto painting = [&]
    {
        page();
        object(&self);
    };
    EXPECT_FALSE(frame(painting).empty());
    EXPECT_FALSE(frame(painting).empty());

    // A glyph uploaded to the atlas changes the texture the page draws from.
    frame(page);
    EXPECT_TRUE(frame(page).empty());
    ui.BeginFrame();
    page();
    glyph("Z\0\0", "", base(2, 300, 300));
    EXPECT_FALSE(render().empty());
    EXPECT_FALSE(frame(page).empty());
}

TEST_F(UIRender, ImagesThatCannotLoadOrGetATextureQueueNothing)
{
    image(12345);
    renderer.failCreate = true;
    image(big);
    EXPECT_EQ(ui.commandCount(), 0u);
    renderer.failCreate = false;
    image(big);
    ASSERT_EQ(ui.commandCount(), 1u);
    EXPECT_EQ(ui.command(0).kind, 3);
}

// One frame on the built-in driver over the recording null device.
TEST(UIRenderBuiltIn, AFrameDrawsOneBatchOnTheNullDevice)
{
    D3D9NullReset();
    D3D9SetBackend(D3D9_BACKEND_NULL);
    const HWND window = reinterpret_cast<HWND>(uintptr_t(0x5157));
    auto oldQuery = platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(window, 800, 600));
    UIRenderMgr::ResetBound();
    {
        UIR_Device device;
        ASSERT_TRUE(device.Init(0, true));
        ASSERT_TRUE(device.CreateDevice(window));
        UIR_UIRenderor renderer;
        renderer.SetDevice(&device);
        ImageFiles files;
        const int id = files.image(32, 32);
        TextureMgr mgr{&files.table, fakeClock};
        {
            UIRenderMgr ui{&mgr};
            DrawCommand c;
            c.kind = 1;
            c.imageId = id;
            c.clipRight = c.clipBottom = 800;
            ui.AddImage(c, 0, &renderer);
            c.kind = 4;
            c.colour = 0xFF0000;
            c.srcWidth = c.srcHeight = 8;
            ui.AddFill(c);
            D3D9NullClearLog(device.GetDevice());
            testing::internal::CaptureStdout();
            ui.OnRender(nullptr, &renderer, 0);
            testing::internal::GetCapturedStdout();
            int draws = 0, presents = 0;
            UINT primitives = 0;
            for (const D3D9NullCall& call : *D3D9NullLog(device.GetDevice()))
            {
                if (call.kind == D3D9_CALL_DRAW_UP)
                {
                    ++draws;
                    primitives = call.primitiveCount;
                }
                presents += call.kind == D3D9_CALL_PRESENT;
            }
            EXPECT_EQ(draws, 1);
            EXPECT_EQ(primitives, 4u);
            EXPECT_EQ(presents, 1);
            EXPECT_EQ(ui.pool().size(), 1u);
        }
        UIRenderMgr::ResetBound();
        device.Shutdown();
    }
    platform_d3d9::SetWindowQuery(oldQuery);
    D3D9NullReset();
}
} // namespace
