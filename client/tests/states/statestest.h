/*
 * Builds an in-memory state database once per program and supplies recording doubles for the
 * objects a state talks to. Declared rows are turned into tables, the tables are put in the fake
 * document store, and the detail tables are then related to statedef, so stateRow can hand a test
 * the row of an index. The doubles note their calls in public vectors that a test reads
 * afterwards, and the ones built on Item pass whatever they do not handle back to it. The trace
 * helpers share the keeping probe's line list and take its lock.
 */
#pragma once
// The state classes' world: a state database of their own (statedef and its
// relations, in memory, the relation names the game's), a character in
// window A with a test state machine written in gml, a test action item that
// implements ActionInterface, a test position manager that records what the
// states ask of it and an attack-information target that looks its handles
// up. The state rows are declared once for the program (statedb::rows) and
// each test takes the row of its index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "actioninterface.h"
#include "attackboxdata.h"
#include "gamecolumns.h"
#include "item/itemtest.h"
#include "keeping_probe.h"
#include "posmgrinterface.h"
#include "prcscripttable.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "tbdatafixture.h"
#include "userdtmgrinterface.h"

namespace statestest
{
inline constexpr char kDb[] = "ksstates.mdb";

// A statedef row: the columns the state classes read.
struct StateRow
{
    // Written to column 0, the key stateRow looks up and the value detail rows refer to. Rows are
    // aggregates filled in member order, so inserting or moving a member shifts the values in
    // existing row lists.
    int index;
    int duration;
    float inputStart = 0, inputLength = 0;
    const char* enterScript = "";
    const char* endScript = "";
    int cls = 1;
    int successor = 0;
    float leave = 0;
    bool blendKeep = false;
    float hitStart = 0, hitEnd = 0;
    const char* moveFile = "";
    float roteStart = 0, roteEnd = 0;
    int kind = 0;
};
struct EffRow
{
    // The index of the statedef row this effect belongs to. The relation joins on it, so an effect
    // with state 7 belongs to the statedef row whose index is 7.
    int state;
    const char* script;
    float at;
    int interval;
    int onEnd;
};
struct BlendRow
{
    int state;
    // Goes to column 0 as the row's key. The other detail rows get a generated number there, while
    // a blend row carries the id its declaration gives it.
    int id;
    float start, end, value;
    bool flag;
};
struct MoveRow
{
    int state;
    float start, end, distance;
    int direction;
    float upStart, upEnd, height;
    int kind;
};
struct PrcRow
{
    int state;
    const char* script;
    float at;
    int interval;
    int active;
    int key;
};
struct RoteRow
{
    int state;
    float start, end;
    int degrees;
};

struct Rows
{
    std::vector<StateRow> states;
    std::vector<EffRow> effs;
    std::vector<BlendRow> blends;
    std::vector<MoveRow> moves;
    std::vector<PrcRow> prcs;
    std::vector<RoteRow> rotes;
};

// Defined by the test files together (states_test.cpp).
const Rows& rows();

inline void defineDatabase()
{
    // A static in an inline function is one object for the whole program, so test files that
    // include this header share the flag and the tables are built a single time.
    static std::once_flag once;
    // The ASSERT macros return from the function they stand in and need it to return void. Here
    // that is the lambda, so a failed one ends the setup but not the test that asked for it.
    std::call_once(once, []
    {
        using gamecolumns::columns;
        using gamecolumns::kBool;
        using gamecolumns::kReal;
        using gamecolumns::kText;
        const Rows& r = rows();
        // Only the columns that are not plain integers are listed by type; the others are set as
        // int32_t below. The type listed and the type passed to set must agree: a float for kReal,
        // and an int16_t of -1 or 0 for kBool, the database's form of true and false. Columns the
        // rows have no member for, such as 1 and 11, are left unset.
        tbdatafixture::TableBuilder states(columns(23, {{4, kReal}, {5, kReal}, {6, kText}, {7, kText},
                                                        {10, kReal}, {12, kBool}, {13, kReal}, {14, kReal},
                                                        {16, kText}, {21, kReal}, {22, kReal}}));
        for (const StateRow& s : r.states)
            states.row()
                .set(0, int32_t(s.index))
                .set(2, int32_t(s.kind))
                .set(3, int32_t(s.duration))
                .set(4, s.inputStart)
                .set(5, s.inputLength)
                .text(6, s.enterScript)
                .text(7, s.endScript)
                .set(8, int32_t(s.cls))
                .set(9, int32_t(s.successor))
                .set(10, s.leave)
                .set(12, int16_t(s.blendKeep ? -1 : 0))
                .set(13, s.hitStart)
                .set(14, s.hitEnd)
                .text(16, s.moveFile)
                .set(21, s.roteStart)
                .set(22, s.roteEnd);
        // Detail rows: column 0 a row id, the state in the column the state
        // classes do not read.
        int id = 1;
        // The counter runs on through the effect, move, script and rotation tables. With two
        // effects numbered 1 and 2, the first move gets 3.
        tbdatafixture::TableBuilder effs(columns(6, {{1, kText}, {2, kReal}}));
        for (const EffRow& e : r.effs)
            effs.row().set(0, int32_t(id++)).text(1, e.script).set(2, e.at).set(3, int32_t(e.interval))
                .set(4, int32_t(e.onEnd)).set(5, int32_t(e.state));
        tbdatafixture::TableBuilder blends(columns(6, {{1, kReal}, {2, kReal}, {3, kReal}, {4, kBool}}));
        for (const BlendRow& b : r.blends)
            blends.row().set(0, int32_t(b.id)).set(1, b.start).set(2, b.end).set(3, b.value)
                .set(4, int16_t(b.flag ? -1 : 0)).set(5, int32_t(b.state));
        tbdatafixture::TableBuilder moves(
            columns(10, {{1, kReal}, {2, kReal}, {3, kReal}, {5, kReal}, {6, kReal}, {7, kReal}}));
        // Column order differs from member order at the end: the state goes to column 8 and the
        // kind to column 9, and the relation depends on the 8.
        for (const MoveRow& m : r.moves)
            moves.row().set(0, int32_t(id++)).set(1, m.start).set(2, m.end).set(3, m.distance)
                .set(4, int32_t(m.direction)).set(5, m.upStart).set(6, m.upEnd).set(7, m.height)
                .set(8, int32_t(m.state)).set(9, int32_t(m.kind));
        tbdatafixture::TableBuilder prcs(columns(7, {{1, kText}, {2, kReal}}));
        for (const PrcRow& p : r.prcs)
            prcs.row().set(0, int32_t(id++)).text(1, p.script).set(2, p.at).set(3, int32_t(p.interval))
                .set(4, int32_t(p.active)).set(5, int32_t(p.key)).set(6, int32_t(p.state));
        tbdatafixture::TableBuilder rotes(columns(5, {{2, kReal}, {3, kReal}}));
        for (const RoteRow& o : r.rotes)
            rotes.row().set(0, int32_t(id++)).set(1, int32_t(o.state)).set(2, o.start).set(3, o.end)
                .set(4, int32_t(o.degrees));

        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        // Ties a table name to its builder and to the column that holds the state index. The
        // number must match the column the loop above wrote the state to, or the relation would
        // join on some other value.
        struct Detail
        {
            const char* name;
            tbdatafixture::TableBuilder* rows;
            int stateColumn;
        };
        const Detail details[] = {{"stateeffdef", &effs, 5}, {"relBlenddef", &blends, 5},
                                  {"statemovedef", &moves, 8}, {"stateprcdef", &prcs, 6},
                                  {"staterotedef", &rotes, 1}};
        store->tables.emplace(std::make_pair(std::string(kDb), std::string("statedef")), states);
        for (const Detail& d : details)
            store->tables.emplace(std::make_pair(std::string(kDb), std::string(d.name)), *d.rows);
        ASSERT_TRUE(tbdatafixture::defineDatabase(kDb));
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // Column 0 is the key of statedef and of each detail table, and the relations below start
        // from that statedef key.
        set->SetRowKey(kDb, "statedef", 0, DBUSETYPE_BUF);
        for (const Detail& d : details)
        {
            set->SetRowKey(kDb, d.name, 0, DBUSETYPE_BUF);
            // Joins statedef column 0 to the detail table's state column, so the detail rows of
            // state 7 are those holding 7 there.
            ASSERT_TRUE(set->SetRelation(d.name, kDb, "statedef", 0, kDb, d.name, d.stateColumn, true));
        }
    });
}

// Lines stay in the trace until they are cleared, so call this before the step under test;
// otherwise tracedWith can match a line left by earlier work.
inline void tablesTraceClear()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}
// Matches a part of a line, not the whole: a short text can hit more lines than meant, and an
// empty one matches as soon as the trace holds a line.
inline bool tracedWith(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Defines the database first, so a test needs no setup call of its own. The index is passed by
// address as the key value to find in column 0.
inline xref<TBDATA::CDBRow> stateRow(int32_t index)
{
    defineDatabase();
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "statedef", 0, &index, 0));
}

// The character's action item: plays what the state asks and says so.
class TestAction : public Item, public ActionInterface
{
    LUMO_SCRIPT_CLASS(TestAction, "TestAction", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The cast matters: with two base classes the ActionInterface part lies at its own
        // address, and the caller gets a bare void pointer that can no longer be adjusted.
        if (id == ActionInterface::kId)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    // Takes over the caller's reference to the row: the index is read first and the row released
    // afterwards, so the caller must not count on that reference after the call. A null row is
    // recorded as -1 with its blend, which keeps acts and blends the same length and matched by
    // position.
    void Set_Act(TBDATA::CDBRow* row, float blend) override
    {
        acts.push_back(row ? row->GetInt(0) : -1);
        blends.push_back(blend);
        if (row)
            row->release(__FILE__, __LINE__, "TestAction::Set_Act");
    }
    void UpdateAct(float progress) override { progress_.push_back(progress); }
    uint8_t HasModel() override { return hasModel; }

    std::vector<int> acts;
    std::vector<float> blends;
    std::vector<float> progress_;
    // A test can set this to 0 to have the action report no model.
    uint8_t hasModel = 1;
};

// A position manager that records what the states ask of it: the interface
// operations and the offset script methods a state calls while it sets up.
class TestPosmgr : public Item, public PosmgrInterface
{
    LUMO_SCRIPT_CLASS(TestPosmgr, "TestPosmgr", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == PosmgrInterface::kId)
        {
            *out = static_cast<PosmgrInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        // Script calls arrive as numeric ids, so each recorded name is turned into its id to
        // compare. Any other id goes on to Item.
        for (const char* name : {"offclear", "loadmovoff", "setplanoff", "setupoff", "setangoff"})
            if (id == script::idOf(name))
            {
                std::string call = std::string(name) + "(";
                // Builds a readable call: setplanoff with 1.5 and 2 is kept as
                // "setplanoff(1.5,2)", and a call without arguments as "offclear()". The %g format
                // keeps six significant digits, so expected strings must be written in that
                // rounded form. For loadmovoff the arguments are kept as text instead.
                for (int i = 0; i < args.size(); ++i)
                {
                    char number[32];
                    std::snprintf(number, sizeof number, "%g", args[i]->to_double());
                    call += (i ? "," : "");
                    call += id == script::idOf("loadmovoff") ? std::string(static_cast<const char*>(args[i]->to_string()))
                                                             : std::string(number);
                }
                calls.push_back(call + ")");
                return script::CFUN_OK;
            }
        return Item::script_callfunc(id, args, extra);
    }
    void SetRoteMode(int mode) override { roteModes.push_back(mode); }
    // The operations with empty bodies leave no record, so a test cannot tell from this object
    // whether they were called.
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int dtMs) override { updates.push_back(dtMs); }
    void ApplyOffset(float a, float b, float c) override { applied.push_back({a, b, c}); }
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float totalRad) override { offScales.push_back(totalRad); }
    void SetSpeed(float) override {}

    std::vector<std::string> calls;
    std::vector<int> roteModes;
    std::vector<int> updates;
    std::vector<std::vector<float>> applied;
    std::vector<float> offScales;
};

// The user data a state reads: a rate, and the calls it receives.
class TestUserdt : public userdtmgrinterface
{
public:
    float GetScpRate() override { return rate; }
    // Packs both arguments into one number: 3 and 1 give 31. Pairs stay distinct only while b is
    // from 0 to 9, since 1 and 12 give 22 just as 2 and 2 do.
    void Reserved8(int a, int b) override { reserved8.push_back(a * 10 + b); }
    float rate = 1.0f;
    std::vector<int> reserved8;
};

// The attack-information target: resolves the handle of each
// "SetAttackInfo" while the call runs, as a receiver must.
class TestAttackTarget : public Item
{
    LUMO_SCRIPT_CLASS(TestAttackTarget, "TestAttackTarget", Item, Item)

public:
    struct Seen
    {
        std::string emitter;
        int64_t handle;
        // False when the table had no AttackBoxData under the handle; record then keeps its
        // default-constructed state and says nothing about the call.
        bool resolved;
        AttackBoxData record;
    };
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        // The argument count is part of the match, so a SetAttackInfo with any number other than
        // two goes to Item and is not recorded.
        if (id == script::idOf("SetAttackInfo") && args.size() == 2)
        {
            Seen s;
            s.emitter = args[0]->to_string().str();
            s.handle = args[1]->to_long();
            void* found = qfx::NativeObjectTable::instance().find(s.handle, AttackBoxData::kHandleType);
            s.resolved = found != nullptr;
            // Copies the record rather than keeping the pointer, so a test can check the values
            // after the call without relying on the handle still being valid.
            if (found)
                s.record = *static_cast<AttackBoxData*>(found);
            // Calls with an unresolved handle are recorded too, so the length of seen counts the
            // two-argument calls received, not the handles found.
            seen.push_back(s);
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<Seen> seen;
};
} // namespace statestest
