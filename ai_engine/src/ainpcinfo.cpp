// The NPC record: periodic decay, completed tasks, hate, emergency, action
// sequences and the memory of met NPCs.
#include "ainpcinfo.h"

#include <algorithm>
#include <climits>

#include "aimanager.h"
#include "mindrand.h"

namespace
{
float AtLeastZero(float v)
{
    return v < 0 ? 0 : v;
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Elapsed times come from the caller's clock; keep sums inside 32 bits.
int32_t AddMs(int32_t acc, long elapsedMs)
{
    const long long sum = static_cast<long long>(acc) + elapsedMs;
    // Sums stop at the ends of the range: 2147483000 plus 1000 gives 2147483647.
    return static_cast<int32_t>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
}
} // namespace

// rest is the second parameter, ahead of the two ids. All three are plain ints, so arguments in
// the wrong order still compile.
AINpcToDo::AINpcToDo(AIEngEvent* event_, int rest_, int targetNpcId_, int actionId_)
    : event(event_), targetNpcId(targetNpcId_), actionId(actionId_), rest(rest_)
{
}

// The record leaves its manager while its fields are still intact, so no entry is left pointing to
// freed memory. This relies on manager being null or alive, which the manager's EvictResources
// sees to.
AINpcInfo::~AINpcInfo()
{
    if (manager)
        manager->RemoveAINpcInfo(this);
    staticHate.clear();
    dynamicHate.clear();
    actionSeqs.clear();
    collisionMemory.clear();
    log.reset();
}

// The manager files a record under the npcId it had when added. Changing npcId here does not move
// that entry; adding the record again does.
void AINpcInfo::setValues(const AIAttr& drives_, const AIPriority& priority_, short restChance_,
                          short seekHelpChance_, const AIVector3& position_, int npcId_, float hungerRate_,
                          float thirstRate_, int groupKeyB_, int groupKeyC_, int npcType_, int currentKind_,
                          float hateDecay_, float viewRadius_, int groupKeyA_)
{
    drives = drives_;
    priority = priority_;
    restChance = restChance_;
    seekHelpChance = seekHelpChance_;
    position = position_;
    npcId = npcId_;
    hungerRate = hungerRate_;
    thirstRate = thirstRate_;
    groupKeyB = groupKeyB_;
    groupKeyC = groupKeyC_;
    npcType = npcType_;
    currentKind = currentKind_;
    hateDecay = hateDecay_;
    viewRadius = viewRadius_;
    groupKeyA = groupKeyA_;
}

// Sets only the back pointer and does not register the record, which is why AINpcUpdate looks
// itself up in the manager's table. Null is ignored and cannot detach a record.
void AINpcInfo::setAIManager(AIManager* m)
{
    if (m)
        manager = m;
}

void AINpcInfo::AINpcUpdatePostion()
{
    if (!gameNpc)
        return;
    // The callback gets a copy, so position changes only through the pointer it returns; null
    // keeps the old position.
    AIVector3 p = position;
    if (const AIVector3* got = gameNpc->GetNpcPos(&p))
        position = *got;
}

void AINpcInfo::AINpcUpdateDir()
{
    if (gameNpc)
        direction = gameNpc->GetNpcDir();
}

void AINpcInfo::Execute(const AINpcToDo& task)
{
    if (gameNpc)
        gameNpc->AIEngExecEvent(task);
}

void AINpcInfo::SendIdleCommand()
{
    // restChance works as a percentage: at 30, draws 0 to 29 send rest as 1 and draws 30 to 99
    // send 0.
    const int r = mindcore::Random() % 100;
    Execute(AINpcToDo(nullptr, restChance > r ? 1 : 0, -1, -1));
}

// Collects time until it exceeds updatePeriod, then applies all of it in one step. With a period
// of 1000, calls of 400 ms do nothing twice, and the third applies 1.2 seconds.
void AINpcInfo::AINpcUpdate(long elapsedMs)
{
    const AIEngConfig& config = AIEngConfig::Instance();
    elapsedAcc = AddMs(elapsedAcc, elapsedMs);
    if (elapsedAcc <= config.updatePeriod)
        return;
    const float secs = elapsedAcc / 1000.0f;

    drives.hunger = AtLeastZero(drives.hunger - hungerRate * secs);
    drives.thirst = AtLeastZero(drives.thirst - thirstRate * secs);

    // The idle command may take the record out of its manager or delete it:
    // after it, only a record still registered where it was goes on.
    AIManager* const m = manager;
    if (currentKind == AIKIND_IDLE)
        SendIdleCommand();

    // Uses only the saved manager and the record's address, none of its members, because the
    // record may be deleted by now. The manager itself has to survive the command.
    const auto registered = [this, m] {
        for (const auto& [key, held] : m->npcs)
            if (held == this)
                return true;
        return false;
    };
    // A record without a manager gets no further than hunger, thirst and the idle command.
    if (!m || !registered())
        return;

    for (const auto& [id, e] : manager->outEffectEvents)
    {
        if (!e || !e->outEffect || e->sendEventNpcId == npcId || !e->AppliesTo(*this))
            continue;
        // outEffect acts only beyond effectRadius and is scaled by time: a safety of -2 over 1.5
        // seconds takes away 3, stopping at zero.
        if (position.ComputeDistance(e->position) > e->effectRadius)
            drives.safety = AtLeastZero(drives.safety + e->outEffect->safety * secs);
    }

    for (auto it = dynamicHate.begin(); it != dynamicHate.end();)
    {
        // Each grudge fades at the same rate and is forgotten at zero: 5 with a hateDecay of 2 is
        // 2 after 1.5 seconds. Erasing returns the next position, so the loop must not advance
        // again.
        it->second -= secs * hateDecay;
        it = it->second <= 0 ? dynamicHate.erase(it) : std::next(it);
    }
    drives.hate = AtLeastZero(drives.hate - secs * hateDecay);

    // Cooldowns need the collected time, so this has to run before it is reset.
    UpdateAIActionSeq(elapsedAcc);
    elapsedAcc = 0;
}

void AINpcInfo::AIEngCompleteAct(const AINpcToDo& task)
{
    AIEngEvent* e = task.event.get();
    if (!e)
    {
        currentKind = AIKIND_IDLE;
        // The command comes last because its callback may delete the record; nothing may touch it
        // afterwards.
        SendIdleCommand();
        return;
    }

    emergency = 0;
    if (e->inEffect && e->inEffect->honour > 0)
        e->inEffect->honour = AtLeastZero(e->inEffect->honour - honourCost);

    // With an outEffect the event only gives inside its core; without one it
    // gives wherever the NPC finished. Hate is not changed by completion.
    if (e->inEffect && (!e->outEffect || position.ComputeDistance(e->position) <= e->effectRadius))
        for (int i = 0; i < AI_DRIVE_COUNT - 1; ++i)
            drives[i] += (*e->inEffect)[i];

    // Has to follow the additions, which can push drives past their range.
    ComputeOverstep();
    currentKind = AIKIND_IDLE;
    currentTargetId = -1;
}

// Curiosity and honour are emptied instead of capped, so they do not build up over tasks. For the
// capped drives, with a maxValue of 100, 130 becomes 100 and -5 becomes 0.
void AINpcInfo::ComputeOverstep()
{
    const float maxValue = AIEngConfig::Instance().maxValue;
    drives.curiosity = 0;
    drives.honour = 0;
    for (int i = 2; i < AI_DRIVE_COUNT; ++i)
        drives[i] = Clamp(drives[i], 0, maxValue);
}

void AINpcInfo::AddStaticHate(int type, float hate)
{
    // Zero is what FindStaticHate returns for an unknown type, so it is not stored; an existing
    // entry stays unchanged.
    if (hate != 0)
        staticHate[type] = hate;
}

bool AINpcInfo::RemoveStaticHate(int type)
{
    return staticHate.erase(type) > 0;
}

float AINpcInfo::FindStaticHate(int type) const
{
    auto it = staticHate.find(type);
    return it == staticHate.end() ? 0 : it->second;
}

void AINpcInfo::ClearStaticHate()
{
    staticHate.clear();
}

void AINpcInfo::AddDynamicHate(int id, float hate)
{
    if (hate == 0)
        return;
    float& entry = dynamicHate[id];
    entry += hate;
    if (drives.hate < entry)
        drives.hate = std::min(entry, AIEngConfig::Instance().maxValue);
}

// next receives the position after the erased entry, so a caller can remove while iterating. If id
// is unknown, next is not written.
bool AINpcInfo::RemoveDynamicHate(int id, HateMap::iterator& next)
{
    auto it = dynamicHate.find(id);
    if (it == dynamicHate.end())
        return false;
    next = dynamicHate.erase(it);
    return true;
}

float AINpcInfo::FindDynamicHate(int id) const
{
    auto it = dynamicHate.find(id);
    return it == dynamicHate.end() ? 0 : it->second;
}

void AINpcInfo::ClearDynamicHate()
{
    dynamicHate.clear();
}

// The two parts have different keys: dynamic hate belongs to one NPC id, static hate to an NPC
// type. A missing part counts as 0.
float AINpcInfo::FindTotalHate(int id, int type) const
{
    return FindDynamicHate(id) + FindStaticHate(type);
}

void AINpcInfo::SetEmergency(float value)
{
    emergency = Clamp(value, 0, 100);
}

float AINpcInfo::AddEmergency(float delta)
{
    // The result stays within 0 to 100: 90 plus 25 gives 100.
    emergency = Clamp(emergency + delta, 0, 100);
    return emergency;
}

bool AINpcInfo::AddAIActionSeq(int seqId, int actionId, int cooldownMs)
{
    if (seqId < 0)
        return false;
    // Adding a known seqId replaces it, including a cooldown in progress, and the new sequence is
    // ready at once.
    actionSeqs[seqId] = AIActionSeq{seqId, actionId, cooldownMs, 0, cooldownMs};
    return true;
}

bool AINpcInfo::RemoveAIActionSeq(int seqId)
{
    return actionSeqs.erase(seqId) > 0;
}

void AINpcInfo::ClearAIActionSeq()
{
    actionSeqs.clear();
}

// The pointer leads into actionSeqs and is valid only until that entry is removed.
AIActionSeq* AINpcInfo::FindAIActionSeq(int seqId)
{
    auto it = actionSeqs.find(seqId);
    return it == actionSeqs.end() ? nullptr : &it->second;
}

bool AINpcInfo::ExexuteAIActionSeq(int seqId)
{
    if (seqId == -1)
        return false;
    AIActionSeq* seq = FindAIActionSeq(seqId);
    if (!seq || seq->busy)
        return false;
    // Marked busy before the command goes out, so a callback that asks for the same sequence again
    // is refused.
    seq->busy = 1;
    seq->remainingMs = seq->cooldownMs;
    pendingActionId = seq->actionId;
    currentKind = AIKIND_IDLE;
    attackNpcId = -1;
    actionIssued = true;
    Execute(AINpcToDo(nullptr, -1, -1, pendingActionId));
    return true;
}

void AINpcInfo::UpdateAIActionSeq(long elapsedMs)
{
    for (auto& [id, seq] : actionSeqs)
    {
        if (!seq.busy)
            continue;
        seq.remainingMs = AddMs(seq.remainingMs, -elapsedMs);
        if (seq.remainingMs <= 0)
        {
            // Time beyond the cooldown is dropped. A cooldown of 3000 with steps of 1200 goes
            // 1800, 600, -600, so the sequence is free after the third step.
            seq.remainingMs = seq.cooldownMs;
            seq.busy = 0;
        }
    }
}

void AINpcInfo::AddNpcCollisionInfo(NPCCollisionInfo info)
{
    // Meeting the same NPC again overwrites the entry, so its time starts anew.
    collisionMemory[info.npcId] = info;
}

// AINpcUpdate does not age this memory, so the caller has to pass the time here separately.
void AINpcInfo::UpdateNpcCollision(long elapsedMs)
{
    for (auto it = collisionMemory.begin(); it != collisionMemory.end();)
    {
        it->second.timeMs = AddMs(it->second.timeMs, -elapsedMs);
        it = it->second.timeMs <= 0 ? collisionMemory.erase(it) : std::next(it);
    }
}

bool AINpcInfo::RemoveNpcCollision(int id, CollisionMap::iterator& next)
{
    auto it = collisionMemory.find(id);
    if (it == collisionMemory.end())
        return false;
    next = collisionMemory.erase(it);
    return true;
}

bool AINpcInfo::IsMemoryNpcCollision(int id) const
{
    return collisionMemory.count(id) > 0;
}

bool AINpcInfo::GetAILogMap(std::map<float, LogInfo>& out)
{
    if (!log)
        return false;
    // A swap, not a copy: the log receives whatever out contained. Pass an empty map to take the
    // lines and leave the log empty.
    out.swap(log->lines);
    return true;
}

bool AINpcInfo::GetAILogVector(std::vector<std::string>& out) const
{
    if (!log)
        return false;
    // Lines are keyed by score, so walking backwards gives the highest score first. They are
    // appended to out, and the log keeps them.
    for (auto it = log->lines.rbegin(); it != log->lines.rend(); ++it)
        out.push_back(it->second.text);
    return true;
}

// The object owns both shapes, and its destructor frees them.
AINpcAvoidCrowd::AINpcAvoidCrowd() : box(new AIBoundingBox), sphere(new AIBoundingSphere) {}

AINpcAvoidCrowd::~AINpcAvoidCrowd()
{
    delete box;
    delete sphere;
}

void AINpcAvoidCrowd::Update(const AIVector3&, const AIVector3&, float) {}
void AINpcAvoidCrowd::UpdateBoundingBox(const AIVector3&, const AIVector3&) {}
void AINpcAvoidCrowd::UpdateBoundingSphere(const AIVector3&, float) {}
