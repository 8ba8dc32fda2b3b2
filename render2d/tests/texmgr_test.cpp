// The texture manager: where images and glyphs go, the glyph index, the
// tidy and the atlas roll-over, uploads into the texture pool.
#include <gtest/gtest.h>

#include <algorithm>

#include "TextureMgr.h"
#include "UIRenderMgr2d.h"
#include "texmgr_fixtures.h"

using namespace texmgrtest;

namespace
{
class TexMgr : public testing::Test
{
protected:
    TexMgr() { g_now = 1000; }
    int count(const std::string& prefix) const { return int(renderer.only({prefix.c_str()}).size()); }
    // One frame's steps as the render manager runs them.
    UniteImage2d* frame()
    {
        mgr.Tidy();
        mgr.SubmitImg();
        return mgr.UploadChanged(&renderer, pool);
    }

    RecRenderer renderer;
    ImageFiles files;
    TextureMgr mgr{&files.table, fakeClock};
    std::vector<UITexture*> pool; // the renderer destroys what it made
};

TEST_F(TexMgr, SizeAndModeDecideBetweenAtlasAndStandalone)
{
    mgr.CreateUniteImg();
    const int fits = files.image(600, 400), tall = files.image(600, 401), wide = files.image(2048, 10);
    ImageSect* a = mgr.PushFile(fits, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->queued, 1);
    EXPECT_EQ(mgr.index().images.count(fits), 1u);
    EXPECT_EQ(mgr.atlases()[0]->images().back(), a);
    EXPECT_EQ(mgr.PushFile(fits, 0), a);

    for (int id : {tall, wide})
    {
        ImageSect* s = mgr.PushFile(id, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->queued, 0);
        EXPECT_EQ(mgr.standalone().at(id), s);
        EXPECT_STREQ(s->name, files.names.names[id].c_str());
        EXPECT_EQ(mgr.index().images.count(id), 0u);
    }
    EXPECT_EQ(mgr.atlases()[0]->images().size(), 1u);
    EXPECT_EQ(mgr.PushFile(999, 0), nullptr); // no such file: nothing kept
    EXPECT_EQ(mgr.standalone().count(999), 0u);

    // Through the render manager the standalone ones draw from a texture of
    // their own, made and filled once, with the trace naming them.
    UIRenderMgr ui(&mgr);
    DrawCommand c;
    c.kind = 1;
    for (int id : {tall, wide, fits})
    {
        c.imageId = id;
        testing::internal::CaptureStdout();
        ui.AddImage(c, 0, &renderer);
        const std::string out = testing::internal::GetCapturedStdout();
        const DrawCommand& q = ui.command(ui.commandCount() - 1);
        if (id == fits)
        {
            EXPECT_EQ(q.kind, 1);
            EXPECT_EQ(q.texture, nullptr);
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(q.kind, 3);
        ASSERT_NE(q.texture, nullptr);
        EXPECT_EQ(q.texture, q.image->ownTexture);
        EXPECT_EQ(q.srcWidth, q.image->width);
        char want[400];
        std::snprintf(want, sizeof want, "无法缓存的图片:%s w=%d h=%d\r\n", files.names.names[id].c_str(),
                      q.image->width, q.image->height);
        EXPECT_EQ(out, want);
        auto* t = static_cast<RecTexture*>(q.texture);
        EXPECT_EQ(t->width, q.image->width);
        EXPECT_EQ(t->backup, q.image->pixels);
        EXPECT_EQ(std::memcmp(t->bytes.data(), q.image->pixels, size_t(t->width) * 4), 0);
    }
    const int made = count("Create");
    c.imageId = wide;
    ui.AddImage(c, 0, &renderer);
    EXPECT_EQ(count("Create"), made); // the own texture is made once
}

TEST_F(TexMgr, ModeThreeCopiesAnAtlasImageOnceAndTheCopySharesItsPixels)
{
    mgr.CreateUniteImg();
    const int id = files.image(64, 32);
    ImageSect* placed = mgr.PushFile(id, 0);
    ASSERT_NE(placed, nullptr);
    const int refs = placed->references;
    ImageSect* copy = mgr.PushFile(id, 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, placed);
    EXPECT_EQ(copy->pixels, placed->pixels);
    EXPECT_EQ(copy->cellX, 0);
    EXPECT_EQ(copy->cellY, 0);
    EXPECT_EQ(copy->width, 64);
    EXPECT_STREQ(copy->name, files.names.names[id].c_str());
    EXPECT_EQ(placed->references, refs + 1); // the copy keeps its source alive
    EXPECT_EQ(mgr.PushFile(id, 3), copy);
    EXPECT_EQ(mgr.PushFile(id, 0), placed);
    // The manager goes before the table (fixture order): the copy and the
    // table each drop their reference, the pixels are freed once (ASan).
}

TEST_F(TexMgr, GlyphMapsAnswerByFontIndexAndCompareTheWholeGlyph)
{
    mgr.CreateUniteImg();
    const LOGFONTA font = mono();
    auto push = [&](int index, const char* ch, uint32_t colour) {
        return mgr.PushWord(index, TextureMgr::GlyphKey(ch, colour, index), &font, ch, -1, colour, 1.0f);
    };
    ImageSect* a3 = push(3, "A\0\0", 0xFFFFFF);
    ImageSect* a300 = push(300, "A\0\0", 0xFFFFFF);
    ASSERT_NE(a3, nullptr);
    ASSERT_NE(a300, nullptr);
    EXPECT_NE(a3, a300); // another font index is another glyph
    EXPECT_EQ(push(3, "A\0\0", 0xFFFFFF), a3);
    EXPECT_EQ(push(300, "A\0\0", 0xFFFFFF), a300);
    ASSERT_NE(mgr.index().glyphs(300, false), nullptr);
    EXPECT_EQ(mgr.index().glyphs(300, false)->size(), 1u);
    EXPECT_EQ(mgr.index().glyphs(3, false)->size(), 1u);
    EXPECT_EQ(mgr.index().glyphs(7, false), nullptr);
    EXPECT_EQ(push(-1, "A\0\0", 0xFFFFFF), nullptr);

    // The placement key mixes character and colour: these two share it.
    ASSERT_EQ(TextureMgr::GlyphKey("A\0\0", 0xFFFFFF, 0), TextureMgr::GlyphKey("B\0\0", 0xFFFFFE, 0));
    ImageSect* A = push(0, "A\0\0", 0xFFFFFF);
    ImageSect* B = push(0, "B\0\0", 0xFFFFFE);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_NE(A, B);
    EXPECT_EQ(push(0, "A\0\0", 0xFFFFFF), A);
    EXPECT_EQ(push(0, "B\0\0", 0xFFFFFE), B);
    // ... and so can another font description under the same index.
    const LOGFONTA big = mono(24);
    ImageSect* A24 = mgr.PushWord(0, TextureMgr::GlyphKey("A\0\0", 0xFFFFFF, 0), &big, "A\0\0", -1, 0xFFFFFF, 1.0f);
    ASSERT_NE(A24, nullptr);
    EXPECT_NE(A24, A);
    EXPECT_GT(A24->height, A->height);
}

TEST_F(TexMgr, KeyIsThePlacementKeyOfTheRenderer)
{
    // High word of P = (index x 65536 + colour) x 2^24, low word (c + colour) | low word of P.
    const uint64_t p = (uint64_t(5) * 65536 + 0x123456) * 16777216;
    const uint32_t c = 'x' | 'y' << 8;
    const uint64_t want = (p & 0xFFFFFFFF00000000ull) | (uint32_t(c + 0x123456u) | uint32_t(p));
    EXPECT_EQ(uint64_t(TextureMgr::GlyphKey("xy\0", 0x123456, 5)), want);
}

TEST_F(TexMgr, UploadCopiesTheUsedRowsAtTheLockedPitchAndRetriesAFailedLock)
{
    renderer.pad = 64;
    mgr.CreateUniteImg();
    const int id = files.image(40, 20);
    ASSERT_NE(mgr.PushFile(id, 0), nullptr);

    testing::internal::CaptureStdout();
    frame();
    std::string out = testing::internal::GetCapturedStdout();
    UniteImage2d* atlas = mgr.atlases()[0];
    const int used = atlas->usedHeight();
    ASSERT_GT(used, 0);
    EXPECT_EQ(out, "chgtxt " + std::to_string(used) + "\r\n");
    ASSERT_EQ(pool.size(), 1u);
    auto* t = static_cast<RecTexture*>(pool[0]);
    EXPECT_EQ(atlas->texture(), t);
    EXPECT_EQ(t->backup, atlas->GetPixels());
    EXPECT_EQ(renderer.only({"Create", "SetBackup", "Restore", "Lock", "Unlock"}),
              (std::vector<std::string>{"Create 2048 2048", "SetBackup t1", "Restore t1",
                                        "Lock t1 0 0 2048 " + std::to_string(used), "Unlock t1"}));
    for (int row = 0; row < used; ++row)
        ASSERT_EQ(std::memcmp(&t->bytes[size_t(row) * size_t(t->pitchBytes)], atlas->GetPixels() + size_t(row) * 2048,
                              2048 * 4),
                  0)
            << row;
    // The row padding and the rows below the used height are not touched.
    EXPECT_EQ(t->bytes[2048 * 4], 0xAB);
    EXPECT_EQ(t->bytes[size_t(used) * size_t(t->pitchBytes)], 0xAB);
    EXPECT_FALSE(atlas->changed());

    // Unchanged: no copy.
    renderer.log.clear();
    frame();
    EXPECT_EQ(count("Lock"), 0);

    // A failed lock leaves the page changed; the next frame copies it.
    ASSERT_NE(mgr.PushFile(files.image(16, 300), 0), nullptr);
    t->failLocks = 1;
    renderer.log.clear();
    testing::internal::CaptureStdout();
    frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count("Lock"), 1);
    EXPECT_EQ(count("Unlock"), 0);
    EXPECT_TRUE(atlas->changed());
    testing::internal::CaptureStdout();
    frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count("Lock"), 2);
    EXPECT_EQ(count("Unlock"), 1);
    EXPECT_EQ(count("Create"), 0); // the atlas keeps its texture
    EXPECT_FALSE(atlas->changed());
    EXPECT_GE(atlas->usedHeight(), 300);
}

TEST_F(TexMgr, ATextureThatCannotBeMadeLeavesThePageForTheNextFrame)
{
    mgr.CreateUniteImg();
    renderer.failCreate = true;
    testing::internal::CaptureStdout();
    frame();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(pool.empty());
    EXPECT_TRUE(mgr.atlases()[0]->changed());
    renderer.failCreate = false;
    testing::internal::CaptureStdout();
    frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_FALSE(mgr.atlases()[0]->changed());
}

// 500 x 500 images take 32 x 32 cells: sixteen fill a page.
class Rollover : public TexMgr
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 40; ++i)
            big.push_back(files.image(500, 500));
    }
    // Queues the images of a frame and runs it; stdout is swallowed.
    UniteImage2d* frameOf(const std::vector<int>& ids)
    {
        for (int id : ids)
            EXPECT_NE(mgr.PushFile(id, 0), nullptr);
        testing::internal::CaptureStdout();
        UniteImage2d* current = frame();
        testing::internal::GetCapturedStdout();
        return current;
    }
    // Every listed image of every atlas lies in its page.
    void expectPlaced()
    {
        for (UniteImage2d* atlas : mgr.atlases())
            for (ImageSect* s : atlas->images())
            {
                EXPECT_LE(s->cellX + s->width, 2048);
                EXPECT_LE(s->cellY + s->height, atlas->usedHeight());
                EXPECT_EQ(atlas->GetPixels()[size_t(s->cellY) * 2048 + size_t(s->cellX)], s->pixels[0]);
            }
    }
    std::vector<int> big;
};

TEST_F(Rollover, TidyEmptiesThreeAtlasesAndTheListShrinksOneAtlasPerFrame)
{
    mgr.CreateUniteImg();
    UniteImage2d* last = frameOf(std::vector<int>(big.begin(), big.begin() + 33));
    ASSERT_EQ(mgr.atlases().size(), 3u);
    EXPECT_EQ(last, mgr.atlases()[2]);
    size_t listed = 0;
    for (UniteImage2d* atlas : mgr.atlases())
        listed += atlas->images().size();
    EXPECT_EQ(listed, 33u + 1u); // and the fill cell
    expectPlaced();
    EXPECT_EQ(pool.size(), 3u);

    // Under 30 seconds nothing is cleared.
    g_now += 29999;
    frameOf({});
    EXPECT_EQ(mgr.index().images.size(), 33u);
    EXPECT_EQ(mgr.atlases().size(), 3u);

    // The tidy empties every atlas and the index; the first atlas is full in
    // neither part, so the last atlas leaves the list, kept until the next
    // frame starts, and the current atlas is a listed one.
    g_now += 1;
    UniteImage2d* third = mgr.atlases()[2];
    UniteImage2d* current = frameOf({});
    EXPECT_TRUE(mgr.index().images.empty());
    for (UniteImage2d* atlas : mgr.atlases())
        EXPECT_TRUE(atlas->images().empty());
    ASSERT_EQ(mgr.atlases().size(), 2u);
    ASSERT_EQ(mgr.retired().size(), 1u);
    EXPECT_EQ(mgr.retired()[0], third);
    EXPECT_EQ(current, mgr.atlases().back());
    mgr.ReleaseRetired();
    EXPECT_TRUE(mgr.retired().empty());

    // Everything goes to the first atlas again; the second leaves.
    current = frameOf({big[0], big[1], big[2]});
    ASSERT_EQ(mgr.atlases().size(), 1u);
    EXPECT_EQ(current, mgr.atlases()[0]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mgr.index().images.at(big[i])->atlasTexture, pool[0]);
    expectPlaced();
    mgr.ReleaseRetired();

    // Rolling over again reuses the pool's textures by position.
    const int made = count("Create");
    frameOf(std::vector<int>(big.begin() + 3, big.begin() + 20));
    EXPECT_EQ(mgr.atlases().size(), 2u);
    EXPECT_EQ(count("Create"), made);
    EXPECT_EQ(mgr.atlases()[1]->texture(), pool[1]);
    expectPlaced();
}

TEST_F(Rollover, WithOneAtlasTheTidyOnlyRecordsTheTime)
{
    mgr.CreateUniteImg();
    frameOf({big[0], big[1]});
    g_now += 30000;
    frameOf({});
    EXPECT_EQ(mgr.index().images.size(), 2u);
    EXPECT_EQ(mgr.atlases()[0]->images().size(), 3u);
    // The clock started over at the tidy: 29 999 ms later still nothing.
    g_now += 29999;
    frameOf({});
    EXPECT_EQ(mgr.index().images.size(), 2u);
}

TEST_F(Rollover, APageFullInBothPartsIsCopiedOnceAndNeverAgain)
{
    mgr.CreateUniteImg();
    frameOf(std::vector<int>(big.begin(), big.begin() + 15));
    // Glyphs in many colours until the first page has no room for them.
    const LOGFONTA font = mono(28);
    for (uint32_t colour = 1; colour <= 600; ++colour)
        ASSERT_NE(mgr.PushWord(0, TextureMgr::GlyphKey("W\0\0", colour, 0), &font, "W\0\0", -1, colour, 1.0f),
                  nullptr);
    testing::internal::CaptureStdout();
    frame();
    testing::internal::GetCapturedStdout();
    UniteImage2d* first = mgr.atlases()[0];
    ASSERT_TRUE(first->imagesFull());
    ASSERT_TRUE(first->wordsFull());
    EXPECT_EQ(first->m_imagesUploaded, 1);
    EXPECT_EQ(first->m_wordsUploaded, 1);
    ASSERT_EQ(mgr.atlases().size(), 2u);
    EXPECT_EQ(first->words().size() + mgr.atlases()[1]->words().size(), 600u);
    for (ImageSect* w : mgr.atlases()[1]->words())
        EXPECT_EQ(w->atlasTexture, pool[1]);

    // Changed again, the finished page is still not copied.
    ASSERT_NE(first->AddImage(big[20]), nullptr);
    ASSERT_TRUE(first->changed());
    renderer.log.clear();
    frame();
    EXPECT_EQ(count("Lock t1"), 0);
}
} // namespace
