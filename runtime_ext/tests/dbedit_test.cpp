// The table editor headless, end to end over the in-memory test database:
// the dialog made from the plug-in's template, choosing a database and a
// table, sorting by headers, searching by a condition, editing cells through
// the database's save, refusals, row shading and reload.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dbedit/dbedit.h"
#include "editordb.h"
#include "winapi.h"
#include "xmswndui.h"

using namespace editordb;

namespace
{
// Drives the table editor as a user would, through window messages, and checks the list, the
// message boxes and the stored data. SetUp readies the database, catches message boxes and creates
// the dialog; the helpers pick chooser entries, click at computed positions and commit cell
// editors. A database has to be chosen before a table, because that choice fills the table
// chooser. Edits reach a database that the tests share, so TearDown writes the heroes' names and
// levels back.
constexpr int kHeader = LISTVIEW_HEADER_HEIGHT;
constexpr int kRow = LISTVIEW_ROW_HEIGHT;
// List columns: reference count, sequence number, then the fields.
constexpr int cId = 2, cName = 3, cLevel = 4, cNote = 5;

// Each test gets its own dialog and an empty m_boxes, which collects the texts of the message
// boxes shown. A test can therefore check both that a refusal was reported and that nothing else
// was.
class DbEdit : public testing::Test
{
protected:
    void SetUp() override
    {
        database();
        m_boxes.clear();
        // The hook answers OK at once, so no box waits for a user. It captures this fixture and
        // therefore has to be taken off again in TearDown.
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                m_boxes.emplace_back(call.text);
                return IDOK;
            });
        ASSERT_NE(DbEditModule(), nullptr);
        m_dialog =
            CreateDialogParamA(DbEditModule(), MAKEINTRESOURCEA(kDbEditDialogId), nullptr, DbEditProc, 0);
        ASSERT_NE(m_dialog, nullptr);
        m_list = FindChild(m_dialog, "DATALIST");
        ASSERT_NE(m_list, nullptr);
    }
    void TearDown() override
    {
        // The dialog goes first, while the hook is still in place to catch a box shown during its
        // destruction.
        DestroyWindow(m_dialog);
        platform_win::SetMessageBoxHook({});
        // The heroes as they were, for the next test.
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // Only names and levels are restored, as these are the fields the tests change. A test
        // that edits another field must restore it here too.
        for (const Hero& h : kHeroes)
        {
            const std::string id = std::to_string(h.id);
            EXPECT_TRUE(set->SaveDataToDb(kDb, "heroes", hId, id.c_str(), hName, h.name));
            EXPECT_TRUE(
                set->SaveDataToDb(kDb, "heroes", hId, id.c_str(), hLevel, std::to_string(h.level).c_str()));
        }
    }

    // Finds a child by its window text and keeps the first match, though the enumeration runs on
    // to the end. Texts are read into 64 bytes, so a longer one would be compared cut short.
    static HWND FindChild(HWND parent, const char* text)
    {
        struct Search
        {
            const char* text;
            HWND found;
        } search{text, nullptr};
        EnumChildWindows(
            parent,
            [](HWND child, LPARAM p)
            {
                auto* s = reinterpret_cast<Search*>(p);
                char buffer[64] = {};
                GetWindowTextA(child, buffer, sizeof buffer);
                if (std::string(buffer) == s->text && !s->found)
                    s->found = child;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // A user's choice in a chooser: the entry selected, the dialog told.
    void choose(int id, const char* name)
    {
        HWND combo = GetDlgItem(m_dialog, id);
        const LRESULT at =
            SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_NE(at, CB_ERR) << name;
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand;
        // without it the dialog would not learn of the choice.
        SendMessageA(m_dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    }
    void showHeroes()
    {
        choose(kDbEditDatabase, kDb);
        choose(kDbEditTable, "heroes");
    }
    // BM_CLICK makes the button send its own WM_COMMAND to its parent, so the dialog's normal
    // command path runs.
    void press(int id) { SendMessageA(GetDlgItem(m_dialog, id), BM_CLICK, 0, 0); }

    std::vector<std::string> entries(int id)
    {
        HWND combo = GetDlgItem(m_dialog, id);
        std::vector<std::string> out;
        const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            // One more character than the reported length makes room for the terminating null;
            // c_str() below leaves it out of the stored entry.
            std::string text(static_cast<size_t>(SendMessageA(combo, CB_GETLBTEXTLEN, i, 0)) + 1, '\0');
            SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            out.push_back(text.c_str());
        }
        return out;
    }

    int rows() { return static_cast<int>(SendMessageA(m_list, LVM_GETITEMCOUNT, 0, 0)); }
    std::vector<std::pair<std::string, int>> columns()
    {
        std::vector<std::pair<std::string, int>> out;
        char name[64];
        LVCOLUMNA c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = name;
        c.cchTextMax = sizeof name;
        // The number of columns is not asked for: the loop ends when the message fails for an
        // index past the last one.
        for (int i = 0; SendMessageA(m_list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&c)); ++i)
            out.emplace_back(name, c.cx);
        return out;
    }
    std::string cell(int row, int column)
    {
        // A text of more than 1023 characters would come back cut.
        std::string buffer(1024, '\0');
        LVITEMA it{};
        it.iSubItem = column;
        it.pszText = buffer.data();
        it.cchTextMax = 1024;
        SendMessageA(m_list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&it));
        return buffer.c_str();
    }
    // The column's texts from the first row down.
    std::string column(int c)
    {
        // A space follows each text, the last one too, which is why the expected strings in the
        // tests end with a space.
        std::string out;
        for (int r = 0; r < rows(); ++r)
            out += cell(r, c) + " ";
        return out;
    }
    int rowOfHero(int32_t id)
    {
        // Goes by the text of the id column, since a hero's row depends on the sort order; answers
        // -1 when no row shows the id.
        for (int r = 0; r < rows(); ++r)
            if (cell(r, cId) == std::to_string(id))
                return r;
        return -1;
    }
    int columnLeft(int c)
    {
        // Adds up the widths of the columns before this one: with 80, 80 and 150, column 3 starts
        // at 310. The result is a position in the list only while it is not scrolled sideways.
        int x = 0;
        for (int i = 0; i < c; ++i)
            x += static_cast<int>(SendMessageA(m_list, LVM_GETCOLUMNWIDTH, i, 0));
        return x;
    }
    // The click goes to the list window itself, 3 pixels into the column and 5 below the top,
    // which places it in the header row.
    void clickHeader(int c) { SendMessageA(m_list, WM_LBUTTONUP, 0, MAKELPARAM(columnLeft(c) + 3, 5)); }
    // The point lies 3 pixels inside the cell, below the header and the rows above it. The row is
    // not checked, so a test can also aim below the last one.
    void doubleClick(int row, int c)
    {
        SendMessageA(m_list, WM_LBUTTONDBLCLK, MK_LBUTTON,
                     MAKELPARAM(columnLeft(c) + 3, kHeader + row * kRow + 3));
    }

    // The open cell editors: the list's children, edit boxes and buttons.
    struct CellEditor
    {
        HWND edit = nullptr;
        HWND button = nullptr;
    };
    // Sorts the list's children by window class, where whatever is not a button counts as an edit
    // box, and pairs the two groups by position. The pairs are right only if both groups are
    // enumerated in the same order, and unequal numbers fail the test.
    std::vector<CellEditor> cellEditors()
    {
        std::vector<HWND> edits, buttons;
        struct Lists
        {
            std::vector<HWND>* edits;
            std::vector<HWND>* buttons;
        } lists{&edits, &buttons};
        EnumChildWindows(
            m_list,
            [](HWND child, LPARAM p)
            {
                auto* l = reinterpret_cast<Lists*>(p);
                char cls[32] = {};
                GetClassNameA(child, cls, sizeof cls);
                (std::string(cls) == "BUTTON" ? l->buttons : l->edits)->push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&lists));
        std::vector<CellEditor> out;
        for (size_t i = 0; i < edits.size() && i < buttons.size(); ++i)
            out.push_back({edits[i], buttons[i]});
        EXPECT_EQ(edits.size(), buttons.size());
        return out;
    }
    // Double-clicks the cell and expects exactly one more editor than before. The last pair is
    // returned as the new one, which relies on new children being enumerated last.
    CellEditor openEditor(int row, int c)
    {
        const size_t before = cellEditors().size();
        doubleClick(row, c);
        std::vector<CellEditor> open = cellEditors();
        EXPECT_EQ(open.size(), before + 1);
        return open.empty() ? CellEditor{} : open.back();
    }
    // Types the value and clicks the editor's button. When the commit closes the editor, the
    // handles in e no longer name live windows.
    void commit(const CellEditor& e, const char* value)
    {
        SetWindowTextA(e.edit, value);
        SendMessageA(e.button, BM_CLICK, 0, 0);
    }

    HWND m_dialog = nullptr;
    HWND m_list = nullptr;
    std::vector<std::string> m_boxes;
};

// Keeps a file read-only for as long as the object lives. The end of its scope sets the mode to
// 0644, whatever it was before, so the scope decides which writes are refused.
struct ReadOnlyFile
{
    explicit ReadOnlyFile(std::string path) : m_path(std::move(path)) { chmod(m_path.c_str(), 0444); }
    ~ReadOnlyFile() { chmod(m_path.c_str(), 0644); }
    std::string m_path;
};
} // namespace

TEST_F(DbEdit, TheDialogComesFromThePluginsTemplate)
{
    for (int id : {kDbEditDatabase, kDbEditTable, kDbEditCondition, kDbEditSearch, kDbEditReload})
        EXPECT_NE(GetDlgItem(m_dialog, id), nullptr) << id;
    char text[32] = {};
    GetDlgItemTextA(m_dialog, kDbEditSearch, text, sizeof text);
    EXPECT_STREQ(text, "搜索、刷新");
    EXPECT_NE(FindChild(m_dialog, "数据库:"), nullptr);

    // The data list: report view, full-row select, filling the dialog below
    // the tool row.
    EXPECT_EQ(GetParent(m_list), m_dialog);
    EXPECT_NE(GetWindowLongA(m_list, GWL_STYLE) & LVS_REPORT, 0);
    EXPECT_EQ(SendMessageA(m_list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT,
              LVS_EX_FULLROWSELECT);
    std::string rule[4];
    ASSERT_TRUE(xmswndui::GetWndAutoRect(m_list, rule));
    EXPECT_EQ(rule[0] + " " + rule[1] + " " + rule[2] + " " + rule[3], "0 23 100% 100%-23");

    // Every database with a data source, sorted; no table yet.
    const std::vector<std::string> databases = entries(kDbEditDatabase);
    // Looks for the test's own databases and not for an exact list, so further databases with a
    // data source do no harm.
    auto at = std::find(databases.begin(), databases.end(), kDb);
    ASSERT_NE(at, databases.end());
    EXPECT_NE(std::find(databases.begin(), databases.end(), kMoreDb), databases.end());
    EXPECT_TRUE(std::is_sorted(databases.begin(), databases.end()));
    EXPECT_TRUE(entries(kDbEditTable).empty());
}

TEST_F(DbEdit, ChoosingADatabaseAndATableListsEveryRow)
{
    choose(kDbEditDatabase, kDb);
    EXPECT_EQ(entries(kDbEditTable), (std::vector<std::string>{"bags", "heroes"}));
    EXPECT_EQ(rows(), 0); // no table chosen yet
    choose(kDbEditTable, "heroes");
    EXPECT_EQ(
        columns(),
        (std::vector<std::pair<std::string, int>>{
            {"引用计数", 80}, {"序号", 80}, {"id", 150}, {"name", 150}, {"level", 150}, {"note", 150}}));
    ASSERT_EQ(rows(), 4);
    for (const Hero& h : kHeroes)
    {
        const int r = rowOfHero(h.id);
        ASSERT_GE(r, 0) << h.id;
        EXPECT_EQ(cell(r, cName), h.name);
        EXPECT_EQ(cell(r, cLevel), std::to_string(h.level));
    }
    EXPECT_EQ(cell(rowOfHero(4), cNote), kLongNote);

    choose(kDbEditTable, "bags");
    // The list's own two columns and two fields; the heroes table has four fields and so six
    // columns.
    EXPECT_EQ(columns().size(), 4u);
    EXPECT_EQ(column(cId), "100 101 ");

    // Another database: its tables, and the list keeps the old rows (no
    // table is chosen) but the cell editors close.
    openEditor(0, cId + 1);
    choose(kDbEditDatabase, kMoreDb);
    EXPECT_EQ(entries(kDbEditTable), (std::vector<std::string>{"things"}));
    EXPECT_EQ(column(cId), "100 101 ");
    EXPECT_TRUE(cellEditors().empty());
    choose(kDbEditTable, "things");
    EXPECT_EQ(column(cId), "500 501 ");
}

TEST_F(DbEdit, HeaderClicksSortAscendingThenDescending)
{
    showHeroes();
    // Opened only so that the first header click has an editor to close.
    openEditor(0, cLevel);
    // Shorter texts first, equal lengths by bytes.
    clickHeader(cName);
    // Plain byte order would give 09, 10, 100, 9; comparing lengths first puts 9 in front and 100
    // at the end.
    EXPECT_EQ(column(cName), "9 09 10 100 ");
    EXPECT_TRUE(cellEditors().empty()); // sorting closes the cell editors
    clickHeader(cName);
    EXPECT_EQ(column(cName), "100 10 09 9 ");
    // Another column starts ascending again; each row keeps its cells.
    clickHeader(cLevel);
    EXPECT_EQ(column(cLevel), "5 7 50 60 ");
    // The names follow their levels: 5 belongs to 10, 7 to 100, 50 to 9 and 60 to 09.
    EXPECT_EQ(column(cName), "10 100 9 09 ");
    // The sort state outlives a refresh: the same column again descends.
    choose(kDbEditTable, "heroes");
    clickHeader(cLevel);
    EXPECT_EQ(column(cLevel), "60 50 7 5 ");
}

TEST_F(DbEdit, ASearchListsTheRowsOfTheCondition)
{
    // Without a table nothing happens.
    choose(kDbEditDatabase, kDb);
    // The condition stays in its box, so the second press below searches with the same text and
    // differs only in that a table is chosen.
    SetDlgItemTextA(m_dialog, kDbEditCondition, "level>20");
    press(kDbEditSearch);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(columns().empty());

    choose(kDbEditTable, "heroes");
    press(kDbEditSearch);
    // Of the levels 5, 7, 50 and 60, two are above 20.
    EXPECT_EQ(rows(), 2);
    // The space matters: 5 followed by a space matches the level 5 but not 50.
    EXPECT_EQ(column(cLevel).find("5 "), std::string::npos);
    // A search makes its columns 100 wide, a full listing 80 and 150, so the widths tell which of
    // the two filled the list.
    for (const auto& c : columns())
        EXPECT_EQ(c.second, 100) << c.first;

    SetDlgItemTextA(m_dialog, kDbEditCondition, "id=99");
    press(kDbEditSearch);
    EXPECT_EQ(rows(), 0);
    // A search without a hit still sets up the columns.
    EXPECT_EQ(columns().size(), 6u);

    // An empty condition is a refresh.
    SetDlgItemTextA(m_dialog, kDbEditCondition, "");
    press(kDbEditSearch);
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(columns()[0].second, 80);
    EXPECT_EQ(columns()[2].second, 150);
}

TEST_F(DbEdit, AnEditIsSavedWithTheRowsKeyAndShownAtOnce)
{
    showHeroes();
    // The row number is kept through the commit below, which changes the cell without moving the
    // row.
    const int r = rowOfHero(3);
    const CellEditor e = openEditor(r, cLevel);
    ASSERT_NE(e.edit, nullptr);
    char text[32] = {};
    GetWindowTextA(e.edit, text, sizeof text);
    EXPECT_STREQ(text, "7");
    // Placed over the cell: the edit box, then the 30-pixel button.
    RECT er{}, br{};
    POINT origin{0, 0};
    GetWindowRect(e.edit, &er);
    GetWindowRect(e.button, &br);
    // GetWindowRect answers in screen coordinates, so the list's client origin is subtracted to
    // compare with positions inside the list.
    ClientToScreen(m_list, &origin);
    EXPECT_EQ(er.left - origin.x, columnLeft(cLevel));
    // The editor shares the cell's 150 pixels: 120 for the edit box, then 30 for the button, which
    // therefore starts 120 to the right of the cell's left edge.
    EXPECT_EQ(er.right - er.left, 150 - 30);
    EXPECT_EQ(br.left - origin.x, columnLeft(cLevel) + 120);
    EXPECT_EQ(br.right - br.left, 30);
    EXPECT_EQ(er.top - origin.y, kHeader + r * kRow);
    EXPECT_EQ(er.bottom - er.top, kRow);
    GetWindowTextA(e.button, text, sizeof text);
    EXPECT_STREQ(text, "★");
    EXPECT_EQ(SendMessageA(e.edit, WM_GETFONT, 0, 0), SendMessageA(m_list, WM_GETFONT, 0, 0));

    // Only a click of a cell editor's button commits.
    SetWindowTextA(e.edit, "77");
    // Two commands that must not commit: the first has the click code but comes from the edit box,
    // the second comes from the button with code 5, while BN_CLICKED is 0.
    SendMessageA(m_list, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(e.edit));
    SendMessageA(m_list, WM_COMMAND, MAKEWPARAM(0, 5), reinterpret_cast<LPARAM>(e.button));
    EXPECT_TRUE(IsWindow(e.button));
    // Asks the database and not the list, as a write could have happened without the cell showing
    // it.
    EXPECT_EQ(hero(3)->GetInt(hLevel), 7);

    commit(e, "77");
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(IsWindow(e.edit));
    EXPECT_FALSE(IsWindow(e.button));
    EXPECT_EQ(cell(r, cLevel), "77");
    EXPECT_EQ(hero(3)->GetInt(hLevel), 77);
    // The other heroes keep 50 and 5, so the write went to the row with key 3 alone.
    EXPECT_EQ(hero(2)->GetInt(hLevel), 50);
    EXPECT_EQ(hero(1)->GetInt(hLevel), 5);

    // Several editors at once, each committed on its own; a text field.
    const CellEditor a = openEditor(rowOfHero(2), cName);
    // Opened while the first editor is still there; committing that one must leave this one open
    // and able to save.
    const CellEditor b = openEditor(rowOfHero(1), cLevel);
    commit(a, "nine");
    EXPECT_EQ(cellEditors().size(), 1u);
    EXPECT_STREQ(hero(2)->GetString(hName), "nine");
    EXPECT_EQ(cell(rowOfHero(2), cName), "nine");
    commit(b, "6");
    EXPECT_EQ(hero(1)->GetInt(hLevel), 6);
    EXPECT_TRUE(cellEditors().empty());

    // The list shows what the database now holds.
    choose(kDbEditTable, "heroes");
    EXPECT_EQ(cell(rowOfHero(3), cLevel), "77");
}

TEST_F(DbEdit, TheKeyAndTheListsOwnColumnsCannotBeEdited)
{
    showHeroes();
    doubleClick(0, 0);
    doubleClick(0, 1);
    doubleClick(7, cName); // below the last row
    EXPECT_TRUE(cellEditors().empty());

    const int r = rowOfHero(2);
    // The key cell does open an editor; the refusal comes only when the value is committed.
    const CellEditor e = openEditor(r, cId);
    commit(e, "22");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "不可以修改数据库的主键!");
    EXPECT_TRUE(cellEditors().empty());
    EXPECT_EQ(cell(r, cId), "2");
    EXPECT_TRUE(hero(2)->IsValid());
    // Looks up the refused key: no row with id 22 may exist, neither as a renamed hero nor as a
    // new row.
    int32_t missing = 22;
    EXPECT_FALSE(TBDATA::CDBRow(kDb, "heroes", hId, &missing, 0).IsValid());
}

TEST_F(DbEdit, ARefusedWriteLeavesTheListAndTheEditorAsTheyWere)
{
    showHeroes();
    const int r = rowOfHero(1);
    const int32_t before = hero(1)->GetInt(hLevel);
    const CellEditor e = openEditor(r, cLevel);
    {
        // The inner scope ends the lock right after this commit. The second commit below thus
        // meets a writable file, and only the missing table name can stop it.
        ReadOnlyFile locked(database().folder + kDb);
        commit(e, "999");
    }
    // After a refused write the editor stays open with the typed 999, while the cell and the
    // database keep the old level.
    EXPECT_TRUE(IsWindow(e.edit));
    char text[16] = {};
    GetWindowTextA(e.edit, text, sizeof text);
    EXPECT_STREQ(text, "999");
    EXPECT_EQ(cell(r, cLevel), std::to_string(before));
    EXPECT_EQ(hero(1)->GetInt(hLevel), before);

    // The table's name gone from the chooser: the names are reported and the
    // editor closes without a write.
    SendMessageA(GetDlgItem(m_dialog, kDbEditTable), CB_RESETCONTENT, 0, 0);
    commit(e, "998");
    ASSERT_EQ(m_boxes.size(), 1u);
    // The first brackets hold the database's name; the second are empty because the table chooser
    // was cleared.
    EXPECT_EQ(m_boxes[0], std::string("DbEdit错误的数据库名或表名[") + kDb + "][]");
    EXPECT_TRUE(cellEditors().empty());
    EXPECT_EQ(hero(1)->GetInt(hLevel), before);
}

TEST_F(DbEdit, LongCellTextsAreReadWithinTheBuffersAndNotEdited)
{
    showHeroes();
    const int r = rowOfHero(4);
    doubleClick(r, cNote);
    EXPECT_TRUE(cellEditors().empty());
    // Sorting compares the long text within the buffer.
    clickHeader(cNote);
    // Ascending order puts longer texts last, so the long note ends up in the bottom row.
    EXPECT_EQ(cell(rows() - 1, cNote), kLongNote);
    // The arguments are row numbers and a column. A product of -1 means that one call gives 1 and
    // the other -1, so swapping the rows swaps the sign; the check holds for either sort
    // direction.
    EXPECT_EQ(DbEditCompare(rows() - 1, 0, cNote) * DbEditCompare(0, rows() - 1, cNote), -1);
}

TEST_F(DbEdit, OddRowsAreShadedAndReloadRefreshes)
{
    showHeroes();
    // Painted first, because the colours read below are those the rows were drawn with.
    SendMessageA(m_list, WM_PAINT, 0, 0);
    for (int r = 0; r < 4; ++r)
    {
        platform_win::ListViewRowColors colors{};
        ASSERT_TRUE(platform_win::ListViewDrawnColors(m_list, r, &colors)) << r;
        // Rows count from 0, so rows 1 and 3 are shaded and rows 0 and 2 keep the default
        // background.
        EXPECT_EQ(colors.textBk, r % 2 ? 0xF0F0F0u : LISTVIEW_TEXTBK_COLOR) << r;
    }

    // Gives the reload an editor to close; the four rows afterwards show that the table was listed
    // again.
    openEditor(0, cLevel);
    press(kDbEditReload);
    EXPECT_TRUE(cellEditors().empty());
    EXPECT_EQ(rows(), 4);
}
