// The field accessor over the use types that read (0, 1, 4, 5) and write
// (0, 4, 5) variable-length values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "db_test_hooks.h"
#include "ixmalloc.h"

namespace
{
constexpr int kId = 0, kName = 1, kSmall = 2;

// id int, name varchar of at most 10 bytes, small smallint.
struct Table
{
    // The tests rely on this packed layout: id at offset 0, the 8-byte slot of name at 4, small at
    // 12. A variable-length field keeps only its slot in the row; what the slot means depends on
    // the use type.
    DatasetDataDef def;
    Table()
    {
        DatasetDataDefOper::SetFieldCount(3, def);
        DatasetDataDefOper::SetFieldDef(def, kId, DBTYPE_INTEGER, 4, true, "id");
        DatasetDataDefOper::SetFieldDef(def, kName, DBTYPE_VARCHAR, 10, false, "name");
        DatasetDataDefOper::SetFieldDef(def, kSmall, DBTYPE_SMALLINT, 2, true, "small");
    }
};

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. The tests count on a fresh row reading as zeros.
xref<DbMemMgr> newBuffer(uint32_t size)
{
    xref<DbMemMgr> buffer(new DbMemMgr);
    EXPECT_TRUE(buffer->CreateBuf(size));
    return buffer;
}

uint64_t slotOf(DatasetDataOper& oper, int index)
{
    uint64_t slot;
    // Copied bytewise because the slot starts at offset 4, which is not aligned for a 64-bit read.
    std::memcpy(&slot, oper.GetRowData() + oper.GetFieldDef(index)->offset, 8);
    return slot;
}

void setSlot(DatasetDataOper& oper, int index, uint64_t slot)
{
    std::memcpy(oper.GetRowData() + oper.GetFieldDef(index)->offset, &slot, 8);
}

std::string read(DatasetDataOper& oper, int index)
{
    // A preset length that no field here can have tells a null that set the length to 0 from a
    // null that left it alone.
    uint16_t length = 0xBEEF;
    const char* data = oper.GetData(index, length);
    if (!data)
        return length == 0 ? "<empty>" : "<null, length kept>";
    return std::string(data, length);
}

// A row of the table bound for a use type; the second block of use type 1
// holds the value block {3, "abc"} at offset 0.
struct BoundRow
{
    // Must stay ahead of row, whose initializer reads rowSize from it; members are initialized in
    // declaration order.
    Table table;
    xref<DbMemMgr> row = newBuffer(table.def.rowSize);
    xref<DbMemMgr> second = newBuffer(32);
    DatasetDataOper oper;
    int useType;
    explicit BoundRow(int type) : useType(type)
    {
        // A two-byte length, low byte first, then the value. The literal is split because a, b and
        // c are hex digits and would otherwise be read as part of the \x00 escape.
        std::memcpy(second->buf,
                    "\x03\x00"
                    "abc",
                    5);
        EXPECT_TRUE(oper.Init(&table.def, row, second, type));
    }
    // Frees the value blocks that the slots refer to while the row and its definition still exist.
    // The use type has to be the one the row was written with, as it decides how a slot is read.
    ~BoundRow() { DatasetDataOper::FreeRowValues(table.def, row->GetBuf(), useType); }
};

const int kReadableTypes[] = {DBUSETYPE_NORMAL, DBUSETYPE_BUF, DBUSETYPE_SHAREMEM, DBUSETYPE_SPECIAL};
const int kWritableTypes[] = {DBUSETYPE_NORMAL, DBUSETYPE_SHAREMEM, DBUSETYPE_SPECIAL};
} // namespace

TEST(DatasetDataOper, AnEmptyFieldReadsNullAndZero)
{
    for (int type : kReadableTypes)
    {
        BoundRow r(type);
        // For this use type a slot of 0 is not empty but means offset 0, where the constructor put
        // "abc"; clearing the length makes that value empty.
        if (type == DBUSETYPE_BUF)
            std::memset(r.second->buf, 0, 2); // offset 0 holds a value of length 0
        EXPECT_EQ(read(r.oper, kName), "<empty>") << type;
        // Starts at a value that neither field has, so the checks prove that GetData wrote the
        // length.
        uint16_t length = 7;
        EXPECT_EQ(r.oper.GetData(kId, length), r.row->buf) << type;
        EXPECT_EQ(length, 4) << type;
        EXPECT_EQ(r.oper.GetData(kSmall, length), r.row->buf + 12) << type;
        EXPECT_EQ(length, 2) << type;
        // A field that does not exist: null, length left alone.
        EXPECT_EQ(read(r.oper, 3), "<null, length kept>") << type;
        EXPECT_EQ(read(r.oper, -1), "<null, length kept>") << type;
        EXPECT_EQ(r.oper.GetFieldDef(3), nullptr);
    }
}

TEST(DatasetDataOper, ValuesUpToTheWidthAreWrittenAndLongerOnesRefused)
{
    for (int type : kWritableTypes)
    {
        BoundRow r(type);
        ASSERT_TRUE(r.oper.SetData(kName, "0123456789", 10)) << type;
        EXPECT_EQ(read(r.oper, kName), "0123456789") << type;
        // Comparing the slot as well as the text shows that a refused write neither replaced nor
        // freed the old block.
        uint64_t slot = slotOf(r.oper, kName);

        ProbeCapture trace;
        EXPECT_FALSE(r.oper.SetData(kName, "0123456789A", 11)) << type;
        EXPECT_NE(
            trace.text().find("设置新数据 大小只能小于等于字段定义大小 新数据:[11] 字段定义:[10] 字段号:[1] "
                              "字段名称:[name] 所在表字段数[3]"),
            std::string::npos)
            << type << ": " << trace.text();
        EXPECT_EQ(read(r.oper, kName), "0123456789") << type;
        EXPECT_EQ(slotOf(r.oper, kName), slot) << type;
    }
}

TEST(DatasetDataOper, TheSameLengthAgainOrLengthZeroKeepsTheBlock)
{
    for (int type : kWritableTypes)
    {
        BoundRow r(type);
        ASSERT_TRUE(r.oper.SetData(kName, "first", 5)) << type;
        uint64_t slot = slotOf(r.oper, kName);
        ASSERT_NE(slot, 0u) << type;
        ASSERT_TRUE(r.oper.SetData(kName, "again", 5)) << type;
        EXPECT_EQ(slotOf(r.oper, kName), slot) << type;
        EXPECT_EQ(read(r.oper, kName), "again") << type;

        // Length 0 only empties the value: the slot still refers to the block, unlike a slot that
        // was never written.
        ASSERT_TRUE(r.oper.SetData(kName, nullptr, 0)) << type;
        EXPECT_EQ(slotOf(r.oper, kName), slot) << type;
        EXPECT_EQ(read(r.oper, kName), "<empty>") << type;

        ASSERT_TRUE(r.oper.SetData(kName, "longer one", 10)) << type;
        EXPECT_EQ(read(r.oper, kName), "longer one") << type;
        // Inline neighbours are untouched by the slot's writes.
        uint16_t length;
        // The id occupies the four bytes right before the slot, so a write that began too early
        // would show here.
        EXPECT_EQ(std::string(r.oper.GetData(kId, length), 4), std::string(4, '\0'));
    }
}

TEST(DatasetDataOper, AnEmptySlotWrittenWithLengthZeroStaysEmpty)
{
    ixmalloc* heap = ixmalloc::getInstance();
    for (int type : kWritableTypes)
    {
        BoundRow r(type);
        // Counted after the row is built, so that only blocks allocated by SetData could change
        // the number.
        size_t blocks = heap->liveBlocks();
        EXPECT_TRUE(r.oper.SetData(kName, "", 0)) << type;
        EXPECT_EQ(slotOf(r.oper, kName), 0u) << type;
        EXPECT_EQ(heap->liveBlocks(), blocks) << type;
    }
}

TEST(DatasetDataOper, UseTypesWithoutAWriteFunctionRefuseWrites)
{
    for (int type : {1, 2, 3, 6})
    {
        BoundRow r(type);
        // The whole row is compared, since the refusal covers inline fields too, which need no
        // value block.
        std::vector<char> before(r.row->buf, r.row->buf + r.table.def.rowSize);
        EXPECT_FALSE(r.oper.SetData(kName, "abc", 3)) << type;
        EXPECT_FALSE(r.oper.SetData(kId, "abcd", 4)) << type;
        EXPECT_EQ(std::vector<char>(r.row->buf, r.row->buf + r.table.def.rowSize), before) << type;
    }
    // Use types 2, 3 and 6 have no read function either: a variable field
    // reads empty, inline fields still read.
    BoundRow r(3);
    // A slot other than 0 shows that the empty result comes from the missing read function and not
    // from an empty slot.
    setSlot(r.oper, kName, 1);
    EXPECT_EQ(read(r.oper, kName), "<empty>");
    uint16_t length = 0;
    EXPECT_NE(r.oper.GetData(kSmall, length), nullptr);
}

TEST(DatasetDataOper, AUseTypeOutsideTheTablesBindsNoFunctions)
{
    BoxCapture boxes;
    Table table;
    xref<DbMemMgr> row = newBuffer(table.def.rowSize);
    DatasetDataOper oper;
    EXPECT_FALSE(oper.Init(&table.def, row, nullptr, 7));
    EXPECT_FALSE(oper.SetData(kName, "abc", 3));
    // Reading "<empty>" means the length was set to 0, so the field was still found: the
    // definition stays bound although Init returned false.
    EXPECT_EQ(read(oper, kName), "<empty>");
    EXPECT_TRUE(oper.Init(&table.def, row, nullptr, DBUSETYPE_NORMAL));
    EXPECT_TRUE(oper.SetData(kName, "abc", 3));
    // This row has no BoundRow around it, so its value block is freed by hand.
    DatasetDataOper::FreeRowValues(table.def, row->GetBuf(), DBUSETYPE_NORMAL);
}

TEST(DatasetDataOper, AnInlineFieldIsWrittenInPlace)
{
    for (int type : kWritableTypes)
    {
        BoundRow r(type);
        ASSERT_TRUE(r.oper.SetData(kId, "\x01\x02\x03\x04", 4)) << type;
        // One byte written into a field of four: the other three become 0 instead of keeping 02 03
        // 04.
        ASSERT_TRUE(r.oper.SetData(kId, "\x09", 1)) << type; // the rest of the width is cleared
        EXPECT_EQ(std::string(r.row->buf, 4), std::string("\x09\x00\x00\x00", 4)) << type;
        ASSERT_TRUE(r.oper.SetData(kId, nullptr, 0)) << type; // clears the whole width
        EXPECT_EQ(std::string(r.row->buf, 4), std::string(4, '\0')) << type;
        // Three bytes do not fit a smallint, and the check below shows that nothing was written,
        // not even the first two.
        EXPECT_FALSE(r.oper.SetData(kSmall, "\x01\x02\x03", 3)) << type;
        EXPECT_EQ(std::string(r.row->buf + 12, 2), std::string(2, '\0')) << type;
    }
}

TEST(DatasetDataOper, ASliceOfASliceResolvesToTheOuterBasePlusThreeOffsets)
{
    for (int type : kReadableTypes)
    {
        Table table;
        xref<DbMemMgr> outer = newBuffer(200);
        outer->offset = 3;
        xref<DbMemMgr> slice(new DbMemMgr(outer));
        slice->offset = 10;
        xref<DbMemMgr> row(new DbMemMgr(slice));
        row->offset = 20;
        DatasetDataOper oper;
        ASSERT_TRUE(oper.Init(&table.def, row, nullptr, type));
        // The offsets of the row and of both its parents add up: 3 + 10 + 20 = 33. The small field
        // then lies at 33 + 12 = 45.
        EXPECT_EQ(oper.GetRowData(), outer->buf + 33) << type;
        EXPECT_EQ(oper.GetFieldPtr(kSmall), outer->buf + 33 + 12) << type;
        // The accessor holds the row, and the row its parents.
        EXPECT_EQ(row->getref(), 2);
    }
}

TEST(DatasetDataOper, UseTypeOneReadsInsideTheSecondBlockOnly)
{
    BoundRow r(DBUSETYPE_BUF);
    setSlot(r.oper, kName, 0);
    EXPECT_EQ(read(r.oper, kName), "abc");
    // The pointer skips the two-byte length and leads straight into the second block, without a
    // copy.
    EXPECT_EQ(r.oper.GetFieldPtr(kName), r.second->buf + 2);

    // Takes bytes 20 to 23. The cases below leave it alone, because the view test at the end reads
    // it again.
    std::memcpy(r.second->buf + 20, "\x02\x00xy", 4);
    setSlot(r.oper, kName, 20);
    EXPECT_EQ(read(r.oper, kName), "xy");

    struct Case
    {
        const char* what;
        uint32_t offset;
        const char* prefix; // written at the offset when it fits
    };
    // The block has 32 bytes. At 31 only half a length prefix is left; at 28 a length of 5 would
    // need bytes 30 to 34. For the huge offset, adding the prefix size in 32 bits would wrap to 1
    // and seem to be in range.
    const Case cases[] = {
        {"offset past the block", 1000, nullptr},
        {"prefix cut by the block's end", 31, nullptr},
        {"length runs past the end", 28, "\x05\x00"},
        {"huge offset", 0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases)
    {
        if (c.prefix)
            std::memcpy(r.second->buf + c.offset, c.prefix, 2);
        setSlot(r.oper, kName, c.offset);
        EXPECT_EQ(read(r.oper, kName), "<empty>") << c.what;
    }

    // The bound is the view's, not its parent's.
    xref<DbMemMgr> view(new DbMemMgr(r.second));
    view->offset = 20;
    // The length and "xy" need 2 + 2 = 4 bytes, so 3 is too short, although the parent block goes
    // on behind the view.
    view->length = 3;
    ASSERT_TRUE(r.oper.Init(&r.table.def, r.row, view, DBUSETYPE_BUF));
    setSlot(r.oper, kName, 0);
    EXPECT_EQ(read(r.oper, kName), "<empty>"); // "xy" needs 4 bytes
    // No new Init is needed: the accessor holds the view itself and checks its current length on
    // each read.
    view->length = 4;
    EXPECT_EQ(read(r.oper, kName), "xy");
    // Without a second block nothing can be read.
    ASSERT_TRUE(r.oper.Init(&r.table.def, r.row, nullptr, DBUSETYPE_BUF));
    EXPECT_EQ(read(r.oper, kName), "<empty>");
}

TEST(DatasetDataOper, UseTypeFourStoresAHandleThatResolvesInTheAllocator)
{
    ixmalloc* heap = ixmalloc::getInstance();
    BoundRow r(DBUSETYPE_SHAREMEM);
    ASSERT_TRUE(r.oper.SetData(kName, "shared", 6));
    uint64_t handle = slotOf(r.oper, kName);
    // The slot holds the allocator's handle and not an address, so the block has to be looked up;
    // the value starts after its two-byte length.
    char* block = static_cast<char*>(heap->blockOf(handle));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block + 2, 6), "shared");
    // A new length resizes the block; the slot follows it.
    ASSERT_TRUE(r.oper.SetData(kName, "sh", 2));
    EXPECT_EQ(read(r.oper, kName), "sh");
    // Two bytes of length and two of "sh". The slot is read afresh because resizing may have
    // changed the handle.
    EXPECT_EQ(heap->blockSize(heap->blockOf(slotOf(r.oper, kName))), 4u);

    // A handle whose block is gone reads empty and is replaced on write.
    heap->free(heap->blockOf(slotOf(r.oper, kName)), __FILE__, __LINE__, "test");
    EXPECT_EQ(read(r.oper, kName), "<empty>");
    ASSERT_TRUE(r.oper.SetData(kName, "new", 3));
    EXPECT_EQ(read(r.oper, kName), "new");
}

TEST(DatasetDataOper, RebindingMovesTheReferences)
{
    Table table;
    xref<DbMemMgr> a = newBuffer(table.def.rowSize);
    xref<DbMemMgr> b = newBuffer(table.def.rowSize);
    {
        DatasetDataOper oper;
        oper.Init(&table.def, a, b, DBUSETYPE_NORMAL);
        EXPECT_EQ(a->getref(), 2);
        EXPECT_EQ(b->getref(), 2);
        // Here b changes from second block to row. Its count stays 2 only if the old reference is
        // dropped as the new one is taken; a leak would make it 3.
        oper.Init(&table.def, b, nullptr, DBUSETYPE_NORMAL);
        EXPECT_EQ(a->getref(), 1);
        EXPECT_EQ(b->getref(), 2);
    }
    // The accessor's destructor has given up its reference, which leaves the test's own.
    EXPECT_EQ(b->getref(), 1);
}
