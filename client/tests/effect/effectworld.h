#pragma once
// The effect tests' world: a folder of the program's own whose "Data" folder
// holds copies of the fixture databases (tests/fixtures/kgclinet.sql,
// effserver.sql, effmonster.sql, effid.sql, effsnd.sql) that TableCache reads
// and writes through DocStore, loaded from the program's folder; a "runtime"
// folder that File::GetLumoDllPath answers; a "work" folder for the files a
// test writes. Made on first use, removed at exit. A program that needs
// more databases names them in KSC_EFFECT_MORE_DBS (quoted names, commas).
//
// Tables read from a database file are read whole (DBUSETYPE_BUF); such a
// table makes no rows. The table writer's program (KSC_EFFECT_WRITABLE) keeps
// the tables it writes as ordinary memory tables, which start without the
// file's rows: its world empties them in the file too, so that rows written
// are the only ones. A child process started with KSC_EFFECT_READBACK set to
// a data folder reads that folder's files back with every table read whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "lumofile.h"
#include "system.h"
#include "tbdata.h"
#include "tbdatafixture.h"
#include "winmsgbox.h"

namespace effectworld
{
inline constexpr char kClientDb[] = "k_g_clinet.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kMonsterDb[] = "a10999user.mdb";
inline constexpr char kPreloadDb[] = "id.mdb";
inline constexpr char kSndDb[] = "effsnd.mdb";

struct World
{
    std::string root;    // ends in '/'
    std::string runtime; // root + "runtime/"
    std::string data;    // root + "Data/"
    std::string work;    // root + "work/"
};

struct Keyed
{
    const char* db;
    const char* table;
    int key;
};

#ifdef KSC_EFFECT_WRITABLE
// Deletes every row of the tables in the database file itself.
void emptyInFile(const std::string& file, std::initializer_list<const char*> tables);
#endif

inline const World& world()
{
    static const World w = []
    {
        World made;
        const char* readBack = std::getenv("KSC_EFFECT_READBACK");
        made.root =
            (std::filesystem::temp_directory_path() / ("ksc-effect-" + std::to_string(getpid()))).string() + "/";
        made.runtime = made.root + "runtime/";
        made.data = made.root + "Data/";
        made.work = made.root + "work/";
        std::filesystem::remove_all(made.root);
        std::filesystem::create_directories(made.runtime);
        std::filesystem::create_directories(made.data);
        std::filesystem::create_directories(made.work);
        if (readBack)
            made.data = readBack;
        else
        {
            for (const char* db : {kClientDb, kServerDb, kMonsterDb, kPreloadDb, kSndDb})
                std::filesystem::copy_file(std::string(KSC_EFFECT_FIXTURES) + db, made.data + db);
#ifdef KSC_EFFECT_MORE_DBS
            for (const char* db : {KSC_EFFECT_MORE_DBS})
                std::filesystem::copy_file(std::string(KSC_EFFECT_FIXTURES) + db, made.data + db);
#endif
        }
#ifdef KSC_EFFECT_WRITABLE
        const bool writable = !readBack;
        if (writable)
            emptyInFile(made.data + kClientDb, {"subeffect_main", "subeffect_bind", "subeffect_transform"});
#else
        const bool writable = false;
#endif
        File::SetLumoDllPathForTest(made.runtime.c_str());
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return made;
        set->SetAdoDbPath(made.data.c_str());
        for (const char* db : {kClientDb, kServerDb, kMonsterDb, kPreloadDb, kSndDb})
            tbdatafixture::defineDatabase(db);
#ifdef KSC_EFFECT_MORE_DBS
        for (const char* db : {KSC_EFFECT_MORE_DBS})
            tbdatafixture::defineDatabase(db);
#endif
        static const char* const written[] = {"subeffect_main", "subeffect_bind", "subeffect_transform",
                                              "eff_preload", "effsndDef"};
        static const Keyed keyed[] = {
            {kClientDb, "effectdef", 0},         {kClientDb, "effect_relation", 0},
            {kClientDb, "subeffect_main", 0},    {kClientDb, "subeffect_bind", 0},
            {kClientDb, "subeffect_transform", 0}, {kClientDb, "eff_environeff", 0},
            {kClientDb, "eff_monster_scale", 0}, {kClientDb, "eff_blood", 0},
            {kClientDb, "eff_monstertype", 0},   {kClientDb, "eff_monsterfile", 0},
            {kClientDb, "snd_npcchat", 0},       {kClientDb, "eff_weapon_dunqi", 0},
            {kClientDb, "eff_pickup_scale", 0},  {kClientDb, "eff_snd", 0},
            {kClientDb, "shadercontrol", 0},     {kServerDb, "rolescp", 0},
            {kMonsterDb, "effectdef", 0},        {kMonsterDb, "effect_relation", 0},
            {kPreloadDb, "eff_preload", 3},      {kSndDb, "effsndDef", 5},
        };
        for (const Keyed& k : keyed)
        {
            bool memory = false;
            for (const char* table : written)
                memory = memory || (writable && std::string(table) == k.table);
            set->SetRowKey(k.db, k.table, k.key, memory ? DBUSETYPE_NORMAL : DBUSETYPE_BUF);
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
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process clock under the test's hand while it lives.
class FakeClock
{
public:
    explicit FakeClock(int64_t start) { s_now = start; xsetClockSource(&now); }
    ~FakeClock() { xsetClockSource(nullptr); }
    void set(int64_t ms) { s_now = ms; }
    void advance(int64_t ms) { s_now += ms; }
    static int64_t now() { return s_now; }

private:
    static inline int64_t s_now = 0;
};

// Boxes shown while it lives, answered with OK.
struct BoxCatcher
{
    BoxCatcher()
    {
        previous = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& c)
            {
                texts.emplace_back(c.text);
                captions.emplace_back(c.caption);
                return IDOK;
            });
    }
    ~BoxCatcher() { platform_win::SetMessageBoxHook(previous); }
    platform_win::MessageBoxHook previous;
    std::vector<std::string> texts, captions;
};
} // namespace effectworld
