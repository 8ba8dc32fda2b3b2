// The hit rule's repeat filters, persisted attack trees and hit stop.
#include "hitchecks.h"

#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "item.h"
#include "ixprobe.h"
#include "ksatttree.h"
#include "xmem.h"

namespace
{
ixprobe* probe()
{
    return ixprobe::getInstance();
}
} // namespace

// Entries are matched on attacker, definition and weapon first, and only then on the start time.
// With (7, 1000, 55, 1) stored, the same four values give false. A start time of 1400 overwrites
// the entry and gives true. The start time is tested for inequality only, so 1000 coming back
// after 1400 passes as a first hit again.
bool HitRegistry::Check(int32_t attackerId, int32_t stateStartTm, int32_t attDefId, int32_t weapon)
{
    auto range = m_entries.equal_range(attackerId);
    for (auto it = range.first; it != range.second; ++it)
    {
        HitRecord& r = it->second;
        if (r.attDefId != attDefId || r.weapon != weapon)
            continue;
        if (r.stateStartTm == stateStartTm)
            return false;
        // The same attack performed again.
        r = HitRecord{attackerId, stateStartTm, attDefId, weapon};
        return true;
    }
    // Reached only when no entry has this attacker, definition and weapon, which keeps the
    // multimap at one entry per such triple.
    m_entries.emplace(attackerId, HitRecord{attackerId, stateStartTm, attDefId, weapon});
    return true;
}

std::vector<HitRecord> HitRegistry::EntriesOf(int32_t attackerId) const
{
    std::vector<HitRecord> out;
    auto range = m_entries.equal_range(attackerId);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
    return out;
}

KsHitChecks::KsHitChecks() : m_roleState(new TBDATA::CDBRow()) {}

KsHitChecks::~KsHitChecks() = default;

bool KsHitChecks::AttCheck(int32_t attackerId, int32_t stateStartTm, int32_t attDefId, int32_t weapon)
{
    return m_received.Check(attackerId, stateStartTm, attDefId, weapon);
}

// The two registries are independent, so the same four values pass once in each.
bool KsHitChecks::BeAttCheck(int32_t attackerId, int32_t stateStartTm, int32_t attDefId, int32_t weapon)
{
    return m_dealt.Check(attackerId, stateStartTm, attDefId, weapon);
}

void KsHitChecks::FreeHitRecords()
{
    m_received.Clear();
    m_dealt.Clear();
}

bool KsHitChecks::TreeCheck(int column, int32_t a, int32_t b, int32_t c, int32_t d, bool trace)
{
    if (!m_roleState)
        return false;
    // Only b carries mode 1, so a larger b makes the older branch under the same a stale; a, c and
    // d must match exactly. The nodes copy key and mode, so these locals need not outlive the
    // call.
    AttKey keys[4] = {{a, 0}, {b, 1}, {c, 0}, {d, 0}};
    const std::vector<AttKey*> list = {&keys[0], &keys[1], &keys[2], &keys[3]};
    ksAttTree tree;
    int length = 0;
    const char* bytes = m_roleState->GetBinary(column, &length);
    if (bytes && length > 0 && tree.ReadFromBinary(bytes, length) < 0)
    {
        // Unusable bytes count as an empty tree; the new tree replaces them.
        probe()->trace("KsHitRule::AttTreeCheck bad attack tree in role_state column %d, %d bytes\n", column,
                       length);
        tree.Clear();
    }
    const int32_t r = tree.MyCompare(list, 0);
    if (trace)
        probe()->trace("KsHitRule::BeAttTreeCheck  res=%d\n", r);
    // The tree is written back after each check, known lists included, because MyCompare may have
    // added, replaced or dropped branches.
    xmem buffer(__FILE__, __LINE__, "KsHitRule::AttTreeCheck", 64, 64);
    tree.WriteToBinary(&buffer);
    // A field holds at most 65535 bytes; a tree past that keeps the stored
    // one, and says so.
    if (!m_roleState->SetBinary(column, buffer.getBuf(), int32_t(buffer.getSize())) && m_roleState->IsValid())
        probe()->trace("KsHitRule::AttTreeCheck attack tree of %d bytes not stored in role_state column %d\n",
                       int(buffer.getSize()), column);
    // Only 1 means known. An empty column gives 0 and so true, the same list again gives 1 and so
    // false, and a larger b gives -2 and so true.
    return r < 1;
}

bool KsHitChecks::AttTreeCheck(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return TreeCheck(kColAttTree, a, b, c, d, false);
}

bool KsHitChecks::BeAttTreeCheck(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return TreeCheck(kColBeAttTree, a, b, c, d, true);
}

Item* KsHitChecks::FindRoleItem(int32_t roleId)
{
    LogicMap* map = m_checksItem ? GetItemLogicMap(m_checksItem) : nullptr;
    return map ? map->FindUserByID(roleId) : nullptr;
}

int32_t KsHitChecks::HitSlowDown(int32_t attackerId, int32_t targetId, int32_t stateStartTm, int32_t attDefId,
                                 int32_t weapon)
{
    // This check also records the hit, before anything else is looked up. A call that then ends
    // with 0 or -1 has used up its first time, and repeating it gives -1.
    if (!BeAttCheck(attackerId, stateStartTm, attDefId, weapon))
    {
        probe()->trace("failed KsHitRule::HitSlowDown  attackid=%d,statestarttm=%d,attdef=%d,weaponthis=%d\n",
                       attackerId, stateStartTm, attDefId, weapon);
        return -1;
    }
    if (m_dbName.empty())
        return 0;
    TBDATA::CDBRow def(m_dbName.c_str(), "attdef", kAttDefKeyCol, &attDefId, 0);
    if (!def.IsValid())
        return -1;
    const int32_t v = def.GetInt(kAttDefSlowCol);
    if (v == 0)
        return 0;
    float factor = 0.0f;
    Item* target = FindRoleItem(targetId);
    // Only object types 2 and 4 are asked for a factor; for other targets, or a role that is not
    // found, it stays 0.
    if (target && !target->isDestroyed() && (target->getObjectType() == 2 || target->getObjectType() == 4))
        if (Item* npc = target->find("npccharacter", 1))
            if (auto* source = dynamic_cast<NpcHitStopSource*>(npc))
                factor = source->GetHitStopFactor();
    if (m_pFsm)
    {
        probe()->trace("\n KsHitRule::HitSlowDown  attackid=%d,statestarttm=%d,attdef=%d,weaponthis=%d\n",
                       attackerId, stateStartTm, attDefId, weapon);
        // The state machine gets both numbers, while the caller gets only v, with or without a
        // state machine.
        m_pFsm->SlowDown(v, factor);
    }
    return v;
}
