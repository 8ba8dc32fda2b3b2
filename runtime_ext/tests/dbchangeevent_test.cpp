// The change listener of a registration: how the database's report (kind,
// value, objects) becomes the item's call, driven through the listener's
// callback as the database drives it.
#include "dbtestenv.h"

using namespace dbtestenv;

namespace
{
// Runs a registration's change listener by hand and checks which calls reach the watching item.
// The report helper loads the callback held by the registration's EventData with a kind, a value
// and two objects, then runs it, so a test can send reports without changing data. The tests
// register a watcher or a script item through the manager, clear the calls recorded so far and
// compare what the next reports add. The last test makes a real change to a row instead, to see
// when the calls arrive.
class DbChangeEventTest : public DbManageTest
{
protected:
    // Runs the registration's callback as the database does.
    static void report(EventData* data, int16_t kind, const xvar& value, ixobject* first, ixobject* second)
    {
        ixcallback* callback = data->pEvent->GetCallback();
        callback->setId(kind);
        callback->setValue(value);
        callback->setObject(0, first);
        callback->setObject(1, second);
        callback->run();
    }
};
} // namespace

TEST_F(DbChangeEventTest, TheValueIsReadAsDecimalTextTruncatedRealOrLow32Bits)
{
    Watcher* w = addWatcher(windowA.get());
    manager->RegDbRow(w, kDb, "items", kId, "1");
    ASSERT_EQ(DbManage::m_vDBRowChg.size(), 1u);
    EventData* data = DbManage::m_vDBRowChg[0];
    xref<TBDATA::CDBRow> row = item(1);
    struct Case
    {
        xvar value;
        long expected;
    };
    // Text is parsed as decimal, 2.9 is cut to 2 and not rounded to 3, and 4294967301, which is
    // 2^32 + 5, keeps only its low 32 bits, 5.
    const Case cases[] = {
        {xvar("12"), 12},
        {xvar(2.9), 2},
        {xvar((int64_t(1) << 32) | 5), 5},
        {xvar(-3), -3},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so that calls[0] is the call this report made.
        w->calls.clear();
        report(data, 0, c.value, row->GetRowInterface(), nullptr);
        ASSERT_EQ(w->calls.size(), 1u);
        EXPECT_EQ(w->calls[0].args.at(1), c.expected);
        EXPECT_EQ(w->calls[0].rowKey, 1);
    }
}

TEST_F(DbChangeEventTest, TableReportsWithoutARowPassZeroAndOtherKindsCallNothing)
{
    Watcher* w = addWatcher(windowA.get());
    Item* scripted = addScriptWatcher(windowA.get());
    manager->RegDbTable(w, kDb, "items", nullptr);
    manager->RegDbTable(scripted, kDb, "items", nullptr);
    ASSERT_EQ(DbManage::m_vDBTableChg.size(), 2u);
    // Drops what registering itself may have called, so the indexes below count from the first
    // report.
    w->calls.clear();
    xref<TBDATA::CDBTable> view(new TBDATA::CDBTable(kDb, "items", true));
    xref<TBDATA::CDBRow> row = item(2);

    // Three reports of kind 1: a value without a row, a value with a row, and -2, which arrives as
    // SelectEnd with a single argument instead of a table change.
    report(DbManage::m_vDBTableChg[0], 1, xvar(7), view->GetTableInterface(), nullptr);
    report(DbManage::m_vDBTableChg[0], 1, xvar(2), view->GetTableInterface(), row->GetRowInterface());
    report(DbManage::m_vDBTableChg[0], 1, xvar(-2), view->GetTableInterface(), nullptr);
    ASSERT_EQ(w->names(), (std::vector<std::string>{"DbTableChang", "DbTableChang", "SelectEnd"}));
    EXPECT_EQ(w->calls[0].args.at(1), 0);
    EXPECT_EQ(w->calls[0].args.at(2), 7);
    EXPECT_TRUE(w->calls[0].tableLive);
    EXPECT_NE(w->calls[1].args.at(1), 0);
    EXPECT_EQ(w->calls[1].rowKey, 2);
    EXPECT_EQ(w->calls[2].args.size(), 1u);
    // Only the registration that holds the listener hears it.
    EXPECT_EQ(scripttest::var(scripted, "log"), "K;");

    w->calls.clear();
    // Kinds 2 and 5 go to one registration each, with objects that a kind 1 report would accept,
    // so only the kind can be what stops the calls.
    report(DbManage::m_vDBTableChg[0], 2, xvar(1), view->GetTableInterface(), row->GetRowInterface());
    report(DbManage::m_vDBTableChg[1], 5, xvar(1), view->GetTableInterface(), nullptr);
    EXPECT_TRUE(w->calls.empty());
    EXPECT_EQ(scripted->getOwnVar("log")->to_string(), qfx_singlebyte::XString("K;"));

    // A script item sees the same reports as its procedures.
    report(DbManage::m_vDBTableChg[1], 1, xvar("4"), view->GetTableInterface(), nullptr);
    // The log keeps its earlier K; and gains one entry for this report, which carries the text
    // value 4 and no row.
    EXPECT_EQ(scripttest::var(scripted, "log"), "K;T4-;");
}

TEST_F(DbChangeEventTest, AReportForAListenerNoRegistrationHoldsCallsNothing)
{
    Watcher* w = addWatcher(windowA.get());
    manager->RegDbRow(w, kDb, "items", kId, "3");
    // A row registration's listener given a table report: no table
    // registration holds it.
    xref<TBDATA::CDBTable> view(new TBDATA::CDBTable(kDb, "items", true));
    report(DbManage::m_vDBRowChg[0], 1, xvar(1), view->GetTableInterface(), nullptr);
    EXPECT_TRUE(w->calls.empty());
}

TEST_F(DbChangeEventTest, ReportsArriveInsideTheDatabaseOperationInReportOrder)
{
    std::vector<std::string> order;
    Watcher* w = addWatcher(windowA.get());
    manager->RegDbRow(w, kDb, "items", kId, "4");
    manager->RegDbTable(w, kDb, "items", "dbmevent.order");
    // The table registration is named so that this select can fill it; its result must be OK
    // before the row change below can be expected to reach the table listener.
    ASSERT_EQ(call("SelectByRegDbTable", texts({"dbmevent.order", kDb, "SELECT * FROM items"})).state(),
              script::CFUNRESULT::OK);
    w->calls.clear();
    // Both registrations belong to the same watcher, so one hook records the calls of both in a
    // single sequence.
    w->onCall = [&](Watcher&, const Watcher::Call& c) { order.push_back(c.name); };
    order.push_back("before");
    ASSERT_TRUE(item(4)->SetInt(kPrice, 4040));
    order.push_back("after");
    // Both calls stand between the two markers, so they ran before SetInt returned, the row's call
    // ahead of the table's.
    EXPECT_EQ(order, (std::vector<std::string>{"before", "DbRowChang", "DbTableChang", "after"}));
    // The hook refers to the local vector, so it is removed before that vector goes out of scope.
    w->onCall = nullptr;
}
