/*
 * Lends reusable models, particles, blades and sounds to effects, so that not every effect has to
 * make its own. A group registers itself under its scene when created and fills four pools. A
 * request climbs from the asking item to a registered scene and gets an idle item of that scene's
 * group, or a newly made one. The item counts as free until ItemOnWork and again after
 * ItemOutOfWork, so callers have to pair the two. Deletion takes the group out of the registry and
 * unmarks its items, after which those two calls pass over them.
 */
#include "effect/effectgroup.h"

#include <algorithm>
#include <string>

#include "effect/effitems.h"
#include "effect/efftools.h"
#include "gamestatic/gamestatic.h"
#include "system.h"
#include "util/runtables.h"

namespace
{
// (scene, group) in registration order; a scene may have several groups.
std::vector<std::pair<Item*, EffectGroup*>>& Registry()
{
    // Holds plain pointers, so a group has to take its entry out in OnDelete before it goes.
    static std::vector<std::pair<Item*, EffectGroup*>> registry;
    return registry;
}
} // namespace

int32_t EffectGroup::sm_nLoadData = 1;
EffectGroup::ToolLoader EffectGroup::sm_pLoadTools = &EffectGroup::LoadEffectTools;
REF<k3d::_IPickColor>& EffectGroup::spPickColor = *new REF<k3d::_IPickColor>();

namespace
{
// Both are the run's: its script sets the switch, its scene's ground gives
// the pick colour (one a group found at an update is not dropped by the
// group's deletion). The next run loads the tables and picks from its own
// ground, and the first run's texture is not kept.
[[maybe_unused]] const bool runSettingsReleased = ksc::releaseAtRunEnd(
    []
    {
        EffectGroup::sm_nLoadData = 1;
        EffectGroup::spPickColor = nullptr;
    });
} // namespace
// Indexed by Pool, like kPoolSizes and m_pPools; the order of the names has to match that enum.
const char* const EffectGroup::kPoolClasses[kPools] = {"AlphaModel", "KSParticle", "KSBlade", "KS3DSound"};

// ---- EffItemMgr ----

const script::MemberTable& EffItemMgr::scriptMemberTable()
{
    using M = script::Members<EffItemMgr>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<EffItemMgr, Item>({
        M::method("SetLoadData",
                  [](EffItemMgr&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      EffectGroup::sm_nLoadData = static_cast<int32_t>(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) 0 keeps effect groups made afterwards from loading the effect tool tables"),
    });
    return t;
}

EffItemMgr::EffItemMgr() = default;

EffItemMgr::~EffItemMgr() = default;

EffItemInterface* EffItemMgr::GetFreeItem() const
{
    // The first idle entry wins. A deleted item can still be listed, since the pool's own
    // reference keeps it in memory, and has to be skipped.
    for (const Entry& e : m_pool)
        if (!e.face->IsWorking() && !e.item->isDestroyed())
            return e.face;
    return nullptr;
}

int EffItemMgr::HasItem(const EffItemInterface* item) const
{
    for (const Entry& e : m_pool)
        if (e.face == item)
            return 1;
    return 0;
}

void EffItemMgr::Append(Item* item, EffItemInterface* face)
{
    m_pool.push_back(Entry{script::VREFT<Item>(item), face});
}

std::vector<EffItemInterface*> EffItemMgr::Items() const
{
    std::vector<EffItemInterface*> out;
    out.reserve(m_pool.size());
    for (const Entry& e : m_pool)
        out.push_back(e.face);
    return out;
}

// ---- EffectGroup: script members ----

const script::MemberTable& EffectGroup::scriptMemberTable()
{
    using M = script::Members<EffectGroup>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<EffectGroup, Item>({
        M::method("SetLoadData",
                  [](EffectGroup&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      EffectGroup::sm_nLoadData = static_cast<int32_t>(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) 0 keeps effect groups made afterwards from loading the effect tool tables"),
        M::method("SetEffectPath",
                  [](EffectGroup& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Loads one model of the effect folder once, so that
                      // its shared resources are in memory before effects
                      // need them.
                      Item* probe = g.__NEW(__FILE__, __LINE__, "AlphaModel", &g, true);
                      if (!probe)
                          return Ret::ok();
                      const std::string path = std::string(a.text(0)) + "effect/q000110.k3f";
                      probe->setSrc(path.c_str());
                      probe->del();
                      return Ret::ok();
                  })
            .doc("(root folder) loads the effect folder's first model once"),
        M::method("GetSound3d",
                  [](EffectGroup& g, MemberArgs&)
                  {
                      auto* sound = dynamic_cast<KS3DSound*>(EffectGroup::GetSound3d(&g));
                      return sound ? Ret::object(sound) : Ret::ok();
                  })
            .doc("() a free pooled 3D sound of this group (not put to work), or nothing"),
        M::method("SoundOnWork",
                  [](EffectGroup&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      auto* sound = dynamic_cast<KS3DSound*>(a.object(0));
                      if (!sound)
                          return Ret::err();
                      // Called on the sound directly, without the pool check of ItemOnWork, so a
                      // sound outside the pools is put to work too.
                      sound->OnWork();
                      return Ret::ok();
                  })
            .doc("(KS3DSound) puts the sound to work; anything else answers an error"),
        M::method("SoundOutOfWork",
                  [](EffectGroup&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      auto* sound = dynamic_cast<KS3DSound*>(a.object(0));
                      if (!sound)
                          return Ret::err();
                      sound->Stop();
                      return Ret::ok();
                  })
            .doc("(KS3DSound) stops the sound and takes it out of work; anything else answers an error"),
    });
    return t;
}

// ---- EffectGroup: life ----

void EffectGroup::LoadEffectTools()
{
    EffTools::InitRDefId();
    EffTools::InitSndNpcChat();
    EffTools::InitEffMonsterFile();
}

EffectGroup::EffectGroup() = default;

EffectGroup::~EffectGroup()
{
    // Repeats what OnDelete does, for a group destroyed without it; unmarking twice changes
    // nothing.
    UnmarkPools();
}

// Items may outlive the group through an effect's reference; without the mark they count as
// unpooled.
void EffectGroup::UnmarkPool(EffItemMgr* pool)
{
    if (pool)
        for (EffItemInterface* item : pool->Items())
            item->m_pPoolGroup = nullptr;
}

void EffectGroup::UnmarkPools()
{
    for (auto& pool : m_pPools)
        UnmarkPool(pool.get());
}

k3d::_IPickColor* EffectGroup::FindPickColor()
{
    Item* group = getGroup();
    Item* texture = group ? group->find("TextrueInfo", 0) : nullptr;
    void* out = nullptr;
    if (!texture || !texture->QueryInterface2(k3d::IID_IPickColor, &out))
        return nullptr;
    return static_cast<k3d::_IPickColor*>(out);
}

void EffectGroup::OnCreat()
{
    Item::OnCreat();
    // Only the value 1 loads; the loader is a pointer that can be replaced or set to null.
    if (sm_nLoadData == 1 && sm_pLoadTools)
        sm_pLoadTools();
    // Seeds the generator that the random files and offsets of composed effects draw from. Each
    // new group seeds it again.
    CGameStatic::Srand(static_cast<uint32_t>(System::currentTimeMillis()));

    // The nearest enclosing scene is taken. Without one the group still fills its pools, but no
    // request finds it and its items count as unpooled.
    for (Item* up = getParent(); up; up = up->getParent())
        if (up->QueryInterface("LM3D_Scene").get())
        {
            m_pScene = up;
            break;
        }
    if (m_pScene)
        Registry().emplace_back(m_pScene, this);
    else
        alert("EffectGroup::OnCreat 找不到scene");

    m_pPickColor = FindPickColor();
    if (m_pPickColor)
    {
        if (spPickColor)
            alert("EffectGroup::OnCreat EffectGroup::spPickColor已经有值了");
        // After the alert the newer group's colour still replaces the older one.
        spPickColor = m_pPickColor.get();
    }

    for (int p = 0; p < kPools; ++p)
    {
        auto* pool = dynamic_cast<EffItemMgr*>(__NEW(__FILE__, __LINE__, "EffItemMgr", this, true));
        UnmarkPool(m_pPools[p].get());
        m_pPools[p] = pool;
        if (!pool)
            continue;
        // Each Grow adds one idle item; a failed one only leaves the pool smaller, and Take makes
        // more on demand.
        for (int i = 0; i < kPoolSizes[p]; ++i)
            Grow(static_cast<Pool>(p));
    }
}

void EffectGroup::OnCreated()
{
    Item::OnCreated();
}

bool EffectGroup::OnDelete()
{
    // The shared colour goes only if it is this group's; one set by a later group stays. The test
    // has to come before m_pPickColor is cleared.
    if (m_pPickColor && m_pPickColor.get() == spPickColor.get())
        spPickColor = nullptr;
    m_pPickColor = nullptr;
    auto& registry = Registry();
    // The entry goes before the pools are unmarked and the users detached, so that no request
    // finds the group while it is taken apart.
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [this](const std::pair<Item*, EffectGroup*>& e)
                                  { return e.second == this; }),
                   registry.end());
    UnmarkPools();
    // The users outlive the group (their weapons delete them later).
    DetachUsers();
    return Item::OnDelete();
}

void EffectGroup::OnUpdate(unsigned long tick)
{
    // The ground may come after the group, so the search is repeated each frame until it succeeds.
    if (!spPickColor)
        spPickColor = FindPickColor();
    UpdateUsers(static_cast<int>(tick), static_cast<unsigned>(System::currentTimeMillis()));
    Item::OnUpdate(tick);
}

EffItemInterface* EffectGroup::Grow(Pool which)
{
    EffItemMgr* pool = m_pPools[which].get();
    if (!pool)
        return nullptr;
    Item* made = __NEW(__FILE__, __LINE__, kPoolClasses[which], this, true);
    auto* item = dynamic_cast<EffItemInterface*>(made);
    if (!item)
    {
        if (made)
            made->del();
        return nullptr;
    }
    made->enableUpdate(1);
    // Being out of work is what makes GetFreeItem offer the item; the caller of Take gets a new
    // item idle, just like a reused one.
    item->OutOfWork();
    pool->Append(made, item);
    item->m_pPoolGroup = this;
    return item;
}

// ---- EffectGroup: lookups ----

EffectGroup* EffectGroup::FindForItem(Item* owner)
{
    const auto& registry = Registry();
    // Starts at the item itself. With several groups in one scene the one registered first
    // answers; a null owner gives null.
    for (Item* at = owner; at; at = at->getParent())
        for (const auto& entry : registry)
            if (entry.first == at)
                return entry.second;
    return nullptr;
}

EffItemInterface* EffectGroup::Take(Item* owner, Pool which)
{
    EffectGroup* group = FindForItem(owner);
    if (!group)
        return nullptr;
    EffItemMgr* pool = group->m_pPools[which].get();
    if (!pool)
        return nullptr;
    // Reuse comes before growth, and growth has no limit here: when every item of the kind is
    // working, each further request makes another. The answer is null without a group or a pool or
    // when making one fails, so callers have to check.
    if (EffItemInterface* item = pool->GetFreeItem())
        return item;
    return group->Grow(which);
}

EffItemInterface* EffectGroup::GetAlphaModel(Item* owner)
{
    return Take(owner, kAlphaModel);
}

EffItemInterface* EffectGroup::GetParticle(Item* owner)
{
    return Take(owner, kParticle);
}

EffItemInterface* EffectGroup::GetBlade(Item* owner)
{
    return Take(owner, kBlade);
}

EffItemInterface* EffectGroup::GetSound3d(Item* owner)
{
    return Take(owner, kSound);
}

// The stored group pointer is only compared, not followed, so the test also holds for a group that
// is gone.
int EffectGroup::IsPooledItem(const EffItemInterface* item)
{
    if (!item || !item->m_pPoolGroup)
        return 0;
    // Only a pool of a group still registered counts.
    for (const auto& entry : Registry())
        if (entry.second == item->m_pPoolGroup)
            return 1;
    return 0;
}

void EffectGroup::ItemOnWork(EffItemInterface* item)
{
    if (item && IsPooledItem(item))
        item->OnWork();
}

void EffectGroup::ItemOutOfWork(EffItemInterface* item)
{
    if (item && IsPooledItem(item))
        item->OutOfWork();
}

// ---- role definitions ----

bool IsMonsterRoleDef(int id)
{
    // 10000 is the first monster id.
    return id > 9999;
}

int MonsterTypeOfRoleDef(int id)
{
    // The last three digits of a positive id: 12345 gives 345, 10000 gives 0.
    return id % 1000;
}

int WeaponIndexOfRoleClass(int roleClass)
{
    // The entries stand for classes 3 to 13 in order: class 5 reads entry 2 and gives 6, class 13
    // gives 9, class 2 gives 0. The range test guards the array, so both have to change together.
    static const int kIndex[] = {3, 4, 6, 1, 2, 7, 5, 11, 10, 8, 9};
    return roleClass >= 3 && roleClass <= 13 ? kIndex[roleClass - 3] : 0;
}
