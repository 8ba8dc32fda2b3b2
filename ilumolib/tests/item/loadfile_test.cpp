// LoadFile's size and byte-sum trace and its one method; ReferencesPaint
// drawing another item at its own place, with its clip and transparency,
// and never painting itself inside its own paint.
#include <string>
#include <utility>
#include <vector>

#include "graphics.h"
#include "itemtest.h"
#include "ixgraphicsrecord.h"
#include "loadfile.h"
#include "scripttest.h"

using namespace itemtest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// A plain item that paints its background.
class RefBox : public Item
{
    // Adds only the script class; the painting is the one inherited from Item.
    LUMO_SCRIPT_CLASS(RefBox, "RefBox", Item, Item)
};

class LoadFileTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // Everything painted through g ends up as calls in rec, where the tests read colour,
        // origin, clip and alpha.
        g.setFlatrender(&rec);
        g.setSize(800, 600);
    }
    void TearDown() override
    {
        // The references to the windows are dropped before the tree is taken down, and the
        // collector runs after that, so the items are no longer held when it looks for them.
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // Items differ by background colour, which is how the tests recognise them in the log. The
    // alpha of 0 leaves the painting strength to whatever surrounds the item.
    template <class T> T* make(Item* parent, int x, int y, int w, int h, int bg = -1)
    {
        T* item = new T();
        item->setParent(parent, nullptr);
        item->setPos(x, y);
        item->setSize(w, h);
        item->setBgcolor(bg);
        item->setAlpha(0);
        return item;
    }
    // Looks the method up by name as a script would, so the checks on arguments are tested as
    // well.
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args)
    {
        return item->script_callfunc(script::idOf(name), args, nullptr);
    }
    // The fills of one colour in the log.
    std::vector<GfxCall> fills(uint32_t colour) const
    {
        std::vector<GfxCall> out;
        // Argument 4 of fillRect is the colour; the cast makes the comparison unsigned on both
        // sides.
        for (const GfxCall& c : rec.callsOf("fillRect"))
            if (static_cast<uint32_t>(c.i(4)) == colour)
                out.push_back(c);
        return out;
    }
    // The origin in force when the call was made tells where an item was painted, whatever
    // rectangle it filled.
    static std::pair<int, int> origin(const GfxCall& c) { return {c.state.originX, c.state.originY}; }

    TempDir dir;
    // Declared before g, which draws into it, so that it is destroyed after g.
    ixgraphicsrecord rec;
    Graphics g;
};

TEST_F(LoadFileTest, TracesTheSizeAndTheSignedByteSum)
{
    struct Case
    {
        std::string bytes;
        bool write;
        const char* expected; // after the name
    };
    // Bytes are added as signed values: 1 + 2 - 1 gives 2, and a thousand times -128 gives
    // -128000. The last case writes no file, and a missing file counts as size 0.
    const Case cases[] = {
        {std::string("\x01\x02\xff", 3), true, " size=3 r=2\r\n"},
        {std::string(1000, '\x80'), true, " size=1000 r=-128000\r\n"},
        {"", false, " size=0 r=0\r\n"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Numbered names give each case its own file and its own trace line, so one case can't be
        // satisfied by another's.
        const std::string path = dir / ("probe" + std::to_string(n++) + ".bin");
        SCOPED_TRACE(path);
        if (c.write)
            writeFile(path, c.bytes);
        Ref<LoadFile> probe = new LoadFile();
        probe->setSrc(path.c_str());
        EXPECT_TRUE(keepingprobe::traced("加载文件:" + path + c.expected));
        // A file object exists even when nothing could be read, so its size can be asked in all
        // three cases.
        ASSERT_NE(probe->getFile(), nullptr);
        EXPECT_EQ(probe->getFile()->getSize(), static_cast<int>(c.bytes.size()));
        // Deleting releases the file and reports success; that is all it does.
        EXPECT_TRUE(probe->del());
        EXPECT_EQ(probe->getFile(), nullptr);
        EXPECT_FALSE(probe->isDestroyed());
    }
}

TEST_F(LoadFileTest, LoadAnswersAnErrorBelowTwoArgumentsAndDoesNothingElse)
{
    Ref<LoadFile> probe = new LoadFile();
    EXPECT_TRUE(call(probe.get(), "load", script::ARGS()).isError());
    EXPECT_TRUE(call(probe.get(), "load", script::ARGS("a.bin")).isError());
    // Two integers are enough for an OK, so only the number of arguments is checked; no file is
    // opened.
    const script::CFUNRESULT two = call(probe.get(), "load", script::ARGS(1L, 2L));
    EXPECT_EQ(two.state(), script::CFUNRESULT::OK);
    EXPECT_EQ(probe->getFile(), nullptr);
}

TEST_F(LoadFileTest, AReferenceIsDrawnAtThePlaceOfTheReferencesItemAndInItsOwn)
{
    RefBox* box = make<RefBox>(windowA.get(), 10, 10, 5, 5, 0x123456);
    ReferencesPaint* view = make<ReferencesPaint>(windowA.get(), 100, 50, 20, 20);
    view->enableClip(false);
    view->setAlpha(50);
    view->References(box);
    // One frame first: the window selects its font and keeps it selected.
    windowA->paint(&g);
    rec.clearLog();
    // Taken after the first frame, as the font selected there would otherwise count as a change.
    const GfxState before = rec.state();
    windowA->paint(&g);
    const std::vector<GfxCall> drawn = fills(0x123456);
    // The box is painted once as a child of the window and once through the view, in that order.
    // The second origin is the view's 100, 50, and the box's own position isn't added.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(origin(drawn[0]), std::make_pair(10, 10));
    EXPECT_EQ(origin(drawn[1]), std::make_pair(100, 50));
    // The view's transparency on top of what the window's own gives.
    EXPECT_NEAR(drawn[1].state.alpha, drawn[0].state.alpha * 0.5f, 1e-6);
    EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));

    // An item in no tree is drawn only through the reference.
    Ref<RefBox> loose = new RefBox();
    loose->setPos(10, 10);
    loose->setSize(5, 5);
    loose->setBgcolor(0x654321);
    // The new reference replaces the old one, which is why the first box is painted only once in
    // this frame.
    view->References(loose.get());
    rec.clearLog();
    windowA->paint(&g);
    // The position 10, 10 of the loose item plays no part either; the fill starts at the view's
    // place.
    ASSERT_EQ(fills(0x654321).size(), 1u);
    EXPECT_EQ(origin(fills(0x654321)[0]), std::make_pair(100, 50));
    EXPECT_EQ(fills(0x123456).size(), 1u);
}

TEST_F(LoadFileTest, WithClippingTheReferenceIsCutToTheRectangle)
{
    RefBox* box = make<RefBox>(windowA.get(), 0, 0, 50, 50, 0x123456);
    ReferencesPaint* view = make<ReferencesPaint>(windowA.get(), 100, 50, 20, 10);
    view->References(box);
    for (bool clip : {true, false})
    {
        SCOPED_TRACE(clip);
        view->enableClip(clip);
        rec.clearLog();
        // Only the view is painted, not the window, so the single fill is the one made through the
        // reference.
        view->paint(&g);
        const std::vector<GfxCall> drawn = fills(0x123456);
        ASSERT_EQ(drawn.size(), 1u);
        const RECT c = drawn[0].state.clip;
        // With clipping the limits come from the view: 100 + 20 and 50 + 10. Without it they come
        // from the 50 by 50 box, whose own clip reaches one further: 100 + 50 + 1 and 50 + 50 + 1.
        if (clip)
            EXPECT_EQ((std::vector<long>{c.left, c.top, c.right, c.bottom}),
                      (std::vector<long>{100, 50, 120, 60}));
        else // only the item's own clip
            EXPECT_EQ((std::vector<long>{c.left, c.top, c.right, c.bottom}),
                      (std::vector<long>{100, 50, 151, 101}));
        // The clip set while painting must not remain, or it would cut whatever is drawn next.
        EXPECT_EQ(rec.state().clip.right, 1000000);
    }
}

TEST_F(LoadFileTest, AReferenceToItselfOrToAnAncestorPaintsOnceAndReturns)
{
    ReferencesPaint* self = make<ReferencesPaint>(windowA.get(), 5, 5, 10, 10, 0xABCDEF);
    self->References(self);
    const GfxState before = rec.state();
    self->paint(&g);
    // The view's own background is painted, and the reference to itself adds nothing.
    EXPECT_EQ(fills(0xABCDEF).size(), 1u);
    EXPECT_TRUE(rec.restoredTo(before));

    // Placed in the other window, away from the view above, and with two colours so that parent
    // and inner can be counted separately.
    RefBox* parent = make<RefBox>(windowB.get(), 0, 0, 200, 200, 0x111111);
    ReferencesPaint* inner = make<ReferencesPaint>(parent, 20, 30, 40, 40, 0x222222);
    inner->References(parent);
    rec.clearLog();
    parent->paint(&g);
    // The parent itself and once more through the reference; the reference
    // inside that second drawing draws nothing.
    EXPECT_EQ(fills(0x111111).size(), 2u);
    EXPECT_EQ(fills(0x222222).size(), 1u);
    EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));
    // The next paint draws the same again.
    rec.clearLog();
    // Shows that the mark against painting again is lifted at the end of a paint; if it stayed
    // set, the parent would be filled only once here.
    parent->paint(&g);
    EXPECT_EQ(fills(0x111111).size(), 2u);
}

TEST_F(LoadFileTest, DeletingTheViewReleasesTheReferenceAndADestroyedItemIsNotDrawn)
{
    Ref<RefBox> box = make<RefBox>(windowA.get(), 0, 0, 5, 5, 0x123456);
    ReferencesPaint* view = make<ReferencesPaint>(windowA.get(), 10, 10, 5, 5);
    view->References(box.get());
    // Includes the view's reference, so deleting the view has to lower it by exactly one, while
    // the box itself stays in use.
    const int held = box->GetRef();
    EXPECT_TRUE(view->del());
    EXPECT_EQ(view->getReferenced(), nullptr);
    EXPECT_EQ(box->GetRef(), held - 1);
    EXPECT_FALSE(box->isDestroyed());

    ReferencesPaint* second = make<ReferencesPaint>(windowA.get(), 10, 10, 5, 5);
    second->References(box.get());
    // The box is destroyed while the second view still refers to it; the reference held by this
    // test keeps the object readable. After the paint the view has let go of it.
    box->del();
    rec.clearLog();
    second->paint(&g);
    EXPECT_TRUE(fills(0x123456).empty());
    EXPECT_EQ(second->getReferenced(), nullptr);
}

TEST_F(LoadFileTest, TheReferencesMethodTakesAnItemOrClearsForOtherValues)
{
    RefBox* box = make<RefBox>(windowA.get(), 0, 0, 5, 5);
    ReferencesPaint* view = make<ReferencesPaint>(windowA.get(), 0, 0, 5, 5);
    // The cast passes the box as a script object, which is the form in which a script hands over
    // an item.
    EXPECT_EQ(call(view, "References", script::ARGS(static_cast<script::ScriptObject*>(box))).state(),
              script::CFUNRESULT::OK);
    EXPECT_EQ(view->getReferenced(), box);
    // A call without arguments succeeds but changes nothing, unlike the number below, which clears
    // the reference.
    EXPECT_EQ(call(view, "References", script::ARGS()).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(view->getReferenced(), box);
    EXPECT_EQ(call(view, "References", script::ARGS(7L)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(view->getReferenced(), nullptr);
}
} // namespace
