// Item's standard members, its clock, alerts and the classes the tree
// needs of the windows.
#include <cmath>

#include "itemtest.h"
#include "ixmalloc.h"
#include "system.h"
#include "xkeel.h"

// Checks what an item offers apart from drawing and layout: interface and class answers, reference
// counts, storage, clock, alerts and the log, with a few window and layer values and the event
// ids. All tests but the one on event ids run on the TreeTest fixture and either hang Probe items
// under windowA or hold them alone in a Ref, which gives its reference back when it goes out of
// scope. The clock, the log switch and the object count are shared by the whole process, so tests
// reset the first two and compare the count with a value read beforehand.
XKEEL_DEFINE_GETTERS()

using namespace itemtest;

namespace
{
// A class derived from a derived class, with the standard members of its
// own.
class SubProbe : public Probe
{
    // Adds a third level below Item and Probe, so the class test can show that an id is found
    // through more than one base.
    LUMO_SCRIPT_CLASS(SubProbe, "SubProbe", Probe, Probe)
};

using ItemTest = TreeTest;

TEST_F(ItemTest, QueryInterfaceAnswersTheScriptNameExactly)
{
    Ref<Probe> p(new Probe());
    EXPECT_EQ(p->GetRef(), 1);
    {
        // Each answer holds a reference of its own, so the count is 2 here, and it must be back at
        // 1 once the block has released both.
        VREF asItem = p->QueryInterface("Item");
        EXPECT_EQ(asItem.get(), p.get());
        EXPECT_EQ(p->GetRef(), 2);
        VREF asProbe = p->QueryInterface("Probe");
        EXPECT_EQ(asProbe.get(), p.get());
    }
    EXPECT_EQ(p->GetRef(), 1);
    // Another spelling is the engine's question.
    VREF lower = p->QueryInterface("item");
    // The qualified call bypasses the override and gets the engine's own answer to compare with.
    VREF engine = p->script::ScrivoObject::QueryInterface("item");
    EXPECT_EQ(lower.get(), engine.get());
    EXPECT_EQ(p->QueryInterface("Nothing").get(), nullptr);
}

// A clone is a new object of the same class that takes over neither name nor tag, and new_object
// ignores the text it is given. As a reference type, the item answers duplicate with itself.
TEST_F(ItemTest, NewObjectsAreFreshAndDuplicatesAreTheSame)
{
    Ref<Probe> p(new Probe("original"));
    p->setName("named");
    Ref<script::ScrivoObject> made(p->clone(nullptr, 0));
    auto* clone = dynamic_cast<Probe*>(made.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, p.get());
    EXPECT_EQ(clone->getName(), nullptr);
    EXPECT_EQ(clone->tag, "");
    VREF fresh = p->new_object("ignored", 7);
    EXPECT_NE(fresh.get(), p.get());
    EXPECT_NE(dynamic_cast<Probe*>(fresh.get()), nullptr);
    VREF same = p->duplicate("ignored", 7);
    EXPECT_EQ(same.get(), p.get());
    EXPECT_TRUE(p->is_reftype());
    EXPECT_EQ(std::string(p->type_name()), "Probe");
    EXPECT_STREQ(p->getClassName(), "Probe");
    Ref<Item> plain(new Item());
    EXPECT_EQ(std::string(plain->type_name()), "Item");
}

// Asks for ids up and down the chain: a class answers 1 for itself and its bases, and 0 for a
// subclass or an unrelated id. The screen is also a Window, but a plain window is no Screen.
TEST_F(ItemTest, ClassTestsAnswerForTheClassAndItsSubclasses)
{
    Ref<Item> item(new Item());
    Ref<Probe> probe(new Probe());
    Ref<SubProbe> sub(new SubProbe());
    const int itemId = script::ScrivoObject::hascord("Item");
    const int probeId = script::ScrivoObject::hascord("Probe");
    const int subId = script::ScrivoObject::hascord("SubProbe");
    const struct
    {
        Item* object;
        int id;
        int answer;
    } cases[] = {
        {item.get(), itemId, 1},  {item.get(), probeId, 0},  {probe.get(), itemId, 1}, {probe.get(), probeId, 1},
        {probe.get(), subId, 0},  {sub.get(), itemId, 1},    {sub.get(), probeId, 1},  {sub.get(), subId, 1},
        {sub.get(), 12345, 0},    {windowA.get(), itemId, 1}, {screen.get(), script::ScrivoObject::hascord("Window"), 1},
        {windowA.get(), script::ScrivoObject::hascord("Screen"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.object->ISTHISCLASS(c.id), c.answer) << c.object->getClassName() << " " << c.id;
}

TEST_F(ItemTest, DeleteThisFreesThroughTheBaseAllocator)
{
    ixmalloc* heap = ixmalloc::getInstance();
    size_t before = heap->liveBlocks();
    Probe* p = new Probe();
    // At least one block more, since the constructor may allocate others. The size check then
    // shows that the object itself came from this heap.
    EXPECT_GE(heap->liveBlocks(), before + 1);
    EXPECT_GE(heap->blockSize(p), sizeof(Probe));
    int objects = ItemSystem::OBJECTCOUNT;
    // A new object starts without references, so this pair takes the count to 1 and back to 0,
    // which deletes it. From here on p must not be used.
    p->AddRef();
    p->Release();
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, objects - 1);
    EXPECT_EQ(heap->liveBlocks(), before);
}

TEST_F(ItemTest, AnItemMayBeBuiltInTheCallersStorage)
{
    // Raw bytes have no alignment of their own, so alignas is needed before a Probe may be built
    // in them.
    alignas(Probe) unsigned char storage[sizeof(Probe)];
    int objects = ItemSystem::OBJECTCOUNT;
    Probe* p = new (storage) Probe("placed");
    p->AddRef(); // the owner's reference: no release frees the storage
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, objects + 1);
    EXPECT_EQ(static_cast<void*>(p), static_cast<void*>(storage));
    // Placement new has no matching delete, so the destructor is called by hand, and it alone must
    // bring the object count down again.
    p->~Probe();
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, objects);
}

TEST_F(ItemTest, EveryItemOfATreeReadsTheWindowClock)
{
    // Too large for 32 bits, so a clock cut to an int anywhere on the way would show up as a
    // different number.
    Window::CURTIME = 123456789012345LL;
    Item* deep = windowA.get();
    for (int i = 0; i < 50; ++i)
        deep = add(deep, "level");
    EXPECT_EQ(deep->currentTimeMillis(), screen->currentTimeMillis());
    EXPECT_EQ(deep->currentTimeMillis(), Window::CURTIME);
    Ref<Probe> lone(new Probe());
    EXPECT_EQ(lone->currentTimeMillis(), Window::CURTIME);
    // The clock is static and would otherwise keep this value for later tests.
    Window::CURTIME = 0;
}

// Two null texts do not count as equal, while two empty ones do.
TEST_F(ItemTest, TextComparisonNeedsBothTexts)
{
    const struct
    {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {{nullptr, nullptr, false}, {"", nullptr, false}, {nullptr, "", false}, {"", "", true},
                 {"ab", "ab", true},       {"ab", "aB", false},   {"ab", "abc", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Item::STREQUETE(c.a, c.b), c.equal) << (c.a ? c.a : "null") << "|" << (c.b ? c.b : "null");
}

TEST_F(ItemTest, ScriptParametersAreSavedAsTheRootSays)
{
    Ref<Probe> root(new Probe());
    EXPECT_FALSE(root->__willSaveScriptParam());
    Probe* child = add(windowA.get(), "c");
    EXPECT_FALSE(child->__willSaveScriptParam());
    EXPECT_EQ(Item::getTopItem(), screen.get());
}

TEST_F(ItemTest, AlertsTakeTheirCaptionBeforeTheSeparator)
{
    const struct
    {
        const char* text;
        const char* caption;
        const char* message;
    } cases[] = {{"Title@@Body", "Title", "Body"}, {"A@@B@@C", "A", "B@@C"}, {"plain", "提示", "plain"}};
    Probe* p = add(windowA.get(), "p");
    for (const auto& c : cases)
    {
        boxes.clear();
        // Passed as an argument to "%s", so the text is never read as a format itself. Only the
        // first separator splits: "A@@B@@C" gives caption "A" and keeps "B@@C" whole, and a text
        // without one gets the default caption.
        p->alert("%s", c.text);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].text, c.message);
    }
}

TEST_F(ItemTest, AReleaseWaitsForScriptsAndChildren)
{
    Probe* p = add(windowA.get(), "p");
    // Held by its parent's list alone.
    EXPECT_TRUE(p->canRelease());
    {
        Ref<Probe> script(p);
        EXPECT_FALSE(p->canRelease());
    }
    Probe* c = add(p, "c");
    // The child alone blocks the release, since the script reference went with the block above.
    // The next check comes only after the child is deleted and p has been tidied.
    EXPECT_FALSE(p->canRelease());
    c->del();
    p->__tidy();
    EXPECT_TRUE(p->canRelease());
}

// 0.1 has no exact binary form, and its float and double roundings differ, so the value read back
// equals 0.1f widened to double and not the 0.1 that was set.
TEST_F(ItemTest, LayerDepthIsSinglePrecision)
{
    Ref<Layer> layer(new Layer());
    layer->setZ(0.1);
    EXPECT_EQ(layer->getZ(), static_cast<double>(0.1f));
    EXPECT_NE(layer->getZ(), 0.1);
    EXPECT_EQ(layer->getGraph(), nullptr);
}

TEST_F(ItemTest, HeadlessWindowsHaveNoHandleAndTakeTheMouse)
{
    Window* w = windowA.get();
    EXPECT_EQ(w->getHWnd(), nullptr);
    EXPECT_TRUE(w->getEnableMouse());
    EXPECT_EQ(w->getConnectCursorItem(), nullptr);
    EXPECT_EQ(w->getWindow(), w);
    EXPECT_TRUE(w->isGroup());
    EXPECT_EQ(w->getPointFps(), 40);
    w->setPointFps(25);
    EXPECT_EQ(w->getPointFps(), 25);
    Probe* cursor = add(w, "cursor");
    w->setConnectCursorItem(cursor);
    EXPECT_EQ(w->getConnectCursorItem(), cursor);
    w->setConnectCursorItem(nullptr);
    w->__setCurCursor("hand");
    // Null does not clear the cursor name: the last one set stays.
    w->__setCurCursor(nullptr);
    EXPECT_STREQ(w->__getCurCursor(), "hand");
    // Returns only if the lock is free, and gives it back at the end of the test.
    std::lock_guard<LOCK2> guard(*w->getWindowLock());
}

TEST_F(ItemTest, TheSystemLogTracesEveryNewItemWithItsFullAddress)
{
    // The log is on only while the probe is built, so the other tests do not write to it.
    g_SystemLog = 1;
    Ref<Probe> p(new Probe());
    g_SystemLog = 0;
    // The space at the end keeps the address from matching as the start of a longer number, and
    // intptr_t keeps its full width.
    EXPECT_TRUE(keepingprobe::traced("NEW " + std::to_string(reinterpret_cast<intptr_t>(p.get())) + " "));
}

TEST(EventIds, AreDrawnOnceFromOneCounter)
{
    const uint32_t ids[] = {Event::EVENT_MOUSE,       Event::EVENT_SAVEXML,     Event::EVENT_SCRIPTCALLSUB,
                            Event::EVENT_CHGWND,      Event::EVENT_OUTOTHERSHAR, Event::EVENT_SENDUSECLIP,
                            Event::EVENT_DBASE_COM,   Event::EVENT_TITEMDRAW};
    for (size_t i = 0; i < std::size(ids); ++i)
    {
        EXPECT_GT(ids[i], 100u);
        // Comparing with the earlier entries only covers each pair once and never an id with
        // itself.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
    EXPECT_EQ(Event::EVENT_MOUSE, 102u);
    // Each call advances the counter, so the value is kept here and the next call must give
    // exactly one more.
    uint32_t next = Event::ONLYID();
    EXPECT_GT(next, Event::EVENT_DBASE_COM);
    EXPECT_EQ(Event::ONLYID(), next + 1);
}
} // namespace
