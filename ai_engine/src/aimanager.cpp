// The manager's stores: events (by id, with the outEffect index beside),
// registered records, and the hate table between NPC types.
#include "aimanager.h"

#include <cmath>

#include "mindrand.h"

// Keeps the events, the registered NPC records and the hate table, and links them: a new hate
// event is spread over matching records at once, while other events are stored for later searches
// and updates. Events are held by reference count, but records are not deleted here; each
// registered record points back to its manager and takes itself out when destroyed. Those back
// pointers and the npcs entries must therefore change together. The random seed is taken from the
// seed clock at construction, so a clock of one's own has to be set before that.
AIManager::AIManager() : candidates(6), logs(new AILogManager)
{
    mindcore::SeedRandom(mindcore::SeedClock());
}

void AIManager::SetSeedClock(SeedClockFn clock)
{
    mindcore::SetSeedClock(clock);
}

AIManager::~AIManager()
{
    // Records may outlive the manager. Their back pointers have to be cleared first, or their
    // destructors would call into a destroyed object.
    EvictResources();
    delete logs;
}

bool AIManager::EvictResources()
{
    events.clear();
    outEffectEvents.clear();
    NpcMap gone;
    gone.swap(npcs);
    for (const auto& [id, npc] : gone)
        if (npc && npc->manager == this)
            npc->manager = nullptr;
    hateTable.clear();
    return true;
}

// Needs a non-null inEffect, which the IsHateEvent test in AddAIEvent ensures. Only records with
// an npcType of 1000 or more receive hate, and a viewRadius of -1 means no distance limit.
void AIManager::DistributeHate(AIEngEvent* e)
{
    for (const auto& [id, n] : npcs)
    {
        if (!n || n->npcType <= 999)
            continue;
        if (e->targetKeyA != -1 && e->targetKeyA != n->groupKeyA)
            continue;
        if (e->viewRadius != -1.0f && n->position.ComputeDistance(e->position) > e->viewRadius)
            continue;
        if (e->AppliesTo(*n))
            n->AddDynamicHate(e->hateTargetId, e->inEffect->hate);
    }
}

bool AIManager::AddAIEvent(AIEngEvent* e)
{
    if (!e || !e->inEffect)
        return false;
    // Events without a sending NPC are shifted by the current offset, in the caller's own object.
    if (e->sendEventNpcId == -1)
        e->position = e->position + offset;
    // Hate takes effect immediately and such an event is not stored, so FindAIEvent will not find
    // it.
    if (e->IsHateEvent())
    {
        DistributeHate(e);
        return true;
    }
    if (e->id == -1)
        e->id = nextEventId++;
    // An event already stored under this id is replaced. The outEffect index has to follow, even
    // when the new event has no outEffect, or the old event would go on acting through it.
    events[e->id] = e;
    if (e->outEffect)
        outEffectEvents[e->id] = e;
    else
        outEffectEvents.erase(e->id);
    return true;
}

AIEngEvent* AIManager::FindAIEvent(int id)
{
    auto it = events.find(id);
    return it == events.end() ? nullptr : it->second.get();
}

bool AIManager::RemoveAIEvent(int id)
{
    // Keep the event alive until both indexes let go of it.
    AIRefPtr<AIEngEvent> hold;
    if (auto it = events.find(id); it != events.end())
    {
        hold = std::move(it->second);
        events.erase(it);
    }
    return outEffectEvents.erase(id) > 0;
}

// Looks for the object itself rather than its id, so another event stored under the same id is not
// removed by mistake. Each match returns at once because the erase ends the validity of the loop's
// position.
bool AIManager::RemoveAIEvent(AIEngEvent* e)
{
    if (!e)
        return false;
    for (const auto& [id, held] : events)
        if (held.get() == e)
            return RemoveAIEvent(id);
    for (const auto& [id, held] : outEffectEvents)
        if (held.get() == e)
            return outEffectEvents.erase(id) > 0;
    return false;
}

bool AIManager::ClearAIEvent()
{
    events.clear();
    outEffectEvents.clear();
    return true;
}

AIEngEvent* AIManager::SearchSafeEvent(AINpcInfo* npc)
{
    if (!npc)
        return nullptr;
    // Keyed by whole units of distance, and the last key wins, so the result is the farthest
    // suitable event. With distances 3.2, 7.9 and 7.1 the keys are 3, 7 and 7, and the later
    // visited of the two under 7 is returned.
    std::map<int, AIEngEvent*> byDistance;
    for (const auto& [id, e] : events)
    {
        if (!e || !e->inEffect || !(e->inEffect->safety > 0) || !e->AppliesTo(*npc))
            continue;
        const float d = npc->position.ComputeDistance(e->position);
        // A distance beyond what an int holds cannot be ranked: leave it out.
        if (!(std::fabs(d) < 2147483520.0f))
            continue;
        byDistance[static_cast<int>(d)] = e.get();
    }
    return byDistance.empty() ? nullptr : byDistance.rbegin()->second;
}

void AIManager::DetachRecord(AINpcInfo* npc)
{
    if (!npc)
        return;
    // Drop the log only if it is this record's own; the same id may by now belong to another
    // record's log.
    if (logs)
        if (auto it = logs->logs.find(npc->npcId); it != logs->logs.end() && it->second == npc->log.get())
            logs->logs.erase(it);
    if (npc->manager == this)
        npc->manager = nullptr;
}

bool AIManager::AddAINpcInfo(AINpcInfo* npc)
{
    if (!npc)
        return false;
    // One manager, one entry: leave wherever the record was registered.
    if (npc->manager && npc->manager != this)
        npc->manager->RemoveAINpcInfo(npc);
    // The record may still be filed under an earlier npcId, so it is searched by pointer until no
    // entry is left.
    while (RemoveAINpcInfo(npc))
    {
    }

    auto [it, inserted] = npcs.try_emplace(npc->npcId, npc);
    if (!inserted)
    {
        // Another record held this id. It is detached before its slot is overwritten, or it would
        // keep pointing to a manager that no longer lists it.
        if (it->second && it->second != npc)
            DetachRecord(it->second);
        it->second = npc;
    }
    // Set after the removals above, since those reset the pointer to null.
    npc->manager = this;

    if (logEnabled)
    {
        AINpcLog* log = new AINpcLog(npc->npcId);
        npc->log = log;
        if (npc->npcId != -1)
            logs->AddNpcLog(log);
    }
    // Hate the record already has takes precedence; the table only fills an empty map.
    if (npc->staticHate.empty())
        FindHate(npc->npcType, npc->staticHate);
    return true;
}

AINpcInfo* AIManager::FindAINpcInfo(int npcId)
{
    auto it = npcs.find(npcId);
    return it == npcs.end() ? nullptr : it->second;
}

bool AIManager::RemoveAINpcInfo(int npcId)
{
    auto it = npcs.find(npcId);
    if (it == npcs.end())
        return false;
    AINpcInfo* npc = it->second;
    logs->RemoveNpcLog(npcId);
    npcs.erase(it);
    if (npc && npc->manager == this)
        npc->manager = nullptr;
    return true;
}

bool AIManager::RemoveAINpcInfo(AINpcInfo* npc)
{
    if (!npc)
        return false;
    for (const auto& [id, held] : npcs)
        if (held == npc)
            return RemoveAINpcInfo(id);
    return false;
}

bool AIManager::ClearAINpcInfo()
{
    if (npcs.empty())
        return true;
    for (const auto& [id, npc] : npcs)
        if (npc && npc->manager == this)
            npc->manager = nullptr;
    npcs.clear();
    logs->ClearNpcLog();
    return true;
}

bool AIManager::AddHateToTable(int npcType, int targetType, float hate)
{
    if (hate == 0)
        return false;
    hateTable[npcType][targetType] = hate;
    return true;
}

bool AIManager::RemoveHateFromTable(int npcType)
{
    return hateTable.erase(npcType) > 0;
}

void AIManager::ClearHateTable()
{
    hateTable.clear();
}

// On success the whole of out is replaced, not merged; for an unknown type it is left as it was.
bool AIManager::FindHate(int npcType, std::map<int, float>& out) const
{
    auto it = hateTable.find(npcType);
    if (it == hateTable.end())
        return false;
    out = it->second;
    return true;
}

void AIManager::SetOffPos(AIVector3* p)
{
    if (!p)
        return;
    // Events added without a sender already carry the old offset, so only the difference is
    // applied: going from x 10 to x 15 moves them by 5. It must be taken before offset is
    // overwritten.
    const AIVector3 shift = *p - offset;
    offset = *p;
    for (const auto& [id, e] : events)
        if (e)
            e->position = e->position + shift;
}

bool AIManager::IsExecuteAttack(AINpcInfo* npc)
{
    if (!npc)
        return false;
    // A limit of zero or less means no limit.
    if (npc->attackLimit <= 0)
        return true;
    int count = 0;
    for (const auto& [id, n] : npcs)
        if (n && n != npc && npc->attackGroup != -1 && n->attacking && n->currentTargetId != npc->currentTargetId)
            ++count;
    return npc->attackLimit > count;
}

bool AIManager::IsNpcSphereCollision(AINpcInfo*)
{
    return false;
}

int AIManager::ComputeNpcAvoidCrowd(AINpcInfo*)
{
    return 0;
}
