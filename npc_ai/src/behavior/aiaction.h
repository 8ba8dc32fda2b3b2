#pragma once
// One step of an NPC plan and the parser that turns a step text
// ("DoAct,12;2000", "MovPos,3.5,0,-2;4000") into it.
//
// A step text is a command word, its arguments separated by "," and an
// optional ";" with a time limit in milliseconds. An argument written
// $name$ is taken whole (its leading "$" kept). The parser keeps no state
// between calls; a record comes back with one reference, which its holders
// count through AIActionRef.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AIConfig;
class AIAction;

// What a setting step sets, in one word kept by its block beside the step:
// a plan of settings is carried out from these words without reading the
// step records. Steps are not changed once their block has adopted them.
struct AIStepCode
{
    // The step's kind for an instant TurnRate, FrontDir, RushTurnAng, Near
    // or TurnDir; 0 for any other step.
    uint8_t setting = 0;
    float value = 0.0f;
};

// What a run of setting steps leaves behind when nothing looks at the NPC
// between them: the last value of each setting the run writes. A block
// keeps one for its leading settings as it adopts them, so that a plan made
// of just those steps is carried out in a few writes.
struct AIStepFold
{
    enum : uint8_t
    {
        kTurnRate = 1,
        kFrontDir = 2,
        kRushTurnAng = 4,
        kNear = 8,
    };
    // How many of the block's first steps the fold stands for; it stops
    // growing at the first step that is no setting or is a TurnDir (a call
    // on the body for each, which is not folded).
    uint32_t steps = 0;
    // The settings written (bits above) and their last values.
    uint8_t writes = 0;
    float turnRate = 0.0f;
    float yawOffset = 0.0f;
    float rushTurnAngle = 0.0f;
    float nearDist = 0.0f;
};

// A sequence's steps kept together: while a block is open on this thread
// (Scope), the parser constructs its records inside the block, so a plan is
// a few neighbouring cache lines instead of one heap object per step. A
// reference to any of its steps counts for the whole block; the last one
// gone destroys the steps together.
class AIStepBlock
{
public:
    // An empty block with room for about that many steps of that many bytes
    // in all; it lives while a step of it is referenced (Adopt the first
    // step, or Discard). The block's list of steps and its first steps
    // share one allocation.
    static AIStepBlock* Create(size_t steps, size_t bytes);
    AIStepBlock(const AIStepBlock&) = delete;
    AIStepBlock& operator=(const AIStepBlock&) = delete;

    void AddRef() { ++m_refs; }
    void Release()
    {
        if (--m_refs <= 0)
            Destroy();
    }
    int32_t RefCount() const { return m_refs; }
    // A hold on the block's header and list alone (AIStepBlockHint): once
    // the last step reference goes the steps are destroyed as ever and the
    // block reads as holding none (StepCount 0) until the last hint goes.
    void HoldHeader() { ++m_headerHolds; }
    void ReleaseHeader()
    {
        if (--m_headerHolds == 0 && m_refs <= 0 && m_count == 0)
            Free();
    }
    // The step, constructed in this block, under its count with the one
    // reference it came with; false (nothing changed) for any other record.
    bool Adopt(AIAction* step);
    // A block that never adopted a step goes.
    void Discard();
    // The adopted steps in the order they were adopted (AIAction::blockIndex).
    size_t StepCount() const { return m_count; }
    AIAction* const* Steps() const { return m_list; }
    // The steps' codes, in the same order.
    const AIStepCode* Codes() const { return m_codes; }
    // The fold of the block's leading settings (AIStepFold::steps of them).
    const AIStepFold& LeadingFold() const { return m_fold; }

    // Steps parsed on this thread go into the block while the scope lasts.
    class Scope
    {
    public:
        explicit Scope(AIStepBlock* block);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        AIStepBlock* m_previous;
    };
    static AIStepBlock* Open();
    void* Allocate(size_t bytes);
    // The last allocation back, when p is it and no step owns it yet.
    bool GiveBack(void* p);

private:
    struct Chunk
    {
        Chunk* next;
        size_t size;
        size_t used;
    };
    AIStepBlock() = default;
    ~AIStepBlock() = default;
    void Destroy();
    // The block's memory goes (its steps are gone).
    void Free();
    Chunk* NewChunk(size_t size);
    void Append(Chunk* c);
    // In the block's own allocation, before its first chunk.
    bool Inline(const void* p) const;
    unsigned char* Data(Chunk* c) { return reinterpret_cast<unsigned char*>(c) + kHeader; }
    static constexpr size_t kHeader = (sizeof(Chunk) + 15) & ~size_t(15);
    static constexpr size_t kLine = 64;
    // Where the hot fields begin (m_refs).
    static constexpr size_t kHotAt = 40;

    uint32_t m_capacity = 0;
    uint32_t m_headerHolds = 0;
    AIStepCode* m_codes = nullptr; // behind the list, and moved with it
    Chunk* m_first = nullptr;      // the block's own room
    Chunk* m_last = nullptr;
    void* m_pending = nullptr;
    // What a plan's start reads comes last, where a cache line begins, and
    // the block's own list right behind it: a plan of up to eleven steps
    // is read from two lines.
    int32_t m_refs = 0;
    uint32_t m_count = 0;
    AIAction** m_list = nullptr; // the block's own room, or the heap once outgrown
    AIStepFold m_fold;
};

// The block a sequence's steps were parsed into, held for comparing only:
// it stays readable after its steps are gone (StepCount 0 then), so a plan's
// start can tell its steps are the block's own run without reading a step.
class AIStepBlockHint
{
public:
    AIStepBlockHint() = default;
    AIStepBlockHint(const AIStepBlockHint& other) : m_block(other.m_block)
    {
        if (m_block)
            m_block->HoldHeader();
    }
    AIStepBlockHint(AIStepBlockHint&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    AIStepBlockHint& operator=(AIStepBlockHint other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~AIStepBlockHint() { Reset(nullptr); }
    void Reset(AIStepBlock* block)
    {
        if (block == m_block)
            return;
        if (block)
            block->HoldHeader();
        AIStepBlock* old = m_block;
        m_block = block;
        if (old)
            old->ReleaseHeader();
    }
    AIStepBlock* get() const { return m_block; }

private:
    AIStepBlock* m_block = nullptr;
};

// What a step does; the executor switches on these numbers, so they never
// move (26 and 33 are free).
enum AIActKind : int32_t
{
    AIAct_None = 0,
    AIAct_DoAct = 1,
    AIAct_SetPos = 2,
    AIAct_MovPos = 3,
    AIAct_CloseObj = 4,
    AIAct_LeaveObj = 5,
    AIAct_SurroundObj = 6,
    AIAct_RestoreTili = 7,
    AIAct_UseNuQi = 8,
    AIAct_Target = 9,
    AIAct_RunFun = 10,
    AIAct_MapFun = 11,
    AIAct_ShowEffect = 12,
    AIAct_FaceTarget = 13,
    AIAct_TurnDir = 14,
    AIAct_Rush = 15,
    AIAct_ToArea = 16,
    AIAct_TurnRate = 17,
    AIAct_FrontDir = 18,
    AIAct_SetDir = 19,
    AIAct_ChuanQiang = 20,
    AIAct_FacePos = 21,
    AIAct_SwitchG = 22,
    AIAct_SwitchAtk = 23,
    AIAct_SwitchCd = 24,
    AIAct_Fade = 25,
    AIAct_Near = 27,
    AIAct_UseAct = 28,
    AIAct_LookAtTar = 29,
    AIAct_FaceToAValidDir = 30,
    AIAct_AddHate = 31,
    AIAct_TargetID = 32,
    AIAct_RunAway = 34,
    AIAct_DecisionMode = 35,
    AIAct_RushTurnAng = 36,
    AIAct_AdjDir = 37,
};

struct AIActPreset
{
    const char* name;
    AIActKind kind;
    uint8_t instant;
};
inline constexpr int kAIActPresetCount = 14;
extern const AIActPreset AIActPresets[kAIActPresetCount];

struct AIVec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Where a SetPos or MovPos step goes.
struct AIActPos
{
    int32_t mode = 0;        // 0 area point, 1 polar, 2 random
    AIVec3 localPos;         // mode 0, measured from the area's offset position
    float polarAngle = 0.0f; // mode 1, degrees from the NPC's facing
    float polarDist = 0.0f;  // mode 1
    uint8_t random = 0;      // 1 in mode 2
    float randomRadius = 0.0f;
};

class AIAction
{
public:
    AIAction() = default;
    AIAction(const AIAction&) = delete;
    AIAction& operator=(const AIAction&) = delete;
    virtual ~AIAction();

    void ApplyPreset(int index);
    void SetName(const char* text);
    // The step's code (see AIStepCode).
    AIStepCode Code() const;

    // A step of a block counts for its block (see AIStepBlock).
    void AddRef()
    {
        if (block)
            block->AddRef();
        else
            ++refCount;
    }
    // Drops one reference; the record is deleted when none is left.
    void Release()
    {
        if (block)
            block->Release();
        else if (--refCount <= 0)
            delete this;
    }
    // The references that keep the record alive (its block's, for a step
    // of a block).
    int32_t RefCount() const { return block ? block->RefCount() : refCount; }

    // Inside an open block while one is (see AIStepBlock::Scope).
    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    // Splits a step text into its words (the command word first) and its
    // time limit (-1 without ";"). False, after a note box, on a syntax error.
    static bool SplitActStr(const char* text, int& duration, std::vector<std::string>& args);
    // The record of one step text, or null. config may be null.
    static AIAction* CreateAction(AIConfig* config, const char* text);
    static AIAction* _CreateActionFromStr(AIConfig* config, const std::string& command,
                                          std::vector<std::string>& args);

    // Records alive in the process: tests check that no step outlives its
    // last holder.
    static long LiveCount();

    // The block the record was constructed in; null for one of its own.
    // First, with the kind: a plan's start reads these of its first step.
    AIStepBlock* block = nullptr;
    // Where in its block's list of steps.
    uint32_t blockIndex = 0;
    AIActKind kind = AIAct_None;
    uint8_t instant = 0;
    int16_t refCount = 1;
    int32_t duration = -1;
    char name[32] = {};

protected:
    static long s_live;
    struct LiveMark
    {
        LiveMark();
    } m_live;
};

struct AIActDoAct : AIAction
{
    AIActDoAct() { ApplyPreset(0); }
    int32_t actId = 0;
    int32_t actParam = 0;
    std::string actParamVar;
    uint8_t now = 0;
    float rotFactor = 1.0f;
};

struct AIActSetPos : AIAction
{
    AIActSetPos() { ApplyPreset(1); }
    AIActPos pos;
    uint8_t keepHeight = 0;
};

struct AIActMovPos : AIAction
{
    AIActMovPos() { ApplyPreset(2); }
    AIActPos pos;
    uint8_t turn = 0;
    int32_t moveStyle = 0;
};

struct AIActSetDir : AIAction
{
    AIActSetDir()
    {
        kind = AIAct_SetDir;
        instant = 1;
    }
    uint8_t useAngle = 0;
    float angle = 0.0f; // radians
    AIVec3 dirPoint;    // area coordinates
};

struct AIActAdjDir : AIAction
{
    AIActAdjDir()
    {
        SetName("AdjDir");
        kind = AIAct_AdjDir;
        instant = 0;
    }
    uint8_t useOffset = 0;
    AIVec3 offset;
    int32_t adjA = 1;
    int32_t adjB = 0;
};

struct AIActFacePos : AIAction
{
    AIActFacePos()
    {
        kind = AIAct_FacePos;
        instant = 0;
    }
    AIVec3 localPos;
    int32_t turnActId = -1;
    float tolerance = 0.17453279f; // 10 degrees
};

struct AIActCloseObj : AIAction
{
    AIActCloseObj() { ApplyPreset(3); }
    float dist = 4.0f;
    int32_t closeMode = 0;
};

struct AIActLeaveObj : AIAction
{
    AIActLeaveObj() { ApplyPreset(4); }
    float dist = 0.0f;
    uint8_t toMax = 0;
};

struct AIActFaceTarget : AIAction
{
    AIActFaceTarget()
    {
        kind = AIAct_FaceTarget;
        instant = 0;
    }
    int32_t faceParam = 0;
    float tolerance = 0.17453279f;
};

// TurnDir, TurnRate, FrontDir and RushTurnAng: one angle in radians.
struct AIActAngle : AIAction
{
    float angle = 0.0f;
};

// FaceToAValidDir, SurroundObj and Near: one distance.
struct AIActDist : AIAction
{
    float dist = 0.0f;
};

struct AIActTarget : AIAction
{
    AIActTarget() { ApplyPreset(8); }
    int32_t ruleId = 0;
};

struct AIActUseAct : AIAction
{
    AIActUseAct()
    {
        SetName("UseAct");
        kind = AIAct_UseAct;
        instant = 1;
    }
    std::vector<int32_t> actIds;
};

struct AIActLookAtTar : AIAction
{
    AIActLookAtTar()
    {
        SetName("LookAtTar");
        kind = AIAct_LookAtTar;
        instant = 1;
    }
    uint8_t enable = 0;
    int32_t lookParam = 0;
};

struct AIActRunFun : AIAction
{
    AIActRunFun() { ApplyPreset(9); }
    std::string funName;
};

struct AIActRush : AIAction
{
    AIActRush() { ApplyPreset(12); }
    int32_t rushActId = 0;
    int32_t minTime = 0;
    float rushValue = -1.0f;
    int32_t moveStyle = 0;
};

struct AIActToArea : AIAction
{
    AIActToArea() { ApplyPreset(13); }
    int32_t areaId = 0;
    AIVec3 areaPos;
    int32_t timeout = 2000;
};

// ChuanQiang, SwitchG, SwitchCd (enable only), SwitchAtk and Fade.
struct AIActSwitch : AIAction
{
    uint8_t enable = 0;
    int32_t value = 0;
};

struct AIActAddHate : AIAction
{
    AIActAddHate()
    {
        SetName("AddHate");
        kind = AIAct_AddHate;
        instant = 1;
    }
    int32_t objId = 0;
    float hate = 0.0f;
};

struct AIActTargetID : AIAction
{
    AIActTargetID()
    {
        SetName("TargetID");
        kind = AIAct_TargetID;
        instant = 1;
    }
    int32_t objId = 0;
};

struct AIActDecisionMode : AIAction
{
    AIActDecisionMode()
    {
        kind = AIAct_DecisionMode;
        instant = 1;
    }
    int32_t mode = 0;
};

// A counted reference to a step: copying adds one, destroying releases one.
class AIActionRef
{
public:
    AIActionRef() = default;
    // Takes over the reference the record comes with (no AddRef).
    static AIActionRef Adopt(AIAction* action)
    {
        AIActionRef ref;
        ref.m_p = action;
        return ref;
    }
    AIActionRef(const AIActionRef& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    AIActionRef(AIActionRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    AIActionRef& operator=(const AIActionRef& other)
    {
        if (this != &other)
        {
            AIActionRef copy(other);
            std::swap(m_p, copy.m_p);
        }
        return *this;
    }
    AIActionRef& operator=(AIActionRef&& other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~AIActionRef() { Reset(); }
    void Reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    AIAction* get() const { return m_p; }
    AIAction* operator->() const { return m_p; }
    AIAction& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    AIAction* m_p = nullptr;
};
