// CCmdGen and CCmdPlayer: recording, sending, receiving and playing user
// commands (cmdgen.h).
#include "cmdgen.h"

#include <cstring>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamelib/fsm/nfsm.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "physbody.h"
#include "system.h"

namespace
{
constexpr int kUserCmd = script::idOf("UserCmd");
constexpr char kUserCmdName[] = "UserCmd";
// The flow counter of the sent records and the message name's length.
constexpr unsigned kFlowCounter = 0;
constexpr uint32_t kNameLength = 7;
constexpr int32_t kIdle = 93;

ixprobe* probe()
{
    return ixprobe::getInstance();
}
} // namespace

// ---- recorder ----

CCmdGen::CCmdGen() : m_buffer(__FILE__, __LINE__, "CCmdGen", kSendLimit + 64, 256) {}

CCmdGen::~CCmdGen() = default;

// Makes cmd the running command and closes the one before it. Times are recorded as differences
// between starts, which CCmdPlayer adds up again: the first command gets 0, and one started 250 ms
// later gets 250. A record is written when its command ends, not here.
void CCmdGen::StartCmd(std::unique_ptr<CUserCmd> cmd, bool flush)
{
    if (!cmd)
        return;
    if (m_prevStart == 0)
        m_prevStart = cmd->time();
    const int64_t start = cmd->time();
    cmd->setTime(start - m_prevStart);
    m_prevStart = start;
    // Must come before the two assignments below, as it still needs the old command and its kind.
    FinishCmd(flush);
    probe()->trace("【Cmd】指令开始：类型为%i\n", cmd->kind());
    m_curKind = cmd->kind();
    m_cur = std::move(cmd);
}

void CCmdGen::FinishCmd(bool flush)
{
    if (!m_cur)
        return;
    probe()->trace("【Cmd】指令结束：类型为%i\n", m_curKind);
    // A standby only marks that the previous command is over; it puts no record into the buffer.
    if (m_curKind != CUserCmd::kStandby)
    {
        // The size without the new record. Passed as the limit, it sends only the older records:
        // with 300 bytes held and a flushed record of 40, 300 go out and 40 stay for the next
        // send. If nothing was held, it is 0, which Send takes as everything.
        const size_t before = m_buffer.size();
        // The kind byte leads each record; Receive uses it to create the matching command before
        // parsing the rest.
        m_buffer.addByte(uint8_t(m_curKind));
        m_cur->Serialize(m_buffer);
        if (m_buffer.size() >= kSendLimit || flush)
            Send(currentTimeMillis(), before);
    }
    m_cur.reset();
}

// Sends the first limit bytes of the buffer and keeps the remainder. A limit of 0, or one at or
// past the end, means the whole buffer. The limit has to fall on a record boundary, since the
// receiver decodes every message from its first byte.
void CCmdGen::Send(int64_t now, size_t limit)
{
    const size_t size = m_buffer.size();
    if (limit == 0 || limit >= size)
        limit = size;
    // Returns before the next send time is set, so with an empty buffer the send stays due and the
    // next record need not wait a full interval.
    if (size == 0)
        return;
    m_nextSend = now + int64_t(m_sendInt);
    // The records go out as the character's: the peers' players listen
    // under it.
    if (Item* parent = getParent())
        parent->tos(kUserCmdName, m_buffer.getBuf(), int(limit), 0);
    // Counts the message name along with the data: 300 bytes of records add 307.
    CGameStatic::FlowStatAdd(uint32_t(limit) + kNameLength, kFlowCounter);
    probe()->trace("【Cmd】指令发送：大小为%u字节\n", unsigned(limit));
    if (limit == size)
    {
        m_buffer.setSize(0);
        return;
    }
    char* data = m_buffer.getBuf();
    // The kept part may overlap its new place, which memmove allows and memcpy does not.
    std::memmove(data, data + limit, size - limit);
    m_buffer.setSize(size - limit);
}

void CCmdGen::StartCmdStandby(bool flush)
{
    // Recorded commands are created without an owner; only CCmdPlayer hands itself to commands, as
    // those are to be played.
    StartCmd(CUserCmd::Create(CUserCmd::kStandby, nullptr), flush);
}

void CCmdGen::StartCmdMove(bool flush)
{
    // The move gets the physics interface held at this moment, so SetPlugPhys has to come first.
    StartCmd(std::make_unique<CUcMove>(nullptr, m_phys), flush);
}

void CCmdGen::StartCmdSocialAction(bool flush, int32_t action)
{
    StartCmd(std::make_unique<CUcSocialAction>(nullptr, action), flush);
}

void CCmdGen::StartCmdChgArea(int32_t first, int32_t second)
{
    StartCmd(std::make_unique<CUcChgArea>(nullptr, first, second), false);
}

// Asks the item for its physics interface. On failure the body set earlier stays in use.
bool CCmdGen::SetPlugPhys(Item* body)
{
    void* out = nullptr;
    if (!body || body->QueryInterface2(IID_IPhysics4Game, &out) <= 0 || !out)
        return false;
    m_phys = static_cast<IPhysics4Game*>(out);
    return true;
}

// Lets the running command advance; it may answer a follow-on command, which then takes its place.
// When the send interval is over, the buffer goes out in full as well.
void CCmdGen::OnUpdate(unsigned long tick)
{
    std::unique_ptr<CUserCmd> next = m_cur ? m_cur->update() : nullptr;
    const int64_t now = currentTimeMillis();
    if (now >= m_nextSend)
    {
        // A command still running has no record yet. Cutting it yields a successor, and starting
        // that one finishes the first part, so peers get a long command in pieces instead of only
        // at its end.
        if (m_cur && !next)
            next = m_cur->cut();
        if (next)
            StartCmd(std::move(next), false);
        // Comes after StartCmd, so the record just finished is part of this send.
        Send(now, 0);
    }
    else if (next)
        StartCmd(std::move(next), false);
    Item::OnUpdate(tick);
}

bool CCmdGen::OnDelete()
{
    // The flush sends only what was held before the last command; that one
    // goes too, as no later send will come.
    FinishCmd(true);
    Send(currentTimeMillis(), 0);
    m_buffer.setSize(0);
    m_phys = nullptr;
    return Item::OnDelete();
}

// ---- player ----

CCmdPlayer::CCmdPlayer() = default;

CCmdPlayer::~CCmdPlayer() = default;

void CCmdPlayer::OnCreated()
{
    Item::OnCreated();
    // The point from which received time differences are added up. Created at 10000 with a buffer
    // time of 500, the player has records with differences 0 and 250 due at 10500 and 10750.
    m_base = currentTimeMillis() + m_bufTm;
}

// An item that is no NFsm is refused and the machine set earlier stays.
bool CCmdPlayer::SetPlugNfsm(Item* fsm)
{
    auto* machine = dynamic_cast<NFsm*>(fsm);
    if (!machine)
        return false;
    m_fsm = machine;
    return true;
}

// Decodes records of a kind byte and a body until fewer than two bytes remain. Records carry no
// length of their own, so after an unknown kind or a failed parse the next one cannot be found and
// decoding ends; commands queued before that point are kept.
void CCmdPlayer::Receive(const uint8_t* data, int size)
{
    if (!data)
        return;
    int at = 0;
    while (size - at >= 2)
    {
        const int32_t kind = data[at];
        std::unique_ptr<CUserCmd> cmd =
            CUserCmd::Create(kind, m_fsm ? static_cast<UserCmdOwner*>(this) : nullptr);
        if (!cmd)
        {
            probe()->trace("CCmdPlayer UserCmd: kind %d at byte %d, decoding ends\n", kind, at);
            return;
        }
        const int used = cmd->Parse(data + at + 1, size - at - 1);
        if (used <= 0)
        {
            probe()->trace(
                "CCmdPlayer UserCmd: record of kind %d at byte %d short or not valid, decoding ends\n", kind,
                at);
            return;
        }
        // The parser's count leaves out the kind byte, hence the 1. Moving on before the queue
        // check lets a dropped command be skipped and the following record be read from its proper
        // start.
        at += 1 + used;
        if (m_queue.size() >= m_queueMax)
        {
            probe()->trace("CCmdPlayer UserCmd: %u commands queued, kind %d dropped\n",
                           unsigned(m_queue.size()), kind);
            continue;
        }
        const int64_t diff = cmd->time();
        probe()->trace("【Cmd】指令接收：类型=%hu, 时间=(%lld, %lld)\n", static_cast<unsigned short>(kind),
                       static_cast<long long>(diff), static_cast<long long>(m_base + diff));
        // Turns the difference into an absolute due time on this machine's clock, the form
        // OnUpdate compares with.
        m_base += diff;
        cmd->setTime(m_base);
        m_queue.push_back(std::move(cmd));
    }
}

// Answers 1 for its own message even when nothing usable came with it; other messages go to the
// base class.
long CCmdPlayer::netFun(int id, const char* data, IOMSG* msg)
{
    if (id != kUserCmd)
        return Item::netFun(id, data, msg);
    // Without a message there is no length to trust.
    if (!data || !msg || msg->length <= 0)
        return 1;
    // Holds a reference so that the player outlives this call.
    script::VREFT<CCmdPlayer> hold(this);
    Receive(reinterpret_cast<const uint8_t*>(data), msg->length);
    return 1;
}

// Plays the queue in order: the front command runs from its due time until Run reports it
// finished, then the next one gets its turn, in the same frame if it is due. Leaving the loop
// normally means there is nothing to play right now, and only then may the character go idle.
void CCmdPlayer::OnUpdate(unsigned long tick)
{
    const int64_t now = currentTimeMillis();
    // Commands call back into the player and can reach the body's handlers, so a reference is held
    // until the update is over.
    script::VREFT<CCmdPlayer> hold(this);
    while (!m_queue.empty())
    {
        if (m_queue.front()->time() > now)
            break;
        // The follower is handed along so that the running command can take it into account; null
        // when it is the last.
        CUserCmd* next = m_queue.size() > 1 ? m_queue[1].get() : nullptr;
        // Still running: it stays at the front for the next frame, and the idle check below is
        // skipped.
        if (!m_queue.front()->Run(next))
        {
            Item::OnUpdate(tick);
            return;
        }
        m_queue.pop_front();
        if (m_queue.empty())
            break;
        const int64_t due = m_queue.front()->time();
        // Already due, so the loop runs it now; a player that has fallen behind catches up this
        // way.
        if (due <= now)
            continue;
        const int64_t gap = due - now;
        if (gap < kCloseGap)
        {
            // A short gap would show as a brief stop between two commands, so the whole queue
            // moves forward by it and keeps its inner spacing. At time 1000 with commands due at
            // 1030 and 1200, a gap of 30 below kCloseGap makes them due at 1000 and 1170.
            for (auto& cmd : m_queue)
                cmd->setTime(cmd->time() - gap);
            continue;
        }
        break;
    }
    NFsm* fsm = m_fsm.get();
    // Reached when the queue is empty or its next command is further off. The test for kIdle
    // avoids entering the idle state again every frame, and CanIdle lets the machine refuse.
    if (fsm && fsm->GetCurState() != kIdle && fsm->GetCurState() != 0 && fsm->CanIdle())
    {
        probe()->trace("【Cmd】指令执行：空闲(%u)\n", unsigned(m_queue.size()));
        fsm->SwitchState(kIdle);
    }
    Item::OnUpdate(tick);
}

bool CCmdPlayer::OnDelete()
{
    // The queued commands were created with this player as their owner, so they go before it does.
    m_queue.clear();
    m_fsm = nullptr;
    return Item::OnDelete();
}

void CCmdPlayer::SwitchState(int32_t index)
{
    if (NFsm* fsm = m_fsm.get())
        fsm->SwitchState(index);
}

// Without a machine the move does not start and the answer is false.
bool CCmdPlayer::MoveStart(float x, float y, float z)
{
    NFsm* fsm = m_fsm.get();
    return fsm && fsm->ExecMoveCmd(x, y, z);
}

bool CCmdPlayer::MoveStep(float ms)
{
    NFsm* fsm = m_fsm.get();
    return !fsm || fsm->MoveStep(ms);
}

// Without a machine the state counts as done, so a command waiting for its end does not hold up
// the queue.
bool CCmdPlayer::IsStateDone(int32_t index)
{
    NFsm* fsm = m_fsm.get();
    return !fsm || fsm->IsStateDone(index);
}

// Looks under the machine's parent, the character, and not under the player itself; null without a
// machine, a parent or such an item.
Item* CCmdPlayer::AreaBody()
{
    NFsm* fsm = m_fsm.get();
    Item* parent = fsm ? fsm->getParent() : nullptr;
    return parent ? parent->find("bodychatsimple", 0) : nullptr;
}

// Calls the body's OnSetAreaMsg with the first id of its logic map followed by the two area
// values. Without a logic map nothing is called and the answer is false.
bool CCmdPlayer::ChangeArea(Item* body, int32_t first, int32_t second)
{
    LogicMap* map = GetItemLogicMap(body);
    if (!map)
        return false;
    script::ARGS args(long(map->GetMapIds()[0]), long(first));
    args.add(long(second));
    body->fun(script::idOf("OnSetAreaMsg"), args);
    return true;
}

// ---- scripts ----

const script::MemberTable& CCmdGen::scriptMemberTable()
{
    using M = script::Members<CCmdGen>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CCmdGen, Item>({
        M::method("StartCmdStandby",
                  [](CCmdGen& g, MemberArgs& a)
                  {
                      // A missing flag counts as no flush, so scripts may call this without
                      // arguments.
                      g.StartCmdStandby(a.count() > 0 && a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(flush flag) starts a standby; the finished command is sent at once when flagged"),
        M::method("StartCmdMove",
                  [](CCmdGen& g, MemberArgs& a)
                  {
                      g.StartCmdMove(a.count() > 0 && a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(flush flag) starts a move from the body's position"),
        M::method("StartCmdSocialAction",
                  [](CCmdGen& g, MemberArgs& a)
                  {
                      g.StartCmdSocialAction(a.count() > 0 && a.toLong(0) != 0,
                                             a.count() > 1 ? int32_t(a.toLong(1)) : 0);
                      return Ret::ok();
                  })
            .doc("(flush flag, state index) starts a social action"),
        M::method("StartCmdChgArea",
                  [](CCmdGen& g, MemberArgs& a)
                  {
                      g.StartCmdChgArea(a.count() > 0 ? int32_t(a.toLong(0)) : 0,
                                        a.count() > 1 ? int32_t(a.toLong(1)) : 0);
                      return Ret::ok();
                  })
            .doc("(first area value, second area value) starts a change of area; never flushes"),
        M::method("SetSendInt",
                  [](CCmdGen& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Takes effect with the next send, as the time of the pending one is already
                      // fixed.
                      g.SetSendInt(uint32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(ms) the interval between sends"),
        M::method("SetPlugPhys",
                  [](CCmdGen& g, MemberArgs& a)
                  { return a.count() > 0 && g.SetPlugPhys(ksc::ItemArgument(a, 0)) ? Ret::ok() : Ret::err(); })
            .doc("(physics body) the body whose positions moves record; errs when it has no physics interface"),
    });
    return t;
}

const script::MemberTable& CCmdPlayer::scriptMemberTable()
{
    using M = script::Members<CCmdPlayer>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CCmdPlayer, Item>({
        M::method("SetBufTm",
                  [](CCmdPlayer& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      p.SetBufTm(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(ms) the delay of playback behind the first received commands, read when the player is "
                 "created"),
        M::method("SetPlugNfsm",
                  [](CCmdPlayer& p, MemberArgs& a) {
                      return a.count() > 0 && p.SetPlugNfsm(ksc::ItemArgument(a, 0)) ? Ret::ok() : Ret::err();
                  })
            .doc("(state machine) the character's KsSimFsm that plays the commands; errs for anything else"),
    });
    return t;
}
