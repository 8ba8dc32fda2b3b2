#pragma once
// The nearby tests' world: a folder of the program's own whose "Data"
// folder holds copies of the fixture databases (tests/fixtures/
// nearbyserver.sql and nearbyclinet.sql as k_g_server.mdb and
// k_g_clinet.mdb) read through DocStore; and the scene: a window with the 3D
// device on the null Direct3D device, a display map ("world") with its logic
// map, the player's position manager "POSMGR" and characters registered in
// the logic map, each with its model "Action" placed where the test says.
// Scripts run on the display map, where the items under test live.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "lm3dmovabletest.h"
#include "pluginclasses.h"
#include "posmgrinterface.h"
#include "start/kscclasses.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace nearbyworld
{
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kClientDb[] = "k_g_clinet.mdb";

inline const std::string& dataFolder()
{
    static const std::string folder = []
    {
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-nearby-" + std::to_string(getpid()))).string() + "/";
        const std::string data = root + "Data/";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(data);
        for (const char* db : {kServerDb, kClientDb})
            std::filesystem::copy_file(std::string(KSC_NEARBY_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return data;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kServerDb, kClientDb})
            EXPECT_TRUE(tbdatafixture::defineDatabase(db)) << db;
        set->SetRowKey(kServerDb, "rolescp", 0, DBUSETYPE_BUF);
        set->SetRowKey(kServerDb, "userscp", 1, DBUSETYPE_BUF);
        // The match tables get rows made by the game: ordinary memory.
        set->SetRowKey(kServerDb, "pvpend_user", 0, DBUSETYPE_NORMAL);
        set->SetRowKey(kServerDb, "pvpend_map", 0, DBUSETYPE_NORMAL);
        set->SetRowKey(kClientDb, "mapareadef", 3, DBUSETYPE_BUF);
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return data;
    }();
    return folder;
}

inline TBDATA::CDBRow row(const char* table, int keyColumn, int32_t key)
{
    return TBDATA::CDBRow(kServerDb, table, keyColumn, &key, 0);
}

// The player's position manager: a position and a facing (degrees).
class TestPosMgr : public Item, public PosmgrInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != PosmgrInterface::kId || !out)
            return Item::QueryInterface2(id, out);
        *out = static_cast<PosmgrInterface*>(this);
        return 1;
    }
    void GetPos(float* x, float* y, float* z) override
    {
        *x = pos.x;
        *y = pos.y;
        *z = pos.z;
    }
    float GetRote() override { return facing; }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}

    D3DXVECTOR3 pos{0, 0, 0};
    float facing = 0;
};

class Scene : public lm3dtest::MovableWindow
{
protected:
    static void SetUpTestSuite()
    {
        dataFolder();
        lumo2::registerPluginClasses(ksc::builtClasses());
    }
    void SetUp() override
    {
        MovableWindow::SetUp();
        display = new DisplayMap();
        display->setName("world");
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
        posMgr = new TestPosMgr();
        posMgr->setName("POSMGR");
        posMgr->setParent(display.get(), nullptr);
        display->setVar("posmgr", posMgr.get());
        Run("var __r = 0; var __o = 0;");
    }
    void TearDown() override
    {
        for (auto& u : users)
            if (u && !u->isDestroyed())
                u->del();
        users.clear();
        posMgr = nullptr;
        logic = nullptr;
        if (display)
        {
            display->_tidyVar();
            display->OnDelete();
        }
        display = nullptr;
        MovableWindow::TearDown();
    }
    // A character of the object type registered under the role id, its
    // model "Action" at the position; published to scripts as "c<role id>".
    Item* user(int roleId, int objectType, float x, float y, float z)
    {
        script::VREFT<Item> made(new Item());
        made->setName(("c" + std::to_string(roleId)).c_str());
        made->setParent(display.get(), nullptr);
        made->setObjectType(objectType);
        LM3D_Movable* model = new LM3D_Movable();
        model->setName("Action");
        model->setParent(made.get(), nullptr);
        model->OnCreat();
        model->set_Pos(K3Vector3(x, y, z));
        logic->AddUser(roleId, made.get());
        display->setVar(("c" + std::to_string(roleId)).c_str(), made.get());
        users.push_back(made);
        return made.get();
    }
    // Runs gml on the display map.
    void Run(const std::string& text) { display->scripttxt(text.c_str()); }
    // The value of a gml expression on the display map: a number, or the
    // object it names.
    long Eval(const std::string& expression)
    {
        Run("__r = " + expression + ";");
        VREF v = display->getOwnVar("__r");
        return v ? v->to_long() : -9999;
    }
    Item* EvalItem(const std::string& expression)
    {
        Run("__o = " + expression + ";");
        VREF v = display->getOwnVar("__o");
        VREF as = v ? v->QueryInterface("Item") : VREF();
        return dynamic_cast<Item*>(as.get());
    }

    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<TestPosMgr> posMgr;
    std::vector<script::VREFT<Item>> users;
};
} // namespace nearbyworld
