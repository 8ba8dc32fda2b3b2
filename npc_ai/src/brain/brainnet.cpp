// The brain's inputs from outside its tick: the engine's tasks turned into
// plans, and the AI messages that the server relays for NPCs whose AI runs
// on another client. Every body is network data: its length is checked
// against the message's layout before anything is read, and a short body
// is taken and ignored.
#include <cstring>

#include "airows.h"
#include "aiswitches.h"
#include "brain/newai4.h"
#include "event/aieventobj.h"
#include "flock/aiengeventitem.h"
#include "iomsg.h"
#include "kitlog.h"
#include "npcrand.h"
#include "physbody.h"
#include "window.h"
#include "xevent.h"
#include "xio.h"

namespace
{
// Applies relayed messages and engine tasks to the brain, and asks for new AI events. netFun finds
// a message's row by id, checks sender and length, and only then runs its case. AIEngExecEvent
// keeps the task and takes the first of event, target, plan or idling that applies; events and
// idling build step texts, which InstallSteps must receive before StartPlan(kOwnPlan).
// CreateAIEEvt goes the other way, sending a request over the network or building the event
// locally without one. data.selfThink divides the roles: the relayed switches act only where it is
// false, CreateAIEEvt only where it is true.
uint32_t ReadU32(const char* p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
// The cast keeps the bit pattern, so the bytes FF FF FF FF read as -1.
int32_t ReadI32(const char* p)
{
    return static_cast<int32_t>(ReadU32(p));
}
// Copies the bits instead of casting the pointer, which keeps alignment and aliasing legal; the
// bytes 00 00 80 3F give 1.0.
float ReadF32(const char* p)
{
    const uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Our own connection to the server; a connection a peer opened to us, or
// a datagram from a peer, is not.
bool FromGameConnection(const IOMSG* msg)
{
    auto* io = msg ? dynamic_cast<XIo*>(msg->connection) : nullptr;
    return io && !io->getIoData()->isAccepted;
}

// The values index kMessages, so both must keep the same order; a swapped row would check one
// message's length and then run another's case.
enum Message
{
    kNewAIEvt,
    kAiSwitchG,
    kAiSwitchAtk,
    kAiSwitchCd,
    kAiFade,
    kAITar,
    kLookTar,
    kSAICMD,
    kDelMyEvt,
    kAIAtk0,
    kAIAtk1,
    kAirotr,
    kAirott,
    kCount,
};
struct MessageRow
{
    int id;
    const char* name;
    int32_t minLength; // the layout's size; -1 for a zero-terminated text
};
// A length of 5 is a flag byte plus a 32-bit number at offset 1. LookTar needs 8 because its
// number sits at offset 4, after a byte and three that are not read.
constexpr MessageRow kMessages[kCount] = {
    {script::idOf("NewAIEvt"), "NewAIEvt", NewAIEvtMessage::kHeadSize},
    {script::idOf("AiSwitchG"), "AiSwitchG", 1},
    {script::idOf("AiSwitchAtk"), "AiSwitchAtk", 5},
    {script::idOf("AiSwitchCd"), "AiSwitchCd", 1},
    {script::idOf("AiFade"), "AiFade", 5},
    {script::idOf("AITar"), "AITar", 4},
    {script::idOf("LookTar"), "LookTar", 8},
    {script::idOf("SAICMD"), "SAICMD", -1},
    {script::idOf("DelMyEvt"), "DelMyEvt", 0},
    {script::idOf("AIAtk0"), "AIAtk0", 0},
    {script::idOf("AIAtk1"), "AIAtk1", 0},
    {script::idOf("airotr"), "airotr", 2},
    {script::idOf("airott"), "airott", 4},
};

int MessageOf(int id)
{
    for (int i = 0; i < kCount; ++i)
        if (kMessages[i].id == id)
            return i;
    return -1;
}
} // namespace

bool DecodeNewAIEvt(const char* data, int32_t length, NewAIEvtMessage& out)
{
    if (!data || length < NewAIEvtMessage::kHeadSize)
        return false;
    const uint32_t n = ReadU32(data + 28);
    // Compares the name's length with what is left after the head, in 64 bits, so that a huge n
    // cannot wrap around and pass. The subtraction cannot go below zero because the head was
    // checked first, and out is untouched until this test succeeds.
    if (uint64_t(n) > uint64_t(length) - uint64_t(NewAIEvtMessage::kHeadSize))
        return false;
    for (int i = 0; i < 3; ++i)
        out.pos[i] = ReadF32(data + 4 * i);
    out.radius = ReadF32(data + 12);
    out.area = ReadI32(data + 16);
    out.creator = ReadI32(data + 20);
    out.life = ReadI32(data + 24);
    // The name is taken by length, so it needs no terminating zero; bytes after it are ignored.
    out.name.assign(data + NewAIEvtMessage::kHeadSize, n);
    return true;
}

long NewAI4::netFun(int id, const char* data, IOMSG* msg)
{
    const int which = MessageOf(id);
    // Ids outside the table go to the base class before the sender check, which therefore applies
    // to this table's messages alone.
    if (which < 0)
        return Item::netFun(id, data, msg);
    const MessageRow& row = kMessages[which];
    // Only the server speaks for the NPCs; a peer's copy of these names is
    // dropped.
    if (!FromGameConnection(msg))
        return 1;
    // A null body counts as length 0, so it passes only for rows whose minimum is 0, and their
    // cases read no data.
    const int32_t length = msg && data ? msg->length : 0;
    // A text must have its zero inside the body, or the script call would read past the end: "ab"
    // without a zero is short although it has two bytes.
    const bool shortBody =
        row.minLength < 0 ? (length <= 0 || !std::memchr(data, 0, size_t(length))) : length < row.minLength;
    if (shortBody)
    {
        Log("AI: %s of %d bytes is too short, ignored", row.name, length);
        return 1;
    }
    // Keeps the brain alive should a script or window event run below drop the last other
    // reference.
    script::VREFT<NewAI4> hold(this);
    const bool remote = !this->data.selfThink;
    switch (which)
    {
    case kNewAIEvt:
    {
        NewAIEvtMessage m;
        // The table vouched for the head only; this also checks that the name fits.
        if (!DecodeNewAIEvt(data, length, m))
        {
            Log("AI: NewAIEvt of %d bytes is too short, ignored", length);
            return 1;
        }
        BTreeRunData* ctx = Context();
        Item* group = ctx && ctx->group ? ctx->group : getGroup();
        Item* made = group ? group->__NEW(__FILE__, __LINE__, "AIEvent", group, true) : nullptr;
        if (auto* event = dynamic_cast<AIEventObj*>(made))
        {
            event->info.name = m.name;
            std::copy(m.pos, m.pos + 3, event->info.pos);
            event->info.radius = m.radius;
            event->info.area = m.area;
            event->info.target = m.creator;
            event->SetLifetime(m.life);
        }
        return 1;
    }
    case kAiSwitchG:
        if (remote)
            executor.AiSwitchG(data[0] != 0);
        return 1;
    case kAiSwitchAtk:
        if (remote)
            executor.AiSwitchAtk(data[0] != 0, ReadI32(data + 1));
        return 1;
    case kAiSwitchCd:
        if (remote)
            executor.AiSwitchCd(data[0] != 0);
        return 1;
    case kAiFade:
        if (remote)
            executor.AiFade(data[0] != 0, ReadI32(data + 1));
        return 1;
    case kAITar:
        SetTarget(ReadI32(data));
        return 1;
    case kLookTar:
        head.Enable(uint8_t(data[0]), ReadI32(data + 4));
        return 1;
    case kSAICMD:
        CallScript("SAICMD", script::ARGS(data));
        return 1;
    case kDelMyEvt:
    {
        // Listeners are told before the brain forgets its created events; the clearing happens
        // even without game data or a window.
        GameData* game = Game();
        if (game)
            if (Window* window = getWindow())
            {
                Event e(AIEDelCreatedEventId(), uintptr_t(intptr_t(game->GetUid())), 0);
                window->outEvent(&e, true, false);
            }
        createdEvents.Clear();
        return 1;
    }
    case kAIAtk0:
        if (remote)
            SetDecisionMode(0, true);
        return 1;
    case kAIAtk1:
        if (remote)
            SetDecisionMode(2, true);
        return 1;
    case kAirotr:
        if (BTreeRunData* ctx = Context(); remote && ctx && ctx->moveState)
        {
            // Copied bytewise because the body need not be aligned for a 16-bit read; the value is
            // signed.
            int16_t v;
            std::memcpy(&v, data, 2);
            ctx->moveState->rate = v;
        }
        return 1;
    case kAirott:
        if (BTreeRunData* ctx = Context(); remote && ctx && ctx->moveState)
            ctx->moveState->target = ReadF32(data);
        return 1;
    }
    return 1;
}

void NewAI4::AIEngExecEvent(const AINpcToDo& task)
{
    // Tasks arriving in another mode are dropped before anything is stored.
    if (data.decisionMode != 2)
        return;
    engineTask = task;
    IfLog(data.logPlan != 0, "NewAI4::AIEngExecEvent");
    AINpcInfo* npc = EngineRecord();
    GameData* game = Game();
    if (task.event)
    {
        CallScript("EventSeqStart", script::ARGS(npc ? npc->currentKind : 0));
        data.engineEvent = task.event;
        if (game)
        {
            // Zeroing everything first leaves weight only on the turn acts and on the move act
            // chosen below.
            game->SetAllActProb(0.0f);
            for (int32_t act : config.GetTurnActIds())
                game->SetActProb(act, 1000.0f);
        }
        const float urgency = float(task.event->emergency) + (npc ? npc->GetEmergency() : 0.0f);
        // Tests the event's own emergency, not the sum: 40 plus the NPC's 15 gives an urgency of
        // 55, yet the current act goes on.
        if (task.event->emergency > 50)
            executor.StopCurrentAct();
        data.urgency = urgency;
        const int move = config.FindMoveAct(game ? game->GetCurSpace() : 0, urgency);
        if (move > 0 && game)
            game->SetActProb(move, 1000.0f);
        std::vector<std::string> steps;
        script::VREFT<AIEng_Event> temporary(new AIEng_Event());
        temporary->SetEvent(task.event.get());
        const std::string text = temporary->ExpandAction();
        temporary->SetEvent(nullptr);
        // Text of three characters or fewer yields no steps, but the plan still starts;
        // "Near,4|DoAct,x" yields two.
        if (text.size() > 3)
        {
            TokenList parts;
            SplitTokensByChar(text.c_str(), '|', parts);
            steps.assign(parts.begin(), parts.end());
        }
        InstallSteps(steps);
        StartPlan(kOwnPlan);
        return;
    }
    // Only -1 means no target. Leaving mode 2 here makes later tasks return at the top.
    if (task.targetNpcId != -1)
    {
        data.SetTargetID(task.targetNpcId);
        data.targetId = task.targetNpcId;
        SetDecisionMode(0, false);
        return;
    }
    if (task.actionId >= 0)
    {
        StartPlan(task.actionId);
        return;
    }
    // Idling never interrupts a plan already under way.
    if (curPlanId < 0)
        IdleTask(task);
}

void NewAI4::IdleTask(const AINpcToDo& task)
{
    // Levels the weights again after an event's zeros and 1000s.
    if (GameData* game = Game())
        game->SetAllActProb(100.0f);
    std::vector<std::string> steps;
    if (task.rest == 0)
    {
        // A script answer above 0 is a plan to start; a failed call, no value or 0 and below falls
        // through to the random walk.
        const script::CFUNRESULT r = CallScript("WuLiaoDongZuo", script::ARGS(0));
        if (r.state() > 0 && r.hasValue() && r.value()->to_long() > 0)
        {
            StartPlan(int32_t(r.value()->to_long()));
            return;
        }
        // The remainder 0 to 99 becomes 10.0 to 19.9; 50 gives 15.
        const float d = float(npcmind::Random() % 100) / 100.0f * 10.0f + 10.0f;
        BTreeRunData* ctx = Context();
        const float radius = ctx && ctx->physics ? ctx->physics->IPhy_GetRad() : 0.0f;
        // The body's radius shortens the walk, but never below 4: 15 with radius 2 walks 13, with
        // radius 12 walks 4.
        const float walk = std::max(4.0f, d - radius);
        char face[64], move[64];
        std::snprintf(face, sizeof face, "FaceToAValidDir,%f", double(d));
        std::snprintf(move, sizeof move, "MovPos,0,%.4f;%d", double(walk), npcmind::Random() % 4000 + 4000);
        steps = {face, "Near,4", move};
    }
    else if (task.rest == 1)
        steps = {"DoAct,休息"};
    // A rest value other than 0 or 1 arrives here with an empty step list.
    InstallSteps(steps);
    StartPlan(kOwnPlan);
}

void NewAI4::CreateAIEEvt(int32_t createId, int32_t anchorUid, int32_t life, int32_t hateTarget)
{
    if (!data.selfThink)
        return;
    GameData* game = Game();
    const int32_t area = game ? game->GetArea() : 0;
    const int32_t uid = game ? game->GetUid() : userId;
    // The last decimal digit of the area, so 1203 gives 3.
    const int32_t index = area % 10;
    AINpcInfo* npc = EngineRecord();
    int32_t key = 0;
    if (!FindAIEEventId(area, npc ? npc->npcType : 0, createId, key))
        return;
    // The guard tells requests apart by event, anchor and hate target, and by area digit when
    // networked; a refusal stops both the sending and the local creation.
    EventCooldownKey guard;
    guard.c0 = HasNet() ? index : 1;
    guard.c1 = key;
    guard.c2 = anchorUid;
    guard.c3 = hateTarget;
    if (!createdEvents.CanFire(guard, life, this->data.clock))
        return;
    if (HasNet())
    {
        // Packed without padding: 4 + 4 + 1 + 4 + 4 + 4 = 21 bytes. The single index byte leaves
        // the later fields unaligned, hence memcpy.
        uint8_t body[21];
        std::memcpy(body, &key, 4);
        std::memcpy(body + 4, &anchorUid, 4);
        body[8] = uint8_t(index);
        std::memcpy(body + 9, &life, 4);
        std::memcpy(body + 13, &hateTarget, 4);
        std::memcpy(body + 17, &uid, 4);
        SendAIMessage("CreateAIEEvt", body, 21);
        return;
    }
    BTreeRunData* ctx = Context();
    Item* group = ctx && ctx->group ? ctx->group : getGroup();
    auto* made = group
                     ? dynamic_cast<AIEng_Event*>(group->__NEW(__FILE__, __LINE__, "AIE_Event", group, true))
                     : nullptr;
    if (!made)
        return;
    // With a life of 0 or less no delayed deletion is scheduled here.
    if (life > 0)
        made->delayDel(life);
    made->LinkById(anchorUid);
    made->creatorId = uid;
    made->LoadFromData(key);
    // Set after LoadFromData, so that loading cannot overwrite it.
    if (AIEngEvent* record = made->GetEvent())
        record->hateTargetId = hateTarget;
}
