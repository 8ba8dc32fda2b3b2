// ksChat: the messages only other players' characters receive, above all
// the other client's state and position frames.
//
// Every payload is outside input: read within its length, a message
// without its fields acknowledged (1) and changing nothing. Frames also
// arrive as peer packets; "NetScript" runs script only when it came over
// the game connection.
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fsminterface.h"
#include "game/user/kschat.h"
#include "game/user/kschatframes.h"
#include "game/user/ksself.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iddispatch.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "kscharactermsgs.h"
#include "posmgrinterface.h"
#include "system.h"
#include "window.h"

namespace
{

// An argument list of real numbers.
inline script::ARGS realArgs(std::initializer_list<double> values)
{
    script::ARGS args;
    for (double v : values)
        args.add(v);
    return args;
}
// The values index kNames and kIds and are the case labels in netFun, so all must keep one order:
// mM0 is 5 and kNames[5] is "M0". A new message goes before mCount, with its name at the same
// position.
enum Message
{
    mRotateFrame,
    mNetScript,
    mAchiOk,
    mLevelUp,
    mSetArea,
    mM0,
    mSendSkillState,
    mM1,
    mOBalance,
    mChatInit,
    mCount
};

// The array size comes from mCount. One name too many fails to compile, but one too few leaves an
// empty name at the end.
constexpr std::array<std::string_view, mCount> kNames = {"_tosRotateFrame", "NetScript", "_AchiOk",
                                                         "LevelUp",         "SetArea",   "M0",
                                                         "_SendSkillState", "M1",        "OBalance",
                                                         "ChatInit"};

constexpr std::array<int, mCount> ids()
{
    std::array<int, mCount> out{};
    for (size_t i = 0; i < mCount; ++i)
        out[i] = kscharactermsgs::nameId(kNames[i]);
    return out;
}
constexpr std::array<int, mCount> kIds = ids();
constexpr ksc::IdDispatch<mCount> kDispatch(kIds);
// The ids are computed by kscharactermsgs::nameId, while scripts use script::idOf; the build stops
// if the two disagree on a name. Each id is checked against its own name only, so this does not
// notice names listed in a different order from the enum.
static_assert(
    []
    {
        for (size_t i = 0; i < mCount; ++i)
            if (kIds[i] != script::idOf(kNames[i]))
                return false;
        return true;
    }());

constexpr int kActionSlot = 18;
// The skill state, an unused int32 and the target.
constexpr size_t kSkillStateHead = 6;
// 2 bytes of state and 4 unused make the head of 6; the 4 bytes of target bring it to 10.
constexpr size_t kSkillStateSize = 10;
constexpr int kVillageMapType = 2;
constexpr size_t kBalanceSize = 12;

bool loading(Item* group)
{
    VREF v = group ? group->getVar("_isloading") : VREF();
    return v && v->to_long() != 0;
}

// The local player's area as its body holds it (CGameBody::GetAreaId): the
// body's rolescp column 9; 0 without a body or ready rows.
int32_t selfArea()
{
    // The body is asked for its rows through a cast, as it is only known as an Item here. A
    // missing or destroyed body, one that is no ShareDtHolder, and rows not yet ready all end in
    // 0.
    Item* body = ownbody::Body();
    auto* holder = body && !body->isDestroyed() ? dynamic_cast<ShareDtHolder*>(body) : nullptr;
    ShareDt* dt = holder ? holder->GetShareDt() : nullptr;
    return dt && dt->rolescp.IsReady() ? dt->rolescp.GetInt(9) : 0;
}
} // namespace

std::span<const int> ksChat::netFunIds()
{
    return kIds;
}

// The checks run in a fixed order: length, serial, finite position, state machine. A frame that
// passes them switches the state first and then moves the character.
void ksChat::OnM0(const char* data, size_t size)
{
    chatframes::M0Frame frame;
    const chatframes::Read read = chatframes::ReadM0(data, size, frame);
    // A frame shorter than its fields is no frame: its serial counts for
    // nothing.
    if (read == chatframes::Read::Short)
        return;
    ixprobe::getInstance()->trace("【Sync】Test Msg(%hu)\n", frame.serial);
    // m_MsgSerial is the serial kept for this character. A frame whose serial is not taken stops
    // here, so neither its state nor its position is applied.
    if (!chatframes::TakeSerial(m_MsgSerial, frame.serial))
        return;
    // In order but not finite: the serial moves on, the body stays.
    if (read == chatframes::Read::NonFinite)
    {
        ixprobe::getInstance()->trace("【Sync】(%i) M0 ksChat(%hu): a position that is not finite, dropped\n",
                                      m_RoleId, frame.serial);
        return;
    }
    const float* p = frame.pos;
    ixprobe::getInstance()->trace("【Sync】(%i) M0 ksChat(%hu)(%i)(%f,%f,%f)(%I64d)\n", m_RoleId, frame.serial,
                                  int(frame.state), double(p[0]), double(p[1]), double(p[2]),
                                  static_cast<long long>(System::currentTimeMillis()));
    ixprobe::getInstance()->traceLevel(70000, "【Sync】ksChat StateMsg(%i)(%f,%f,%f)\n", int(frame.state),
                                       double(p[0]), double(p[1]), double(p[2]));
    if (!m_pFsm)
        return;
    // Holds the object through the calls below, because members are still read after SwitchState
    // returns.
    script::VREFT<ksChat> hold(this);
    m_pFsm->SwitchState(frame.state);
    // The state machine moves the character only if it shares the local player's area and its
    // group has finished loading. Otherwise the position goes straight to the position manager,
    // and without one it is dropped.
    if (selfArea() == m_AreaId && !loading(getGroup()))
    {
        const bool village = m_ChatMapType == kVillageMapType;
        m_pFsm->SyncPosEx(p, village ? 0.4f : 0.6f, village ? 5.0f : 2.5f, 0.0f);
    }
    else if (m_pPosMgr)
    {
        const D3DXVECTOR3 at(p[0], p[1], p[2]);
        m_pPosMgr->SetPosImm(&at);
    }
}

// Unlike M0, this frame has no serial check and switches no state. It turns the character and then
// moves it, whatever area the local player is in.
void ksChat::OnM1(const char* data, size_t size)
{
    chatframes::M1Frame frame;
    const chatframes::Read read = chatframes::ReadM1(data, size, frame);
    if (read == chatframes::Read::Short)
        return;
    if (read == chatframes::Read::NonFinite)
    {
        ixprobe::getInstance()->trace("【Sync】(%i) M1: a value that is not finite, dropped\n", m_RoleId);
        return;
    }
    const float* p = frame.pos;
    ixprobe::getInstance()->trace("【Sync】(%i) M1(%f, %f, %f) (%f, %f)\n", m_RoleId, double(p[0]), double(p[1]),
                                  double(p[2]), double(frame.rote1), double(frame.rote2));
    script::VREFT<ksChat> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    // The rotation comes before the state machine and loading checks, so it is applied even when
    // one of them ends the method early.
    if (Item* posmgr = Child(parent, "POSMGR", 0))
    {
        script::VREFT<Item> keep(posmgr);
        posmgr->fun("NetRote", realArgs({double(frame.rote1), double(frame.rote2)}));
    }
    if (!m_pFsm)
        return;
    // While the group loads, the position bypasses the state machine, as in OnM0, and the method
    // ends there.
    if (loading(getGroup()))
    {
        if (m_pPosMgr)
        {
            const D3DXVECTOR3 at(p[0], p[1], p[2]);
            m_pPosMgr->SetPosImm(&at);
        }
        return;
    }
    m_pFsm->SyncPosEx(p, 0.5f, 5.0f, 100.0f);
}

long ksChat::netFun(int id, const char* data, IOMSG* msg)
{
    const int which = kDispatch.indexOf(id);
    if (which == kDispatch.kNone)
        return KscCharacter::netFun(id, data, msg);
    // A null payload, a null message and a length of zero or less all count as size 0. Past the
    // next check data and msg are therefore not null, which the copy of *msg further down relies
    // on.
    const size_t size = data && msg && msg->length > 0 ? size_t(msg->length) : 0;
    if (!size)
        return 1;
    // This object and its parent are both held, since the handlers below call into script and
    // other items and may still use either afterwards.
    script::VREFT<ksChat> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    switch (Message(which))
    {
    case mRotateFrame:
    {
        if (size < 8)
            return 1;
        int32_t frames = 0;
        float speed = 0;
        std::memcpy(&frames, data, 4);
        std::memcpy(&speed, data + 4, 4);
        // The format prints both values with %f, so the integer frame count must be passed as a
        // double.
        ixprobe::getInstance()->trace("KsAction Chat SetPathV = %f 帧数 = %f\n", double(speed), double(frames));
        script::ARGS args{long(frames)};
        args.add(double(speed));
        if (parent)
            parent->funtosub(kActionSlot, script::idOf("SetRotateFrame"), args, nullptr);
        return 1;
    }
    case mNetScript:
        // A script that is not taken is still answered with 1 and does not go on to the base
        // class.
        if (TakesServerScript("ksChat", "NetScript", size, msg))
            RunNetScript(parent, data, size);
        return 1;
    case mAchiOk:
    {
        // A negative index means there is no achievement to announce; only 0 and above reach the
        // window's script.
        const int index = ApplyAchieveData(data, size);
        if (index >= 0)
            if (Window* window = getWindow())
                window->scriptprc("NewAchievement", script::ARGS(long(index), long(m_RoleId)));
        return 1;
    }
    case mLevelUp:
    {
        if (size < 16)
            return 1;
        // The four int32 at offsets 0, 4, 8 and 12 are copied one by one, so the layout of LevelUp
        // need not match the payload.
        LevelUp record;
        std::memcpy(&record.level, data, 4);
        std::memcpy(&record.valueA, data + 4, 4);
        std::memcpy(&record.valueB, data + 8, 4);
        std::memcpy(&record.valueC, data + 12, 4);
        ApplyLevelUp(record);
        return 1;
    }
    case mSetArea:
    {
        if (size < 12)
            return 1;
        int32_t v[3];
        std::memcpy(v, data, sizeof v);
        OnSetAreaMsg(v[0], v[1], v[2]);
        return 1;
    }
    case mM0:
        OnM0(data, size);
        return 1;
    case mSendSkillState:
    {
        if (size < kSkillStateSize)
            return 1;
        // The payload has the state first and the target behind the head, while SetTargetPair
        // takes the target first. Without a state machine the base handler still gets the message.
        if (m_pFsm)
        {
            int16_t state = 0;
            int32_t target = 0;
            std::memcpy(&state, data, 2);
            std::memcpy(&target, data + kSkillStateHead, 4);
            m_pFsm->SetTargetPair(target, state);
        }
        // The base handler gets the rest behind the head, with its length.
        IOMSG rest = *msg;
        // Only the copy is changed; the caller's message keeps its data and length. A payload of
        // 14 bytes reaches the base as 8, beginning with the target, and the minimum of 10 as 4.
        rest.data = data + kSkillStateHead;
        rest.length = int(size - kSkillStateHead);
        return KscCharacter::netFun(id, rest.data, &rest);
    }
    case mM1:
        OnM1(data, size);
        return 1;
    case mOBalance:
    {
        // The record goes to the local player's object, not to this character. Without one it is
        // acknowledged and dropped.
        if (ksSelf* self = ksSelf::s_pSelf)
        {
            // A payload under 12 bytes leaves all three values 0, and a longer one gives only its
            // first three. The true size is passed on either way.
            int32_t values[3] = {0, 0, 0};
            if (size >= kBalanceSize)
                std::memcpy(values, data, sizeof values);
            script::VREFT<ksSelf> keep(self);
            // The record's length is its kind: only three int32 are one.
            self->OBalance(values, int(size));
        }
        return 1;
    }
    case mChatInit:
        ChatInit(data, size);
        return 1;
    // mCount is no message; naming it lets the switch list every enumerator.
    case mCount:
        break;
    }
    return KscCharacter::netFun(id, data, msg);
}
