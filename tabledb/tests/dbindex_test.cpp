// Secondary indexes: column and composite index sets, built on first use and
// kept in step with the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbhash.h"

using namespace dbtest;

namespace
{
// The rows of a whole index set, in order.
std::vector<DbMemMgr*> rowsOfSet(DbTableDriver* driver, DbIndexSet& set)
{
    return rowsOf(driver, DbIndexRange(set.begin(), set.end()));
}

// The entries of inserting every row one by one in slot order, under the
// keys keyOf gives.
template <class KeyOf>
std::vector<std::pair<int64_t, DbMemMgr*>> insertedInSlotOrder(DbTableDriver* d, KeyOf keyOf)
{
    // The model the real sets are held to. Null slots, left by deleted rows, are skipped because
    // they have no entry.
    std::vector<std::pair<int64_t, DbMemMgr*>> entries;
    for (size_t i = 0; i < d->m_DbRowVector.size(); ++i)
        if (DbMemMgr* row = d->m_DbRowVector[i])
            entries.emplace_back(keyOf(row), row);
    // The comparison looks at keys alone and the sort is stable, so rows with equal keys stay in
    // slot order, just as if each had been put after its equals.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

using Entries = std::vector<std::pair<int64_t, DbMemMgr*>>;
} // namespace

TEST(DbIndex, ABuildOverManyRowsEqualsInsertingThemInSlotOrder)
{
    // Keys over the whole signed range, many equal ones, and slots reused
    // out of order, in tables large enough for the bulk build.
    Driver driver(DBUSETYPE_NORMAL, 0,
                  imageOf({{"id", DBTYPE_INTEGER, 4, true},
                           {"b", DBTYPE_BIGINT, 8, true},
                           {"t", DBTYPE_UNSIGNEDTINYINT, 1, true},
                           {"name", DBTYPE_VARCHAR, 16, false}},
                          {{2, 1}}));
    ASSERT_TRUE(driver.ok);
    // 7 and 8 share no factor, so eight ids in a row use all eight values. The two ends of the
    // range would be misplaced by an unsigned or narrower key order.
    const int64_t bigs[] = {INT64_MIN, INT64_MAX, -1, 0, 1, -300, 300, int64_t(1) << 40};
    const char* names[] = {"", "a", "abc", "ac^", "zz"}; // "abc" and "ac^" share a hash
    auto fill = [&](int32_t id)
    {
        xref<DbMemMgr> row = driver.make(id);
        driver.write(row, 1, bigs[(id * 7) % 8]);
        driver.write(row, 2, id % 3);
        driver.writeText(row, 3, names[id % 5]);
    };
    for (int32_t id = 0; id < 300; ++id)
        fill(id);
    // Four slots are freed and three are taken again, the first freed first. Slot order then
    // differs from id order, and the slot of row 100 stays empty, so the build has a gap to pass
    // over.
    for (int32_t id : {250, 5, 17, 100})
    {
        xref<DbMemMgr> row = driver.find(id);
        DbTableDriver::DeleteRowDataOper_Normal(&id, row, driver.d, row->getref());
    }
    ASSERT_EQ(driver->GetRowCount(), 296u);
    for (int32_t id = 1000; id < 1003; ++id)
        fill(id); // into the slots of 250, 5 and 17, in that order

    auto text = [&](DbMemMgr* row)
    {
        DatasetDataOper oper;
        oper.Init(&driver->m_DataDef, row, driver->m_VarDataBuf, driver->m_DbUseType);
        uint16_t length = 0;
        const char* data = oper.GetData(3, length);
        // strnlen stops at the field's length if no NUL comes first; a field without data counts
        // as the empty text.
        return data ? std::string(data, strnlen(data, length)) : std::string();
    };
    // This is the first ask, after the writes and deletes, so it builds the set from the finished
    // rows instead of following the changes.
    EXPECT_EQ(entriesOf(driver.d, *driver->_GetIndexDbRowArray(1)),
              insertedInSlotOrder(driver.d, [&](DbMemMgr* row) { return driver.read(row, 1); }));
    EXPECT_EQ(entriesOf(driver.d, *driver->_GetIndexDbRowArray(2)),
              insertedInSlotOrder(driver.d, [&](DbMemMgr* row) { return driver.read(row, 2) & 0xFF; }));
    // "abc" and "ac^" both hash to 3014, so their rows form one run of equal keys in slot order.
    EXPECT_EQ(
        entriesOf(driver.d, *driver->_GetIndexDbRowArray(3)),
        insertedInSlotOrder(driver.d, [&](DbMemMgr* row) { return int64_t(HashText(text(row).c_str())); }));
    EXPECT_EQ(entriesOf(driver.d, *driver->_GetIndexesArray(0)),
              insertedInSlotOrder(driver.d,
                                  [&](DbMemMgr* row)
                                  {
                                      // The bytes follow the index's place order, {2, 1}: one byte
                                      // of field 2, then the eight of field 1. The 32-bit result
                                      // is widened unsigned, so the key cannot be negative.
                                      uint32_t k = 0;
                                      unsigned char bytes[9] = {uint8_t(driver.read(row, 2))};
                                      int64_t b = driver.read(row, 1);
                                      std::memcpy(bytes + 1, &b, 8);
                                      MixKeyBytes(k, bytes, sizeof bytes);
                                      return int64_t(k);
                                  }));

    // A loaded table: a later row with a key already present was dropped
    // and is in no index.
    RowsBuilder rows(itemsImage());
    // Row 150 repeats id 3 and is dropped, which leaves 199. Prices run from -5 to 5.
    for (int32_t i = 0; i < 200; ++i)
        rows.row().set(kId, i == 150 ? 3 : i).set(kPrice, (i * 37) % 11 - 5);
    Driver loaded(DBUSETYPE_BUF, kId, itemsImage(), rows.rows(), rows.var());
    ASSERT_TRUE(loaded.ok);
    ASSERT_EQ(loaded->GetRowCount(), 199u);
    DbIndexSet* prices = loaded->_GetIndexDbRowArray(kPrice);
    // read() copies the four bytes into a zeroed 64-bit value, so -5 comes back as 4294967291; the
    // cast to 32 bits restores the sign the key has.
    EXPECT_EQ(entriesOf(loaded.d, *prices),
              insertedInSlotOrder(loaded.d,
                                  [&](DbMemMgr* row) { return int64_t(int32_t(loaded.read(row, kPrice))); }));
    // The price is -5 where i is a multiple of 11: 0, 11, up to 198, which is 19 rows. The dropped
    // row 150 is not among them.
    EXPECT_EQ(prices->count(-5), 19u);
}

TEST(DbIndex, TheFirstAskMakesEverySetAndBuildsOnlyTheOneAskedFor)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    for (int id = 1; id <= 3; ++id)
        driver.writeText(driver.make(id), kName, "n" + std::to_string(id));
    EXPECT_TRUE(driver->m_IndexDbRowArray.empty());
    DbIndexSet* names = driver->_GetIndexDbRowArray(kName);
    ASSERT_EQ(driver->m_IndexDbRowArray.size(), 5u);
    EXPECT_EQ(names, driver->m_IndexDbRowArray[kName]);
    // The sets of the other fields exist but are empty; each waits for an ask of its own.
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(driver->m_IndexDbRowArray[size_t(f)]->size(), f == kName ? 3u : 0u) << f;
    EXPECT_EQ(driver->_GetIndexDbRowArray(kName), names); // the same set, not rebuilt
    EXPECT_EQ(driver->_GetIndexDbRowArray(5), nullptr);
    EXPECT_EQ(driver->_GetIndexDbRowArray(-1), nullptr);
    EXPECT_EQ(driver->_GetIndexesArray(0), nullptr); // no composite index defined
}

TEST(DbIndex, EqualKeysKeepTheirOrderAndFollowRowsInOutAndChanged)
{
    const int checks = indexChecks();
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    xref<DbMemMgr> r1 = driver.make(1), r2 = driver.make(2), r3 = driver.make(3);
    driver.write(r1, kPrice, 5);
    driver.write(r2, kPrice, 3);
    driver.write(r3, kPrice, 5);

    DbIndexSet* prices = driver->_GetIndexDbRowArray(kPrice);
    EXPECT_EQ(keysOf(*prices), (std::vector<int64_t>{3, 5, 5}));
    // The build takes rows by slot, so r1 comes before r3 under the shared key 5.
    EXPECT_EQ(rowsOfSet(driver.d, *prices), (std::vector<DbMemMgr*>{r2, r1, r3}));
    int32_t five = 5, seven = 7;
    DbIndexRange range(prices->end(), prices->end());
    DbTableDriver::FindData(DBTYPE_INTEGER, &five, prices, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{r1, r3}));

    // A row that enters is indexed at once, under its key's value (0).
    xref<DbMemMgr> r4 = driver.make(4);
    // The row entered under 0 and this write moves it to 7. The entry is taken out before the
    // field changes, because the old key comes from the row's old value; no 0 is left behind.
    driver.write(r4, kPrice, 7);
    EXPECT_EQ(keysOf(*prices), (std::vector<int64_t>{3, 5, 5, 7}));
    // 3 -> 7 moves after the 7 already there.
    driver.write(r2, kPrice, 7);
    DbTableDriver::FindData(DBTYPE_INTEGER, &seven, prices, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{r4, r2}));
    // A row that leaves is gone.
    int32_t id = 1;
    DbTableDriver::DeleteRowDataOper_Normal(&id, r1, driver.d, 2);
    DbTableDriver::FindData(DBTYPE_INTEGER, &five, prices, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{r3}));
    EXPECT_EQ(prices->size(), 3u);
    // Nothing under a key that no row has.
    int32_t none = 4;
    DbTableDriver::FindData(DBTYPE_INTEGER, &none, prices, range);
    // No match gives an empty range, its two ends equal; the test does not fix where it lies.
    EXPECT_EQ(range.first, range.second);
    // The index check ran after each of those changes.
    EXPECT_GT(indexChecks(), checks + 8);
}

TEST(DbIndex, SmallAndBigIntegersAreKeyedBySignedValue)
{
    Driver driver(DBUSETYPE_NORMAL, 0,
                  imageOf({{"id", DBTYPE_INTEGER, 4, true},
                           {"s", DBTYPE_SMALLINT, 2, true},
                           {"b", DBTYPE_BIGINT, 8, true},
                           {"t", DBTYPE_UNSIGNEDTINYINT, 1, true}}));
    ASSERT_TRUE(driver.ok);
    xref<DbMemMgr> a = driver.make(1), b = driver.make(2);
    driver.write(a, 1, -2);
    driver.write(b, 1, 300);
    // Far below the 32-bit range: a key cut to 32 bits would show up as 0.
    driver.write(a, 2, int64_t(-5) << 40);
    driver.write(b, 2, 9);
    driver.write(a, 3, 200);
    EXPECT_EQ(keysOf(*driver->_GetIndexDbRowArray(1)), (std::vector<int64_t>{-2, 300}));
    EXPECT_EQ(keysOf(*driver->_GetIndexDbRowArray(2)), (std::vector<int64_t>{int64_t(-5) << 40, 9}));
    EXPECT_EQ(keysOf(*driver->_GetIndexDbRowArray(3)), (std::vector<int64_t>{0, 200}));
    // A small integer column is searched with a 32-bit value.
    int32_t minusTwo = -2;
    DbIndexSet* smalls = driver->_GetIndexDbRowArray(1);
    DbIndexRange range(smalls->end(), smalls->end());
    DbTableDriver::FindData(DBTYPE_SMALLINT, &minusTwo, smalls, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{a}));
    // The tiny integer is unsigned: 200 must be found as 200, not as -56.
    uint8_t big = 200;
    DbIndexSet* tiny = driver->_GetIndexDbRowArray(3);
    DbTableDriver::FindData(DBTYPE_UNSIGNEDTINYINT, &big, tiny, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{a}));
}

TEST(DbIndex, BooleansKeyOneForTrueBeforeAndAfterTheBuild)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    xref<DbMemMgr> yes = driver.make(1), no = driver.make(2);
    // -1 fills both bytes with ones, the stored form of true; its key is 1, not -1 or 65535.
    driver.write(yes, kFlag, -1);
    DbIndexSet* flags = driver->_GetIndexDbRowArray(kFlag);
    EXPECT_EQ(keysOf(*flags), (std::vector<int64_t>{0, 1}));
    xref<DbMemMgr> laterYes = driver.make(3), laterNo = driver.make(4);
    driver.write(laterYes, kFlag, -1);
    EXPECT_EQ(keysOf(*flags), (std::vector<int64_t>{0, 0, 1, 1}));
    // A search takes a one-byte 0 or 1, though the column itself is two bytes wide.
    uint8_t trueByte = 1, falseByte = 0;
    DbIndexRange range(flags->end(), flags->end());
    DbTableDriver::FindData(DBTYPE_BOOLEAN, &trueByte, flags, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{yes, laterYes}));
    DbTableDriver::FindData(DBTYPE_BOOLEAN, &falseByte, flags, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{no, laterNo}));
}

TEST(DbIndex, TextsAreKeyedByTheirHash)
{
    // (97 * 5 + 98) * 5 + 99 = 3014. A null text hashes like the empty one, to 0.
    EXPECT_EQ(HashText("abc"), 3014u);
    EXPECT_EQ(HashText(""), 0u);
    EXPECT_EQ(HashText(nullptr), 0u);
    // Bytes count as signed: 0xB0 adds -80.
    EXPECT_EQ(HashText("\xB0"), uint32_t(-80));

    // Loaded rows read their texts from the variable data.
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b(image);
    b.row().set(kId, 1).text(kName, "ab");
    // "ab" is 97 * 5 + 98 = 583 and "b]" is 98 * 5 + 93 = 583.
    b.row().set(kId, 2).text(kName, "b]"); // the same hash as "ab"
    b.row().set(kId, 3).text(kName, "abc");
    b.row().set(kId, 4); // no value: key 0
    Driver driver(DBUSETYPE_BUF, kId, image, b.rows(), b.var());
    ASSERT_TRUE(driver.ok);
    DbIndexSet* names = driver->_GetIndexDbRowArray(kName);
    EXPECT_EQ(keysOf(*names), (std::vector<int64_t>{0, 583, 583, 3014}));
    DbIndexRange range(names->end(), names->end());
    // The search goes by hash alone, so it also returns the row with "ab". A caller that wants the
    // text itself has to compare the values in the range.
    DbTableDriver::FindData(DBTYPE_VARCHAR, "b]", names, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{driver.find(1).get(), driver.find(2).get()}));
    // Null is searched under key 0, which an empty text would share.
    DbTableDriver::FindData(DBTYPE_VARCHAR, nullptr, names, range);
    EXPECT_EQ(rowsOf(driver.d, range), (std::vector<DbMemMgr*>{driver.find(4).get()}));
}

TEST(DbIndex, AColumnWithoutKeysIsReportedOnEachBuildAndStaysEmpty)
{
    Driver driver(DBUSETYPE_NORMAL, 0,
                  imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"w", DBTYPE_DOUBLE, 8, true}}));
    ASSERT_TRUE(driver.ok);
    driver.make(1);
    driver.make(2);
    BoxCapture boxes;
    // A double has no key. The set is still made and returned but stays empty, and an empty set
    // counts as not built: the second ask below tries again and raises its own box.
    DbIndexSet* weights = driver->_GetIndexDbRowArray(1);
    ASSERT_NE(weights, nullptr);
    EXPECT_TRUE(weights->empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("DbTableDriver::GetIndexDbRowArray:" + gbk("未支持的数据类型") + ":5"),
              std::string::npos);
    driver->_GetIndexDbRowArray(1);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    // A row that enters later is not indexed in an empty set.
    driver.make(3);
    EXPECT_TRUE(weights->empty());
    double w = 1.5;
    DbIndexRange range(weights->end(), weights->end());
    DbTableDriver::FindData(DBTYPE_DOUBLE, &w, weights, range);
    EXPECT_EQ(range.first, weights->end());
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_NE(boxes.boxes[2].text.find("DbTableDriver::FindData:"), std::string::npos);
    // A lookup through it finds nothing.
    EXPECT_FALSE(driver->GetDataFromMap(1, &w, false));
}

TEST(DbIndex, CompositeKeysMixTheFieldsBytes)
{
    // Two of the ten places used: (id integer, name text).
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage({{kId, kName}, {kKind, kFlag, kPrice}}));
    ASSERT_TRUE(driver.ok);
    xref<DbMemMgr> row = driver.make(1);
    driver.writeText(row, kName, "abc");
    driver.write(row, kKind, 9);
    driver.write(row, kFlag, -1);
    driver.write(row, kPrice, 0x01020304);
    // A second row: all its values empty or 0, under id 0x100.
    xref<DbMemMgr> other = driver.make(0x100);
    // This ask makes the sets of both composite indexes but fills just the first.
    DbIndexSet* byIdName = driver->_GetIndexesArray(0);
    ASSERT_EQ(driver->m_IndexesArray.size(), 2u);
    EXPECT_TRUE(driver->m_IndexesArray[1]->empty());
    uint32_t otherKey = 0;
    // Id 0x100 is the bytes 0, 1, 0, 0; the eight zeros after it are the hash of the empty name. A
    // text goes into the key as its hash in eight bytes, not as characters.
    const unsigned char otherBytes[] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    MixKeyBytes(otherKey, otherBytes, sizeof otherBytes);
    // The entries are compared in key order below, so the test first makes sure that this row's
    // key is the smaller.
    ASSERT_LT(otherKey, 1128303141u);
    EXPECT_EQ(entriesOf(driver.d, *byIdName), (Entries{{int64_t(otherKey), other}, {1128303141, row}}));

    uint32_t expected = 0;
    // Kind in one byte, the flag's two bytes, then the price 0x01020304 low byte first: 7 bytes
    // without padding.
    const unsigned char bytes[] = {9, 0xFF, 0xFF, 4, 3, 2, 1};
    MixKeyBytes(expected, bytes, sizeof bytes);
    DbIndexSet* byKindFlagPrice = driver->_GetIndexesArray(1);
    EXPECT_EQ(byKindFlagPrice->count(int64_t(expected)), 1u);

    // Kept in step: a changed field moves the row to its new key.
    driver.write(row, kKind, 10);
    uint32_t moved = 0;
    const unsigned char after[] = {10, 0xFF, 0xFF, 4, 3, 2, 1};
    MixKeyBytes(moved, after, sizeof after);
    // The old key must be gone; an entry left under it would lead a search for kind 9 to a row
    // that now holds 10.
    EXPECT_EQ(byKindFlagPrice->count(int64_t(expected)), 0u);
    EXPECT_EQ(byKindFlagPrice->count(int64_t(moved)), 1u);
    EXPECT_EQ(byKindFlagPrice->size(), 2u);
    int32_t id = 0x100;
    DbTableDriver::DeleteRowDataOper_Normal(&id, other, driver.d, 2);
    EXPECT_EQ(entriesOf(driver.d, *byIdName), (Entries{{1128303141, row}}));
    EXPECT_EQ(driver->_GetIndexesArray(2), nullptr);
}

TEST(DbIndex, ACompositePlaceWithoutBytesIsReportedAndSkipped)
{
    Driver driver(DBUSETYPE_NORMAL, 0,
                  imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"w", DBTYPE_DOUBLE, 8, true}}, {{1, 0}}));
    ASSERT_TRUE(driver.ok);
    driver.make(5);
    driver.make(6);
    BoxCapture boxes;
    DbIndexSet* set = driver->_GetIndexesArray(0);
    EXPECT_EQ(boxes.boxes.size(), 2u); // once per row and place
    EXPECT_NE(boxes.boxes[0].text.find("DbTableDriver::_GetIndexesArray:"), std::string::npos);
    // Keyed by the id alone.
    uint32_t five = 0;
    const unsigned char bytes[] = {5, 0, 0, 0};
    MixKeyBytes(five, bytes, 4);
    EXPECT_EQ(set->begin().key(), int64_t(five));
    EXPECT_EQ(set->size(), 2u);
    // A row entering after the build takes another path, so the box names AddIndexesArray; this
    // one row adds one box to the two before.
    driver.make(7);
    EXPECT_EQ(set->size(), 3u);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_NE(boxes.boxes[2].text.find("DbTableDriver::AddIndexesArray:"), std::string::npos);
}

TEST(DbIndex, AWrongCountIsTracedAndThatKindOfSetIsRebuilt)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage({{kId, kKind}}));
    ASSERT_TRUE(driver.ok);
    for (int id = 1; id <= 3; ++id)
        driver.write(driver.make(id), kPrice, 10 * id);
    // All three sets are filled before the damage, so the checks below can tell which ones the
    // repair empties.
    DbIndexSet* prices = driver->_GetIndexDbRowArray(kPrice);
    DbIndexSet* ids = driver->_GetIndexDbRowArray(kId);
    DbIndexSet* composite = driver->_GetIndexesArray(0);
    // An entry lost behind the driver's back.
    prices->erase(prices->begin().key(), prices->begin().slot());
    ASSERT_FALSE(driver->IndexesMatchRows());

    ProbeCapture trace;
    // The ask compares counts: 2 entries against 3 slots less 0 empty ones. On a difference it
    // writes a trace line and builds this set again in the same object, so pointers taken earlier
    // remain good.
    DbIndexSet* asked = driver->_GetIndexDbRowArray(kPrice);
    EXPECT_EQ(asked, prices);
    EXPECT_NE(trace.text().find(gbk("_GetIndexDbRowArray：意外错误，m_DbName=[game.mdb] m_TableName=[items] "
                                    "index=[3] MultiMapSz=[2] m_DbRowVector.size()=[3] "
                                    "m_EmptyDbRowVector.size()=[0]")),
              std::string::npos)
        << trace.text();
    EXPECT_EQ(prices->size(), 3u);
    EXPECT_TRUE(ids->empty()); // emptied with its siblings, built again on use
    // Composite sets are the other kind and keep their entries.
    EXPECT_EQ(composite->size(), 3u);
    EXPECT_EQ(driver->_GetIndexDbRowArray(kId)->size(), 3u);

    composite->erase(composite->begin().key(), composite->begin().slot());
    driver->_GetIndexesArray(0);
    EXPECT_NE(
        trace.text().find(gbk("_GetIndexesArray：意外错误，m_DbName=[game.mdb] m_TableName=[items] index=[0] "
                              "MultiMapSz=[2]")),
        std::string::npos);
    EXPECT_EQ(composite->size(), 3u);
    EXPECT_TRUE(driver->IndexesMatchRows());
}

TEST(DbIndex, AnEmptyTableRebuildsOnEveryAskAndFindsNothing)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    // With no rows the set stays empty, and empty is also the state of a set not yet built. Adding
    // a row therefore does not touch it, and the ask after that fills it.
    DbIndexSet* prices = driver->_GetIndexDbRowArray(kPrice);
    EXPECT_TRUE(prices->empty());
    int32_t id = 1;
    xref<DbMemMgr> row = driver.make(id);
    // Not built, so the new row waits for the next ask.
    EXPECT_TRUE(prices->empty());
    EXPECT_EQ(driver->_GetIndexDbRowArray(kPrice)->size(), 1u);
    // With the set built, the delete takes the entry out and leaves it empty, so the next ask
    // would build again.
    DbTableDriver::DeleteRowDataOper_Normal(&id, row, driver.d, 2);
    EXPECT_TRUE(prices->empty());
}
