#pragma once
// CCmdGen ("KsCmdGen") records what the local player does as user commands
// (usercmd.h) and sends them in "UserCmd" messages from its parent item:
// finished records collect in a send buffer that goes out at every send
// interval (2000 ms by default), when it reaches 800 bytes, or at once on a
// flush. The character's state machine and area change find it under the
// character as "CmdGen" and call its start methods.
//
// CCmdPlayer ("KsCmdPlayer") plays one remote character's received
// commands on its NFsm: each record's time is added to a schedule base that
// starts at creation + the buffer time (5000 ms by default), and the queue
// is played in order; a gap under 1000 ms after a finished command is
// closed at once, a longer one is waited for with the character idle.
// "UserCmd" payloads are outside input: decoding ends at a kind outside 0
// to 4, a short record or a position that is not finite; the queue holds at
// most a bounded number of commands and drops further ones with a trace.
// Main thread only.
#include <cstdint>
#include <deque>
#include <memory>

#include "item.h"
#include "scrivomembers.h"
#include "usercmd.h"
#include "xmem.h"

class IPhysics4Game;
class NFsm;

class CCmdGen : public Item
{
    LUMO_SCRIPT_CLASS(CCmdGen, "CCmdGen", Item, Item)
    SCRIVO_MEMBER_TABLE(CCmdGen, Item)

public:
    static constexpr size_t kSendLimit = 800;
    static constexpr uint32_t kDefaultSendInt = 2000;

    CCmdGen();
    ~CCmdGen() override;

    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;

    void StartCmdStandby(bool flush);
    void StartCmdMove(bool flush);
    void StartCmdSocialAction(bool flush, int32_t action);
    void StartCmdChgArea(int32_t first, int32_t second);
    void SetSendInt(uint32_t ms) { m_sendInt = ms; }
    // The body item's physics interface; false when it has none.
    bool SetPlugPhys(Item* body);

    uint32_t SendInt() const { return m_sendInt; }
    int64_t NextSendTime() const { return m_nextSend; }
    size_t Buffered() { return m_buffer.size(); }
    CUserCmd* Current() const { return m_cur.get(); }

private:
    void StartCmd(std::unique_ptr<CUserCmd> cmd, bool flush);
    void FinishCmd(bool flush);
    void Send(int64_t now, size_t limit);

    int64_t m_prevStart = 0;
    int32_t m_curKind = 0;
    std::unique_ptr<CUserCmd> m_cur;
    xmem m_buffer;
    int64_t m_nextSend = 0;
    uint32_t m_sendInt = kDefaultSendInt;
    IPhysics4Game* m_phys = nullptr;
};

class CCmdPlayer : public Item, private UserCmdOwner
{
    LUMO_SCRIPT_CLASS(CCmdPlayer, "CCmdPlayer", Item, Item)
    SCRIVO_MEMBER_TABLE(CCmdPlayer, Item)

public:
    static constexpr int64_t kDefaultBufTm = 5000;
    static constexpr size_t kDefaultQueueMax = 4096;
    // A gap shorter than this after a finished command is closed at once.
    static constexpr int64_t kCloseGap = 1000;

    CCmdPlayer();
    ~CCmdPlayer() override;

    void OnCreated() override;
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;
    long netFun(int id, const char* data, IOMSG* msg) override;

    void SetBufTm(int64_t ms) { m_bufTm = ms; }
    // The item's NFsm; false when it is none.
    bool SetPlugNfsm(Item* fsm);
    void SetQueueMax(size_t max) { m_queueMax = max; }

    // Decodes a "UserCmd" payload into the queue.
    void Receive(const uint8_t* data, int size);

    int64_t BufTm() const { return m_bufTm; }
    int64_t ScheduleBase() const { return m_base; }
    size_t Queued() const { return m_queue.size(); }
    const CUserCmd* Queued(size_t i) const { return i < m_queue.size() ? m_queue[i].get() : nullptr; }

private:
    // UserCmdOwner, over the bound NFsm.
    void SwitchState(int32_t index) override;
    bool MoveStart(float x, float y, float z) override;
    bool MoveStep(float ms) override;
    bool IsStateDone(int32_t index) override;
    Item* AreaBody() override;
    bool ChangeArea(Item* body, int32_t first, int32_t second) override;

    std::deque<std::unique_ptr<CUserCmd>> m_queue;
    int64_t m_bufTm = kDefaultBufTm;
    int64_t m_base = 0;
    script::VREFT<NFsm> m_fsm;
    size_t m_queueMax = kDefaultQueueMax;
};
