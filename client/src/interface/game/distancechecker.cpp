// DistanceChecker: the conversation count, the distance check and the
// delayed farewell.
#include "distancechecker.h"

#include <vector>

#include "gamestatic/gamestatic3d.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "util/runtables.h"
#include "wintime.h"

namespace
{
constexpr int kPlayNpcChat = script::idOf("PlayNpcChat");
constexpr unsigned long kCheckEvery = 50;
constexpr uint32_t kPassEvery = 101;
constexpr uint32_t kFarewellAfter = 1001;

// The NPC's sound manager: the direct child "SndMgr" of its character.
void playNpcChat(int32_t npcRid, long kind)
{
    Item* npc = ScriptCommand::FindUserByID(npcRid);
    if (!npc)
        return;
    Item* sound = npc->find("SndMgr", 0);
    if (sound && !sound->isDestroyed())
        sound->fun(kPlayNpcChat, script::ARGS(kind), nullptr);
}
} // namespace

DistanceChecker::Shared& DistanceChecker::shared()
{
    static auto& s = *new Shared();
    return s;
}

namespace
{
// A farewell still due at the run's end is never played to the next run's
// character of that id.
[[maybe_unused]] const bool sharedReleased =
    ksc::releaseAtRunEnd([] { DistanceChecker::shared() = DistanceChecker::Shared(); });
} // namespace

void DistanceChecker::ResetSharedForTest()
{
    shared() = Shared();
}

void DistanceChecker::SetNpcRid(int32_t rid)
{
    m_npcRid = rid;
    Shared& s = shared();
    auto it = s.conversations.find(rid);
    if (it != s.conversations.end())
    {
        ++it->second;
        return;
    }
    s.conversations[rid] = 1;
    // A farewell still waiting is cancelled and the NPC not greeted again:
    // to the player the conversation never ended.
    if (s.farewells.erase(rid))
        return;
    playNpcChat(rid, 0);
}

void DistanceChecker::OnUpdate(unsigned long updateCount)
{
    if (m_selfRid != -1 && m_npcRid != -1 && updateCount % kCheckEvery == 0)
    {
        const uint32_t now = timeGetTime();
        // A negative interval checks at every chance, as the sum did.
        if (int64_t(uint32_t(now - m_lastCheck)) > int64_t(m_interval))
        {
            const float d = CGameStatic_3d::GetRoleDistance(m_selfRid, m_npcRid, true);
            if (d > m_maxDistance)
                if (Item* parent = getParent())
                    parent->scriptprc("OnOutOfDistance");
            m_lastCheck = now;
        }
    }
    Item::OnUpdate(updateCount);
}

bool DistanceChecker::OnDelete()
{
    Shared& s = shared();
    auto it = s.conversations.find(m_npcRid);
    if (it != s.conversations.end() && --it->second < 1)
        s.conversations.erase(it);
    if (!s.conversations.count(m_npcRid))
        s.farewells[m_npcRid] = timeGetTime();
    return Item::OnDelete();
}

void UpdateDelayedUserSounds()
{
    DistanceChecker::Shared& s = DistanceChecker::shared();
    const uint32_t now = timeGetTime();
    if (now - s.lastPass < kPassEvery)
        return;
    s.lastPass = now;
    // The due ones first, then their sounds: a script run by a sound
    // manager may start or end conversations and so change the map.
    std::vector<int32_t> due;
    for (auto it = s.farewells.begin(); it != s.farewells.end();)
        if (now - it->second >= kFarewellAfter)
        {
            due.push_back(it->first);
            it = s.farewells.erase(it);
        }
        else
            ++it;
    for (int32_t npc : due)
        playNpcChat(npc, 1);
}

const script::MemberTable& DistanceChecker::scriptMemberTable()
{
    using M = script::Members<DistanceChecker>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<DistanceChecker, Item>({
        M::event("OnOutOfDistance",
                 "() raised on the parent item when the player is farther from the NPC than the maximum distance"),
        M::method("SetSelfRid",
                  [](DistanceChecker& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.SetSelfRid(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) the player's role"),
        M::method("SetNpcRid",
                  [](DistanceChecker& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.SetNpcRid(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) the NPC of the conversation; the NPC greets when no other conversation with it is open"),
        M::method("SetMaxDistance",
                  [](DistanceChecker& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.SetMaxDistance(float(a.toDouble(0)));
                      return Ret::ok();
                  })
            .doc("(distance) how far the player may be from the NPC (5 at start)"),
        M::method("SetInterval",
                  [](DistanceChecker& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.SetInterval(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(milliseconds) the least time between two measurements (500 at start)"),
    });
    return t;
}
