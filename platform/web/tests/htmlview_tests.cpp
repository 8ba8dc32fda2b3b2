// The HTML core and its views: the null view by default, the scripted test
// page while a test installs it, and numbers as views read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engineview.h"
#include "htmlview.h"
#include "scriptedhtmlview.h"
#include "winmessage.h"

namespace
{
// Checks how numbers become page values, then exercises views made by the shared HtmlCore, which
// takes them from whichever maker is installed at the time. The null-view test removes the maker
// and puts the old one back at its end; the scripted test installs its own through
// ScriptedHtmlViews. That test drives the view directly and reads the effects from the listener, a
// pixel buffer and the recorded input. The listener flattens a callback to name@address#argument
// count, so one string comparison covers all three.
struct Listener : web::HtmlViewListener
{
    void onCallback(const std::string& name, const std::vector<web::JsValue>& args, const std::string& address) override
    {
        calls.push_back(name + "@" + address + "#" + std::to_string(args.size()));
    }
    void onChangeCursor(web::PageCursor cursor) override { cursors.push_back(cursor); }
    std::vector<std::string> calls;
    std::vector<web::PageCursor> cursors;
};
} // namespace

TEST(HtmlView, NumbersAreIntegersWhenWholeAndInRange)
{
    struct Case
    {
        double v;
        bool integer;
    };
    // The edges of int32_t: 2147483647 still fits, 2147483648 is one too many and stays a double.
    // -0.0 is whole, but an integer would lose its sign.
    const Case cases[] = {{42, true}, {-7, true}, {2147483647.0, true}, {-2147483648.0, true}, {2147483648.0, false},
                          {2.5, false}, {-0.0, false}, {std::nan(""), false},
                          {std::numeric_limits<double>::infinity(), false}};
    for (const Case& c : cases)
    {
        const web::JsValue j = web::JsValue::Number(c.v);
        EXPECT_EQ(j.isInteger(), c.integer) << c.v;
        EXPECT_EQ(j.isDouble(), !c.integer) << c.v;
        // The cast is made only for the integer cases: converting NaN, infinity or an out-of-range
        // double to int32_t is undefined.
        if (c.integer)
        {
            EXPECT_EQ(j.integer, int32_t(c.v));
        }
    }
}

TEST(HtmlView, TheNullViewLoadsNothingAndIsNeverDirty)
{
    const web::HtmlViewMaker before = web::SetHtmlViewMaker({});
    EXPECT_FALSE(web::HtmlViewMakerInstalled());
    web::HtmlCore* core = web::HtmlCore::Create();
    EXPECT_EQ(web::HtmlCore::GetPointer(), core);
    EXPECT_EQ(web::HtmlCore::Create(), core);
    std::unique_ptr<web::HtmlView> view = core->CreateWebView(16, 8);
    ASSERT_TRUE(view);
    view->LoadURL("http://127.0.0.1/a.htm");
    view->LoadFile("a.htm");
    core->Update();
    EXPECT_FALSE(view->IsDirty());
    EXPECT_EQ(view->Address(), "");
    EXPECT_EQ(view->ExecuteJavascriptWithResult("1+1").kind, web::JsValue::Kind::Undefined);
    view->Resize(4, 2);
    EXPECT_EQ(view->Width(), 4);
    // Eight pixels are the resized 4 x 2 view, and a pitch of 16 bytes is four pixels a row. The
    // unchanged pattern proves that Render wrote nothing.
    std::vector<uint32_t> bits(8, 0x12345678u);
    view->Render(bits.data(), 16);
    EXPECT_EQ(bits, std::vector<uint32_t>(8, 0x12345678u));
    web::SetHtmlViewMaker(before);
}

TEST(HtmlView, TheScriptedPagePaintsRecordsAndCallsBack)
{
    // Declared before the view, so that on an early exit the view is destroyed while the list it
    // leaves still exists.
    web::ScriptedHtmlViews pages;
    EXPECT_TRUE(web::HtmlViewMakerInstalled());
    pages.answers["6*7"] = web::JsValue::Integer(42);
    std::unique_ptr<web::HtmlView> made = web::HtmlCore::Create()->CreateWebView(4, 2);
    ASSERT_EQ(pages.views.size(), 1u);
    // Borrowed: made owns the view, so this pointer is dead after made.reset().
    web::ScriptedHtmlView* view = pages.views[0];
    EXPECT_EQ(made.get(), view);
    Listener listener;
    view->SetListener(&listener);
    view->SetCallback("AppCall");
    view->LoadFile("C:\\a.htm");
    EXPECT_EQ(view->Address(), "C:\\a.htm");
    view->Callback({web::JsValue::String("Go")});
    view->ChangeCursor(web::PageCursor::Hand);
    EXPECT_EQ(listener.calls, std::vector<std::string>{"AppCall@C:\\a.htm#1"});
    EXPECT_EQ(listener.cursors, std::vector<web::PageCursor>{web::PageCursor::Hand});
    EXPECT_EQ(view->ExecuteJavascriptWithResult("6*7").integer, 42);
    EXPECT_EQ(view->ExecuteJavascriptWithResult("x").kind, web::JsValue::Kind::Undefined);

    // Not painted: rendering leaves the memory alone.
    std::vector<uint32_t> bits(4 * 2, 0xAAAAAAAAu);
    view->Render(bits.data(), 4 * 4);
    EXPECT_EQ(bits[0], 0xAAAAAAAAu);
    // A pattern, kept over a resize; rows land a pitch apart.
    view->Paint([](int x, int y) { return uint32_t(y * 16 + x); });
    EXPECT_TRUE(view->IsDirty());
    view->Resize(3, 2);
    // Two rows of five pixels for a view three wide. The pitch is 20 bytes, so row 1 starts at
    // index 5 with 1 * 16 + 0 = 16, and the last two pixels of each row keep their fill.
    std::vector<uint32_t> rows(2 * 5, 0xFFFFFFFFu);
    view->Render(rows.data(), 5 * 4);
    EXPECT_FALSE(view->IsDirty());
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 16, 17, 18, 0xFFFFFFFFu, 0xFFFFFFFFu}));

    view->InjectMouseMove(1, 2);
    view->InjectMouseDown(web::kHtmlRight);
    view->InjectKeyboardEvent(nullptr, WM_IME_CHAR, 0x4E2D, 0);
    EXPECT_EQ(view->input(), (std::vector<std::string>{"move 1,2", "down 2", "key 286 4e2d 0"}));
    made.reset();
    EXPECT_TRUE(pages.views.empty());
    pages.refuseCreate = true;
    EXPECT_FALSE(web::HtmlCore::Create()->CreateWebView(4, 2));
}
