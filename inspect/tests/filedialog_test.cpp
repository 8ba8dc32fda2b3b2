// The file dialog: the chooser's listing, filters, moves between folders
// and the must-exist rules on a folder made by the test; the item's texts,
// its answer through the hook and without one, and a page whose script
// sets it up, opens it and hears the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "FileDlg/filechooser.h"
#include "FileDlg/filedialog.h"
#include "inspecttest.h"
#include "qfxdiskname.h"
#include "start.h"

namespace
{
namespace fs = std::filesystem;

// "中文.xls" in GBK and in UTF-8.
const std::string kGbkName = "\xD6\xD0\xCE\xC4.xls";
// Both constants spell the same name. The file is created under the UTF-8 one, while the chooser
// and the dialog's events are expected to give the GBK one.
const std::string kUtf8Name = "\xE4\xB8\xAD\xE6\x96\x87.xls";

// A folder tree made for the test (names on disk are UTF-8).
class Tree : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart, and the counter does
        // so for the tests within one process. The root ends in a slash, so names can simply be
        // appended to it.
        static int serial = 0;
        root = (fs::temp_directory_path() / ("filedlg_" + std::to_string(getpid()) + "_" + std::to_string(++serial)))
                   .string() +
               "/";
        // The names cover both cases of the extension, a file that each filter leaves out, and a
        // second folder beside maps. The folders themselves come into being through Touch.
        for (const char* f : {"data/maps/town.xls", "data/maps/TOWN2.XLS", "data/maps/notes.txt", "data/maps/b.csv",
                              "data/top.xls", "data/zz/keep.txt"})
            Touch(f);
        fs::create_directories(root + "data/maps/Sub");
        fs::create_directories(root + "data/maps/alpha");
        Touch("data/maps/" + kUtf8Name);
        // Latin-1 bytes that are neither UTF-8 nor GBK.
        Touch("data/maps/bad\xFF\xFE.xls");
    }
    void TearDown() override
    {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void Touch(const std::string& name)
    {
        // The folders are made first, since an output stream does not create them and would fail
        // silently.
        fs::create_directories(fs::path(root + name).parent_path());
        std::ofstream(root + name) << "x";
    }
    // One string per entry makes a listing easy to compare: a folder stands in brackets, and an
    // entry that cannot be chosen ends in an exclamation mark.
    static std::vector<std::string> Names(const FileChooser& c)
    {
        std::vector<std::string> out;
        for (const auto& e : c.Entries())
            out.push_back((e.isFolder ? "[" : "") + e.name + (e.isFolder ? "]" : "") + (e.choosable ? "" : "!"));
        return out;
    }

    std::string root;
};

// The list the item hands the chooser for a "filter" text.
std::string ListOf(const std::string& text)
{
    // The text goes through the item's own SetFilter and FilterList, so the chooser tests also use
    // the item's conversion.
    FileDialog d;
    d.SetFilter(text);
    return d.FilterList();
}

TEST(FileDialogFilter, BarsBecomeZerosAndTheListIsAlwaysClosed)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* text;
        // This has to be a std::string built from s literals, because the list contains zeros and
        // a plain C string would end at the first of them.
        std::string list;
        size_t filters;
    } cases[] = {
        {"Tables|*.xls|All|*.*|", "Tables\0*.xls\0All\0*.*\0\0"s, 2},
        {"Tables|*.xls|All|*.*", "Tables\0*.xls\0All\0*.*\0\0"s, 2}, // no trailing bar: last pair kept
        {"Tables|*.xls;*.CSV", "Tables\0*.xls;*.CSV\0\0"s, 1},
        {"Lonely", "Lonely\0\0"s, 0}, // a description without patterns
        {"", "\0"s, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ListOf(c.text), c.list);
        FileChooser ch;
        // The same list is then read back by a chooser, which ties the writer and the reader of
        // the format together. For "Tables|*.xls|All|*.*" it finds two pairs of description and
        // patterns.
        ch.SetFilterList(ListOf(c.text));
        EXPECT_EQ(ch.Filters().size(), c.filters);
        // Filters are numbered from 1. The first is selected as soon as there is one, and 0 means
        // that there is none.
        EXPECT_EQ(ch.FilterIndex(), c.filters ? 1 : 0);
    }
    FileChooser ch;
    ch.SetFilterList(ListOf("Tables|*.xls;*.CSV|All|*.*"));
    // A semicolon separates patterns within one filter, and their case is kept as written.
    EXPECT_EQ(ch.Filters()[0].patterns, (std::vector<std::string>{"*.xls", "*.CSV"}));
    EXPECT_EQ(ch.Filters()[1].description, "All");
}

TEST(FileDialogFilter, PatternsIgnoreAsciiCase)
{
    // The dot is an ordinary character here, so "*.*" needs one in the name: "x" fails, while "x."
    // passes because a star may stand for nothing. A question mark takes exactly one character, so
    // "map?.csv" accepts map1.csv and not map12.csv.
    struct Case
    {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"town.xls", "*.xls", true},  {"TOWN.XLS", "*.xls", true}, {"town.xlsx", "*.xls", false},
        {"a.b.xls", "*.xls", true},   {"map1.csv", "map?.csv", true}, {"map12.csv", "map?.csv", false},
        {"x", "*.*", false},          {"x.", "*.*", true},         {"anything", "*", true},
        {"", "*", true},              {"abc", "a*b*c", true},      {"acb", "a*b*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileChooser::Matches(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(Tree, TheListingShowsFoldersFirstThenTheFilesTheFilterLetsThrough)
{
    FileChooser c;
    c.SetFilterList(ListOf("Tables|*.xls|Text|*.txt;*.CSV|"));
    c.Open(root + "data/maps");
    // The folder was given without a final slash and is reported with one, which the later joining
    // of folder and name relies on.
    EXPECT_EQ(c.Folder(), root + "data/maps/");
    // Names are ordered by their bytes, so upper case comes before lower case, in folders and
    // files alike, and the GBK name comes last. Each of the two unreadable bytes is shown as a
    // question mark, and that entry cannot be chosen.
    EXPECT_EQ(Names(c), (std::vector<std::string>{"[Sub]", "[alpha]", "TOWN2.XLS", "bad??.xls!", "town.xls",
                                                  kGbkName}));
    ASSERT_TRUE(c.SelectFilter(2));
    EXPECT_EQ(Names(c), (std::vector<std::string>{"[Sub]", "[alpha]", "b.csv", "notes.txt"}));
    // With two filters only 1 and 2 are valid. A refused number leaves the earlier selection in
    // force, as the index check after these two shows.
    EXPECT_FALSE(c.SelectFilter(3));
    EXPECT_FALSE(c.SelectFilter(0));
    EXPECT_EQ(c.FilterIndex(), 2);

    // Without filters every file is listed.
    FileChooser all;
    all.Open(root + "data/zz/");
    EXPECT_EQ(Names(all), (std::vector<std::string>{"keep.txt"}));
}

TEST_F(Tree, MovingBetweenFoldersAndTheMustExistRules)
{
    FileChooser c;
    c.SetFilterList(ListOf("Tables|*.xls"));
    c.Open(root + "data");
    EXPECT_EQ(Names(c), (std::vector<std::string>{"[maps]", "[zz]", "top.xls"}));
    ASSERT_TRUE(c.Enter("maps"));
    EXPECT_EQ(c.Folder(), root + "data/maps/");
    ASSERT_TRUE(c.Up());
    EXPECT_EQ(c.Folder(), root + "data/");
    // Enter takes folders only: an existing file is refused just as a missing name is.
    EXPECT_FALSE(c.Enter("top.xls"));
    EXPECT_FALSE(c.Enter("nowhere"));

    // A typed folder is entered, not chosen; either separator works.
    EXPECT_FALSE(c.Choose("maps\\Sub"));
    EXPECT_FALSE(c.Chosen());
    // The result was false because nothing was chosen, yet the chooser has moved. A caller must
    // therefore not read false as meaning that nothing changed.
    EXPECT_EQ(c.Folder(), root + "data/maps/Sub/");
    EXPECT_FALSE(c.Choose("../missing.xls")) << "the file must exist";
    EXPECT_FALSE(c.Choose("../../nofolder/town.xls")) << "the path must exist";
    EXPECT_FALSE(c.Choose(""));
    EXPECT_FALSE(c.Chosen());
    // The refused names above left the folder at Sub, so "../" still leads to maps. The path that
    // comes out is resolved and no longer contains the dots.
    ASSERT_TRUE(c.Choose("../town.xls"));
    EXPECT_EQ(c.Path(), root + "data/maps/town.xls");
    c.Cancel();
    EXPECT_FALSE(c.Chosen());
    EXPECT_TRUE(c.Path().empty());

    // An absolute name, whatever the folder shown.
    ASSERT_TRUE(c.Choose(root + "data/top.xls"));
    EXPECT_EQ(c.Path(), root + "data/top.xls");

    // A folder that is not there opens the current folder.
    FileChooser lost;
    lost.Open(root + "no/such/folder");
    EXPECT_EQ(lost.Folder(), qfx::disk::CurrentDir() + "/");
    FileChooser top;
    top.Open("/");
    EXPECT_EQ(top.Folder(), "/");
    // The root has no parent, so there is nowhere to go up to.
    EXPECT_FALSE(top.Up());
}

TEST_F(Tree, AGbkNamedFileIsChosenByItsGbkNameAndOneWithoutAGbkNameIsRefused)
{
    FileChooser c;
    c.SetFilterList(ListOf("Tables|*.xls"));
    c.Open(root + "data/maps/");
    const auto& entries = c.Entries();
    // Both indexes start at the number of entries, which stands for not found; the two ASSERTs
    // below rule that value out before either is used.
    size_t gbk = entries.size(), bad = entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].name == kGbkName)
            gbk = i;
        if (!entries[i].choosable)
            bad = i;
    }
    ASSERT_LT(gbk, entries.size());
    ASSERT_LT(bad, entries.size());
    EXPECT_FALSE(c.ChooseEntry(bad));
    EXPECT_FALSE(c.Chosen());
    EXPECT_FALSE(c.Choose(entries[bad].name)) << "the shown name opens nothing";
    ASSERT_TRUE(c.ChooseEntry(gbk));
    // The path keeps the name in GBK, although the file on disk has the UTF-8 one.
    EXPECT_EQ(c.Path(), root + "data/maps/" + kGbkName);
    // A folder entry is entered.
    EXPECT_FALSE(c.ChooseEntry(0));
    // Folders are listed first and Sub sorts before alpha, so entry 0 is Sub. As with a typed
    // folder, the answer is false and the listing moves.
    EXPECT_EQ(c.Folder(), root + "data/maps/Sub/");
}

// Records the events the item raises.
class RecordingDialog : public FileDialog
{
public:
    // The texts are copied into strings and the call is then passed on to the base, so the item's
    // own handling still takes place.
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

class HookedDialog : public Tree
{
protected:
    void TearDown() override
    {
        // The hook is shared by all dialogs and outlives the test. Left in place, it would refer
        // to local variables that no longer exist.
        FileDialog::SetHook(nullptr);
        Tree::TearDown();
    }
};

TEST_F(HookedDialog, ChoosingGivesTheFolderWithItsSeparatorAndTheName)
{
    RecordingDialog d;
    d.SetInitialFolder(root);
    d.SetFilter("Tables|*.xls");
    d.SetOpenMode(false); // still an open-file dialog
    std::string seenFolder;
    int shown = 0;
    // The hook stands in for the user: it is given the prepared chooser and answers whether a file
    // was chosen. The captured locals stay valid because it is called within DoModal.
    FileDialog::SetHook(
        [&](FileChooser& c)
        {
            ++shown;
            seenFolder = c.Folder();
            EXPECT_FALSE(c.Chosen()) << "every dialog starts empty";
            EXPECT_EQ(c.FilterIndex(), 1);
            return c.Choose("data/maps/town.xls");
        });
    d.DoModal();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(seenFolder, root);
    ASSERT_EQ(d.selected.size(), 1u);
    // The chosen path is split after its last separator, so folder and name joined give the path
    // again.
    EXPECT_EQ(d.selected[0].first, root + "data/maps/");
    EXPECT_EQ(d.selected[0].second, "town.xls");
    EXPECT_EQ(d.cancels, 0);

    // The GBK name reaches the script as it is.
    FileDialog::SetHook([&](FileChooser& c) { return c.Choose("data/maps/" + kGbkName); });
    d.DoModal();
    ASSERT_EQ(d.selected.size(), 2u);
    EXPECT_EQ(d.selected[1].second, kGbkName);
}

TEST_F(HookedDialog, CancellingOrAHookThatChoseNothingGivesOneCancel)
{
    RecordingDialog d;
    d.SetInitialFolder(root);
    // A choice counts only if the hook answers true and the chooser also holds a path. The second
    // hook fails on both, since the file is missing, and the last one loses its path through
    // Cancel.
    const std::function<bool(FileChooser&)> hooks[] = {
        [](FileChooser&) { return false; },
        [](FileChooser& c) { return c.Choose("data/missing.xls"); },
        [](FileChooser&) { return true; }, // says chosen, holds nothing
        [](FileChooser& c)
        {
            c.Choose("data/top.xls");
            c.Cancel();
            return true;
        },
    };
    int expected = 0;
    for (const auto& h : hooks)
    {
        FileDialog::SetHook(h);
        d.DoModal();
        // The expected number rises by one each round, so both a missing and a doubled cancel
        // would show.
        EXPECT_EQ(d.cancels, ++expected);
        EXPECT_TRUE(d.selected.empty());
    }
    // No hook, no display: a cancellation.
    FileDialog::SetHook(nullptr);
    d.DoModal();
    EXPECT_EQ(d.cancels, expected + 1);
    EXPECT_TRUE(d.selected.empty());
}

class DialogPage : public inspecttest::SceneWindow
{
protected:
    void SetUp() override
    {
        SceneWindow::SetUp();
        // This registers the kit's classes with the script system, so that the page text can make
        // a FileDlg item by its tag.
        InspectKitStart(&script::ScrivoObject::addClass);
        static int serial = 0;
        root = (fs::temp_directory_path() / ("filedlgpage_" + std::to_string(getpid()) + "_" + std::to_string(++serial)))
                   .string() +
               "/";
        fs::create_directories(root + "data/maps");
        std::ofstream(root + "data/maps/town.xls") << "x";
    }
    void TearDown() override
    {
        FileDialog::SetHook(nullptr);
        if (window)
        {
            // The scripts keep the item in the window's variable d, so the variables are dropped
            // before the item is deleted and the window torn down.
            window->_tidyVar();
            if (Item* i = window->find("d", 5))
                i->del();
        }
        SceneWindow::TearDown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string root;
};

TEST_F(DialogPage, APageScriptSetsTheDialogUpOpensItAndHearsTheResult)
{
    window->scripttxt("<FileDlg name=d/>", "tools.lml");
    auto* d = dynamic_cast<FileDialog*>(window->find("d", 5));
    ASSERT_NE(d, nullptr);
    // The handlers are defined on the item itself, and they record into its own variables, which
    // the test reads back with getOwnVar.
    d->scripttxt("var got = \"\"; var cancels = 0;"
                 "function OnSelectFile(folder, name) { got = got + folder + \"|\" + name + \";\"; }"
                 "function OnCancel() { cancels = cancels + 1; }",
                 "dlg.gml");
    std::string listSeen;
    FileDialog::SetHook(
        [&](FileChooser& c)
        {
            for (const auto& f : c.Filters())
                listSeen += f.description + ":" + f.patterns[0] + " ";
            return c.Choose("data/maps/town.xls");
        });
    // The script sets the same three properties as the C++ tests do and then opens the dialog. The
    // hook answers inside that call, so the results are there when scripttxt returns.
    window->scripttxt(("var d = find(\"d\", 5); d.initdir = \"" + root +
                       "\"; d.filter = \"Tables|*.xls|All|*.*\"; d.isopen = 0; d.domodal();")
                          .c_str());
    EXPECT_EQ(listSeen, "Tables:*.xls All:*.* ");
    EXPECT_EQ(d->InitialFolder(), root);
    EXPECT_FALSE(d->OpenMode());
    ASSERT_NE(d->getOwnVar("got"), nullptr);
    EXPECT_STREQ(d->getOwnVar("got")->to_string(), (root + "data/maps/|town.xls;").c_str());

    // A handler the page registers sees the two texts in args.
    window->scripttxt("var d = find(\"d\", 5); d.picked = \"\";"
                      "d.regprc(\"OnSelectFile\", \"picked = args[0] + args[1];\"); d.domodal();");
    // The registered handler is given the folder as args[0] and the name as args[1]; joined, they
    // are the full path.
    ASSERT_NE(d->getOwnVar("picked"), nullptr);
    EXPECT_STREQ(d->getOwnVar("picked")->to_string(), (root + "data/maps/town.xls").c_str());

    FileDialog::SetHook(nullptr);
    window->scripttxt("var d = find(\"d\", 5); d.domodal();");
    // This was the only dialog without a hook, so the count is one, and the cancellation leaves
    // the picked path of the previous dialog alone.
    EXPECT_STREQ(d->getOwnVar("cancels")->to_string(), "1");
    EXPECT_STREQ(d->getOwnVar("picked")->to_string(), (root + "data/maps/town.xls").c_str());
}
} // namespace
