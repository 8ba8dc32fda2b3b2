// Native control items inside a debug page: their IDs, the kinds and their
// window classes and styles, one control per item, check states, the text,
// clicks routed through the page to "OnClick", an item outside any page, an
// unknown kind, and a deleted item that no command reaches any more.
#include <string>
#include <vector>

#include "keeping_probe.h"
#include "scripttest.h"
#include "webpage.h"
#include "wincontrols.h"
#include "windialog.h"
#include "winmessage.h"
#include "winwindow.h"
#include "wnddlgitem.h"
#include "xmswnduserdata.h"
#include "xmswndui.h"

using namespace itemtest;
using scripttest::var;

namespace
{
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

class WndDlgItemTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "lumo2wnddlgtest";
        RegisterClassA(&wc);
        host = CreateWindowA("lumo2wnddlgtest", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                             nullptr, nullptr, nullptr);
        registerLumoDialogs();
        // The page the trace service hands out: the runtime's empty page.
        dialog = CreateDialogParamA(Window::gethInstance(), MAKEINTRESOURCEA(DebugPage::kDialogId), host,
                                    reinterpret_cast<DLGPROC>(&debugPageDialogProc), 0);
        ASSERT_NE(dialog, nullptr);
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_debugPageWindow = dialog;
        }
        InitAllClass(windowA.get());
        page = dynamic_cast<DebugPage*>(windowA->__NEW(__FILE__, __LINE__, "DebugPage", windowA.get(), true));
        ASSERT_NE(page, nullptr);
        page->setSrc("controls");
        ASSERT_EQ(page->getDialogWindow(), dialog);
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_debugPageWindow = nullptr;
        }
        page = nullptr;
        applyAutoSize(dialog, true);
        DestroyWindow(host);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    WndDlgItem* control(Item* parent)
    {
        auto* c = dynamic_cast<WndDlgItem*>(parent->__NEW(__FILE__, __LINE__, "WndDlgItem", parent, true));
        EXPECT_NE(c, nullptr);
        return c;
    }
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args = script::ARGS())
    {
        return item->script_callfunc(System::hascord(name, -1), args, nullptr);
    }
    static script::ARGS number(long n)
    {
        script::ARGS a;
        a.add(n);
        return a;
    }
    size_t controlsOnPage() const
    {
        size_t n = 0;
        EnumChildWindows(
            dialog, [](HWND, LPARAM count) { return ++*reinterpret_cast<size_t*>(count), TRUE; },
            reinterpret_cast<LPARAM>(&n));
        return n;
    }

    HWND host = nullptr;
    HWND dialog = nullptr;
    Ref<DebugPage> page;
};
} // namespace

TEST_F(WndDlgItemTest, TwoItemsGetConsecutiveIdsAndIdWorksOnlyBeforeTheControl)
{
    WndDlgItem* a = control(page.get());
    WndDlgItem* b = control(page.get());
    EXPECT_GT(a->getControlId(), 10000);
    EXPECT_EQ(b->getControlId(), a->getControlId() + 1);

    EXPECT_EQ(call(a, "ID", number(4242)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(call(a, "buttonstyle").state(), script::CFUNRESULT::OK);
    ASSERT_NE(a->getControl(), nullptr);
    EXPECT_EQ(GetDlgCtrlID(a->getControl()), 4242);
    EXPECT_EQ(GetParent(a->getControl()), dialog);
    call(a, "ID", number(5151));
    EXPECT_EQ(GetDlgCtrlID(a->getControl()), 4242);
}

TEST_F(WndDlgItemTest, EachKindMakesItsClassAndStyle)
{
    struct Case
    {
        const char* kind;
        const char* windowClass;
        LONG exStyle;
        DWORD style;
    };
    const Case cases[] = {
        {"button", "BUTTON", 0x188, 0x50000000},  {"RADIO", "BUTTON", 0x188, 0x50000009},
        {"CheckBox", "BUTTON", 0x188, 0x50000003}, {"text", "STATIC", 0, 0x5000000C},
        {"line", "STATIC", 0, 0x50000011},         {"edit", "EDIT", 0x200, 0x50000004},
        {"list", "LISTBOX", 0x20000, 0x50210100},  {"listctr", "SysListView32", 0, 0x50B10001},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        WndDlgItem* item = control(page.get());
        script::ARGS kind;
        kind.add(c.kind);
        EXPECT_EQ(call(item, "buttonstyle", kind).state(), script::CFUNRESULT::OK);
        HWND made = item->getControl();
        ASSERT_NE(made, nullptr);
        char cls[64] = {};
        GetClassNameA(made, cls, sizeof cls);
        EXPECT_STREQ(cls, c.windowClass);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(made, GWL_STYLE)), c.style);
        EXPECT_EQ(GetWindowLongA(made, GWL_EXSTYLE), c.exStyle);
        // The item's own text, a blank when it has none.
        char text[8] = {};
        GetWindowTextA(made, text, sizeof text);
        EXPECT_STREQ(text, " ");
    }
}

TEST_F(WndDlgItemTest, ASecondButtonStyleMakesNoSecondControl)
{
    WndDlgItem* item = control(page.get());
    const size_t before = controlsOnPage();
    script::ARGS kind;
    kind.add("CheckBox");
    call(item, "buttonstyle", kind);
    HWND first = item->getControl();
    ASSERT_NE(first, nullptr);
    script::ARGS other;
    other.add("edit");
    call(item, "buttonstyle", other);
    EXPECT_EQ(item->getControl(), first);
    EXPECT_EQ(controlsOnPage(), before + 1);
    // The property does the same as the method.
    WndDlgItem* second = control(page.get());
    script::StringObject value("checkbox");
    EXPECT_TRUE(second->script_setvalue(System::hascord("buttonstyle", -1), &value, "buttonstyle", nullptr));
    ASSERT_NE(second->getControl(), nullptr);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(second->getControl(), GWL_STYLE)), 0x50000003u);
}

TEST_F(WndDlgItemTest, CheckStatesRoundTripAndNeedAControl)
{
    WndDlgItem* item = control(page.get());
    EXPECT_EQ(call(item, "GetCheck").state(), script::CFUNRESULT::ERR);
    EXPECT_EQ(call(item, "SetCheck", number(1)).state(), script::CFUNRESULT::ERR);
    script::ARGS kind;
    kind.add("checkbox");
    call(item, "buttonstyle", kind);
    auto check = [&]
    {
        script::CFUNRESULT r = call(item, "GetCheck");
        return r.hasValue() ? r.to_scriptobject()->to_long() : -1L;
    };
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(call(item, "SetCheck", number(7)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(call(item, "SetCheck", number(0)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(check(), 0);
    // Without its argument nothing changes.
    call(item, "SetCheck", number(1));
    EXPECT_EQ(call(item, "SetCheck").state(), script::CFUNRESULT::OK);
    EXPECT_EQ(check(), 1);
}

TEST_F(WndDlgItemTest, SrcReadsTheControlsTextOnceItExists)
{
    WndDlgItem* item = control(page.get());
    const int src = System::hascord("src", -1);
    item->setSrc("Go");
    script::CFUNRESULT r = item->script_getvalue(src);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(std::string(r.to_scriptobject()->to_string()), "");
    call(item, "buttonstyle");
    r = item->script_getvalue(src);
    EXPECT_EQ(std::string(r.to_scriptobject()->to_string()), "Go");
    item->setSrc("Stop");
    r = item->script_getvalue(src);
    EXPECT_EQ(std::string(r.to_scriptobject()->to_string()), "Stop");
}

TEST_F(WndDlgItemTest, TheAutoRectRuleSizesTheControlInItsPage)
{
    WndDlgItem* item = control(page.get());
    script::ARGS rule;
    for (const char* s : {"10", "20", "50%", "30"})
        rule.add(s);
    call(item, "SetWndAutoRect", rule);
    call(item, "buttonstyle");
    applyAutoSize(dialog, false);
    RECT client{};
    GetClientRect(dialog, &client);
    RECT r{};
    GetWindowRect(item->getControl(), &r);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    EXPECT_EQ(r.left - origin.x, 10);
    EXPECT_EQ(r.top - origin.y, 20);
    EXPECT_EQ(r.right - r.left, client.right / 2);
    EXPECT_EQ(r.bottom - r.top, 30);
}

TEST_F(WndDlgItemTest, AClickRunsTheItemsOnClickThroughThePage)
{
    WndDlgItem* item = control(page.get());
    item->lml("void OnClick() { clicks = clicks + 1; }\nvar clicks = 0;");
    call(item, "buttonstyle");
    ASSERT_NE(item->getControl(), nullptr);
    SendMessageA(item->getControl(), BM_CLICK, 0, 0);
    EXPECT_EQ(var(item, "clicks"), "1");
}

TEST_F(WndDlgItemTest, AnItemOutsideAnyPageAlerts)
{
    WndDlgItem* item = control(windowA.get());
    boxes.clear();
    call(item, "buttonstyle");
    EXPECT_EQ(item->getControl(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("未发现 hwnd"), std::string::npos);
    // Every later call tries again.
    call(item, "buttonstyle");
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(WndDlgItemTest, AnUnknownKindTracesAndAlerts)
{
    WndDlgItem* item = control(page.get());
    boxes.clear();
    const size_t before = controlsOnPage();
    script::ARGS kind;
    kind.add("slider");
    call(item, "buttonstyle", kind);
    EXPECT_EQ(item->getControl(), nullptr);
    EXPECT_EQ(controlsOnPage(), before);
    EXPECT_TRUE(keepingprobe::traced("错误的按钮类型:slider"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("CreateWndItem 错误：slider err="), std::string::npos);
}

TEST_F(WndDlgItemTest, ADeletedItemsControlIsHiddenAndItsCommandsReachNothing)
{
    Ref<WndDlgItem> item = control(page.get());
    item->lml("void OnClick() { clicks = clicks + 1; }\nvar clicks = 0;");
    call(item.get(), "buttonstyle");
    HWND made = item->getControl();
    ASSERT_NE(made, nullptr);
    const int id = GetDlgCtrlID(made);
    ASSERT_TRUE(item->del());
    EXPECT_FALSE(IsWindowVisible(made));
    EXPECT_TRUE(IsWindow(made)); // left to its page
    EXPECT_EQ(xmswnduserdata::getUserData(made, "THISITEMPTR"), 0);
    // Once the item is gone, a click on its old control reaches nothing (a
    // kept pointer would be used after the item was freed).
    item = nullptr;
    windowA->__tidy();
    SendMessageA(made, BM_CLICK, 0, 0);
    EXPECT_EQ(debugPageDialogProc(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0), 1);
}
