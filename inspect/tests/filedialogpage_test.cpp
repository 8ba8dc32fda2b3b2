// The file dialog's page, driven as a person would: the dialog opens its
// own top-level window on the headless back-end, and each step clicks,
// double-clicks or types into it through the back-end's injected input,
// which reaches the page's items through the window's messages. The steps
// run between the frames of the dialog's loop (the page watcher); the
// owner's window must see no frame meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "FileDlg/filedialog.h"
#include "FileDlg/filedialogpage.h"
#include "Ui/listui.h"
#include "inspecttest.h"
#include "start.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"

namespace
{
namespace fs = std::filesystem;

// "中文.xls" in GBK and in UTF-8.
const std::string kGbkName = "\xD6\xD0\xCE\xC4.xls";
// The file is created under this UTF-8 name, while the page's rows and the dialog's answer are
// compared with the GBK form above.
const std::string kUtf8Name = "\xE4\xB8\xAD\xE6\x96\x87.xls";

// The dialog's answers are collected here, so that a test can check them once DoModal has
// returned, and each is still passed on to the base.
class RecordingDialog : public FileDialog
{
public:
    void OnSelectFile(const char* folder, const char* name) override
    {
        selected.push_back({folder, name});
        FileDialog::OnSelectFile(folder, name);
    }
    void OnCancel() override
    {
        ++cancels;
        FileDialog::OnCancel();
    }
    std::vector<std::pair<std::string, std::string>> selected;
    int cancels = 0;
};

// A step runs once the page has settled after the one before; it answers
// false to be run again at the next frame (waiting for something to show).
using Step = std::function<bool(FileDialogPage&)>;

// Each test lists its steps and hands them to Run(), which plays them from the page watcher while
// DoModal is blocking. Input is injected at screen positions or as keys, so it takes the way of
// real input instead of calling the page directly.
class DialogOnItsPage : public inspecttest::SceneWindow
{
protected:
    void SetUp() override
    {
        SceneWindow::SetUp();
        InspectKitStart(&script::ScrivoObject::addClass);
        static int serial = 0;
        // The process id and the counter give each test a folder of its own, also when several
        // test programs run at once.
        root = (fs::temp_directory_path() / ("filedlgview_" + std::to_string(getpid()) + "_" + std::to_string(++serial)))
                   .string() +
               "/";
        for (const char* f : {"data/maps/town.xls", "data/maps/TOWN2.XLS", "data/maps/notes.txt", "data/maps/b.csv",
                              "data/top.xls"})
            Touch(f);
        fs::create_directories(root + "data/maps/Sub");
        Touch("data/maps/" + kUtf8Name);
        Touch("data/maps/bad\xFF\xFE.xls");
        // The dialog is made in C++ as a child of the owner's window and added to the fixture's
        // list of made items. Tests that need another folder set it before Run().
        dialog = new RecordingDialog();
        dialog->setParent(window.get(), nullptr);
        dialog->SetFilter("Tables|*.xls|Text|*.txt;*.CSV");
        made.push_back(dialog);
        // The owner's window starts as the active one, so a test can later see the foreground go
        // to the dialog and come back.
        platform_win::InjectActivate(hwnd);
    }
    void TearDown() override
    {
        // The watcher is shared by all dialogs and may refer to variables of the finished test, so
        // it is removed before anything else is torn down.
        FileDialog::SetPageWatcher(nullptr);
        SceneWindow::TearDown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void Touch(const std::string& name)
    {
        fs::create_directories(fs::path(root + name).parent_path());
        std::ofstream(root + name) << "x";
    }

    // Opens the dialog and runs the steps, one after another, each a few
    // frames after the last; a step still waiting, or a dialog still open,
    // 300 frames on is cancelled as a failure.
    void Run(std::vector<Step> steps)
    {
        // These two are the state of the run: next is the step to play, and quiet counts the
        // frames since the last step that succeeded.
        size_t next = 0;
        int quiet = 0;
        ownerFrames = window->getUpdateCount();
        // The lambda refers to this function's locals, which is sound because DoModal returns only
        // after the dialog has closed, and the watcher is removed before Run() ends.
        FileDialog::SetPageWatcher(
            [&](FileDialogPage& page)
            {
                // The handle is kept, as the page is gone by the time a test asks whether its
                // window still exists.
                pageWindow = page.NativeWindow();
                // Two frames pass untouched and the step runs in the third, which gives the page
                // time to handle the input before. A step that answers false leaves quiet running,
                // so it is tried again in every frame after that.
                if (++quiet < 3)
                    return;
                // Without this limit a step that never succeeds would keep DoModal, and so the
                // whole test program, waiting for ever. The message tells a waiting step from a
                // dialog that stayed open after the last one.
                if (quiet > 300)
                {
                    ADD_FAILURE() << (next < steps.size() ? "step " + std::to_string(next) + " waited in vain"
                                                          : std::string("the dialog stayed open"));
                    page.Cancel();
                }
                else if (next < steps.size() && steps[next](page))
                {
                    ++next;
                    quiet = 0;
                }
            });
        dialog->DoModal();
        // A dialog that closes too early would otherwise pass unnoticed, with its later checks
        // never made.
        EXPECT_EQ(next, steps.size()) << "steps left when the dialog closed";
        EXPECT_EQ(window->getUpdateCount(), ownerFrames) << "the owner's window ran frames";
        FileDialog::SetPageWatcher(nullptr);
    }

    // The texts the rows of a data list of the page show, in order.
    static std::vector<std::string> Rows(FileDialogPage& page, const char* list)
    {
        std::vector<std::string> out;
        // An item that is missing or of another type gives an empty list, so a comparison with
        // expected rows fails instead of crashing.
        auto* l = dynamic_cast<UIListUI*>(page.PageItem(list));
        if (!l)
            return out;
        for (const ListRow& r : l->get_Rows())
            if (r.showsRecord && !r.cells.empty() && r.cells[0])
                out.push_back(r.cells[0]->getSrc());
        return out;
    }
    static std::string TextOf(FileDialogPage& page, const char* name)
    {
        Item* i = page.PageItem(name);
        // A missing item and one without text both read as empty, so a step comparing with a real
        // text simply keeps waiting.
        return i && i->getSrc() ? i->getSrc() : "";
    }
    // The cell of a list row showing text, null while none does.
    static Item* RowItem(FileDialogPage& page, const char* list, const std::string& text)
    {
        auto* l = dynamic_cast<UIListUI*>(page.PageItem(list));
        if (!l)
            return nullptr;
        // The first row with exactly this text is taken. Rows that show no record have no use here
        // and are skipped, as in Rows().
        for (const ListRow& r : l->get_Rows())
            if (r.showsRecord && !r.cells.empty() && r.cells[0] && r.cells[0]->getSrc() == text)
                return r.cells[0].get();
        return nullptr;
    }
    // The middle of an item on the screen.
    static POINT ScreenPoint(FileDialogPage& page, Item* item)
    {
        // Positions are relative to the parent, so they are added up as far as the page's window,
        // whose own position is left out; ClientToScreen supplies that part. An 80 by 20 item at
        // (10, 5) in a parent at (100, 50) gives 40 + 10 + 100 = 150 and 10 + 5 + 50 = 65 within
        // the window.
        POINT p{item->getWidth() / 2, item->getHeight() / 2};
        for (Item* i = item; i && i != page.PageWindow(); i = i->getParent())
        {
            p.x += i->getX();
            p.y += i->getY();
        }
        ClientToScreen(page.NativeWindow(), &p);
        return p;
    }
    static void Click(FileDialogPage& page, Item* item)
    {
        const POINT p = ScreenPoint(page, item);
        // The click names a point and not an item, so an item covered by another or lying outside
        // the window would not receive it.
        platform_win::InjectClick(p.x, p.y);
    }

    // Steps.
    static Step ClickOn(const char* name)
    {
        // The step keeps only the pointer to the name, so the name must outlive the run; the
        // string literals used here do. A missing item is reported and the run goes on, unlike in
        // ClickRow, which waits.
        return [name](FileDialogPage& page)
        {
            Item* i = page.PageItem(name);
            EXPECT_NE(i, nullptr) << name;
            if (i)
                Click(page, i);
            return true;
        };
    }
    static Step ClickRow(const char* list, std::string text, bool twice = false)
    {
        return [list, text, twice](FileDialogPage& page)
        {
            Item* cell = RowItem(page, list, text);
            // The row may not be there yet, for instance while a folder is still being listed. The
            // false answer makes Run() try again in the next frame.
            if (!cell)
                return false;
            Click(page, cell);
            // The second click follows at once on the same spot, with no frame between the two, so
            // that they count as a double click.
            if (twice)
                Click(page, cell);
            return true;
        };
    }
    static Step OpenRow(std::string text) { return ClickRow("fdentries", std::move(text), true); }
    static Step Type(std::string text)
    {
        // The characters carry no target, so a step that gives the right item the focus has to
        // come first, such as a click on the name box.
        return [text](FileDialogPage&)
        {
            platform_win::InjectChars(text);
            return true;
        };
    }
    static Step Key(BYTE vk, int times = 1)
    {
        return [vk, times](FileDialogPage&)
        {
            for (int i = 0; i < times; ++i)
                platform_win::InjectKeyPress(vk);
            return true;
        };
    }
    // Checks what the page shows, and goes on.
    static Step Expect(std::function<void(FileDialogPage&)> check)
    {
        return [check](FileDialogPage& page)
        {
            check(page);
            return true;
        };
    }
    Step ShowsFolder(std::string folder)
    {
        // The text must match fully, including the final slash. Besides checking the folder, this
        // step holds back the next ones until the page shows it.
        return [folder](FileDialogPage& page) { return TextOf(page, "fdfolder") == folder; };
    }

    std::string root;
    RecordingDialog* dialog = nullptr;
    HWND pageWindow = nullptr;
    uint32_t ownerFrames = 0;
};

TEST_F(DialogOnItsPage, ChoosingTownXlsGivesItsFolderWithTheSeparatorAndItsName)
{
    // The presses the owner's window is handed.
    static int ownerPresses;
    // The window procedure below must be a plain function and cannot capture, so the counter is
    // static. A static keeps its value between runs in one process, hence the reset.
    ownerPresses = 0;
    // The owner's procedure is replaced for the length of the test by one that only counts left
    // button presses and leaves the rest to the default handling. The old one is kept so that it
    // can be put back at the end.
    const LONG_PTR ownerProc = SetWindowLongPtrA(
        hwnd, GWL_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
                                   {
                                       ownerPresses += message == WM_LBUTTONDOWN;
                                       return DefWindowProcA(w, message, wParam, lParam);
                                   }));
    dialog->SetInitialFolder(root);
    Run({
        ShowsFolder(root),
        [&](FileDialogPage& page)
        {
            RECT r{};
            GetWindowRect(page.NativeWindow(), &r);
            // The press at (10, 10) is meant for the owner's window, so the dialog must begin
            // further to the right than that.
            EXPECT_GT(r.left, 40);
            platform_win::InjectClick(10, 10);
            return true;
        },
        Expect(
            [&](FileDialogPage& page)
            {
                EXPECT_NE(page.NativeWindow(), hwnd) << "a window of its own";
                EXPECT_EQ(GetParent(page.NativeWindow()), nullptr) << "a top-level window";
                EXPECT_EQ(GetForegroundWindow(), page.NativeWindow()) << "a press on the owner brings it back";
                // Folders appear with a final slash, which is also the text that OpenRow needs to
                // find them.
                EXPECT_EQ(Rows(page, "fdentries"), (std::vector<std::string>{"data/"}));
                // The dot marks the selected type, and the patterns follow the description in
                // brackets.
                EXPECT_EQ(Rows(page, "fdtypes"),
                          (std::vector<std::string>{"● Tables (*.xls)", "Text (*.txt;*.CSV)"}));
                EXPECT_EQ(dialog->Page(), &page);
            }),
        OpenRow("data/"),
        ShowsFolder(root + "data/"),
        OpenRow("maps/"),
        ShowsFolder(root + "data/maps/"),
        Expect(
            [&](FileDialogPage& page)
            {
                // Folders first, then the files of the selected type; the
                // name without a GBK form shows '?' where it cannot.
                EXPECT_EQ(Rows(page, "fdentries"), (std::vector<std::string>{"Sub/", "TOWN2.XLS", "bad??.xls",
                                                                             "town.xls", kGbkName}));
            }),
        ClickRow("fdentries", "town.xls"),
        Expect([&](FileDialogPage& page) { EXPECT_EQ(TextOf(page, "fdname"), "town.xls"); }),
        ClickOn("fdok"),
    });
    ASSERT_EQ(dialog->selected.size(), 1u);
    EXPECT_EQ(dialog->selected[0].first, root + "data/maps/");
    EXPECT_EQ(dialog->selected[0].second, "town.xls");
    EXPECT_EQ(dialog->cancels, 0);
    // The window went with the dialog, and the owner has the foreground again.
    EXPECT_FALSE(IsWindow(pageWindow));
    EXPECT_EQ(dialog->Page(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    // The dialog's own window must not remain registered as the main one after it has closed.
    EXPECT_EQ(Window::MAINHWND, hwnd);
    // The click on the owner's window while the dialog was open reached
    // nothing; one now does.
    EXPECT_EQ(ownerPresses, 0);
    // Injected input only waits in the queue, so it is dispatched here by hand until the queue is
    // empty. This second press also shows that the counter works, which gives the zero above its
    // meaning.
    platform_win::InjectClick(10, 10);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    EXPECT_EQ(ownerPresses, 1);
    // The original procedure is back before the teardown, which destroys the window through it.
    SetWindowLongPtrA(hwnd, GWL_WNDPROC, ownerProc);
}

TEST_F(DialogOnItsPage, EveryWayOfCancellingGivesOneCancelAndADialogOpenedInsideIsRefused)
{
    dialog->SetInitialFolder(root + "data");
    // Each row is one way to end the dialog without a choice. They share a dialog and a starting
    // folder, so the test also shows that it can be opened again after each of them.
    struct Case
    {
        const char* how;
        Step step;
    } cases[] = {
        {"the Cancel button", ClickOn("fdcancel")},
        {"Escape", Key(VK_ESCAPE)},
        {"the window's close box",
         [](FileDialogPage& page)
         {
             platform_win::InjectClose(page.NativeWindow());
             return true;
         }},
        {"a close sent to the window, which deletes its window item",
         [](FileDialogPage& page)
         {
             // SendMessage returns only after the message has been handled, so the window item is
             // deleted while the watcher is still running inside the dialog's loop.
             SendMessageA(page.NativeWindow(), WM_CLOSE, 0, 0);
             return true;
         }},
        {"domodal again from inside the dialog, then Cancel",
         [this](FileDialogPage& page)
         {
             // The inner call comes back at once with a cancellation of its own, and the outer
             // page stays open until it is cancelled below. That makes two cancels for this case.
             dialog->DoModal();
             EXPECT_EQ(dialog->cancels, 1) << "the second dialog is refused at once";
             EXPECT_FALSE(page.Closed());
             page.Cancel();
             return true;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        // The counter is reset for each case, because the nested one compares it with 1 while the
        // dialog is still open.
        dialog->cancels = 0;
        Run({ShowsFolder(root + "data/"), c.step});
        // The search for the prefix at position 0 picks out the nested case, which expects 2; the
        // others expect 1. Changing that description's first word would change what is expected.
        EXPECT_EQ(dialog->cancels, std::string(c.how).rfind("domodal", 0) == 0 ? 2 : 1);
        EXPECT_TRUE(dialog->selected.empty());
        EXPECT_FALSE(IsWindow(pageWindow));
    }
}

TEST_F(DialogOnItsPage, UpAndTypedNamesMoveThroughFoldersAndOnlyAnExistingFileIsChosen)
{
    dialog->SetInitialFolder(root + "data/maps/Sub");
    Run({
        ShowsFolder(root + "data/maps/Sub/"),
        ClickOn("fdup"),
        ShowsFolder(root + "data/maps/"),
        ClickOn("fdup"),
        ShowsFolder(root + "data/"),
        // A folder typed into the name box is entered, and the box emptied.
        ClickOn("fdname"),
        Type("maps"),
        Key(VK_RETURN),
        ShowsFolder(root + "data/maps/"),
        Expect([&](FileDialogPage& page) { EXPECT_EQ(TextOf(page, "fdname"), ""); }),
        // A file that is not there keeps the dialog open on what was typed.
        Type("missing.xls"),
        Key(VK_RETURN),
        Expect(
            [&](FileDialogPage& page)
            {
                EXPECT_FALSE(page.Closed());
                // The refused name stays in the box for correction. It has eleven characters,
                // which is why eleven backspaces come before the next name is typed.
                EXPECT_EQ(TextOf(page, "fdname"), "missing.xls");
                EXPECT_EQ(TextOf(page, "fdfolder"), root + "data/maps/");
            }),
        Key(VK_BACK, 11),
        Type("..\\top.xls"),
        ClickOn("fdok"),
    });
    EXPECT_EQ(dialog->cancels, 0);
    ASSERT_EQ(dialog->selected.size(), 1u);
    // The name was typed relative to data/maps, so ".." leads to data, and the folder handed out
    // is the resolved one.
    EXPECT_EQ(dialog->selected[0].first, root + "data/");
    EXPECT_EQ(dialog->selected[0].second, "top.xls");
}

TEST_F(DialogOnItsPage, TheFileTypeChosenOnThePageFiltersTheListing)
{
    dialog->SetInitialFolder(root + "data/maps");
    Run({
        ShowsFolder(root + "data/maps/"),
        ClickRow("fdtypes", "Text (*.txt;*.CSV)"),
        [](FileDialogPage& page) { return Rows(page, "fdtypes")[0] == "Tables (*.xls)"; },
        Expect(
            [&](FileDialogPage& page)
            {
                // Types are numbered from 1, so the second row is 2. The step before waited for
                // the first row to lose its mark, so the page has already taken the new type over.
                EXPECT_EQ(page.Chooser().FilterIndex(), 2);
                EXPECT_EQ(Rows(page, "fdtypes"),
                          (std::vector<std::string>{"Tables (*.xls)", "● Text (*.txt;*.CSV)"}));
                // The type filters files only: Sub stays, the tables are gone, and b.csv matches
                // "*.CSV" because case is ignored.
                EXPECT_EQ(Rows(page, "fdentries"), (std::vector<std::string>{"Sub/", "b.csv", "notes.txt"}));
            }),
        OpenRow("notes.txt"),
    });
    ASSERT_EQ(dialog->selected.size(), 1u);
    EXPECT_EQ(dialog->selected[0].second, "notes.txt");
}

TEST_F(DialogOnItsPage, AGbkNamedFileIsChosenByItsGbkNameAndANameWithoutOneIsRefused)
{
    dialog->SetInitialFolder(root + "data/maps");
    Run({
        ShowsFolder(root + "data/maps/"),
        // Neither a click nor a double click takes the name without a GBK
        // form: the box stays empty and the dialog open.
        OpenRow("bad??.xls"),
        Expect(
            [&](FileDialogPage& page)
            {
                // The double click on the refused row did not count as a choice, and the name
                // shown for it was not copied into the box either.
                EXPECT_FALSE(page.Closed());
                EXPECT_EQ(TextOf(page, "fdname"), "");
            }),
        ClickRow("fdentries", kGbkName),
        Expect([&](FileDialogPage& page) { EXPECT_EQ(TextOf(page, "fdname"), kGbkName); }),
        Key(VK_RETURN),
    });
    EXPECT_EQ(dialog->cancels, 0);
    ASSERT_EQ(dialog->selected.size(), 1u);
    EXPECT_EQ(dialog->selected[0].first, root + "data/maps/");
    EXPECT_EQ(dialog->selected[0].second, kGbkName);
    // The name handed out is GBK while the disk has the UTF-8 one; opening the latter confirms
    // that the chosen file really exists under it.
    std::ifstream opened(root + "data/maps/" + kUtf8Name);
    EXPECT_TRUE(opened.good());
}

TEST_F(DialogOnItsPage, TheHookKeepsItsPlaceAndWithoutHookOrDisplayTheAnswerIsACancellation)
{
    dialog->SetInitialFolder(root);
    int frames = 0;
    // Should a page appear in spite of the hook, this watcher counts it and closes it at once, so
    // the test fails instead of hanging.
    FileDialog::SetPageWatcher([&](FileDialogPage& page)
                               {
                                   ++frames;
                                   page.Cancel();
                               });
    FileDialog::SetHook([&](FileChooser& c) { return c.Choose("data/top.xls"); });
    dialog->DoModal();
    FileDialog::SetHook(nullptr);
    EXPECT_EQ(frames, 0) << "the hook answered, no page was shown";
    ASSERT_EQ(dialog->selected.size(), 1u);

    FileDialog::SetPageWatcher(nullptr);
    // With neither a watcher nor a display no page can be shown, so the next DoModal cancels
    // straight away.
    EXPECT_FALSE(FileDialog::ShowsPage());
    dialog->DoModal();
    EXPECT_EQ(dialog->cancels, 1);
    // The one selection is still the hook's, so the cancelled dialog added none.
    EXPECT_EQ(dialog->selected.size(), 1u);
}

TEST_F(DialogOnItsPage, APageScriptHearsTheChoiceMadeOnThePage)
{
    window->scripttxt("<FileDlg name=d/>", "tools.lml");
    auto* d = dynamic_cast<FileDialog*>(window->find("d", 5));
    ASSERT_NE(d, nullptr);
    d->scripttxt("var got = \"\";"
                 "function OnSelectFile(folder, name) { got = got + folder + \"|\" + name + \";\"; }",
                 "dlg.gml");
    // The dialog here is the one made by the page text, not the fixture's, so Run() cannot be used
    // and the watcher does the work itself. It does nothing until the row appears, then
    // double-clicks it, and gives up after 300 frames.
    FileDialog::SetPageWatcher(
        [&](FileDialogPage& page)
        {
            if (Item* cell = RowItem(page, "fdentries", "town.xls"))
            {
                Click(page, cell);
                Click(page, cell);
            }
            else if (page.Frames() > 300)
                page.Cancel();
        });
    window->scripttxt(("var d = find(\"d\", 5); d.initdir = \"" + root + "data/maps\"; d.filter = \"Tables|*.xls\"; "
                       "d.domodal();")
                          .c_str());
    ASSERT_NE(d->getOwnVar("got"), nullptr);
    // The page's choice reaches the script just as a hook's does: the folder with its slash, then
    // the name, and the single entry shows that the handler ran once.
    EXPECT_STREQ(d->getOwnVar("got")->to_string(), (root + "data/maps/|town.xls;").c_str());
    // This item was made by the script and is not in the fixture's list, so the test deletes it
    // itself.
    d->del();
}
} // namespace
