#pragma once
// KsStateBase: the base of every state object of a character's state
// machine. The machine makes one for each state it enters, from the state's
// statedef row, and deletes it when it leaves the state.
//
// The state owns the state's clock: real frame time divided by its time
// scale, held while paused, replaced during a slow-down. Everything it
// drives follows that clock: the act's frame (ActionInterface), the position
// manager's offset timelines, the windows the machine asks about (input,
// hit, rotate, leave), the timed scripts of its stateeffdef rows and the end
// it reports to the machine.
//
// Times are milliseconds of state time; a window bound is the truncated
// product of the duration and a fraction of the row, -1 when not set.
//
// The move, process and rotate states (and the attack state) derive from
// this class as a virtual base, so the combined classes hold one clock and
// one row under all their parts. Main thread only.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "scriptobject.h"
#include "tbdata.h"

class ActionInterface;
class Item;
class PosmgrInterface;
class PrcScriptTable;
class userdtmgrinterface;

// A script of a stateeffdef row, fired by the state's clock. The process
// state keeps its entries in the same form (the last flag then marks an
// entry that runs again at a switch-away).
struct KsTimedScript
{
    std::string script;
    int32_t next = 0;     // elapsed ms of the next firing
    int32_t interval = 0; // added after each firing
    int32_t count = 0;
    uint8_t onEnd = 0;    // also fire at the end and at a switch-away
};

// A relBlenddef row: the act blend the machine is told between two times.
struct KsBlendEntry
{
    int32_t id = 0;
    int32_t start = 0;
    int32_t end = 0;
    float value = 0.0f;
    uint8_t flag = 0;
};

class KsStateBase
{
public:
    KsStateBase();
    virtual ~KsStateBase();
    KsStateBase(const KsStateBase&) = delete;
    KsStateBase& operator=(const KsStateBase&) = delete;

    // Operations in the order the state classes define them.
    virtual void Update(int32_t frameMs);
    // Stores the row, its relations and the machine's two process tables,
    // then reads the row.
    virtual void SetRowData(const xref<TBDATA::CDBRow>& row, const xref<TBDATA::CRelateTable>& relation,
                            PrcScriptTable* tableA, PrcScriptTable* tableB);
    // The collaborators: the machine item (its parent is the character),
    // the position manager, a handle kept for the machine, the action item,
    // the user-data interface, the speed source and the attack-information
    // target.
    virtual void Init(Item* fsm, PosmgrInterface* posmgr, void* handle1, Item* action, userdtmgrinterface* userdt,
                      userdtmgrinterface* speedSource, Item* attackTarget);
    virtual void SetInitArg5(userdtmgrinterface* userdt);
    virtual void SetInitArg6(userdtmgrinterface* speedSource);
    virtual void ReadStateData();
    // An enter time of 0 means now (the game time).
    virtual void OnEnterState(float timeScale, int64_t enterTime);
    virtual void OnStateEnd();
    virtual void OnReportLeave();
    virtual void OnSwitchOther();
    virtual void PlayStateAct();
    virtual void ExecuteScript(const char* text);
    // Column 9 of the row when set, else 1.
    virtual int32_t GetRowCol9();
    virtual bool CanLeave();
    virtual bool InInputWindow();
    virtual int32_t GetStateIndex();
    virtual int32_t GetStateKind();
    // The state indexes (comma-separated) that may not cut this state short.
    virtual void ParseNextList(const char* text);
    virtual bool AcceptsNext(int32_t stateIndex);
    virtual int32_t GetElapsed();
    virtual int32_t GetDuration();
    virtual void SetupOffsets();
    virtual void Reserved22() {}
    virtual void ReadEffSndData();
    virtual void ReadBlendData();
    virtual void FireTimedScripts();
    virtual void Blend();
    virtual void UpdateProgress();
    virtual void AdvanceOffsets(int32_t ms);
    // The main move span: writes start and end, answers its distance.
    virtual float GetTimes(int32_t* start, int32_t* end);
    virtual void SetSlowDown(int32_t ms, float timeScale);
    virtual void EndSlowDown();
    virtual bool InHitWindow();
    virtual void SetTimeScale(float timeScale);
    virtual void SetStateParamF(float value);
    // A pause of ms of scaled time (0 or -1: until Resume).
    virtual void Pause(int32_t ms);
    virtual void Resume();
    virtual void UpdateRoteWindow();
    virtual float GetProgress();
    virtual void SetOffsetScales(float a, float b, float c);

    // For the rest of the run once set (the effect table tool's
    // "RefreshDBRelation"), every state binds its row's stateeffdef relation
    // again before reading it.
    static void SetRelationRefresh(bool on);
    static bool RelationRefresh();
    // The blend id last handed to a machine by any state.
    static void SetLastBlendId(int32_t id);
    static int32_t LastBlendId();

    // Read-only views for the machine, the combined classes and tests.
    uint32_t GetPrintFlag() const { return m_printFlag; }
    void SetPrintFlag(uint32_t flag) { m_printFlag = flag; }
    float GetTimeScale() const { return m_timeScale; }
    float GetElapsedExact() const { return m_elapsed; }
    // The first two factors of the switch that entered the state (the offset
    // scales), which the machine's sync record carries for NPC bodies.
    float GetOffsetScaleA() const { return m_offsetScaleA; }
    float GetOffsetScaleB() const { return m_offsetScaleB; }
    bool IsPaused() const { return m_paused; }
    bool IsEntered() const { return m_entered; }
    bool OffsetsSetUp() const { return m_offsetsSetUp; }
    int32_t InputStart() const { return m_inputStart; }
    int32_t InputLength() const { return m_inputLength; }
    int32_t RoteStart() const { return m_roteStart; }
    int32_t RoteEnd() const { return m_roteEnd; }
    int32_t LeavePoint() const { return m_leavePoint; }
    int32_t HitStart() const { return m_hitStart; }
    int32_t HitEnd() const { return m_hitEnd; }
    int32_t SlowDownEnd() const { return m_slowEnd; }
    int64_t GetEnterTime() const { return m_enterTime; }
    const std::string& MovementFile() const { return m_moveFile; }
    const std::vector<int32_t>& DenyList() const { return m_denyList; }
    const std::vector<KsTimedScript>& TimedScripts() const { return m_timedScripts; }
    const std::vector<KsBlendEntry>& BlendEntries() const { return m_blends; }
    TBDATA::CDBRow* GetRow() const { return m_pmydbrow.get(); }
    Item* GetFsm() const { return m_fsm.get(); }
    Item* GetCharacter() const { return m_character.get(); }

    // A product of row values truncated toward zero, as a cast does; a
    // value past the 32-bit range (or not a number, from a damaged row)
    // clamps instead of being undefined.
    static int32_t TruncMs(float value)
    {
        if (!(value == value))
            return 0;
        if (value >= 2147483520.0f)
            return INT32_MAX;
        if (value <= -2147483648.0f)
            return INT32_MIN;
        return int32_t(value);
    }
    // A time plus an interval, held at the 32-bit ends.
    static int32_t AddMs(int32_t time, int32_t interval)
    {
        const int64_t sum = int64_t(time) + interval;
        return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
    }

protected:
    bool RowReady() const { return m_pmydbrow && m_pmydbrow->IsReady(); }
    // The relation's rows of that name (only those that exist); empty
    // without a relation or such a relation.
    std::vector<xref<TBDATA::CDBRow>> RelatedRows(const char* relation) const;
    ActionInterface* Action() const { return m_actionIf; }
    // The position manager's offset operations beyond its interface, by
    // its script methods: one call each while a state sets up.
    bool HasPosmgr() const { return m_posmgrItem != nullptr; }
    void PosClearOffset(int kind);
    void PosLoadMovDesc(const char* path);
    void PosAddPlanOff(float startMs, float endMs, float length, float angleDeg);
    void PosAddUpOff(float startMs, float endMs, float height, bool flag);
    void PosAddAngOff(float timeMs, float angleRad);
    // Runs the fire-on-end timed scripts once each.
    void FireEndScripts();
    // A script method of the machine item by id, with the arguments.
    script::CFUNRESULT CallFsm(int id, const script::ARGS& args);
    // The machine item's procedure of that name with the state index.
    script::CFUNRESULT RunFsmProcedure(const char* name);

    uint32_t m_printFlag = 0;
    float m_timeCarry = 0.0f;
    float m_timeScale = 1.0f;
    float m_progress = 0.0f;
    bool m_paused = false;
    bool m_entered = false;
    bool m_offsetsSetUp = false;
    std::vector<int32_t> m_denyList;
    xref<TBDATA::CDBRow> m_pmydbrow;
    xref<TBDATA::CRelateTable> m_relation;
    int32_t m_stateIndex = 1;
    int32_t m_stateKind = 1;
    int32_t m_inputStart = -1;
    int32_t m_inputLength = -1;
    int32_t m_roteStart = -1;
    int32_t m_roteEnd = -1;
    int32_t m_leavePoint = -1;
    float m_elapsed = 0.0f;
    int32_t m_duration = 0;
    float m_pauseStart = 0.0f;
    float m_pauseClock = -1.0f;
    int32_t m_pauseLimit = -1;
    int32_t m_slowEnd = -1;
    int32_t m_hitStart = -1;
    int32_t m_hitEnd = -1;
    std::string m_moveFile;
    float m_savedTimeScale = 1.0f;
    int64_t m_lastFrame = -1;
    int64_t m_enterTime = -1;
    script::VREFT<Item> m_character;
    script::VREFT<Item> m_fsm;
    script::VREFT<Item> m_action;
    void* m_handle1 = nullptr;
    script::VREFT<Item> m_attackTarget;
    userdtmgrinterface* m_userdt = nullptr;
    userdtmgrinterface* m_speedSource = nullptr;
    PosmgrInterface* m_posmgr = nullptr;
    PrcScriptTable* m_tableA = nullptr;
    PrcScriptTable* m_tableB = nullptr;
    std::vector<KsTimedScript> m_timedScripts;
    std::vector<KsBlendEntry> m_blends;
    float m_offsetScaleA = 1.0f;
    float m_offsetScaleB = 1.0f;
    float m_offsetScaleC = 1.0f;

private:
    // The action item's interface and the position manager's item, found
    // once by Init; the item is held so that its interface stays valid
    // while the state lives.
    ActionInterface* m_actionIf = nullptr;
    script::VREFT<Item> m_posmgrItem;
};
