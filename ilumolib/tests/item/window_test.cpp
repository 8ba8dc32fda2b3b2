// Windows bound to native windows of the headless back-end: construction
// defaults, init and its start steps, the start and handler scripts, the
// title's script, the class registry, the subclass procedure and deletion.
#include <cstdint>
#include <string>
#include <vector>

#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsnull.h"
#include "ixgraphicsrecord.h"
#include "lumofile.h"
#include "scripttest.h"
#include "winheadless.h"
#include "winmessage.h"
#include "winwindow.h"
#include "xmswnduserdata.h"
#include "xmswndui.h"

using namespace itemtest;
using scripttest::var;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Counts the messages that reach it.
int g_seen = 0;
// Answers with the running count, so a reply of 1 after g_seen was reset proves that the message
// arrived, and arrived once. The counter is shared by all tests, so each one resets it before use.
LRESULT countingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 9)
        return ++g_seen;
    return DefWindowProcA(h, m, w, l);
}

// Each test gets a top-level frame with a child in it. The Window item is bound to the child,
// while the title, the size and the renderer are taken from or given to the frame, so both native
// windows are needed.
class WindowTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // No such library exists, so loading a renderer fails and a root window falls back to the
        // null one. Tests that want the recording renderer name another library themselves.
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        // The class name is a temporary string that lives until the end of the full expression,
        // long enough for the call that reads it.
        frame = CreateWindowA(itemtest::registerTestWindowClass(plainProc).c_str(), "frame", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
        child = CreateWindowA(itemtest::registerTestWindowClass(countingProc).c_str(), "", WS_CHILD, 0, 0, 300, 200, frame, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        // The client area is measured, because it need not equal the 640 by 480 outer size the
        // frame was created with.
        RECT client{};
        GetClientRect(frame, &client);
        clientW = client.right - client.left;
        clientH = client.bottom - client.top;
    }
    void TearDown() override
    {
        // The item is deleted while its native window still exists, since deletion restores the
        // window procedure and clears the data stored there. The null test covers tests that never
        // bind a window.
        for (Ref<Window>* w : {&bound})
            if (w->get() && !w->get()->isDestroyed())
                w->get()->del();
        bound = nullptr;
        // A test may have destroyed or replaced the child already, so the handle is checked first.
        if (IsWindow(child))
            DestroyWindow(child);
        if (IsWindow(frame))
            DestroyWindow(frame);
        // The library name is a process-wide setting and must not carry over into other tests.
        setFlatrenderLibrary(nullptr);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    std::string title(HWND h)
    {
        // The buffer starts zeroed, so a handle without a readable title gives an empty string.
        char buffer[1100] = {};
        GetWindowTextA(h, buffer, sizeof buffer);
        return buffer;
    }
    // A window under the screen bound to the child window.
    Window* bindWindow(const std::string& file, int show = 1, int subclass = 1)
    {
        // This replaces the reference held before, so a test that binds several windows in turn
        // deletes the earlier one first.
        bound = new Window();
        // The parent has to be set before init, which gives a renderer only to a window without a
        // parent item.
        bound->setParent(screen.get(), nullptr);
        bound->init(child, file.c_str(), show, subclass);
        return bound.get();
    }

    TempDir dir;
    HWND frame = nullptr;
    HWND child = nullptr;
    int clientW = 0;
    int clientH = 0;
    Ref<Window> bound;
};

TEST_F(WindowTest, ConstructionDefaults)
{
    // The constructor reads the clock into the static CURTIME, so a fixed clock makes that value
    // predictable. Both the source and the clock are put back before the other checks, as they are
    // shared by the process.
    platform_win::UseFakeClock(7000);
    xsetClockSource(platform_win::ClockSource);
    Ref<Window> w = new Window();
    EXPECT_EQ(Window::CURTIME, 7000);
    xsetClockSource(nullptr);
    platform_win::UseRealClock();
    EXPECT_STREQ(w->getName(), "window");
    EXPECT_EQ(w->getCursor(), "arrow");
    EXPECT_EQ(w->getWidth(), 800);
    EXPECT_EQ(w->getHeight(), 600);
    EXPECT_EQ(w->isGroup(), 1);
    EXPECT_EQ(w->getPointFps(), 40);
    EXPECT_EQ(w->getHWnd(), nullptr);
    ASSERT_NE(w->getState(), nullptr);
    EXPECT_TRUE(w->getState()->scriptPath.empty());
    EXPECT_NE(w->getFont(), nullptr);
}

TEST_F(WindowTest, InitBindsSubclassesStartsAndShows)
{
    writeFile(dir / "index.gml", "var started = 1;\n");
    const std::string path = dir / "index.gml";
    // Read before binding, so that the saved previous procedure can be compared with the one that
    // was really in place.
    const LONG_PTR before = GetWindowLongPtrA(child, GWL_WNDPROC);
    Window* w = bindWindow(path);

    // The top-level title is the game's name (its folder's, without a
    // setting), never the start script's path.
    const std::string folder = dir.path().substr(0, dir.path().size() - 1);
    // The folder text had its trailing separator removed, so the part after the last slash is the
    // folder's own name: "/tmp/ab/" becomes "/tmp/ab" and then "ab".
    EXPECT_EQ(title(frame), folder.substr(folder.rfind('/') + 1));
    EXPECT_EQ(w->getHWnd(), child);
    EXPECT_EQ(Window::MAINHWND, child);
    EXPECT_EQ(w->getState()->scriptPath, path);
    EXPECT_EQ(GetWindowLongPtrA(child, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&WindowSubclassProc));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(w->getPrevProc()), before);
    // Both values are stored on the native window itself, under fixed names: the item's address
    // and the procedure it replaced. Deleting the item sets them back to 0.
    EXPECT_EQ(xmswnduserdata::getUserData(child, "LUMO2WNDTHIS"), reinterpret_cast<int64_t>(w));
    EXPECT_EQ(xmswnduserdata::getUserData(child, "LUMO2WNDAGOPRC"), static_cast<int64_t>(before));
    EXPECT_EQ(var(w, "started"), "1");
    // The item takes the client size of the top-level frame, not the 300 by 200 of the child it is
    // bound to.
    EXPECT_EQ(w->getWidth(), clientW);
    EXPECT_EQ(w->getHeight(), clientH);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_EQ(w->getUpdateCount(), 1u); // the start's one update
    // The registry's built-in scroll bar text loaded without an alert.
    EXPECT_TRUE(script::ScrivoObject::hasClass("SystemScrollBarY"));
    EXPECT_TRUE(boxes.empty());
    // A window with a parent item binds no renderer of its own.
    EXPECT_EQ(w->getGraph(), nullptr);

    // A second init repeats no start step.
    writeFile(dir / "other.gml", "var other = 1;\n");
    // A different script is passed on purpose: if the start steps ran again, its variable would
    // exist and the update count would be 2.
    w->init(child, (dir / "other.gml").c_str(), 1, 0);
    EXPECT_EQ(var(w, "other"), "<none>");
    EXPECT_EQ(w->getUpdateCount(), 1u);
}

TEST_F(WindowTest, ARootWindowBindsTheRendererOrTheNullOne)
{
    Ref<Window> root = new Window();
    // Even without a native window, a root item gets a Graphics with an engine behind it.
    root->init(nullptr, "", 0, 0);
    ASSERT_NE(root->getGraph(), nullptr);
    EXPECT_NE(dynamic_cast<ixgraphicsnull*>(root->getGraph()->getEng()), nullptr);
    // The static pointer names the same engine object, not a second one.
    EXPECT_EQ(Window::FLATRENDER, root->getGraph()->getEng());
    EXPECT_FALSE(root->isVisible()); // show flag 0
    root->del();

    // From here on the library can be loaded, and its engine is the recorder that the cast below
    // expects.
    setFlatrenderLibrary("lumo2testrender.dll");
    // A frame presents only while its native window shows.
    ShowWindow(frame, SW_SHOW);
    Ref<Window> drawn = new Window();
    drawn->init(frame, "", 1, 0);
    auto* rec = dynamic_cast<ixgraphicsrecord*>(drawn->getGraph()->getEng());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->window(), frame); // bound to the top-level window
    EXPECT_EQ(rec->driver(), nullptr);
    // The start's update painted and presented a frame.
    EXPECT_GE(rec->frameCount(), 1u);
    drawn->setGraph(nullptr);
    drawn->del();
}

TEST_F(WindowTest, StartFilesGoToTheirHandlers)
{
    struct Case
    {
        const char* file;
        const char* handler; // in the runtime's folder; null: loaded itself
    };
    // The handler's name comes from the start file's extension: INDEX.GML leads to GML.gml and
    // game.lpk to lpk.gml. A name without an extension is run directly.
    const Case cases[] = {
        {"INDEX.GML", "GML.gml"},
        {"game.lpk", "lpk.gml"},
        {"plainstart", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string start = dir / c.file;
        writeFile(start, "var direct = 1;\n");
        std::string handler;
        File mem;
        if (c.handler)
        {
            handler = std::string(File::GetLumoDllPath()) + c.handler;
            // viaHandler shows that the handler ran, and OnLoadFile records the path it is given.
            // The last line sets loaded to an empty text, so the path survives only if OnLoadFile
            // is called after the handler's top-level code has run.
            const std::string text = "var viaHandler = 1;\nvoid OnLoadFile(f) { loaded = f; }\nvar loaded = \"\";\n";
            // The handler exists in memory only, under its full path in the runtime's folder, so
            // nothing is written to that folder.
            mem.createFileByPointBuf(handler.c_str(), text.data(), static_cast<int>(text.size()));
        }
        if (IsWindow(child))
            DestroyWindow(child);
        // Every case binds to a new native window, so no title, stored data or replaced procedure
        // remains from the case before.
        child = CreateWindowA(itemtest::registerTestWindowClass(countingProc).c_str(), "", WS_CHILD, 0, 0, 30, 20, frame, nullptr, nullptr,
                              nullptr);
        Window* w = bindWindow(start);
        if (c.handler)
        {
            EXPECT_EQ(var(w, "viaHandler"), "1");
            EXPECT_EQ(var(w, "loaded"), start);
            // The start file is only handed over by path; its own code must not run.
            EXPECT_EQ(var(w, "direct"), "<none>");
            // Removed under the same name, so that no later start in this process finds the
            // handler.
            File::removeFromeMem(handler.c_str());
        }
        else
            EXPECT_EQ(var(w, "direct"), "1");
        w->del();
        bound = nullptr;
    }
}

TEST_F(WindowTest, TheTitlesScriptIsImportedAndCutAway)
{
    writeFile(dir / "a.gml", "var fromTitle = 1;\n");
    // The start script holds nothing but a line break, so fromTitle can only come from the file
    // named in the title.
    writeFile(dir / "s.gml", "\n");
    SetWindowTextA(child, ("word gml=" + (dir / "a.gml")).c_str());
    Window* w = bindWindow(dir / "s.gml");
    EXPECT_EQ(var(w, "fromTitle"), "1");
    // The title is cut where "gml=" begins, so the space in front of it stays.
    EXPECT_EQ(title(child), "word ");
}

TEST_F(WindowTest, AFourByteTitleIsNotSearched)
{
    writeFile(dir / "s.gml", "\n");
    // The title consists of the marker and nothing else. If it were searched, the marker would be
    // cut away and the title would end up empty.
    SetWindowTextA(child, "gml=");
    bindWindow(dir / "s.gml");
    EXPECT_EQ(title(child), "gml=");
}

TEST_F(WindowTest, TheClassRegistryRunsOncePerProcess)
{
    InitAllClass(windowA.get());
    for (const char* name : {"Item", "ScrollBar", "ScrollOneBar", "FillImgs", "Window", "ReferencesPaint",
                             "img", "img3d", "imgm", "vobject", "LM3D_FillImgs", "text3d", "Layer", "Images",
                             "Text", "LoadFile", "Sound", "EditPos"})
        EXPECT_TRUE(script::ScrivoObject::hasClass(name)) << name;
    // Removing a class and asking again, with another window, shows that the second call does
    // nothing: a repeated registration would bring the name back.
    script::ScrivoObject::removeClass("vobject");
    InitAllClass(windowB.get());
    EXPECT_FALSE(script::ScrivoObject::hasClass("vobject"));
    // Puts the name back, because the registry will not run again and later tests in this process
    // may check for it.
    script::ScrivoObject::addClass("vobject", new script::ScrivoObject());
}

TEST_F(WindowTest, TheSubclassProcedureReachesTheWindowOrAnswersForIt)
{
    // The script file does not exist, and the window is bound all the same.
    Window* w = bindWindow(dir / "none.gml", 1, 1);
    ASSERT_EQ(w->getHWnd(), child);
    // Without a stored window: 0.
    HWND other = CreateWindowA(itemtest::registerTestWindowClass(countingProc).c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    g_seen = 0;
    // The window was never bound, so no item is stored on it. The answer is 0 and the message is
    // not passed on to the window's own procedure, which would have counted it.
    EXPECT_EQ(WindowSubclassProc(other, WM_USER + 9, 0, 0), 0);
    EXPECT_EQ(g_seen, 0);
    // Without a screen: the default procedure.
    Screen* keep = Screen::screen;
    // Screen::screen is shared by the whole process, so it is null for one call only and restored
    // right after.
    Screen::screen = nullptr;
    EXPECT_EQ(WindowSubclassProc(other, WM_GETTEXTLENGTH, 0, 0), DefWindowProcA(other, WM_GETTEXTLENGTH, 0, 0));
    Screen::screen = keep;
    DestroyWindow(other);
}

TEST_F(WindowTest, OnDeleteCanRefuseAndDeletionPutsTheProcedureBack)
{
    // OnDelete returns the variable allow, so 0 refuses the deletion and the script can change its
    // answer later.
    writeFile(dir / "keep.gml", "var allow = 0;\nvoid OnDelete() { return allow; }\n");
    const LONG_PTR before = GetWindowLongPtrA(child, GWL_WNDPROC);
    Window* w = bindWindow(dir / "keep.gml");
    EXPECT_FALSE(w->del());
    EXPECT_FALSE(w->isDestroyed());
    // A refused deletion must leave the window fully working, with the subclass procedure still
    // installed.
    EXPECT_EQ(GetWindowLongPtrA(child, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&WindowSubclassProc));

    // The text runs as script in the window's own scope and changes the variable that OnDelete
    // returns.
    w->lml("allow = 1;");
    EXPECT_TRUE(w->del());
    EXPECT_TRUE(w->isDestroyed());
    EXPECT_EQ(GetWindowLongPtrA(child, GWL_WNDPROC), before);
    EXPECT_EQ(xmswnduserdata::getUserData(child, "LUMO2WNDTHIS"), 0);
    EXPECT_EQ(xmswnduserdata::getUserData(child, "LUMO2WNDAGOPRC"), 0);
    // Messages reach the window's own procedure again.
    g_seen = 0;
    // The reply is the procedure's count, and 1 is the first message since the reset.
    EXPECT_EQ(SendMessageA(child, WM_USER + 9, 0, 0), 1);
}
TEST_F(WindowTest, TheStartAsksForTheDebugWindowUntilOneExistsThenAddsThePage)
{
    using keepingprobe::g_debugCalls;
    writeFile(dir / "dbg.gml", "var created = 0;\nvoid OnDebugWndCreated() { created = created + 1; }\n");
    // Only the value of this handle is compared, so it need not name a real module.
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5000));
    Window::sethInstance(instance);
    Window::sethInstance(nullptr); // a null handle keeps the one stored
    EXPECT_EQ(Window::gethInstance(), instance);
    // The debug window is a static that outlives each test, so the test starts from a known null.
    Window::DEBUGWND = nullptr;
    g_debugCalls.clear();

    // No debug window: asked for, hidden, for the window; no page, no call.
    Window* w = bindWindow(dir / "dbg.gml");
    ASSERT_EQ(g_debugCalls.size(), 1u);
    EXPECT_EQ(g_debugCalls[0].kind, "attach");
    EXPECT_EQ(g_debugCalls[0].name, "lumo ");
    EXPECT_EQ(g_debugCalls[0].window, static_cast<void*>(child));
    EXPECT_EQ(g_debugCalls[0].value, 0);
    // The script is told only once a debug window exists, so its counter has not moved.
    EXPECT_EQ(var(w, "created"), "0");
    EXPECT_EQ(Window::DEBUGWND, nullptr);

    // The service has one: the next start keeps it, adds the page and tells
    // the script.
    HWND other = CreateWindowA(itemtest::registerTestWindowClass(plainProc).c_str(), "", WS_CHILD, 0, 0, 10, 10, frame, nullptr,
                               nullptr, nullptr);
    // From here the probe reports the frame as the debug window. The second start therefore makes
    // two calls, first attach and then page.
    keepingprobe::g_debugWindowAnswer = frame;
    g_debugCalls.clear();
    Ref<Window> second = new Window();
    second->setParent(screen.get(), nullptr);
    second->init(other, (dir / "dbg.gml").c_str(), 0, 0);
    // Taken back at once, so the third start can only know of the debug window through the stored
    // DEBUGWND.
    keepingprobe::g_debugWindowAnswer = nullptr;
    ASSERT_EQ(g_debugCalls.size(), 2u);
    EXPECT_EQ(g_debugCalls[0].kind, "attach");
    EXPECT_EQ(g_debugCalls[1].kind, "page");
    EXPECT_EQ(g_debugCalls[1].name, "lumo");
    EXPECT_EQ(g_debugCalls[1].value, 109);
    EXPECT_EQ(g_debugCalls[1].instance, static_cast<void*>(instance));
    EXPECT_EQ(g_debugCalls[1].proc, reinterpret_cast<void*>(&lumoDebugPageProc));
    EXPECT_EQ(Window::DEBUGWND, frame);
    EXPECT_EQ(var(second.get(), "created"), "1");

    // Once there is one it is not asked for again; each start adds the page.
    g_debugCalls.clear();
    Ref<Window> third = new Window();
    third->setParent(screen.get(), nullptr);
    HWND another = CreateWindowA(itemtest::registerTestWindowClass(plainProc).c_str(), "", WS_CHILD, 0, 0, 10, 10, frame, nullptr,
                                 nullptr, nullptr);
    third->init(another, (dir / "dbg.gml").c_str(), 0, 0);
    // A single call, of kind page: the stored handle was enough and no attach came before it.
    ASSERT_EQ(g_debugCalls.size(), 1u);
    EXPECT_EQ(g_debugCalls[0].kind, "page");
    EXPECT_EQ(var(third.get(), "created"), "1");

    // The frame is destroyed in TearDown, and a handle left here would make later starts believe
    // that a debug window still exists.
    Window::DEBUGWND = nullptr;
    // Both items are deleted before the native windows they are bound to are destroyed.
    second->del();
    third->del();
    DestroyWindow(other);
    DestroyWindow(another);
}

TEST_F(WindowTest, TheDebugPageStartsItsTimerAndPlacesItsControls)
{
    HWND page = CreateWindowA(itemtest::registerTestWindowClass(plainProc).c_str(), "page", WS_POPUP, 0, 0, 356, 222, nullptr,
                              nullptr, nullptr, nullptr);
    // For a child window the menu argument of CreateWindowA carries the control's id, which
    // GetDlgItem looks up later. The id is widened to pointer size before the cast.
    auto control = [&](int id)
    {
        return CreateWindowA(itemtest::registerTestWindowClass(plainProc).c_str(), "", WS_CHILD, 0, 0, 10, 10, page,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    };
    struct Case
    {
        int id;
        std::vector<std::string> rule; // empty: a control without a rule
    };
    // The rules are compared as text, part by part. The last two controls are on the page but must
    // get no rule.
    const Case cases[] = {
        {2036, {"0", "23", "100%", "100%-50"}},
        {2033, {"10", "100%-29", "36", "20"}},
        {2037, {"51", "100%-29", "36", "20"}},
        {2034, {"93", "100%-29", "36", "20"}},
        {2035, {"136", "100%-29", "36", "20"}},
        {2045, {"187", "100%-29", "100", "20"}},
        {2046, {"280", "100%-29", "100", "20"}},
        {2042, {"100%-100", "100%-29", "80", "20"}},
        {2041, {}},
        {2043, {}},
    };
    // All the controls have to exist before WM_INITDIALOG, since that message is what gives them
    // their rules.
    for (const Case& c : cases)
        ASSERT_NE(control(c.id), nullptr);
    EXPECT_EQ(lumoDebugPageProc(page, WM_INITDIALOG, 0, 0), 1);
    EXPECT_EQ(getDebugPage(), page);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        std::string got[4];
        const bool has = xmswndui::GetWndAutoRect(GetDlgItem(page, c.id), got);
        EXPECT_EQ(has, !c.rule.empty());
        // The four parts are compared only when a rule was found; for a control without one, the
        // result of the call is the whole check.
        if (has)
        {
            EXPECT_EQ(std::vector<std::string>(got, got + 4), c.rule);
        }
    }
    // The page's 100 ms tick runs under id 1.
    EXPECT_TRUE(KillTimer(page, 1));
    DestroyWindow(page);
}
} // namespace
