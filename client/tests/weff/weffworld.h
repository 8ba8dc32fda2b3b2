#pragma once
// What the weapon effects' tests share: the effects in play's world (a scene
// with an effect group, a character model of the test's own with weapon
// models at positions 0 to 4, a sound manager of the test's own) over this
// program's databases (tests/fixtures/weff*.sql), an effect manager of the
// test's own that notes what the weapon effects ask of it, a parent item
// "hero" in the scene whose procedures note their calls, and the
// "Weapon_P_Effect" under it, told the model, the folder and both managers
// by script.
#define KSC_EFFECT_MORE_DBS "game.mdb", "k_g_goods.mdb"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mutex>

#include "effect/composeeff.h"
#include "effect/weaponpeffect.h"
#include "effectmanagerinterface.h"
#include "effplayworld.h"
#include "keeping_probe.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"

namespace weff
{
inline constexpr char kGameDb[] = "game.mdb";
inline constexpr char kGoodsDb[] = "k_g_goods.mdb";

// A body's effect manager that notes the weapon effects' calls.
class TestEffMgr : public Item, public EffectManagerInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == EffectManagerInterface::kId && out)
        {
            *out = static_cast<EffectManagerInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SetEnvironment(int) override { return true; }
    bool SetPosmgr(Item*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    const char* CreateEff(int, int, int, const D3DXVECTOR3*, const D3DXVECTOR3*, float, float, float) override
    {
        return "";
    }
    void CreateEffById(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    void CreateAttackedEff(int, uint8_t, uint8_t, uint8_t, const D3DXVECTOR3*, const D3DXVECTOR3*, uint8_t,
                           int) override
    {
    }
    void CreateFlyEndEff(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    bool DelEff(int, int) override { return true; }
    void SetTDAnger(int) override {}
    void SetMonsterAnger(int) override {}
    void SetMonsterEye(int, int) override {}
    void DoNothing(int, int, int) override {}
    void PrepareChangeWeapon() override { ++prepared; }
    void SetAreaCode(int) override {}
    void SetAlpha(float) override {}
    void SetBladeOn(int on) override { bladeOn.push_back(on); }

    int prepared = 0;
    std::vector<int> bladeOn;
};

// The sound manager of the effects in play, counting weapon changes.
class CountingSoundMgr : public effplay::TestSoundMgr
{
public:
    void PrepareChangeWeapon() override { ++prepared; }
    int prepared = 0;
};

class WeffWorld : public effplay::World
{
protected:
    void SetUp() override
    {
        effplay::World::SetUp();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* table : {"weapon_p_index", "weapon_p_scale", "weapon_p_group", "weapon_p_blade"})
            set->SetRowKey(kGameDb, table, 0, DBUSETYPE_BUF);
        for (const char* table : {"ItemDisplay", "ItemExtend", "ItemQuality"})
            set->SetRowKey(kGoodsDb, table, 0, DBUSETYPE_BUF);
        set->SetRowKey(effectworld::kServerDb, "role_show", 0, DBUSETYPE_BUF);
        keepingprobe::g_traced.clear();

        // Weapon skeletons: the two trail bones, or none of them.
        lm3dtest::WriteBytes(path + "weapon.k3ske", Skeleton({u"hezi01", u"hezi02"}));
        lm3dtest::WriteBytes(path + "plain.k3ske", Skeleton({u"grip", u"tip"}));
        for (int p = 0; p < ActionInterface::kWeaponSlots; ++p)
            body->weapons[p] = Weapon(p == 1 ? "plain.k3ske" : "weapon.k3ske");

        hero = Make<Item>();
        hero->setName("hero");
        hero->scripttxt("var selects = 0; var dressed = 0; var names = \"\";"
                        "void ChangeWeaponOk_SelectRole() { selects = selects + 1; }"
                        "void SetWeapon2(k) { dressed = k; }");
        effMgr = Make<TestEffMgr>();
        sndMgr = Make<CountingSoundMgr>();
        weff = new Weapon_P_Effect();
        weff->setParent(hero, nullptr);
        weff->OnCreat();
        ASSERT_FALSE(Call("SetAction", script::ARGS(static_cast<script::ScriptObject*>(body))).isError());
        ASSERT_FALSE(Call("SetPath", script::ARGS(path.c_str())).isError());
        ASSERT_FALSE(Call("SetSndMgr", script::ARGS(static_cast<script::ScriptObject*>(sndMgr))).isError());
        ASSERT_FALSE(Call("SetEffMgr", script::ARGS(static_cast<script::ScriptObject*>(effMgr))).isError());
        // The composed-effect files of every variant the tests use.
        for (const char* name : {"base.4.ini", "second", "seven.7.ini", "seven.ini", "dbg0.ini", "dbg1.ini"})
            effectworld::writeFile(path + name, "[eff1]\nsrc=a.k3f\nlast=0\n");
    }
    void TearDown() override
    {
        if (weff && !weff->isDestroyed())
            weff->del();
        effplay::World::TearDown();
    }

    static modeltest::Bytes Skeleton(std::initializer_list<std::u16string> names)
    {
        modeltest::SkeletonSpec s;
        s.parts = {modeltest::Part(0)};
        int parent = -1;
        for (const std::u16string& name : names)
            s.bones.push_back(modeltest::Bone(name, parent++));
        return modeltest::SkeletonFile(s);
    }
    LM3D_SkinModel* Weapon(const char* skeleton)
    {
        auto* model = Make<LM3D_SkinModel>();
        model->set_Skeleton((path + skeleton).c_str());
        return model;
    }

    script::CFUNRESULT Call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return weff->fun(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    long HeroLong(const char* name)
    {
        VREF v = hero->getOwnVar(name);
        return v ? v->to_long() : -12345;
    }
    // The composed effects of a position that exist.
    int Effects(int position) const
    {
        int n = 0;
        for (ComposeEff* e : weff->GetSlots()[size_t(position)].pEffects)
            n += e != nullptr;
        return n;
    }
    int AllEffects() const
    {
        int n = 0;
        for (int p = 0; p < Weapon_P_Effect::kSlots; ++p)
            n += Effects(p);
        return n;
    }
    // One frame of the effect group, which drives the weapons' effects.
    void GroupFrame() { group->UpdateUsers(1, unsigned(effectworld::FakeClock::now())); }
    KSBlade* Trail(int position) const { return weff->GetSlots()[size_t(position)].pBlade.get(); }
    static int Traced(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        int n = 0;
        for (const std::string& line : keepingprobe::g_traced)
            n += line.find(part) != std::string::npos;
        return n;
    }
    static void SetRowInt(const char* db, const char* table, int key, int column, int value)
    {
        const int32_t k = key;
        TBDATA::CDBRow row(db, table, 0, &k, 0);
        ASSERT_TRUE(row.IsValid());
        row.SetInt(column, value);
    }
    static int RowInt(const char* db, const char* table, int key, int column)
    {
        const int32_t k = key;
        TBDATA::CDBRow row(db, table, 0, &k, 0);
        return row.IsValid() ? row.GetInt(column) : -12345;
    }

    Item* hero = nullptr;
    TestEffMgr* effMgr = nullptr;
    CountingSoundMgr* sndMgr = nullptr;
    Weapon_P_Effect* weff = nullptr;
};
} // namespace weff
