// The field data-type table and the layout rule.
#include <gtest/gtest.h>

#include "dbfieldtype.h"

// Checks the two rules that place a field in a row: the type table, which gives a type code its
// inline or slot storage, byte count and accessor, and the step from one field's offset to the
// next. The table test also holds the text and binary predicates to the table's accessor, so a new
// code must agree in both. Codes the table does not know, negative or very large ones included,
// must give null.
TEST(DbFieldType, EveryHandledCodeHasItsStorageAndOperations)
{
    struct Case
    {
        int code;
        bool isInline;
        uint16_t bytes;
        DbAccess access;
    };
    const Case cases[] = {
        {2, true, 2, DbAccess::SmallInt},    {3, true, 4, DbAccess::Int},
        {4, true, 4, DbAccess::Float},       {5, true, 8, DbAccess::Double},
        {7, true, 16, DbAccess::DateTime},   {11, true, 2, DbAccess::BOOL},
        {17, true, 1, DbAccess::Byte},       {20, true, 8, DbAccess::BigInt},
        {128, false, 8, DbAccess::Binary},   {129, false, 8, DbAccess::String},
        {130, false, 8, DbAccess::String},   {131, true, 8, DbAccess::BigInt},
        {135, true, 16, DbAccess::DateTime}, {200, false, 8, DbAccess::String},
        {202, false, 8, DbAccess::String},   {203, false, 8, DbAccess::String},
        {204, false, 8, DbAccess::Binary},   {205, false, 8, DbAccess::Binary},
    };
    for (const Case& c : cases)
    {
        const DbFieldType* type = DbGetFieldType(c.code);
        ASSERT_NE(type, nullptr) << c.code;
        EXPECT_EQ(type->isInline, c.isInline) << c.code;
        EXPECT_EQ(type->recordBytes, c.bytes) << c.code;
        EXPECT_EQ(type->access, c.access) << c.code;
        EXPECT_EQ(DbIsTextType(c.code), c.access == DbAccess::String) << c.code;
        EXPECT_EQ(DbIsBinaryType(c.code), c.access == DbAccess::Binary) << c.code;
    }
    EXPECT_STREQ(DbGetFieldType(131)->getter, "GetBigInt");
    EXPECT_STREQ(DbGetFieldType(203)->setter, "SetString");
    for (int code : {0, 1, 6, 14, 72, 201, 255, -1, 1000})
        EXPECT_EQ(DbGetFieldType(code), nullptr) << code;
}

TEST(DbFieldType, TheLayoutRuleMovesBySlotOrWidth)
{
    // integer, varchar, double: offsets 0, 4, 12.
    uint32_t second = DbNextFieldOffset(0, 4, true);
    // A varchar takes an 8-byte slot in the row, not its width: 4 + 8 = 12, not 4 + 33.
    uint32_t third = DbNextFieldOffset(second, 33, false);
    EXPECT_EQ(second, 4u);
    EXPECT_EQ(third, 12u);
    // 65535 + 65535 comes back whole; a 16-bit result would have wrapped to 65534 and hidden the
    // overflow.
    EXPECT_EQ(DbNextFieldOffset(65535, 65535, true), 131070u); // seen unwrapped
}
