// User commands: records, the move's splitting and playback (usercmd.h).
#include "usercmd.h"

#include <cmath>

#include "d3dx9math.h"
#include "ixprobe.h"
#include "physbody.h"
#include "system.h"
#include "xmem.h"

namespace
{
int64_t now()
{
    return System::currentTimeMillis();
}

// Each byte is widened to uint32_t before the shift, so a top byte of 0x80 or more never shifts
// into the sign of an int: FF FF FF FF reads as -1. It reads four bytes unchecked; the Read
// methods compare the size with kPayload first.
int32_t i32At(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The inverse of i32At, lowest byte first whatever the machine's byte order: 258 goes out as 02 01
// 00 00.
void addI32(xmem& out, int32_t value)
{
    const uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.append(bytes, 4);
}

void bodyPos(IPhysics4Game* body, float* out)
{
    D3DXVECTOR3 p(0, 0, 0);
    body->IPhy_GetPos(&p);
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

float dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

ixprobe* probe()
{
    return ixprobe::getInstance();
}
} // namespace

namespace usercmd
{
// The layer's single-value conversions, which its array forms loop over:
// records convert three values at a time, where a call per value would cost
// as much as the conversion.
uint16_t ToHalf(float value)
{
    return D3DXFloat32To16(value).value;
}

float FromHalf(uint16_t half)
{
    return D3DXFloat16To32(D3DXFLOAT16{half});
}
} // namespace usercmd

// ---- base ----

CUserCmd::CUserCmd(UserCmdOwner* owner) : m_time(owner ? 0 : now()), m_owner(owner) {}

CUserCmd::~CUserCmd() = default;

std::unique_ptr<CUserCmd> CUserCmd::Create(int32_t kind, UserCmdOwner* owner, IPhysics4Game* body)
{
    switch (kind)
    {
    case kStandby:
        return std::make_unique<CUcStandby>(owner);
    case kMove:
        return std::make_unique<CUcMove>(owner, body);
    case kChgEquip:
        return std::make_unique<CUcChgEquip>(owner);
    case kChgArea:
        return std::make_unique<CUcChgArea>(owner);
    case kSocialAction:
        return std::make_unique<CUcSocialAction>(owner);
    default:
        return nullptr;
    }
}

// The first call runs Begin and Play together, so a command can start and finish within one call.
// m_begun is set before Begin, so a refused Begin is not tried again.
bool CUserCmd::Run(CUserCmd* next)
{
    if (!m_begun)
    {
        m_begun = 1;
        if (!Begin())
            return true;
    }
    return Play(next);
}

// A kind without payload still uses the two time bytes, so a good standby record returns 2 and 0
// is free to mean failure.
int CUserCmd::Parse(const uint8_t* data, int size)
{
    if (!data || size <= 1)
        return 0;
    // Read unsigned, so the time is 0 to 65535 and still relative; the caller has to turn it into
    // a point in time.
    m_time = int64_t(uint16_t(data[0] | data[1] << 8));
    const int used = Read(data + 2, size - 2);
    // The -1 of a rejected payload becomes 0 here, as does a Read that claims more than it was
    // given.
    if (used < 0 || used > size - 2)
        return 0;
    return 2 + used;
}

void CUserCmd::Serialize(xmem& out)
{
    // Only the low 16 bits go out, so a time of 70000 would be written as 4464. The time must
    // already be a difference here, not the clock value a recorded command is created with.
    const uint16_t t = uint16_t(uint64_t(m_time));
    const uint8_t bytes[2] = {uint8_t(t), uint8_t(t >> 8)};
    out.append(bytes, 2);
    Write(out);
}

// ---- standby ----

CUcStandby::~CUcStandby()
{
    // Only a played command has an owner, so recorded ones end without a trace.
    if (m_owner)
        probe()->trace("【Cmd】指令执行：待机, 结束(%lld)\n", static_cast<long long>(now()));
}

bool CUcStandby::Begin()
{
    probe()->trace("【Cmd】指令执行：待机, 初始化(%lld)\n", static_cast<long long>(now()));
    return true;
}

bool CUcStandby::Play(CUserCmd*)
{
    // The switch is only asked for; the command finishes in the same call, whatever state the
    // machine is in.
    if (m_owner)
        m_owner->SwitchState(93);
    return true;
}

// ---- move ----

CUcMove::CUcMove(UserCmdOwner* owner, IPhysics4Game* body) : CUserCmd(owner), m_body(body)
{
    // Both points start at the body's position, so the first update() measures its step from here.
    // A played move has its place in m_target instead.
    if (m_body)
    {
        bodyPos(m_body, m_start);
        for (int i = 0; i < 3; ++i)
            m_cur[i] = m_start[i];
    }
}

CUcMove::~CUcMove()
{
    if (m_owner)
        probe()->trace("【Cmd】指令执行：移动, 结束(%f,%f,%f)(%lld)\n", double(m_target[0]),
                       double(m_target[1]), double(m_target[2]), static_cast<long long>(now()));
}

// p is the product of the lengths and the dot product is p times the cosine, so the test is 1 -
// cos > 0.013, a cosine below 0.987. A turn of 5 degrees gives 0.0038 and passes as straight; 45
// degrees gives 0.29 and counts as a turn. kTurnAbs absorbs rounding on tiny steps. The negated
// comparison makes a NaN count as a change.
bool CUcMove::DirectionChanged(const float* step, const float* prior)
{
    const float p = std::sqrt(dot(step, step)) * std::sqrt(dot(prior, prior));
    return !(std::fabs(p - dot(step, prior)) <= p * kTurnRel + kTurnAbs);
}

std::unique_ptr<CUserCmd> CUcMove::update()
{
    if (!m_body)
        return nullptr;
    // The last position is saved before m_cur is overwritten, since the newest step is compared
    // with the whole way from the start to that position. m_cur advances even when no split
    // follows.
    float previous[3] = {m_cur[0], m_cur[1], m_cur[2]};
    bodyPos(m_body, m_cur);
    float moved[3], step[3], prior[3];
    for (int i = 0; i < 3; ++i)
    {
        moved[i] = m_cur[i] - m_start[i];
        step[i] = m_cur[i] - previous[i];
        prior[i] = previous[i] - m_start[i];
    }
    // The limit is squared: 0.04 is a distance of 0.2. With start (0,0,0), previous (1,0,0) and
    // now (1,0,0.5), moved is 1.25 squared and step is at a right angle to prior, so the move
    // splits.
    if (dot(moved, moved) < kSplitDist2)
        return nullptr;
    if (!DirectionChanged(step, prior))
        return nullptr;
    // The constructor reads the body again, so the new move starts where this one ends, with the
    // current time as its own.
    return std::make_unique<CUcMove>(nullptr, m_body);
}

std::unique_ptr<CUserCmd> CUcMove::cut()
{
    if (!m_body)
        return nullptr;
    return std::make_unique<CUcMove>(nullptr, m_body);
}

int CUcMove::Read(const uint8_t* data, int size)
{
    if (!data || size < kPayload)
        return -1;
    // Decoded into a local first, so a rejected record leaves m_target as it was.
    float target[3];
    for (int i = 0; i < 3; ++i)
    {
        target[i] = usercmd::FromHalf(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
        // A body is never sent to a position that is not finite.
        if (!std::isfinite(target[i]))
            return -1;
    }
    for (int i = 0; i < 3; ++i)
        m_target[i] = target[i];
    return kPayload;
}

void CUcMove::Write(xmem& out)
{
    if (!m_body)
        return;
    float p[3];
    // Taken from the body at writing time, not from m_cur, so the target is where the body stands
    // when the record is written. Half precision steps by 0.5 between 512 and 1024, so a
    // coordinate there can shift by less than 0.5.
    bodyPos(m_body, p);
    uint8_t bytes[kPayload];
    for (int i = 0; i < 3; ++i)
    {
        const uint16_t h = usercmd::ToHalf(p[i]);
        bytes[2 * i] = uint8_t(h);
        bytes[2 * i + 1] = uint8_t(h >> 8);
    }
    out.append(bytes, kPayload);
}

bool CUcMove::Begin()
{
    if (!m_owner)
        return false;
    // The clock starts here, as Run goes straight on to Play; a start of 0 would make the first
    // step as long as the whole clock value.
    m_lastStep = now();
    probe()->trace("【Cmd】指令执行：移动, 初始化(%f,%f,%f)(%lld, %lld)\n", double(m_target[0]),
                   double(m_target[1]), double(m_target[2]), static_cast<long long>(m_lastStep),
                   static_cast<long long>(m_time));
    return m_owner->MoveStart(m_target[0], m_target[1], m_target[2]);
}

bool CUcMove::Play(CUserCmd*)
{
    if (!m_owner)
        return true;
    const int64_t t = now();
    // The step is the real time since the last call, so the distance covered does not depend on
    // how often Play is called.
    const float elapsed = float(t - m_lastStep);
    m_lastStep = t;
    return m_owner->MoveStep(elapsed);
}

// ---- change area ----

CUcChgArea::CUcChgArea(UserCmdOwner* owner, int32_t first, int32_t second)
    : CUserCmd(owner), m_first(first), m_second(second)
{
}

CUcChgArea::~CUcChgArea()
{
    if (m_owner)
        probe()->trace("【Cmd】指令执行：换区, 结束(%lld)\n", static_cast<long long>(now()));
}

int CUcChgArea::Read(const uint8_t* data, int size)
{
    if (!data || size < kPayload)
        return -1;
    m_first = i32At(data);
    m_second = i32At(data + 4);
    return kPayload;
}

void CUcChgArea::Write(xmem& out)
{
    addI32(out, m_first);
    addI32(out, m_second);
}

bool CUcChgArea::Begin()
{
    probe()->trace("【Cmd】指令执行：换区, 初始化(%lld, %i, %i)\n", static_cast<long long>(now()), m_first,
                   m_second);
    if (!m_owner)
        return false;
    // Without the body item Begin fails and Run drops the command instead of holding up the queue.
    m_body = m_owner->AreaBody();
    return m_body != nullptr;
}

bool CUcChgArea::Play(CUserCmd*)
{
    if (m_owner && m_body)
        m_owner->ChangeArea(m_body, m_first, m_second);
    // The result of ChangeArea is not looked at: the command is over either way, and the plain
    // pointer is not kept past this call.
    m_body = nullptr;
    return true;
}

// ---- social action ----

CUcSocialAction::CUcSocialAction(UserCmdOwner* owner, int32_t action) : CUserCmd(owner), m_action(action) {}

int CUcSocialAction::Read(const uint8_t* data, int size)
{
    if (!data || size < kPayload)
        return -1;
    m_action = i32At(data);
    return kPayload;
}

void CUcSocialAction::Write(xmem& out)
{
    addI32(out, m_action);
}

bool CUcSocialAction::Begin()
{
    m_started = 0;
    return true;
}

// The action ends when its state is done or when the next command is due, whichever comes first.
// Without a next command only the state can end it.
bool CUcSocialAction::Play(CUserCmd* next)
{
    if (!m_owner)
        return true;
    if (!m_started)
    {
        m_owner->SwitchState(m_action);
        m_started = 1;
    }
    if (m_owner->IsStateDone(m_action))
        return true;
    if (!next)
        return false;
    // The next command's time must already be a point on the clock, not the record's difference.
    // If it is due at 12000, the action goes on at 11990 and ends at 12000 even when its state is
    // not done.
    return now() >= next->time();
}
