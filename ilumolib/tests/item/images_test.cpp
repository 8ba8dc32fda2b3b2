// The picture item: loading through the download service into the
// recording drawing object (canned image information per file name), sizing,
// drawing, frame tables and the animation on the fake clock.
#include <cmath>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "graphics.h"
#include "images.h"
#include "itemtest.h"
#include "ixgraphicsrecord.h"
#include "lumofile.h"
#include "scripttest.h"
#include "uiimageobjects.h"
#include "uirenderor.h"
#include "window.h"

using namespace itemtest;
using frameharness::FrameHarness;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// An image whose scripts can note what happened.
class NoteImage : public Images
{
    LUMO_SCRIPT_CLASS(NoteImage, "NoteImage", Images, Images)
    SCRIVO_MEMBER_TABLE(NoteImage, Images)

public:
    // Counts the calls on the C++ side. A script function of the same name is still run as well
    // and leaves its own note, so a test can check both ways.
    void OnAniLoopsEnd() override { ++loopEnds; }

    // Filled by scripts through note('...'), in the order of the calls.
    std::vector<std::string> notes;
    int loopEnds = 0;
};

// Puts "note" on top of the members of Images, so test scripts can use src, clipani and the rest
// on the same object.
const script::MemberTable& NoteImage::scriptMemberTable()
{
    using M = script::Members<NoteImage>;
    // A static local is built at the first call and then shared by all instances.
    static const script::MemberTable t = script::MemberTable::make<NoteImage, Images>({
        M::method("note",
                  [](NoteImage& i, script::MemberArgs& a)
                  {
                      // The text is copied into the vector, so it stays valid after the script's
                      // arguments are gone.
                      i.notes.emplace_back(a.text(0));
                      return script::Ret::ok();
                  }),
    });
    return t;
}

// An engine image object of a given size.
class FakeTexture : public UITexture
{
public:
    FakeTexture(int w, int h) : m_w(w), m_h(h) {}
    // The reference calls count nothing and never delete, because the test keeps the object on its
    // stack.
    int AddRef() override { return 1; }
    int GetRefCount() override { return 1; }
    int Release() override { return 0; }
    HRESULT Lock(const RECT*, void**, int*) override { return 0; }
    HRESULT Unlock() override { return 0; }
    HRESULT Restore() override { return 0; }
    void SetBackup(const uint32_t*) override {}
    int GetWidth() override { return m_w; }
    int GetHeight() override { return m_h; }
    bool IsART() override { return true; }
    bool IsPaintSelf() override { return false; }
    void PaintSelf() override {}

private:
    int m_w, m_h;
};

// Painting goes from an item through g into rec, which logs each engine call with its arguments
// and the drawing state. The tests read that log instead of pixels.
class ImagesTest : public TreeTest
{
protected:
    // Registers a prototype under the class name, once for the suite and before a test makes its
    // first item.
    static void SetUpTestSuite() { script::ScrivoObject::addClass("NoteImage", new NoteImage()); }
    void SetUp() override
    {
        TreeTest::SetUp();
        // The recorder has to be in place before the screen gets the graphics object, since
        // loading a picture already asks the engine for its size.
        g.setFlatrender(&rec);
        g.setSize(800, 600);
        screen->setGraph(&g);
    }
    void TearDown() override
    {
        // Takes g away from the screen before the items are torn down, then drops the windows this
        // fixture refers to, so that the tree goes while the fixture's members are still alive.
        screen->setGraph(nullptr);
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        // What the scripts held of the items.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // A file of a few bytes in the test folder, known to the engine with
    // that information; its full name.
    std::string image(const std::string& name, int w, int h, int frames = 1, int delay = 0, int status = 0)
    {
        const std::string path = dir / name;
        // The download service needs a real file, but its bytes are never decoded: size, frames,
        // delay and status come from the record made below. That record is kept under the full
        // name, because the loader asks for the file by that name. A status other than 0 makes the
        // load fail.
        writeFile(path, "img-bytes");
        qfx_singlebyte::XString full(path.c_str());
        File::getFullFileName(full);
        rec.setImageInfo(static_cast<const char*>(full), w, h, frames, delay, status);
        return std::string(static_cast<const char*>(full));
    }
    NoteImage* img(int x = 0, int y = 0)
    {
        NoteImage* i = new NoteImage();
        // The parent window takes the item in, which is why the tests work with a bare pointer and
        // get rid of an item with del() instead of delete.
        i->setParent(windowA.get(), nullptr);
        i->setPos(x, y);
        return i;
    }
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args)
    {
        // Goes through the item's virtual handler, the way a script call does, so members from the
        // class table are found too.
        return item->script_callfunc(script::idOf(name), args, nullptr);
    }
    // The draws of one paint of the item.
    std::vector<GfxCall> paintDraws(Item* item)
    {
        // Clearing first limits the log to this one paint, and a test can go on reading it through
        // rec afterwards. The file draws are returned ahead of the object draws, whatever order
        // they came in.
        rec.clearLog();
        item->paint(&g);
        std::vector<GfxCall> draws = rec.callsOf("drawImage");
        for (const GfxCall& c : rec.callsOf("drawImageObject"))
            draws.push_back(c);
        return draws;
    }
    static std::vector<int> rect(const GfxCall& draw)
    {
        std::vector<int> r;
        // Argument 0 is the image itself. Arguments 1 to 4 are the destination x, y, width and
        // height, and 5 to 8 the same four for the source.
        for (size_t n = 1; n < 9; ++n)
            r.push_back(static_cast<int>(draw.i(n)));
        return r;
    }

    TempDir dir;
    ixgraphicsrecord rec;
    Graphics g;
};

// The height is divided by the number of frames: 160 / 4 gives squares of 40, frame n starting at
// y = 40 * n. The item takes the size of one frame, not of the whole sheet.
TEST_F(ImagesTest, AFourFrameImageAnimatesInOneColumnAtItsOwnDelay)
{
    const std::string file = image("walk.png", 40, 160, 4, 100);
    NoteImage* i = img(5, 7);
    // The script function must exist before setSrc, because the load finishes inside that call.
    i->lml("void OnLoaded() { note('loaded'); }");
    i->setSrc(file.c_str());
    EXPECT_EQ(i->notes, std::vector<std::string>{"loaded"});
    EXPECT_STREQ(i->getSrc(), file.c_str());
    ASSERT_EQ(i->getFramesCount(), 4);
    EXPECT_EQ(i->getAniInterval(), 100);
    EXPECT_EQ(i->getWidth(), 40);
    EXPECT_EQ(i->getHeight(), 40);
    for (int n = 0; n < 4; ++n)
    {
        const ImgAni::Frame* f = i->getAni()->frame(n);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ((std::vector<int>{f->x, f->y, f->width, f->height}), (std::vector<int>{0, 40 * n, 40, 40}));
    }

    FrameHarness h(screen.get());
    h.frame();
    // Read after the first frame and used as the starting point, so the expected list does not
    // depend on where the animation began.
    const int first = i->getAniIndex();
    std::vector<int> seen;
    for (int n = 0; n < 6; ++n)
    {
        // One frame with the clock 100 ms further, which is exactly one animation step.
        h.frames(1, 100);
        seen.push_back(i->getAniIndex());
        const std::vector<GfxCall> draws = paintDraws(i);
        ASSERT_EQ(draws.size(), 1u);
        // The destination stays at the item's place, and just the source y moves, down to 120 for
        // the last frame and back to 0.
        EXPECT_EQ(rect(draws[0]), (std::vector<int>{5, 7, 40, 40, 0, 40 * seen.back(), 40, 40}));
    }
    std::vector<int> expected;
    for (int n = 1; n <= 6; ++n)
        expected.push_back((first + n) % 4);
    EXPECT_EQ(seen, expected);
    // Half a step later the frame has not moved.
    h.frames(1, 50);
    EXPECT_EQ(i->getAniIndex(), expected.back());
}

// Speed is in frames per second, so the interval is 1000 / speed: 10 gives 100 ms, 4 gives 250 and
// 20 gives 50. Speeds of 0, -5 and 2000 lie outside the range and leave an interval below 1, which
// halts the animation.
TEST_F(ImagesTest, AnimationSpeedGivesTheIntervalAndStopsOutsideOneToAThousand)
{
    const std::string file = image("sheet.png", 40, 160, 4, 100);
    struct Case
    {
        const char* code;
        int interval; // -1: below 1
    };
    const Case cases[] = {
        {"setanispeed(10);", 100}, {"anispeed(4);", 250},    {"this.anispeed = 20;", 50},
        {"setanispeed(0);", -1},   {"setanispeed(-5);", -1}, {"setanispeed(2000);", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        NoteImage* i = img();
        i->setSrc(file.c_str());
        FrameHarness h(screen.get());
        i->lml(c.code);
        if (c.interval > 0)
        {
            EXPECT_EQ(i->getAniInterval(), c.interval);
            // Counted from the call: one interval later the next frame.
            h.frames(1, static_cast<uint64_t>(c.interval));
            EXPECT_EQ(i->getAniIndex(), 1);
            // A single late frame catches up: two intervals pass at once and the index goes from 1
            // to 3, not to 2.
            h.frames(1, static_cast<uint64_t>(c.interval) * 2);
            EXPECT_EQ(i->getAniIndex(), 3);
        }
        else
        {
            EXPECT_LT(i->getAniInterval(), 1);
            // The image brought its own delay of 100 ms, so these five steps of 100 ms would move
            // the index if that delay were still in force.
            const int before = i->getAniIndex();
            for (int n = 0; n < 5; ++n)
            {
                h.frames(1, 100);
                EXPECT_EQ(i->getAniIndex(), before);
            }
        }
        // Takes the item out of the window, so it does not go on animating under the next case.
        i->del();
    }
}

// From index 0 the three steps to 1, 2 and 3 complete the loop. The remaining frames of the test
// check that the index stays at 3 and that the end is not reported again.
TEST_F(ImagesTest, OneLoopPlaysOnceStaysOnTheLastFrameAndReportsOnce)
{
    const std::string file = image("once.png", 10, 40, 4, 100);
    NoteImage* i = img();
    i->lml("void OnAniLoopsEnd() { note('end'); }");
    i->setSrc(file.c_str());
    FrameHarness h(screen.get());
    i->lml("this.aniloops = 1; startani();");
    std::vector<int> seen;
    for (int n = 0; n < 10; ++n)
    {
        h.frames(1, 100);
        seen.push_back(i->getAniIndex());
    }
    // Nothing wraps to 0, which an endless animation would do at the fourth step.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(i->loopEnds, 1);
    EXPECT_EQ(i->notes, std::vector<std::string>{"end"});

    // Back to the first frame, startani plays it once more.
    i->lml("setaniindex(0); startani();");
    seen.clear();
    for (int n = 0; n < 5; ++n)
    {
        h.frames(1, 100);
        seen.push_back(i->getAniIndex());
    }
    // The second run needs the index set back, since the picture was standing on its last frame.
    // It ends as the first did and brings the count of reports to 2.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 3, 3}));
    EXPECT_EQ(i->loopEnds, 2);
}

// A clip needs the picture's size. Without it the call raises a message box but keeps the request,
// and the next successful load carries it out.
TEST_F(ImagesTest, ClipBeforeTheImageArrivedAlertsAndIsAppliedOnLoad)
{
    const std::string missing = dir / "later.png";
    NoteImage* i = img();
    // The file does not exist yet, so this load brings no frames, though the name is kept for a
    // later attempt.
    i->setSrc(missing.c_str());
    EXPECT_EQ(i->getFramesCount(), 0);
    i->clipani(20, 20, 2, 2);
    ASSERT_EQ(boxes.size(), 1u);
    // The number of frames in the text is columns times rows, 2 * 2 = 4. The rest names the source
    // and the likely reason, so that a page author can find the picture.
    EXPECT_EQ(boxes[0].text, "Images::clipani(w=20,h=20,ws=2,allfms=4),错误:图片宽度为0！\r\n文件名[" +
                                 std::string(i->getSrc()) + "]\r\n可能文件不存在");
    EXPECT_EQ(i->getFramesCount(), 0);

    // The file arrives; the stored request cuts it.
    image("later.png", 40, 40);
    // Loads again from the name the item already has, without a new setSrc.
    i->__startload();
    ASSERT_EQ(i->getFramesCount(), 4);
    // Frames are numbered along the row first and then down: number 1 is right of number 0, and
    // number 2 starts the second row.
    const std::vector<std::vector<int>> expected = {
        {0, 0, 20, 20}, {20, 0, 20, 20}, {0, 20, 20, 20}, {20, 20, 20, 20}};
    for (int n = 0; n < 4; ++n)
    {
        const ImgAni::Frame* f = i->getAni()->frame(n);
        EXPECT_EQ((std::vector<int>{f->x, f->y, f->width, f->height}), expected[static_cast<size_t>(n)]);
    }
    // The item shrinks from the picture's 40 by 40 to the size of one frame.
    EXPECT_EQ(i->getWidth(), 20);
    EXPECT_EQ(i->getHeight(), 20);

    // Without a source the reason says so.
    NoteImage* bare = img();
    // This item never had a source, so the box gives a different reason: the name between the
    // brackets is empty and the text says that no src was set.
    bare->clipani(-1, -1, 1, 3);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("文件名[]\r\n没有指定src"), std::string::npos);
}

// Each factor has to be checked on its own: -2 times -2 is 4 and would look like a valid count.
// 100000 times 100000 is ten thousand million, more than a 32-bit int can hold, so it must be
// refused before anything is allocated for it.
TEST_F(ImagesTest, ClipWithNoColumnsOrFramesMakesNoFrames)
{
    const std::string file = image("grid.png", 60, 30);
    for (const auto& [columns, rows] :
         std::vector<std::pair<int, int>>{{0, 3}, {3, 0}, {-2, -2}, {100000, 100000}})
    {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        NoteImage* i = img();
        i->setSrc(file.c_str());
        i->clipani(-1, -1, columns, rows);
        EXPECT_EQ(i->getAni()->frame(0), nullptr);
        // The whole image is drawn.
        const std::vector<GfxCall> draws = paintDraws(i);
        ASSERT_EQ(draws.size(), 1u);
        // A refused grid must not leave the picture invisible, so it is drawn as if it had never
        // been cut.
        EXPECT_EQ(rect(draws[0]), (std::vector<int>{0, 0, 60, 30, 0, 0, 60, 30}));
        i->del();
    }
    EXPECT_TRUE(keepingprobe::traced("Images::clipani refused: 100000 x 100000 frames"));
    // A grid of 3 x 1 with frames at most 15 wide.
    NoteImage* i = img();
    i->setSrc(file.c_str());
    i->clipani(15, -1, 3, 1);
    // A column would be 60 / 3 = 20 wide, but the given 15 is smaller and wins. The frames also
    // follow each other at that distance, so the third starts at 2 * 15 = 30. A height of -1 means
    // the full row, 30 / 1.
    ASSERT_EQ(i->getFramesCount(), 3);
    const ImgAni::Frame* f = i->getAni()->frame(2);
    EXPECT_EQ((std::vector<int>{f->x, f->y, f->width, f->height}), (std::vector<int>{30, 0, 15, 30}));
    EXPECT_EQ(i->getWidth(), 15);
}

// The size is given before the source, so the load that follows is the moment when auto size would
// overwrite it. The picture is 200 by 100 and the item must still be 30 by 20. The item at the end
// has no size of its own and takes the picture's.
TEST_F(ImagesTest, SettingTheSizeTurnsAutoSizeOff)
{
    const std::string file = image("big.png", 200, 100);
    for (const char* code :
         {"size(30, 20);", "this.size = '30,20';", "setsize(30, 20);", "resizeTo(30, 20);"})
    {
        SCOPED_TRACE(code);
        NoteImage* i = img();
        i->lml(code);
        EXPECT_FALSE(i->isAutoSize());
        EXPECT_EQ(i->getWidth(), 30);
        i->setSrc(file.c_str());
        EXPECT_EQ(i->getWidth(), 30);
        EXPECT_EQ(i->getHeight(), 20);
        i->del();
    }
    NoteImage* i = img();
    i->setSrc(file.c_str());
    EXPECT_EQ(i->getWidth(), 200);
    EXPECT_EQ(i->getHeight(), 100);
}

// A source made of digits is taken as a handle in the table of engine image objects, and other
// text as a file name. The two lead to different engine calls, drawImageObject and drawImage, and
// the test makes sure that one is not used for the other.
TEST_F(ImagesTest, SrcTakesAFileOrTheHandleOfAnEngineImageObject)
{
    const std::string file = image("pic.png", 32, 16);
    NoteImage* byName = img();
    byName->lml(("src('" + file + "');").c_str());
    EXPECT_EQ(byName->getWidth(), 32);
    ASSERT_EQ(paintDraws(byName).size(), 1u);
    EXPECT_EQ(rec.callsOf("drawImage").size(), 1u);

    FakeTexture texture(48, 24);
    // The number the table gave out is passed on as text, the way a script would write it.
    const int handle = UIImageObjects::instance().add(&texture);
    NoteImage* byHandle = img(3, 4);
    byHandle->lml(("src('" + std::to_string(handle) + "');").c_str());
    EXPECT_EQ(byHandle->getWidth(), 48);
    EXPECT_EQ(byHandle->getHeight(), 24);
    rec.clearLog();
    byHandle->paint(&g);
    const std::vector<GfxCall> objects = rec.callsOf("drawImageObject");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].args[0].ptr, &texture);
    EXPECT_EQ(rect(objects[0]), (std::vector<int>{3, 4, 48, 24, 0, 0, 48, 24}));
    EXPECT_TRUE(objects[0].args[9].isNull);
    EXPECT_TRUE(rec.callsOf("drawImage").empty());
    // Frames are cut from the object as from a file.
    byHandle->clipani(24, 24, 2, 1);
    byHandle->setAniIndex(1);
    const std::vector<GfxCall> framed = paintDraws(byHandle);
    ASSERT_EQ(framed.size(), 1u);
    // The object is 48 wide and cut into two frames of 24, so index 1 reads from x = 24. The
    // destination has shrunk to one frame as well.
    EXPECT_EQ(rect(framed[0]), (std::vector<int>{3, 4, 24, 24, 24, 0, 24, 24}));

    // A number the table does not know, or an object withdrawn since, draws
    // nothing.
    NoteImage* unknown = img();
    unknown->lml("src('987654');");
    // The width stays 0, because there is no object to take a size from.
    EXPECT_EQ(unknown->getWidth(), 0);
    EXPECT_TRUE(paintDraws(unknown).empty());
    // The item keeps its number after the object has left the table. Painting must find out that
    // the number no longer leads to an object, as the pointer from before may be dead.
    ASSERT_TRUE(UIImageObjects::instance().remove(handle));
    EXPECT_TRUE(paintDraws(byHandle).empty());
}

// Four reasons not to draw, each on an item that would otherwise paint once: full transparency, a
// running download, a failed load, and with the last one no OnLoaded either.
TEST_F(ImagesTest, NothingIsDrawnWhenTransparentDownloadingOrFailed)
{
    const std::string file = image("ok.png", 10, 10);
    NoteImage* i = img();
    i->setSrc(file.c_str());
    ASSERT_EQ(paintDraws(i).size(), 1u);

    // Alpha counts transparency: 100 is invisible and 0 is solid.
    i->setAlpha(100);
    EXPECT_TRUE(paintDraws(i).empty());
    // Not even a state change such as an alpha or a rotation reaches the engine.
    EXPECT_TRUE(rec.calls().empty());
    i->setAlpha(0);

    // Painting is held back between these two calls, even though the earlier picture is still
    // there.
    i->_downloadstart();
    EXPECT_TRUE(paintDraws(i).empty());
    i->_downloadok();
    EXPECT_EQ(paintDraws(i).size(), 1u);

    // The last argument is the status the engine will report, here 5. It comes back in the trace
    // line.
    const std::string bad = image("bad.png", 10, 10, 1, 0, 5);
    NoteImage* failed = img();
    failed->lml("void OnLoaded() { note('loaded'); }");
    failed->setSrc(bad.c_str());
    EXPECT_TRUE(keepingprobe::traced("load img err " + bad + " err=5\n"));
    EXPECT_TRUE(failed->isLoadFailed());
    EXPECT_TRUE(failed->notes.empty());
    EXPECT_TRUE(paintDraws(failed).empty());
}

// The engine's rotation acts on everything drawn after it, so paint has to turn back by the same
// angle about the same point, or the items painted next would be tilted.
TEST_F(ImagesTest, RotationIsAppliedAndUndoneAboutTheCentreAndTheAlphaRestored)
{
    const std::string file = image("turn.png", 40, 20);
    NoteImage* i = img(10, 30);
    i->setSrc(file.c_str());
    i->rotate(90);
    i->setAlpha(25);
    // Moves the origin away from 0 so that the test notices if the centre is worked out without
    // it.
    rec.moveOrigin(100, 200);
    const GfxState before = rec.state();
    rec.clearLog();
    i->paint(&g);
    const std::vector<GfxCall> turns = rec.callsOf("rotateAt");
    ASSERT_EQ(turns.size(), 2u);
    // Centre x is origin 100 plus position 10 plus half the width, 20, which gives 130. Centre y
    // is 200 + 30 + 10 = 240.
    EXPECT_EQ(turns[0].i(0), 100 + 10 + 20);
    EXPECT_EQ(turns[0].i(1), 200 + 30 + 10);
    EXPECT_NEAR(turns[0].d(2), 3.1415925 / 2, 1e-5);
    EXPECT_EQ(turns[1].i(0), turns[0].i(0));
    EXPECT_EQ(turns[1].i(1), turns[0].i(1));
    EXPECT_NEAR(turns[1].d(2), -turns[0].d(2), 1e-6);
    // The image is drawn turned and at three quarters.
    const std::vector<GfxCall> draws = rec.callsOf("drawImage");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NEAR(draws[0].state.rotation, 3.1415925f / 2, 1e-5);
    // Alpha 25 means a quarter transparent, so the engine gets 1 - 0.25 = 0.75.
    EXPECT_NEAR(draws[0].state.alpha, 0.75f, 1e-6);
    // Compares the whole recorded state with the one before the paint, so a changed alpha left
    // behind would be found as well as a rotation.
    EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));
}

// A sector of the picture (a cool-down's sweep): the pixels whose centres
// lie in it, column by column, each from the same place of the picture.
TEST_F(ImagesTest, ASectorDrawsOnlyThePicturesPixelsInsideIt)
{
    // 20 by 20 makes 400 pixels, so a half is 200 and a quarter 100.
    const std::string file = image("wipe.png", 20, 20);
    NoteImage* i = img(5, 7);
    i->setSrc(file.c_str());
    struct Case
    {
        const char* what;
        // Degrees, with 0 to the right and growing clockwise on the screen, so 270 or -90 is the
        // top and 90 the bottom. The end may pass 360: 270 to 450 runs from the top over the right
        // to the bottom. Equal angles make an empty sector.
        float start, end;
        int pixels; // drawn, of 400
        bool onlyRight, onlyTop;
    } cases[] = {
        {"whole", 0, 360, 400, false, false},
        {"none", 90, 90, 0, false, false},
        {"the right half, from the top clockwise", 270, 450, 200, true, false},
        {"the top half, reversed from the right", 180, 360, 200, false, true},
        {"a quarter from the top", -90, 0, 100, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        i->setSector(c.start, c.end);
        // Adds up areas instead of counting draws, because one draw may cover a run of several
        // pixels in a column.
        int pixels = 0;
        for (const GfxCall& d : paintDraws(i))
        {
            const std::vector<int> r = rect(d);
            // Destination x, y, w, h, then the source: the same place of the
            // picture at this size.
            EXPECT_EQ(r[4], r[0] - 5);
            EXPECT_EQ(r[5], r[1] - 7);
            EXPECT_EQ(r[6], r[2]);
            EXPECT_EQ(r[7], r[3]);
            pixels += r[2] * r[3];
            if (c.onlyRight)
            {
                // The item stands at x = 5 and is 20 wide, so its middle is at 15. A run in the
                // right half must not start before that.
                EXPECT_GE(r[0], 5 + 10);
            }
            if (c.onlyTop)
            {
                // The middle line is at y = 17, and a run in the top half has to end there or
                // above.
                EXPECT_LE(r[1] + r[3], 7 + 10);
            }
        }
        EXPECT_EQ(pixels, c.pixels);
    }
    // A sector that is not a number changes nothing.
    i->setSector(std::nanf(""), 10);
    // 90 is the sweep of the last case, from -90 to 0, which shows that neither angle was taken
    // over.
    EXPECT_EQ(i->getSectorSweep(), 90.0f);
}

// The load mode is chosen while the picture is being loaded, so the shader has to be set before
// the source. Names of up to two characters stay with mode 1, and "abc" is the shortest that gives
// 3.
TEST_F(ImagesTest, AShaderNameLongerThanTwoCharactersAsksForLoadModeThree)
{
    struct Case
    {
        const char* shader;
        int mode;
    };
    const std::string file = image("shade.png", 8, 8);
    for (const Case& c : {Case{"", 1}, Case{"ab", 1}, Case{"abc", 3}})
    {
        SCOPED_TRACE(c.shader);
        NoteImage* i = img();
        i->lml((std::string("setShader('") + c.shader + "');").c_str());
        rec.clearLog();
        i->setSrc(file.c_str());
        const std::vector<GfxCall> infos = rec.callsOf("getImageInfo");
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos[0].i(1), 32);
        EXPECT_EQ(infos[0].i(2), c.mode);
        const std::vector<GfxCall> draws = paintDraws(i);
        ASSERT_EQ(draws.size(), 1u);
        // The name is passed to the draw in every case, also for "ab", which did not change the
        // load mode.
        EXPECT_EQ(draws[0].s(9), c.shader);
        i->del();
    }
}

// Frames can be added by hand without a source. The count is the highest index plus one, so adding
// index 5 after index 0 gives 6 although 1 to 4 were never set. The capacity runs ahead of the
// count, 2 for one frame and 9 for six, and growing must carry over the frames already there.
TEST_F(ImagesTest, AddedFramesGrowTheTableKeepEarlierOnesAndRefuseBadIndices)
{
    NoteImage* i = img();
    i->addaniframe(0, 1, 2, 10, 12);
    ASSERT_NE(i->getAni(), nullptr);
    EXPECT_EQ(i->getAni()->capacity(), 2);
    EXPECT_EQ(i->getFramesCount(), 1);
    i->addaniframe(5, 30, 40, 16, 8);
    EXPECT_EQ(i->getAni()->capacity(), 9);
    EXPECT_EQ(i->getFramesCount(), 6);
    const ImgAni::Frame* first = i->getAni()->frame(0);
    EXPECT_EQ((std::vector<int>{first->x, first->y, first->width, first->height}),
              (std::vector<int>{1, 2, 10, 12}));
    const ImgAni::Frame* sixth = i->getAni()->frame(5);
    EXPECT_EQ((std::vector<int>{sixth->x, sixth->y, sixth->width, sixth->height}),
              (std::vector<int>{30, 40, 16, 8}));
    // The largest width and the largest height are taken separately: 10 by 12 and 16 by 8 together
    // give 16 by 12, a size that no single frame has.
    EXPECT_EQ(i->getAni()->frameWidth(), 16);
    EXPECT_EQ(i->getAni()->frameHeight(), 12);
    // The item holds the largest frame.
    EXPECT_EQ(i->getWidth(), 16);
    EXPECT_EQ(i->getHeight(), 12);

    // A negative index, one far too high and the first one past the limit. The size of 999 would
    // show in the item's width if a refused frame were taken in after all.
    for (int bad : {-1, 5000, ImgAni::kMaxFrames})
    {
        SCOPED_TRACE(bad);
        i->addaniframe(bad, 0, 0, 999, 999);
        EXPECT_TRUE(keepingprobe::traced("Images::addaniframe refused: index " + std::to_string(bad)));
        EXPECT_EQ(i->getFramesCount(), 6);
        EXPECT_EQ(i->getAni()->capacity(), 9);
        EXPECT_EQ(i->getWidth(), 16);
    }
    // The last index that is allowed, which makes the count equal to the limit.
    i->addaniframe(ImgAni::kMaxFrames - 1, 0, 0, 1, 1);
    EXPECT_EQ(i->getFramesCount(), ImgAni::kMaxFrames);
}

// Each of these names reads its first argument, so without one it has to answer an error before it
// touches the item.
TEST_F(ImagesTest, MethodsWithoutTheirArgumentAnswerAnErrorAndChangeNothing)
{
    NoteImage* i = img();
    for (const char* name : {"setanispeed", "anispeed", "setaniindex", "aniindex", "setSrcByThread", "src",
                             "filesz", "aniloops", "resetsize", "setShader"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(call(i, name, script::ARGS()).isError());
    }
    // These are the values of a new image, so none of the calls above has changed the speed, the
    // loops or the sizing.
    EXPECT_EQ(i->getAniInterval(), -1);
    EXPECT_EQ(i->getAniloops(), 0);
    EXPECT_TRUE(i->isAutoSize());
    // "alt" is the exception that accepts a missing argument.
    EXPECT_EQ(call(i, "alt", script::ARGS()).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(call(i, "resetsize", script::ARGS("0")).state(), script::CFUNRESULT::OK);
    // "resetsize" with 0 switches auto size off. This also shows that the name works once it has
    // its argument.
    EXPECT_FALSE(i->isAutoSize());
}

TEST_F(ImagesTest, TheClassIsRegisteredUnderItsFourNames)
{
    InitAllClass(windowA.get());
    for (const char* name : {"img", "img3d", "imgm", "Images"})
    {
        SCOPED_TRACE(name);
        // The window may have no child list before its first child, and that counts as 0.
        const int before = windowA->getChild() ? windowA->getChild()->size() : 0;
        windowA->lml((std::string("<") + name + "/>").c_str(), "page.lml");
        ASSERT_NE(windowA->getChild(), nullptr);
        ASSERT_EQ(windowA->getChild()->size(), before + 1);
        // A new child goes to the end of the list, so it is found at the old size.
        Item* made = windowA->getChild()->elementAt(before);
        // The item reports the name it was written with in the page, although all four names make
        // an Images object.
        EXPECT_STREQ(made->getLmlClassName(), name);
        EXPECT_NE(dynamic_cast<Images*>(made), nullptr);
    }
}
TEST_F(ImagesTest, ASlowLoadIsTracedWithItsMilliseconds)
{
    // An engine whose image information takes 7 ms of the clock.
    struct SlowEngine : ixgraphicsrecord
    {
        int getImageInfo(int id, int ignored, int mode, ImageInfo* out) override
        {
            // Moves just the fake clock, so the measured time is exactly 7 ms however fast the
            // machine is.
            FrameHarness::advance(7);
            return ixgraphicsrecord::getImageInfo(id, ignored, mode, out);
        }
    } slow;
    g.setFlatrender(&slow);
    FrameHarness h(screen.get());
    const std::string path = dir / "slow.png";
    writeFile(path, "img-bytes");
    qfx_singlebyte::XString full(path.c_str());
    File::getFullFileName(full);
    // The information is kept under the full name, while setSrc below gets the plain path. The
    // trace line shows the full one.
    slow.setImageInfo(static_cast<const char*>(full), 4, 4);
    NoteImage* i = img();
    i->setSrc(path.c_str());
    EXPECT_EQ(i->getWidth(), 4);
    EXPECT_TRUE(
        keepingprobe::traced("B#load img[" + std::string(static_cast<const char*>(full)) + "] delay:7\r\n"));
    // The slow engine ends with this function but g lives on in the fixture, so g must point at
    // the recorder again.
    g.setFlatrender(&rec);
}

// A report of -1 calls the script's downloaderr with the address. A report of 50 is progress and
// calls nothing, so there is a single note. Neither may start a load: the handle stays 0 and the
// engine is not asked for image information.
TEST_F(ImagesTest, ReportsThatAreNotFinishedImagesGoToTheScriptObjectsHandler)
{
    NoteImage* i = img();
    i->lml("void downloaderr(a) { note('err ' + a); }");
    i->OnDownload(nullptr, "http://example.invalid/a.png", "", 0, -1, "images");
    i->OnDownload(nullptr, "http://example.invalid/a.png", "", 0, 50, "images");
    EXPECT_EQ(i->notes, std::vector<std::string>{"err http://example.invalid/a.png"});
    EXPECT_EQ(i->getImageHandle(), 0);
    EXPECT_TRUE(rec.callsOf("getImageInfo").empty());
}
} // namespace
