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

#include "actioninterface.h"
#include "attackboxdata.h"
#include "gamelib/fsm/ksfsm.h"
#include "ihitbody.h"
#include "item/itemtest.h"
#include "posmgrinterface.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "speelcheckinterface.h"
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

// The character's action item: plays what the states ask (its model is
// there, so the states' clocks run) and keeps the acts.
class TestAction : public Item, public ActionInterface
{
    LUMO_SCRIPT_CLASS(TestAction, "TestAction", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == ActionInterface::kId)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void Set_Act(TBDATA::CDBRow* row, float) override
    {
        acts.push_back(row ? row->GetInt(0) : -1);
        if (row)
            row->release(__FILE__, __LINE__, "TestAction::Set_Act");
    }
    void UpdateAct(float) override {}
    uint8_t HasModel() override { return 1; }
    // "GetBonePos" of the left and the right hand, once hands are set.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("GetBonePos") && args.size() == 1 && hands.size() == 2)
        {
            const std::string bone(static_cast<const char*>(args[0]->to_string().str()));
            const int i = bone == "Bip01 L Hand" ? 0 : bone == "Bip01 R Hand" ? 1 : -1;
            if (i < 0)
                return script::CFUN_ERR;
            return script::CFUNRESULT(VREF(new script::Vector3Object(hands[i][0], hands[i][1], hands[i][2])));
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<int> acts;
    std::vector<std::vector<float>> hands;
};

// A position manager at a place and a yaw that records the offsets it is
// asked to clear ("offclear" for the up offsets, ClearPlanOff for the plan).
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
        if (id == script::idOf("offclear") && args.size() == 1)
        {
            calls.push_back("offclear(" + std::to_string(args[0]->to_long()) + ")");
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    void GetPos(float* x, float* y, float* z) override
    {
        *x = pos[0];
        *y = pos[1];
        *z = pos[2];
    }
    float GetRote() override { return yaw; }
    float GetKeyTurn(float) override { return keyTurn; }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override { calls.push_back("ClearPlanOff"); }
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}

    float pos[3] = {0, 0, 0};
    float yaw = 0;
    float keyTurn = 0;
    std::vector<std::string> calls;
};

// Hit boxes that record what the attack windows do with them: "open 2",
// "close 2", "close all", "arm 2 mode 1", and the records armed.
class TestHitBody : public IHitBody
{
public:
    TestHitBody()
    {
        for (int i = 0; i < 16; ++i)
            matrix.m[i / 4][i % 4] = 0;
    }
    void SetGroup(int32_t) override {}
    void Reserved1(int32_t) override {}
    bool LoadHitBoxTable(const char*) override { return false; }
    int32_t AddModelBox(float, float, const D3DXMATRIX*, int32_t) override { return 0; }
    void Reserved4(int32_t) override {}
    void RemoveBox(int32_t) override {}
    void Reserved6(int32_t) override {}
    void EnableBody(bool on, int32_t which) override { log("body " + flag(on) + " " + std::to_string(which)); }
    void EnableBox(int32_t id, bool on) override { log((on ? "open " : "close ") + std::to_string(id)); }
    void EnableGroup(int32_t, bool) override {}
    void EnableBoxes(bool on, int32_t which) override
    {
        log(on ? "boxes on " + std::to_string(which) : which == 0 ? "close all" : "boxes off " + std::to_string(which));
    }
    void ArmBox(const HitData* d) override
    {
        armed.push_back(*d);
        log("arm " + std::to_string(d->boxId) + " mode " + std::to_string(d->word8));
    }
    HitData* GetHitData(int32_t) override { return &spare; }
    void GetBoxCenter(int32_t, D3DXVECTOR3* out) override { *out = D3DXVECTOR3(0, 0, 0); }
    const D3DXMATRIX* GetBoxMatrix(int32_t id, bool) override
    {
        matrix.m[3][0] = float(id);
        return &matrix;
    }
    void SetBodyId(int32_t) override {}

    std::vector<std::string> calls;
    std::vector<HitData> armed;

private:
    static std::string flag(bool on) { return on ? "1" : "0"; }
    void log(const std::string& call) { calls.push_back(call); }
    HitData spare;
    D3DXMATRIX matrix;
};

// The hit item ("BodyMs"): resolves the handle of each "SetAttackInfo"
// while the call runs, as a receiver must.
class TestBodyMs : public Item
{
    LUMO_SCRIPT_CLASS(TestBodyMs, "TestBodyMs", Item, Item)

public:
    struct Seen
    {
        std::string emitter;
        int64_t handle = 0;
        bool resolved = false;
        AttackBoxData record;
    };
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("SetAttackInfo") && args.size() == 2)
        {
            Seen s;
            s.emitter = static_cast<const char*>(args[0]->to_string().str());
            s.handle = args[1]->to_long();
            void* found = qfx::NativeObjectTable::instance().find(s.handle, AttackBoxData::kHandleType);
            s.resolved = found != nullptr;
            if (found)
                s.record = *static_cast<AttackBoxData*>(found);
            seen.push_back(s);
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<Seen> seen;
};

// A climb checker that answers a fixed state and keeps the hands it got.
class TestSpeel : public Item, public SpeelCheckInterface
{
    LUMO_SCRIPT_CLASS(TestSpeel, "SpeelCheck", Item, Item)

public:
    void SetMapScene(MapScene*) override {}
    void ClearMapScene(MapScene*) override {}
    void SetAreaId(int) override {}
    void SetPosMgr(PosmgrInterface* p) override { posmgr = p; }
    void SetPhyBody(Item* b) override { body = b; }
    int MyUpdate(float x, float y, float z, bool right) override
    {
        hands.push_back({x, y, z, right ? 1.0f : 0.0f});
        return answer;
    }
    int answer = -1;
    PosmgrInterface* posmgr = nullptr;
    Item* body = nullptr;
    std::vector<std::vector<float>> hands;
};

// The text of a script value ("" for none).
inline std::string textOf(const VREF& v)
{
    return v ? std::string(static_cast<const char*>(v->to_string().str())) : std::string();
}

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
        TestAction* action = nullptr;
    };
    // A character of the role, its machine bound to the role's database
    // and to an action item "Action" of the body.
    Character character(int32_t roleId, int objectType, const char* bodyScript = nullptr);
    // A plain item under the parent, with script text run on it.
    Item* item(Item* parent, const char* name, const char* script = nullptr, int objectType = 0);
    // One frame of the machine at the fake clock's time.
    void frame(KsFsm* fsm);
};
} // namespace fsmfixture
