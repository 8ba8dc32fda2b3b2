#pragma once
// The statics tests' world: a folder of the program's own whose "Data"
// folder holds copies of the fixture databases (tests/fixtures/staticsui.sql,
// staticsgame.sql and staticsserver.sql as GameUI.mdb, game.mdb and
// k_g_server.mdb) that TableCache reads through DocStore, and a "runtime"
// folder that File::GetLumoDllPath answers (patch.ini lives one folder up).
// Made on first use, removed at exit. Also the scene: a window with the 3D
// device on the null Direct3D device, a display map with its logic map, and
// characters registered in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "lm3dmovabletest.h"
#include "lumofile.h"
#include "pluginclasses.h"
#include "start/kscclasses.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace staticsworld
{
inline constexpr char kUiDb[] = "GameUI.mdb";
inline constexpr char kGameDb[] = "game.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";

struct World
{
    std::string root;    // ends in '/'
    std::string runtime; // root + "runtime/"
    std::string data;    // root + "Data/"
};

inline std::vector<xref<TBDATA::CDBRow>>& keptRows()
{
    static std::vector<xref<TBDATA::CDBRow>> rows;
    return rows;
}

inline const World& world()
{
    static const World w = []
    {
        World made;
        made.root =
            (std::filesystem::temp_directory_path() / ("ksc-statics-" + std::to_string(getpid()))).string() +
            "/";
        made.runtime = made.root + "runtime/";
        made.data = made.root + "Data/";
        std::filesystem::remove_all(made.root);
        std::filesystem::create_directories(made.runtime);
        std::filesystem::create_directories(made.data);
        for (const char* db : {kUiDb, kGameDb, kServerDb})
            std::filesystem::copy_file(std::string(KSC_STATICS_FIXTURES) + db, made.data + db);
        File::SetLumoDllPathForTest(made.runtime.c_str());
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return made;
        set->SetAdoDbPath(made.data.c_str());
        for (const char* db : {kUiDb, kGameDb, kServerDb})
            tbdatafixture::defineDatabase(db);
        struct Keyed
        {
            const char* db;
            const char* table;
            int usage;
        };
        // Read-only tables in one block; the tables the game or a test writes
        // rows into in ordinary memory.
        static const Keyed keyed[] = {
            {kUiDb, "KeyName", DBUSETYPE_NORMAL},         {kUiDb, "LoadMap", DBUSETYPE_NORMAL},
            {kUiDb, "AchieveData", DBUSETYPE_NORMAL},     {kGameDb, "ScriptCommand", DBUSETYPE_BUF},
            {kGameDb, "BrokenPartRId", DBUSETYPE_NORMAL}, {kGameDb, "Task", DBUSETYPE_BUF},
            {kGameDb, "TaskUI", DBUSETYPE_BUF},           {kServerDb, "rolesvp", DBUSETYPE_BUF},
            {kServerDb, "rolescp", DBUSETYPE_BUF},        {kUiDb, "NpcChat_Text", DBUSETYPE_BUF},
            {kUiDb, "NpcChat_Act", DBUSETYPE_BUF},        {kUiDb, "NpcChatList", DBUSETYPE_NORMAL},
            {kGameDb, "RoleInfoPos", DBUSETYPE_BUF},      {kGameDb, "Designation", DBUSETYPE_BUF},
        };
        for (const Keyed& k : keyed)
            set->SetRowKey(k.db, k.table, 0, k.usage);
        // The key names live in ordinary memory, so that a test can change
        // one: made here and held (a made row leaves with its last
        // reference). 300 is beyond the key indexes.
        static const struct
        {
            int32_t key;
            const char* name;
        } names[] = {{1, "Esc"}, {30, "KeyA"}, {40, ""}, {65, "A"}, {255, "Last"}, {300, "Beyond"}};
        for (const auto& n : names)
        {
            keptRows().emplace_back(new TBDATA::CDBRow(kUiDb, "KeyName", 0, &n.key, 1));
            EXPECT_TRUE(keptRows().back()->IsValid()) << n.key;
            keptRows().back()->SetString(1, n.name);
        }
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{made.root};
        return made;
    }();
    return w;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline TBDATA::CDBRow row(const char* db, const char* table, int32_t key)
{
    return TBDATA::CDBRow(db, table, 0, &key, 0);
}

// The window with the 3D device, the game's classes registered, a display
// map (with its logic map) that is the current one, and the boxes shown.
class Scene : public lm3dtest::MovableWindow
{
protected:
    static void SetUpTestSuite()
    {
        world();
        lumo2::registerPluginClasses(ksc::builtClasses());
    }
    void SetUp() override
    {
        MovableWindow::SetUp();
        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(parent.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        script::VREFT<GameMap> game(new GameMap());
        game->setParent(display.get(), nullptr);
        display->setVar("_GameMap", game.get());
        display->OnCreated();
        ASSERT_EQ(DisplayMap::GetInstance(), display.get());
    }
    void TearDown() override
    {
        for (auto& u : users)
            if (u)
                u->del();
        users.clear();
        logic = nullptr;
        if (display)
        {
            display->_tidyVar();
            display->OnDelete();
        }
        display = nullptr;
        MovableWindow::TearDown();
    }
    // A character registered under the role id whose "bodyact" (and child
    // "Action") is a model at the position.
    Item* user(int roleId, float x, float y, float z, bool withModel = true)
    {
        script::VREFT<Item> made(new Item());
        made->setParent(display.get(), nullptr);
        if (withModel)
        {
            LM3D_Movable* model = new LM3D_Movable();
            model->setName("Action");
            model->setParent(made.get(), nullptr);
            model->OnCreat();
            model->set_Pos(K3Vector3(x, y, z));
            made->setVar("bodyact", model);
        }
        logic->AddUser(roleId, made.get());
        users.push_back(made);
        return made.get();
    }
    int Boxes(const std::string& text) const
    {
        int n = 0;
        for (const auto& b : boxes)
            n += b.text.find(text) != std::string::npos;
        return n;
    }

    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    std::vector<script::VREFT<Item>> users;
};
} // namespace staticsworld
