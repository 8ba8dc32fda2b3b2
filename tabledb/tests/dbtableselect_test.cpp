// Table object selects: select texts over the items table, the order of the
// result, failures and their codes, candidates from the indexes (composite
// keys that collide, columns an index cannot serve), sub-selects,
// SelectCmpFun, and the live updates of a selected object.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbhash.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "dbtable.h"
#include "ixcallback.h"
#include "tablecache_main.h"
#include "xvar.h"

using namespace dbtest;

namespace
{
// Member order matters, because the tests fill rows by position, as in {1, 3, "a", 150, false}.
// The name is a borrowed pointer and must stay valid until add has handed it to SetString.
struct Item
{
    int32_t id;
    uint8_t kind;
    const char* name;
    int32_t price;
    bool flag;
};

// The items table (id key, kind tiny integer, name text, price integer, flag
// boolean, plus a composite index over kind and price) in a database of its
// own; the rows are held here so they stay in the table.
struct Items
{
    std::string db = unique("select.mdb");
    // Holds references in the order of adding. That order is also the slot order an unsorted
    // select of the whole table returns.
    std::vector<xref<CDBRowInterface>> rows;

    // The table must exist before the first add, since add opens its rows by database and table
    // name. A failure here is only an EXPECT, so the test body still runs and its later checks
    // fail as well.
    explicit Items(const std::vector<Item>& items)
    {
        testSet().SetRowKey(db.c_str(), "t", kId, DBUSETYPE_NORMAL);
        EXPECT_TRUE(testSet().CreateTable(db.c_str(), "t", itemsImage({{kKind, kPrice}}), nullptr, nullptr));
        for (const Item& i : items)
            add(i);
    }
    // Opens the row by its id and then writes the other four columns. There is no setter call for
    // id: the key given to Open supplies it, and row() later finds the row by reading it back.
    xref<CDBRowInterface> add(const Item& i)
    {
        xref<DbRow> row(new DbRow);
        row->Open(db.c_str(), "t", kId, &i.id, 1);
        EXPECT_TRUE(row->IsValid());
        row->SetByte(kKind, i.kind);
        row->SetString(kName, i.name);
        row->SetInt(kPrice, i.price);
        row->SetBOOL(kFlag, i.flag);
        rows.emplace_back(row.get());
        return rows.back();
    }
    // Linear search by the id column. It returns null for an unknown id, and the tests dereference
    // the result unchecked, so pass only ids that were added.
    xref<CDBRowInterface> row(int32_t id)
    {
        for (auto& r : rows)
            if (r->GetInt(kId) == id)
                return r;
        return nullptr;
    }
};

// Reads column 0 as the id, which holds for both the items table and the weights table. The ids
// come in the order of the selection, so comparing the vectors checks order as well as content.
std::vector<int32_t> idsOf(CDBTableInterface* table)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < table->GetRowCount(); ++i)
        ids.push_back(table->GetDbRow(i)->GetInt(0));
    return ids;
}

// With sort false the rows keep the order they were found in, even when the text has an ORDER BY.
// A source limits the select to that object's rows, while null selects from the table itself.
// Failures are not reported here; callers look at the returned object or the captured trace.
xref<DbTable> select(const std::string& db, const std::string& sql, bool sort = false,
                     CDBTableInterface* source = nullptr)
{
    xref<DbTable> table(new DbTable);
    table->Select(db.c_str(), sql.c_str(), source, sort);
    return table;
}

// Builds the whole trace line, so a match proves the database, the select text and the code
// together. Code -2, for example, ends the line with "err=-2" and a line break.
std::string errorLine(const std::string& db, const std::string& sql, int code)
{
    return "DbTable::Select:[" + db + "][" + sql + "] err=" + std::to_string(code) + "\r\n";
}

// Writes the kind of every event into a log.
class Listener : public ListenerBase
{
public:
    // The listeners are local variables, not heap objects. The reference taken here is never given
    // back, so paired AddRef and Release calls by others do not bring the count down to zero.
    Listener() { AddRef(); }
    void setId(int16_t) override {}
    int16_t getId() override { return 1; }
    // The kind arrives in m_value, which has to be set before run is called. The tests see 1 for a
    // field write, -1 for an update whose row matches and 2 for one whose row does not.
    void run() override { kinds.push_back(int(m_value.getInt64())); }
    void setObject(int, ixobject*) override {}
    ixobject* getObject(int) override { return nullptr; }

    std::vector<int> kinds;
};

class DbTableSelectTest : public testing::Test
{
protected:
    // Runs before each test body, so the back ends and the main thread are in place before any
    // table is created.
    void SetUp() override
    {
        publishFakeBackEnds();
        DbRecordMainThread();
    }
};

// The rows are chosen for their edge cases: 1 and 4 share a price, 3 and 5 share the name Sword
// under different kinds, and Swordfish must not satisfy an equality test for Sword.
const std::vector<Item> kWorked = {
    {1, 3, "a", 150, false}, {2, 3, "b", 50, false},     {3, 2, "Sword", 200, true},
    {4, 3, "c", 150, true},  {5, 3, "Sword", 100, false}, {6, 1, "Swordfish", 10, true},
};
} // namespace

TEST_F(DbTableSelectTest, TheWorkedExampleComesInPriceOrderNewestFirstAmongEquals)
{
    Items items(kWorked);
    ProbeCapture probe;
    // AND binds tighter than OR, which gives two groups. The first finds 1, 4 and 5 (row 2 fails
    // on price 50); the second finds 3 and then 5 again.
    const std::string sql = "SELECT * FROM t WHERE kind=3 AND price>=100 OR name='Sword' ORDER BY price DESC";
    xref<DbTable> table = select(items.db, sql, true);
    // 3 (200), then 4 and 1 (150, found 1 then 4), then 5 (100; both groups
    // match it, selected once).
    EXPECT_EQ(idsOf(table), (std::vector<int32_t>{3, 4, 1, 5}));
    EXPECT_TRUE(table->IsReady());
    EXPECT_TRUE(table->IsLive());
    // Stops the test on a wrong count, because the next check indexes the first group.
    ASSERT_EQ(table->GetConditionGroups().size(), 2u);
    EXPECT_EQ(table->GetConditionGroups()[0].size(), 2u);
    EXPECT_EQ(probe.text().find("err="), std::string::npos);

    // Unsorted: in the order found, group by group.
    EXPECT_EQ(idsOf(select(items.db, sql, false)), (std::vector<int32_t>{1, 4, 5, 3}));
}

TEST_F(DbTableSelectTest, SelectTextsAndTheirRows)
{
    // The ids are added out of order, so slot order and key order give different results. Kind 200
    // would be -56 as a signed byte, so kind>100 finds row 10 only if the comparison is unsigned.
    Items items({{30, 3, "x", 5, false}, {10, 200, "m", 7, true}, {20, 3, "n", 9, false}, {40, 1, "ma", 5, true}});
    // TOP 1 does not cut the result, and two conditions with only a space between them act like
    // AND. Price descending gives 20 (9), 10 (7), then 40 before 30, as the later found of two
    // equals comes first. In the three-group case kind=3 finds 30 and 20, price=5 adds 40 and
    // flag=1 adds 10.
    const struct
    {
        const char* sql;
        bool sort;
        std::vector<int32_t> ids;
    } cases[] = {
        {"SELECT * FROM t", false, {30, 10, 20, 40}}, // slot order
        {"SELECT * FROM t", true, {10, 20, 30, 40}},  // key order
        {"SELECT TOP 1 * FROM t", true, {10, 20, 30, 40}},
        {"select * from t order by price desc", true, {20, 10, 40, 30}},
        {"SELECT * FROM t WHERE kind=3", false, {30, 20}},
        {"SELECT * FROM t WHERE kind= 3", false, {30, 20}},
        {"SELECT * FROM t WHERE kind=3 price=9", false, {20}},
        {"SELECT * FROM t WHERE kind=3 AND price=9", false, {20}},
        {"SELECT TOP 1 * FROM t WHERE kind=3", false, {30, 20}},
        // A boolean first condition; tiny integers compare unsigned, first
        // or later.
        {"SELECT * FROM t WHERE flag=1", false, {10, 40}},
        {"SELECT * FROM t WHERE flag=0", false, {30, 20}},
        {"SELECT * FROM t WHERE kind>100", false, {10}},
        {"SELECT * FROM t WHERE price>0 AND kind>100", false, {10}},
        {"SELECT * FROM t WHERE kind<=3", true, {20, 30, 40}},
        // Ranges of a text run in byte order, not by hash.
        {"SELECT * FROM t WHERE name>'m'", true, {20, 30, 40}},
        {"SELECT * FROM t WHERE name>='m'", true, {10, 20, 30, 40}},
        {"SELECT * FROM t WHERE name<'n'", true, {10, 40}},
        {"SELECT * FROM t WHERE name='ma'", true, {40}},
        {"SELECT * FROM t WHERE name=ma", true, {40}},
        // Not equal, and == as equality.
        {"SELECT * FROM t WHERE kind!=3", true, {10, 40}},
        {"SELECT * FROM t WHERE name!='x' AND kind==3", true, {20}},
        // A row two groups match comes once.
        {"SELECT * FROM t WHERE kind=3 OR price=5 OR flag=1", false, {30, 20, 40, 10}},
        {"SELECT * FROM t WHERE kind=9", false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(select(items.db, c.sql, c.sort)), c.ids) << c.sql << " sort " << c.sort;
}

TEST_F(DbTableSelectTest, FailedSelectsTraceTheirCodeAndSelectNothing)
{
    Items items(kWorked);
    // Code -1 stands for conditions that do not parse, -2 for an empty or unclosed constant and -3
    // for an unknown column in WHERE or ORDER BY. Spaces on both sides of the operator fail,
    // although "kind= 3" with a space only after it is accepted.
    const struct
    {
        const char* sql;
        int code;
    } cases[] = {
        {"SELECT * FROM t WHERE kind = 3", -1}, // (kind, 3)
        {"SELECT * FROM t WHERE nocopy", -1},
        {"SELECT * FROM t WHERE kind=3 OR", -1},
        {"SELECT * FROM t WHERE kind!3", -1},
        {"SELECT * FROM t WHERE kind=3=4", -1},
        {"SELECT * FROM t WHERE kind=3=4=", -1}, // (kind, =, 3) (=, 4, =)
        {"SELECT * FROM t WHERE name=''", -2},
        {"SELECT * FROM t WHERE name='", -2},
        {"SELECT * FROM t WHERE nosuch=1", -3},
        {"SELECT * FROM t WHERE kind=3 ORDER BY nosuch", -3},
        {"SELECT * FROM t ORDER BY nosuch", -3},
    };
    for (const auto& c : cases)
    {
        // A new capture for each case, so that the line searched for comes from this select.
        ProbeCapture probe;
        xref<DbTable> table = select(items.db, c.sql, true);
        EXPECT_EQ(table->GetRowCount(), 0) << c.sql;
        // A failed select still binds the object to its table: it is ready and live, with no rows
        // and no condition groups. LiveObjectsFollowRowUpdates relies on this when it listens to a
        // failed object.
        EXPECT_TRUE(table->IsReady()) << c.sql;
        EXPECT_TRUE(table->IsLive()) << c.sql;
        EXPECT_TRUE(table->GetConditionGroups().empty()) << c.sql;
        EXPECT_NE(probe.text().find(errorLine(items.db, c.sql, c.code)), std::string::npos) << c.sql;
    }

    // NOCOPY binds and selects nothing, without an error.
    ProbeCapture probe;
    xref<DbTable> nocopy = select(items.db, "SELECT * FROM t WHERE NOCOPY");
    EXPECT_TRUE(nocopy->IsReady());
    EXPECT_EQ(nocopy->GetRowCount(), 0);
    EXPECT_EQ(probe.text().find("err="), std::string::npos);

    // FROM inside a quoted constant names another table, which the set
    // does not define: the object is left unbound.
    BoxCapture boxes;
    xref<DbTable> broken = select(items.db, "SELECT * FROM t WHERE name='x from y'");
    EXPECT_FALSE(broken->IsReady());
    EXPECT_EQ(broken->GetRowCount(), 0);
}

TEST_F(DbTableSelectTest, CollidingCompositeKeysAreToldApart)
{
    // Two (kind, price) pairs whose composite keys are equal, found by
    // search over random prices.
    auto keyOf = [](uint8_t kind, int32_t price)
    {
        // Mixes one byte of kind and then four bytes of price, the column order of the composite
        // index. Another order or width would find pairs that collide here but not in the index.
        uint32_t k = 0;
        MixKeyBytes(k, &kind, 1);
        MixKeyBytes(k, &price, 4);
        return k;
    };
    // A fixed seed makes every run draw the same pairs, so the search ends the same way each time.
    std::mt19937 random(46);
    std::unordered_map<uint32_t, std::pair<uint8_t, int32_t>> seen;
    std::pair<uint8_t, int32_t> a{}, b{};
    bool found = false;
    // With keys spread evenly over 32 bits, 400000 draws give about 400000 * 400000 / 2 / 2^32, or
    // 18 colliding pairs, so the limit leaves ample room. The loop ends at the first one.
    for (int n = 0; n < 400000 && !found; ++n)
    {
        auto kind = uint8_t(random() & 0xFF);
        auto price = int32_t(random());
        // An existing key is left as it was, so it->second is the earlier pair when fresh is
        // false.
        auto [it, fresh] = seen.emplace(keyOf(kind, price), std::make_pair(kind, price));
        // The same pair drawn twice has the same key too, but that is no collision, so the values
        // must differ as well.
        if (!fresh && it->second != std::make_pair(kind, price))
        {
            a = it->second;
            b = {kind, price};
            found = true;
        }
    }
    // Without a collision both pairs would still be zero and the selects below would prove
    // nothing.
    ASSERT_TRUE(found);
    Items items({{1, a.first, "a", a.second, false}, {2, b.first, "b", b.second, false}});
    // The kind is promoted to int, so it is written as a number and not as a character. Prices
    // cover the full int range, so the constant may carry a minus sign.
    const std::string sqlA = "SELECT * FROM t WHERE kind=" + std::to_string(a.first) +
                             " AND price=" + std::to_string(a.second);
    const std::string sqlB = "SELECT * FROM t WHERE kind=" + std::to_string(b.first) +
                             " AND price=" + std::to_string(b.second);
    // Both rows share one key, so the key alone cannot decide. Each select must still compare the
    // column values to return just its own row.
    EXPECT_EQ(idsOf(select(items.db, sqlA)), std::vector<int32_t>{1});
    EXPECT_EQ(idsOf(select(items.db, sqlB)), std::vector<int32_t>{2});
}

TEST_F(DbTableSelectTest, FloatingColumnsFindTheirRowsWithoutAnIndex)
{
    const std::string db = unique("weights.mdb");
    testSet().SetRowKey(db.c_str(), "w", 0, DBUSETYPE_NORMAL);
    ASSERT_TRUE(testSet().CreateTable(
        db.c_str(), "w",
        imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"weight", DBTYPE_DOUBLE, 8, true}, {"size", DBTYPE_SINGLE, 4, true}}),
        nullptr, nullptr));
    // Keeps the rows referenced while the selects run, as Items does for its own table.
    std::vector<xref<DbRow>> rows;
    // The last weight differs from 0.1 by 1e-10, yet weight=0.1 is expected to find it, so
    // equality on these columns allows a small difference. The value 1.5 sits exactly on the
    // bounds used below, which separates > from >=.
    const double weights[] = {1.0, 2.0, 1.5, 3.25, 0.1000000001};
    for (int32_t id = 1; id <= 5; ++id)
    {
        rows.emplace_back(new DbRow);
        rows.back()->Open(db.c_str(), "w", 0, &id, 1);
        rows.back()->SetDouble(1, weights[id - 1]);
        rows.back()->SetFloat(2, float(weights[id - 1]));
    }
    BoxCapture boxes;
    const struct
    {
        const char* sql;
        std::vector<int32_t> ids;
    } cases[] = {
        {"SELECT * FROM w WHERE weight>1.5", {2, 4}},
        {"SELECT * FROM w WHERE weight>=1.5 AND id<4", {2, 3}},
        {"SELECT * FROM w WHERE weight=0.1", {5}},
        {"SELECT * FROM w WHERE size=0.1", {5}},
        {"SELECT * FROM w WHERE size<1.5", {1, 5}},
        {"SELECT * FROM w WHERE weight!=1", {2, 3, 4, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(select(db, c.sql, true)), c.ids) << c.sql;
    // None of the selects on the unindexed columns may raise a message box.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DbTableSelectTest, SubSelectsFilterTheSourceSelection)
{
    Items items(kWorked);
    // Prices 100, 150, 150 and 200 give 5, then 4 before 1, then 3. This differs from both slot
    // order and key order, so the checks below can tell whose order a sub-select keeps.
    xref<DbTable> source = select(items.db, "SELECT * FROM t WHERE price>=100 ORDER BY price", true);
    ASSERT_EQ(idsOf(source), (std::vector<int32_t>{5, 4, 1, 3}));

    // Sorting without an ORDER BY puts a plain select in key order, but a select from a source
    // keeps the source's order.
    xref<DbTable> copy = select(items.db, "SELECT * FROM t", true, source);
    EXPECT_EQ(idsOf(copy), (std::vector<int32_t>{5, 4, 1, 3})); // the source's order
    EXPECT_FALSE(copy->IsLive());
    // The source is walked once and each row is tested against both groups, so the result follows
    // the source and not the groups. Row 3 (kind 2, price 200) matches neither.
    EXPECT_EQ(idsOf(select(items.db, "SELECT * FROM t WHERE kind=3 OR price=150", false, source)),
              (std::vector<int32_t>{5, 4, 1}));
    EXPECT_EQ(idsOf(select(items.db, "SELECT * FROM t WHERE kind=3 ORDER BY id DESC", true, source)),
              (std::vector<int32_t>{5, 4, 1}));
    EXPECT_EQ(select(items.db, "SELECT * FROM t WHERE NOCOPY", false, source)->GetRowCount(), 0);

    // Filtering itself.
    xref<DbTable> self = select(items.db, "SELECT * FROM t ORDER BY price", true);
    // The object is source and target at once, so its old rows must remain readable while the new
    // selection is made. By price it holds 6, 2, 5, 4, 1, 3; dropping kinds 1 and 2 leaves 2, 5,
    // 4, 1.
    self->Select(items.db.c_str(), "SELECT * FROM t WHERE kind=3", self.get(), false);
    EXPECT_EQ(idsOf(self), (std::vector<int32_t>{2, 5, 4, 1}));

    // An empty source is not the same as no source: the select must return nothing and not fall
    // back to the whole table.
    xref<DbTable> empty = select(items.db, "SELECT * FROM t WHERE kind=9");
    EXPECT_EQ(select(items.db, "SELECT * FROM t", false, empty)->GetRowCount(), 0);
    EXPECT_EQ(select(items.db, "SELECT * FROM t WHERE kind=3", false, empty)->GetRowCount(), 0);

    // A source over another table is not read with this table's layout.
    Items other(kWorked);
    // The other table has the same name, columns and rows and differs only in its database, so
    // neither the name nor the layout is enough to accept a source.
    xref<DbTable> foreign = select(other.db, "SELECT * FROM t");
    EXPECT_EQ(select(items.db, "SELECT * FROM t", false, foreign)->GetRowCount(), 0);
}

TEST_F(DbTableSelectTest, SelectCmpFunKeepsTheRowsTheFunctionAccepts)
{
    Items items(kWorked);
    // The lambda captures nothing, so it converts to a plain function pointer. The limit travels
    // through the void pointer, which must point to a live int during the call.
    auto cheap = [](CDBRowInterface* row, void* limit) { return row->GetInt(kPrice) < *static_cast<int*>(limit); };
    int limit = 120;
    xref<DbTable> table(new DbTable);
    table->SelectCmpFun(items.db.c_str(), "t", cheap, &limit, nullptr);
    EXPECT_EQ(idsOf(table), (std::vector<int32_t>{2, 5, 6}));
    EXPECT_FALSE(table->IsLive());

    xref<DbTable> source = select(items.db, "SELECT * FROM t ORDER BY price DESC", true);
    // The function reads the limit through the same pointer, so the new value applies to the next
    // call. Only row 3 (200) is now too dear, and the rest keep the source's descending order.
    limit = 160;
    table->SelectCmpFun(items.db.c_str(), "t", cheap, &limit, source);
    EXPECT_EQ(idsOf(table), (std::vector<int32_t>{4, 1, 5, 2, 6}));

    // Every row stays in the table, rejected ones included.
    auto none = [](CDBRowInterface*, void*) { return false; };
    // This function ignores its argument, so null is fine here; cheap would dereference it.
    table->SelectCmpFun(items.db.c_str(), "t", none, nullptr, nullptr);
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(select(items.db, "SELECT * FROM t")->GetRowCount(), 6);
    // A source over another table selects nothing.
    Items other(kWorked);
    xref<DbTable> foreign = select(other.db, "SELECT * FROM t");
    // The limit is still 160 and five of the foreign rows would pass it, so the empty result comes
    // from the source's table and not from the function.
    table->SelectCmpFun(items.db.c_str(), "t", cheap, &limit, foreign);
    EXPECT_EQ(table->GetRowCount(), 0);
}

TEST_F(DbTableSelectTest, LiveObjectsFollowRowUpdates)
{
    Items items({{10, 3, "a", 5, false}, {20, 1, "b", 7, false}, {30, 3, "c", 9, false}});
    // Five objects over one table, each filled in another way: by a condition, by NOCOPY, by a
    // function, from a source and by a failing text. The same row changes then show which of them
    // react.
    xref<DbTable> live = select(items.db, "SELECT * FROM t WHERE kind=3", false);
    xref<DbTable> all = select(items.db, "SELECT * FROM t WHERE NOCOPY");
    xref<DbTable> byFun(new DbTable);
    byFun->SelectCmpFun(items.db.c_str(), "t", [](CDBRowInterface*, void*) { return true; }, nullptr, nullptr);
    xref<DbTable> sub = select(items.db, "SELECT * FROM t", false, live);
    xref<DbTable> failed = select(items.db, "SELECT * FROM t WHERE kind = 3");
    Listener onLive, onAll, onFun, onSub, onFailed;
    live->AddEvent(&onLive);
    all->AddEvent(&onAll);
    byFun->AddEvent(&onFun);
    sub->AddEvent(&onSub);
    failed->AddEvent(&onFailed);
    ASSERT_EQ(idsOf(live), (std::vector<int32_t>{10, 30}));

    // A field write tells kind 1 and changes no selection.
    items.row(20)->SetByte(kKind, 3);
    EXPECT_EQ(onLive.kinds, std::vector<int>{1});
    EXPECT_EQ(idsOf(live), (std::vector<int32_t>{10, 30}));

    // The update re-tests: now matching, the row goes to its sorted place.
    items.row(20)->UpdateRow();
    EXPECT_EQ(onLive.kinds, (std::vector<int>{1, -1}));
    EXPECT_EQ(idsOf(live), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(idsOf(all), std::vector<int32_t>{20}); // no conditions: every updated row
    EXPECT_EQ(onAll.kinds, (std::vector<int>{1, -1}));

    // No longer matching: out, kind 2; an unselected mismatch is kind 2 too.
    items.row(10)->SetByte(kKind, 4);
    items.row(10)->UpdateRow();
    EXPECT_EQ(idsOf(live), (std::vector<int32_t>{20, 30}));
    // Row 10 is already out of the selection, so this second update changes no rows but still
    // sends an event.
    items.row(10)->UpdateRow();
    // Row 20 gave 1 and -1. Row 10 then gave 1 for its field write, 2 when it left and 2 again for
    // the repeated update.
    EXPECT_EQ(onLive.kinds, (std::vector<int>{1, -1, 1, 2, 2}));
    EXPECT_EQ(idsOf(live), (std::vector<int32_t>{20, 30}));

    // A failed select stays live but pulls in nothing.
    EXPECT_EQ(onFailed.kinds, (std::vector<int>{1, 2, 1, 2, 2}));
    // Like the NOCOPY object this one has no conditions, but there an updated row is taken in and
    // here it must not be.
    EXPECT_EQ(failed->GetRowCount(), 0);

    // Objects filled by a function or a sub-select hear nothing.
    EXPECT_TRUE(onFun.kinds.empty());
    EXPECT_TRUE(onSub.kinds.empty());
    // The live source now holds 20 and 30, while the sub-select keeps its own list from the time
    // it was made.
    EXPECT_EQ(idsOf(sub), (std::vector<int32_t>{10, 30}));

    // The listeners were declared after the tables and are destroyed first, so they must be
    // removed while they still exist.
    live->DelEvent(&onLive);
    all->DelEvent(&onAll);
    byFun->DelEvent(&onFun);
    sub->DelEvent(&onSub);
    failed->DelEvent(&onFailed);
}

TEST_F(DbTableSelectTest, LiveUpdatesKeepADescendingOrder)
{
    // Price 60 lies between 70 and 50, so row 3 must enter in the middle once its kind becomes 3.
    // Adding it at either end would show.
    Items items({{1, 3, "a", 50, false}, {2, 3, "b", 70, false}, {3, 1, "c", 60, false}});
    xref<DbTable> live = select(items.db, "SELECT * FROM t WHERE kind=3 ORDER BY price DESC", true);
    ASSERT_EQ(idsOf(live), (std::vector<int32_t>{2, 1}));
    items.row(3)->SetByte(kKind, 3);
    items.row(3)->UpdateRow();
    EXPECT_EQ(idsOf(live), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_TRUE(live->CheckDbRow(items.row(3).get(), true));
    items.row(3)->SetByte(kKind, 2);
    // The check reads the row's current kind, although no UpdateRow has followed the write. The
    // selection drops the row only on an update, so it still holds 3.
    EXPECT_FALSE(live->CheckDbRow(items.row(3).get(), true));
    EXPECT_EQ(idsOf(live), (std::vector<int32_t>{2, 3, 1})); // testing changes nothing
}

TEST_F(DbTableSelectTest, ASortedSelectGivesTheOrderOfInsertingRowByRow)
{
    // Many equal keys in every column, so that the tie rule shows.
    std::vector<Item> rows;
    // Includes the empty string, a prefix pair (a and ab), upper and lower case of one letter, and
    // bytes above 0x7F, where signed and unsigned comparison differ.
    const char* names[] = {"b", "a", "", "ab", "\xB0\xA1", "B"};
    std::mt19937 random(7);
    for (int32_t id = 0; id < 60; ++id)
        rows.push_back({int32_t(random() % 1000), uint8_t(random() % 4), names[random() % 6], int32_t(random() % 5),
                        random() % 2 == 0});
    // Random ids can repeat, but each id names one row, so equal ids are brought together and all
    // but one are erased. The table may therefore hold fewer than 60 rows, added in ascending id
    // order.
    std::sort(rows.begin(), rows.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Item& a, const Item& b) { return a.id == b.id; }),
               rows.end());
    Items items(rows);
    DbTableDriver* driver = DbSet::GetTableDriver(DbSet::GetTableNo(items.db.c_str(), "t"));
    // Stops here on null, since the loops below read the column definitions and buffers through
    // the driver.
    ASSERT_NE(driver, nullptr);
    // Groups that one column index serves come in that index's order; the
    // rows changed after the first pass stand last among their equals in
    // the index, though not in slot order.
    const char* wheres[] = {"",
                            " WHERE kind<2 OR price=3",
                            " WHERE name>'a' flag=0",
                            " WHERE price>=2",
                            " WHERE price<3",
                            " WHERE kind>0 price<=3",
                            " WHERE kind=2",
                            " WHERE flag=1"};
    for (int pass = 0; pass < 2; ++pass)
    {
        // The second pass rewrites every third row so that index order and slot order part. The
        // row at i = 6, for example, gets price 6 % 5 = 1 and kind 6 % 4 = 2.
        if (pass == 1)
            for (size_t i = 0; i < items.rows.size(); i += 3)
            {
                items.rows[i]->SetInt(kPrice, int32_t(i % 5));
                items.rows[i]->SetByte(kKind, uint8_t(i % 4));
            }
        for (const char* where : wheres)
            for (int column : {kKind, kName, kPrice, kFlag})
                for (bool desc : {false, true})
                {
                    // The column name is looked up by position, so the column constants must match
                    // the field order of the table definition.
                    const std::string order = std::string(" ORDER BY ") +
                                              driver->m_DataDef.fields[size_t(column)]->name +
                                              (desc ? " DESC" : "");
                    const std::string sql = std::string("SELECT * FROM t") + where + order;
                    // Same text but unsorted: the ORDER BY has no effect, and the rows come in the
                    // order found. That order decides ties, so it has to be the one in which the
                    // expected list is built.
                    xref<DbTable> found = select(items.db, sql, false);
                    // The reference result, built by putting one row at a time into its sorted
                    // place. The sorted select may work in another way but must end in the same
                    // order, ties included.
                    DbRowList expected;
                    for (int i = 0; i < found->GetRowCount(); ++i)
                        DbRowSort::AddDbRow(&driver->m_DataDef,
                                            driver->m_DataDef.fields[size_t(column)]->adoType, expected,
                                            found->GetDbRow(i)->GetRowMem(), column, desc ? 1 : 0,
                                            driver->m_VarDataBuf, driver->m_DbUseType);
                    xref<DbTable> sorted = select(items.db, sql, true);
                    // Equal sizes are required before the loop below indexes both lists.
                    ASSERT_EQ(sorted->GetRowCount(), int(expected.size())) << sql;
                    // Compares the row memory by address and not by value, so two rows swapped
                    // among equal keys are noticed.
                    for (size_t i = 0; i < expected.size(); ++i)
                        EXPECT_EQ(sorted->GetDbRow(int(i))->GetRowMem(), expected[i].get())
                            << sql << " at " << i;
                }
    }
}
