#pragma once
// The character model tests' world: the part, model and show tables and a
// small map's tables (map 7 with its areas 70 and 71 and their display
// rows; tests/fixtures/actionclinet.sql as k_g_clinet.mdb, actionserver.sql as
// k_g_server.mdb) and the model folder's state table (actionuser.sql as
// a003user.mdb) in a "Data" folder read through DocStore, with their keys
// and relations declared; a model root with the folders "a003" and "b005"
// holding the skeleton, skin, act and texture files those tables name,
// written by the engine's writers (some under another case than the tables
// give, as a case-sensitive disk has them); the process clock under a
// test's hand; and a window with the 3D device on the null device in which
// a test builds a character: a body item with a ksAction child "Action"
// and a recording "FSM".
//
// A new table goes into the SQL file and one line of keyedTables() (and of
// relations() for a relation); a new model file into ModelFiles().
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gamelib/action/ksaction.h"
#include "lm3dmovabletest.h"
#include "scriptvalue.h"
#include "tbdata.h"

namespace actionfixture
{
inline constexpr char kClinetDb[] = "k_g_clinet.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kUserDb[] = "a003user.mdb";

struct Keyed
{
    const char* db;
    const char* table;
    int key;
};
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

// The folder with the databases in place and declared (made once per
// process, removed at exit); the model root with the model files, the same
// folder as model root and act root (ends with '/').
const std::string& dataFolder();
const std::string& modelRoot();

// The act lengths of the fixture's act files (the act controller's units).
inline constexpr int kStandLength = 40;
inline constexpr int kRunLength = 60;
inline constexpr int kWeaponLength = 40;
inline constexpr int kShortLength = 20;

// A row of the fixture by its key.
xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key, int keyColumn = 0);

// The process clock (and the window clock) under the test's hand.
class FakeClock
{
public:
    explicit FakeClock(int64_t start);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void set(int64_t ms);
    void advance(int64_t ms) { set(s_now + ms); }
    static int64_t now() { return s_now; }

private:
    static inline int64_t s_now = 0;
};

// The state machine's stand-in "FSM": keeps every script call it gets as
// "Name(arg,arg)" (ids it knows by name: "ClearSet", "ShouldCreate"); it
// stands in for the body's effect and sound managers as well.
class RecordingFsm : public Item
{
    LUMO_SCRIPT_CLASS(RecordingFsm, "RecordingFsm", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override;
    std::vector<std::string> calls;
};

// Traced lines (trace service and log) holding the text.
std::vector<std::string> tracesWith(const std::string& text);
void clearTraces();

// The text of a script value ("" for none).
inline std::string textOf(const VREF& v)
{
    return v ? std::string(static_cast<const char*>(v->to_string().str())) : std::string();
}

class ActionTree : public lm3dtest::MovableWindow
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    struct Character
    {
        Item* body = nullptr;
        ksAction* action = nullptr;
        RecordingFsm* fsm = nullptr;
    };
    // A body item (object type 1 a player, 3 an NPC) under the parent with
    // the model "Action" and the "FSM"; the body runs the script text
    // (procedures such as "ActionShowFinished") when given. The model's
    // roots are the fixture's model root when roots is set.
    Character character(int objectType = 1, const char* bodyScript = nullptr, bool roots = true);
    // Frames of the window clock: the model's update and OnUpdate.
    void frame(ksAction* action);
    // A call of one of the model's script methods.
    script::CFUNRESULT call(ksAction* action, const char* method, const script::ARGS& args = script::ARGS());

    // A ready character's model built from the role (show type 1).
    Character built(int32_t roleId, int objectType = 1, const char* bodyScript = nullptr);
};
} // namespace actionfixture
