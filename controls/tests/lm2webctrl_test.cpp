// The web control over the scripted test page: its frame window following
// the item, the script methods, the browser's notices as script events,
// new-window requests by mode, the trusted-origin rule for what pages load,
// and the control's life with its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ctrlpage.h"
#include "keeping_probe.h"
#include "lm2webctrl/lm2webbrowser.h"
#include "lm2webctrl/lm2webctrl.h"
#include "lm2webctrl/webbackend.h"
#include "scriptedpage.h"
#include "trustedorigin.h"
#include "winmessage.h"
#include "winwindow.h"

using namespace ctrltest;

namespace
{
const char kEvents[] = "void OnChgTitle(t) { parent.note('title ' + t); }\n"
                       "void OnDocComplete(a) { parent.note('doc ' + a); }\n"
                       "void OnDownLoadBegin() { parent.note('begin'); }\n"
                       "void OnDownLoadComplete() { parent.note('complete'); }\n"
                       "void OnStatusTextChg(t) { parent.note('status [' + t + ']'); }\n"
                       "void OnBeforeNaviget2(a) { parent.note('before ' + a); }\n"
                       "void OnNewLM2Web(c) { parent.note('new'); }\n"
                       "void BefoueNewWidnow(a) { parent.note('newwindow ' + a); }\n";

const char kTrusted[] = "http://127.0.0.1:8080";

// A page's own kind of web control.
class TestWeb : public LM2WebCtrl
{
    LUMO_SCRIPT_CLASS(TestWeb, "TestWeb", LM2WebCtrl, LM2WebCtrl)
};

std::string windowText(HWND hwnd)
{
    char text[300] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

class WebCtrl : public ControlPage
{
protected:
    void SetUp() override
    {
        ControlPage::SetUp();
        if (!script::ScrivoObject::hasClass("TestWeb"))
            script::ScrivoObject::addClass("TestWeb", new TestWeb());
        LM2WebSetPageBackendMaker(
            [this]() -> std::unique_ptr<web::PageBackend>
            {
                if (pages.refuseCreate)
                    return nullptr;
                return std::make_unique<web::ScriptedPage>(pages);
            });
        lumoSetTrustedOrigins(kTrusted);
    }
    void TearDown() override
    {
        ControlPage::TearDown();
        LM2WebSetPageBackendMaker({});
        lumoSetTrustedOrigins(nullptr);
        // Every control is gone, and with it every page it showed.
        EXPECT_TRUE(pages.pages.empty());
    }

    // A control from markup, its creation completed; its page is the newest.
    LM2WebCtrl* make(const std::string& attributes = "pos=\"10,20\" size=\"300,200\"",
                     const char* name = "web")
    {
        Item* item = build("<LM2WebCtrl name=" + std::string(name) + " " + attributes + "/>", name);
        auto* web = dynamic_cast<LM2WebCtrl*>(item);
        if (web)
            web->lml(kEvents);
        return web;
    }
    web::ScriptedPage* pageOf(LM2WebCtrl* web)
    {
        for (web::ScriptedPage* p : pages.pages)
            if (p->window() == web->GetWebWnd())
                return p;
        return nullptr;
    }
    // A frame with the tree's tidy pass: deleted items are let go.
    void tidy()
    {
        script::ScrivoObject::collectGarbage();
        frames->frames(1, 2000);
    }
    static std::string navigations(web::ScriptedPage* p)
    {
        std::string out;
        for (const std::string& n : p->navigations())
            out += (out.empty() ? "" : " ") + n;
        return out;
    }
    static script::CFUNRESULT call2(Item* item, const char* name, const char* a, const char* b)
    {
        script::ARGS args;
        args.add(a);
        args.add(b);
        return item->fun(name, args);
    }

    web::ScriptedPages pages;
};

TEST_F(WebCtrl, CreationOpensAHiddenFrameWindowAndLoadsTheBlankPageThenTheGivenAddress)
{
    LM2WebCtrl* web = make("pos=\"10,20\" size=\"300,200\" navigetto(\"pages/start.htm\")");
    ASSERT_NE(web, nullptr);
    HWND frame = web->GetWebWnd();
    ASSERT_NE(frame, nullptr);
    char cls[64] = {};
    GetClassNameA(frame, cls, sizeof cls);
    EXPECT_STREQ(cls, "webframewindow");
    EXPECT_EQ(windowText(frame), "LM2Web");
    // The page shows in the item's box: its window only carries the
    // browser's notices and is never shown on the desktop.
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_EQ(GetParent(frame), nullptr);

    web::ScriptedPage* p = pageOf(web);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->attached());
    // The page is as large as the item.
    EXPECT_EQ(p->rect().right - p->rect().left, 300);
    EXPECT_EQ(p->rect().bottom - p->rect().top, 200);
    // The blank page at creation, the page's call, and the stored address
    // once the item's creation completed.
    EXPECT_EQ(navigations(p), "about:blank pages/start.htm pages/start.htm");
    EXPECT_STREQ(web->m_lastAddress, "pages/start.htm");
    // Property writes are traced and still reach the item.
    EXPECT_TRUE(keepingprobe::traced("LM2WebCtrl不支持旧的脚本格式 funname=name"));
    EXPECT_TRUE(keepingprobe::traced("NavigetTo pages/start.htm\n"));
}

TEST_F(WebCtrl, ThePageKeepsTheItemsSizeAndItsFrameWindowStaysHidden)
{
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    HWND frame = web->GetWebWnd();
    web->setPos(40, 50);
    web->setSize(320, 240);
    const RECT& rect = pageOf(web)->rect();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);
    // A size notice of the window, whose client area is smaller than its
    // outer size, leaves the page at the item's size.
    SendMessageA(frame, WM_SIZE, SIZE_RESTORED, 0);
    EXPECT_EQ(pageOf(web)->rect().right, 320);
    EXPECT_EQ(pageOf(web)->rect().bottom, 240);

    web->setVisible(false);
    EXPECT_FALSE(IsWindowVisible(frame));
    web->setVisible(true);
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_TRUE(web->isVisible());
}

TEST_F(WebCtrl, ScriptMethodsCheckTheirArgumentCountAndSetTheHostsChoices)
{
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    LM2WebBrowser* host = web->m_browser;
    ASSERT_NE(host, nullptr);
    take();

    struct Case
    {
        const char* method;
        int count;
    };
    for (const Case& c : {Case{"navigetto", 1}, Case{"wintitle", 1}, Case{"modifywebui", 2},
                          Case{"newwebclass", 1}, Case{"newwebmode", 1}, Case{"enablermenu", 1}})
    {
        for (int n : {0, 1, 2, 3})
        {
            if (n == c.count)
                continue;
            script::ARGS args;
            for (int i = 0; i < n; ++i)
                args.add("x");
            EXPECT_TRUE(call(web, c.method, args).isError()) << c.method << " with " << n;
        }
    }
    EXPECT_FALSE(call(web, "wndstyle").isError());
    EXPECT_FALSE(call(web, "wndstyle", script::ARGS("WS_NOBORDER")).isError());
    // Nothing changed by the refused calls.
    EXPECT_STREQ(web->m_title, "LM2Web");
    EXPECT_EQ(host->uiFlags(), 0u);
    EXPECT_EQ(take(), Log{});

    EXPECT_FALSE(call2(web, "modifywebui", "DOCHOSTUIFLAG_NO3DBORDER", "add").isError());
    EXPECT_FALSE(call2(web, "modifywebui", "DOCHOSTUIFLAG_NO3DOUTERBORDER", "add").isError());
    EXPECT_EQ(host->uiFlags(), 0x200004u);
    // Anything but "add" clears; names not in the table change nothing.
    EXPECT_FALSE(call2(web, "modifywebui", "DOCHOSTUIFLAG_NO3DBORDER", "ADD").isError());
    EXPECT_FALSE(call2(web, "modifywebui", "DOCHOSTUIFLAG_NOSUCH", "add").isError());
    EXPECT_FALSE(call2(web, "modifywebui", "dochostuiflag_theme", "add").isError());
    EXPECT_EQ(host->uiFlags(), 0x200000u);
    DOCHOSTUIINFO info{};
    EXPECT_EQ(host->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, 20u);
    EXPECT_EQ(info.dwFlags, 0x200000u);

    EXPECT_EQ(host->ShowContextMenu(0, nullptr, nullptr, nullptr), S_FALSE);
    EXPECT_FALSE(call(web, "enablermenu", script::ARGS("TRUE")).isError());
    EXPECT_EQ(host->ShowContextMenu(0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_FALSE(call(web, "enablermenu", script::ARGS("true")).isError());
    EXPECT_EQ(host->ShowContextMenu(0, nullptr, nullptr, nullptr), S_FALSE);

    EXPECT_FALSE(call(web, "wintitle", script::ARGS("商城")).isError());
    EXPECT_EQ(windowText(web->GetWebWnd()), "商城");
    EXPECT_EQ(take(), Log{"page:title 商城"});

    EXPECT_FALSE(call(web, "newwebclass", script::ARGS("MyWeb")).isError());
    EXPECT_STREQ(web->m_newWindowClass, "MyWeb");
    EXPECT_FALSE(call(web, "newwebmode", script::ARGS("NON")).isError());
    EXPECT_EQ(web->m_newWindowMode, System::hascord("NON", -1));
}

TEST_F(WebCtrl, LongTextsAreCutToTheBufferWithoutSplittingACharacter)
{
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    // 258 single bytes then a double-byte character: it does not fit whole.
    const std::string title = std::string(258, 'a') + "商";
    web->SetWebWindowTitle(title.c_str());
    EXPECT_EQ(std::string(web->m_title), std::string(258, 'a'));
    const std::string address = std::string(400, 'b');
    web->NavigetTo(address.c_str());
    EXPECT_EQ(std::string(web->m_lastAddress), std::string(259, 'b'));
    // The browser gets the address as given.
    EXPECT_EQ(pageOf(web)->navigations().back(), address);
}

TEST_F(WebCtrl, TheBrowsersNoticesBecomeScriptEventsOnTheControl)
{
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    web::ScriptedPage* p = pageOf(web);
    ASSERT_NE(p, nullptr);
    take();

    p->StatusText("载入中");
    p->StatusText("");
    // A status argument that is no text reports an empty text.
    std::vector<VARIANT> number(1);
    number[0].vt = VT_I4;
    number[0].lVal = 5;
    p->Raise(DISPID_STATUSTEXTCHANGE, number);
    p->DownloadBegin();
    p->Progress(3, 10);
    p->DownloadComplete();
    p->BeforeNavigate("pages/next.htm");
    p->DocumentComplete("about:blank");
    p->DocumentComplete("pages/next.htm");
    p->Title("新标题");
    EXPECT_EQ(take(), (Log{"page:status [载入中]", "page:status []", "page:begin", "page:complete",
                           "page:before pages/next.htm", "page:doc pages/next.htm", "page:title 新标题"}));
    EXPECT_EQ(windowText(web->GetWebWnd()), "新标题");

    // A navigation during a download stops it first.
    p->DownloadBegin();
    const int stops = p->stops();
    web->NavigetTo("pages/other.htm");
    EXPECT_EQ(p->stops(), stops + 1);
    p->DownloadComplete();
    web->NavigetTo("pages/third.htm");
    EXPECT_EQ(p->stops(), stops + 1);

    // Other events are not the host's.
    EXPECT_EQ(web->m_browser->Invoke(999, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST_F(WebCtrl, EachControlHearsOnlyItsOwnFrameWindow)
{
    LM2WebCtrl* a = make("pos=\"0,0\" size=\"100,100\"", "a");
    LM2WebCtrl* b = make("pos=\"120,0\" size=\"100,100\"", "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->lml("void OnStatusTextChg(t) { parent.note('a ' + t); }");
    b->lml("void OnStatusTextChg(t) { parent.note('b ' + t); }");
    take();
    pageOf(b)->StatusText("one");
    pageOf(a)->StatusText("two");
    EXPECT_EQ(take(), (Log{"page:b one", "page:a two"}));
}

TEST_F(WebCtrl, NewWindowRequestsFollowTheControlsMode)
{
    struct Case
    {
        const char* mode; // null: none given
        bool cancelled;
        const char* navigated; // the control's own last navigation
    };
    const std::string to = std::string(kTrusted) + "/popup.htm";
    int n = 0;
    for (const Case& c : {Case{nullptr, false, "about:blank"}, Case{"DEFAULT_IE", false, "about:blank"},
                          Case{"SOMETHING", false, "about:blank"}, Case{"NON", true, "about:blank"},
                          Case{"CUR_LM2WEB", true, to.c_str()}})
    {
        SCOPED_TRACE(c.mode ? c.mode : "(none)");
        const std::string name = "w" + std::to_string(n++);
        LM2WebCtrl* web = make("pos=\"0,0\" size=\"100,100\"", name.c_str());
        ASSERT_NE(web, nullptr);
        if (c.mode)
            call(web, "newwebmode", script::ARGS(c.mode));
        web::ScriptedPage* p = pageOf(web);
        take();
        p->NewWindow3(to);
        EXPECT_EQ(p->NewWindow2(), c.cancelled);
        // The flag is for one request only.
        EXPECT_FALSE(p->NewWindow2());
        EXPECT_EQ(p->navigations().back(), c.navigated);
        EXPECT_EQ(take(), Log{"page:newwindow " + to});
        web->del();
        frames->frame();
    }
}

TEST_F(WebCtrl, ModeNewLm2webMakesAControlOfTheGivenClassOrElseOfItsOwnAtItsPlace)
{
    LM2WebCtrl* web = make("pos=\"30,40\" size=\"200,150\"");
    ASSERT_NE(web, nullptr);
    call(web, "newwebmode", script::ARGS("NEW_LM2WEB"));
    call(web, "newwebclass", script::ARGS("NoSuchClass"));
    const std::string to = std::string(kTrusted) + "/popup.htm";
    take();
    const size_t before = LM2WebCtrl::webCtrls().size();
    pageOf(web)->NewWindow3(to);
    ASSERT_EQ(LM2WebCtrl::webCtrls().size(), before + 1);
    LM2WebCtrl* made = LM2WebCtrl::webCtrls().back();
    EXPECT_EQ(made->getParent(), web->getParent());
    EXPECT_EQ(made->getX(), 30);
    EXPECT_EQ(made->getY(), 40);
    EXPECT_EQ(made->getWidth(), 200);
    EXPECT_EQ(made->getHeight(), 150);
    ASSERT_NE(made->GetWebWnd(), nullptr);
    web::ScriptedPage* p = pageOf(made);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->navigations().back(), to);
    const Log log = take();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "page:new");
    EXPECT_EQ(log[1], "page:newwindow " + to);
    // The browser's own window was refused.
    EXPECT_TRUE(pageOf(web)->NewWindow2());

    // A class that can be made is made as it comes, where it puts itself.
    call(web, "newwebclass", script::ARGS("TestWeb"));
    pageOf(web)->NewWindow3(to);
    ASSERT_EQ(LM2WebCtrl::webCtrls().size(), before + 2);
    auto* own = dynamic_cast<TestWeb*>(LM2WebCtrl::webCtrls().back());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getParent(), web->getParent());
    EXPECT_EQ(own->getX(), 0);
    EXPECT_EQ(own->getWidth(), 50);
    EXPECT_EQ(pageOf(own)->navigations().back(), to);
    EXPECT_EQ(take(), (Log{"page:new", "page:newwindow " + to}));
}

TEST_F(WebCtrl, PagesFromTheWebLoadOnlyFromTrustedOrigins)
{
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    web::ScriptedPage* p = pageOf(web);
    take();

    // Asked by a script.
    web->NavigetTo("http://evil.example/x.htm");
    web->NavigetTo("http://127.0.0.1:8080.evil.example/x.htm");
    // A double-byte character ending in '@' (0x81 0x40) hides the real host.
    web->NavigetTo("http://evil.example\x81@127.0.0.1:8080/x.htm");
    // The browser drops blanks in front and tabs and line ends inside: these
    // are web addresses of evil.example, not file names.
    web->NavigetTo(" http://evil.example/x.htm");
    web->NavigetTo("ht\ttp://evil.example/x.htm");
    web->NavigetTo("http://127.0.0.1:8080\n@evil.example/x.htm");
    EXPECT_EQ(p->navigations().back(), "about:blank");
    EXPECT_TRUE(
        keepingprobe::traced("LM2WebCtrl untrusted origin, not loaded: [ http://evil.example/x.htm]"));
    EXPECT_TRUE(keepingprobe::traced("LM2WebCtrl untrusted origin, not loaded: [http://evil.example/x.htm]"));
    web->NavigetTo("http://127.0.0.1:8080/ok.htm");
    EXPECT_EQ(p->navigations().back(), "http://127.0.0.1:8080/ok.htm");
    web->NavigetTo("pages/local.htm");
    EXPECT_EQ(p->navigations().back(), "pages/local.htm");

    // The page leading the browser elsewhere: refused, and no event.
    auto beforeNavigate = [&](std::u16string_view address)
    {
        VARIANT url;
        VariantInit(&url);
        url.vt = VT_BSTR;
        url.bstrVal = SysAllocStringLen(address.data(), static_cast<unsigned>(address.size()));
        VARIANT_BOOL cancel = VARIANT_FALSE;
        std::vector<VARIANT> args(7);
        args[5].vt = VT_BYREF | VT_VARIANT;
        args[5].pvarVal = &url;
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].pboolVal = &cancel;
        p->Raise(DISPID_BEFORENAVIGATE2, args);
        VariantClear(&url);
        return cancel != VARIANT_FALSE;
    };
    EXPECT_TRUE(beforeNavigate(u"https://evil.example/"));
    // A character GBK cannot hold would read as '?', ending the host early
    // for the check but not for the browser.
    EXPECT_TRUE(beforeNavigate(u"http://127.0.0.1:8080\u0E01@evil.example/"));
    EXPECT_TRUE(beforeNavigate(u""));
    EXPECT_FALSE(beforeNavigate(u"http://127.0.0.1:8080/next.htm"));
    EXPECT_EQ(take(), Log{"page:before http://127.0.0.1:8080/next.htm"});

    // A new window for an untrusted page: no control navigates or is made,
    // the browser's window is refused too, and the script still hears of it.
    for (const char* mode : {"CUR_LM2WEB", "NEW_LM2WEB", "DEFAULT_IE"})
    {
        SCOPED_TRACE(mode);
        call(web, "newwebmode", script::ARGS(mode));
        const size_t controls = LM2WebCtrl::webCtrls().size();
        const size_t navigated = p->navigations().size();
        p->NewWindow3("http://evil.example/pop.htm");
        EXPECT_TRUE(p->NewWindow2());
        EXPECT_EQ(LM2WebCtrl::webCtrls().size(), controls);
        EXPECT_EQ(p->navigations().size(), navigated);
        EXPECT_EQ(take(), Log{"page:newwindow http://evil.example/pop.htm"});
    }
}

TEST_F(WebCtrl, ClosingTheFrameWindowDeletesTheControlAndDeletingTheControlClosesItsWindow)
{
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    HWND frame = web->GetWebWnd();
    web::ScriptedPage* p = pageOf(web);
    // As the user closes it.
    SendMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(web->isDestroyed());
    EXPECT_EQ(web->GetWebWnd(), nullptr);
    tidy();
    // The control went with its browser and its page.
    EXPECT_TRUE(std::find(pages.pages.begin(), pages.pages.end(), p) == pages.pages.end());

    LM2WebCtrl* other = make();
    ASSERT_NE(other, nullptr);
    HWND otherFrame = other->GetWebWnd();
    other->del();
    tidy();
    EXPECT_FALSE(IsWindow(otherFrame));
    EXPECT_TRUE(pages.pages.empty());
}

TEST_F(WebCtrl, ACopySharesTheHostAndWindowAndOutlivingItsSourceIsSafe)
{
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    const size_t listed = LM2WebCtrl::webCtrls().size();
    script::VREFT<LM2WebCtrl> copy(new LM2WebCtrl(*web));
    EXPECT_EQ(copy->m_browser, web->m_browser);
    EXPECT_EQ(copy->GetWebWnd(), web->GetWebWnd());
    EXPECT_EQ(LM2WebCtrl::webCtrls().size(), listed);
    HWND frame = web->GetWebWnd();

    web->del();
    tidy();
    EXPECT_FALSE(IsWindow(frame));
    // The source closed its browser: the copy's host has none left.
    ASSERT_NE(copy->m_browser, nullptr);
    EXPECT_EQ(copy->m_browser->browser(), nullptr);
    copy->NavigetTo("pages/after.htm");
    EXPECT_STREQ(copy->m_lastAddress, "pages/after.htm");
    copy = nullptr;
}

TEST_F(WebCtrl, WithoutABrowserTheControlKeepsItsWindowAndNavigatesNowhere)
{
    pages.refuseCreate = true;
    LM2WebCtrl* web = make();
    ASSERT_NE(web, nullptr);
    EXPECT_NE(web->GetWebWnd(), nullptr);
    ASSERT_NE(web->m_browser, nullptr);
    EXPECT_EQ(web->m_browser->browser(), nullptr);
    EXPECT_EQ(web->m_browser->created(), 0);
    EXPECT_TRUE(pages.pages.empty());
    web->NavigetTo("pages/x.htm");
    EXPECT_STREQ(web->m_lastAddress, "pages/x.htm");
    // Sizing and the host's choices still work without one.
    SendMessageA(web->GetWebWnd(), WM_SIZE, SIZE_RESTORED, 0);
    EXPECT_FALSE(call2(web, "modifywebui", "DOCHOSTUIFLAG_DIALOG", "add").isError());
    EXPECT_EQ(web->m_browser->uiFlags(), 1u);
}
} // namespace
