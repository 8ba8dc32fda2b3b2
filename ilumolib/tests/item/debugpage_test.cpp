// The debug page: one dialog page from the trace service, commands of its
// controls run their items' OnClick, and its children follow their AUTOSIZE
// rules every tenth tick. The trace service of the tests answers with a
// window of the window layer.
#include <string>
#include <vector>

#include "scripttest.h"
#include "webpage.h"
#include "winwindow.h"
#include "xevent.h"
#include "xmswndui.h"
#include "xmswnduserdata.h"

using namespace itemtest;
using namespace scripttest;

namespace
{
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Each test gets a native window that the trace service hands out as the dialog. The service's
// list of requests and its answer are shared with other threads and are touched under g_lock.
class DebugPageTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "lumo2debugpagetest";
        // The class name is fixed, so after the first test the class is already there and this
        // call fails. The result is not checked; the assertion on the window below is what counts.
        RegisterClassA(&wc);
        dialog = CreateWindowA("lumo2debugpagetest", "", WS_POPUP, 0, 0, 316, 181, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_debugPages.clear();
            keepingprobe::g_debugPageWindow = dialog;
        }
        // Runs before page() asks the window for a DebugPage by its class name.
        InitAllClass(windowA.get());
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            // The answer is withdrawn before the window is destroyed, so that no later page is
            // given a dead handle.
            keepingprobe::g_debugPageWindow = nullptr;
        }
        // Needs the dialog handle while it is still valid, hence before DestroyWindow.
        applyAutoSize(dialog, true);
        DestroyWindow(dialog);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the lock.
    static std::vector<std::string> asked()
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        return keepingprobe::g_debugPages;
    }
    DebugPage* page()
    {
        auto* p = dynamic_cast<DebugPage*>(windowA->__NEW(__FILE__, __LINE__, "DebugPage", windowA.get(), true));
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and the null pointer is still returned.
        EXPECT_NE(p, nullptr);
        return p;
    }
    HWND dialog = nullptr;
};

TEST_F(DebugPageTest, ASecondSrcKeepsTheFirstDialog)
{
    DebugPage* p = page();
    p->setSrc("net");
    EXPECT_EQ(p->getDialogWindow(), dialog);
    p->setSrc("other");
    EXPECT_EQ(p->getDialogWindow(), dialog);
    // One request for two sources: once the page has its dialog, setSrc does not ask the trace
    // service again.
    EXPECT_EQ(asked(), std::vector<std::string>{"net|111"});

    // The find-native-window event gets the address of the dialog handle.
    Event e(DebugPage::EVENT_FINDNATIVEWND(), 0, 0);
    EXPECT_TRUE(p->OnEvent(e.message, &e));
    ASSERT_NE(e.lParam, 0);
    // The event carries the address of the handle, not the handle itself, so it has to be read
    // through the pointer.
    EXPECT_EQ(*reinterpret_cast<HWND*>(e.lParam), dialog);
    // Every other event is left alone.
    Event other(Event::ONLYID(), 0, 0);
    EXPECT_FALSE(p->OnEvent(other.message, &other));
}

TEST_F(DebugPageTest, ACommandRunsTheOnClickOfTheControlsItem)
{
    // For a child window the menu parameter carries the control id, here 7 for the button with an
    // item and 8 for the bare one.
    HWND button = CreateWindowA("lumo2debugpagetest", "", WS_CHILD, 0, 0, 20, 10, dialog,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
    HWND bare = CreateWindowA("lumo2debugpagetest", "", WS_CHILD, 0, 0, 20, 10, dialog,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(8)), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(bare, nullptr);
    Ref<Item> item(new Item());
    item->setParent(windowA.get(), nullptr);
    item->lml("void OnClick() { clicks = clicks + 1; }\nvar clicks = 0;");
    const auto address = reinterpret_cast<uint64_t>(item.get());
    // The item's address is stored as two 32-bit halves, the low one first, because the user data
    // takes 32-bit values. The dialog procedure puts them together again to find the item.
    xmswnduserdata::setUserData(button, "THISITEMPTR", static_cast<uint32_t>(address),
                                static_cast<uint32_t>(address >> 32));

    EXPECT_EQ(debugPageDialogProc(dialog, 0x111, 7, 0), 1);
    EXPECT_EQ(var(item.get(), "clicks"), "1");
    // A control without an item, or no control of that id: nothing runs.
    EXPECT_EQ(debugPageDialogProc(dialog, 0x111, 8, 0), 1);
    EXPECT_EQ(debugPageDialogProc(dialog, 0x111, 99, 0), 1);
    EXPECT_EQ(var(item.get(), "clicks"), "1");
    EXPECT_EQ(debugPageDialogProc(dialog, 0x110, 0, 0), 1);
    EXPECT_EQ(debugPageDialogProc(dialog, 0x113, 0, 0), 1);
    // The three message numbers before this one are answered with 1, whether or not an item was
    // found. This one gets 0, which leaves it to the default handling.
    EXPECT_EQ(debugPageDialogProc(dialog, 0x0F, 0, 0), 0);
    // The button lives until TearDown, but the item is released at the end of this test, so its
    // address is taken off the button first.
    xmswnduserdata::setUserData(button, "THISITEMPTR", 0, 0);
}

TEST_F(DebugPageTest, EveryTenthTickAppliesTheChildrensRules)
{
    HWND child = CreateWindowA("lumo2debugpagetest", "", WS_CHILD, 1, 1, 5, 5, dialog, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // The rule gives left, top, width and height. The third value, 50%, is the one measured below.
    xmswndui::SetWndAutoRect(child, "10", "0", "50%", "100%");
    DebugPage* p = page();
    p->setSrc("net");
    // Reads the width from the window on each call, so the same check serves before and after the
    // rule is applied.
    auto width = [&]
    {
        RECT r{};
        GetWindowRect(child, &r);
        return r.right - r.left;
    };
    RECT client{};
    GetClientRect(dialog, &client);
    // Ticks 1 to 9 leave the child at its original width of 5.
    for (unsigned long tick = 1; tick < 10; ++tick)
    {
        p->OnUpdate(tick);
        EXPECT_EQ(width(), 5) << tick;
    }
    p->OnUpdate(10);
    // Half of the dialog's client width: a client area 316 wide gives 158. The expected value is
    // computed from the real client area rather than written down.
    EXPECT_EQ(width(), client.right / 2);
}
} // namespace
