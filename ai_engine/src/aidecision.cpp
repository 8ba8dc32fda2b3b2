// The per-tick decision: for every AI-driven NPC, score the events and the
// hated targets, then hand the best candidate to the NPC.
//
// Scores are kept in a map keyed by the score itself, so one score holds one
// candidate and a later candidate of the same score replaces the earlier:
// events are scored in ascending id, then hate targets in ascending NPC id.
// Only positive scores enter the map (a NaN never does), which keeps its
// ordering sound.
#include <cmath>

#include "aimanager.h"
#include "mindrand.h"

namespace
{
// The threshold a level must be at or below for its drive to be served.
bool PassesKindTest(int kind, const AINpcInfo& npc, const AIAttr& offer)
{
    const AIEngConfig& c = AIEngConfig::Instance();
    switch (kind)
    {
    case AIKIND_CURIOSITY:
        return offer.curiosity > 0;
    case AIKIND_HONOUR:
        return offer.honour > 0;
    case AIKIND_SAFETY:
        return npc.drives.safety <= c.safetyThreshold && offer.safety > 0;
    case AIKIND_HUNGER:
        return npc.drives.hunger <= c.hungerThreshold && offer.hunger > 0;
    case AIKIND_THIRST:
        return npc.drives.thirst <= c.thirstThreshold && offer.thirst > 0;
    case AIKIND_WEAKNESS:
        return npc.drives.weakness <= c.weaknessThreshold && offer.weakness > 0;
    default:
        return false;
    }
}
} // namespace

float AIManager::FacingAngle(const AINpcInfo& npc, const AIVector3& pos)
{
    AIVector3 v = pos - npc.position;
    v.normalize();
    float angle = npc.direction - std::atan2(v.z, v.x);
    if (angle <= -3.1416f)
        angle += 6.2832f;
    else if (angle >= 3.1416f)
        angle -= 6.2832f;
    return angle;
}

bool AIManager::UpdateAI(long elapsedMs)
{
    // Commands may add or remove records: find the next one by key each time.
    for (auto it = npcs.begin(); it != npcs.end();)
    {
        const int key = it->first;
        AINpcInfo* npc = it->second;
        if (npc && !npc->paused)
        {
            // Every record is refreshed, targets too, so that NPCs see each
            // other where they are.
            npc->AINpcUpdatePostion();
            npc->AINpcUpdateDir();
            if (npc->npcType >= 1000)
                DecideOne(key, npc, elapsedMs);
        }
        it = npcs.upper_bound(key);
    }
    return true;
}

void AIManager::DecideOne(int key, AINpcInfo* npc, long elapsedMs)
{
    npc->UpdateNpcCollision(elapsedMs);

    if (npc->pendingActionId >= 0)
    {
        if (npc->actionIssued)
            return;
        npc->currentKind = AIKIND_IDLE;
        npc->attackNpcId = -1;
        npc->actionIssued = true;
        npc->Execute(AINpcToDo(nullptr, -1, -1, npc->pendingActionId));
        return;
    }

    AIScoreMap scores;
    for (const auto& [id, held] : events)
    {
        AIEngEvent* e = held.get();
        if (!e || (e->sendEventNpcId != -1 && e->sendEventNpcId == npc->npcId))
            continue;
        const float d = e->position.ComputeDistance(npc->position);
        if (e->viewRadius != -1.0f && e->viewRadius < d)
            continue;
        if (!e->AppliesTo(*npc))
            continue;
        npc->priority += e->priorityEffect;
        const float angle = e->effectRadius < d ? FacingAngle(*npc, e->position) : 0.0f;
        _ComputeNpcToDo(scores, npc, e, d, std::fabs(angle));
    }
    _ComputeNpcHate(scores, npc);
    updateLog(scores, npc);

    auto toDo = [npc](AIEngEvent* e, int kind) {
        npc->currentKind = kind;
        npc->attackNpcId = -1;
        npc->currentTargetId = e->id;
        npc->Execute(AINpcToDo(e, 0, -1, -1));
    };

    bool commanded = false;
    for (auto s = scores.rbegin(); s != scores.rend(); ++s)
    {
        const AttrCompare c = s->second;
        if (c.kind == npc->currentKind)
            break; // keep the current activity
        if (c.kind == AIKIND_HATE)
        {
            if (!IsExecuteAttack(npc))
                continue;
            npc->attackNpcId = c.id;
            npc->currentTargetId = c.id;
            npc->currentKind = AIKIND_HATE;
            npc->Execute(AINpcToDo(nullptr, 0, c.id, -1));
            commanded = true;
            break;
        }
        AIEngEvent* e = FindAIEvent(c.id);
        if (!e)
            continue;
        if (c.kind == AIKIND_CURIOSITY)
        {
            const int r = mindcore::Random() % 100;
            if (r < npc->drives.curiosity)
            {
                toDo(e, AIKIND_CURIOSITY);
                commanded = true;
            }
            else
            {
                npc->currentKind = AIKIND_IDLE;
                npc->attackNpcId = -1;
                npc->currentTargetId = 0;
                npc->Execute(AINpcToDo(nullptr, 0, -1, -1));
            }
            break;
        }
        if (c.kind == AIKIND_SAFETY)
        {
            // Already inside this shelter: take the next one when it is also
            // a shelter.
            if (npc->position.ComputeDistance(e->position) <= e->effectRadius)
            {
                auto next = std::next(s);
                if (next != scores.rend() && next->second.kind == AIKIND_SAFETY)
                    if (AIEngEvent* other = FindAIEvent(next->second.id))
                        e = other;
            }
        }
        toDo(e, c.kind);
        commanded = true;
        break;
    }

    // The command may have taken the record out of the manager.
    if (!commanded && FindAINpcInfo(key) == npc)
        npc->AINpcUpdate(elapsedMs);
}

bool AIManager::_ComputeNpcToDo(AIScoreMap& scores, AINpcInfo* npc, AIEngEvent* e, float d, float)
{
    const AIEngConfig& config = AIEngConfig::Instance();
    if (!npc || !e || !e->inEffect || !(d > 0) || !(d < config.maxRange))
        return false;
    const float bonus = (config.maxRange - d) * 0.05f;
    const AIAttr need = npc->drives.ComputeEventAffectMe(*e->inEffect + bonus);
    const AIAttr weighted = need * npc->priority;

    candidates.resize(6);
    for (int k = 1; k <= 6; ++k)
        candidates[k - 1] = KindScore{k, weighted[k - 1]};
    // Highest first; equal values keep ascending kind order.
    for (size_t i = 1; i < candidates.size(); ++i)
    {
        const KindScore item = candidates[i];
        size_t j = i;
        while (j > 0 && candidates[j - 1].value < item.value)
        {
            candidates[j] = candidates[j - 1];
            --j;
        }
        candidates[j] = item;
    }

    for (const KindScore& c : candidates)
    {
        if (c.value > 0 && PassesKindTest(c.kind, *npc, *e->inEffect))
        {
            scores[c.value] = AttrCompare{e->id, c.kind};
            return true;
        }
    }
    return true;
}

bool AIManager::_ComputeNpcHate(AIScoreMap& scores, AINpcInfo* npc)
{
    if (!npc)
        return false;
    const float maxRange = AIEngConfig::Instance().maxRange;
    for (const auto& [id, p] : npcs)
    {
        if (!p || p->npcType >= 1000)
            continue;
        const float d = npc->position.ComputeDistance(p->position);
        if (!(d <= npc->viewRadius))
            continue;
        const float h = npc->FindStaticHate(p->npcType) + npc->FindDynamicHate(p->npcId);
        if (!(h > 0))
            continue;
        const float s = ((maxRange - d) * 0.05f + h + npc->drives.hate) * npc->priority.hate;
        if (s > 0)
            scores[s] = AttrCompare{p->npcId, AIKIND_HATE};
    }
    return true;
}

void AIManager::updateLog(AIScoreMap scores, AINpcInfo* npc)
{
    if (!logEnabled || !npc || !logs)
        return;
    AINpcLog* log = logs->FindNpcLog(npc->npcId);
    if (!log)
        return;
    log->ClearMap();
    for (const auto& [score, c] : scores)
    {
        float npcValue = 0, eventValue = 0, distance = 0, angle = 0, weight = 0;
        if (c.kind >= AIKIND_CURIOSITY && c.kind <= AIKIND_WEAKNESS)
        {
            const int i = c.kind - 1;
            if (AIEngEvent* e = FindAIEvent(c.id))
            {
                eventValue = e->inEffect ? (*e->inEffect)[i] : 0;
                distance = npc->position.ComputeDistance(e->position);
                if (e->effectRadius < distance)
                    angle = FacingAngle(*npc, e->position);
            }
            npcValue = npc->drives[i];
            weight = npc->priority[i];
        }
        else if (c.kind == AIKIND_HATE)
        {
            if (AINpcInfo* p = FindAINpcInfo(c.id))
            {
                eventValue = npc->FindStaticHate(p->npcType) + npc->FindDynamicHate(p->npcId);
                distance = npc->position.ComputeDistance(p->position);
            }
            npcValue = npc->drives.hate;
            weight = npc->priority.hate;
        }
        log->AddLogInfo(c.kind, c.id, npcValue, eventValue, distance, std::fabs(angle), weight, score);
    }
}
