// Table definitions built field by field, their image, and loading images
// that nothing vouches for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "db_test_hooks.h"
#include "xmem.h"

namespace
{
// Copies by size, because an image contains zero bytes and would be cut at the first one if read
// as a C string.
std::string imageOf(const DatasetDataDef& def)
{
    xmem out(__FILE__, __LINE__, "imageOf", 64, 64);
    EXPECT_TRUE(DatasetDataDefOper::WriteImage(out, def));
    return std::string(out.getBuf(), out.size());
}

// An owning buffer of exactly the given bytes, so that a read past them
// lands outside the block.
xref<DbMemMgr> bufferOf(const std::string& bytes)
{
    // The copy is skipped for no bytes, so an empty image can be tested without handing memcpy a
    // pointer that may be null.
    xref<DbMemMgr> buffer(new DbMemMgr);
    EXPECT_TRUE(buffer->CreateBuf(uint32_t(bytes.size())));
    if (!bytes.empty())
        std::memcpy(buffer->buf, bytes.data(), bytes.size());
    return buffer;
}

// A int, B varchar(32), C smallint, with the widths the schema reader gives.
void defineABC(DatasetDataDef& def)
{
    // The count comes first because it makes the places that SetFieldDef fills, and the fields go
    // in order because each offset follows from the fields before it. The varchar's width of 33 is
    // 32 characters and a terminator.
    DatasetDataDefOper::SetFieldCount(3, def);
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "A"));
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_VARCHAR, 33, false, "B"));
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_SMALLINT, 2, true, "C"));
}

std::string u16(uint16_t v)
{
    // Low byte first, whatever the byte order of the machine: 0x0102 becomes the bytes 02 01. u32
    // builds on this, so u32(3) is 03 00 00 00.
    return std::string{char(v & 0xFF), char(v >> 8)};
}
std::string u32(uint32_t v)
{
    return u16(uint16_t(v)) + u16(uint16_t(v >> 16));
}
// One field record as the image holds it.
std::string record(uint16_t offset, uint16_t width, uint8_t type, bool isInline, const std::string& name)
{
    // Eight fixed bytes, then the name with its terminator, which the stored length counts. A
    // one-letter name gives length 2 and a record of 10 bytes, with no padding before the next
    // one.
    return u16(offset) + u16(width) + u16(uint16_t(name.size() + 1)) + char(type) + char(isInline ? 1 : 0) +
           name + '\0';
}
} // namespace

TEST(DatasetDataDef, FieldsAreLaidOutByTheLayoutRule)
{
    DatasetDataDef def;
    defineABC(def);
    ASSERT_EQ(def.fields.size(), 3u);
    EXPECT_EQ(def.fields[0]->offset, 0);
    // An inline field takes its own width and any other takes 8 bytes, whatever its width: A ends
    // at 4, B at 12 and C at 14, which is the row size. Nothing is aligned.
    EXPECT_EQ(def.fields[1]->offset, 4);
    EXPECT_EQ(def.fields[2]->offset, 12); // the varchar takes an 8-byte slot
    EXPECT_EQ(def.rowSize, 14u);
    EXPECT_FALSE(def.allInline);
    EXPECT_TRUE(def.fieldsSet);
    for (FieldDef* field : def.fields)
        EXPECT_EQ(field->nameLength, 2);
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("B", def), 1);
    // Names are matched by exact case, and -1 is the answer for an unknown one.
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("b", def), -1);
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("nobody", def), -1);

    std::string image = imageOf(def);
    // The field count and the index count stand first, then the field records: 8 + 3 × 10 = 38
    // bytes.
    std::string expected = u32(3) + u32(0) + record(0, 4, 3, true, "A") + record(4, 33, 200, false, "B") +
                           record(12, 2, 2, true, "C");
    ASSERT_EQ(image.size(), 38u);
    EXPECT_EQ(image, expected);
}

TEST(DatasetDataDef, AnEmptyDefinitionWritesTwoZeroCounts)
{
    DatasetDataDef def;
    EXPECT_EQ(imageOf(def), u32(0) + u32(0));
    EXPECT_EQ(def.rowSize, 0u);
    // The flag starts true and is cleared by a field that is not inline, so a definition without
    // fields counts as all inline.
    EXPECT_TRUE(def.allInline);
    EXPECT_FALSE(def.fieldsSet);
}

TEST(DatasetDataDef, AllInlineFieldsKeepTheFlag)
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(2, def);
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_BIGINT, 8, true, "id"));
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_DATE, 16, true, "when"));
    EXPECT_TRUE(def.allInline);
    // Both fields take their full width, 8 + 16 = 24, as neither is put in an 8-byte slot for
    // being out of line.
    EXPECT_EQ(def.rowSize, 24u);
    EXPECT_EQ(def.fields[1]->offset, 8);
}

TEST(DatasetDataDef, ANameDefinedTwiceMapsToTheLaterField)
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(2, def);
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "X"));
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_INTEGER, 4, true, "X"));
    // Each definition of a name replaces the entry in the name lookup, so the last one wins.
    // Loading has to enter the records in the same order to give the same answer.
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("X", def), 1);

    // Loaded back, the image keeps the same rule.
    DatasetDataDef loaded;
    ASSERT_TRUE(DatasetDataDefOper::LoadImage(loaded, bufferOf(imageOf(def))));
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("X", loaded), 1);
}

TEST(DatasetDataDef, AFieldWhoseOffsetWouldPass65535IsRefused)
{
    BoxCapture boxes;
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(4, def);
    // Offsets are stored in 16 bits. This field fills 0 to 65534, so the next one starts at 65535,
    // the last value that fits, and the third would start at 65537.
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_BINARY, 65535, true, "blob"));
    // 65535 itself is still an offset.
    ASSERT_TRUE(DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_SMALLINT, 2, true, "last"));
    EXPECT_EQ(def.fields[1]->offset, 65535);
    EXPECT_TRUE(boxes.boxes.empty());
    // Kept to show that the refusal below changes nothing: the place stays null, the row size is
    // the same and the name is not entered. The row size itself may pass 65535, being wider than
    // an offset.
    uint32_t rowSize = def.rowSize;

    EXPECT_FALSE(DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_INTEGER, 4, true, "wrapped"));
    EXPECT_EQ(def.fields[2], nullptr);
    EXPECT_EQ(def.rowSize, rowSize);
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("wrapped", def), -1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "TableCache");
    EXPECT_NE(boxes.boxes[0].text.find("wrapped"), std::string::npos);
}

TEST(DatasetDataDef, AFieldOutsideTheListOrAfterAGapIsRefused)
{
    BoxCapture boxes;
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(3, def);
    // Three refusals with one message box each: a place past the end of the list, a place whose
    // predecessors are undefined so that its offset cannot be known, and a null name.
    EXPECT_FALSE(DatasetDataDefOper::SetFieldDef(def, 3, DBTYPE_INTEGER, 4, true, "past"));
    EXPECT_FALSE(DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_INTEGER, 4, true, "gap"));
    EXPECT_FALSE(DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, nullptr));
    EXPECT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(def.rowSize, 0u);
    EXPECT_FALSE(def.fieldsSet);
    // A definition with an undefined field has no image.
    xmem out(__FILE__, __LINE__, "test", 64, 64);
    EXPECT_FALSE(DatasetDataDefOper::WriteImage(out, def));
    // The check comes before any output, so not even the two counts are written for an incomplete
    // definition.
    EXPECT_EQ(out.size(), 0u);
}

TEST(DatasetDataDef, ShrinkingTheListForgetsTheFieldsBeyond)
{
    DatasetDataDef def;
    defineABC(def);
    DatasetDataDefOper::SetFieldCount(1, def);
    // Only A is left, 4 bytes at offset 0. The row size and the name lookup must shrink with the
    // list, or lookups would return places that no longer exist.
    EXPECT_EQ(def.rowSize, 4u);
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("C", def), -1);
    EXPECT_EQ(DatasetDataDefOper::GetFieldIndex("A", def), 0);
}

TEST(DatasetDataDef, IndexPlacesWithoutAFieldStayMinusOne)
{
    DatasetDataDef def;
    defineABC(def);
    // An index has ten places holding field numbers in key order, here C and then A, with -1 for a
    // place not used.
    const int16_t places[10] = {2, 0, -1, -1, -1, -1, -1, -1, -1, -1};
    DatasetDataDefOper::SetIndexesDef(places, def);
    ASSERT_EQ(def.indexes.size(), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(def.indexes[0]->fields[i], places[i]) << i;

    std::string image = imageOf(def);
    // An index adds ten 16-bit numbers, 20 bytes, after the field records, and raises the second
    // count, at byte 4, to 1. A place of -1 is written as two FF bytes.
    ASSERT_EQ(image.size(), 38u + 20u);
    EXPECT_EQ(image.substr(4, 4), u32(1));
    std::string index;
    for (int16_t place : places)
        index += u16(uint16_t(place));
    EXPECT_EQ(image.substr(38), index);

    DatasetDataDef loaded;
    ASSERT_TRUE(DatasetDataDefOper::LoadImage(loaded, bufferOf(image)));
    ASSERT_EQ(loaded.indexes.size(), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(loaded.indexes[0]->fields[i], places[i]) << i;
}

TEST(DatasetDataDef, LoadingAWrittenImageGivesTheSameDefinitionInPlace)
{
    DatasetDataDef def;
    defineABC(def);
    const int16_t places[10] = {1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    DatasetDataDefOper::SetIndexesDef(places, def);

    // The image stands at an odd offset inside a larger block, as inside a
    // cache file: the records are read where they lie.
    std::string image = imageOf(def);
    xref<DbMemMgr> file = bufferOf("x" + image + "tail");
    xref<DbMemMgr> view(new DbMemMgr(file));
    // The view starts after the "x" and ends before "tail", so loading must go by the view's own
    // offset and length and must cope with records at unaligned addresses.
    view->offset = 1;
    view->length = uint32_t(image.size());

    DatasetDataDef loaded;
    ASSERT_TRUE(DatasetDataDefOper::LoadImage(loaded, view));
    EXPECT_EQ(loaded.image.get(), view.get());
    ASSERT_EQ(loaded.fields.size(), def.fields.size());
    const char* first = view->GetBuf();
    for (size_t i = 0; i < def.fields.size(); ++i)
    {
        const FieldDef& a = *def.fields[i];
        const FieldDef& b = *loaded.fields[i];
        EXPECT_EQ(a.offset, b.offset) << i;
        EXPECT_EQ(a.width, b.width) << i;
        EXPECT_EQ(a.adoType, b.adoType) << i;
        EXPECT_EQ(a.isInline, b.isInline) << i;
        EXPECT_STREQ(a.name, b.name) << i;
        // The address of each record must lie inside the view. That proves the fields point into
        // the image and so depend on the buffer staying alive.
        const char* at = reinterpret_cast<const char*>(loaded.fields[i]);
        EXPECT_TRUE(at >= first && at < first + image.size()) << "record " << i << " was copied";
        EXPECT_EQ(DatasetDataDefOper::GetFieldIndex(a.name, loaded), int(i));
    }
    EXPECT_EQ(loaded.rowSize, def.rowSize);
    EXPECT_EQ(loaded.allInline, def.allInline);
    ASSERT_EQ(loaded.indexes.size(), 1u);
    EXPECT_EQ(loaded.indexes[0]->fields[0], 1);
    // The definition keeps the image alive.
    EXPECT_EQ(view->getref(), 2);
    EXPECT_EQ(imageOf(loaded), image);

    // A loaded definition does not change afterwards.
    BoxCapture boxes;
    EXPECT_FALSE(DatasetDataDefOper::SetFieldDef(loaded, 0, DBTYPE_INTEGER, 4, true, "Z"));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_STREQ(loaded.fields[0]->name, "A");
}

TEST(DatasetDataDef, DamagedImagesAreRefusedWithoutReadingOutsideTheBuffer)
{
    const std::string a = record(0, 4, DBTYPE_INTEGER, true, "A");
    const std::string b = record(4, 33, DBTYPE_VARCHAR, false, "B");
    const std::string good = u32(2) + u32(0) + a + b;
    // The last byte of the good image is the terminator of B's name; overwriting it leaves a name
    // that runs to the end of the buffer with no zero.
    std::string unterminated = good;
    unterminated.back() = 'Z';
    // The record claims a name of 5 bytes while only 2 are left. The next one claims 0 bytes,
    // which has no room even for a terminator.
    std::string shortName = u32(1) + u32(0) + u16(0) + u16(4) + u16(5) + char(3) + char(1) + "AB";
    std::string emptyName = u32(1) + u32(0) + u16(0) + u16(4) + u16(0) + char(3) + char(1);
    // The length says 3 but the name ends after one letter. The explicit size is needed because a
    // string built from the literal alone would stop at the first zero.
    std::string innerNul =
        u32(1) + u32(0) + u16(0) + u16(4) + u16(3) + char(3) + char(1) + std::string("A\0\0", 3);
    const std::string blob = record(0, 65535, DBTYPE_BINARY, true, "W");
    // The first place names field 5 where the definition has only fields 0 and 1; the other nine
    // places are -1 and valid.
    const std::string index = u16(5) + std::string(18, '\xFF');

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Most cases break one rule in an otherwise good image. In the case past 65535, W ends at
    // 65535 and X at 65539, which wraps to 3 in 16 bits. Y stores that 3, so a loader that adds up
    // offsets in 16 bits would accept it.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"shorter than the counts", std::string(7, '\0')},
        {"field count too large", u32(0x7FFFFFFF) + u32(0) + a},
        {"record cut off", u32(2) + u32(0) + a + b.substr(0, 9)},
        {"name length past the end", shortName},
        {"name length 0", emptyName},
        {"unterminated name", unterminated},
        {"name shorter than its length", innerNul},
        {"first offset not 0", u32(1) + u32(0) + record(2, 4, 3, true, "A")},
        {"offset breaks the layout rule", u32(2) + u32(0) + a + record(8, 33, 200, false, "B")},
        {"offset past 65535",
         u32(3) + u32(0) + blob + record(65535, 4, 3, true, "X") + record(uint16_t(65539), 4, 3, true, "Y")},
        {"index count too large", good.substr(0, 4) + u32(2) + a + b + std::string(20, '\xFF')},
        {"index names a missing field", good.substr(0, 4) + u32(1) + a + b + index},
    };
    for (const Case& c : cases)
    {
        // Created anew for each case, so that the count of boxes below belongs to this image
        // alone.
        BoxCapture boxes;
        DatasetDataDef def;
        // A definition that held something before is emptied all the same.
        defineABC(def);
        EXPECT_FALSE(DatasetDataDefOper::LoadImage(def, bufferOf(c.bytes))) << c.what;
        EXPECT_TRUE(def.fields.empty()) << c.what;
        EXPECT_TRUE(def.indexes.empty()) << c.what;
        EXPECT_TRUE(def.fieldNumbers.empty()) << c.what;
        EXPECT_EQ(def.rowSize, 0u) << c.what;
        EXPECT_EQ(def.image.get(), nullptr) << c.what;
        // For an image of no bytes only the refusal and the emptied definition are checked, not
        // whether a box appears.
        if (!c.bytes.empty())
        {
            EXPECT_EQ(boxes.boxes.size(), 1u) << c.what;
        }
    }

    // The same bytes as a well-formed image load.
    DatasetDataDef def;
    // The counterpart to the refusals: A takes 4 bytes and B an 8-byte slot, 12 in all. It shows
    // that the cases above fail for their damage and not for the way the test builds records.
    EXPECT_TRUE(DatasetDataDefOper::LoadImage(def, bufferOf(good)));
    EXPECT_EQ(def.rowSize, 12u);
}

TEST(DatasetDataDef, AViewShorterThanItsImageIsRefused)
{
    DatasetDataDef def;
    defineABC(def);
    std::string image = imageOf(def);
    xref<DbMemMgr> whole = bufferOf(image);
    xref<DbMemMgr> view(new DbMemMgr(whole));
    // The missing byte, the last terminator, is still there in the block behind the view. Loading
    // must therefore stop at the view's length and not at the end of the buffer it shares.
    view->length = uint32_t(image.size() - 1);
    BoxCapture boxes;
    DatasetDataDef loaded;
    EXPECT_FALSE(DatasetDataDefOper::LoadImage(loaded, view));
    EXPECT_EQ(boxes.boxes.size(), 1u);
}
