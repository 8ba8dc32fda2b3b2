#pragma once
// The hit rule tests' world: a folder of the program's own whose "Data"
// folder holds the attack and state database (tests/fixtures/hitrole.sql as
// hitrole.mdb), the role rows (hitserver.sql as k_g_server.mdb) and the
// projectile definitions (hitclient.sql as k_g_clinet.mdb), read
// through DocStore, with the keys and the relation "statehitcondition"
// declared; and a tree with the game's classes registered in which a test
// stands characters in a display map whose logic map knows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamelib/cbody/hitrule/kshitrule.h"
#include "ihitbody.h"
#include "item/itemtest.h"
#include "posmgrinterface.h"
#include "tbdata.h"

namespace hitfixture
{
inline constexpr char kRoleDb[] = "hitrole.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kClientDb[] = "k_g_clinet.mdb";

const std::string& dataFolder();
xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key, int keyColumn = 0);
// The statehitcondition rows by their ids (column 13).
KsHitRule::RowList reactions(std::initializer_list<int> ids);

std::vector<std::string> tracesWith(const std::string& text);
void clearTraces();

// A position manager at a place and a yaw that keeps the turns it is told.
class TestPosmgr : public Item, public PosmgrInterface
{
    LUMO_SCRIPT_CLASS(TestPosmgr, "HitTestPosmgr", Item, Item)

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
    void GetPos(float* x, float* y, float* z) override
    {
        *x = pos[0];
        *y = pos[1];
        *z = pos[2];
    }
    float GetRote() override { return yaw; }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float y) override { turns.push_back(y); }
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}

    float pos[3] = {0, 0, 0};
    float yaw = 0;
    std::vector<float> turns;
};

// Hit boxes whose box centres a test places.
class TestHitBody : public IHitBody
{
public:
    void SetGroup(int32_t) override {}
    void Reserved1(int32_t) override {}
    bool LoadHitBoxTable(const char*) override { return false; }
    int32_t AddModelBox(float, float, const D3DXMATRIX*, int32_t) override { return 0; }
    void Reserved4(int32_t) override {}
    void RemoveBox(int32_t) override {}
    void Reserved6(int32_t) override {}
    void EnableBody(bool, int32_t) override {}
    void EnableBox(int32_t, bool) override {}
    void EnableGroup(int32_t, bool) override {}
    void EnableBoxes(bool, int32_t) override {}
    void ArmBox(const HitData*) override {}
    HitData* GetHitData(int32_t) override { return &spare; }
    void GetBoxCenter(int32_t id, D3DXVECTOR3* out) override
    {
        asked.push_back(id);
        *out = center;
    }
    const D3DXMATRIX* GetBoxMatrix(int32_t, bool) override { return nullptr; }
    void SetBodyId(int32_t) override {}

    D3DXVECTOR3 center{0, 0, 0};
    std::vector<int32_t> asked;

private:
    HitData spare;
};

// A physics body item that hands out its hit boxes.
class TestPhyBody : public Item
{
    LUMO_SCRIPT_CLASS(TestPhyBody, "HitTestPhyBody", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IHitBody)
        {
            *out = static_cast<IHitBody*>(&hits);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    TestHitBody hits;
};

// The tree with a display map (a group) whose logic map knows the
// characters made in it.
class HitTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    struct Body
    {
        Item* character = nullptr;
        KsHitRule* rule = nullptr;
        TestPosmgr* posmgr = nullptr;
    };
    // A character of the role in the map with a hit rule "bodyrule" bound
    // to the role and a test position manager; the script runs on the
    // character first.
    Body body(int32_t roleId, int objectType, const char* script = nullptr);
    Item* item(Item* parent, const char* name, const char* script = nullptr, int objectType = 0);
    // The text of a script variable of the item.
    static std::string var(Item* item, const char* name);

    DisplayMap* display = nullptr;
    LogicMap* logic = nullptr;
};
} // namespace hitfixture
