// The image-name registry, image information, images, caller image objects,
// tiles, lines and fills through the engine.
#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "imagenames.h"

using namespace enginetest;

namespace
{
// A texture without pixels that offers two flags and a fixed size of 64 x 48. The reference
// methods answer 1 and free nothing, so the tests can keep these objects on the stack.
class Object : public UITexture
{
public:
    Object(bool art, bool paintsSelf) : m_art(art), m_self(paintsSelf) {}
    int AddRef() override { return 1; }
    int GetRefCount() override { return 1; }
    int Release() override { return 1; }
    HRESULT Lock(const RECT*, void**, int*) override { return HRESULT(0x80004005); }
    HRESULT Unlock() override { return 0; }
    HRESULT Restore() override { return 0; }
    void SetBackup(const uint32_t*) override {}
    int GetWidth() override { return 64; }
    int GetHeight() override { return 48; }
    bool IsART() override { return m_art; }
    bool IsPaintSelf() override { return m_self; }
    void PaintSelf() override {}

private:
    bool m_art, m_self;
};
} // namespace

TEST(ImageNames, IdsAreDenseFromOneAndExactToTheByte)
{
    ImageNameRegistry r;
    // Null takes the reserved id 0 and is not stored, which is why the first real name still gets
    // 1.
    EXPECT_EQ(r.idOf(nullptr), 0);
    EXPECT_EQ(r.idOf("ui/a.tga"), 1);
    EXPECT_EQ(r.idOf("ui/b.tga"), 2);
    EXPECT_EQ(r.idOf("ui/c.tga"), 3);
    EXPECT_EQ(r.idOf("ui/b.tga"), 2);
    EXPECT_EQ(r.size(), 3u);
    // Neither case nor slash direction is folded: both spellings of b.tga are new names and take
    // the next ids, 4 and 5.
    EXPECT_EQ(r.idOf("UI/B.tga"), 4);
    EXPECT_EQ(r.idOf("ui\\b.tga"), 5);
    EXPECT_EQ(r.nameOf(0), nullptr);
    EXPECT_EQ(r.nameOf(6), nullptr);
    EXPECT_EQ(r.nameOf(-1), nullptr);
    EXPECT_STREQ(r.nameOf(2), "ui/b.tga");
    EXPECT_STREQ(r.nameOf(4), "UI/B.tga");
}

TEST(ImageNames, ANameStaysValidWhileMoreAreRegisteredFromAnotherThread)
{
    ImageNameRegistry r;
    // Ids follow the order of registration, so registering name(i) as the i-th gives it id i. The
    // reader can then work out the expected text from an id alone, without sharing a table with
    // the writer.
    auto name = [](int i) { return "images/pic" + std::to_string(i) + ".tga"; };
    const char* first = nullptr;
    ASSERT_EQ(r.idOf(name(1).c_str()), 1);
    first = r.nameOf(1);
    const int total = 3000;
    std::atomic<bool> done{false}, started{false};
    std::atomic<int> wrong{0}, seen{0};
    std::thread reader(
        [&]
        {
            // Reads whatever is registered, until the writer is done; at
            // least once however late this thread is scheduled.
            do
            {
                // The size is taken first and only ids up to it are read. The registry must
                // therefore make a name readable before its size counts it; otherwise nameOf could
                // return null here and raise wrong.
                const int n = int(r.size());
                for (int id = 1; id <= n; id += 7)
                {
                    const char* text = r.nameOf(id);
                    if (!text || name(id) != text)
                        ++wrong;
                    ++seen;
                }
                // Set after a full pass, so the writer's wait ends only when seen is at least 1.
                started = true;
            } while (!done.load());
        });
    // The writes overlap the reads only once the reader runs.
    while (!started.load())
        std::this_thread::yield();
    // These checks must not return from the test: leaving while reader is still joinable would end
    // the process through std::terminate. EXPECT_EQ records a mismatch and carries on.
    for (int i = 2; i <= total; ++i)
        EXPECT_EQ(r.idOf(name(i).c_str()), i);
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(seen.load(), 0);
    // Both sides are const char*, so this compares addresses, not text. Registering 2999 more
    // names must not relocate the first one.
    EXPECT_EQ(r.nameOf(1), first); // the same text, never moved
    EXPECT_STREQ(first, name(1).c_str());
}

TEST_F(Engine, TheEngineNamesImagesFromTheLibraryRegistry)
{
    // No file of this name is written here: an id belongs to the name, and asking for it needs no
    // image.
    const std::string name = dir / "named.tga";
    const int id = g.getImageId(name.c_str());
    EXPECT_GT(id, 0);
    EXPECT_EQ(g.getImageId(name.c_str()), id);
    EXPECT_STREQ(g.getImageName(id), name.c_str());
    EXPECT_EQ(g.getImageName(0), nullptr);
    EXPECT_EQ(g.getImageId(nullptr), 0);
    // A comparison of pointers: the engine hands out the registry's own text, not a copy.
    EXPECT_EQ(ImageNameRegistry::Instance().nameOf(id), g.getImageName(id));
}

TEST_F(Engine, ImageInfoOfALoadedImageAndOfAMissingOne)
{
    const std::string path = tga("info.tga", 12, 7, [](int, int) { return 0xFF102030u; });
    ImageInfo info;
    // Every byte is set to 0x5A so that fields the call leaves alone can be told from fields it
    // sets to 0, such as frameCount.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(g.getImageInfoByName(path.c_str(), 0, 1, &info), 1);
    EXPECT_EQ(info.width, 12);
    EXPECT_EQ(info.height, 7);
    EXPECT_EQ(info.frameCount, 0);
    EXPECT_EQ(info.frameDelay, 0);
    EXPECT_EQ(info.pixelData, 1);
    EXPECT_EQ(uint32_t(info.status), 0x5A5A5A00u); // only the low byte is the image's

    const std::string missing = dir / "missing.tga";
    std::memset(&info, 0x5A, sizeof info);
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.getImageInfoByName(missing.c_str(), 0, 1, &info), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("load er " + missing + "\n"), std::string::npos) << out;
    // The whole structure is compared byte by byte, padding included, so both sides need the same
    // fill. A failed load must not write any of it.
    ImageInfo untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
}

TEST_F(Engine, LinesAreHorizontalOrVerticalRectanglesStoppingBeforeTheirEnd)
{
    struct Case
    {
        int x1, y1, x2, y2;
        bool queued;
        float x, y;
        int w, h;
    };
    // The smaller end becomes the start: from (4, 9) to (4, 2) gives y 2 and height 9 - 2 = 7.
    // Equal ends give 1 x 1 rather than nothing, and a slanted line is neither queued nor counted.
    const Case cases[] = {
        {0, 5, 10, 5, true, 0, 5, 10, 1}, {10, 5, 0, 5, true, 0, 5, 10, 1}, {3, 0, 3, 0, true, 3, 0, 1, 1},
        {4, 9, 4, 2, true, 4, 2, 1, 7},   {0, 0, 5, 5, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        g.resetState();
        g.drawLine(c.x1, c.y1, c.x2, c.y2, 0x00FF00);
        EXPECT_EQ(stats().linesAndFills, c.queued ? 1 : 0);
        ASSERT_EQ(queued(), c.queued ? 1u : 0u);
        if (!c.queued)
            continue;
        EXPECT_EQ(at(0).kind, 4);
        EXPECT_FLOAT_EQ(at(0).x, c.x);
        EXPECT_FLOAT_EQ(at(0).y, c.y);
        EXPECT_EQ(at(0).srcWidth, c.w);
        EXPECT_EQ(at(0).srcHeight, c.h);
        EXPECT_EQ(at(0).colour, 0x00FF00u);
    }

    // An outline: top, right, bottom, left.
    g.resetState();
    g.drawRect(0, 0, 10, 4, 0xFF);
    ASSERT_EQ(queued(), 4u);
    // Each edge is a line one pixel thick. The right one lies at x = 0 + 10 and the bottom one at
    // y = 0 + 4, just outside the 10 x 4 area.
    const int want[4][4] = {{0, 0, 10, 1}, {10, 0, 1, 4}, {0, 4, 10, 1}, {0, 0, 1, 4}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(at(i).x, float(want[i][0])) << i;
        EXPECT_FLOAT_EQ(at(i).y, float(want[i][1])) << i;
        EXPECT_EQ(at(i).srcWidth, want[i][2]) << i;
        EXPECT_EQ(at(i).srcHeight, want[i][3]) << i;
    }

    // A polyline drops its slanted segments; lines carry the origin.
    g.resetState();
    g.setOrigin(100, 200);
    // The points (0, 0), (10, 0), (20, 5), (20, 15) make three segments, of which the middle one
    // is slanted. The last starts at (100 + 20, 200 + 5) and is 15 - 5 = 10 high.
    const int xs[] = {0, 10, 20, 20};
    const int ys[] = {0, 0, 5, 15};
    g.drawPolyline(xs, ys, 4, 0xFF);
    ASSERT_EQ(queued(), 2u);
    EXPECT_FLOAT_EQ(at(0).x, 100.0f);
    EXPECT_FLOAT_EQ(at(1).x, 120.0f);
    EXPECT_FLOAT_EQ(at(1).y, 205.0f);
    EXPECT_EQ(at(1).srcHeight, 10);
    g.drawPolyline(xs, ys, 1, 0xFF);
    EXPECT_EQ(queued(), 2u);
}

TEST_F(Engine, AShaderNameOfMoreThanTwoLettersAsksForAnOwnTexture)
{
    ASSERT_EQ(g.regRenderorDriver(nullptr, &driver), 1);
    struct Case
    {
        const char* shader;
        int kind;
    };
    const Case cases[] = {{"abc", 3}, {"ab", 1}, {"", 1}, {nullptr, 1}, {"glow_of_a_very_long_name.fx", 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shader ? c.shader : "(null)");
        const int id = image(20, 10);
        g.resetState();
        // Drops what earlier steps logged, so that a Create found below comes from this draw.
        driver.log.clear();
        testing::internal::CaptureStdout();
        g.drawImage(id, 5, 6, -1, -1, 0, 0, -1, -1, c.shader);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(queued(), 1u);
        EXPECT_EQ(at(0).kind, c.kind);
        EXPECT_EQ(at(0).imageId, id);
        EXPECT_EQ(at(0).srcWidth, 20);
        EXPECT_EQ(at(0).srcHeight, 10);
        // The command keeps at most 19 characters of the name: the 27 of the last case are cut,
        // yet it still gets kind 3. A null name is stored as an empty one.
        EXPECT_EQ(std::strlen(at(0).shader), c.shader ? std::min<size_t>(std::strlen(c.shader), 19) : 0u);
        // Mode 3 makes the image's own texture on the bound driver.
        EXPECT_EQ(driver.only({"Create"}).size(), c.kind == 3 ? 1u : 0u);
        EXPECT_EQ(stats().images, 1);
    }
}

TEST_F(Engine, ImagesOutsideTheClipAreNotQueued)
{
    const int id = image(8, 8);
    RECT saved;
    g.intersectClip(&saved, 100, 100, 200, 200);
    g.drawImage(id, 201, 150, -1, -1, 0, 0, 8, 8, nullptr); // right of the clip
    g.drawImage(id, 150, 201, -1, -1, 0, 0, 8, 8, nullptr); // below
    g.drawImage(id, 91, 150, -1, -1, 0, 0, 8, 8, nullptr);  // ends left of it
    g.drawImage(id, 150, 91, -1, -1, 0, 0, 8, 8, nullptr);  // ends above
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(stats().images, 0);
    // 92 + 8 = 100 only touches the left and top edges, and that is enough to be queued, whereas
    // 91 + 8 = 99 was dropped. The dropped images were not counted either.
    g.drawImage(id, 92, 92, -1, -1, 0, 0, 8, 8, nullptr);
    EXPECT_EQ(queued(), 1u);
    // A missing image is counted; the render manager drops it.
    g.drawImage(g.getImageId((dir / "none.tga").c_str()), 150, 150, -1, -1, 0, 0, -1, -1, nullptr);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(stats().images, 2);
}

TEST_F(Engine, ImageObjectsQueueByWhatTheyAre)
{
    Object neither(false, false), art(true, false), self(false, true);
    g.drawImageObject(&neither, 0, 0, 10, 10, 0, 0, 10, 10, nullptr);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(stats().images, 1);

    g.drawImageObject(&art, 3, 4, -1, -1, 0, 0, 5, 5, "ab");
    ASSERT_EQ(queued(), 1u);
    EXPECT_EQ(at(0).kind, 10);
    EXPECT_EQ(at(0).texture, &art);
    EXPECT_EQ(at(0).srcWidth, 64); // -1 stands for the object's size
    EXPECT_EQ(at(0).srcHeight, 48);
    EXPECT_STREQ(at(0).shader, "ab");

    // The size comes from the fourth and fifth arguments, here 30 and 20; the trailing 5 x 5 does
    // not reach srcWidth and srcHeight.
    g.drawImageObject(&art, 3, 4, 30, 20, 0, 0, 5, 5, nullptr);
    EXPECT_EQ(at(1).srcWidth, 30);
    EXPECT_EQ(at(1).srcHeight, 20);

    g.drawImageObject(&self, 0, 0, 10, 10, 0, 0, 10, 10, nullptr);
    ASSERT_EQ(queued(), 3u);
    EXPECT_EQ(at(2).kind, 11);
    EXPECT_EQ(at(2).texture, &self);
    EXPECT_EQ(stats().images, 4);

    // No object: counted, nothing queued.
    g.drawImageObject(nullptr, 0, 0, 10, 10, 0, 0, 10, 10, nullptr);
    EXPECT_EQ(queued(), 3u);
    EXPECT_EQ(stats().images, 5);
}

TEST_F(Engine, FillImageTilesTheItemsBackground)
{
    const int id = image(16, 8);
    g.setOrigin(10, 20);
    // What the runtime passes for an item's background.
    g.fillImage(id, 5, 6, 120, 70, 0, 0, 0, 0, -1, -1, 0);
    ASSERT_EQ(queued(), 1u);
    const DrawCommand& c = at(0);
    // One command covers the whole 120 x 70 area, and the tile size goes along in partWidth and
    // partHeight. The -1 sizes are replaced by the image's own 16 x 8.
    EXPECT_EQ(c.kind, 5);
    EXPECT_FLOAT_EQ(c.x, 15.0f);
    EXPECT_FLOAT_EQ(c.y, 26.0f);
    EXPECT_EQ(c.srcWidth, 120);
    EXPECT_EQ(c.srcHeight, 70);
    EXPECT_EQ(c.partWidth, 16);
    EXPECT_EQ(c.partHeight, 8);
    EXPECT_EQ(c.imageId, id);
    EXPECT_EQ(stats().images, 1);

    // Offsets move the start; a missing image is not even counted.
    g.fillImage(id, 0, 0, 50, 50, 3, 4, 1, 2, 8, 4, 0);
    // Origin plus offset: 10 + 3 = 13 and 20 + 4 = 24.
    EXPECT_FLOAT_EQ(at(1).x, 13.0f);
    EXPECT_FLOAT_EQ(at(1).y, 24.0f);
    EXPECT_FLOAT_EQ(at(1).srcX, 1.0f);
    EXPECT_EQ(at(1).partWidth, 8);
    g.fillImage(g.getImageId((dir / "none.tga").c_str()), 0, 0, 50, 50, 0, 0, 0, 0, -1, -1, 0);
    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(stats().images, 2);
}
