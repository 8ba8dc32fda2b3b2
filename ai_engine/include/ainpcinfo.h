#pragma once
// The engine's record of one NPC (or of a target such as a player, whose
// npcType is below 1000), the task the engine hands it, and the interfaces
// between the engine and the NPC.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "aiengevent.h"
#include "aienginetypes.h"
#include "ailog.h"
#include "airefptr.h"
#include "mindcore_api.h"

class AIManager;

// One task. rest: in idle commands 1 = rest, 0 = an idle action; 0 in event
// and attack commands; -1 in action-sequence commands.
class MINDCORE_API AINpcToDo
{
public:
    AIRefPtr<AIEngEvent> event;
    int32_t targetNpcId = -1;
    int32_t actionId = -1;
    int32_t rest = 0;

    AINpcToDo() = default;
    AINpcToDo(AIEngEvent* event, int rest, int targetNpcId, int actionId);
    AINpcToDo(const AINpcToDo&) = default;
    AINpcToDo& operator=(const AINpcToDo&) = default;
    ~AINpcToDo() = default;
};

struct MINDCORE_API AIActionSeq
{
    int32_t seqId = 0;
    int32_t actionId = 0;
    int32_t cooldownMs = 0;
    int32_t busy = 0;
    int32_t remainingMs = 0;
};

struct MINDCORE_API NPCCollisionInfo
{
    int32_t timeMs = 0;
    int32_t npcId = 0;
};

// What the NPC reports back to the engine.
class MINDCORE_API AIEngNpc
{
public:
    virtual void AIEngCompleteAct(const AINpcToDo& task) = 0;

protected:
    ~AIEngNpc() = default;
};

// The NPC's command interface, implemented by the plug-in.
class MINDCORE_API GameNpc
{
public:
    virtual void AIEngExecEvent(const AINpcToDo& task) = 0;
    virtual AIVector3* GetNpcPos(AIVector3* out) = 0;
    virtual float GetNpcDir() = 0;

protected:
    ~GameNpc() = default;
};

class MINDCORE_API AINpcInfo : public AIEngNpc
{
public:
    using HateMap = std::map<int, float>;
    using ActionSeqMap = std::map<int, AIActionSeq>;
    using CollisionMap = std::map<int, NPCCollisionInfo>;

    GameNpc* gameNpc = nullptr; // not owned
    AIAttr drives;
    AIPriority priority;
    int16_t restChance = 0;
    int16_t seekHelpChance = 0;
    float hungerRate = 0;
    float thirstRate = 0;
    AIVector3 position;
    float direction = 0;
    float viewRadius = 200.0f;
    int32_t currentKind = 0;
    int32_t groupKeyA = -1;
    int32_t npcId = 0;
    int32_t groupKeyB = 0;
    int32_t groupKeyC = 0;
    int32_t npcType = 0; // 1000 and above: AI-driven
    float honourCost = 0;
    int32_t currentTargetId = 0;
    bool paused = false;
    HateMap staticHate;  // by target type
    HateMap dynamicHate; // by target NPC id
    float hateDecay = 0;
    int32_t attackNpcId = -1;
    AIRefPtr<AINpcLog> log;
    ActionSeqMap actionSeqs;
    int32_t pendingActionId = -1;
    bool actionIssued = false;
    int32_t attackGroup = -1;
    int32_t attackLimit = 0;
    bool attacking = false;
    CollisionMap collisionMemory;
    AIManager* manager = nullptr; // the manager the record is registered with, or null
    int32_t elapsedAcc = 0;
    float emergency = 0;

    AINpcInfo() = default;
    // A record still registered leaves its manager first.
    virtual ~AINpcInfo();
    AINpcInfo(const AINpcInfo&) = delete;
    AINpcInfo& operator=(const AINpcInfo&) = delete;

    void setValues(const AIAttr& drives, const AIPriority& priority, short restChance, short seekHelpChance,
                   const AIVector3& position, int npcId, float hungerRate, float thirstRate, int groupKeyB,
                   int groupKeyC, int npcType, int currentKind, float hateDecay, float viewRadius,
                   int groupKeyA);

    void setAIManager(AIManager* manager);
    AIManager* getAIManager() const { return manager; }

    void AINpcUpdatePostion();
    void AINpcUpdateDir();
    // The periodic update: decay every updatePeriod ms of accumulated time.
    void AINpcUpdate(long elapsedMs);
    void AIEngCompleteAct(const AINpcToDo& task) override;
    // Desires to 0, levels and hate into [0, maxValue].
    void ComputeOverstep();

    void AddStaticHate(int type, float hate);
    bool RemoveStaticHate(int type);
    float FindStaticHate(int type) const;
    void ClearStaticHate();

    void AddDynamicHate(int npcId, float hate);
    bool RemoveDynamicHate(int npcId, HateMap::iterator& next);
    float FindDynamicHate(int npcId) const;
    void ClearDynamicHate();

    float FindTotalHate(int npcId, int npcType) const;

    void SetAttackNpcID(int id) { attackNpcId = id; }
    int GetAttackNpcId() const { return attackNpcId; }

    float GetEmergency() const { return emergency; }
    void SetEmergency(float value);
    float AddEmergency(float delta);

    bool AddAIActionSeq(int seqId, int actionId, int cooldownMs);
    bool RemoveAIActionSeq(int seqId);
    void ClearAIActionSeq();
    AIActionSeq* FindAIActionSeq(int seqId);
    bool ExexuteAIActionSeq(int seqId);
    void UpdateAIActionSeq(long elapsedMs);

    void AddNpcCollisionInfo(NPCCollisionInfo info);
    void UpdateNpcCollision(long elapsedMs);
    bool RemoveNpcCollision(int npcId, CollisionMap::iterator& next);
    bool IsMemoryNpcCollision(int npcId) const;

    // Exchanges out with the log's lines; false without a log.
    bool GetAILogMap(std::map<float, LogInfo>& out);
    // Appends the log's texts, highest score first; false without a log.
    bool GetAILogVector(std::vector<std::string>& out) const;

    // Sends an idle command: rest with restChance percent, else an idle action.
    void SendIdleCommand();
    // Sends task to gameNpc, when there is one.
    void Execute(const AINpcToDo& task);
};

// Crowd avoidance; kept for the plug-in's sake, does nothing.
class MINDCORE_API AINpcAvoidCrowd
{
public:
    AINpcAvoidCrowd();
    ~AINpcAvoidCrowd();
    AINpcAvoidCrowd(const AINpcAvoidCrowd&) = delete;
    AINpcAvoidCrowd& operator=(const AINpcAvoidCrowd&) = delete;

    void Update(const AIVector3& position, const AIVector3& direction, float radius);
    void UpdateBoundingBox(const AIVector3& minimum, const AIVector3& maximum);
    void UpdateBoundingSphere(const AIVector3& center, float radius);

    AIBoundingBox* box = nullptr;
    AIBoundingSphere* sphere = nullptr;
};
