#pragma once
// The state machine tests' world: a folder of the program's own whose "Data"
// folder holds the role's state database (tests/fixtures/fsmrole.sql as
// fsmrole.mdb) and the role rows (fsmserver.sql as k_g_server.mdb), read
// through DocStore whole, with the keys and relations of the machine's
// tables declared; the process clock under a test's hand; and a tree with
// the game's classes registered in which a test builds a character (a body
// item with a KsFsm child bound to a role).
//
// The tables and relations are lists (fsmfixture.cpp): a new table of the
// machine's goes into the SQL file and one line of each list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gamelib/fsm/ksfsm.h"
#include "item/itemtest.h"
#include "tbdata.h"

namespace fsmfixture
{
inline constexpr char kRoleDb[] = "fsmrole.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";

// A keyed table of the fixture databases.
struct Keyed
{
    const char* db;
    const char* table;
    int key;
};
// A relation: from the table's column to the detail table's column.
struct Relation
{
    const char* name;
    const char* db;
    const char* table;
    int column;
    const char* detailDb;
    const char* detail;
    int detailColumn;
};
const std::vector<Keyed>& keyedTables();
const std::vector<Relation>& relations();

// The folder with the databases in place and declared; made once, removed
// at exit.
const std::string& dataFolder();

// A row of the fixture by its key.
xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key, int keyColumn = 0);

// The process clock (and with it the game time, while no game connection
// is open) under the test's hand while it lives.
class FakeClock
{
public:
    explicit FakeClock(int64_t start);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void set(int64_t ms) { s_now = ms; }
    void advance(int64_t ms) { s_now += ms; }
    static int64_t now() { return s_now; }

private:
    static inline int64_t s_now = 0;
};

// Traced lines of the trace service (and the log) that hold the text.
std::vector<std::string> tracesWith(const std::string& text);
void clearTraces();

// The item tree (two windows) with the game's built classes registered and
// the databases in place. A character is a body item under window A with a
// KsFsm child named "fsm"; objectType 1 a player body, 2 an NPC.
class FsmTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite();
    void TearDown() override;

    struct Character
    {
        Item* body = nullptr;
        KsFsm* fsm = nullptr;
    };
    // A character of the role, its machine bound to the role's database.
    Character character(int32_t roleId, int objectType, const char* bodyScript = nullptr);
    // A plain item under the parent, with script text run on it.
    Item* item(Item* parent, const char* name, const char* script = nullptr, int objectType = 0);
    // One frame of the machine at the fake clock's time.
    void frame(KsFsm* fsm);
};
} // namespace fsmfixture
