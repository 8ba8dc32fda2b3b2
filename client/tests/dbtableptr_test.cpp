// Cached table pointers over two test databases and paged row lists written
// into page messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbtablelist.h"
#include "gamestatic/dbtableptr.h"
#include "gameservertables.h"
#include "itemio.h"
#include "xmem.h"

namespace
{
using gameservertables::columns;
using tbdatafixture::TableBuilder;

// Puts two tables of the same name into the shared store, one per database. Several tests call
// this, and the once flag makes only the first call define anything.
void definePtrTables()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        TableBuilder first(columns(3));
        // Keys 1 to 11 with 111 times the key in column 1, enough rows for three pages of five.
        for (int32_t key = 1; key <= 11; ++key)
            first.row().set(0, key).set(1, key * 111).set(2, key % 3);
        TableBuilder second(columns(3));
        // Key 1 holds 222 here and 111 in the first database, so the value read tells which of the
        // two tables answered.
        second.row().set(0, int32_t(1)).set(1, int32_t(222));
        second.row().set(0, int32_t(5)).set(1, int32_t(555));
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string("ptr1.mdb"), std::string("ptrtable")), first);
        store->tables.emplace(std::make_pair(std::string("ptr2.mdb"), std::string("ptrtable")), second);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* db : {"ptr1.mdb", "ptr2.mdb"})
        {
            tbdatafixture::defineDatabase(db);
            // Column 0 becomes the row key, the column by which the tests look rows up.
            set->SetRowKey(db, "ptrtable", 0, DBUSETYPE_BUF);
        }
    });
}

TEST(CachedTablesTest, AKeyKeepsTheDatabaseItFirstOpened)
{
    definePtrTables();
    CDBTablePtr ptr("ptrtable");
    const int32_t one = 1, five = 5;
    xref<TBDATA::CDBRow> row;
    ASSERT_NE(ptr.GetRowPtr(row, 0, 0, &one, "ptr1.mdb").get(), nullptr);
    EXPECT_EQ(row->GetInt(1), 111);
    // The second argument is the cache key. Key 0 already belongs to ptr1.mdb, so the other name
    // is ignored and 111 comes back, not 222.
    ASSERT_NE(ptr.GetRowPtr(row, 0, 0, &one, "ptr2.mdb").get(), nullptr);
    EXPECT_EQ(row->GetInt(1), 111); // the first database's table
    ASSERT_NE(ptr.GetRowPtr(row, 0, 0, &one, "").get(), nullptr); // cached: no name needed
    EXPECT_EQ(row->GetInt(1), 111);

    // A name too short is refused and nothing is cached.
    EXPECT_EQ(ptr.GetRowPtr(row, 7, 0, &five, "").get(), nullptr);
    EXPECT_EQ(ptr.GetRowPtr(row, 7, 0, &five, "ab").get(), nullptr);
    // The two refusals left key 7 free, so this call can still bind it to ptr2.mdb.
    ASSERT_NE(ptr.GetRowPtr(row, 7, 0, &five, "ptr2.mdb").get(), nullptr);
    EXPECT_EQ(row->GetInt(1), 555);
    const int32_t missing = 99;
    // A row key that is not in the table gives a null reference, although the table itself is
    // open.
    EXPECT_EQ(ptr.GetRowPtr(row, 7, 0, &missing, "ptr2.mdb").get(), nullptr);
    xref<TBDATA::CDBTable> table;
    // Both databases hold 555 under key 5, so the row count decides: 2 rows mean ptr2.mdb, where
    // ptr1.mdb has 11. The null name is enough because key 7 is cached.
    EXPECT_EQ(ptr.GetTablePtr(table, 7, nullptr)->GetRowCount(), 2);
}

// Each table pointer of the process opens the table of its own name, and
// each fixed getter its own game.mdb table: tables of those names whose row
// 1 holds the table's number in column 1.
TEST(CachedTablesTest, TheProcessWidePointersReadTheirOwnTables)
{
    using dbtablelist::Fixed;
    using dbtablelist::Named;
    const auto& pointers = dbtablelist::kPointers;
    const auto& fixed = dbtablelist::kFixed;
    static std::once_flag once;
    std::call_once(once, [&]
    {
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase("ptrs.mdb");
        tbdatafixture::defineDatabase("game.mdb");
        // The numbers run on through both lists: the 14 pointers get 1 to 14 and the four fixed
        // getters 15 to 18. A pointer that opened another entry's table would read a wrong number.
        int number = 0;
        for (const Named& n : pointers)
        {
            TableBuilder t(columns(2));
            t.row().set(0, int32_t(1)).set(1, int32_t(++number));
            store->tables.emplace(std::make_pair(std::string("ptrs.mdb"), std::string(n.table)), t);
            set->SetRowKey("ptrs.mdb", n.table, 0, DBUSETYPE_BUF);
        }
        for (const Fixed& f : fixed)
        {
            TableBuilder t(columns(2));
            t.row().set(0, int32_t(1)).set(1, int32_t(++number));
            store->tables.emplace(std::make_pair(std::string("game.mdb"), std::string(f.table)), t);
            set->SetRowKey("game.mdb", f.table, 0, DBUSETYPE_BUF);
        }
    });
    const int32_t one = 1, two = 2;
    // Counts again in the same order as the set-up, which is what links each table to its expected
    // number.
    int number = 0;
    for (const Named& n : pointers)
    {
        xref<TBDATA::CDBRow> row;
        // A cache key of this test's own: the game's code uses key 0.
        ASSERT_NE(n.ptr->GetRowPtr(row, 900, 0, &one, "ptrs.mdb").get(), nullptr) << n.table;
        EXPECT_EQ(row->GetInt(1), ++number) << n.table;
        // The tables have only row 1, so key 2 has to give null.
        EXPECT_EQ(n.ptr->GetRowPtr(row, 900, 0, &two, "ptrs.mdb").get(), nullptr) << n.table;
    }
    for (const Fixed& f : fixed)
    {
        xref<TBDATA::CDBRow> row;
        // The fixed getters take no database name, so their tables had to be placed in game.mdb.
        ASSERT_NE(f.get(row, 0, &one).get(), nullptr) << f.table;
        EXPECT_EQ(row->GetInt(1), ++number) << f.table;
        EXPECT_EQ(f.get(row, 0, &two).get(), nullptr) << f.table;
    }
}

// The runtime extension installs the row-block writer; here a stand-in
// writes the row count, the columns asked for and each row's key.
int rowBlock(xmem& out, xref<TBDATA::CDBRow>* rows, int rowCount, const uint8_t* fields, int fieldCount,
             const char* db, const char* table)
{
    // The texts go in without length or closing zero, so the block is the count, the raw column
    // bytes, both names run together and then one key per row.
    out.addInt(uint32_t(rowCount));
    out.append(fields, size_t(fieldCount));
    out.append(db);
    out.append(table);
    for (int i = 0; i < rowCount; ++i)
        out.addInt(uint32_t(rows[i]->GetInt(0)));
    // The size of the whole buffer, including the page header that was written before this block.
    return int(out.size());
}

TEST(PagedTablesTest, PagesWrapAndCarryTheirRows)
{
    definePtrTables();
    // The writer is a process-wide function pointer; the old one is kept and restored at the end
    // for other tests.
    const ItemIo::PRC_GetSomeDbRowBuf old = ItemIo::_PRC_GetSomeDbRowBuf;
    ItemIo::_PRC_GetSomeDbRowBuf = rowBlock;
    static const uint8_t kColumns[] = {1, 0};
    PageTable pages(5, "ptr1.mdb", "ptrtable", kColumns, 2);
    xmem empty(__FILE__, __LINE__, "page", 64, 64);
    // Without rows there is nothing to wrap around: the page asked for is written unchanged, then
    // a page count of 0, and no row block follows.
    EXPECT_EQ(pages.GetPage(empty, 4), 0);
    ASSERT_EQ(empty.size(), 8u);
    EXPECT_EQ(std::string(empty.getBuf(), 8), std::string("\x04\0\0\0\0\0\0\0", 8));

    std::vector<xref<TBDATA::CDBRow>> rows;
    for (int key = 1; key <= 11; ++key)
    {
        xref<TBDATA::CDBRow> row;
        pages.get(row, key);
        ASSERT_TRUE(row && row->IsValid()) << key;
        rows.push_back(row);
        pages.Add(row);
    }
    // 11 rows at five a page make two full pages and one with a single row.
    EXPECT_EQ(pages.PageCount(), 3);
    struct Case
    {
        // "first" is the position of the page's first row counted from 0: page 2 starts at 2 * 5 =
        // 10 and holds just key 11. Page 3 wraps to 0, while -1 and -7 both land on page 2.
        int asked, written, first, count;
    } cases[] = {{0, 0, 0, 5}, {2, 2, 10, 1}, {3, 0, 0, 5}, {-1, 2, 10, 1}, {-7, 2, 10, 1}};
    for (const Case& c : cases)
    {
        xmem out(__FILE__, __LINE__, "page", 64, 64);
        const int size = pages.GetPage(out, c.asked);
        xmem expected(__FILE__, __LINE__, "expected", 64, 64);
        // The header is the page really written, not the one asked for, and then the page count;
        // the row count after it already belongs to the row block.
        expected.addInt(uint32_t(c.written));
        expected.addInt(3);
        expected.addInt(uint32_t(c.count));
        expected.append("\x01\x00ptr1.mdbptrtable", 18);
        for (int i = 0; i < c.count; ++i)
            expected.addInt(uint32_t(c.first + i + 1));
        EXPECT_EQ(size, int(out.size())) << c.asked;
        EXPECT_EQ(std::string(out.getBuf(), out.size()), std::string(expected.getBuf(), expected.size())) << c.asked;
        int32_t rowCount = 0;
        // The row count sits at offset 8, behind the two 4-byte numbers of the header.
        std::memcpy(&rowCount, out.getBuf() + 8, 4);
        EXPECT_EQ(rowCount, c.count) << c.asked;
    }
    ItemIo::_PRC_GetSomeDbRowBuf = old;
}

TEST(PagedTablesTest, RemovingAndFindingByKey)
{
    definePtrTables();
    static const uint8_t kColumns[] = {0};
    PageTable pages(5, "ptr1.mdb", "ptrtable", kColumns, 1);
    xref<TBDATA::CDBRow> three, four;
    pages.get(three, 3);
    pages.get(four, 4);
    // The same row may be added repeatedly. Four copies are one more than a find or a remove
    // handles in a single call.
    for (int i = 0; i < 4; ++i)
        pages.Add(three);
    pages.Add(four);
    std::vector<xref<TBDATA::CDBRow>> found;
    pages.FindByInt(3, found);
    EXPECT_EQ(found.size(), 3u); // at most three
    pages.RemoveByInt(3);
    // Of five rows three are removed, which leaves one copy of key 3 and the row with key 4.
    EXPECT_EQ(pages.size(), 2u); // the fourth match stays
    found.clear();
    pages.FindByInt(3, found);
    EXPECT_EQ(found.size(), 1u);
    pages.Clear();
    EXPECT_EQ(pages.PageCount(), 0);

    xref<TBDATA::CDBRow> missing;
    // Unlike GetRowPtr of the cached pointers, this get returns a row object even for an unknown
    // key, so a caller has to ask IsValid and not just test for null.
    pages.get(missing, 99);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->IsValid());
}
} // namespace
