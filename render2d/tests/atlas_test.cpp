// The atlas page: cells for images and glyphs, layouts and overflow, moving
// list tails between pages, pixel copies and the fill cell.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "image2d.h"
#include "image_files.h"
#include "ixprobe.h"
#include "uniteimage2d.h"
#include "xleaf_test_util.h"

namespace
{
using imagetest::Names;

// Image files made here: uncompressed 32-bit top-down TGA whose pixels tell
// their image and place apart.
class Images : public testing::Test
{
protected:
    // The table asks names for an image's file by id, so image() has to enter a path there before
    // an atlas is asked to add that id.
    Images() { table.setNameSource(&names); }
    ~Images() override
    {
        // Runs after the test body, whose local atlases are gone by then, so nothing in them can
        // still use the entries released here. Slots may be null.
        for (ImageSect* s : table.slots())
            if (s)
                s->Release();
    }
    // Packs alpha FF, then id, y and x in one byte each: id 2 at x 3, y 1 gives 0xFF020103. Pixels
    // stay distinct only while id, x and y are below 256.
    static uint32_t pixelOf(int id, int x, int y) { return 0xFF000000u | uint32_t(id) << 16 | uint32_t(y) << 8 | uint32_t(x); }
    int image(int w, int h)
    {
        const int id = next++;
        const std::string path = dir / ("i" + std::to_string(id) + ".tga");
        xleaftest::writeFile(path, imagetest::tgaBytes(w, h, [id](int x, int y) { return pixelOf(id, x, y); }));
        names.names[id] = path;
        return id;
    }
    // Every listed image: cell positions on the grid, inside the page, no
    // two overlapping, pixels copied, used height covering all.
    void expectLaidOut(UniteImage2d& atlas, size_t count)
    {
        // The pixel check below steps 2048 pixels per row, so this helper suits only atlases of
        // that width. Call it after a layout has succeeded, as it reads the cell positions.
        const auto& list = atlas.images();
        for (size_t i = 0; i < count; ++i)
        {
            const ImageSect* a = list[i];
            EXPECT_EQ(a->cellX % 16, 0);
            EXPECT_EQ(a->cellY % 16, 0);
            EXPECT_LE(a->cellY + a->height, atlas.usedHeight());
            for (size_t j = i + 1; j < count; ++j)
            {
                const ImageSect* b = list[j];
                // Two rectangles are apart when one ends at or before the other's start on either
                // axis; touching edges are allowed. The real sizes are compared, not the sizes
                // rounded up to cells.
                const bool apart = a->cellX + a->width <= b->cellX || b->cellX + b->width <= a->cellX ||
                                   a->cellY + a->height <= b->cellY || b->cellY + b->height <= a->cellY;
                EXPECT_TRUE(apart) << i << " and " << j;
            }
            const uint32_t* page = atlas.GetPixels();
            // Every fifth row and third column is sampled to keep large lists quick. ASSERT_EQ
            // leaves the helper at the first wrong pixel instead of reporting thousands.
            for (int y = 0; y < a->height; y += 5)
                for (int x = 0; x < a->width; x += 3)
                    ASSERT_EQ(page[size_t(a->cellY + y) * 2048 + size_t(a->cellX + x)], a->pixels[y * a->width + x]);
        }
    }
    xleaftest::TempDir dir;
    Names names;
    Image2d table;
    int next = 1;
};

LOGFONTA mono()
{
    LOGFONTA lf{};
    lf.lfHeight = 16;
    lf.lfWeight = 400;
    std::strcpy(lf.lfFaceName, "DejaVu Sans Mono");
    return lf;
}
} // namespace

TEST_F(Images, CellsAreSixteenPixelsAndLayoutsPlaceEverything)
{
    UniteImage2d atlas(2048, 2048, &table);
    EXPECT_TRUE(atlas.changed()); // a new atlas is changed
    const int one = image(16, 16), two = image(17, 16), three = image(16, 16);
    ASSERT_NE(atlas.AddImage(one), nullptr);
    ImageSect* wide = atlas.AddImage(two);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->queued, 1);
    EXPECT_STREQ(wide->name, names.names[two].c_str());
    ASSERT_NE(atlas.AddImage(three), nullptr);
    EXPECT_EQ(atlas.AddImage(999), nullptr); // no such file: nothing changes
    EXPECT_EQ(atlas.images().size(), 3u);
    atlas.SortImages(false);
    int pos = -1;
    EXPECT_EQ(atlas.LayoutImages(&pos), UniteImage2d::kPlaced);
    EXPECT_EQ(atlas.images()[0]->cellX, 0);
    EXPECT_EQ(atlas.images()[1]->cellX, 16); // 17 x 16: two cells
    // The 17-pixel image starts at 16 and takes two cells, 32 pixels, so the next one starts at 16
    // + 32 = 48.
    EXPECT_EQ(atlas.images()[2]->cellX, 48);
    EXPECT_EQ(atlas.cells().placedBlocks(), 3u);
    EXPECT_EQ(atlas.usedHeight(), 16);
    expectLaidOut(atlas, 3);
    // the page around the entries is 0
    EXPECT_EQ(atlas.GetPixels()[33], 0u);
    // Index 2048 * 16 is column 0 of row 16, the first row below the images. Column 33, checked
    // above, is the first past the image that covers 16 to 32.
    EXPECT_EQ(atlas.GetPixels()[2048 * 16], 0u);

    // unchanged: nothing to do, nothing moves
    atlas.ClearChanged();
    // 777 is off the 16-pixel grid, so any layout that placed this entry again would overwrite it
    // and show up below.
    wide->cellX = 777;
    EXPECT_EQ(atlas.LayoutImages(&pos), UniteImage2d::kUnchanged);
    EXPECT_EQ(atlas.LayoutWords(&pos), UniteImage2d::kUnchanged);
    EXPECT_EQ(wide->cellX, 777);
}

TEST_F(Images, AMixedLayoutKeepsEntriesApart)
{
    UniteImage2d atlas(2048, 2048, &table);
    // The fixed seed repeats the same sequence on each run. Even 60 images of 90 x 90, rounded up
    // to 96 x 96, cover only about an eighth of the page.
    std::mt19937 rng(35);
    std::uniform_int_distribution<int> size(1, 90);
    for (int i = 0; i < 60; ++i)
        ASSERT_NE(atlas.AddImage(image(size(rng), size(rng))), nullptr);
    atlas.SortImages(true);
    // SortImages(true) lists the fill cell as well: 60 images and 1 fill cell.
    ASSERT_EQ(atlas.images().size(), 61u);
    int pos = -1;
    ASSERT_EQ(atlas.LayoutImages(&pos), UniteImage2d::kPlaced);
    expectLaidOut(atlas, atlas.images().size());
    // Starts at 2 because entry 0 is the fill cell, which is 16 high and may be lower than the
    // image after it.
    for (size_t i = 2; i < atlas.images().size(); ++i)
        EXPECT_GE(atlas.images()[i - 1]->height, atlas.images()[i]->height);
}

TEST_F(Images, AnImageThatDoesNotFitEndsTheLayout)
{
    // The page is 4 x 4 cells and a 32 x 20 image takes 2 x 2, as height 20 rounds up to 32. Four
    // images fill it and the fifth, index 4, fails.
    UniteImage2d atlas(64, 64, &table);
    for (int i = 0; i < 6; ++i)
        atlas.AddImage(image(32, 20));
    int pos = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(atlas.LayoutImages(&pos), UniteImage2d::kImageFull);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("add err tex w=2 h=2\r\n"), std::string::npos);
    EXPECT_EQ(pos, 4);
    EXPECT_TRUE(atlas.imagesFull());
    EXPECT_FALSE(atlas.wordsFull());
    const int want[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(atlas.images()[size_t(i)]->cellX, want[i][0]) << i;
        EXPECT_EQ(atlas.images()[size_t(i)]->cellY, want[i][1]) << i;
    }
    // The lower row starts at 32 and its images are 20 high: 32 + 20 = 52, not rounded up to the
    // cell edge at 64.
    EXPECT_EQ(atlas.usedHeight(), 52);

    // the tail goes to the next page, which had been uploaded
    UniteImage2d next(64, 64, &table);
    next.ClearChanged();
    // Move before erasing, with the same pos: erasing first would drop the tail that is to be
    // handed over.
    atlas.MoveImagesTo(pos, &next);
    atlas.EraseImagesFrom(pos);
    EXPECT_TRUE(next.changed());
    EXPECT_EQ(atlas.images().size(), 4u);
    ASSERT_EQ(next.images().size(), 2u);
    next.SortImages(false);
    EXPECT_EQ(next.LayoutImages(&pos), UniteImage2d::kPlaced);
    EXPECT_EQ(next.images()[1]->cellX, 32);

    // Clear lifts the flags and empties the lists, and only that
    const int used = atlas.usedHeight();
    atlas.Clear();
    EXPECT_FALSE(atlas.imagesFull());
    EXPECT_TRUE(atlas.images().empty());
    EXPECT_EQ(table.slots()[1]->queued, 0);
    EXPECT_EQ(atlas.usedHeight(), used);
    EXPECT_TRUE(atlas.changed());
    atlas.ClearChanged();
    // Clearing an atlas that is already empty must not mark it changed again.
    atlas.Clear();
    EXPECT_FALSE(atlas.changed());
}

TEST_F(Images, TheFillCellIsListedOnceAndWhite)
{
    UniteImage2d atlas(2048, 2048, &table);
    ImageSect* fill = atlas.GetFillSect();
    EXPECT_EQ(fill->width, 16);
    EXPECT_EQ(fill->pixels[255], 0xFFFFFFFFu);
    atlas.AddImage(image(20, 40));
    int pos;
    for (int round = 0; round < 3; ++round)
    {
        atlas.SortImages(true);
        ASSERT_EQ(atlas.LayoutImages(&pos), UniteImage2d::kPlaced);
        // Without this the next round's layout would answer kUnchanged instead of kPlaced. The
        // repeated sorts also show that the fill cell is not listed again.
        atlas.AddImage(image(8, 8)); // changed again
    }
    atlas.SortImages(true);
    EXPECT_EQ(std::count(atlas.images().begin(), atlas.images().end(), fill), 1);
    EXPECT_EQ(atlas.images()[0], fill);
    ASSERT_EQ(atlas.LayoutImages(&pos), UniteImage2d::kPlaced);
    EXPECT_EQ(fill->cellX, 0);
    EXPECT_EQ(fill->cellY, 0);
    EXPECT_EQ(atlas.GetPixels()[15 * 2048 + 15], 0xFFFFFFFFu);

    // the texture reaches the fill cell and every entry
    auto* texture = reinterpret_cast<UITexture*>(&pos);
    // The pointer is merely the address of pos, a distinct value for the comparisons below; the
    // test never reads through it.
    atlas.SetTexture(texture);
    EXPECT_EQ(fill->atlasTexture, texture);
    for (ImageSect* s : atlas.images())
        EXPECT_EQ(s->atlasTexture, texture);
}

TEST(UniteImage2d, PushWordOnAGlyphsFullAtlas)
{
    UniteImage2d atlas(32, 48);
    const LOGFONTA lf = mono();
    char a[4] = {'a'}, b[4] = {'b'}, c[4] = {'c'};
    testing::internal::CaptureStdout();
    ImageSect* ga = atlas.PushWord(a, &lf, -1, 0xFFFFFF, 1.0f, 0);
    ImageSect* gb = atlas.PushWord(b, &lf, -1, 0xFFFFFF, 1.0f, 0);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(ga, nullptr);
    ASSERT_NE(gb, nullptr);
    EXPECT_EQ(out, "PushWord m_mapFontSect sz=1 [a]\r\nPushWord m_mapFontSect sz=2 [b]\r\n");
    ASSERT_GT(ga->width, 16); // a glyph cell spans 2 x 2 cells of this 2 x 3 page
    int pos = -1;
    EXPECT_EQ(atlas.LayoutImages(&pos), UniteImage2d::kPlaced);
    testing::internal::CaptureStdout();
    // The first glyph takes two of the page's three cell rows. The second needs two more and finds
    // one, so pos is 1.
    EXPECT_EQ(atlas.LayoutWords(&pos), UniteImage2d::kWordFull);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pos, 1);
    EXPECT_TRUE(atlas.wordsFull());
    // A full word layout raises both flags, whereas a full image layout leaves wordsFull false.
    EXPECT_TRUE(atlas.imagesFull());
    EXPECT_EQ(ga->cellX, 0);
    // the glyph's coverage arrived in the page
    bool ink = false;
    // The loops stop at 32 as well as at the glyph's size, so they stay inside the 32 x 48 page.
    // The top byte is the alpha.
    for (int y = 0; y < ga->height && y < 32; ++y)
        for (int x = 0; x < ga->width && x < 32; ++x)
            ink |= (atlas.GetPixels()[y * 32 + x] >> 24) != 0;
    EXPECT_TRUE(ink);

    // listed glyphs still come back; new ones are refused
    EXPECT_EQ(atlas.PushWord(b, &lf, -1, 0xFFFFFF, 1.0f, 0), gb);
    EXPECT_EQ(atlas.PushWord(c, &lf, -1, 0xFFFFFF, 1.0f, 0), nullptr);
    EXPECT_EQ(atlas.words().size(), 2u);

    // moving the words on: the page that takes them is changed
    UniteImage2d next(2048, 2048);
    next.ClearChanged();
    atlas.MoveWordsTo(pos, &next);
    atlas.EraseWordsFrom(pos);
    EXPECT_TRUE(next.changed());
    EXPECT_EQ(atlas.words().size(), 1u);
    ASSERT_EQ(next.words().size(), 1u);
    EXPECT_EQ(next.LayoutImages(&pos), UniteImage2d::kPlaced);
    EXPECT_EQ(next.LayoutWords(&pos), UniteImage2d::kPlaced);
    // The same entry object moved over, so gb now carries its position in the new page.
    EXPECT_EQ(gb->cellX, 0);
}

TEST(UniteImage2d, CopyBufferToImgStaysInsideAndWidensTwentyFourBits)
{
    uint32_t dest[4 * 3];
    // A known value in every pixel reveals any write outside the intended block.
    std::fill(dest, dest + 12, 0x11111111u);
    const uint32_t src32[2 * 2] = {1, 2, 3, 4};
    ixprobe* probe = ixprobe::getInstance();
    probe->clearPrintText();
    testing::internal::CaptureStderr();
    // Columns 3 + 2 = 5 exceed 4, then rows 2 + 2 = 4 exceed 3, then x is negative. Each copy is
    // refused whole, not clipped.
    EXPECT_EQ(UniteImage2d::CopyBufferToImg(3, 0, dest, 4, 3, 2, 2, 32, src32), 0);
    EXPECT_EQ(UniteImage2d::CopyBufferToImg(0, 2, dest, 4, 3, 2, 2, 32, src32), 0);
    EXPECT_EQ(UniteImage2d::CopyBufferToImg(-1, 0, dest, 4, 3, 2, 2, 32, src32), 0);
    testing::internal::GetCapturedStderr();
    const std::string traced = probe->getPrintText();
    EXPECT_NE(traced.find("CopyBufferToImg超出缓存区！w=5->4 h=2->3"), std::string::npos) << traced;
    EXPECT_NE(traced.find("CopyBufferToImg超出缓存区！w=2->4 h=4->3"), std::string::npos) << traced;
    for (uint32_t p : dest)
        EXPECT_EQ(p, 0x11111111u);

    // The block ends exactly at the right and bottom edges, 2 + 2 = 4 and 1 + 2 = 3, which is
    // still allowed.
    EXPECT_EQ(UniteImage2d::CopyBufferToImg(2, 1, dest, 4, 3, 2, 2, 32, src32), 1);
    EXPECT_EQ(dest[1 * 4 + 2], 1u);
    EXPECT_EQ(dest[2 * 4 + 3], 4u);
    EXPECT_EQ(dest[1 * 4 + 1], 0x11111111u);

    const uint8_t src24[2 * 3] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(UniteImage2d::CopyBufferToImg(0, 0, dest, 4, 3, 2, 1, 24, src24), 1);
    // The first source byte becomes the lowest byte and alpha is set to FF: 10 20 30 becomes
    // 0xFF302010.
    EXPECT_EQ(dest[0], 0xFF302010u);
    EXPECT_EQ(dest[1], 0xFF605040u);
    // other depths copy nothing and still answer 1
    EXPECT_EQ(UniteImage2d::CopyBufferToImg(0, 2, dest, 4, 3, 1, 1, 16, src24), 1);
    // Index 8 is column 0 of row 2, which no earlier copy touched, so it still holds the initial
    // value.
    EXPECT_EQ(dest[8], 0x11111111u);
}
