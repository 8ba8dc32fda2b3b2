// DocStore's schema reader over an Access-format file (stored as SQLite).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "adodatabase.h"
#include "dataset.h"
#include "db_test_hooks.h"

namespace
{
class DocStoreSchemaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is static because each test gets a new fixture object. Together with the
        // process number it keeps files apart between tests and between test programs running side
        // by side.
        static int counter = 0;
        path = (std::filesystem::temp_directory_path() /
                ("docschema-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".mdb"))
                   .string();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        int rc = sqlite3_exec(db,
                              "CREATE TABLE m(id INTEGER, price CURRENCY, qty INTEGER, name TEXT(50), memo TEXT, "
                              "ok BIT, at DATETIME);"
                              "CREATE INDEX m_pair ON m(qty, id);"
                              "CREATE INDEX m_single ON m(name);",
                              nullptr, nullptr, &error);
        sqlite3_free(error);
        // The message is freed and the connection closed before rc is asserted, because a failed
        // ASSERT leaves the function at once. The file is also no longer held when the reader
        // opens it.
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    void TearDown() override { std::filesystem::remove(path); }

    std::string path;
};
} // namespace

TEST_F(DocStoreSchemaTest, DefinesFieldsByTheWidthTable)
{
    AdoDataBase db;
    DatasetDataDef def;
    BoxCapture boxes;
    ASSERT_TRUE(db._GetFieldType(def, path.c_str(), "m"));
    // Inline fields take their width in the row, the others a slot of 8 bytes. So id ends at 4,
    // the empty price slot at 12, qty at 16, name at 24, memo at 32, ok at 34 and at at 50, the
    // row size. The width of name is 50 characters of two bytes and one more byte, 101.
    const struct
    {
        const char* name;
        int type;
        int width;
        bool isInline;
        int offset;
    } expected[] = {
        {"id", adInteger, 4, true, 0},
        // Unhandled: an empty slot, which keeps the next field's offset small.
        {"price", adCurrency, 65535, false, 4},
        {"qty", adInteger, 4, true, 12},
        {"name", adWChar, 101, false, 16},
        {"memo", adWChar, 65535, false, 24},
        {"ok", adBoolean, 2, true, 32},
        {"at", adDate, 16, true, 34},
    };
    ASSERT_EQ(def.fields.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const FieldDef* f = def.fields[i];
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->name, expected[i].name);
        EXPECT_EQ(f->adoType, expected[i].type) << i;
        EXPECT_EQ(f->width, expected[i].width) << i;
        EXPECT_EQ(f->isInline != 0, expected[i].isInline) << i;
        EXPECT_EQ(f->offset, expected[i].offset) << i;
    }
    EXPECT_EQ(def.rowSize, 50u);
    // One box is expected, for price, with its type number 6. The unhandled column is reported but
    // does not stop the columns after it from being defined.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("GetFieldType:未处理的数据类型[" + path + "][m][price][6]"),
              std::string::npos)
        << boxes.boxes[0].text;
    // The one-column index gives no definition.
    ASSERT_EQ(def.indexes.size(), 1u);
    // Index columns are given as field positions in index order, so m_pair(qty, id) is 2, 0. The
    // unused places up to ten hold -1.
    const int16_t pair[10] = {2, 0, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(def.indexes[0]->fields[i], pair[i]) << i;
    EXPECT_EQ(db.DbNameContext(), path);
    EXPECT_EQ(db.TableNameContext(), "m");
    EXPECT_EQ(db.SqlContext(), "N/A");
}

TEST_F(DocStoreSchemaTest, FailuresLeaveTheDefinitionEmpty)
{
    AdoDataBase db;
    DatasetDataDef def;
    {
        BoxCapture boxes;
        EXPECT_FALSE(db._GetFieldType(def, path.c_str(), "nowhere"));
        // A table that is not in the file gives just false, without a box. A file that cannot be
        // opened, as in the next block, is reported with its index.
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(def.fields.empty());
    }
    {
        BoxCapture boxes;
        // The same two objects are used again for a path that does not exist, and the definition
        // must stay empty after this failure too.
        std::string missing = path + ".missing";
        EXPECT_FALSE(db._GetFieldType(def, missing.c_str(), "m"));
        EXPECT_TRUE(def.fields.empty());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("index=-10000050"), std::string::npos) << boxes.boxes[0].text;
    }
}
