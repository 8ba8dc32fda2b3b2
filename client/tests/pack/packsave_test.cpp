// Save files: rows of a table written to "_<role>_<database>.sav" in the
// current folder and read back, and files that are not whole, names that
// would leave the folder, and tables without rows refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "itemio.h"
#include "packtables.h"

namespace
{
using packtables::kGoods;
using packtables::put;
namespace fs = std::filesystem;

// The process stands in "inner", one level below a folder of its own, so relative save names land
// there and a file written one level up would still show inside the test's folder. SetUp makes
// three rows that the tests save, change and load back.
class PackSave : public packtables::PackTree
{
protected:
    void SetUp() override
    {
        PackTree::SetUp();
        // The runtime extension's hook, which this program does not load.
        oldHook = ItemIo::_PRC_GetSomeDbRowBuf;
        // The hook is a static member shared by the whole program, so TearDown must put the old
        // value back for later tests.
        ItemIo::_PRC_GetSomeDbRowBuf = tbdatafixture::rowBlockHook;
        folder = fs::temp_directory_path() / ("ipack_save_" + std::to_string(::getpid()));
        fs::create_directories(folder / "inner");
        before = fs::current_path();
        fs::current_path(folder / "inner");
        for (int32_t id = 1; id <= 3; ++id)
        {
            // Rows are kept in the order they are made, so rows[0] has key 1 and rows[2] has key
            // 3; the tests count on this.
            TBDATA::CDBRow& r = row("SaveRows", id);
            r.SetInt(1, id * 10);
            r.SetString(2, ("row " + std::to_string(id)).c_str());
            // The blob is id bytes of value id, 01 for key 1 and 03 03 03 for key 3, so the rows
            // also differ in length.
            const std::string blob(static_cast<size_t>(id), static_cast<char>(id));
            r.SetBinary(3, blob.data(), int(blob.size()));
        }
    }
    void TearDown() override
    {
        // The process must step out before the folder is removed, or it would stand in a folder
        // that is gone.
        fs::current_path(before);
        fs::remove_all(folder);
        ItemIo::_PRC_GetSomeDbRowBuf = oldHook;
        PackTree::TearDown();
    }
    static uint32_t tableHash(const char* table = "SaveRows")
    {
        // The rows are selected anew on each call, so the hash code is that of the table as it is
        // now.
        TBDATA::CDBTable all;
        all.SelectAll(kGoods, table);
        return all.GetMyhascode();
    }
    // Every row changed: a load that applies nothing leaves them so.
    void changeRows()
    {
        for (size_t i = 0; i < 3; ++i)
        {
            rows[i].SetInt(1, -1);
            rows[i].SetString(2, "changed");
        }
    }
    static std::string fileOf(const std::string& name)
    {
        // A missing file reads as an empty string.
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const std::string& name, const std::string& bytes)
    {
        // Opening truncates the old content, and the temporary stream closes at the end of the
        // statement, so a load that follows sees all the bytes.
        std::ofstream(name, std::ios::binary) << bytes;
    }

    ItemIo::PRC_GetSomeDbRowBuf oldHook = nullptr;
    fs::path folder, before;
};

TEST_F(PackSave, SavedRowsComeBackWithTheSameHashCode)
{
    const uint32_t saved = tableHash();
    ASSERT_EQ(pack->SaveTableToFile(9, kGoods, "SaveRows", nullptr), 0);
    const std::string name = "_9_k_g_goods.mdb.sav";
    const std::string file = fileOf(name);
    // A 4-byte count and a 4-byte size for each of three rows make 16, before any row bytes.
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file.substr(0, 4), std::string("\x03\0\0\0", 4));
    EXPECT_TRUE(IPack::SaveBlockWellFormed(file.data(), file.size()));

    changeRows();
    // Without this difference, the equal hash code after loading would prove nothing.
    ASSERT_NE(tableHash(), saved);
    ASSERT_EQ(pack->LoadFileToTable(9, kGoods), 0);
    EXPECT_EQ(tableHash(), saved);
    EXPECT_STREQ(rows[1].GetString(2), "row 2");
    EXPECT_EQ(rows[2].GetInt(1), 30);
}

TEST_F(PackSave, ASelectTextSavesTheRowsItFinds)
{
    // n is 10, 20 and 30, so n>15 finds keys 2 and 3 and the file's count is 2.
    ASSERT_EQ(pack->SaveTableToFile(4, kGoods, "", "SELECT * FROM SaveRows WHERE n>15"), 0);
    EXPECT_EQ(fileOf("_4_k_g_goods.mdb.sav").substr(0, 4), std::string("\x02\0\0\0", 4));
    changeRows();
    ASSERT_EQ(pack->LoadFileToTable(4, kGoods), 0);
    EXPECT_EQ(rows[0].GetInt(1), -1) << "not in the selection";
    EXPECT_EQ(rows[1].GetInt(1), 20);
    EXPECT_EQ(rows[2].GetInt(1), 30);
}

TEST_F(PackSave, ANegativeRoleAndTheDatabaseNameMakeTheFileName)
{
    EXPECT_EQ(IPack::SaveFileName(-5, "k_g_goods.mdb"), "_-5_k_g_goods.mdb.sav");
    ASSERT_EQ(pack->SaveTableToFile(-5, kGoods, "SaveRows", nullptr), 0);
    EXPECT_TRUE(fs::exists("_-5_k_g_goods.mdb.sav"));
}

TEST_F(PackSave, ATableWithoutRowsLeavesAnEmptyFileAndFails)
{
    // Old bytes are put there first to show that a failed save still empties the file.
    writeFile("_9_k_g_goods.mdb.sav", "old bytes");
    EXPECT_EQ(pack->SaveTableToFile(9, kGoods, "EmptyRows", nullptr), IPack::kPackFail);
    ASSERT_TRUE(fs::exists("_9_k_g_goods.mdb.sav"));
    EXPECT_EQ(fs::file_size("_9_k_g_goods.mdb.sav"), 0u);
    EXPECT_EQ(pack->SaveTableToFile(9, kGoods, nullptr, nullptr), IPack::kPackFail) << "nothing to select";
    EXPECT_EQ(pack->LoadFileToTable(10, kGoods), IPack::kPackFail) << "no file";
}

TEST_F(PackSave, FilesThatAreNotWholeChangeNoRow)
{
    ASSERT_EQ(pack->SaveTableToFile(9, kGoods, "SaveRows", nullptr), 0);
    const std::string good = fileOf("_9_k_g_goods.mdb.sav");
    std::string sizesPastEnd = good;
    // Byte 4 is the low byte of the first size, right after the count; adding one makes the sizes
    // claim a byte more than the file has.
    sizesPastEnd[4] = char(sizesPastEnd[4] + 1);
    std::string countPastFile;
    put(countPastFile, 1000, 4);
    put(countPastFile, 0, 4);
    std::string negative;
    put(negative, -1, 4);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"shorter than a count", good.substr(0, 3)},
        {"cut in the size table", good.substr(0, 9)},
        {"cut in the rows", good.substr(0, good.size() - 1)},
        {"bytes after the rows", good + "x"},
        {"a size past the end", sizesPastEnd},
        {"a count past the file", countPastFile},
        {"a negative count", negative},
    };
    changeRows();
    const uint32_t changed = tableHash();
    for (const Case& c : cases)
    {
        writeFile("_9_k_g_goods.mdb.sav", c.bytes);
        EXPECT_FALSE(IPack::SaveBlockWellFormed(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(pack->LoadFileToTable(9, kGoods), IPack::kPackFail) << c.what;
        // Compared after each case, because a load that applied some rows before failing would
        // show here.
        EXPECT_EQ(tableHash(), changed) << c.what;
    }
    // A count of 0 is a whole file with nothing in it.
    writeFile("_9_k_g_goods.mdb.sav", std::string(4, '\0'));
    EXPECT_EQ(pack->LoadFileToTable(9, kGoods), 0);
    EXPECT_EQ(tableHash(), changed);
}

TEST_F(PackSave, DatabaseNamesThatLeaveTheFolderAreRefused)
{
    const char* names[] = {"../k_g_goods.mdb", "..", "a/b.mdb", "a\\b.mdb", "/k_g_goods.mdb", ""};
    for (const char* name : names)
    {
        EXPECT_EQ(pack->SaveTableToFile(9, name, "SaveRows", nullptr), IPack::kPackFail) << name;
        EXPECT_EQ(pack->LoadFileToTable(9, name), IPack::kPackFail) << name;
    }
    EXPECT_EQ(pack->SaveTableToFile(9, nullptr, "SaveRows", nullptr), IPack::kPackFail);
    // A table name is a name, not a condition.
    EXPECT_EQ(pack->SaveTableToFile(9, kGoods, "SaveRows WHERE n>15", nullptr), IPack::kPackFail);
    // A refusal must come before any file is made, so not even an empty one may be left.
    EXPECT_TRUE(fs::is_empty(folder / "inner"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "only the inner folder";
}
} // namespace
