#pragma once
// The map tests' world: a folder of the program's own whose "Data" folder
// holds copies of the fixture databases (tests/fixtures/mapclinet.sql and
// mapserver.sql as k_g_clinet.mdb and k_g_server.mdb, and npcdef.mdb where
// the program's fixtures have one: the map tests' mapnpcdef.sql) that TableCache reads
// through DocStore, whole (DBUSETYPE_BUF), with the map relations declared;
// a "work" folder for the pages a test writes. Made on first use, removed at
// exit. Also the process clock under a test's hand, and the tree with the
// game's classes registered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "item/itemtest.h"
#include "start/kscclasses.h"
#include "system.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace mapworld
{
inline constexpr char kClientDb[] = "k_g_clinet.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kNpcDb[] = "npcdef.mdb";

struct World
{
    std::string root; // ends in '/'
    std::string data;
    std::string work;
};

inline const World& world()
{
    static const World w = []
    {
        World made;
        made.root =
            (std::filesystem::temp_directory_path() / ("ksc-map-" + std::to_string(getpid()))).string() + "/";
        made.data = made.root + "Data/";
        made.work = made.root + "work/";
        std::filesystem::remove_all(made.root);
        std::filesystem::create_directories(made.data);
        std::filesystem::create_directories(made.work);
        for (const char* db : {kClientDb, kServerDb})
            std::filesystem::copy_file(std::string(KSC_MAP_FIXTURES) + db, made.data + db);
        // The NPC definitions only where the program's fixtures have them.
        const bool npcDefs = std::filesystem::exists(std::string(KSC_MAP_FIXTURES) + kNpcDb);
        if (npcDefs)
            std::filesystem::copy_file(std::string(KSC_MAP_FIXTURES) + kNpcDb, made.data + kNpcDb);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return made;
        set->SetAdoDbPath(made.data.c_str());
        for (const char* db : {kClientDb, kServerDb})
            tbdatafixture::defineDatabase(db);
        if (npcDefs)
            tbdatafixture::defineDatabase(kNpcDb);
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
        };
        static const Keyed keyed[] = {
            {kClientDb, "mapdef", 0},          {kClientDb, "mapareadef", 3},
            {kClientDb, "mapbirthdef", 0},     {kClientDb, "entranceposdef", 2},
            {kClientDb, "map_display_def", 0}, {kServerDb, "rolescp", 0},
            {kServerDb, "userscp", 1},         {kServerDb, "role_pos_rote", 0},
            {kServerDb, "rolessvp", 0},
        };
        for (const Keyed& k : keyed)
            set->SetRowKey(k.db, k.table, k.key, DBUSETYPE_BUF);
        if (npcDefs)
            set->SetRowKey(kNpcDb, "npcdeftb", 0, DBUSETYPE_BUF);
        set->SetRelation("myareadef", kClientDb, "mapdef", 0, kClientDb, "mapareadef", 0, false);
        set->SetRelation("mapbirthdef", kClientDb, "mapareadef", 3, kClientDb, "mapbirthdef", 1, false);
        set->SetRelation("myentrancepos", kClientDb, "mapareadef", 3, kClientDb, "entranceposdef", 0, false);
        set->SetRelation("RelaMapdisplay", kClientDb, "mapareadef", 3, kClientDb, "map_display_def", 1,
                         false);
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
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A row of the fixture, opened by its key column.
inline TBDATA::CDBRow row(const char* db, const char* table, int keyColumn, int32_t key)
{
    return TBDATA::CDBRow(db, table, keyColumn, &key, 0);
}
inline void setPosition(int32_t roleId, float x, float y, float z)
{
    TBDATA::CDBRow r = row(kServerDb, "role_pos_rote", 0, roleId);
    ASSERT_TRUE(r.IsReady()) << roleId;
    ASSERT_TRUE(r.SetFloat(1, x));
    ASSERT_TRUE(r.SetFloat(2, y));
    ASSERT_TRUE(r.SetFloat(3, z));
}
inline void setInt(const char* table, int keyColumn, int32_t key, int column, int32_t value)
{
    TBDATA::CDBRow r = row(kServerDb, table, keyColumn, key);
    ASSERT_TRUE(r.IsReady()) << table << " " << key;
    ASSERT_TRUE(r.SetInt(column, value));
}

// The process clock under the test's hand while it lives.
class FakeClock
{
public:
    explicit FakeClock(int64_t start)
    {
        s_now = start;
        xsetClockSource(&now);
    }
    ~FakeClock() { xsetClockSource(nullptr); }
    void set(int64_t ms) { s_now = ms; }
    void advance(int64_t ms) { s_now += ms; }
    static int64_t now() { return s_now; }

private:
    static inline int64_t s_now = 0;
};

// The item tree (two windows) with the game's built classes registered and
// the fixture databases in place.
class MapTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        world();
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
    }
    void TearDown() override
    {
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // A plain item named `name` under the parent, with script text run on it.
    Item* item(Item* parent, const char* name, const char* script = nullptr, int objectType = 0)
    {
        auto* made = new Item();
        if (name)
            made->setName(name);
        made->setParent(parent, nullptr);
        if (objectType)
            made->setObjectType(objectType);
        if (script)
            made->lml(script);
        return made;
    }
    long var(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? v->to_long() : -999;
    }
};
} // namespace mapworld
