#pragma once
// The effect group of a scene and its item pools.
//
// EffectGroup ("EffectGroup"): placed by a script inside a 3D scene. When
// created it loads the effect tool tables (unless the load-data switch was
// set to 0 before), seeds the game's generator, registers itself as the
// group of its scene and builds four pools of ready effect items as its own
// children: 150 AlphaModel, 100 KSParticle, 50 KSBlade, 100 KS3DSound, each
// pool held by an EffItemMgr child. Effect code asks for an item on behalf
// of an owner item: the owner's nearest registered scene gives the group,
// its pool the first item not at work, and a pool with none free grows by
// one. Pools never shrink and their items are never deleted while the group
// lives. It also finds the scene's ground colour texture ("TextrueInfo")
// and publishes its pick-colour interface for the whole run
// (spPickColor), which particle effects tint themselves with.
//
// The group is an owner of effect users (the weapons' composed effects),
// updated once a frame. Deleting the group detaches the users still listed
// before it goes: they are deleted later by their weapon and must not
// unregister from a group that is gone.
//
// EffItemMgr ("EffItemMgr"): one pool, in insertion order. Its items are
// children of the group; the pool holds a counted reference to each, so an
// item that a script deletes stays readable and is never handed out again.
// Main thread only.
#include <cstdint>
#include <utility>
#include <vector>

#include "effect/effuser.h"
#include "item.h"
#include "k3dpickcolor.h"
#include "vref.h"
#include "scrivomembers.h"

class EffectGroup;

class EffItemMgr : public Item
{
    LUMO_SCRIPT_CLASS(EffItemMgr, "EffItemMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(EffItemMgr, Item)

public:
    EffItemMgr();
    ~EffItemMgr() override;

    // The first pooled item, in insertion order, that is not working (and
    // not deleted).
    EffItemInterface* GetFreeItem() const;
    int HasItem(const EffItemInterface* item) const;
    // item is the same object as its interface.
    void Append(Item* item, EffItemInterface* face);
    size_t Size() const { return m_pool.size(); }
    std::vector<EffItemInterface*> Items() const;

private:
    struct Entry
    {
        script::VREFT<Item> item;
        EffItemInterface* face;
    };
    std::vector<Entry> m_pool;
};

class EffectGroup : public Item, public EffUserMgr
{
    LUMO_SCRIPT_CLASS(EffectGroup, "EffectGroup", Item, Item)
    SCRIVO_MEMBER_TABLE(EffectGroup, Item)

public:
    // The pools, in the order they are built.
    enum Pool
    {
        kAlphaModel,
        kParticle,
        kBlade,
        kSound,
        kPools
    };
    static constexpr int kPoolSizes[kPools] = {150, 100, 50, 100};
    static const char* const kPoolClasses[kPools];

    EffectGroup();
    ~EffectGroup() override;

    void OnCreat() override;
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long tick) override;

    // The group of the owner's nearest registered scene (the owner itself
    // first); the first registered group of that scene; null for none.
    static EffectGroup* FindForItem(Item* owner);
    // A free pooled item of that kind for the owner, not yet at work; null
    // when the owner has no group or the item cannot be made.
    static EffItemInterface* GetAlphaModel(Item* owner);
    static EffItemInterface* GetParticle(Item* owner);
    static EffItemInterface* GetBlade(Item* owner);
    static EffItemInterface* GetSound3d(Item* owner);
    // OnWork / OutOfWork of an item that a pool of a registered group holds;
    // nothing for any other (or null).
    static void ItemOnWork(EffItemInterface* item);
    static void ItemOutOfWork(EffItemInterface* item);
    static int IsPooledItem(const EffItemInterface* item);

    // The load-data switch (1 at the start of every run): 0 keeps groups
    // made afterwards from loading the effect tool tables.
    static int32_t sm_nLoadData;
    // The effect tool tables a group loads when it is made: the role
    // definition ids, the NPC chat sounds and the monster effect files, in
    // that order (a seam for tests, which count the loads).
    using ToolLoader = void (*)();
    static void LoadEffectTools();
    static ToolLoader sm_pLoadTools;
    // The pick colour of the ground texture of the scene shown, let go at
    // the run's end. Never destroyed: at exit the runtime that owns the
    // texture item may be gone before this library's statics, so the last
    // reference is not released then.
    static REF<k3d::_IPickColor>& spPickColor;

    Item* GetScene() const { return m_pScene; }
    EffItemMgr* GetPool(Pool which) const { return m_pPools[which].get(); }
    k3d::_IPickColor* GetPickColor() const { return m_pPickColor.get(); }

private:
    static EffItemInterface* Take(Item* owner, Pool which);
    // Clears the group mark of the pool's items (the pool leaves the group,
    // or the group its registration).
    static void UnmarkPool(EffItemMgr* pool);
    void UnmarkPools();
    // A new item of the pool's class, updating and out of work, appended.
    EffItemInterface* Grow(Pool which);
    // The pick colour of the enclosing group's "TextrueInfo", or null.
    k3d::_IPickColor* FindPickColor();

    script::VREFT<EffItemMgr> m_pPools[kPools];
    REF<k3d::_IPickColor> m_pPickColor;
    // The scene the group registered for; not counted (the scene is an
    // ancestor and outlives the group).
    Item* m_pScene = nullptr;
};

// The role definition ids of table rolescp: above 9999 a monster.
bool IsMonsterRoleDef(int id);
// The monster type of a monster definition (remainder with id's sign).
int MonsterTypeOfRoleDef(int id);
// The weapon index the effect and sound tables use for a role class; 0
// for a class without one.
int WeaponIndexOfRoleClass(int roleClass);
