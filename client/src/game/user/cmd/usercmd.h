#pragma once
// User commands: the steps of what the player did (stand still, move to a
// point, change equipment, change area, play a social action). The recorder
// (CCmdGen) creates them without an owner, lets a move split itself where
// the direction changes and writes each finished command as one record of a
// "UserCmd" message: the kind byte (written by the recorder), the low 16
// bits of the time difference little-endian, the kind's payload. The player
// (CCmdPlayer) reads records back into commands owned by the remote
// character's state machine and runs them in order.
//
// Records are outside input: a payload shorter than its kind needs, or a
// position that is not finite, fails the parse. Main thread only.
#include <cstdint>
#include <memory>

class IPhysics4Game;
class Item;
class xmem;

// What a played command drives: the remote character's state machine and
// the character's area change. CCmdPlayer binds it to an NFsm.
class UserCmdOwner
{
public:
    virtual void SwitchState(int32_t index) = 0;
    // A move toward the point; false when it is nearer than the shortest
    // move.
    virtual bool MoveStart(float x, float y, float z) = 0;
    // Advances the move by ms; true once the target is reached.
    virtual bool MoveStep(float ms) = 0;
    virtual bool IsStateDone(int32_t index) = 0;
    // The character's "bodychatsimple" item, null without one.
    virtual Item* AreaBody() = 0;
    // Tells the body of the area change ("OnSetAreaMsg" with the map number
    // of its logic map); false when the body has no logic map.
    virtual bool ChangeArea(Item* body, int32_t first, int32_t second) = 0;

protected:
    ~UserCmdOwner() = default;
};

class CUserCmd
{
public:
    enum Kind : int32_t
    {
        kStandby = 0,
        kMove = 1,
        kChgEquip = 2,
        kChgArea = 3,
        kSocialAction = 4,
    };
    static constexpr int kKinds = 5;

    // Without an owner the time is the current time, with one it is 0.
    explicit CUserCmd(UserCmdOwner* owner);
    virtual ~CUserCmd();
    CUserCmd(const CUserCmd&) = delete;
    CUserCmd& operator=(const CUserCmd&) = delete;

    // The command of the kind, null for a kind outside 0 to 4. A move takes
    // the body (null: it carries no position).
    static std::unique_ptr<CUserCmd> Create(int32_t kind, UserCmdOwner* owner, IPhysics4Game* body = nullptr);

    virtual int32_t kind() const = 0;
    // Recording: a continuation that ends this command (a move whose
    // direction changed), or none.
    virtual std::unique_ptr<CUserCmd> update() { return nullptr; }
    // Recording: the command that goes on from here when this one is cut at
    // a send, or none.
    virtual std::unique_ptr<CUserCmd> cut() { return nullptr; }
    // Playback: false when the command is not worth playing.
    virtual bool Begin() { return true; }
    // The payload: bytes used, -1 when too short or not valid.
    virtual int Read(const uint8_t* data, int size) = 0;
    virtual void Write(xmem& out) = 0;
    // True when finished.
    virtual bool Play(CUserCmd* next) = 0;

    // Begins on the first call (a failed Begin finishes it), then plays.
    bool Run(CUserCmd* next);
    // The record after the kind byte: bytes used, 0 when missing, short or
    // not valid.
    int Parse(const uint8_t* data, int size);
    // The 16-bit time, then the payload.
    void Serialize(xmem& out);

    int64_t time() const { return m_time; }
    void setTime(int64_t time) { m_time = time; }
    bool begun() const { return m_begun != 0; }
    UserCmdOwner* owner() const { return m_owner; }

protected:
    int64_t m_time = 0;
    int32_t m_begun = 0;
    UserCmdOwner* m_owner = nullptr;
};

class CUcStandby : public CUserCmd
{
public:
    using CUserCmd::CUserCmd;
    ~CUcStandby() override;
    int32_t kind() const override { return kStandby; }
    bool Begin() override;
    int Read(const uint8_t*, int) override { return 0; }
    void Write(xmem&) override {}
    bool Play(CUserCmd* next) override;
};

class CUcMove : public CUserCmd
{
public:
    static constexpr int kPayload = 6;
    // Squared distance from the start below which a move never splits.
    static constexpr float kSplitDist2 = 0.04f;
    static constexpr float kTurnRel = 0.013f;
    static constexpr float kTurnAbs = 0.00001f;

    CUcMove(UserCmdOwner* owner, IPhysics4Game* body);
    ~CUcMove() override;
    int32_t kind() const override { return kMove; }
    std::unique_ptr<CUserCmd> update() override;
    std::unique_ptr<CUserCmd> cut() override;
    bool Begin() override;
    int Read(const uint8_t* data, int size) override;
    void Write(xmem& out) override;
    bool Play(CUserCmd* next) override;

    const float* target() const { return m_target; }
    const float* start() const { return m_start; }

    // The direction test: true when step turned away from prior by more
    // than about 9.3 degrees (false when either is zero).
    static bool DirectionChanged(const float* step, const float* prior);

private:
    float m_start[3] = {0, 0, 0};
    float m_cur[3] = {0, 0, 0};
    float m_target[3] = {0, 0, 0};
    IPhysics4Game* m_body = nullptr;
    int64_t m_lastStep = 0;
};

class CUcChgEquip : public CUserCmd
{
public:
    using CUserCmd::CUserCmd;
    int32_t kind() const override { return kChgEquip; }
    int Read(const uint8_t*, int) override { return 0; }
    void Write(xmem&) override {}
    bool Play(CUserCmd*) override { return true; }
};

class CUcChgArea : public CUserCmd
{
public:
    static constexpr int kPayload = 8;
    CUcChgArea(UserCmdOwner* owner, int32_t first = 0, int32_t second = 0);
    ~CUcChgArea() override;
    int32_t kind() const override { return kChgArea; }
    bool Begin() override;
    int Read(const uint8_t* data, int size) override;
    void Write(xmem& out) override;
    bool Play(CUserCmd* next) override;
    int32_t first() const { return m_first; }
    int32_t second() const { return m_second; }

private:
    int32_t m_first = 0;
    int32_t m_second = 0;
    // Found in Begin, used in the Play of the same Run.
    Item* m_body = nullptr;
};

class CUcSocialAction : public CUserCmd
{
public:
    static constexpr int kPayload = 4;
    CUcSocialAction(UserCmdOwner* owner, int32_t action = 0);
    int32_t kind() const override { return kSocialAction; }
    bool Begin() override;
    int Read(const uint8_t* data, int size) override;
    void Write(xmem& out) override;
    bool Play(CUserCmd* next) override;
    int32_t action() const { return m_action; }

private:
    int32_t m_action = 0;
    int32_t m_started = 0;
};

namespace usercmd
{
// IEEE half precision as the engine's math library converts it.
uint16_t ToHalf(float value);
float FromHalf(uint16_t half);
} // namespace usercmd
