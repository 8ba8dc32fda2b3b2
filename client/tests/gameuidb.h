#pragma once
// The settings and chat tests' world: a folder of the test program's own
// with a "runtime" folder that File::GetLumoDllPath answers (the settings
// files live beside it, one folder up), and a "Data" folder with a copy of
// the fixture GameUI.mdb (tests/fixtures/gameui.sql) that TableCache reads
// through DocStore, both loaded from the program's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dataset.h"
#include "lumofile.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace gameuidb
{
inline constexpr char kDb[] = "GameUI.mdb";

struct World
{
    std::string root;    // ends in '/'
    std::string runtime; // root + "runtime/"
    std::string data;    // root + "Data/"
};

// Made on first use, removed at exit.
inline const World& world()
{
    static const World w = []
    {
        World made;
        made.root =
            (std::filesystem::temp_directory_path() / ("ksc-chat-" + std::to_string(getpid()))).string() +
            "/";
        made.runtime = made.root + "runtime/";
        made.data = made.root + "Data/";
        std::filesystem::remove_all(made.root);
        std::filesystem::create_directories(made.runtime);
        std::filesystem::create_directories(made.data);
        std::filesystem::copy_file(KSC_FIXTURE_GAMEUI, made.data + kDb);
        File::SetLumoDllPathForTest(made.runtime.c_str());
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetAdoDbPath(made.data.c_str());
        tbdatafixture::defineDatabase(kDb);
        // The read-only tables in one block; the tables the game writes rows
        // into in ordinary memory (a block table makes no rows).
        for (const char* table : {"set_default", "CHAT_BROW"})
            set->SetRowKey(kDb, table, 0, DBUSETYPE_BUF);
        for (const char* table : {"CHAT_PRIVATENAME", "MsgChatReceive", "TempFriend"})
            set->SetRowKey(kDb, table, 0, DBUSETYPE_NORMAL);
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{made.root};
        return made;
    }();
    return w;
}

// The program's own folder, whatever folder GetLumoDllPath answers now.
inline std::string programFolder()
{
    const std::string now = File::GetLumoDllPath();
    File::SetLumoDllPathForTest(nullptr);
    std::string program = File::GetLumoDllPath();
    File::SetLumoDllPathForTest(now.c_str());
    return program;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Rows a test made: the database lets a made row go with its last
// reference, so they are kept until the test empties the table.
inline std::vector<xref<TBDATA::CDBRow>>& kept()
{
    static std::vector<xref<TBDATA::CDBRow>> rows;
    return rows;
}

// Takes every row out of the table. A row leaves the table only when its
// slot, the selection and the row object are its last holders: the rows a
// test kept are let go first.
inline void emptyTable(const char* table)
{
    for (auto it = kept().begin(); it != kept().end();)
    {
        const char* name = (*it)->GetTableName();
        if (name && std::string(name) == table)
            it = kept().erase(it);
        else
            ++it;
    }
    xref<TBDATA::CDBTable> all(new TBDATA::CDBTable(kDb, table, true));
    for (int i = all->GetRowCount() - 1; i >= 0; --i)
    {
        xref<TBDATA::CDBRow> row = all->GetRow(i);
        if (row)
            all->GetTableInterface()->DelDbRow(xref<CDBRowInterface>(row->GetRowInterface()));
    }
}

inline int rowCount(const char* table)
{
    xref<TBDATA::CDBTable> all(new TBDATA::CDBTable(kDb, table, true));
    return all->GetRowCount();
}

// A kept message: its running number, sender and from address.
inline void addMessage(int32_t sort, const char* sender, const char* from, const char* body = "hello")
{
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kDb, "MsgChatReceive", 0, &sort, 1));
    ASSERT_TRUE(row->IsValid()) << sort;
    row->SetString(1, body);
    row->SetString(2, sender);
    row->SetInt(3, 7);
    row->SetString(4, from);
    row->Update();
    kept().push_back(row);
}
} // namespace gameuidb
