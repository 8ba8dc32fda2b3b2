#pragma once
// The brain's AI data: the behaviour and target of the NPC and the brain's
// per-NPC settings. The fields every plan uses come first; the others
// follow in the order the brain's script members name them.
// The brain owns it; the context record points at it so that the helpers,
// the steps and the AI variables read it. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "aiengevent.h"
#include "airefptr.h"
#include "aivars/gamedata.h"
#include "objptr.h"

class CAIProxy;

class AIData2 : public IDataBase
{
public:
    AIData2() = default;
    AIData2(const AIData2&) = delete;
    AIData2& operator=(const AIData2&) = delete;

    // "behavid" and "targetid".
    void GetDataDefs(std::vector<DataDefEntry>& out) override;
    script::VREF GetDt(const char* name) override;
    // "targetid" stores the id only: the reference is not touched.
    void SetDt(const char* name, const char* value) override;

    // Stores the id and binds the target reference to the registered proxy
    // of that user id (the current world registry's), or clears it when
    // there is no registry or no such proxy; the id stays either way.
    void SetTargetID(int32_t id);

    int32_t dataId = 0; // the key of the NPC's "npcdeftb" row

    // What every plan reads or writes (the brain's StartPlan, the plan
    // executor and its settings), side by side so that a plan started on
    // a brain touches one or two lines of this record.
    int32_t behavId = 0; // the plan id last asked to run ("behavid", PlanID)
    // "TurnRate": the move-turn speed, radians per second.
    float turnRate = 0.08726647f;
    // "FrontDir": added to the body's yaw to give the NPC's facing.
    float yawOffset = 0.0f;
    float rushTurnAngle = 1.5707964f; // "RushTurnAng"
    uint8_t selfThink = 0;            // "SelfThink"
    uint8_t simV4 = 0;                // "SIMV4"
    uint8_t visualSeq = 0;            // "VisualSeq"
    uint8_t planDebug = 0;            // the per-NPC plan-debug byte
    uint8_t debugDoAct = 0;           // "DebugDoAct"
    uint8_t planChanged = 0;          // a new plan id was asked (the brain's)
    uint8_t chgAreaPlan = 0;          // the running plan is the area change (the brain's)
    // Set by the plan executor while a step waits for the act it asked
    // for to end; cleared when the wait ends, by a new plan, and by a state
    // change meanwhile, which is the brain's "DaDuan".
    uint8_t waitingAct = 0;

    // The rest in the order the brain's script members name them.
    // The current target: the proxy and a weak link to it.
    IObjPtrT<CAIProxy> target;
    float visionAngle = 6.2831855f; // "VisionField", radians
    float visionDistance = 1.0f;
    std::vector<int32_t> visionTypes{1}; // the object types seen
    uint8_t visionEvents = 0;            // "EnableVisionEvt"
    int32_t spareId = -1;
    float spareValue = 0.0f;
    // The brain's clock: the low half of the runtime's millisecond clock,
    // stored on every update.
    uint32_t clock = 0;
    uint8_t logPlan = 0; // "LogPlan"
    uint8_t planFlags[3] = {0, 0, 0};
    uint8_t hasFightEvent = 0;
    uint8_t fightFlag = 0;
    int32_t mapDiff = 0;                        // "Sys_MapDiff"
    float escapePoint1[3] = {0.0f, 0.0f, 0.0f}; // "TaoPaoDian1"
    float escapePoint2[3] = {0.0f, 0.0f, 0.0f}; // "TaoPaoDian2"
    uint8_t spareByte = 0;
    float emergency = 0.0f;   // "SetNpcEmergency"
    int32_t curSpace = 0;     // "CurSpace"
    int32_t decisionMode = 0; // "DecisionMode"
    uint8_t modeFlags[2] = {0, 0};
    std::string text;
    uint8_t stopFlag = 0;
    uint8_t stopWhileBeHit = 0;   // "StopWhileBeHit"
    uint8_t avoidCollision = 0;   // "bimianpengzhuang"
    float expansionRadius = 0.0f; // "kuozhanbanjing"
    uint8_t newAI = 0;            // "newai"
    uint8_t passive = 0;          // "Sys_BeiDong"
    uint8_t flash = 0;            // "Sys_ShanGuang"
    uint8_t burst = 0;            // "Sys_YinBao"
    uint8_t paralysisTrap = 0;    // "Sys_MaBiXianJing"
    uint8_t paralysis = 0;        // "Sys_MaBi"
    uint8_t rage = 0;             // "Sys_FenNu"
    uint8_t alwaysStopCurAct = 0; // "AlwaysStopCurAct"
    uint8_t autoSwitchAct = 1;    // "AutoSwitchAct"
    uint8_t useActTm = 0;         // "UseActTm"
    uint8_t debugAdjDir = 0;      // "DebugAdjDir"
    uint8_t debugMovPos = 0;      // "DebugMovPos"
    uint8_t debugFaceToPos = 0;   // "DebugFaceToPos"
    uint8_t debugSubChg = 0;      // "DebugSubChg"
    uint8_t debugSeeEnemy = 0;    // "DebugSeeEnemy"
    int32_t targetId = -1;        // "targetid"

    // Read by the plan executor and the movement steps.
    uint8_t nextActAtOnce = 0; // "nextActAtOnce"
    uint8_t agent = 0;         // this client runs the NPC
    uint8_t noPath = 0;        // written only by the move step
    float lastValidDir = 0.0f; // the last free direction found, radians
    uint8_t debugHandOver = 0; // the hand-over debug byte
    // Written by the brain.
    float speed = 0.0f;                  // the NPC's speed, units per ms
    float returnPoint[2] = {0.0f, 0.0f}; // (x, z) left for at a change-area point
    float urgency = 0.0f;                // the running plan's urgency
    uint8_t outOfMap = 0;                // the NPC stands on a change-area point
    uint8_t leavingChgArea = 0;
    AIRefPtr<AIEngEvent> engineEvent; // the engine task's event
};
