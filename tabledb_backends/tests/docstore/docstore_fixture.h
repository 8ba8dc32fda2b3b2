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
