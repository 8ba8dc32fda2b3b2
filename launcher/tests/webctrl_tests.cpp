// The launcher's browser controls over the scripted test page and over the
// null view: addresses, titles, texts to the command entry (nested too), the
// event table, web windows, the border page, deferred deletion and the site.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launchertest.h"
#include "qfxhelper.h"
#include "scriptedpage.h"
#include "webctrl.h"
#include "winwindow.h"
#include "xmswndui.h"

namespace
{
using namespace gatehouse;

// A frame window, the scripted pages and an ordered log of what reaches the
// command entry.
class WebCtrl : public launchertest::ProgramFolder
{
protected:
    // Runs once for each test. The asserted frame window is what the controls are hosted in, so a
    // failed creation ends the test here, before its body starts.
    void SetUp() override
    {
        ProgramFolder::SetUp();
        frame = CreateFrameWindow(nullptr);
        ASSERT_NE(frame, nullptr);
        // Every text a page sends to the command entry comes through this one handler. It logs
        // before calling onText, so when a command causes another one the outer text stands first
        // in the log. The lambda holds this, so it must not be called once the fixture is gone.
        SetScriptTextHandler(
            [this](LM2WebCtrl* c, const char* text)
            {
                log.push_back(text);
                if (onText)
                    onText(c, text);
            });
        std::string folder = dir.string() + "/";
        char full[1024];
        _qfxFullPath(full, folder.c_str());
        // Addresses keep the names' case: a lower-cased name is another file.
        base = std::string("file:///") + (full + 1);
        if (base.back() != '/')
            base += '/';
    }
    void TearDown() override
    {
        // The controls go first, while the pages member they were shown through still exists:
        // gtest calls TearDown before it destroys the fixture's members.
        ResetWebControls();
        ProgramFolder::TearDown();
    }
    // Matches a page to its control by the window it was embedded in. The result is null for a
    // control whose browser was refused, and is good only while the control lives, because
    // deleting the control takes the page out of the list.
    web::ScriptedPage* pageOf(LM2WebCtrl* c)
    {
        for (web::ScriptedPage* p : pages.pages)
            if (p->window() == c->own)
                return p;
        return nullptr;
    }
    // The zeroed buffer makes a window without a title read as "". Titles longer than 255 bytes
    // come back cut.
    std::string titleOf(HWND w)
    {
        char text[256] = {};
        GetWindowTextA(w, text, sizeof text);
        return text;
    }

    // Built with the fixture and so before SetUp runs, which puts it in place before any control
    // is made. It lists the pages now alive and counts in made those ever created.
    web::ScriptedPages pages;
    HWND frame = nullptr;
    std::string base; // "file:///" and the normalised program folder
    std::vector<std::string> log;
    // Optional hook, empty unless a test sets it. It runs inside the page's call, so a test can
    // act while a command is still in progress.
    std::function<void(LM2WebCtrl*, const char*)> onText;
};

TEST_F(WebCtrl, TheMainPageOpensAtItsFileAddressThenNavigatesUnchanged)
{
    LM2WebCtrl* main = ShowMainPage("./Default.html");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(MainControl(), main);
    EXPECT_EQ(main->host, frame);
    EXPECT_EQ(GetParent(main->own), frame);
    EXPECT_NE(GetWindowLongA(main->own, GWL_STYLE) & WS_VISIBLE, 0); // shown within the hidden frame
    web::ScriptedPage* page = pageOf(main);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->attached());
    EXPECT_EQ(page->navigations(), std::vector<std::string>{base + "Default.html"});
    std::string rule[4];
    ASSERT_TRUE(xmswndui::GetWndAutoRect(main->own, rule));
    EXPECT_EQ(rule[2], "100%");

    // A second call reuses the control and its page, which is why made stays 1. The address form
    // is applied only when the control is made: here "./other.html" reaches the page as given,
    // without the base folder.
    EXPECT_EQ(ShowMainPage("./other.html"), main);
    EXPECT_EQ(page->navigations().back(), "./other.html");
    EXPECT_EQ(pages.made, 1);
    // A short address navigates nowhere when a control is made.
    ResetWebControls();
    // The reset above is needed, since with a main control still there this call would navigate it
    // instead of making a new one.
    LM2WebCtrl* bare = ShowMainPage("x");
    ASSERT_NE(pageOf(bare), nullptr);
    EXPECT_TRUE(pageOf(bare)->navigations().empty());
}

TEST_F(WebCtrl, VisibilityShowsOrHidesTheControlsOwnWindow)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    main->SetVisible(0);
    // Reads the style bit and not IsWindowVisible, which also asks whether the parents are visible
    // and would answer no under the hidden frame in both cases.
    EXPECT_EQ(GetWindowLongA(main->own, GWL_STYLE) & WS_VISIBLE, 0);
    main->SetVisible(1);
    EXPECT_NE(GetWindowLongA(main->own, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(WebCtrl, TitlesAndCompletedDocumentsShowTheHostAndTheFrame)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    web::ScriptedPage* page = pageOf(main);
    ASSERT_NE(page, nullptr);
    // The blank page's name in either case, a single character and an empty text all leave the
    // frame with the title it was created with.
    for (const char* ignored : {"about:blank", "ABOUT:Blank", "x", ""})
    {
        page->Title(ignored);
        EXPECT_EQ(titleOf(frame), "lumostart") << ignored;
    }
    // The two bytes are one Chinese character in GBK. Both the window title and the control's
    // stored title keep them unchanged.
    page->Title("Start \xD6\xD0");
    EXPECT_EQ(titleOf(frame), "Start \xD6\xD0");
    EXPECT_EQ(main->title, "Start \xD6\xD0");

    // Completing the blank page must neither show the frame nor record an address. The first real
    // document does both.
    page->DocumentComplete("about:blank");
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_EQ(main->documentAddress, "");
    page->DocumentComplete(base + "default.html");
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_EQ(main->documentAddress, base + "default.html");
}

TEST_F(WebCtrl, StatusTextsAndJtocReachTheCommandEntryInGbk)
{
    web::ScriptedPage* page = pageOf(ShowMainPage("./default.html"));
    ASSERT_NE(page, nullptr);
    // Two routes lead from a page to the command entry, a status text and the external object's
    // jtoc. Both convert to GBK and end in the same handler, so the log holds them in call order.
    page->StatusText("setWebVisible(\xD6\xD0)");
    bool answer = false;
    EXPECT_EQ(page->CallJtoc("readini(\"a.ini\")", &answer), S_OK);
    EXPECT_TRUE(answer);
    EXPECT_EQ(log, (std::vector<std::string>{"setWebVisible(\xD6\xD0)", "readini(\"a.ini\")"}));
}

TEST_F(WebCtrl, APageAnsweringAScriptCallsBackBeforeTheFirstCallReturns)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    web::ScriptedPage* page = pageOf(main);
    ASSERT_NE(page, nullptr);
    // Without a shown document there is nothing to run a script in.
    RunPageScript(main, "mfcsetvalue", "'early'");
    EXPECT_TRUE(page->scripts().empty());
    page->DocumentComplete(base + "default.html");

    pages.onScript = [this](web::ScriptedPage& p, const std::string& script)
    {
        log.push_back("page runs " + script);
        bool answer = false;
        p.CallJtoc("second", &answer);
        log.push_back(answer ? "second answered" : "second failed");
    };
    onText = [this](LM2WebCtrl* c, const char* text)
    {
        // Only "first" runs a script. Without this test the nested "second" would run the script
        // again, whose answer calls "second" again, without end.
        if (std::string(text) == "first")
        {
            RunPageScript(c, "mfcsetvalue", "'k','v'");
            log.push_back("first returns");
        }
    };
    EXPECT_EQ(page->CallJtoc("first"), S_OK);
    // The log shows the nesting: "first" enters, its script makes the page call "second", that
    // call is answered, and only then does "first" return. A queued script would have put "first
    // returns" ahead of the page's lines.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "page runs javascript:mfcsetvalue('k','v')", "second",
                                             "second answered", "first returns"}));
    // Null arguments give the bare name without parentheses, while "'k','v'" above gave a full
    // call. The hooks are still set, so this logs more lines, but the log has already been
    // compared.
    RunPageScript(main, "ready", nullptr);
    EXPECT_EQ(page->scripts().back(), "javascript:ready");
    auto traces = launchertest::TraceLines();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "jscript:javascript:ready\n"), traces.end());
}

TEST_F(WebCtrl, PageCallsReachTheDocumentShownNow)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    web::ScriptedPage* page = pageOf(main);
    page->DocumentComplete(base + "default.html");
    RunPageScript(main, "one", nullptr);
    // A new document replaces the recorded address but not the page object, so both scripts end up
    // in the one list.
    page->DocumentComplete("http://h/next");
    EXPECT_EQ(main->documentAddress, "http://h/next");
    RunPageScript(main, "two", "2");
    EXPECT_EQ(page->scripts(), (std::vector<std::string>{"javascript:one", "javascript:two(2)"}));
}

// Records every message reaching the control window, then hands it on.
std::vector<std::tuple<UINT, std::string, WPARAM, LPARAM>> g_seen;
// Stands in for the control's window procedure. Text messages carry a char pointer in w, which is
// copied at once because it need not outlive the call; w is then recorded as 0 so that no pointer
// value enters the comparison. Passing the message on keeps the control working, so its state and
// the command log can still be checked.
LRESULT recordingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    // The range keeps ordinary window messages, such as WM_ERASEBKGND, out of the record.
    if (msg >= kWebEventBase + 100 && msg < kWebEventBase + 300)
    {
        const bool hasText = msg == 1126 || msg == 1137 || msg == 1274 || msg == 1283 || msg == 1297;
        g_seen.emplace_back(msg, hasText && w ? reinterpret_cast<const char*>(w) : "", hasText ? 0 : w, l);
    }
    return WebCtrlWndProc(hwnd, msg, w, l);
}

TEST_F(WebCtrl, EachEventSendsItsMessageToTheControlWindow)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    web::ScriptedPage* page = pageOf(main);
    ASSERT_NE(page, nullptr);
    SetWindowLongPtrA(main->own, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingProc));
    // The list is global, so entries from an earlier run in the same process would otherwise
    // remain in it.
    g_seen.clear();
    using Seen = std::tuple<UINT, std::string, WPARAM, LPARAM>;

    page->StatusText("s");
    page->Title("Tt");
    page->DownloadBegin();
    // Both download events send message 1128 with no arguments, so only the busy flag tells the
    // beginning from the end.
    EXPECT_TRUE(main->site->busy);
    page->DownloadComplete();
    EXPECT_FALSE(main->site->busy);
    page->Progress(3, 10);
    page->BeforeNavigate("http://h/b");
    EXPECT_FALSE(page->NewWindow2());
    page->NewWindow3("http://h/n");
    page->NewWindow3("");
    page->StatusText(std::string(kPageTextBytes, 'x')); // cannot be converted whole
    page->DocumentComplete("http://h/d");
    // Eleven events give nine messages. The empty NewWindow3 address and the status text of
    // kPageTextBytes characters, which leaves no room for its terminator, send nothing.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{1126, "s", 0, 0},
                                         {1137, "Tt", 0, 0},
                                         {1128, "", 0, 0},
                                         {1128, "", 0, 0},
                                         {1132, "", 3, 10},
                                         {1274, "http://h/b", 0, 0},
                                         {1275, "", 0, 0},
                                         {1297, "http://h/n", 0, 0},
                                         {1283, "http://h/d", 0, 0}}));
    // Of all these events only the status text goes on to the command entry.
    EXPECT_EQ(log, std::vector<std::string>{"s"});

    // The new-window cancel flag cancels one window and is cleared.
    main->site->cancelNewWindow = true;
    EXPECT_TRUE(page->NewWindow2());
    EXPECT_FALSE(main->site->cancelNewWindow);
    EXPECT_FALSE(page->NewWindow2());

    // An event not in the table.
    std::vector<VARIANT> none;
    DISPPARAMS params{none.data(), nullptr, 0, 0};
    EXPECT_EQ(main->site->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              E_NOTIMPL);
    EXPECT_EQ(SendMessageA(main->own, kWebEventBase + 101, 0, 0), 0);
    // By the Win32 rule a nonzero answer says the background has been erased, so Windows does not
    // paint it.
    EXPECT_EQ(SendMessageA(main->own, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(WebCtrl, AnEmptyWebWindowRequestIsTheMainControl)
{
    // Apart from the address every field is zero. Such a request makes the main control the first
    // time, and the second one navigates it and returns the same window.
    WebWindowRequest request{};
    std::snprintf(request.address, sizeof request.address, "./default.html");
    HWND made = CreateWebWindow(request);
    ASSERT_NE(MainControl(), nullptr);
    EXPECT_EQ(made, MainControl()->own);
    std::snprintf(request.address, sizeof request.address, "http://h/again");
    EXPECT_EQ(CreateWebWindow(request), made);
    EXPECT_EQ(pageOf(MainControl())->navigations().back(), "http://h/again");
}

TEST_F(WebCtrl, ASizedRequestMakesAHiddenOwnedWindowAtTheFramesClientCornerPlusItsOffset)
{
    SetWindowPos(frame, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The runtime's item is placed in the frame's client area, below the
    // caption.
    POINT client{0, 0};
    ClientToScreen(frame, &client);
    RECT frameRect{};
    GetWindowRect(frame, &frameRect);
    // Proves that the client corner and the window corner differ. If they were equal, the position
    // checks below would also pass for a window placed from the wrong one.
    EXPECT_GT(client.y, frameRect.top);
    struct Case
    {
        const char* border;
        bool caption;
        bool sizing;
    };
    // "yes" keeps the sizing border without a caption, "NO" and "Thick" lose both, and an unlisted
    // word keeps both.
    const Case cases[] = {
        {"yes", false, true}, {"NO", false, false}, {"Thick", false, false}, {"other", true, true}};
    for (const Case& c : cases)
    {
        WebWindowRequest request{};
        std::snprintf(request.address, sizeof request.address, "host/page");
        std::snprintf(request.border, sizeof request.border, "%s", c.border);
        request.x = 7;
        request.y = 9;
        request.width = 300;
        request.height = 200;
        HWND own = CreateWebWindow(request);
        ASSERT_NE(own, nullptr);
        LM2WebCtrl* control = WebControls().back();
        EXPECT_EQ(control->own, own);
        HWND window = control->host;
        EXPECT_NE(window, frame);
        // Handed the frame as its owner, it stays a top-level window.
        EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_CHILD, 0);
        const LONG style = GetWindowLongA(window, GWL_STYLE);
        // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared. A
        // plain nonzero test would take a thin border for a caption.
        EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, c.caption) << c.border;
        EXPECT_EQ((style & WS_THICKFRAME) != 0, c.sizing) << c.border;
        RECT at{};
        GetWindowRect(window, &at);
        EXPECT_EQ(at.left, client.x + 7);
        EXPECT_EQ(at.top, client.y + 9);
        EXPECT_FALSE(IsWindowVisible(window));
        web::ScriptedPage* page = pageOf(control);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->navigations(), std::vector<std::string>{"http://host/page"});
        // The window was made hidden and appears only when its first document is complete.
        page->DocumentComplete("http://host/page");
        EXPECT_TRUE(IsWindowVisible(window));
    }
}

TEST_F(WebCtrl, TheBorderPageLaysOutTheMainControlAndIsNavigatedLater)
{
    SetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOMOVE);
    LM2WebCtrl* main = ShowMainPage("./default.html");
    ShowBorderPage("host/p", "10", "5", "100%-20", "50%");
    LM2WebCtrl* border = BorderControl();
    ASSERT_NE(border, nullptr);
    EXPECT_NE(border, main);
    EXPECT_EQ(pageOf(border)->navigations(), std::vector<std::string>{"http://host/p"});
    ShowBorderPage("./b.html", "0", "0", "100%", "100%");
    EXPECT_EQ(BorderControl(), border);
    // Unlike the main page, the border page puts its address into full form on later calls too.
    EXPECT_EQ(pageOf(border)->navigations().back(), base + "b.html");

    // The call before set the layout to the full area, so the rules under test are given again.
    // They are left, top, width and height.
    ShowBorderPage("host/p", "10", "5", "100%-20", "50%");
    applyAutoSize(frame, false);
    RECT client{};
    GetClientRect(frame, &client);
    RECT r{};
    GetWindowRect(main->own, &r);
    // GetWindowRect answers in screen coordinates, so the corner is converted before it is
    // compared with the rule's 10 and 5. For a client area of 800 by 600 the size would be 780 by
    // 300.
    POINT p{r.left, r.top};
    ScreenToClient(frame, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 5);
    EXPECT_EQ(r.right - r.left, client.right - 20);
    EXPECT_EQ(r.bottom - r.top, client.bottom / 2);
}

TEST_F(WebCtrl, AClosedControlIsDeletedAtTheNextMessageToAnyControlWindow)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    ShowBorderPage("host/p", "0", "0", "100%", "100%");
    LM2WebCtrl* border = BorderControl();
    // Setting the flag only marks the control: it stays listed, with its page, until a message
    // arrives.
    main->closed = true;
    EXPECT_EQ(WebControls().size(), 2u);
    EXPECT_EQ(pages.pages.size(), 2u);
    SendMessageA(border->own, WM_USER, 0, 0);
    // From here main points to a deleted control and may only be compared, not used.
    EXPECT_EQ(WebControls(), std::vector<LM2WebCtrl*>{border});
    EXPECT_EQ(MainControl(), nullptr);
    EXPECT_EQ(pages.pages.size(), 1u); // the browser was closed and let go
}

TEST_F(WebCtrl, AControlClosedFromItsOwnCommandGoesOnlyAfterIt)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    web::ScriptedPage* page = pageOf(main);
    // The control's own call is still on the stack here, so deleting it at once would free an
    // object in use. That is why closing only sets the flag, and the call can still answer true.
    onText = [](LM2WebCtrl* c, const char*) { c->closed = true; };
    bool answer = false;
    EXPECT_EQ(page->CallJtoc("close", &answer), S_OK);
    EXPECT_TRUE(answer);
    ASSERT_EQ(WebControls().size(), 1u);
    // Makes a second control, whose window gives the next message somewhere to arrive.
    ShowBorderPage("host/p", "0", "0", "100%", "100%");
    SendMessageA(BorderControl()->own, WM_USER, 0, 0);
    EXPECT_EQ(WebControls().size(), 1u);
    EXPECT_EQ(WebControls()[0], BorderControl());
}

TEST_F(WebCtrl, TheSiteAnswersItsFourInterfacesOnOneCount)
{
    LM2WebCtrl* main = ShowMainPage("./default.html");
    LM2WebBrowser* site = main->site;
    struct Case
    {
        const IID* iid;
        void* expected;
    };
    const Case cases[] = {
        {&IID_IUnknown, static_cast<IOleClientSite*>(site)},
        {&IID_IOleClientSite, static_cast<IOleClientSite*>(site)},
        {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site)},
        {&DIID_DWebBrowserEvents2, static_cast<IDispatch*>(site)},
        {&IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(site)},
    };
    for (const Case& c : cases)
    {
        void* found = nullptr;
        ASSERT_EQ(site->QueryInterface(*c.iid, &found), S_OK);
        EXPECT_EQ(found, c.expected);
        static_cast<IUnknown*>(static_cast<IOleClientSite*>(site))->Release();
    }
    // The interface asked for is not supported either, so E_INVALIDARG shows that the null pointer
    // is checked first.
    EXPECT_EQ(site->QueryInterface(IID_IDispatch, nullptr), E_INVALIDARG);
    // Starts as a non-null value to prove that a refused query clears it.
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(site->QueryInterface(IID_IDispatch, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);

    // One count through every interface.
    IOleInPlaceSite* inPlace = site;
    IDocHostUIHandler* handler = site;
    // With a count of n, before is n + 1. The second AddRef gives n + 2 and the two releases lead
    // back to n, each step through a different interface.
    const ULONG before = inPlace->AddRef();
    EXPECT_EQ(handler->AddRef(), before + 1);
    EXPECT_EQ(static_cast<IDispatch*>(site)->Release(), before);
    EXPECT_EQ(inPlace->Release(), before - 1);

    DOCHOSTUIINFO info{};
    EXPECT_EQ(handler->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 0x4u | 0x80u | 0x200000u);
    // S_FALSE leaves the context menu to the browser, as its host interface defines it.
    EXPECT_EQ(handler->ShowContextMenu(0, nullptr, nullptr, nullptr), S_FALSE);
    MSG key{};
    key.message = WM_KEYDOWN;
    EXPECT_EQ(handler->TranslateAccelerator(&key, nullptr, 0), S_OK);
    HWND window = nullptr;
    EXPECT_EQ(inPlace->GetWindow(&window), S_OK);
    EXPECT_EQ(window, main->own);
}

TEST(WebSite, TheSiteAndItsExternalObjectGoWithTheirLastReferences)
{
    auto* site = new LM2WebBrowser(nullptr);
    IDispatch* external = nullptr;
    ASSERT_EQ(site->GetExternal(&external), S_OK);
    IDispatch* again = nullptr;
    ASSERT_EQ(site->GetExternal(&again), S_OK);
    // Both calls hand out one object, and each adds a reference that the caller has to release.
    EXPECT_EQ(again, external);
    again->Release();
    static_cast<IOleClientSite*>(site)->Release(); // the site goes; the page still holds the object
    // Calls after the site went reach nobody and still answer.
    char16_t name[] = u"jtoc";
    char16_t* names[] = {name};
    DISPID id = 0;
    // The object must have let go of its target when the site went. Otherwise the Invoke below
    // would call into freed memory.
    EXPECT_EQ(external->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(u"late");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    VariantClear(&arg);
    EXPECT_EQ(external->Release(), 0u); // LeakSanitizer sees what stays
}

TEST_F(WebCtrl, ARefusedBrowserLeavesAControlThatDoesNothing)
{
    for (bool refuseCreate : {true, false})
    {
        // Without the reset the second pass would find the control of the first and never try to
        // make a browser.
        ResetWebControls();
        pages.refuseCreate = refuseCreate;
        pages.refuseAttach = !refuseCreate;
        LM2WebCtrl* main = ShowMainPage("./default.html");
        ASSERT_NE(main, nullptr);
        EXPECT_NE(main->own, nullptr);
        EXPECT_FALSE(main->site->attached());
        // The address is worked out and kept even though nothing can show it.
        EXPECT_EQ(main->address, base + "default.html");
        main->Navigate("http://h/x");
        RunPageScript(main, "f", "1");
        for (web::ScriptedPage* p : pages.pages)
        {
            EXPECT_FALSE(p->attached());
            EXPECT_TRUE(p->navigations().empty());
            EXPECT_TRUE(p->scripts().empty());
        }
        // Only refused embedding leaves a page that was made, and let go.
        EXPECT_TRUE(pages.pages.empty());
    }
}

// Without scripted pages: the null view.
class NullView : public launchertest::ProgramFolder
{
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        frame = CreateFrameWindow(nullptr);
        ASSERT_NE(frame, nullptr);
        SetScriptTextHandler([this](LM2WebCtrl*, const char* text) { log.push_back(text); });
    }
    HWND frame = nullptr;
    std::vector<std::string> log;
};

TEST_F(NullView, AWebWindowIsMadeAndStaysHiddenAndNoPageCallHappens)
{
    // An empty maker selects the null view. It still attaches to the site, but no document ever
    // completes, so the window is never shown.
    web::SetPageBackendMaker({});
    EXPECT_FALSE(web::CanShowPages());
    WebWindowRequest request{};
    std::snprintf(request.address, sizeof request.address, "http://h/w");
    request.width = 200;
    request.height = 100;
    // SendMessageA returns only after the frame has handled the request, so a request on the stack
    // is enough and its result can be read at once.
    EXPECT_EQ(SendMessageA(frame, WM_CREATEWEB, 0, reinterpret_cast<LPARAM>(&request)), 1);
    ASSERT_NE(request.result, nullptr);
    LM2WebCtrl* control = WebControls().back();
    EXPECT_EQ(control->own, request.result);
    EXPECT_TRUE(control->site->attached());
    EXPECT_FALSE(IsWindowVisible(control->host));
    auto traces = launchertest::TraceLines();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "NavigetTo http://h/w\n"), traces.end());
    RunPageScript(control, "f", nullptr);
    EXPECT_TRUE(log.empty());
    auto after = launchertest::TraceLines();
    // Searches only the lines added since the first reading. No document was shown, so the script
    // is neither run nor traced.
    EXPECT_EQ(
        std::find(after.begin() + static_cast<long>(traces.size()), after.end(), "jscript:javascript:f\n"),
        after.end());
}
} // namespace
