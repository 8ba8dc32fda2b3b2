#pragma once
// What the DocStore tests through TableCache (loaded beside the program)
// share: a data folder of each test's own with this module's DocStore object
// published for TableCache, TableCache's interfaces, and files made and read
// back here.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dbrowinterface.h"
#include "dbsetinterface.h"
#include "filedata.h"
#include "itablecachefactory.h"
#include "xservice.h"
#include "xsharedatamap.h"

namespace docstoretest
{
inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs SQL text on a file, made if missing (Access-format files are stored
// as SQLite here).
inline void sql(const std::string& path, const std::string& text)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

template <class I> I* published(const char* iname)
{
    return static_cast<I*>(xservice::lookup(iname, "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
}

inline CDBSetInterface* theSet()
{
    return published<CDBSetInterface>("CDBSetInterface");
}

inline iTableCacheFactory* factory()
{
    return published<iTableCacheFactory>("iTableCacheFactory");
}

// mode 1: a row to change and save.
inline xref<CDBRowInterface> itemRow(const std::string& db, int32_t id, int mode = 0)
{
    xref<CDBRowInterface> row = factory()->CreateDBRow();
    row->Open(db.c_str(), "ItemDef", 0, &id, mode);
    return row;
}

// The rows 1 and 2 of ItemDef that the tests' files hold, as TableCache
// reads them: (1, "宝剑", "a long memo", 5, 2.5, yes, 2010-02-25 11:20:31)
// and (2, "abc", -3, -1.25, no).
inline void expectItemRows(const std::string& db)
{
    xref<CDBRowInterface> one = itemRow(db, 1);
    ASSERT_TRUE(one->IsValid()) << db;
    EXPECT_STREQ(one->GetString(1), "宝剑");
    EXPECT_STREQ(one->GetString(2), "a long memo");
    EXPECT_EQ(one->GetSmallInt(3), 5);
    EXPECT_EQ(one->GetDouble(4), 2.5);
    EXPECT_TRUE(one->GetBOOL(5));
    const DbDateTime* at = one->GetDateTime(6);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->wYear, 2010);
    EXPECT_EQ(at->wMonth, 2);
    EXPECT_EQ(at->wDay, 25);
    EXPECT_EQ(at->wHour, 11);
    EXPECT_EQ(at->wSecond, 31);
    xref<CDBRowInterface> two = itemRow(db, 2);
    ASSERT_TRUE(two->IsValid()) << db;
    EXPECT_STREQ(two->GetString(1), "abc");
    EXPECT_EQ(two->GetSmallInt(3), -3);
    EXPECT_EQ(two->GetDouble(4), -1.25);
    EXPECT_FALSE(two->GetBOOL(5));
}

// Each test gets "<temp>/<stem>-<pid>-<n>/Data/" as its folder, removed
// after it.
class DataFolderTest : public testing::Test
{
protected:
    explicit DataFolderTest(const char* stem) : m_stem(stem) {}

    void SetUp() override
    {
        static int counter = 0;
        root = (std::filesystem::temp_directory_path() /
                (std::string(m_stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                   .string();
        std::filesystem::create_directories(root + "/Data");
        folder = root + "/Data/";
        // TableCache finds this module's DocStore object.
        static const char date[] = "2010-2-25";
        xsharedatamap* map = xsharedatamap::instance();
        // A date published by the library stays (it is its only holder).
        if (!map->get("_system_instance_save_time_CFileDataInterface"))
            map->set("_system_instance_save_time_CFileDataInterface", uintptr_t(date));
        map->set("_system_instance_save_CFileDataInterface",
                 uintptr_t(static_cast<CFileDataInterface*>(&CFileData::instance())));
        ASSERT_NE(theSet(), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The table of a file in the folder defined in TableCache with the use
    // type.
    void define(const std::string& db, const char* table = "ItemDef", uint8_t useType = 1)
    {
        theSet()->SetAdoDbPath(folder.c_str());
        theSet()->SetRowKey(db.c_str(), table, 0, useType);
    }

    std::string root;
    std::string folder;

private:
    const char* m_stem;
};
} // namespace docstoretest
