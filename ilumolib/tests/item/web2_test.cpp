// The embedded browser item against a host window owned by another thread:
// the one request at creation, the handle kept, the item's end when the
// browser window goes, the fields cut to fit, and border as method and
// property.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakehost.h"
#include "flatbind.h"
#include "itemtest.h"
#include "keeping_probe.h"
#include "web2.h"

using namespace itemtest;

namespace
{
// Fixture that puts a runtime window over a real child HWND, so that a Web2 item can reach, or
// fail to reach, a FakeHost. A test that needs the host calls bindWindow(), fills an item with
// web(), and lets w->update() run the item's creation before it reads host->requests. Tests that
// never bind use windowA instead, and the field test calls fillRequest() directly without running
// a frame. The native handles, the host and the Ref to the window are shared members, released in
// a fixed order.
class Web2Test : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The library name is a global setting, not part of the fixture, so TearDown puts nullptr
        // back before the next test.
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
    }
    void TearDown() override
    {
        // A test may already have deleted the window or cleared w, so both are checked before
        // del().
        if (w && !w->isDestroyed())
            w->del();
        w = nullptr;
        // Win32 destroys child windows along with their parent, so the child goes before the
        // host's window, while its handle is still valid. DestroyWindow must also be called by the
        // thread that created the window, which is this one.
        if (child)
            DestroyWindow(child);
        host.reset();
        setFlatrenderLibrary(nullptr);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // A runtime window inside the host (or inside a top-level window of
    // this thread when there is none).
    void bindWindow(bool withHost, bool answers = true)
    {
        HWND parent = nullptr;
        if (withHost)
        {
            host = std::make_unique<FakeHost>(answers);
            parent = host->window();
        }
        else
        {
            top = CreateWindowA(itemtest::registerTestWindowClass().c_str(), "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                                480, nullptr, nullptr, nullptr, nullptr);
            parent = top;
        }
        // Created by the test's thread even when the parent belongs to the host's thread, so a
        // request from the item has to cross threads.
        child = CreateWindowA(itemtest::registerTestWindowClass().c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, parent,
                              nullptr, nullptr, nullptr);
        w = new Window();
        w->setParent(screen.get(), nullptr);
        w->init(child, "", 1, 1);
    }
    // Sets every value before the first update, because creation sends them once. The position and
    // size are four different numbers, so swapped fields would show. Callers keep the result in a
    // Ref to be able to question the item after it is deleted.
    Web2* web(Item* parent, const std::string& src, const char* border = "no")
    {
        Web2* made = new Web2();
        made->setParent(parent, nullptr);
        made->setSrc(src.c_str());
        made->setBorder(border);
        made->setPos(12, 34);
        made->setSize(320, 240);
        return made;
    }

    std::unique_ptr<FakeHost> host;
    HWND child = nullptr;
    HWND top = nullptr;
    Ref<Window> w;
};

TEST_F(Web2Test, CreationAsksTheHostOnceAndTheItemGoesWithItsBrowserWindow)
{
    bindWindow(true);
    Ref<Web2> item = web(w.get(), "http://127.0.0.1/page.html", "thick");
    w->update();
    ASSERT_EQ(host->requests.size(), 1u);
    const WebWindowRequest& r = host->requests[0];
    EXPECT_STREQ(r.address, "http://127.0.0.1/page.html");
    EXPECT_EQ(r.x, 12);
    EXPECT_EQ(r.y, 34);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    EXPECT_STREQ(r.border, "thick");
    EXPECT_EQ(r.result, nullptr);
    // The request is handled by the host's thread, yet it is already recorded when update()
    // returns, so the test needs no wait.
    EXPECT_NE(host->receivingThreads[0], std::this_thread::get_id());
    ASSERT_NE(host->browser, nullptr);
    EXPECT_EQ(item->getBrowserWindow(), host->browser);

    // Later frames send nothing more while the window lives.
    item->setSrc("http://127.0.0.1/other.html");
    w->update();
    EXPECT_EQ(host->requests.size(), 1u);
    EXPECT_FALSE(item->isDestroyed());

    // SendMessageA returns only after the host's thread has handled the message, so the next
    // update already meets the closed browser window.
    SendMessageA(host->window(), FakeHost::kCloseBrowser, 0, 0);
    w->update();
    EXPECT_TRUE(item->isDestroyed());
    EXPECT_EQ(item->getBrowserWindow(), nullptr);
}

TEST_F(Web2Test, WithoutAHostThatAnswersTheHandleStaysNoneAndTheItemStays)
{
    // The first round has a plain top-level window as parent, the second a host created with
    // answers set to false.
    for (bool withHost : {false, true})
    {
        SCOPED_TRACE(withHost);
        bindWindow(withHost, false);
        Ref<Web2> item = web(w.get(), "http://127.0.0.1/");
        // Several frames, because a missing answer must not end the item on a later update either.
        for (int i = 0; i < 3; ++i)
            w->update();
        EXPECT_EQ(item->getBrowserWindow(), nullptr);
        EXPECT_FALSE(item->isDestroyed());
        if (host)
        {
            EXPECT_TRUE(host->requests.empty());
        }
        // bindWindow() overwrites the members in the next round, so each round cleans up by hand:
        // item, window, child handle, then the parent. The handles are nulled so that nothing
        // destroys them twice.
        item->del();
        w->del();
        w = nullptr;
        DestroyWindow(child);
        child = nullptr;
        host.reset();
        if (top)
            DestroyWindow(top);
        top = nullptr;
    }
    // Not in any native window at all.
    Ref<Web2> loose = web(windowA.get(), "http://127.0.0.1/");
    windowA->update();
    EXPECT_EQ(loose->getBrowserWindow(), nullptr);
    EXPECT_FALSE(loose->isDestroyed());
}

TEST_F(Web2Test, LongFieldsAreCutOnACharacterBoundaryToFitWithTheirZero)
{
    // One character of two bytes; a cut between them would leave half a character.
    const std::string chinese = "\xD6\xD0";
    struct Case
    {
        std::string src;
        std::string border;
        std::string sentSrc;
        std::string sentBorder;
        bool traced;
    };
    // The address takes 1023 bytes and a zero, the border 255 and a zero. 1022 letters plus the
    // two-byte character make 1024, one too many; keeping 1023 would split the character, so it is
    // dropped whole and 1022 remain. 1021 plus two is 1023 and fits.
    const Case cases[] = {
        {std::string(1023, 'a'), "yes", std::string(1023, 'a'), "yes", false},
        {std::string(1024, 'a'), "no", std::string(1023, 'a'), "no", true},
        {std::string(1022, 'a') + chinese, "no", std::string(1022, 'a'), "no", true},
        {std::string(1021, 'a') + chinese, "no", std::string(1021, 'a') + chinese, "no", false},
        {"u", std::string(255, 'b'), "u", std::string(255, 'b'), false},
        {"u", std::string(254, 'b') + chinese, "u", std::string(254, 'b'), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.src.size()) + " " + std::to_string(c.border.size()));
        Ref<Web2> item = web(windowA.get(), c.src, c.border.c_str());
        // The trace list keeps growing from case to case, so only lines added after this mark
        // count for the current one.
        size_t mark = 0;
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            mark = keepingprobe::g_traced.size();
        }
        WebWindowRequest r;
        // Filled with a nonzero byte first, so the terminating zeros and the null result can only
        // come from fillRequest().
        std::memset(&r, 0x7F, sizeof r);
        item->fillRequest(r);
        EXPECT_EQ(std::string(r.address), c.sentSrc);
        EXPECT_EQ(std::string(r.border), c.sentBorder);
        EXPECT_EQ(r.result, nullptr);
        // The field is zero after the text.
        EXPECT_EQ(r.address[sizeof r.address - 1], '\0');
        bool cut = false;
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            // rfind with position 0 matches only at the start of the line, so this is a prefix
            // test.
            for (size_t i = mark; i < keepingprobe::g_traced.size(); ++i)
                cut = cut || keepingprobe::g_traced[i].rfind("Web2 ", 0) == 0;
        }
        EXPECT_EQ(cut, c.traced);
        // The item keeps its text whole.
        EXPECT_EQ(std::string(item->getSrc()), c.src);
        item->del();
    }
}

TEST_F(Web2Test, ASrcOfTheWholeFieldReachesTheHost)
{
    bindWindow(true);
    const std::string src(1023, 's');
    Ref<Web2> item = web(w.get(), src);
    w->update();
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(std::string(host->requests[0].address), src);
}

TEST_F(Web2Test, BorderIsAMethodAndAProperty)
{
    Ref<Web2> item = web(windowA.get(), "u", "");
    // Each name is passed as its own argument, so the border text shows which call set it. The
    // property then changes it to "yes", and the call without arguments must fail and leave that
    // "yes" in place.
    for (const char* name : {"border", "setborder"})
    {
        EXPECT_EQ(item->script_callfunc(script::idOf(name), script::ARGS(name), nullptr).state(),
                  script::CFUNRESULT::OK);
        EXPECT_STREQ(item->getBorder(), name);
        script::VREF value(new script::StringObject("yes"));
        EXPECT_TRUE(item->script_setvalue(script::idOf(name), value.get(), name, item.get()));
        EXPECT_STREQ(item->getBorder(), "yes");
        EXPECT_TRUE(item->script_callfunc(script::idOf(name), script::ARGS(), nullptr).isError());
        EXPECT_STREQ(item->getBorder(), "yes");
    }
    // From a page: the attributes set src and border.
    Ref<Web2> fromScript = web(windowA.get(), "");
    fromScript->lml("void setup() { src('http://127.0.0.1/x'); border = 'thick'; }");
    fromScript->scriptprc("setup");
    EXPECT_STREQ(fromScript->getSrc(), "http://127.0.0.1/x");
    EXPECT_STREQ(fromScript->getBorder(), "thick");
    // Other names go to the item.
    EXPECT_EQ(item->script_callfunc(script::idOf("name"), script::ARGS("w2"), nullptr).state(),
              script::CFUNRESULT::OK);
    EXPECT_STREQ(item->getName(), "w2");
    item->del();
    fromScript->del();
}

TEST_F(Web2Test, APageTagMakesTheItemWithItsSrcAndBorder)
{
    InitAllClass(windowA.get());
    // The child list may still be null when there are no children. The old count is also the index
    // at which the new item must appear.
    const int before = windowA->getChild() ? windowA->getChild()->size() : 0;
    windowA->lml("<Web2 src=\"http://127.0.0.1/p.html\" border=\"yes\"/>", "page.lml");
    ASSERT_NE(windowA->getChild(), nullptr);
    ASSERT_EQ(windowA->getChild()->size(), before + 1);
    auto* made = dynamic_cast<Web2*>(windowA->getChild()->elementAt(before));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getSrc(), "http://127.0.0.1/p.html");
    EXPECT_STREQ(made->getBorder(), "yes");
    made->del();
}
} // namespace
