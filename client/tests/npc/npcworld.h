/*
 * Sets up, once per test program, the tables that the NPC code looks its definitions and role rows
 * up in. The setup copies the databases, points the shared database interface at the copies, and
 * then declares the tables, their row keys and the relations between them, in that order. Tests
 * share the result, so rows written by one can still be there for the next.
 */
#pragma once
// The world of the NPC tests: the fixture databases (tests/fixtures/
// npcchar.sql as npcdef.mdb with its relations "logicdef", "statusdef" and
// "showdef" from npcdeftb column 0, npcserver.sql as k_g_server.mdb,
// charclinet.sql as k_g_clinet.mdb) copied into a data folder of the
// program's own (removed at exit) that TableCache reads through DocStore.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "dbsetinterface.h"
#include "tbdatafixture.h"

namespace npcworld
{
inline constexpr char kNpcDb[] = "npcdef.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kClientDb[] = "k_g_clinet.mdb";

inline void world()
{
    // A static initialiser runs on the first call only, so later calls cost nothing and do not
    // reset the data.
    static const bool made = []
    {
        // The process id in the name keeps test programs running side by side out of each other's
        // folder; removing it first clears what an earlier process with the same id left.
        const std::string root =
            (std::filesystem::temp_directory_path() / ("ksc-npc-" + std::to_string(getpid()))).string() + "/";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (const char* db : {kNpcDb, kServerDb, kClientDb})
            std::filesystem::copy_file(std::string(KSC_NPC_FIXTURES) + db, root + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns
        // bool.
        EXPECT_NE(set, nullptr);
        if (!set)
            return false;
        set->SetAdoDbPath(root.c_str());
        for (const char* db : {kNpcDb, kServerDb, kClientDb})
            tbdatafixture::defineDatabase(db);
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
            int use;
        };
        static const Keyed keyed[] = {
            {kNpcDb, "npcdeftb", 0, DBUSETYPE_BUF},         {kNpcDb, "logicdef", 0, DBUSETYPE_BUF},
            {kNpcDb, "statusdef", 0, DBUSETYPE_BUF},        {kNpcDb, "showdef", 0, DBUSETYPE_BUF},
            {kNpcDb, "npcbase", 0, DBUSETYPE_BUF},          {kClientDb, "mapdef", 0, DBUSETYPE_BUF},
            {kClientDb, "mapareadef", 3, DBUSETYPE_BUF},    {kClientDb, "entranceposdef", 2, DBUSETYPE_BUF},
            {kServerDb, "usersvp", 0, DBUSETYPE_NORMAL},    {kServerDb, "userssvp", 0, DBUSETYPE_NORMAL},
            {kServerDb, "userscp", 0, DBUSETYPE_NORMAL},    {kServerDb, "rolesvp", 0, DBUSETYPE_NORMAL},
            {kServerDb, "rolessvp", 0, DBUSETYPE_NORMAL},   {kServerDb, "rolescp", 0, DBUSETYPE_NORMAL},
            {kServerDb, "role_show", 0, DBUSETYPE_NORMAL},  {kServerDb, "NpcInstInfo", 0, DBUSETYPE_NORMAL},
            {kServerDb, "role_state", 0, DBUSETYPE_NORMAL}, {kServerDb, "role_pos_rote", 0, DBUSETYPE_NORMAL},
        };
        for (const Keyed& k : keyed)
            set->SetRowKey(k.db, k.table, k.key, k.use);
        set->SetRelation("logicdef", kNpcDb, "npcdeftb", 0, kNpcDb, "logicdef", 0, false);
        set->SetRelation("statusdef", kNpcDb, "npcdeftb", 0, kNpcDb, "statusdef", 0, false);
        // Definitions join this table on column 2, not on its row key in column 0, so one NPC can
        // own many show rows.
        set->SetRelation("showdef", kNpcDb, "npcdeftb", 0, kNpcDb, "showdef", 2, false);
        // Being static, it is destroyed at program exit and removes the folder then. It keeps its
        // own copy of the path, since the local string is gone by that time.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{root};
        return true;
    }();
    (void)made;
}

} // namespace npcworld
