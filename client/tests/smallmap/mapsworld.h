#pragma once
// The maps tests' world: a folder of the program's own whose "Data" folder
// holds copies of the fixture databases (tests/fixtures/smallmap*.sql as
// k_g_clinet.mdb, k_g_server.mdb and game.mdb), read whole through DocStore
// with the maps' two relations; the tree with the game's classes registered,
// and the gml classes the pages give the maps (the role marker "MyRole" with
// its "_arrow", teammate, NPC and task icon markers that record what the
// maps call on them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "images.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"
#include "system.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace mapsworld
{
inline constexpr char kClientDb[] = "k_g_clinet.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kGameDb[] = "game.mdb";

inline void world()
{
    static const bool made = []
    {
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-smallmap-" + std::to_string(getpid()))).string() +
            "/";
        const std::string data = root + "Data/";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(data);
        for (const char* db : {kClientDb, kServerDb, kGameDb})
            std::filesystem::copy_file(std::string(KSC_SMALLMAP_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return false;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kClientDb, kServerDb, kGameDb})
            tbdatafixture::defineDatabase(db);
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
        };
        static const Keyed keyed[] = {
            {kClientDb, "mapdef", 0},     {kClientDb, "mapareadef", 3},    {kClientDb, "map_display_def", 0},
            {kClientDb, "birthIndex", 0}, {kServerDb, "rolescp", 0},       {kServerDb, "rolessvp", 0},
            {kServerDb, "rolesvp", 0},    {kServerDb, "role_pos_rote", 0}, {kGameDb, "Designation", 0},
        };
        for (const Keyed& k : keyed)
            set->SetRowKey(k.db, k.table, k.key, DBUSETYPE_BUF);
        set->SetRelation("myareadef", kClientDb, "mapdef", 0, kClientDb, "mapareadef", 0, false);
        set->SetRelation("mapdefdisplay", kClientDb, "mapdef", 0, kClientDb, "map_display_def", 1, false);
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return true;
    }();
    (void)made;
}

// Arguments that are all reals.
inline script::ARGS reals(std::initializer_list<double> values)
{
    script::ARGS args;
    for (double v : values)
        args.add(v);
    return args;
}

inline TBDATA::CDBRow row(const char* db, const char* table, int keyColumn, int32_t key)
{
    return TBDATA::CDBRow(db, table, keyColumn, &key, 0);
}
// The player's position row (role 1): every field written, one notice each.
inline void setPlayer(float x, float y, float z, float r4, float r5, float r6)
{
    TBDATA::CDBRow r = row(kServerDb, "role_pos_rote", 0, 1);
    ASSERT_TRUE(r.IsReady());
    const float v[6] = {x, y, z, r4, r5, r6};
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(r.SetFloat(i + 1, v[i]));
}

// The gml classes of the test pages: markers record the calls the maps make.
constexpr char kClasses[] = R"(
class MyRole Images { size(10, 10); var _arrow = new Images { size(4, 4); }; }
class BareRole Images { size(6, 6); }
class RecMarker Images {
    var desig = ""; var bound = -1; var boundName = ""; var alphaSeen = -1;
    void SetDesignation(t) { desig = t; }
    void BindID(i, n) { bound = i; boundName = n; }
    void setalpha(a) { alphaSeen = a; }
    size(8, 8);
}
class Teammate RecMarker { }
class Teammate1 RecMarker { }
class Teammate2 RecMarker { }
class Teammate3 RecMarker { }
class Teammate4 RecMarker { }
class BMVillageNpc RecMarker { }
class Flag RecMarker { }
class NpcDot RecMarker { size(6, 6); }
class Sigh Images { size(5, 3); }
class Question Images { size(5, 4); }
class BookQuestion Images { size(5, 5); }
)";

class MapsTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        world();
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
        script::ScrivoObject::addClass("Images", new Images());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        m_scriptClasses = script::ScrivoObject::scriptClasses();
        windowA->lml(kClasses);
    }
    // The classes a test declared hold the window they were declared in:
    // the tree goes first, then the collection, then the classes.
    void TearDown() override
    {
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        for (const auto& declared : script::ScrivoObject::scriptClasses())
            if (std::find(m_scriptClasses.begin(), m_scriptClasses.end(), declared) == m_scriptClasses.end())
                script::ScrivoObject::removeScriptClass(declared.first.c_str());
        TreeTest::TearDown();
    }
    Item* item(Item* parent, const char* name, int w = 0, int h = 0)
    {
        auto* made = new Item();
        if (name)
            made->setName(name);
        made->setParent(parent, nullptr);
        if (w || h)
            made->setSize(w, h);
        return made;
    }
    static long var(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? v->to_long() : -999;
    }
    static std::string text(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? std::string(v->to_string()) : "<none>";
    }
    static script::CFUNRESULT call(Item* on, const char* method, const script::ARGS& args = script::ARGS())
    {
        return on->script_callfunc(script::idOf(method), args, nullptr);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_scriptClasses;
};
} // namespace mapsworld
