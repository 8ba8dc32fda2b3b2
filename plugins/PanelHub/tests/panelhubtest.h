/*
 * Prepares in-memory tables in a fake document store and gives the tests short ways to run script,
 * write rows and count traces. A global GoogleTest environment fills the store, sets the row keys
 * and opens every row once before the first test runs. The tests then change those same rows
 * through new wrappers, as the plug-in's classes do. The column order of the builders is a
 * contract, since the plug-in reads columns by index. Rows are not reset between tests, so a test
 * should write the values it depends on.
 */
#pragma once
// The test database of the PanelHub tests ("panelhub.mdb") and a window
// whose gml creates the plug-in's classes through the script engine.
//
//  "UI"       name (text, key), item name, page file, spare
//  "DIALOG"   id (integer, key), container name, dialog class, spare
//  "requests" id, function name (text, key), szParams, Counter
//  "netmsgs"  id (key), script function, Fun function, parameters
//  "othermsgs" the same layout as "netmsgs"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "unititem.h"
#include "keeping_probe.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace panelhubtest
{
inline const char kDb[] = "panelhub.mdb";
inline const char kOtherDb[] = "panelhub_other.mdb";

// The suffix tells the two databases apart by page file: "" gives panelhub_main.gml and "_other"
// gives panelhub_main_other.gml for the same name "main".
inline tbdatafixture::TableBuilder uiTable(const char* suffix)
{
    tbdatafixture::TableBuilder t({{"name", DBTYPE_VARCHAR, 32, false},
                                   {"item", DBTYPE_VARCHAR, 32, false},
                                   {"page", DBTYPE_VARCHAR, 64, false},
                                   {"spare", DBTYPE_INTEGER, 4, true}});
    t.row().text(0, "main").text(1, "stage").text(2, std::string("panelhub_main") + suffix + ".gml").set(3, 0);
    t.row().text(0, "lost").text(1, "nowhere").text(2, "panelhub_main.gml").set(3, 0);
    return t;
}

// Both ids share the container "dock" and differ in the class, so the same container can be tried
// with either class name.
inline tbdatafixture::TableBuilder dialogTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"container", DBTYPE_VARCHAR, 32, false},
                                   {"class", DBTYPE_VARCHAR, 32, false},
                                   {"spare", DBTYPE_INTEGER, 4, true}});
    t.row().set(0, int32_t(7)).text(1, "dock").text(2, "PanelHubDlg").set(3, 0);
    t.row().set(0, int32_t(8)).text(1, "dock").text(2, "NoSuchDialogClass").set(3, 0);
    return t;
}

// Both counters start at 0 but keep rising over the whole run, so compare a counter with its value
// before the request and not with a fixed number.
inline tbdatafixture::TableBuilder requestTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"function", DBTYPE_VARCHAR, 32, false},
                                   {"szParams", DBTYPE_VARCHAR, 64, false},
                                   {"Counter", DBTYPE_INTEGER, 4, true}});
    t.row().set(0, int32_t(1)).text(1, "buy").text(2, "").set(3, int32_t(0));
    t.row().set(0, int32_t(2)).text(1, "sell").text(2, "").set(3, int32_t(0));
    return t;
}

inline tbdatafixture::TableBuilder messageTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"script", DBTYPE_VARCHAR, 32, false},
                                   {"fun", DBTYPE_VARCHAR, 32, false},
                                   {"params", DBTYPE_VARCHAR, 64, false},
                                   {"num", DBTYPE_INTEGER, 4, true}});
    // Ids 1 to 3 start with empty names and parameters. Column 4 is there for postMessage, which
    // raises it to make a single-field change.
    for (int32_t id = 1; id <= 3; ++id)
        t.row().set(0, id).text(1, "").text(2, "").text(3, "").set(4, int32_t(0));
    return t;
}

class Environment : public testing::Environment
{
public:
    void SetUp() override
    {
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        // The builder is taken by value and moved into the store. emplace keeps an existing entry,
        // so the first table added under a database and name stays.
        auto add = [store](const char* db, const char* table, tbdatafixture::TableBuilder t)
        { store->tables.emplace(std::make_pair(std::string(db), std::string(table)), std::move(t)); };
        add(kDb, "UI", uiTable(""));
        add(kDb, "DIALOG", dialogTable());
        add(kDb, "requests", requestTable());
        add(kDb, "netmsgs", messageTable());
        add(kDb, "othermsgs", messageTable());
        add(kOtherDb, "UI", uiTable("_other"));
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        ASSERT_NE(set, nullptr);
        set->SetDBDriver("", kDb, "Access", "", "");
        set->SetDBDriver("", kOtherDb, "Access", "", "");
        set->SetRowKey(kDb, "UI", 0, DBUSETYPE_NORMAL);
        set->SetRowKey(kDb, "DIALOG", 0, DBUSETYPE_NORMAL);
        // Keyed by column 1, the function name, because UserRequest looks its row up by that
        // column; the other tables use column 0.
        set->SetRowKey(kDb, "requests", 1, DBUSETYPE_NORMAL);
        set->SetRowKey(kDb, "netmsgs", 0, DBUSETYPE_NORMAL);
        set->SetRowKey(kDb, "othermsgs", 0, DBUSETYPE_NORMAL);
        // Rows stay in memory while a handle holds them: hold them all.
        for (const char* name : {"main", "lost"})
            keep(kDb, "UI", 0, name);
        // The key is passed as the address of the integer, while the text keys above and below are
        // passed as the characters themselves.
        for (int32_t id : {7, 8})
            keep(kDb, "DIALOG", 0, &id);
        for (const char* fn : {"buy", "sell"})
            keep(kDb, "requests", 1, fn);
        for (int32_t id = 1; id <= 3; ++id)
        {
            keep(kDb, "netmsgs", 0, &id);
            keep(kDb, "othermsgs", 0, &id);
        }
        // A key that matches no row would otherwise surface much later, as a lookup that fails in
        // some test.
        for (const xref<TBDATA::CDBRow>& row : m_keep)
            ASSERT_TRUE(row->IsValid());
    }
    // GoogleTest calls this after the last test, so the rows are released here and not only when
    // the environment object is destroyed.
    void TearDown() override { m_keep.clear(); }

private:
    void keep(const char* db, const char* table, int column, const void* key)
    {
        // Every row gets a wrapper of its own: reusing one would move it to the next row and let
        // go of the previous one.
        m_keep.emplace_back(new TBDATA::CDBRow(db, table, column, key, 0));
    }
    std::vector<xref<TBDATA::CDBRow>> m_keep;
};

// As an inline variable it has one definition for all test files that include this header, so a
// program registers the environment once. GoogleTest takes ownership of the object.
inline testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new Environment);

// Gives a new wrapper on the row of that function. It is not checked here, so an unknown name
// comes back as an invalid row.
inline xref<TBDATA::CDBRow> requestRow(const char* function)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "requests", 1, function, 0));
}

// Writes a row of a message table; announced as a whole row unless kind
// says a single field.
inline void postMessage(const char* table, int32_t id, const char* script, const char* fun, const char* params,
                        bool wholeRow = true)
{
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kDb, table, 0, &id, 0));
    // A failed ASSERT returns from this helper only; the calling test goes on with its next line.
    ASSERT_TRUE(row->IsValid());
    row->SetString(1, script);
    row->SetString(2, fun);
    row->SetString(3, params);
    if (wholeRow)
        row->Update();
    else
        row->SetInt(4, row->GetInt(4) + 1);
}

// How many kept trace lines are exactly text.
inline size_t traceCount(const std::string& text)
{
    // The list of traces is shared, so it is read under the probe's own lock. Lines are compared
    // whole, and the expected text must include the final line break.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return size_t(std::count(keepingprobe::g_traced.begin(), keepingprobe::g_traced.end(), text));
}
inline void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

// Window A holds the test's items; gml runs in it.
class PanelTest : public itemtest::UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // Cleared after the base set-up, so traces from creating the windows do not count in a
        // test.
        clearTraces();
    }
    VREF run(const std::string& code) { return windowA->lml(code.c_str(), "panelhub_test.gml"); }
    std::string text(const std::string& expr)
    {
        VREF v = run("return " + expr + ";");
        return v ? std::string(v->to_string()) : std::string("<none>");
    }
};
} // namespace panelhubtest
